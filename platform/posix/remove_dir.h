// The descriptors the folder removal keeps in reserve, and the source of the
// mount ids it tells mounts apart by (platform/posix/remove_dir.cpp).
#pragma once

namespace golden {

// Takes the reserve descriptors when they are not held. Called where folders
// that will need removing are created, so that the reserve exists before the
// descriptors can run out.
void keep_removal_reserve() noexcept;

// Where the removal takes an entry's mount id from. The first source the
// kernel serves is used; a lower one is chosen only to check the fallbacks on
// a kernel that has them all.
enum class MountIdSource {
  statx,        // statx's STATX_MNT_ID (Linux 5.8), else as file_handle
  file_handle,  // name_to_handle_at, else as device
  device,       // none: only a device of its own tells a mount
};
void use_mount_ids_from(MountIdSource source) noexcept;

}  // namespace golden
