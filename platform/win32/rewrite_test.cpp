// The swap of a Windows rewrite (ReplaceFileW) may fail half-way, with the old
// file gone or moved aside: what the two names show then decides. The new
// bytes take the place the old ones left, or the old ones go back to it; where
// neither can, no file is deleted and the error says where the bytes are. The
// swap is staged through the rewrite's seam, since no system fails it on request.
#include "platform/win32/rewrite.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/temp_folder.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

enum class Swap {
  OldAside,        // the old file moved to the backup name, the new one left (error 1177)
  OldGone,         // the old file gone, the new one left (error 1176 without a backup name)
  OldGoneNewHeld,  // the same, and another process holds the new one for good
  Untouched,       // both as they were (error 1175)
};

Swap staged_swap = Swap::Untouched;
HANDLE holder = INVALID_HANDLE_VALUE;

BOOL fail_swap(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
  DWORD code = ERROR_UNABLE_TO_REMOVE_REPLACED;
  switch (staged_swap) {
    case Swap::OldAside:
      MoveFileExW(replaced, backup, 0);
      code = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
      break;
    case Swap::OldGoneNewHeld:
      holder = CreateFileW(replacement, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      [[fallthrough]];
    case Swap::OldGone:
      DeleteFileW(replaced);
      code = ERROR_UNABLE_TO_MOVE_REPLACEMENT;
      break;
    case Swap::Untouched: break;
  }
  SetLastError(code);
  return FALSE;
}

TEST(Win32Rewrite, ASwapFailingHalfWayLosesNoBytes) {
  struct Row {
    const char* what;
    Swap swap;
    std::optional<std::string> left;  // the golden file's bytes afterwards; none: gone
    bool written;
  };
  const Row rows[] = {
      {"the old file moved aside", Swap::OldAside, "1\n", true},
      {"the old file gone", Swap::OldGone, "1\n", true},
      {"the old file gone and the new one held", Swap::OldGoneNewHeld, std::nullopt, false},
      {"nothing moved", Swap::Untouched, "0\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const test_support::TempFolder folder;
    const fs::path file = folder.path() / "setup.exitcode";
    ASSERT_TRUE(write_file(file, "0\n").has_value());
    staged_swap = row.swap;
    win32::use_rewrite_steps(nullptr, &fail_swap);
    const IoResult<void> written = write_file_atomically(file, "1\n");
    win32::use_rewrite_steps(nullptr, nullptr);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    holder = INVALID_HANDLE_VALUE;

    EXPECT_EQ(written.has_value(), row.written) << (written ? std::string() : written.error().display());
    std::vector<std::string> names = folder.entries();
    if (row.left) {
      EXPECT_EQ(read_file(file).value(), *row.left);
      EXPECT_EQ(names, std::vector<std::string>{"setup.exitcode"});
    } else {
      // Kept under its own name, which the error gives.
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(names[0].starts_with(".setup.exitcode.tmp")) << names[0];
      EXPECT_EQ(read_file(folder.path() / names[0]).value(), "1\n");
      const std::string display = written.error().display();
      EXPECT_TRUE(display.starts_with("ReplaceFileW: ")) << display;
      EXPECT_TRUE(display.ends_with("; the new bytes are in " + path_display(folder.path() / names[0]))) << display;
    }
    if (!row.written && row.left) {
      EXPECT_TRUE(written.error().display().starts_with("ReplaceFileW: ")) << written.error().display();
    }
  }
}

}  // namespace
}  // namespace golden
