/*
 * Moves a FileWriter's native handle between owners, routes both public forms of
 * write_file_atomically to the one in detail, and words the refusals for hard links and for
 * targets outside a boundary.
 */
#include "platform/files.h"

#include <string>

namespace golden {

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  // Without this check a self-move would close the file and then keep its stale handle.
  if (this != &other) {
    close();
    // Leaving kClosed in `other` keeps a single owner for the handle.
    native_ = std::exchange(other.native_, kClosed);
  }
  return *this;
}

FileWriter::~FileWriter() { close(); }

IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return detail::write_file_atomically(path, bytes, nullptr, {});
}

IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                     const std::filesystem::path& boundary) {
  // The pointer refers to the caller's path, so it is good only for this call.
  return detail::write_file_atomically(path, bytes, &boundary, {});
}

IoError detail::outside_refused(const std::filesystem::path& file, const std::filesystem::path& target,
                                const std::filesystem::path& boundary) {
  return IoError::with_message(ErrorKind::PermissionDenied, path_display(file) + " leads to " + path_display(target) +
                                                                ", outside " + path_display(boundary) +
                                                                ": only a file inside it is rewritten");
}

IoError detail::hard_links_refused(const std::filesystem::path& file, unsigned long long names) {
  return IoError::with_message(ErrorKind::TooManyLinks,
                               path_display(file) + " has " + std::to_string(names) +
                                   " names (hard links): a new file in its place would part it from the others");
}

}  // namespace golden
