// Removal of a folder tree that never reaches outside it.
#pragma once

#include <filesystem>

namespace golden {

// Removes the folder with everything in it, as far as it can: a link inside is
// removed as a link, never followed, so nothing outside the folder changes; a
// read-only entry or a folder its owner made unwritable inside is removed all
// the same. True when the folder is gone (or was never there); a failure is
// otherwise only in the answer.
bool remove_dir_all_quietly(const std::filesystem::path& dir) noexcept;

}  // namespace golden
