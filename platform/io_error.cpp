/*
 * Builds input/output errors and renders them as text, in a debug form that shows the fields and a
 * display form for people. Each IoError factory starts from a default error and sets shape_, and
 * debug() and display() switch on that shape to decide which other fields they read. kind_name
 * supplies the kind in the debug forms, kind_description the display form of a bare kind.
 * failed_call sits on top: it renders an existing error both ways and stores the results in a new
 * Custom error, so a call's name can go in front while the detail stays.
 */
#include "platform/io_error.h"

#include <string>
#include <utility>

#include "text/debug.h"

namespace golden {

// The views point at string literals, so they stay valid for the whole run. There is no default
// label, which lets a compiler that warns about unhandled enumerators point at a kind added to
// ErrorKind but not here.
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::PermissionDenied: return "PermissionDenied";
    case ErrorKind::ConnectionRefused: return "ConnectionRefused";
    case ErrorKind::ConnectionReset: return "ConnectionReset";
    case ErrorKind::HostUnreachable: return "HostUnreachable";
    case ErrorKind::NetworkUnreachable: return "NetworkUnreachable";
    case ErrorKind::ConnectionAborted: return "ConnectionAborted";
    case ErrorKind::NotConnected: return "NotConnected";
    case ErrorKind::AddrInUse: return "AddrInUse";
    case ErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case ErrorKind::NetworkDown: return "NetworkDown";
    case ErrorKind::BrokenPipe: return "BrokenPipe";
    case ErrorKind::AlreadyExists: return "AlreadyExists";
    case ErrorKind::WouldBlock: return "WouldBlock";
    case ErrorKind::NotADirectory: return "NotADirectory";
    case ErrorKind::IsADirectory: return "IsADirectory";
    case ErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case ErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case ErrorKind::FilesystemLoop: return "FilesystemLoop";
    case ErrorKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::TimedOut: return "TimedOut";
    case ErrorKind::WriteZero: return "WriteZero";
    case ErrorKind::StorageFull: return "StorageFull";
    case ErrorKind::NotSeekable: return "NotSeekable";
    case ErrorKind::QuotaExceeded: return "QuotaExceeded";
    case ErrorKind::FileTooLarge: return "FileTooLarge";
    case ErrorKind::ResourceBusy: return "ResourceBusy";
    case ErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
    case ErrorKind::Deadlock: return "Deadlock";
    case ErrorKind::CrossesDevices: return "CrossesDevices";
    case ErrorKind::TooManyLinks: return "TooManyLinks";
    case ErrorKind::InvalidFilename: return "InvalidFilename";
    case ErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
    case ErrorKind::Interrupted: return "Interrupted";
    case ErrorKind::Unsupported: return "Unsupported";
    case ErrorKind::UnexpectedEof: return "UnexpectedEof";
    case ErrorKind::OutOfMemory: return "OutOfMemory";
    case ErrorKind::InProgress: return "InProgress";
    case ErrorKind::Other: return "Other";
    case ErrorKind::Uncategorized: return "Uncategorized";
  }
  // Reached only for a value outside the named kinds, such as a cast integer.
  return "Uncategorized";
}

// display() uses these words only for the Simple shape. A NotFound made by simple() reads "entity
// not found", while one made from a system code shows the system's own text.
std::string_view kind_description(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound: return "entity not found";
    case ErrorKind::PermissionDenied: return "permission denied";
    case ErrorKind::ConnectionRefused: return "connection refused";
    case ErrorKind::ConnectionReset: return "connection reset";
    case ErrorKind::HostUnreachable: return "host unreachable";
    case ErrorKind::NetworkUnreachable: return "network unreachable";
    case ErrorKind::ConnectionAborted: return "connection aborted";
    case ErrorKind::NotConnected: return "not connected";
    case ErrorKind::AddrInUse: return "address in use";
    case ErrorKind::AddrNotAvailable: return "address not available";
    case ErrorKind::NetworkDown: return "network down";
    case ErrorKind::BrokenPipe: return "broken pipe";
    case ErrorKind::AlreadyExists: return "entity already exists";
    case ErrorKind::WouldBlock: return "operation would block";
    case ErrorKind::NotADirectory: return "not a directory";
    case ErrorKind::IsADirectory: return "is a directory";
    case ErrorKind::DirectoryNotEmpty: return "directory not empty";
    case ErrorKind::ReadOnlyFilesystem: return "read-only filesystem or storage medium";
    case ErrorKind::FilesystemLoop: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case ErrorKind::StaleNetworkFileHandle: return "stale network file handle";
    case ErrorKind::InvalidInput: return "invalid input parameter";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::TimedOut: return "timed out";
    case ErrorKind::WriteZero: return "write zero";
    case ErrorKind::StorageFull: return "no storage space";
    case ErrorKind::NotSeekable: return "seek on unseekable file";
    case ErrorKind::QuotaExceeded: return "quota exceeded";
    case ErrorKind::FileTooLarge: return "file too large";
    case ErrorKind::ResourceBusy: return "resource busy";
    case ErrorKind::ExecutableFileBusy: return "executable file busy";
    case ErrorKind::Deadlock: return "deadlock";
    case ErrorKind::CrossesDevices: return "cross-device link or rename";
    case ErrorKind::TooManyLinks: return "too many links";
    case ErrorKind::InvalidFilename: return "invalid filename";
    case ErrorKind::ArgumentListTooLong: return "argument list too long";
    case ErrorKind::Interrupted: return "operation interrupted";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::UnexpectedEof: return "unexpected end of file";
    case ErrorKind::OutOfMemory: return "out of memory";
    case ErrorKind::InProgress: return "in progress";
    case ErrorKind::Other: return "other error";
    case ErrorKind::Uncategorized: return "uncategorized error";
  }
  // Same words as the Uncategorized case, so an unnamed value reads alike here and in kind_name.
  return "uncategorized error";
}

// The kind and the text are both looked up now and stored, so rendering the error later needs only
// the object itself.
IoError IoError::from_os(int code) {
  IoError error;
  error.shape_ = Shape::Os;
  error.kind_ = kind_from_os_code(code);
  error.code_ = code;
  error.message_ = os_error_message(code);
  return error;
}

// code_ stays 0 and message_ empty; neither rendering reads them for this shape.
IoError IoError::simple(ErrorKind kind) {
  IoError error;
  error.shape_ = Shape::Simple;
  error.kind_ = kind;
  return error;
}

IoError IoError::with_message(ErrorKind kind, std::string message) {
  IoError error;
  error.shape_ = Shape::SimpleMessage;
  error.kind_ = kind;
  error.message_ = std::move(message);
  return error;
}

// Both texts are plain strings, so swapping them compiles and exchanges the two renderings.
// message_ takes the display text, which lets display() treat this shape like SimpleMessage.
IoError IoError::custom(ErrorKind kind, std::string wrapped_debug, std::string wrapped_display) {
  IoError error;
  error.shape_ = Shape::Custom;
  error.kind_ = kind;
  error.message_ = std::move(wrapped_display);
  error.wrapped_debug_ = std::move(wrapped_debug);
  return error;
}

std::string IoError::debug() const {
  std::string out;
  switch (shape_) {
    case Shape::Os:
      out = "Os { code: ";
      out += std::to_string(code_);
      out += ", kind: ";
      out += kind_name(kind_);
      out += ", message: ";
      // debug_text adds the quotes and escapes what is inside, so a line break in a message does
      // not break the debug line.
      out += debug_text(message_);
      out += " }";
      return out;
    case Shape::Simple:
      out = "Kind(";
      out += kind_name(kind_);
      out += ')';
      return out;
    case Shape::SimpleMessage:
      out = "Error { kind: ";
      out += kind_name(kind_);
      out += ", message: ";
      out += debug_text(message_);
      out += " }";
      return out;
    case Shape::Custom:
      out = "Custom { kind: ";
      out += kind_name(kind_);
      out += ", error: ";
      // Inserted as it stands, because the wrapped text is already in debug form; quoting it again
      // would escape its own quotes.
      out += wrapped_debug_;
      out += " }";
      return out;
  }
  return out;
}

std::string IoError::display() const {
  switch (shape_) {
    // The number follows the text in this shape only, so the code can be read even where the
    // system's wording varies.
    case Shape::Os: return message_ + " (os error " + std::to_string(code_) + ")";
    case Shape::Simple: return std::string(kind_description(kind_));
    case Shape::SimpleMessage: return message_;
    case Shape::Custom: return message_;
  }
  return message_;
}

// Wrapping a POSIX from_os(2) with the call "open" displays "open: No such file or directory (os
// error 2)". The debug form is Custom { kind: NotFound, error: Os { code: 2, ... } }, without the
// call's name. The result's os_code() is 0, so a caller should test kind(), which is carried over.
// Wrapping twice puts the outer call first in the display and nests one Custom in another in the
// debug form.
IoError failed_call(std::string_view call, const IoError& error) {
  std::string display(call);
  display += ": ";
  display += error.display();
  return IoError::custom(error.kind(), error.debug(), std::move(display));
}

}  // namespace golden
