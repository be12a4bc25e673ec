// Whole files and log files, with the platform's own errors (so that a failure
// report shows the real error code and text).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_error.h"

namespace golden {

// A file written through at once: each line reaches the file before the next
// event, so lines already written survive a later failure.
class FileWriter {
 public:
  // Creates the file, or empties an existing one.
  static IoResult<FileWriter> create(const std::filesystem::path& path);
  FileWriter(FileWriter&& other) noexcept : native_(std::exchange(other.native_, kClosed)) {}
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  IoResult<void> write(std::string_view bytes);

 private:
  static constexpr std::intptr_t kClosed = -1;  // also INVALID_HANDLE_VALUE
  explicit FileWriter(std::intptr_t native) : native_(native) {}
  void close() noexcept;
  std::intptr_t native_ = kClosed;  // a file descriptor, or a HANDLE on Windows
};

IoResult<std::string> read_file(const std::filesystem::path& path);
// Creates the file or replaces its contents.
IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes);
// Creates the file or replaces it whole: the bytes go to a new file beside it,
// reach the disk, and that file is renamed over the old one, so that readers and
// a failure at any step see either the old bytes or the new ones, never a part.
// On failure the new file is gone again, and the error names the call that failed
// ("rename: ...").
//
// What the file was stays: a symbolic link stays a link and the file it leads to
// is replaced (the new file is made beside that one); the new file gets the old
// one's permission bits, and its owner and group where the system allows (on
// Windows its attributes and security, a read-only file included). A file with
// more than one name (hard links) is refused, naming it: a new file would part
// it from its other names. The new file is recorded with the clean-up of an
// early end (leftovers.h) until it is in place, so that an interrupt leaves
// either the old file or the new one and nothing beside it.
IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same for a file that belongs inside the folder `boundary` (a golden file
// inside its project): where the file it leads to, through its links and the
// links of its folders, lies outside that folder, the rewrite is refused,
// naming the file and where it leads, and nothing is written anywhere.
IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                     const std::filesystem::path& boundary);
namespace detail {
// write_file_atomically within `boundary` (none: anywhere), calling `written`
// once the new file holds the bytes and before it takes the old one's place: a
// seam for tests that end the process while a rewrite is under way.
IoResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                     const std::filesystem::path* boundary, const std::function<void()>& written);
// The refusal of a file with `names` names (hard links).
IoError hard_links_refused(const std::filesystem::path& file, unsigned long long names);
// The refusal of `file`, which leads to `target` outside `boundary`.
IoError outside_refused(const std::filesystem::path& file, const std::filesystem::path& target,
                        const std::filesystem::path& boundary);
}  // namespace detail

// Creates the folder and any missing parents; an existing folder is fine.
IoResult<void> create_dir_all(const std::filesystem::path& dir);
// Creates the folder in a parent that must exist; an existing folder is fine.
// For a folder inside one that another thread may remove: create_dir_all
// would bring the removed parent back.
IoResult<void> create_dir(const std::filesystem::path& dir);

// What the platform shows for a path, as UTF-8; sequences that are not valid
// Unicode become U+FFFD.
std::string path_display(const std::filesystem::path& path);

}  // namespace golden
