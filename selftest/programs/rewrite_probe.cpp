// Rewrites one file and ends the process while the new file is written, as an
// early end or an interrupt ends a run whose case is rewriting a golden file.
//   rewrite_probe FILE early-end  the main thread runs the clean-up of an early
//                                 end and ends with status 101
//   rewrite_probe FILE SIGNAL     with interrupt handling installed, the process
//                                 sends itself SIGNAL (TERM, INT or HUP; POSIX)
// The rewrite writes "new\n" on a thread that counts as a case at work and holds
// it once the bytes are written, before the new file takes the old one's place.
// Status 3: the rewrite ended instead of being held.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/leftovers.h"
#include "text/path.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> held{false};
std::atomic<bool> rewrite_ended{false};

void rewrite(const std::filesystem::path& file) {
  const golden::LeftoverMaker at_work;
  (void)golden::detail::write_file_atomically(file, "new\n", nullptr, [] {
    held.store(true);
    for (;;) std::this_thread::sleep_for(std::chrono::minutes(10));
  });
  rewrite_ended.store(true);
}

// The number of the signal a name gives; 0 for none known here.
int signal_named(std::string_view name) {
#ifdef _WIN32
  (void)name;
#else
  if (name == "TERM") return SIGTERM;
  if (name == "INT") return SIGINT;
  if (name == "HUP") return SIGHUP;
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path file = golden::path_from_utf8(argv[1]);
  const std::string_view ending = argv[2];
  const int signal_number = signal_named(ending);
  if (ending != "early-end" && signal_number == 0) return 2;
  if (signal_number != 0) golden::install_interrupt_handling();
  std::thread(rewrite, file).detach();
  while (!held.load()) {
    if (rewrite_ended.load()) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
#ifndef _WIN32
  if (signal_number != 0) {
    ::kill(::getpid(), signal_number);
    // The interrupt's clean-up ends the process.
    for (;;) ::pause();
  }
#endif
  if (!golden::clean_up_leftovers()) return 4;
  std::_Exit(101);
}
