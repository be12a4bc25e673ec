#!/usr/bin/env bash
# The checks of wine_test.sh, which runs every Windows test program under Wine,
# each where it must fail a test:
# - a program that stalls in the system's end of the process, once its other
#   threads are stopped, is ended with the exit watch's message and status
#   (the watch inside it is stopped with its threads);
# - a program whose output a process it left running still holds fails,
#   naming that process, which is ended;
# - a program that ends as it should keeps its status and output.
#   wine_test_check.sh LOADER BUILD_DIR
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
loader="$1"
build="$2"
unit_tests="$build/selftest/unit_tests.exe"
probe="$build/selftest/platform_probe.exe"
passed="[  PASSED  ] 1 test."
stalled_message="exit watch: the tests are done, but the program did not end within its limit (stalled at its exit)"

work="$(mktemp -d "${TMPDIR:-/tmp}/wine_test_check.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0

# run NAME 'VARIABLE=VALUE...' PROGRAM ARGUMENT...: the wrapped run's status,
# standard output and standard error in $work/NAME.{status,out,err}.
run() {
  local name="$1" variables="$2"
  shift 2
  local status=0
  # shellcheck disable=SC2086 # one word a variable
  env $variables bash "$here/wine_test.sh" "$loader" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null ||
    status=$?
  echo "$status" >"$work/$name.status"
}

# expect NAME WHAT CONDITION...: fails the check, saying WHAT, unless CONDITION holds.
expect() {
  local name="$1" what="$2"
  shift 2
  if ! "$@"; then
    echo "FAILED $name: $what (status $(cat "$work/$name.status"))"
    sed 's/^/  out: /' "$work/$name.out" | tail -n 5
    sed 's/^/  err: /' "$work/$name.err" | tail -n 10
    failures=$((failures + 1))
  fi
}
status_is() { [[ "$(cat "$work/$1.status")" == "$2" ]]; }
out_has() { grep -qF -- "$2" "$work/$1.out"; }
err_is() { [[ "$(cat "$work/$1.err")" == "$2" ]]; }
err_has() { grep -qF -- "$2" "$work/$1.err"; }

run clean "" "$unit_tests" --gtest_filter=TestMain.SkipsWhenAsked
expect clean "a program that ends cleanly passes as it is" status_is clean 0
expect clean "its output reaches the test" out_has clean "$passed"
expect clean "nothing is added" err_is clean ""

run detach "GOLDEN_TEST_STALL_AT_EXIT=detach GOLDEN_TEST_EXIT_SECONDS=2" "$unit_tests" \
  --gtest_filter=TestMain.SkipsWhenAsked
expect detach "a stall in the system's end of the process ends with the watch's status" status_is detach 87
expect detach "its tests passed" out_has detach "$passed"
expect detach "the watch says why" err_is detach "$stalled_message"

run held "GOLDEN_WINE_TEST_GRACE_SECONDS=2" "$probe" leave-output-held "Z:$work/linger"
expect held "output held after the program's end fails the test" status_is held 1
expect held "the holder is named" err_has held "linger Z:$work/linger"
# The holder is ended with the program's session.
holders="$(sed -n 's/^  pid \([0-9]*\) .*linger.*/\1/p' "$work/held.err")"
for pid in $holders; do
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  expect held "the holder $pid is ended" eval "! kill -0 $pid 2>/dev/null"
done

if ((failures)); then
  echo "$failures of the checks of wine_test.sh failed"
  exit 1
fi
echo "every check of wine_test.sh failed where it must and passed where it must"
