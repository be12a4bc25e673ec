/*
 * Identifies a folder by volume serial number and file index, read from an open handle, so that a
 * folder is recognised by what it is and not by its path.
 */
#include "platform/win32/folder_identity.h"

#include <cstdint>

#include "platform/win32/remove_dir.h"

namespace golden {

std::optional<FolderIdentity> win32::identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // Widened before the shift, as shifting a 32-bit DWORD by 32 is undefined; halves 1 and 2 give
  // 0x100000002.
  return FolderIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, std::nullopt};
}

bool win32::is_folder_made(HANDLE handle, const FolderIdentity& made) {
  const std::optional<FolderIdentity> now = identity_of(handle);
  return now && now->volume == made.volume && now->file == made.file;
}

IoResult<FolderIdentity> folder_identity(const std::filesystem::path& dir) {
  // Backup semantics let CreateFileW open a folder; the reparse-point flag opens a link itself,
  // not its target.
  const HANDLE folder =
      CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  FILE_ATTRIBUTE_TAG_INFO info{};
  IoResult<FolderIdentity> identity = fail(IoError::from_os(ERROR_DIRECTORY));
  if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &info, sizeof info)) {
    identity = fail(IoError::last_os_error());
  } else if (entry_step(info.FileAttributes, info.ReparseTag) == EntryStep::EnterFolder) {
    const std::optional<FolderIdentity> read = win32::identity_of(folder);
    identity = read ? IoResult<FolderIdentity>(*read) : fail(IoError::last_os_error());
  }
  // Closed only now, since CloseHandle could overwrite the last error read above.
  CloseHandle(folder);
  return identity;
}

}  // namespace golden
