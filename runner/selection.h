// Which cases take part in a run and in which order they start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "runner/descriptor.h"
#include "runner/options.h"

namespace golden {

struct OrderedCase {
  std::size_t id;  // 0-based position in the selected list
  CaseDescriptor descriptor;
};

struct OrderedCases {
  std::uint64_t filtered_out = 0;
  std::optional<std::uint64_t> seed;
  std::uint64_t selected = 0;
  std::vector<OrderedCase> plain;       // start order
  std::vector<OrderedCase> benchmarks;  // selected order
};

std::vector<CaseDescriptor> select_cases(const std::vector<CaseDescriptor>& registry, const RunOptions& options);

// Selection, benchmark conversion, padding attributes, seed and shuffle. Fails the
// runner's thread when a time-based seed is needed and the clock reads before 1970.
OrderedCases order_cases(const std::vector<CaseDescriptor>& registry, const RunOptions& options);

// The seeded shuffle of plain cases, in place.
void shuffle_cases(std::vector<OrderedCase>& cases, std::uint64_t seed);
// The name hash E over the cases in their current order.
std::uint64_t name_hash(const std::vector<OrderedCase>& cases);

}  // namespace golden
