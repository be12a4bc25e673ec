#!/usr/bin/env bash
# Runs one Windows test program under Wine: the emulator CTest starts the
# windows configuration's test programs with (selftest/CMakeLists.txt).
#   wine_test.sh LOADER PROGRAM [ARGUMENT...]
# - Wine's server and services run before the program starts
#   (wine_server.sh), with standard streams of their own.
# - The program's standard output and error reach CTest through pipes of this
#   script's own. Once the program has ended, they must end too: a process that
#   still holds them then (Wine's services started by this test, a process the
#   test left running) would hold CTest's pipe for as long as it lives. After a
#   grace (GOLDEN_WINE_TEST_GRACE_SECONDS, default 10) the test fails, naming
#   each such process, and what the program left in its session is ended.
# - The exit watch of the test programs (testing/exit_watch.cpp), kept from
#   outside: once the program says its tests are done (GOLDEN_TEST_DONE_FILE),
#   it must end within GOLDEN_TEST_EXIT_SECONDS (default 15), or it is ended
#   with the watch's message and status. From inside, the watch cannot see a
#   stall in the system's end of the process, which stops its thread first.
# - A run that passes its limit (GOLDEN_WINE_TEST_SECONDS, default 60) is ended
#   and fails, saying where the time went.
# The status is the program's, or 1 when this script fails the test. Every test
# program starts here, so the script starts as few processes as it can.
set -uo pipefail

here=.
[[ "${BASH_SOURCE[0]}" == */* ]] && here="${BASH_SOURCE[0]%/*}"
loader="$1"
shift
limit="${GOLDEN_WINE_TEST_SECONDS:-60}"
grace_seconds="${GOLDEN_WINE_TEST_GRACE_SECONDS:-10}"
exit_seconds="${GOLDEN_TEST_EXIT_SECONDS:-15}"
# What testing/exit_watch.h says and ends with.
exit_stalled_message="exit watch: the tests are done, but the program did not end within its limit (stalled at its exit)"
exit_stalled_status=87

# The server wine_server.sh started, when it still runs; else a start.
server=""
{ read -r server <"${TMPDIR:-/tmp}/.wine_server.pid"; } 2>/dev/null
if [[ -z "$server" || ! -d "/proc/$server" ]] || ! { read -r name <"/proc/$server/comm"; } 2>/dev/null ||
  [[ "$name" != wineserver* ]]; then
  "$here/wine_server.sh" start || exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/wine_test.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
mkfifo "$work/out" "$work/err" "$work/pause"
cat "$work/out" &
out_reader=$!
cat "$work/err" >&2 &
err_reader=$!

microseconds() { echo "${EPOCHREALTIME/./}"; }
started="$(microseconds)"
# The seconds since the start, to a tenth.
seconds_since_start() {
  local tenths=$((($(microseconds) - started) / 100000))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# Every process with an open descriptor on the two pipes, but the readers: pid
# and command line.
holders() {
  local fd pid
  find /proc/[0-9]*/fd -maxdepth 1 \( -lname "$work/out" -o -lname "$work/err" \) 2>/dev/null |
    while read -r fd; do
      pid="${fd#/proc/}"
      pid="${pid%%/*}"
      if [[ "$pid" != "$out_reader" && "$pid" != "$err_reader" ]]; then
        echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
      fi
    done | sort -u -n
}

# The program in a session of its own, so that what it leaves can be ended
# with it. The Windows program writes the file in the form it knows (Z: is the
# host's root).
GOLDEN_TEST_DONE_FILE="Z:$work/done" setsid "$loader" "$@" >"$work/out" 2>"$work/err" &
program=$!

# The watch: the limit of the run, the exit watch, and once the program has
# ended, the grace for its output. What it finds it leaves in files of $work;
# it ends the program's session, and the readers when their pipes stay held.
# It waits on a pipe that nothing writes to (a pause that needs no process).
(
  exec </dev/null >/dev/null 2>&1 3<>"$work/pause"
  pause() { read -r -t "$1" -u 3; }
  done_at=""
  ended=""
  for ((tenths = 0; ; tenths++)); do
    [[ -d "/proc/$program" ]] || break
    if [[ -z "$ended" ]] && ((tenths >= limit * 10)); then
      ps -o pid=,etimes=,args= -s "$program" >"$work/overtime"
      ended=1
      kill -KILL -- "-$program"
    fi
    if [[ -z "$done_at" && -e "$work/done" ]]; then done_at=$tenths; fi
    if [[ -z "$ended" && -n "$done_at" ]] && ((tenths - done_at >= exit_seconds * 10)); then
      : >"$work/stalled"
      ended=1
      kill -KILL -- "-$program"
    fi
    pause 0.1
  done
  pause "$grace_seconds"
  if [[ -d "/proc/$out_reader" || -d "/proc/$err_reader" ]]; then
    holders >"$work/held"
    kill -KILL -- "-$program"
    kill "$out_reader" "$err_reader"
  fi
) &
watch=$!

status=0
wait "$program" 2>/dev/null || status=$?
program_seconds="$(seconds_since_start)"
wait "$out_reader" "$err_reader"
kill "$watch" 2>/dev/null

if [[ -e "$work/overtime" ]]; then
  {
    echo "wine_test.sh: the test has run for ${limit} s and its program has not ended; where the time went:"
    if [[ -e "$work/done" ]]; then
      echo "  its tests were done, but it did not end (its exit watch allows ${exit_seconds} s);"
    else
      echo "  its tests were not done (the last lines of its output say which test ran);"
    fi
    echo "  the processes of the test, with the seconds each had run:"
    sed 's/^/    /' "$work/overtime"
  } >&2
  status=1
elif [[ -e "$work/stalled" ]]; then
  echo "$exit_stalled_message" >&2
  status=$exit_stalled_status
fi
if [[ -e "$work/held" ]]; then
  {
    echo "wine_test.sh: the program ended after ${program_seconds} s; ${grace_seconds} s later its output was still held by:"
    sed 's/^/  pid /' "$work/held"
    echo "  Wine's own programs among them (C:\\windows\\system32\\...) mean that this test started Wine's server:" \
         "it must run before the tests (selftest/wine_server.sh)."
  } >&2
  status=1
fi
exit "$status"
