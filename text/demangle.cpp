#include "text/demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace golden {

std::string demangle_type(const char* name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                             &std::free);
  if (status == 0 && readable) return readable.get();
  return name;
}

std::string demangle_symbol(const char* name) {
  // Without the prefix a short C name such as "f" would read as a type.
  if (name[0] != '_' || name[1] != 'Z') return name;
  return demangle_type(name);
}

}  // namespace golden
