// What differed between the attempts of repeated cases (GOLDEN_REPEAT): after
// the report, on standard error, one section for each case whose attempts did
// not all agree, in the order the report showed the cases. The report on
// standard output keeps its form: one result per case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runner/attempts.h"
#include "text/visible_diff.h"

namespace golden {

// The sections of `cases`, ordered as `reported` (case ids, in the order the
// report showed their results) lists them; cases it does not list come last,
// in the order given. Each line ends with a line feed. Bytes that differ are
// shown as the difference view shows them, bounded, in `colours`.
std::string attempt_view(std::vector<CaseAttempts> cases, const std::vector<std::size_t>& reported,
                         const DifferenceColours& colours);

}  // namespace golden
