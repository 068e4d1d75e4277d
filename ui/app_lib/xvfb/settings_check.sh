#!/usr/bin/env bash
# On a virtual display with a window manager: a HOME in which the settings folder cannot be
# made stops quillon-app with a message box (exit 1 once it is closed), and a settings folder
# that cannot be written is said in a message box after which the main window maps; each
# names the folder.
#   settings_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
source "$(dirname "$0")/app_home.sh"
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }
# Bounded: within 20 s the process $1 shows a window named $2; printed, or nothing.
named_window() {
  local w=""
  for _ in $(seq 200); do
    w=$(xdotool search --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
shoot() { sleep 0.5; [ -n "$shots" ] && mkdir -p "$shots/settings" && import -window root "$shots/settings/$1.png" 2>/dev/null; return 0; }
# Bounded: the process $1 ends within 20 s; its status in $code ("running" if it did not).
end_of() {
  code=running
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; code=$?; return; }
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
}

# HOME is a file: nothing can be made below it.
printf 'not a folder\n' >"$home/home-file"
HOME=$home/home-file "$app" 2>"$home/err1" &
pid=$!
w=$(named_window "$pid" "Quillon cannot start")
if [ -z "$w" ]; then
  fail "no message box for a HOME that cannot hold the settings"
  kill "$pid" 2>/dev/null
else
  shoot cannot-start
  xdotool windowactivate --sync "$w" key Return
fi
end_of "$pid"
[ "$code" = 1 ] || fail "exit $code, not 1, for a HOME that cannot hold the settings"
grep -q "$home/home-file/Library/Preferences/com.ombrelt.Quillon" "$home/err1" || fail "the error names no folder: $(cat "$home/err1")"

# The settings folder is there (with the instance folder of an earlier run) but not
# writable; as root, whom no mode stops, the app runs as nobody.
user_home=$home/user
settings=$user_home/Library/Preferences/com.ombrelt.Quillon
mkdir -p "$settings/instances" "$user_home/sys"
as_user=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups -- test -x "$app"; then
    chmod 0711 "$home"
    chown -R 65534:65534 "$user_home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  else
    echo "skipped the unwritable settings folder: the app cannot run as nobody here" >&2
    exit $((failures > 0))
  fi
fi
chmod 0700 "$settings/instances"
chmod 0500 "$settings"
HOME=$user_home QUILLON_SYSTEM_ROOT=$user_home/sys QUILLON_AUTOMATION_HOME=$user_home/automation \
  "${as_user[@]}" "$app" 2>"$home/err2" &
pid=$!
w=$(named_window "$pid" "Settings are not saved")
if [ -z "$w" ]; then
  fail "no message box for a settings folder that cannot be written"
else
  shoot not-saved
  xdotool windowactivate --sync "$w" key Return
  main=$(named_window "$pid" "Quillon")
  [ -n "$main" ] || fail "no main window after the message"
fi
grep -q "$settings" "$home/err2" || fail "the warning names no folder: $(cat "$home/err2")"
kill -TERM "$pid" 2>/dev/null
end_of "$pid"
[ "$code" = 0 ] || fail "exit $code after SIGTERM"
chmod 0700 "$settings"
exit $((failures > 0))
