/*
 * Converts between UTF-8 and UTF-16: the system decodes one way, while a single hand-written loop
 * serves both public functions the other way.
 */
#include "platform/win32/wide.h"

#include <windows.h>

#include "text/utf8.h"

namespace golden::win32 {

std::wstring widen(std::string_view text) {
  // MultiByteToWideChar fails on a length of zero, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // This call only measures; with an explicit length, no terminator is counted.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
  return wide;
}

namespace {

// Decoded by hand rather than with WideCharToMultiByte, whose treatment of lone
// surrogates differs between systems.
std::optional<std::string> narrow(std::wstring_view text, bool lossy) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (!lossy) return std::nullopt;
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> narrow_strict(std::wstring_view text) { return narrow(text, false); }

// Lossy mode never returns nullopt, so the dereference is valid.
std::string narrow_lossy(std::wstring_view text) { return *narrow(text, true); }

}  // namespace golden::win32
