/*
 * Turns the settings snapshot into the numbers a run needs: worker count, stack reservation and
 * time thresholds. An unset variable gives a default or no value. A malformed worker count or
 * threshold ends in panic with a message that quotes it, whereas a malformed stack size falls back
 * to the default.
 */
#include "runner/variables.h"

#include <cstdint>
#include <limits>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/thread.h"
#include "runner/failure.h"
#include "runner/settings.h"
#include "text/number.h"

namespace golden {

namespace {

constexpr std::size_t kDefaultStackBytes = 2 * 1024 * 1024;

}  // namespace

std::size_t worker_count(const RunnerSettings& settings) {
  const EnvValue& variable = settings[kTestThreadsVariable];
  if (const auto value = variable.text()) {
    const auto parsed = parse_u64(*value);
    // Zero is refused because a run needs at least one worker. The upper bound protects the cast
    // below where std::size_t is narrower than 64 bits.
    if (!parsed || *parsed == 0 || *parsed > std::numeric_limits<std::size_t>::max()) {
      panic(std::string(kTestThreadsVariable) + " is `" + *value + "`, should be a positive integer.",
            std::source_location::current());
    }
    return static_cast<std::size_t>(*parsed);
  }
  const std::size_t processors = processor_count();
  return processors == 0 ? 1 : processors;
}

std::size_t worker_count(const RunOptions& options, const RunnerSettings& settings) {
  return options.test_threads ? static_cast<std::size_t>(*options.test_threads) : worker_count(settings);
}

// The run works the reservation out once, from the settings read at the start
// of the entry, so that every case thread of a run gets the same stack. (The
// failure reports of this file name their lines: the functions keep their
// places.)
std::size_t worker_stack_bytes(const RunnerSettings& settings) {
  if (const auto value = settings[kMinStackVariable].text()) {
    // A value that does not parse or does not fit is passed over without a message.
    if (const auto parsed = parse_u64(*value); parsed && *parsed <= std::numeric_limits<std::size_t>::max()) {
      return static_cast<std::size_t>(*parsed);
    }
  }
  return kDefaultStackBytes;
}

namespace {

std::chrono::nanoseconds milliseconds_saturated(std::uint64_t millis) {
  constexpr auto max_millis = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  // Clamps before converting, since milliseconds are multiplied by 1,000,000 to become
  // nanoseconds. With a 64-bit count the limit is 9223372036854 ms.
  if (millis > max_millis) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

}  // namespace

std::optional<TimeThreshold> thresholds_from_env(const char* variable, const RunnerSettings& settings) {
  const auto value = settings.named(variable).text();
  if (!value) return std::nullopt;
  const std::string_view text = *value;
  // Splits at the first comma only: "100,200,300" leaves "200,300" as the second part, which then
  // fails to parse.
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) {
    panic(std::string("Duration variable ") + variable + " expected to have 2 numbers separated by comma, but got " +
              *value,
          std::source_location::current());
  }
  const auto parse_part = [&](std::string_view part) {
    const auto parsed = parse_u64(part);
    if (!parsed) {
      panic(std::string("Duration value in variable ") + variable + " is expected to be a number, but got " +
                std::string(part),
            std::source_location::current());
    }
    return *parsed;
  };
  const std::uint64_t warn = parse_part(text.substr(0, comma));
  const std::uint64_t critical = parse_part(text.substr(comma + 1));
  // Compares the numbers as given, before clamping could make two huge values equal. Equal
  // thresholds are allowed.
  if (warn > critical) {
    panic("Test execution warn time should be less or equal to the critical time", std::source_location::current());
  }
  return TimeThreshold{milliseconds_saturated(warn), milliseconds_saturated(critical)};
}

}  // namespace golden
