#include "report/utf8_scan.h"

namespace golden::utf8 {

Sequence non_ascii_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  // The lead byte fixes the length and the range the second byte must fall in;
  // later bytes are plain continuation bytes 80..BF.
  std::size_t need = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;   // overlong
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;   // overlong
    if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
  } else {
    return {false, 1, 0};  // 80..C1, F5..FF never start a character
  }
  std::size_t length = 1;
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= bytes.size()) return {false, length, 0};
    const unsigned char next = byte(at + k);
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    if (next < low || next > high) return {false, length, 0};
    value = (value << 6) | (next & 0x3F);
    ++length;
  }
  return {true, length, value};
}

}  // namespace golden::utf8
