// The two steps of a Windows rewrite (files.h) that Wine cannot stage, apart,
// so that tests can stand in for them: reading a symbolic link (Wine makes none
// that Windows programs see), and putting the new file in the old one's place
// with ReplaceFileW (whose partial failures no system shows on request).
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/io_error.h"

namespace golden::win32 {

// What a symbolic link names: the target as stored, and whether it counts from
// the link's own folder.
struct LinkTarget {
  std::wstring target;
  bool relative = false;
};

// What is at `path` itself: a symbolic link and what it names, or nothing when
// it is anything else or not there.
using ReadLink = IoResult<std::optional<LinkTarget>> (*)(const std::filesystem::path& path);
// ReplaceFileW with the replaced file kept as `backup` until the caller lets it go.
using ReplaceFile = BOOL (*)(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);

// For tests: the steps from now on; null for the system's own.
void use_rewrite_steps(ReadLink read_link, ReplaceFile replace) noexcept;

}  // namespace golden::win32
