// A Windows folder's identity (platform/remove_dir.h), read from a handle of it.
#pragma once

#include <windows.h>

#include <optional>

#include "platform/remove_dir.h"

namespace golden::win32 {

// What the open entry is, as the identity of a folder records it; nothing
// matches the empty answer of a call that failed.
std::optional<FolderIdentity> identity_of(HANDLE handle);

// Whether the open entry is the folder `made` names.
bool is_folder_made(HANDLE handle, const FolderIdentity& made);

}  // namespace golden::win32
