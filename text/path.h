// The one crossing between text and paths. Text inside the program is UTF-8 on
// every platform; a narrow std::string handed to std::filesystem::path would be
// read in the ANSI code page on Windows, so every conversion goes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace golden {

// Reads `text` as UTF-8, whatever the platform's narrow encoding is.
std::filesystem::path path_from_utf8(std::string_view text);

// The path's native form written as UTF-8.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace golden
