// What the sections after the report are about, in the order the report
// showed their cases.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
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

// The sections `draw` makes of each of `found`, one after the other in the
// report's order.
template <class Found, class Draw>
std::string drawn_in_report_order(std::vector<Found> found, const std::vector<std::size_t>& reported, Draw draw) {
  put_in_report_order(found, reported);
  std::string text;
  for (const Found& item : found) text += draw(item);
  return text;
}

}  // namespace golden
