// Whether the human-readable reports colour their words, and the two ways of
// doing it: terminfo escape sequences and Windows console attributes.
#include "report/colour.h"

#include <utility>

#include "platform/console.h"
#include "platform/stdio.h"
#include "report/capability.h"

namespace golden {

// Always and Never settle the answer by themselves. Under Auto the terminal is asked about only
// when capture is on, because && stops at the first false operand.
bool use_colour(const RunOptions& options) {
  switch (options.color) {
    case ColorChoice::Always: return true;
    case ColorChoice::Never: return false;
    case ColorChoice::Auto: return !options.no_capture && stdout_is_terminal();
  }
  return false;
}

namespace {

// Returns a pointer into the map, valid only while that element stays there. Null means the name
// is absent; a name present with an empty string still gives a non-null pointer, and reset_bytes
// depends on that difference.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, const char* name) {
  auto found = map.find(name);
  return found == map.end() ? nullptr : &found->second;
}

// Delays are stripped after expansion because they are padding notes, not bytes to send:
// "\x1b[m\x0f$<2>" becomes "\x1b[m\x0f". A string that does not expand becomes an InvalidData
// error carrying the expander's message.
IoResult<std::optional<std::string>> expansion(const std::string& capability, const std::vector<std::int32_t>& params) {
  auto expanded = expand_capability(capability, params);
  if (!expanded) return fail(IoError::with_message(ErrorKind::InvalidData, expanded.error()));
  return std::optional<std::string>(strip_delays(*expanded));
}

// Folds an expansion error into "no sequence". The sequence queries therefore cannot tell a
// malformed string from a missing one, while write_change passes the error on.
std::optional<std::string> sequence_of(const IoResult<std::optional<std::string>>& bytes) {
  return bytes ? *bytes : std::nullopt;
}

}  // namespace

// Here output_ refers to the object's own stdout_, so a memberwise copy would write through the
// original object; the header deletes copying.
CapabilityTerminal::CapabilityTerminal(TerminalEntry entry) : CapabilityTerminal(std::move(entry), stdout_) {}

CapabilityTerminal::CapabilityTerminal(TerminalEntry entry, Sink& output) : entry_(std::move(entry)), output_(output) {
  // A terminal that cannot set both colours is treated as having none.
  const bool has_colour_strings = entry_.strings.contains("setaf") && entry_.strings.contains("setab");
  const std::int32_t* colors = lookup(entry_.numbers, "colors");
  // The sign is tested before the cast, since -1 would turn into 4294967295 colours. A count of 0
  // makes foreground_bytes give nothing for any colour.
  colours_ = has_colour_strings && colors != nullptr && *colors > 0 ? static_cast<std::uint32_t>(*colors) : 0;
}

IoResult<void> CapabilityTerminal::write(std::string_view bytes) { return output_.write(bytes); }

IoResult<void> CapabilityTerminal::flush() { return output_.flush(); }

IoResult<std::optional<std::string>> CapabilityTerminal::foreground_bytes(Colour colour) const {
  // With 8 colours, bright green (10) becomes 2. With 9 colours, 8 is kept but 9 becomes 1.
  auto number = static_cast<std::uint32_t>(colour);
  // Eight-colour terminals show the bright colours in their plain form.
  if (number >= 8 && number <= 15 && number >= colours_) number -= 8;
  const std::string* setaf = lookup(entry_.strings, "setaf");
  // The folded number is checked again: with a count of 4, colour 12 folds to 4 and is still out
  // of range.
  if (number >= colours_ || setaf == nullptr) return std::optional<std::string>();
  return expansion(*setaf, {static_cast<std::int32_t>(number)});
}

IoResult<std::optional<std::string>> CapabilityTerminal::reset_bytes() const {
  // The first name present wins, even if its string is empty. No colour count is consulted, so a
  // terminal without colours can still be reset.
  for (const char* name : {"sgr0", "sgr", "op"}) {
    if (const std::string* reset = lookup(entry_.strings, name)) return expansion(*reset, {});
  }
  return std::optional<std::string>();
}

// Has three results: an error when expansion or the write fails, false when there is nothing to
// send, and true once the bytes are written, even if there were none.
IoResult<bool> CapabilityTerminal::write_change(const IoResult<std::optional<std::string>>& bytes) {
  if (!bytes) return fail(bytes.error());
  if (!*bytes) return false;
  if (auto written = write(**bytes); !written) return fail(written.error());
  return true;
}

IoResult<bool> CapabilityTerminal::set_foreground(Colour colour) { return write_change(foreground_bytes(colour)); }

IoResult<bool> CapabilityTerminal::reset_colours() { return write_change(reset_bytes()); }

std::optional<std::string> CapabilityTerminal::foreground_sequence(Colour colour) const {
  return sequence_of(foreground_bytes(colour));
}

std::optional<std::string> CapabilityTerminal::reset_sequence() const { return sequence_of(reset_bytes()); }

namespace {

// Console attribute bits order the colours blue, green, red; colour numbers
// order them red, green, blue.
constexpr std::uint16_t kAttributeBits[8] = {0x0, 0x4, 0x2, 0x6, 0x1, 0x5, 0x3, 0x7};
// Inverse of kAttributeBits. Both tables swap bits 0 and 2, and a swap undoes itself, so they hold
// the same values; a change to one needs the same change to the other.
constexpr unsigned kColourOfBits[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint16_t kIntensity = 0x8;

// The mask keeps the index inside the table, and intensity is added separately: 10 gives 0x2 | 0x8
// = 0xA.
std::uint16_t attribute_bits(unsigned colour) {
  std::uint16_t bits = kAttributeBits[colour & 7];
  if (colour >= 8) bits |= kIntensity;
  return bits;
}

}  // namespace

// The foreground fills the low four bits and the background the next four: red (1) on white (7)
// gives 0x4 | 0x70 = 0x74.
std::uint16_t console_attribute_word(unsigned foreground, unsigned background) {
  return static_cast<std::uint16_t>(attribute_bits(foreground) | (attribute_bits(background) << 4));
}

unsigned colour_of_console_bits(unsigned bits) { return kColourOfBits[bits & 7] + ((bits & kIntensity) != 0 ? 8 : 0); }

ConsoleTerminal::ConsoleTerminal() {
  // The attributes found now are what reset_colours returns to, so construct this before anything
  // changes the console's colours. If they cannot be read, the defaults stay 7 on 0.
  if (auto attributes = console_text_attributes()) {
    default_foreground_ = colour_of_console_bits(*attributes & 0xF);
    default_background_ = colour_of_console_bits((*attributes >> 4) & 0xF);
  }
  foreground_ = default_foreground_;
  background_ = default_background_;
}

IoResult<void> ConsoleTerminal::write(std::string_view bytes) { return stdout_.write(bytes); }

IoResult<void> ConsoleTerminal::flush() { return stdout_.flush(); }

IoResult<bool> ConsoleTerminal::set_foreground(Colour colour) {
  foreground_ = static_cast<unsigned>(colour) & 0xF;
  apply();
  return true;
}

IoResult<bool> ConsoleTerminal::reset_colours() {
  foreground_ = default_foreground_;
  background_ = default_background_;
  apply();
  return true;
}

void ConsoleTerminal::apply() {
  // Text already written must not take the new colour.
  (void)stdout_.flush();
  (void)set_console_text_attributes(console_attribute_word(foreground_, background_));
}

// A terminfo entry takes precedence even where a console exists. The result can be null, which
// callers must handle as plain output.
std::unique_ptr<Sink> open_colour_terminal() {
  if (auto entry = find_terminal_entry()) return std::make_unique<CapabilityTerminal>(std::move(*entry));
  if (platform_has_console()) return std::make_unique<ConsoleTerminal>();
  return nullptr;
}

// All three sequences or none: with a colour but no reset, the colour would run on into later
// text. The sequences are only queried here, so nothing is written to the output.
DifferenceColours difference_colours(const Sink& output, bool colour) {
  if (!colour || !output.colours_by_sequences()) return {};
  const auto removed = output.foreground_sequence(Colour::Red);
  const auto added = output.foreground_sequence(Colour::Green);
  const auto reset = output.reset_sequence();
  if (!removed || !added || !reset || removed->empty() || added->empty() || reset->empty()) return {};
  return DifferenceColours{*removed, *added, *reset};
}

ConsoleForColour::ConsoleForColour(const Sink& output, bool colour) {
  // Without the mode the console shows the sequences as text; a console that
  // refuses it shows them the same way with or without the attempt.
  if (colour && output.colours_by_sequences()) (void)enable_console_escape_sequences();
}

// Also puts back attributes a console terminal set, should a word's colour still stand.
ConsoleForColour::~ConsoleForColour() { restore_console(); }

}  // namespace golden
