/*
 * Checks the failure runtime from the recorded path of a source file to the finished text of a
 * report and its backtrace. The text tests call the formatting functions directly with made-up
 * values and compare whole strings, while the capture and thread tests work on the real per-thread
 * state. Backtrace formatting is fed hand-built frames, so its results depend on neither the
 * machine nor the build; one last test takes a real stack. Several checks expect the thread name
 * "main", so install_failure_runtime has to have run on the testing thread beforehand.
 */
#include "runner/failure.h"
#include "runner/failure_detail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/backtrace.h"
#include "platform/thread.h"
#include "runner/capture.h"

namespace golden {
namespace {

// A path counts as absolute when it starts with a slash or backslash or has ':' as its second
// character, and then it is returned untouched, which is why "C:/src/x.cpp" keeps its forward
// slashes.
TEST(RecordedPath, RelativePathsGetBackslashesAbsoluteOnesStay) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tests/golden_quorl.cpp", "tests\\golden_quorl.cpp"},
      {"runner/check.h", "runner\\check.h"},
      {"main.cpp", "main.cpp"},
      {"/usr/include/c++/12/bits/x.h", "/usr/include/c++/12/bits/x.h"},
      {"C:/src/x.cpp", "C:/src/x.cpp"},
      {"tests\\already.cpp", "tests\\already.cpp"},
  };
  for (const auto& [given, recorded] : cases) EXPECT_EQ(recorded_path(given), recorded) << given;
}

// Holds only when the build hands the compiler paths relative to the project root: an absolute
// file name would pass through recorded_path unchanged and fail the first check.
TEST(RecordedPath, LocationOfThisFileIsRelativeToTheProjectRoot) {
  const auto here = std::source_location::current();
  const Location location = make_location(here);
  EXPECT_EQ(location.file, "runner\\failure_test.cpp");
  EXPECT_EQ(location.line, here.line());
  EXPECT_EQ(location.column, here.column());
}

TEST(FailureReportPieces, FitsTheBufferAsOneWriteElsePieceByPiece) {
  const Location where{"tests\\golden_quorl.cpp", 202, 5};
  const std::string frame = "\nthread 'golden_setup' (77) panicked at tests\\golden_quorl.cpp:202:5:\n";
  // The frame takes 70 bytes and the closing line feed 1, which leaves 441 for the message: 70 +
  // 441 + 1 = 512, exactly the buffer's size.
  const std::size_t room = 512 - frame.size() - 1;  // the message's closing line feed

  auto fitting = detail::failure_report_pieces("golden_setup", 77, std::string(room, 'm'), where);
  ASSERT_EQ(fitting.size(), 1u);
  EXPECT_EQ(fitting[0], frame + std::string(room, 'm') + "\n");
  EXPECT_EQ(fitting[0].size(), 512u);

  // One more byte makes 513, past the limit, so the nine separate pieces come back. Joined, they
  // must still give the same text as a single write would.
  auto longer = detail::failure_report_pieces("golden_setup", 77, std::string(room + 1, 'm'), where);
  EXPECT_GT(longer.size(), 1u);
  std::string joined;
  for (const auto& piece : longer) joined += piece;
  EXPECT_EQ(joined, frame + std::string(room + 1, 'm') + "\n");
}

// The report's own leading line feed produces the empty line after "printed first". Location is
// passed directly here, so its file name is used as given, without conversion by recorded_path.
TEST(FailureReport, GoesIntoTheThreadsCaptureWithItsHeader) {
  auto buffer = std::make_shared<CaptureBuffer>();
  buffer->append("printed first\n");
  CaptureHandle previous = set_current_capture(buffer);
  write_failure_report("assertion failed: x\nsecond line", Location{"tests\\golden_quorl.cpp", 12, 7});
  // The capture is back in place after the report.
  EXPECT_EQ(current_capture(), buffer);
  // Restored before the first ASSERT, which returns from the test on failure and would otherwise
  // leave this buffer installed for later tests on the thread.
  set_current_capture(std::move(previous));

  const std::string expected = "printed first\n\nthread 'main' (" + std::to_string(current_thread_number()) +
                               ") panicked at tests\\golden_quorl.cpp:12:7:\nassertion failed: x\nsecond line\n";
  const std::string report = buffer->snapshot();
  ASSERT_TRUE(report.starts_with(expected)) << report;
  // What follows is the backtrace part: the once-per-process note, a backtrace, or nothing.
  const std::string rest = report.substr(expected.size());
  // Which ending appears depends on the process: with backtraces off, the first report takes the
  // note and later ones end after the message, so the result changes with the tests that ran
  // before this one.
  EXPECT_TRUE(rest.empty() || rest.starts_with("note: run with `GOLDEN_BACKTRACE=1`") ||
              rest.starts_with("stack backtrace:\n"))
      << rest;
}

TEST(ThreadIdentity, MainUnnamedAndNamedThreads) {
  EXPECT_EQ(current_thread_name(), std::optional<std::string>("main"));
  EXPECT_STREQ(current_thread_label(), "main");
  // Equal as long as the system gives a nonzero identifier; for 0 the number would come from the
  // process's own counter instead.
  EXPECT_EQ(current_thread_number(), current_os_thread_id());

  std::optional<std::string> unnamed, named, inner, outer_again, unnamed_again;
  std::string unnamed_label, named_label, unnamed_again_label;
  std::uint64_t number = 0;
  // A fresh thread is needed because the "main" mark is thread-local and the testing thread
  // carries it. Results are only stored inside and compared after the join, when the thread can no
  // longer write them.
  std::thread([&] {
    unnamed = current_thread_name();
    unnamed_label = current_thread_label();
    number = current_thread_number();
    {
      const ThreadNameScope name("golden_setup");
      named = current_thread_name();
      named_label = current_thread_label();
      {
        // The inner scope remembers a pointer to the outer scope's string, so scopes must end in
        // reverse order, as these nested blocks ensure.
        const ThreadNameScope nested("golden_live");
        inner = current_thread_name();
      }
      outer_again = current_thread_name();
    }
    // The name is gone with its scope; nothing points into the ended frame.
    unnamed_again = current_thread_name();
    // The label is a separate character copy, not a view of the name, so it has to be cleared on
    // its own: an empty first character is what makes it read "<unknown>".
    unnamed_again_label = current_thread_label();
  }).join();
  EXPECT_EQ(unnamed, std::nullopt);
  EXPECT_EQ(unnamed_label, "<unknown>");
  EXPECT_EQ(named, std::optional<std::string>("golden_setup"));
  EXPECT_EQ(named_label, "golden_setup");
  EXPECT_EQ(inner, std::optional<std::string>("golden_live"));
  EXPECT_EQ(outer_again, std::optional<std::string>("golden_setup"));
  EXPECT_EQ(unnamed_again, std::nullopt);
  EXPECT_EQ(unnamed_again_label, "<unknown>");
  // The main thread is still alive while the other one runs, so the two cannot share an
  // identifier.
  EXPECT_NE(number, current_thread_number());
}

TEST(AllocationFailure, FirstAndRepeatedTexts) {
  EXPECT_EQ(detail::allocation_failure_text(48, false), "memory allocation of 48 bytes failed\n");
  EXPECT_EQ(detail::allocation_failure_text(48, true),
            "memory allocation of 48 bytes failed\nskipping backtrace printing to avoid potential recursion\n");
}

// Besides the parameter list, a leading return type goes too, while template arguments stay. The
// harder rows have brackets that do not open the final parameter list: "(anonymous namespace)",
// the '<' of operator<, and a lambda's own parameters inside braces. Names without a parameter
// list, and the empty name, come back unchanged.
TEST(ShortSymbolName, DropsTheParameterListAndQualifiers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"golden::panic(std::string, std::source_location const&)", "golden::panic"},
      {"void golden::detail::check_compare<int, int>(bool, int const&, int const&)",
       "golden::detail::check_compare<int, int>"},
      {"std::optional<std::pair<int, int> > std::__invoke_impl<std::optional<int>, F&>(std::__invoke_other, F&)",
       "std::__invoke_impl<std::optional<int>, F&>"},
      {"operator new(unsigned long)", "operator new"},
      {"golden::Bytes::operator<(golden::Bytes) const", "golden::Bytes::operator<"},
      {"main::{lambda(void*)#2}::operator()(void*) const", "main::{lambda(void*)#2}::operator()"},
      {"(anonymous namespace)::probe(int)", "(anonymous namespace)::probe"},
      {"golden::Result<int>::value() const &&", "golden::Result<int>::value"},
      {"f(void (*)(int)) [clone .cold]", "f"},
      {"f()::{lambda(int)#1}", "f()::{lambda(int)#1}"},
      {"main", "main"},
      {"__libc_start_main", "__libc_start_main"},
      {"", ""},
  };
  for (const auto& [full, short_form] : cases) EXPECT_EQ(detail::short_symbol_name(full), short_form) << full;
}

BacktraceFrame frame(std::string name, std::uintptr_t address = 0x1000, std::optional<std::string> file = std::nullopt,
                     std::uint32_t line = 0, std::optional<std::uint32_t> column = std::nullopt) {
  BacktraceFrame result;
  result.address = address;
  // With neither name nor file the frame keeps an empty symbol list, the case that prints as
  // "<unknown>".
  if (!name.empty() || file) {
    BacktraceSymbol symbol;
    symbol.name = std::move(name);
    symbol.file = std::move(file);
    if (line != 0) symbol.line = line;
    symbol.column = column;
    result.symbols.push_back(std::move(symbol));
  }
  return result;
}

// The two markers spelled as full demangled signatures. Frames built from them share the default
// address with their neighbours, so the name is all that tells a marker apart; a change to either
// function's name, namespace or parameters has to be repeated here.
const std::string kEnd = "golden::detail::end_short_backtrace(void (*)(void*), void*)";
const std::string kBegin = "golden::run_between_backtrace_markers(void (*)(void*), void*)";
const std::string kClosing =
    "note: Some details are omitted, run with `GOLDEN_BACKTRACE=full` for a verbose backtrace.\n";
// The short style writes a path under the current folder as "." and the system's
// own separator before the rest: "./" here, ".\" on Windows.
const std::string kHere = {'.', static_cast<char>(std::filesystem::path::preferred_separator)};

// Numbering starts at 0 with the first shown frame, not with the captured one, and the frame
// without a symbol still uses up number 2. The hidden runs at both ends leave no "omitted" line,
// and a position without a column stops after the line number.
TEST(FormatBacktrace, ShortStyleTrimsBetweenTheMarkers) {
  const std::vector<BacktraceFrame> frames = {
      frame("golden::write_failure_report(std::string_view)"),
      frame(kEnd),
      frame("golden::panic(std::string)", 0x2000, "/src/runner/failure.cpp", 300, 7),
      frame("case_body()", 0x3000, "/src/tests/golden_quorl.cpp", 202, std::nullopt),
      frame("", 0x4000),
      frame(kBegin),
      frame("golden::execute_case(Job&)"),
      frame("main"),
  };
  EXPECT_EQ(detail::format_backtrace(frames, BacktraceStyle::Short, "/src"),
            "stack backtrace:\n"
            "   0: golden::panic\n"
            "             at " +
                kHere +
                "runner/failure.cpp:300:7\n"
                "   1: case_body\n"
                "             at " +
                kHere +
                "tests/golden_quorl.cpp:202\n"
                "   2: <unknown>\n" +
                kClosing);
}

TEST(FormatBacktrace, ShortStyleCountsHiddenRunsBetweenShownFrames) {
  // A second pair of markers inside the shown part: the frames between them are
  // hidden and reported as omitted, one frame in the singular.
  for (const auto& [hidden, line] : std::vector<std::pair<int, std::string>>{
           {0, "      [... omitted 2 frames ...]\n"},
           {1, "      [... omitted 3 frames ...]\n"},
       }) {
    // The markers count as omitted frames themselves: the closing and reopening marker alone give
    // 2, and one hidden frame between them gives 3.
    std::vector<BacktraceFrame> frames = {frame(kEnd), frame("a()"), frame(kBegin)};
    for (int i = 0; i < hidden; ++i) frames.push_back(frame("hidden()"));
    frames.push_back(frame(kEnd));
    frames.push_back(frame("b()"));
    EXPECT_EQ(detail::format_backtrace(frames, BacktraceStyle::Short, "/src"),
              "stack backtrace:\n   0: a\n" + line + "   1: b\n" + kClosing);
  }
  // A repeated inner marker hides just itself, giving the count of 1 and the singular "frame".
  const std::vector<BacktraceFrame> one = {frame(kEnd), frame("a()"), frame(kEnd), frame("b()")};
  EXPECT_EQ(detail::format_backtrace(one, BacktraceStyle::Short, "/src"),
            "stack backtrace:\n   0: a\n      [... omitted 1 frame ...]\n   1: b\n" + kClosing);
}

// The marker uses one of the 101 frames, so f0 to f99 fill the remaining 100 and f100 is cut. The
// cut frames are not announced as omitted.
TEST(FormatBacktrace, ShortStyleLooksAtTheFirst101FramesOnly) {
  std::vector<BacktraceFrame> frames = {frame(kEnd)};
  for (int i = 0; i < 200; ++i) frames.push_back(frame("f" + std::to_string(i) + "()"));
  const std::string text = detail::format_backtrace(frames, BacktraceStyle::Short, "/src");
  EXPECT_NE(text.find("  99: f99\n"), std::string::npos);
  EXPECT_EQ(text.find("f100"), std::string::npos);
  EXPECT_TRUE(text.ends_with(" 99: f99\n" + kClosing)) << text;
}

TEST(FormatBacktrace, ShortStyleWithoutTheInnerMarkerShowsFromTheTop) {
  const std::vector<BacktraceFrame> frames = {frame("a(int)"), frame(kBegin), frame("main")};
  EXPECT_EQ(detail::format_backtrace(frames, BacktraceStyle::Short, "/src"), "stack backtrace:\n   0: a\n" + kClosing);
}

// Full style keeps the markers, whole signatures and absolute paths, and adds no closing note.
// Addresses end in the same column: 5 spaces before the 14 characters of the first, 15 before the
// 4 of "0xab".
TEST(FormatBacktrace, FullStyleShowsEveryFrameWithAlignedAddresses) {
  const std::vector<BacktraceFrame> frames = {
      frame(kEnd, 0x55d5c3a1b2c3, "/src/runner/failure.cpp", 180, 7),
      frame("", 0x7f0011223344),
      frame("main", 0xab),
  };
  EXPECT_EQ(detail::format_backtrace(frames, BacktraceStyle::Full, "/src"),
            "stack backtrace:\n"
            "   0:     0x55d5c3a1b2c3 - " +
                kEnd +
                "\n"
                "                               at /src/runner/failure.cpp:180:7\n"
                "   1:     0x7f0011223344 - <unknown>\n"
                "   2:               0xab - main\n");
}

// "/srcother" begins with the same letters as "/src" but is a different folder, so it must stay
// whole. The folder is passed with a trailing slash here, and the output still has a single
// separator after the dot.
TEST(FormatBacktrace, OnlyPathsUnderTheCurrentFolderAreShortened) {
  const std::vector<BacktraceFrame> frames = {
      frame("a()", 1, "/src/x.cpp", 1, 2),
      frame("b()", 2, "/srcother/y.cpp", 3, 4),
      frame("c()", 3, "/usr/include/z.h", 5, 6),
  };
  EXPECT_EQ(detail::format_backtrace(frames, BacktraceStyle::Short, "/src/"),
            "stack backtrace:\n"
            "   0: a\n             at " +
                kHere +
                "x.cpp:1:2\n"
                "   1: b\n             at /srcother/y.cpp:3:4\n"
                "   2: c\n             at /usr/include/z.h:5:6\n" +
                kClosing);
}

// Must stay a real frame of its own for the caller's test: noinline keeps it out of its caller,
// and the asm statement after the capture keeps that call from becoming a tail call.
[[gnu::noinline]] std::vector<BacktraceFrame> capture_here(int& line) {
  // Names the line directly below, so nothing may be inserted between this statement and the
  // capture.
  line = __LINE__ + 1;
  auto frames = capture_backtrace(0, 8);
  asm volatile("" ::: "memory");
  return frames;
}

// Needs a build with debug information, since file, line and column are all required. The ASSERTs
// come before each indexing step because a stack without symbols would otherwise be read out of
// bounds.
TEST(CaptureBacktrace, NamesTheCallerAndItsSourcePosition) {
  int line = 0;
  const auto frames = capture_here(line);
  ASSERT_FALSE(frames.empty());
  ASSERT_FALSE(frames[0].symbols.empty());
  const BacktraceSymbol& symbol = frames[0].symbols[0];
  EXPECT_EQ(detail::short_symbol_name(symbol.name), "golden::(anonymous namespace)::capture_here");
  ASSERT_TRUE(symbol.file.has_value());
  // The file as this process sees it, in the system's own form ("runner\failure_test.cpp"
  // at the end on Windows).
  EXPECT_TRUE(symbol.file->ends_with(std::filesystem::path("runner/failure_test.cpp").make_preferred().string()))
      << *symbol.file;
  EXPECT_EQ(symbol.line, std::optional<std::uint32_t>(line));
  EXPECT_TRUE(symbol.column.has_value());
  ASSERT_GE(frames.size(), 2u);
  ASSERT_FALSE(frames[1].symbols.empty());
  // GoogleTest builds this class name from the suite and test names, so renaming the test means
  // changing the string below.
  EXPECT_EQ(detail::short_symbol_name(frames[1].symbols[0].name),
            "golden::(anonymous namespace)::CaptureBacktrace_NamesTheCallerAndItsSourcePosition_Test::TestBody");
}

}  // namespace
}  // namespace golden
