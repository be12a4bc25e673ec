/*
 * Turns Windows error numbers into the program's portable error kinds and into readable text. The
 * thread's last error goes to from_os as a plain int, and the two functions after it each take
 * such a number on its own, one for the kind and one for the message. Neither fails on an unknown
 * number: the kind falls back to Uncategorized, the text to a line that holds the number.
 */
#include "platform/io_error.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace golden {

IoError IoError::last_os_error() {
  // The code is read before anything else can overwrite it.
  return from_os(static_cast<int>(GetLastError()));
}

// Win32 codes and the socket codes from 10000 up share one switch, so 5 and 10013 both give
// PermissionDenied. Several codes fold into one kind, so the code can't be recovered from it.
ErrorKind kind_from_os_code(int code) {
  switch (code) {
    case 2:
    case 3:
    case 15:
    case 53:
    case 67: return ErrorKind::NotFound;
    case 5:
    case 10013: return ErrorKind::PermissionDenied;
    case 10061: return ErrorKind::ConnectionRefused;
    case 10054: return ErrorKind::ConnectionReset;
    case 1232:
    case 10065: return ErrorKind::HostUnreachable;
    case 1231:
    case 10051: return ErrorKind::NetworkUnreachable;
    case 10053: return ErrorKind::ConnectionAborted;
    case 10057: return ErrorKind::NotConnected;
    case 10048: return ErrorKind::AddrInUse;
    case 10049: return ErrorKind::AddrNotAvailable;
    case 10050: return ErrorKind::NetworkDown;
    case 109:
    case 232: return ErrorKind::BrokenPipe;
    case 80:
    case 183: return ErrorKind::AlreadyExists;
    case 10035: return ErrorKind::WouldBlock;
    case 267: return ErrorKind::NotADirectory;
    case 336: return ErrorKind::IsADirectory;
    case 145: return ErrorKind::DirectoryNotEmpty;
    case 19: return ErrorKind::ReadOnlyFilesystem;
    case 1921: return ErrorKind::FilesystemLoop;
    case 87:
    case 10022: return ErrorKind::InvalidInput;
    case 121:
    case 258:
    case 594:
    case 995:
    case 1053:
    case 1121:
    case 1460:
    case 5910:
    case 7012:
    case 7040:
    case 8014:
    case 8226:
    case 9705:
    case 10060:
    case 13805:
    case 15402:
    case 15403: return ErrorKind::TimedOut;
    case 39:
    case 112: return ErrorKind::StorageFull;
    case 132: return ErrorKind::NotSeekable;
    case 1295:
    case 10069: return ErrorKind::QuotaExceeded;
    case 223: return ErrorKind::FileTooLarge;
    case 170: return ErrorKind::ResourceBusy;
    case 1131: return ErrorKind::Deadlock;
    case 17: return ErrorKind::CrossesDevices;
    case 1142: return ErrorKind::TooManyLinks;
    case 123:
    case 161:
    case 206: return ErrorKind::InvalidFilename;
    case 120: return ErrorKind::Unsupported;
    case 8:
    case 14: return ErrorKind::OutOfMemory;
    default: return ErrorKind::Uncategorized;
  }
}

std::string os_error_message(int code) {
  constexpr DWORD kNtStatusBit = 0x10000000;
  // The cast keeps the bits, so a negative code still shows its high bits to the test below.
  DWORD message_id = static_cast<DWORD>(code);
  // Without IGNORE_INSERTS, a message with a placeholder such as %1 would need arguments, and none
  // are passed.
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  // Codes with this bit are NTSTATUS values folded into the error space; their
  // texts live in NTDLL's message table.
  if ((message_id & kNtStatusBit) != 0) {
    // This takes no reference on the module, so there is nothing to release.
    source = GetModuleHandleW(L"NTDLL.DLL");
    if (source != nullptr) {
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
      // For example, 0xD0000022 is looked up as 0xC0000022. If the module isn't found, the code
      // stays whole and only the system's table is searched.
      message_id &= ~kNtStatusBit;
    }
  }

  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(flags, source, message_id, 0, buffer, 2048, nullptr);
  if (length == 0) {
    // Read before the strings are built, since their allocations may change the last error.
    const DWORD format_error = GetLastError();
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " + std::to_string(format_error) +
           ")";
  }
  std::optional<std::string> text = win32::narrow_strict(std::wstring_view(buffer, length));
  if (!text) return "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
  // System texts usually end in a line break: "Access is denied.\r\n" loses its last two
  // characters. The empty test comes first because back() needs a character.
  while (!text->empty() && (text->back() == ' ' || text->back() == '\t' || text->back() == '\r' ||
                            text->back() == '\n' || text->back() == '\v' || text->back() == '\f')) {
    text->pop_back();
  }
  return *text;
}

}  // namespace golden
