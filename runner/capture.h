// Per-case output capture: what a case prints lands in its own buffer, so that
// cases running at the same time never mix their output in the report.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/thread.h"

namespace golden {

struct CaptureBuffer {
  std::mutex mutex;
  std::string bytes;
  void append(std::string_view data);
  std::string snapshot();  // a copy, also after a failure while the lock was held
};
using CaptureHandle = std::shared_ptr<CaptureBuffer>;

// The calling thread's capture; empty when its output goes to the console.
CaptureHandle current_capture();
// Replaces the calling thread's capture and gives back the one it had.
CaptureHandle set_current_capture(CaptureHandle capture);

// Installs `capture` on the calling thread for the scope's lifetime and puts
// back the one before, also when the thread unwinds: a thread never ends with a
// capture set. An empty handle captures nothing: the thread's output goes where
// it went.
class CaptureScope {
 public:
  explicit CaptureScope(const CaptureHandle& capture) : capturing_(capture != nullptr) {
    if (capturing_) previous_ = set_current_capture(capture);
  }
  ~CaptureScope() { end(); }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;
  void end() {
    if (capturing_) set_current_capture(std::move(previous_));
    capturing_ = false;
  }

 private:
  bool capturing_;
  CaptureHandle previous_;
};

// Routes std::cout and std::cerr through the capture of the writing thread;
// idempotent. Without a capture, writes go unbuffered to the process's streams.
void install_stdio_capture();

// The runner's own print functions, captured like std::cout and std::cerr.
void print_out(std::string_view text);
void print_err(std::string_view text);

// Held while uncaptured output goes to the console, so that a crashing thread can
// write its captured bytes and report without other threads' output in between.
std::unique_lock<std::recursive_mutex> lock_console_output();

// While on, threads started with spawn_case_thread inherit their creator's capture.
void set_capture_inheritance(bool on);
bool capture_inheritance();

// How a thread that runs case code ended, as its joiner learns it.
enum class ThreadEnding { Returned, Failed };

// The runner's thread facility for case code: an unnamed thread whose failure is
// contained and seen by its joiner.
class CaseThread {
 public:
  CaseThread() = default;
  CaseThread(NativeThread thread, std::shared_ptr<bool> failed)
      : thread_(std::move(thread)), failed_(std::move(failed)) {}
  // Waits for the thread (a thread never started has returned).
  ThreadEnding join();

 private:
  NativeThread thread_;
  std::shared_ptr<bool> failed_;
};
CaseThread spawn_case_thread(std::function<void()> body);

}  // namespace golden
