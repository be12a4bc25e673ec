// Colour for the human-readable reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "report/sink.h"
#include "report/terminfo.h"
#include "runner/options.h"
#include "text/visible_diff.h"

namespace golden {

// always: true; never: false; auto: capture on and standard output a terminal.
bool use_colour(const RunOptions& options);

// Escape sequences from a terminfo entry, written among the text into standard
// output, or into `output` when one is given.
class CapabilityTerminal final : public Sink {
 public:
  explicit CapabilityTerminal(TerminalEntry entry);
  CapabilityTerminal(TerminalEntry entry, Sink& output);
  CapabilityTerminal(const CapabilityTerminal&) = delete;
  CapabilityTerminal& operator=(const CapabilityTerminal&) = delete;
  IoResult<void> write(std::string_view bytes) override;
  IoResult<void> flush() override;
  bool is_colour_terminal() const override { return true; }
  IoResult<bool> set_foreground(Colour colour) override;
  IoResult<bool> reset_colours() override;
  bool colours_by_sequences() const override { return true; }
  std::optional<std::string> foreground_sequence(Colour colour) const override;
  std::optional<std::string> reset_sequence() const override;
  std::uint32_t colour_count() const { return colours_; }

 private:
  // The bytes of a colour change: an error when the entry's string does not
  // expand, nothing when the terminal cannot make the change.
  IoResult<std::optional<std::string>> foreground_bytes(Colour colour) const;
  IoResult<std::optional<std::string>> reset_bytes() const;
  IoResult<bool> write_change(const IoResult<std::optional<std::string>>& bytes);

  TerminalEntry entry_;
  std::uint32_t colours_ = 0;
  StdoutSink stdout_;
  Sink& output_;
};

// The console attribute word for a foreground and background colour number.
std::uint16_t console_attribute_word(unsigned foreground, unsigned background);
// The colour number that four console attribute bits stand for.
unsigned colour_of_console_bits(unsigned bits);

// The Windows console's text attributes.
class ConsoleTerminal final : public Sink {
 public:
  ConsoleTerminal();
  IoResult<void> write(std::string_view bytes) override;
  IoResult<void> flush() override;
  bool is_colour_terminal() const override { return true; }
  IoResult<bool> set_foreground(Colour colour) override;
  IoResult<bool> reset_colours() override;

 private:
  void apply();
  unsigned default_foreground_ = 7;
  unsigned default_background_ = 0;
  unsigned foreground_ = 7;
  unsigned background_ = 0;
  StdoutSink stdout_;
};

// A capability terminal when an entry is found; else the console terminal on
// Windows; else nothing (plain output) on POSIX.
std::unique_ptr<Sink> open_colour_terminal();

// For a run that colours its report through `output`: a Windows console shows
// escape sequences as colour only once asked to, until the run's end (or its
// interrupt) puts the console back as it was.
class ConsoleForColour {
 public:
  ConsoleForColour(const Sink& output, bool colour);
  ~ConsoleForColour();
  ConsoleForColour(const ConsoleForColour&) = delete;
  ConsoleForColour& operator=(const ConsoleForColour&) = delete;
};

// The escape sequences that colour removed rows red and added rows green in the
// difference view, asked of the report's `output`: only for a report coloured
// through sequences in its text (a console's attributes cannot ride in text).
DifferenceColours difference_colours(const Sink& output, bool colour);

}  // namespace golden
