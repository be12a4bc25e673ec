/*
 * Checks the JSON writer's lines against stored baselines, against literal text, and by reading
 * them back with Python's JSON parser. Most tests play a Script through drive_report by way of
 * json_report; the listing and benchmark tests call JsonWriter directly, with no driver in
 * between. Run times vary, so the suite's time is masked or matched by a pattern before comparing,
 * while the scripted times of single cases are compared exactly.
 */
#include "report/json.h"
#include "text/json_escape.h"

#include <gtest/gtest.h>

#include <regex>

#include "report/driver.h"
#include "testing/report_test_util.h"
#include "testing/temp_folder.h"
#include "testing/run_program.h"
#include "text/path.h"
#include "text/utf8.h"

namespace golden {
namespace {

using namespace test_support;

// Counts the calls, to hold the one-write-per-line rule.
class CountingSink final : public Sink {
 public:
  // Each piece is copied into a string of its own. The writer reuses its line buffer, so a stored
  // view would show later text.
  IoResult<void> write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return {};
  }
  IoResult<void> flush() override {
    ++flushes;
    return {};
  }
  std::vector<std::string> writes;
  int flushes = 0;
};

// The run's own time varies; only the digits in the suite end line are replaced.
std::string mask_suite_time(const std::string& text) {
  // Tied to filtered_out, which stands only in the suite's last line, so the exec_time of a single
  // case stays in the comparison.
  static const std::regex suite_time("(\"filtered_out\": [0-9]+, \"exec_time\": )[0-9.]+ \\}");
  return std::regex_replace(text, suite_time, "$1# }");
}

// Forces the JSON format whatever the options say. A caller that wants to look at the separate
// writes passes its own sink; otherwise a local one is used.
std::string json_report(RunOptions options, const Script& script, CountingSink* counting = nullptr) {
  options.format = ReportFormat::Json;
  CountingSink own;
  CountingSink& sink = counting != nullptr ? *counting : own;
  auto writer = make_writer(options, sink, true, 0, true, "quorl");
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(drive_report(options, *writer, script.source()).has_value());
  std::string text;
  for (const auto& piece : sink.writes) text += piece;
  return text;
}

TEST(JsonReport, WholeOutputs) {
  RunOptions mixed;
  mixed.show_output = true;
  mixed.time_options = TimeOptions{};
  Script seeded = one_failure_script();
  // Replaces the script's second event, which has to be the planned count, with the same 9 cases
  // plus a seed, so that the baseline covers shuffle_seed.
  seeded.events[1] = Planned{9, 1234};
  const struct {
    const char* baseline;
    RunOptions options;
    Script script;
  } cases[] = {
      {"json_mixed.txt", mixed, mixed_script()},
      {"json_one_failure.txt", RunOptions{}, seeded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baseline);
    CountingSink sink;
    const std::string text = json_report(c.options, c.script, &sink);
    // The baseline holds the time of some earlier run, so both sides are masked.
    EXPECT_TRUE(same_text(mask_suite_time(testdata(c.baseline)), mask_suite_time(text)));
    // One complete line per write, and never an explicit flush.
    for (const auto& write : sink.writes) {
      // The first line feed must also be the last byte: line feeds in captured output have to be
      // escaped, never written raw.
      EXPECT_EQ(write.find('\n'), write.size() - 1) << visible(write);
    }
    EXPECT_EQ(sink.flushes, 0);
  }
}

// An empty run still has its start and end lines, and its event is "ok" because nothing failed.
// regex_match has to cover the whole text, so an extra line would fail the test.
TEST(JsonReport, ZeroSelectedAndSuiteTime) {
  const std::string text = json_report(RunOptions{}, Script().filtered_out(9).planned(0));
  EXPECT_TRUE(
      std::regex_match(text, std::regex("\\{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0 \\}\n"
                                        "\\{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, "
                                        "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 9, \"exec_time\": "
                                        "[0-9]+(\\.[0-9]+)? \\}\n")))
      << text;
}

TEST(JsonReport, PassingOutputOnlyWithShowOutput) {
  Script script;
  script.filtered_out(0).planned(2);
  // finished() sends the result without a started event, which is enough for the line under test.
  script.finished(record_of(make_case("golden_setup"), outcome_of(OutcomeKind::Passed), "said\n"));
  script.finished(record_of(make_case("golden_stop_all"), outcome_of(OutcomeKind::Passed)));
  const std::string hidden = json_report(RunOptions{}, script);
  EXPECT_NE(hidden.find("{ \"type\": \"test\", \"name\": \"golden_setup\", \"event\": \"ok\" }\n"), std::string::npos)
      << hidden;
  RunOptions show;
  show.show_output = true;
  const std::string shown = json_report(show, script);
  EXPECT_NE(
      shown.find("{ \"type\": \"test\", \"name\": \"golden_setup\", \"event\": \"ok\", \"stdout\": \"said\\n\" }\n"),
      std::string::npos)
      << shown;
  // Even with show_output, a case that printed nothing gets no stdout member.
  EXPECT_NE(shown.find("{ \"type\": \"test\", \"name\": \"golden_stop_all\", \"event\": \"ok\" }\n"), std::string::npos)
      << shown;
}

TEST(JsonReport, LongRunningAndBenchmarkLines) {
  StringSink sink;
  // Default settings, and no driver: the calls can be made singly and the tally stays empty.
  JsonWriter writer(sink);
  RunTally tally;
  ASSERT_TRUE(writer.case_long_running(make_case("golden_deliver")));
  CaseOutcome bench = outcome_of(OutcomeKind::Benchmark);
  // Median, deviation and, as the last value, the throughput; the third value has no place in the
  // line.
  bench.bench = {1234567, 12345, 5000000, 45};
  ASSERT_TRUE(writer.case_finished(make_case("bench_parse"), bench, std::nullopt, "", tally));
  bench.bench.mib_per_second = 0;
  // Both the 5 ms and the output are expected to be missing, as a benchmark line has no member for
  // either. With the throughput at 0, that member goes as well.
  ASSERT_TRUE(writer.case_finished(make_case("bench_parse"), bench, 5ms, "ignored output", tally));
  EXPECT_TRUE(
      same_text("{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"golden_deliver\" }\n"
                "{ \"type\": \"bench\", \"name\": \"bench_parse\", \"median\": 1234567, \"deviation\": 12345, "
                "\"mib_per_second\": 45 }\n"
                "{ \"type\": \"bench\", \"name\": \"bench_parse\", \"median\": 1234567, \"deviation\": 12345 }\n",
                sink.text));
}

TEST(JsonReport, EscapesByteByByte) {
  const struct {
    // A std::string, since one input starts with a zero byte that would end a C string; its length
    // of 5 is given for the same reason.
    std::string text;
    const char* escaped;
  } cases[] = {
      {"a \"b\" \\ c", "a \\\"b\\\" \\\\ c"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), "\\u0000\\u0001\\u001b\\u001f\\u007f"},
      {"/ é ☃", "/ é ☃"},
      {" ~", " ~"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_escape(c.text), c.escaped) << visible(c.text);
}

TEST(JsonListing, DiscoveryLines) {
  CaseDescriptor first = make_case("golden_cleanup_session_empty");
  CaseDescriptor second = make_case("golden_deliver");
  second.ignore = true;
  second.ignore_message = "needs \"host\"";
  CaseDescriptor bench = make_case("bench_parse");
  // Pointers, so that the positions are set on the descriptors themselves and not on copies.
  for (CaseDescriptor* d : {&first, &second, &bench}) {
    d->start_line = 210;
    d->start_col = 1;
    d->end_line = 240;
    d->end_col = 2;
  }
  StringSink sink;
  JsonWriter writer(sink);
  ASSERT_TRUE(writer.begin_listing());
  // This entry has no ignore message, while the next has one with quotes in it, so both the empty
  // and the escaped form are covered.
  ASSERT_TRUE(writer.list_entry(first, "test"));
  ASSERT_TRUE(writer.list_entry(second, "test"));
  ASSERT_TRUE(writer.list_entry(bench, "benchmark"));
  // Two tests, one benchmark, three in total, one ignored: the ignored case is counted among the
  // tests as well.
  ASSERT_TRUE(writer.end_listing({2, 1, 3, 1}));
  EXPECT_TRUE(same_text(testdata("json_listing.txt"), sink.text));
}

// Every line read by a real JSON parser: members in order, and every text value
// decoding back to the (lossily decoded) text that went in.
TEST(JsonReport, LinesReadBackWithAJsonParser) {
#ifdef _WIN32
  GTEST_SKIP() << "needs python3, which the Windows tests do not have";
#endif

  std::string every_byte;
  // In rising order the bytes from 0x80 up form no valid sequence, as no lead byte is followed by
  // a continuation byte. Each of them has to come back as U+FFFD.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::string odd_name = "odd \"name\" \\ with\ttab, \x1b esc, \x7f del, é and /";
  // \xC3 starts a two-byte character, but a space follows, so it is decoded as a replacement
  // character.
  const std::string message = "line one\r\nline two \xC3 cut\x01";
  CaseDescriptor odd = make_case(odd_name);
  odd.ignore_message = "why\tnot \"now\"";

  Script script;
  script.filtered_out(1).planned(4, 7);
  script.run(record_of(odd, outcome_of(OutcomeKind::Failed), every_byte, 1500ms));
  // One nanosecond, to see how the smallest time is written.
  script.run(record_of(odd, outcome_of(OutcomeKind::FailedWithMessage, message), "x", 1ns));
  // Carries no time and no output. Its message comes from the descriptor, not from the outcome.
  script.run(record_of(odd, outcome_of(OutcomeKind::Ignored)));
  script.run(record_of(odd, outcome_of(OutcomeKind::TimeLimitExceeded), "\xff", 3s));
  RunOptions options;
  options.time_options = TimeOptions{};
  const std::string text = json_report(options, script);

  TempFolder folder;
  {
    std::ofstream program(folder.path() / "read.py");
    // The pairs hook keeps the members in file order, where a dict would hide duplicates. For each
    // line the script prints the member names, then each text value but type and event as hex, so
    // that control characters cannot disturb the comparison.
    program << "import json, sys\n"
               "data = open(sys.argv[1], \"rb\").read().decode(\"utf-8\")\n"
               "assert data.endswith(\"\\n\")\n"
               "for line in data[:-1].split(\"\\n\"):\n"
               "    pairs = json.loads(line, object_pairs_hook=lambda p: p)\n"
               "    print(\",\".join(k for k, v in pairs))\n"
               "    for k, v in pairs:\n"
               "        if isinstance(v, str) and k not in (\"type\", \"event\"):\n"
               "            print(\" \" + k + \"=\" + v.encode(\"utf-8\").hex())\n";
  }
  {
    // Binary, so that the bytes reach Python unchanged. The block closes the file before the
    // program reads it.
    std::ofstream report(folder.path() / "report.jsonl", std::ios::binary);
    report << text;
  }
  const auto read = run_if_installed(
      "python3", {path_to_utf8(folder.path() / "read.py"), path_to_utf8(folder.path() / "report.jsonl")});
  // An empty result means that the program was not found; a failure inside the script shows up as
  // a status other than 0.
  if (!read) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(read->status, 0) << read->err;
  const std::string& result = read->out;

  // Hex of the text after lossy decoding, which is what a reader should get back: "x" gives 78,
  // and the lone byte 0xFF becomes U+FFFD and gives efbfbd.
  const auto hex = [](std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : decode_utf8_lossy(bytes)) {
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
  };
  const std::string name = " name=" + hex(odd_name) + "\n";
  // Starts each of the four cases, as run() sends a started event before the result.
  const std::string started = "type,event,name\n" + name;
  // For each line, the member names in order, then the text values in hex. The ignored case has
  // neither exec_time nor stdout, and the seed 7 brings shuffle_seed into the first line.
  const std::string expected =
      "type,event,test_count,shuffle_seed\n" + started + "type,name,event,exec_time,stdout\n" + name +
      " stdout=" + hex(every_byte) + "\n" + started + "type,name,event,exec_time,stdout,message\n" + name +
      " stdout=" + hex("x") + "\n message=" + hex(message) + "\n" + started + "type,name,event,message\n" + name +
      " message=" + hex("why\tnot \"now\"") + "\n" + started + "type,name,event,exec_time,stdout,reason\n" + name +
      " stdout=" + hex("\xff") + "\n reason=" + hex("time limit exceeded") + "\n" +
      "type,event,passed,failed,ignored,measured,filtered_out,exec_time\n";
  EXPECT_TRUE(same_text(expected, result));
  EXPECT_EQ(read->err, "");
  // The time of one nanosecond is written out in full, not as 1e-09. The parser would accept both,
  // so the raw text is searched.
  EXPECT_NE(text.find("\"exec_time\": 0.000000001,"), std::string::npos) << text;
  // Looks at the raw text too, since the decoded value no longer tells how the escape was spelled.
  EXPECT_NE(text.find("\\u001b esc"), std::string::npos) << text;
}

}  // namespace
}  // namespace golden
