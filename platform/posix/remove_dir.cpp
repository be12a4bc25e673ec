// Removal of a folder tree that never leaves it: no link is followed, whatever
// a tool left in the tree, and a folder the tool made unwritable is opened up
// only when it was reached without a link. Entries are removed relative to a
// descriptor of their folder, never by a path that could pass through a link.
//
// At most one folder descriptor is open at a time, and one descriptor is kept
// in reserve for the removal, so that a process out of descriptors (a run with
// a low `ulimit -n` whose cases fail for that reason) still removes its homes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/remove_dir.h"
#include "platform/temp_dir.h"

namespace golden {

namespace {

std::mutex reserve_mutex;
int reserve_fd = -1;

// The folder as the walk first met it: a link put in its place later, or higher
// up its path, leads to another identity.
struct Identity {
  dev_t device;
  ino_t inode;
};

Identity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

int open_dir_once(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the folder when a descriptor can be had: the reserve is given up for
// it, and while other threads take the freed slot first, the call waits for
// theirs (they hold descriptors only briefly), for a bounded time.
int open_dir(const std::filesystem::path& path) {
  int fd = open_dir_once(path);
  if (fd >= 0 || !out_of_descriptors(errno)) return fd;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    {
      std::lock_guard lock(reserve_mutex);
      if (reserve_fd >= 0) {
        ::close(reserve_fd);
        reserve_fd = -1;
      }
    }
    fd = open_dir_once(path);
    if (fd >= 0 || !out_of_descriptors(errno) || std::chrono::steady_clock::now() >= deadline) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void close_dir(int fd) {
  ::close(fd);
  keep_removal_reserve();
}

// The folder at `path` if it is still the one with `expected` identity.
int open_verified(const std::filesystem::path& path, Identity expected) {
  const int fd = open_dir(path);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_dev != expected.device || info.st_ino != expected.inode) {
    close_dir(fd);
    return -1;
  }
  return fd;
}

// Gives the owner all rights on a folder that lacks one, so that its entries can
// be listed and removed. Called only on folders found without following a link.
void open_up(int parent_fd, const char* name, const struct stat& info) {
  if ((info.st_mode & S_IRWXU) == S_IRWXU) return;
  ::fchmodat(parent_fd, name, (info.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
}

struct Folder {
  std::string name;
  Identity identity;
};

// Removes everything inside the folder at `path` (identity `self`); true when
// it is empty afterwards.
bool remove_contents(const std::filesystem::path& path, Identity self) {
  int fd = open_verified(path, self);
  if (fd < 0) return false;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    close_dir(fd);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  bool emptied = errno == 0;
  std::vector<Folder> folders;
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) emptied = false;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      // Links of every kind are among these: the link goes, what it names stays.
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) emptied = false;
      continue;
    }
    open_up(fd, name.c_str(), info);
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;
    folders.push_back({name, identity_of(info)});
  }
  // Closed before going deeper, so that the walk needs one descriptor at a time.
  ::closedir(listing);
  keep_removal_reserve();
  if (folders.empty()) return emptied;

  std::vector<const Folder*> ready;
  for (const Folder& folder : folders) {
    if (remove_contents(path / folder.name, folder.identity)) {
      ready.push_back(&folder);
    } else {
      emptied = false;
    }
  }
  if (ready.empty()) return false;
  fd = open_verified(path, self);
  if (fd < 0) return false;
  for (const Folder* folder : ready) {
    if (::unlinkat(fd, folder->name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) emptied = false;
  }
  close_dir(fd);
  return emptied;
}

}  // namespace

void keep_removal_reserve() noexcept {
  std::lock_guard lock(reserve_mutex);
  if (reserve_fd < 0) reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool remove_dir_all_quietly(const std::filesystem::path& dir) noexcept {
  try {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISDIR(info.st_mode)) return ::unlink(dir.c_str()) == 0 || errno == ENOENT;
    open_up(AT_FDCWD, dir.c_str(), info);
    remove_contents(dir, identity_of(info));
    if (::rmdir(dir.c_str()) == 0) return true;
    return errno == ENOENT;
  } catch (...) {
    // Out of memory for the names: the answer says whether the folder stayed.
    struct stat info {};
    return ::lstat(dir.c_str(), &info) != 0 && errno == ENOENT;
  }
}

}  // namespace golden
