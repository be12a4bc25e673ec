// The Windows removal's decision about one entry, apart from the walk, so that
// tests can hold it to every kind of reparse point, also those this system
// cannot make.
#pragma once

#include <cstdint>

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

}  // namespace golden
