// Endings of the process that cannot be contained.
#pragma once

namespace golden {

// Ends the process at once without unwinding: the platform's fast-fail
// (0xC0000409 on Windows, SIGABRT on POSIX).
[[noreturn]] void fast_fail() noexcept;

// From the start of the process on, failures end with their status instead of
// waiting for a click on a system dialog: a tool that cannot start (a missing
// DLL), a crash, a drive that cannot be read, and this process's own fast-fail.
// On Windows the tools inherit the error mode; POSIX has no such dialogs.
void fail_without_dialogs() noexcept;

// Writes the notice for a stack overflow on any thread before the process ends with
// the platform's stack-overflow status. `thread_label` gives the name to show for
// the overflowing thread ("<unknown>" for an unnamed one); it must be async-signal-safe.
using ThreadLabelFn = const char* (*)() noexcept;
void install_stack_overflow_handler(ThreadLabelFn thread_label);
// Each thread that may overflow needs its alternate signal stack (POSIX); a no-op elsewhere.
void prepare_thread_for_stack_overflow() noexcept;

}  // namespace golden
