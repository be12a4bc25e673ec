#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/leftovers.h"

namespace golden::detail {

void end_child(ChildToken child) noexcept {
  // The handle stays open until the child is forgotten.
  const auto process = reinterpret_cast<HANDLE>(child);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
}

}  // namespace golden::detail
