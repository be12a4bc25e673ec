#include "platform/temp_dir.h"

#include "platform/remove_dir.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <stdlib.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>

#include "platform/posix/remove_dir.h"
#include "selftest/support/nobody.h"
#endif

namespace golden {
namespace {

TEST(DrawTempName, PrefixThenAlphanumerics) {
  const std::regex shape(R"(\.tmp[A-Za-z0-9]{6})");
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = draw_temp_name(".tmp", 6);
    ASSERT_TRUE(std::regex_match(name, shape)) << name;
    names.insert(name);
  }
  // Six characters of 62 leave room for a thousand names without repeats in practice.
  EXPECT_GE(names.size(), 998u);
  EXPECT_EQ(draw_temp_name("x", 0), "x");
  EXPECT_EQ(draw_temp_name("", 25).size(), 25u);
}

// Removes the folders a test made itself, also when an assertion ended it early.
class RemovedAtTheEnd {
 public:
  ~RemovedAtTheEnd() {
    for (const auto& dir : dirs_) remove_dir_all_quietly(dir);
  }
  void add(const std::filesystem::path& dir) { dirs_.push_back(dir); }

 private:
  std::vector<std::filesystem::path> dirs_;
};

TEST(CreateUniqueDir, CreatesAFreshFolderInTheTempFolder) {
  const IoResult<std::filesystem::path> dir = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  RemovedAtTheEnd guard;
  guard.add(*dir);
  EXPECT_TRUE(std::filesystem::equivalent(dir->parent_path(), system_temp_dir()));
  EXPECT_TRUE(std::regex_match(dir->filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})")));
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_TRUE(std::filesystem::is_empty(*dir));
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
#endif

  std::filesystem::create_directories(*dir / ".claude" / "deep");
  std::ofstream(*dir / ".claude" / "settings.json") << "{}";
  remove_dir_all_quietly(*dir);
  EXPECT_FALSE(std::filesystem::exists(*dir));
  remove_dir_all_quietly(*dir);  // already gone: nothing happens
}

TEST(CreateUniqueDir, ParallelCallersGetDistinctFolders) {
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::mutex lock;
  std::vector<std::filesystem::path> dirs;
  std::vector<std::string> errors;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        IoResult<std::filesystem::path> dir = create_unique_dir(".tmp", 6);
        std::lock_guard guard(lock);
        if (dir) {
          dirs.push_back(*dir);
        } else {
          errors.push_back(dir.error().debug());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  RemovedAtTheEnd guard;
  for (const auto& dir : dirs) guard.add(dir);
  const std::set<std::filesystem::path> distinct(dirs.begin(), dirs.end());
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
}

#ifndef _WIN32

// Sets TMPDIR for one test and puts the old value back.
class TmpdirOverride : public test_support::ScopedEnv {
 public:
  explicit TmpdirOverride(const char* value) : ScopedEnv("TMPDIR", value) {}
};

TEST(SystemTempDir, TmpdirWhenSetAndNotEmpty) {
  const IoResult<std::filesystem::path> outer = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(outer.has_value());
  RemovedAtTheEnd guard;
  guard.add(*outer);
  {
    TmpdirOverride set(outer->c_str());
    EXPECT_EQ(system_temp_dir(), *outer);
    const IoResult<std::filesystem::path> inner = create_unique_dir(".tmp", 6);
    ASSERT_TRUE(inner.has_value()) << inner.error().debug();
    EXPECT_EQ(inner->parent_path(), *outer);
  }
  {
    TmpdirOverride empty("");
    EXPECT_EQ(system_temp_dir(), std::filesystem::path("/tmp"));
  }
  {
    TmpdirOverride unset(nullptr);
    EXPECT_EQ(system_temp_dir(), std::filesystem::path("/tmp"));
  }
  remove_dir_all_quietly(*outer);
  EXPECT_FALSE(std::filesystem::exists(*outer));
}

// A folder beside the home that the home's links name: a file in it, both
// read-only, so that a removal that reached through a link would either fail
// there or (as root, whom modes do not stop) have to change their modes first.
class RemovalScene {
 public:
  // In a temporary folder of its own, or inside `base`.
  explicit RemovalScene(const std::optional<std::filesystem::path>& base = std::nullopt)
      : base_(base ? *base : own_.emplace().path()) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(outside() / "inner");
    std::ofstream(outside() / "keep.txt") << "outside";
    ::chmod((outside() / "keep.txt").c_str(), 0444);
    ::chmod((outside() / "inner").c_str(), 0555);
    ::chmod(outside().c_str(), 0555);
  }
  // The folder gets its owner's rights back; the temporary folder then goes.
  ~RemovalScene() { ::chmod(outside().c_str(), 0755); }
  RemovalScene(const RemovalScene&) = delete;
  RemovalScene& operator=(const RemovalScene&) = delete;

  std::filesystem::path home() const { return base_ / "home"; }
  std::filesystem::path outside() const { return base_ / "outside"; }

  // The outside folder exactly as made: entries, content and modes.
  void expect_outside_whole() const {
    EXPECT_EQ(mode(outside()), 0555u);
    EXPECT_EQ(mode(outside() / "inner"), 0555u);
    EXPECT_EQ(mode(outside() / "keep.txt"), 0444u);
    std::ifstream file(outside() / "keep.txt");
    std::string text;
    std::getline(file, text);
    EXPECT_EQ(text, "outside");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outside())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"inner", "keep.txt"}));
  }

  static unsigned mode(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 01000000;  // not there
    return info.st_mode & 07777;
  }

 private:
  std::optional<test_support::TempFolder> own_;
  std::filesystem::path base_;
};

void make_file(const std::filesystem::path& path, unsigned mode = 0644) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "x";
  ::chmod(path.c_str(), mode);
}

void make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(target, link);
}

// The user the permission checks run as when the tests run as root.
constexpr uid_t kNobody = 65534;

// Runs `work` in a child process of its own and gives what it wrote to the
// pipe it was handed, or "<ended by signal N>" / "<exit N>" when it did not end
// with status 0.
std::string in_child(const std::function<void(int out)>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "<pipe failed>";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    work(pipe_fds[1]);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
    if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
  if (WEXITSTATUS(status) != 0) return "<exit " + std::to_string(WEXITSTATUS(status)) + ">";
  return text;
}

void write_text(int out, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t put = ::write(out, text.data() + at, text.size() - at);
    if (put <= 0 && errno != EINTR) return;
    if (put > 0) at += static_cast<std::size_t>(put);
  }
}

std::string gone_or_stays(bool removed) { return removed ? "gone" : "stays"; }

// What `work` says, run as a user who is not root, to whom modes apply: as
// nobody, owning `home`, when the tests run as root; otherwise as the tests' user.
std::string as_nobody(const std::filesystem::path& home, const std::function<std::string()>& work) {
  if (!test_support::kSuperuser) return work();
  ::lchown(home.c_str(), kNobody, kNobody);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
  return in_child([&](int out) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(2);
    }
    write_text(out, work());
  });
}

// Removes `home` as a user who is not root.
bool remove_as_nobody(const std::filesystem::path& home) {
  return as_nobody(home, [&] { return gone_or_stays(remove_dir_all_quietly(home)); }) == "gone";
}

struct TreeCase {
  const char* name;
  std::function<void(const RemovalScene&)> make;
  // A row whose tree only a user who is not root shows the rights fix-up
  // for: root passes the modes whether the folders were opened up or not.
  bool needs_rights = false;
};

TEST(RemoveDirAll, RemovesTheWholeHomeAndNothingOutside) {
  using std::filesystem::path;
  const std::vector<TreeCase> cases = {
      {"empty home", [](const RemovalScene&) {}},
      {"files and folders",
       [](const RemovalScene& s) {
         make_file(s.home() / ".claude" / "settings.json");
         make_file(s.home() / "a" / "b" / "c" / "d.txt");
         std::filesystem::create_directories(s.home() / "empty" / "nested");
       }},
      {"link to the outside folder", [](const RemovalScene& s) { make_link(s.outside(), s.home() / "link"); }},
      {"link to a file outside", [](const RemovalScene& s) { make_link(s.outside() / "keep.txt", s.home() / "f"); }},
      {"links deep inside, relative and absolute",
       [](const RemovalScene& s) {
         make_link("../../../outside", s.home() / "a" / "b" / "up");
         make_link(s.outside() / "inner", s.home() / "a" / "inner");
         make_file(s.home() / "a" / "b" / "file.txt");
       }},
      {"dangling link and link to itself",
       [](const RemovalScene& s) {
         make_link(s.home() / "nowhere", s.home() / "dangling");
         make_link(s.home() / "loop", s.home() / "loop");
       }},
      {"read-only file", [](const RemovalScene& s) { make_file(s.home() / "sub" / "ro.txt", 0444); }, true},
      {"folder of mode 0555 holding a file and a link",
       [](const RemovalScene& s) {
         make_file(s.home() / "locked" / "inner.txt", 0444);
         make_link(s.outside(), s.home() / "locked" / "link");
         ::chmod((s.home() / "locked").c_str(), 0555);
       },
       true},
      {"folders without any rights, one inside another",
       [](const RemovalScene& s) {
         make_file(s.home() / "closed" / "deeper" / "f.txt");
         ::chmod((s.home() / "closed" / "deeper").c_str(), 0);
         ::chmod((s.home() / "closed").c_str(), 0);
       },
       true},
      {"the home itself of mode 0555",
       [](const RemovalScene& s) {
         make_file(s.home() / "f.txt");
         ::chmod(s.home().c_str(), 0555);
       },
       true},
      {"a deep chain of folders",
       [](const RemovalScene& s) {
         path deep = s.home();
         for (int i = 0; i < 200; ++i) deep /= "d";
         make_file(deep / "leaf.txt");
         make_link(s.outside(), deep / "link");
       }},
  };
  const auto expect_removed = [](const RemovalScene& scene, bool removed) {
    EXPECT_TRUE(removed);
    EXPECT_EQ(RemovalScene::mode(scene.home()), 01000000u) << "the home is still there";
    scene.expect_outside_whole();
  };
  for (const TreeCase& row : cases) {
    SCOPED_TRACE(row.name);
    {
      const RemovalScene scene;
      row.make(scene);
      expect_removed(scene, remove_dir_all_quietly(scene.home()));
    }
    if (!row.needs_rights) continue;
    SCOPED_TRACE("as a user who is not root");
    const test_support::NobodyReach reach;
    const RemovalScene scene(reach.open_folder("scene"));
    row.make(scene);
    expect_removed(scene, remove_as_nobody(scene.home()));
  }
}

TEST(RemoveDirAll, AMissingFolderCountsAsGone) {
  const RemovalScene scene;
  EXPECT_TRUE(remove_dir_all_quietly(scene.home() / "never-made"));
}

TEST(RemoveDirAll, AHomeThatIsALinkLosesOnlyTheLink) {
  const RemovalScene scene;
  std::filesystem::remove(scene.home());
  make_link(scene.outside(), scene.home());
  EXPECT_TRUE(remove_dir_all_quietly(scene.home()));
  EXPECT_EQ(RemovalScene::mode(scene.home()), 01000000u);
  scene.expect_outside_whole();
}

// A chain of `depth` folders named "d" inside `folder`, each made relative to
// the one above (the chain's path is longer than PATH_MAX), and at its bottom a
// file and a link to `outside` in a folder of mode 0555. False when a call failed.
bool make_deep_chain(const std::filesystem::path& folder, int depth, const std::filesystem::path& outside) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; fd >= 0 && i < depth; ++i) {
    const int inner = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = inner;
  }
  if (fd < 0) return false;
  const int file = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
  const bool made =
      file >= 0 && ::close(file) == 0 && ::symlinkat(outside.c_str(), fd, "link") == 0 && ::fchmod(fd, 0555) == 0;
  ::close(fd);
  return made;
}

// Each folder is opened from its parent, never by its whole path, and the walk
// keeps its own stack: a home far deeper than a path can name goes whole.
TEST(RemoveDirAll, AHomeDeeperThanAPathCanNameGoesWhole) {
  const RemovalScene scene;
  ASSERT_TRUE(make_deep_chain(scene.home(), 3000, scene.outside())) << std::strerror(errno);
  // A second branch high up, beside the deep one.
  std::filesystem::create_directory(scene.home() / "d" / "d" / "e");
  ASSERT_TRUE(make_deep_chain(scene.home() / "d" / "d" / "e", 40, scene.outside())) << std::strerror(errno);
  EXPECT_TRUE(remove_dir_all_quietly(scene.home()));
  EXPECT_EQ(RemovalScene::mode(scene.home()), 01000000u) << "the home is still there";
  scene.expect_outside_whole();
}

// Every entry below `folder` with its mode in octal, one a line, and first
// whether the removal said the folder was gone.
std::string describe_after_removal(bool removed, const std::filesystem::path& folder) {
  std::ostringstream text;
  text << (removed ? "gone" : "stays") << "\n";
  for (const std::string& name : test_support::folder_entries(folder)) {
    text << name << " " << std::oct << std::setw(4) << std::setfill('0') << RemovalScene::mode(folder / name) << "\n";
  }
  return text.str();
}

// In a child process (in_child): a mount namespace of its own, whose mounts
// reach neither the host nor the other tests. False, with the reason written
// as a skip, where the system permits none.
bool with_private_mounts(int out) {
  if (::unshare(CLONE_NEWNS) != 0) {
    write_text(out, std::string("skip: no mount namespace of its own: unshare: ") + std::strerror(errno));
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    write_text(out, std::string("skip: the mounts cannot be made private: mount: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// A home with files and a link out, around the folder keep/mnt where a test
// mounts something; that folder.
std::filesystem::path fill_home_around_a_mount_point(const RemovalScene& scene) {
  const std::filesystem::path mnt = scene.home() / "keep" / "mnt";
  make_file(scene.home() / "a" / "f.txt");
  make_file(scene.home() / "keep" / "other.txt");
  make_link(scene.outside(), scene.home() / "keep" / "link");
  std::filesystem::create_directories(mnt);
  for (const std::filesystem::path& folder : {scene.home() / "keep", mnt}) ::chmod(folder.c_str(), 0755);
  return mnt;
}

// A tool that mounts something inside its home (a bind mount of a folder
// outside, a file system of its own): the walk neither enters the mount nor
// changes its modes, the mount point stays and so does the home around it;
// everything else in the home goes. The mount is made as root in a private
// mount namespace of a child process, so that no mount reaches the host or the
// other tests; a bind mount of the same file system has the same device, so
// only the mount id tells it, without mount ids the mount table, and without
// that the inode its folder's listing gives the mount point.
TEST(RemoveDirAll, AMountInsideTheHomeIsNeitherEnteredNorChanged) {
  struct MountCase {
    const char* name;
    bool bind;
    MountIdSource source;
    const char* left;
  };
  const char* const kBindLeft = "stays\nkeep 0755\nkeep/mnt 0555\nkeep/mnt/inner 0555\nkeep/mnt/keep.txt 0444\n";
  const char* const kOwnLeft = "stays\nkeep 0755\nkeep/mnt 0555\nkeep/mnt/inner 0555\nkeep/mnt/inner/f.txt 0444\n";
  const std::vector<MountCase> cases = {
      {"bind mount, mount ids from statx", true, MountIdSource::statx, kBindLeft},
      {"bind mount, mount ids from file handles", true, MountIdSource::file_handle, kBindLeft},
      {"bind mount, mount points from the mount table", true, MountIdSource::mount_table, kBindLeft},
      {"bind mount, devices alone", true, MountIdSource::device, kBindLeft},
      {"file system of its own, mount ids from statx", false, MountIdSource::statx, kOwnLeft},
      {"file system of its own, mount ids from file handles", false, MountIdSource::file_handle, kOwnLeft},
      {"file system of its own, mount points from the mount table", false, MountIdSource::mount_table, kOwnLeft},
      {"file system of its own, devices alone", false, MountIdSource::device, kOwnLeft},
  };
  for (const MountCase& row : cases) {
    SCOPED_TRACE(row.name);
    const RemovalScene scene;
    const std::filesystem::path mnt = fill_home_around_a_mount_point(scene);
    const std::string left = in_child([&](int out) {
      if (!with_private_mounts(out)) return;
      if (row.bind) {
        if (::mount(scene.outside().c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(3);
      } else {
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "mode=0555") != 0) ::_exit(3);
        make_file(mnt / "inner" / "f.txt", 0444);
        ::chmod((mnt / "inner").c_str(), 0555);
      }
      use_mount_ids_from(row.source);
      const bool removed = remove_dir_all_quietly(scene.home());
      write_text(out, describe_after_removal(removed, scene.home()));
    });
    if (left.starts_with("skip: ")) GTEST_SKIP() << left.substr(6);
    EXPECT_EQ(left, row.left);
    EXPECT_EQ(RemovalScene::mode(mnt), 0755u) << "the mount point is gone";
    scene.expect_outside_whole();
  }
}

// A removal starts only from the folder made: a name that shows anything else
// by then is left alone, whatever shows there. A tool run as root may mount a
// folder from outside over its own home (in a private mount namespace here, as
// above), or rename its home away and put another folder in its place.
TEST(RemoveDirAll, ANameThatNoLongerShowsTheFolderMadeIsLeftAlone) {
  struct Row {
    const char* name;
    bool mounts;
    const char* left;  // what shows at the home's name afterwards
  };
  const Row rows[] = {
      {"a folder outside bind-mounted over the home", true, "stays\ninner 0555\nkeep.txt 0444\n"},
      {"another folder renamed into the home's place", false, "stays\ntheirs.txt 0644\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RemovalScene scene;
    make_file(scene.home() / "a" / "f.txt");
    const IoResult<FolderIdentity> made = folder_identity(scene.home());
    ASSERT_TRUE(made) << made.error().debug();
    const std::filesystem::path moved = scene.home().parent_path() / "moved";
    const std::string left = in_child([&](int out) {
      if (row.mounts) {
        if (!with_private_mounts(out)) return;
        if (::mount(scene.outside().c_str(), scene.home().c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(3);
      } else {
        std::filesystem::rename(scene.home(), moved);
        make_file(scene.home() / "theirs.txt");
      }
      write_text(out, describe_after_removal(remove_dir_all_quietly(scene.home(), *made), scene.home()));
    });
    if (left.starts_with("skip: ")) GTEST_SKIP() << left.substr(6);
    EXPECT_EQ(left, row.left);
    scene.expect_outside_whole();
    EXPECT_EQ(RemovalScene::mode((row.mounts ? scene.home() : moved) / "a" / "f.txt"), 0644u) << "the home was emptied";
  }
}

// What the hook below mounts, and where.
std::filesystem::path staged_mount_source;
std::filesystem::path staged_mount_target;

// The rights fix-up changes a folder through a descriptor of the folder it
// checked, never by its name: a mount put on that name between the check and
// the change (by a tool at work; staged here at that very moment) leaves what
// it shows as it was, and the home, which then holds a mount, stays.
TEST(RemoveDirAll, AModeChangeNeverReachesWhatIsMountedOnTheNameMeanwhile) {
  const RemovalScene scene;
  make_file(scene.home() / "locked" / "f.txt");
  ::chmod((scene.home() / "locked").c_str(), 0555);
  const std::string left = in_child([&](int out) {
    if (!with_private_mounts(out)) return;
    staged_mount_source = scene.outside();
    staged_mount_target = scene.home() / "locked";
    watch_removals([](RemovalPoint point, int, const char* name) {
      if (point != RemovalPoint::mode_checked || std::strcmp(name, "locked") != 0) return;
      if (::mount(staged_mount_source.c_str(), staged_mount_target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ::_exit(3);
      }
    });
    write_text(out, describe_after_removal(remove_dir_all_quietly(scene.home()), scene.home()));
  });
  if (left.starts_with("skip: ")) GTEST_SKIP() << left.substr(6);
  EXPECT_EQ(left, "stays\nlocked 0555\nlocked/inner 0555\nlocked/keep.txt 0444\n");
  scene.expect_outside_whole();
}

// A system-call filter may refuse the calls that mount ids come from (older
// container profiles answer EPERM, or EINVAL, for calls they do not know): the
// removal goes on without them, from the file handle's mount id when statx is
// refused, from the mount table when both are, and a bind mount inside the
// home is still never entered. The filter is set in a child process.
TEST(RemoveDirAll, MountIdCallsRefusedByAFilterAreDoneWithout) {
#if defined(__x86_64__)
  constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
  GTEST_SKIP() << "no system-call filter is written for this architecture";
  constexpr std::uint32_t kArchitecture = 0;
#endif
  struct Row {
    const char* name;
    std::vector<long> refused;
    int error;
  };
  const Row rows[] = {
      {"statx refused with EPERM", {SYS_statx}, EPERM},
      {"statx refused with EINVAL", {SYS_statx}, EINVAL},
      {"statx and name_to_handle_at refused with EPERM", {SYS_statx, SYS_name_to_handle_at}, EPERM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RemovalScene scene;
    const std::filesystem::path mnt = fill_home_around_a_mount_point(scene);
    make_file(scene.home() / "locked" / "f.txt");
    ::chmod((scene.home() / "locked").c_str(), 0555);
    const std::string left = in_child([&](int out) {
      if (!with_private_mounts(out)) return;
      if (::mount(scene.outside().c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(3);
      std::vector<sock_filter> filter = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      };
      for (const long call : row.refused) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(row.error)));
      }
      filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
      const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
          ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        write_text(out, std::string("skip: no system-call filter: prctl: ") + std::strerror(errno));
        return;
      }
      write_text(out, describe_after_removal(remove_dir_all_quietly(scene.home()), scene.home()));
    });
    if (left.starts_with("skip: ")) GTEST_SKIP() << left.substr(6);
    EXPECT_EQ(left, "stays\nkeep 0755\nkeep/mnt 0555\nkeep/mnt/inner 0555\nkeep/mnt/keep.txt 0444\n");
    scene.expect_outside_whole();
  }
}

// How many more times the hook below writes into a folder just listed.
std::atomic<int> late_writes{0};

// A tool still at work writes into its home while the home is removed: what it
// makes after a folder was listed has the folder listed again, and the home
// goes whole. One that writes on after every listing (more often than a
// removal lists a folder) keeps its home, and the removal still ends.
TEST(RemoveDirAll, WhatIsWrittenAfterAListingGoesToo) {
  struct Row {
    const char* name;
    int writes;
    bool gone;
  };
  const Row rows[] = {
      {"three late writes", 3, true},
      {"writes after every listing", 1000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RemovalScene scene;
    make_file(scene.home() / "a" / "b" / "f.txt");
    late_writes = row.writes;
    watch_removals([](RemovalPoint point, int dir_fd, const char*) {
      const int left = late_writes.fetch_sub(1);
      if (point != RemovalPoint::listed || left <= 0) return;
      const std::string name = "late" + std::to_string(left);
      const int file = ::openat(dir_fd, (name + ".txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (file >= 0) ::close(file);
      ::mkdirat(dir_fd, name.c_str(), 0755);
    });
    const bool removed = remove_dir_all_quietly(scene.home());
    watch_removals(nullptr);
    EXPECT_EQ(removed, row.gone);
    EXPECT_EQ(RemovalScene::mode(scene.home()) == 01000000u, row.gone) << "the home's presence";
    scene.expect_outside_whole();
  }
}

// What `remove` says ("gone" or "stays") with the descriptor limit lowered to
// `limit` and every descriptor left under it taken.
std::string taking_every_descriptor(rlim_t limit, const std::function<bool()>& remove) {
  struct rlimit saved {};
  if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return "<getrlimit failed>";
  struct rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, limit);
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return "<setrlimit failed>";
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  const int error = errno;
  const bool removed = remove();
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  if (error != EMFILE) return "<descriptors left: " + std::string(std::strerror(error)) + ">";
  return gone_or_stays(removed);
}

// With no descriptor left to open, the removal still works: it lives on the
// descriptors it keeps in reserve from the first folder made, for the walk and
// for the rights it gives folders that lack them (which only a user who is not
// root needs). The test lowers the limit and takes every descriptor left under it.
TEST(RemoveDirAll, WorksWithEveryDescriptorTaken) {
  const auto fill = [](const RemovalScene& scene) {
    make_file(scene.home() / "a" / "b" / "f.txt");
    make_link(scene.outside(), scene.home() / "a" / "link");
    // Deeper than the descriptors the walk holds at once.
    ASSERT_TRUE(make_deep_chain(scene.home() / "a", 50, scene.outside())) << std::strerror(errno);
    make_file(scene.home() / "closed" / "deeper" / "f.txt");
    ::chmod((scene.home() / "closed" / "deeper").c_str(), 0);
    ::chmod((scene.home() / "closed").c_str(), 0);
  };
  {
    SCOPED_TRACE("as the tests' user, with a limit of 256");
    const RemovalScene scene;
    fill(scene);
    EXPECT_EQ(taking_every_descriptor(256, [&] { return remove_dir_all_quietly(scene.home()); }), "gone");
    EXPECT_EQ(RemovalScene::mode(scene.home()), 01000000u);
    scene.expect_outside_whole();
  }
  SCOPED_TRACE("as a user who is not root, with a limit of 64");
  const test_support::NobodyReach reach;
  const RemovalScene scene(reach.open_folder("scene"));
  fill(scene);
  EXPECT_EQ(
      as_nobody(scene.home(),
                [&] { return taking_every_descriptor(64, [&] { return remove_dir_all_quietly(scene.home()); }); }),
      "gone");
  EXPECT_EQ(RemovalScene::mode(scene.home()), 01000000u);
  scene.expect_outside_whole();
}

TEST(CreateUniqueDir, MissingTempFolderIsAnError) {
  TmpdirOverride missing("/nonexistent-golden-temp");
  const IoResult<std::filesystem::path> dir = create_unique_dir(".tmp", 6);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().debug(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

#endif

}  // namespace
}  // namespace golden
