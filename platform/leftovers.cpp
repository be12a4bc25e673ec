#include "platform/leftovers.h"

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
  std::size_t makers_at_work = 0;
  // Each folder with what it was when it was made: a removal starts only from that.
  std::map<std::filesystem::path, FolderIdentity> dirs;
  std::map<std::filesystem::path, FolderIdentity> kept;
  std::set<ChildToken> children;
  std::set<std::filesystem::path> files;
  // Read and written only by the thread that holds the mutex.
  bool closed = false;
};

// Never destroyed: workers that are still running when the process ends may
// reach it after static destruction has begun.
Leftovers& leftovers() {
  static Leftovers* const instance = new Leftovers;
  return *instance;
}

}  // namespace

IoResult<std::filesystem::path> create_recorded_dir(std::string_view prefix, int random_chars) {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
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
  std::lock_guard lock(state.mutex);
  // Removed under the lock: the final clean-up must not end the process while
  // an owner is half-way through its removal.
  const auto node = state.dirs.extract(dir);
  if (!node.empty()) remove_dir_all_quietly(dir, node.mapped());
}

void keep_recorded_dir(const std::filesystem::path& dir) noexcept {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  if (auto node = state.dirs.extract(dir); !node.empty()) state.kept.insert(std::move(node));
}

std::vector<std::filesystem::path> release_kept_dirs() {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  std::vector<std::filesystem::path> released;
  for (const auto& [dir, identity] : state.kept) released.push_back(dir);
  state.kept.clear();
  return released;
}

IoResult<ChildToken> start_recorded_child(const std::function<IoResult<ChildToken>()>& start) {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  auto child = start();
  if (child) state.children.insert(*child);
  return child;
}

void forget_child(ChildToken child) noexcept {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  state.children.erase(child);
}

IoResult<void> create_recorded_file(const std::filesystem::path& file, const std::function<IoResult<void>()>& create) {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  auto created = create();
  if (created) state.files.insert(file);
  return created;
}

IoResult<void> settle_recorded_file(const std::filesystem::path& file, const std::function<IoResult<void>()>& settle) {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  state.files.erase(file);
  return settle();
}

LeftoverMaker::LeftoverMaker() noexcept {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  ++state.makers_at_work;
}

LeftoverMaker::~LeftoverMaker() {
  Leftovers& state = leftovers();
  std::lock_guard lock(state.mutex);
  --state.makers_at_work;
}

bool clean_up_leftovers() noexcept {
  Leftovers& state = leftovers();
  std::unique_lock lock(state.mutex);
  const bool any = state.makers_at_work != 0 || !state.dirs.empty() || !state.kept.empty() || !state.children.empty() ||
                   !state.files.empty();
  // A process that runs nothing any more (every case joined) stays as it is, so
  // that it may run again.
  if (!any) return false;
  // Children first: a tool still at work would create its files again.
  for (const ChildToken child : state.children) detail::end_child(child);
  state.children.clear();
  for (const auto& [dir, identity] : state.dirs) remove_dir_all_quietly(dir, identity);
  state.dirs.clear();
  for (const auto& [dir, identity] : state.kept) remove_dir_all_quietly(dir, identity);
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
  state.mutex.unlock();
}

}  // namespace golden
