#!/usr/bin/env bash
# The app's setup check inside the local stack: a directory laid out as the app's (the
# check program and the stack's quillon-cli side by side, as the app ships with the tool
# beside it), the check program started through tests/local_stack/run in the tool's
# place, with that directory as the file tools' local directory.
#   app_setup_check_test.sh <source tree> <directory of the built local stack> <check program>
set -euo pipefail
source_tree=$1 bin=$2 check=$3
dir=$(mktemp -d /tmp/quillon-app-dir.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$bin/quillon-cli" "$check" "$dir/"
QUILLON_LOCAL_STACK_BIN=$bin QUILLON_STACK_CLIENT_ROOT=$dir \
  QUILLON_STACK_COMMAND="$dir/${check##*/}" "$source_tree/tests/local_stack/run" --gtest_color=no
