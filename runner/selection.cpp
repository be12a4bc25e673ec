/*
 * Turns the registry into the lists a run starts from. order_cases filters through select_cases,
 * settles each case's kind and padding, numbers the cases, splits benchmarks from plain cases and
 * shuffles the plain ones if there is a seed. The shuffle depends only on the seed and on the
 * names, paddings and order of the plain cases, so the same selection and seed give the same order
 * again.
 */
#include "runner/selection.h"

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "runner/failure.h"
#include "runner/siphash.h"

namespace golden {

namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
  // Without exact, a pattern matches anywhere in the name, so an empty pattern matches every name;
  // with exact it matches only an empty name.
  return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  for (const std::string& pattern : patterns) {
    if (matches(name, pattern, exact)) return true;
  }
  return false;
}

// Kinds that already run once come back unchanged, so applying this twice does no harm.
FunctionKind run_once_form(FunctionKind kind) {
  switch (kind) {
    case FunctionKind::StaticBenchmark: return FunctionKind::StaticBenchmarkAsCase;
    case FunctionKind::DynamicBenchmark: return FunctionKind::DynamicBenchmarkAsCase;
    case FunctionKind::StaticCase:
    case FunctionKind::StaticBenchmarkAsCase:
    case FunctionKind::DynamicCase:
    case FunctionKind::DynamicBenchmarkAsCase: return kind;
  }
  return kind;
}

// These numbers go into name_hash; changing one changes the order that a given seed produces.
std::uint64_t padding_code(NamePadding padding) {
  switch (padding) {
    case NamePadding::None: return 0;
    case NamePadding::PadOnRight: return 1;
  }
  return 0;
}

// Nanoseconds since 1970-01-01T00:00:00 UTC, modulo 2^64.
std::uint64_t time_based_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
  if (nanoseconds.count() < 0) {
    panic("Failed to get system time: the system clock reads before 1970-01-01T00:00:00 UTC",
          std::source_location::current());
  }
  return static_cast<std::uint64_t>(nanoseconds.count());
}

}  // namespace

std::vector<CaseDescriptor> select_cases(const std::vector<CaseDescriptor>& registry, const RunOptions& options) {
  std::vector<CaseDescriptor> selected;
  // Sized once: a registry of thousands would otherwise be copied again at every
  // growth, and held twice over while it is.
  selected.reserve(registry.size());
  for (const CaseDescriptor& descriptor : registry) {
    if (!options.filters.empty() && !matches_any(descriptor.name, options.filters, options.exact)) continue;
    // Skip is tested after the filters and wins over them: a name matching both is left out.
    if (!options.skip.empty() && matches_any(descriptor.name, options.skip, options.exact)) continue;
    if (options.exclude_should_panic && !std::holds_alternative<ShouldPanicNo>(descriptor.should_panic)) {
      continue;
    }
    switch (options.ignored_mode) {
      case IgnoredMode::Normal: selected.push_back(descriptor); break;
      case IgnoredMode::Include:
        selected.push_back(descriptor);
        // Clears the flag on the copy in the list; the registry keeps its own.
        selected.back().ignore = false;
        break;
      case IgnoredMode::Only:
        if (descriptor.ignore) {
          selected.push_back(descriptor);
          selected.back().ignore = false;
        }
        break;
    }
  }
  return selected;
}

OrderedCases order_cases(const std::vector<CaseDescriptor>& registry, const RunOptions& options) {
  std::vector<CaseDescriptor> selected = select_cases(registry, options);
  for (CaseDescriptor& descriptor : selected) {
    if (!options.run_benchmarks) descriptor.function_kind = run_once_form(descriptor.function_kind);
    // Set after the conversion above, because padding follows the final kind and is part of the
    // hash.
    descriptor.padding = is_benchmark(descriptor.function_kind) ? NamePadding::PadOnRight : NamePadding::None;
  }

  OrderedCases ordered;
  // Counts whatever select_cases dropped, for any reason: 10 registered and 7 selected give 3.
  ordered.filtered_out = static_cast<std::uint64_t>(registry.size()) - static_cast<std::uint64_t>(selected.size());
  ordered.selected = selected.size();
  // An explicit seed comes first, so the clock is read only when a shuffle was asked for without
  // one.
  if (options.shuffle_seed) {
    ordered.seed = options.shuffle_seed;
  } else if (options.shuffle) {
    ordered.seed = time_based_seed();
  }

  ordered.plain.reserve(selected.size());
  for (std::size_t id = 0; id < selected.size(); ++id) {
    // The id is fixed before the split and the shuffle, so it still tells the position in the
    // selected list afterwards.
    OrderedCase entry{id, std::move(selected[id])};
    if (is_benchmark(entry.descriptor.function_kind)) {
      ordered.benchmarks.push_back(std::move(entry));
    } else {
      ordered.plain.push_back(std::move(entry));
    }
  }
  if (ordered.seed) shuffle_cases(ordered.plain, *ordered.seed);
  return ordered;
}

std::uint64_t name_hash(const std::vector<OrderedCase>& cases) {
  SipHasher13 hasher;
  hasher.write_u64(cases.size());
  for (const OrderedCase& entry : cases) {
    // The layout is fixed: seeds printed by earlier runs must keep giving the same order.
    hasher.write_u64(2);
    hasher.write(entry.descriptor.name);
    // Marks where the name ends, so its bytes do not run into the padding code that follows.
    hasher.write_u8(0xff);
    hasher.write_u64(padding_code(entry.descriptor.padding));
  }
  return hasher.finish();
}

void shuffle_cases(std::vector<OrderedCase>& cases, std::uint64_t seed) {
  // Taken once before any swap, since the hash depends on the current order.
  const std::uint64_t names = name_hash(cases);
  const std::size_t count = cases.size();
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    SipHasher13 hasher;
    hasher.write_u64(state);
    hasher.write_u64(names);
    state = hasher.finish();
    // Picks from the places not yet settled: with count 5 and i 2, state % 3 puts j between 2 and
    // 4. At the last i the divisor is 1, so the case stays where it is.
    const std::size_t j = i + static_cast<std::size_t>(state % (count - i));
    std::swap(cases[i], cases[j]);
  }
}

}  // namespace golden
