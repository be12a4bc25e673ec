#include "platform/leftovers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/case_tools.h"
#include "platform/process.h"
#include "platform/remove_dir.h"
#include "platform/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/remove_dir.h"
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

// What the removals of recorded folders do in the tests below: `watched` is
// the folder they wait on, and they count every folder whose removal begins.
struct RemovalWatch {
  std::mutex mutex;
  std::condition_variable changed;
  std::filesystem::path watched;
  bool watched_begun = false;
  bool released = false;
  std::map<std::filesystem::path, int> begun;
};
RemovalWatch* removal_watch = nullptr;

// The watched folder's removal begins, tells the test and waits until the test
// releases it (or, should the test never do so, for at most a minute).
void watch_removal(const std::filesystem::path& dir) {
  RemovalWatch& watch = *removal_watch;
  std::unique_lock lock(watch.mutex);
  ++watch.begun[dir];
  if (dir != watch.watched) return;
  watch.watched_begun = true;
  watch.changed.notify_all();
  watch.changed.wait_for(lock, std::chrono::minutes(1), [&] { return watch.released; });
}

// Watches the removals of recorded folders for as long as it lives.
class WatchedRemovals {
 public:
  explicit WatchedRemovals(const std::filesystem::path& watched) {
    watch_.watched = watched;
    removal_watch = &watch_;
    detail::watch_recorded_removals(&watch_removal);
  }
  ~WatchedRemovals() {
    release();
    detail::watch_recorded_removals(nullptr);
    removal_watch = nullptr;
  }
  WatchedRemovals(const WatchedRemovals&) = delete;
  WatchedRemovals& operator=(const WatchedRemovals&) = delete;

  bool await_watched() {
    std::unique_lock lock(watch_.mutex);
    return watch_.changed.wait_for(lock, std::chrono::minutes(1), [&] { return watch_.watched_begun; });
  }
  void release() {
    {
      const std::lock_guard lock(watch_.mutex);
      watch_.released = true;
    }
    watch_.changed.notify_all();
  }
  int begun(const std::filesystem::path& dir) {
    const std::lock_guard lock(watch_.mutex);
    return watch_.begun[dir];
  }

 private:
  RemovalWatch watch_;
};

// A home that takes long to go holds no other case's home: another home is
// made and removed while the first one's removal is still under way. On
// Windows the home holds a file that a scanner might hold, which the removal
// tries again and again, for a few seconds (and gives up); elsewhere the watch
// holds the removal until the test lets it go.
TEST(Leftovers, AHomeTakingLongToGoHoldsNoOtherHome) {
  const auto held = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(held.has_value()) << held.error().debug();
#ifdef _WIN32
  const HANDLE holder = CreateFileW((*held / "held.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
#endif
  WatchedRemovals watch(*held);
  std::atomic<bool> held_removal_ended{false};
  std::thread remover([&] {
    remove_recorded_dir(*held);
    held_removal_ended = true;
  });
#ifdef _WIN32
  // The removal meets the held file; the watch does not hold it.
  watch.release();
#endif
  ASSERT_TRUE(watch.await_watched()) << "the held home's removal never began";

  const auto started = std::chrono::steady_clock::now();
  std::filesystem::path other;
  std::thread([&] {
    const auto made = create_recorded_dir(".golden-leftovers", 6);
    if (made) other = *made;
    if (made) remove_recorded_dir(*made);
  }).join();
  const bool first_still_going = !held_removal_ended;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "[ NOTE     ] another home made and removed in " << took.count() << " ms\n";

  watch.release();
#ifdef _WIN32
  CloseHandle(holder);
#endif
  remover.join();
  EXPECT_TRUE(first_still_going) << "the other home waited for the held home's removal to end";
  ASSERT_FALSE(other.empty()) << "no other home was made";
  EXPECT_FALSE(std::filesystem::exists(other));
  // Given up after its few seconds on Windows, the held home goes now.
  remove_dir_all_quietly(*held);
}

// A clean-up that begins while an owner removes its home waits for that removal
// to end (it never ends the process half-way through it) and does not remove
// the home a second time; it removes the homes still recorded, once each.
TEST(Leftovers, TheCleanUpWaitsForAHomeBeingRemovedAndRemovesNoHomeTwice) {
  const auto owned = create_recorded_dir(".golden-leftovers", 6);
  const auto left = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(owned.has_value() && left.has_value());
  std::ofstream(*owned / "file") << "content";
  WatchedRemovals watch(*owned);
  std::thread owner([&] { remove_recorded_dir(*owned); });
  ASSERT_TRUE(watch.await_watched()) << "the owner's removal never began";

  std::promise<bool> owned_gone_when_cleaned;
  std::future<bool> cleaned = owned_gone_when_cleaned.get_future();
  std::thread cleaner([&] {
    const bool cleaned_up = clean_up_leftovers();
    owned_gone_when_cleaned.set_value(cleaned_up && !std::filesystem::exists(*owned));
    // The next tests make homes again.
    reopen_leftovers_after_clean_up();
  });
  // Until released the owner's removal is under way, and the clean-up cannot
  // have ended; the short wait only gives a clean-up that would not wait the
  // chance to show it.
  const bool ended_early = cleaned.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
  watch.release();
  owner.join();
  cleaner.join();
  EXPECT_FALSE(ended_early) << "the clean-up ended while a home was still being removed";
  EXPECT_TRUE(cleaned.get()) << "the clean-up did not wait for the owner's removal";
  EXPECT_EQ(watch.begun(*owned), 1) << "removals of the owner's home";
  EXPECT_EQ(watch.begun(*left), 1) << "removals of the home still recorded";
  EXPECT_FALSE(std::filesystem::exists(*left));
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
// How many more of a case's first writes into its home the hook below makes.
std::atomic<int> case_writes{0};

// An early end's clean-up may come while a case is still writing into the home
// it has just made (its settings file, before the tool starts): what the case
// makes after the clean-up listed a folder is listed again, and the home goes.
// The case's two writes are staged at the clean-up's first two listings of the
// home: its folder after the first, the file in that folder after the second.
TEST(Leftovers, TheCleanUpRemovesAHomeItsCaseIsStillWritingInto) {
  const auto home = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(home.has_value()) << home.error().debug();
  case_writes = 2;
  watch_removals([](RemovalPoint point, int dir_fd, const char*) {
    if (point != RemovalPoint::listed) return;
    switch (case_writes.fetch_sub(1)) {
      case 2: ::mkdirat(dir_fd, ".claude", 0755); break;
      case 1: {
        const int file = ::openat(dir_fd, ".claude/settings.json", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0) ::close(file);
        break;
      }
      default: break;
    }
  });
  const bool cleaned = clean_up_leftovers();
  watch_removals(nullptr);
  reopen_leftovers_after_clean_up();
  EXPECT_TRUE(cleaned);
  EXPECT_LE(case_writes.load(), 0) << "the case's writes were not both staged";
  EXPECT_FALSE(std::filesystem::exists(*home)) << "the home stayed";
  remove_dir_all_quietly(*home);
}

// Whether the process `pid` has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
  std::string stat;
  std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

// A tool of a case that ends and leaves a helper at work in its group (which
// would write into the home after it is gone): the helper is ended before the
// home is removed, not only when the case ends; a tool outside every case is
// reaped at once and what it left is not the run's to end.
TEST(CaseTools, WhatAToolLeftRunningEndsBeforeItsHomeIsRemoved) {
  CaseTools tools;
  const auto home = create_recorded_dir(".golden-leftovers", 6);
  ASSERT_TRUE(home.has_value()) << home.error().debug();
  const std::filesystem::path pid_file = *home / "helper";
  set_thread_case_tools(&tools);
  const auto tool = Command("/bin/sh")
                        .arg("-c")
                        .arg("sleep 60 </dev/null >/dev/null 2>&1 & echo $! > \"$0\"")
                        .arg(pid_file.string())
                        .output();
  pid_t helper = 0;
  std::ifstream(pid_file) >> helper;
  const bool running_before = helper > 0 && !ended(helper);
  remove_recorded_dir(*home);
  bool ended_with_home = helper > 0;
  // SIGKILL has been sent; the helper may take a moment to be gone.
  for (int i = 0; i < 200 && ended_with_home && !ended(helper); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended_with_home = ended_with_home && ended(helper);
  tools.end(true);
  set_thread_case_tools(nullptr);
  if (helper > 0 && !ended(helper)) ::kill(helper, SIGKILL);
  ASSERT_TRUE(tool.has_value()) << tool.error().debug();
  EXPECT_TRUE(running_before) << "the helper never ran";
  EXPECT_TRUE(ended_with_home) << "the helper outlived the home";
  EXPECT_FALSE(std::filesystem::exists(*home));
}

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
