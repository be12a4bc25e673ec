// The program with the nine golden cases exactly as built, except that its
// project root is the folder GOLDEN_FAULTS_ROOT names, read at each use: the
// fault tests give it golden files that are spoiled in one way each, without
// touching the project's own. Two more variables stage what a real system does
// rarely:
//   GOLDEN_FAULTS_IN_PLACE=1      every case thread is refused as a system that
//                                 would block refuses it, so every case runs in
//                                 place, on the runner's own thread
//   GOLDEN_FAULTS_SHARED_FILE=1   a tenth case, golden_setup_again, compares the
//                                 golden file of golden_setup too
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "program/entry.h"
#include "runner/project.h"
#include "tests/golden_quorl.h"
#include "text/path.h"

// The case file itself, so that its failure positions are the real ones.
#include "tests/golden_quorl.cpp"

namespace golden {

// Replaces the build-time root of the runner library, whose definition is then
// not linked in.
std::filesystem::path project_root() {
  const std::optional<std::string> root = get_env("GOLDEN_FAULTS_ROOT").text();
  return path_from_utf8(root ? *root : "/nonexistent-golden-faults-root");
}

}  // namespace golden

namespace golden_quorl {

TC(golden_setup_again) {
  auto home = isolated_home();
  auto output =
      tool_command(home.path()).arg("setup").arg("again").output().EXPECT("failed to run quorl.sh setup again");

  CHECK_EXIT_CODE(output, "setup");
}

}  // namespace golden_quorl

int main(int argc, char** argv) {
  std::vector<golden::CaseDescriptor> registry(golden_quorl_registry().begin(), golden_quorl_registry().end());
  if (golden::get_env("GOLDEN_FAULTS_SHARED_FILE").present()) {
    // In the registry's order of names: right after golden_setup.
    for (auto at = registry.begin(); at != registry.end(); ++at) {
      if (at->name == "golden_setup") {
        registry.insert(at + 1, golden_quorl::golden_setup_again_case());
        break;
      }
    }
  }
  golden::ExecutionSeams seams;
  if (golden::get_env("GOLDEN_FAULTS_IN_PLACE").present()) {
    seams.spawn_thread = [](const std::string&, std::size_t,
                            std::function<void()>) -> golden::IoResult<golden::NativeThread> {
      return golden::fail(golden::IoError::with_message(golden::ErrorKind::WouldBlock, "no thread to be had now"));
    };
  }
  return golden::run_entry(argc, argv, registry, seams);
}
