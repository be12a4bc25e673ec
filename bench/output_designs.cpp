// `output` itself: the cost of starting /bin/true with three pipes and reading
// both streams, in the design the library keeps (posix_spawn and one poll loop
// on the calling thread) against the two others measured for it: posix_spawn
// with one reader thread per stream (the design the library had before) and
// fork and exec. Then the throughput of the library's design on a child that
// writes 256 MiB to standard output and 256 MiB to standard error at once,
// against `cat FILE > /dev/null` on the same 512 MiB.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness.h"
#include "platform/process.h"

extern char** environ;

namespace {

using namespace golden::bench;

constexpr std::size_t kStarts = 300;      // /bin/true starts per round and design
constexpr std::size_t kStreamMiB = 256;   // per stream

[[noreturn]] void die(const char* call) {
  std::fprintf(stderr, "bench: %s: %s\n", call, std::strerror(errno));
  std::exit(1);
}

struct Child {
  pid_t pid;
  int out;
  int err;
};

// The child's environment, built for every start as the library builds it.
std::vector<std::string> environment_copy() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

Child start_child(const std::vector<std::string>& command, bool use_fork) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = environment_copy();
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) die("pipe2");
  // The pipe size the library uses, so that only the reading design differs.
  (void)::fcntl(out[0], F_SETPIPE_SZ, 1024 * 1024);
  (void)::fcntl(err[0], F_SETPIPE_SZ, 1024 * 1024);

  pid_t pid = 0;
  if (use_fork) {
    // A start error travels back over a close-on-exec pipe, as it must with fork.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) die("pipe2");
    pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::execve(argv[0], argv.data(), envp.data());
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    if (::read(report[0], &error, sizeof error) > 0) {
      errno = error;
      die("execve");
    }
    ::close(report[0]);
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())) {
      errno = error;
      die("posix_spawn");
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ::close(in[0]);
  ::close(in[1]);
  ::close(out[1]);
  ::close(err[1]);
  return Child{pid, out[0], err[0]};
}

void read_to_end(int fd, std::string& target) {
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
      target.append(buffer.data(), static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return;
    }
  }
}

void read_with_poll(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&out, &err};
  std::array<char, 65536> buffer;
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (count > 0) {
        targets[i]->append(buffer.data(), static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
}

struct Captured {
  std::string out;
  std::string err;
};

void finish(const Child& child) {
  ::close(child.out);
  ::close(child.err);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) die("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench: child ended with status %d\n", status);
    std::exit(1);
  }
}

// posix_spawn and a reader thread per stream: the library's design before.
Captured spawn_with_reader_threads(const std::vector<std::string>& command) {
  const Child child = start_child(command, false);
  Captured captured;
  std::thread out_reader([&] { read_to_end(child.out, captured.out); });
  std::thread err_reader([&] { read_to_end(child.err, captured.err); });
  out_reader.join();
  err_reader.join();
  finish(child);
  return captured;
}

// fork and exec, with the poll loop.
Captured fork_exec_with_poll(const std::vector<std::string>& command) {
  const Child child = start_child(command, true);
  Captured captured;
  read_with_poll(child.out, child.err, captured.out, captured.err);
  finish(child);
  return captured;
}

Captured library_output(const std::vector<std::string>& command) {
  golden::Command library(command.front());
  for (std::size_t i = 1; i < command.size(); ++i) library.arg(command[i]);
  auto output = library.output();
  if (!output) {
    std::fprintf(stderr, "bench: output: %s\n", output.error().display().c_str());
    std::exit(1);
  }
  if (!output->status.success()) {
    std::fprintf(stderr, "bench: %s did not succeed\n", command.front().c_str());
    std::exit(1);
  }
  return Captured{std::move(output->stdout_bytes), std::move(output->stderr_bytes)};
}

// Two new buffers of 256 MiB, written once: the least that keeping the output costs.
double fresh_memory_seconds() {
  const std::size_t size = kStreamMiB * 1024 * 1024;
  return time_seconds([&] {
    for (int stream = 0; stream < 2; ++stream) {
      char* memory = static_cast<char*>(std::malloc(size));
      if (memory == nullptr) die("malloc");
      std::memset(memory, 'x', size);
      // The compiler may not drop the writes as unread.
      asm volatile("" : : "r"(memory) : "memory");
      std::free(memory);
    }
  });
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall seconds per start; the parent's own processor time per start (all its
// threads, not the child's) goes to `cpu`, which the machine's load disturbs less.
template <class Design>
double starts(Design design, std::vector<double>& cpu) {
  const std::vector<std::string> command = {"/bin/true"};
  const double cpu_before = cpu_seconds();
  const double wall = time_seconds([&] {
                        for (std::size_t i = 0; i < kStarts; ++i) design(command);
                      }) /
                      kStarts;
  cpu.push_back((cpu_seconds() - cpu_before) / kStarts);
  return wall;
}

template <class Design>
double stream_seconds(Design design, const std::vector<std::string>& command) {
  Captured captured;
  const double seconds = time_seconds([&] { captured = design(command); });
  const std::size_t expected = kStreamMiB * 1024 * 1024;
  if (captured.out.size() != expected || captured.err.size() != expected) {
    std::fprintf(stderr, "bench: read %zu and %zu bytes, expected %zu each\n", captured.out.size(),
                 captured.err.size(), expected);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  std::vector<double> cpu[3];
  const auto start_seconds = interleaved(rounds(7),
                                         {
                                             [&] { return starts(library_output, cpu[0]); },
                                             [&] { return starts(spawn_with_reader_threads, cpu[1]); },
                                             [&] { return starts(fork_exec_with_poll, cpu[2]); },
                                         },
                                         "output: starts");
  const double vs_threads = median_ratio(start_seconds[0], start_seconds[1]);
  print_row(Row{"3. output: start /bin/true, 3 pipes, read both (posix_spawn + one poll loop)",
                duration_text(median(start_seconds[0])),
                duration_text(median(start_seconds[1])) + " posix_spawn + two reader threads",
                ratio_text(vs_threads), "< 1.00x (keep the faster)", vs_threads < 1.0});
  const double cpu_vs_threads = median_ratio(cpu[0], cpu[1]);
  print_row(Row{"3. output: the same, processor time of the parent per start", duration_text(median(cpu[0])),
                duration_text(median(cpu[1])) + " posix_spawn + two reader threads", ratio_text(cpu_vs_threads),
                "< 1.00x", cpu_vs_threads < 1.0});
  const double fork_ratio = median_ratio(start_seconds[2], start_seconds[0]);
  print_row(Row{"3. output: the same with fork + exec (poll loop)", duration_text(median(start_seconds[2])),
                duration_text(median(start_seconds[0])) + " posix_spawn + one poll loop", ratio_text(fork_ratio),
                "> 1.00x (posix_spawn is the faster)", fork_ratio > 1.0});

  // The same bytes in a file for cat, kept in the page cache by the first read.
  const std::string writer = own_directory() + "/bench_stream_writer";
  const std::string data_file = own_directory() + "/stream_writer.data";
  run_program({writer, std::to_string(kStreamMiB), "file", data_file});
  const std::vector<std::string> streams = {writer, std::to_string(kStreamMiB)};
  const std::vector<std::string> cat = {"cat", data_file};
  run_program(cat);

  const auto stream = interleaved(rounds(7),
                                  {
                                      [&] { return stream_seconds(library_output, streams); },
                                      [&] { return run_program(cat); },
                                      [&] { return stream_seconds(spawn_with_reader_threads, streams); },
                                      [] { return fresh_memory_seconds(); },
                                  },
                                  "output: 2 x 256 MiB");
  std::filesystem::remove(data_file);
  const double bytes = 2.0 * kStreamMiB * 1024 * 1024;
  const double throughput = median_ratio(stream[1], stream[0]);  // rate ratio = inverse time ratio
  print_row(Row{"3. output: child writing 256 MiB to stdout and 256 MiB to stderr at once, throughput",
                rate_text(bytes / median(stream[0])), rate_text(bytes / median(stream[1])) + " cat FILE > /dev/null",
                ratio_text(throughput), ">= 0.70x", throughput >= 0.7});
  const double threads_throughput = median_ratio(stream[1], stream[2]);
  print_row(Row{"3. output: the same with two reader threads (design before)", rate_text(bytes / median(stream[2])),
                rate_text(bytes / median(stream[1])) + " cat FILE > /dev/null", ratio_text(threads_throughput),
                "info", std::nullopt});
  // What holding the bytes costs on its own: the first write to new memory.
  const double vs_fresh = median_ratio(stream[3], stream[0]);
  print_row(Row{"3. output: the same, against the first write of 512 MiB to new memory (memset)",
                rate_text(bytes / median(stream[0])), rate_text(bytes / median(stream[3])) + " memset of new memory",
                ratio_text(vs_fresh), "info", std::nullopt});
  return 0;
}
