#!/usr/bin/env bash
# Starts the real program under Xvfb and checks what a pupil sees.
# Usage: real_windows.sh PROGRAM BANK_TOOL SAMPLES_DIR
set -u
program=$1 banktool=$2 samples=$3
. "$(dirname "$0")/lib.sh"
start_xvfb || finish

# 1. A game-mode bank: the main window, its size and place, the picker's drop-down.
"$banktool" import "$samples/game.json" "$work/game" || fail "sample bank imports"
start "$work/game"
if win=$(wait_window "Тестовая программа"); then
  read -r x y w h <<<"$(geometry "$win")"
  [ "$w $h" = "489 338" ] && ok "main window is 489 x 338" || fail "main window is $w x $h"
  [ "$x $y" = "267 215" ] && ok "main window is centred" || fail "main window at $x,$y"
  read_picker "$win" "$x" "$y" "$work/game.png" 2
  [ -n "$popup" ] && ok "picker drops down below the box" || fail "no drop-down seen"
  [ "$rows" = "2" ] && ok "picker lists the two sections in use" || fail "picker lists ${rows:-no} rows"
  xdotool key Escape
  stop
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

finish
