#include "runner/project.h"

#include "text/path.h"

#ifndef GOLDEN_PROJECT_ROOT
#error "the build must hand the project root to this file"
#endif

namespace golden {

// The constant is UTF-8 whatever the narrow code page of the machine that runs
// the program.
std::filesystem::path project_root() { return path_from_utf8(GOLDEN_PROJECT_ROOT); }

}  // namespace golden
