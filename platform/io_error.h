// Input/output errors in the four shapes the reports print, with the kinds the
// runner shows by name.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace golden {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  QuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  Other,
  Uncategorized,
};

// "NotFound", the debug form of a kind.
std::string_view kind_name(ErrorKind kind);
// "entity not found", the display form of a bare kind.
std::string_view kind_description(ErrorKind kind);

// Platform facility: which kind an operating-system error code belongs to
// (errno on POSIX, GetLastError/WSA codes on Windows).
ErrorKind kind_from_os_code(int code);
// Platform facility: the system's text for a code, trailing white space removed.
std::string os_error_message(int code);

class IoError {
 public:
  enum class Shape { Os, Simple, SimpleMessage, Custom };

  static IoError from_os(int code);
  // The calling thread's last operating-system error (errno / GetLastError).
  static IoError last_os_error();
  static IoError simple(ErrorKind kind);
  static IoError with_message(ErrorKind kind, std::string message);
  // A wrapped error: `debug` and `display` are the wrapped error's own forms.
  static IoError custom(ErrorKind kind, std::string wrapped_debug, std::string wrapped_display);

  Shape shape() const { return shape_; }
  ErrorKind kind() const { return kind_; }
  int os_code() const { return code_; }
  const std::string& message() const { return message_; }

  // Os { code: 2, kind: NotFound, message: "No such file or directory" }
  std::string debug() const;
  // No such file or directory (os error 2)
  std::string display() const;

 private:
  Shape shape_ = Shape::Simple;
  ErrorKind kind_ = ErrorKind::Other;
  int code_ = 0;
  std::string message_;  // Os: system text; SimpleMessage: message; Custom: wrapped display
  std::string wrapped_debug_;
};

// `error` as the failure of the named call: its display form is "call: " and the
// error's own display form, its kind the error's kind.
IoError failed_call(std::string_view call, const IoError& error);

template <class T>
using IoResult = Result<T, IoError>;

inline std::unexpected<IoError> fail(IoError error) { return std::unexpected<IoError>(std::move(error)); }

// The form the check macros print.
inline std::string debug_form(const IoError& error) { return error.debug(); }

}  // namespace golden
