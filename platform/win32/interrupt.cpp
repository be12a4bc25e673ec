#include "platform/interrupt.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/console.h"
#include "platform/leftovers.h"

namespace golden {

namespace {

// What a console program ends with when it leaves Ctrl-C to the system.
constexpr UINT kControlExitStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// How long a case whose tool the console's interrupt ended waits for this
// process's handler: the system starts a thread for it, which a busy machine
// may delay, but a tool that ended so for reasons of its own must not hold its
// case for long.
constexpr DWORD kHandlerPatienceMs = 2000;

std::atomic<bool> requested{false};
// Set once a request has arrived; made before the handler is installed.
std::atomic<HANDLE> requested_event{nullptr};

// The system calls this on a thread of its own for each event, so the clean-up
// may take locks here. The process ends from here without running destructors:
// case threads stay blocked in the clean-up's lock.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // A second event while the clean-up runs ends the process at once.
  if (!requested.exchange(true)) {
    if (HANDLE waiting = requested_event.load()) SetEvent(waiting);
    restore_console();
    clean_up_leftovers();
  }
  TerminateProcess(GetCurrentProcess(), kControlExitStatus);
  return TRUE;
}

}  // namespace

void install_interrupt_handling() {
  requested_event.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Without the handler the system's own ends the process on these events, as before.
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void await_interrupt_after_child_end(unsigned long exit_code) noexcept {
  if (exit_code != kControlExitStatus) return;
  if (HANDLE waiting = requested_event.load()) WaitForSingleObject(waiting, kHandlerPatienceMs);
}

void stop_here_when_interrupted() noexcept {
  if (!requested.load()) return;
  for (;;) Sleep(INFINITE);
}

}  // namespace golden
