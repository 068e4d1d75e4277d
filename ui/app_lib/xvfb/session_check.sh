#!/usr/bin/env bash
# On a virtual display with a window manager: a quillon-app session window shows the
# loopback peer's picture where its image view places it (centred below the tab bar), and
# the peer's cursor painted with its tip on the position the peer reports, following it.
#   session_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
source "$(dirname "$0")/app_home.sh"
command -v socat >/dev/null || { echo "no socat" >&2; exit 77; }
cat >"$home/scenario.json" <<'JSON'
{"peers": [{"id": "123456789", "displays": [{"width": 640, "height": 360}]}]}
JSON
export QUILLON_STANDIN_SCENARIO=$home/scenario.json
# The peer's cursor is painted while the session shows it: the user's default for a new
# peer's "show-remote-cursor".
mkdir -p "$(dirname "$local_options")"
printf "[options]\nshow_remote_cursor = 'Y'\n" >"$(dirname "$local_options")/Quillon_default.toml"
mkdir -m 700 "$home/control"
export QUILLON_STANDIN_CONTROL=$home/control/socket
failures=0

control() { printf '%s\n' "$1" | socat -t 5 - "UNIX-CONNECT:$QUILLON_STANDIN_CONTROL"; }
# The colour of the session window's pixel (x, y) in its own grab.
pixel() { convert "$home/session.png" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }
grab() { import -window "$session" "$home/session.png" 2>/dev/null; }
# Bounded: the pixel (x, y) becomes (or, with "not", stops being) $3 within 10 s.
wait_pixel() {
  local want=$3 negate=${4:-}
  for _ in $(seq 50); do
    grab
    local got
    got=$(pixel "$1" "$2")
    if [ -z "$negate" ]; then [ "$got" = "$want" ] && return 0; else [ -n "$got" ] && [ "$got" != "$want" ] && return 0; fi
    sleep 0.2
  done
  echo "pixel $1,$2 is $(pixel "$1" "$2"), wanted ${negate:+not }$want" >&2
  return 1
}

open_link_session "$app" "quillon://123456789"

# The canvas is the window less its 1 px border and the 28 px tab bar; the 640 x 360
# picture fits it (the adaptive view style, the default) and is centred in it.
grab
read -r width height <<<"$(identify -format '%w %h' "$home/session.png")"
read -r scale left top <<<"$(awk -v w="$width" -v h="$height" 'BEGIN {
  cw = w - 2; ch = h - 30; s = cw / 640; if (ch / 360 < s) s = ch / 360
  printf "%f %f %f\n", s, 1 + (cw - 640 * s) / 2, 29 + (ch - 360 * s) / 2 }')"
# A point of the picture (peer pixels) in the window's pixels.
at() { awk -v s="$scale" -v l="$left" -v t="$top" -v x="$1" -v y="$2" 'BEGIN { printf "%d %d\n", l + x * s, t + y * s }'; }
echo "window ${width}x${height}, picture at $left,$top scaled $scale"
# The red block's corner (8, 8 in the picture), away from its letter; the background just
# outside the picture is the page's, not the pattern's.
read -r rx ry <<<"$(at 12 12)"
wait_pixel "$rx" "$ry" "srgb(255,0,0)" || failures=$((failures + 1))
# Beside the picture, left of it: the canvas's own background, not the pattern's.
read -r ox oy <<<"$(at -4 100)"
[ "$(pixel "$ox" "$oy")" != "srgb(48,48,48)" ] || { echo "the pattern reaches left of the picture" >&2; failures=$((failures + 1)); }

session_id=$(control '{"cmd":"calls","last":1000}' | grep -o 'sessionId=[0-9a-f-]*' |
  grep -o '[0-9a-f]\{8\}-[0-9a-f]\{4\}-[0-9a-f]\{4\}-[0-9a-f]\{4\}-[0-9a-f]\{12\}' | head -1)
[ -n "$session_id" ] || { echo "no session in the core's calls" >&2; kill "$pid"; exit 1; }
# The loopback arrow: 16 x 16, tip (its hot spot) at its top-left, its own size (the
# session does not zoom the cursor); (3, 10) of it is inside its white.
cursor_at() {
  control "{\"cmd\":\"session\",\"session_id\":\"$session_id\",\"event\":{\"name\":\"cursor_position\",\"x\":\"$1\",\"y\":\"$2\"}}" >/dev/null
}
inside() { read -r tx ty <<<"$(at "$1" "$2")"; echo $((tx + 3)) $((ty + 10)); }
read -r ax ay <<<"$(inside 300 200)"
read -r bx by <<<"$(inside 100 250)"
cursor_at 300 200
wait_pixel "$ax" "$ay" "srgb(255,255,255)" || { echo "no cursor at 300,200" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots/session" && cp "$home/session.png" "$shots/session/app-session-cursor.png"
cursor_at 100 250
wait_pixel "$bx" "$by" "srgb(255,255,255)" || { echo "the cursor did not follow to 100,250" >&2; failures=$((failures + 1)); }
wait_pixel "$ax" "$ay" "srgb(255,255,255)" not || { echo "the cursor stayed at 300,200" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && import -window root "$shots/session/app-session-screen.png"

end_app "$pid"
echo "failures $failures"
[ "$failures" = 0 ]
