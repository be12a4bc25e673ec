// The 1,000 /bin/true cases as a program of the runner, for the comparison with
// the same cases under GoogleTest and CTest.
#include "bench/true_cases.h"
#include "program/entry.h"

int main(int argc, char** argv) {
  const auto registry = golden::bench::true_registry(golden::bench::kTrueCases);
  return golden::run_entry(argc, argv, registry);
}
