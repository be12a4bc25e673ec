// The difference view (GOLDEN_DIFF=1): after the report, on standard error, one
// section per failing golden comparison that the run's cases noted, in the order
// the report showed the cases. The report on standard output stays byte for
// byte as it is without the view.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runner/golden_differences.h"
#include "text/visible_diff.h"

namespace golden {

// The sections of `differences`, ordered as `reported` (case ids, in the order
// the report showed their results) lists their cases; cases it does not list
// come last, in the order given. Each section ends with a line feed.
std::string difference_view(std::vector<CaseDifference> differences, const std::vector<std::size_t>& reported,
                            const DifferenceColours& colours);

}  // namespace golden
