#include "platform/process.h"

#include <utility>

#include "text/path.h"

namespace golden {

Command::Command(std::filesystem::path program) : program_(std::move(program)) {}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

Command& Command::env(std::string name, std::string value) {
  env_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Command& Command::env(std::string name, const char* value) { return env(std::move(name), std::string(value)); }

Command& Command::env(std::string name, std::string_view value) {
  return env(std::move(name), std::string(value));
}

Command& Command::env(std::string name, const std::filesystem::path& value) {
  // The native form, as UTF-8 text: the child sees the path the way the platform writes it.
  return env(std::move(name), path_to_utf8(value));
}

}  // namespace golden
