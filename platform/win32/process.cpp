#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"
#include "platform/leftovers.h"
#include "platform/win32/tool_job.h"
#include "platform/win32/wide.h"
#include "platform/win32_quote.h"

namespace golden {

namespace {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ~OwnedHandle() { reset(); }

  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

bool names_equal(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring folder_of_running_program() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t slash = buffer.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : buffer.substr(0, slash);
}

std::wstring system_folder(UINT (*query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = query(buffer, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

std::wstring parent_path_variable() {
  const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), needed);
  value.resize(length < needed ? length : 0);
  return value;
}

void append_search_list(std::vector<std::wstring>& folders, std::wstring_view list) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(L';'), list.size());
    std::wstring_view entry = list.substr(0, end);
    list.remove_prefix(end < list.size() ? end + 1 : end);
    // Entries may be quoted to hold a ';'; the quotes are not part of the folder.
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty()) folders.emplace_back(entry);
  }
}

// A bare name is looked up the way Windows programs commonly do it, but without
// the current folder, which would let whatever lies there shadow a system program:
// the child's PATH when the command changes it, the runner's own folder, the
// system folders, then the runner's PATH. A name without an extension gets ".exe".
std::optional<std::wstring> search_program(const std::wstring& name,
                                           const std::vector<std::pair<std::string, std::string>>& additions) {
  std::wstring file = name;
  if (file.find(L'.') == std::wstring::npos) file += L".exe";

  std::vector<std::wstring> folders;
  for (auto it = additions.rbegin(); it != additions.rend(); ++it) {
    if (names_equal(win32::widen(it->first), L"PATH")) {
      append_search_list(folders, win32::widen(it->second));
      break;
    }
  }
  folders.push_back(folder_of_running_program());
  folders.push_back(system_folder(GetSystemDirectoryW));
  folders.push_back(system_folder(GetWindowsDirectoryW));
  append_search_list(folders, parent_path_variable());

  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
    candidate += file;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The inherited block with the additions applied, sorted by name without regard
// to case as Windows expects, each entry NUL-terminated and the block ended by
// one more NUL.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  if (wchar_t* strings = GetEnvironmentStringsW(); strings != nullptr) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
      std::wstring_view text(entry);
      // Hidden per-drive entries such as "=C:=C:\x" start with '='.
      const std::size_t equals = text.find(L'=', 1);
      if (equals == std::wstring_view::npos) continue;
      entries.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : additions) {
    std::wstring wide_name = win32::widen(name);
    std::wstring wide_value = win32::widen(value);
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const auto& entry) { return names_equal(entry.first, wide_name); });
    if (same != entries.end()) {
      same->second = std::move(wide_value);
    } else {
      entries.emplace_back(std::move(wide_name), std::move(wide_value));
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareStringOrdinal(a.first.data(), static_cast<int>(a.first.size()), b.first.data(),
                                static_cast<int>(b.first.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += name;
    block += L'=';
    block += value;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// Inheritable handles are inherited by every child created while they exist, so
// pipes for one child must not leak into a child that another case starts at the
// same moment: pipe creation and process creation are one critical section.
std::mutex& spawn_mutex() {
  static std::mutex mutex;
  return mutex;
}

struct ChildPipes {
  OwnedHandle stdin_write, stdout_read, stderr_read;
  OwnedHandle stdin_read, stdout_write, stderr_write;  // the child's ends
};

IoResult<void> make_pipe(OwnedHandle& read_end, OwnedHandle& write_end, bool parent_reads) {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read_end.out(), write_end.out(), &attributes, 0)) return fail(IoError::last_os_error());
  HANDLE parent_end = parent_reads ? read_end.get() : write_end.get();
  if (!SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0)) return fail(IoError::last_os_error());
  return {};
}

void read_to_end(HANDLE pipe, std::string& bytes) {
  char buffer[8192];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &read, nullptr)) {
      // The child's end closing shows as a broken pipe: the normal end of data.
      if (GetLastError() != ERROR_BROKEN_PIPE) bytes.clear();
      return;
    }
    if (read == 0) return;
    bytes.append(buffer, read);
  }
}

struct AttributeList {
  std::vector<unsigned char> storage;
  LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
  ~AttributeList() {
    if (list != nullptr) DeleteProcThreadAttributeList(list);
  }
};

// The file CreateProcessW is given: a bare name searched for, a path with ".exe"
// added where only that names a file.
IoResult<std::wstring> application_path(const std::filesystem::path& program,
                                        const std::vector<std::pair<std::string, std::string>>& additions) {
  const std::wstring& program_text = program.native();
  std::wstring application;
  if (program_text.find_first_of(L"\\/:") == std::wstring::npos) {
    std::optional<std::wstring> found = search_program(program_text, additions);
    if (!found) return fail(IoError::with_message(ErrorKind::NotFound, "program not found"));
    application = std::move(*found);
  } else {
    application = program_text;
    if (!program.has_extension() && !is_file(application) && is_file(application + L".exe")) {
      application += L".exe";
    }
  }
  if (application.find(L'"') != std::wstring::npos) {
    // A file name cannot hold a quote, and the runtime's reading of argv[0] has no escape for one.
    return fail(IoError::with_message(ErrorKind::InvalidInput, "program path contains a quote"));
  }
  return application;
}

// Starts the child, suspended until it is in the tool job, on new pipes whose
// child ends it alone inherits; those ends are closed here once it runs.
IoResult<PROCESS_INFORMATION> start_child(const std::wstring& application, std::wstring& command_line,
                                          std::wstring& environment, ChildPipes& pipes) {
  PROCESS_INFORMATION process{};
  std::lock_guard lock(spawn_mutex());
  if (auto made = make_pipe(pipes.stdin_read, pipes.stdin_write, false); !made) return fail(made.error());
  if (auto made = make_pipe(pipes.stdout_read, pipes.stdout_write, true); !made) return fail(made.error());
  if (auto made = make_pipe(pipes.stderr_read, pipes.stderr_write, true); !made) return fail(made.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = pipes.stdin_read.get();
  startup.StartupInfo.hStdOutput = pipes.stdout_write.get();
  startup.StartupInfo.hStdError = pipes.stderr_write.get();

  // Where the system supports it, the child inherits these three handles and
  // nothing else, whatever other code of the process leaves inheritable.
  HANDLE inherited[3] = {pipes.stdin_read.get(), pipes.stdout_write.get(), pipes.stderr_write.get()};
  AttributeList attributes;
  // Suspended until it is in the tool job, so that nothing it starts escapes it.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  attributes.storage.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.storage.data());
  if (size != 0 && InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    attributes.list = list;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                  nullptr)) {
      startup.lpAttributeList = list;
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
  }

  // Recorded, so that a child of a case still running when the process ends
  // early is ended with it.
  const auto started = start_recorded_child([&]() -> IoResult<ChildToken> {
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(), nullptr, &startup.StartupInfo, &process)) {
      return fail(IoError::last_os_error());
    }
    if (HANDLE job = win32::tool_job(); job != nullptr) AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    return reinterpret_cast<ChildToken>(process.hProcess);
  });
  if (!started) return fail(started.error());
  pipes.stdin_read.reset();
  pipes.stdout_write.reset();
  pipes.stderr_write.reset();
  return process;
}

// Reads both output pipes to their ends while the child runs, and its exit code.
IoResult<Output> collect(HANDLE process, ChildPipes& pipes) {
  // Nothing is written: the child sees the end of its input at once.
  pipes.stdin_write.reset();

  Output output;
  std::thread stdout_reader(read_to_end, pipes.stdout_read.get(), std::ref(output.stdout_bytes));
  std::thread stderr_reader(read_to_end, pipes.stderr_read.get(), std::ref(output.stderr_bytes));
  WaitForSingleObject(process, INFINITE);
  forget_child(reinterpret_cast<ChildToken>(process));
  stdout_reader.join();
  stderr_reader.join();

  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process, &exit_code)) return fail(IoError::last_os_error());
  await_interrupt_after_child_end(exit_code);
  output.status.code = static_cast<std::int32_t>(exit_code);
  return output;
}

}  // namespace

IoResult<Output> Command::run_with_pipes() const {
  if (program_.filename().empty()) {
    return fail(IoError::with_message(ErrorKind::InvalidInput, "program path has no file name"));
  }
  if (auto checked = check_texts(); !checked) return fail(checked.error());
  const IoResult<std::wstring> application = application_path(program_, env_);
  if (!application) return fail(application.error());

  std::wstring command_line = win32::widen(windows_command_line(win32::narrow_lossy(*application), args_));
  std::wstring environment;
  if (!env_.empty()) environment = environment_block(env_);

  ChildPipes pipes;
  const IoResult<PROCESS_INFORMATION> process = start_child(*application, command_line, environment, pipes);
  if (!process) return fail(process.error());
  OwnedHandle process_handle(process->hProcess);
  OwnedHandle thread_handle(process->hThread);
  return collect(process_handle.get(), pipes);
}

HANDLE win32::tool_job() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return HANDLE{nullptr};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(created);
      return HANDLE{nullptr};
    }
    return created;
  }();
  return job;
}

}  // namespace golden
