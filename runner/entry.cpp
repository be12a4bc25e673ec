/*
 * Turns a registry of cases and a command line into a process exit status. The registry is copied
 * and checked first, the arguments are decoded to UTF-8 where they come from main, and run_checked
 * then parses them and lists or runs the cases. Errors found on the way go to standard error
 * through fail_with, while a Panic on the calling thread is caught in run_copied. That function
 * also cleans up after cases still running and then decides between returning the status and
 * ending the process on the spot.
 */
#include "runner/entry.h"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "platform/io_error.h"
#include "platform/leftovers.h"
#include "platform/stdio.h"
#include "report/driver.h"
#include "runner/capture.h"
#include "runner/cmdline.h"
#include "runner/debug.h"
#include "runner/execution.h"
#include "runner/failure.h"
#include "runner/listing.h"
#include "runner/text.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace golden {

namespace {

// Refused arguments, failed cases and a Panic of this thread share this status, so the exit code
// alone does not tell them apart.
constexpr int kFailureStatus = 101;

// Everything the runner printed reaches standard output before the process ends.
int end_with(int status) {
  // The C++ stream goes first because it may hand its bytes on to the C buffer of stdout, which
  // the last flush then empties.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  return status;
}

// Prefix, message and line end are joined first and handed over in one call. The result of the
// write is dropped, since there is no better place to report it and the status already tells of
// the failure.
int fail_with(std::string_view message) {
  std::string line = "error: ";
  line += message;
  line += '\n';
  (void)write_stderr(line);
  return end_with(kFailureStatus);
}

// Keeps registry order and stops at the first case of a refused kind, which the error names; no
// partial list is returned. The switch has no default, so a compiler can point here when
// FunctionKind gains a value.
std::expected<std::vector<CaseDescriptor>, std::string> copy_registry(
    std::span<const CaseDescriptor> registry) {
  std::vector<CaseDescriptor> cases;
  cases.reserve(registry.size());
  for (const CaseDescriptor& descriptor : registry) {
    switch (descriptor.function_kind) {
      case FunctionKind::StaticCase:
      case FunctionKind::StaticBenchmark:
        cases.push_back(descriptor);
        break;
      case FunctionKind::StaticBenchmarkAsCase:
      case FunctionKind::DynamicCase:
      case FunctionKind::DynamicBenchmark:
      case FunctionKind::DynamicBenchmarkAsCase:
        return std::unexpected("non-static cases were passed to the static entry (first: " +
                               debug_text(descriptor.name) + ")");
    }
  }
  return cases;
}

// Removes the crash hook however the run ends, a failure of this thread included.
class CrashHookGuard {
 public:
  CrashHookGuard() { install_crash_hook(); }
  // A copy would remove the hook in its own destructor while the first guard still counts on it.
  CrashHookGuard(const CrashHookGuard&) = delete;
  CrashHookGuard& operator=(const CrashHookGuard&) = delete;
  ~CrashHookGuard() { remove_crash_hook(); }
};

int run_checked(const std::vector<std::string>& arguments, const std::vector<CaseDescriptor>& cases) {
  ParseOutcome parsed = parse_command_line(arguments);
  if (std::holds_alternative<HelpShown>(parsed)) return end_with(0);
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) return fail_with(error->message);
  const RunOptions& options = std::get<RunOptions>(parsed);

  if (options.list) {
    if (auto listed = list_cases(options, cases); !listed) {
      return fail_with("io error when listing tests: " + listed.error().debug());
    }
    return end_with(0);
  }

  // The lambda limits the life of the guard: the hook is gone once the run returns, before the
  // outcome is examined. With no_capture the run starts without capture or hook, as no bytes are
  // held back that a crash could lose.
  IoResult<bool> outcome = [&]() -> IoResult<bool> {
    if (options.no_capture) return run_with_report(options, cases);
    install_stdio_capture();
    set_capture_inheritance(true);
    CrashHookGuard hook;
    return run_with_report(options, cases);
  }();
  if (!outcome) return fail_with("io error when listing tests: " + outcome.error().debug());
  // The two layers answer different questions: the IoResult tells whether the run could be carried
  // through, and the bool inside it whether it succeeded. A run that completes with failed cases
  // therefore arrives here and ends with 101.
  return end_with(*outcome ? 0 : kFailureStatus);
}

int run_copied(const std::vector<std::string>& arguments, const std::vector<CaseDescriptor>& cases) {
  int status = kFailureStatus;
  try {
    status = run_checked(arguments, cases);
  } catch (const Panic&) {
    // The failure report is already on standard error.
    status = end_with(kFailureStatus);
  }
  // A run that ended early (fail-fast, a report that could not be written)
  // leaves cases running: their tools are ended and their homes removed here,
  // and the process ends at once, before static destruction meets their threads.
  if (clean_up_leftovers()) {
    // std::_Exit runs no destructors and flushes no buffers, so output still pending would be lost
    // without this call.
    end_with(status);
    std::_Exit(status);
  }
  return status;
}

// Positions count from 0, which is the program path, so the first argument behind it is reported
// as 1.
std::string invalid_argument_message(std::size_t position, std::string_view lossy) {
  return "argument " + std::to_string(position) +
         " of the command line is not valid Unicode text: " + debug_text(lossy);
}

#ifdef _WIN32
// UTF-16 as Windows hands it over; an unpaired surrogate is not Unicode text.
std::optional<std::string> utf16_to_utf8(const wchar_t* text, std::string* lossy) {
  std::string out;
  bool valid = true;
  for (std::size_t i = 0; text[i] != 0; ++i) {
    std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
    std::uint32_t code = unit;
    // Looking one unit ahead stays inside the text, because the terminating zero is at worst the
    // next unit and fails the range test. For D83D DE00 the sum is 10000 + F400 + 200 = 1F600 in
    // hexadecimal, and the extra increment steps over the second half.
    if (unit >= 0xD800 && unit <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A stray surrogate is replaced by U+FFFD and the conversion goes on, so that the error
      // message can show the whole argument.
      valid = false;
      code = 0xFFFD;
    }
    // The size of the code point decides between one and four bytes, with six bits in each byte
    // after the first. 1F600 takes the last branch and becomes F0 9F 98 80.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  if (!valid) {
    *lossy = std::move(out);
    return std::nullopt;
  }
  return out;
}

// The narrow argv of main is in the ANSI code page; the command line itself is UTF-16.
std::expected<std::vector<std::string>, std::string> decode_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return std::unexpected("CommandLineToArgvW: " + IoError::last_os_error().display());
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::string lossy;
    std::optional<std::string> argument = utf16_to_utf8(wide[i], &lossy);
    if (!argument) {
      // The array from CommandLineToArgvW has to be released by its caller, on this early return
      // as well as after the loop. The message needs just `lossy`, which is a separate string.
      LocalFree(wide);
      return std::unexpected(invalid_argument_message(static_cast<std::size_t>(i), lossy));
    }
    arguments.push_back(std::move(*argument));
  }
  LocalFree(wide);
  return arguments;
}
#else
std::expected<std::vector<std::string>, std::string> decode_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    // A null entry counts as an empty argument, since building a string from a null pointer is not
    // allowed.
    std::string argument = argv[i] == nullptr ? std::string() : std::string(argv[i]);
    if (!is_valid_utf8(argument)) {
      return std::unexpected(invalid_argument_message(static_cast<std::size_t>(i), decode_utf8_lossy(argument)));
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}
#endif

}  // namespace

int run_entry(const std::vector<std::string>& arguments, std::span<const CaseDescriptor> registry) {
  // Comes first so that the signal is already ignored when the registry error below is written.
  ignore_broken_pipe_signal();
  auto cases = copy_registry(registry);
  if (!cases) return fail_with(cases.error());
  return run_copied(arguments, *cases);
}

// The registry is checked before the arguments, so a refused case is reported even when the
// command line is not valid text either.
int run_entry(int argc, char** argv, std::span<const CaseDescriptor> registry) {
  ignore_broken_pipe_signal();
  auto cases = copy_registry(registry);
  if (!cases) return fail_with(cases.error());
  // Nothing is parsed from a command line that is not text.
  auto arguments = decode_arguments(argc, argv);
  if (!arguments) return fail_with(arguments.error());
  return run_copied(*arguments, *cases);
}

}  // namespace golden
