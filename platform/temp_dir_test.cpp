#include "platform/temp_dir.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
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

TEST(CreateUniqueDir, CreatesAFreshFolderInTheTempFolder) {
  const IoResult<std::filesystem::path> dir = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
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
  const std::set<std::filesystem::path> distinct(dirs.begin(), dirs.end());
  for (const auto& dir : dirs) remove_dir_all_quietly(dir);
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

TEST(CreateUniqueDir, MissingTempFolderIsAnError) {
  TmpdirOverride missing("/nonexistent-golden-temp");
  const IoResult<std::filesystem::path> dir = create_unique_dir(".tmp", 6);
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().debug(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
}

#endif

}  // namespace
}  // namespace golden
