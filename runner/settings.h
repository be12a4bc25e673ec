// The runner's variables as the process found them, read once, at the start of
// the entry. Nothing after that asks the environment what one of them says:
// every part of the runner is handed this value, or what was made of it.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "platform/env.h"
#include "runner/variable_names.h"

namespace golden {

// One of the runner's variables, named by its constant; a name that is not in
// kRunnerVariables does not compile.
class RunnerVariable {
 public:
  // Implicit, so that settings[kUpdateVariable] reads as it says.
  consteval RunnerVariable(const char* name) : index_(index_of(name)) {}
  std::size_t index() const { return index_; }

 private:
  static consteval std::size_t index_of(std::string_view name) {
    for (std::size_t i = 0; i < kRunnerVariables.size(); ++i) {
      if (kRunnerVariables[i] == name) return i;
    }
    // Reached only for a name missing from the list, where it stops the build.
    throw "not one of the runner's variables";
  }
  std::size_t index_;
};

class RunnerSettings {
 public:
  // Every variable of kRunnerVariables, and CI, as the environment holds them now.
  static RunnerSettings from_environment();

  const EnvValue& operator[](RunnerVariable variable) const { return values_[variable.index()]; }
  // The same for a name known only at run time, which must be one of
  // kRunnerVariables (any other fails the calling thread).
  const EnvValue& named(std::string_view name) const;
  const EnvValue& continuous_integration() const { return continuous_integration_; }

 private:
  std::array<EnvValue, kRunnerVariables.size()> values_;
  EnvValue continuous_integration_;
};

// A variable that is on: set to anything but one of `off` (a value that is not
// Unicode text is none of them).
bool turned_on(const EnvValue& value, std::initializer_list<std::string_view> off);

}  // namespace golden
