// Writes each argument it received, after the program name, followed by a NUL
// byte, so that a test can see exactly how the command line was split.
#include <string>

#include "platform/stdio.h"

#ifdef _WIN32
#include <windows.h>

// The wide entry point: the C runtime splits the command line itself, with the
// rules a Windows program meets, and no code page stands in the way.
int wmain(int argc, wchar_t** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const int length = static_cast<int>(wcslen(argv[i]));
    const int needed = WideCharToMultiByte(CP_UTF8, 0, argv[i], length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], length, text.data(), needed, nullptr, nullptr);
    out += text;
    out += '\0';
  }
  return golden::write_stdout(out) ? 0 : 1;
}
#else
int main(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    out += argv[i];
    out += '\0';
  }
  return golden::write_stdout(out) ? 0 : 1;
}
#endif
