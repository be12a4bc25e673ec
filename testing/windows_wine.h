// Whether the tests run under Wine, which differs from Windows in a few documented
// ways (see README.md, "Windows build and Wine"); tests name each difference.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace golden::test_support {

inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace golden::test_support

#endif  // _WIN32
