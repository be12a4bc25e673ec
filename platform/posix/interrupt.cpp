#include "platform/interrupt.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/leftovers.h"

namespace golden {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal that arrived first; 0 while none has. Lock-free, so the handler may
// touch it.
std::atomic<int> first_signal{0};
// The write end of the pipe that wakes the clean-up thread.
std::atomic<int> wake_fd{-1};

// Ends the process the way `signal_number` does by default, as if the runner had
// never handled it: the parent sees the usual signal status. Async-signal-safe.
[[noreturn]] void end_by_default(int signal_number) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  // Still here only when the signal is blocked where the process cannot see it.
  ::_exit(128 + signal_number);
}

// Only async-signal-safe calls: the clean-up itself takes locks and allocates, so
// it runs on its own thread.
void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  int none = 0;
  if (!first_signal.compare_exchange_strong(none, signal_number)) {
    // A second request while the clean-up runs: the user means it. The signal is
    // blocked inside its own handler, so it is delivered by default on return.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    ::raise(signal_number);
    errno = saved_errno;
    return;
  }
  const char byte = 0;
  (void)!::write(wake_fd.load(), &byte, 1);
  errno = saved_errno;
}

void* clean_up_when_interrupted(void* argument) {
  const int read_fd = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  char byte = 0;
  for (;;) {
    const ssize_t count = ::read(read_fd, &byte, 1);
    if (count == 1 || (count < 0 && errno != EINTR)) break;
  }
  const int signal_number = first_signal.load();
  // A broken pipe (never expected) is no request: nothing to end.
  if (signal_number == 0) return nullptr;
  clean_up_leftovers();
  end_by_default(signal_number);
}

}  // namespace

void install_interrupt_handling() {
  int fds[2];
  // Without the pipe or the thread the run goes on as before: interrupts end it
  // the default way.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pthread_attr_t attributes;
  bool started = false;
  if (::pthread_attr_init(&attributes) == 0) {
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    started = ::pthread_create(&thread, &attributes, clean_up_when_interrupted,
                               reinterpret_cast<void*>(static_cast<std::intptr_t>(fds[0]))) == 0;
    ::pthread_attr_destroy(&attributes);
  }
  if (!started) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  wake_fd.store(fds[1]);

  struct sigaction action {};
  action.sa_handler = &on_interrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kInterruptSignals) sigaddset(&action.sa_mask, signal_number);
  // Interrupted system calls resume, so that the rest of the runner sees nothing
  // of a request until the process ends.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kInterruptSignals) {
    struct sigaction current {};
    // A signal the process was started with ignored (nohup, a background job)
    // stays ignored, as the one who started it asked.
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void await_interrupt_after_child_end(unsigned long) noexcept {}

void stop_here_when_interrupted() noexcept {
  if (first_signal.load() == 0) return;
  for (;;) ::pause();
}

}  // namespace golden
