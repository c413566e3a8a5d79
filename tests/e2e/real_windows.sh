#!/usr/bin/env bash
# Starts the real program under Xvfb and checks what a pupil sees.
# Usage: real_windows.sh PROGRAM BANK_TOOL SAMPLES_DIR
set -u
program=$1 banktool=$2 samples=$3
work=$(mktemp -d)
passed=0 failed=0
xvfb_pid=""

cleanup() {
  pkill -P $$ 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ok()   { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }

# A private X server; it tells its display number when it is ready.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start"; echo "0 passed, 1 failed"; exit 1; }
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
# The desktop libraries under Qt keep a few allocations to the end; the store's tests and the
# fuzz targets look for leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset XDG_RUNTIME_DIR

# wait_window NAME: prints the id of the visible window with that name, waiting up to 20 s.
wait_window() {
  local id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# geometry ID: prints "X Y W H".
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '
    /^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

# wait_exit PID: waits up to 20 s; prints the exit status, or "running".
wait_exit() {
  for _ in $(seq 1 100); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; echo $?; return; fi
    sleep 0.2
  done
  echo running
}

start() { # start DATA_DIR: runs the program in the background, sets $pid
  KORVANELITH_DATA_DIR="$1" "$program" >"$work/log" 2>&1 &
  pid=$!
}

# 1. A game-mode bank: the main window, its size and place, the picker's drop-down.
"$banktool" import "$samples/game.json" "$work/game" || fail "sample bank imports"
start "$work/game"
if win=$(wait_window "Тестовая программа"); then
  read -r x y w h <<<"$(geometry "$win")"
  [ "$w $h" = "489 338" ] && ok "main window is 489 x 338" || fail "main window is $w x $h"
  [ "$x $y" = "267 215" ] && ok "main window is centred" || fail "main window at $x,$y"
  # The bank loads at the program's first idle moment; a slow (sanitizer) build may need a
  # few tries before the list holds it.
  popup="" rows=""
  for try in 1 2 3 4 5; do
    sleep 1
    # The picker's arrow button, at the right end of the box (53, 192; 121 x 21).
    xdotool mousemove $((x + 53 + 121 - 8)) $((y + 192 + 10)) click 1
    popup=""
    for _ in $(seq 1 15); do
      sleep 0.2
      for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        [ "$id" = "$win" ] && continue
        read -r px py pw ph <<<"$(geometry "$id")"
        if [ "$px" -ge $((x + 40)) ] && [ "$px" -le $((x + 60)) ] && [ "$py" -ge $((y + 205)) ] && [ "$py" -le $((y + 220)) ]; then
          popup=$id
        fi
      done
      [ -n "$popup" ] && break
    done
    [ -n "$popup" ] || continue
    sleep 0.3
    import -window root "$work/game.png" 2>/dev/null
    # The sample's marked subject has two sections in use: two rows of text in the list.
    read -r px py pw ph <<<"$(geometry "$popup")"
    rows=$(convert "$work/game.png" -crop "${pw}x${ph}+${px}+${py}" +repage -colorspace gray \
             -scale "1x${ph}!" -depth 8 txt:- 2>/dev/null |
           awk -v h="$ph" 'NR > 1 { split($1, at, /[,:]/); y = at[2] + 0
                                   if (y < 2 || y >= h - 2) next
                                   g = $0; sub(/.*gray\(/, "", g); sub(/\).*/, "", g)
                                   dark = (g + 0) < 248
                                   if (dark && !inside) n++
                                   inside = dark }
                                 END { print n + 0 }')
    [ "$rows" = "2" ] && break
    xdotool key Escape
  done
  [ -n "$popup" ] && ok "picker drops down below the box" || fail "no drop-down seen"
  [ "$rows" = "2" ] && ok "picker lists the two sections in use" || fail "picker lists ${rows:-no} rows"
  xdotool key Escape
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
else
  fail "main window did not show"; cat "$work/log"
  kill "$pid" 2>/dev/null
fi

# 2. No bank: the prompt; "Нет" ends the program with status 0.
mkdir -p "$work/none"
start "$work/none"
if q=$(wait_window "Question"); then
  ok "the prompt shows without a bank"
  read -r x y w h <<<"$(geometry "$q")"
  [ "$w $h" = "336 368" ] && ok "prompt is 336 x 368" || fail "prompt is $w x $h"
  if xdotool search --onlyvisible --name "^Тестовая программа\$" >/dev/null 2>&1; then
    fail "main window still visible"
  else
    ok "main window hidden"
  fi
  sleep 0.5
  xdotool mousemove $((x + 232 + 15)) $((y + 224 + 12)) click 1
  status=$(wait_exit "$pid")
  [ "$status" = "0" ] && ok "\"Нет\" ends the program with status 0" || fail "after \"Нет\": $status"
else
  fail "prompt did not show"; cat "$work/log"; kill "$pid" 2>/dev/null
fi

# 3. A damaged store: the message box, then the end.
"$banktool" import "$samples/game.json" "$work/damaged" >/dev/null
printf 'this is no bank' >"$work/damaged/qovrad.dat"
start "$work/damaged"
if box=$(wait_window "Внимание"); then
  ok "damaged store: message box"
  sleep 0.5
  xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return
  status=$(wait_exit "$pid")
  [ "$status" != "running" ] && ok "damaged store: the program ends" || fail "damaged store: still running"
else
  fail "damaged store: no message box"; cat "$work/log"; kill "$pid" 2>/dev/null
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
