#include "platform/fatal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/posix/thread_stack.h"
#include "platform/thread.h"

namespace golden {

namespace {

std::atomic<ThreadLabelFn> label_fn{nullptr};
std::atomic<bool> handler_installed{false};
struct sigaction previous_segv;
struct sigaction previous_bus;

// The part of the address space whose touch means this thread ran out of stack.
thread_local std::uintptr_t guard_low = 0;
thread_local std::uintptr_t guard_high = 0;

// Alternate stacks of threads that have ended, kept for the next threads: a case
// worker is created for every case, and mapping, guarding and unmapping a fresh
// stack each time costs three system calls, more than the rest of its start-up.
// The mutex is never held in a signal handler.
constexpr std::size_t kPooledAltStacks = 64;
struct AltStackPool {
  // Room for all from the start, so that an ending thread never allocates.
  AltStackPool() { free.reserve(kPooledAltStacks); }
  std::mutex mutex;
  std::vector<void*> free;  // mappings of one size, guard page first
};
AltStackPool& alt_stack_pool() {
  static auto* pool = new AltStackPool;  // never destroyed: threads may end after exit starts
  return *pool;
}

// The alternate stack the handler runs on: the thread's own stack is exhausted
// when the handler is needed. Trivially destructible, as every thread-local of the
// program (with emulated TLS a runtime may free the block before it runs the
// destructors in it): a thread-specific key gives it back when the thread ends.
struct AltStack {
  void* memory = nullptr;
  std::size_t size = 0;
  // Where no signal can run on it any more.
  void give_back() {
    {
      AltStackPool& pool = alt_stack_pool();
      std::lock_guard lock(pool.mutex);
      if (pool.free.size() < kPooledAltStacks) {
        pool.free.push_back(memory);
        memory = nullptr;
        return;
      }
    }
    munmap(memory, size);
    memory = nullptr;
  }
};
thread_local AltStack alt_stack;

// Run by the C library on the ending thread, whose thread-locals are still there.
void release_alt_stack(void* value) {
  auto* stack = static_cast<AltStack*>(value);
  if (stack->memory == nullptr) return;
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  // Back to the pool only once no signal of this thread can run on it any more.
  if (sigaltstack(&disable, nullptr) == 0) {
    stack->give_back();
  }
}

// Whether the thread's alternate stack will be given back when it ends.
bool release_alt_stack_at_thread_end() {
  static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
    pthread_key_t created;
    if (pthread_key_create(&created, &release_alt_stack) != 0) return std::nullopt;
    return created;
  }();
  return key && pthread_setspecific(*key, &alt_stack) == 0;
}

std::size_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void write_all(const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, length);
    if (written <= 0) return;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

void write_text(const char* text) { write_all(text, std::strlen(text)); }

void write_decimal(std::uint64_t value) {
  char digits[24];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  write_all(digits + at, sizeof digits - at);
}

void restore(int signal_number) {
  struct sigaction* previous = signal_number == SIGSEGV ? &previous_segv : &previous_bus;
  sigaction(signal_number, previous, nullptr);
}

// Only async-signal-safe calls from here on.
void on_fault(int signal_number, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (guard_high != 0 && address >= guard_low && address < guard_high) {
    const ThreadLabelFn label = label_fn.load();
    write_text("\nthread '");
    write_text(label != nullptr ? label() : "<unknown>");
    write_text("' (");
    write_decimal(current_os_thread_id());
    write_text(") has overflowed its stack\n");
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
  } else {
    // Not ours: the previous disposition handles the repeated fault.
    restore(signal_number);
  }
  // Returning repeats the faulting access, which now meets the restored action.
  // A signal sent by another process has no faulting access to repeat.
  if (info->si_code <= 0) raise(signal_number);
}

}  // namespace

// Failures here end with a status or a signal; no dialog waits for anyone.
void fail_without_dialogs() noexcept {}

[[noreturn]] void fast_fail() noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGABRT, &default_action, nullptr);
  sigset_t abort_only;
  sigemptyset(&abort_only);
  sigaddset(&abort_only, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &abort_only, nullptr);
  raise(SIGABRT);
  std::abort();
}

void prepare_thread_for_stack_overflow() noexcept {
  if (!handler_installed.load()) return;
  const std::size_t page = page_size();

  if (const ThreadStackBounds own = current_thread_stack(); own.low != 0) {
    // A stack of the thread layer's own: the guard lies right below it.
    guard_low = own.low - own.guard_bytes;
    guard_high = own.low;
  } else if (pthread_attr_t attributes; pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* stack_address = nullptr;
    std::size_t stack_size = 0;
    std::size_t guard_size = 0;
    if (pthread_attr_getstack(&attributes, &stack_address, &stack_size) == 0) {
      pthread_attr_getguardsize(&attributes, &guard_size);
      if (guard_size < page) guard_size = page;
      const auto low = reinterpret_cast<std::uintptr_t>(stack_address);
      // Depending on the C library's version the guard lies just below the
      // reported stack or inside its lowest part; accept both.
      guard_low = low > guard_size ? low - guard_size : 0;
      guard_high = low + guard_size;
    }
    pthread_attr_destroy(&attributes);
  }

  if (alt_stack.memory != nullptr) return;  // prepared before
  // Without the key an alternate stack would never be given back.
  if (!release_alt_stack_at_thread_end()) return;
  const std::size_t size = 16 * page + 64 * 1024;
  void* memory = nullptr;
  {
    AltStackPool& pool = alt_stack_pool();
    std::lock_guard lock(pool.mutex);
    if (!pool.free.empty()) {
      memory = pool.free.back();
      pool.free.pop_back();
    }
  }
  if (memory == nullptr) {
    memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // A guard page below the alternate stack too, so that a fault there is not silent.
    mprotect(memory, page, PROT_NONE);
  }
  stack_t alternate{};
  alternate.ss_sp = static_cast<char*>(memory) + page;
  alternate.ss_size = size;
  alternate.ss_flags = 0;
  stack_t previous{};
  if (sigaltstack(&alternate, &previous) != 0) {
    munmap(memory, size + page);
    return;
  }
  alt_stack.memory = memory;
  alt_stack.size = size + page;
  if ((previous.ss_flags & SS_DISABLE) == 0) {
    // Another one was in place (a sanitizer gives every thread its own): it stays,
    // and ours goes back to the pool.
    previous.ss_flags = 0;
    if (sigaltstack(&previous, nullptr) == 0) {
      alt_stack.give_back();
    }
  }
}

void install_stack_overflow_handler(ThreadLabelFn thread_label) {
  label_fn.store(thread_label);
  if (handler_installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_sigaction = &on_fault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &previous_segv);
  sigaction(SIGBUS, &action, &previous_bus);
  prepare_thread_for_stack_overflow();
}

}  // namespace golden
