#!/bin/sh
# Runs one node client test; skips (status 77) with the reason when node or the pinned
# packages (scripts/install-deps installs them) are missing.
#   run_node_test.sh <script> <min node major> <args...>
script=$1; min_major=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed (scripts/install-deps installs it)"; exit 77
fi
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "skipped: tests/mcp/node_modules is missing (scripts/install-deps runs npm ci there)"; exit 77
fi
major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt "$min_major" ]; then
  echo "skipped: node $major is older than $min_major"; exit 77
fi
case "${1:-}" in
  */local_stack/run)
    if ! unshare --user --map-root-user --net --mount true 2>/dev/null; then
      echo "skipped: this machine does not allow user namespaces (the local stack needs them)"; exit 77
    fi ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
node "$here/$script" "$@" "$scratch"
