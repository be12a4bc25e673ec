// UTF-8 and UTF-16 conversions for the Win32 layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace golden::win32 {

// Invalid UTF-8 becomes U+FFFD; the Win32 calls take UTF-16 only.
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view text);
// As narrow_strict, with each unpaired surrogate written as U+FFFD.
std::string narrow_lossy(std::wstring_view text);

}  // namespace golden::win32
