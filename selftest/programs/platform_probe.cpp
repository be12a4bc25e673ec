// Exercises one platform facility chosen by the first argument, so that a test
// can watch from outside what a child process sees and how it ends.
//   env NAME...      each variable as "NAME=value", "NAME absent" or "NAME not unicode"
//   exit N           ends with status N
//   write OUT ERR    writes OUT to standard output and ERR to standard error
//   stdin            reads standard input to its end and prints the byte count
//   flood N          writes N bytes to each of standard output and standard error, alternating
//   overflow-thread  overflows the stack of a thread the handler calls "probe_overflow"
//   overflow-main    overflows the main thread's stack, for which the handler knows no name
//   fastfail         asks for the platform's fast-fail ending
//   backtrace        prints the frames of a captured stack, one per line
//   linger FILE      writes its process id to FILE, then waits (ten minutes) to be ended
//   hold DIR         with interrupt handling installed: makes a recorded home in the
//                    temporary folder, names it in DIR/home, and runs "linger DIR/tool"
//   console-break DIR [slow]
//                    "hold" on a console of its own (Windows), with "linger-on-console"
//                    as the tool, which gets a Ctrl-C once the tool is at work; the tool's status goes to DIR/status,
//                    and DIR/reported is written if the process goes on after it.
//                    "slow": another handler, called first, takes a second, so that
//                    the tool (ended by the same event) ends before the runner hears
//   linger-on-console FILE  "linger" that a console's Ctrl-C ends as Windows ends a
//                    program without a handler: with STATUS_CONTROL_C_EXIT
//   console-colour DIR PROGRAM ARGS...
//                    on the console it was started with (Windows): writes the output
//                    mode and text attributes of the console's screen to DIR/before,
//                    runs PROGRAM on that console, and writes the program's status
//                    to DIR/status and the mode and attributes then to DIR/after
//   console-colour-break DIR PROGRAM ARGS...
//                    "console-colour" where the program's tool (this probe, named by
//                    the program's environment) lingers with its process id in
//                    DIR/tool, and the console gets a Ctrl-C once it is there; the
//                    probe itself lives on through it to read the console
//   stuck-start DIR  with interrupt handling installed: makes a recorded home in the
//                    temporary folder, writes DIR/ready and starts a child that never
//                    comes, holding the clean-up's lock, so that an interrupt's
//                    clean-up waits until the process is ended
//   error-mode       sets the program's error mode and prints it
//   With PROBE_ERROR_MODE_FILE set, whatever the arguments, the error mode the
//   process started with is written to that file first.
//   With PROBE_LINGER_FILE set, whatever the arguments, it is "linger-on-console"
//   on that file (Windows).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backtrace.h"
#include "platform/env.h"
#include "platform/fatal.h"
#include "platform/interrupt.h"
#include "platform/leftovers.h"
#include "platform/process.h"
#include "platform/stdio.h"
#include "platform/thread.h"
#include "text/path.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
unsigned long current_process_id() { return GetCurrentProcessId(); }
unsigned error_mode() { return GetErrorMode(); }
#else
#include <unistd.h>
long current_process_id() { return static_cast<long>(::getpid()); }
unsigned error_mode() { return 0; }
#endif

namespace {

void out(const std::string& text) { (void)golden::write_stdout(text); }

volatile int keep_going = 1;

[[gnu::noinline]] int recurse(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (keep_going == 0) return pad[0];
  return recurse(depth + 1) + pad[0];
}

thread_local const char* overflow_name = nullptr;
const char* overflow_label() noexcept { return overflow_name; }

[[gnu::noinline]] void probe_backtrace_inner() {
  for (const golden::BacktraceFrame& frame : golden::capture_backtrace(0, 64)) {
    if (frame.symbols.empty()) {
      out("<unknown>\n");
      continue;
    }
    const golden::BacktraceSymbol& symbol = frame.symbols.front();
    std::string line = symbol.name.empty() ? "<unknown>" : symbol.name;
    if (symbol.file) line += " at " + *symbol.file + ":" + std::to_string(symbol.line.value_or(0));
    out(line + "\n");
  }
}

[[gnu::noinline]] void probe_backtrace_outer() {
  probe_backtrace_inner();
  asm volatile("" ::: "memory");
}

// Written whole under a temporary name and then renamed, so that a reader never
// sees half of it.
void write_whole(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path partial = file;
  partial += ".partial";
  std::ofstream(partial, std::ios::binary) << text;
  std::filesystem::rename(partial, file);
}

int wait_to_be_ended(const std::filesystem::path& file) {
  write_whole(file, std::to_string(current_process_id()));
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}

int hold(const char* self, const std::filesystem::path& dir) {
  golden::install_interrupt_handling();
  auto home = golden::create_recorded_dir(".tmp", 6);
  if (!home) return 3;
  write_whole(dir / "home", golden::path_to_utf8(*home));
  (void)golden::Command(golden::path_from_utf8(self)).arg("linger").arg(golden::path_to_utf8(dir / "tool")).output();
  golden::remove_recorded_dir(*home);
  return 0;
}

int stuck_start(const std::filesystem::path& dir) {
  golden::install_interrupt_handling();
  auto home = golden::create_recorded_dir(".tmp", 6);
  if (!home) return 3;
  write_whole(dir / "ready", golden::path_to_utf8(*home));
  (void)golden::start_recorded_child([]() -> golden::IoResult<golden::ChildToken> {
    for (;;) std::this_thread::sleep_for(std::chrono::minutes(10));
  });
  return 4;
}

#ifdef _WIN32
// What Windows's default handler does on Ctrl-C; Wine's ends the process with 0.
BOOL WINAPI end_as_windows_does(DWORD) { ExitProcess(0xC000013A); }

int linger_on_console(const std::filesystem::path& file) {
  SetConsoleCtrlHandler(end_as_windows_does, TRUE);
  return wait_to_be_ended(file);
}

BOOL WINAPI slow_handler(DWORD) {
  Sleep(1000);
  return FALSE;
}

int console_break(const char* self, const std::filesystem::path& dir, bool slow) {
  FreeConsole();
  if (!AllocConsole()) return 5;
  // Ctrl-C reaches this process and its tool even if the starter turned it off for them.
  SetConsoleCtrlHandler(nullptr, FALSE);
  golden::install_interrupt_handling();
  // Handlers are called last installed first.
  if (slow) SetConsoleCtrlHandler(slow_handler, TRUE);
  auto home = golden::create_recorded_dir(".tmp", 6);
  if (!home) return 3;
  write_whole(dir / "home", golden::path_to_utf8(*home));
  std::thread breaker([&] {
    while (!std::filesystem::exists(dir / "tool")) Sleep(10);
    // Every process on the console: this one and its tool. (Wine sends no
    // Ctrl-Break to a whole console.)
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) write_whole(dir / "no-event", std::to_string(GetLastError()));
  });
  breaker.detach();
  const auto ended = golden::Command(golden::path_from_utf8(self))
                         .arg("linger-on-console")
                         .arg(golden::path_to_utf8(dir / "tool"))
                         .output();
  write_whole(dir / "status",
              ended && ended->status.code ? std::to_string(static_cast<std::uint32_t>(*ended->status.code)) : "none");
  golden::stop_here_when_interrupted();
  write_whole(dir / "reported", "");
  golden::remove_recorded_dir(*home);
  return 0;
}

// "mode=M attributes=A" of the console's screen; empty when there is none.
std::string console_state() {
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return {};
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::string state;
  if (GetConsoleMode(screen, &mode) && GetConsoleScreenBufferInfo(screen, &info)) {
    state = "mode=" + std::to_string(mode) + " attributes=" + std::to_string(info.wAttributes);
  }
  CloseHandle(screen);
  return state;
}

// The probe's own answer to Ctrl-C: it goes on. A handler rather than the
// ignore flag, which the program would inherit.
BOOL WINAPI carry_on(DWORD) { return TRUE; }

int console_colour(const std::filesystem::path& dir, bool interrupt, int argc, char** argv) {
  if (interrupt) {
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(carry_on, TRUE);
    SetEnvironmentVariableW(L"PROBE_LINGER_FILE", (dir / "tool").wstring().c_str());
  }
  write_whole(dir / "before", console_state());
  std::wstring command_line;
  for (int i = 0; i < argc; ++i) {
    const std::wstring argument = golden::path_from_utf8(argv[i]).wstring();
    command_line += (i == 0 ? L"\"" : L" \"") + argument + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 6;
  }
  CloseHandle(process.hThread);
  if (interrupt) {
    // Once the program's tool is at work; a program that ended first is not waited for.
    while (!std::filesystem::exists(dir / "tool") && WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) write_whole(dir / "no-event", std::to_string(GetLastError()));
  }
  // Bounded, and within the test's patience, so that a program that outlives its
  // Ctrl-C still leaves a report.
  if (WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 7);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  write_whole(dir / "status", std::to_string(status));
  write_whole(dir / "after", console_state());
  return 0;
}

// Leaves a copy of itself that holds this program's standard output and error,
// waiting to be ended (`linger`), as a stray helper would; returns once it runs.
int leave_output_held(const char* self, const std::filesystem::path& file) {
  std::wstring command_line = L"\"" + golden::path_from_utf8(self).wstring() + L"\" linger \"" + file.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE handle : {startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 6;
  }
  CloseHandle(process.hThread);
  while (!std::filesystem::exists(file) && WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
  }
  CloseHandle(process.hProcess);
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (const golden::EnvValue file = golden::get_env("PROBE_ERROR_MODE_FILE");
      file.state == golden::EnvValue::State::Present) {
    write_whole(golden::path_from_utf8(file.value), std::to_string(error_mode()));
  }
#ifdef _WIN32
  if (const golden::EnvValue file = golden::get_env("PROBE_LINGER_FILE");
      file.state == golden::EnvValue::State::Present) {
    return linger_on_console(golden::path_from_utf8(file.value));
  }
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  const std::string& mode = args[0];
  if (mode == "env") {
    for (std::size_t i = 1; i < args.size(); ++i) {
      const golden::EnvValue value = golden::get_env(args[i]);
      switch (value.state) {
        case golden::EnvValue::State::Absent: out(args[i] + " absent\n"); break;
        case golden::EnvValue::State::NotUnicode: out(args[i] + " not unicode\n"); break;
        case golden::EnvValue::State::Present: out(args[i] + "=" + value.value + "\n"); break;
      }
    }
    return 0;
  }
  if (mode == "exit" && args.size() == 2) return static_cast<int>(std::strtoll(args[1].c_str(), nullptr, 10));
  if (mode == "write" && args.size() == 3) {
    out(args[1]);
    (void)golden::write_stderr(args[2]);
    return 0;
  }
  if (mode == "flood" && args.size() == 2) {
    const std::size_t total = std::strtoull(args[1].c_str(), nullptr, 10);
    const std::string out_chunk(4096, 'o');
    const std::string err_chunk(4096, 'e');
    for (std::size_t written = 0; written < total; written += 4096) {
      const std::size_t size = total - written < 4096 ? total - written : 4096;
      if (!golden::write_stdout(std::string_view(out_chunk).substr(0, size))) return 1;
      if (!golden::write_stderr(std::string_view(err_chunk).substr(0, size))) return 1;
    }
    return 0;
  }
  if (mode == "stdin") {
    std::size_t total = 0;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin)) total += got;
    out(std::to_string(total) + "\n");
    return 0;
  }
  if (mode == "overflow-thread") {
    golden::install_stack_overflow_handler(overflow_label);
    auto thread = golden::spawn_native_thread("probe_overflow", 1 << 20, [] {
      golden::prepare_thread_for_stack_overflow();
      overflow_name = "probe_overflow";
      recurse(0);
    });
    if (!thread) return 3;
    thread->join();
    return 4;
  }
  if (mode == "overflow-main") {
    golden::install_stack_overflow_handler(overflow_label);
    return recurse(0) == 0 ? 4 : 5;
  }
  if (mode == "fastfail") golden::fast_fail();
  if (mode == "linger" && args.size() == 2) return wait_to_be_ended(golden::path_from_utf8(args[1]));
  if (mode == "hold" && args.size() == 2) return hold(argv[0], golden::path_from_utf8(args[1]));
#ifdef _WIN32
  if (mode == "linger-on-console" && args.size() == 2) {
    return linger_on_console(golden::path_from_utf8(args[1]));
  }
  if (mode == "console-break" && (args.size() == 2 || (args.size() == 3 && args[2] == "slow"))) {
    return console_break(argv[0], golden::path_from_utf8(args[1]), args.size() == 3);
  }
  if ((mode == "console-colour" || mode == "console-colour-break") && args.size() >= 3) {
    return console_colour(golden::path_from_utf8(args[1]), mode == "console-colour-break", argc - 3, argv + 3);
  }
#endif
  if (mode == "stuck-start" && args.size() == 2) return stuck_start(golden::path_from_utf8(args[1]));
#ifdef _WIN32
  if (mode == "leave-output-held" && args.size() == 2)
    return leave_output_held(argv[0], golden::path_from_utf8(args[1]));
#endif
  if (mode == "error-mode") {
    golden::fail_without_dialogs();
    out(std::to_string(error_mode()) + "\n");
    return 0;
  }
  if (mode == "backtrace") {
    probe_backtrace_outer();
    return 0;
  }
  return 2;
}
