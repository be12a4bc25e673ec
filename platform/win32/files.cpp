#include "platform/files.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/leftovers.h"
#include "platform/temp_dir.h"
#include "platform/win32/rewrite.h"
#include "platform/win32/wide.h"
#include "platform/win32/write_all.h"
#include "text/path.h"

namespace golden {

namespace {

HANDLE create_for_writing(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

IoResult<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  const HANDLE handle = create_for_writing(path);
  if (handle == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  return FileWriter(reinterpret_cast<std::intptr_t>(handle));
}

void FileWriter::close() noexcept {
  if (native_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kClosed;
}

IoResult<void> FileWriter::write(std::string_view bytes) {
  return win32::write_all(reinterpret_cast<HANDLE>(native_), bytes);
}

IoResult<std::string> read_file(const std::filesystem::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  std::string bytes;
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      const IoError error = IoError::last_os_error();
      CloseHandle(file);
      return fail(error);
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = create_for_writing(path);
  if (file == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
  if (auto written = win32::write_all(file, bytes); !written) {
    CloseHandle(file);
    return written;
  }
  if (!CloseHandle(file)) return fail(IoError::last_os_error());
  return {};
}

namespace {

// The file a rewrite of a path replaces, and what it was.
struct Replaced {
  std::filesystem::path path;  // where links lead: the file itself
  bool exists = false;         // a file (not a folder) stands there
  DWORD attributes = 0;
};

// The attributes SetFileAttributesW takes; the others follow from how the file
// was made.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// As many links as the system follows in one path.
constexpr int kMostLinks = 63;

bool not_there(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

class OpenFile {
 public:
  explicit OpenFile(HANDLE handle) : handle_(handle) {}
  ~OpenFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// A symbolic link's reparse data, as FSCTL_GET_REPARSE_POINT gives it.
struct SymbolicLinkHeader {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  DWORD flags;
};

IoResult<std::optional<win32::LinkTarget>> read_link_from_system(const std::filesystem::path& path) {
  const OpenFile link(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!link.valid()) {
    const DWORD code = GetLastError();
    if (not_there(code)) return std::nullopt;
    return fail(failed_call("CreateFileW", IoError::from_os(static_cast<int>(code))));
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return fail(failed_call("GetFileInformationByHandleEx", IoError::last_os_error()));
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 || tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) {
    return std::nullopt;
  }
  std::string data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, '\0');
  DWORD got = 0;
  if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                       &got, nullptr)) {
    return fail(failed_call("DeviceIoControl", IoError::last_os_error()));
  }
  SymbolicLinkHeader header{};
  if (got < sizeof header) return fail(failed_call("DeviceIoControl", IoError::from_os(ERROR_INVALID_REPARSE_DATA)));
  std::memcpy(&header, data.data(), sizeof header);
  const auto name = [&](WORD offset, WORD length) {
    std::wstring text(length / sizeof(wchar_t), L'\0');
    if (sizeof header + offset + length <= got) std::memcpy(text.data(), data.data() + sizeof header + offset, length);
    return text;
  };
  std::wstring target = name(header.print_offset, header.print_length);
  if (target.empty()) {
    target = name(header.substitute_offset, header.substitute_length);
    if (target.starts_with(L"\\??\\")) target.erase(0, 4);
  }
  return win32::LinkTarget{std::move(target), (header.flags & SYMLINK_FLAG_RELATIVE) != 0};
}

BOOL replace_file_by_system(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
  return ReplaceFileW(replaced, replacement, backup, 0, nullptr, nullptr);
}

std::atomic<win32::ReadLink> read_link_step{nullptr};
std::atomic<win32::ReplaceFile> replace_step{nullptr};

// Where the chain of symbolic links that starts at `path` ends: the file a
// rewrite replaces, so that the links stay and the file they lead to (the one
// a reader of `path` sees) gets the new bytes, also when it is not there yet (a
// link that names a missing file). A link's relative target counts from the
// link's own folder, "..\" taken as the system takes it, by name.
IoResult<std::filesystem::path> link_target(const std::filesystem::path& path) {
  const win32::ReadLink read = read_link_step.load() != nullptr ? read_link_step.load() : &read_link_from_system;
  std::filesystem::path current = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    const auto link = read(current);
    if (!link) return fail(link.error());
    if (!*link) return current;
    const std::filesystem::path named((*link)->target);
    current = ((*link)->relative ? current.parent_path() / named : named).lexically_normal();
  }
  return fail(failed_call("DeviceIoControl", IoError::from_os(ERROR_CANT_RESOLVE_FILENAME)));
}

// What the system calls `path` (a folder) once every link and junction on the
// way is followed.
IoResult<std::filesystem::path> final_folder(const std::filesystem::path& folder) {
  const OpenFile open(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!open.valid()) return fail(failed_call("CreateFileW", IoError::last_os_error()));
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(open.get(), final_path.data(), static_cast<DWORD>(final_path.size()),
                                                   FILE_NAME_NORMALIZED);
    if (length == 0) return fail(failed_call("GetFinalPathNameByHandleW", IoError::last_os_error()));
    if (length < final_path.size()) {
      final_path.resize(length);
      std::filesystem::path named;
      named = std::move(final_path);
      return named;
    }
    final_path.resize(length);
  }
}

// Whether `file` lies inside `folder`, both final paths, whose names the
// system compares without regard to case.
bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
  };
  const auto [in_folder, in_file] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end(), same);
  return in_folder == folder.end() && in_file != file.end();
}

// Refuses `target` (where `path` leads) unless it lies inside `boundary`.
IoResult<void> check_boundary(const std::filesystem::path& path, const std::filesystem::path& target,
                              const std::filesystem::path& boundary) {
  const auto folder = final_folder(target.has_parent_path() ? target.parent_path() : path_from_utf8("."));
  if (!folder) return fail(folder.error());
  const std::filesystem::path location = *folder / target.filename();
  const auto inside = final_folder(boundary);
  if (!inside) return fail(inside.error());
  if (!lies_inside(location, *inside)) {
    return fail(detail::outside_refused(path, location, boundary));
  }
  return {};
}

// The file a rewrite of `path` replaces, opened for deletion too, as the
// replacement will be: a file that someone holds open without leave to delete
// it fails here, before any new file exists (some ReplaceFileW implementations
// leave a file of their own behind when they find that out).
IoResult<Replaced> replaced_file(const std::filesystem::path& path, const std::filesystem::path* boundary) {
  const auto target = link_target(path);
  if (!target) return fail(target.error());
  if (boundary != nullptr) {
    if (auto inside = check_boundary(path, *target, *boundary); !inside) return fail(inside.error());
  }
  const OpenFile file(CreateFileW(target->c_str(), FILE_READ_ATTRIBUTES | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    // Not there: a new file (or the missing file a link names), whose folder
    // the temporary file's creation checks.
    if (not_there(code)) return Replaced{*target};
    return fail(failed_call("CreateFileW", IoError::from_os(static_cast<int>(code))));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return fail(failed_call("GetFileInformationByHandle", IoError::last_os_error()));
  }
  Replaced replaced{*target, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0, info.dwFileAttributes};
  if (replaced.exists && info.nNumberOfLinks > 1) {
    return fail(detail::hard_links_refused(replaced.path, info.nNumberOfLinks));
  }
  return replaced;
}

bool present(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file to go that another process may hold for a moment (a scanner).
void discard(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 10 && !DeleteFileW(file.c_str()) && present(file); ++attempt)
    Sleep(10 << attempt / 3);
}

// Moves the new file into the place of the old one, which has left it; tried
// again for a moment when another process holds either.
bool move_into_place(const std::filesystem::path& temp, const std::filesystem::path& target) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    if (attempt == 9 || (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED)) return false;
    Sleep(10 << attempt / 3);
  }
}

// After a swap that failed with `code`: what the two names show decides, not
// the code, since systems differ in what each code leaves behind (without a
// backup name, error 1176 leaves the old file gone and 1177 under a name of the
// system's choosing; here the backup name is always ours). The new file takes
// the place the old one left, or the old one goes back to it; where neither
// can, nothing is deleted and the error says where the bytes are.
IoResult<void> after_failed_swap(const Replaced& replaced, const std::filesystem::path& temp,
                                 const std::filesystem::path& backup, DWORD code, DWORD attributes) {
  const IoError swap = failed_call("ReplaceFileW", IoError::from_os(static_cast<int>(code)));
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const bool aside = present(backup);
  if (present(replaced.path)) {
    // Untouched: a failed write like any other.
    if (aside) discard(backup);
    if (read_only) SetFileAttributesW(replaced.path.c_str(), attributes);
    discard(temp);
    return fail(swap);
  }
  if (move_into_place(temp, replaced.path)) {
    if (aside) discard(backup);
    SetFileAttributesW(replaced.path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
    return {};
  }
  if (aside && MoveFileExW(backup.c_str(), replaced.path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    if (read_only) SetFileAttributesW(replaced.path.c_str(), attributes);
    discard(temp);
    return fail(swap);
  }
  std::string kept = swap.display() + "; the new bytes are in " + path_display(temp);
  if (aside) kept += ", the old ones in " + path_display(backup);
  return fail(IoError::custom(swap.kind(), swap.debug(), std::move(kept)));
}

// Puts the written file in the old one's place. ReplaceFileW gives it the old
// file's security and attributes, but refuses a read-only file: that attribute
// is lifted for the swap (the file has no other names that would see it go)
// and set again on the result, or on the old file when the swap failed. The old
// file goes aside under a name of ours until the new one is in place.
IoResult<void> replace_with(const Replaced& replaced, const std::filesystem::path& temp) {
  if (!replaced.exists) {
    if (MoveFileExW(temp.c_str(), replaced.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    const IoError error = IoError::last_os_error();
    DeleteFileW(temp.c_str());
    return fail(failed_call("MoveFileExW", error));
  }
  const DWORD attributes = replaced.attributes & kSettableAttributes;
  const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only && !SetFileAttributesW(replaced.path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    const IoError error = IoError::last_os_error();
    DeleteFileW(temp.c_str());
    return fail(failed_call("SetFileAttributesW", error));
  }
  const std::filesystem::path backup =
      replaced.path.parent_path() /
      path_from_utf8(draw_temp_name("." + path_to_utf8(replaced.path.filename()) + ".old", 6));
  const win32::ReplaceFile replace = replace_step.load() != nullptr ? replace_step.load() : &replace_file_by_system;
  if (!replace(replaced.path.c_str(), temp.c_str(), backup.c_str())) {
    return after_failed_swap(replaced, temp, backup, GetLastError(), attributes);
  }
  discard(backup);
  // Again, whatever ReplaceFileW carried over: not every system carries them all.
  if (!SetFileAttributesW(replaced.path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    return fail(failed_call("SetFileAttributesW", IoError::last_os_error()));
  }
  return {};
}

}  // namespace

void win32::use_rewrite_steps(ReadLink read_link, ReplaceFile replace) noexcept {
  read_link_step.store(read_link);
  replace_step.store(replace);
}

IoResult<void> detail::write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                             const std::filesystem::path* boundary,
                                             const std::function<void()>& written) {
  const auto replaced = replaced_file(path, boundary);
  if (!replaced) return fail(replaced.error());
  const std::filesystem::path& target = replaced->path;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : path_from_utf8(".");
  // Named after the file it replaces, so that one left by a power cut says where
  // it came from.
  const std::string prefix = "." + path_to_utf8(target.filename()) + ".tmp";
  std::filesystem::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  while (file == INVALID_HANDLE_VALUE) {
    temp = folder / path_from_utf8(draw_temp_name(prefix, 6));
    // Shared for deletion only: the clean-up of an early end may remove it while
    // it is being written.
    const auto created = create_recorded_file(temp, [&]() -> IoResult<void> {
      file = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
      if (file == INVALID_HANDLE_VALUE) return fail(IoError::last_os_error());
      return {};
    });
    if (!created && created.error().os_code() != ERROR_FILE_EXISTS) {
      return fail(failed_call("CreateFileW", created.error()));
    }
  }
  const auto give_up = [&](std::string_view call, const IoError& error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    (void)settle_recorded_file(temp, [&]() -> IoResult<void> {
      DeleteFileW(temp.c_str());
      return {};
    });
    return fail(failed_call(call, error));
  };
  if (auto wrote = win32::write_all(file, bytes); !wrote) return give_up("WriteFile", wrote.error());
  if (written) written();
  if (!FlushFileBuffers(file)) return give_up("FlushFileBuffers", IoError::last_os_error());
  const HANDLE closing = file;
  file = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return give_up("CloseHandle", IoError::last_os_error());
  return settle_recorded_file(temp, [&]() -> IoResult<void> { return replace_with(*replaced, temp); });
}

namespace {

// The end of a failed CreateDirectoryW: a folder already there is what was asked for.
IoResult<void> existing_folder_or(const std::filesystem::path& dir, DWORD code) {
  if (code == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return fail(IoError::from_os(static_cast<int>(code)));
}

}  // namespace

IoResult<void> create_dir_all(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD code = GetLastError();
  if (code == ERROR_PATH_NOT_FOUND && dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto parent = create_dir_all(dir.parent_path()); !parent) return parent;
    if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
    code = GetLastError();
  }
  return existing_folder_or(dir, code);
}

IoResult<void> create_dir(const std::filesystem::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  return existing_folder_or(dir, GetLastError());
}

std::string path_display(const std::filesystem::path& path) { return win32::narrow_lossy(path.native()); }

}  // namespace golden
