#!/usr/bin/env bash
# The menus in a real X window on a virtual X server, as a player starts the game: Play! is
# clicked in the launcher, the intro is skipped, the main menu stays up for FRAMES frames and the
# game quits. Prints the game log's memory line (the `Menus memory` peak counts from start-up,
# the launcher and the intro included).
#
#   scripts/window-menus.sh [BIN_DIR] [GAME_DIR] [FRAMES]   (defaults: build/bin, build/game, 60)
#
# Exit code 0 when the game ran to its end, 1 when not (with the reason), 77 when the machine
# has no virtual X server (Xvfb) or no xdotool.
set -uo pipefail
cd "$(dirname "$0")/.."
BIN_DIR="${1:-build/bin}"
GAME_DIR="${2:-build/game}"
FRAMES="${3:-60}"
CHECK=window-menus
. scripts/x-game.sh
x_game_need Xvfb xdotool xwininfo
fail() {
  echo "window-menus: $*"
  tail -10 "$work/game.out" 2>/dev/null
  exit 1
}

x_game_copy "$GAME_DIR"
x_game_start_x
printf "0 key space when Playing music 'intro\n1 wait Menu page\n%d quit\n" "$FRAMES" >"$work/menus.txt"
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$BIN_DIR/Pindrel" --data "$work/data" \
  --input "$work/menus.txt" >"$work/game.out" 2>&1 &
game=$!
launcher="$(await_viewable 'launcher')"
[ -n "$launcher" ] || fail "the launcher did not come up"
x_game_click_play "$launcher"
wait "$game" || fail "the game ended with an error"
game=""
grep -E '^Menus memory' "$work/data/qvxlog.txt" || fail "the log has no memory line"
