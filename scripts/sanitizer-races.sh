#!/usr/bin/env bash
# Short whole races of the game built with AddressSanitizer and UndefinedBehaviorSanitizer, each on
# its own copy of that build's data tree, with the leak check on at the end of every run:
#   idle      the main menu's race of computer drivers (nobody at the keys)
#   single    a single race with the player's car, the throttle held
#   split     a split-screen race of two players
#   nomodel   a single race whose computer cars' vehicle model file is missing
#   direct3d  a single race on the Direct3D display device (loaded on the loader thread) and a
#             screenshot of it
# Any sanitizer report, a crash, a non-zero exit or a race that did not start fails the script.
#   scripts/sanitizer-races.sh [BUILD_DIR]     (default: build-asan)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-${BUILD_DIR:-build-asan}}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

press() { echo "$1 key $2 down"; echo "$(($1 + 1)) key $2 up"; }
# The intro's three pictures skipped, then the main menu's keys one every 20 frames and a wait
# (from the last key) until the race round starts.
menu_keys() {
  for f in 3 20 60; do press "$f" space; done
  echo "80 wait Menu page 1 'Main menu'"
  local frame=10
  for key in "$@"; do press "$frame" "$key"; frame=$((frame + 20)); done
  echo "$((frame - 20)) wait Race round starts"
}

failed=0
race() {
  local name="$1" script="$2" remove="${3:-}" device="${4:-}"
  local run
  run="$(mktemp -d)"
  cp -a "$BUILD_DIR/game/." "$run/"
  rm -f "$run/qvxlog.txt" "$run/Crashlog.txt"
  [ -n "$remove" ] && rm -f "$run/$remove"
  [ -n "$device" ] && sed -i "s/^displaydevicetype = .*/displaydevicetype = $device/" "$run/Config.ini"
  # Continue on the starting grid page whenever it shows.
  printf '%s\n' "$script" "0 key enter when Menu page 25 '" >"$run/input.txt"
  local begin=$SECONDS status=0
  (cd "$run" && "$BUILD_DIR_ABS/bin/Pindrel" --headless --fixed-step 0.05 --seed 3 --frames 4000 \
    --input input.txt --data "$run") >"$run/out.txt" 2>&1 || status=$?
  local verdict="ok"
  if [ "$status" -ne 0 ]; then verdict="FAILED (exit status $status)"
  elif grep -qE "ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:" "$run/out.txt"; then
    verdict="FAILED (sanitizer report)"
  elif [ -f "$run/Crashlog.txt" ]; then verdict="FAILED (crash report)"
  elif ! grep -q "Race round starts" "$run/qvxlog.txt" 2>/dev/null; then verdict="FAILED (no race)"
  elif [ "$device" = direct3d ] && ! grep -q "Race loading on the loader thread" "$run/qvxlog.txt"
  then verdict="FAILED (not loaded on the Direct3D device's loader thread)"
  elif [ "$device" = direct3d ] && ! grep -q "Screenshot '" "$run/qvxlog.txt"; then
    verdict="FAILED (no screenshot)"
  fi
  echo "sanitizer race $name: $verdict in $((SECONDS - begin)) s; $(grep -m1 'Race set-up' "$run/qvxlog.txt" 2>/dev/null | sed 's/.*Race set-up: //')"
  if [ "$verdict" != "ok" ]; then
    failed=1
    tail -60 "$run/out.txt"
    [ -f "$run/Crashlog.txt" ] && head -40 "$run/Crashlog.txt"
    tail -20 "$run/qvxlog.txt" 2>/dev/null
  fi
  rm -rf "$run"
}
BUILD_DIR_ABS="$(cd "$BUILD_DIR" && pwd)"

# Nobody at the keys: after the menu's idle countdown the computer drivers race; a few seconds
# of it, then the window is closed.
race idle "$(for f in 3 20 60; do press "$f" space; done
  echo "80 wait Race round starts"
  echo "200 quit")"
# Single player, Single race, Start: the throttle held from the green light.
single="$(menu_keys enter down enter enter
  echo "1 wait Green light"
  echo "5 key up down"
  echo "150 quit")"
race single "$single"
# Multiplayer, Split screen, Start.
race split "$(menu_keys down enter down down enter enter
  echo "1 wait Green light"
  echo "5 key up down"
  echo "100 quit")"
# The computer cars' vehicle model file is missing: they stay out and the player races alone.
race nomodel "$single" "Data/Cars/default/tolvu_junior_std_mid.bin"
# The Direct3D display device: the race loads on the loader thread while the main thread draws
# the loading page; a screenshot during the countdown (the back buffer read back), then the
# window is closed and the race torn down.
race direct3d "$(menu_keys enter down enter enter
  press 20 F9
  echo "30 quit")" "" direct3d
exit "$failed"
