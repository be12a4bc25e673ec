// The program with the nine golden cases exactly as built, except that its
// project root is the folder GOLDEN_FAULTS_ROOT names, read at each use: the
// fault tests give it golden files that are spoiled in one way each, without
// touching the project's own.
#include <cstdlib>
#include <filesystem>

#include "program/entry.h"
#include "runner/project.h"
#include "tests/golden_quorl.h"

// The case file itself, so that its failure positions are the real ones.
#include "tests/golden_quorl.cpp"

namespace golden {

// Replaces the build-time root of the runner library, whose definition is then
// not linked in.
std::filesystem::path project_root() {
  const char* root = std::getenv("GOLDEN_FAULTS_ROOT");
  return std::filesystem::path(root != nullptr ? root : "/nonexistent-golden-faults-root");
}

}  // namespace golden

int main(int argc, char** argv) { return golden::run_entry(argc, argv, golden_quorl_registry()); }
