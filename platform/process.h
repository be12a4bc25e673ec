// Starting a child program with three pipes and capturing everything it writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io_error.h"

namespace golden {

struct ExitStatus {
  // The process's exit code; absent when the platform reports none (ended by a signal).
  std::optional<std::int32_t> code;
  // The signal that ended the process, where the platform has signals.
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

struct Output {
  ExitStatus status;
  std::string stdout_bytes;
  std::string stderr_bytes;
};

class Command;

// Sees every run of Command::output() once it is over, on the thread that ran
// it, whatever it gave: the layer above records what the tools of a case wrote.
// What it throws reaches the caller of output(). One for the process, none at
// first.
using OutputObserver = void (*)(const Command& command, const IoResult<Output>& result);
void set_output_observer(OutputObserver observer);

class Command {
 public:
  // A path ("/x/quorl.exe") or a bare name ("bash"), found through the search path
  // the platform's usual way when it holds no separator.
  explicit Command(std::filesystem::path program);

  Command& arg(std::string value);
  Command& env(std::string name, std::string value);
  // Text values in every spelling, so that a literal or a view never goes through
  // the path conversion by accident.
  Command& env(std::string name, const char* value);
  Command& env(std::string name, std::string_view value);
  Command& env(std::string name, const std::filesystem::path& value);

  const std::filesystem::path& program() const { return program_; }
  const std::vector<std::string>& args() const { return args_; }
  const std::vector<std::pair<std::string, std::string>>& env_additions() const { return env_; }

  // Runs the child with stdin, stdout and stderr on new pipes, closes its stdin at
  // once, reads both output pipes to the end and waits without a time limit.
  // A child that cannot be started gives the start error.
  IoResult<Output> output() const;

 private:
  // output(), as the platform does it; output() adds the observer's look.
  IoResult<Output> run_with_pipes() const;
  // Refuses what no platform can pass to a child: a NUL byte in the program,
  // an argument or an environment addition, and an addition whose name is empty
  // or holds '='. Checked in that order, before anything is searched or started.
  IoResult<void> check_texts() const;

  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace golden
