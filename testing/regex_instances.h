// The pattern matching of the tests (std::regex over std::string), compiled
// once for all of them in regex_instances.cpp. Without this every batch of
// test sources that matches a pattern compiles the whole engine again: a
// quarter of the tests' generated code, and about six seconds of every such
// compile under the sanitizers. Each test source sees this header through the
// tests' precompiled header; what it declares changes no test's behaviour, only
// where the engine's code is emitted.
//
// The engine's heavy parts are templates inside the C++ library
// (std::__detail), so the names below are those of the library this project is
// built with (GCC 12's libstdc++, on Linux and for mingw-w64). Another library
// or version skips them all and compiles the engine in each source, as before.
#pragma once

#include <regex>
#include <string>

#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE == 12
#define GOLDEN_REGEX_INSTANCES_KNOWN 1

// `keyword` is `extern` for the declarations every test sees, and nothing for
// the definitions in regex_instances.cpp.
#define GOLDEN_REGEX_INSTANCES(keyword)                                                                  \
  keyword template class basic_regex<char>;                                                              \
  keyword template class regex_traits<char>;                                                             \
  keyword template class sub_match<string::const_iterator>;                                              \
  keyword template class match_results<string::const_iterator>;                                          \
  keyword template class regex_iterator<string::const_iterator>;                                         \
  keyword template class __detail::_Scanner<char>;                                                       \
  keyword template class __detail::_Compiler<regex_traits<char>>;                                        \
  keyword template class __detail::_NFA<regex_traits<char>>;                                             \
  keyword template bool __detail::__regex_algo_impl<                                                     \
      string::const_iterator, allocator<sub_match<string::const_iterator>>, char, regex_traits<char>>(   \
      string::const_iterator, string::const_iterator, match_results<string::const_iterator>&,            \
      const basic_regex<char>&, regex_constants::match_flag_type, __detail::_RegexExecutorPolicy, bool); \
  keyword template bool                                                                                  \
  __detail::__regex_algo_impl<const char*, allocator<sub_match<const char*>>, char, regex_traits<char>>( \
      const char*, const char*, match_results<const char*>&, const basic_regex<char>&,                   \
      regex_constants::match_flag_type, __detail::_RegexExecutorPolicy, bool);

#ifndef GOLDEN_REGEX_INSTANCES_HERE
namespace std {
GOLDEN_REGEX_INSTANCES(extern)
}  // namespace std
#endif

#endif
