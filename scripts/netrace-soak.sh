#!/usr/bin/env bash
# Soak run of a network race in the game itself: MACHINES Pindrel processes (a host and one to
# seven clients, each on its own copy of the generated data tree and its own datagram port) find
# each other on 127.0.0.1, get ready and race a race of LAPS laps (the host's lobby sets it; one
# of 1, 2, 3, 5, 10 or 20) to the finish. Prints each player's race traffic in bytes per second
# and fails when a process crashed, when any machine's classification differs from the host's,
# when the host's classification does not follow the crossing times each machine logged for its
# own car, when the host refused any car's state or rescue (every player is real), when a car did
# not complete the race's laps (the host had to classify the field when its time limit struck,
# or a machine's own car never finished) or when a car was rescued more
# than MAX_RESCUES times (default 3). Each machine runs on its own real copy of the data tree.
# Usage: [TRACK=NAME] [MAX_RESCUES=N] scripts/netrace-soak.sh [MACHINES] [LAPS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
MACHINES="${1:-4}"
LAPS="${2:-5}"
BUILD="${3:-build}"
MAX_RESCUES="${MAX_RESCUES:-3}"
# The track, by name (default the harbour: the cars lap it fastest) or by its place in the
# lobby's list.
TRACK="${TRACK:-harbour}"
case "$MACHINES" in 2 | 3 | 4 | 5 | 6 | 7 | 8) ;; *) echo "MACHINES is 2 to 8" >&2; exit 2 ;; esac
# The lobby's race lengths, in the order of its laps item.
LENGTHS=(1 2 3 5 10 20)
STEPS=-1
for i in "${!LENGTHS[@]}"; do [ "${LENGTHS[$i]}" = "$LAPS" ] && STEPS=$i; done
[ "$STEPS" -ge 0 ] || { echo "LAPS is one of ${LENGTHS[*]}" >&2; exit 2; }
BIN="$BUILD/bin/Pindrel"
GAME="$BUILD/game"
[ -x "$BIN" ] && [ -f "$GAME/Config.ini" ] || { echo "build Pindrel and the game data first ($BUILD)" >&2; exit 1; }
if ! [[ "$TRACK" =~ ^[0-9]+$ ]]; then
  # The game lists its tracks by file name without regard to case (letters as capitals).
  place=$(find "$GAME/Data/Tracks" -maxdepth 1 -type f -iname 'menutrack_*.vqo' -printf '%f\n' |
    LC_ALL=C sort -f | grep -n -i -x "menutrack_$TRACK\.vqo" | cut -d: -f1 || true)
  [ -n "$place" ] || { echo "no track '$TRACK' in $GAME/Data/Tracks" >&2; exit 2; }
  TRACK=$((place - 1))
fi
STEP=0.05
# A lap of the generated tracks takes well under two minutes; the host's time limit is only a
# safety net (a race it ends counts as failed), and so is the frame budget.
LIMIT=$((LAPS * 120 + 60))
FRAMES=$(( (LIMIT + 180) * 20 ))
WAIT=$((LIMIT + 240))
OUT=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "${status:-1}" = 0 ]; then rm -rf "$OUT"; else echo "runs kept in $OUT" >&2; fi
}
trap cleanup EXIT

# Free ports on 127.0.0.1: the game connection and one datagram port per machine.
read -r TCP U0 U1 U2 U3 U4 U5 U6 U7 < <(python3 - <<'EOF'
import socket
socks = []
ports = []
for kind in [socket.SOCK_STREAM] + [socket.SOCK_DGRAM] * 8:
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    socks.append(s)
    ports.append(s.getsockname()[1])
print(*ports)
EOF
)
ALL_NAMES=(Hosta Alpha Bravo Delta Echoe Foxtr Golfo Hotel)
ALL_UDPS=($U0 $U1 $U2 $U3 $U4 $U5 $U6 $U7)
NAMES=("${ALL_NAMES[@]:0:$MACHINES}")
UDPS=("${ALL_UDPS[@]:0:$MACHINES}")
LAST=$((MACHINES - 1))

press() { echo "$1 key $2 down"; echo "$(($1 + 1)) key $2 up"; }
# Each step waits for what it needs in the game log (on a busy machine the processes keep to
# the clock unevenly, so frame numbers alone would not line the steps up; a frame number after
# a wait line counts from the frame that logged its text, and a wait sees only what is logged
# from its own frame on). The race, once loaded: the throttle, let go for a frame every second
# (a throttle held through the start lights counts only once it was let go); the cars steer
# themselves (--steer-assist), which also rescues a car that stands still under throttle.
drive() {
  # Every race starts behind its starting grid page: Enter (Continue) closes it whenever it
  # shows, which also tells the host that this machine's race is loaded.
  echo "0 key enter when Menu page 25 '"
  echo "1 wait Network : race loaded"
  for ((f = 1; f < FRAMES - 1000; f += 20)); do
    echo "$f key up down"
    echo "$((f + 19)) key up up"
  done
}

for i in $(seq 0 $LAST); do
  name=${NAMES[$i]}
  dir="$OUT/$name"
  mkdir -p "$dir"
  cp -a "$GAME/." "$dir/"
  rm "$dir/Config.ini" "$dir/Data/Players/Driver.bin"
  cp "$GAME/Data/Players/Driver.bin" "$dir/Data/Players/$name.bin"
  grep -v -E '^(player1|tcpport|udpport) ' "$GAME/Config.ini" >"$dir/Config.ini"
  {
    echo "player1 = $name"
    echo "tcpport = $TCP"
    echo "udpport = ${UDPS[$i]}"
    echo "netaddress = 127.0.0.1"
    echo "broadcastaddress = 127.0.0.1"
    echo "netracelimit = $LIMIT"
    [ "$i" = 0 ] && echo "broadcastports = ${UDPS[*]:1}"
  } >>"$dir/Config.ini"
  {
    press 3 space; press 40 space; press 120 space
    if [ "$i" = 0 ]; then
      # Multiplayer, host. The wait for the last join is armed with the key that opens the
      # lobby, so no join comes before it. Then down from the class to the track item and
      # from the profile's first track to TRACK, down to the laps item and from the profile's
      # three laps to LAPS; a chat line tells the clients the settings are made, and the wait
      # for everybody's ready is armed in the frame that sends it (the clients get ready only
      # once it has reached them); then start (the start item has the focus once everybody
      # is ready).
      press 220 down; press 230 enter; press 250 enter
      echo "250 wait player $LAST joined"
      f=10
      for k in 1 2; do press $f down; f=$((f + 4)); done
      for ((k = 0; k < TRACK; k++)); do press $f right; f=$((f + 4)); done
      press $f down; f=$((f + 4))
      for ((k = 2; k < STEPS; k++)); do press $f right; f=$((f + 4)); done
      for ((k = STEPS; k < 2; k++)); do press $f left; f=$((f + 4)); done
      press $((f + 10)) g; press $((f + 14)) o; press $((f + 18)) enter
      echo "$((f + 18)) wait the start is open"
      press 10 enter; press 40 enter; press 70 enter
    else
      # Multiplayer, join, search; ready once the host's chat line says the settings are made.
      press 220 down; press 230 enter; press 250 down; press 260 enter; press 280 enter
      echo "280 wait Chat: Hosta: go"
      press $((10 + 10 * i)) enter
    fi
    drive
  } >"$dir/input.txt"
done

START=$(date +%s)
for i in $(seq 0 $LAST); do
  dir="$OUT/${NAMES[$i]}"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$BIN" --headless --fixed-step "$STEP" --seed $((i + 1)) --steer-assist \
    --frames "$FRAMES" --input "$dir/input.txt" --results "$dir/results.csv" --data "$dir" \
    >"$dir/output.txt" 2>&1 &
  PIDS+=($!)
done

# Until every machine wrote its results (or one ended, or the wait ran out).
status=1
running=0
while :; do
  done_count=0
  for i in $(seq 0 $LAST); do
    grep -q "Race results appended" "$OUT/${NAMES[$i]}/qvxlog.txt" 2>/dev/null && done_count=$((done_count + 1))
    if ! kill -0 "${PIDS[$i]}" 2>/dev/null && ! grep -q "Race results appended" "$OUT/${NAMES[$i]}/qvxlog.txt" 2>/dev/null; then
      echo "${NAMES[$i]} ended before the results:" >&2
      tail -n 20 "$OUT/${NAMES[$i]}/qvxlog.txt" >&2 || true
      running=1
    fi
  done
  [ "$done_count" = "$MACHINES" ] || [ "$running" != 0 ] && break
  if [ $(($(date +%s) - START)) -gt "$WAIT" ]; then
    echo "no results after $WAIT s" >&2
    running=1
    break
  fi
  sleep 2
done
failed=$running
for i in $(seq 0 $LAST); do
  if [ -f "$OUT/${NAMES[$i]}/Crashlog.txt" ]; then
    echo "${NAMES[$i]} crashed:" >&2
    cat "$OUT/${NAMES[$i]}/Crashlog.txt" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1

printf '%-8s %12s %12s %10s %12s %12s\n' player sent received seconds "sent B/s" "recv B/s"
for name in "${NAMES[@]}"; do
  line=$(grep "race traffic sent" "$OUT/$name/qvxlog.txt" | tail -1)
  read -r sent recv secs < <(sed -E 's/.*sent ([0-9]+) bytes, received ([0-9]+) bytes in ([0-9.]+) race.*/\1 \2 \3/' <<<"$line")
  awk -v p="$name" -v s="$sent" -v r="$recv" -v t="$secs" \
    'BEGIN { if (t <= 0) t = 1; printf "%-8s %12d %12d %10.1f %12.0f %12.0f\n", p, s, r, t, s / t, r / t }'
done

# The classification (position and player of every row) is the host's on every machine.
REFERENCE=$(cut -d, -f3,4 "$OUT/Hosta/results.csv")
for name in "${NAMES[@]:1}"; do
  if [ "$(cut -d, -f3,4 "$OUT/$name/results.csv")" != "$REFERENCE" ]; then
    echo "the classification of $name differs from the host's:" >&2
    diff <(echo "$REFERENCE") <(cut -d, -f3,4 "$OUT/$name/results.csv") >&2 || true
    exit 1
  fi
done
# Every player here is real: the host's referee took every state and rescue each machine sent
# of its own car (a refusal names the car in the host's log).
if grep -E "Network : (a state of the car of|the rescue of the car of) " "$OUT/Hosta/qvxlog.txt" >&2; then
  echo "the host refused a real car's state or rescue" >&2
  exit 1
fi
# Every car completed the race's laps: the host never had to classify the field at its time
# limit, every machine's own car crossed the finish line, and every row is classified.
if grep -q "time is up" "$OUT/Hosta/qvxlog.txt"; then
  echo "the host's time limit ended the race: not every car completed its $LAPS laps" >&2
  exit 1
fi
if ! grep -q "Race set-up: .*, $LAPS laps" "$OUT/Hosta/qvxlog.txt"; then
  echo "the race was not one of $LAPS laps:" >&2
  grep "Race set-up" "$OUT/Hosta/qvxlog.txt" >&2 || true
  exit 1
fi
WINNER_LAPS=""
for name in "${NAMES[@]}"; do
  if ! grep -q "own car finished" "$OUT/$name/qvxlog.txt"; then
    echo "the car of $name never completed its $LAPS laps" >&2
    exit 1
  fi
  # A car a lap down finishes at its next crossing after the winner, with a lower lap count.
  laps=$(grep "own car finished" "$OUT/$name/qvxlog.txt" | tail -1 | sed -E 's/.*lap count ([0-9]+).*/\1/')
  WINNER_LAPS=${WINNER_LAPS:-$laps}
  if [ "$laps" != "$WINNER_LAPS" ]; then
    echo "the car of $name finished with lap count $laps, another with $WINNER_LAPS" >&2
    exit 1
  fi
  rescues=$(grep -c "Network : own car rescued" "$OUT/$name/qvxlog.txt" || true)
  if [ "$rescues" -gt "$MAX_RESCUES" ]; then
    echo "the car of $name was rescued $rescues times (more than $MAX_RESCUES)" >&2
    exit 1
  fi
  echo "$name: rescued $rescues times; at its finish: $(grep "own car finished" "$OUT/$name/qvxlog.txt" | tail -1 | sed -E 's/.*; (frames behind.*)/\1/')"
done
if cut -d, -f3 "$OUT/Hosta/results.csv" | tail -n +2 | grep -qx 0; then
  echo "a car is not classified:" >&2
  cat "$OUT/Hosta/results.csv" >&2
  exit 1
fi
# The classification is the order of the crossing times each machine measured for its own car
# on the network's clock (every car has the same lap count here, checked above).
CROSSINGS=$(for name in "${NAMES[@]}"; do
  t=$(grep "own car finished at" "$OUT/$name/qvxlog.txt" | tail -1 | sed -E "s/.*\(([0-9.]+) s on the network's clock\).*/\1/")
  echo "$t $name"
done | sort -n -k1,1)
BY_TIME=$(awk '{ print $2 }' <<<"$CROSSINGS" | paste -sd' ')
BY_PLACE=$(tail -n +2 "$OUT/Hosta/results.csv" | awk -F, '$3 > 0 { print $3 "," $4 }' | sort -t, -k1,1n | cut -d, -f2 | paste -sd' ')
echo "crossing times: $(paste -sd' ' <<<"$CROSSINGS")"
if [ "$BY_TIME" != "$BY_PLACE" ]; then
  echo "the classification ($BY_PLACE) is not the order of the crossing times ($BY_TIME)" >&2
  exit 1
fi
# ... and of the crossings on the wall clock the machines share here: of two cars that crossed
# more than a few frames (0.3 s) apart, the first is ahead.
WALLS=$(for name in "${NAMES[@]}"; do
  w=$(grep "own car finished at" "$OUT/$name/qvxlog.txt" | tail -1 | sed -E "s/.*network's clock\), wall clock ([0-9.]+).*/\1/")
  place=$(tail -n +2 "$OUT/Hosta/results.csv" | awk -F, -v p="$name" '$4 == p { print $3 }')
  echo "$w $place $name"
done)
echo "wall-clock crossings: $(sort -n -k1,1 <<<"$WALLS" | awk '{ printf "%s %.3f  ", $3, $1 }')"
if ! awk '{ w[NR] = $1; p[NR] = $2; n[NR] = $3 }
  END { bad = 0
    for (i = 1; i <= NR; i++) for (j = 1; j <= NR; j++)
      if (w[i] + 0.3 < w[j] && p[i] > p[j]) { print n[i] " crossed " w[j] - w[i] " s before " n[j] " but is placed behind it"; bad = 1 }
    exit bad }' <<<"$WALLS" >&2; then
  exit 1
fi
# The first green light as it was due on each machine's wall clock (they share one clock here).
for name in "${NAMES[@]}"; do
  grep -m1 "green light at race time" "$OUT/$name/qvxlog.txt" | sed -E 's/.*due ([0-9.]+).*/\1/'
done | awk '{ if (NR == 1 || $1 < lo) lo = $1; if (NR == 1 || $1 > hi) hi = $1 }
  END { printf "green lights (due) spread over %.3f s\n", hi - lo }'
echo "classification (the same on all $MACHINES machines, $LAPS laps):"
echo "$REFERENCE"
status=0
