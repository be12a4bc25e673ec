// What the sections after the report are about, in the order the report
// showed their cases.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace golden {

// A stable sort of `found` (anything with a `case_id`) by the place of each
// case among `reported` (case ids, in the order the report showed their
// results); cases it does not list come last, in the order given.
template <class Found>
void put_in_report_order(std::vector<Found>& found, const std::vector<std::size_t>& reported) {
  const auto rank = [&](const Found& item) {
    return static_cast<std::size_t>(std::find(reported.begin(), reported.end(), item.case_id) - reported.begin());
  };
  std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return rank(a) < rank(b); });
}

}  // namespace golden
