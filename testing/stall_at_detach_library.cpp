// A library that stalls when the process ends, in its detach callback, which
// the system calls once every other thread of the process is stopped
// (testing/stall_at_detach.cpp loads it when a test asks).
#include <windows.h>

#include <chrono>

#include "testing/exit_watch.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    Sleep(static_cast<DWORD>(std::chrono::milliseconds(golden::test_support::kTestStall).count()));
  }
  return TRUE;
}
