// --list: the selected cases instead of a run.
#pragma once

#include <vector>

#include "platform/io_error.h"
#include "runner/descriptor.h"
#include "runner/options.h"

namespace golden {

IoResult<void> list_cases(const RunOptions& options, const std::vector<CaseDescriptor>& registry);

}  // namespace golden
