/*
 * Translates POSIX error numbers two ways: into the ErrorKind values callers can branch on, and
 * into message text. Both translations work from the code they are passed, and only last_os_error
 * reads errno. It has to run straight after the failed call, before another call can overwrite
 * that value.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/io_error.h"

namespace golden {

IoError IoError::last_os_error() { return from_os(errno); }

ErrorKind kind_from_os_code(int code) {
  switch (code) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case ECONNREFUSED: return ErrorKind::ConnectionRefused;
    case ECONNRESET: return ErrorKind::ConnectionReset;
    case EHOSTUNREACH: return ErrorKind::HostUnreachable;
    case ENETUNREACH: return ErrorKind::NetworkUnreachable;
    case ECONNABORTED: return ErrorKind::ConnectionAborted;
    case ENOTCONN: return ErrorKind::NotConnected;
    case EADDRINUSE: return ErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return ErrorKind::AddrNotAvailable;
    case ENETDOWN: return ErrorKind::NetworkDown;
    case EPIPE: return ErrorKind::BrokenPipe;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EAGAIN: return ErrorKind::WouldBlock;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two numbers differ, since a switch with two equal case labels does
    // not compile.
    case EWOULDBLOCK: return ErrorKind::WouldBlock;
#endif
    case ENOTDIR: return ErrorKind::NotADirectory;
    case EISDIR: return ErrorKind::IsADirectory;
    case ENOTEMPTY: return ErrorKind::DirectoryNotEmpty;
    case EROFS: return ErrorKind::ReadOnlyFilesystem;
    case ELOOP: return ErrorKind::FilesystemLoop;
    case ESTALE: return ErrorKind::StaleNetworkFileHandle;
    case EINVAL: return ErrorKind::InvalidInput;
    case ETIMEDOUT: return ErrorKind::TimedOut;
    case ENOSPC: return ErrorKind::StorageFull;
    case ESPIPE: return ErrorKind::NotSeekable;
    case EDQUOT: return ErrorKind::QuotaExceeded;
    case EFBIG: return ErrorKind::FileTooLarge;
    case EBUSY: return ErrorKind::ResourceBusy;
    case ETXTBSY: return ErrorKind::ExecutableFileBusy;
    case EDEADLK: return ErrorKind::Deadlock;
    case EXDEV: return ErrorKind::CrossesDevices;
    case EMLINK: return ErrorKind::TooManyLinks;
    case ENAMETOOLONG: return ErrorKind::InvalidFilename;
    case E2BIG: return ErrorKind::ArgumentListTooLong;
    case EINTR: return ErrorKind::Interrupted;
    case ENOSYS: return ErrorKind::Unsupported;
    case EOPNOTSUPP: return ErrorKind::Unsupported;
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP: return ErrorKind::Unsupported;
#endif
    case ENOMEM: return ErrorKind::OutOfMemory;
    case EINPROGRESS: return ErrorKind::InProgress;
    // A code without a case, 0 included, ends up here, and the kind alone no longer tells which
    // code it was.
    default: return ErrorKind::Uncategorized;
  }
}

namespace {

// strerror_r comes in two flavours; overloads pick whichever the C library has.
[[maybe_unused]] const char* message_of(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
// The GNU flavour may return a fixed string and leave the buffer untouched, so its result is the
// text, not the buffer.
[[maybe_unused]] const char* message_of(const char* result, const char*) { return result; }

}  // namespace

std::string os_error_message(int code) {
  char buffer[256] = {};
  // The return type of strerror_r picks the overload at compile time. Null comes from the int
  // flavour reporting failure, and the next line then builds a text from the number, such as
  // "Unknown error 9999" for 9999.
  const char* text = message_of(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string message = text != nullptr ? text : "Unknown error " + std::to_string(code);
  // The empty check comes first because back() on an empty string is undefined; a message of
  // nothing but whitespace ends up empty.
  while (!message.empty() &&
         (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' || message.back() == '\t')) {
    message.pop_back();
  }
  return message;
}

}  // namespace golden
