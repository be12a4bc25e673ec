/*
 * Collects a program, its arguments and environment additions, and hands them to the platform's
 * run. The setters only append and check nothing; check_texts refuses unusable text as an error
 * value. output() runs the child first, then shows the result to the process-wide observer and
 * returns that same result.
 */
#include "platform/process.h"

#include <atomic>
#include <utility>

#include "text/path.h"

namespace golden {

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::atomic<OutputObserver> output_observer{nullptr};

IoError nul_byte_error() {
  return IoError::with_message(ErrorKind::InvalidInput, "program, argument or environment variable holds a NUL byte");
}

}  // namespace

void set_output_observer(OutputObserver observer) { output_observer.store(observer); }

IoResult<Output> Command::output() const {
  IoResult<Output> result = run_with_pipes();
  // One load serves both the test and the call, so a set_output_observer(nullptr) on another
  // thread cannot slip between them.
  if (const OutputObserver observer = output_observer.load()) observer(*this, result);
  return result;
}

Command::Command(std::filesystem::path program) : program_(std::move(program)) {}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

Command& Command::env(std::string name, std::string value) {
  // A repeated name is kept as a second entry, in call order.
  env_.emplace_back(std::move(name), std::move(value));
  return *this;
}

// The value must not be null, as a std::string is built from it.
Command& Command::env(std::string name, const char* value) { return env(std::move(name), std::string(value)); }

Command& Command::env(std::string name, std::string_view value) { return env(std::move(name), std::string(value)); }

Command& Command::env(std::string name, const std::filesystem::path& value) {
  // The native form, as UTF-8 text: the child sees the path the way the platform writes it.
  return env(std::move(name), path_to_utf8(value));
}

IoResult<void> Command::check_texts() const {
  // The path's own character type is searched, so no conversion comes before the check.
  if (program_.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos) {
    return fail(nul_byte_error());
  }
  for (const std::string& value : args_) {
    if (has_nul(value)) return fail(nul_byte_error());
  }
  for (const auto& [name, value] : env_) {
    if (has_nul(name) || has_nul(value)) return fail(nul_byte_error());
    if (name.empty() || name.find('=') != std::string::npos) {
      return fail(IoError::with_message(ErrorKind::InvalidInput, "environment variable name is empty or contains '='"));
    }
  }
  return {};
}

}  // namespace golden
