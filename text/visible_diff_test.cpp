#include "text/visible_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "testing/read_file.h"
#include "text/visible_diff_cases.h"

namespace golden {
namespace {

using test_support::diff_pairs;
using test_support::marker_cases;

// The stored views of one file, by the name of the pair that gives each.
std::map<std::string, std::string> stored_views(std::string_view file) {
  const std::filesystem::path path = std::filesystem::path(GOLDEN_SOURCE_DIR) / "text" / "testdata" / file;
  const std::string text = test_support::read_file(path);
  std::map<std::string, std::string> views;
  std::string* current = nullptr;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + at, end - at);
    if (line.starts_with("=== ")) {
      current = &views[std::string(line.substr(4, line.size() - 5))];
    } else if (current != nullptr) {
      current->append(line);
    }
    at = end;
  }
  return views;
}

void expect_stored(const std::map<std::string, std::string>& stored, const std::string& name, const std::string& view) {
  const auto found = stored.find(name);
  ASSERT_NE(found, stored.end()) << "no stored view for " << name;
  EXPECT_EQ(found->second, view) << name;
}

// Each kind of byte that could hide (and a literal backslash-r beside a CR)
// renders exactly as stored, without colour and with it.
TEST(VisibleDiff, EveryKindOfByteShowsAsStored) {
  for (const auto& [file, colours] : {std::pair{"visible_diff.txt", DifferenceColours{}},
                                      std::pair{"visible_diff_colour.txt", test_support::test_colours()}}) {
    const auto stored = stored_views(file);
    std::size_t tables = 0;
    for (const auto& pair : diff_pairs()) {
      expect_stored(stored, pair.name, byte_difference_view(pair.golden, pair.observed, colours));
      ++tables;
    }
    for (const auto& marker : marker_cases()) {
      expect_stored(stored, marker.name, missing_marker_view(marker.marker, marker.captured, colours));
      ++tables;
    }
    EXPECT_EQ(stored.size(), tables) << file << " holds views of pairs that are gone";
  }
}

// The colours add sequences around rows and change nothing else: taking them
// out gives the view without colour.
TEST(VisibleDiff, ColourOnlyWrapsRows) {
  const DifferenceColours colours = test_support::test_colours();
  auto strip = [&](std::string text) {
    for (const std::string& sequence : {colours.removed, colours.added, colours.reset}) {
      for (std::size_t at = text.find(sequence); at != std::string::npos; at = text.find(sequence, at)) {
        text.erase(at, sequence.size());
      }
    }
    return text;
  };
  for (const auto& pair : diff_pairs()) {
    EXPECT_EQ(strip(byte_difference_view(pair.golden, pair.observed, colours)),
              byte_difference_view(pair.golden, pair.observed, {}))
        << pair.name;
  }
}

// Sides named otherwise (two attempts of a case) change the words that name
// them, in every kind of view and in nothing else.
TEST(VisibleDiff, NamedSidesChangeOnlyTheirNames) {
  ViewSides sides;
  sides.removed = ViewSide{"attempt 1", ViewSide::Wording::Name};
  sides.added = ViewSide{"attempt 3", ViewSide::Wording::Name};
  const std::regex sizes(R"(\(golden ([0-9]+ bytes?), observed ([0-9]+ bytes?)\)\n)");
  const std::regex rest(R"(\(([0-9]+) golden (bytes?) and ([0-9]+) observed (bytes?) after)");
  // And bytes that are not text, longer than a hex view shows.
  std::vector<test_support::DiffPair> pairs = diff_pairs();
  std::string bytes(2048, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string other = bytes;
  other[700] = static_cast<char>(other[700] ^ 0x5A);
  pairs.push_back({"long bytes", bytes, other.substr(0, 1800)});
  std::size_t hex_views = 0;
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.name);
    std::string expected = byte_difference_view(pair.golden, pair.observed, {});
    hex_views += expected.find(" after these left out)") != std::string::npos ? 1 : 0;
    expected = std::regex_replace(expected, sizes, "(attempt 1: $1, attempt 3: $2)\n");
    expected = std::regex_replace(expected, rest, "($1 $2 of attempt 1 and $3 $4 of attempt 3 after");
    expected = std::regex_replace(expected, std::regex(R"(\\ golden ends)"), "\\ attempt 1 ends");
    expected = std::regex_replace(expected, std::regex(R"(\\ observed ends)"), "\\ attempt 3 ends");
    EXPECT_EQ(byte_difference_view(pair.golden, pair.observed, {}, ViewLimits{}, sides), expected);
  }
  EXPECT_GT(hex_views, 0u) << "no pair gives a hex view";
}

std::size_t line_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Two 10 MiB outputs that differ in one byte: a short view that still shows the
// byte, as text and as bytes that are not text.
TEST(VisibleDiff, LargeOutputsDifferingInOneByteGiveAShortView) {
  constexpr std::size_t kSize = 10 << 20;
  std::string text;
  text.reserve(kSize);
  for (std::size_t line = 0; text.size() < kSize; ++line) text += "row " + std::to_string(line) + " of the listing\n";
  std::string changed = text;
  changed[kSize / 2] = changed[kSize / 2] == 'x' ? 'y' : 'x';
  const std::string view = byte_difference_view(text, changed, {});
  EXPECT_LE(line_count(view), 40u) << view;
  EXPECT_NE(view.find("same lines left out"), std::string::npos) << view;
  EXPECT_NE(view.find(std::string(1, changed[kSize / 2])), std::string::npos) << view;

  std::string bytes(kSize, '\0');
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string other = bytes;
  other[kSize / 3] = static_cast<char>(other[kSize / 3] ^ 0x5A);
  const std::string hex = byte_difference_view(bytes, other, {});
  EXPECT_LE(line_count(hex), 40u) << hex;
  EXPECT_NE(hex.find("byte offset " + std::to_string(kSize / 3)), std::string::npos) << hex;
  EXPECT_NE(hex.find("after these left out"), std::string::npos) << hex;

  // One line of 10 MiB: a window around the difference.
  std::string wide(kSize, 'a');
  std::string wide_changed = wide;
  wide_changed[kSize - 100] = 'b';
  const std::string window = byte_difference_view(wide, wide_changed, {});
  EXPECT_LE(line_count(window), 40u);
  EXPECT_LE(window.size(), 1000u) << window.substr(0, 1000);
  EXPECT_NE(window.find('b'), std::string::npos) << window.substr(0, 1000);
}

// Many scattered changes are cut, and the cut says how much it left out.
TEST(VisibleDiff, ManyChangesAreCutAndCounted) {
  std::string golden;
  std::string observed;
  for (int i = 0; i < 400; ++i) {
    golden += "line " + std::to_string(i) + "\n";
    observed += "line " + std::to_string(i) + (i % 10 == 0 ? " changed" : "") + "\n";
  }
  const std::string view = byte_difference_view(golden, observed, {});
  EXPECT_LE(line_count(view), 40u) << view;
  EXPECT_NE(view.find("(the rest left out: "), std::string::npos) << view;
  // 40 lines changed on each side: those shown and those the cut counts add up.
  std::size_t removed_rows = 0;
  for (std::size_t at = view.find("\n- "); at != std::string::npos; at = view.find("\n- ", at + 1)) ++removed_rows;
  const std::regex rest("\\(the rest left out: ([0-9]+) removed lines and ([0-9]+) added lines\\)");
  std::smatch counts;
  ASSERT_TRUE(std::regex_search(view, counts, rest)) << view;
  EXPECT_EQ(removed_rows + std::stoul(counts[1].str()), 40u) << view;
  EXPECT_EQ(counts[1].str(), counts[2].str()) << view;
}

}  // namespace
}  // namespace golden
