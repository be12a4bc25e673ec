// Uniquely named folders directly inside the system temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace golden {

// The system temporary folder (TMPDIR, else /tmp on POSIX; GetTempPathW on Windows).
std::filesystem::path system_temp_dir();

// Creates `prefix` + `random_chars` characters from A-Z, a-z, 0-9 inside
// system_temp_dir(), atomically, drawing again while the name is taken.
// Owner-only permissions on POSIX.
IoResult<std::filesystem::path> create_unique_dir(std::string_view prefix, int random_chars);

// `prefix` followed by `random_chars` characters drawn from A-Z, a-z, 0-9 by a
// per-process generator that is safe to share between threads.
std::string draw_temp_name(std::string_view prefix, int random_chars);

}  // namespace golden
