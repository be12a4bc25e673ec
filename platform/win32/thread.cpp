#include "platform/thread.h"

#include <windows.h>

#include <utility>

#include "platform/fatal.h"
#include "platform/win32/wide.h"

namespace golden {

struct NativeThread::State {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

NativeThread::NativeThread() = default;
NativeThread::NativeThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
NativeThread::NativeThread(NativeThread&&) noexcept = default;

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) CloseHandle(state_->handle);
    state_ = std::move(other.state_);
  }
  return *this;
}

NativeThread::~NativeThread() {
  // Closing the handle detaches: the thread runs on and its state stays alive
  // through the reference its entry function holds.
  if (joinable()) CloseHandle(state_->handle);
}

bool NativeThread::joinable() const { return state_ && state_->handle != nullptr; }

void NativeThread::join() {
  if (!joinable()) return;
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  state_->handle = nullptr;
}

namespace {

struct StartBlock {
  std::shared_ptr<NativeThread::State> state;
};

DWORD WINAPI thread_entry(LPVOID parameter) noexcept {
  StartBlock* start = static_cast<StartBlock*>(parameter);
  std::shared_ptr<NativeThread::State> state = std::move(start->state);
  delete start;
  prepare_thread_for_stack_overflow();
  std::function<void()> body = std::move(state->body);
  // Anything escaping the body is a fault of the caller, which contains
  // failures itself; noexcept turns it into termination.
  body();
  return 0;
}

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Present from Windows 10 1607 on; looked up so older systems still run.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC address = kernel != nullptr ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
    return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(address));
  }();
  return function;
}

}  // namespace

IoResult<NativeThread> spawn_native_thread(const std::string& os_name, std::size_t stack_bytes,
                                           std::function<void()> body) {
  auto state = std::make_shared<NativeThread::State>();
  state->body = std::move(body);
  auto* start = new StartBlock{state};
  DWORD id = 0;
  // The size is a reservation, not a commitment, so large stacks cost nothing
  // until they are used.
  HANDLE handle = CreateThread(nullptr, rounded_stack_request(stack_bytes), thread_entry, start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (handle == nullptr) {
    IoError error = IoError::last_os_error();
    delete start;
    return fail(std::move(error));
  }
  state->handle = handle;
  if (SetThreadDescriptionFn describe = set_thread_description(); describe != nullptr && !os_name.empty()) {
    describe(handle, win32::widen(os_name).c_str());
  }
  return NativeThread(std::move(state));
}

std::uint64_t current_os_thread_id() { return GetCurrentThreadId(); }

std::size_t processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace golden
