/*
 * Keeps a console's output mode and text attributes as they were just before the first change to
 * each, and writes them back once on restore.
 */
#include "platform/console.h"

namespace golden {

bool ConsoleChanges::enable_mode(std::uint32_t flags) {
  std::uint32_t mode = 0;
  if (!calls_.get_mode(mode)) return false;
  if ((mode & flags) == flags) return true;
  // A mode kept earlier is the one from before the run; this one may be ours.
  const bool kept_here = !mode_kept_.load();
  if (kept_here) {
    // Value first, then flag: a restore() that interrupts between the two must not write back a
    // mode that was never kept.
    kept_mode_.store(mode);
    mode_kept_.store(true);
  }
  if (calls_.set_mode(mode | flags)) return true;
  if (kept_here) mode_kept_.store(false);
  return false;
}

bool ConsoleChanges::set_attributes(std::uint16_t attributes) {
  if (!attributes_kept_.load()) {
    std::uint16_t current = 0;
    if (calls_.get_attributes(current)) {
      kept_attributes_.store(current);
      attributes_kept_.store(true);
    }
  }
  return calls_.set_attributes(attributes);
}

void ConsoleChanges::restore() noexcept {
  if (attributes_kept_.exchange(false)) (void)calls_.set_attributes(kept_attributes_.load());
  if (mode_kept_.exchange(false)) (void)calls_.set_mode(kept_mode_.load());
}

}  // namespace golden
