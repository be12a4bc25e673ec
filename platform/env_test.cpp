/*
 * Checks on POSIX, where setenv and unsetenv exist, how get_env tells an unset variable from an
 * empty, a valid and an undecodable one.
 */
#ifndef _WIN32

#include "platform/env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace golden {
namespace {

TEST(GetEnv, AbsentNotUnicodeAndPresent) {
  ::unsetenv("GOLDEN_ENV_TEST");
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").state, EnvValue::State::Absent);
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").text(), std::nullopt);

  ::setenv("GOLDEN_ENV_TEST", "", 1);
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").state, EnvValue::State::Present);
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").text(), std::optional<std::string>(""));

  ::setenv("GOLDEN_ENV_TEST", "caf\xC3\xA9 full", 1);
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").text(), std::optional<std::string>("caf\xC3\xA9 full"));

  ::setenv("GOLDEN_ENV_TEST", "bad\xFF", 1);
  // The byte 0xFF never occurs in UTF-8. text() is empty here as for an unset variable; only the
  // state differs.
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").state, EnvValue::State::NotUnicode);
  EXPECT_EQ(get_env("GOLDEN_ENV_TEST").text(), std::nullopt);
  ::unsetenv("GOLDEN_ENV_TEST");

  // setenv rejects both names, so neither can be set.
  EXPECT_EQ(get_env("").state, EnvValue::State::Absent);
  EXPECT_EQ(get_env("A=B").state, EnvValue::State::Absent);
}

}  // namespace
}  // namespace golden

#endif
