/*
 * Lists the selected cases through a report writer on standard output and, if a log file is asked
 * for, repeats each there as a line such as `test name`. The log is created before the listing
 * begins, so a path that cannot be opened ends the call before the first entry. Each case goes to
 * the writer first and then to the log, and the first error from either returns at once, without
 * the closing tally.
 */
#include "runner/listing.h"

#include <memory>
#include <string>
#include <string_view>

#include "report/driver.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/selection.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace golden {

namespace {

// The listing's log file: created (or emptied) up front, each line written
// through at once so that lines already listed survive a later failure.
class ListingLog {
 public:
  ListingLog() = default;
  // A copy would close the same handle a second time, so copying is ruled out.
  ListingLog(const ListingLog&) = delete;
  ListingLog& operator=(const ListingLog&) = delete;
  ~ListingLog() { close(); }

  // Meant to be called once per object: a second call would overwrite the open handle without
  // closing it.
  IoResult<void> create(const std::filesystem::path& path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    if (handle_ == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
#else
    // A signal can interrupt open before it finishes; EINTR therefore means try again, not
    // failure.
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return fail(IoError::from_os(errno));
#endif
    return {};
  }

  // Needs a successful create first. Empty input succeeds without touching the file.
  IoResult<void> write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifdef _WIN32
      DWORD written = 0;
      // WriteFile takes a 32-bit length, so one turn offers at most 0x40000000 bytes (1 GiB) and
      // the loop brings the rest.
      const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) return fail(IoError::last_os_error());
#else
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(IoError::from_os(errno));
      }
#endif
      // Without this check, a write that accepts nothing would repeat forever.
      if (written == 0) return fail(IoError::with_message(ErrorKind::WriteZero, "failed to write whole buffer"));
      // A write may take only part of the bytes: if 4 of 10 are written, the next turn offers the
      // remaining 6.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

 private:
  void close() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace

IoResult<void> list_cases(const RunOptions& options, const std::vector<CaseDescriptor>& registry) {
  // The JUnit form has no listing of its own: it lists like the pretty form.
  RunOptions writer_options = options;
  switch (options.format) {
    case ReportFormat::Junit:
      writer_options.format = ReportFormat::Pretty;
      break;
    case ReportFormat::Pretty:
    case ReportFormat::Terse:
    case ReportFormat::Json:
      break;
  }
  StdoutSink sink;
  // Listings are never coloured, whatever --color says.
  const std::unique_ptr<ReportWriter> writer =
      make_writer(writer_options, sink, /*use_colour=*/false, /*name_width=*/0, /*multithreaded=*/false);

  ListingLog log;
  if (options.logfile) {
    if (auto created = log.create(*options.logfile); !created) return created;
  }

  if (auto begun = writer->begin_listing(); !begun) return begun;

  ListTally tally;
  for (const CaseDescriptor& descriptor : select_cases(registry, options)) {
    const std::string_view kind_word = is_benchmark(descriptor.function_kind) ? "benchmark" : "test";
    if (is_benchmark(descriptor.function_kind)) {
      ++tally.benchmarks;
    } else {
      ++tally.tests;
    }
    if (descriptor.ignore) ++tally.ignored;
    if (auto listed = writer->list_entry(descriptor, kind_word); !listed) return listed;
    if (options.logfile) {
      std::string line(kind_word);
      line += ' ';
      line += descriptor.name;
      line += '\n';
      if (auto logged = log.write(line); !logged) return logged;
    }
  }
  // Ignored cases are already counted as tests or benchmarks, so they are not added again: 3 tests
  // and 1 benchmark, 2 of them ignored, give a total of 4.
  tally.total = tally.tests + tally.benchmarks;
  return writer->end_listing(tally);
}

}  // namespace golden
