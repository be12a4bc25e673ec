// Failing golden comparisons kept for the difference view after the report
// (GOLDEN_DIFF=1): the report forms stay byte-exact, and the view sits beside
// them on standard error. The runner keeps the data; the view is drawn by the
// report (report/difference_view.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "runner/settings.h"

namespace golden {

enum class DifferenceKind { Output, ExitCode, Marker };

// One comparison that is about to fail.
struct Difference {
  DifferenceKind kind = DifferenceKind::Output;
  std::string file;      // the golden file as the view names it; empty for a marker
  std::string golden;    // for a marker: the marker
  std::string observed;  // for a marker: the captured stream
};

// A difference and the case that saw it.
struct CaseDifference {
  std::size_t case_id = 0;
  std::string case_name;
  Difference difference;
};

// Whether GOLDEN_DIFF asks for the view; the one-line reason when its value is
// none of the accepted ones.
std::expected<bool, std::string> difference_view_setting(const RunnerSettings& settings);

// What the calling case's code asks: whether its run keeps differences (never
// outside a case), and the three kinds it keeps.
bool difference_view_wanted();
void note_output_difference(std::string file, std::string golden, std::string observed);
void note_exit_code_difference(std::string file, std::int32_t golden, std::int32_t observed);
void note_missing_marker(std::string marker, std::string captured);

}  // namespace golden
