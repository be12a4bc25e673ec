// The descriptors the folder removal keeps in reserve, the source of the mount
// ids it tells mounts apart by, and the points where a test may act during a
// removal (platform/posix/remove_dir.cpp).
#pragma once

namespace golden {

// Takes the reserve descriptors when they are not held. Called where folders
// that will need removing are created, so that the reserve exists before the
// descriptors can run out.
void keep_removal_reserve() noexcept;

// Where the removal takes an entry's mount id from. The first source the
// system serves is used; a lower one is chosen only to check the fallbacks on
// a system that has them all.
enum class MountIdSource {
  statx,        // statx's STATX_MNT_ID (Linux 5.8), else as file_handle
  file_handle,  // name_to_handle_at, else as mount_table
  mount_table,  // none: the mount points that /proc/self/mountinfo lists, else as device
  device,       // none at all: only a device of its own tells a mount
};
void use_mount_ids_from(MountIdSource source) noexcept;

// Where a tool at work in a home may act while the home is removed, for tests
// that stage such a tool deterministically.
enum class RemovalPoint {
  listed,        // a folder's entries were read; `dir_fd` is the folder, `name` empty
  mode_checked,  // a folder to be given its owner's rights back was checked and is
                 // about to be changed; `dir_fd` is its parent, `name` its name
                 // (for the home: AT_FDCWD and its path)
};
using RemovalHook = void (*)(RemovalPoint point, int dir_fd, const char* name);
// Called at every such point from now on (none: no hook).
void watch_removals(RemovalHook hook) noexcept;

}  // namespace golden
