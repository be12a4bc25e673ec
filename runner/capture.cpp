#include "runner/capture.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <utility>

#include "platform/fatal.h"
#include "platform/stdio.h"
#include "platform/toolchain.h"
#include "runner/case_context.h"
#include "runner/failure.h"
#include "runner/thread_handle.h"

namespace golden {

namespace {

// A plain pointer, with the handle on the heap while set (runner/thread_handle.h).
thread_local CaptureHandle* thread_capture = nullptr;
std::atomic<bool> inheritance{false};

// Threads that a case starts get the stack a case worker gets by default.
constexpr std::size_t kCaseThreadStack = 2 * 1024 * 1024;

std::recursive_mutex& console_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

enum class Stream { Out, Err };

bool dispatch(Stream stream, std::string_view bytes) {
  if (thread_capture != nullptr) {
    (*thread_capture)->append(bytes);
    return true;
  }
  auto lock = lock_console_output();
  switch (stream) {
    case Stream::Out: return write_stdout(bytes).has_value();
    case Stream::Err: return write_stderr(bytes).has_value();
  }
  return false;
}

// Unbuffered on purpose: every write reaches the capture or the console at once,
// so it keeps its order with the failure report, which is written directly.
class DispatchBuf final : public std::streambuf {
 public:
  explicit DispatchBuf(Stream stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return dispatch(stream_, std::string_view(&c, 1)) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    if (count <= 0) return 0;
    return dispatch(stream_, std::string_view(data, static_cast<std::size_t>(count))) ? count : 0;
  }
  int sync() override { return 0; }

 private:
  Stream stream_;
};

}  // namespace

void CaptureBuffer::append(std::string_view data) {
  std::lock_guard lock(mutex);
  bytes.append(data);
}

std::string CaptureBuffer::snapshot() {
  std::lock_guard lock(mutex);
  return bytes;
}

CaptureHandle current_capture() { return thread_capture != nullptr ? *thread_capture : nullptr; }

CaptureHandle set_current_capture(CaptureHandle capture) {
  return exchange_thread_handle(thread_capture, std::move(capture));
}

void install_stdio_capture() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Whatever the C streams or std::cout still buffer must come out before the
    // direct writes start, or it would appear after them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // Never destroyed: std::cout may still be used by destructors at exit.
    static auto* out = new DispatchBuf(Stream::Out);
    static auto* err = new DispatchBuf(Stream::Err);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(err);
  });
}

void print_out(std::string_view text) { (void)dispatch(Stream::Out, text); }
void print_err(std::string_view text) { (void)dispatch(Stream::Err, text); }

std::unique_lock<std::recursive_mutex> lock_console_output() {
  return std::unique_lock<std::recursive_mutex>(console_mutex());
}

void set_capture_inheritance(bool on) { inheritance.store(on); }
bool capture_inheritance() { return inheritance.load(); }

ThreadEnding CaseThread::join() {
  if (thread_.joinable()) thread_.join();
  return failed_ && *failed_ ? ThreadEnding::Failed : ThreadEnding::Returned;
}

CaseThread spawn_case_thread(std::function<void()> body) {
  auto failed = std::make_shared<bool>(false);
  CaptureHandle inherited = capture_inheritance() ? current_capture() : nullptr;
  // A thread a case starts belongs to that case, whatever the capture does.
  CaseHandle context = current_case();
  auto thread = spawn_native_thread(
      "", kCaseThreadStack,
      [body = std::move(body), failed, inherited = std::move(inherited), context = std::move(context)] {
        prepare_thread_for_stack_overflow();
        CaptureScope capture(inherited);
        const CaseScope in_case(context);
        // The failure was reported where it happened; the joiner only learns that
        // the thread failed. Any exception counts, not only a failed check.
        try {
          body();
        } catch (const Panic&) {
          *failed = true;
        } catch (ThreadCancellation&) {
          throw;  // thread cancellation must pass
        } catch (...) {
          *failed = true;
        }
      });
  if (!thread) {
    panic("failed to spawn thread: " + thread.error().debug(), std::source_location::current());
  }
  return CaseThread(std::move(*thread), std::move(failed));
}

}  // namespace golden
