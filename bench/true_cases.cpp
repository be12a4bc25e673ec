/*
 * Starts /bin/true and turns the result into a case's verdict, where nullopt means a pass and a
 * string is the failure message. The registry gives that one function to each of its descriptors,
 * so its cases differ only in name and in the end column derived from it.
 */
#include "bench/true_cases.h"

#include <cstdio>

#include "platform/process.h"

namespace golden::bench {

std::optional<std::string> run_true_once() {
  auto output = Command("/bin/true").output();
  if (!output) return "/bin/true: " + output.error().display();
  if (!output->status.success()) return std::string("/bin/true did not succeed");
  return std::nullopt;
}

std::vector<CaseDescriptor> true_registry(std::size_t count) {
  std::vector<CaseDescriptor> cases;
  cases.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "true_%04zu", i);
    CaseDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = "bench\\true_cases.cpp";
    descriptor.start_line = 1;
    descriptor.start_col = 1;
    descriptor.end_line = 1;
    // One past the name's last character: "true_0000" has 9, giving 10.
    descriptor.end_col = 1 + descriptor.name.size();
    descriptor.case_kind = CaseKind::Integration;
    descriptor.function_kind = FunctionKind::StaticCase;
    descriptor.run = &run_true_once;
    cases.push_back(std::move(descriptor));
  }
  return cases;
}

}  // namespace golden::bench
