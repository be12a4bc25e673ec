// Running a built program as a black box: arguments and environment changes in,
// exact standard output, standard error and exit status out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

namespace golden::test_support {

struct ProgramResult {
  std::optional<int> status;  // absent when the program ended without an exit code (by a signal)
  std::optional<int> signal;  // the signal that ended it, where the platform has signals
  std::string out;
  std::string err;
};

// The runner's GOLDEN_ variables (testing/runner_variables.h), all removed, then
// `changes` laid over them: the child sees only what the test asks for, whatever
// the developer's shell holds.
EnvChanges runner_env(const EnvChanges& changes = {});

// Runs `program` with `arguments` (not including the program itself) and the
// environment changes; stdin is closed. A program that cannot be started throws
// std::runtime_error naming it, which fails the test.
ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const EnvChanges& env = {});

// The same for a tool that may not be installed (a bare name looked up on the
// search path): nothing when it is not found; any other start error throws.
std::optional<ProgramResult> run_if_installed(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments, const EnvChanges& env = {});

// The variables that make `folder` a child's system temporary folder.
EnvChanges temp_env(const TempFolder& folder);

}  // namespace golden::test_support
