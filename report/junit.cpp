#include "report/junit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "platform/memory.h"
#include "report/text_format.h"
#include "report/utf8_scan.h"
#include "text/number.h"
#include "text/utf8.h"

namespace golden {

namespace {

// The classname of a unit case at the top level of the code under test.
constexpr std::string_view kTopLevelModule = "quorl";

// XML 1.0 has no way to hold C0 controls other than tab, LF and CR, nor U+FFFE
// and U+FFFF, not even as character references; they are shown as visible text.
std::size_t unrepresentable_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return 1;
  if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[at + 2]) == 0xBE || static_cast<unsigned char>(text[at + 2]) == 0xBF)) {
    return 3;
  }
  return 0;
}

// "#x1B", "#xFFFE"
std::string visible_form(std::string_view text, std::size_t at, std::size_t length) {
  const unsigned code = length == 1 ? static_cast<unsigned char>(text[at])
                                    : 0xFFFEu + (static_cast<unsigned char>(text[at + 2]) - 0xBEu);
  return "#x" + digits_in_base(code, 16, true);
}

// (classname, name) of a case by its kind.
std::pair<std::string, std::string> class_and_name(const CaseDescriptor& descriptor) {
  const std::string& name = descriptor.name;
  switch (descriptor.case_kind) {
    case CaseKind::Unit: {
      const auto last = name.rfind("::");
      if (last == std::string::npos) return {std::string(kTopLevelModule), name};
      return {name.substr(0, last), name.substr(last + 2)};
    }
    case CaseKind::Doc: {
      const auto separator = name.find(" - ");
      // A doc name is expected to name its item and its place; one that does not
      // is reported under the kind's own word rather than dropped.
      if (separator == std::string::npos) return {"doc", name};
      return {std::string(trim_unicode_whitespace(std::string_view(name).substr(0, separator))),
              std::string(trim_unicode_whitespace(std::string_view(name).substr(separator + 3)))};
    }
    case CaseKind::Integration:
      return {"integration", name};
    case CaseKind::Unknown:
      return {"unknown", name};
  }
  return {"unknown", name};
}

}  // namespace

namespace {

// Bytes that go into a CDATA section as they are: printable ASCII and the tab,
// but "]" and "<", which may start "]]>" or "<?".
constexpr auto kPlainCdata = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0x20; byte <= 0x7F; ++byte) plain[byte] = byte != ']' && byte != '<';
  plain['\t'] = true;
  return plain;
}();

}  // namespace

namespace {

// The output as CDATA sections, appended to `out`. UTF-8 is decoded as the raw
// bytes are walked (invalid sequences become U+FFFD) and runs of plain bytes go
// eight at a time: a case's output can be large. Sections are split at each line
// end, which stands between them as a character reference; empty sections inside
// are left out, the first and last never are. A section's opening is written with
// its first byte, so that an empty one costs nothing.
void append_junit_cdata(std::string& out, std::string_view output) {
  // The input goes in blocks; each block reserves what its bytes can grow to (a
  // line end at most 17 bytes with the next section's opening, a pattern that
  // starts in the block may end 3 bytes after it) and is written through a plain
  // pointer, with no capacity checks per piece.
  constexpr std::size_t kBlock = 16 * 1024;
  constexpr std::size_t kGrowth = 18;
  bool first = true;  // no section closed yet
  bool open = false;  // the current section's "<![CDATA[" is written
  std::size_t at = 0;
  do {
    const std::size_t stop = std::min(output.size(), at + kBlock);
    const std::size_t used = out.size();
    out.resize_and_overwrite(used + kGrowth * (stop - at + 4) + 16, [&](char* data, std::size_t) {
      char* p = data + used;
      const auto put = [&](std::string_view piece) {
        std::memcpy(p, piece.data(), piece.size());
        p += piece.size();
      };
      const auto content = [&] {
        if (!open) put("<![CDATA[");
        open = true;
      };
      const auto close_section = [&](bool last) {
        if (open) {
          put("]]>");
        } else if (first || last) {
          put("<![CDATA[]]>");
        }
        open = false;
        first = false;
      };
      while (at < stop) {
        const auto byte = static_cast<unsigned char>(output[at]);
        if (kPlainCdata[byte]) {
          content();
          while (at + 8 <= stop) {
            const std::uint64_t word = swar::load(output.data() + at);
            if (swar::any_below(word, 0x20) || swar::any_equal(word, ']') || swar::any_equal(word, '<') ||
                (word & swar::kHighBits) != 0) {
              break;
            }
            std::memcpy(p, &word, sizeof word);
            p += sizeof word;
            at += sizeof word;
          }
          while (at < stop && kPlainCdata[static_cast<unsigned char>(output[at])]) *p++ = output[at++];
          continue;
        }
        const std::string_view rest = output.substr(at);
        if (rest.starts_with("]]>")) {
          content();
          put("]]]]><![CDATA[>");
          at += 3;
        } else if (rest.starts_with("<?")) {
          content();
          put("<]]><![CDATA[?");
          at += 2;
        } else if (byte == '\n') {
          close_section(false);
          put("&#xA;");
          ++at;
        } else if (byte == '\r') {
          // A raw CR would be read back as LF; kept outside the section like LF.
          close_section(false);
          put("&#xD;");
          ++at;
        } else if (byte < 0x20) {
          content();
          put(visible_form(rest, 0, 1));
          ++at;
        } else if (byte >= 0x80) {
          const utf8::Sequence sequence = utf8::non_ascii_at(output, at);
          content();
          if (!sequence.valid) {
            put(utf8::kReplacement);
          } else if (sequence.code_point == 0xFFFE || sequence.code_point == 0xFFFF) {
            put(visible_form(rest, 0, 3));
          } else {
            put(rest.substr(0, sequence.length));
          }
          at += sequence.length;
        } else {  // a "]" or "<" that starts nothing
          content();
          *p++ = output[at++];
        }
      }
      if (at == output.size()) close_section(true);
      return static_cast<std::size_t>(p - data);
    });
  } while (at < output.size());
}

}  // namespace

std::string junit_cdata(std::string_view output) {
  std::string out;
  append_junit_cdata(out, output);
  return out;
}

std::string junit_attribute(std::string_view text) {
  const std::string decoded = decode_utf8_lossy(text);
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size();) {
    const char c = decoded[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Raw tab, LF and CR would be read back as spaces.
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        if (const std::size_t length = unrepresentable_length(decoded, i); length != 0) {
          out += visible_form(decoded, i, length);
          i += length;
          continue;
        }
        out += c;
        break;
    }
    ++i;
  }
  return out;
}

JunitWriter::JunitWriter(Sink& sink) : sink_(sink) {}

IoResult<void> JunitWriter::begin_run(std::uint64_t /*count*/, std::optional<std::uint64_t> /*seed*/) {
  return sink_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoResult<void> JunitWriter::case_started(const CaseDescriptor& /*descriptor*/) { return {}; }

IoResult<void> JunitWriter::case_long_running(const CaseDescriptor& /*descriptor*/) { return {}; }

IoResult<void> JunitWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                          const std::optional<std::chrono::nanoseconds>& exec_time,
                                          std::string_view output, const RunTally& tally) {
  // The output is kept only when the document will show it.
  const bool show_output = tally.options != nullptr && tally.options->show_output;
  bool shown = false;
  switch (outcome.kind) {
    case OutcomeKind::Passed:
      shown = show_output;
      break;
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage:
      shown = true;
      break;
    case OutcomeKind::Ignored:
    case OutcomeKind::TimeLimitExceeded:
    case OutcomeKind::Benchmark:
      break;
  }
  std::string copy;
  if (shown) {
    // Mapped in full before the copy: a large output is otherwise faulted in page
    // by page. (The room handed over may be larger than asked for.)
    copy.resize_and_overwrite(output.size(), [&](char* data, std::size_t) {
      prefault_for_writing(data, output.size());
      // An empty view may hold no address at all, which memcpy must not be given.
      if (!output.empty()) std::memcpy(data, output.data(), output.size());
      return output.size();
    });
  }
  results_.push_back(
      StoredResult{descriptor, outcome, exec_time.value_or(std::chrono::nanoseconds{0}), std::move(copy)});
  return {};
}

IoResult<bool> JunitWriter::end_run(const RunTally& tally) {
  // Each piece is written as soon as it is made: the results' outputs can be large,
  // and a document held whole before writing would double them.
  IoResult<void> written;
  const auto put = [&](std::string_view piece) {
    if (written) written = sink_.write(piece);
  };
  std::string cdata;  // one buffer for every output, not one allocation each
  put("<testsuites>");
  put(R"(<testsuite name="test" package="test" id="0" errors="0" failures=")" + std::to_string(tally.failed) +
      R"(" tests=")" + std::to_string(tally.total) + R"(" skipped=")" + std::to_string(tally.ignored) + R"(" >)");

  for (const auto& result : results_) {
    const auto [class_name, name] = class_and_name(result.descriptor);
    const std::string open = R"(<testcase classname=")" + junit_attribute(class_name) + R"(" name=")" +
                             junit_attribute(name) + R"(" time=")" +
                             shortest_double(duration_seconds(result.duration)) + "\"";
    const auto output_as_cdata = [&]() -> std::string_view {
      cdata.clear();
      append_junit_cdata(cdata, result.output);
      return cdata;
    };
    const auto output_part = [&] {
      if (result.output.empty()) return;
      put("<system-out>");
      put(output_as_cdata());
      put("</system-out>");
    };
    switch (result.outcome.kind) {
      case OutcomeKind::Ignored:
        break;
      case OutcomeKind::Passed:
        put(open);
        if (!result.output.empty()) {
          put("><system-out>");
          put(output_as_cdata());
          put("</system-out>");
          put("</testcase>");
        } else {
          put("/>");
        }
        break;
      case OutcomeKind::Failed:
        put(open + ">");
        put(R"(<failure type="assert"/>)");
        output_part();
        put("</testcase>");
        break;
      case OutcomeKind::FailedWithMessage:
        put(open + ">");
        put(R"(<failure message=")" + junit_attribute(result.outcome.message) + R"(" type="assert"/>)");
        output_part();
        put("</testcase>");
        break;
      case OutcomeKind::TimeLimitExceeded:
        put(open + ">");
        put(R"(<failure type="timeout"/>)");
        put("</testcase>");
        break;
      case OutcomeKind::Benchmark:
        put(R"(<testcase classname="benchmark::)" + junit_attribute(class_name) + R"(" name=")" +
            junit_attribute(name) + R"(" time=")" + shortest_double(static_cast<double>(result.outcome.bench.sum_ns)) +
            R"(" />)");
        break;
    }
  }
  results_.clear();
  for (const std::string_view tail : {"<system-out/>", "<system-err/>", "</testsuite>", "</testsuites>", "\n"}) {
    put(tail);
  }
  if (!written) return fail(written.error());
  return tally.failed == 0;
}

}  // namespace golden
