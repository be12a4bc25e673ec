/*
 * Runs a program for the tests and hands back its exit code, signal and both output streams.
 * run_program and run_if_installed share one path: start makes the environment changes and runs
 * the command under a mutex, and result_of moves the output into a ProgramResult. A program that
 * cannot be run is an exception, not a result.
 */
#include "testing/run_program.h"

#include <mutex>
#include <stdexcept>

#include "platform/process.h"
#include "testing/runner_variables.h"
#include "text/path.h"

namespace golden::test_support {

namespace {

// The child inherits the environment of the moment it starts: changes to it are
// made, and undone, one start at a time.
std::mutex environment_mutex;

IoResult<Output> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const EnvChanges& env) {
  Command command(program);
  for (const std::string& argument : arguments) command.arg(argument);
  const std::lock_guard<std::mutex> lock(environment_mutex);
  // Declared after the lock and so destroyed before it: the environment is restored while the
  // mutex is still held.
  const ScopedEnv scoped(env);
  return command.output();
}

ProgramResult result_of(Output output) {
  return {output.status.code, output.status.signal, std::move(output.stdout_bytes), std::move(output.stderr_bytes)};
}

}  // namespace

EnvChanges runner_env(const EnvChanges& changes) {
  EnvChanges env;
  for (const std::string_view name : kGoldenVariables) env.emplace_back(std::string(name), std::nullopt);
  // Appended after the unset entries, so a caller's value for the same variable comes later in the
  // list.
  env.insert(env.end(), changes.begin(), changes.end());
  return env;
}

ProgramResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const EnvChanges& env) {
  IoResult<Output> output = start(program, arguments, env);
  if (!output) throw std::runtime_error("Command::output of " + path_to_utf8(program) + ": " + output.error().debug());
  return result_of(std::move(*output));
}

std::optional<ProgramResult> run_if_installed(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments, const EnvChanges& env) {
  IoResult<Output> output = start(program, arguments, env);
  // Only NotFound means "not installed"; any other error throws below.
  if (!output && output.error().kind() == ErrorKind::NotFound) return std::nullopt;
  if (!output) throw std::runtime_error("Command::output of " + path_to_utf8(program) + ": " + output.error().debug());
  return result_of(std::move(*output));
}

EnvChanges temp_env(const TempFolder& folder) {
  const std::string text = path_to_utf8(folder.path());
#ifdef _WIN32
  // GetTempPathW reads TMP first, then TEMP.
  return {{"TMP", text}, {"TEMP", text}};
#else
  return {{"TMPDIR", text}};
#endif
}

}  // namespace golden::test_support
