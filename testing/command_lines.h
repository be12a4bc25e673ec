// Command lines as the unit tests parse them and the whole-program tests run
// them: the refused ones with their messages, and those that ask for the usage
// text. Held once, so that the parser and the built program answer the same table.
#pragma once

#include <string>
#include <vector>

#include "testing/scoped_env.h"

namespace golden::test_support {

// The rows fill this aggregate by position, so the field order here is the order inside each row's
// braces. A row with `{}` in the middle needs none of the runner's variables.
struct RefusedCommandLine {
  // Each element is one argument exactly as the program receives it, with no shell splitting or
  // trimming: "3 " keeps its trailing space, and "" is an argument of its own.
  std::vector<std::string> arguments;  // without the program
  EnvChanges env;                      // over the runner's variables, all unset
  // When a line has several faults, this is the message of the one reported first, so such a row
  // also pins the order of the checks.
  std::string message;                 // shown as "error: MESSAGE"
};

// Two rows share this text: with GOLDEN_UNSTABLE unset, `-Z unstable-options` and `-Z nope` are
// refused alike, before the value of `Z` matters. The table copies the string on its first use, so
// refused_command_lines() must not be called before this constant is initialised.
inline const std::string kRefusedZ =
    "the option `Z` is only accepted on unstable builds (set GOLDEN_UNSTABLE to allow it)";

// The phases show in rows with two faults. `--bogus --exact --exact` reports `bogus`, because the
// scan ends before repeats are looked at. `--exact --exact --list --list` reports `list`, because
// repeats follow the option table and not the command line. When adding a row, keep a second fault
// only if the precedence is what the row is meant to hold.
inline const std::vector<RefusedCommandLine>& refused_command_lines() {
  // Declared before `rows`, which copies it. The variable alone does not unlock anything:
  // `--format json` is refused with it as well as without it, since the line has no `-Z
  // unstable-options`. It does change `-Z nope`, which gets past kRefusedZ to "Unrecognized option
  // to `Z`".
  static const EnvChanges unstable = {{"GOLDEN_UNSTABLE", "1"}};
  // Among the checks, `Z` comes first, then the unstable flags, the clash of --include-ignored
  // with --ignored, --test-threads, --color and --format. So `--test-threads 0 --ignored
  // --include-ignored` reports the clash and not the zero. For numbers, 18446744073709551616 is
  // 2^64, the smallest value that no longer fits in 64 bits. "+0" parses and is then refused as
  // zero, while "+" alone is an invalid digit. A "--" after --test-threads is taken as its value
  // and does not end the options.
  static const std::vector<RefusedCommandLine> rows = {
      // The scan.
      {{"--bogus"}, {}, "Unrecognized option: 'bogus'"},
      {{"--bogus=1"}, {}, "Unrecognized option: 'bogus'"},
      {{"--h"}, {}, "Unrecognized option: 'h'"},
      {{"--LIST"}, {}, "Unrecognized option: 'LIST'"},
      {{"--lis"}, {}, "Unrecognized option: 'lis'"},
      {{"-x"}, {}, "Unrecognized option: 'x'"},
      {{"-hx"}, {}, "Unrecognized option: 'x'"},
      {{"--list=yes"}, {}, "Option 'list' does not take an argument"},
      {{"--list="}, {}, "Option 'list' does not take an argument"},
      {{"--test-threads"}, {}, "Argument to option 'test-threads' missing"},
      {{"--list", "-Z"}, {}, "Argument to option 'Z' missing"},
      {{"-qZ"}, {}, "Argument to option 'Z' missing"},
      {{"--bogus", "--exact", "--exact"}, {}, "Unrecognized option: 'bogus'"},
      // Repeated options, checked in table order after the scan.
      {{"--exact", "--exact"}, {}, "Option 'exact' given more than once"},
      {{"-q", "-q"}, {}, "Option 'quiet' given more than once"},
      {{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
      {{"-Z", "a", "-Z", "b"}, {}, "Option 'Z' given more than once"},
      {{"--nocapture", "--nocapture"}, {}, "Option 'nocapture' given more than once"},
      {{"--exact", "--exact", "--list", "--list"}, {}, "Option 'list' given more than once"},
      {{"--help", "--help"}, {}, "Option 'help' given more than once"},
      {{"--color", "never", "--color=never"}, {}, "Option 'color' given more than once"},
      // The checks, in their order.
      {{"-Z", "unstable-options"}, {}, kRefusedZ},
      {{"-Z", "nope"}, unstable, "Unrecognized option to `Z`"},
      {{"-Z", "nightly"}, unstable, "Unrecognized option to `Z`"},
      {{"-Z", "nope"}, {}, kRefusedZ},
      {{"--force-run-in-process", "--exclude-should-panic"},
       {},
       "The \"force-run-in-process\" flag is only accepted with -Z unstable-options"},
      {{"--exclude-should-panic"}, {}, "The \"exclude-should-panic\" flag is only accepted with -Z unstable-options"},
      {{"--fail-fast"}, {}, "The \"fail-fast\" flag is only accepted with -Z unstable-options"},
      {{"--shuffle", "--fail-fast"}, {}, "The \"fail-fast\" flag is only accepted with -Z unstable-options"},
      {{"--ensure-time", "--report-time"}, {}, "The \"report-time\" flag is only accepted with -Z unstable-options"},
      {{"--ensure-time"}, {}, "The \"ensure-time\" flag is only accepted with -Z unstable-options"},
      {{"--shuffle"}, {}, "The \"shuffle\" flag is only accepted with -Z unstable-options"},
      {{"--format", "json", "--shuffle"}, {}, "The \"shuffle\" flag is only accepted with -Z unstable-options"},
      {{"--shuffle-seed", "1"}, {}, "The \"shuffle-seed\" option is only accepted with -Z unstable-options"},
      {{"--shuffle-seed", "x"}, {}, "The \"shuffle-seed\" option is only accepted with -Z unstable-options"},
      {{"-Zunstable-options", "--shuffle-seed", "x"},
       unstable,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{"-Zunstable-options", "--shuffle-seed", "1x"},
       unstable,
       "argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
      {{"-Zunstable-options", "--shuffle-seed="},
       unstable,
       "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"},
      {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
       unstable,
       "argument for --shuffle-seed must be a number (error: number too large to fit in target type)"},
      {{"--shuffle", "--include-ignored", "--ignored"},
       {},
       "The \"shuffle\" flag is only accepted with -Z unstable-options"},
      {{"--include-ignored", "--ignored"}, {}, "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--include-ignored", "--ignored", "--format", "bogus"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--test-threads", "0", "--ignored", "--include-ignored"},
       {},
       "the options --include-ignored and --ignored are mutually exclusive"},
      {{"--test-threads", "-1"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", ""},
       {},
       "argument for --test-threads must be a number > 0 (error: cannot parse integer from empty string)"},
      {{"--test-threads", "+"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "3 "},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "--"},
       {},
       "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"},
      {{"--test-threads", "18446744073709551616"},
       {},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
      {{"--test-threads", "99999999999999999999"},
       {},
       "argument for --test-threads must be a number > 0 (error: number too large to fit in target type)"},
      {{"--test-threads", "0"}, {}, "argument for --test-threads must not be 0"},
      {{"--test-threads=+0", "--color", "x"}, {}, "argument for --test-threads must not be 0"},
      {{"--color", "ALWAYS"}, {}, "argument for --color must be auto, always, or never (was ALWAYS)"},
      {{"--color", "", "--format", "x"}, {}, "argument for --color must be auto, always, or never (was )"},
      {{"--format", "bogus"}, {}, "argument for --format must be pretty, terse, json or junit (was bogus)"},
      {{"--format=JSON"}, unstable, "argument for --format must be pretty, terse, json or junit (was JSON)"},
      {{"--format", "json"}, {}, "The \"json\" format is only accepted with -Z unstable-options"},
      {{"--format", "json"}, unstable, "The \"json\" format is only accepted with -Z unstable-options"},
      {{"--format", "junit"}, unstable, "The \"junit\" format is only accepted with -Z unstable-options"},
      {{"--list", "--format", "junit"}, {}, "The \"junit\" format is only accepted with -Z unstable-options"},
      {{"--format=json", "--fail-fast"}, {}, "The \"fail-fast\" flag is only accepted with -Z unstable-options"},
  };
  // The table is built once, on the first call, and is never changed, so references to its rows
  // stay valid until the program's static objects are destroyed.
  return rows;
}

// There is no message field, because every row expects the same answer, the usage text.
struct HelpCommandLine {
  std::vector<std::string> arguments;  // without the program
  EnvChanges env;                      // over the runner's variables, all unset
};

// Help comes after the scan and before every check.
inline const std::vector<HelpCommandLine>& help_command_lines() {
  // Most rows pair help with something that would be refused without it: `-Z bogus` would end at
  // kRefusedZ, and `--test-threads 0 --format json --fail-fast` at the fail-fast check. The last
  // row does the same with a variable, a seed that is not a number. Help given twice does not
  // belong here: `--help --help` is refused as a repeated option, as the table above holds.
  static const std::vector<HelpCommandLine> rows = {
      {{"--help"}, {}},
      {{"-h"}, {}},
      {{"-qh"}, {}},
      {{"--help", "--list", "filter"}, {}},
      {{"--list", "--help", "--test-threads", "0", "--format", "json"}, {}},
      {{"--help", "--test-threads", "0", "--format", "json", "--fail-fast"}, {}},
      {{"-Z", "unstable-options", "--help"}, {}},
      {{"-Z", "bogus", "--help"}, {}},
      {{"--help", "-Zunstable-options"}, {{"GOLDEN_UNSTABLE", "1"}, {"GOLDEN_SHUFFLE_SEED", "not a number"}}},
  };
  return rows;
}

}  // namespace golden::test_support
