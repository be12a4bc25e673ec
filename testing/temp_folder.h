// A folder of a test's own in the system temporary folder, removed with everything
// in it when its owner goes out of scope, whichever assertion failed first. Its
// name carries the process id, so that a folder left by a test that was killed
// tells which run it belonged to.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "platform/remove_dir.h"
#include "platform/temp_dir.h"
#include "text/path.h"

namespace golden::test_support {

inline int current_process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// Everything below `folder` as UTF-8 paths relative to it ("a/b"), sorted. A
// folder that cannot be read shows as an entry of its own, so that a listing
// expected to be empty says what stopped it.
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = path_to_utf8(it->path().lexically_relative(folder));
    if (std::filesystem::path::preferred_separator != '/') std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(std::move(name));
  }
  if (error) names.push_back("<cannot read further: " + error.message() + ">");
  std::sort(names.begin(), names.end());
  return names;
}

class TempFolder {
 public:
  TempFolder() {
    auto made = create_unique_dir(".golden-test-" + std::to_string(current_process_id()) + "-", 6);
    if (!made) throw std::runtime_error("no temporary folder for the test: " + made.error().debug());
    path_ = std::move(*made);
  }
  // The same inside `base` (made when missing) instead of the system temporary folder.
  explicit TempFolder(const std::filesystem::path& base) {
    std::filesystem::create_directories(base);
    for (std::error_code error; path_.empty() && !error;) {
      const std::filesystem::path candidate =
          base / path_from_utf8(draw_temp_name(".golden-test-" + std::to_string(current_process_id()) + "-", 6));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no folder for the test in " + path_to_utf8(base));
  }
  ~TempFolder() { remove_dir_all_quietly(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }
  // Everything below the folder, as folder_entries gives it.
  std::vector<std::string> entries() const { return folder_entries(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace golden::test_support
