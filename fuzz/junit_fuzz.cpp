// The JUnit report: whatever a case is called, printed or failed with, the
// document is well-formed XML 1.0 on one line, and wherever XML can hold the
// text, the name, the failure message and the output read back as they were
// (invalid UTF-8 replaced). The CDATA and attribute writers are held to the same
// on their own, and the fast CDATA writer gives the plain one's bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/case_input.h"
#include "fuzz/fuzz_support.h"
#include "report/junit.h"
#include "report/plain_escape.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/options.h"
#include "text/utf8.h"

namespace {

// Text that XML can hold as it is, so that nothing needs a visible stand-in.
bool representable(std::string_view text) { return golden_fuzz::only_xml_chars(text); }

}  // namespace

// Input (fuzz/case_input.h): the choice byte also picks the case kind and --show-output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text = golden::decode_utf8_lossy(input);
  {
    const std::string cdata = golden::junit_cdata(input);
    const std::optional<std::string> content = golden_fuzz::xml_content_value(cdata);
    FUZZ_CHECK(content.has_value(), input, cdata);
    FUZZ_CHECK(cdata.find('\n') == std::string::npos, input, cdata);
    if (representable(text)) FUZZ_CHECK(*content == text, input, cdata);
    FUZZ_CHECK(cdata == golden::plain_junit_cdata(input), input, cdata);
    const std::string attribute = golden::junit_attribute(input);
    const std::optional<std::string> value = golden_fuzz::xml_attribute_value(attribute);
    FUZZ_CHECK(value.has_value(), input, attribute);
    FUZZ_CHECK(attribute.find('\n') == std::string::npos, input, attribute);
    if (representable(text)) FUZZ_CHECK(*value == text, input, attribute);
  }
  if (size == 0) return 0;

  golden_fuzz::CaseInput read = golden_fuzz::case_input(input);

  constexpr golden::CaseKind kCaseKinds[] = {golden::CaseKind::Integration, golden::CaseKind::Unit,
                                             golden::CaseKind::Doc, golden::CaseKind::Unknown};
  read.descriptor.case_kind = kCaseKinds[(read.choice >> 4) % 4];
  golden::RunOptions options;
  options.show_output = (read.choice & 0x80) != 0;
  golden::RunTally tally;
  tally.total = 1;
  tally.failed = read.outcome.is_failure() ? 1 : 0;
  tally.ignored = read.outcome.kind == golden::OutcomeKind::Ignored ? 1 : 0;
  tally.elapsed = std::chrono::nanoseconds(1);

  golden::StringSink sink;
  golden::JunitWriter writer(sink, golden::WriterSettings{.show_output = options.show_output});
  FUZZ_CHECK(writer.begin_run(1, std::nullopt).has_value(), input, "write failed");
  const std::chrono::nanoseconds exec_time(size);
  FUZZ_CHECK(writer.case_finished(read.descriptor, read.outcome, exec_time, read.output, tally).has_value(), input,
             "write failed");
  FUZZ_CHECK(writer.end_run(tally).has_value(), input, "write failed");
  const std::string& document = sink.text;
  FUZZ_CHECK(!document.empty() && document.back() == '\n' && document.find('\n') == document.size() - 1, input,
             document);
  const auto root = golden_fuzz::XmlReader(document).document();
  FUZZ_CHECK(root.has_value(), input, document);
  const golden_fuzz::XmlElement* suite = root->child("testsuite");
  FUZZ_CHECK(root->name == "testsuites" && suite != nullptr, input, document);
  const golden_fuzz::XmlElement* testcase = suite->child("testcase");
  FUZZ_CHECK((testcase == nullptr) == (read.outcome.kind == golden::OutcomeKind::Ignored), input, document);
  if (testcase == nullptr) return 0;
  const std::string decoded_name = golden::decode_utf8_lossy(read.name);
  if (read.descriptor.case_kind == golden::CaseKind::Integration && representable(decoded_name)) {
    const std::string* written = testcase->attribute("name");
    FUZZ_CHECK(written != nullptr && *written == decoded_name, input, document);
  }
  if (const golden_fuzz::XmlElement* failure = testcase->child("failure")) {
    if (const std::string* message = failure->attribute("message"); message && representable(decoded_name)) {
      FUZZ_CHECK(*message == decoded_name, input, document);
    }
  }
  if (const golden_fuzz::XmlElement* system_out = testcase->child("system-out")) {
    const std::string decoded_output = golden::decode_utf8_lossy(read.output);
    if (representable(decoded_output)) FUZZ_CHECK(system_out->text == decoded_output, input, document);
  }
  return 0;
}
