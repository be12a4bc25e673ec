// What golden_quorl writes for its nine cases, as the whole-program tests expect it.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/case_names.h"

namespace golden::test_support {

inline const std::string kNote = "note: run with `GOLDEN_BACKTRACE=1` environment variable to display a backtrace\n";

// Thread identifiers and the run time as placeholders.
inline std::string mask(std::string text) {
  static const std::regex thread_id(R"(\(\d+\) panicked at )");
  static const std::regex run_time(R"(; finished in \d+\.\d\ds\n)");
  text = std::regex_replace(text, thread_id, "(<id>) panicked at ");
  return std::regex_replace(text, run_time, "; finished in <time>\n");
}

// The failure text a case writes into its captured output (without the note).
inline std::string failure(std::string_view name, std::string_view position, std::string_view message) {
  return "\nthread '" + std::string(name) + "' (<id>) panicked at tests\\golden_quorl.cpp:" + std::string(position) +
         ":\n" + std::string(message) + "\n";
}

// The pretty report of a run with one worker of the cases `names`, in which
// exactly the given cases fail with the given captured output; the first of them
// carries the note.
inline std::string expected_report(const std::map<std::string, std::string>& failures,
                                   const std::vector<std::string>& names = kCaseNames) {
  std::string report = "\nrunning " + std::to_string(names.size()) + " tests\n";
  for (const auto& name : names) {
    report += "test " + name + " ... " + (failures.count(name) != 0 ? "FAILED" : "ok") + "\n";
  }
  if (!failures.empty()) {
    report += "\nfailures:\n\n";
    bool first = true;
    for (const auto& [name, output] : failures) {
      report += "---- " + name + " stdout ----\n" + output + (first ? kNote : "") + "\n";
      first = false;
    }
    report += "\nfailures:\n";
    for (const auto& [name, output] : failures) report += "    " + name + "\n";
  }
  const auto failed = failures.size();
  report += std::string("\ntest result: ") + (failed == 0 ? "ok" : "FAILED") + ". " +
            std::to_string(names.size() - failed) + " passed; " + std::to_string(failed) +
            " failed; 0 ignored; 0 measured; 0 filtered out; finished in <time>\n\n";
  return report;
}

// A tool that spoils one thing, and the failures it causes.
struct BrokenTool {
  std::string_view tool;
  std::map<std::string, std::string> failures;
};

// The broken tools of both platforms (shell scripts on Linux, one compiled
// program on Windows). Each fails exactly the case that looks at what it
// spoils, at the check that looks; golden_deliver's first command may exit with
// anything, and its pipeline runs the reference tool.
inline std::vector<BrokenTool> broken_tools() {
  return {
      {"list_extra_line_break",
       {{"golden_list_empty", failure("golden_list_empty", "101:5",
                                      "assertion `left == right` failed\n"
                                      "  left: [10]\n"
                                      " right: []")}}},
      {"stop_marker_on_stdout",
       {{"golden_stop_nonexistent", failure("golden_stop_nonexistent", "152:5",
                                            "stop_nonexistent stderr should contain 'STOPPED:nosuchid', got: ")}}},
      {"usage_lowercase",
       {{"golden_unknown_cmd", failure("golden_unknown_cmd", "130:5",
                                       "unknown_cmd stderr should contain 'Usage:', got: "
                                       "quorl: unknown command 'foobar'\n"
                                       "usage: quorl <command>\n")}}},
      {"setup_no_ready",
       {{"golden_setup", failure("golden_setup", "214:5",
                                 "assertion failed: home.path().join(\".vqm/quorlery/testid/ready\").exists()")}}},
      // Bytes that are not UTF-8 become U+FFFD and hide no marker.
      {"stderr_not_utf8", {}},
  };
}

}  // namespace golden::test_support
