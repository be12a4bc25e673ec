// golden_quorl.exe as a Windows user meets it: no system dialog holds a run, and
// the program carries its application manifest.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "testing/read_file.h"
#include "testing/run_program.h"
#include "testing/temp_folder.h"
#include "testing/windows_wine.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

// SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX
const std::string kQuietErrorMode = std::to_string(0x0001 | 0x0002 | 0x8000);

const fs::path kProbe = path_from_utf8(GOLDEN_PROGRAMS_DIR "/platform_probe.exe");

TEST(ErrorMode, SetWithoutDialogs) {
  const test_support::ProgramResult result = test_support::run_program(kProbe, {"error-mode"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kQuietErrorMode + "\n");
}

TEST(ErrorMode, TheRunsToolsStartWithIt) {
  // The probe as the tool of one case writes the error mode it started with.
  test_support::TempFolder dir;
  test_support::TempFolder temp;
  const fs::path file = dir.path() / "mode";
  test_support::EnvChanges env = {{"QUORL_BINARY", path_to_utf8(kProbe)},
                                  {"PROBE_ERROR_MODE_FILE", path_to_utf8(file)}};
  const test_support::EnvChanges temp_variables = test_support::temp_env(temp);
  env.insert(env.end(), temp_variables.begin(), temp_variables.end());
  const test_support::ProgramResult run = test_support::run_program(
      GOLDEN_QUORL_EXE, {"--exact", "golden_cleanup_session_empty"}, test_support::runner_env(env));
  EXPECT_EQ(run.status, 101) << run.out;
  const std::string mode = test_support::read_file(file);
  ASSERT_NE(mode, "") << "the tool did not run";
  EXPECT_TRUE(temp.empty());
  if (test_support::running_under_wine() && mode == "0") {
    GTEST_SKIP() << "wine_error_mode_not_inherited: Wine starts every process with error mode 0";
  }
  EXPECT_EQ(mode, kQuietErrorMode);
}

// The mode a case of a user's run works under, set by the program's own start:
// program/main.cpp built with one case that writes it. The probe above sets the
// mode itself, and Wine gives the tools none; this is the program's own process.
TEST(ErrorMode, TheProgramsCasesRunWithIt) {
  test_support::TempFolder dir;
  test_support::TempFolder temp;
  const fs::path file = dir.path() / "mode";
  test_support::EnvChanges env = {{"PROBE_ERROR_MODE_FILE", path_to_utf8(file)}};
  const test_support::EnvChanges temp_variables = test_support::temp_env(temp);
  env.insert(env.end(), temp_variables.begin(), temp_variables.end());
  const test_support::ProgramResult run = test_support::run_program(
      path_from_utf8(GOLDEN_PROGRAMS_DIR "/golden_quorl_error_mode.exe"), {}, test_support::runner_env(env));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(test_support::read_file(file), kQuietErrorMode);
  EXPECT_TRUE(temp.empty());
}

// The manifest resource (RT_MANIFEST, id 1) of a built program; empty when it has none.
std::string manifest_of(const fs::path& program) {
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    ADD_FAILURE() << "LoadLibraryExW failed with " << GetLastError();
    return "";
  }
  std::string text;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return text;
}

TEST(Manifest, TheProgramCarriesItsManifest) {
  const std::string expected =
      test_support::read_file(path_from_utf8(GOLDEN_SOURCE_DIR "/program/golden_quorl.manifest"));
  ASSERT_NE(expected, "");
  for (const char* program : {GOLDEN_QUORL_EXE, GOLDEN_PROGRAMS_DIR "/golden_quorl_accented.exe"}) {
    SCOPED_TRACE(program);
    const std::string manifest = manifest_of(path_from_utf8(program));
    EXPECT_EQ(manifest, expected);
    for (const char* setting : {R"(level="asInvoker")", "<longPathAware", ">true</longPathAware>",
                                R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"}) {
      EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
    }
  }
}

}  // namespace
}  // namespace golden

#endif  // _WIN32
