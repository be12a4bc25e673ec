// Writing a whole buffer to a handle, for the files and the standard streams.
#pragma once

#include <windows.h>

#include <string_view>

#include "platform/io_error.h"

namespace golden::win32 {

// The error of a write that took nothing ("failed to write whole buffer"), for
// every writer of this layer, the console's included.
IoError write_zero_error();

// Retries partial writes, in chunks WriteFile can take; a write that takes
// nothing is the WriteZero error above.
IoResult<void> write_all(HANDLE handle, std::string_view bytes);

}  // namespace golden::win32
