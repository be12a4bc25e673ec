// Removal of a folder tree that never reaches outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/io_error.h"

namespace golden {

// What a folder is, apart from its name: the file system's own numbers for it
// (device and inode, on Windows the volume's serial number and the file index)
// and, on Linux, the mount it lies on where the system tells. Taken when a
// folder is made, so that its removal later walks that folder and no other that
// has taken its name since (another folder renamed into its place, a mount over it).
struct FolderIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::optional<std::uint64_t> mount;
};

// The identity of the folder at `dir` itself (a link there is not followed).
IoResult<FolderIdentity> folder_identity(const std::filesystem::path& dir);

// Removes the folder with everything in it, as far as it can: a link inside is
// removed as a link, never followed, so nothing outside the folder changes; a
// read-only entry or a folder its owner made unwritable inside is removed all
// the same. True when the folder is gone (or was never there); a failure is
// otherwise only in the answer.
bool remove_dir_all_quietly(const std::filesystem::path& dir) noexcept;

// The same, starting only from the folder `identity` names: where `dir` shows
// anything else (or a folder on another mount), nothing is touched and the
// answer is false.
bool remove_dir_all_quietly(const std::filesystem::path& dir, const FolderIdentity& identity) noexcept;

}  // namespace golden
