#!/usr/bin/env bash
# On a virtual display with a window manager, the classic main window's tab bar under real
# pointer events: a press, move and release on its empty part moves the window by about as
# much; a double click there maximises it, another restores it. With "session" the same of
# a session window's bar (the stand-in core's loopback peer), its picture centred under the
# bar before the maximise, maximised and restored, and then a right click on its tab opens
# the tab's menu while a left click does not.
#   tabbar_check.sh <quillon-app> [screenshot dir] [session]
set -uo pipefail
app=$1
shots=${2:-}
which=${3:-main}
source "$(dirname "$0")/app_home.sh"
failures=0
set_look classic

if [ "$which" = session ]; then
  cat >"$home/scenario.json" <<'JSON'
{"peers": [{"id": "123456789", "displays": [{"width": 640, "height": 360}]}]}
JSON
  export QUILLON_STANDIN_SCENARIO=$home/scenario.json
  open_link_session "$app" "quillon://123456789"
  w=$session
else
  "$app" >>"$home/log" 2>&1 &
  pid=$!
  w=$(window_of "$pid")
  [ -n "$w" ] || { echo "main mapped no window" >&2; exit 1; }
fi
xdotool windowsize "$w" 900 600
xdotool windowmove "$w" 200 150
# Bounded: the window manager applies both, and the bar is drawn (its empty middle is no
# longer black), within 10 s.
ready=""
for _ in $(seq 50); do
  if [[ "$(geometry "$w")" == *"900x600"* ]]; then
    import -window "$w" "$home/bar.png" 2>/dev/null
    [ "$(convert "$home/bar.png" -format '%[pixel:p{450,14}]' info: 2>/dev/null)" != "srgb(0,0,0)" ] &&
      { ready=1; break; }
  fi
  sleep 0.2
done
[ -n "$ready" ] || { echo "not placed or not drawn: $(geometry "$w")" >&2; exit 1; }

position() { xdotool getwindowgeometry "$1" | sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'; }
# Bounded: the window's position differs from $2 within 10 s.
moved() {
  for _ in $(seq 100); do
    [ "$(position "$1")" != "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# Bounded: the window state $2 is gone within 10 s.
lacks_state() {
  for _ in $(seq 100); do
    xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2" || return 0
    sleep 0.1
  done
  return 1
}
# The middle of the bar, right of the first tab and left of the bar's icons: its empty part.
on_bar() {
  local width
  width=$(xdotool getwindowgeometry "$w" | sed -n 's/ *Geometry: \([0-9]*\)x.*/\1/p')
  xdotool mousemove --window "$w" $((width / 2)) 14
}

# A drag by (80, 40) in steps of (8, 4). The window manager takes the pointer over once the
# app has seen the drag pass its threshold (two steps); the other steps go on after that,
# as a hand goes on moving, and the window follows them.
command -v xev >/dev/null || { echo "no xev" >&2; exit 77; }
read -r x0 y0 <<<"$(position "$w")"
stdbuf -oL xev -id "$w" -event mouse >"$home/xev" 2>&1 &
xev=$!
# Bounded: xev reports the pointer's coming onto the bar (from the screen's corner, outside
# the window) within 10 s, so it sees what follows.
for _ in $(seq 100); do
  xdotool mousemove 0 0
  on_bar
  grep -q "EnterNotify" "$home/xev" && break
  sleep 0.1
done
xdotool mousedown 1 mousemove_relative --sync -- 8 4 mousemove_relative --sync -- 8 4
# Bounded: the window manager grabs the pointer within 10 s.
for _ in $(seq 100); do
  grep -q "mode NotifyGrab" "$home/xev" && break
  sleep 0.1
done
grep -q "mode NotifyGrab" "$home/xev" || echo "the window manager took no move over" >&2
for _ in $(seq 8); do xdotool mousemove_relative --sync -- 8 4; done
xdotool mouseup 1
kill "$xev"
wait "$xev" 2>/dev/null
moved "$w" "$x0 $y0" || echo "the drag did not move the window" >&2
read -r x1 y1 <<<"$(position "$w")"
dx=$((x1 - x0)) dy=$((y1 - y0))
echo "dragged by $dx,$dy"
if [ $((dx - 80)) -lt -20 ] || [ $((dx - 80)) -gt 20 ] || [ $((dy - 40)) -lt -20 ] || [ $((dy - 40)) -gt 20 ]; then
  echo "the drag moved the window by $dx,$dy, not about 80,40" >&2
  failures=$((failures + 1))
fi

# The black above and below the session's picture, down a column right of the toolbar: from
# the bar (28 high inside the window's border) to the border at the bottom. The picture is
# centred in the canvas under the bar: the two are equal, give or take a pixel.
picture_blanks() {
  local height
  import -window "$w" "$home/picture.png" 2>/dev/null
  height=$(identify -format '%h' "$home/picture.png" 2>/dev/null)
  convert "$home/picture.png" -crop 1x$((height - 30))+700+29 +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' -v n=$((height - 30)) 'NR > 1 && !/#000000/ { if (top == "") top = $2; last = $2 }
                                         END { print top, n - 1 - last }'
}
# Bounded: both blanks as the picture's first frame after a change shows them, then twice
# more 300 ms apart; each shot is centred.
centred_picture() {
  local top bottom
  for shot in 1 2 3; do
    read -r top bottom <<<"$(picture_blanks)"
    echo "$1, shot $shot: the picture's blanks $top above, $bottom below"
    if [ -z "$top" ] || [ $((top - bottom)) -lt -1 ] || [ $((top - bottom)) -gt 1 ]; then
      echo "$1, shot $shot: the picture is not centred under the bar: $top above, $bottom below" >&2
      failures=$((failures + 1))
    fi
    sleep 0.3
  done
}
[ "$which" = session ] && centred_picture "before a maximise"

# A double click on the empty bar maximises; one more restores the window where it was.
before=$(geometry "$w")
on_bar
xdotool click --repeat 2 --delay 100 1
if has_state "$w" MAXIMIZED_HORZ && has_state "$w" MAXIMIZED_VERT; then
  echo "maximised: $(geometry "$w")"
  [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/app-tabbar-$which-maximised.png"
  [ "$which" = session ] && centred_picture "maximised"
  # Past the double-click time, so that the next click starts a new double click.
  sleep 0.6
  on_bar
  xdotool click --repeat 2 --delay 100 1
  if lacks_state "$w" MAXIMIZED_HORZ && lacks_state "$w" MAXIMIZED_VERT; then
    # Bounded: the window manager puts it back within 10 s.
    for _ in $(seq 100); do
      [ "$(geometry "$w")" = "$before" ] && break
      sleep 0.1
    done
    [ "$(geometry "$w")" = "$before" ] || { echo "restored to $(geometry "$w"), not $before" >&2; failures=$((failures + 1)); }
    [ "$which" = session ] && centred_picture "restored"
  else
    echo "a second double click did not restore" >&2
    failures=$((failures + 1))
  fi
else
  echo "a double click on the empty bar did not maximise" >&2
  failures=$((failures + 1))
fi

if [ "$which" = session ]; then
  # Just below the bar, right of where the tab is pressed: the canvas's plain background
  # above the picture, or the tab's menu once it opened there.
  region() {
    import -window "$w" "$home/region.png" 2>/dev/null
    convert "$home/region.png" -crop 80x20+120+36 +repage -format '%#' info: 2>/dev/null
  }
  xdotool mousemove --window "$w" 110 14
  sleep 0.3
  plain=$(region)
  xdotool click 1
  sleep 0.5
  [ "$(region)" = "$plain" ] || { echo "a left click on the tab drew something below it" >&2; failures=$((failures + 1)); }
  xdotool mousemove --window "$w" 110 14 click 3
  opened=""
  # Bounded: the menu shows within 5 s.
  for _ in $(seq 25); do
    [ "$(region)" != "$plain" ] && { opened=1; break; }
    sleep 0.2
  done
  if [ -n "$opened" ]; then
    [ -n "$shots" ] && mkdir -p "$shots/tabs" && cp "$home/region.png" "$shots/tabs/session-tab-menu-classic.png"
    xdotool key Escape
  else
    echo "a right click on the tab opened no menu" >&2
    failures=$((failures + 1))
  fi
fi

end_app "$pid"
echo "failures $failures"
[ "$failures" = 0 ]
