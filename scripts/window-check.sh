#!/usr/bin/env bash
# Plays the game in a real X window on a virtual X server, the way a player starts it: the
# launcher comes up, a click on Play! starts the game; the launcher must then leave the screen,
# the game window be shown, and the intro be drawn in it (its first picture fades in from black).
#
#   scripts/window-check.sh [BIN_DIR] [GAME_DIR]     (defaults: build/bin, build/game)
#
# Exit code 0 when all holds, 1 when something does not (with the reason), 77 when the machine
# has no virtual X server (Xvfb), no xdotool or no ImageMagick to look with.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN_DIR="${1:-build/bin}"
GAME_DIR="${2:-build/game}"
for tool in Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "window-check: no $tool here"; exit 77; }
done

work="$(mktemp -d)"
xvfb=""
game=""
finish() {
  # The game and the X server are this script's own children.
  for pid in $game $xvfb; do
    kill "$pid" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "window-check: $*"
  cat "$work/game.out" "$work/xvfb.log" 2>/dev/null | tail -5
  [ -f "$work/data/qvxlog.txt" ] && tail -5 "$work/data/qvxlog.txt"
  exit 1
}

# A copy of the sample data tree (hard links: the game replaces the files it writes).
mkdir -p "$work/data"
cp -al "$GAME_DIR/." "$work/data/" || fail "cannot copy $GAME_DIR"

# A virtual X server on a free display; it writes the display number when it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "the virtual X server did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# A real window: whatever headless video driver the caller chose (the test suite's offscreen one)
# is not the game's here.
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$BIN_DIR/Pindrel" --data "$work/data" >"$work/game.out" 2>&1 &
game=$!

# The id of the viewable window whose name holds $1, or nothing.
viewable() {
  local id
  for id in $(xdotool search --name "$1" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && { echo "$id"; return; }
  done
}

# The id of the viewable window whose name holds $1, waiting up to 30 s for it; nothing if none.
await_viewable() {
  local id
  for _ in $(seq 300); do
    id="$(viewable "$1")"
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

launcher="$(await_viewable 'launcher')"
[ -n "$launcher" ] || fail "the launcher did not come up"
# Play! is the first button of the launcher window (no window manager: the click goes by place).
eval "$(xdotool getwindowgeometry --shell "$launcher")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 83)) click 1

window="$(await_viewable 'Quorvex V')"
[ -n "$window" ] || fail "the game window did not come up"
[ -z "$(viewable 'launcher')" ] || fail "the launcher stays on the screen behind the game"

# The intro's first picture fades in: the game window's part of the screen brightens.
eval "$(xdotool getwindowgeometry --shell "$window")"
brightest=0
for i in $(seq 30); do
  import -window root "$work/screen.png" 2>/dev/null || continue
  mean="$(convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
    -format '%[fx:int(mean*1000)]' info:)"
  [ "$mean" -gt "$brightest" ] && { brightest=$mean; cp "$work/screen.png" "$work/brightest.png"; }
  [ "$brightest" -ge 40 ] && break
  sleep 0.2
done
grep -q '^Intro start' "$work/data/qvxlog.txt" || fail "the intro did not start"
[ "$brightest" -ge 40 ] || fail "nothing of the intro was drawn (brightest mean ${brightest}/1000)"
[ -n "${WINDOW_CHECK_SHOT:-}" ] && cp "$work/brightest.png" "$WINDOW_CHECK_SHOT"
echo "window-check: launcher gone, game window ${WIDTH}x${HEIGHT}, intro drawn (mean ${brightest}/1000)"
exit 0
