// The Windows removal's decision about one entry, apart from the walk, so that
// tests can hold it to every kind of reparse point, also those this system
// cannot make; and the walk's clock and what it reads about each entry, which
// tests stand in for to hold the walk itself to that decision and to its time
// bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace golden {

enum class EntryStep {
  // A plain folder: its entries go first, then the folder.
  EnterFolder,
  // Anything else, a reparse point on a folder included: deleted as itself, so
  // that what it names stays whole.
  DeleteItself,
};

// From the attributes and the reparse tag (zero when there is none) read from
// the entry itself, never from what it names.
EntryStep entry_step(std::uint32_t attributes, std::uint32_t reparse_tag);

// What the walk read about one entry.
struct EntryFacts {
  std::uint32_t attributes;
  std::uint32_t reparse_tag;  // zero when there is none
};

// Where the walk read them: the listing of the folder the entry is in, or the
// handle the walk opened for the entry itself (which decides: the entry may
// have changed since it was listed).
enum class FactsFrom { Listing, OwnHandle };

// The walk's clock, its pause between two tries at an entry another process
// holds, and the facts it goes by: the system's own by default. A test stands
// in for them where the system cannot stage an entry (Wine makes no reparse
// point) or where waiting out the bound would be the test's whole time.
class RemovalSurroundings {
 public:
  virtual ~RemovalSurroundings() = default;
  virtual std::chrono::steady_clock::time_point now();
  virtual void pause(std::chrono::milliseconds duration);
  // The facts the walk goes by for the entry at `path` (the final path it
  // walks), given those it read.
  virtual EntryFacts seen(const std::wstring& path, FactsFrom from, EntryFacts read);
};

// remove_dir_all_quietly (platform/remove_dir.h) with the given surroundings.
bool remove_dir_all_quietly(const std::filesystem::path& dir, RemovalSurroundings& surroundings) noexcept;

}  // namespace golden
