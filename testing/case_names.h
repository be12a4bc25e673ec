// The names of the program's golden cases, as the tests that run them (or
// compare with them) take them: read from the registry, in its order, which is
// also their sorted order. A new case in the case file changes none of the
// counts the tests expect. The nine example names are fixed: the selection and
// report examples were worked out with them and stay what they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/golden_quorl.h"

namespace golden::test_support {

inline std::vector<std::string> registered_case_names() {
  std::vector<std::string> names;
  for (const CaseDescriptor& descriptor : golden_quorl_registry()) names.push_back(descriptor.name);
  return names;
}

inline const std::vector<std::string> kCaseNames = registered_case_names();

// The program's cases whose names hold none of `parts`: what a listing shows
// after a --skip of each.
inline std::vector<std::string> case_names_without(std::initializer_list<std::string_view> parts) {
  std::vector<std::string> names;
  for (const std::string& name : kCaseNames) {
    bool skipped = false;
    for (const std::string_view part : parts) skipped = skipped || name.find(part) != std::string::npos;
    if (!skipped) names.push_back(name);
  }
  return names;
}

// The number of the program's cases, as the reports print counts.
inline std::string case_count(std::size_t less = 0) { return std::to_string(kCaseNames.size() - less); }

// Example data for the algorithms (selection, shuffle, the report forms), not
// the program's cases.
inline const std::vector<std::string> kExampleCaseNames = {
    "golden_cleanup_session_empty", "golden_deliver", "golden_deliver_no_target", "golden_list_empty",
    "golden_session_resume_empty",  "golden_setup",   "golden_stop_all",          "golden_stop_nonexistent",
    "golden_unknown_cmd",
};

}  // namespace golden::test_support
