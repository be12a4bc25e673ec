// Failing golden comparisons kept for a readable view after the report
// (GOLDEN_DIFF=1): the report forms stay byte-exact, and this view sits beside
// them on standard error.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "text/visible_diff.h"

namespace golden {

inline constexpr const char* kDiffVariable = "GOLDEN_DIFF";

// Reads the variable for the run about to start and forgets earlier records;
// the one-line reason when its value is none of the accepted ones.
std::expected<void, std::string> begin_difference_record();
bool differences_wanted();

// Called by the calling case where a comparison is about to fail; nothing is
// kept unless the view was asked for.
void note_output_difference(std::string file, std::string golden, std::string observed);
void note_exit_code_difference(std::string file, std::int32_t golden, std::int32_t observed);
void note_missing_marker(std::string marker, std::string captured);

// One section per kept comparison, ordered as `reported` names the cases (cases
// it does not name come last), each ending with a line feed; the record is
// emptied.
std::string take_difference_sections(const std::vector<std::string>& reported, const DiffColours& colours);

}  // namespace golden
