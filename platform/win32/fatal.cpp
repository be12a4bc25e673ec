#include "platform/fatal.h"

#include <windows.h>

#include <atomic>

namespace golden {

namespace {

constexpr DWORD kFastFailStatus = 0xC0000409;  // STATUS_STACK_BUFFER_OVERRUN, the fast-fail status
constexpr DWORD kWerNoUi = 0x20;               // WER_FAULT_REPORTING_NO_UI
// Room kept below the guard page for the handler's own frames once the stack
// has overflowed.
constexpr ULONG kOverflowGuarantee = 64 * 1024;

std::atomic<ThreadLabelFn> overflow_label{nullptr};
std::atomic<bool> overflow_handler_installed{false};

// Only calls that need no heap and no locks of the C++ runtime: the stack is
// exhausted and another thread may hold any lock.
void write_raw(const char* text, std::size_t length) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr);
}

std::size_t append(char* buffer, std::size_t at, std::size_t capacity, const char* text) {
  while (*text != '\0' && at < capacity) buffer[at++] = *text++;
  return at;
}

std::size_t append_decimal(char* buffer, std::size_t at, std::size_t capacity, unsigned long long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0 && at < capacity) buffer[at++] = digits[--count];
  return at;
}

LONG CALLBACK stack_overflow_handler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
  const ThreadLabelFn label = overflow_label.load();
  const char* name = label != nullptr ? label() : nullptr;
  char message[512];
  std::size_t length = 0;
  length = append(message, length, sizeof message, "\nthread '");
  length = append(message, length, sizeof message, name != nullptr ? name : "<unknown>");
  length = append(message, length, sizeof message, "' (");
  length = append_decimal(message, length, sizeof message, GetCurrentThreadId());
  length = append(message, length, sizeof message, ") has overflowed its stack\n");
  write_raw(message, length);
  // Ending here rather than searching on keeps the exit status the overflow's
  // own: frame-based handlers, the C runtime's filter or an attached crash
  // reporter must not turn it into something else.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_STACK_OVERFLOW));
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void fail_without_dialogs() noexcept {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // A fast-fail does not ask the error mode; the reporting service's own switch
  // keeps its window away as well. Looked up, as systems without it exist.
  using WerSetFlagsFn = HRESULT(WINAPI*)(DWORD);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto set_flags =
            reinterpret_cast<WerSetFlagsFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "WerSetFlags")))) {
      set_flags(kWerNoUi);
    }
  }
}

void fast_fail() noexcept {
  // No unwinding, no exception filters, no atexit handlers: the process ends
  // with the fast-fail status as a corrupted process must.
  // Without a record of its own the call reports STATUS_FAIL_FAST_EXCEPTION; the
  // status promised for this ending is the one of the compiler's fast-fail.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kFastFailStatus;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  RaiseFailFastException(&record, nullptr, FAIL_FAST_GENERATE_EXCEPTION_ADDRESS | FAIL_FAST_NO_HARD_ERROR_DLG);
  // Systems that lack a real fast-fail path still end with its status.
  TerminateProcess(GetCurrentProcess(), kFastFailStatus);
  ExitProcess(kFastFailStatus);
}

void install_stack_overflow_handler(ThreadLabelFn thread_label) {
  overflow_label.store(thread_label);
  if (!overflow_handler_installed.exchange(true)) AddVectoredExceptionHandler(1, stack_overflow_handler);
  prepare_thread_for_stack_overflow();
}

void prepare_thread_for_stack_overflow() noexcept {
  ULONG guarantee = kOverflowGuarantee;
  SetThreadStackGuarantee(&guarantee);
}

}  // namespace golden
