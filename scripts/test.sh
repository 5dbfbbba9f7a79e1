#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh "$@"
export SDL_AUDIODRIVER=dummy
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then export SDL_VIDEODRIVER=offscreen; fi
# CTEST_EXCLUDE: a regular expression of tests to leave out (CI's release stage leaves out a test
# whose work another one repeats, its sanitizer stage the two it runs without the leak check).
# Tests run side by side, as many busy ones as the machine has cores, and no more than the
# temporary folder's free space holds: a test that runs the game works on its own copy of the data
# tree (about 110 MB while it runs; a network race has one for each player). ctest counts slots,
# five a core (cmake/VQHelpers.cmake, vq_add_test): a test takes five, and a test that mostly
# waits on the wall clock (network games, sound captured through the disk driver at the wall
# clock's pace, frames held up asleep) one. Four slots more than the cores hold let up to four
# such waiting tests run beside as many busy ones as there are cores, each of which keeps its
# share of a processor.
jobs=$(nproc)
free_mb=$(df -Pm "${TMPDIR:-/tmp}" | awk 'NR == 2 {print $4}')
room=$(((free_mb - 1024) / 512))
if [ "$room" -lt "$jobs" ]; then
  jobs=$((room < 1 ? 1 : room))
  echo "tests: $jobs at a time (${free_mb} MB free in ${TMPDIR:-/tmp})"
fi
waiting=$((room - jobs < 4 ? (room - jobs < 0 ? 0 : room - jobs) : 4))
# A test that races through the game for a minute and more of game time takes 1.5 minutes alone
# and three to four times that among as many tests as there are cores (each race also draws on
# several cores): the limit for one test leaves room for that.
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$((5 * jobs + waiting))" --timeout 900 ${CTEST_EXCLUDE:+-E "$CTEST_EXCLUDE"}
