/*
 * Checks the JUnit document text for text, along with the escaping beneath it. The report tests
 * build a Script of events, which drive_report plays into a writer from make_writer while a sink
 * gathers what is written; several build the expected text from kHead, suite, the cases and kTail.
 * The CDATA and attribute tests call junit_cdata and junit_attribute directly. The last test hands
 * a whole document to xmllint and Python and compares what an XML reader gets back with what went
 * in.
 */
#include "report/junit.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "report/driver.h"
#include "testing/report_test_util.h"
#include "testing/temp_folder.h"
#include "testing/run_program.h"
#include "report/text_format.h"
#include "text/path.h"
#include "text/utf8.h"

namespace golden {
namespace {

using namespace test_support;

// Keeps each write as its own element, so a test can count the writes and see where one ends. Its
// writes always succeed, so the error return of end_run is not reached through it.
class PieceSink final : public Sink {
 public:
  IoResult<void> write(std::string_view bytes) override {
    // The bytes are copied because end_run passes views of temporaries and of one CDATA buffer
    // that it refills for the next result; a stored view would go stale.
    pieces.emplace_back(bytes);
    return {};
  }
  IoResult<void> flush() override { return {}; }
  std::string text() const {
    std::string all;
    for (const auto& piece : pieces) all += piece;
    return all;
  }
  std::vector<std::string> pieces;
};

// The options are taken by value, so setting the format leaves the caller's alone. When the run
// gives no result, passed keeps its old value, which is why OneFailure starts it at true and
// expects false.
std::string junit_report(RunOptions options, const Script& script, bool* passed = nullptr) {
  options.format = ReportFormat::Junit;
  PieceSink sink;
  auto writer = make_writer(options, sink, true, 0, true, "quorl");
  const auto result = drive_report(options, *writer, script.source());
  EXPECT_TRUE(result.has_value());
  if (passed != nullptr && result) *passed = *result;
  return sink.text();
}

const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?><testsuites>)";
const std::string kTail = "<system-out/><system-err/></testsuite></testsuites>\n";

std::string suite(int failures, int tests, int skipped) {
  return R"(<testsuite name="test" package="test" id="0" errors="0" failures=")" + std::to_string(failures) +
         R"(" tests=")" + std::to_string(tests) + R"(" skipped=")" + std::to_string(skipped) + R"(" >)";
}

// Fits a passed integration case without time or shown output: a missing time is stored as zero,
// and without output the element closes itself. The name goes in unescaped, so it must hold
// nothing that junit_attribute would change.
std::string passed_case(const std::string& name) {
  return R"(<testcase classname="integration" name=")" + name + R"(" time="0"/>)";
}

TEST(JunitReport, AllPassIsOneLineOfPieces) {
  PieceSink sink;
  RunOptions options;
  options.format = ReportFormat::Junit;
  auto writer = make_writer(options, sink, true, 0, true, "quorl");
  std::size_t writes_before_end = 0;
  const Script script = all_pass_script();
  // The script's source is wrapped to count the pieces after the last event but before control
  // returns to drive_report, and so before the closing part of the document is written.
  const auto result = drive_report(options, *writer, [&](const EventHandler& events) -> IoResult<void> {
    if (auto ran = script.source()(events); !ran) return ran;
    writes_before_end = sink.pieces.size();
    return {};
  });
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  // Only the declaration before the end of the run.
  EXPECT_EQ(writes_before_end, 1u);

  std::string expected = kHead + suite(0, 9, 0);
  for (const auto& name : completion_order()) expected += passed_case(name);
  expected += kTail;
  EXPECT_TRUE(same_text(expected, sink.text()));
  for (std::size_t i = 0; i + 1 < sink.pieces.size(); ++i) {
    EXPECT_EQ(sink.pieces[i].find('\n'), std::string::npos) << sink.pieces[i];
  }
  EXPECT_EQ(sink.pieces.back(), "\n");
  EXPECT_EQ(sink.pieces[sink.pieces.size() - 2], "</testsuites>");
}

TEST(JunitReport, OneFailure) {
  bool passed = true;
  const std::string text = junit_report(RunOptions{}, one_failure_script(), &passed);
  EXPECT_FALSE(passed);
  // The failed case carries its output although show_output is not set here. That output begins
  // and ends with a line feed, hence the empty section at either end: each line feed closes a
  // section, stands outside as a reference, and a new section follows.
  std::string expected = kHead + suite(1, 9, 0) + passed_case("golden_setup") +
                         R"(<testcase classname="integration" name="golden_deliver" time="0">)"
                         R"(<failure type="assert"/><system-out><![CDATA[]]>&#xA;)"
                         R"(<![CDATA[thread 'golden_deliver' (4242) panicked at tests\golden_quorl.cpp:187:5:]]>&#xA;)"
                         R"(<![CDATA[assertion `left == right` failed]]>&#xA;<![CDATA[  left: 1]]>&#xA;)"
                         R"(<![CDATA[ right: 0]]>&#xA;<![CDATA[note: run with `GOLDEN_BACKTRACE=1` environment )"
                         R"(variable to display a backtrace]]>&#xA;<![CDATA[]]></system-out></testcase>)";
  for (const auto& name : completion_order()) {
    if (name != "golden_setup" && name != "golden_deliver") expected += passed_case(name);
  }
  expected += kTail;
  EXPECT_TRUE(same_text(expected, text));
}

// Seven finished cases give suite(4, 7, 1): two failures with a message, one plain failure and one
// time limit make four, and the ignored case is the one skipped. It is counted from the tally but
// gets no element.
TEST(JunitReport, EveryOutcome) {
  RunOptions options;
  options.time_options = TimeOptions{};
  CaseDescriptor ignored = make_case("golden_stop_all");
  ignored.ignore = true;
  ignored.ignore_message = "not today";
  CaseOutcome bench = outcome_of(OutcomeKind::Benchmark);
  // The 3500 is a sum in nanoseconds and comes out undivided as time 3500, while the other cases
  // have their durations turned into seconds.
  bench.bench = {100, 5, 3500, 0};
  Script script;
  script.filtered_out(0).planned(7);
  script.finished(record_of(make_case("golden_setup"), outcome_of(OutcomeKind::Passed), "quiet\n", 34'821'200ns));
  script.finished(record_of(ignored, outcome_of(OutcomeKind::Ignored)));
  script.finished(
      record_of(make_case("golden_deliver"), outcome_of(OutcomeKind::FailedWithMessage, "a \"b\" < c\n"), "out", 2s));
  script.finished(
      record_of(make_case("golden_deliver_no_target"), outcome_of(OutcomeKind::FailedWithMessage, "m"), ""));
  // Output of a case over its time limit is not stored, and end_run has no output step for it, so
  // show_output makes no difference here.
  script.finished(record_of(make_case("golden_stop_nonexistent"), outcome_of(OutcomeKind::TimeLimitExceeded),
                            "never shown\n", 1500ms));
  script.finished(record_of(make_case("golden_unknown_cmd"), outcome_of(OutcomeKind::Failed), ""));
  script.finished(record_of(make_case("bench_parse", CaseKind::Unit), bench));

  const std::string expected =
      kHead + suite(4, 7, 1) +
      R"(<testcase classname="integration" name="golden_setup" time="0.0348212"/>)"
      R"(<testcase classname="integration" name="golden_deliver" time="2">)"
      R"(<failure message="a &quot;b&quot; &lt; c&#xA;" type="assert"/>)"
      R"(<system-out><![CDATA[out]]></system-out></testcase>)"
      R"(<testcase classname="integration" name="golden_deliver_no_target" time="0">)"
      R"(<failure message="m" type="assert"/></testcase>)"
      R"(<testcase classname="integration" name="golden_stop_nonexistent" time="1.5">)"
      R"(<failure type="timeout"/></testcase>)"
      R"(<testcase classname="integration" name="golden_unknown_cmd" time="0"><failure type="assert"/></testcase>)"
      R"(<testcase classname="benchmark::quorl" name="bench_parse" time="3500" />)" +
      kTail;
  EXPECT_TRUE(same_text(expected, junit_report(options, script)));

  // With --show-output the passing case carries its output.
  options.show_output = true;
  const std::string shown = junit_report(options, script);
  EXPECT_NE(shown.find(R"(<testcase classname="integration" name="golden_setup" time="0.0348212">)"
                       R"(<system-out><![CDATA[quiet]]>&#xA;<![CDATA[]]></system-out></testcase>)"),
            std::string::npos)
      << shown;
}

TEST(JunitReport, ZeroSelected) {
  EXPECT_EQ(junit_report(RunOptions{}, Script().filtered_out(9).planned(0)), kHead + suite(0, 0, 0) + kTail);
}

TEST(JunitReport, ClassNamesByCaseKind) {
  // A unit name is cut at its last :: and a doc name at its first spaced dash, with both halves
  // trimmed; other kinds keep the name whole, so a::b is not split. One literal needs the
  // delimiter x because its text holds a closing parenthesis followed by a quote, which would end
  // a plain raw literal.
  const struct {
    CaseKind kind;
    const char* name;
    const char* element;
  } cases[] = {
      {CaseKind::Unit, "store::files::reads_back", R"(classname="store::files" name="reads_back")"},
      {CaseKind::Unit, "top_level", R"(classname="quorl" name="top_level")"},
      {CaseKind::Doc, " src/store.cpp  -  store::open (line 12) ",
       R"x(classname="src/store.cpp" name="store::open (line 12)")x"},
      {CaseKind::Doc, "no separator", R"(classname="doc" name="no separator")"},
      {CaseKind::Integration, "golden_setup", R"(classname="integration" name="golden_setup")"},
      {CaseKind::Unknown, "a::b", R"(classname="unknown" name="a::b")"},
      {CaseKind::Integration, "x & <y> \"z\"\t\x1b",
       R"(classname="integration" name="x &amp; &lt;y> &quot;z&quot;&#x9;#x1B")"},
  };
  for (const auto& c : cases) {
    Script script;
    script.filtered_out(0).planned(1).finished(record_of(make_case(c.name, c.kind), outcome_of(OutcomeKind::Passed)));
    const std::string text = junit_report(RunOptions{}, script);
    EXPECT_NE(text.find(std::string("<testcase ") + c.element + R"( time="0"/>)"), std::string::npos) << text;
  }
}

// The top-level class is whatever the program names as its code under test.
TEST(JunitReport, TopLevelClassIsTheCodeTheProgramNames) {
  RunOptions options;
  options.format = ReportFormat::Junit;
  PieceSink sink;
  auto writer = make_writer(options, sink, false, 0, false, "other_tool");
  Script script;
  script.filtered_out(0).planned(1).finished(
      record_of(make_case("top_level", CaseKind::Unit), outcome_of(OutcomeKind::Passed)));
  ASSERT_TRUE(drive_report(options, *writer, script.source()).has_value());
  EXPECT_NE(sink.text().find(R"(<testcase classname="other_tool" name="top_level" time="0"/>)"), std::string::npos)
      << sink.text();
}

// A section ends at the first ]]> and has no escape for it, so the sequence is split: ]] ends one
// section and > begins the next. The empty section between two line ends is dropped, while one at
// the very start or end stays. The outputs are std::string because one row holds a zero byte and
// needs its length given.
TEST(JunitCdata, Transformation) {
  const struct {
    std::string output;
    const char* cdata;
  } cases[] = {
      {"a\nb\n", "<![CDATA[a]]>&#xA;<![CDATA[b]]>&#xA;<![CDATA[]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"plain", "<![CDATA[plain]]>"},
      {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
      {"x]]>y]]>", "<![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]>"},
      {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
      {"\x1b[31mred\x1b[0m", "<![CDATA[#x1B[31mred#x1B[0m]]>"},
      {std::string("nul\0!", 5), "<![CDATA[nul#x0!]]>"},
      {"tab\tdel\x7f", "<![CDATA[tab\tdel\x7f]]>"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "<![CDATA[#xFFFE#xFFFF]]>"},
      {"bad \xff byte", "<![CDATA[bad \xEF\xBF\xBD byte]]>"},
      // A raw CR would come back as LF, so it stands outside like LF.
      {"a\r\nb", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>"},
      // The text "<![CDATA[" before a line end stays text.
      {"<![CDATA[\nx", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[x]]>"},
  };
  for (const auto& c : cases) EXPECT_EQ(junit_cdata(c.output), c.cdata) << visible(c.output);
}

// The four steps as they are stated, for text that holds nothing to mend.
std::string cdata_by_the_steps(std::string text) {
  // Makes one pass from left to right without looking again at what it put in. The first step
  // relies on this, as its replacement holds ]]> itself and would be matched without end. The
  // searched text must not be empty, or the position would not advance.
  const auto replace_all = [](std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = s.find(from, at)) != std::string::npos; at = found + from.size()) {
      out.append(s, at, found - at);
      out += to;
    }
    out.append(s, at);
    s = out;
  };
  // The order matters. Splitting ]]> comes first, since the later steps insert ]]> of their own
  // that must stay whole. Dropping empty sections follows the line feed step, which creates them
  // when two line feeds meet, and precedes the outer wrapping, so that an empty first or last
  // section survives.
  replace_all(text, "]]>", "]]]]><![CDATA[>");
  replace_all(text, "<?", "<]]><![CDATA[?");
  replace_all(text, "\n", "]]>&#xA;<![CDATA[");
  replace_all(text, "<![CDATA[]]>", "");
  return "<![CDATA[" + text + "]]>";
}

TEST(JunitCdata, SameAsTheStepsForOrdinaryText) {
  std::mt19937 random(7);
  // The bracket is listed twice, which makes ]]> more likely. The characters that spell a section
  // opening are absent and must stay so: the steps would drop such an opening before a line feed
  // as an empty section, while junit_cdata keeps it as text.
  const std::string alphabet = "ab ]]><?\n";
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
    if (text.empty()) continue;
    ASSERT_EQ(junit_cdata(text), cdata_by_the_steps(text)) << visible(text);
  }
}

// A forbidden character such as 0x1B becomes the plain text #x1B, because XML 1.0 does not allow
// even a reference to it. The lone lead byte C3 is an unfinished UTF-8 sequence and becomes
// U+FFFD, the bytes EF BF BD.
TEST(JunitAttribute, Escapes) {
  const struct {
    std::string text;
    const char* value;
  } cases[] = {
      {"a \"b\" < c\n", "a &quot;b&quot; &lt; c&#xA;"},
      {"x & y > z", "x &amp; y > z"},
      {"tab\tcr\r", "tab&#x9;cr&#xD;"},
      {"\x1b and \x01", "#x1B and #x1"},
      {"\xEF\xBF\xBF", "#xFFFF"},
      {"bad\xc3", "bad\xEF\xBF\xBD"},
      {"é ☃", "é ☃"},
  };
  for (const auto& c : cases) EXPECT_EQ(junit_attribute(c.text), c.value) << visible(c.text);
}

TEST(JunitListing, IsThePrettyListing) {
  StringSink sink;
  auto writer = make_listing_writer(report_form(ReportFormat::Junit).listing, sink);
  ASSERT_TRUE(writer->begin_listing());
  ASSERT_TRUE(writer->list_entry(make_case("golden_setup"), "test"));
  ASSERT_TRUE(writer->end_listing({1, 0, 1, 0}));
  EXPECT_EQ(sink.text, "golden_setup: test\n\n1 test, 0 benchmarks\n");
}

// A document with every outcome and hostile output: well-formed, valid against
// the schema CI systems use, and every text read back as it went in.
TEST(JunitReport, DocumentIsWellFormedValidAndLossless) {
#ifdef _WIN32
  GTEST_SKIP() << "needs xmllint and python3, which the Windows tests do not have";
#endif
  std::string every_byte;
  // The counter is an int, since an unsigned char would wrap before reaching 256. In this sequence
  // the bytes from 0x80 up are not valid UTF-8, so they come back as replacement characters.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::vector<std::string> outputs = {
      "a\nb\n",           "a\n\nb",   "]]>at the start", "<?xml version=\"1.0\"?>\n", "\x1b[1mbold\x1b[0m\r\n",
      "<![CDATA[\n]]>\n", every_byte, "\xEF\xBF\xBE",    "&amp; <tag> \"quoted\"\n",
  };
  RunOptions options;
  options.show_output = true;
  options.time_options = TimeOptions{};
  Script script;
  script.filtered_out(0).planned(outputs.size() + 2);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const CaseDescriptor descriptor = make_case("case_" + std::to_string(i), CaseKind::Unit);
    // Even cases pass and odd ones fail, so both kinds carry hostile output. The added 1 ns keeps
    // the first duration from being zero.
    script.finished(record_of(descriptor, outcome_of(i % 2 == 0 ? OutcomeKind::Passed : OutcomeKind::Failed),
                              outputs[i], std::chrono::nanoseconds(1 + i * 123'456'789)));
  }
  const std::string message = "a \"b\" < c\n\ttab\r\x1b & d";
  script.finished(record_of(make_case("odd \"name\" <&>\x1b", CaseKind::Unit),
                            outcome_of(OutcomeKind::FailedWithMessage, message), "x"));
  script.finished(record_of(make_case("slow"), outcome_of(OutcomeKind::TimeLimitExceeded), "y"));
  const std::string document = junit_report(options, script);

  TempFolder folder;
  {
    std::ofstream file(folder.path() / "report.xml", std::ios::binary);
    file << document;
  }
  const std::string xml = path_to_utf8(folder.path() / "report.xml");
  const auto well_formed = run_if_installed("xmllint", {"--noout", xml});
  if (!well_formed) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(well_formed->status, 0) << well_formed->err;

  // The project's own schema holds the document to exactly what the program promises;
  // the public one, where the checkout has it beside it, to what CI systems read.
  const std::filesystem::path source(GOLDEN_SOURCE_DIR);
  const auto validate = [&](const std::filesystem::path& schema) {
    const ProgramResult valid = run_program("xmllint", {"--noout", "--schema", path_to_utf8(schema), xml});
    EXPECT_EQ(valid.status, 0) << schema << "\n" << valid.err;
  };
  validate(source / "report/testdata/junit.xsd");
  std::filesystem::path public_schema;
  for (const char* relative : {"../shared/junit/junit-10.xsd", "../../shared/junit/junit-10.xsd"}) {
    if (std::filesystem::exists(source / relative)) {
      public_schema = source / relative;
      break;
    }
  }
  if (public_schema.empty()) {
    // A note rather than a skip, because a skip would return before the read-back below.
    std::cout << "[ NOTE     ] junit-10.xsd is not beside the checkout (../shared/junit/): validated against "
                 "report/testdata/junit.xsd only\n";
  } else {
    validate(public_schema);
  }

  // What an XML reader sees: each case's system-out text and failure message, as hex.
  {
    std::ofstream program(folder.path() / "read.py");
    // Hex keeps line ends in the text from breaking the one line per case, and a dash stands for a
    // missing part. Elements are compared with None because ElementTree has treated an element
    // without children, as failure is here, as false. The search covers direct children, so the
    // suite's own system-out is not picked up.
    program << "import sys, xml.etree.ElementTree as tree\n"
               "root = tree.parse(sys.argv[1]).getroot()\n"
               "for case in root.iter(\"testcase\"):\n"
               "    out = case.find(\"system-out\")\n"
               "    failure = case.find(\"failure\")\n"
               "    print(case.get(\"name\").encode().hex(), case.get(\"time\"),\n"
               "          (out.text or \"\").encode().hex() if out is not None else \"-\",\n"
               "          failure.get(\"message\", \"-\").encode().hex() if failure is not None and "
               "failure.get(\"message\") else \"-\")\n";
  }
  const auto read = run_if_installed("python3", {path_to_utf8(folder.path() / "read.py"), xml});
  if (!read) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(read->status, 0) << read->err;
  EXPECT_EQ(read->err, "");

  // Characters XML cannot hold come back as their visible form; everything else as it went in.
  const auto readable = [](std::string_view bytes) {
    const std::string text = decode_utf8_lossy(bytes);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "#x%X", byte);
        out += buffer;
      } else if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
        // Both characters take three bytes in UTF-8. The match proves that i + 2 exists, and
        // adding 2 leaves the last step to the loop.
        out += text[i + 2] == '\xBE' ? "#xFFFE" : "#xFFFF";
        i += 2;
      } else {
        out += text[i];
      }
    }
    std::string hex;
    for (const char c : out) {
      char buffer[4];
      // Without the cast a negative char would keep its sign when widened, and 0xC3 would format
      // as ffffffc3, cut short by the buffer.
      std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(c));
      hex += buffer;
    }
    return hex;
  };
  std::string expected;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // This uses the writer's own number formatting, so it checks that each time stays with its
    // case, not how a number is written.
    const std::string time = std::string(
        test_support::visible(shortest_double(duration_seconds(std::chrono::nanoseconds(1 + i * 123'456'789)))));
    expected += readable("case_" + std::to_string(i)) + " " + time + " " + readable(outputs[i]) + " -\n";
  }
  expected += readable("odd \"name\" <&>\x1b") + " 0 " + readable("x") + " " + readable(message) + "\n";
  // The output y must not appear, and a time limit failure has a type but no message, hence two
  // dashes.
  expected += readable("slow") + " 0 - -\n";
  EXPECT_TRUE(same_text(expected, read->out));
}

}  // namespace
}  // namespace golden
