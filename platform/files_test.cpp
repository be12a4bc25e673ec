#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

TEST(WriteFileAtomically, CreatesAndReplacesWithNothingBeside) {
  const TempFolder folder;
  const fs::path file = folder.path() / "setup.exitcode";
  ASSERT_TRUE(write_file_atomically(file, "0\n").has_value());
  EXPECT_EQ(read_file(file).value(), "0\n");
  // Shorter bytes leave nothing of the longer old ones; line ends stay as given.
  ASSERT_TRUE(write_file(file, "12345\r\n").has_value());
  ASSERT_TRUE(write_file_atomically(file, "1\r\n").has_value());
  EXPECT_EQ(read_file(file).value(), "1\r\n");
  ASSERT_TRUE(write_file_atomically(file, "").has_value());
  EXPECT_EQ(read_file(file).value(), "");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"setup.exitcode"});
}

// The rename cannot put a file where a folder with content stands: the folder and
// its content stay, and the new bytes leave no file behind.
TEST(WriteFileAtomically, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
  const TempFolder folder;
  const fs::path target = folder.path() / "list_empty.stdout";
  fs::create_directory(target);
  ASSERT_TRUE(write_file(target / "inside", "old").has_value());
  const IoResult<void> written = write_file_atomically(target, "new");
  ASSERT_FALSE(written.has_value());
#ifdef _WIN32
  EXPECT_EQ(written.error().display().rfind("MoveFileExW: ", 0), 0u) << written.error().display();
#else
  EXPECT_EQ(written.error().display().rfind("rename: ", 0), 0u) << written.error().display();
#endif
  EXPECT_EQ(read_file(target / "inside").value(), "old");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"list_empty.stdout", "list_empty.stdout/inside"}));
}

// A folder that is not there takes no temporary file: the first call fails.
TEST(WriteFileAtomically, MissingFolderNamesTheCreatingCall) {
  const TempFolder folder;
  const IoResult<void> written = write_file_atomically(folder.path() / "gone" / "setup.exitcode", "0\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::NotFound);
#ifdef _WIN32
  EXPECT_EQ(written.error().display().rfind("CreateFileW: ", 0), 0u) << written.error().display();
#else
  EXPECT_EQ(written.error().display().rfind("open: ", 0), 0u) << written.error().display();
#endif
  EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace golden
