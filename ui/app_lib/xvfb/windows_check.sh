#!/usr/bin/env bash
# On a virtual display with a window manager: quillon-app and --install each map a window,
# --cm without clients ends by itself with 0; the main window, moved and resized, opens
# with that geometry at three restarts.
# In the classic look its close button ends the app; in the product look it hides the
# window, the app goes on and a second start shows it again.
#   windows_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
source "$(dirname "$0")/app_home.sh"
failures=0
pid=""
set_look classic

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

start --install
w=$(window_of "$pid")
[ -n "$w" ] || { echo "--install mapped no window" >&2; failures=$((failures + 1)); }
stop

# Bounded: thirteen empty ticks of 500 ms, well within 60 s.
start --cm
code=""
for _ in $(seq 600); do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; code=$?; break; }
  sleep 0.1
done
[ "$code" = 0 ] || { echo "--cm without clients: exit '$code'" >&2; failures=$((failures + 1)); kill -TERM "$pid" 2>/dev/null; wait "$pid"; }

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

visible() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$1" && return 0
    sleep 0.1
  done
  return 1
}

# A second start raises the minimised main window, and ends with 0.
start
w=$(window_of "$pid")
before=$(geometry "$w")
xdotool windowminimize --sync "$w"
"$app" >>"$home/log" 2>&1 || { echo "second start failed" >&2; failures=$((failures + 1)); }
# Bounded: the window manager's restore animation ends where the window was, within 10 s.
placed() {
  for _ in $(seq 100); do
    [ "$(geometry "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
visible "$w" && placed "$w" "$before" && ! xprop -id "$w" _NET_WM_STATE | grep -q HIDDEN ||
  { echo "not raised: $(geometry "$w")" >&2; failures=$((failures + 1)); }

# Maximised, it opens maximised again.
# A double click on the middle of the title bar. xdotool's position counts the frame's
# top edge once more than the client's place on the screen.
pos=$(xdotool getwindowgeometry "$w" | sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r px py <<<"$pos"
top=$(xprop -id "$w" _NET_FRAME_EXTENTS | sed -n 's/.* = [0-9]*, [0-9]*, \([0-9]*\),.*/\1/p')
xdotool mousemove $((px + 100)) $((py - top - top / 2)) click --repeat 2 --delay 100 1
has_state "$w" MAXIMIZED_HORZ || { echo "no maximise" >&2; failures=$((failures + 1)); }
stop
start
w=$(window_of "$pid")
has_state "$w" MAXIMIZED_HORZ || { echo "not maximised after restart" >&2; failures=$((failures + 1)); }
# Bounded: the page is drawn (the screen's centre is no longer black) within 10 s.
drawn=""
for _ in $(seq 50); do
  import -window root "$home/max.png"
  [ "$(convert "$home/max.png" -format '%[pixel:p{640,400}]' info:)" != "srgb(0,0,0)" ] && { drawn=1; break; }
  sleep 0.2
done
[ -n "$drawn" ] || { echo "the maximised window shows no page" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && cp "$home/max.png" "$shots/app-main-maximised.png"
stop

# Bounded: Alt+F4 goes to the window manager, which now and then has not given the window
# the focus yet: while the window is still shown and its app runs, the close did not reach
# it and is sent again, at most three times in 15 s.
close_by_keys() {
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || return 0
      xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$1" || return 0
      sleep 0.1
    done
  done
}

# The close button hides the main window; with no window shown the app ends with 0.
start
w=$(window_of "$pid")
close_by_keys "$w"
ended=""
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
if [ -n "$ended" ]; then
  wait "$pid"
  code=$?
  [ "$code" = 0 ] || { echo "closing ended with $code" >&2; failures=$((failures + 1)); }
else
  echo "closing the main window did not end the app" >&2
  failures=$((failures + 1))
  stop
fi

# Product look: the close button hides the main window, the app goes on, and a second
# start shows the window again.
set_look product
start
w=$(window_of "$pid")
[ -n "$w" ] || { echo "product look: main mapped no window" >&2; failures=$((failures + 1)); }
close_by_keys "$w"
hidden=""
for _ in $(seq 100); do
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$w" || { hidden=1; break; }
  sleep 0.1
done
[ -n "$hidden" ] || { echo "product look: closing did not hide the main window" >&2; failures=$((failures + 1)); }
kill -0 "$pid" 2>/dev/null || { echo "product look: closing ended the app" >&2; failures=$((failures + 1)); }
"$app" >>"$home/log" 2>&1 || { echo "product look: second start failed" >&2; failures=$((failures + 1)); }
visible "$w" || { echo "product look: a second start did not show the main window" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && import -window root "$shots/app-product-shown-again.png"
kill -0 "$pid" 2>/dev/null && stop

echo "geometry $want, failures $failures"
[ "$failures" = 0 ]
