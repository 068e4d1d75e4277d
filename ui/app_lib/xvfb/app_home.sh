# Sourced by the checks here: xdotool or a skip, and a fresh HOME (removed at the end) with
# the app's system root and automation state below it; helpers for the look and windows.
command -v xdotool >/dev/null || { echo "no xdotool" >&2; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home QUILLON_SYSTEM_ROOT=$home/sys QUILLON_AUTOMATION_HOME=$home/automation
mkdir -p "$QUILLON_SYSTEM_ROOT"
local_options="$home/Library/Preferences/com.ombrelt.Quillon/Quillon_local.toml"
# The look of the next start; the app keeps the file's other values.
set_look() {
  mkdir -p "$(dirname "$local_options")"
  [ -f "$local_options" ] || printf '[options]\n' >"$local_options"
  sed -i '/^vqk-classic-ui = /d' "$local_options"
  [ "$1" = classic ] && sed -i "s/^\[options\]$/[options]\nvqk-classic-ui = 'Y'/" "$local_options"
  return 0
}
# Bounded: the process maps its window within 20 s.
window_of() {
  local w=""
  for _ in $(seq 200); do
    w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
geometry() { xdotool getwindowgeometry "$1" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p;s/ *Geometry: //p' | paste -sd' '; }
# Bounded: a window state shows within 10 s.
has_state() {
  for _ in $(seq 100); do
    xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2" && return 0
    sleep 0.1
  done
  return 1
}
# Bounded: within 20 s the process $1 shows one window, and only one; printed, or nothing.
only_window() {
  local s
  for _ in $(seq 200); do
    s=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort)
    [ -n "$s" ] && [ "$(echo "$s" | wc -l)" = 1 ] && { echo "$s"; return; }
    sleep 0.1
  done
}
# Bounded: within 20 s the one window the process $1 shows is not $2; printed, or nothing.
other_window() {
  local s
  for _ in $(seq 200); do
    s=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | sort)
    [ -n "$s" ] && [ "$s" != "$2" ] && [ "$(echo "$s" | wc -l)" = 1 ] && { echo "$s"; return; }
    sleep 0.1
  done
}
# SIGTERM ends the process $1 cleanly, else one more failure; one still running 30 s later
# is killed (exit 137).
end_app() {
  kill -TERM "$1"
  (sleep 30 && kill -KILL "$1") >/dev/null 2>&1 &
  local watchdog=$!
  wait "$1"
  local code=$?
  kill "$watchdog" 2>/dev/null
  [ "$code" = 0 ] || { echo "exit $code after SIGTERM" >&2; failures=$((failures + 1)); }
}
# Starts the app $1 on the link $2 (sets pid, main): the main window asks to open the link
# and Enter takes it. Bounded by only_window.
start_on_link() {
  "$1" "$2" >>"$home/log" 2>&1 &
  pid=$!
  main=$(only_window "$pid")
  [ -n "$main" ] || { echo "the main window did not show" >&2; exit 1; }
  sleep 1
  xdotool windowactivate --sync "$main" key --clearmodifiers Return
}
# start_on_link, then the session window shows (sets session). Bounded by other_window.
open_link_session() {
  start_on_link "$1" "$2"
  session=$(other_window "$pid" "$main")
  [ -n "$session" ] || { echo "no session window: shown $(xdotool search --onlyvisible --pid "$pid" | paste -sd,)" >&2; kill "$pid"; exit 1; }
}
