#!/usr/bin/env bash
# Builds Pindrel with ThreadSanitizer (into build-tsan, or BUILD_DIR) and runs a race of computer
# drivers loaded on the loader thread of the Direct3D display device, while the main thread
# animates the loading page. Prints the reports and exits 1 when ThreadSanitizer reports a race
# in the project's own code (Zentri, QVX, model, host); 0 when it reports none there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-tsan}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DVQ_TSAN=ON -DVQ_TESTS=OFF -DVQ_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target Pindrel game_data
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
cp -a "$BUILD_DIR/game/." "$run/"
sed -i 's/^displaydevicetype = .*/displaydevicetype = direct3d/' "$run/Config.ini"
# No keys: the main menu's idle countdown starts the race of computer drivers, which is loaded
# on the loader thread and raced to the end.
report="$run/tsan.txt"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  TSAN_OPTIONS="halt_on_error=0 report_signal_unsafe=0 log_path=$report" \
  "$BUILD_DIR/bin/Pindrel" --headless --fixed-step 0.1 --seed 3 --frames 4000 --data "$run" \
  >"$run/out.txt" 2>&1 || true
grep -q "Race loading on the loader thread" "$run/qvxlog.txt" ||
  { echo "tsan: the race was not loaded on the loader thread" >&2; cat "$run/out.txt" >&2; exit 2; }
grep -q "Race round starts" "$run/qvxlog.txt" ||
  { echo "tsan: the race did not start" >&2; exit 2; }
shopt -s nullglob
reports=("$report".*)
if [ ${#reports[@]} -eq 0 ]; then
  echo "tsan: no data race reported"
  exit 0
fi
cat "${reports[@]}"
# A report counts against the project when one of its racing accesses happens in the project's
# sources: the first frame of the access's stack outside the sanitizer's own interceptors lies in
# Zentri, QVX, model or host. A race inside a system library (the software GL driver's worker
# threads, say) reached through our calls does not count.
if awk '
  /^  (Previous )?(read|write|Read|Write|atomic|Atomic)/ { look = 1; next }
  look && /^    #[0-9]+ / {
    if ($0 ~ /sanitizer_common|tsan_interceptors|tsan_rtl/) next
    if ($0 ~ /\/(Zentri|QVX|model|host)\//) found = 1
    look = 0; next
  }
  { look = 0 }
  END { exit found ? 0 : 1 }' "${reports[@]}"; then
  echo "tsan: data races in the project's code (above)" >&2
  exit 1
fi
echo "tsan: reports only outside the project's code (system libraries)"
