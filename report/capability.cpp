// The parameterized-string language terminal capabilities are written in:
// expanding a capability with its number parameters, and the delay marks the
// sender, not the terminal, acts on.
#include "report/capability.h"

#include <array>
#include <limits>
#include <optional>

#include "text/number.h"

namespace golden {

namespace {

// A printf-style format of a %d %o %x %X %s output:
// %[[:]flags][width[.precision]]conversion, read one character at a time.
struct PrintfFormat {
  // The piece of the format the next character belongs to.
  enum class Piece { Flags, Width, Precision };
  // Only moves forward, from Flags to Width to Precision, so a flag after a width, as in "%5#d",
  // is an error.
  Piece reading = Piece::Flags;
  bool alternate = false;
  bool left = false;
  bool sign = false;
  bool space = false;
  // Set only while flags are being read; a '0' after the width has begun is a digit, so "%03d" is
  // the flag and width 3, "%10d" just width 10.
  bool zero = false;
  std::uint32_t width = 0;
  // Empty means no precision was given, which differs from 0: any precision switches zero filling
  // off, and 0 prints the value 0 as no digits at all.
  std::optional<std::uint32_t> precision;
};

// Widths and precisions beyond this would only ask for huge runs of padding.
constexpr std::uint32_t kMaxFormatField = 0xFFFF;

bool is_conversion(char c) { return c == 'd' || c == 'o' || c == 'x' || c == 'X' || c == 's'; }

// printf's rules for an int argument.
std::string format_number(std::int32_t value, char conversion, const PrintfFormat& format) {
  std::string prefix;
  std::string digits;
  // Octal and hex print the two's complement bits, so -1 in hex is ffffffff.
  const auto bits = static_cast<std::uint32_t>(value);
  switch (conversion) {
    case 'd':
      // The magnitude is taken in unsigned arithmetic because negating INT_MIN as an int would
      // overflow; here it gives 2147483648.
      digits = digits_in_base(value < 0 ? 0u - bits : bits, 10, false);
      if (value < 0) {
        prefix = "-";
      } else if (format.sign) {
        prefix = "+";
      } else if (format.space) {
        prefix = " ";
      }
      break;
    case 'o': digits = digits_in_base(bits, 8, false); break;
    default:  // 'x' or 'X'
      digits = digits_in_base(bits, 16, conversion == 'X');
      if (format.alternate && value != 0) prefix = conversion == 'X' ? "0X" : "0x";
      break;
  }
  if (format.precision) {
    // Clearing comes before the octal prefix step below, which then sees no digits and puts a
    // single "0" back for "%#.0o" of 0.
    if (*format.precision == 0 && value == 0) digits.clear();
    if (digits.size() < *format.precision) digits.insert(0, *format.precision - digits.size(), '0');
  }
  // Runs after the precision has padded, since a zero added there already serves as the octal
  // mark: 8 under "%#.3o" is "010", not "0010".
  if (conversion == 'o' && format.alternate && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  std::size_t length = prefix.size() + digits.size();
  // Width is a minimum, so longer text is kept whole; returning here also keeps the unsigned
  // subtraction below from wrapping.
  if (length >= format.width) return prefix + digits;
  std::size_t fill = format.width - length;
  // Tested before the zero flag, so '-' wins when both are given: 7 under "%:-03d" is "7" and two
  // spaces.
  if (format.left) return prefix + digits + std::string(fill, ' ');
  // Zeros go between the sign or 0x and the digits, so -7 under "%03d" is "-07".
  if (format.zero && !format.precision) return prefix + std::string(fill, '0') + digits;
  return std::string(fill, ' ') + prefix + digits;
}

// What the next character means. A state other than Plain left at the end of the capability is not
// an error; the sequence it belongs to is dropped.
enum class ExpandState {
  Plain,
  Percent,
  SetVariable,
  GetVariable,
  PushParameter,
  CharConstant,
  CharClose,
  IntConstant,
  Format,
  SeekElse,
  SeekElsePercent,
  SeekEnd,
  SeekEndPercent,
};

// Expands one capability, a character at a time, and is used once because run moves the output
// out. Between characters everything is held in the members: state_ picks the handler, stack_
// carries operands from one % sequence to the next, and constant_, format_ and depth_ serve the
// sequence in progress. A handler that returns an error ends the run.
class Expansion {
 public:
  explicit Expansion(const std::vector<std::int32_t>& params) {
    // Parameters past the ninth are ignored, and those not given keep the 0 that params_ starts
    // with.
    for (std::size_t i = 0; i < params.size() && i < params_.size(); ++i) params_[i] = params[i];
  }

  std::expected<std::string, std::string> run(std::string_view capability) {
    for (char c : capability) {
      // The first error ends the expansion, and the text written before it is not returned.
      if (auto step = feed(c); !step) return std::unexpected(step.error());
    }
    // An unfinished % sequence at the end writes nothing.
    return std::move(output_);
  }

 private:
  using Step = std::expected<void, std::string>;

  Step fail(std::string message) { return std::unexpected(std::move(message)); }

  std::expected<std::int32_t, std::string> pop() {
    if (stack_.empty()) return std::unexpected(std::string("stack is empty"));
    std::int32_t value = stack_.back();
    stack_.pop_back();
    return value;
  }

  // The right operand is on top of the stack and comes off first: "%p1%p2%-" with 3 and 4 computes
  // 3 - 4 = -1.
  Step binary(char op) {
    auto right = pop();
    if (!right) return std::unexpected(right.error());
    auto left = pop();
    if (!left) return std::unexpected(left.error());
    const std::int32_t x = *left;
    const std::int32_t y = *right;
    // Arithmetic wraps in 32 bits; dividing by zero gives 0, as the platform's
    // own library does, instead of trapping.
    const auto ux = static_cast<std::uint32_t>(x);
    const auto uy = static_cast<std::uint32_t>(y);
    std::int32_t result = 0;
    switch (op) {
      case '+': result = static_cast<std::int32_t>(ux + uy); break;
      case '-': result = static_cast<std::int32_t>(ux - uy); break;
      case '*': result = static_cast<std::int32_t>(ux * uy); break;
      case '/':
        if (y == 0) {
          result = 0;
        } else if (y == -1) {
          // INT_MIN / -1 does not fit in an int and would be undefined; negating in unsigned
          // arithmetic wraps it back to INT_MIN.
          result = static_cast<std::int32_t>(0u - ux);
        } else {
          result = x / y;
        }
        break;
      // The remainder takes the sign of the left operand, so -7 and 3 give -1. A divisor of -1
      // leaves no remainder and is handled apart because INT_MIN % -1 is undefined.
      case 'm': result = (y == 0 || y == -1) ? 0 : x % y; break;
      case '&': result = x & y; break;
      case '|': result = x | y; break;
      case '^': result = x ^ y; break;
      case '=': result = x == y ? 1 : 0; break;
      case '<': result = x < y ? 1 : 0; break;
      case '>': result = x > y ? 1 : 0; break;
      case 'A': result = (x != 0 && y != 0) ? 1 : 0; break;
      case 'O': result = (x != 0 || y != 0) ? 1 : 0; break;
      default: break;
    }
    stack_.push_back(result);
    return {};
  }

  // Ends both a bare %d and a format with flags, width or precision. The pop comes before the test
  // for %s, so %s on an empty stack reports the empty stack.
  Step finish_format(char conversion) {
    auto value = pop();
    if (!value) return std::unexpected(value.error());
    // Parameters are numbers only, so there is never a string for %s.
    if (conversion == 's') return fail("non-number on stack with %s");
    output_ += format_number(*value, conversion, format_);
    state_ = ExpandState::Plain;
    return {};
  }

  Step percent(char c) {
    // Set first, so a sequence that is complete after this character needs no more; the cases that
    // read further characters replace it.
    state_ = ExpandState::Plain;
    switch (c) {
      case '%': output_ += '%'; return {};
      case 'c': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        // Only the low byte is written: 0x142 becomes 0x42, 'B'.
        output_ += static_cast<char>(static_cast<std::uint32_t>(*value) & 0xFF);
        return {};
      }
      case 'p': state_ = ExpandState::PushParameter; return {};
      case 'P': state_ = ExpandState::SetVariable; return {};
      case 'g': state_ = ExpandState::GetVariable; return {};
      case '\'': state_ = ExpandState::CharConstant; return {};
      case '{':
        state_ = ExpandState::IntConstant;
        // An earlier constant leaves its value behind, so it has to be cleared here; this is also
        // why "%{}" pushes 0.
        constant_ = 0;
        return {};
      case 'l': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        return fail("a non-str was used with %l");
      }
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>':
      case 'A':
      case 'O': return binary(c);
      case '!':
      case '~': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        // '!' is logical and '~' bitwise: 5 becomes 0 with the first and -6 with the second.
        stack_.push_back(c == '!' ? (*value == 0 ? 1 : 0) : ~*value);
        return {};
      }
      case 'i':
        // Changes the stored parameters, so every later %p1 and %p2 sees the new values and a
        // second %i adds one more. The unsigned addition wraps at INT_MAX instead of overflowing.
        params_[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(params_[0]) + 1);
        params_[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(params_[1]) + 1);
        return {};
      case '?':
      // These two need no action while text is being expanded; they count only when a branch is
      // skipped, where they set the nesting depth.
      case ';': return {};
      case 't': {
        auto value = pop();
        if (!value) return std::unexpected(value.error());
        // A nonzero condition leaves the state Plain, so the branch simply runs on until its %e.
        if (*value == 0) {
          state_ = ExpandState::SeekElse;
          depth_ = 0;
        }
        return {};
      }
      case 'e':
        // Reaching %e while expanding means the branch before it was taken, so everything up to
        // the matching %; is skipped, including further conditions of an else-if chain.
        state_ = ExpandState::SeekEnd;
        depth_ = 0;
        return {};
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 's': format_ = PrintfFormat{}; return finish_format(c);
      case ':':
      case '#':
      case ' ':
      case '.':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        format_ = PrintfFormat{};
        state_ = ExpandState::Format;
        // The character just read is already part of the format and has to be handled now. The ':'
        // is what lets '-' and '+' be flags, because directly after the '%' they are operators.
        return format(c == ':' ? '\0' : c);
      default: return fail(std::string("unrecognized format option ") + c);
    }
  }

  // One character of a printf-style format; '\0' stands for the ':' that
  // only opens the flags.
  Step format(char c) {
    if (c == '\0') return {};
    // Tested ahead of the pieces, so a conversion may follow any of them, even a '.' without
    // digits.
    if (is_conversion(c)) return finish_format(c);
    const bool digit = c >= '0' && c <= '9';
    switch (format_.reading) {
      case PrintfFormat::Piece::Flags:
        switch (c) {
          case '#': format_.alternate = true; return {};
          case '-': format_.left = true; return {};
          case '+': format_.sign = true; return {};
          case ' ': format_.space = true; return {};
          case '0': format_.zero = true; return {};
          case '.':
            format_.reading = PrintfFormat::Piece::Precision;
            // Engaged with 0 at the '.', so "%.d" equals "%.0d" and the Precision case always has
            // a value to add digits to.
            format_.precision = 0;
            return {};
          default: break;
        }
        if (!digit) return fail("invalid format specifier");
        format_.reading = PrintfFormat::Piece::Width;
        // The digit that ends the flags is itself the first digit of the width.
        return add_digit(format_.width, c, "format width overflow");
      case PrintfFormat::Piece::Width:
        if (c == '.') {
          format_.reading = PrintfFormat::Piece::Precision;
          format_.precision = 0;
          return {};
        }
        if (!digit) return fail("invalid format specifier");
        return add_digit(format_.width, c, "format width overflow");
      case PrintfFormat::Piece::Precision:
        if (!digit) return fail("invalid format specifier");
        return add_digit(*format_.precision, c, "format precision overflow");
    }
    return {};
  }

  Step add_digit(std::uint32_t& field, char c, const char* overflow) {
    // The field is at most 65535 before this step, so the result is at most 655359 and cannot
    // wrap.
    std::uint32_t next = field * 10 + static_cast<std::uint32_t>(c - '0');
    if (next > kMaxFormatField) return fail(overflow);
    field = next;
    return {};
  }

  // One character of the capability, read in the state the ones before left.
  Step feed(char c) {
    switch (state_) {
      case ExpandState::Plain:
        if (c == '%') {
          state_ = ExpandState::Percent;
        } else {
          output_ += c;
        }
        return {};
      case ExpandState::Percent: return percent(c);
      case ExpandState::PushParameter: return push_parameter(c);
      case ExpandState::SetVariable: return set_variable(c);
      case ExpandState::GetVariable: return get_variable(c);
      case ExpandState::CharConstant:
      case ExpandState::CharClose: return char_constant(c);
      case ExpandState::IntConstant: return int_constant(c);
      case ExpandState::Format: return format(c);
      case ExpandState::SeekElse:
      case ExpandState::SeekEnd: seek(c); return {};
      case ExpandState::SeekElsePercent:
      case ExpandState::SeekEndPercent: seek_percent(c); return {};
    }
    return {};
  }

  // %p: the digit of the parameter to push.
  Step push_parameter(char c) {
    state_ = ExpandState::Plain;
    if (c < '1' || c > '9') return fail("bad param number");
    stack_.push_back(params_[static_cast<std::size_t>(c - '1')]);
    return {};
  }

  // %P: the variable that takes the popped value.
  Step set_variable(char c) {
    state_ = ExpandState::Plain;
    // The name is checked before the pop, so a bad name is reported even when the stack is empty.
    std::int32_t* slot = variable(c);
    if (slot == nullptr) return fail("bad variable name in %P");
    auto value = pop();
    if (!value) return std::unexpected(value.error());
    *slot = *value;
    return {};
  }

  // %g: the variable whose value is pushed.
  Step get_variable(char c) {
    state_ = ExpandState::Plain;
    std::int32_t* slot = variable(c);
    if (slot == nullptr) return fail("bad variable name in %g");
    stack_.push_back(*slot);
    return {};
  }

  // %'c': the character, then its closing quote.
  Step char_constant(char c) {
    if (state_ == ExpandState::CharConstant) {
      // Any character is taken here, even a quote or '%'. Going through unsigned char makes byte
      // 0xE9 push 233 rather than a negative number where char is signed.
      stack_.push_back(static_cast<unsigned char>(c));
      state_ = ExpandState::CharClose;
      return {};
    }
    if (c != '\'') return fail("malformed character constant");
    state_ = ExpandState::Plain;
    return {};
  }

  // %{n}: the digits up to the closing brace.
  Step int_constant(char c) {
    if (c == '}') {
      stack_.push_back(static_cast<std::int32_t>(constant_));
      state_ = ExpandState::Plain;
      return {};
    }
    // A minus sign is refused as well; a negative number has to be computed, as "%{0}%{5}%-" does
    // for -5.
    if (c < '0' || c > '9') return fail("bad int constant");
    constant_ = constant_ * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value stays far from overflow however long the
    // constant is.
    if (constant_ > std::numeric_limits<std::int32_t>::max()) return fail("int constant too large");
    return {};
  }

  // Skipping a branch not taken: only what follows a '%' matters.
  void seek(char c) {
    // Skipped text writes nothing, leaves the stack alone and cannot cause an error, since its
    // sequences are not run.
    if (c != '%') return;
    state_ = state_ == ExpandState::SeekElse ? ExpandState::SeekElsePercent : ExpandState::SeekEndPercent;
  }

  // After a '%' in a skipped branch: a nested %? is counted, and the skip ends at
  // the %; of its own level, or, for a condition found false, at its %e.
  void seek_percent(char c) {
    const bool else_ends = state_ == ExpandState::SeekElsePercent;
    // One character is consumed after the '%', whatever it is. In a skipped "%%;" the second '%'
    // is used up this way, so the ';' is plain text and does not close the conditional.
    state_ = else_ends ? ExpandState::SeekElse : ExpandState::SeekEnd;
    if (c == ';') {
      if (depth_ == 0) {
        state_ = ExpandState::Plain;
      } else {
        --depth_;
      }
    } else if (c == 'e' && else_ends && depth_ == 0) {
      // Expansion resumes after the %e, so the else part may hold a condition and %t of its own.
      // An %e at a greater depth belongs to a nested conditional and is passed over.
      state_ = ExpandState::Plain;
    } else if (c == '?') {
      ++depth_;
    }
  }

  // Upper and lower case name separate slots, so %PA and %Pa do not overwrite each other; any
  // other character gives null, which the callers turn into an error.
  std::int32_t* variable(char name) {
    if (name >= 'A' && name <= 'Z') return &static_variables_[static_cast<std::size_t>(name - 'A')];
    if (name >= 'a' && name <= 'z') return &dynamic_variables_[static_cast<std::size_t>(name - 'a')];
    return nullptr;
  }

  std::array<std::int32_t, 9> params_{};
  std::array<std::int32_t, 26> static_variables_{};
  std::array<std::int32_t, 26> dynamic_variables_{};
  std::vector<std::int32_t> stack_;
  std::string output_;
  ExpandState state_ = ExpandState::Plain;
  PrintfFormat format_;
  std::int64_t constant_ = 0;
  // The number of %? opened inside the branch being skipped and not yet closed. It is reset to 0
  // whenever a skip starts.
  std::size_t depth_ = 0;
};

}  // namespace

// Each call builds a new Expansion, so variables of either case start at 0 and nothing carries
// over between calls.
std::expected<std::string, std::string> expand_capability(std::string_view capability,
                                                          const std::vector<std::int32_t>& params) {
  return Expansion(params).run(capability);
}

// Copies the text while leaving out complete delay marks. When a mark turns out malformed, only
// its '$' is copied and the scan goes on from the next character, so a mark starting later is
// still found: "$$<3>$" becomes "$$".
std::string strip_delays(std::string_view expanded) {
  std::string out;
  out.reserve(expanded.size());
  std::size_t i = 0;
  while (i < expanded.size()) {
    if (expanded.compare(i, 2, "$<") == 0) {
      // $<digits[.digit...][*][/]> ; anything else is ordinary text.
      std::size_t j = i + 2;
      // Counts digits on both sides of the '.', so "$<.5>" is a mark, while "$<>" and "$<.>" are
      // kept as text.
      std::size_t digits = 0;
      while (j < expanded.size() && expanded[j] >= '0' && expanded[j] <= '9') ++j, ++digits;
      if (j < expanded.size() && expanded[j] == '.') {
        ++j;
        while (j < expanded.size() && expanded[j] >= '0' && expanded[j] <= '9') ++j, ++digits;
      }
      while (j < expanded.size() && (expanded[j] == '*' || expanded[j] == '/')) ++j;
      if (digits > 0 && j < expanded.size() && expanded[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out += expanded[i];
    ++i;
  }
  return out;
}

}  // namespace golden
