#!/bin/sh
# The damage matrix: every file a quick race reads, removed, cut to half its size and with 64 of
# its bits flipped, each run of Pindrel on its own copy of the data tree, as the suite's
# DamagedData.* runs it. Prints each shard's count of runs and every file the log left unnamed;
# fails when a run crashed, hung or left a file it could not use unnamed.
#   scripts/damage-matrix.sh [BUILD_DIR]   (default: build; the tree and test_game must be built)
set -u
build=${1:-build}
cd "$(dirname "$0")/.." || exit 1
[ -x "$build/bin/test_game" ] || { echo "no $build/bin/test_game: build the project first" >&2; exit 2; }
work=$(mktemp -d)
status=0
for shard in 0 1 2 3 4 5 6 7; do
  (cd "$work" && "$OLDPWD/$build/bin/test_game" \
     --gtest_filter="Shards/DamagedData.EachFileOfAQuickRaceIsNamedWhenItCannotBeUsed/$shard" \
     > "$work/shard$shard.txt" 2>&1) &
done
wait
for shard in 0 1 2 3 4 5 6 7; do
  out="$work/shard$shard.txt"
  runs=$(grep -o '^[0-9]* runs of the game' "$out" | cut -d' ' -f1)
  if grep -q '^\[  PASSED  \] 1 test' "$out"; then
    echo "shard $shard: ${runs:-?} runs, passed"
  else
    status=1
    echo "shard $shard: ${runs:-?} runs, FAILED:"
    grep -E 'is not named|-> exit|no log|neither started' "$out" | sed 's/^/  /'
  fi
done
echo "groups run again with the files their run left unnamed: $(cat "$work"/shard*.txt | grep -c ' files again together (')"
echo "cases alone after a group: $(cat "$work"/shard*.txt | grep -c ' alone (')"
rm -rf "$work"
exit $status
