/*
 * Turns the golden differences noted in a run into one text. difference_view hands them to
 * drawn_in_report_order together with the reported ids, and section supplies the text of each: a
 * head line chosen by kind and, for output and marker differences, a view of the bytes in the
 * given colours.
 */
#include "report/difference_view.h"

#include <utility>

#include "report/report_order.h"

namespace golden {

namespace {

// "golden difference in <case>: " and what differs, then the view of the bytes.
std::string section(const CaseDifference& found, const DifferenceColours& colours) {
  const Difference& difference = found.difference;
  const std::string head = "golden difference in " + found.case_name + ": ";
  switch (difference.kind) {
    case DifferenceKind::Output:
      return head + difference.file + " (-) against standard output (+)\n" +
             byte_difference_view(difference.golden, difference.observed, colours);
    case DifferenceKind::ExitCode:
      return head + difference.file + ": exit code " + difference.golden + " expected, " + difference.observed +
             " observed\n";
    case DifferenceKind::Marker:
      return head + "marker missing from standard error\n" +
             missing_marker_view(difference.golden, difference.observed, colours);
  }
  // Reached only by a kind the switch does not list; the section still ends with a line feed.
  return head + "\n";
}

}  // namespace

std::string difference_view(std::vector<CaseDifference> differences, const std::vector<std::size_t>& reported,
                            const DifferenceColours& colours) {
  return drawn_in_report_order(std::move(differences), reported,
                               [&](const CaseDifference& difference) { return section(difference, colours); });
}

}  // namespace golden
