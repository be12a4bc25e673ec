/*
 * Runs a program under a changed environment and returns its exact output, and compares texts line
 * by line for failure messages. The changes are made to the test process itself, for the child to
 * inherit, so run_program holds one lock from the change until the child has ended. runner_env and
 * temp_env only build lists of changes and touch no environment. Failures to start a program or
 * make a folder are thrown as std::runtime_error.
 */
#include "support/run_program.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "testing/runner_variables.h"
#include "testing/scoped_env.h"
#include "text/path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace golden::selftest {

namespace {

using ScopedEnvironment = test_support::ScopedEnv;

// Guards the process-wide environment while run_program has it changed; runs from several threads
// therefore take turns.
std::mutex environment_mutex;

// Escapes control bytes, so ESC becomes `\x1b`; bytes from 0x80 up pass unchanged, which keeps
// UTF-8 letters readable.
std::string visible(const std::string& line) {
  std::string out;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += c;
    }
  }
  // Trailing blanks matter in these texts.
  if (!out.empty() && out.back() == ' ') out += "\xc2\xb6";
  return out;
}

// Lines with their line ends; a last line without one is marked.
std::vector<std::string> split_lines(const std::string& text) {
  // "a\nb" gives `a` and `b  <no line end>`, so texts differing only in the final line end still
  // differ; an empty text gives no lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(visible(text.substr(start)) + "  <no line end>");
      break;
    }
    lines.push_back(visible(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

}  // namespace

EnvChanges runner_env(const EnvChanges& changes) {
  EnvChanges env;
  for (const std::string_view name : test_support::kGoldenVariables) env.emplace_back(std::string(name), std::nullopt);
  // The changes must follow the removals: a runner variable that is also set appears twice, and
  // the later entry has to win.
  env.insert(env.end(), changes.begin(), changes.end());
  return env;
}

ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const EnvChanges& env) {
  Command command(program);
  for (const std::string& argument : arguments) command.arg(argument);
  IoResult<Output> output = [&] {
    // Declared before `scoped`, so it is released after it, once the scoped environment has ended.
    const std::lock_guard<std::mutex> lock(environment_mutex);
    const ScopedEnvironment scoped(env);
    return command.output();
  }();
  if (!output) throw std::runtime_error("cannot run " + path_to_utf8(program) + ": " + output.error().display());
  return {output->status.code, std::move(output->stdout_bytes), std::move(output->stderr_bytes)};
}

TempFolder::TempFolder() {
  auto created = create_unique_dir(".golden-selftest", 6);
  if (!created) throw std::runtime_error("cannot make a temporary folder: " + created.error().debug());
  path_ = std::move(*created);
}

TempFolder::~TempFolder() { remove_dir_all_quietly(path_); }

bool TempFolder::empty() const { return std::filesystem::is_empty(path_); }

EnvChanges temp_env(const TempFolder& folder) {
  const std::string text = path_to_utf8(folder.path());
#ifdef _WIN32
  // GetTempPathW reads TMP first, then TEMP.
  return {{"TMP", text}, {"TEMP", text}};
#else
  return {{"TMPDIR", text}};
#endif
}

std::string text_diff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = split_lines(expected);
  const std::vector<std::string> b = split_lines(actual);
  // Longest common subsequence over lines; the texts are small.
  std::vector<std::vector<std::size_t>> common(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  // common[i][j] is the number of lines that a from i and b from j share in order. Filling from
  // the end has the needed neighbours ready, and the extra zero row and column stand for an
  // exhausted text.
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string diff = "--- expected\n+++ actual\n";
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      diff += "  " + a[i++] + "\n";
      // A shared line advances both texts.
      ++j;
    } else if (j < b.size() && (i == a.size() || common[i][j + 1] > common[i + 1][j])) {
      // An actual line goes first only if skipping it keeps more lines in common; on a tie the
      // expected line does, so `x` against `y` prints `- x`, then `+ y`.
      diff += "+ " + b[j++] + "\n";
    } else {
      diff += "- " + a[i++] + "\n";
    }
  }
  return diff;
}

}  // namespace golden::selftest
