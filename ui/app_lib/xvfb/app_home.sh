# Sourced by the checks here: xdotool or a skip, and a fresh HOME (removed at the end) with
# the app's system root and automation state below it.
command -v xdotool >/dev/null || { echo "no xdotool" >&2; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home QUILLON_SYSTEM_ROOT=$home/sys QUILLON_AUTOMATION_HOME=$home/automation
mkdir -p "$QUILLON_SYSTEM_ROOT"
