// The failure texts of the golden cases name positions in tests/golden_quorl.cpp,
// and the registry carries the span of each case name. Those positions come from
// the compiler, so an edit that moves a line changes what users and scripts see.
// These tests read the case file as text and hold every position in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runner/descriptor.h"
#include "testing/case_names.h"
#include "tests/golden_quorl.h"

namespace {

std::vector<std::string> case_file_lines() {
  std::ifstream file(std::string(GOLDEN_SOURCE_DIR) + "/tests/golden_quorl.cpp", std::ios::binary);
  EXPECT_TRUE(file) << "cannot open the case file";
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// The text standing at line:column (both from 1), or a description of why none does.
std::string text_at(const std::vector<std::string>& lines, std::uint64_t line, std::uint64_t column,
                    std::size_t length) {
  if (line == 0 || line > lines.size()) return "<no line " + std::to_string(line) + ">";
  const std::string& text = lines[line - 1];
  if (column == 0 || column > text.size()) return "<no column " + std::to_string(column) + " in: " + text + ">";
  return text.substr(column - 1, length);
}

struct Position {
  std::uint64_t line;
  std::uint64_t column;
  std::string_view expected;  // what stands at the position
  std::string_view role;
};

// Every position a failure text of the cases can name.
const Position kPositions[] = {
    {33, 35, "UNWRAP()", "creating the isolated home's folder"},
    {35, 42, "UNWRAP()", "creating .claude"},
    {46, 65, "UNWRAP()", "writing settings.json"},
    {70, 29, "FAIL(\"Failed to read \"", "reading an exit code file"},
    {71, 28, "UNWRAP()", "parsing an exit code"},
    {78, 29, "FAIL(\"Failed to read \"", "reading a stdout file"},
    // golden_list_empty
    {93, 10, "EXPECT(\"failed to run quorl.sh list\")", "start failure"},
    {95, 5, "CHECK_EXIT_CODE(output, \"list_empty\")", "exit code"},
    {101, 5, "CHECK_STDOUT(output, \"list_empty\")", "standard output"},
    {104, 5, "CHECK_MSG(contains(stderr_text, \"No quorls.\")", "marker"},
    // golden_unknown_cmd
    {117, 10, "EXPECT(\"failed to run quorl.sh foobar\")", "start failure"},
    {119, 5, "CHECK_EXIT_CODE(output, \"unknown_cmd\")", "exit code"},
    {125, 5, "CHECK_MSG(contains(stderr_text, \"foobar\")", "marker"},
    {130, 5, "CHECK_MSG(contains(stderr_text, \"Usage:\")", "marker"},
    // golden_stop_nonexistent
    {144, 10, "EXPECT(\"failed to run quorl.sh stop nosuchid\")", "start failure"},
    {146, 5, "CHECK_EXIT_CODE(output, \"stop_nonexistent\")", "exit code"},
    {152, 5, "CHECK_MSG(contains(stderr_text, \"STOPPED:nosuchid\")", "marker"},
    // golden_cleanup_session_empty
    {165, 10, "EXPECT(\"failed to run quorl.sh cleanup-session\")", "start failure"},
    {167, 5, "CHECK_EXIT_CODE(output, \"cleanup_session_empty\")", "exit code"},
    // golden_session_resume_empty
    {180, 10, "EXPECT(\"failed to run quorl.sh session-resume\")", "start failure"},
    {182, 5, "CHECK_EXIT_CODE(output, \"session_resume_empty\")", "exit code"},
    // golden_setup
    {200, 10, "EXPECT(\"failed to run quorl.sh setup testid\")", "start failure"},
    {202, 5, "CHECK_EXIT_CODE(output, \"setup\")", "exit code"},
    {208, 5, "CHECK_MSG(contains(stderr_text, \"READY:testid\")", "marker"},
    {214, 5, "CHECK(home.path().join(\".vqm/quorlery/testid/ready\").exists());", "ready file"},
    // golden_deliver
    {225, 10, "EXPECT(\"setup recvr failed\")", "start failure of setup"},
    {241, 10, "EXPECT(\"deliver failed\")", "start failure of the pipeline"},
    {243, 5, "CHECK_EXIT_CODE(output, \"deliver\")", "exit code"},
    {249, 5, "CHECK_MSG(contains(stderr_text, \"SENT:recvr\")", "marker"},
    // golden_deliver_no_target
    {279, 10, "EXPECT(\"deliver_no_target failed\")", "start failure of the pipeline"},
    {281, 5, "CHECK_EXIT_CODE(output, \"deliver_no_target\")", "exit code"},
    {287, 5, "CHECK_MSG(contains(stderr_text, \"NO_PERCH:nosuchid\")", "marker"},
    // golden_stop_all
    {301, 10, "EXPECT(\"failed to run quorl.sh stop --all\")", "start failure"},
    {303, 5, "CHECK_EXIT_CODE(output, \"stop_all\")", "exit code"},
};

TEST(GoldenQuorlLayout, EveryCheckStandsAtItsPosition) {
  const auto lines = case_file_lines();
  for (const auto& position : kPositions) {
    EXPECT_EQ(text_at(lines, position.line, position.column, position.expected.size()), position.expected)
        << position.role << " at " << position.line << ":" << position.column;
  }
}

// The macro forms whose positions are taken must be the ones that report them:
// the start failures are expects of a result, the marker messages follow the
// check in the next line.
TEST(GoldenQuorlLayout, MarkerMessagesFollowTheirChecks) {
  const auto lines = case_file_lines();
  const struct {
    std::uint64_t line;
    std::string_view message;
  } messages[] = {
      {105, "\"list_empty stderr should contain 'No quorls.', got: \", stderr_text);"},
      {126, "\"unknown_cmd stderr should mention 'foobar', got: \", stderr_text);"},
      {131, "\"unknown_cmd stderr should contain 'Usage:', got: \", stderr_text);"},
      {153, "\"stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: \", stderr_text);"},
      {209, "\"setup stderr should contain 'READY:testid', got: \", stderr_text);"},
      {250, "\"deliver stderr should contain 'SENT:recvr', got: \", stderr_text);"},
      {288, "\"deliver_no_target stderr should contain 'NO_PERCH:nosuchid', got: \", stderr_text);"},
  };
  for (const auto& entry : messages) {
    ASSERT_LE(entry.line, lines.size());
    const std::string& line = lines[entry.line - 1];
    const auto start = line.find_first_not_of(' ');
    EXPECT_EQ(line.substr(start == std::string::npos ? line.size() : start), entry.message) << "line " << entry.line;
  }
}

struct Span {
  std::string_view name;
  std::uint64_t start_line, start_col, end_line, end_col;
};

const Span kRegistry[] = {
    {"golden_cleanup_session_empty", 160, 4, 160, 32},
    {"golden_deliver", 218, 4, 218, 18},
    {"golden_deliver_no_target", 264, 4, 264, 28},
    {"golden_list_empty", 88, 4, 88, 21},
    {"golden_session_resume_empty", 175, 4, 175, 31},
    {"golden_setup", 194, 4, 194, 16},
    {"golden_stop_all", 295, 4, 295, 19},
    {"golden_stop_nonexistent", 138, 4, 138, 27},
    {"golden_unknown_cmd", 112, 4, 112, 22},
};

TEST(GoldenQuorlLayout, RegistryHoldsTheNineCasesWithTheirSpans) {
  const auto registry = golden_quorl_registry();
  ASSERT_EQ(registry.size(), std::size(kRegistry));
  const auto lines = case_file_lines();
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const auto& descriptor = registry[i];
    const auto& want = kRegistry[i];
    SCOPED_TRACE(std::string(want.name));
    EXPECT_EQ(descriptor.name, want.name);
    EXPECT_EQ(descriptor.source_path, "tests\\golden_quorl.cpp");
    EXPECT_EQ(descriptor.start_line, want.start_line);
    EXPECT_EQ(descriptor.start_col, want.start_col);
    EXPECT_EQ(descriptor.end_line, want.end_line);
    EXPECT_EQ(descriptor.end_col, want.end_col);
    // The span covers exactly the name in the file, right after "TC(" at column 1.
    EXPECT_EQ(text_at(lines, want.start_line, 1, 3), "TC(");
    EXPECT_EQ(text_at(lines, want.start_line, want.start_col, want.end_col - want.start_col), want.name);
    EXPECT_EQ(text_at(lines, want.start_line, want.end_col, 1), ")");

    EXPECT_FALSE(descriptor.ignore);
    EXPECT_FALSE(descriptor.ignore_message.has_value());
    EXPECT_TRUE(std::holds_alternative<golden::ShouldPanicNo>(descriptor.should_panic));
    EXPECT_FALSE(descriptor.expect_build_failure);
    EXPECT_FALSE(descriptor.build_only);
    EXPECT_EQ(descriptor.case_kind, golden::CaseKind::Integration);
    EXPECT_EQ(descriptor.function_kind, golden::FunctionKind::StaticCase);
    EXPECT_TRUE(static_cast<bool>(descriptor.run));
    if (i > 0) {
      EXPECT_LT(registry[i - 1].name, descriptor.name) << "registry not in ascending byte order";
    }
  }
}

// The name list the other tests share is the registry's, in its order, and
// every name in it has its positions held above: a case appended to the file
// without them fails here rather than by a moved line in a user's report.
TEST(GoldenQuorlLayout, SharedNameListIsTheRegistrys) {
  std::vector<std::string> registered;
  for (const auto& descriptor : golden_quorl_registry()) registered.push_back(descriptor.name);
  EXPECT_EQ(registered, golden::test_support::kCaseNames);
  std::vector<std::string> held;
  for (const Span& span : kRegistry) held.emplace_back(span.name);
  EXPECT_EQ(golden::test_support::kCaseNames, held);
}

}  // namespace
