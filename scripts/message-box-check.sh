#!/usr/bin/env bash
# A message box must not outlive the game: on a virtual X server the game is started on a data
# tree without its collision materials, Play! is clicked in the launcher, and the start-up error
# comes up in a message box (shown by a process of its own). The game is then killed; the box's
# process and its window must go with it.
#
#   scripts/message-box-check.sh [BIN_DIR] [GAME_DIR]     (defaults: build/bin, build/game)
#
# Exit code 0 when all holds, 1 when something does not (with the reason), 77 when the machine
# has no virtual X server (Xvfb) or no xdotool.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN_DIR="${1:-build/bin}"
GAME_DIR="${2:-build/game}"
for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "message-box-check: no $tool here"; exit 77; }
done

work="$(mktemp -d)"
xvfb=""
game=""
box=""
finish() {
  for pid in $box $game $xvfb; do
    kill "$pid" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "message-box-check: $*"
  [ -f "$work/game.out" ] && tail -10 "$work/game.out"
  [ -f "$work/data/qvxlog.txt" ] && tail -10 "$work/data/qvxlog.txt"
  exit 1
}

# A copy of the sample data tree (real files) without the collision materials.
mkdir -p "$work/data"
cp -a "$GAME_DIR/." "$work/data/" || fail "cannot copy $GAME_DIR"
rm -f "$work/data/qvxlog.txt" "$work/data/Data/Materials.bin"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "the virtual X server did not start"
export DISPLAY=":$(head -n1 "$work/display")"

env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$BIN_DIR/Pindrel" --data "$work/data" >"$work/game.out" 2>&1 &
game=$!

viewable() {
  local id
  for id in $(xdotool search --name "$1" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && { echo "$id"; return; }
  done
}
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
[ -n "$launcher" ] || fail "the launcher did not come up"
eval "$(xdotool getwindowgeometry --shell "$launcher")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + 83)) click 1

# The box's window (xdotool does not find it by its name; xwininfo does).
box_shown() { xwininfo -name Error 2>/dev/null | grep -q IsViewable; }
deadline=$((SECONDS + 90))
until box_shown || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.2; done
box_shown || fail "no message box came up"
box="$(pgrep -P "$game" | head -n1)"
[ -n "$box" ] || fail "the message box has no process of its own"
kill -9 "$game"
wait "$game" 2>/dev/null
game=""
for _ in $(seq 50); do kill -0 "$box" 2>/dev/null || break; sleep 0.1; done
kill -0 "$box" 2>/dev/null && fail "the message box's process $box outlived the killed game"
box=""
for _ in $(seq 20); do box_shown || break; sleep 0.1; done
box_shown && fail "the message box stays on the screen"
echo "message-box-check: the message box and its process went with the killed game"
exit 0
