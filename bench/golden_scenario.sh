#!/usr/bin/env bash
# One of the nine golden scenarios of quorl as a CTest test runs it: an isolated
# home with the agent host's settings, the tool with the five variables, and the
# same checks against the golden files. Usage: golden_scenario.sh ROOT NAME
set -u
root=$1
name=$2
tool="$root/target/debug/quorl.exe"
golden="$root/tests/golden/quorl"

work=$(mktemp -d "${TMPDIR:-/tmp}/.tmpXXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
home="$work/home"
out="$work/out"
err="$work/err"
mkdir -p "$home/.claude"
printf '{"env":{"QUORL":"%s","LIVE":"%s live"},"hooks":{}}' "$tool" "$tool" >"$home/.claude/settings.json"
export HOME="$home" USERPROFILE="$home" VQM_HOME="$home/.vqm" QUORL="$tool" LIVE="$tool live"

fail() {
  echo "$name: $*" >&2
  exit 1
}
run() {
  "$tool" "$@" >"$out" 2>"$err" </dev/null
  code=$?
}
pipeline() {
  bash -c "$1" >"$out" 2>"$err" </dev/null
  code=$?
}
check_code() {
  local expected
  expected=$(tr -d '[:space:]' <"$golden/$1.exitcode")
  [ "$code" = "$expected" ] || fail "exit code mismatch: $code, expected $expected"
}
check_err() {
  grep -qF -- "$1" "$err" || fail "stderr should contain '$1'"
}

case $name in
  list_empty)
    run list
    check_code list_empty
    cmp -s "$out" "$golden/list_empty.stdout" || fail "stdout differs from the golden file"
    check_err "No quorls."
    ;;
  unknown_cmd)
    run foobar
    check_code unknown_cmd
    check_err foobar
    check_err "Usage:"
    ;;
  stop_nonexistent)
    run stop nosuchid
    check_code stop_nonexistent
    check_err STOPPED:nosuchid
    ;;
  cleanup_session_empty)
    run cleanup-session
    check_code cleanup_session_empty
    ;;
  session_resume_empty)
    run session-resume
    check_code session_resume_empty
    ;;
  setup)
    run setup testid
    check_code setup
    check_err READY:testid
    [ -e "$home/.vqm/quorlery/testid/ready" ] || fail "no ready entry"
    ;;
  deliver)
    run setup recvr
    pipeline "echo 'hello world' | '$tool' deliver recvr senderid"
    check_code deliver
    check_err SENT:recvr
    run stop recvr
    ;;
  deliver_no_target)
    pipeline "echo 'msg' | '$tool' deliver nosuchid fromid"
    check_code deliver_no_target
    check_err NO_PERCH:nosuchid
    ;;
  stop_all)
    run stop --all
    check_code stop_all
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
