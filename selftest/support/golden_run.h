// Running a built program as a black box: arguments and environment changes in,
// exit status and both output streams out.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace golden_selftest {

struct EnvChange {
  std::string name;
  std::optional<std::string> value;  // nothing: remove the variable
};

struct ProgramRun {
  int status = -1;  // the exit code, -1 when the program ended by a signal
  std::string out;
  std::string err;
};

// `env` with every variable of the runner it does not set removed, QUORL_BINARY
// among them.
std::vector<EnvChange> with_runner_variables_cleared(std::vector<EnvChange> env);

// Fails the calling test (and gives an empty run) when the program cannot start.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<EnvChange>& env = {});

// Polls `condition` until it holds (true) or two minutes have passed (false):
// generous, since the machine may be loaded and only a fault makes a test wait
// that long.
bool eventually(const std::function<bool()>& condition);

// Whether the process `pid` still runs, read from /proc (Linux): one that has
// ended and is not reaped yet does not.
bool still_running(int pid);

// The whole file, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// A fresh folder in the system temporary folder, removed with everything in it
// when the owner ends.
class PrivateDir {
 public:
  PrivateDir();
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Everything below the folder, relative and sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

}  // namespace golden_selftest
