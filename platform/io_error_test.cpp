/*
 * Pins the exact texts and kinds of input/output errors, with the expected strings written out as
 * literals so that a change of wording fails here. One table drives the kind names, the
 * descriptions and the Simple errors built from them; a second test covers the message and wrapped
 * shapes. The tests for system errors are built only outside Windows, because they rely on errno
 * values and the texts that go with them. No state passes between the tests, and the one that sets
 * errno reads it back at once.
 */
#include "platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace golden {
namespace {

// One row supports four checks: the two lookup functions, then the two renderings of a Simple
// error, which must be made of those same words.
TEST(ErrorKindForms, NamesAndDescriptionsOfEveryKind) {
  struct Case {
    ErrorKind kind;
    const char* name;
    const char* description;
  };
  // The loop visits only these rows, so a kind added to ErrorKind needs its own row to be covered.
  // The order of the rows does not matter.
  const Case cases[] = {
      {ErrorKind::NotFound, "NotFound", "entity not found"},
      {ErrorKind::PermissionDenied, "PermissionDenied", "permission denied"},
      {ErrorKind::ConnectionRefused, "ConnectionRefused", "connection refused"},
      {ErrorKind::ConnectionReset, "ConnectionReset", "connection reset"},
      {ErrorKind::HostUnreachable, "HostUnreachable", "host unreachable"},
      {ErrorKind::NetworkUnreachable, "NetworkUnreachable", "network unreachable"},
      {ErrorKind::ConnectionAborted, "ConnectionAborted", "connection aborted"},
      {ErrorKind::NotConnected, "NotConnected", "not connected"},
      {ErrorKind::AddrInUse, "AddrInUse", "address in use"},
      {ErrorKind::AddrNotAvailable, "AddrNotAvailable", "address not available"},
      {ErrorKind::NetworkDown, "NetworkDown", "network down"},
      {ErrorKind::BrokenPipe, "BrokenPipe", "broken pipe"},
      {ErrorKind::AlreadyExists, "AlreadyExists", "entity already exists"},
      {ErrorKind::WouldBlock, "WouldBlock", "operation would block"},
      {ErrorKind::NotADirectory, "NotADirectory", "not a directory"},
      {ErrorKind::IsADirectory, "IsADirectory", "is a directory"},
      {ErrorKind::DirectoryNotEmpty, "DirectoryNotEmpty", "directory not empty"},
      {ErrorKind::ReadOnlyFilesystem, "ReadOnlyFilesystem", "read-only filesystem or storage medium"},
      {ErrorKind::FilesystemLoop, "FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
      {ErrorKind::StaleNetworkFileHandle, "StaleNetworkFileHandle", "stale network file handle"},
      {ErrorKind::InvalidInput, "InvalidInput", "invalid input parameter"},
      {ErrorKind::InvalidData, "InvalidData", "invalid data"},
      {ErrorKind::TimedOut, "TimedOut", "timed out"},
      {ErrorKind::WriteZero, "WriteZero", "write zero"},
      {ErrorKind::StorageFull, "StorageFull", "no storage space"},
      {ErrorKind::NotSeekable, "NotSeekable", "seek on unseekable file"},
      {ErrorKind::QuotaExceeded, "QuotaExceeded", "quota exceeded"},
      {ErrorKind::FileTooLarge, "FileTooLarge", "file too large"},
      {ErrorKind::ResourceBusy, "ResourceBusy", "resource busy"},
      {ErrorKind::ExecutableFileBusy, "ExecutableFileBusy", "executable file busy"},
      {ErrorKind::Deadlock, "Deadlock", "deadlock"},
      {ErrorKind::CrossesDevices, "CrossesDevices", "cross-device link or rename"},
      {ErrorKind::TooManyLinks, "TooManyLinks", "too many links"},
      {ErrorKind::InvalidFilename, "InvalidFilename", "invalid filename"},
      {ErrorKind::ArgumentListTooLong, "ArgumentListTooLong", "argument list too long"},
      {ErrorKind::Interrupted, "Interrupted", "operation interrupted"},
      {ErrorKind::Unsupported, "Unsupported", "unsupported"},
      {ErrorKind::UnexpectedEof, "UnexpectedEof", "unexpected end of file"},
      {ErrorKind::OutOfMemory, "OutOfMemory", "out of memory"},
      {ErrorKind::InProgress, "InProgress", "in progress"},
      {ErrorKind::Other, "Other", "other error"},
      {ErrorKind::Uncategorized, "Uncategorized", "uncategorized error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_name(c.kind), c.name);
    // The name is added to the failure message because a wrong description alone would not tell
    // which row it came from.
    EXPECT_EQ(kind_description(c.kind), c.description) << c.name;
    // The first piece is made a std::string because two character pointers cannot be joined with
    // +. For NotFound the expected text is Kind(NotFound).
    EXPECT_EQ(IoError::simple(c.kind).debug(), std::string("Kind(") + c.name + ")");
    EXPECT_EQ(IoError::simple(c.kind).display(), c.description);
  }
}

// The two shapes differ in how debug() treats their text: a plain message is quoted and escaped, a
// wrapped debug form is copied unchanged. In both, display() gives the stored text with nothing
// added.
TEST(IoErrorForms, FixedMessageAndWrappedShapes) {
  const IoError not_found = IoError::with_message(ErrorKind::NotFound, "program not found");
  EXPECT_EQ(not_found.shape(), IoError::Shape::SimpleMessage);
  EXPECT_EQ(not_found.debug(), R"(Error { kind: NotFound, message: "program not found" })");
  EXPECT_EQ(not_found.display(), "program not found");

  const IoError no_name = IoError::with_message(ErrorKind::InvalidInput, "program path has no file name");
  EXPECT_EQ(no_name.debug(), R"(Error { kind: InvalidInput, message: "program path has no file name" })");

  // The message holds real quotes and a real line break. The expected text is a raw string, so its
  // backslashes are characters of the output: the line break must come out as a backslash and the
  // letter n.
  const IoError quoted = IoError::with_message(ErrorKind::Other, "a \"b\"\n");
  EXPECT_EQ(quoted.debug(), R"(Error { kind: Other, message: "a \"b\"\n" })");

  // The wrapped debug text has braces of its own, so the full form ends in two closing braces, and
  // no quotes appear around the inner error.
  const IoError wrapped =
      IoError::custom(ErrorKind::InvalidData, "Utf8Error { valid_up_to: 3 }", "stream did not contain valid UTF-8");
  EXPECT_EQ(wrapped.shape(), IoError::Shape::Custom);
  EXPECT_EQ(wrapped.kind(), ErrorKind::InvalidData);
  EXPECT_EQ(wrapped.debug(), "Custom { kind: InvalidData, error: Utf8Error { valid_up_to: 3 } }");
  EXPECT_EQ(wrapped.display(), "stream did not contain valid UTF-8");
}

#ifndef _WIN32

// Follows one code through classification, system text and both renderings. The literals expect
// ENOENT to be 2 and the system's messages to be in English.
TEST(IoErrorForms, OperatingSystemError) {
  const IoError error = IoError::from_os(ENOENT);
  EXPECT_EQ(error.shape(), IoError::Shape::Os);
  EXPECT_EQ(error.os_code(), 2);
  EXPECT_EQ(error.kind(), ErrorKind::NotFound);
  EXPECT_EQ(error.debug(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  EXPECT_EQ(error.display(), "No such file or directory (os error 2)");

  // Set directly before the read, since a library call in between could change errno. The value
  // must come out as code 13 with the kind PermissionDenied.
  errno = EACCES;
  const IoError last = IoError::last_os_error();
  EXPECT_EQ(last.debug(), R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
}

// 100000 lies far beyond the errno values in use, so it must land in Uncategorized. C libraries
// word unknown codes differently, so the test checks properties of the message instead of its
// exact text.
TEST(IoErrorForms, UnknownCodeStillHasAMessage) {
  const IoError error = IoError::from_os(100000);
  EXPECT_EQ(error.kind(), ErrorKind::Uncategorized);
  EXPECT_FALSE(error.message().empty());
  EXPECT_NE(error.message().back(), '\n');
  // The expected display is built from the error's own message, which keeps the check independent
  // of that wording while still fixing the suffix and the number.
  EXPECT_EQ(error.display(), error.message() + " (os error 100000)");
}

// Several codes may share a kind: EACCES and EPERM are both PermissionDenied, ENOSYS and
// EOPNOTSUPP both Unsupported. EAGAIN and EWOULDBLOCK are both listed because POSIX lets them be
// equal or different. The last three rows, 0 among them, cover codes that have no kind of their
// own and must give Uncategorized.
TEST(KindFromOsCode, ErrnoValues) {
  const std::pair<int, ErrorKind> cases[] = {
      {ENOENT, ErrorKind::NotFound},
      {EACCES, ErrorKind::PermissionDenied},
      {EPERM, ErrorKind::PermissionDenied},
      {EEXIST, ErrorKind::AlreadyExists},
      {ENOTDIR, ErrorKind::NotADirectory},
      {EISDIR, ErrorKind::IsADirectory},
      {ENOTEMPTY, ErrorKind::DirectoryNotEmpty},
      {EROFS, ErrorKind::ReadOnlyFilesystem},
      {ELOOP, ErrorKind::FilesystemLoop},
      {ENOSPC, ErrorKind::StorageFull},
      {EINVAL, ErrorKind::InvalidInput},
      {EAGAIN, ErrorKind::WouldBlock},
      {EWOULDBLOCK, ErrorKind::WouldBlock},
      {EPIPE, ErrorKind::BrokenPipe},
      {EINTR, ErrorKind::Interrupted},
      {ENOMEM, ErrorKind::OutOfMemory},
      {E2BIG, ErrorKind::ArgumentListTooLong},
      {ETXTBSY, ErrorKind::ExecutableFileBusy},
      {EXDEV, ErrorKind::CrossesDevices},
      {EMLINK, ErrorKind::TooManyLinks},
      {ENAMETOOLONG, ErrorKind::InvalidFilename},
      {EDQUOT, ErrorKind::QuotaExceeded},
      {EFBIG, ErrorKind::FileTooLarge},
      {EBUSY, ErrorKind::ResourceBusy},
      {EDEADLK, ErrorKind::Deadlock},
      {ESTALE, ErrorKind::StaleNetworkFileHandle},
      {ESPIPE, ErrorKind::NotSeekable},
      {ENOSYS, ErrorKind::Unsupported},
      {EOPNOTSUPP, ErrorKind::Unsupported},
      {ETIMEDOUT, ErrorKind::TimedOut},
      {ECONNREFUSED, ErrorKind::ConnectionRefused},
      {ECONNRESET, ErrorKind::ConnectionReset},
      {EHOSTUNREACH, ErrorKind::HostUnreachable},
      {ENETUNREACH, ErrorKind::NetworkUnreachable},
      {ECONNABORTED, ErrorKind::ConnectionAborted},
      {ENOTCONN, ErrorKind::NotConnected},
      {EADDRINUSE, ErrorKind::AddrInUse},
      {EADDRNOTAVAIL, ErrorKind::AddrNotAvailable},
      {ENETDOWN, ErrorKind::NetworkDown},
      {EINPROGRESS, ErrorKind::InProgress},
      {EIO, ErrorKind::Uncategorized},
      {ENXIO, ErrorKind::Uncategorized},
      {0, ErrorKind::Uncategorized},
  };
  for (const auto& [code, kind] : cases) {
    // Names are compared instead of the enum values so that a failure prints readable words.
    // Nothing is lost by this, as each named kind has a different name.
    EXPECT_EQ(kind_name(kind_from_os_code(code)), kind_name(kind)) << "errno " << code;
  }
}

#endif

}  // namespace
}  // namespace golden
