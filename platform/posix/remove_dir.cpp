// Removal of a folder tree that never leaves it, whatever a tool left in it:
//
// - No link is followed: every folder is opened relative to its parent's
//   descriptor with O_NOFOLLOW, and only if it is still the folder (device and
//   inode) that the listing showed; every entry is removed relative to its
//   folder, never by a path that could pass through a link.
// - No other mount is entered: a folder on another mount than the home's own
//   (a bind mount of a folder outside, a file system mounted inside) is left as
//   it is, modes included, and the folders around it stay. A bind mount of the
//   same file system shows the same device, so the mount is told by its mount
//   id: statx's where the kernel gives it (Linux 5.8), else the one that
//   name_to_handle_at reports, else, on file systems without file handles, by
//   the device alone.
// - A folder the tool made unwritable or unreadable is given its owner's rights
//   back, but only once it was reached without a link and seen on the home's
//   mount.
// - No recursion: the walk keeps its folders on a stack of its own on the
//   heap, so that a home thousands of folders deep goes on a case thread's
//   small stack, and no path grows with the depth (PATH_MAX never applies).
// - Few descriptors: at most kHeldDescriptors folders are open at once, the
//   deepest ones; a folder whose descriptor was given up is opened again through
//   ".." of the folder below it when the walk comes back up, else from its
//   nearest open ancestor by name, and in both cases only if it is the same
//   folder (device, inode and mount). Two descriptors are kept in
//   reserve for the removal, so that a process out of descriptors (a run with a
//   low `ulimit -n` whose cases fail for that reason) still removes its homes:
//   a folder and the one inside it are all the walk needs at the least.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/remove_dir.h"
#include "platform/remove_dir.h"

namespace golden {

namespace {

constexpr std::size_t kHeldDescriptors = 32;
constexpr int kReserveSize = 2;

std::mutex reserve_mutex;
int reserve_fds[kReserveSize] = {-1, -1};

std::atomic<MountIdSource> mount_id_source{MountIdSource::statx};

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// What the walk knows of an entry, without following a link. `mount` is empty
// where no mount id could be had; the device then tells the mounts apart.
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
    } else if (errno != ENOSYS) {
      return {};
    }
  }
  struct stat info {};
  if (::fstatat(dir_fd, name, &info, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return {};
  SeenEntry seen{info.st_mode, info.st_dev, info.st_ino, std::nullopt};
  switch (source) {
    case MountIdSource::statx:
    case MountIdSource::file_handle: seen.mount = mount_from_handle(dir_fd, name, flags & AT_EMPTY_PATH); break;
    case MountIdSource::device: break;
  }
  return seen;
}

bool same_folder(const SeenEntry& a, const SeenEntry& b) { return a.device == b.device && a.inode == b.inode; }

// True when `entry` lies on another mount than the home (`home`). Where one of
// the two has no mount id the file system has no file handles: then only a
// device of its own tells.
bool on_other_mount(const SeenEntry& entry, const SeenEntry& home) {
  if (entry.mount && home.mount) return *entry.mount != *home.mount;
  if (entry.mount.has_value() != home.mount.has_value()) return true;
  return entry.device != home.device;
}

int open_dir_once(int parent_fd, const char* name) {
  int fd;
  do {
    fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// Gives the owner all rights on a folder that lacks one, so that its entries can
// be listed and removed. Called only on folders found without following a link.
void open_up(int parent_fd, const char* name, mode_t mode) {
  if ((mode & S_IRWXU) == S_IRWXU) return;
  ::fchmodat(parent_fd, name, (mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

// The names in the folder `fd`, "." and ".." left out; false when the listing
// broke off. `buffer` is the walk's, so that no listing lies on the stack.
bool list_names(int fd, std::vector<char>& buffer, std::vector<std::string>& names) {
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
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    }
  }
}

// One folder of the walk: its name in its parent (for the home, its whole
// path), its identity as listed, and the entries not yet dealt with.
struct WalkFolder {
  std::string name;
  SeenEntry seen;
  int fd = -1;
  std::vector<std::string> names;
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
    if (!enter(path, home_)) return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
    while (!stack_.empty()) {
      if (!reopen()) return false;
      WalkFolder& folder = stack_.back();
      if (folder.next < folder.names.size()) {
        const std::string name = folder.names[folder.next++];
        handle(folder, name);
        continue;
      }
      // A parent given up is opened again through "..": the same folder (its
      // identity is checked), without walking down from the open ancestors.
      const std::size_t at = stack_.size() - 1;
      if (at > 0 && stack_[at - 1].fd < 0) open(at - 1, stack_[at].fd, "..");
      close_fd(stack_[at]);
      const bool emptied = folder.emptied;
      const std::string name = std::move(folder.name);
      stack_.pop_back();
      if (stack_.empty()) return ::rmdir(name.c_str()) == 0 || errno == ENOENT;
      if (!reopen()) return false;
      WalkFolder& parent = stack_.back();
      if (!emptied || (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)) {
        parent.emptied = false;
      }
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

  // Opens the folder at `index` as `name` in the open folder `from_fd` (its
  // parent, or for the folder above, "..") and checks that it is the folder
  // listed, on the home's mount. When descriptors run out, those of the other
  // folders are given up first, then the reserve; while other threads take the
  // freed slots first, the call waits for theirs (they hold descriptors only
  // briefly), for a bounded time.
  bool open(std::size_t index, int from_fd, const char* name) {
    int fd = open_dir_once(from_fd, name);
    if (fd < 0 && out_of_descriptors(errno)) {
      for (WalkFolder& other : stack_) {
        if (other.fd != from_fd) close_fd(other);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      for (;;) {
        fd = open_dir_once(from_fd, name);
        if (fd >= 0 || !out_of_descriptors(errno) || std::chrono::steady_clock::now() >= deadline) break;
        give_up_reserve();
        fd = open_dir_once(from_fd, name);
        if (fd >= 0 || !out_of_descriptors(errno)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (fd < 0) return false;
    WalkFolder& folder = stack_[index];
    const std::optional<SeenEntry> seen = see(fd, "", AT_EMPTY_PATH);
    if (!seen || !same_folder(*seen, folder.seen) || on_other_mount(*seen, home_)) {
      ::close(fd);
      keep_removal_reserve();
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
  // lists it; false when it cannot be opened as the folder listed.
  bool enter(const std::string& name, const SeenEntry& seen) {
    stack_.push_back({name, seen});
    if (!open(stack_.size() - 1)) {
      stack_.pop_back();
      return false;
    }
    WalkFolder& folder = stack_.back();
    if (!list_names(folder.fd, buffer_, folder.names)) folder.emptied = false;
    return true;
  }

  void handle(WalkFolder& folder, const std::string& name) {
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
    if (on_other_mount(*seen, home_)) {
      folder.emptied = false;
      return;
    }
    open_up(folder.fd, name.c_str(), seen->mode);
    if (::unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) == 0) return;
    // `folder` moves when the stack grows.
    const std::size_t at = stack_.size() - 1;
    if (!enter(name, *seen)) stack_[at].emptied = false;
  }

  SeenEntry home_;
  std::vector<char> buffer_;
  std::vector<WalkFolder> stack_;
  std::size_t held_ = 0;
};

}  // namespace

void keep_removal_reserve() noexcept {
  std::lock_guard lock(reserve_mutex);
  for (int& fd : reserve_fds) {
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
}

void use_mount_ids_from(MountIdSource source) noexcept { mount_id_source.store(source); }

bool remove_dir_all_quietly(const std::filesystem::path& dir) noexcept {
  try {
    const std::optional<SeenEntry> home = see(AT_FDCWD, dir.c_str(), 0);
    if (!home) return errno == ENOENT;
    if (!S_ISDIR(home->mode)) return ::unlink(dir.c_str()) == 0 || errno == ENOENT;
    open_up(AT_FDCWD, dir.c_str(), home->mode);
    RemovalWalk walk(*home);
    return walk.remove(dir.native());
  } catch (...) {
    // Out of memory for the names: the answer says whether the folder stayed.
    struct stat info {};
    return ::lstat(dir.c_str(), &info) != 0 && errno == ENOENT;
  }
}

}  // namespace golden
