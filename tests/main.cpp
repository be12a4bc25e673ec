// The golden_quorl program: the nine golden cases handed to the runner.
#include <span>

#include "runner/descriptor.h"
#include "runner/entry.h"

std::span<const golden::CaseDescriptor> golden_quorl_registry();

int main(int argc, char** argv) { return golden::run_entry(argc, argv, golden_quorl_registry()); }
