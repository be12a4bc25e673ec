/*
 * Looks up environment variables as UTF-8 text and finds the home directory, trying HOME first and
 * then the user's passwd record.
 */
#include <array>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/env.h"
#include "text/utf8.h"

namespace golden {

EnvValue get_env(std::string_view name) {
  EnvValue result;
  // Such names cannot be set, and getenv would look up a different one.
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return result;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return result;
  const std::string_view bytes(value);
  if (!is_valid_utf8(bytes)) {
    // Reported apart from an absent variable, with no value filled in.
    result.state = EnvValue::State::NotUnicode;
    return result;
  }
  result.state = EnvValue::State::Present;
  result.value = std::string(bytes);
  return result;
}

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset.
  if (auto home = get_env("HOME").text(); home && !home->empty()) return std::filesystem::path(*home);
  std::array<char, 4096> buffer{};
  passwd record{};
  passwd* found = nullptr;
  // The record's strings live in buffer, so the path is copied out before returning; an entry too
  // big for 4096 bytes gives nullopt.
  if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace golden
