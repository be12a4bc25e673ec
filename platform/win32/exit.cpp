#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/exit.h"

namespace golden {

void end_process_now(int status) noexcept {
  // Not ExitProcess: it ends the other threads wherever they are and then runs
  // the runtime's detach callbacks, which may take a lock one of them held.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  // Only a process that may not end itself gets here.
  ExitProcess(static_cast<UINT>(status));
}

void end_process(int status) { end_process_now(status); }

}  // namespace golden
