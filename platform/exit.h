// How the process ends once the program's output is out. The caller flushes
// what it buffered (the C and C++ streams, the log file) before either call:
// neither writes anything.
#pragma once

namespace golden {

// Ends the process with `status` at once: no exit handlers, no static or
// thread-local destructors, nothing that could wait for a thread that is still
// at work or for a lock that a thread left held.
[[noreturn]] void end_process_now(int status) noexcept;

// Ends the process with `status` after a run. On Windows that is
// end_process_now: the thread runtime of the mingw-w64 build may be left with a
// lock that an ended thread held, and the runtime's exit then waits on it for
// good. Elsewhere it is the ordinary exit, whose handlers the sanitizers use
// for their checks at the end.
[[noreturn]] void end_process(int status);

}  // namespace golden
