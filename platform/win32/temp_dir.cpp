#include "platform/temp_dir.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace golden {

std::filesystem::path system_temp_dir() {
  // The length is asked first, so that a folder of any length is the one used;
  // the loop covers TMP growing between the two calls.
  std::wstring dir;
  for (DWORD needed = GetTempPathW(0, nullptr); needed > 0;) {
    dir.resize(needed);
    const DWORD length = GetTempPathW(needed, dir.data());
    if (length < needed) {
      dir.resize(length);
      break;
    }
    needed = length;
  }
  // Only a failed call leaves nothing: the system's own folder is the last resort.
  if (dir.empty()) return std::filesystem::path(L"C:\\Windows\\Temp");
  // The call ends the folder with a separator; joining adds its own.
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return std::filesystem::path(std::move(dir));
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
