// How a failure report prints its backtrace.
#include <cstdio>
#include <filesystem>

#include "runner/failure_detail.h"
#include "runner/variable_names.h"

namespace golden::detail {

namespace {

constexpr std::size_t kShortFrameLimit = 101;
constexpr std::string_view kBeginMarker = "golden::run_between_backtrace_markers";
constexpr std::string_view kEndMarker = "golden::detail::end_short_backtrace";

std::string frame_number(std::size_t index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%4zu: ", index);
  return buffer;
}

std::string frame_address(std::uintptr_t address) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(address));
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%18s - ", hex);
  return buffer;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A path under the current directory in its short form, "./src/x.cpp".
std::string shortened_path(const std::string& path, std::string_view current_dir) {
  std::string_view dir = current_dir;
  while (dir.size() > 1 && is_separator(dir.back())) dir.remove_suffix(1);
  if (dir.empty() || path.size() <= dir.size() + 1 || !path.starts_with(dir) || !is_separator(path[dir.size()])) {
    return path;
  }
  std::string shortened(".");
  shortened += std::filesystem::path::preferred_separator;
  shortened += path.substr(dir.size() + 1);
  return shortened;
}

std::string position_line(const BacktraceSymbol& symbol) {
  std::string line = "at " + *symbol.file;
  line += ":" + std::to_string(*symbol.line);
  if (symbol.column) line += ":" + std::to_string(*symbol.column);
  return line;
}

// Only the first symbol of a frame is printed: the reader gives one per frame.
void write_frame(std::string& out, std::size_t index, const BacktraceFrame& frame, BacktraceStyle style,
                 std::string_view current_dir) {
  const bool full = style == BacktraceStyle::Full;
  out += frame_number(index);
  if (full) out += frame_address(frame.address);
  const BacktraceSymbol* symbol = frame.symbols.empty() ? nullptr : &frame.symbols.front();
  if (symbol == nullptr || symbol->name.empty()) {
    out += "<unknown>";
  } else {
    out += full ? symbol->name : short_symbol_name(symbol->name);
  }
  out += '\n';
  if (symbol != nullptr && symbol->file && symbol->line) {
    out += std::string(full ? 31 : 13, ' ');
    if (full) {
      out += position_line(*symbol);
    } else {
      BacktraceSymbol shown = *symbol;
      shown.file = shortened_path(*symbol->file, current_dir);
      out += position_line(shown);
    }
    out += '\n';
  }
}

bool only_qualifiers(std::string_view rest) {
  while (!rest.empty()) {
    if (rest.front() == ' ') {
      rest.remove_prefix(1);
    } else if (rest.front() == '[') {
      const std::size_t end = rest.find(']');
      if (end == std::string_view::npos) return false;
      rest.remove_prefix(end + 1);
    } else {
      const std::size_t end = std::min(rest.find(' '), rest.size());
      const std::string_view word = rest.substr(0, end);
      if (word != "const" && word != "volatile" && word != "&" && word != "&&" && word != "noexcept") {
        return false;
      }
      rest.remove_prefix(end);
    }
  }
  return true;
}

std::string frame_name(const BacktraceFrame& frame) {
  if (frame.symbols.empty()) return {};
  return short_symbol_name(frame.symbols.front().name);
}

// Function templates demangle with their return type in front
// ("void ns::f<int>"); the name is what follows the last space outside any
// brackets, except the space of "operator new" and its kind.
std::string without_return_type(std::string_view name) {
  int depth = 0;
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) --depth;
    if (c == ' ' && depth == 0 && !name.substr(0, i).ends_with("operator")) name_start = i + 1;
  }
  return std::string(name.substr(name_start));
}

}  // namespace

// C++ names carry no hash suffix to drop; what makes them long is the parameter
// list (with every template argument spelled out), so the short form keeps the
// qualified name and drops the return type, the parameters and the qualifiers
// after them.
std::string short_symbol_name(std::string_view demangled) {
  const std::size_t close = demangled.rfind(')');
  if (close == std::string_view::npos) return std::string(demangled);
  // What follows the parameter list may only be qualifiers: " const", " &&",
  // " noexcept", a bracketed clone or ABI tag; anything else means the last ')'
  // is not the end of a parameter list ("f()::{lambda(int)#1}").
  if (!only_qualifiers(demangled.substr(close + 1))) return std::string(demangled);
  int depth = 0;
  for (std::size_t i = close + 1; i-- > 0;) {
    const char c = demangled[i];
    if (c == ')') ++depth;
    if (c == '(' && --depth == 0) {
      if (i == 0) return std::string(demangled);
      return without_return_type(demangled.substr(0, i));
    }
  }
  return std::string(demangled);
}

std::string format_backtrace(const std::vector<BacktraceFrame>& frames, BacktraceStyle style,
                             std::string_view current_dir) {
  std::string out = "stack backtrace:\n";
  switch (style) {
    case BacktraceStyle::Off: return {};
    case BacktraceStyle::Full:
      for (std::size_t i = 0; i < frames.size(); ++i) write_frame(out, i, frames[i], style, current_dir);
      return out;
    case BacktraceStyle::Short: break;
  }

  const std::size_t examined = std::min(frames.size(), kShortFrameLimit);
  // Without the inner marker on the stack (a report written outside a failed
  // check) nothing would be shown; then the frames are shown from the top.
  bool has_end_marker = false;
  for (std::size_t i = 0; i < examined; ++i) {
    if (frame_name(frames[i]) == kEndMarker) has_end_marker = true;
  }
  bool showing = !has_end_marker;
  bool shown_any = false;
  std::size_t omitted = 0;
  std::size_t index = 0;
  for (std::size_t i = 0; i < examined; ++i) {
    const std::string name = frame_name(frames[i]);
    if (name == kEndMarker) {
      showing = true;
      omitted = shown_any ? omitted + 1 : 0;
      continue;
    }
    if (showing && name == kBeginMarker) {
      showing = false;
      ++omitted;
      continue;
    }
    if (!showing) {
      ++omitted;
      continue;
    }
    if (omitted > 0 && shown_any) {
      out += "      [... omitted " + std::to_string(omitted) + " frame" + (omitted > 1 ? "s" : "") + " ...]\n";
    }
    omitted = 0;
    write_frame(out, index++, frames[i], style, current_dir);
    shown_any = true;
  }
  out += "note: Some details are omitted, run with `";
  out += kBacktraceVariable;
  out += "=full` for a verbose backtrace.\n";
  return out;
}

}  // namespace golden::detail
