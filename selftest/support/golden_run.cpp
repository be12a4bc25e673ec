/*
 * Runs a program to its end and hands back its exit code and both streams, with helpers for the
 * folder it works in and for watching what it leaves. The environment passes through
 * with_runner_variables_cleared first if the caller wants the runner's variables gone, then into
 * run_program as sets and removals. Failures to start or to make a folder are recorded as test
 * failures, not thrown, so callers go on with an empty result.
 */
#include "support/golden_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <system_error>

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "testing/runner_variables.h"

namespace golden_selftest {

std::vector<EnvChange> with_runner_variables_cleared(std::vector<EnvChange> env) {
  const auto clear = [&env](std::string_view variable) {
    // A removal in `env` counts as given too, so no name gains a second entry here.
    const bool given = std::any_of(env.begin(), env.end(), [&](const EnvChange& c) { return c.name == variable; });
    if (!given) env.push_back({std::string(variable), std::nullopt});
  };
  for (const std::string_view variable : golden::test_support::kGoldenVariables) clear(variable);
  clear("QUORL_BINARY");
  return env;
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<EnvChange>& env) {
  // Removing a variable goes through env(1), which the command facility lacks.
  std::vector<std::string> removed;
  for (const auto& change : env) {
    if (!change.value) removed.push_back(change.name);
  }
  // With A to be removed the command becomes `/usr/bin/env -u A program args`; without removals
  // the program starts directly.
  golden::Command command(removed.empty() ? program : std::filesystem::path("/usr/bin/env"));
  if (!removed.empty()) {
    for (const auto& name : removed) command.arg("-u").arg(name);
    command.arg(program.string());
  }
  for (const auto& arg : args) command.arg(arg);
  for (const auto& change : env) {
    if (change.value) command.env(change.name, *change.value);
  }
  auto output = command.output();
  if (!output) {
    ADD_FAILURE() << "cannot start " << program << ": " << output.error().debug();
    return {};
  }
  ProgramRun run;
  run.status = output->status.code.value_or(-1);
  run.out = std::move(output->stdout_bytes);
  run.err = std::move(output->stderr_bytes);
  return run;
}

PrivateDir::PrivateDir() {
  auto created = golden::create_unique_dir(".golden-selftest", 6);
  if (!created) {
    ADD_FAILURE() << "create_unique_dir: " << created.error().debug();
    return;
  }
  path_ = *created;
}

PrivateDir::~PrivateDir() {
  // The path stays empty when the constructor failed, and then there is nothing to remove.
  if (!path_.empty()) golden::remove_dir_all_quietly(path_);
}

std::vector<std::string> PrivateDir::entries() const {
  std::vector<std::string> found;
  std::error_code error;
  // The error_code overloads end the walk at the first error instead of throwing, so the list may
  // be partial.
  for (std::filesystem::recursive_directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
    found.push_back(it->path().lexically_relative(path_).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool still_running(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  // The name in parentheses may itself hold ')', so the last one counts: in `7 (a) b) S 1` the
  // state S stands two characters after it.
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z' &&
         stat[name_end + 2] != 'X';
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace golden_selftest
