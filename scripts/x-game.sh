# The game in a real X window on a virtual X server, as a player starts it: what the scripts that
# check that (window-check.sh, message-box-check.sh) share. Sourced, not run; the sourcing script
# names itself in CHECK and defines fail() (say why, exit 1), and may set box to a process of the
# game's to be ended with it.
#
#   x_game_need TOOL...           exit 77 (with the reason) when a tool is not installed
#   x_game_copy GAME_DIR          a copy of the data tree in $work/data (real files: nothing the
#                                 run writes reaches the tree), without a log of an earlier run
#   x_game_start_x                the virtual X server; DISPLAY names it
#   x_game_start BIN_DIR          the game on the copy, its output in $work/game.out ($game)
#   viewable NAME                 the id of the viewable window whose name holds NAME, or nothing
#   await_viewable NAME           the same, waiting up to 90 s for it
#   x_game_click_play LAUNCHER    clicks Play! in the launcher window

work="$(mktemp -d)"
xvfb=""
game=""
box=""
x_game_finish() {
  # The box, the game and the X server are the sourcing script's own children.
  for pid in $box $game $xvfb; do
    kill "$pid" 2>/dev/null
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap x_game_finish EXIT

x_game_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$CHECK: no $tool here"; exit 77; }
  done
}

x_game_copy() {
  mkdir -p "$work/data"
  cp -a "$1/." "$work/data/" || fail "cannot copy $1"
  rm -f "$work/data/qvxlog.txt"
}

# A virtual X server on a free display; it writes the display number when it is ready. An X
# server resets itself each time its last client leaves and refuses connections while it does:
# with the scripts' short-lived xdotool clients coming and going, the game's first connection
# could come in during a reset ("Connection reset by peer"). A desktop always has clients;
# -noreset keeps this one as steady.
x_game_start_x() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "the virtual X server did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# A real window: whatever headless video driver the caller chose (the test suite's offscreen one)
# is not the game's here.
x_game_start() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$1/Pindrel" --data "$work/data" >"$work/game.out" 2>&1 &
  game=$!
}

viewable() {
  local id
  for id in $(xdotool search --name "$1" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' && { echo "$id"; return; }
  done
}

# A loaded machine with a sanitizer build is slow to start: up to 90 s.
await_viewable() {
  local id
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    id="$(viewable "$1")"
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# Play! is the first button of the launcher window (no window manager: the click goes by place).
x_game_click_play() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 83)) click 1
}
