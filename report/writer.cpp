/*
 * Builds the pieces of text that a human-readable report is made of: name lines, sections,
 * summary, listing entries and benchmark figures. Most functions in human put a whole piece
 * together in a string and hand it to write_plain, which writes and flushes it. Text with a
 * coloured word goes through write_coloured, which falls back to write_plain when colour is off.
 * The first error stops a function and is returned.
 */
#include "report/writer.h"

#include <algorithm>
#include <string>

#include "report/text_format.h"
#include "text/utf8.h"

namespace golden {

namespace {

// Display width of a name: one per character, not per byte.
std::size_t character_count(std::string_view text) {
  // Skips UTF-8 continuation bytes, those of the form 10xxxxxx, so the two bytes C3 A9 count as
  // one character.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// 1234567 -> "1,234,567"
std::string grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567 before index 1,
    // with 6 left, and index 4, with 3 left. The test for 0 prevents a leading comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// Only benchmark names set the width. Without benchmarks it is 0, and padded_name then adds
// nothing.
std::size_t name_width(const std::vector<CaseDescriptor>& cases) {
  std::size_t width = 0;
  for (const auto& descriptor : cases) {
    if (is_benchmark(descriptor.function_kind)) width = std::max(width, character_count(descriptor.name));
  }
  return width;
}

std::string bench_summary(const BenchSamples& samples) {
  std::string median = grouped(samples.median_ns);
  // Right-aligns medians in 14 columns. A longer number is kept whole, and the check also keeps
  // the unsigned subtraction from wrapping.
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string out = median + " ns/iter (+/- " + grouped(samples.deviation_ns) + ")";
  if (samples.mib_per_second != 0) out += " = " + std::to_string(samples.mib_per_second) + " MB/s";
  return out;
}

namespace human {

IoResult<void> write_plain(Sink& sink, std::string_view piece) {
  if (auto written = sink.write(piece); !written) return written;
  // Flushing after each piece lets a name line reach the output before its case has finished.
  return sink.flush();
}

IoResult<void> write_coloured(Sink& sink, bool use_colour, Colour colour, std::string_view piece) {
  // Colour needs both the setting and a sink that is a colour terminal; otherwise the same text
  // goes out plain.
  if (!use_colour || !sink.is_colour_terminal()) return write_plain(sink, piece);
  if (auto set = sink.set_foreground(colour); !set) return fail(set.error());
  if (auto written = sink.write(piece); !written) return written;
  if (auto reset = sink.reset_colours(); !reset) return fail(reset.error());
  return sink.flush();
}

std::string padded_name(const CaseDescriptor& descriptor, std::size_t name_width) {
  std::string name = descriptor.name;
  switch (descriptor.padding) {
    case NamePadding::None: break;
    case NamePadding::PadOnRight: {
      // Counts characters, not bytes, to match name_width; a byte count would give names with
      // accents too few spaces.
      const std::size_t length = character_count(name);
      if (length < name_width) name.append(name_width - length, ' ');
      break;
    }
  }
  return name;
}

IoResult<void> write_name_line(Sink& sink, const CaseDescriptor& descriptor, std::size_t name_width) {
  std::string line = "test " + padded_name(descriptor, name_width);
  // An empty label drops the dash too, giving "test name ... ".
  if (const std::string_view label = mode_label(descriptor); !label.empty()) {
    line += " - ";
    line += label;
  }
  line += " ... ";
  return write_plain(sink, line);
}

IoResult<void> write_run_start(Sink& sink, std::uint64_t count, std::optional<std::uint64_t> seed) {
  std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
  if (seed) line += " (shuffle seed: " + std::to_string(*seed) + ")";
  line += "\n";
  return write_plain(sink, line);
}

IoResult<void> write_long_running(Sink& sink, const CaseDescriptor& descriptor) {
  return write_plain(sink, "test " + descriptor.name + " has been running for over 60 seconds\n");
}

// Writes the heading twice: first above the captured outputs in list order, then above the sorted
// names. An empty list still gives both headings.
IoResult<void> write_section(Sink& sink, const std::vector<std::pair<CaseDescriptor, std::string>>& list,
                             std::string_view title) {
  const std::string heading = "\n" + std::string(title) + ":\n";
  if (auto written = write_plain(sink, heading); !written) return written;

  // Collected before writing, so that the extra blank line appears only if some case had output.
  std::string blocks;
  for (const auto& [descriptor, output] : list) {
    if (output.empty()) continue;
    blocks += "---- " + descriptor.name + " stdout ----\n";
    // Captured output can hold any bytes; ill-formed UTF-8 is replaced here before it reaches the
    // report.
    blocks += decode_utf8_lossy(output);
    blocks += "\n";
  }
  if (!blocks.empty()) {
    if (auto written = write_plain(sink, "\n" + blocks); !written) return written;
  }

  if (auto written = write_plain(sink, heading); !written) return written;
  // Sorts views, since the list is const and must keep its order. They point into the list's
  // names, which stay in place during the call.
  std::vector<std::string_view> names;
  names.reserve(list.size());
  for (const auto& entry : list) names.push_back(entry.first.name);
  std::sort(names.begin(), names.end());
  for (const auto name : names) {
    if (auto written = write_plain(sink, "    " + std::string(name) + "\n"); !written) return written;
  }
  return {};
}

IoResult<void> write_summary(Sink& sink, bool use_colour, const RunTally& tally) {
  // Written in three parts, because only the verdict word is coloured.
  if (auto written = write_plain(sink, "\ntest result: "); !written) return written;
  const bool ok = tally.failed == 0;
  if (auto written = write_coloured(sink, use_colour, ok ? Colour::Green : Colour::Red, ok ? "ok" : "FAILED");
      !written) {
    return written;
  }
  std::string rest = ". " + std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) + " failed; " +
                     std::to_string(tally.ignored) + " ignored; " + std::to_string(tally.measured) + " measured; " +
                     std::to_string(tally.filtered_out) + " filtered out";
  // Without an elapsed time the line ends after the filtered count.
  if (tally.elapsed) rest += "; finished in " + run_time_text(*tally.elapsed);
  rest += "\n\n";
  return write_plain(sink, rest);
}

IoResult<void> write_list_entry(Sink& sink, const CaseDescriptor& descriptor, std::string_view kind_word) {
  return write_plain(sink, descriptor.name + ": " + std::string(kind_word) + "\n");
}

IoResult<void> write_list_counts(Sink& sink, const ListTally& tally) {
  // The blank line sets the counts apart from the entries above; with zero tests and benchmarks
  // there is nothing to separate.
  if (tally.tests + tally.benchmarks != 0) {
    if (auto written = write_plain(sink, "\n"); !written) return written;
  }
  const std::string line =
      (tally.tests == 1 ? std::string("1 test") : std::to_string(tally.tests) + " tests") + ", " +
      (tally.benchmarks == 1 ? std::string("1 benchmark") : std::to_string(tally.benchmarks) + " benchmarks") + "\n";
  return write_plain(sink, line);
}

}  // namespace human

}  // namespace golden
