// Readable forms of the names the compiler mangles.
#pragma once

#include <string>

namespace golden {

// A symbol name from a backtrace. Only C++ names are mangled; a plain one such as
// "main" comes back as it is, and so does one that does not demangle.
std::string demangle_symbol(const char* name);

// A type name as std::type_info::name() gives it ("St13runtime_error").
std::string demangle_type(const char* name);

}  // namespace golden
