// Environment variables changed for one scope and put back afterwards, for the
// tests. The program under test and the children it starts read the system's copy
// of the environment; on Windows the C runtime keeps a second one, and both are
// changed (testing/windows_posix_env.h).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/windows_posix_env.h"

namespace golden::test_support {

// Each variable with its new value, or nothing to remove it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline std::optional<std::string> read_variable(const std::string& name) {
#ifdef _WIN32
  // The system's copy (the runtime's cannot hold an empty value), through the
  // UTF-16 call and back to UTF-8, as setenv writes it: the narrow call would
  // read it in the ANSI code page.
  std::wstring wide_name(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0)),
                         L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, wide_name.data(), static_cast<int>(wide_name.size()));
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring wide(needed, L'\0');
  wide.resize(GetEnvironmentVariableW(wide_name.c_str(), wide.data(), needed));
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  std::string value(
      static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, value.data(), static_cast<int>(value.size()), nullptr, nullptr);
  return value;
#else
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

inline void set_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvChanges& changes) {
    for (const auto& [name, value] : changes) {
      saved_.emplace_back(name, read_variable(name));
      set_variable(name, value);
    }
  }
  ScopedEnv(const std::string& name, std::optional<std::string> value) : ScopedEnv(EnvChanges{{name, value}}) {}
  // A null value removes the variable.
  ScopedEnv(const std::string& name, const char* value)
      : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  // The changes are undone last first, so a variable changed twice gets its first value back.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_variable(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  EnvChanges saved_;
};

}  // namespace golden::test_support
