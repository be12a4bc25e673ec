// Unbuffered writes to the process's standard streams.
#pragma once

#include <string_view>

#include "platform/io_error.h"

namespace golden {

// Writes all bytes (retrying short writes); errors such as a closed pipe come back
// as IoError, never as a signal.
IoResult<void> write_stdout(std::string_view bytes);
IoResult<void> write_stderr(std::string_view bytes);

// Whether standard output is an interactive terminal (POSIX isatty; on Windows a
// console, or an MSYS/Cygwin pseudo-terminal pipe).
bool stdout_is_terminal();

// Makes writes to a closed pipe fail with an error instead of ending the process.
void ignore_broken_pipe_signal();

}  // namespace golden
