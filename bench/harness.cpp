/*
 * Times closures and child programs for the benchmarks and turns the seconds into lines of a
 * table. The figures of interleaved go in pairs to median_ratio or alone to median, and the text
 * functions then shape them for print_row. A child that fails to start, or ends badly, stops the
 * whole process through die, so callers get no error value to check. Rows and notes go to standard
 * output, progress and errors to standard error, so the table can be redirected alone.
 */
#include "bench/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace golden::bench {

double time_seconds(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy because it sorts. An even count averages the two middle values, so 4, 1, 3, 2
// gives 2.5; an empty list gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

std::size_t rounds(std::size_t fallback) {
  if (const char* text = std::getenv("GOLDEN_BENCH_ROUNDS")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Text without digits leaves end at text, and "15x" leaves it on the x; both use the fallback,
    // as 0 does.
    if (end != text && *end == '\0' && value > 0) return value;
  }
  return fallback;
}

std::vector<std::vector<double>> interleaved(std::size_t round_count,
                                             const std::vector<std::function<double()>>& bodies,
                                             std::string_view progress_label) {
  // The outer index follows the order of bodies, so callers pick results by position.
  std::vector<std::vector<double>> seconds(bodies.size());
  for (std::size_t round = 0; round < round_count; ++round) {
    progress(std::string(progress_label) + ": round " + std::to_string(round + 1) + "/" + std::to_string(round_count));
    for (std::size_t i = 0; i < bodies.size(); ++i) seconds[i].push_back(bodies[i]());
  }
  return seconds;
}

// Surplus entries of the longer list are ignored. For 2 and 9 over 1 and 3 the ratios are 2 and 3,
// giving 2.5, where dividing the medians would give 2.75.
double median_ratio(const std::vector<double>& numerators, const std::vector<double>& denominators) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
    ratios.push_back(numerators[i] / denominators[i]);
  }
  return median(ratios);
}

namespace {

[[noreturn]] void die(const std::string& message) {
  std::cerr << "bench: " << message << std::endl;
  std::exit(1);
}

}  // namespace

// argv must hold at least the program name. The pointer arrays borrow the strings' storage, which
// has to stay put until the spawn returns.
double run_program(const std::vector<std::string>& argv, std::string* captured,
                   const std::vector<std::string>& extra_env) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_storage;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    // An inherited entry gives way to an extra one of the same name, so the child doesn't see two
    // values for it.
    const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& extra) {
      return std::string_view(extra).substr(0, extra.find('=')) == name;
    });
    if (!replaced) env_storage.emplace_back(text);
  }
  env_storage.insert(env_storage.end(), extra_env.begin(), extra_env.end());
  // Pointers are taken only once env_storage is complete, since growing it could move the strings.
  std::vector<char*> envp;
  for (std::string& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2] = {-1, -1};
  // Close-on-exec keeps the write end out of children started at the same time by other threads; a
  // copy there would delay the end of file.
  if (captured != nullptr && ::pipe2(out_pipe, O_CLOEXEC) != 0) die("pipe2: " + std::string(std::strerror(errno)));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captured != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The spawn call returns its error number instead of setting errno.
  if (error != 0) die("posix_spawnp " + argv[0] + ": " + std::strerror(error));
  // The parent's write end must go first, or the read below would never see the end of the output.
  if (captured != nullptr) {
    ::close(out_pipe[1]);
    char buffer[65536];
    // Reading comes before waitpid because a child facing a full pipe blocks and would never exit.
    for (;;) {
      const ssize_t count = ::read(out_pipe[0], buffer, sizeof buffer);
      if (count > 0) {
        captured->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(out_pipe[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid: " + std::string(std::strerror(errno)));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The message shows the raw wait status, so on Linux an exit code of 1 appears as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    die(argv[0] + " ended with status " + std::to_string(status));
  }
  return seconds;
}

// Flushing first sends text already buffered to the real output.
QuietStdout::QuietStdout() {
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ < 0 || null_fd < 0) die("QuietStdout: " + std::string(std::strerror(errno)));
  ::dup2(null_fd, STDOUT_FILENO);
  ::close(null_fd);
}

// Text buffered meanwhile must be flushed before the descriptor is restored, or it would appear on
// the real output.
QuietStdout::~QuietStdout() {
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

void reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

namespace {

// The field name includes its colon. A line with 2048 kB after it gives 2097152; a field that
// isn't found gives 0.
std::uint64_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) {
      std::istringstream fields(line.substr(field.size()));
      std::uint64_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t peak_resident_bytes() { return status_bytes("VmHWM:"); }
std::uint64_t resident_bytes() { return status_bytes("VmRSS:"); }

void print_row(const Row& row) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", row.benchmark.c_str(), row.measured.c_str(), row.reference.c_str(),
              row.ratio.c_str(), row.target.c_str(),
              !row.met   ? "-"
              : *row.met ? "yes"
                         : "**no**");
  std::fflush(stdout);
}

void print_note(std::string_view text) {
  // The precision bounds the print, as a string_view need not end in a null.
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Three significant digits are plenty for figures this noisy.
std::string three_digits(double value) {
  // Decimals shrink as the value grows: 123.4 becomes 123, 12.34 becomes 12.3 and 1.234 becomes
  // 1.23.
  if (value >= 100) return fixed(value, 0);
  if (value >= 10) return fixed(value, 1);
  return fixed(value, 2);
}

}  // namespace

// Picks the largest unit that keeps the number at 1 or more, so 0.0123 becomes 12.3 ms.
std::string duration_text(double seconds) {
  if (seconds >= 1.0) return three_digits(seconds) + " s";
  if (seconds >= 1e-3) return three_digits(seconds * 1e3) + " ms";
  if (seconds >= 1e-6) return three_digits(seconds * 1e6) + " µs";
  return three_digits(seconds * 1e9) + " ns";
}

std::string ratio_text(double ratio) { return fixed(ratio, 2) + "x"; }

// Rates use powers of 1000, while bytes_text uses powers of 1024.
std::string rate_text(double bytes_per_second) {
  if (bytes_per_second >= 1e9) return three_digits(bytes_per_second / 1e9) + " GB/s";
  return three_digits(bytes_per_second / 1e6) + " MB/s";
}

std::string bytes_text(double bytes) {
  if (bytes >= 1024.0 * 1024.0) return three_digits(bytes / (1024.0 * 1024.0)) + " MiB";
  if (bytes >= 1024.0) return three_digits(bytes / 1024.0) + " KiB";
  return fixed(bytes, 0) + " B";
}

void progress(std::string_view text) { std::cerr << "  .. " << text << std::endl; }

std::string own_directory() {
  char buffer[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) die("readlink /proc/self/exe: " + std::string(std::strerror(errno)));
  std::string path(buffer, static_cast<std::size_t>(length));
  // The result has no trailing slash; callers add their own.
  return path.substr(0, path.rfind('/'));
}

}  // namespace golden::bench
