#include "report/difference_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace golden {
namespace {

CaseDifference exit_code(std::size_t id, std::string name, std::string golden, std::string observed) {
  return CaseDifference{id, std::move(name), Difference{DifferenceKind::ExitCode, "g/" + golden, golden, observed}};
}

// The sections follow the report: by the place of each case among the reported
// ones (found by its id, not its name), a case's own sections in the order it
// noted them, cases the report never showed last.
TEST(DifferenceView, SectionsFollowTheOrderOfTheReport) {
  const std::vector<CaseDifference> noted = {
      exit_code(4, "golden_unreported", "4", "5"), exit_code(2, "golden_b", "1", "2"),
      exit_code(0, "golden_a", "0", "1"),          exit_code(2, "golden_b", "3", "4"),
      exit_code(7, "golden_a", "7", "8"),
  };
  const std::string expected =
      "golden difference in golden_a: g/7: exit code 7 expected, 8 observed\n"
      "golden difference in golden_b: g/1: exit code 1 expected, 2 observed\n"
      "golden difference in golden_b: g/3: exit code 3 expected, 4 observed\n"
      "golden difference in golden_a: g/0: exit code 0 expected, 1 observed\n"
      "golden difference in golden_unreported: g/4: exit code 4 expected, 5 observed\n";
  EXPECT_EQ(difference_view(noted, {7, 2, 0}, {}), expected);
  EXPECT_EQ(difference_view({}, {7, 2, 0}, {}), "");
}

// Each kind of difference opens with its own head line, then its view.
TEST(DifferenceView, EachKindHasItsHeadAndItsView) {
  const DifferenceColours colours{"<red>", "<green>", "</>"};
  const std::vector<CaseDifference> noted = {
      {0, "golden_list_empty", {DifferenceKind::Output, "tests/golden/quorl/list_empty.stdout", "", "\n"}},
      {1, "golden_stop_nonexistent", {DifferenceKind::Marker, "", "STOPPED:x", ""}},
  };
  EXPECT_EQ(difference_view(noted, {0, 1}, colours),
            "golden difference in golden_list_empty: tests/golden/quorl/list_empty.stdout (-) against standard "
            "output (+)\n" +
                byte_difference_view("", "\n", colours) +
                "golden difference in golden_stop_nonexistent: marker missing from standard error\n" +
                missing_marker_view("STOPPED:x", "", colours));
}

}  // namespace
}  // namespace golden
