// The job every tool runs in. It closes when the runner ends, however it ends
// (TerminateProcess included), and takes every tool and their children with it;
// the tools may not break away. Its handle is never inherited. Null where the
// system refuses a job (before Windows 8, a job that forbids nesting): the tools
// then run as before, without that guarantee.
#pragma once

#include <windows.h>

namespace golden::win32 {

HANDLE tool_job();

}  // namespace golden::win32
