// `output` itself: the cost of starting /bin/true with three pipes and reading
// both streams, in the design the library keeps (posix_spawn and the tuned
// reading of platform/posix/read_pipes.h: one poll loop, a reader thread per
// stream once both are large) against the plain reading, one reader thread per
// stream, and against fork and exec. Then
// the throughput of both readings on a child that writes the same amount to
// standard output and standard error at once, from 64 KiB to 256 MiB a stream,
// and at the largest size against `cat FILE > /dev/null` and against writing
// new memory.
//
// "bench_output bulk KIB library|threads [N]" runs N captures (1) of KIB a stream
// in one design and nothing else, for profiles (perf record, /usr/bin/time -v).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "platform/posix/read_pipes.h"
#include "platform/process.h"

extern char** environ;

namespace {

using namespace golden::bench;

constexpr std::size_t kStarts = 300;  // /bin/true starts per round and design

// Sizes a stream, and captures per round and design at each: enough that a
// round of the smaller sizes lasts tens of milliseconds.
struct StreamSize {
  std::size_t kib;
  std::size_t captures;
  const char* name;
};
constexpr StreamSize kSizes[] = {
    {64, 100, "64 KiB"}, {1024, 30, "1 MiB"}, {16 * 1024, 4, "16 MiB"}, {256 * 1024, 1, "256 MiB"}};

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
      // A session of its own, as the library starts every tool.
      ::setsid();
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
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

struct Captured {
  golden::PipeBytes out;
  golden::PipeBytes err;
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

// posix_spawn and a reader thread per stream: the plain reading.
Captured spawn_with_reader_threads(const std::vector<std::string>& command) {
  const Child child = start_child(command, false);
  Captured captured;
  golden::read_both_pipes_plainly(child.out, child.err, captured.out, captured.err);
  finish(child);
  return captured;
}

// fork and exec, with the library's reading.
Captured fork_exec(const std::vector<std::string>& command) {
  const Child child = start_child(command, true);
  Captured captured;
  golden::read_both_pipes(child.out, child.err, captured.out, captured.err);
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
  return Captured{{std::move(output->stdout_bytes)}, {std::move(output->stderr_bytes)}};
}

// Two new buffers of `kib` KiB, written once: the least that keeping the output costs.
double fresh_memory_seconds(std::size_t kib) {
  const std::size_t size = kib * 1024;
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

// Seconds for `captures` captures of a child writing `kib` KiB to each stream.
template <class Design>
double stream_seconds(Design design, std::size_t kib, std::size_t captures) {
  const std::vector<std::string> command = {own_directory() + "/bench_stream_writer", std::to_string(kib)};
  const std::size_t expected = kib * 1024;
  double seconds = 0;
  for (std::size_t i = 0; i < captures; ++i) {
    Captured captured;
    seconds += time_seconds([&] { captured = design(command); });
    if (!captured.out.whole || !captured.err.whole || captured.out.bytes.size() != expected ||
        captured.err.bytes.size() != expected) {
      std::fprintf(stderr, "bench: read %zu and %zu bytes, expected %zu each\n", captured.out.bytes.size(),
                   captured.err.bytes.size(), expected);
      std::exit(1);
    }
  }
  return seconds;
}

// Starting a child: the library against the plain reading and against fork + exec.
void start_rows() {
  std::vector<double> cpu[3];
  const auto start_seconds = interleaved(rounds(7),
                                         {
                                             [&] { return starts(library_output, cpu[0]); },
                                             [&] { return starts(spawn_with_reader_threads, cpu[1]); },
                                             [&] { return starts(fork_exec, cpu[2]); },
                                         },
                                         "output: starts");
  const double vs_threads = median_ratio(start_seconds[0], start_seconds[1]);
  print_row(Row{"3. output: start /bin/true, 3 pipes, read both (posix_spawn + tuned reading)",
                duration_text(median(start_seconds[0])),
                duration_text(median(start_seconds[1])) + " posix_spawn + two reader threads", ratio_text(vs_threads),
                "<= 0.65x", vs_threads <= 0.65});
  const double cpu_vs_threads = median_ratio(cpu[0], cpu[1]);
  print_row(Row{"3. output: the same, processor time of the parent per start", duration_text(median(cpu[0])),
                duration_text(median(cpu[1])) + " posix_spawn + two reader threads", ratio_text(cpu_vs_threads),
                "< 1.00x", cpu_vs_threads < 1.0});
  const double fork_ratio = median_ratio(start_seconds[2], start_seconds[0]);
  print_row(Row{"3. output: the same with fork + exec (same reading)", duration_text(median(start_seconds[2])),
                duration_text(median(start_seconds[0])) + " posix_spawn", ratio_text(fork_ratio),
                "> 1.00x (posix_spawn is the faster)", fork_ratio > 1.0});
}

// Throughput at each size: the library against two reader threads, in the same
// rounds; at the largest size also against cat and against new memory.
void size_rows() {
  const StreamSize& largest = kSizes[std::size(kSizes) - 1];
  // The largest size's bytes in a file for cat, kept in the page cache by the first read.
  const std::string writer = own_directory() + "/bench_stream_writer";
  const std::string data_file = own_directory() + "/stream_writer.data";
  run_program({writer, std::to_string(largest.kib), "file", data_file});
  const std::vector<std::string> cat = {"cat", data_file};
  run_program(cat);

  for (const StreamSize& size : kSizes) {
    const bool is_largest = &size == &largest;
    std::vector<std::function<double()>> bodies = {
        [&] { return stream_seconds(library_output, size.kib, size.captures); },
        [&] { return stream_seconds(spawn_with_reader_threads, size.kib, size.captures); },
    };
    if (is_largest) {
      bodies.push_back([&] { return run_program(cat); });
      bodies.push_back([&] { return fresh_memory_seconds(size.kib); });
    }
    const auto seconds = interleaved(rounds(7), bodies, std::string("output: 2 x ") + size.name);
    const double bytes = 2.0 * static_cast<double>(size.kib) * 1024 * static_cast<double>(size.captures);
    const std::string measured = rate_text(bytes / median(seconds[0]));
    const double vs_threads = median_ratio(seconds[1], seconds[0]);  // rate ratio = inverse time ratio
    print_row(Row{std::string("3. output: child writing ") + size.name + " to stdout and " + size.name +
                      " to stderr at once, throughput",
                  measured, rate_text(bytes / median(seconds[1])) + " posix_spawn + two reader threads",
                  ratio_text(vs_threads), ">= 1.00x", vs_threads >= 1.0});
    if (!is_largest) continue;
    print_row(Row{std::string("3. output: the same at ") + size.name + ", against cat FILE > /dev/null", measured,
                  rate_text(bytes / median(seconds[2])) + " cat (keeps nothing)",
                  ratio_text(median_ratio(seconds[2], seconds[0])), "info", std::nullopt});
    print_row(Row{
        std::string("3. output: the same at ") + size.name + ", against the first write of as much new memory (memset)",
        measured, rate_text(bytes / median(seconds[3])) + " memset of new memory",
        ratio_text(median_ratio(seconds[3], seconds[0])), "info", std::nullopt});
  }
  std::filesystem::remove(data_file);
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "bulk") == 0) {
    const std::size_t kib = std::strtoul(argv[2], nullptr, 10);
    const bool threads = std::strcmp(argv[3], "threads") == 0;
    const std::size_t captures = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 1;
    const double seconds = threads ? stream_seconds(spawn_with_reader_threads, kib, captures)
                                   : stream_seconds(library_output, kib, captures);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const double children_cpu = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                                static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    std::printf("%s: %s, processor time per capture: %s the reader, %s the child\n",
                threads ? "two reader threads" : "library",
                rate_text(2.0 * static_cast<double>(kib * captures) * 1024 / seconds).c_str(),
                duration_text(cpu_seconds() / static_cast<double>(captures)).c_str(),
                duration_text(children_cpu / static_cast<double>(captures)).c_str());
    return 0;
  }
  start_rows();
  size_rows();
  return 0;
}
