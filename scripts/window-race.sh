#!/usr/bin/env bash
# The main menu's idle race of computer drivers in a real 1024 x 768 window on a virtual X server,
# on a busy machine: HOGS busy loops share the processors CORES with the game and the X server.
# The launcher comes up, Play! is clicked, the intro is skipped and the idle countdown starts
# the race of SEED; the run ends with the race. Prints the race's set-up, its "Long lap" rescues,
# the computer drivers' rescues, its frames against its race time and the results, to set beside
# the same race headless (the same seed with --headless --fixed-step 0.02).
#
#   scripts/window-race.sh SEED [HOGS] [CORES] [BIN_DIR] [GAME_DIR]
#                                 (defaults: 10 busy loops on processors 2 and 3, build/bin, build/game)
#
# Exit code 0 when the race finished without a "Long lap" rescue, 1 otherwise (with the reason),
# 77 when the machine has no virtual X server (Xvfb) or no xdotool.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
SEED="${1:?usage: scripts/window-race.sh SEED [HOGS] [CORES] [BIN_DIR] [GAME_DIR]}"
HOGS="${2:-10}"
CORES="${3:-2,3}"
BIN_DIR="$(realpath "${4:-build/bin}")"
GAME_DIR="${5:-build/game}"
CHECK=window-race
. scripts/x-game.sh
x_game_need Xvfb xdotool xwininfo taskset
hogs=()
fail() {
  echo "window-race: $*"
  [ -f "$work/game.out" ] && tail -10 "$work/game.out"
  [ -f "$work/data/qvxlog.txt" ] && tail -10 "$work/data/qvxlog.txt"
  exit 1
}
end_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null; done
  hogs=()
}
trap 'end_hogs; x_game_finish' EXIT

x_game_copy "$GAME_DIR"
sed -i 's/^horizontalresolution = .*/horizontalresolution = 1024/;
        s/^verticalresolution = .*/verticalresolution = 768/' "$work/data/Config.ini"
# Past the intro's three pictures; the idle countdown then starts the race.
printf '%s\n' '3 key space down' '4 key space up' '40 key space down' '41 key space up' \
  '120 key space down' '121 key space up' '121 wait Race teardown' '5 quit' >"$work/input.txt"
x_game_start_x
for _ in $(seq "$HOGS"); do
  taskset -c "$CORES" sh -c 'while :; do :; done' &
  hogs+=($!)
done
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy taskset -c "$CORES" "$BIN_DIR/Pindrel" \
  --data "$work/data" --seed "$SEED" --input "$work/input.txt" --results "$work/results.csv" \
  >"$work/game.out" 2>&1 &
game=$!
launcher="$(await_viewable 'launcher')"
[ -n "$launcher" ] || fail "the launcher did not come up"
x_game_click_play "$launcher"
# A race of one lap lasts about a minute of race time; on a busy machine the start-up takes long.
deadline=$((SECONDS + 600))
while kill -0 "$game" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 1; done
end_hogs
kill -0 "$game" 2>/dev/null && fail "the race did not end within 10 minutes"
log="$work/data/qvxlog.txt"
grep -m1 'Race set-up' "$log" || fail "no race was set up"
grep -E "^Race clock: [0-9]|^Computer drivers' rescues" "$log"
longLaps="$(grep -c '^Long lap' "$log")"
echo "Long lap rescues: $longLaps"
cat "$work/results.csv" 2>/dev/null
grep -q '^Race result: 1 ' "$log" || fail "the race did not finish"
[ "$longLaps" -eq 0 ] || fail "$longLaps long laps"
exit 0
