#!/usr/bin/env bash
# On a virtual display with a window manager: quillon-app, --cm and --install each map a
# window; the main window, moved and resized, opens with that geometry at three restarts.
#   windows_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
command -v xdotool >/dev/null || { echo "no xdotool" >&2; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home QUILLON_SYSTEM_ROOT=$home/sys QUILLON_AUTOMATION_HOME=$home/automation
mkdir -p "$QUILLON_SYSTEM_ROOT"
failures=0
pid=""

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
start() {
  "$app" "$@" >>"$home/log" 2>&1 &
  pid=$!
}
stop() {
  kill -TERM "$pid"
  wait "$pid"
  local code=$?
  [ "$code" = 0 ] || { echo "exit $code after SIGTERM" >&2; failures=$((failures + 1)); }
}

for args in "--cm" "--install"; do
  start $args
  w=$(window_of "$pid")
  [ -n "$w" ] || { echo "$args mapped no window" >&2; failures=$((failures + 1)); }
  stop
done

start
w=$(window_of "$pid")
[ -n "$w" ] || { echo "main mapped no window" >&2; exit 1; }
xdotool windowsize "$w" 900 600
xdotool windowmove "$w" 200 150
# Bounded: the window manager applies both within 10 s.
for _ in $(seq 100); do
  g=$(geometry "$w")
  [[ "$g" == *"900x600"* ]] && break
  sleep 0.1
done
want=$(geometry "$w")
[ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/app-main-xvfb.png"
stop
for run in 1 2 3; do
  start
  w=$(window_of "$pid")
  got=$([ -n "$w" ] && geometry "$w")
  [ "$got" = "$want" ] || { echo "restart $run: $got, not $want" >&2; failures=$((failures + 1)); }
  stop
done
echo "geometry $want, failures $failures"
[ "$failures" = 0 ]
