// Removal of a folder tree that never leaves it. An entry with a reparse point
// (a junction, a symbolic link to a folder or a file, any other tag) is removed
// as itself and never entered, so the folder it names stays whole; read-only
// entries are removed all the same; and since indexers and scanners hold
// handles for a moment, a sharing violation or a delete still pending is tried
// again for a bounded time.
//
// Every entry is deleted through a handle of its own, and only once the
// handle's final path shows that it is the entry itself: a system that opens
// what a link names although asked for the link (Wine does, for the links of
// its host) would otherwise have us delete outside the folder.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/remove_dir.h"
#include "platform/win32/folder_identity.h"
#include "platform/win32/remove_dir.h"

namespace golden {

namespace {

// The values of the extended disposition (Windows 10 1809 and later), spelled
// out, since the headers offer them only to programs that require that version.
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadonly = 0x10;
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
  DWORD flags;
};

using Deadline = std::chrono::steady_clock::time_point;

bool is_gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// What another process holding the entry for a moment answers.
bool is_passing(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING;
}

// One removal's surroundings and the time it may take, for the whole tree.
struct Walk {
  RemovalSurroundings& surroundings;
  Deadline deadline;
};

// Runs `attempt` until it succeeds, fails for good, or the deadline passes
// while another process holds the entry; `passing` says which errors are worth
// waiting out.
template <typename Attempt, typename Passing>
bool with_retry(const Walk& walk, Attempt attempt, Passing passing) {
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(100))) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!passing(error) || walk.surroundings.now() >= walk.deadline) {
      // The caller reads the attempt's error.
      SetLastError(error);
      return false;
    }
    walk.surroundings.pause(pause);
  }
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The entry itself, never what a reparse point names (where the system honours
// the request); a folder to be entered also for listing its entries.
HANDLE open_entry(const std::wstring& path, bool listing) {
  return CreateFileW(path.c_str(),
                     DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (listing ? FILE_LIST_DIRECTORY : 0),
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool enters(DWORD attributes, DWORD reparse_tag) {
  switch (entry_step(attributes, reparse_tag)) {
    case EntryStep::EnterFolder: return true;
    case EntryStep::DeleteItself: return false;
  }
  return false;
}

// The full path the system gives the open entry ("\\?\C:\..."), empty when it
// gives none.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Whether the open entry has names besides this one, which share its attributes;
// unknown counts as yes.
bool has_other_names(HANDLE handle) {
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) return true;
  return !standard.Directory && standard.NumberOfLinks > 1;
}

// Marks the open entry for deletion. The extended request removes the name at
// once, also while others hold the entry, and ignores the read-only attribute;
// systems before Windows 10 1809, and file systems without it, refuse it, and
// then the classic request (what DeleteFileW and RemoveDirectoryW do) follows,
// once the read-only attribute is cleared. That attribute belongs to the file,
// not to the name: a file also linked from outside the home gets it back, so
// that the name outside keeps it.
bool mark_for_deletion(HANDLE handle, DWORD attributes) {
  DispositionEx extended{kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadonly};
  if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &extended, sizeof extended)) return true;
  FILE_BASIC_INFO before{};
  bool cleared = false;
  bool shared = false;
  if ((attributes & FILE_ATTRIBUTE_READONLY) &&
      GetFileInformationByHandleEx(handle, FileBasicInfo, &before, sizeof before)) {
    shared = has_other_names(handle);
    FILE_BASIC_INFO basic = before;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // Zero would mean "leave the attributes as they are".
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    cleared = SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO classic{TRUE};
  const bool marked = SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic);
  if (cleared && shared) {
    const DWORD error = GetLastError();
    SetFileInformationByHandle(handle, FileBasicInfo, &before, sizeof before);
    SetLastError(error);
  }
  return marked;
}

struct Entry {
  std::wstring name;
  DWORD attributes;
  DWORD reparse_tag;
};

// The folder's entries, read through its own handle (a search by path would
// want to share it without deletion); nothing when they cannot be read.
std::optional<std::vector<Entry>> list(HANDLE folder) {
  std::vector<Entry> entries;
  // On the heap: a case thread's stack may be as small as 64 KiB.
  std::vector<char> buffer(64 * 1024);
  while (
      GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    for (std::size_t offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      // A reparse point's tag stands where other entries keep the size of their
      // extended attributes.
      const DWORD tag = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
      if (name != L"." && name != L"..") entries.push_back({std::move(name), info->FileAttributes, tag});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
  if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return entries;
}

// A folder being emptied: its handle, held until it is deleted, the length of
// its path in the walk's path, and the entries still to go.
struct Folder {
  Handle handle;
  DWORD attributes;
  std::size_t path_length;
  std::vector<Entry> entries;
  std::size_t next = 0;
  bool emptied = true;
};

bool mark_when_free(HANDLE handle, DWORD attributes, const Walk& walk) {
  // A folder whose entries went the classic way stays "not empty" until their
  // last handles close.
  return with_retry(
      walk, [&] { return mark_for_deletion(handle, attributes); },
      [](DWORD error) { return is_passing(error) || error == ERROR_DIR_NOT_EMPTY; });
}

// Opens the entry at `path` (a final path), which the open entry's own final
// path must repeat; `attributes` and `reparse_tag` are those its folder's listing
// gave. A folder to enter goes onto `folders`; anything else is marked for
// deletion at once, and the answer says whether it went. No answer: the folder
// was entered.
// `expected`: for the home, what it was when it was made.
std::optional<bool> begin_removal(const std::wstring& path, DWORD attributes, DWORD reparse_tag, const Walk& walk,
                                  std::vector<Folder>& folders, const FolderIdentity* expected = nullptr) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  const EntryFacts listed = walk.surroundings.seen(path, FactsFrom::Listing, {attributes, reparse_tag});
  const bool listing = enters(listed.attributes, listed.reparse_tag);
  if (!with_retry(
          walk, [&] { return (opened = open_entry(path, listing)) != INVALID_HANDLE_VALUE; }, is_passing)) {
    return is_gone(GetLastError());
  }
  Handle entry(opened);
  const std::wstring actual = final_path(entry.get());
  if (actual.empty() || !same_path(actual, path)) return false;
  if (expected != nullptr && !win32::is_folder_made(entry.get(), *expected)) return false;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &info, sizeof info)) return false;
  const EntryFacts own = walk.surroundings.seen(path, FactsFrom::OwnHandle, {info.FileAttributes, info.ReparseTag});
  if (!enters(own.attributes, own.reparse_tag)) return mark_when_free(entry.get(), own.attributes, walk);
  if (!listing) return false;
  std::optional<std::vector<Entry>> entries = list(entry.get());
  if (!entries) return false;
  folders.push_back({std::move(entry), own.attributes, path.size(), std::move(*entries)});
  return std::nullopt;
}

// Removes the entry at `path` (a final path) and, for a folder, everything in
// it; true when all of it went. The walk keeps its open folders on the heap, since
// a tool decides how deep a home is and a case thread's stack may be small.
bool remove_entry(const std::wstring& path, DWORD attributes, const Walk& walk, const FolderIdentity* expected) {
  std::vector<Folder> folders;
  std::wstring walked = path;
  std::optional<bool> removed = begin_removal(walked, attributes, 0, walk, folders, expected);
  while (!folders.empty()) {
    Folder& folder = folders.back();
    if (folder.next < folder.entries.size()) {
      const Entry& entry = folder.entries[folder.next++];
      walked.resize(folder.path_length);
      walked += L'\\';
      walked += entry.name;
      const std::size_t depth = folders.size();
      // The folder may move as another goes onto the stack.
      if (!begin_removal(walked, entry.attributes, entry.reparse_tag, walk, folders).value_or(true)) {
        folders[depth - 1].emptied = false;
      }
      continue;
    }
    const bool went = folder.emptied && mark_when_free(folder.handle.get(), folder.attributes, walk);
    folders.pop_back();
    if (folders.empty()) {
      removed = went;
    } else if (!went) {
      folders.back().emptied = false;
    }
  }
  return removed.value_or(false);
}

// Whether nothing answers to the path any more; a folder whose last handle
// another process still holds keeps its name until then.
bool gone(const std::wstring& path, const Walk& walk) {
  return with_retry(
      walk, [&] { return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && is_gone(GetLastError()); },
      [](DWORD) { return true; });
}

}  // namespace

EntryStep entry_step(std::uint32_t attributes, [[maybe_unused]] std::uint32_t reparse_tag) {
  // Any tag, known or not: a junction, a symbolic link, a mount point of a
  // volume, a cloud placeholder, one a driver made up. Whatever it names lies
  // outside what the tool made.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryStep::DeleteItself;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryStep::EnterFolder;
  return EntryStep::DeleteItself;
}

std::chrono::steady_clock::time_point RemovalSurroundings::now() { return std::chrono::steady_clock::now(); }

void RemovalSurroundings::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

EntryFacts RemovalSurroundings::seen(const std::wstring&, FactsFrom, EntryFacts read) { return read; }

namespace {

// Removes the home at `dir`; given `expected`, only the folder it names.
bool remove_home(const std::filesystem::path& dir, RemovalSurroundings& surroundings,
                 const FolderIdentity* expected) noexcept {
  try {
    // A few seconds for the whole tree: enough for a scanner to let go, short
    // enough when an entry will never go.
    const Walk walk{surroundings, surroundings.now() + std::chrono::seconds(3)};
    std::filesystem::path absolute = std::filesystem::absolute(dir);
    if (absolute.filename().empty()) absolute = absolute.parent_path();
    const Handle parent(CreateFileW(absolute.parent_path().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!parent.valid()) return is_gone(GetLastError());
    // The folder the home lies in may be reached through links of its own; only
    // the home's own name must not be one that leads elsewhere.
    const std::wstring parent_final = final_path(parent.get());
    if (parent_final.empty()) return false;
    const std::wstring separator = parent_final.back() == L'\\' ? L"" : L"\\";  // a drive's root ends with one
    const std::wstring path = parent_final + separator + absolute.filename().native();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return is_gone(GetLastError());
    // The tag is read through the entry's own handle before anything is entered.
    if (remove_entry(path, attributes, walk, expected)) return gone(path, walk);
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && is_gone(GetLastError());
  } catch (...) {
    // Out of memory for the names: the answer says whether the folder stayed.
    return GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES && is_gone(GetLastError());
  }
}

}  // namespace

bool remove_dir_all_quietly(const std::filesystem::path& dir) noexcept {
  RemovalSurroundings system;
  return remove_home(dir, system, nullptr);
}

bool remove_dir_all_quietly(const std::filesystem::path& dir, RemovalSurroundings& surroundings) noexcept {
  return remove_home(dir, surroundings, nullptr);
}

bool remove_dir_all_quietly(const std::filesystem::path& dir, const FolderIdentity& identity) noexcept {
  RemovalSurroundings system;
  return remove_home(dir, system, &identity);
}

}  // namespace golden
