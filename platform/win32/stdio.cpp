#include "platform/stdio.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/write_all.h"

namespace golden {

namespace {

// A console takes UTF-16 through WriteConsoleW whatever its code page; a UTF-8
// sequence split between two writes is held back until it is complete.
struct ConsoleCarry {
  std::mutex mutex;
  std::string pending;
};

std::size_t complete_utf8_prefix(std::string_view bytes) {
  // Look back at most three bytes for the lead byte of an unfinished sequence.
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    std::size_t needed = 1;
    if ((c & 0xE0) == 0xC0)
      needed = 2;
    else if ((c & 0xF0) == 0xE0)
      needed = 3;
    else if ((c & 0xF8) == 0xF0)
      needed = 4;
    return needed > back ? size - back : size;
  }
  return size;
}

IoResult<void> write_console(HANDLE handle, ConsoleCarry& carry, std::string_view bytes) {
  std::lock_guard lock(carry.mutex);
  carry.pending.append(bytes);
  const std::size_t complete = complete_utf8_prefix(carry.pending);
  std::wstring wide = win32::widen(std::string_view(carry.pending).substr(0, complete));
  carry.pending.erase(0, complete);
  const wchar_t* data = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    if (!WriteConsoleW(handle, data, chunk, &written, nullptr)) return fail(IoError::last_os_error());
    if (written == 0) return fail(win32::write_zero_error());
    data += written;
    left -= written;
  }
  return {};
}

IoResult<void> write_stream(DWORD which, ConsoleCarry& carry, std::string_view bytes) {
  HANDLE handle = GetStdHandle(which);
  // A process started without this stream (a GUI parent, a closed handle) has
  // nowhere to write; the output is dropped, as nobody can read it.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return write_console(handle, carry, bytes);
  return win32::write_all(handle, bytes);
}

ConsoleCarry stdout_carry;
ConsoleCarry stderr_carry;

bool is_msys_pty_name(std::wstring_view name) {
  const std::size_t slash = name.rfind(L'\\');
  if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  const bool msys_like = name.starts_with(L"msys-") || name.starts_with(L"cygwin-");
  return msys_like && name.find(L"-pty") != std::wstring_view::npos;
}

}  // namespace

IoResult<void> write_stdout(std::string_view bytes) { return write_stream(STD_OUTPUT_HANDLE, stdout_carry, bytes); }

IoResult<void> write_stderr(std::string_view bytes) { return write_stream(STD_ERROR_HANDLE, stderr_carry, bytes); }

bool stdout_is_terminal() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return true;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  // MSYS and Cygwin terminals hand their programs named pipes such as
  // \msys-1888ae32e00d56aa-pty0-from-master.
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * 2 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) return false;
  return is_msys_pty_name(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

void ignore_broken_pipe_signal() {
  // Windows has no such signal: a write to a closed pipe already fails with an error.
}

}  // namespace golden
