// Facts of the C++ toolchain (GCC's runtime, on Linux and in the mingw-w64
// build alike) that the layers above rely on, named once.
#pragma once

#include <cxxabi.h>

#include <typeinfo>

namespace golden {

// What unwinds a thread that is being cancelled (pthread_cancel, pthread_exit):
// a handler that catches everything must let it pass on to the thread's end,
// or the runtime ends the process.
using ThreadCancellation = abi::__forced_unwind;

// The type of the exception being handled in the innermost handler; none when
// the runtime cannot tell.
inline const std::type_info* current_exception_type() { return abi::__cxa_current_exception_type(); }

}  // namespace golden
