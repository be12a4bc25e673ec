// Text inside the program is UTF-8, and it meets paths only through
// path_from_utf8 and path_to_utf8 (text/path.h). A path built from a narrow
// string or turned back with .string() reads and writes the ANSI code page on
// Windows, which garbles every name outside ASCII while every ASCII test still
// passes; this scan of the program's own sources finds such a place before a
// user with an accent in a folder name does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/path.h"

namespace fs = std::filesystem;

namespace {

// The folders of the program and of the reference tool; tests are not scanned.
constexpr std::string_view kProductFolders[] = {"text", "platform", "runner", "report", "program", "tests", "quorl"};

bool is_product_source(const fs::path& file) {
  if (file.filename().u8string().find(u8"_test") != std::u8string::npos) return false;
  return file.extension() == ".cpp" || file.extension() == ".h";
}

struct Allowed {
  std::string_view file;      // relative to the source folder, with '/'
  std::string_view fragment;  // found in the line
  std::string_view why;
};

// Every crossing that does not go through the pair, and why it may.
constexpr Allowed kAllowed[] = {
    {"text/path.cpp", "std::filesystem::path(std::u8string(", "the pair itself: UTF-8 read as UTF-8"},
    {"quorl/quorl.cpp", "fs::path(std::u8string(", "the reference tool's own pair: it shares no code"},
    {"quorl/quorl.cpp", "fs::path(std::wstring(value))", "the Windows environment is UTF-16 already"},
    {"platform/win32/temp_dir.cpp", "std::filesystem::path(L\"C:\\\\Windows\\\\Temp\")", "a UTF-16 literal"},
    {"platform/win32/temp_dir.cpp", "std::filesystem::path(std::move(dir))", "UTF-16 from GetTempPathW"},
};

// The line without its comment and without the inside of its string literals,
// so that neither a remark nor a message text counts as code.
std::string code_of(std::string_view line) {
  std::string code;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        code += c;
      }
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (c == '"') in_string = true;
    code += c;
  }
  return code;
}

// A path made from anything (a temporary of std::filesystem::path), a path
// joined with a narrow std::string, and a path written back as narrow text.
const std::regex kMade(R"(\b(std::filesystem::|fs::)path\s*[({]\s*[^)}\s])");
const std::regex kJoined(R"(/\s*\(?\s*std::string\b)");
const std::regex kNarrowed(R"(\.(generic_)?string\(\))");

bool crosses(const std::string& code) {
  return std::regex_search(code, kMade) || std::regex_search(code, kJoined) || std::regex_search(code, kNarrowed);
}

struct Finding {
  std::string where;  // file:line
  std::string line;
};

TEST(PathCrossing, TextAndPathsMeetOnlyThroughTheUtf8Pair) {
  const fs::path source_dir = golden::path_from_utf8(GOLDEN_SOURCE_DIR);
  std::vector<Finding> findings;
  std::set<std::string> used;
  std::size_t scanned = 0;
  for (const std::string_view folder : kProductFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(source_dir / folder)) {
      if (!entry.is_regular_file() || !is_product_source(entry.path())) continue;
      ++scanned;
      std::string relative = golden::path_to_utf8(fs::relative(entry.path(), source_dir));
      std::replace(relative.begin(), relative.end(), '\\', '/');
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        if (!crosses(code_of(line))) continue;
        bool allowed = false;
        for (const Allowed& exception : kAllowed) {
          if (relative == exception.file && line.find(exception.fragment) != std::string::npos) {
            allowed = true;
            used.insert(std::string(exception.file) + " " + std::string(exception.fragment));
          }
        }
        if (!allowed) findings.push_back({relative + ":" + std::to_string(number), line});
      }
    }
  }
  EXPECT_GT(scanned, 50u) << "the sources were not found under " << GOLDEN_SOURCE_DIR;
  for (const Finding& finding : findings) {
    ADD_FAILURE() << finding.where << ": use golden::path_from_utf8 / golden::path_to_utf8\n  " << finding.line;
  }
  // An exception whose line has gone is removed from the list, so that the list
  // keeps naming only what is there.
  for (const Allowed& exception : kAllowed) {
    EXPECT_TRUE(used.contains(std::string(exception.file) + " " + std::string(exception.fragment)))
        << exception.file << " no longer holds " << exception.fragment << " (" << exception.why << ")";
  }
}

// The scan itself: what it must find and what it must let pass.
TEST(PathCrossing, TheScanTellsCodeFromCommentsAndTexts) {
  const std::regex& narrowed = kNarrowed;
  const std::regex& made = kMade;
  const std::regex& joined = kJoined;
  EXPECT_TRUE(std::regex_search(code_of("  err(path.string());"), narrowed));
  EXPECT_TRUE(std::regex_search(code_of("  x = p.generic_string(); // ok?"), narrowed));
  EXPECT_FALSE(std::regex_search(code_of("  // path.string() is read in the code page"), narrowed));
  EXPECT_FALSE(std::regex_search(code_of("  say(\"call .string() here\");"), narrowed));
  EXPECT_FALSE(std::regex_search(code_of("  return error ? std::string() : text;"), narrowed));
  EXPECT_TRUE(std::regex_search(code_of("  return std::filesystem::path(root);"), made));
  EXPECT_TRUE(std::regex_search(code_of("  fs::path{name}"), made));
  EXPECT_FALSE(std::regex_search(code_of("  std::filesystem::path()"), made));
  EXPECT_FALSE(std::regex_search(code_of("  const std::filesystem::path& path"), made));
  EXPECT_TRUE(std::regex_search(code_of("  dir / (std::string(name) + \".x\")"), joined));
  EXPECT_FALSE(std::regex_search(code_of("  dir / path_from_utf8(std::string(name))"), joined));
}

}  // namespace
