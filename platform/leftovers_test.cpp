#include "platform/leftovers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/remove_dir.h"
#include "platform/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace golden {
namespace {

TEST(Leftovers, RecordedFolderIsRemovedByItsOwner) {
  const auto dir = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  EXPECT_TRUE(std::filesystem::equivalent(dir->parent_path(), system_temp_dir()));
  std::ofstream(*dir / "file") << "content";
  remove_recorded_dir(*dir);
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

// A recorded folder is removed only while its name shows the folder made there:
// a home that a tool renamed away, with another folder put in its place, leaves
// both as they are.
TEST(Leftovers, ARecordedFolderIsRemovedOnlyAsTheFolderMade) {
  const auto dir = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  std::ofstream(*dir / "file") << "content";
  const std::filesystem::path moved = dir->parent_path() / (dir->filename().native() + dir->filename().native());
  std::filesystem::rename(*dir, moved);
  std::filesystem::create_directory(*dir);
  std::ofstream(*dir / "theirs") << "theirs";
  remove_recorded_dir(*dir);
  EXPECT_TRUE(std::filesystem::exists(*dir / "theirs"));
  EXPECT_TRUE(std::filesystem::exists(moved / "file"));
  remove_dir_all_quietly(*dir);
  remove_dir_all_quietly(moved);
}

TEST(Leftovers, NothingAtWorkLeavesTheProcessAsItIs) {
  EXPECT_FALSE(clean_up_leftovers());
  // Should it have cleaned up, the tests after this one still run.
  reopen_leftovers_after_clean_up();
  // Still open: the process may run cases again.
  const auto dir = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  remove_recorded_dir(*dir);
}

// A test program cleans up in its own process and goes on with the next test,
// which makes homes again. Made on another thread, so that a lock still taken
// fails this test after a long wait instead of hanging the whole program.
TEST(Leftovers, ReopenedAfterTheCleanUpTheProcessMakesHomesAgain) {
  const auto dir = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  ASSERT_TRUE(clean_up_leftovers());
  EXPECT_FALSE(std::filesystem::exists(*dir));
  reopen_leftovers_after_clean_up();

  auto made = std::make_shared<std::promise<IoResult<std::filesystem::path>>>();
  std::future<IoResult<std::filesystem::path>> again = made->get_future();
  std::thread([made] { made->set_value(create_recorded_dir(".golden-leftovers", 6)); }).detach();
  ASSERT_EQ(again.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "the clean-up's lock is still taken";
  const IoResult<std::filesystem::path> home = again.get();
  ASSERT_TRUE(home.has_value()) << home.error().debug();
  remove_recorded_dir(*home);
  // Open as before the clean-up: nothing is recorded any more.
  EXPECT_FALSE(clean_up_leftovers());
}

// A kept folder outlives its owner's removal; once released it is the caller's.
TEST(Leftovers, KeptFolderStaysAfterItsOwnerLetsGo) {
  const auto dir = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  std::ofstream(*dir / "file") << "content";
  keep_recorded_dir(*dir);
  const std::vector<std::filesystem::path> released = release_kept_dirs();
  EXPECT_EQ(released, std::vector<std::filesystem::path>{*dir});
  EXPECT_TRUE(std::filesystem::exists(*dir / "file"));
  EXPECT_TRUE(release_kept_dirs().empty());
  // Released, it is forgotten: the clean-up has nothing to do.
  EXPECT_FALSE(clean_up_leftovers());
  remove_dir_all_quietly(*dir);
}

// A folder that is not recorded (never, or no longer) is not kept either.
TEST(Leftovers, OnlyRecordedFoldersAreKept) {
  const auto dir = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(dir.has_value()) << dir.error().debug();
  remove_recorded_dir(*dir);
  keep_recorded_dir(*dir);
  EXPECT_TRUE(release_kept_dirs().empty());
}

#ifndef _WIN32
// A kept folder nobody has been told of yet goes with an early end.
TEST(LeftoversDeathTest, CleanUpRemovesFoldersKeptButNotReleased) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto dir = create_recorded_dir(".golden-leftovers", 6);
        if (!dir) _exit(2);
        std::ofstream(*dir / "file") << "content";
        keep_recorded_dir(*dir);
        if (!clean_up_leftovers()) _exit(3);
        _exit(std::filesystem::exists(*dir) ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// The clean-up ends the process's use of the registry for good, so it runs in a
// child process of its own.
TEST(LeftoversDeathTest, CleanUpEndsChildrenAndRemovesFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto dir = create_recorded_dir(".golden-leftovers", 6);
        if (!dir) _exit(2);
        std::ofstream(*dir / "file") << "content";
        const std::filesystem::path pid_file = *dir / "pid";
        // A case still at work: its tool runs until it is ended.
        std::thread worker([&] {
          const LeftoverMaker at_work;
          (void)Command("/bin/sh").arg("-c").arg("echo $$ > \"$0\"; exec sleep 60").arg(pid_file.string()).output();
        });
        worker.detach();
        std::string pid;
        for (int i = 0; i < 1000 && pid.empty(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          std::ifstream(pid_file) >> pid;
        }
        if (pid.empty()) _exit(3);
        if (!clean_up_leftovers()) _exit(4);
        if (std::filesystem::exists(*dir)) _exit(5);
        // Ended and not yet reaped: a zombie until the process ends.
        std::string stat;
        std::getline(std::ifstream("/proc/" + pid + "/stat"), stat);
        if (stat.find(") Z ") == std::string::npos) _exit(6);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace golden
