#include "platform/interrupt.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/leftovers.h"

namespace golden {

namespace {

// What a console program ends with when it leaves Ctrl-C to the system.
constexpr UINT kControlExitStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

std::atomic<bool> requested{false};

// The system calls this on a thread of its own for each event, so the clean-up
// may take locks here. The process ends from here without running destructors:
// case threads stay blocked in the clean-up's lock.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // A second event while the clean-up runs ends the process at once.
  if (!requested.exchange(true)) clean_up_leftovers();
  TerminateProcess(GetCurrentProcess(), kControlExitStatus);
  return TRUE;
}

}  // namespace

void install_interrupt_handling() {
  // Without the handler the system's own ends the process on these events, as before.
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void stop_here_when_interrupted() noexcept {
  if (!requested.load()) return;
  for (;;) Sleep(INFINITE);
}

}  // namespace golden
