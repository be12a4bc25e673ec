// A run that is interrupted from outside (Ctrl-C, a termination request, a
// closed terminal or console) ends as it would without the runner's help, but
// leaves nothing behind: the tools of the cases still at work are ended and their
// homes removed first, through the same clean-up as an early end (leftovers.h).
// No report text is added: the runner thread stops before its next report step.
#pragma once

namespace golden {

// Takes over the platform's interrupt requests for the rest of the process:
// SIGINT, SIGTERM and SIGHUP on POSIX (each unless the process was started with
// it ignored), the console's Ctrl-C, Ctrl-Break and close events on Windows. The
// first request cleans up and then ends the process the way the request ends it
// by default (the same signal, or STATUS_CONTROL_C_EXIT); a second request while
// that clean-up runs ends the process at once. Called once, by the entry.
void install_interrupt_handling();

// For a child that has just ended with `exit_code`, its status as the platform
// gives it. A tool shares this process's console on Windows, so Ctrl-C reaches it
// too and may end it (STATUS_CONTROL_C_EXIT) before the system has called this
// process's handler: for that ending, waits a short, bounded while until the
// handler has taken the request, so that the caller reports nothing more. Returns
// at once for any other ending, when interrupts are not handled, and on POSIX,
// where the tools are outside the terminal's session and its signals reach only
// this process, which ends the tools itself.
void await_interrupt_after_child_end(unsigned long exit_code) noexcept;

// For the runner thread before each step that reports: when an interrupt request
// has arrived the process is ending, and the calling thread waits for that end
// instead of reporting any more.
void stop_here_when_interrupted() noexcept;

}  // namespace golden
