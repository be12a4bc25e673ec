#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "testing/temp_folder.h"
#include "text/path.h"

#ifdef _WIN32
#include <windows.h>

#include <map>

#include "platform/win32/rewrite.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace golden {
namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

// A symbolic link to a file, or why the system made none: the C++ library of
// the Windows build makes no links there, so the test asks the system itself.
std::optional<std::string> file_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return "CreateSymbolicLinkW failed with error " + std::to_string(GetLastError());
  }
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return "wine_symbolic_link_stub: CreateSymbolicLinkW reported success and made no link";
  }
  return {};
#else
  std::error_code error;
  fs::create_symlink(target, link, error);
  if (!error) return {};
  return error.message();
#endif
}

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

// A link stays a link and the file it leads to gets the new bytes; the new file
// is made beside that file, so nothing is left in the link's folder either. A
// relative target counts from the link's folder, and a chain is followed to its end.
TEST(WriteFileAtomically, LinkStaysAndItsTargetIsRewritten) {
  struct Row {
    const char* what;
    bool absolute;
    bool chained;
  };
  for (const Row row : {Row{"relative", false, false}, Row{"absolute", true, false}, Row{"chain", false, true}}) {
    SCOPED_TRACE(row.what);
    const TempFolder folder;
    fs::create_directories(folder.path() / "golden");
    fs::create_directories(folder.path() / "store");
    const fs::path real = folder.path() / "store" / "setup.exitcode";
    ASSERT_TRUE(write_file(real, "0\n").has_value());
    const fs::path named = row.absolute ? real : fs::path("..") / "store" / "setup.exitcode";
    const fs::path link = folder.path() / "golden" / "setup.exitcode";
    fs::path first_link = link;
    if (row.chained) {
      first_link = folder.path() / "golden" / "hop";
      if (const auto why = file_link("setup.exitcode", first_link)) GTEST_SKIP() << "no symbolic links here: " << *why;
    }
    if (const auto why = file_link(named, link)) GTEST_SKIP() << "no symbolic links here: " << *why;
    ASSERT_TRUE(write_file_atomically(first_link, "1\n").has_value());
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(link.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
#else
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), named);
#endif
    EXPECT_EQ(read_file(real).value(), "1\n");
    const std::vector<std::string> links = row.chained ? std::vector<std::string>{"golden/hop", "golden/setup.exitcode"}
                                                       : std::vector<std::string>{"golden/setup.exitcode"};
    std::vector<std::string> expected = {"golden", "store", "store/setup.exitcode"};
    expected.insert(expected.end(), links.begin(), links.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
  }
}

// Symbolic links for the test below: the system's where it makes them; on
// Windows a table that the rewrite reads in place of the system's links (Wine
// makes none that a Windows program sees), with an empty file at each link's
// name, where the link itself would show.
class TestLinks {
 public:
#ifdef _WIN32
  TestLinks() {
    table().clear();
    win32::use_rewrite_steps(&read, nullptr);
  }
  ~TestLinks() {
    win32::use_rewrite_steps(nullptr, nullptr);
    table().clear();
  }
#else
  TestLinks() = default;
#endif
  TestLinks(const TestLinks&) = delete;
  TestLinks& operator=(const TestLinks&) = delete;

  // `link` names `target`, which a relative target counts from the link's folder.
  static void make(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    table()[link.lexically_normal().native()] = win32::LinkTarget{target.native(), target.is_relative()};
    ASSERT_TRUE(write_file(link, "").has_value());
#else
    fs::create_symlink(target, link);
#endif
  }

 private:
#ifdef _WIN32
  static std::map<std::wstring, win32::LinkTarget>& table() {
    static std::map<std::wstring, win32::LinkTarget> links;
    return links;
  }
  static IoResult<std::optional<win32::LinkTarget>> read(const fs::path& path) {
    const auto found = table().find(path.lexically_normal().native());
    if (found == table().end()) return std::nullopt;
    return found->second;
  }
#endif
};

// The rule a rewrite follows links by, on every platform: a chain of links is
// followed to its end, a relative target counts from its link's folder, a link
// to a file not there yet gets that file, and the links stay as they were. A
// file whose end lies outside the folder it belongs to is refused, naming the
// file and where it leads, and nothing is written anywhere.
TEST(WriteFileAtomically, LinksLeadToTheFileRewrittenWithinTheBoundary) {
  struct Link {
    const char* at;
    const char* names;
  };
  struct Row {
    const char* what;
    std::vector<Link> links;  // in the order they are made, relative to the test's folder
    const char* through;      // the name the rewrite is given
    const char* written;      // the file that gets the new bytes; none when refused
  };
  const Row rows[] = {
      {"a relative link",
       {{"proj/golden/setup.exitcode", "../store/setup.exitcode"}},
       "proj/golden/setup.exitcode",
       "proj/store/setup.exitcode"},
      {"an absolute link",
       {{"proj/golden/setup.exitcode", "<folder>/proj/store/setup.exitcode"}},
       "proj/golden/setup.exitcode",
       "proj/store/setup.exitcode"},
      {"a chain of links",
       {{"proj/golden/setup.exitcode", "../store/setup.exitcode"}, {"proj/golden/hop", "setup.exitcode"}},
       "proj/golden/hop",
       "proj/store/setup.exitcode"},
      {"a link to a file not there yet",
       {{"proj/golden/setup.exitcode", "../store/new.exitcode"}},
       "proj/golden/setup.exitcode",
       "proj/store/new.exitcode"},
      {"a link out of the folder",
       {{"proj/golden/setup.exitcode", "../../outside/setup.exitcode"}},
       "proj/golden/setup.exitcode",
       nullptr},
      {"a chain that leaves the folder",
       {{"proj/golden/setup.exitcode", "../../outside/setup.exitcode"}, {"proj/golden/hop", "setup.exitcode"}},
       "proj/golden/hop",
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TempFolder folder;
    const TestLinks links;
    for (const char* made : {"proj/golden", "proj/store", "outside"}) fs::create_directories(folder.path() / made);
    ASSERT_TRUE(write_file(folder.path() / "proj/store/setup.exitcode", "0\n").has_value());
    ASSERT_TRUE(write_file(folder.path() / "outside/setup.exitcode", "0\n").has_value());
    for (const Link& link : row.links) {
      std::string names = link.names;
      if (names.starts_with("<folder>")) names = path_to_utf8(folder.path()) + names.substr(8);
      links.make(path_from_utf8(names).make_preferred(), (folder.path() / link.at).make_preferred());
    }
    const std::vector<std::string> before = folder.entries();
    const fs::path proj = folder.path() / "proj";
    const fs::path through = (folder.path() / row.through).make_preferred();
    const IoResult<void> written = write_file_atomically(through, "1\n", proj);
    std::vector<std::string> expected = before;
    if (row.written != nullptr) {
      ASSERT_TRUE(written.has_value()) << written.error().display();
      EXPECT_EQ(read_file(folder.path() / row.written).value(), "1\n");
      if (std::find(expected.begin(), expected.end(), row.written) == expected.end()) {
        expected.push_back(row.written);
        std::sort(expected.begin(), expected.end());
      }
    } else {
      ASSERT_FALSE(written.has_value());
      const std::string display = written.error().display();
      // Where it leads, as the system names it (its real path; on Windows its final path).
      const std::string separator = path_display(fs::path("/").make_preferred());
      EXPECT_TRUE(display.starts_with(path_display(through) + " leads to ")) << display;
      EXPECT_TRUE(display.ends_with(separator + "outside" + separator + "setup.exitcode, outside " +
                                    path_display(proj) + ": only a file inside it is rewritten"))
          << display;
    }
    EXPECT_EQ(read_file(folder.path() / "outside/setup.exitcode").value(), "0\n");
    EXPECT_EQ(folder.entries(), expected);
  }
}

// A file with a second name is not parted from it: the rewrite is refused, the
// error names the file, and both names keep the old bytes.
TEST(WriteFileAtomically, FileWithAnotherNameIsRefused) {
  const TempFolder folder;
  const fs::path file = folder.path() / "setup.exitcode";
  ASSERT_TRUE(write_file(file, "0\n").has_value());
  fs::create_hard_link(file, folder.path() / "other");
  const IoResult<void> written = write_file_atomically(file, "1\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::TooManyLinks);
  EXPECT_EQ(written.error().display(),
            path_display(file) + " has 2 names (hard links): a new file in its place would part it from the others");
  EXPECT_EQ(read_file(file).value(), "0\n");
  EXPECT_EQ(read_file(folder.path() / "other").value(), "0\n");
  // Still one file: bytes written through one name show through the other.
  ASSERT_TRUE(write_file(folder.path() / "other", "7\n").has_value());
  EXPECT_EQ(read_file(file).value(), "7\n");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other", "setup.exitcode"}));
}

#ifdef _WIN32
// ReplaceFileW keeps the old file's attributes, and a read-only file, which it
// would refuse, is replaced all the same and stays read-only.
TEST(WriteFileAtomically, AttributesStayReadOnlyIncluded) {
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_HIDDEN},
                                 DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    SCOPED_TRACE(attributes);
    const TempFolder folder;
    const fs::path file = folder.path() / "setup.exitcode";
    ASSERT_TRUE(write_file(file, "0\n").has_value());
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), attributes));
    ASSERT_TRUE(write_file_atomically(file, "1\n").has_value());
    EXPECT_EQ(read_file(file).value(), "1\n");
    const DWORD now = GetFileAttributesW(file.c_str());
    EXPECT_EQ(now & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), attributes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"setup.exitcode"});
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}
#else
// The new file has the old one's permission bits, however private or read-only,
// and for the superuser its owner and group too.
TEST(WriteFileAtomically, ModeAndOwnerStay) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0444}, mode_t{0640}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    const TempFolder folder;
    const fs::path file = folder.path() / "setup.exitcode";
    ASSERT_TRUE(write_file(file, "0\n").has_value());
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    const bool superuser = ::geteuid() == 0;
    // nobody, whom the superuser may make the owner.
    if (superuser) ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_file_atomically(file, "1\n").has_value());
    EXPECT_EQ(read_file(file).value(), "1\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    if (superuser) {
      EXPECT_EQ(info.st_uid, 65534u);
      EXPECT_EQ(info.st_gid, 65534u);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"setup.exitcode"});
  }
}
#endif

}  // namespace
}  // namespace golden
