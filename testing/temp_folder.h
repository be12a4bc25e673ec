// A folder of a test's own in the system temporary folder, removed with everything
// in it when its owner goes out of scope, whichever assertion failed first. Its
// name carries the process id, so that a folder left by a test that was killed
// tells which run it belonged to.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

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

class TempFolder {
 public:
  TempFolder() {
    auto made = create_unique_dir(".golden-test-" + std::to_string(current_process_id()) + "-", 6);
    if (!made) throw std::runtime_error("no temporary folder for the test: " + made.error().debug());
    path_ = std::move(*made);
  }
  ~TempFolder() { remove_dir_all_quietly(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The names inside, sorted, as UTF-8.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(path_to_utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace golden::test_support
