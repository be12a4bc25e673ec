#include "platform/leftovers.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/case_tools.h"
#include "platform/remove_dir.h"
#include "platform/temp_dir.h"

namespace golden {

namespace {

struct Leftovers {
  std::mutex mutex;
  // Told when a removal that its owner runs outside the lock has ended, and
  // when the process may make things again (reopen_leftovers_after_clean_up).
  std::condition_variable changed;
  std::size_t makers_at_work = 0;
  // Each folder with what it was when it was made: a removal starts only from that.
  std::map<std::filesystem::path, FolderIdentity> dirs;
  std::map<std::filesystem::path, FolderIdentity> kept;
  // Folders their owners are removing outside the lock: no longer the clean-up's
  // to remove, not gone yet either.
  std::size_t removals_under_way = 0;
  std::set<ChildToken> children;
  std::set<std::filesystem::path> files;
  // A clean-up has begun: nothing is made, started or settled any more.
  bool closing = false;
  // The clean-up is over and its thread holds the mutex for good.
  bool closed = false;
};

// Never destroyed: workers that are still running when the process ends may
// reach it after static destruction has begun.
Leftovers& leftovers() {
  static Leftovers* const instance = new Leftovers;
  return *instance;
}

// The lock for one step of a maker. Once a clean-up has begun, the step waits
// there until the process ends, so that nothing is made or started after the
// clean-up, and nothing it ends is reported.
std::unique_lock<std::mutex> step_lock(Leftovers& state) {
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return !state.closing; });
  return lock;
}

std::atomic<void (*)(const std::filesystem::path&)> removal_watch{nullptr};

void remove_folder(const std::filesystem::path& dir, const FolderIdentity& identity) {
  if (const auto watch = removal_watch.load()) watch(dir);
  remove_dir_all_quietly(dir, identity);
}

}  // namespace

IoResult<std::filesystem::path> create_recorded_dir(std::string_view prefix, int random_chars) {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  auto dir = create_unique_dir(prefix, random_chars);
  if (!dir) return dir;
  auto identity = folder_identity(*dir);
  if (!identity) {
    remove_dir_all_quietly(*dir);
    return fail(identity.error());
  }
  state.dirs.emplace(*dir, *identity);
  return dir;
}

void remove_recorded_dir(const std::filesystem::path& dir) noexcept {
  // Nothing the case's tools left running may write into the home once it is gone.
  end_case_tools();
  Leftovers& state = leftovers();
  FolderIdentity identity;
  {
    const auto lock = step_lock(state);
    const auto node = state.dirs.extract(dir);
    if (node.empty()) return;
    identity = node.mapped();
    ++state.removals_under_way;
  }
  // Removed outside the lock: a home that takes long to go (on Windows a file a
  // scanner holds is tried again for a few seconds) holds no other case's home.
  // A clean-up that begins meanwhile waits for this removal to end before the
  // process ends, and does not remove the home a second time.
  remove_folder(dir, identity);
  {
    const std::lock_guard lock(state.mutex);
    --state.removals_under_way;
  }
  state.changed.notify_all();
}

void keep_recorded_dir(const std::filesystem::path& dir) noexcept {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  if (auto node = state.dirs.extract(dir); !node.empty()) state.kept.insert(std::move(node));
}

std::vector<std::filesystem::path> release_kept_dirs() {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  std::vector<std::filesystem::path> released;
  for (const auto& [dir, identity] : state.kept) released.push_back(dir);
  state.kept.clear();
  return released;
}

IoResult<ChildToken> start_recorded_child(const std::function<IoResult<ChildToken>()>& start) {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  auto child = start();
  if (child) state.children.insert(*child);
  return child;
}

void forget_child(ChildToken child) noexcept {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  state.children.erase(child);
}

IoResult<void> create_recorded_file(const std::filesystem::path& file, const std::function<IoResult<void>()>& create) {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  auto created = create();
  if (created) state.files.insert(file);
  return created;
}

IoResult<void> settle_recorded_file(const std::filesystem::path& file, const std::function<IoResult<void>()>& settle) {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  state.files.erase(file);
  return settle();
}

LeftoverMaker::LeftoverMaker() noexcept {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  ++state.makers_at_work;
}

LeftoverMaker::~LeftoverMaker() {
  Leftovers& state = leftovers();
  const auto lock = step_lock(state);
  --state.makers_at_work;
}

bool clean_up_leftovers() noexcept {
  Leftovers& state = leftovers();
  // A clean-up already under way (an interrupt during an early end's) ends the
  // process: this one waits for that.
  auto lock = step_lock(state);
  const bool any = state.makers_at_work != 0 || !state.dirs.empty() || !state.kept.empty() || !state.children.empty() ||
                   !state.files.empty() || state.removals_under_way != 0;
  // A process that runs nothing any more (every case joined) stays as it is, so
  // that it may run again.
  if (!any) return false;
  state.closing = true;
  // Children first: a tool still at work would create its files again.
  detail::end_children(state.children);
  state.children.clear();
  // A home its owner is removing is the owner's to finish.
  state.changed.wait(lock, [&] { return state.removals_under_way == 0; });
  for (const auto& [dir, identity] : state.dirs) remove_folder(dir, identity);
  state.dirs.clear();
  for (const auto& [dir, identity] : state.kept) remove_folder(dir, identity);
  state.kept.clear();
  // Only the name goes: a writer still at work writes on into a file nobody
  // sees, and stops at its rename here.
  for (const auto& file : state.files) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  state.files.clear();
  state.closed = true;
  // The lock stays taken: the makers still at work stop at their next step here
  // until the process ends, so none creates or starts anything new, and none
  // reports its ended child.
  lock.release();
  return true;
}

void reopen_leftovers_after_clean_up() noexcept {
  Leftovers& state = leftovers();
  if (!state.closed) return;
  state.closed = false;
  state.closing = false;
  state.mutex.unlock();
  state.changed.notify_all();
}

void detail::watch_recorded_removals(void (*watch)(const std::filesystem::path& dir)) noexcept {
  removal_watch.store(watch);
}

}  // namespace golden
