// The command line: any argument list with any values of the runner's own
// variables gives help, an error text or run options (or, for a bad seed or time
// variable, a failure of the runner's thread), and the options keep their
// invariants.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runner/cmdline.h"
#include "runner/failure.h"
#include "runner/options.h"
#include "runner/settings.h"
#include "runner/variable_names.h"

namespace {

constexpr std::array<const char*, 8> kVariables = {
    golden::kUnstableVariable,        golden::kNoCaptureVariable,   golden::kShuffleVariable,
    golden::kShuffleSeedVariable,     golden::kTestThreadsVariable, golden::kTimeUnitVariable,
    golden::kTimeIntegrationVariable, golden::kTimeDocVariable,
};

// The usage text and the log file warning go to standard output; a fuzzer has
// no use for them.
const bool kQuietStdout = [] {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return true;
}();

}  // namespace

// Input: fields separated by NUL bytes. A field that starts with byte 0x01 and a
// digit k sets variable k (of the list above) to the rest of the field; every
// other field is one argument. The program name comes first, as the process
// would hand it over. Variables not set by the input are absent.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kQuietStdout;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* name : kVariables) ::unsetenv(name);
  std::vector<std::string> arguments = {"golden_quorl"};
  std::size_t free_arguments = 0;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view field = input.substr(start, end - start);
    const std::size_t variable = field.size() >= 2 && field[0] == '\x01' && field[1] >= '0'
                                     ? static_cast<std::size_t>(field[1] - '0')
                                     : kVariables.size();
    if (variable < kVariables.size()) {
      ::setenv(kVariables[variable], std::string(field.substr(2)).c_str(), 1);
    } else if (!(field.empty() && end == input.size())) {
      arguments.emplace_back(field);
      ++free_arguments;
    }
    start = end + 1;
  }

  golden::ParseOutcome outcome;
  try {
    outcome = golden::parse_command_line(arguments, golden::RunnerSettings::from_environment());
  } catch (const golden::Panic& failure) {
    // Only the seed and the time variables may stop the parse this way.
    FUZZ_CHECK(failure.message.find("GOLDEN_") != std::string::npos ||
                   failure.message.find("Test execution warn time") != std::string::npos,
               input, failure.message);
    return 0;
  }
  if (const auto* error = std::get_if<golden::CommandLineError>(&outcome)) {
    FUZZ_CHECK(!error->message.empty(), input, "empty error text");
    return 0;
  }
  if (std::holds_alternative<golden::HelpAsked>(outcome)) return 0;

  const golden::RunOptions& options = std::get<golden::RunOptions>(outcome);
  FUZZ_CHECK(!options.test_threads || *options.test_threads != 0, input, "zero threads");
  FUZZ_CHECK(options.filters.size() + options.skip.size() <= free_arguments, input, "more values than arguments");
  for (const std::string& filter : options.filters) {
    bool found = false;
    for (std::size_t i = 1; i < arguments.size() && !found; ++i) found = arguments[i] == filter;
    FUZZ_CHECK(found, input, filter);
  }
  FUZZ_CHECK(options.run_plain_cases || options.run_benchmarks, input, "nothing to run");
  return 0;
}
