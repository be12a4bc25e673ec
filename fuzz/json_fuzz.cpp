// The JSON report: whatever a case is called, printed or failed with, its result
// line is one valid JSON object on one line whose texts read back as the name,
// the message and the printed output (invalid UTF-8 replaced). The escaper of
// single texts is held to the same, and the fast escaper to the plain one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/case_input.h"
#include "fuzz/fuzz_support.h"
#include "report/fast_escape.h"
#include "report/json.h"
#include "report/plain_escape.h"
#include "report/sink.h"
#include "report/writer.h"
#include "runner/options.h"
#include "text/json_escape.h"
#include "text/utf8.h"

namespace {

const std::string* member(const std::vector<golden_fuzz::JsonMember>& members, std::string_view key) {
  for (const auto& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

}  // namespace

// Input (fuzz/case_input.h): the choice byte also picks the time and --show-output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    const std::string text = golden::decode_utf8_lossy(input);
    const std::string literal = "\"" + golden::json_escape(text) + "\"";
    const std::optional<std::string> value = golden_fuzz::json_string_value(literal);
    FUZZ_CHECK(value.has_value() && *value == text, input, literal);
    std::string fast;
    golden::append_json_string(fast, input);
    FUZZ_CHECK(fast == golden::plain_json_string(input), input, fast);
  }
  if (size == 0) return 0;

  golden_fuzz::CaseInput read = golden_fuzz::case_input(input);

  if (read.outcome.kind == golden::OutcomeKind::Ignored && (read.choice & 0x10) != 0) {
    read.descriptor.ignore_message = std::string(read.name);
  }
  std::optional<std::chrono::nanoseconds> exec_time;
  if ((read.choice & 0x20) != 0) exec_time = std::chrono::nanoseconds(static_cast<std::int64_t>(size) * 1234567);
  golden::RunOptions options;
  options.show_output = (read.choice & 0x40) != 0;
  golden::RunTally tally;

  golden::StringSink sink;
  golden::JsonWriter writer(sink, golden::WriterSettings{.show_output = options.show_output});
  FUZZ_CHECK(writer.case_finished(read.descriptor, read.outcome, exec_time, read.output, tally).has_value(), input,
             "write failed");
  const std::string& line = sink.text;
  FUZZ_CHECK(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, input, line);
  const auto members = golden_fuzz::JsonReader(std::string_view(line).substr(0, line.size() - 1)).object_line();
  FUZZ_CHECK(members.has_value(), input, line);
  const std::string* written_name = member(*members, "name");
  FUZZ_CHECK(written_name && *written_name == golden::decode_utf8_lossy(read.name), input, line);
  if (const std::string* stdout_text = member(*members, "stdout")) {
    FUZZ_CHECK(*stdout_text == golden::decode_utf8_lossy(read.output), input, line);
  }
  if (const std::string* message = member(*members, "message")) {
    FUZZ_CHECK(*message == golden::decode_utf8_lossy(read.name), input, line);
  }
  return 0;
}
