#include <atomic>
#include <string>

#include "platform/fatal.h"
#include "platform/result.h"
#include "platform/stdio.h"

namespace golden {

namespace {

// Only for a program that installed no handler of its own: the message, where
// it came from, and an end that cannot be mistaken for success.
[[noreturn]] void write_and_end(std::string message, const std::source_location& where) {
  std::string text = "panicked at ";
  text += where.file_name();
  text += ':';
  text += std::to_string(where.line());
  text += ':';
  text += std::to_string(where.column());
  text += ":\n";
  text += message;
  text += '\n';
  (void)write_stderr(text);
  fast_fail();
}

// Constant-initialised, so that a handler installed by another file's static
// initialisation is never overwritten by this one's.
constinit std::atomic<PanicHandler> installed{&write_and_end};

}  // namespace

void set_panic_handler(PanicHandler handler) noexcept {
  installed.store(handler != nullptr ? handler : &write_and_end);
}

PanicHandler panic_handler() noexcept { return installed.load(); }

void panic_handler_returned() noexcept {
  (void)write_stderr("fatal runtime error: a panic handler returned, aborting\n");
  fast_fail();
}

}  // namespace golden
