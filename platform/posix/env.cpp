#include <cstdlib>
#include <string>

#include "platform/env.h"
#include "runner/text.h"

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
    result.state = EnvValue::State::NotUnicode;
    return result;
  }
  result.state = EnvValue::State::Present;
  result.value = std::string(bytes);
  return result;
}

}  // namespace golden
