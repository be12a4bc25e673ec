#include "report/junit.h"

#include <string>
#include <utility>

#include "report/text_format.h"
#include "runner/text.h"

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
  static constexpr char kHex[] = "0123456789ABCDEF";
  const unsigned code = length == 1 ? static_cast<unsigned char>(text[at])
                                    : 0xFFFEu + (static_cast<unsigned char>(text[at + 2]) - 0xBEu);
  std::string digits;
  for (unsigned rest = code; rest != 0 || digits.empty(); rest >>= 4) digits.insert(digits.begin(), kHex[rest & 0xF]);
  return "#x" + digits;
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

std::string junit_cdata(std::string_view output) {
  const std::string text = decode_utf8_lossy(output);
  // Sections are split at each line end, which stands between them as a character
  // reference; empty sections inside are left out, the first and last never are.
  std::string out;
  std::string section;
  bool first = true;
  const auto close_section = [&](bool last) {
    if (!section.empty() || first || last) {
      out += "<![CDATA[";
      out += section;
      out += "]]>";
    }
    section.clear();
    first = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.starts_with("]]>")) {
      section += "]]]]><![CDATA[>";
      i += 3;
    } else if (rest.starts_with("<?")) {
      section += "<]]><![CDATA[?";
      i += 2;
    } else if (rest.front() == '\n') {
      close_section(false);
      out += "&#xA;";
      ++i;
    } else if (rest.front() == '\r') {
      // A raw CR would be read back as LF; kept outside the section like LF.
      close_section(false);
      out += "&#xD;";
      ++i;
    } else if (const std::size_t length = unrepresentable_length(text, i); length != 0) {
      section += visible_form(text, i, length);
      i += length;
    } else {
      section += rest.front();
      ++i;
    }
  }
  close_section(true);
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

// There is no listing in this form; it is the pretty one.
IoResult<void> JunitWriter::begin_listing() { return {}; }

IoResult<void> JunitWriter::list_entry(const CaseDescriptor& descriptor, std::string_view kind_word) {
  return human::write_list_entry(sink_, descriptor, kind_word);
}

IoResult<void> JunitWriter::end_listing(const ListTally& tally) { return human::write_list_counts(sink_, tally); }

IoResult<void> JunitWriter::begin_run(std::uint64_t /*count*/, std::optional<std::uint64_t> /*seed*/) {
  return sink_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoResult<void> JunitWriter::case_started(const CaseDescriptor& /*descriptor*/) { return {}; }

IoResult<void> JunitWriter::case_long_running(const CaseDescriptor& /*descriptor*/) { return {}; }

IoResult<void> JunitWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                          const std::optional<std::chrono::nanoseconds>& exec_time,
                                          std::string_view output, const RunTally& /*tally*/) {
  results_.push_back(StoredResult{descriptor, outcome, exec_time.value_or(std::chrono::nanoseconds{0}),
                                  std::string(output)});
  return {};
}

IoResult<bool> JunitWriter::end_run(const RunTally& tally) {
  const bool show_output = tally.options != nullptr && tally.options->show_output;
  std::vector<std::string> pieces;
  pieces.emplace_back("<testsuites>");
  pieces.push_back(R"(<testsuite name="test" package="test" id="0" errors="0" failures=")" +
                   std::to_string(tally.failed) + R"(" tests=")" + std::to_string(tally.total) +
                   R"(" skipped=")" + std::to_string(tally.ignored) + R"(" >)");

  for (const auto& result : results_) {
    const auto [class_name, name] = class_and_name(result.descriptor);
    const std::string open = R"(<testcase classname=")" + junit_attribute(class_name) + R"(" name=")" +
                             junit_attribute(name) + R"(" time=")" +
                             shortest_double(duration_seconds(result.duration)) + "\"";
    const auto output_part = [&] {
      if (result.output.empty()) return;
      pieces.emplace_back("<system-out>");
      pieces.push_back(junit_cdata(result.output));
      pieces.emplace_back("</system-out>");
    };
    switch (result.outcome.kind) {
      case OutcomeKind::Ignored:
        break;
      case OutcomeKind::Passed:
        pieces.push_back(open);
        if (show_output && !result.output.empty()) {
          pieces.emplace_back("><system-out>");
          pieces.push_back(junit_cdata(result.output));
          pieces.emplace_back("</system-out>");
          pieces.emplace_back("</testcase>");
        } else {
          pieces.emplace_back("/>");
        }
        break;
      case OutcomeKind::Failed:
        pieces.push_back(open + ">");
        pieces.emplace_back(R"(<failure type="assert"/>)");
        output_part();
        pieces.emplace_back("</testcase>");
        break;
      case OutcomeKind::FailedWithMessage:
        pieces.push_back(open + ">");
        pieces.push_back(R"(<failure message=")" + junit_attribute(result.outcome.message) + R"(" type="assert"/>)");
        output_part();
        pieces.emplace_back("</testcase>");
        break;
      case OutcomeKind::TimeLimitExceeded:
        pieces.push_back(open + ">");
        pieces.emplace_back(R"(<failure type="timeout"/>)");
        pieces.emplace_back("</testcase>");
        break;
      case OutcomeKind::Benchmark:
        pieces.push_back(R"(<testcase classname="benchmark::)" + junit_attribute(class_name) + R"(" name=")" +
                         junit_attribute(name) + R"(" time=")" +
                         shortest_double(static_cast<double>(result.outcome.bench.sum_ns)) + R"(" />)");
        break;
    }
  }
  results_.clear();
  for (const std::string_view tail : {"<system-out/>", "<system-err/>", "</testsuite>", "</testsuites>", "\n"}) {
    pieces.emplace_back(tail);
  }

  for (const auto& piece : pieces) {
    if (auto written = sink_.write(piece); !written) return fail(written.error());
  }
  return tally.failed == 0;
}

}  // namespace golden
