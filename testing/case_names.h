// The names of the nine golden cases in registry order, which is also their
// sorted order: the one list every test takes them from.
#pragma once

#include <string>
#include <vector>

namespace golden::test_support {

inline const std::vector<std::string> kCaseNames = {
    "golden_cleanup_session_empty", "golden_deliver", "golden_deliver_no_target", "golden_list_empty",
    "golden_session_resume_empty",  "golden_setup",   "golden_stop_all",          "golden_stop_nonexistent",
    "golden_unknown_cmd",
};

}  // namespace golden::test_support
