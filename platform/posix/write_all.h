// Writing a whole buffer to a descriptor, for the files and the standard streams.
#pragma once

#include <string_view>

#include "platform/io_error.h"

namespace golden::posix {

// Retries interrupted and partial writes; a write that takes nothing is a
// WriteZero error ("failed to write whole buffer").
IoResult<void> write_all(int fd, std::string_view bytes);

}  // namespace golden::posix
