#!/usr/bin/env bash
# Wine's server and services for the Windows tests, one for the whole test run:
#   wine_server.sh start   starts them unless they run (cheap when they do)
#   wine_server.sh stop    ends them
# WINEPREFIX and TMPDIR say which server (the test preset's, or those
# scripts/test-all exports); the loader and the server program are found as the
# build finds the loader (Debian's /usr/lib/wine first, then the search path).
#
# Why: the first Wine program of a server starts the server and Wine's services
# (services.exe, winedevice.exe, plugplay.exe, svchost.exe, rpcss.exe), and they
# inherit its standard streams. Started by a test, they would hold that test's
# output pipe until the server ends after the last test, and CTest waits for the
# end of a test's output: the test would take the whole run. Started here, with
# streams of their own, they hold nothing of a test's. The server lingers a
# while after its last program (-p), so that a run cut short leaves no server
# for good; a run ends it at once with `stop`.
set -uo pipefail

linger_seconds=120
keep_desktop_seconds=1800
loader=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[[ -x "$loader" ]] || loader="$(command -v wine64 || command -v wine || true)"
[[ -x "$server" ]] || server="$(command -v wineserver64 || command -v wineserver || true)"
if [[ -z "$loader" || -z "$server" ]]; then
  echo "wine_server.sh: Wine not found (install the wine64 package, scripts/install-deps)" >&2
  exit 1
fi
: "${WINEPREFIX:?wine_server.sh: WINEPREFIX must name the tests prefix}"
: "${TMPDIR:?wine_server.sh: TMPDIR must name the folder of the tests server}"

# Where the running server's process id is kept, for wine_test.sh to see that
# it runs without starting anything.
pid_file="$TMPDIR/.wine_server.pid"

# The process id of the server of WINEPREFIX: a wineserver whose working
# folder (its server folder) lies under TMPDIR.
server_pid() {
  local process name folder
  for process in /proc/[0-9]*; do
    { read -r name <"$process/comm"; } 2>/dev/null || continue
    [[ "$name" == wineserver* ]] || continue
    folder="$(readlink "$process/cwd" 2>/dev/null)"
    if [[ "$folder" == "$TMPDIR"/* ]]; then
      echo "${process#/proc/}"
      return 0
    fi
  done
  return 1
}

case "${1:-}" in
  start)
    # One start at a time: a test that finds the server starting waits until
    # the services run too, so that it is never the server's first program.
    exec 9>>"$TMPDIR/.wine_server.lock"
    flock 9
    # Status 0: this call started the server (it forks into the background and
    # leaves nothing open of ours); 2: one runs already.
    "$server" -p"$linger_seconds" </dev/null >/dev/null 2>&1 9>&-
    status=$?
    if ((status == 0)); then
      "$loader" wineboot </dev/null >/dev/null 2>&1 9>&- || {
        echo "wine_server.sh: wineboot failed in $WINEPREFIX" >&2
        exit 1
      }
      # Wine's desktop (explorer.exe /desktop), which a test's console of its own
      # needs, ends a few seconds after the last window on it, and the next
      # program that needs it starts it again, with that program's streams. A
      # window kept open keeps the desktop that wineboot started for the whole
      # run; for at most half an hour, so that a run cut short leaves nothing
      # behind for good (the server lingers while it is open).
      setsid timeout "$keep_desktop_seconds" "$loader" explorer.exe </dev/null >/dev/null 2>&1 9>&- &
    elif ((status != 2)); then
      echo "wine_server.sh: $server -p$linger_seconds ended with status $status" >&2
      exit 1
    fi
    server_pid >"$pid_file" || rm -f "$pid_file"
    ;;
  stop)
    rm -f "$pid_file"
    "$server" -k </dev/null >/dev/null 2>&1
    # The server is gone once -w (wait) returns; it ends at once when none runs.
    "$server" -w </dev/null >/dev/null 2>&1
    ;;
  *)
    echo "usage: wine_server.sh start|stop" >&2
    exit 2
    ;;
esac
