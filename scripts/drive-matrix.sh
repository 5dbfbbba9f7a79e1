#!/usr/bin/env bash
# Drives every racing class on every sample track: one-lap single races of Pindrel with the
# steering assist against three computer drivers of the same class (the SteerAssistLap runs of
# test_racerun), several at once, and writes a table of the player's and the computer drivers'
# times with each run's verdict (the player within twice the computer drivers' median, the
# slowest computer driver within 1.5 times the winner, the player's car never leaning past an up
# axis of 0.5).
# Usage: scripts/drive-matrix.sh [parallel runs, default 2]; CLASSES and TRACKS (indices, default
# all) narrow it down; the table goes to stdout and to $BUILD_DIR/drive-matrix.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
jobs="${1:-2}"
classes="${CLASSES:-$(seq 0 10)}"
tracks="${TRACKS:-$(seq 0 5)}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Copies of the programs: a rebuild while the races run does not pull them away under them.
mkdir "$out/bin"
cp "$BUILD_DIR/bin/test_racerun" "$BUILD_DIR/bin/Pindrel" "$out/bin/"
mkdir "$out/lib"
cp "$BUILD_DIR"/lib/*.so "$out/lib/"
run() {
  local cls="$1" track="$2" log="$out/$1_$2.txt"
  if SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QVX_CONTENT_LAPS="$cls:$track" VQ_BIN_DIR="$out/bin" \
    "$out/bin/test_racerun" --gtest_filter='Content/SteerAssistLap.*' >"$log" 2>&1; then
    echo ok >>"$log"
  fi
}
export -f run
export out BUILD_DIR
for cls in $classes; do
  for track in $tracks; do echo "$cls $track"; done
done | xargs -P "$jobs" -n 2 bash -c 'run "$0" "$1"'
{
  printf '%-6s %-6s %-20s %-8s %-18s %-5s %s\n' class track name player computers up verdict
  for cls in $classes; do
    for track in $tracks; do
      log="$out/${cls}_${track}.txt"
      line="$(grep -m1 '^lap: ' "$log" || true)"
      verdict=FAILED
      grep -qx ok "$log" && verdict=ok
      if [ -n "$line" ]; then
        # lap: <track> <class> player <t> s, computers <a> <b> <c> s, lowest up axis <u>
        read -r _ tname cname _ player _ _ a b c _ _ _ _ up <<<"$line"
        printf '%-6s %-6s %-20s %-8s %-18s %-5s %s\n' "$cls" "$track" "$tname/$cname" "$player" \
          "$a $b $c" "$up" "$verdict"
      else
        printf '%-6s %-6s %-20s %-8s %-18s %-5s %s\n' "$cls" "$track" "-" "-" "-" "-" "$verdict"
      fi
      [ "$verdict" = ok ] || grep -m3 'Failure\|Expected\|did not finish' "$log" | sed 's/^/    /'
    done
  done
} | tee "$BUILD_DIR/drive-matrix.txt"
! grep -q FAILED "$BUILD_DIR/drive-matrix.txt"
