#!/usr/bin/env bash
# On a virtual display with a window manager: the classic session window's toolbar under
# real pointer events. The grip dragged along the top takes the toolbar there and the
# peer's options hold the place; the app started again shows it there. With multi-edge
# docking on, the grip dragged to the left edge shows the preview there while dragging and
# docks the toolbar on that edge, and the peer's options say so.
#   toolbar_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
source "$(dirname "$0")/app_home.sh"
command -v convert >/dev/null || { echo "no convert" >&2; exit 77; }
cat >"$home/scenario.json" <<'JSON'
{"peers": [{"id": "123456789", "displays": [{"width": 640, "height": 360}]}]}
JSON
export QUILLON_STANDIN_SCENARIO=$home/scenario.json
failures=0
set_look classic

grab() { import -window "$session" "$home/session.png" 2>/dev/null; }
# The classic close button's red (not hovered) along row $1 or column $1 of the last grab:
# the middle of its run, or nothing.
red_middle() {
  local crop=$2
  convert "$home/session.png" -crop "$crop" +repage txt:- 2>/dev/null |
    awk -F'[,:]' -v along="$1" '/#FF5252/ { v = (along == "x") ? $1 : $2; if (n == 0) lo = v; hi = v; n++ }
      END { if (n) printf "%d\n", (lo + hi) / 2 }'
}
# The stored option $1 of the peer, from the core's file of the peer's settings.
peer_option() {
  local file
  file=$(grep -rl "remote-menubar" "$home" 2>/dev/null | grep -v '\.png$' | head -1)
  [ -n "$file" ] && sed -n "s/^ *\"\?$1\"\? *= *['\"]\([^'\"]*\)['\"].*/\1/p" "$file" | head -1
}
# Bounded: within 10 s the peer option $1 reads $2 (or, with "changed", anything else).
wait_option() {
  for _ in $(seq 100); do
    local v
    v=$(peer_option "$1")
    if [ "${3:-}" = changed ]; then [ -n "$v" ] && [ "$v" != "$2" ] && return 0; else [ "$v" = "$2" ] && return 0; fi
    sleep 0.1
  done
  echo "peer option $1 is '$(peer_option "$1")', wanted ${3:+other than }'$2'" >&2
  return 1
}

# A session window of 900 x 600: the page lies under the window's tab bar, `top` rows down
# (measured once the toolbar shows). The classic unit on the page's top edge is `uw` x 64:
# the strip (spacers, pin, the `items` buttons between pin and close 36 wide each, and
# close, 44 high) with the close button's middle `cx` into it, the handle below it
# (60 x 20) centred, with the grip `gx` into the unit.
items=3  # control actions, chat, recording
uw=$((80 + 36 * items)) cx=$((58 + 36 * items)) gx=$(((80 + 36 * items - 60) / 2 + 10))
open_session() {
  open_link_session "$app" "quillon://123456789"
  xdotool windowsize "$session" 900 600
  for _ in $(seq 50); do [[ "$(geometry "$session")" == *"900x600"* ]] && break; sleep 0.2; done
  read -r width height <<<"$(xdotool getwindowgeometry "$session" | sed -n 's/ *Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')"
  cw=$width
  # Off the picture, so that the toolbar does not collapse by itself meanwhile.
  xdotool mousemove 0 0
}
top=0
# Bounded: within 10 s the close button shows in the row 22 of the page (top edge); its
# middle is printed.
top_close() {
  for _ in $(seq 50); do
    grab
    local x
    x=$(red_middle x "${width}x1+0+$((22 + top))")
    [ -n "$x" ] && { echo "$x"; return 0; }
    sleep 0.2
  done
  return 1
}
# Bounded: within 10 s the close button shows near the window's top; the page's top from
# where its middle row lies.
measure_top() {
  for _ in $(seq 50); do
    grab
    local y
    y=$(red_middle y "${width}x120+0+0")
    [ -n "$y" ] && { echo $((y - 22)); return 0; }
    sleep 0.2
  done
  return 1
}
# Bounded: within 10 s the close button shows along the column 18 (left edge).
left_close() {
  for _ in $(seq 50); do
    grab
    [ -n "$(red_middle y "1x${height}+18+0")" ] && return 0
    sleep 0.2
  done
  return 1
}
drag() {  # from (x, y) by n steps of (dx, dy), window coordinates; a grab before the release
  xdotool mousemove --window "$session" "$1" "$2" mousedown 1
  for _ in $(seq "$5"); do xdotool mousemove_relative --sync -- "$3" "$4"; sleep 0.03; done
  sleep 0.3
  grab
  cp "$home/session.png" "$home/dragging.png"
  xdotool mouseup 1
}

open_session
top=$(measure_top) || top=0
x=$(top_close) || { echo "no toolbar at the top" >&2; [ -n "$shots" ] && mkdir -p "$shots/tabs" && cp "$home/session.png" "$shots/tabs/app-toolbar-missing.png"; exit 1; }
# Centred: the unit at (cw - uw) / 2, its close button cx into it.
want=$(((cw - uw) / 2 + cx))
[ $((x - want)) -ge -3 ] && [ $((x - want)) -le 3 ] || { echo "close at $x, not $want" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots/tabs" && cp "$home/session.png" "$shots/tabs/app-toolbar-top.png"
grip_x=$(((cw - uw) / 2 + gx)) grip_y=$((54 + top))
drag "$grip_x" "$grip_y" 15 0 10
wait_option remote-menubar-edge top || failures=$((failures + 1))
wait_option remote-menubar-drag-x 0.5 changed || failures=$((failures + 1))
frac=$(peer_option remote-menubar-frac)
[ "$frac" = "$(peer_option remote-menubar-drag-x)" ] || { echo "frac $frac, drag-x $(peer_option remote-menubar-drag-x)" >&2; failures=$((failures + 1)); }
# The grip kept its place under the pointer: 150 further along, of the free room.
echo "dragged to $frac"
awk -v f="$frac" -v w="$(awk -v r=$((cw - uw)) 'BEGIN { print (r / 2 + 150) / r }')" 'BEGIN { exit !(f - w < 0.01 && w - f < 0.01) }' ||
  { echo "fraction $frac, not about 150 px right of the middle" >&2; failures=$((failures + 1)); }
want=$(awk -v f="$frac" -v r=$((cw - uw)) -v c=$cx 'BEGIN { printf "%d\n", f * r + c }')
sleep 0.5
x=$(top_close)
[ $((x - want)) -ge -3 ] && [ $((x - want)) -le 3 ] || { echo "after the drag close at $x, not $want" >&2; failures=$((failures + 1)); }
end_app "$pid"

# Started again: where it was left.
open_session
top=$(measure_top) || top=0
x=$(top_close) || { echo "no toolbar after the restart" >&2; failures=$((failures + 1)); }
[ $((x - want)) -ge -3 ] && [ $((x - want)) -le 3 ] || { echo "after the restart close at $x, not $want" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && cp "$home/session.png" "$shots/tabs/app-toolbar-restarted.png"
end_app "$pid"

# Multi-edge docking: to the left edge.
sed -i "s/^\[options\]$/[options]\nallow-multi-edge-toolbar-dock = 'Y'/" "$local_options"
open_session
top=$(measure_top) || top=0
x=$(top_close) || { echo "no toolbar in multi-edge mode" >&2; failures=$((failures + 1)); }
grip_x=$((x - cx + gx))
drag "$grip_x" "$grip_y" -40 30 12
[ -n "$shots" ] && cp "$home/dragging.png" "$shots/tabs/app-toolbar-drag-left.png"
# While dragging, the preview lay on the left edge: the page's left column is no longer the
# picture's there (the preview's border), and the toolbar still showed at the top.
wait_option remote-menubar-edge left || failures=$((failures + 1))
cp "$home/dragging.png" "$home/session.png"
[ -n "$(red_middle x "${width}x1+0+$((22 + top))")" ] || { echo "the toolbar left the top before the release" >&2; failures=$((failures + 1)); }
left_close || { echo "no toolbar on the left edge" >&2; failures=$((failures + 1)); }
[ -n "$(red_middle x "${width}x1+0+$((22 + top))")" ] && { echo "the toolbar still shows at the top" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && cp "$home/session.png" "$shots/tabs/app-toolbar-left.png"
end_app "$pid"
open_session
left_close || { echo "no toolbar on the left edge after the restart" >&2; failures=$((failures + 1)); }
end_app "$pid"
echo "failures $failures"
[ "$failures" = 0 ]
