#include "runner/project.h"

#ifndef GOLDEN_PROJECT_ROOT
#error "the build must hand the project root to this file"
#endif

namespace golden {

std::filesystem::path project_root() { return std::filesystem::path(GOLDEN_PROJECT_ROOT); }

}  // namespace golden
