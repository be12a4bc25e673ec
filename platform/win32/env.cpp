#include "platform/env.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"
#include "text/path.h"

namespace golden {

EnvValue get_env(std::string_view name) {
  EnvValue result;
  // Such names can never be set, and the call would misread them.
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return result;
  }
  const std::wstring wide_name = win32::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A zero result means either "unset" or "set to the empty text"; only the
    // last error tells them apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return result;
      value.clear();
      break;
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size needed, terminator included
  }
  std::optional<std::string> text = win32::narrow_strict(value);
  if (!text) {
    result.state = EnvValue::State::NotUnicode;
    return result;
  }
  result.state = EnvValue::State::Present;
  result.value = std::move(*text);
  return result;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto profile = get_env("USERPROFILE").text(); profile && !profile->empty()) {
    return path_from_utf8(*profile);
  }
  return std::nullopt;
}

}  // namespace golden
