// The one place the tests' pattern matching is compiled (regex_instances.h).
#define GOLDEN_REGEX_INSTANCES_HERE
#include "testing/regex_instances.h"

#ifdef GOLDEN_REGEX_INSTANCES_KNOWN
namespace std {
GOLDEN_REGEX_INSTANCES()
}  // namespace std
#endif
