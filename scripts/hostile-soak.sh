#!/usr/bin/env bash
# Soak run of network races against hostile or odd clients: COUNT races from seed FIRST, each a
# host and two real Pindrel clients on 127.0.0.1 with the hostile behaviours its seed draws
# (join flood, look-alike names, wrong lengths, forged datagrams, silence, parked car, false
# finish claims, the cheats; BEHAVIOURS narrows the draw to a comma-separated list of them) on
# the harbour, or on TRACK (forest, desert, canyon, city, alpine). Each race must
# let the real players join within 5 s, finish with their laps counted and be ranked by their
# crossings on every machine. Prints each seed's behaviours and verdict; fails when any seed
# failed (its machines' folders stay under the temporary folder).
# Usage: [BEHAVIOURS=flood,names,...] [TRACK=NAME] scripts/hostile-soak.sh [COUNT] [FIRST] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT="${1:-10}"
FIRST="${2:-1}"
BUILD="${3:-build}"
BIN="$BUILD/bin/test_netrace"
[ -x "$BIN" ] || { echo "build test_netrace first ($BUILD)" >&2; exit 1; }
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export QVX_HOSTILE_SEEDS="$FIRST $COUNT"
[ -z "${TRACK:-}" ] || export QVX_HOSTILE_TRACK="$TRACK"
# Every behaviour unless narrowed (the test alone leaves out the parked car and the false
# finish, which keep each race going to its time limit).
export QVX_HOSTILE_BEHAVIOURS="${BEHAVIOURS:-flood,names,wrong-length,forged,silence,parked,false-finish,rescue-ahead,replay-3x,replay-2x,replay-flood,teleport,stall}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$BIN" --gtest_filter='Seeds/HostileClients.*' >"$out" 2>&1 || status=$?
grep -E '^seed [0-9]+: |joined .* after it found|^\[ +(OK|FAILED) +\]|host: .*(its way turned at|a way that turned)' "$out" |
  grep -v 'listed below' || true
passed=$(grep -c '^\[       OK \]' "$out" || true)
echo "hostile soak: $passed of $COUNT races passed"
if [ "$status" -ne 0 ]; then
  grep -B2 -A12 'Failure' "$out" | head -200
fi
exit "$status"
