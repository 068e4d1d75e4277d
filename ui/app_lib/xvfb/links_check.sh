#!/usr/bin/env bash
# On a virtual display with a window manager: quillon-app started with a link asks first in
# its main window; Enter (OK) opens the session window and hides the main window. A second
# start's link reaches the running app, which asks again in its main window. No password
# of either link reaches a file below HOME.
#   links_check.sh <quillon-app> [screenshot dir]
set -uo pipefail
app=$1
shots=${2:-}
source "$(dirname "$0")/app_home.sh"
cat >"$home/scenario.json" <<'JSON'
{"peers": [{"id": "123456789", "displays": [{"width": 640, "height": 360}]},
           {"id": "987654321", "displays": [{"width": 640, "height": 360}]}]}
JSON
export QUILLON_STANDIN_SCENARIO=$home/scenario.json
failures=0

# The visible windows of the process, one id a line.
shown() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
# Bounded: the window shows the confirmation (anything but the page's flat colour in its
# middle, where the dialog sits) within 20 s.
wait_dialog() {
  [ -n "$1" ] || return 1
  for _ in $(seq 100); do
    import -window "$1" "$home/shot.png" 2>/dev/null
    local size centre
    size=$(identify -format '%w %h' "$home/shot.png" 2>/dev/null)
    read -r w h <<<"$size"
    [ -n "${w:-}" ] && centre=$(convert "$home/shot.png" -format "%[pixel:p{$((w / 2)),$((h / 2))}]" info:)
    corner=$(convert "$home/shot.png" -format '%[pixel:p{5,5}]' info: 2>/dev/null)
    [ -n "${centre:-}" ] && [ "$centre" != "$corner" ] && return 0
    sleep 0.2
  done
  return 1
}

"$app" "quillon://123456789?password=pw-secret-47" >>"$home/log" 2>&1 &
pid=$!
# The one window shown, read once it stays the only one (a window seen and gone again in
# between left the id empty, and a grab of no window waits for a click).
main=$(only_window "$pid")
[ -n "$main" ] || { echo "the main window did not show" >&2; exit 1; }
wait_dialog "$main" || { echo "no confirmation in the main window" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && mkdir -p "$shots" && cp "$home/shot.png" "$shots/app-link-confirm.png"
xdotool windowactivate --sync "$main" key --clearmodifiers Return
# The session window is the one shown.
session=$(other_window "$pid" "$main")
[ -n "$session" ] || { echo "after OK: shown $(shown | paste -sd,), main $main" >&2; failures=$((failures + 1)); }
[ -n "$shots" ] && import -window root "$shots/app-link-session.png"

# A second start hands its link over and ends; the main window asks again.
"$app" "quillon://987654321?password=pw-secret-48" >>"$home/log" 2>&1 ||
  { echo "second start failed" >&2; failures=$((failures + 1)); }
for _ in $(seq 200); do
  shown | grep -qx "$main" && break
  sleep 0.1
done
shown | grep -qx "$main" || { echo "the main window did not come back for the second link" >&2; failures=$((failures + 1)); }
wait_dialog "$main" || { echo "no confirmation for the second link" >&2; failures=$((failures + 1)); }
xdotool windowactivate --sync "$main" key --clearmodifiers Escape

end_app "$pid"
if grep -rlq "pw-secret-4" "$home" --exclude=scenario.json; then
  echo "a password reached: $(grep -rl "pw-secret-4" "$home" | paste -sd' ')" >&2
  failures=$((failures + 1))
fi
echo "failures $failures"
[ "$failures" = 0 ]
