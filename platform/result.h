// Results that case code can unwrap, or expect with a message, in the member-call
// style of the check macros (`.GOLDEN_UNWRAP()`, `.GOLDEN_EXPECT("text")`, runner/check.h).
#pragma once

#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace golden {

// How a failed unwrap or expect ends. The layer that reports failures installs
// its own at start (the runner: a failure report, then the case unwinds); the
// platform's default writes the message to standard error and ends the process.
// A handler never returns.
using PanicHandler = void (*)(std::string message, const std::source_location& where);
void set_panic_handler(PanicHandler handler) noexcept;
PanicHandler panic_handler() noexcept;
// Ends the process when a handler returned after all.
[[noreturn]] void panic_handler_returned() noexcept;
// The unwraps below call the handler themselves, so that a backtrace shows it
// right above the unwrap, with no frame of this layer in between.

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
      panic_handler()(std::move(message), where);
      panic_handler_returned();
    }
    if constexpr (!std::is_void_v<T>) return std::move(**this);
  }
  T unwrap_at(const std::source_location& where) && {
    if (!this->has_value()) {
      std::string message(kUnwrapErrorText);
      message += ": ";
      message += this->error().debug();
      panic_handler()(std::move(message), where);
      panic_handler_returned();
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
    if (!this->has_value()) {
      panic_handler()(std::string(text), where);
      panic_handler_returned();
    }
    return std::move(**this);
  }
  T unwrap_at(const std::source_location& where) && {
    if (!this->has_value()) {
      panic_handler()(std::string(kUnwrapNoneText), where);
      panic_handler_returned();
    }
    return std::move(**this);
  }
  T expect_at(std::string_view text, const std::source_location& where) const& {
    return Option(*this).expect_at(text, where);
  }
  T unwrap_at(const std::source_location& where) const& { return Option(*this).unwrap_at(where); }
};

}  // namespace golden
