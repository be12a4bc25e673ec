/*
 * Checks how a registry of cases is narrowed and then put in running order, on small registries
 * built by hand. select_cases applies the filters, the skips, the should-panic exclusion and the
 * ignored modes; order_cases takes the same options and adds identifiers, counts, the split into
 * plain cases and benchmarks, and the seeded shuffle. The helpers build registries from bare names
 * and turn results back into names, so that an expectation reads as a list. The literal orders and
 * the literal hash pin exact results, so a change to the hashing or the shuffle shows up here.
 */
#include "runner/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/case_names.h"

namespace golden {
namespace {

using test_support::kExampleCaseNames;

// Sets only the name and the two kinds and leaves the other fields at their defaults; a test that
// needs an ignored, panicking or benchmark case changes the entry afterwards.
CaseDescriptor plain_case(const std::string& name) {
  CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.case_kind = CaseKind::Integration;
  descriptor.function_kind = FunctionKind::StaticCase;
  return descriptor;
}

// Keeps the order of `names`, so a name's position is its registry index; the tests below rely on
// that when they change registry[i].
std::vector<CaseDescriptor> registry_of(const std::vector<std::string>& names) {
  std::vector<CaseDescriptor> registry;
  for (const std::string& name : names) registry.push_back(plain_case(name));
  return registry;
}

std::vector<std::string> names_of(const std::vector<CaseDescriptor>& cases) {
  std::vector<std::string> names;
  for (const CaseDescriptor& descriptor : cases) names.push_back(descriptor.name);
  return names;
}

// Compares names alone; identifiers and padding need assertions of their own.
std::vector<std::string> names_of(const std::vector<OrderedCase>& cases) {
  std::vector<std::string> names;
  for (const OrderedCase& entry : cases) names.push_back(entry.descriptor.name);
  return names;
}

// Adds the prefix that the example names carry: "setup" becomes "golden_setup".
std::vector<std::string> prefixed(std::initializer_list<const char*> suffixes) {
  std::vector<std::string> names;
  for (const char* suffix : suffixes) names.push_back(std::string("golden_") + suffix);
  return names;
}

// One flag, `exact`, governs filters and skips alike. The example names all start with "golden_",
// so a bare suffix such as "setup" matches as a substring but not as a whole name.
TEST(SelectCases, FiltersSkipAndExactMatching) {
  struct Row {
    const char* what;
    std::vector<std::string> filters;
    std::vector<std::string> skip;
    bool exact;
    std::vector<std::string> expected;
  };
  // In "filter then skip", "stop" keeps stop_all and stop_nonexistent, and "all" then drops the
  // first. In "a filter matching twice", "golden" already takes all nine names, so the two that
  // "deliver" matches as well must not appear again.
  const std::vector<Row> rows = {
      {"no filter", {}, {}, false, kExampleCaseNames},
      {"substring filter", {"deliver"}, {}, false, prefixed({"deliver", "deliver_no_target"})},
      // Exact matching compares whole names, and no name is "deliver".
      {"exact filter that is not a whole name", {"deliver"}, {}, true, {}},
      {"exact filter with a whole name", {"golden_deliver"}, {}, true, prefixed({"deliver"})},
      {"filters are alternatives in registry order", {"stop_all", "setup"}, {}, false, prefixed({"setup", "stop_all"})},
      {"skip",
       {},
       {"empty"},
       false,
       prefixed({"deliver", "deliver_no_target", "setup", "stop_all", "stop_nonexistent", "unknown_cmd"})},
      {"filter then skip", {"stop"}, {"all"}, false, prefixed({"stop_nonexistent"})},
      {"exact skip drops nothing", {}, {"setup"}, true, kExampleCaseNames},
      {"substring skip",
       {},
       {"setup"},
       false,
       prefixed({"cleanup_session_empty", "deliver", "deliver_no_target", "list_empty", "session_resume_empty",
                 "stop_all", "stop_nonexistent", "unknown_cmd"})},
      {"several skips",
       {},
       {"deliver", "stop"},
       false,
       prefixed({"cleanup_session_empty", "list_empty", "session_resume_empty", "setup", "unknown_cmd"})},
      {"empty filter matches every name", {""}, {}, false, kExampleCaseNames},
      {"empty filter matches no name exactly", {""}, {}, true, {}},
      {"matching is case-sensitive", {"SETUP"}, {}, false, {}},
      {"a filter matching twice selects once", {"golden", "deliver"}, {}, false, kExampleCaseNames},
  };
  // The rows share this one registry, which stays const: a selection is a new list and leaves the
  // registry as it was.
  const std::vector<CaseDescriptor> registry = registry_of(kExampleCaseNames);
  for (const Row& row : rows) {
    RunOptions options;
    options.filters = row.filters;
    options.skip = row.skip;
    options.exact = row.exact;
    EXPECT_EQ(names_of(select_cases(registry, options)), row.expected) << row.what;
  }
}

// Each row checks two parallel lists, the names kept and the ignore flag each of them ends up
// with, because a mode can change the flag without changing the selection.
TEST(SelectCases, IgnoredModesAndShouldPanicExclusion) {
  std::vector<CaseDescriptor> registry = registry_of({"a_plain", "b_ignored", "c_panics", "d_ignored_panics"});
  // The four entries cover the combinations: 0 is plain, 1 ignored, 2 should panic, 3 both. Both
  // forms of should-panic appear, with and without a text, and the exclusion has to drop either.
  registry[1].ignore = true;
  registry[1].ignore_message = "slow";
  registry[2].should_panic = ShouldPanicYes{};
  registry[3].ignore = true;
  registry[3].should_panic = ShouldPanicWithText{"boom"};

  struct Row {
    const char* what;
    IgnoredMode mode;
    bool exclude_should_panic;
    std::vector<std::string> expected;
    std::vector<bool> ignore_flags;
  };
  // In the last row the exclusion removes entries 2 and 3 and Only removes the plain entry 0,
  // which leaves b_ignored with its flag cleared so that it will run.
  const std::vector<Row> rows = {
      {"normal keeps ignored cases marked",
       IgnoredMode::Normal,
       false,
       {"a_plain", "b_ignored", "c_panics", "d_ignored_panics"},
       {false, true, false, true}},
      {"include clears every ignore flag",
       IgnoredMode::Include,
       false,
       {"a_plain", "b_ignored", "c_panics", "d_ignored_panics"},
       {false, false, false, false}},
      {"only keeps the ignored ones and clears their flag",
       IgnoredMode::Only,
       false,
       {"b_ignored", "d_ignored_panics"},
       {false, false}},
      {"exclude should-panic", IgnoredMode::Normal, true, {"a_plain", "b_ignored"}, {false, true}},
      {"exclude should-panic before only", IgnoredMode::Only, true, {"b_ignored"}, {false}},
  };
  for (const Row& row : rows) {
    RunOptions options;
    options.ignored_mode = row.mode;
    options.exclude_should_panic = row.exclude_should_panic;
    const std::vector<CaseDescriptor> selected = select_cases(registry, options);
    EXPECT_EQ(names_of(selected), row.expected) << row.what;
    std::vector<bool> flags;
    for (const CaseDescriptor& descriptor : selected) flags.push_back(descriptor.ignore);
    EXPECT_EQ(flags, row.ignore_flags) << row.what;
  }
  // Nothing but the ignore flag is touched.
  RunOptions include;
  include.ignored_mode = IgnoredMode::Include;
  // Include keeps all four cases in registry order, so index 1 is still b_ignored.
  EXPECT_EQ(select_cases(registry, include)[1].ignore_message, std::optional<std::string>("slow"));
}

// Identifiers are given after the selection: with the two "deliver" names skipped, the seven
// remaining cases are numbered 0 to 6 without gaps, whatever their registry index was.
TEST(OrderCases, WithoutSeedKeepsRegistryOrderAndNumbersCases) {
  RunOptions options;
  options.skip = {"deliver"};
  const OrderedCases ordered = order_cases(registry_of(kExampleCaseNames), options);
  EXPECT_EQ(ordered.filtered_out, 2u);
  EXPECT_EQ(ordered.selected, 7u);
  EXPECT_FALSE(ordered.seed.has_value());
  EXPECT_TRUE(ordered.benchmarks.empty());
  // Stops the test on a wrong size, since the loop and front() below need a filled list.
  ASSERT_EQ(ordered.plain.size(), 7u);
  for (std::size_t i = 0; i < ordered.plain.size(); ++i) {
    EXPECT_EQ(ordered.plain[i].id, i);
    EXPECT_EQ(ordered.plain[i].descriptor.padding, NamePadding::None);
  }
  EXPECT_EQ(ordered.plain.front().descriptor.name, "golden_cleanup_session_empty");
}

// The same value is expected in runner/siphash_test.cpp, where the hashed layout is written out by
// hand; together the two tests tie name_hash to that layout. Without a seed the names are hashed
// in registry order.
TEST(OrderCases, NameHashOfTheNineCases) {
  RunOptions options;
  EXPECT_EQ(name_hash(order_cases(registry_of(kExampleCaseNames), options).plain), 0x185b113ddc0652f1ULL);
}

TEST(OrderCases, SeedsGiveTheDocumentedOrders) {
  struct Row {
    std::uint64_t seed;
    std::vector<std::string> expected;
  };
  // Seed 0 is a real seed: it must shuffle and be reported back, not be taken for "no seed".
  const std::vector<Row> rows = {
      {0, prefixed({"deliver", "deliver_no_target", "list_empty", "setup", "unknown_cmd", "stop_nonexistent",
                    "session_resume_empty", "stop_all", "cleanup_session_empty"})},
      {1, prefixed({"setup", "session_resume_empty", "stop_all", "list_empty", "deliver", "cleanup_session_empty",
                    "unknown_cmd", "stop_nonexistent", "deliver_no_target"})},
  };
  for (const Row& row : rows) {
    RunOptions options;
    options.shuffle_seed = row.seed;
    const OrderedCases ordered = order_cases(registry_of(kExampleCaseNames), options);
    EXPECT_EQ(ordered.seed, std::optional<std::uint64_t>(row.seed));
    EXPECT_EQ(names_of(ordered.plain), row.expected) << "seed " << row.seed;
    // Each case keeps the identifier of its place in the selected list.
    for (const OrderedCase& entry : ordered.plain) {
      // The shuffle moves whole entries, so an identifier still leads to the case's place before
      // the shuffle.
      EXPECT_EQ(kExampleCaseNames.at(entry.id), entry.descriptor.name);
    }
    // The same seed and selection repeat the order.
    EXPECT_EQ(names_of(order_cases(registry_of(kExampleCaseNames), options).plain), row.expected);
  }
}

// Reaches the same four names by two ways, by filtering the nine and by registering just the four.
// Equal orders show that the dropped cases have no influence on the shuffle.
TEST(OrderCases, ShuffleDependsOnTheSelectedNamesOnly) {
  RunOptions filtered;
  filtered.filters = {"stop", "deliver"};
  filtered.shuffle_seed = 5;
  const OrderedCases from_registry = order_cases(registry_of(kExampleCaseNames), filtered);

  RunOptions plain;
  plain.shuffle_seed = 5;
  const OrderedCases alone =
      order_cases(registry_of(prefixed({"deliver", "deliver_no_target", "stop_all", "stop_nonexistent"})), plain);
  EXPECT_EQ(names_of(from_registry.plain), names_of(alone.plain));
  // Nine names less the four selected.
  EXPECT_EQ(from_registry.filtered_out, 5u);
}

// The smallest lists, where there is nothing to swap: the shuffle must leave them alone and not
// step outside them.
TEST(OrderCases, ShuffleOfZeroOrOneCase) {
  std::vector<OrderedCase> none;
  shuffle_cases(none, 42);
  EXPECT_TRUE(none.empty());

  std::vector<OrderedCase> one{{0, plain_case("golden_setup")}};
  // The seeds include both ends of the 64-bit range, 0 and all bits set.
  for (std::uint64_t seed : {0ULL, 1ULL, ~0ULL}) {
    shuffle_cases(one, seed);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].descriptor.name, "golden_setup");
  }
}

// A drawn seed differs from run to run, so no fixed order can be expected; the test feeds the
// reported seed back in and compares the two orders instead.
TEST(OrderCases, ShuffleFlagDrawsASeedAndAnExplicitSeedWins) {
  RunOptions options;
  options.shuffle = true;
  const OrderedCases drawn = order_cases(registry_of(kExampleCaseNames), options);
  // Must stop the test on failure, because the seed is dereferenced below.
  ASSERT_TRUE(drawn.seed.has_value());
  // The drawn seed reproduces the order it produced.
  RunOptions again;
  again.shuffle_seed = *drawn.seed;
  EXPECT_EQ(names_of(order_cases(registry_of(kExampleCaseNames), again).plain), names_of(drawn.plain));

  // `shuffle` is still set here, so both ways of asking for a shuffle are active at once.
  options.shuffle_seed = 1;
  EXPECT_EQ(order_cases(registry_of(kExampleCaseNames), options).seed, std::optional<std::uint64_t>(1));
}

// The same registry is ordered twice, first without and then with run_benchmarks, to show that the
// option decides which list a benchmark lands in.
TEST(OrderCases, BenchmarksAreConvertedPaddedAndNeverShuffled) {
  std::vector<CaseDescriptor> registry = registry_of({"a", "b_bench", "c", "d_bench", "e", "f"});
  // The benchmarks sit at 1 and 3, between plain cases, so that the identifiers checked below
  // reveal whether the numbering happens before the split.
  registry[1].function_kind = FunctionKind::StaticBenchmark;
  registry[3].function_kind = FunctionKind::StaticBenchmark;

  // Without --bench a benchmark runs once as a plain case, unpadded, and may be shuffled.
  RunOptions tests_only;
  const OrderedCases converted = order_cases(registry, tests_only);
  EXPECT_TRUE(converted.benchmarks.empty());
  ASSERT_EQ(converted.plain.size(), 6u);
  // No seed is set, so the list is in registry order and index 1 is b_bench.
  EXPECT_EQ(converted.plain[1].descriptor.function_kind, FunctionKind::StaticBenchmarkAsCase);
  EXPECT_EQ(converted.plain[1].descriptor.padding, NamePadding::None);

  RunOptions benches;
  benches.run_benchmarks = true;
  benches.shuffle_seed = 3;
  const OrderedCases kept = order_cases(registry, benches);
  // The benchmarks stay in registry order although a seed is set, and they keep the identifiers 1
  // and 3 from the joint numbering.
  ASSERT_EQ(kept.benchmarks.size(), 2u);
  EXPECT_EQ(kept.benchmarks[0].id, 1u);
  EXPECT_EQ(kept.benchmarks[0].descriptor.name, "b_bench");
  EXPECT_EQ(kept.benchmarks[0].descriptor.padding, NamePadding::PadOnRight);
  EXPECT_EQ(kept.benchmarks[1].id, 3u);
  EXPECT_EQ(kept.benchmarks[1].descriptor.function_kind, FunctionKind::StaticBenchmark);
  // Counts both lists: four plain cases and two benchmarks.
  EXPECT_EQ(kept.selected, 6u);

  // The plain cases are shuffled as a list of their own.
  std::vector<OrderedCase> plain_only;
  // Rebuilds the plain list by hand with the identifiers it has after the split, 0, 2, 4 and 5,
  // and shuffles it with the same seed; an order that depended on the benchmarks would differ.
  for (std::size_t id : {0u, 2u, 4u, 5u}) plain_only.push_back({id, registry[id]});
  shuffle_cases(plain_only, 3);
  EXPECT_EQ(names_of(kept.plain), names_of(plain_only));
}

}  // namespace
}  // namespace golden
