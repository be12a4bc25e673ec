// Fast path, kept for bench/runner_overhead.cpp (runner cost per case): kept thread stacks, one alternate signal stack
// call.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/thread_stack.h"
#include "platform/thread.h"

namespace golden {

namespace {

std::size_t page_size() {
  static const std::size_t size = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
  }();
  return size;
}

// A thread stack of our own: one mapping, guard page first. The runner starts a
// thread for every case; on stacks it keeps, a new thread needs no mapping, and
// knowing where the stack lies spares asking the C library (which also queries the
// thread's processor affinity) for the fault handler's guard range.
struct StackMapping {
  void* base = nullptr;
  std::size_t size = 0;  // the whole mapping, guard included
  std::size_t guard = 0;
};

struct Orphan {
  pthread_t handle;
  StackMapping stack;
};

class StackPool {
 public:
  // A stack of `usable` bytes above a guard of `guard` bytes.
  StackMapping take(std::size_t usable, std::size_t guard) {
    {
      std::lock_guard lock(mutex_);
      reap_orphans();
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size == usable + guard && it->guard == guard) {
          const StackMapping found = *it;
          free_.erase(it);
          kept_bytes_ -= found.size;
          return found;
        }
      }
    }
    void* base =
        ::mmap(nullptr, usable + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return {};
    if (::mprotect(base, guard, PROT_NONE) != 0) {
      ::munmap(base, usable + guard);
      return {};
    }
    return StackMapping{base, usable + guard, guard};
  }

  // Only once no thread runs on `stack` any more.
  void give(const StackMapping& stack) {
    if (stack.base == nullptr) return;
    std::lock_guard lock(mutex_);
    keep_or_unmap(stack);
  }

  // A thread let go while it may still run: its stack comes back once it has ended.
  void adopt(pthread_t handle, const StackMapping& stack) {
    std::lock_guard lock(mutex_);
    orphans_.push_back(Orphan{handle, stack});
  }

 private:
  static constexpr std::size_t kMostKept = 16;
  static constexpr std::size_t kMostKeptBytes = std::size_t{64} << 20;

  // Holds mutex_. Joining an ended thread does not block.
  void reap_orphans() {
    for (std::size_t i = 0; i < orphans_.size();) {
      if (::pthread_tryjoin_np(orphans_[i].handle, nullptr) == 0) {
        const StackMapping stack = orphans_[i].stack;
        orphans_[i] = orphans_.back();
        orphans_.pop_back();
        keep_or_unmap(stack);
      } else {
        ++i;
      }
    }
  }

  // Holds mutex_.
  void keep_or_unmap(const StackMapping& stack) {
    if (free_.size() < kMostKept && kept_bytes_ + stack.size <= kMostKeptBytes) {
      free_.push_back(stack);
      kept_bytes_ += stack.size;
    } else {
      ::munmap(stack.base, stack.size);
    }
  }

  std::mutex mutex_;
  std::vector<StackMapping> free_;
  std::size_t kept_bytes_ = 0;
  std::vector<Orphan> orphans_;
};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps a large per-thread state in static TLS and enlarges the
// stacks the C library maps to make room for it; a stack of ours it cannot enlarge.
constexpr bool kOwnStacks = false;
#else
constexpr bool kOwnStacks = true;
#endif

StackPool& stack_pool() {
  static auto* pool = new StackPool;  // never destroyed: threads may end after exit starts
  return *pool;
}

thread_local ThreadStackBounds own_stack;

}  // namespace

ThreadStackBounds current_thread_stack() noexcept { return own_stack; }

struct NativeThread::State {
  pthread_t handle{};
  bool joinable = false;
  StackMapping stack;  // none where the C library chose the stack

  // The thread is let go unjoined; a stack of ours must outlive it.
  void release() {
    if (stack.base != nullptr) {
      stack_pool().adopt(handle, stack);
    } else {
      ::pthread_detach(handle);
    }
    joinable = false;
  }
};

NativeThread::NativeThread() = default;
NativeThread::NativeThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
NativeThread::NativeThread(NativeThread&&) noexcept = default;

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) state_->release();
    state_ = std::move(other.state_);
  }
  return *this;
}

NativeThread::~NativeThread() {
  if (joinable()) state_->release();
}

bool NativeThread::joinable() const { return state_ != nullptr && state_->joinable; }

void NativeThread::join() {
  if (!joinable()) return;
  state_->joinable = false;
  ::pthread_join(state_->handle, nullptr);
  stack_pool().give(state_->stack);
  state_->stack = {};
}

namespace {

struct Start {
  std::string os_name;
  std::function<void()> body;
  ThreadStackBounds stack;
};

// Linux keeps 15 bytes of a thread name; the cut falls before a UTF-8
// continuation byte so that debuggers never show half a character.
std::string shortened_name(const std::string& name) {
  constexpr std::size_t kLimit = 15;
  if (name.size() <= kLimit) return name;
  std::size_t end = kLimit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

void* thread_main(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  own_stack = start->stack;
  if (!start->os_name.empty()) ::pthread_setname_np(::pthread_self(), start->os_name.c_str());
  std::function<void()> body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

// The usable bytes for a request of `requested`, or 0 where no mapping could hold
// them with their guard.
std::size_t stack_size_for(std::size_t requested) {
  const std::size_t page = page_size();
  if (requested > SIZE_MAX - 2 * page) return 0;
  std::size_t size = rounded_stack_request(requested);
  if (size > SIZE_MAX - 2 * page) return 0;
  if (size % page != 0) size += page - size % page;
  const std::size_t minimum = PTHREAD_STACK_MIN;
  return size < minimum ? minimum : size;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { ready_ = ::pthread_attr_init(&attributes_) == 0; }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  ~ThreadAttributes() {
    if (ready_) ::pthread_attr_destroy(&attributes_);
  }
  bool ready() const { return ready_; }
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_{};
  bool ready_ = false;
};

}  // namespace

IoResult<NativeThread> spawn_native_thread(const std::string& os_name, std::size_t stack_bytes,
                                           std::function<void()> body) {
  ThreadAttributes attributes;
  if (!attributes.ready()) return fail(IoError::from_os(ENOMEM));
  auto start = std::make_unique<Start>(Start{shortened_name(os_name), std::move(body), {}});
  auto state = std::make_shared<NativeThread::State>();
  // Zero asks for nothing in particular: the system's default stack, as on Windows.
  if (stack_bytes != 0) {
    const std::size_t usable = stack_size_for(stack_bytes);
    // As the C library refuses a thread whose stack it cannot map: try again later.
    if (usable == 0) return fail(IoError::from_os(EAGAIN));
    if (kOwnStacks) {
      const std::size_t guard = page_size();
      state->stack = stack_pool().take(usable, guard);
      if (state->stack.base == nullptr) return fail(IoError::from_os(EAGAIN));
      char* const low = static_cast<char*>(state->stack.base) + guard;
      if (int error = ::pthread_attr_setstack(attributes.get(), low, usable)) {
        stack_pool().give(state->stack);
        return fail(IoError::from_os(error));
      }
      start->stack = ThreadStackBounds{reinterpret_cast<std::uintptr_t>(low), guard};
    } else if (int error = ::pthread_attr_setstacksize(attributes.get(), usable)) {
      return fail(IoError::from_os(error));
    }
  }
  if (int error = ::pthread_create(&state->handle, attributes.get(), thread_main, start.get())) {
    stack_pool().give(state->stack);
    return fail(IoError::from_os(error));
  }
  start.release();  // the new thread owns it now
  state->joinable = true;
  return NativeThread(std::move(state));
}

std::uint64_t current_os_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

std::size_t processor_count() {
  if (const unsigned count = std::thread::hardware_concurrency(); count != 0) return count;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 0;
}

}  // namespace golden
