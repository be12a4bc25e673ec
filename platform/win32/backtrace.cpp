#include "platform/backtrace.h"

#include <windows.h>
#include <dbghelp.h>

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>

namespace golden {

namespace {

constexpr int kCaptureChunk = 62;  // older systems refuse more per call

// dbghelp is single-threaded: every call goes through this lock.
std::mutex& symbol_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool symbols_ready() {
  static const bool ready = [] {
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != 0;
  }();
  return ready;
}

std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) return name;
  std::string result(readable);
  std::free(readable);
  return result;
}

void resolve(BacktraceFrame& frame) {
  std::lock_guard lock(symbol_mutex());
  if (!symbols_ready()) return;
  HANDLE process = GetCurrentProcess();
  // A return address points after the call; the call itself lies one byte before.
  const DWORD64 lookup = frame.address - 1;
  alignas(SYMBOL_INFO) unsigned char storage[sizeof(SYMBOL_INFO) + MAX_SYM_NAME];
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = MAX_SYM_NAME;
  DWORD64 displacement = 0;
  if (!SymFromAddr(process, lookup, &displacement, symbol)) return;
  BacktraceSymbol resolved;
  resolved.name = demangle(symbol->Name);
  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof(line);
  DWORD column = 0;
  if (SymGetLineFromAddr64(process, lookup, &column, &line)) {
    if (line.FileName != nullptr) resolved.file = line.FileName;
    resolved.line = line.LineNumber;
  }
  frame.symbols.push_back(std::move(resolved));
}

}  // namespace

std::vector<BacktraceFrame> capture_backtrace(int skip, int limit) {
  std::vector<BacktraceFrame> frames;
  if (limit <= 0) return frames;
  void* addresses[kCaptureChunk];
  // One more for this function's own frame.
  ULONG next = static_cast<ULONG>(skip < 0 ? 0 : skip) + 1;
  while (static_cast<int>(frames.size()) < limit) {
    const ULONG want = static_cast<ULONG>(std::min<int>(kCaptureChunk, limit - static_cast<int>(frames.size())));
    const USHORT got = RtlCaptureStackBackTrace(next, want, addresses, nullptr);
    for (USHORT i = 0; i < got; ++i) {
      BacktraceFrame frame;
      frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
      frames.push_back(std::move(frame));
    }
    if (got < want) break;
    next += got;
  }
  for (BacktraceFrame& frame : frames) resolve(frame);
  return frames;
}

}  // namespace golden
