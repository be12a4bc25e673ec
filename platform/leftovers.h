// What cases that are still running own when the process ends early (fail-fast,
// a report that can no longer be written): their temporary folders and the
// child processes working in them. The runner's entry ends those children and
// removes those folders before the process ends, so that an early end leaves
// nothing behind either. One process-wide lock orders creating, recording and
// the final clean-up, so that a folder is removed either by its owner or by the
// clean-up, never by both, and nothing is created or started after it; an owner
// removes its folder outside the lock, and a clean-up that begins meanwhile
// waits for that removal to end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/io_error.h"

namespace golden {

// create_unique_dir, recorded until remove_recorded_dir.
IoResult<std::filesystem::path> create_recorded_dir(std::string_view prefix, int random_chars);
// Removes the folder with everything in it (failures ignored) and forgets it.
void remove_recorded_dir(const std::filesystem::path& dir) noexcept;
// Keeps a recorded folder for the user to look into: its owner no longer removes
// it, but an early end of the process still does until release_kept_dirs hands
// it over, since a folder nobody was told of must not stay behind.
void keep_recorded_dir(const std::filesystem::path& dir) noexcept;
// The kept folders, forgotten: from now on they stay whatever happens.
std::vector<std::filesystem::path> release_kept_dirs();

// A started child: its process id on POSIX, its process handle on Windows.
using ChildToken = std::uintptr_t;
// Runs `start`, which starts one child, so that the final clean-up cannot run in
// between, and records the child until forget_child.
IoResult<ChildToken> start_recorded_child(const std::function<IoResult<ChildToken>()>& start);
// Called once the child has ended and before its token is given up (reaped or
// closed), so that the clean-up never signals a stranger.
void forget_child(ChildToken child) noexcept;

// A new file that is to replace another (a rewrite's temporary file): `create`
// makes it at `file`, so that the final clean-up cannot run in between, and the
// file is recorded when that succeeded. An early end removes it, so that what it
// was to replace stays as it was and nothing else is left beside it.
IoResult<void> create_recorded_file(const std::filesystem::path& file, const std::function<IoResult<void>()>& create);
// Runs `settle`, which renames the recorded file into place or removes it, so
// that the clean-up sees the file either before or after, and forgets it
// whatever `settle` gives.
IoResult<void> settle_recorded_file(const std::filesystem::path& file, const std::function<IoResult<void>()>& settle);

// Marks, for as long as it lives, a thread that may still create recorded
// folders or start recorded children (the runner makes one on each case's
// worker): one that has not yet made its folder may still do so.
class LeftoverMaker {
 public:
  LeftoverMaker() noexcept;
  ~LeftoverMaker();
  LeftoverMaker(const LeftoverMaker&) = delete;
  LeftoverMaker& operator=(const LeftoverMaker&) = delete;
};

// When a leftover maker is still at work or anything is recorded: ends every recorded
// child (and waits until it has ended), removes every recorded folder and file and gives
// true; kept folders not yet released go too. The lock then stays taken, so that the makers still at work stop at
// their next step here (nothing new is created or started), and the caller ends
// the process. Otherwise nothing changes and it gives false.
bool clean_up_leftovers() noexcept;

// For tests only: a test program runs many tests in one process, and one that
// cleaned up would leave the lock taken for all the tests after it (the next
// home made would wait for good). Called on the thread that cleaned up, and
// while no other thread may clean up, it gives the lock back, so that homes are
// made and children started again. Does nothing when the clean-up did not run
// or gave false.
void reopen_leftovers_after_clean_up() noexcept;

namespace detail {
// The platform's forced end of the children, each ended once and waited for
// until it has ended, without giving up its token.
void end_children(const std::set<ChildToken>& children) noexcept;
// For tests: `watch` is called as the removal of a recorded folder begins, by
// its owner (outside the clean-up's lock) or by the clean-up; none: no call.
void watch_recorded_removals(void (*watch)(const std::filesystem::path& dir)) noexcept;
}  // namespace detail

}  // namespace golden
