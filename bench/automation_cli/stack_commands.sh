#!/usr/bin/env bash
# Runs quillon-cli commands against the local stack it was started in (tests/local_stack/run
# with QUILLON_STACK_COMMAND): one command per line of standard input, its words separated
# by tabs. Prints "ready" first, then for each command "<exit status> <wall time in ns>",
# and on a failure its last line of standard error.
set -u
echo ready
while IFS=$'\t' read -r -a words; do
  start=$EPOCHREALTIME
  err=$("$QUILLON_CLI" "${words[@]}" 2>&1 >/dev/null </dev/null)
  status=$?
  end=$EPOCHREALTIME
  ns=$(( (10#${end/./} - 10#${start/./}) * 1000 ))
  if [ "$status" -eq 0 ]; then
    echo "$status $ns"
  else
    echo "$status $ns $(printf '%s\n' "$err" | tail -n 1)"
  fi
done
