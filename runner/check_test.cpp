// The check macros: the message each one fails with and the position it reports.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/capture.h"
#include "runner/check.h"

namespace golden {
namespace {

// A passing body leaves message empty, so failed is what tells a pass from a failure.
struct Caught {
  bool failed = false;
  std::string message;
  std::string report;  // what the failure wrote into the thread's capture
};

// Runs `body` with a capture of its own so that its report can be read back.
Caught run_check(const std::function<void()>& body) {
  // The buffer is shared between the thread's capture slot and this function. The local pointer
  // keeps it readable after the previous capture is back in place.
  auto buffer = std::make_shared<CaptureBuffer>();
  CaptureHandle previous = set_current_capture(buffer);
  Caught caught;
  try {
    body();
  } catch (const Panic& failure) {
    caught.failed = true;
    caught.message = failure.message;
  }
  // Standing after the try block, this runs both when the body returns and when it ends in a
  // Panic, so the next case starts with the capture that was there before.
  set_current_capture(std::move(previous));
  caught.report = buffer->snapshot();
  return caught;
}

// The column at which `token` stands on `line` of this file, counted from 1.
std::uint32_t column_in_this_file(int line, const std::string& token) {
  // Each getline replaces text, so after the loop it holds the wanted line. If the file can't be
  // opened, text stays empty and the result is 0, a column that no real position has.
  std::ifstream file(GOLDEN_SOURCE_DIR "/runner/check_test.cpp");
  std::string text;
  for (int i = 0; i < line && std::getline(file, text); ++i) {
  }
  // The first occurrence counts. In a case row the token stands twice, first as the macro call
  // inside the lambda and later as a string, so the call must come first.
  const auto at = text.find(token);
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(at + 1);
}

// Gives a fresh error of known kind and text, so the debug form that unwrap and expect append to
// their messages can be written out in the cases.
IoResult<int> missing_program() { return fail(IoError::with_message(ErrorKind::NotFound, "program not found")); }

// One row of the table below. line is the row's own __LINE__, so the macro call and __LINE__ must
// stay on the same source line.
struct CheckCase {
  const char* name;
  std::function<void()> body;
  int line;
  const char* token;  // where the report must point on that line
  std::string message;
};

// Formatting is off around the table because wrapping a row could move the macro call to another
// line than its __LINE__, and the expected position would no longer match.
TEST(CheckMacros, EachFailsWithItsMessageAtItsOwnPosition) {
  // clang-format off
  const std::vector<CheckCase> cases = {
    {"assert", [] { GOLDEN_CHECK(1 + 1 == 3); }, __LINE__, "GOLDEN_CHECK(", "assertion failed: 1 + 1 == 3"},
    {"assert with format", [] { GOLDEN_CHECK_MSG(2 < 1, "two is ", 2, ", not less"); }, __LINE__, "GOLDEN_CHECK_MSG(", "two is 2, not less"},
    {"assert_eq", [] { GOLDEN_CHECK_EQ(1, 0); }, __LINE__, "GOLDEN_CHECK_EQ(",
     "assertion `left == right` failed\n  left: 1\n right: 0"},
    {"assert_eq with format", [] { GOLDEN_CHECK_EQ_MSG(1, 0, "exit code mismatch for ", "setup"); }, __LINE__, "GOLDEN_CHECK_EQ_MSG(",
     "assertion `left == right` failed: exit code mismatch for setup\n  left: 1\n right: 0"},
    {"assert_ne", [] { GOLDEN_CHECK_NE(-1, -1); }, __LINE__, "GOLDEN_CHECK_NE(",
     "assertion `left != right` failed\n  left: -1\n right: -1"},
    {"assert_ne with format", [] { GOLDEN_CHECK_NE_MSG(std::string("a"), "a", "same"); }, __LINE__, "GOLDEN_CHECK_NE_MSG(",
     "assertion `left != right` failed: same\n  left: \"a\"\n right: \"a\""},
    {"texts in debug form", [] { GOLDEN_CHECK_EQ(std::string("say \"hi\"\n"), std::string("C:\\x")); }, __LINE__, "GOLDEN_CHECK_EQ(",
     "assertion `left == right` failed\n  left: \"say \\\"hi\\\"\\n\"\n right: \"C:\\\\x\""},
    {"bytes", [] { GOLDEN_CHECK_EQ(Bytes{"OK\n"}, Bytes{""}); }, __LINE__, "GOLDEN_CHECK_EQ(",
     "assertion `left == right` failed\n  left: [79, 75, 10]\n right: []"},
    {"explicit failure", [] { GOLDEN_FAIL("stopped at ", 3); }, __LINE__, "GOLDEN_FAIL(", "stopped at 3"},
    {"unwrap of a result", [] { missing_program().GOLDEN_UNWRAP(); }, __LINE__, "GOLDEN_UNWRAP(",
     std::string(kUnwrapErrorText) + ": Error { kind: NotFound, message: \"program not found\" }"},
    {"expect of a result", [] { missing_program().GOLDEN_EXPECT("bash pipeline"); }, __LINE__, "GOLDEN_EXPECT(",
     "bash pipeline: Error { kind: NotFound, message: \"program not found\" }"},
    {"unwrap of an optional", [] { Option<int>().GOLDEN_UNWRAP(); }, __LINE__, "GOLDEN_UNWRAP(", std::string(kUnwrapNoneText)},
    {"expect of an optional", [] { Option<int>().GOLDEN_EXPECT("no value here"); }, __LINE__, "GOLDEN_EXPECT(", "no value here"},
    {"expect of a named result", [] { const IoResult<int> named = missing_program(); named.GOLDEN_EXPECT("named"); }, __LINE__,
     "GOLDEN_EXPECT(", "named: Error { kind: NotFound, message: \"program not found\" }"},
  };
  // clang-format on
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Caught caught = run_check(c.body);
    // Stops at the first body that doesn't fail, since the comparisons below need a message and a
    // report.
    ASSERT_TRUE(caught.failed);
    EXPECT_EQ(caught.message, c.message);
    // The expected position has the form path:line:column, with a backslash in the path.
    const std::string where =
        "runner\\check_test.cpp:" + std::to_string(c.line) + ":" + std::to_string(column_in_this_file(c.line, c.token));
    // run_check calls the body on this same thread, so the thread number read here is the one the
    // report must carry.
    const std::string header = "\nthread 'main' (" + std::to_string(current_thread_number()) + ") panicked at " +
                               where + ":\n" + c.message + "\n";
    // Only the start is compared, which leaves open what the report says after the message.
    EXPECT_TRUE(caught.report.starts_with(header)) << caught.report << "\nexpected to start with:\n" << header;
  }
}

TEST(CheckMacros, PassingChecksGiveTheirValues) {
  const Caught caught = run_check([] {
    GOLDEN_CHECK(1 + 1 == 2);
    GOLDEN_CHECK_MSG(true, "never");
    GOLDEN_CHECK_EQ(std::string("a"), "a");
    GOLDEN_CHECK_NE(1, 2);
    GOLDEN_CHECK_EQ_MSG(3, 3, "never");
    GOLDEN_CHECK_NE_MSG(3, 4, "never");
    EXPECT_EQ(IoResult<int>(7).GOLDEN_UNWRAP(), 7);
    EXPECT_EQ(Option<std::string>("x").GOLDEN_EXPECT("never"), "x");
    // A named const result takes the lvalue path of unwrap_at, while the calls above work on
    // temporaries.
    const IoResult<int> named(8);
    EXPECT_EQ(named.GOLDEN_UNWRAP(), 8);
    IoResult<void>().GOLDEN_EXPECT("never");
  });
  EXPECT_FALSE(caught.failed) << caught.message;
  EXPECT_EQ(caught.report, "");
}

// The counter shows a second evaluation in two ways: the operand would have a different value, and
// the total at the end would be too high.
TEST(CheckMacros, OperandsAreEvaluatedOnce) {
  int calls = 0;
  auto next = [&] { return ++calls; };
  run_check([&] { GOLDEN_CHECK_EQ_MSG(next(), 1, "unused"); });
  run_check([&] { GOLDEN_CHECK_EQ(next(), 2); });
  EXPECT_EQ(calls, 2);
  // The third call gives 3, which equals 3, so the check fails. The message must show that same 3:
  // evaluating the operand again for the text would print 4 and leave calls at 4.
  const Caught caught = run_check([&] { GOLDEN_CHECK_NE_MSG(next(), 3, "third call"); });
  EXPECT_EQ(caught.message, "assertion `left != right` failed: third call\n  left: 3\n right: 3");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace golden
