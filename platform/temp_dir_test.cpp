#include "platform/temp_dir.h"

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
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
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
  RemovalScene() {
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

  std::filesystem::path home() const { return base_.path() / "home"; }
  std::filesystem::path outside() const { return base_.path() / "outside"; }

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
  test_support::TempFolder base_;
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

struct TreeCase {
  const char* name;
  std::function<void(const RemovalScene&)> make;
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
      {"read-only file", [](const RemovalScene& s) { make_file(s.home() / "sub" / "ro.txt", 0444); }},
      {"folder of mode 0555 holding a file and a link",
       [](const RemovalScene& s) {
         make_file(s.home() / "locked" / "inner.txt", 0444);
         make_link(s.outside(), s.home() / "locked" / "link");
         ::chmod((s.home() / "locked").c_str(), 0555);
       }},
      {"folders without any rights, one inside another",
       [](const RemovalScene& s) {
         make_file(s.home() / "closed" / "deeper" / "f.txt");
         ::chmod((s.home() / "closed" / "deeper").c_str(), 0);
         ::chmod((s.home() / "closed").c_str(), 0);
       }},
      {"the home itself of mode 0555",
       [](const RemovalScene& s) {
         make_file(s.home() / "f.txt");
         ::chmod(s.home().c_str(), 0555);
       }},
      {"a deep chain of folders",
       [](const RemovalScene& s) {
         path deep = s.home();
         for (int i = 0; i < 200; ++i) deep /= "d";
         make_file(deep / "leaf.txt");
         make_link(s.outside(), deep / "link");
       }},
  };
  for (const TreeCase& row : cases) {
    SCOPED_TRACE(row.name);
    const RemovalScene scene;
    row.make(scene);
    EXPECT_TRUE(remove_dir_all_quietly(scene.home()));
    EXPECT_EQ(RemovalScene::mode(scene.home()), 01000000u) << "the home is still there";
    scene.expect_outside_whole();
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

// With no descriptor left to open, the removal still works: it lives on the
// descriptor it keeps in reserve from the first folder made. The test lowers
// its own limit and takes every descriptor left under it.
TEST(RemoveDirAll, WorksWithEveryDescriptorTaken) {
  const RemovalScene scene;
  make_file(scene.home() / "a" / "b" / "f.txt");
  make_link(scene.outside(), scene.home() / "a" / "link");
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
