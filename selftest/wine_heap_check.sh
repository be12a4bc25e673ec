#!/usr/bin/env bash
# Whole runs of the Windows programs under Wine's heap checking, which fills
# freed memory and warns when a freed or foreign block is used: runs that start
# and end many case threads (several workers, all nine cases, a fail-fast end
# that abandons workers whose tools sleep, case threads of a case that fail)
# and a Ctrl-C on a console of its own. A run fails the test when Wine reports a
# heap warning or error, or an unhandled fault, when its status is not the one
# expected, or when it does not end in time (a hang at exit). First of all, the
# check must see the fault it is there for: a program whose thread-local
# destructors run in freed memory, as this toolchain's threads do
# (fixtures/windows/thread_local_fault.cpp).
#   wine_heap_check.sh WINE BUILD_DIR
# WINEPREFIX and TMPDIR come from the test preset; the runs share the tests'
# Wine server (wine_server.sh).
set -uo pipefail

wine="$1"
build="$2"
programs="$build/selftest"
# What Wine reports: only the heap's warnings and errors and unhandled faults.
export WINEDEBUG="-all,warn+heap,err+heap,err+seh"
limit=120

windows_path() { echo "Z:$1"; }

"$(dirname "$0")/wine_server.sh" start || exit 1
work="$(mktemp -d "${TMPDIR:-/tmp}/heap_check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# What Wine reported of misuse of the heap and of faults in a run's standard
# error.
problems_in() { grep -E ':heap:|err:seh|[Uu]nhandled (page fault|exception)' "$1"; }

failures=0
# run NAME EXPECTED_STATUS ENV... -- PROGRAM ARGS...; EXPECTED_STATUS "any"
# accepts every status but the hang's.
run() {
  local name="$1" expected="$2"
  shift 2
  local env=()
  while [[ "$1" != -- ]]; do
    env+=("$1")
    shift
  done
  shift
  local err="$work/$name.err"
  local start=$SECONDS status=0
  env "${env[@]}" timeout -k 10 "$limit" "$wine" "$@" >"$work/$name.out" 2>"$err" </dev/null || status=$?
  local problems failed=0
  problems="$(problems_in "$err")"
  if [[ -n "$problems" ]]; then
    echo "FAILED $name: Wine reported misuse of the heap or a fault:"
    echo "$problems" | head -n 20
    failed=1
  fi
  if ((status == 124)); then
    echo "FAILED $name: did not end within $limit s (a hang)"
    failed=1
  elif [[ "$expected" != any && "$status" != "$expected" ]]; then
    echo "FAILED $name: status $status, expected $expected; its standard error:"
    head -n 20 "$err"
    failed=1
  fi
  if ((failed)); then
    failures=$((failures + 1))
  else
    echo "ok $name (status $status, $((SECONDS - start)) s)"
  fi
}

# The fault the check exists for, which must show.
status=0
timeout -k 10 "$limit" "$wine" "$programs/thread_local_fault.exe" >"$work/fault.out" 2>"$work/fault.err" </dev/null ||
  status=$?
if [[ -z "$(problems_in "$work/fault.err")" ]]; then
  echo "FAILED the check itself: a program whose thread-local destructors run in freed memory (status $status)" \
       "showed no heap warning, so the runs below would not show one either; its standard error:"
  head -n 20 "$work/fault.err"
  failures=$((failures + 1))
else
  echo "ok the check sees destructors of thread-locals run in freed memory (status $status)"
fi

golden="$build/golden_quorl.exe"
tool="$(windows_path "$build/quorl.exe")"
broken="$(windows_path "$programs/broken_quorl.exe")"

run several_workers 0 QUORL_BINARY="$tool" -- "$golden" --skip deliver --test-threads 4
run nine_workers 101 QUORL_BINARY="$tool" -- "$golden" --test-threads 9
run fail_fast_abandons_workers 101 QUORL_BINARY="$broken" REAL_QUORL="$tool" BROKEN_QUORL=setup_fails_others_sleep \
  GOLDEN_UNSTABLE=1 -- "$golden" -Z unstable-options --fail-fast --test-threads 4 --skip deliver
run failing_case_threads any -- "$programs/failure_probe.exe" three-threads
mkdir -p "$work/break"
run ctrl_c any -- "$programs/platform_probe.exe" console-break "$(windows_path "$work/break")"

if ((failures)); then
  echo "$failures of the heap-checked runs failed"
  exit 1
fi
echo "every heap-checked run ended without a heap warning or a fault"
