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
CHECK=window-check
. scripts/x-game.sh
x_game_need Xvfb xdotool xwininfo import convert
fail() {
  echo "window-check: $*"
  if [ -n "$game" ] && kill -0 "$game" 2>/dev/null; then echo "(the game is running)"
  else echo "(the game has ended)"; fi
  echo "-- windows on the screen:"
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "   $(xdotool getwindowname "$id" 2>/dev/null)"
  done
  echo "-- the game's output:"
  tail -20 "$work/game.out" 2>/dev/null
  echo "-- the X server's output:"
  tail -5 "$work/xvfb.log" 2>/dev/null
  echo "-- the game log:"
  [ -f "$work/data/qvxlog.txt" ] && tail -10 "$work/data/qvxlog.txt"
  exit 1
}

x_game_copy "$GAME_DIR"
x_game_start_x
x_game_start "$BIN_DIR"

launcher="$(await_viewable 'launcher')"
if [ -z "$launcher" ]; then
  grep -q '^Intro start' "$work/data/qvxlog.txt" 2>/dev/null &&
    fail "the game started without its launcher"
  fail "the launcher did not come up"
fi
x_game_click_play "$launcher"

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
