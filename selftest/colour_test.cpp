// Colour as the whole program writes it: in a real terminal (tmux), and never
// into files.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/read_file.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

using golden::test_support::read_file;
using golden::test_support::TempFolder;

// Wraps text for the shell in single quotes, where no character is special but the quote itself.
// Each quote inside ends the quoted part, adds an escaped quote and opens a new part, so it's
// becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs the command through the shell and gathers its standard output only. A pipe that cannot be
// opened gives the same empty text as a command that prints nothing, and the exit status is
// dropped, so callers judge by the text alone.
std::string command_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  pclose(pipe);
  return output;
}

// The one environment every program these tests start gets: none of the
// caller's variables (no GOLDEN_*, TERM, TERMINFO, TERMINFO_DIRS or MSYSCON) but
// the search path and the temporary folder, and a home folder that does not
// exist, so that no personal terminal database is found.
std::string cleared_env() {
  // An unset and an empty TMPDIR both fall back to /tmp.
  const char* tmpdir = std::getenv("TMPDIR");
  return "env -i PATH=/usr/bin:/bin HOME=/nonexistent-golden-colour-home TMPDIR=" +
         quoted(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
}

// The program with a tool that fails exactly the "stop nosuchid" scenario, with
// the variables `settings` names ("TERM=xterm") and nothing else of the caller's.
std::string program_command(const std::string& settings, const std::string& arguments) {
  // The order matters: "env -i" clears first, then come the assignments, then the program.
  // `settings` and `arguments` go in unquoted, so that the shell splits them into several words
  // and expands a variable in them. As env takes assignments from left to right, a QUORL_BINARY in
  // `settings` replaces the one set here.
  return cleared_env() + " QUORL_BINARY=" + quoted(std::string(GOLDEN_FIXTURES_DIR) + "/colour/failing_quorl.sh") +
         " COLOUR_FIXTURE_REAL_QUORL=" + quoted(GOLDEN_QUORL_TOOL) + " " + settings + " " + quoted(GOLDEN_QUORL_EXE) +
         " " + arguments;
}

// One screen cell as tmux shows it: a byte and its foreground colour number,
// -1 for the terminal's default.
struct Cell {
  char byte;
  int foreground;
};
using Line = std::vector<Cell>;

// Applies the parameters of one colour sequence, from left to right, to the colour in force. Codes
// that do not concern the foreground leave it alone: "1;31" skips the 1 and ends with colour 1.
void apply_sgr(const std::string& parameters, int& foreground) {
  std::vector<int> codes;
  std::stringstream stream(parameters);
  std::string part;
  while (std::getline(stream, part, ';')) codes.push_back(part.empty() ? 0 : std::stoi(part));
  // An empty parameter list, as in ESC[m, means a reset, the same as 0.
  if (codes.empty()) codes.push_back(0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i];
    if (code == 0 || code == 39) {
      foreground = -1;
    } else if (code >= 30 && code <= 37) {
      foreground = code - 30;
    } else if (code >= 90 && code <= 97) {
      // The bright colours follow the eight plain ones: 91 gives 9, where 31 gives 1.
      foreground = code - 90 + 8;
    } else if (code == 38 && i + 2 < codes.size() && codes[i + 1] == 5) {
      foreground = codes[i + 2];
      // Steps over the operands, so that they are not read as codes of their own: in "38;5;31" the
      // 31 is a colour number, not a request for red.
      i += 2;
    } else if (code == 38 && i + 4 < codes.size() && codes[i + 1] == 2) {
      foreground = 1000;  // a true colour: never what the reports use
      i += 4;
    }
  }
}

// The screen as lines of cells, from `capture-pane -e` output.
std::vector<Line> screen_cells(const std::string& capture) {
  // Starts with one line, so that there is always a last line to add cells to. A capture that ends
  // in a newline therefore yields an empty line at its end.
  std::vector<Line> lines(1);
  // Kept outside the loop because a colour holds until the next sequence changes it, across line
  // ends too.
  int foreground = -1;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    char c = capture[i];
    if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      // Looks for the final byte of the sequence, which lies between 0x40 and 0x7E. In ESC[31m it
      // is the m, and the parameters are the two bytes before it. Sequences with another final
      // byte are dropped, and one cut off by the end of the capture ends the loop without effect.
      std::size_t end = i + 2;
      while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm') apply_sgr(capture.substr(i + 2, end - i - 2), foreground);
      i = end;
    } else if (c == '\x1b') {
      // Choosing a character set takes three bytes, such as ESC ( B; other escapes here are taken
      // as two. The loop's own step accounts for the last of them.
      i += (i + 1 < capture.size() && (capture[i + 1] == '(' || capture[i + 1] == ')')) ? 2 : 1;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back({c, foreground});
    }
  }
  return lines;
}

// One byte per cell, so a position in this text is also the index of its cell in the line.
std::string text_of(const Line& line) {
  std::string text;
  for (const Cell& cell : line) text += cell.byte;
  return text;
}

// Where a coloured word should stand on a line of the pretty report, if any.
struct ColouredWord {
  std::size_t start = 0;
  std::size_t length = 0;
  int colour = -1;
};

// Gives the one word that may be coloured on this line, or nothing when the whole line must be
// plain. In "test golden_setup ... ok", 24 bytes long, the word starts at 22 with length 2.
std::optional<ColouredWord> expected_colour(const std::string& text) {
  constexpr int kRed = 1;
  constexpr int kGreen = 2;
  const bool case_line = text.rfind("test golden_", 0) == 0 && text.find(" ... ") != std::string::npos;
  if (case_line && text.ends_with(" ok")) return ColouredWord{text.size() - 2, 2, kGreen};
  if (case_line && text.ends_with(" FAILED")) return ColouredWord{text.size() - 6, 6, kRed};
  // "test result: " is 13 bytes long, so the word starts at index 13; the full stop after it stays
  // plain.
  if (text.rfind("test result: ok.", 0) == 0) return ColouredWord{13, 2, kGreen};
  if (text.rfind("test result: FAILED.", 0) == 0) return ColouredWord{13, 6, kRed};
  return std::nullopt;
}

// Writes a colour number in braces only where the colour changes, starting from the default: a
// plain line shows none, and a green word reads {2}ok, with {-1} before any plain text after it.
std::string describe(const Line& line) {
  std::string text;
  int current = -1;
  for (const Cell& cell : line) {
    if (cell.foreground != current) {
      text += "{" + std::to_string(cell.foreground) + "}";
      current = cell.foreground;
    }
    text += cell.byte;
  }
  return text;
}

TEST(ColourInTerminal, OkIsGreenFailedIsRedAndTheRestPlain) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const TempFolder temp;
  // A socket of its own keeps this server apart from any the user runs, so kill-server below ends
  // only this one. The empty configuration keeps personal settings out.
  const std::string tmux = "tmux -S " + quoted((temp.path() / "socket").string()) + " -f /dev/null";
  const std::string done = "[colour-test-done]";
  // The terminal's own TERM, as tmux sets it inside the pane.
  const std::string inside = program_command("TERM=\"$TERM\"", "") + "; printf '%s\\n' '" + done + "'; sleep 300";
  // The command is quoted as a whole, so $TERM is expanded by the shell inside the pane, not by
  // this one. The sleep at its end keeps the pane open for the captures, and 200 columns leave
  // room for report lines that would otherwise wrap and lose their match in expected_colour.
  ASSERT_EQ(std::system((tmux + " new-session -d -x 200 -y 50 " + quoted(inside)).c_str()), 0);

  std::string plain;
  // Shorter than the 300 seconds the pane sleeps after the marker, so the pane is still there
  // whenever the marker is found.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < deadline) {
    plain = command_output(tmux + " capture-pane -p -S - 2>/dev/null");
    if (plain.find(done) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Taken only after the wait, so that it holds the finished report; -e adds the colour sequences
  // that the polled text lacks.
  const std::string capture = command_output(tmux + " capture-pane -e -p -S - 2>/dev/null");
  // Ends the server before the assertion, which returns from the test when it fails and would
  // leave the server running.
  std::system((tmux + " kill-server >/dev/null 2>&1").c_str());
  ASSERT_NE(plain.find(done), std::string::npos) << "the program did not finish; the pane shows:\n" << plain;

  std::size_t ok_lines = 0;
  std::size_t failed_lines = 0;
  for (const Line& line : screen_cells(capture)) {
    const std::string text = text_of(line);
    std::optional<ColouredWord> word = expected_colour(text);
    if (word && word->colour == 2 && text.rfind("test golden_", 0) == 0) ++ok_lines;
    if (word && word->colour == 1 && text.rfind("test golden_", 0) == 0) ++failed_lines;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool in_word = word && i >= word->start && i < word->start + word->length;
      const int expected = in_word ? word->colour : -1;
      // Checks every cell, so colour that spills past the word fails as surely as a missing
      // colour. It stops at the first wrong cell, as each message carries the whole capture.
      ASSERT_EQ(line[i].foreground, expected) << "column " << i << " of the line (colours in braces):\n"
                                              << describe(line) << "\n\nwhole capture:\n"
                                              << capture;
    }
  }
  // Without these counts an empty or unrecognised report would pass the loop above, since lines
  // without an expected word need only be plain.
  EXPECT_GE(ok_lines, 1u) << capture;
  EXPECT_EQ(failed_lines, 1u) << capture;
  EXPECT_NE(plain.find("test golden_stop_nonexistent ... FAILED"), std::string::npos) << plain;
}

struct FileRun {
  std::string output;
};

// Runs the program with standard output to a file.
FileRun run_to_file(const std::string& settings, const std::string& arguments) {
  const TempFolder temp;
  const fs::path out = temp.path() / "report.txt";
  const std::string command = program_command(settings, arguments) + " >" + quoted(out.string()) + " 2>/dev/null";
  // The status is not looked at: callers judge the run by the report, which is read before the
  // temporary folder goes away.
  std::system(command.c_str());
  return {read_file(out)};
}

TEST(ColourInFiles, NeverAndAutoWriteNoEscapeByte) {
  // The empty choice covers the default, with no option given.
  for (const char* choice : {"--color never", "--color auto", ""}) {
    for (const char* environment : {"TERM=xterm", "MSYSCON=mintty.exe TERM=xterm"}) {
      FileRun run = run_to_file(environment, choice);
      // The newline straight after the word shows that no reset sequence stands between them.
      EXPECT_NE(run.output.find("test golden_stop_nonexistent ... FAILED\n"), std::string::npos) << choice << "\n"
                                                                                                 << run.output;
      EXPECT_NE(run.output.find("\ntest result: FAILED. "), std::string::npos) << choice << "\n" << run.output;
      EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << choice << "\n" << run.output;
    }
  }
}

TEST(ColourInFiles, AlwaysWithoutTermWritesPlainText) {
  FileRun run = run_to_file("", "--color always");
  EXPECT_NE(run.output.find("test golden_stop_nonexistent ... FAILED\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
}

TEST(ColourInFiles, AlwaysWithATerminalEntryWritesItsSequences) {
  // Asks under the same cleared environment as the program gets, so that both look for the entry
  // in the same places.
  if (std::system((cleared_env() + " tput -T xterm sgr0 >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no xterm entry";
  }
  FileRun run = run_to_file("TERM=xterm", "--color always");
  // The reset ESC(B ESC[m comes from the terminal's entry; the built-in one is ESC[0m, so the
  // ending tells which source was used.
  EXPECT_NE(run.output.find("test golden_stop_nonexistent ... \x1b[31mFAILED\x1b(B\x1b[m\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\ntest result: \x1b[31mFAILED\x1b(B\x1b[m. "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" ... \x1b[32mok\x1b(B\x1b[m\n"), std::string::npos) << run.output;
}

TEST(ColourInFiles, MinttyWithoutAnEntryGetsTheBuiltInSequences) {
  FileRun run = run_to_file("TERM=golden-no-such-terminal MSYSCON=mintty.exe", "--color always");
  EXPECT_NE(run.output.find("test golden_stop_nonexistent ... \x1b[31mFAILED\x1b[0m\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(" ... \x1b[32mok\x1b[0m\n"), std::string::npos) << run.output;
}

// Only the forms whose words take colour colour anything: their report, and
// the difference view after it; the machine-readable forms stay plain with
// --color always, the view included.
TEST(ColourInFiles, OnlyTheHumanFormsColourTheirReportAndTheDifferenceView) {
  struct Form {
    const char* name;
    bool coloured;
  };
  for (const Form& form : {Form{"pretty", true}, Form{"terse", true}, Form{"json", false}, Form{"junit", false}}) {
    SCOPED_TRACE(form.name);
    const TempFolder temp;
    const fs::path out = temp.path() / "report.txt";
    const fs::path err = temp.path() / "errors.txt";
    // This QUORL_BINARY comes after the one program_command sets and so takes its place.
    const std::string settings =
        "TERM=golden-no-such-terminal MSYSCON=mintty.exe GOLDEN_UNSTABLE=1 GOLDEN_DIFF=1 "
        "QUORL_BINARY=" +
        quoted(std::string(GOLDEN_FIXTURES_DIR) + "/tools/list_extra_line_break") +
        " REAL_QUORL=" + quoted(GOLDEN_QUORL_TOOL);
    // The report and the difference view go to separate files, so that each can be checked for
    // colour by itself.
    const std::string command = program_command(settings, "-Z unstable-options --color always --format " +
                                                              std::string(form.name) + " --exact golden_list_empty") +
                                " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    std::system(command.c_str());
    const std::string report = read_file(out);
    const std::string view = read_file(err);
    EXPECT_NE(view.find("golden difference in golden_list_empty: "), std::string::npos) << view;
    // Compares both ways: a coloured form must hold an escape byte, and a plain one must not.
    EXPECT_EQ(report.find('\x1b') != std::string::npos, form.coloured) << report;
    EXPECT_EQ(view.find("\x1b[32m+   1 | \x1b[0m\n") != std::string::npos, form.coloured) << view;
    if (!form.coloured) {
      // The check before only rules out that one green line; this rules out every other sequence
      // in the view.
      EXPECT_EQ(view.find('\x1b'), std::string::npos) << view;
    }
  }
}

#endif  // _WIN32

}  // namespace
