// Removal of a folder tree that never leaves it, whatever a tool left in it:
//
// - The home is walked only while it is the folder it was when it was made
//   (device, inode and mount): a folder that took its name since, another
//   mount over it, is left alone.
// - No link is followed: every folder is opened relative to its parent's
//   descriptor with O_NOFOLLOW, and only if it is still the folder (device and
//   inode) that the listing showed; every entry is removed relative to its
//   folder, never by a path that could pass through a link.
// - No other mount is entered: a folder on another mount than the home's own
//   (a bind mount of a folder outside, a file system mounted inside) is left as
//   it is, modes included, and the folders around it stay. A bind mount of the
//   same file system shows the same device, so the mount is told by its mount
//   id: statx's where the kernel gives it (Linux 5.8), else the one that
//   name_to_handle_at reports; where neither can be had (an older kernel, a file
//   system without file handles, a system-call filter that refuses the calls),
//   by the mount points that /proc/self/mountinfo lists, read once per removal;
//   only without that too, by the device and by the inode the folder's listing
//   gives its name, which a mount on the name does not change.
// - A folder the tool made unwritable or unreadable is given its owner's rights
//   back through a descriptor of the folder itself, opened without following a
//   link and checked to be the folder listed on the home's mount, never by its
//   name, which a mount may cover by the time the mode changes.
// - No recursion: the walk keeps its folders on a stack of its own on the
//   heap, so that a home thousands of folders deep goes on a case thread's
//   small stack, and no path grows with the depth (PATH_MAX never applies).
// - Few descriptors: at most kHeldDescriptors folders are open at once, the
//   deepest ones; a folder whose descriptor was given up is opened again through
//   ".." of the folder below it when the walk comes back up, else from its
//   nearest open ancestor by name, and in both cases only if it is the same
//   folder (device, inode and mount). Two descriptors are kept in reserve for
//   the removal, so that a process out of descriptors (a run with a low
//   `ulimit -n` whose cases fail for that reason) still removes its homes: a
//   folder and the one inside it are all the walk needs at the least, and every
//   descriptor it opens, for the rights too, comes from the same reserve.
// - A tool still writing into the home (a file made between the listing of a
//   folder and its removal) has the folder listed again, a bounded number of times.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/remove_dir.h"
#include "platform/remove_dir.h"

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452  // Linux 6.6, the same number on every architecture
#endif

namespace golden {

namespace {

constexpr std::size_t kHeldDescriptors = 32;
constexpr int kReserveSize = 2;
// How often a folder is listed in all: each listing after the first follows a
// removal that found it not empty (a tool still writing into it).
constexpr int kListings = 8;

std::mutex reserve_mutex;
int reserve_fds[kReserveSize] = {-1, -1};

std::atomic<MountIdSource> mount_id_source{MountIdSource::statx};
std::atomic<RemovalHook> removal_hook{nullptr};

void at_point(RemovalPoint point, int dir_fd, const char* name) {
  if (const RemovalHook hook = removal_hook.load()) hook(point, dir_fd, name);
}

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// How a system answers a call it does not offer: an older kernel, or a
// system-call filter (older container profiles answer EPERM for the calls they
// do not know). The call is then done without, never taken for the entry's failure.
bool not_offered(int error) { return error == ENOSYS || error == EPERM || error == EINVAL; }

bool not_empty(int error) { return error == ENOTEMPTY || error == EEXIST; }

// What the walk knows of an entry, without following a link. `mount` is empty
// where no mount id could be had.
struct SeenEntry {
  mode_t mode;
  dev_t device;
  ino_t inode;
  std::optional<std::uint64_t> mount;
};

std::optional<std::uint64_t> mount_from_handle(int dir_fd, const char* name, int flags) {
  struct {
    file_handle handle;
    unsigned char bytes[MAX_HANDLE_SZ];
  } buffer{};
  buffer.handle.handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (::name_to_handle_at(dir_fd, name, &buffer.handle, &mount, flags) != 0 && errno != EOVERFLOW) return {};
  return static_cast<std::uint64_t>(mount);
}

// `name` in `dir_fd` (with AT_EMPTY_PATH in `flags`, the folder `dir_fd` itself).
std::optional<SeenEntry> see(int dir_fd, const char* name, int flags) {
  const MountIdSource source = mount_id_source.load(std::memory_order_relaxed);
  if (source == MountIdSource::statx) {
    struct statx info {};
    const int mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID;
    if (::statx(dir_fd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &info) == 0) {
      SeenEntry seen{info.stx_mode, makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, std::nullopt};
      if ((info.stx_mask & STATX_MNT_ID) != 0) {
        seen.mount = info.stx_mnt_id;
        return seen;
      }
      // A kernel before 5.8: the file handle's mount id below.
    } else if (!not_offered(errno)) {
      return {};
    }
  }
  struct stat info {};
  if (::fstatat(dir_fd, name, &info, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return {};
  SeenEntry seen{info.st_mode, info.st_dev, info.st_ino, std::nullopt};
  switch (source) {
    case MountIdSource::statx:
    case MountIdSource::file_handle: seen.mount = mount_from_handle(dir_fd, name, flags & AT_EMPTY_PATH); break;
    case MountIdSource::mount_table:
    case MountIdSource::device: break;
  }
  return seen;
}

bool same_folder(const SeenEntry& a, const SeenEntry& b) { return a.device == b.device && a.inode == b.inode; }

int open_once(int parent_fd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(parent_fd, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void give_up_reserve() {
  std::lock_guard lock(reserve_mutex);
  for (int& fd : reserve_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// Opens through `attempt`; when descriptors run out, `make_room` gives up what
// the caller can spare, then the reserve goes. While other threads take the
// freed slots first, it waits for theirs (they hold descriptors only briefly),
// for a bounded time.
int open_with_reserve(const std::function<int()>& attempt, const std::function<void()>& make_room) {
  int fd = attempt();
  if (fd >= 0 || !out_of_descriptors(errno)) return fd;
  make_room();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    fd = attempt();
    if (fd >= 0 || !out_of_descriptors(errno) || std::chrono::steady_clock::now() >= deadline) return fd;
    give_up_reserve();
    fd = attempt();
    if (fd >= 0 || !out_of_descriptors(errno)) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Closes a descriptor the walk opened for a moment and takes the reserve back.
void close_spare(int fd) {
  ::close(fd);
  keep_removal_reserve();
}

// Gives the folder `fd` (opened with O_PATH) the mode, through that descriptor.
void change_mode(int fd, mode_t mode) {
  if (::syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0 || !not_offered(errno)) return;
  // Before Linux 6.6: the descriptor's own entry in /proc, which names the open
  // folder itself, not a path that could be looked up again.
  char own[32];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
  ::chmod(own, mode);
}

// An entry as its folder lists it: the inode is the one its name was made with,
// which a mount on that name does not change.
struct ListedEntry {
  std::string name;
  ino_t inode;
};

// The entries of the folder `fd`, "." and ".." left out; false when the listing
// broke off. `buffer` is the walk's, so that no listing lies on the stack.
bool list_entries(int fd, std::vector<char>& buffer, std::vector<ListedEntry>& entries) {
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) entries.push_back({name, entry->d_ino});
    }
  }
}

// A mount point as /proc/self/mountinfo shows it: its path with a space, a tab,
// a line feed and a backslash each written as three octal digits.
std::string unescaped_mount_point(const std::string& field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        path += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    path += field[i];
  }
  return path;
}

// Where no mount id can be had: the mount points inside the home, by the folder
// each shows (device and inode), from /proc/self/mountinfo, read once per
// removal. Without that file only a device of its own tells a mount.
class MountTable {
 public:
  // False when the table cannot be read.
  bool read(const std::string& home, const std::function<int()>& open_table) {
    char* real = ::realpath(home.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string inside = real;
    std::free(real);
    const int fd = open_table();
    if (fd < 0) return false;
    std::string text;
    char chunk[8192];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    close_spare(fd);
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      note(text.substr(start, end - start), inside);
      start = end + 1;
    }
    return true;
  }

  bool covers_home() const { return covers_home_; }

  bool is_mount_point(const SeenEntry& entry) const {
    return std::find(roots_.begin(), roots_.end(), std::make_pair(entry.device, entry.inode)) != roots_.end();
  }

 private:
  // One line: "36 35 98:0 /root /mount/point options ... - type source options".
  void note(const std::string& line, const std::string& home) {
    std::size_t start = 0;
    for (int field = 0; field < 4; ++field) {
      start = line.find(' ', start);
      if (start == std::string::npos) return;
      ++start;
    }
    const std::size_t end = line.find(' ', start);
    const std::string point = unescaped_mount_point(line.substr(start, end - start));
    if (point == home) {
      covers_home_ = true;
      return;
    }
    if (point.size() <= home.size() || point.compare(0, home.size(), home) != 0 || point[home.size()] != '/') return;
    struct stat info {};
    if (::fstatat(AT_FDCWD, point.c_str(), &info, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0) {
      roots_.emplace_back(info.st_dev, info.st_ino);
    }
  }

  std::vector<std::pair<dev_t, ino_t>> roots_;
  bool covers_home_ = false;
};

// One folder of the walk: its name in its parent (for the home, its whole
// path), its identity as listed, and the entries not yet dealt with.
struct WalkFolder {
  std::string name;
  SeenEntry seen;
  int listings = 1;
  int fd = -1;
  std::vector<ListedEntry> entries;
  std::size_t next = 0;
  bool emptied = true;
};

class RemovalWalk {
 public:
  explicit RemovalWalk(SeenEntry home) : home_(home), buffer_(32 * 1024) {}
  RemovalWalk(const RemovalWalk&) = delete;
  RemovalWalk& operator=(const RemovalWalk&) = delete;
  ~RemovalWalk() {
    for (WalkFolder& folder : stack_) close_fd(folder);
  }

  // Empties the home at `path` and removes it; true when it is gone.
  bool remove(const std::string& path) {
    if (!home_.mount && mount_id_source.load() != MountIdSource::device) {
      const bool read = table_.read(path, [&] {
        return open_with_reserve([] { return open_once(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY); }, [] {});
      });
      if (read) by_table_ = true;
      // Something is mounted on the home itself: what shows there is not the home.
      if (table_.covers_home()) return false;
    }
    open_up(AT_FDCWD, path.c_str(), home_);
    if (!enter(path, home_, 1)) return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
    while (!stack_.empty()) {
      if (!reopen()) return false;
      WalkFolder& folder = stack_.back();
      if (folder.next < folder.entries.size()) {
        const ListedEntry entry = folder.entries[folder.next++];
        handle(folder, entry);
        continue;
      }
      // A parent given up is opened again through "..": the same folder (its
      // identity is checked), without walking down from the open ancestors.
      const std::size_t at = stack_.size() - 1;
      if (at > 0 && stack_[at - 1].fd < 0) open(at - 1, stack_[at].fd, "..");
      close_fd(stack_[at]);
      const bool emptied = folder.emptied;
      const std::string name = std::move(folder.name);
      const SeenEntry seen = folder.seen;
      const int listings = folder.listings;
      stack_.pop_back();
      if (stack_.empty()) {
        if (::rmdir(name.c_str()) == 0 || errno == ENOENT) return true;
        if (!emptied || !not_empty(errno) || listings >= kListings) return false;
        // Written into since it was listed: listed again.
        if (!enter(name, seen, listings + 1)) return false;
        continue;
      }
      if (!reopen()) return false;
      WalkFolder& parent = stack_.back();
      if (emptied && (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)) continue;
      const bool again = emptied && not_empty(errno) && listings < kListings;
      // `parent` moves when the stack grows.
      const std::size_t parent_at = stack_.size() - 1;
      if (!again || !enter(name, seen, listings + 1)) stack_[parent_at].emptied = false;
    }
    return false;
  }

 private:
  void close_fd(WalkFolder& folder) {
    if (folder.fd < 0) return;
    ::close(folder.fd);
    folder.fd = -1;
    --held_;
    keep_removal_reserve();
  }

  // True when `entry` lies on another mount than the home. Where one of the two
  // has no mount id the file system has no file handles: then a device of its
  // own tells, or the mount table.
  bool on_other_mount(const SeenEntry& entry) const {
    if (entry.mount && home_.mount) return *entry.mount != *home_.mount;
    if (entry.mount.has_value() != home_.mount.has_value()) return true;
    if (entry.device != home_.device) return true;
    return by_table_ && table_.is_mount_point(entry);
  }

  // Without mount ids and without the mount table, a device of its own tells a
  // mount of another file system; a bind mount of the same one shows the folder
  // it mounts, whose inode is not the one the name was listed with (a folder
  // bound onto itself shows only what is its own anyway). A file system whose
  // listings do not give the inodes its entries show keeps its folders then,
  // rather than risk one.
  bool by_device_alone() const { return !home_.mount && !by_table_; }

  // An open of `attempt`, for which the descriptors of the folders on the stack
  // but `keep_fd` are given up first when descriptors run out.
  int open_walking(const std::function<int()>& attempt, int keep_fd) {
    return open_with_reserve(attempt, [&] {
      for (WalkFolder& other : stack_) {
        if (other.fd != keep_fd) close_fd(other);
      }
    });
  }

  // Gives the folder `name` in `parent_fd` (as `seen` showed it) its owner's
  // rights back when it lacks one, so that its entries can be listed and removed.
  void open_up(int parent_fd, const char* name, const SeenEntry& seen) {
    if ((seen.mode & S_IRWXU) == S_IRWXU) return;
    const int fd =
        open_walking([&] { return open_once(parent_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW); }, parent_fd);
    if (fd < 0) return;
    const std::optional<SeenEntry> now = see(fd, "", AT_EMPTY_PATH);
    if (now && same_folder(*now, seen) && !on_other_mount(*now)) {
      at_point(RemovalPoint::mode_checked, parent_fd, name);
      change_mode(fd, (now->mode & 07777) | S_IRWXU);
    }
    close_spare(fd);
  }

  // Opens the folder at `index` as `name` in the open folder `from_fd` (its
  // parent, or for the folder above, "..") and checks that it is the folder
  // listed, on the home's mount.
  bool open(std::size_t index, int from_fd, const char* name) {
    const int fd = open_walking([&] { return open_once(from_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW); }, from_fd);
    if (fd < 0) return false;
    WalkFolder& folder = stack_[index];
    const std::optional<SeenEntry> seen = see(fd, "", AT_EMPTY_PATH);
    if (!seen || !same_folder(*seen, folder.seen) || on_other_mount(*seen)) {
      close_spare(fd);
      return false;
    }
    folder.fd = fd;
    ++held_;
    // The deepest folders stay open; the highest open one is given up.
    if (held_ > kHeldDescriptors) {
      for (WalkFolder& higher : stack_) {
        if (higher.fd >= 0) {
          close_fd(higher);
          break;
        }
      }
    }
    return true;
  }

  bool open(std::size_t index) {
    return open(index, index == 0 ? AT_FDCWD : stack_[index - 1].fd, stack_[index].name.c_str());
  }

  // Opens the folder on top of the stack again when its descriptor was given
  // up, with every closed folder between it and its nearest open ancestor.
  bool reopen() {
    std::size_t first = stack_.size();
    while (first > 0 && stack_[first - 1].fd < 0) --first;
    for (std::size_t i = first; i < stack_.size(); ++i) {
      if (!open(i)) return false;
    }
    return true;
  }

  // Opens the folder `name` of the folder on top (of the home: its path) and
  // lists it, for the `listings`th time; false when it cannot be opened as the
  // folder listed.
  bool enter(const std::string& name, const SeenEntry& seen, int listings) {
    stack_.push_back({name, seen, listings});
    if (!open(stack_.size() - 1)) {
      stack_.pop_back();
      return false;
    }
    WalkFolder& folder = stack_.back();
    if (!list_entries(folder.fd, buffer_, folder.entries)) folder.emptied = false;
    at_point(RemovalPoint::listed, folder.fd, "");
    return true;
  }

  void handle(WalkFolder& folder, const ListedEntry& entry) {
    const std::string& name = entry.name;
    const std::optional<SeenEntry> seen = see(folder.fd, name.c_str(), 0);
    if (!seen) {
      if (errno != ENOENT) folder.emptied = false;
      return;
    }
    if (!S_ISDIR(seen->mode)) {
      // Links of every kind are among these: the link goes, what it names stays.
      if (::unlinkat(folder.fd, name.c_str(), 0) != 0 && errno != ENOENT) folder.emptied = false;
      return;
    }
    if (on_other_mount(*seen) || (by_device_alone() && seen->inode != entry.inode)) {
      folder.emptied = false;
      return;
    }
    // `folder` moves when the stack grows, and its descriptor may be given up.
    const std::size_t at = stack_.size() - 1;
    open_up(folder.fd, name.c_str(), *seen);
    if (!reopen()) {
      stack_[at].emptied = false;
      return;
    }
    if (::unlinkat(stack_[at].fd, name.c_str(), AT_REMOVEDIR) == 0) return;
    if (!enter(name, *seen, 1)) stack_[at].emptied = false;
  }

  SeenEntry home_;
  MountTable table_;
  bool by_table_ = false;
  std::vector<char> buffer_;
  std::vector<WalkFolder> stack_;
  std::size_t held_ = 0;
};

// Removes the folder `home` shows at `path`.
bool remove_walking(const std::filesystem::path& dir, const SeenEntry& home) {
  RemovalWalk walk(home);
  return walk.remove(dir.native());
}

bool gone_after_failure(const std::filesystem::path& dir) {
  // Out of memory for the names: the answer says whether the folder stayed.
  struct stat info {};
  return ::lstat(dir.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace

void keep_removal_reserve() noexcept {
  std::lock_guard lock(reserve_mutex);
  for (int& fd : reserve_fds) {
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

void use_mount_ids_from(MountIdSource source) noexcept { mount_id_source.store(source); }

void watch_removals(RemovalHook hook) noexcept { removal_hook.store(hook); }

IoResult<FolderIdentity> folder_identity(const std::filesystem::path& dir) {
  const std::optional<SeenEntry> seen = see(AT_FDCWD, dir.c_str(), 0);
  if (!seen) return fail(IoError::last_os_error());
  if (!S_ISDIR(seen->mode)) return fail(IoError::from_os(ENOTDIR));
  return FolderIdentity{static_cast<std::uint64_t>(seen->device), static_cast<std::uint64_t>(seen->inode), seen->mount};
}

bool remove_dir_all_quietly(const std::filesystem::path& dir) noexcept {
  try {
    const std::optional<SeenEntry> home = see(AT_FDCWD, dir.c_str(), 0);
    if (!home) return errno == ENOENT;
    if (!S_ISDIR(home->mode)) return ::unlink(dir.c_str()) == 0 || errno == ENOENT;
    return remove_walking(dir, *home);
  } catch (...) {
    return gone_after_failure(dir);
  }
}

bool remove_dir_all_quietly(const std::filesystem::path& dir, const FolderIdentity& identity) noexcept {
  try {
    const std::optional<SeenEntry> home = see(AT_FDCWD, dir.c_str(), 0);
    if (!home) return errno == ENOENT;
    // What shows at the name now is not the folder made there.
    if (!S_ISDIR(home->mode) || home->device != identity.volume || home->inode != identity.file) return false;
    if (home->mount && identity.mount && *home->mount != *identity.mount) return false;
    return remove_walking(dir, *home);
  } catch (...) {
    return gone_after_failure(dir);
  }
}

}  // namespace golden
