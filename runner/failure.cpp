#include "runner/failure.h"
#include "runner/failure_detail.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/backtrace.h"
#include "platform/env.h"
#include "platform/fatal.h"
#include "platform/stdio.h"
#include "platform/thread.h"
#include "runner/capture.h"
#include "runner/check.h"
#include "runner/variable_names.h"
#include "text/path.h"

namespace golden {

namespace {

// Two reports never mix, whichever threads write them.
std::mutex& report_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Cleared by the first report that prints the backtrace note.
std::atomic<bool> first_failure{true};

// Set on the thread that installed the failure runtime: the process's main thread.
thread_local bool on_main_thread = false;
std::atomic<bool> runtime_installed{false};
std::atomic<BacktraceStyle> installed_style{BacktraceStyle::Off};

// Thread-locals here are trivially destructible: with emulated TLS the runtime
// may free a thread's TLS block before it runs the destructors of the objects in
// it. The name lives in the frame of the ThreadNameScope that set it.
thread_local const std::string* thread_name = nullptr;
// A copy of the name that the stack-overflow handler can read from a signal handler.
thread_local char thread_label[128] = {};
thread_local int live_panics = 0;
thread_local bool writing_report = false;

constexpr std::size_t kReportBuffer = 512;
constexpr int kShortFrameLimit = 101;
// Full backtraces print every frame; the cap only guards against a corrupt stack.
constexpr int kFullFrameLimit = 4096;

std::string number_text(std::uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return std::string(buffer, end);
}

std::string location_text(const Location& where) {
  return where.file + ":" + number_text(where.line) + ":" + number_text(where.column);
}

}  // namespace

std::string backtrace_note() {
  std::string note = "note: run with `";
  note += kBacktraceVariable;
  note += "=1` environment variable to display a backtrace\n";
  return note;
}

namespace {

std::string current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path_to_utf8(path);
}

// The backtrace of the calling thread as the report shows it.
std::string backtrace_text(BacktraceStyle style) {
  int limit = 0;
  switch (style) {
    case BacktraceStyle::Off: return {};
    case BacktraceStyle::Short: limit = kShortFrameLimit; break;
    case BacktraceStyle::Full: limit = kFullFrameLimit; break;
  }
  return detail::format_backtrace(capture_backtrace(0, limit), style, current_directory());
}

// The backtrace part that follows a report's header: the note once per process
// when backtraces are off, else the backtrace.
std::string backtrace_part(BacktraceStyle style) {
  switch (style) {
    case BacktraceStyle::Off:
      if (first_failure.exchange(false)) return backtrace_note();
      return {};
    case BacktraceStyle::Short:
    case BacktraceStyle::Full: return backtrace_text(style);
  }
  return {};
}

// A second failure on a thread that is already failing gets every frame.
BacktraceStyle report_style() { return live_panics > 0 ? BacktraceStyle::Full : backtrace_style(); }

void write_to_stderr(std::string_view bytes) {
  // Nothing sensible is left to do when standard error itself fails.
  (void)write_stderr(bytes);
}

// Writes pieces into one stack buffer when they fit, so that the bytes go out in
// one write without allocating.
void write_joined_to_stderr(std::initializer_list<std::string_view> pieces) {
  char buffer[kReportBuffer];
  std::size_t used = 0;
  for (auto piece : pieces) {
    if (used + piece.size() > sizeof buffer) {
      for (auto each : pieces) write_to_stderr(each);
      return;
    }
    std::memcpy(buffer + used, piece.data(), piece.size());
    used += piece.size();
  }
  write_to_stderr(std::string_view(buffer, used));
}

struct ReportContext {
  std::string_view message;
  const Location* where;
};

[[noreturn]] void report_and_throw(void* raw) {
  auto* context = static_cast<ReportContext*>(raw);
  write_failure_report(context->message, *context->where);
  throw Panic{std::string(context->message)};
}

// A failure raised while this thread writes its own report: the report machinery
// cannot be trusted, so only the bare facts go out, without the report lock that
// this thread may hold.
[[noreturn]] void fail_while_reporting(std::string_view message, const Location& where) noexcept {
  const std::string location = location_text(where);
  write_joined_to_stderr(
      {"panicked at ", location, ":\n", message, "\n", "thread panicked while processing panic. aborting.\n"});
  fast_fail();
}

}  // namespace

namespace detail {

FailingMark::FailingMark() noexcept { ++live_panics; }
FailingMark::FailingMark(const FailingMark&) noexcept { ++live_panics; }
FailingMark::~FailingMark() { --live_panics; }

ReportScope::ReportScope() noexcept : outer_(!writing_report) { writing_report = true; }
ReportScope::~ReportScope() {
  if (outer_) writing_report = false;
}

std::vector<std::string> failure_report_pieces(std::string_view thread_name_text, std::uint64_t thread_number,
                                               std::string_view message, const Location& where) {
  const std::string number = number_text(thread_number);
  const std::string location = location_text(where);
  std::vector<std::string> pieces{
      "\nthread '", std::string(thread_name_text), "' (", number, ") panicked at ", location,
      ":\n",        std::string(message),          "\n"};
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  if (total > kReportBuffer) return pieces;
  std::string joined;
  joined.reserve(total);
  for (const auto& piece : pieces) joined += piece;
  return {std::move(joined)};
}

// The end marker's frame must stay on the stack while `body` runs: the empty asm
// statement after the call keeps the compiler from turning it into a tail call.
[[gnu::noinline]] void end_short_backtrace(void (*body)(void*), void* context) {
  body(context);
  asm volatile("" ::: "memory");
}

[[noreturn]] void fail_without_unwinding(std::string_view message, const Location& where) noexcept {
  // The crash hook sends what the case printed so far to standard output before
  // the report, and keeps every other thread's console output out of the way.
  std::unique_lock<std::recursive_mutex> console;
  if (crash_hook_installed()) {
    console = lock_console_output();
    if (CaptureHandle capture = set_current_capture(nullptr)) {
      (void)write_stdout(capture->snapshot());
    }
  }
  struct Context {
    std::string_view message;
    const Location* where;
  } context{message, &where};
  end_short_backtrace(
      [](void* raw) {
        auto* ctx = static_cast<Context*>(raw);
        write_failure_report(ctx->message, *ctx->where);
      },
      &context);
  write_to_stderr("thread caused non-unwinding panic. aborting.\n");
  fast_fail();
}

}  // namespace detail

std::string recorded_path(std::string_view compiler_file_name) {
  std::string path(compiler_file_name);
  const bool absolute = path.starts_with('/') || path.starts_with('\\') || (path.size() >= 2 && path[1] == ':');
  if (absolute) return path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

Location make_location(const std::source_location& where) {
  return Location{recorded_path(where.file_name()), where.line(), where.column()};
}

namespace {

void set_thread_label(const std::string* name) {
  const std::size_t length = name == nullptr ? 0 : std::min(name->size(), sizeof thread_label - 1);
  if (length != 0) std::memcpy(thread_label, name->data(), length);
  thread_label[length] = '\0';
}

}  // namespace

ThreadNameScope::ThreadNameScope(std::string name) : name_(std::move(name)), previous_(thread_name) {
  set_thread_label(&name_);
  thread_name = &name_;
}

ThreadNameScope::~ThreadNameScope() {
  thread_name = previous_;
  set_thread_label(previous_);
}

std::optional<std::string> current_thread_name() {
  if (thread_name != nullptr) return *thread_name;
  if (on_main_thread) return std::string("main");
  return std::nullopt;
}

std::uint64_t current_thread_number() {
  thread_local std::uint64_t number = 0;
  if (number == 0) {
    number = current_os_thread_id();
    if (number == 0) {
      static std::atomic<std::uint64_t> counter{1};
      number = counter.fetch_add(1);
    }
  }
  return number;
}

const char* current_thread_label() noexcept {
  if (thread_label[0] != '\0') return thread_label;
  if (on_main_thread) return "main";
  return "<unknown>";
}

BacktraceStyle backtrace_style_of(const EnvValue& value) {
  switch (value.state) {
    case EnvValue::State::Absent: return BacktraceStyle::Off;
    case EnvValue::State::NotUnicode: return BacktraceStyle::Short;
    case EnvValue::State::Present:
      if (value.value == "0") return BacktraceStyle::Off;
      if (value.value == "full") return BacktraceStyle::Full;
      return BacktraceStyle::Short;
  }
  return BacktraceStyle::Short;
}

BacktraceStyle backtrace_style() { return installed_style.load(); }

void write_failure_report(std::string_view message, const Location& where) {
  detail::ReportScope scope;
  std::lock_guard lock(report_mutex());
  const std::string name = current_thread_name().value_or("<unnamed>");
  const auto pieces = detail::failure_report_pieces(name, current_thread_number(), message, where);
  const std::string tail = backtrace_part(report_style());

  // The report goes where the thread's output goes: into its capture buffer when
  // it has one. The capture is taken away meanwhile so that nothing written on the
  // way can land in it twice.
  if (CaptureHandle capture = set_current_capture(nullptr)) {
    for (const auto& piece : pieces) capture->append(piece);
    capture->append(tail);
    set_current_capture(std::move(capture));
    return;
  }
  for (const auto& piece : pieces) write_to_stderr(piece);
  if (!tail.empty()) write_to_stderr(tail);
}

[[noreturn]] void panic_at(std::string message, const Location& where) {
  if (writing_report) fail_while_reporting(message, where);
  // Throwing while another exception unwinds this thread would end in
  // std::terminate without a word; end the process with the report instead.
  if (std::uncaught_exceptions() > 0) detail::fail_without_unwinding(message, where);
  ReportContext context{message, &where};
  detail::end_short_backtrace(&report_and_throw, &context);
  // report_and_throw never returns, so neither does the marker.
  fast_fail();
}

[[noreturn]] void panic(std::string message, const std::source_location& where) {
  panic_at(std::move(message), make_location(where));
}

[[noreturn]] void fatal_runtime_error(std::string_view reason) noexcept {
  write_joined_to_stderr({"fatal runtime error: ", reason, ", aborting\n"});
  fast_fail();
}

// The outer marker: frames from here outwards belong to the runner, not the case.
[[gnu::noinline]] void run_between_backtrace_markers(void (*body)(void*), void* context) {
  body(context);
  asm volatile("" ::: "memory");
}

[[gnu::noinline]] void run_between_backtrace_markers(void (*body)()) {
  body();
  asm volatile("" ::: "memory");
}

namespace detail {

[[noreturn]] void fail_assert(std::string_view condition, const std::source_location& where) {
  std::string message = "assertion failed: ";
  message += condition;
  panic(std::move(message), where);
}

[[noreturn]] void fail_compare(std::string_view op, std::string_view formatted, bool has_format,
                               const std::string& left, const std::string& right, const std::source_location& where) {
  std::string message = "assertion `left ";
  message += op;
  message += " right` failed";
  if (has_format) {
    message += ": ";
    message += formatted;
  }
  message += "\n  left: ";
  message += left;
  message += "\n right: ";
  message += right;
  panic(std::move(message), where);
}

std::string allocation_failure_text(std::size_t size, bool repeated) {
  std::string text = "memory allocation of " + number_text(size) + " bytes failed\n";
  if (repeated) text += "skipping backtrace printing to avoid potential recursion\n";
  return text;
}

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
  static std::atomic<int> failures{0};
  const bool repeated = failures.fetch_add(1) > 0;
  // No allocation until the header is out: the heap may be exhausted.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, size);
  (void)ec;
  const std::string_view size_text(digits, static_cast<std::size_t>(end - digits));
  if (repeated) {
    write_joined_to_stderr({"memory allocation of ", size_text, " bytes failed\n",
                            "skipping backtrace printing to avoid potential recursion\n"});
    fast_fail();
  }
  write_joined_to_stderr({"memory allocation of ", size_text, " bytes failed\n"});
  end_short_backtrace(
      [](void*) {
        const BacktraceStyle style = backtrace_style();
        switch (style) {
          case BacktraceStyle::Off:
            // Unlike a failure report, every allocation failure carries the note.
            write_to_stderr(backtrace_note());
            break;
          case BacktraceStyle::Short:
          case BacktraceStyle::Full: write_to_stderr(backtrace_text(style)); break;
        }
      },
      nullptr);
  fast_fail();
}

}  // namespace detail

namespace {

std::terminate_handler previous_terminate = nullptr;

// A Panic that reaches a function that must not unwind (noexcept) ends here
// instead of unwinding; say so in the report's own terms.
[[noreturn]] void on_terminate() {
  if (std::exception_ptr pending = std::current_exception()) {
    bool is_panic = false;
    try {
      std::rethrow_exception(pending);
    } catch (const Panic&) {
      is_panic = true;
    } catch (...) {
    }
    if (is_panic) {
      detail::fail_without_unwinding("panic in a function that cannot unwind",
                                     make_location(std::source_location::current()));
    }
  }
  if (previous_terminate != nullptr) previous_terminate();
  fast_fail();
}

}  // namespace

void install_failure_runtime(BacktraceStyle style) {
  installed_style.store(style);
  if (runtime_installed.exchange(true)) return;
  on_main_thread = true;
  // An unwrap in the layers below ends through the failure report.
  set_panic_handler(&panic);
  previous_terminate = std::set_terminate(&on_terminate);
  install_stack_overflow_handler(&current_thread_label);
}

}  // namespace golden
