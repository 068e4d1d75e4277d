#!/usr/bin/env bash
# tests/local_stack/run trusts a kept state only when it is the caller's own: a state
# directory of another user or one others may write is refused, a link planted among its
# files is never written through, and a record naming another user's processes is neither
# entered nor ended (a fresh stack starts). Nothing is written outside the state.
#   kept_state_trust_test.sh <source tree> <directory of the built local stack>
set -euo pipefail
source_tree=$1 built=$2
((EUID == 0)) || { echo "SKIPPED: another user's directory and processes need root"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIPPED: setpriv missing"; exit 77; }
base=$(mktemp -d "$built/kept-state-trust-test.XXXXXX")
fail() { echo "FAILED: $*"; cat "$base/err" 2>/dev/null; exit 1; }
foreign=
cleanup() {
  [ -z "$foreign" ] || kill -KILL "$foreign" 2>/dev/null || true
  local state holder
  for state in "$base"/*/; do
    [ -f "$state/kept" ] || continue
    read -r holder _ <"$state/kept" || continue
    [ "$(stat -c %u "/proc/$holder" 2>/dev/null)" = 0 ] && kill -TERM "$holder" 2>/dev/null || true
  done
  rm -rf "$base"
}
trap cleanup EXIT
export QUILLON_LOCAL_STACK_BIN=$built
# A file outside every state that nothing may write.
victim=$base/victim
chmod 0755 "$base"
printf 'untouched\n' >"$victim"

# One short run: the devices tool through the stack's quillon-cli; its status.
run() {  # state
  QUILLON_STACK_STATE=$1 timeout 120 "$source_tree/tests/local_stack/run" devices \
    </dev/null >"$base/out" 2>"$base/err"
}

# Refused at once, with the reason, and nothing written.
state=$base/foreign
mkdir -m 0700 "$state"
chown 65534 "$state"
run "$state" && fail "a state of another user was used"
grep -q "belongs to another user" "$base/err" || fail "no reason given: $(cat "$base/err")"
[ -z "$(ls -A "$state")" ] || fail "the refused state was written: $(ls -A "$state")"

state=$base/shared
mkdir "$state"
chmod 0777 "$state"
run "$state" && fail "a state others may write was used"
grep -q "may be written by other users" "$base/err" || fail "no reason given: $(cat "$base/err")"
[ -z "$(ls -A "$state")" ] || fail "the refused state was written: $(ls -A "$state")"

# A link planted among the state's files, to a file outside it: refused, not followed.
state=$base/linked
mkdir -m 0700 "$state"
for f in joined clients.lock kept; do
  ln -s "$victim" "$state/$f"
  run "$state" && fail "a state with $f linked out was used"
  grep -q "is a symbolic link" "$base/err" || fail "no reason given for $f: $(cat "$base/err")"
  [ "$(cat "$victim")" = untouched ] || fail "the run wrote through $state/$f"
  rm "$state/$f"
done
run "$state" || fail "a run on a state of its own failed: $(cat "$base/err")"

# A record naming another user's processes: not joined, not ended; a fresh stack.
setpriv --reuid=65534 --regid=65534 --clear-groups sleep 300 &
foreign=$!
read -r holder keeper _ <"$state/kept"
net=$(stat -L -c %i "/proc/$foreign/ns/net")
printf '%s %s %s %s %s\nforged\n' "$foreign" "$foreign" "$foreign" "$foreign" "$net" >"$state/kept"
run "$state" || fail "a run after a forged record failed: $(cat "$base/err")"
kill -0 "$foreign" 2>/dev/null || fail "the other user's process was ended"
read -r fresh _ <"$state/kept"
[ "$fresh" != "$foreign" ] || fail "the forged record was kept"
[ "$(stat -c %u "/proc/$fresh")" = 0 ] || fail "the new record names no process of ours"
# The stack the forged record replaced in the file is still this user's to end.
kill -TERM "$holder" 2>/dev/null || true
[ "$(cat "$victim")" = untouched ] || fail "$victim was written"
echo "PASSED"
