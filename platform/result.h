// Results that case code can unwrap, or expect with a message, in the member-call
// style of the check macros (`.UNWRAP()`, `.EXPECT("text")`, runner/check.h).
#pragma once

#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace golden {

// Defined by the runner: writes the failure report and unwinds (runner/failure.h).
[[noreturn]] void panic(std::string message, const std::source_location& where);

inline constexpr std::string_view kUnwrapErrorText = "called unwrap on a result that holds an error";
inline constexpr std::string_view kUnwrapNoneText = "called unwrap on an optional that holds no value";

// E must have a debug() member giving its debug form.
template <class T, class E>
class Result : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  Result(Base base) : Base(std::move(base)) {}  // NOLINT(google-explicit-constructor)

  T expect_at(std::string_view text, const std::source_location& where) && {
    if (!this->has_value()) {
      std::string message(text);
      message += ": ";
      message += this->error().debug();
      panic(std::move(message), where);
    }
    if constexpr (!std::is_void_v<T>) return std::move(**this);
  }
  T unwrap_at(const std::source_location& where) && {
    if (!this->has_value()) {
      std::string message(kUnwrapErrorText);
      message += ": ";
      message += this->error().debug();
      panic(std::move(message), where);
    }
    if constexpr (!std::is_void_v<T>) return std::move(**this);
  }
  // On a named result the value is copied out; the result keeps its own.
  T expect_at(std::string_view text, const std::source_location& where) const& {
    return Result(*this).expect_at(text, where);
  }
  T unwrap_at(const std::source_location& where) const& { return Result(*this).unwrap_at(where); }
};

template <class T>
class Option : public std::optional<T> {
 public:
  using Base = std::optional<T>;
  using Base::Base;
  Option(Base base) : Base(std::move(base)) {}  // NOLINT(google-explicit-constructor)

  T expect_at(std::string_view text, const std::source_location& where) && {
    if (!this->has_value()) panic(std::string(text), where);
    return std::move(**this);
  }
  T unwrap_at(const std::source_location& where) && {
    if (!this->has_value()) panic(std::string(kUnwrapNoneText), where);
    return std::move(**this);
  }
  T expect_at(std::string_view text, const std::source_location& where) const& {
    return Option(*this).expect_at(text, where);
  }
  T unwrap_at(const std::source_location& where) const& { return Option(*this).unwrap_at(where); }
};

}  // namespace golden
