// One whole run of a golden program as the tests judge it, and, on Windows, the
// environment that puts the stand-in "bash" (fixtures/windows/bash.cpp) first
// on the search path.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/golden_report.h"
#include "testing/run_program.h"
#include "testing/text_diff.h"
#include "text/path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace golden::test_support {

// The file name ending of the programs built with the tests.
#ifdef _WIN32
inline constexpr const char* kExe = ".exe";
#else
inline constexpr const char* kExe = "";
#endif

// runner_env, with the tool the cases run as built (QUORL_BINARY removed) unless
// `changes` names one.
inline EnvChanges runner_env_with_default_tool(const EnvChanges& changes = {}) {
  EnvChanges env = {{"QUORL_BINARY", std::nullopt}};
  env.insert(env.end(), changes.begin(), changes.end());
  return runner_env(env);
}

// The environment of a run that ends early (fail-fast, a report that cannot be
// written) and leaves case workers at work: under ThreadSanitizer, a short
// sleep at the process's end, so that the workers, whose tools the early end
// has ended, run on to their own end while the sanitizer still watches for a
// race with the end's work. (The tsan test preset turns the sleep off for
// every other program, where no thread is at work at the end.) Other builds
// ignore the variable.
inline EnvChanges abandoned_workers_watched(EnvChanges env) {
  const char* inherited = std::getenv("TSAN_OPTIONS");
  env.emplace_back("TSAN_OPTIONS", std::string(inherited != nullptr ? inherited : "") + ":atexit_sleep_ms=250");
  return env;
}

// A fail-fast run of the seven tool cases whose setup fails at once, ended
// within `bound` of its start: it did not wait for the cases it left behind.
inline void expect_early_end_within(const ProgramResult& run, std::chrono::steady_clock::duration took,
                                    std::chrono::seconds bound) {
  EXPECT_LT(took, bound) << "the run waited for the cases it left behind";
  EXPECT_NE(mask(run.out).find("\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 2 filtered out; "),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 101);
}

// The whole report as expected (thread ids and run time masked), nothing on
// standard error, the exit status, and nothing left in the temporary folder.
inline void expect_whole_run(const ProgramResult& run, const std::string& expected, int status,
                             const TempFolder& temp) {
  const std::string actual = mask(run.out);
  EXPECT_TRUE(actual == expected) << text_diff(expected, actual);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, status);
  EXPECT_TRUE(temp.empty()) << "left behind in " << path_to_utf8(temp.path());
}

// The project's golden files and the reference tool, copied to `root` as a
// program built for that root expects them.
inline void copy_golden_project(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "tests/golden/quorl");
  for (const auto& entry : fs::directory_iterator(path_from_utf8(GOLDEN_SOURCE_DIR "/tests/golden/quorl"))) {
    fs::copy_file(entry.path(), root / "tests/golden/quorl" / entry.path().filename());
  }
  fs::create_directories(root / "target/debug");
  const fs::path tool = root / "target/debug/quorl.exe";
  fs::copy_file(path_from_utf8(GOLDEN_QUORL_TOOL), tool);
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::add);
}

#ifdef _WIN32
// The stand-in "bash" first on the search path, recording into `log` and
// running the pipelines with `tool` when one is given, else with the tool their
// text names.
inline EnvChanges with_bash_standin(const std::filesystem::path& log, const std::optional<std::string>& tool) {
  std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  return {{"PATH", GOLDEN_PROGRAMS_DIR "/bash_standin;" + path_to_utf8(std::filesystem::path(path))},
          {"BASH_STANDIN_LOG", path_to_utf8(log)},
          {"BASH_STANDIN_TOOL", tool}};
}
#endif

}  // namespace golden::test_support
