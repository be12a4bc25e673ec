// The usage text the program prints for --help, byte for byte, held once for the
// unit and the whole-program tests.
#pragma once

#include <string>

namespace golden::test_support {

// The usage text, byte for byte, for the program path as it was given.
inline std::string usage_text_for(const std::string& program) {
  // The program path goes in unchanged, so "a/b" gives "Usage: a/b [OPTIONS] [FILTERS...]". The
  // two literals after it are joined into one at compile time, and the line break right after the
  // raw string's opening parenthesis is part of the text: it makes the empty line before
  // "Options:". Inside the raw string every byte counts, including the blank that ends the
  // --include-ignored, --force-run-in-process and --exclude-should-panic lines, so an editor that
  // strips trailing blanks changes the result. Backslashes would stand as written, and a closing
  // parenthesis directly followed by a double quote would end the literal early. The text ends
  // with a single line break.
  return "Usage: " + program +
         " [OPTIONS] [FILTERS...]\n"
         R"(
Options:
        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --force-run-in-process 
                        Forces tests to run inside the runner's process when
                        the program is built to abort on a crash instead of
                        unwinding
        --exclude-should-panic 
                        Excludes tests marked as should_panic
        --test          Run tests and not benchmarks
        --bench         Run benchmarks instead of tests
        --list          List all tests and benchmarks
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --logfile PATH  Write logs to the specified file (deprecated)
        --no-capture    don't capture stdout/stderr of each task, allow
                        printing directly
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and tests are run
                        on serially (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Show captured stdout of successful tests
    -Z unstable-options Enable the flags that only unstable builds accept:
                        unstable-options = Allow use of experimental features
        --report-time   Show execution time of each test.
                        The times are coloured by warn and critical thresholds
                        taken from GOLDEN_TIME_UNIT (unit tests),
                        GOLDEN_TIME_INTEGRATION (integration tests) and
                        GOLDEN_TIME_DOC (doc tests), each set as
                        `VARIABLE=WARN_TIME,CRITICAL_TIME` with durations in
                        milliseconds: `500,2000` makes the warn time 0.5
                        seconds and the critical time 2 seconds.
                        Not available for --format=terse
        --ensure-time   Treat excess of the test execution time limit as
                        error.
                        The limits come from the same variables
                        GOLDEN_TIME_UNIT, GOLDEN_TIME_INTEGRATION and
                        GOLDEN_TIME_DOC, each set as
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.
                        `CRITICAL_TIME` is the limit a test should not exceed.
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED


The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    TC(name) { ... }    - Declares a test: a function that takes no
                          arguments and is run as a test case.
    BENCH(name, timer) { ... }
                        - Declares a benchmark: a function that takes the
                          runner's timing object `golden::Bencher& timer`.
    TC_SHOULD_PANIC(name) { ... }
    TC_SHOULD_PANIC_WITH(name, "text") { ... }
                        - Declares a test that passes only if its code fails
                          (a failed check included). With a text, the failure
                          message must also contain that text.
    TC_IGNORE(name) { ... }
    TC_IGNORE_WITH(name, "reason") { ... }
                        - Declares a test that is skipped in normal runs and
                          reported as ignored; --ignored or --include-ignored
                          runs it.
)";
}

}  // namespace golden::test_support
