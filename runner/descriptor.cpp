/*
 * Picks a case's mode label by first match: an ignored case gets none, and a panic expectation
 * outranks both build flags.
 */
#include "runner/descriptor.h"

#include <variant>

namespace golden {

std::string_view mode_label(const CaseDescriptor& descriptor) {
  if (descriptor.ignore) return "";
  if (!std::holds_alternative<ShouldPanicNo>(descriptor.should_panic)) return "should panic";
  if (descriptor.expect_build_failure) return "compile fail";
  if (descriptor.build_only) return "compile";
  return "";
}

}  // namespace golden
