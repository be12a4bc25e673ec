#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <utility>

#include "platform/thread.h"

namespace golden {

struct NativeThread::State {
  pthread_t handle{};
  bool joinable = false;
};

NativeThread::NativeThread() = default;
NativeThread::NativeThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
NativeThread::NativeThread(NativeThread&&) noexcept = default;

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) ::pthread_detach(state_->handle);
    state_ = std::move(other.state_);
  }
  return *this;
}

NativeThread::~NativeThread() {
  if (joinable()) ::pthread_detach(state_->handle);
}

bool NativeThread::joinable() const { return state_ != nullptr && state_->joinable; }

void NativeThread::join() {
  if (!joinable()) return;
  state_->joinable = false;
  ::pthread_join(state_->handle, nullptr);
}

namespace {

struct Start {
  std::string os_name;
  std::function<void()> body;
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
  if (!start->os_name.empty()) ::pthread_setname_np(::pthread_self(), start->os_name.c_str());
  std::function<void()> body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

std::size_t stack_size_for(std::size_t requested) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t page_size = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t size = requested;
  if (size % page_size != 0) size += page_size - size % page_size;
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
  // Zero asks for nothing in particular: the system's default stack, as on Windows.
  if (stack_bytes != 0) {
    if (int error = ::pthread_attr_setstacksize(attributes.get(), stack_size_for(stack_bytes))) {
      return fail(IoError::from_os(error));
    }
  }
  auto start = std::make_unique<Start>(Start{shortened_name(os_name), std::move(body)});
  auto state = std::make_shared<NativeThread::State>();
  if (int error = ::pthread_create(&state->handle, attributes.get(), thread_main, start.get())) {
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
