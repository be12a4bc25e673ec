/*
 * Ends the process: _exit skips atexit handlers and static destructors, std::exit runs them.
 */
#include "platform/exit.h"

#include <unistd.h>

#include <cstdlib>

namespace golden {

void end_process_now(int status) noexcept { ::_exit(status); }

void end_process(int status) { std::exit(status); }

}  // namespace golden
