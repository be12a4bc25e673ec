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
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Removes `home` as a user who is not root, to whom modes apply: as nobody,
// owning the home, when the tests run as root; otherwise as the tests' user.
bool remove_as_nobody(const std::filesystem::path& home) {
  if (!test_support::kSuperuser) return remove_dir_all_quietly(home);
  ::lchown(home.c_str(), kNobody, kNobody);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    ::lchown(entry.path().c_str(), kNobody, kNobody);
  }
  return in_child([&](int out) {
           if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
               ::setresuid(kNobody, kNobody, kNobody) != 0) {
             ::_exit(2);
           }
           write_text(out, remove_dir_all_quietly(home) ? "gone" : "stays");
         }) == "gone";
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

// A tool that mounts something inside its home (a bind mount of a folder
// outside, a file system of its own): the walk neither enters the mount nor
// changes its modes, the mount point stays and so does the home around it;
// everything else in the home goes. The mount is made as root in a private
// mount namespace of a child process, so that no mount reaches the host or the
// other tests; a bind mount of the same file system has the same device, so
// only the mount id tells it.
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
      {"file system of its own, mount ids from statx", false, MountIdSource::statx, kOwnLeft},
      {"file system of its own, mount ids from file handles", false, MountIdSource::file_handle, kOwnLeft},
      {"file system of its own, devices alone", false, MountIdSource::device, kOwnLeft},
  };
  for (const MountCase& row : cases) {
    SCOPED_TRACE(row.name);
    const RemovalScene scene;
    const std::filesystem::path mnt = scene.home() / "keep" / "mnt";
    make_file(scene.home() / "a" / "f.txt");
    make_file(scene.home() / "keep" / "other.txt");
    make_link(scene.outside(), scene.home() / "keep" / "link");
    std::filesystem::create_directories(mnt);
    for (const std::filesystem::path& folder : {scene.home() / "keep", mnt}) ::chmod(folder.c_str(), 0755);
    const std::string left = in_child([&](int out) {
      if (::unshare(CLONE_NEWNS) != 0) {
        write_text(out, std::string("skip: no mount namespace of its own: unshare: ") + std::strerror(errno));
        return;
      }
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        write_text(out, std::string("skip: the mounts cannot be made private: mount: ") + std::strerror(errno));
        return;
      }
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

// With no descriptor left to open, the removal still works: it lives on the
// descriptors it keeps in reserve from the first folder made. The test lowers
// its own limit and takes every descriptor left under it.
TEST(RemoveDirAll, WorksWithEveryDescriptorTaken) {
  const RemovalScene scene;
  make_file(scene.home() / "a" / "b" / "f.txt");
  make_link(scene.outside(), scene.home() / "a" / "link");
  // Deeper than the descriptors the walk holds at once.
  ASSERT_TRUE(make_deep_chain(scene.home() / "a", 50, scene.outside())) << std::strerror(errno);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  const int error = errno;
  const bool removed = remove_dir_all_quietly(scene.home());
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(error, EMFILE);
  EXPECT_TRUE(removed);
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
