// Running a built program as a black box: arguments and environment changes in,
// exact standard output, standard error and exit status out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace golden::selftest {

// A variable with a value is set; one without is removed for the child.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProgramResult {
  std::optional<int> status;  // absent when the program ended without an exit code
  std::string out;
  std::string err;
};

// The runner's GOLDEN_ variables, all removed, then `changes` laid over them: the
// child sees only what the test asks for, whatever the developer's shell holds.
EnvChanges runner_env(const EnvChanges& changes = {});

// Runs `program` with `arguments` (not including the program itself) and the
// environment changes; stdin is closed. A program that cannot be started throws
// std::runtime_error, which the test framework reports as a failure.
ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const EnvChanges& env = {});

// A fresh folder in the system temporary folder, removed with everything in it
// when the owner ends. Handed to a program as its temporary folder
// (temp_env), it must be empty again when the program has ended.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool empty() const;

 private:
  std::filesystem::path path_;
};

// The variables that make `folder` a child's system temporary folder.
EnvChanges temp_env(const TempFolder& folder);

// A line diff of two texts for failure messages: "  " common, "- " expected only,
// "+ " actual only; invisible characters are escaped so that they show.
std::string text_diff(const std::string& expected, const std::string& actual);

}  // namespace golden::selftest
