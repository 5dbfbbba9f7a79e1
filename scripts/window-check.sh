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

# A copy of the sample data tree (real files: nothing the run writes reaches the tree).
mkdir -p "$work/data"
cp -a "$GAME_DIR/." "$work/data/" || fail "cannot copy $GAME_DIR"
# The log this run is judged by is its own, not one a player's run left in the tree.
rm -f "$work/data/qvxlog.txt"

# A virtual X server on a free display; it writes the display number when it is ready. An X
# server resets itself each time its last client leaves and refuses connections while it does:
# with this script's short-lived xdotool clients coming and going, the game's first connection
# could come in during a reset ("Connection reset by peer"). A desktop always has clients;
# -noreset keeps this one as steady.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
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

# The id of the viewable window whose name holds $1, waiting up to 90 s for it (a loaded machine
# with a sanitizer build is slow to start); nothing if none.
await_viewable() {
  local id
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    id="$(viewable "$1")"
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

launcher="$(await_viewable 'launcher')"
if [ -z "$launcher" ]; then
  grep -q '^Intro start' "$work/data/qvxlog.txt" 2>/dev/null &&
    fail "the game started without its launcher"
  fail "the launcher did not come up"
fi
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
