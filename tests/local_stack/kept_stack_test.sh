#!/usr/bin/env bash
# tests/local_stack/run with a kept state: a run leaves its stack up and the next one joins
# it (the same doubles answer), a changed executable or an ended stack brings a fresh one,
# and the kept stack ends on SIGTERM or once its state is removed. The executables are
# copies, so that one can be touched; every run and every wait is bounded.
#   kept_stack_test.sh <source tree> <directory of the built local stack>
set -euo pipefail
source_tree=$1 built=$2
base=$(mktemp -d "$built/kept-stack-test.XXXXXX")
state=$base/state bin=$base/bin
fail() { echo "FAILED: $*"; cat "$base/err" 2>/dev/null; exit 1; }
kept_pids() {
  [ -e "$state/kept" ] || fail "no kept stack is recorded in $state"
  read -r holder keeper doubles agent _ device_agent _ <"$state/kept"
  [ -n "$device_agent" ] || fail "the kept stack's record names no device agent"
}
# The pause between looks: a read that times out on a pipe nothing writes to.
exec {never}<> <(:)
gone_within() {  # seconds pid...
  local until=$((SECONDS + $1)) pid; shift
  while ((SECONDS < until)); do
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && { read -rt 0.05 -u "$never" || true; continue 2; }; done
    return 0
  done
  return 1
}
cleanup() {
  if [ -e "$state/kept" ]; then
    kept_pids
    kill -TERM "$holder" 2>/dev/null || true
    gone_within 30 "$holder" "$keeper" "$doubles" "$agent" "$device_agent" ||
      kill -KILL "$holder" "$keeper" "$doubles" "$agent" "$device_agent" 2>/dev/null || true
  fi
  rm -rf "$base"
}
trap cleanup EXIT
mkdir "$bin"
cp "$built/local_stack_doubles" "$built/local_host_agent" "$built/quillon-cli" "$bin/"
export QUILLON_LOCAL_STACK_BIN=$bin QUILLON_STACK_STATE=$state

# One MCP session: initialize, then the devices tool, each answered within 60 s.
session() {
  coproc mcp { timeout 120 "$source_tree/tests/local_stack/run" mcp 2>"$base/err"; }
  local reply
  printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' >&"${mcp[1]}"
  read -rt 60 -u "${mcp[0]}" reply || fail "no answer to initialize"
  [[ $reply == *'"protocolVersion"'* ]] || fail "initialize answered: $reply"
  printf '%s\n' '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"devices.list","arguments":{}}}' >&"${mcp[1]}"
  read -rt 60 -u "${mcp[0]}" reply || fail "no answer to devices.list"
  [[ $reply == *'\"hostname\":\"demo\"'* ]] || fail "devices.list answered: $reply"
  exec {mcp[1]}>&-
  wait "$mcp_PID" || fail "the run ended with $?"
}

session
kept_pids
first=$doubles first_holder=$holder
session
kept_pids
[ "$doubles" = "$first" ] || fail "the second run did not join: doubles $first, then $doubles"
[ "$holder" = "$first_holder" ] || fail "the second run's stack has another first process"

touch "$bin/quillon-cli"
session
kept_pids
[ "$doubles" != "$first" ] || fail "a changed executable kept the old stack"
kill -0 "$first" 2>/dev/null && fail "the old stack's doubles ($first) still run"

# A stack with one member gone is replaced whole: the next run gets a fresh stack, on
# which a job runs to its end. One member at a time (the device's agent is a child of the
# doubles, which do not wait for it: a zombie counts as gone).
for member in agent doubles device_agent; do
  kept_pids
  old=("$holder" "$keeper" "$doubles" "$agent" "$device_agent")
  kill -KILL "${!member}"
  session
  kept_pids
  [ "$doubles" != "${old[2]}" ] || fail "with the $member killed the old stack was joined"
  gone_within 30 "${old[@]}" || fail "with the $member killed the rest of the old stack still runs"
  out=$(timeout 120 "$source_tree/tests/local_stack/run" exec --device demo --command "echo after-$member" \
    </dev/null 2>"$base/err") || fail "a job after the $member was killed failed: $out"
  # The job's record on standard output, its output on standard error.
  [[ $out == *'"status":"succeeded"'* ]] && grep -qx "after-$member" "$base/err" ||
    fail "a job after the $member was killed: $out"
done

kill -TERM "$holder"
gone_within 30 "$holder" "$keeper" "$doubles" "$agent" "$device_agent" || fail "the kept stack outlived SIGTERM by 30 s"

# A removed state ends its stack (it looks every 5 s).
session
kept_pids
rm -rf "$state"
gone_within 30 "$holder" "$keeper" "$doubles" "$agent" || fail "the kept stack outlived its state by 30 s"
echo "passed"
