// The checks that case code calls. Each macro records its own position in the
// source, so failure reports point at the check, not at this header. The names
// carry the project's prefix so that they stand beside GoogleTest's (FAIL,
// EXPECT_EQ, ...) in a test without either hiding the other.
#pragma once

#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_error.h"
#include "platform/result.h"
#include "text/debug.h"
#include "runner/failure.h"

namespace golden {

// Joins the pieces of a formatted message: texts as they are, numbers in decimal.
template <class... Args>
std::string concat(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return std::move(out).str();
}

namespace detail {

[[noreturn]] void fail_assert(std::string_view condition, const std::source_location& where);
[[noreturn]] void fail_compare(std::string_view op, std::string_view formatted, bool has_format,
                               const std::string& left, const std::string& right, const std::source_location& where);

template <class L, class R>
void check_compare(bool equal_wanted, const L& left, const R& right, const std::string* formatted,
                   const std::source_location& where) {
  if ((left == right) != equal_wanted) {
    fail_compare(equal_wanted ? "==" : "!=", formatted ? *formatted : std::string_view{}, formatted != nullptr,
                 debug_form(left), debug_form(right), where);
  }
}

}  // namespace detail

}  // namespace golden

// assert: "assertion failed: <condition as written>"
#define GOLDEN_CHECK(cond) GOLDEN_CHECK_AS_WRITTEN_(cond, #cond)
#define GOLDEN_CHECK_AS_WRITTEN_(cond, text) \
  ((cond) ? void() : ::golden::detail::fail_assert(text, ::std::source_location::current()))
// assert with a format: the formatted text alone
#define GOLDEN_CHECK_MSG(cond, ...) \
  ((cond) ? void() : ::golden::panic(::golden::concat(__VA_ARGS__), ::std::source_location::current()))
#define GOLDEN_CHECK_EQ(left, right) \
  ::golden::detail::check_compare(true, (left), (right), nullptr, ::std::source_location::current())
#define GOLDEN_CHECK_NE(left, right) \
  ::golden::detail::check_compare(false, (left), (right), nullptr, ::std::source_location::current())
#define GOLDEN_CHECK_EQ_MSG(left, right, ...)                                                    \
  do {                                                                                           \
    const auto golden_where_ = ::std::source_location::current();                                \
    const auto& golden_l_ = (left);                                                              \
    const auto& golden_r_ = (right);                                                             \
    if (!(golden_l_ == golden_r_)) {                                                             \
      const std::string golden_text_ = ::golden::concat(__VA_ARGS__);                            \
      ::golden::detail::check_compare(true, golden_l_, golden_r_, &golden_text_, golden_where_); \
    }                                                                                            \
  } while (false)
#define GOLDEN_CHECK_NE_MSG(left, right, ...)                                                     \
  do {                                                                                            \
    const auto golden_where_ = ::std::source_location::current();                                 \
    const auto& golden_l_ = (left);                                                               \
    const auto& golden_r_ = (right);                                                              \
    if (golden_l_ == golden_r_) {                                                                 \
      const std::string golden_text_ = ::golden::concat(__VA_ARGS__);                             \
      ::golden::detail::check_compare(false, golden_l_, golden_r_, &golden_text_, golden_where_); \
    }                                                                                             \
  } while (false)
// explicit failure
#define GOLDEN_FAIL(...) ::golden::panic(::golden::concat(__VA_ARGS__), ::std::source_location::current())
// Member-call forms for Result and Option: `make().GOLDEN_EXPECT("text")`, `make().GOLDEN_UNWRAP()`.
#define GOLDEN_EXPECT(text) expect_at((text), ::std::source_location::current())
#define GOLDEN_UNWRAP() unwrap_at(::std::source_location::current())
