// Environment variables as Unicode text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace golden {

struct EnvValue {
  enum class State { Absent, NotUnicode, Present };
  State state = State::Absent;
  std::string value;  // UTF-8; meaningful only when Present

  bool present() const { return state == State::Present; }
  // The value when it is set and valid Unicode, else nothing.
  std::optional<std::string> text() const { return present() ? std::optional<std::string>(value) : std::nullopt; }
};

EnvValue get_env(std::string_view name);

// The user's home folder: HOME (else the password database) on POSIX,
// USERPROFILE on Windows; nothing when neither is known.
std::optional<std::filesystem::path> home_dir();

}  // namespace golden
