// The process entry: parse, list or run, and settle the exit status.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "runner/descriptor.h"

namespace golden {

// `argc`/`argv` as main received them; returns the exit status (0 or 101) for main
// to return. Failures that end the process earlier do so themselves.
int run_entry(int argc, char** argv, std::span<const CaseDescriptor> registry);
// The same with the arguments already decoded to UTF-8 text.
int run_entry(const std::vector<std::string>& arguments, std::span<const CaseDescriptor> registry);

}  // namespace golden
