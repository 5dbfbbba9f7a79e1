#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into ./build-fuzz and runs each one briefly.
# FUZZ_SECONDS sets the time per target (default 10). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if ! ls tests/fuzz/*.cpp >/dev/null 2>&1; then
  echo "no fuzz targets"
  exit 0
fi
GEN=()
if command -v ninja >/dev/null 2>&1 && [ ! -f build-fuzz/CMakeCache.txt ]; then GEN=(-G Ninja); fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz "${GEN[@]}" -DVQ_FUZZ=ON -DVQ_TESTS=OFF -DVQ_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
begin=$SECONDS
cmake --build build-fuzz --target fuzz_all -j "$(nproc)"
echo "fuzz.sh: the targets built in $((SECONDS - begin)) s"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen
# The targets run side by side, one per core; each one's last lines are printed in turn.
run_target() {
  local f=$1 name corpus
  name=$(basename "$f")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  "$f" -max_total_time="${FUZZ_SECONDS:-10}" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
    >"build-fuzz/$name.log" 2>&1
}
export -f run_target
status=0
find build-fuzz/bin -maxdepth 1 -name 'fuzz_*' -type f -executable -print0 | sort -z |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'run_target "$0"' || status=$?
for f in build-fuzz/bin/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  echo "== $name"
  tail -n 3 "build-fuzz/$name.log"
done
exit "$status"
