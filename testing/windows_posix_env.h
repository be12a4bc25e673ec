// setenv and unsetenv for tests built for Windows, which has neither. Both the C
// runtime's copy of the environment (std::getenv) and the system's (what the
// program under test reads) are changed; the runtime cannot hold an empty value,
// so for one the system's copy alone carries it, as POSIX would.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX  // the tests use std::min and std::max
#endif
#include <stdlib.h>
#include <windows.h>

#include <string>

inline int golden_windows_set_system_env(const char* name, const char* value) {
  auto widen = [](const char* text) {
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 1), L'\0');
    if (needed > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), needed);
    return wide;
  };
  const std::wstring wide_name = widen(name);
  if (value == nullptr) return SetEnvironmentVariableW(wide_name.c_str(), nullptr) ? 0 : -1;
  const std::wstring wide_value = widen(value);
  return SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) ? 0 : -1;
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && getenv(name) != nullptr) return 0;
  _putenv_s(name, value);
  return golden_windows_set_system_env(name, value);
}

inline int unsetenv(const char* name) {
  _putenv_s(name, "");
  return golden_windows_set_system_env(name, nullptr);
}

#endif  // _WIN32
