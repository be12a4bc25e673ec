// The descriptor the folder removal keeps in reserve (platform/posix/remove_dir.cpp).
#pragma once

namespace golden {

// Takes the reserve descriptor when none is held. Called where folders that
// will need removing are created, so that the reserve exists before the
// descriptors can run out.
void keep_removal_reserve() noexcept;

}  // namespace golden
