// Checks of permissions run the program as the unprivileged user "nobody" when
// the tests run as the superuser, who passes every such check whatever the
// modes say. A run as nobody must reach each file it uses, wherever the clone
// sits: build machines often keep it under /root, which no other user may
// enter. Such a run therefore works in a folder of /tmp that everyone may
// enter, with copies of the programs it starts.
#pragma once

#ifndef _WIN32

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/remove_dir.h"
#include "testing/temp_folder.h"

namespace golden::test_support {

inline const bool kSuperuser = ::geteuid() == 0;

// A folder for the files of a run that may be one as nobody, removed with
// everything in it when its owner ends. For the superuser it lies in /tmp and
// everyone may enter it; otherwise it is a private folder in the system
// temporary folder.
class NobodyReach {
 public:
  NobodyReach() {
    if (!kSuperuser) {
      path_ = own_.emplace().path();
      return;
    }
    std::string pattern = "/tmp/.golden-nobody-" + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
  }
  ~NobodyReach() {
    if (!own_) remove_dir_all_quietly(path_);
  }
  NobodyReach(const NobodyReach&) = delete;
  NobodyReach& operator=(const NobodyReach&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A new folder `name` inside, which everyone may enter and write in.
  std::filesystem::path open_folder(const std::string& name) const {
    const std::filesystem::path folder = path_ / name;
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    return folder;
  }

  // `program` as a run as nobody can start it: for the superuser a copy inside
  // that everyone may read and run, under its own file name.
  std::filesystem::path program(const std::filesystem::path& program) const {
    if (!kSuperuser) return program;
    const std::filesystem::path copy = path_ / program.filename();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    return copy;
  }

  // For the superuser, `program` and `args` changed so that a copy of the
  // program runs as nobody; otherwise unchanged.
  void run_as_nobody(std::filesystem::path& program, std::vector<std::string>& args) const {
    if (!kSuperuser) return;
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", this->program(program).string()});
    program = "/usr/bin/setpriv";
  }

 private:
  std::optional<TempFolder> own_;
  std::filesystem::path path_;
};

}  // namespace golden::test_support

#endif
