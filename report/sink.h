// Where reports go: standard output, possibly a colour terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace golden {

enum class Colour : unsigned {
  Black = 0,
  Red = 1,
  Green = 2,
  Yellow = 3,
  Blue = 4,
  Magenta = 5,
  Cyan = 6,
  White = 7,
  BrightBlack = 8,
  BrightRed = 9,
  BrightGreen = 10,
  BrightYellow = 11,
  BrightBlue = 12,
  BrightMagenta = 13,
  BrightCyan = 14,
  BrightWhite = 15,
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual IoResult<void> write(std::string_view bytes) = 0;
  virtual IoResult<void> flush() = 0;
  // A colour terminal (escape sequences or console attributes) can change the
  // output's colours; a plain sink cannot.
  virtual bool is_colour_terminal() const { return false; }
  // True when the colours were changed.
  virtual IoResult<bool> set_foreground(Colour) { return false; }
  virtual IoResult<bool> reset_colours() { return false; }
  // A terminal whose colours are escape sequences in its text, which other text
  // (the difference view) can carry too; a console's attributes cannot.
  virtual bool colours_by_sequences() const { return false; }
  // The bytes set_foreground and reset_colours would write, without writing them;
  // nothing where the colour cannot be set (or the sink has no such sequences).
  virtual std::optional<std::string> foreground_sequence(Colour) const { return std::nullopt; }
  virtual std::optional<std::string> reset_sequence() const { return std::nullopt; }
};

// Plain standard output.
class StdoutSink final : public Sink {
 public:
  IoResult<void> write(std::string_view bytes) override;
  IoResult<void> flush() override;
};

// Collects everything written; for tests and for writers that build a line first.
class StringSink final : public Sink {
 public:
  IoResult<void> write(std::string_view bytes) override {
    text += bytes;
    return {};
  }
  IoResult<void> flush() override { return {}; }
  std::string text;
};

}  // namespace golden
