// The Windows removal's promises about what lies outside a home: a reparse point
// is deleted as itself, a name that shares its file with one outside changes
// nothing there, and a file held for good makes the removal give up in time.
#include "platform/win32/remove_dir.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/remove_dir.h"
#include "platform/temp_dir.h"
#include "platform/thread.h"
#include "testing/read_file.h"
#include "testing/temp_folder.h"
#include "testing/windows_wine.h"
#include "text/path.h"

namespace golden {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderAttribute = FILE_ATTRIBUTE_DIRECTORY;
constexpr std::uint32_t kReparseAttribute = FILE_ATTRIBUTE_REPARSE_POINT;

// Every kind of reparse point, on a folder or a file, with a tag this system
// knows or not, is deleted as itself; only a plain folder is entered, whatever
// else its attributes say. Wine can make none of these reparse points.
TEST(Win32RemoveDirRule, OnlyPlainFoldersAreEntered) {
  const struct {
    const char* entry;
    std::uint32_t attributes;
    std::uint32_t tag;
    EntryStep step;
  } cases[] = {
      {"junction", kFolderAttribute | kReparseAttribute, IO_REPARSE_TAG_MOUNT_POINT, EntryStep::DeleteItself},
      {"symbolic link to a folder", kFolderAttribute | kReparseAttribute, IO_REPARSE_TAG_SYMLINK,
       EntryStep::DeleteItself},
      {"symbolic link to a file", FILE_ATTRIBUTE_ARCHIVE | kReparseAttribute, IO_REPARSE_TAG_SYMLINK,
       EntryStep::DeleteItself},
      {"folder with an unknown tag", kFolderAttribute | kReparseAttribute, 0x9000F00D, EntryStep::DeleteItself},
      {"file with an unknown tag", kReparseAttribute, 0x0000BEEF, EntryStep::DeleteItself},
      {"read-only hidden folder link",
       kFolderAttribute | kReparseAttribute | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
       IO_REPARSE_TAG_MOUNT_POINT, EntryStep::DeleteItself},
      {"folder marked a reparse point, tag unread", kFolderAttribute | kReparseAttribute, 0, EntryStep::DeleteItself},
      {"folder", kFolderAttribute, 0, EntryStep::EnterFolder},
      {"read-only hidden folder", kFolderAttribute | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0,
       EntryStep::EnterFolder},
      {"file", FILE_ATTRIBUTE_ARCHIVE, 0, EntryStep::DeleteItself},
      {"read-only file", FILE_ATTRIBUTE_READONLY, 0, EntryStep::DeleteItself},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_step(c.attributes, c.tag), c.step) << c.entry;
  }
}

fs::path new_removal_home() {
  IoResult<fs::path> home = create_unique_dir(".tmp", 6);
  EXPECT_TRUE(home) << home.error().debug();
  return home ? *home : fs::path();
}

void write_new_file(const fs::path& path, const std::string& bytes, DWORD attributes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// A read-only file outside, linked into the home by a second name: its
// attributes are the file's, so the removal, which clears the attribute where
// the system wants that for the classic delete (always under Wine), must put it
// back. The home goes all the same.
TEST(Win32RemoveDir, AReadOnlyFileLinkedFromOutsideStaysReadOnly) {
  const test_support::TempFolder files;
  const fs::path outside = files.path() / "keep.txt";
  write_new_file(outside, "outside\n", FILE_ATTRIBUTE_READONLY);
  const DWORD before = GetFileAttributesW(outside.c_str());
  ASSERT_TRUE(before & FILE_ATTRIBUTE_READONLY);
  const fs::path home = new_removal_home();
  ASSERT_FALSE(home.empty());
  ASSERT_TRUE(CreateHardLinkW((home / "linked.txt").c_str(), outside.c_str(), nullptr)) << GetLastError();

  EXPECT_TRUE(remove_dir_all_quietly(home));
  EXPECT_EQ(GetFileAttributesW(home.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(outside.c_str()), before);
  EXPECT_EQ(test_support::read_file(outside), "outside\n");
  SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file held without sharing deletion for longer than the removal waits: the
// removal gives up within its bound (three seconds, and here a generous margin
// for a loaded machine), says the home stayed, and leaves the file as it was.
TEST(Win32RemoveDir, AFileHeldForGoodKeepsTheHomeAndTheRemovalEnds) {
  const fs::path home = new_removal_home();
  ASSERT_FALSE(home.empty());
  const fs::path held = home / "held.txt";
  write_new_file(held, "held\n", FILE_ATTRIBUTE_NORMAL);
  const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();

  const auto start = std::chrono::steady_clock::now();
  const bool removed = remove_dir_all_quietly(home);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(removed);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(test_support::read_file(held), "held\n");

  CloseHandle(holder);
  EXPECT_TRUE(remove_dir_all_quietly(home));
  EXPECT_EQ(GetFileAttributesW(home.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The removal's clock, moved on only by the removal's own pauses, and the
// facts it goes by: the ones it read, but for the entries named here, which
// stand for reparse points this system may not be able to make. Every path the
// walk reads facts of is kept, in order.
class StagedSurroundings final : public RemovalSurroundings {
 public:
  struct Staged {
    std::wstring name;  // the last part of the entry's path
    EntryFacts listing;
    EntryFacts own_handle;
  };

  explicit StagedSurroundings(std::vector<Staged> staged = {}) : staged_(std::move(staged)) {}

  std::chrono::steady_clock::time_point now() override { return start_ + paused_; }
  void pause(std::chrono::milliseconds duration) override { paused_ += duration; }
  EntryFacts seen(const std::wstring& path, FactsFrom from, EntryFacts read) override {
    asked_.push_back(path);
    const std::wstring name = fs::path(path).filename().native();
    for (const Staged& entry : staged_) {
      if (entry.name == name) return from == FactsFrom::Listing ? entry.listing : entry.own_handle;
    }
    return read;
  }

  // The time the removal's clock moved on.
  std::chrono::milliseconds paused() const { return paused_; }
  const std::vector<std::wstring>& asked() const { return asked_; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds paused_{0};
  std::vector<Staged> staged_;
  std::vector<std::wstring> asked_;
};

// The walk goes by the facts it reads, and by those of the entry's own handle
// above all: a folder that is, or has become, a reparse point is deleted as
// itself, and never listed or emptied, so that what it names stays whole.
// Under Wine, where no reparse point can be made, a plain folder holding a file
// stands for what the reparse point names; since it cannot be deleted as
// itself (it is not empty), that home stays, with the file.
TEST(Win32RemoveDirWalk, AFolderSeenAsAReparsePointIsNeverEntered) {
  const EntryFacts junction{kFolderAttribute | kReparseAttribute, IO_REPARSE_TAG_MOUNT_POINT};
  const EntryFacts folder{kFolderAttribute, 0};
  const struct {
    const char* entry;
    EntryFacts listing;
    EntryFacts own_handle;
  } cases[] = {
      {"a junction", junction, junction},
      {"a folder that became a junction after it was listed", folder, junction},
      {"a junction that became a folder after it was listed", junction, folder},
      {"a symbolic link to a folder",
       {kFolderAttribute | kReparseAttribute, IO_REPARSE_TAG_SYMLINK},
       {kFolderAttribute | kReparseAttribute, IO_REPARSE_TAG_SYMLINK}},
      {"a folder with a tag no system knows",
       {kFolderAttribute | kReparseAttribute, 0x9000F00D},
       {kFolderAttribute | kReparseAttribute, 0x9000F00D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const fs::path home = new_removal_home();
    ASSERT_FALSE(home.empty());
    fs::create_directories(home / "named");
    write_new_file(home / "named" / "outside.txt", "outside\n", FILE_ATTRIBUTE_NORMAL);
    fs::create_directories(home / "plain");
    write_new_file(home / "plain" / "inside.txt", "inside\n", FILE_ATTRIBUTE_NORMAL);

    StagedSurroundings staged({{L"named", c.listing, c.own_handle}});
    EXPECT_FALSE(remove_dir_all_quietly(home, staged));
    EXPECT_EQ(test_support::read_file(home / "named" / "outside.txt"), "outside\n");
    EXPECT_FALSE(fs::exists(home / "plain")) << "the plain folder beside it goes";
    for (const std::wstring& asked : staged.asked()) {
      EXPECT_EQ(asked.find(L"\\named\\"), std::wstring::npos) << "entered: " << path_to_utf8(fs::path(asked));
    }
    EXPECT_TRUE(remove_dir_all_quietly(home)) << "the folder, seen as what it is, goes";
  }
}

// The bound of the removal is three seconds of its clock for the whole tree:
// files held without leave to delete them are tried again until then and no
// longer, however many there are.
TEST(Win32RemoveDirWalk, HeldFilesAreTriedForThreeSecondsOfTheWholeRemoval) {
  constexpr std::chrono::milliseconds kBound{3000};
  constexpr std::chrono::milliseconds kLongestPause{100};
  for (const int held_files : {1, 3}) {
    SCOPED_TRACE(std::to_string(held_files) + " held files");
    const fs::path home = new_removal_home();
    ASSERT_FALSE(home.empty());
    std::vector<HANDLE> holders;
    for (int file = 0; file < held_files; ++file) {
      const fs::path held = home / ("held" + std::to_string(file) + ".txt");
      write_new_file(held, "held\n", FILE_ATTRIBUTE_NORMAL);
      holders.push_back(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_NE(holders.back(), INVALID_HANDLE_VALUE) << GetLastError();
    }

    StagedSurroundings clock;
    EXPECT_FALSE(remove_dir_all_quietly(home, clock));
    EXPECT_GE(clock.paused(), kBound) << "gave up before the bound";
    EXPECT_LT(clock.paused(), kBound + kLongestPause) << "went on past the bound";
    EXPECT_EQ(test_support::read_file(home / "held0.txt"), "held\n");

    for (const HANDLE holder : holders) CloseHandle(holder);
    EXPECT_TRUE(remove_dir_all_quietly(home));
  }
}

// The stack below the caller, painted before a call and read after it: how many
// bytes of the painted span the call wrote. Both run from the same frame, so
// their spans are the same memory.
constexpr std::size_t kPaintedStack = 40 * 1024;  // within the 64 KiB of the thread below
constexpr unsigned char kPaint = 0xA5;

[[gnu::noinline]] void paint_stack() {
  auto* span = static_cast<volatile unsigned char*>(__builtin_alloca(kPaintedStack));
  for (std::size_t i = 0; i < kPaintedStack; ++i) span[i] = kPaint;
}

[[gnu::noinline]] std::size_t painted_stack_used() {
  auto* span = static_cast<volatile unsigned char*>(__builtin_alloca(kPaintedStack));
  std::size_t untouched = 0;
  while (untouched < kPaintedStack && span[untouched] == kPaint) ++untouched;
  return kPaintedStack - untouched;
}

// A home `depth` folders deep, a read-only file at the bottom.
fs::path deep_home(int depth) {
  const fs::path home = new_removal_home();
  // One level at a time, through the long form of the path (past MAX_PATH).
  std::wstring deepest = L"\\\\?\\" + fs::absolute(home).lexically_normal().make_preferred().wstring();
  for (int level = 0; level < depth; ++level) {
    deepest += L"\\d";
    EXPECT_TRUE(CreateDirectoryW(deepest.c_str(), nullptr)) << "level " << level << ": " << GetLastError();
  }
  write_new_file(deepest + L"\\f.txt", "deep\n", FILE_ATTRIBUTE_READONLY);
  return home;
}

// The stack a removal of a home `depth` folders deep takes, on a thread with the
// smallest stack a case may get (which Wine makes 2 MiB:
// wine_keeps_the_default_stack_at_least); none when the home stayed.
std::optional<std::size_t> stack_for_removal(int depth) {
  const fs::path home = deep_home(depth);
  std::optional<std::size_t> used;
  IoResult<NativeThread> thread = spawn_native_thread("golden_removal", 64 * 1024, [&] {
    paint_stack();
    const bool removed = remove_dir_all_quietly(home);
    const std::size_t bytes = painted_stack_used();
    if (removed) used = bytes;
  });
  EXPECT_TRUE(thread) << thread.error().debug();
  if (thread) thread->join();
  EXPECT_EQ(GetFileAttributesW(home.c_str()), INVALID_FILE_ATTRIBUTES) << depth << " deep";
  return used;
}

// A tool decides how deep a home is (one that copies a folder into itself makes
// it deep): the removal's stack does not grow with it, so a deep home goes on
// the smallest stack of a case thread.
TEST(Win32RemoveDir, ADeepHomeTakesNoMoreStackThanAShallowOne) {
  const std::optional<std::size_t> shallow = stack_for_removal(2);
  const std::optional<std::size_t> deep = stack_for_removal(100);
  ASSERT_TRUE(shallow && deep) << "a home stayed";
  // Room for the system calls of a longer path, far below 100 frames of a walk.
  EXPECT_LT(*deep, *shallow + 4096) << "shallow " << *shallow << " bytes, deep " << *deep << " bytes";
}

// The header of a mount-point reparse point (a junction) that names `target`.
std::string junction_data(const fs::path& target) {
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  const auto bytes_of = [](const std::wstring& text) { return static_cast<WORD>(text.size() * sizeof(wchar_t)); };
  // tag, data length, reserved; then substitute offset and length, print offset and length.
  std::string data(8 + 8, '\0');
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  const WORD fields[] = {0, bytes_of(substitute), static_cast<WORD>(bytes_of(substitute) + 2), bytes_of(print)};
  std::memcpy(data.data(), &tag, 4);
  std::memcpy(data.data() + 8, fields, sizeof fields);
  data.append(reinterpret_cast<const char*>(substitute.c_str()), bytes_of(substitute) + 2);
  data.append(reinterpret_cast<const char*>(print.c_str()), bytes_of(print) + 2);
  const WORD length = static_cast<WORD>(data.size() - 8);
  std::memcpy(data.data() + 4, &length, 2);
  return data;
}

// A junction in the home to a folder outside: the junction goes, the folder it
// names and its file stay whole.
TEST(Win32RemoveDir, AJunctionGoesAndItsTargetStays) {
  const test_support::TempFolder files;
  const fs::path target = files.path() / "target";
  fs::create_directories(target);
  write_new_file(target / "keep.txt", "outside\n", FILE_ATTRIBUTE_READONLY);
  const fs::path home = new_removal_home();
  ASSERT_FALSE(home.empty());
  const fs::path junction = home / "junction";
  fs::create_directory(junction);
  const HANDLE folder = CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE) << GetLastError();
  std::string data = junction_data(target);
  DWORD returned = 0;
  const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                    nullptr, 0, &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(folder);
  if (!made && test_support::running_under_wine() && error == ERROR_NOT_SUPPORTED) {
    EXPECT_TRUE(remove_dir_all_quietly(home));
    GTEST_SKIP() << "wine_no_reparse_points: Wine makes no junction (FSCTL_SET_REPARSE_POINT fails with " << error
                 << "); the rule is held by Win32RemoveDirRule.OnlyPlainFoldersAreEntered, and the walk to it by "
                    "Win32RemoveDirWalk.AFolderSeenAsAReparsePointIsNeverEntered";
  }
  ASSERT_TRUE(made) << "FSCTL_SET_REPARSE_POINT failed with " << error;
  ASSERT_TRUE(GetFileAttributesW(junction.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);

  EXPECT_TRUE(remove_dir_all_quietly(home));
  EXPECT_EQ(GetFileAttributesW(home.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(test_support::read_file(target / "keep.txt"), "outside\n");
  EXPECT_TRUE(GetFileAttributesW((target / "keep.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((target / "keep.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace golden
