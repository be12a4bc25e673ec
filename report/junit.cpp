// Fast path, kept for bench/reports.cpp (JUnit report of 1,000 cases x 100 KiB): prefaulted output copies.
#include "report/junit.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/memory.h"
#include "report/fast_escape.h"
#include "report/plain_escape.h"
#include "report/text_format.h"
#include "text/utf8.h"

namespace golden {

namespace {

// (classname, name) of a case by its kind.
std::pair<std::string, std::string> class_and_name(const CaseDescriptor& descriptor,
                                                   const std::string& top_level_module) {
  const std::string& name = descriptor.name;
  switch (descriptor.case_kind) {
    case CaseKind::Unit: {
      const auto last = name.rfind("::");
      if (last == std::string::npos) return {top_level_module, name};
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
    case CaseKind::Integration: return {"integration", name};
    case CaseKind::Unknown: return {"unknown", name};
  }
  return {"unknown", name};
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
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      // Raw tab, LF and CR would be read back as spaces.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default:
        if (const std::size_t length = xml_unrepresentable_length(decoded, i); length != 0) {
          out += xml_visible_form(decoded, i, length);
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

JunitWriter::JunitWriter(Sink& sink, WriterSettings settings) : sink_(sink), settings_(std::move(settings)) {}

IoResult<void> JunitWriter::begin_run(std::uint64_t /*count*/, std::optional<std::uint64_t> /*seed*/) {
  return sink_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoResult<void> JunitWriter::case_started(const CaseDescriptor& /*descriptor*/) { return {}; }

IoResult<void> JunitWriter::case_long_running(const CaseDescriptor& /*descriptor*/) { return {}; }

IoResult<void> JunitWriter::case_finished(const CaseDescriptor& descriptor, const CaseOutcome& outcome,
                                          const std::optional<std::chrono::nanoseconds>& exec_time,
                                          std::string_view output, const RunTally& /*tally*/) {
  // The output is kept only when the document will show it.
  const bool show_output = settings_.show_output;
  bool shown = false;
  switch (outcome.kind) {
    case OutcomeKind::Passed: shown = show_output; break;
    case OutcomeKind::Failed:
    case OutcomeKind::FailedWithMessage: shown = true; break;
    case OutcomeKind::Ignored:
    case OutcomeKind::TimeLimitExceeded:
    case OutcomeKind::Benchmark: break;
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
    const auto [class_name, name] = class_and_name(result.descriptor, settings_.top_level_module);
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
      case OutcomeKind::Ignored: break;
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
