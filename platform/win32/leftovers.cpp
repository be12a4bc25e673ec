#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/case_tools.h"
#include "platform/leftovers.h"
#include "platform/win32/tool_job.h"

namespace golden::detail {

void end_children(const std::set<ChildToken>& children) noexcept {
  // Only the final clean-up ends children, and the process ends after it: every
  // tool goes at once, with the processes each started, in one end of their
  // job. A tool's own child would otherwise live on in its home until the job
  // closes with this process, and the home's removal would wait for it.
  if (HANDLE job = win32::tool_job(); job != nullptr) TerminateJobObject(job, 1);
  // The handles stay open until the children are forgotten.
  for (const ChildToken child : children) TerminateProcess(reinterpret_cast<HANDLE>(child), 1);
  for (const ChildToken child : children) WaitForSingleObject(reinterpret_cast<HANDLE>(child), INFINITE);
}

// Never called: a Windows tool is closed as soon as it has ended (process.cpp),
// and what it left ends with the program's job.
void end_kept_child(ChildToken) noexcept {}

}  // namespace golden::detail
