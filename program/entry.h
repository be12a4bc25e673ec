// The process entry: parse, list or run, and settle the exit status.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runner/descriptor.h"
#include "runner/execution.h"

namespace golden {

// `argc`/`argv` as main received them; returns the exit status (0 or 101) for main
// to return. Failures that end the process earlier do so themselves. The runner's
// variables are read once, here, and the failure reports set up: call it on the
// main thread, before any other thread starts. `seams` are for programs that
// stage what a real system does rarely (a case thread refused).
int run_entry(int argc, char** argv, std::span<const CaseDescriptor> registry, const ExecutionSeams& seams = {});
// The same with the arguments already decoded to UTF-8 text.
int run_entry(const std::vector<std::string>& arguments, std::span<const CaseDescriptor> registry,
              const ExecutionSeams& seams = {});

}  // namespace golden
