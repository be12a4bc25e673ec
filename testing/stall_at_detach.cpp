// Windows only (selftest/CMakeLists.txt): with GOLDEN_TEST_STALL_AT_EXIT=detach
// the program loads testing/stall_at_detach_library.cpp, which stalls in the
// system's end of the process, where the libraries' detach callbacks run (the
// runtime's thread-local clean-up among them) once every other thread of the
// process is stopped: the exit watch must end the program all the same
// (selftest/wine_test_check.sh).
#include <windows.h>

#include <cstring>
#include <string>

namespace {

bool load_the_stall_if_asked() {
  char value[16] = {};
  const DWORD length = GetEnvironmentVariableA("GOLDEN_TEST_STALL_AT_EXIT", value, sizeof value);
  if (length == 0 || length >= sizeof value || std::strcmp(value, "detach") != 0) return false;
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path.resize(path.find_last_of(L"\\/") + 1);
  return LoadLibraryW((path + L"stall_at_detach.dll").c_str()) != nullptr;
}

[[maybe_unused]] const bool stall_loaded = load_the_stall_if_asked();

}  // namespace
