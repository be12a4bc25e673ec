// A tool starts the way posix_spawn starts a program (bench/output_designs.cpp
// measures that against fork and exec), with one step more: it is ended when the
// runner is.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/case_tools.h"
#include "platform/leftovers.h"
#include "platform/posix/read_pipes.h"
#include "platform/process.h"

extern char** environ;
// The C library's own clone, as its posix_spawn calls it: ThreadSanitizer's
// clone takes every clone for a fork and, for one that shares this memory,
// would mark this very process as a forked child.
extern "C" int __clone(int (*start)(void*), void* stack, int flags, void* argument, ...);

namespace golden {

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

constexpr int kOutputPipeBytes = 1024 * 1024;

// Moves a descriptor above the standard three, keeping close-on-exec. A pipe end
// that landed on 0, 1 or 2 (the parent had closed one of them) would otherwise be
// dup2'ed onto itself in the child, which leaves close-on-exec set and the child
// without that stream.
IoResult<Fd> above_standard_streams(Fd fd) {
  if (fd.get() > 2) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fail(IoError::last_os_error());
  return Fd(moved);
}

// Close-on-exec on both ends from the start: cases spawn in parallel, and a pipe
// end leaked into another case's child would keep this case's reader waiting
// until that unrelated child exits.
IoResult<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(IoError::last_os_error());
  Fd read(fds[0]);
  Fd write(fds[1]);
  auto read_moved = above_standard_streams(std::move(read));
  if (!read_moved) return fail(read_moved.error());
  auto write_moved = above_standard_streams(std::move(write));
  if (!write_moved) return fail(write_moved.error());
  return Pipe{std::move(*read_moved), std::move(*write_moved)};
}

std::string_view env_name_of(std::string_view entry) {
  const std::size_t equals = entry.find('=', entry.empty() ? 0 : 1);
  return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

// The inherited environment with the additions laid over it: an addition replaces
// the inherited variable of the same name, and a later addition an earlier one.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> entries;
  const auto added = [&](std::string_view name) {
    for (const auto& [added_name, value] : additions) {
      if (added_name == name) return true;
    }
    return false;
  };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!added(env_name_of(*entry))) entries.emplace_back(*entry);
  }
  for (std::size_t i = 0; i < additions.size(); ++i) {
    bool replaced_later = false;
    for (std::size_t j = i + 1; j < additions.size(); ++j) {
      if (additions[j].first == additions[i].first) replaced_later = true;
    }
    if (!replaced_later) entries.push_back(additions[i].first + "=" + additions[i].second);
  }
  return entries;
}

std::optional<std::string_view> env_value(const std::vector<std::string>& entries, std::string_view name) {
  for (const std::string& entry : entries) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// The search a shell makes for a bare name: each directory of PATH in turn (an
// empty entry is the current directory), the first regular file that may be
// executed. PATH is the child's own, so an addition of PATH steers the search.
std::optional<std::string> search_path(std::string_view name, const std::vector<std::string>& environment) {
  const std::optional<std::string_view> path_value = env_value(environment, "PATH");
  const std::string_view dirs = path_value ? *path_value : std::string_view("/bin:/usr/bin");
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(start, end - start);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// What a starting tool reads between its start and its program: it shares this
// process's memory until then (the thread that starts it waits meanwhile), and
// leaves the error of a step that failed here.
struct ToolStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  int streams[3];  // standard input, output and error
  pid_t runner;
  int error;
};

// A signal action as the kernel takes it (rt_sigaction).
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
};
constexpr long kKernelMaskBytes = sizeof(std::uint64_t);
constexpr int kHighestSignal = 64;

[[noreturn]] void end_start(ToolStart& start) {
  start.error = errno;
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// The new tool, from its start until its program runs, the way posix_spawn
// starts one: in this process's memory, so every call is a plain system call
// (the C library's wrappers may be the sanitizers', whose records must not
// change here) and no handler of this process may run.
//
// The tool's standard streams come from the three pipes; it starts with no
// blocked signal, every handled signal at its default and SIGPIPE at its
// default too, whatever the runner set for itself (the runner ignores SIGPIPE
// so that a closed stdout is an error).
//
// It starts a session of its own, and so a process group whose id is its own:
// an early end, an interrupt or its case's end ends that whole group, and with
// it what the tool started. A session and not only a group, since a group of
// the terminal's session that is not in the foreground is stopped when it reads
// the terminal, or writes it under `stty tostop`, and the run would wait for it
// for good; without a controlling terminal the tool cannot open one. The
// terminal's Ctrl-C reaches only the runner, which ends the tools itself.
//
// And it is ended when the runner ends, however the runner ends (SIGKILL
// included), since the runner could not end it then: the kernel sends SIGKILL
// when the thread that started it is gone, which outlives the tool, as it waits
// for it.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) int start_tool(void* argument) {
  ToolStart& start = *static_cast<ToolStart*>(argument);
  for (int number = 1; number <= kHighestSignal; ++number) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    KernelAction action{};
    if (::syscall(SYS_rt_sigaction, number, nullptr, &action, kKernelMaskBytes) != 0) continue;
    if (action.handler == SIG_DFL || (action.handler == SIG_IGN && number != SIGPIPE)) continue;
    KernelAction standard{};
    standard.handler = SIG_DFL;
    ::syscall(SYS_rt_sigaction, number, &standard, nullptr, kKernelMaskBytes);
  }
  if (::syscall(SYS_setsid) < 0) end_start(start);
  if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) end_start(start);
  // A runner that ended before the line above sent nothing, and nothing else would end the tool.
  if (::syscall(SYS_getppid) != start.runner) ::syscall(SYS_exit_group, 127);
  for (int stream = 0; stream < 3; ++stream) {
    if (::syscall(SYS_dup3, start.streams[stream], stream, 0) < 0) end_start(start);
  }
  const std::uint64_t none = 0;
  if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelMaskBytes) != 0) end_start(start);
  ::syscall(SYS_execve, start.path, start.argv, start.envp);
  end_start(start);
}

// Starts the tool and gives its id once its program runs; the error of the step
// that failed otherwise (the tool is reaped then).
IoResult<pid_t> start_tool_process(ToolStart& start) {
  constexpr std::size_t kStackBytes = 64 * 1024;
  void* stack = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return fail(IoError::last_os_error());
  start.runner = ::getpid();
  start.error = 0;
  // No handler of this process may run in the tool before it has put them all
  // back to their defaults.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid =
      ::__clone(start_tool, static_cast<char*>(stack) + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(stack, kStackBytes);
  if (pid < 0) return fail(IoError::from_os(clone_error));
  if (start.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail(IoError::from_os(start.error));
  }
  return pid;
}

IoResult<ExitStatus> wait_for(pid_t pid) {
  // The child is not reaped here, so that its id (and its group's) stays its
  // own: the clean-up at an early end and the end of its case end its group
  // through that id and must never signal a stranger.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    const IoError error = IoError::last_os_error();
    forget_child(static_cast<ChildToken>(pid));
    return fail(error);
  }
  ExitStatus exit;
  switch (ended.si_code) {
    case CLD_EXITED: exit.code = ended.si_status; break;
    case CLD_KILLED:
    case CLD_DUMPED: exit.signal = ended.si_status; break;
    default: break;
  }
  // In a case, what the tool left running ends with the case (case_tools.h);
  // elsewhere the child is forgotten and reaped now.
  if (detail::keep_until_case_ends(static_cast<ChildToken>(pid))) return exit;
  forget_child(static_cast<ChildToken>(pid));
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return exit;
}

// The program path the tool starts with. A name without a slash is looked up
// the shell's way; anything else, the empty path included, goes to the system
// as it stands and fails there if it must.
IoResult<std::string> spawn_path(const std::string& program, const std::vector<std::string>& environment) {
  if (program.empty() || program.find('/') != std::string::npos) return program;
  std::optional<std::string> found = search_path(program, environment);
  if (!found) return fail(IoError::with_message(ErrorKind::NotFound, "program not found"));
  return std::move(*found);
}

// A null-terminated array of pointers into `texts`, which must outlive it.
std::vector<char*> pointer_array(const std::string* first, const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 2);
  if (first != nullptr) pointers.push_back(const_cast<char*>(first->c_str()));
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

struct ChildPipes {
  Pipe in, out, err;
};

IoResult<ChildPipes> make_child_pipes() {
  auto in = make_pipe();
  if (!in) return fail(in.error());
  auto out = make_pipe();
  if (!out) return fail(out.error());
  auto err = make_pipe();
  if (!err) return fail(err.error());
  // Larger pipes for the two output streams: a child that writes a lot wakes the
  // reader once per megabyte rather than once per 64 KiB. A refusal (the user's
  // pipe allowance spent) only leaves the default size.
  (void)::fcntl(out->read.get(), F_SETPIPE_SZ, kOutputPipeBytes);
  (void)::fcntl(err->read.get(), F_SETPIPE_SZ, kOutputPipeBytes);
  return ChildPipes{std::move(*in), std::move(*out), std::move(*err)};
}

// Starts the child on the pipes' child ends and gives its id.
IoResult<pid_t> spawn_child(const std::string& path, char* const* argv, char* const* envp, const ChildPipes& pipes) {
  ToolStart start{path.c_str(), argv, envp, {pipes.in.read.get(), pipes.out.write.get(), pipes.err.write.get()}, 0, 0};
  // Recorded, so that a child of a case still running when the process ends
  // early is ended with it.
  const auto started = start_recorded_child([&]() -> IoResult<ChildToken> {
    const IoResult<pid_t> child = start_tool_process(start);
    if (!child) return fail(child.error());
    return static_cast<ChildToken>(*child);
  });
  if (!started) return fail(started.error());
  return static_cast<pid_t>(*started);
}

// The statuses of the children are this process's to take, whatever its parent
// left it with: SIGCHLD ignored (or SA_NOCLDWAIT) is inherited across exec, and
// then the system reaps each child as it ends, so that no wait learns how it
// ended and its id is free again while the clean-up still holds it. Put back to
// the default once, before the first child starts.
void take_children_statuses() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(SIGCHLD, &standard, nullptr);
  });
}

}  // namespace

IoResult<Output> Command::run_with_pipes() const {
  if (auto checked = check_texts(); !checked) return fail(checked.error());
  take_children_statuses();
  const std::string& program = program_.native();
  const std::vector<std::string> environment = child_environment(env_);
  const IoResult<std::string> path = spawn_path(program, environment);
  if (!path) return fail(path.error());

  const std::vector<char*> argv = pointer_array(&program, args_);
  const std::vector<char*> envp = pointer_array(nullptr, environment);
  auto pipes = make_child_pipes();
  if (!pipes) return fail(pipes.error());
  const IoResult<pid_t> pid = spawn_child(*path, argv.data(), envp.data(), *pipes);
  if (!pid) return fail(pid.error());

  // Only the child keeps its ends; its stdin reaches end of input at once.
  pipes->in.read.reset();
  pipes->in.write.reset();
  pipes->out.write.reset();
  pipes->err.write.reset();

  PipeBytes out;
  PipeBytes err;
  read_both_pipes(pipes->out.read.get(), pipes->err.read.get(), out, err);

  IoResult<ExitStatus> status = wait_for(*pid);
  if (!status) return fail(status.error());

  // A stream that could not be read to its end counts as empty.
  Output result;
  result.status = *status;
  if (out.whole) result.stdout_bytes = std::move(out.bytes);
  if (err.whole) result.stderr_bytes = std::move(err.bytes);
  return result;
}

}  // namespace golden
