// The golden cases' view of the world: where the tool is, the isolated home a
// case runs in, the tool command, and the golden files. Defined in
// tests/golden_quorl.cpp beside the nine cases.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/leftovers.h"
#include "platform/process.h"
#include "runner/descriptor.h"
#include "runner/golden_update.h"
#include "runner/repeats.h"
#include "text/path.h"

namespace golden_quorl {

// A path inside an isolated home, joined the way the cases spell their checks.
class Path {
 public:
  explicit Path(std::filesystem::path path) : path_(std::move(path)) {}

  Path join(std::string_view relative) const { return Path(path_ / golden::path_from_utf8(relative)); }
  // Something is there (a file or a folder; links followed). An entry that cannot
  // be examined counts as absent. What a repeated case found is compared
  // between its attempts.
  bool exists() const {
    std::error_code error;
    const bool found = std::filesystem::exists(path_, error);
    golden::observe_entry(path_, found);
    return found;
  }
  const std::filesystem::path& fs_path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Owns a fresh folder in the system temporary folder that stands in for the
// user's home. Destroying the handle removes the folder and everything in it;
// a failure to remove it is ignored. With GOLDEN_KEEP_HOME the home of a case
// that fails is kept instead, and named after the run. The folder is recorded as
// a leftover while it lives, so that an early end of the process removes it too.
class IsolatedHome {
 public:
  // The home of an attempt of a repeated case is [HOME] in what it observes.
  explicit IsolatedHome(std::filesystem::path dir) : dir_(std::move(dir)) { golden::note_attempt_home(dir_); }
  IsolatedHome(IsolatedHome&& other) noexcept
      : dir_(std::exchange(other.dir_, {})), failures_at_start_(other.failures_at_start_) {}
  IsolatedHome& operator=(IsolatedHome&& other) noexcept {
    if (this != &other) {
      release();
      dir_ = std::exchange(other.dir_, {});
      failures_at_start_ = other.failures_at_start_;
    }
    return *this;
  }
  IsolatedHome(const IsolatedHome&) = delete;
  IsolatedHome& operator=(const IsolatedHome&) = delete;
  ~IsolatedHome() { release(); }

  Path path() const { return Path(dir_); }

 private:
  // A case fails by unwinding: a failure in flight that began after the home was
  // made is the case's own.
  void release() noexcept {
    if (dir_.empty()) return;
    if (std::uncaught_exceptions() > failures_at_start_ && golden::keep_failing_homes()) {
      golden::keep_home_of_failing_case(dir_);
    } else {
      golden::remove_recorded_dir(dir_);
    }
    dir_.clear();
  }

  std::filesystem::path dir_;
  int failures_at_start_ = std::uncaught_exceptions();
};

std::filesystem::path default_tool_path();
std::string forward_slashes(const std::filesystem::path& path);
IsolatedHome isolated_home();
golden::Command tool_command(const Path& home);
// "bash" "-c" with the input part, the default tool's path and the tool part.
golden::Command shell_pipeline(const Path& home, std::string_view input_part, std::string_view tool_part);

std::filesystem::path golden_dir();
std::int32_t golden_exit_code(std::string_view name);
std::string golden_stdout(std::string_view name);
// The exit code, or -1 for a process ended without one (by a signal).
inline std::int32_t observed_exit_code(const golden::Output& output) { return output.status.code.value_or(-1); }

}  // namespace golden_quorl

// The nine cases in ascending byte order of their names.
std::span<const golden::CaseDescriptor> golden_quorl_registry();
