/*
 * Takes a snapshot of the runner's variables and answers lookups from it, by run-time name or as
 * an on/off reading.
 */
#include "runner/settings.h"

#include <algorithm>
#include <source_location>
#include <string>

#include "runner/failure.h"

namespace golden {

RunnerSettings RunnerSettings::from_environment() {
  RunnerSettings settings;
  // Each value is stored at its name's index in kRunnerVariables; both lookups depend on this
  // pairing.
  for (std::size_t i = 0; i < kRunnerVariables.size(); ++i) settings.values_[i] = get_env(kRunnerVariables[i]);
  settings.continuous_integration_ = get_env(kContinuousIntegrationVariable);
  return settings;
}

const EnvValue& RunnerSettings::named(std::string_view name) const {
  for (std::size_t i = 0; i < kRunnerVariables.size(); ++i) {
    if (kRunnerVariables[i] == name) return values_[i];
  }
  panic("not one of the runner's variables: " + std::string(name), std::source_location::current());
}

bool turned_on(const EnvValue& value, std::initializer_list<std::string_view> off) {
  switch (value.state) {
    case EnvValue::State::Absent: return false;
    case EnvValue::State::NotUnicode: return true;
    // An empty value counts as on unless `off` lists the empty string.
    case EnvValue::State::Present: return std::find(off.begin(), off.end(), value.value) == off.end();
  }
  return true;
}

}  // namespace golden
