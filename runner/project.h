// Where the project lives: fixed when the program is built.
#pragma once

#include <filesystem>

namespace golden {

// The absolute project folder the program was built from (a Windows path in the
// Windows build).
std::filesystem::path project_root();

}  // namespace golden
