/*
 * Builds the argument list from the system's wide command line, ignoring the parameters, and flags
 * whether each argument converted exactly or lossily.
 */
#include "platform/args.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace golden {

IoResult<std::vector<ProcessArgument>> process_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return fail(IoError::last_os_error());
  std::vector<ProcessArgument> arguments;
  for (int i = 0; i < count; ++i) {
    // An unpaired surrogate is not Unicode text.
    if (std::optional<std::string> text = win32::narrow_strict(wide[i])) {
      arguments.push_back({std::move(*text), true});
    } else {
      arguments.push_back({win32::narrow_lossy(wide[i]), false});
    }
  }
  // The pointers and strings share one allocation, so this single call frees both.
  LocalFree(wide);
  return arguments;
}

}  // namespace golden
