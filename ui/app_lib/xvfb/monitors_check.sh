#!/usr/bin/env bash
# On a virtual display of two X screens: with "use all my displays" on, a session with a
# peer of two displays fills the first screen with display 0 in full screen and opens
# display 1 in a session window of its own on the second screen.
#   monitors_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
source "$(dirname "$0")/app_home.sh"
[ "$(xdpyinfo 2>/dev/null | sed -n 's/^number of screens: *//p')" = 2 ] || { echo "not two X screens" >&2; exit 1; }
cat >"$home/scenario.json" <<'JSON'
{"peers": [{"id": "123456789", "displays": [{"width": 640, "height": 360}, {"x": 640, "width": 640, "height": 360}]}]}
JSON
export QUILLON_STANDIN_SCENARIO=$home/scenario.json
mkdir -p "$(dirname "$local_options")"
printf "[options]\nuse_all_my_displays_for_the_remote_session = 'Y'\n" >"$(dirname "$local_options")/Quillon_default.toml"
failures=0
base=${DISPLAY%.*}

# Bounded: within 20 s the process shows a window on X screen $1 other than $2; printed.
window_on_screen() {
  local s
  for _ in $(seq 200); do
    s=$(DISPLAY=$base.$1 xdotool search --screen "$1" --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "${2:-none}" | head -1)
    [ -n "$s" ] && { echo "$s"; return; }
    sleep 0.1
  done
}

start_on_link "$app" "quillon://123456789"
first=$(window_on_screen 0 "$main")
[ -n "$first" ] || { echo "no session window on screen 0" >&2; failures=$((failures + 1)); }
second=$(window_on_screen 1)
[ -n "$second" ] || { echo "no session window on screen 1" >&2; failures=$((failures + 1)); }
if [ -n "$first" ]; then
  has_state "$first" _NET_WM_STATE_FULLSCREEN || { echo "display 0 is not in full screen" >&2; failures=$((failures + 1)); }
fi
if [ -n "$shots" ]; then
  mkdir -p "$shots/menus"
  import -window root "$shots/menus/use-all-displays-screen0.png" 2>/dev/null
  DISPLAY=$base.1 import -window root "$shots/menus/use-all-displays-screen1.png" 2>/dev/null
fi
end_app "$pid"
[ "$failures" = 0 ] || { tail -40 "$home/log"; find "$home" -name "*.log" -exec grep -h -i "screen\|monitor\|display\|window" {} + | tail -40; } >&2
echo "failures $failures"
[ "$failures" = 0 ]
