#!/usr/bin/env bash
# scripts/run from a clone below /tmp whose path has a blank and a parent folder named
# "src", started in that clone (so the file tools' local directory lies below /tmp too):
# the stack must keep what it runs in sight when it covers /tmp, and start at once on a
# built tree. The clone gets this build's three executables and the set-up stamp instead
# of a build of its own.
#   clone_below_tmp_test.sh <source tree> <directory of the built local stack>
set -euo pipefail
source_tree=$1 bin=$2
base=$(mktemp -d /tmp/quillon-clone.XXXXXX)
trap 'rm -rf "$base"' EXIT
clone="$base/a b/src/quillon"
mkdir -p "$clone"
# The working tree as it is, tracked files only (what a clone holds, edits included).
git -C "$source_tree" ls-files -z | (cd "$source_tree" && xargs -0 tar -cf - --no-recursion) |
  tar -xf - -C "$clone"
mkdir -p "$clone/build/tests/local_stack"
cp "$bin/local_stack_doubles" "$bin/local_host_agent" "$bin/quillon-cli" "$clone/build/tests/local_stack/"
sleep 1  # the stamp must be newer than every file copied within this second
: >"$clone/build/.scripts-run-ready"
cd "$clone"
out=$(scripts/run devices 2>"$base/err") || { echo "scripts/run devices failed:"; cat "$base/err"; exit 1; }
echo "$out"
if ! grep -q '"hostname":"demo"' <<<"$out"; then echo "no demo device in: $out"; cat "$base/err"; exit 1; fi
if grep -q 'install-deps\|ninja' "$base/err"; then echo "a warm start set the tree up again:"; cat "$base/err"; exit 1; fi
# The working directory below /tmp is the file tools' local directory.
out=$(scripts/run local '{"action":"state"}' 2>"$base/err") || { cat "$base/err"; exit 1; }
if ! grep -qF "\"client_roots\":[\"$clone\"]" <<<"$out"; then
  echo "the clone is not the local directory: $out"; exit 1
fi
echo "passed"
