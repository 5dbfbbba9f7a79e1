#!/usr/bin/env bash
# Drives every racing class off the road on every sample track (the
# Driving.ACarRunningWideOffTheRoadAtSpeedStaysOnItsWheels runs of test_racerun): full throttle
# from the green light for 12 s, straight on and with full left and full right lock from
# 100 km/h, one test process a track, several at once. Prints each drive's lowest up axis, how
# far the car moved on its grid and the ground its wheels ran on; fails when any drive failed.
# Usage: scripts/off-road-matrix.sh [parallel processes, default 2]; CLASSES and TRACKS
# narrow it down (class indices, track names).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
jobs="${1:-2}"
classes="${CLASSES:-$(seq 0 10)}"
tracks="${TRACKS:-harbour forest desert canyon city alpine}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Copies of the programs: a rebuild while the drives run does not pull them away under them.
mkdir "$out/bin"
cp "$BUILD_DIR/bin/test_racerun" "$BUILD_DIR/bin/Pindrel" "$out/bin/"
run() {
  local track="$1" list=""
  for cls in $classes; do
    for steer in N L R; do list="$list $cls:$track:$steer"; done
  done
  if SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VQ_BIN_DIR="$out/bin" QVX_OFF_ROAD="$list" \
    "$out/bin/test_racerun" --gtest_filter='Driving.ACarRunningWideOffTheRoadAtSpeedStaysOnItsWheels' \
    >"$out/$track.txt" 2>&1; then
    echo ok >>"$out/$track.txt"
  fi
}
export -f run
export out classes
for track in $tracks; do echo "$track"; done | xargs -P "$jobs" -n 1 bash -c 'run "$0"'
failed=0
for track in $tracks; do
  grep -E '^[0-9]+_[a-z]+_[NLR] ' "$out/$track.txt" || true
  if ! grep -qx ok "$out/$track.txt"; then
    failed=1
    grep -E 'Failure|Expected|the log' "$out/$track.txt" | head -20 | sed 's/^/    /'
  fi
done
exit "$failed"
