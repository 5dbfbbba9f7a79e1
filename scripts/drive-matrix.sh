#!/usr/bin/env bash
# Drives every racing class on every sample track in every weather of the track: one-lap single races of Pindrel with the
# steering assist against three computer drivers of the same class (the SteerAssistLap runs of
# test_racerun), several at once, and writes a table of the player's and the computer drivers'
# times with each run's verdict (the player within twice the computer drivers' median, the
# slowest computer driver within 1.5 times the winner, the player's car never leaning past an up
# axis of 0.5).
# Usage: scripts/drive-matrix.sh [parallel runs, default 2]; CLASSES, TRACKS and WEATHERS (indices
# of the game's lists and of the track's weather list, default all) narrow it down; the table goes
# to stdout and to $BUILD_DIR/drive-matrix.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
jobs="${1:-2}"
classes="${CLASSES:-$(seq 0 10)}"
tracks="${TRACKS:-$(seq 0 5)}"
weathers="${WEATHERS:-$(seq 0 4)}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Copies of the programs: a rebuild while the races run does not pull them away under them.
mkdir "$out/bin"
cp "$BUILD_DIR/bin/test_racerun" "$BUILD_DIR/bin/Pindrel" "$out/bin/"
mkdir "$out/lib"
cp "$BUILD_DIR"/lib/*.so "$out/lib/"
run() {
  local cls="$1" track="$2" weather="$3" log="$out/$1_$2_$3.txt"
  if SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy QVX_CONTENT_LAPS="$cls:$track:$weather" \
    VQ_BIN_DIR="$out/bin" \
    "$out/bin/test_racerun" --gtest_filter='Content/SteerAssistLap.*' >"$log" 2>&1; then
    echo ok >>"$log"
  fi
}
export -f run
export out BUILD_DIR
for cls in $classes; do
  for track in $tracks; do
    for weather in $weathers; do echo "$cls $track $weather"; done
  done
done | xargs -P "$jobs" -n 3 bash -c 'run "$0" "$1" "$2"'
row='%-5s %-5s %-28s %-8s %-18s %-6s %-5s %s\n'
{
  printf "$row" class track name/weather player computers spread up verdict
  for cls in $classes; do
    for track in $tracks; do
      for weather in $weathers; do
        log="$out/${cls}_${track}_${weather}.txt"
        line="$(grep -m1 '^lap: ' "$log" || true)"
        verdict=FAILED
        grep -qx ok "$log" && verdict=ok
        if [ -n "$line" ]; then
          # lap: <track> <class> player <t> s, computers <a> <b> <c> s, lowest up axis <u>,
          # weather <w>
          read -r _ tname cname _ player _ _ a b c _ _ _ _ up _ wname <<<"$line"
          # The spread: the slowest computer driver's time over the winner's.
          spread="$(awk -v p="$player" -v a="$a" -v c="$c" \
            'BEGIN { w = p < a ? p : a; printf "%.2f", c / w }')"
          printf "$row" "$cls" "$track" "$tname/$cname/$wname" "$player" "$a $b $c" "$spread" \
            "${up%,}" "$verdict"
        else
          printf "$row" "$cls" "$track.$weather" "-" "-" "-" "-" "-" "$verdict"
        fi
        [ "$verdict" = ok ] || grep -m3 'Failure\|Expected\|did not finish' "$log" | sed 's/^/    /'
      done
    done
  done
} | tee "$BUILD_DIR/drive-matrix.txt"
! grep -q FAILED "$BUILD_DIR/drive-matrix.txt"
