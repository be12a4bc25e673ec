// The Win32 layer seen from inside the process: error texts and kinds, the
// environment, standard streams, temporary folders, threads and the console.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/io_error.h"
#include "platform/stdio.h"
#include "platform/remove_dir.h"
#include "platform/temp_dir.h"
#include "platform/thread.h"
#include "testing/windows_wine.h"

namespace golden {
namespace {

using test_support::running_under_wine;

TEST(Win32ErrorText, SystemTextWithoutTrailingLineEnd) {
  // Wine ships its own, shorter message table.
  const std::string expected = running_under_wine() ? "File not found." : "The system cannot find the file specified.";
  EXPECT_EQ(os_error_message(2), expected);
  EXPECT_EQ(IoError::from_os(2).debug(), "Os { code: 2, kind: NotFound, message: \"" + expected + "\" }");
  EXPECT_EQ(IoError::from_os(2).display(), expected + " (os error 2)");
}

TEST(Win32ErrorText, CodeWithoutTextNamesTheFormatError) {
  // 317 is ERROR_MR_MID_NOT_FOUND: the table has no such message.
  EXPECT_EQ(os_error_message(0x0ABCDEF), "OS Error 11259375 (FormatMessageW() returned error 317)");
}

TEST(Win32ErrorText, NtStatusBitLooksInNtdllWithTheBitCleared) {
  // FormatMessageW searches the given module first and the system table after it,
  // so with the bit cleared the text is NTDLL's for 0x22 where it has one (Windows)
  // and the system's for code 34 otherwise (Wine's NTDLL has no table). With the
  // bit left set no table has a text and the fallback would show.
  constexpr DWORD kId = 0x22;
  wchar_t buffer[512];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      GetModuleHandleW(L"NTDLL.DLL"), kId, 0, buffer, 512, nullptr);
  std::string expected;
  if (length != 0) {
    std::wstring wide(buffer, length);
    while (!wide.empty() && iswspace(wide.back())) wide.pop_back();
    const std::u8string text = std::filesystem::path(wide).u8string();
    expected.assign(text.begin(), text.end());
  } else {
    expected = os_error_message(static_cast<int>(kId));
  }
  ASSERT_EQ(expected.find("OS Error"), std::string::npos) << expected;
  EXPECT_EQ(os_error_message(static_cast<int>(0x10000000 | kId)), expected);
}

TEST(Win32ErrorKinds, CodesMapToTheirKinds) {
  const struct {
    int code;
    ErrorKind kind;
  } cases[] = {
      {2, ErrorKind::NotFound},          {67, ErrorKind::NotFound},
      {5, ErrorKind::PermissionDenied},  {10013, ErrorKind::PermissionDenied},
      {109, ErrorKind::BrokenPipe},      {232, ErrorKind::BrokenPipe},
      {183, ErrorKind::AlreadyExists},   {10035, ErrorKind::WouldBlock},
      {267, ErrorKind::NotADirectory},   {145, ErrorKind::DirectoryNotEmpty},
      {87, ErrorKind::InvalidInput},     {258, ErrorKind::TimedOut},
      {15403, ErrorKind::TimedOut},      {112, ErrorKind::StorageFull},
      {1921, ErrorKind::FilesystemLoop}, {206, ErrorKind::InvalidFilename},
      {8, ErrorKind::OutOfMemory},       {14, ErrorKind::OutOfMemory},
      {120, ErrorKind::Unsupported},     {1, ErrorKind::Uncategorized},
      {0, ErrorKind::Uncategorized},     {-1, ErrorKind::Uncategorized},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_from_os_code(c.code), c.kind) << "code " << c.code;
}

class Win32Env : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kName = L"GOLDEN_WIN32_ENV_PROBE";
  void TearDown() override { SetEnvironmentVariableW(kName, nullptr); }
};

TEST_F(Win32Env, AbsentEmptyPresentAndNotUnicode) {
  SetEnvironmentVariableW(kName, nullptr);
  EXPECT_EQ(get_env("GOLDEN_WIN32_ENV_PROBE").state, EnvValue::State::Absent);

  SetEnvironmentVariableW(kName, L"");
  EnvValue empty = get_env("GOLDEN_WIN32_ENV_PROBE");
  EXPECT_EQ(empty.state, EnvValue::State::Present);
  EXPECT_EQ(empty.value, "");

  SetEnvironmentVariableW(kName, L"caf\u00e9 \U0001F600");
  EXPECT_EQ(get_env("GOLDEN_WIN32_ENV_PROBE").text(), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  // Names are not case-sensitive on Windows.
  EXPECT_EQ(get_env("golden_win32_env_probe").text(), "caf\xc3\xa9 \xf0\x9f\x98\x80");

  const wchar_t unpaired[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  SetEnvironmentVariableW(kName, unpaired);
  EXPECT_EQ(get_env("GOLDEN_WIN32_ENV_PROBE").state, EnvValue::State::NotUnicode);

  // Longer than the first buffer the lookup tries.
  const std::wstring long_value(5000, L'x');
  SetEnvironmentVariableW(kName, long_value.c_str());
  EXPECT_EQ(get_env("GOLDEN_WIN32_ENV_PROBE").text(), std::string(5000, 'x'));
}

// Standard output replaced by another handle for the length of one test.
class StdoutSwap {
 public:
  explicit StdoutSwap(HANDLE replacement) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, replacement);
  }
  ~StdoutSwap() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StdoutSwap(const StdoutSwap&) = delete;
  StdoutSwap& operator=(const StdoutSwap&) = delete;

 private:
  HANDLE saved_;
};

bool is_terminal_through_pipe_named(const std::wstring& name) {
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  HANDLE server =
      CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  EXPECT_NE(server, INVALID_HANDLE_VALUE) << "CreateNamedPipeW: " << GetLastError();
  HANDLE client = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE) << "CreateFileW: " << GetLastError();
  bool terminal = false;
  {
    StdoutSwap swap(client);
    terminal = stdout_is_terminal();
  }
  CloseHandle(client);
  CloseHandle(server);
  return terminal;
}

TEST(Win32Stdio, MsysAndCygwinPseudoTerminalPipesCountAsTerminals) {
  const struct {
    const wchar_t* name;
    bool terminal;
  } cases[] = {
      {L"msys-1888ae32e00d56aa-pty0-from-master", true},
      {L"cygwin-e022582115c10879-pty3-to-master", true},
      {L"msys-1888ae32e00d56aa-pipe-0x1", false},  // an MSYS pipe, but no pseudo-terminal
      {L"golden-pty-msys-plain", false},           // must begin with the prefix
      {L"golden-plain-pipe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_terminal_through_pipe_named(c.name), c.terminal) << std::filesystem::path(c.name).string();
  }
}

TEST(Win32Stdio, AnonymousPipeIsNoTerminalAndAClosedOneGivesBrokenPipe) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  {
    StdoutSwap swap(write_end);
    EXPECT_FALSE(stdout_is_terminal());
    EXPECT_FALSE(console_text_attributes().has_value());
    EXPECT_FALSE(set_console_text_attributes(0x2));
    ASSERT_TRUE(write_stdout("through the pipe"));
    char buffer[64] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(read_end, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "through the pipe");

    CloseHandle(read_end);
    IoResult<void> written = write_stdout("nobody reads this");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::BrokenPipe) << written.error().debug();
  }
  CloseHandle(write_end);
}

TEST(Win32TempDir, UniqueFolderDirectlyInsideTheSystemTempFolder) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  ASSERT_GT(length, 0u);
  std::wstring system_text(buffer, length);
  if (system_text.size() > 3 && system_text.back() == L'\\') system_text.pop_back();
  const std::filesystem::path system(system_text);
  EXPECT_EQ(system_temp_dir(), system);

  IoResult<std::filesystem::path> first = create_unique_dir(".tmp", 6);
  IoResult<std::filesystem::path> second = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(first) << first.error().debug();
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_NE(*first, *second);
  for (const auto& dir : {*first, *second}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(dir.parent_path(), system);
    EXPECT_TRUE(std::regex_match(dir.filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << dir.string();
  }
  std::filesystem::create_directories(*first / ".claude");
  {
    std::FILE* file = _wfopen((*first / ".claude" / "settings.json").c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  remove_dir_all_quietly(*first);
  remove_dir_all_quietly(*second);
  EXPECT_FALSE(std::filesystem::exists(*first));
  EXPECT_FALSE(std::filesystem::exists(*second));
}

// A temporary folder named with letters of no ANSI code page is used as it is,
// for the folder itself and for what is made inside it.
TEST(Win32TempDir, FolderNamedOutsideAsciiIsUsedAsItIs) {
  IoResult<std::filesystem::path> base = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(base) << base.error().debug();
  const std::filesystem::path named = *base / L"temp \u00e9\u0442\u0435 (x86)";
  std::filesystem::create_directory(named);
  std::wstring saved(GetEnvironmentVariableW(L"TMP", nullptr, 0), L'\0');
  const bool had_tmp = !saved.empty();
  if (had_tmp) saved.resize(GetEnvironmentVariableW(L"TMP", saved.data(), static_cast<DWORD>(saved.size())));
  SetEnvironmentVariableW(L"TMP", named.c_str());

  EXPECT_EQ(system_temp_dir(), named);
  IoResult<std::filesystem::path> inside = create_unique_dir(".tmp", 6);

  SetEnvironmentVariableW(L"TMP", had_tmp ? saved.c_str() : nullptr);
  ASSERT_TRUE(inside) << inside.error().debug();
  EXPECT_EQ(inside->parent_path(), named);
  EXPECT_TRUE(std::filesystem::is_directory(*inside));
  remove_dir_all_quietly(*base);
  EXPECT_FALSE(std::filesystem::exists(*base));
}

void make_file(const std::filesystem::path& path, DWORD attributes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);
}

// Read-only files, in a read-only folder and deeper, go with the folder; the
// answer says so.
TEST(Win32RemoveDir, ReadOnlyFilesAndFoldersGo) {
  IoResult<std::filesystem::path> home = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(home) << home.error().debug();
  std::filesystem::create_directories(*home / "cache" / "locked" / "deeper");
  make_file(*home / "readonly.txt", FILE_ATTRIBUTE_READONLY);
  make_file(*home / "cache" / "locked" / "inner.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  make_file(*home / "cache" / "locked" / "deeper" / "f.txt", FILE_ATTRIBUTE_READONLY);
  for (const auto& folder : {*home / "cache" / "locked" / "deeper", *home / "cache" / "locked"}) {
    ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  EXPECT_TRUE(remove_dir_all_quietly(*home));
  EXPECT_EQ(GetFileAttributesW(home->c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(remove_dir_all_quietly(*home));  // already gone
}

// A file another process holds without sharing deletion (a scanner, an
// indexer) for a moment is removed once it lets go.
TEST(Win32RemoveDir, AFileHeldForAMomentGoesOnceReleased) {
  IoResult<std::filesystem::path> home = create_unique_dir(".tmp", 6);
  ASSERT_TRUE(home) << home.error().debug();
  const std::filesystem::path held = *home / "held.txt";
  make_file(held, FILE_ATTRIBUTE_NORMAL);
  const HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::thread scanner([holder] {
    Sleep(100);
    CloseHandle(holder);
  });
  const bool removed = remove_dir_all_quietly(*home);
  scanner.join();
  EXPECT_TRUE(removed);
  EXPECT_EQ(GetFileAttributesW(home->c_str()), INVALID_FILE_ATTRIBUTES);
}

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

TEST(Win32Thread, NamedThreadWithItsOwnIdentifier) {
  std::uint64_t inside_id = 0;
  DWORD system_id = 0;
  std::wstring description;
  auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  IoResult<NativeThread> thread = spawn_native_thread("golden_setup", 2 * 1024 * 1024, [&] {
    inside_id = current_os_thread_id();
    system_id = GetCurrentThreadId();
    // The name is set right after creation; wait until it is there, as long as a
    // loaded machine may take (only a missing name makes the test wait that long).
    const ULONGLONG deadline = GetTickCount64() + 60'000;
    while (get_description != nullptr && description.empty() && GetTickCount64() < deadline) {
      PWSTR text = nullptr;
      if (SUCCEEDED(get_description(GetCurrentThread(), &text)) && text != nullptr) {
        description = text;
        LocalFree(text);
      }
      if (description.empty()) Sleep(5);
    }
  });
  ASSERT_TRUE(thread) << thread.error().debug();
  ASSERT_TRUE(thread->joinable());
  thread->join();
  EXPECT_FALSE(thread->joinable());
  EXPECT_EQ(inside_id, system_id);
  EXPECT_NE(inside_id, current_os_thread_id());
  if (get_description != nullptr) {
    EXPECT_EQ(description, L"golden_setup");
  } else {
    // Systems before Windows 10 1607 keep no thread names; the rest still holds.
    std::cout << "[ NOTE     ] GetThreadDescription is missing here: the thread's name was not checked\n";
  }

  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(processor_count(), info.dwNumberOfProcessors);
}

TEST(Win32Thread, ReservationLargerThanTheDefaultStackIsUsable) {
  // 64 MiB reserved, most of it touched: a commit-size request would fail or
  // commit it all at once; a reservation grows as the stack is used.
  bool reached = false;
  IoResult<NativeThread> thread = spawn_native_thread("deep", 64u << 20, [&] {
    volatile char* block = static_cast<volatile char*>(_alloca(48u << 20));
    for (std::size_t i = 0; i < (48u << 20); i += 4096) block[i] = 1;
    reached = true;
  });
  ASSERT_TRUE(thread) << thread.error().debug();
  thread->join();
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace golden

#endif  // _WIN32
