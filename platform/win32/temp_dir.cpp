#include "platform/temp_dir.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace golden {

std::filesystem::path system_temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  std::wstring dir(buffer, length);
  // The call ends the folder with a separator; joining adds its own.
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return std::filesystem::path(dir);
}

IoResult<std::filesystem::path> create_unique_dir(std::string_view prefix, int random_chars) {
  const std::filesystem::path base = system_temp_dir();
  // Enough draws that only a folder flooded with our names runs out of them.
  constexpr int kAttempts = 4096;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path candidate = base / win32::widen(draw_temp_name(prefix, random_chars));
    // Creation is the atomic claim: it fails on an existing name, never reuses it.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return fail(IoError::last_os_error());
  }
  return fail(IoError::with_message(ErrorKind::AlreadyExists, "no unused name found for a temporary folder"));
}

}  // namespace golden
