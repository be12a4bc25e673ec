#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/remove_dir.h"
#include "platform/temp_dir.h"
#include "text/path.h"

namespace golden {

std::filesystem::path system_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && *dir != '\0') return path_from_utf8(dir);
  return path_from_utf8("/tmp");
}

IoResult<std::filesystem::path> create_unique_dir(std::string_view prefix, int random_chars) {
  keep_removal_reserve();
  const std::filesystem::path base = system_temp_dir();
  // Enough draws that only a folder flooded with our names runs out of them.
  constexpr int kAttempts = 4096;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path candidate = base / draw_temp_name(prefix, random_chars);
    // mkdir is the atomic claim: it fails on an existing name, never reuses it.
    if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
    if (errno != EEXIST) return fail(IoError::last_os_error());
  }
  return fail(IoError::with_message(ErrorKind::AlreadyExists, "no unused name found for a temporary folder"));
}

}  // namespace golden
