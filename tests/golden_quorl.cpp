// The nine golden cases (being written).
#include <span>

#include "runner/descriptor.h"

std::span<const golden::CaseDescriptor> golden_quorl_registry() { return {}; }
