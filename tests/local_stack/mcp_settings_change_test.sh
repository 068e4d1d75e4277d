#!/usr/bin/env bash
# A running MCP server of the local stack counts what another process changed in its
# settings from its next call on: a sign-out (the local settings file replaced without the
# access token) refuses the next call, and signing in again lets the one after through.
#   mcp_settings_change_test.sh <source tree> <directory of the built local stack>
set -euo pipefail
source_tree=$1 built=$2
base=$(mktemp -d "$built/mcp-settings-change-test.XXXXXX")
state=$base/state
fail() { echo "FAILED: $*"; cat "$base/err" 2>/dev/null; exit 1; }
cleanup() {
  local holder=
  [ -e "$state/kept" ] && read -r holder _ <"$state/kept" && kill -TERM "$holder" 2>/dev/null || true
  [ -z "${MCP_PID:-}" ] || kill -TERM "$MCP_PID" 2>/dev/null || true
  rm -rf "$base"
}
trap cleanup EXIT
mkdir -m 0700 "$state"
export QUILLON_LOCAL_STACK_BIN=$built QUILLON_STACK_STATE=$state

coproc MCP { timeout 120 "$source_tree/tests/local_stack/run" 2>"$base/err"; }
reply=
ask() {
  printf '%s\n' "$1" >&"${MCP[1]}"
  IFS= read -r -t 60 reply <&"${MCP[0]}" || fail "no answer to $1"
}
info='{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"devices.info","arguments":{"device":"demo"}}}'
ask '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'
ask "$info"
[[ $reply == *'"isError":false'* ]] || fail "signed in: $reply"

settings=$(find "$state/home" -name '*_local.toml' -print -quit)
[ -n "$settings" ] && grep -q access_token "$settings" || fail "no access token in the local settings"
cp "$settings" "$base/signed-in"
# As the app writes it: a new file moved over the old one.
grep -v access_token "$base/signed-in" >"$settings.new" || true
mv "$settings.new" "$settings"
ask "$info"
[[ $reply == *'"isError":true'* && $reply == *'sign in to Quillon first'* ]] || fail "signed out: $reply"

cp "$base/signed-in" "$settings.new"
mv "$settings.new" "$settings"
ask "$info"
[[ $reply == *'"isError":false'* ]] || fail "signed in again: $reply"
echo "passed"
