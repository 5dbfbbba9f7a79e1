#!/usr/bin/env bash
# Runs the main menu's idle race of computer drivers (random track weather) once for each seed
# (1..20 unless given) on a copy of the generated data tree, with a coarse frame step, and
# checks that every race loads and finishes. Usage: scripts/idle-races.sh [first] [last]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
first="${1:-1}"
last="${2:-20}"
failed=0
for seed in $(seq "$first" "$last"); do
  run="$(mktemp -d)"
  cp -r "$BUILD_DIR/game/." "$run/"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$BUILD_DIR/bin/Pindrel" --headless \
    --fixed-step 0.1 --seed "$seed" --frames 3000 --data "$run" >"$run/out.txt" 2>&1 || true
  setup="$(grep -m1 "Race set-up" "$run/qvxlog.txt" || true)"
  if grep -q "Race result: 1 " "$run/qvxlog.txt" && ! grep -q "Error :" "$run/qvxlog.txt"; then
    echo "seed $seed: finished (${setup#*Race set-up: })"
  else
    echo "seed $seed: FAILED (${setup#*Race set-up: })"
    grep "Error :" "$run/qvxlog.txt" || true
    failed=1
  fi
  rm -rf "$run"
done
exit "$failed"
