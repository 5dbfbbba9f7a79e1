#!/usr/bin/env bash
# A message box must not outlive the game: on a virtual X server the game is started on a data
# tree without its collision materials, Play! is clicked in the launcher, and the start-up error
# comes up in a message box (SDL's, shown by a process of its own, or, where SDL cannot draw
# one, the game's own). The game is then killed; the box's window, and its process if it has
# one, must go with it.
#
#   scripts/message-box-check.sh [BIN_DIR] [GAME_DIR]     (defaults: build/bin, build/game)
#
# Exit code 0 when all holds, 1 when something does not (with the reason), 77 when the machine
# has no virtual X server (Xvfb) or no xdotool.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN_DIR="${1:-build/bin}"
GAME_DIR="${2:-build/game}"
CHECK=message-box-check
. scripts/x-game.sh
x_game_need Xvfb xdotool xwininfo
fail() {
  echo "message-box-check: $*"
  [ -f "$work/game.out" ] && tail -10 "$work/game.out"
  [ -f "$work/data/qvxlog.txt" ] && tail -10 "$work/data/qvxlog.txt"
  exit 1
}

# A copy of the sample data tree without the collision materials.
x_game_copy "$GAME_DIR"
rm -f "$work/data/Data/Materials.bin"
x_game_start_x
x_game_start "$BIN_DIR"

launcher="$(await_viewable 'launcher')"
[ -n "$launcher" ] || fail "the launcher did not come up"
x_game_click_play "$launcher"

# The box's window (xdotool does not find it by its name; xwininfo does).
box_shown() { xwininfo -name Error 2>/dev/null | grep -q IsViewable; }
deadline=$((SECONDS + 90))
until box_shown || [ "$SECONDS" -ge "$deadline" ]; do sleep 0.2; done
box_shown || fail "no message box came up"
box="$(pgrep -P "$game" | head -n1)"
kill -9 "$game"
wait "$game" 2>/dev/null
game=""
if [ -n "$box" ]; then
  for _ in $(seq 50); do kill -0 "$box" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$box" 2>/dev/null && fail "the message box's process $box outlived the killed game"
  box=""
fi
for _ in $(seq 20); do box_shown || break; sleep 0.1; done
box_shown && fail "the message box stays on the screen"
echo "message-box-check: the message box went with the killed game"
exit 0
