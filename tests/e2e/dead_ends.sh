#!/usr/bin/env bash
# No dead ends, no stray answers, in the real program under a real window manager. Each window
# of the program in turn gets a close request and an iconify from outside; afterwards some
# window of the program must be there for the pupil: on screen, or iconified where the window
# manager gives it back (its window list). Closing the main window or the editor ends the
# program instead. Double clicks on "Begin" and on an answer answer one question at most.
# Run inside dbus-run-session. Usage: dead_ends.sh PROGRAM BANK_TOOL WM_DELETE [SHOTS_DIR]
# (KV_WMS: the window managers to try; failed checks leave a screenshot in SHOTS_DIR)
set -u
program=$1 banktool=$2 wmdelete=$3 shots=${4:-${KV_SHOTS:-}}
. "$(dirname "$0")/lib.sh"
wm_pid=""
# A title may carry the program's name after the window's own.
title_end='( — Korvanelith)?$'

stop_all() {
  for p in "$pid" "$wm_pid" "$xvfb_pid"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  for p in "$pid" "$wm_pid" "$xvfb_pid"; do [ -n "$p" ] && wait "$p" 2>/dev/null; done
  pid="" wm_pid="" xvfb_pid=""
}
at_exit() { stop_all; }
check() {
  if [ "$2" = "$3" ]; then ok "$1"; return; fi
  fail "$1 (got '$2', expected '$3')"
  # What was on the screen, for whoever reads the log.
  local id
  for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
    [ "$(pid_of "$id")" = "$pid" ] && echo "  shown: $id '$(xdotool getwindowname "$id" 2>/dev/null)' $(geometry "$id")"
  done
  [ -n "$shots" ] && import -window root "$shots/fail_${tag}_$failed.png" 2>/dev/null
}
# soon NAME COMMAND EXPECTED: checks COMMAND's output, waiting up to 10 s for it to come right
# (a sanitizer build under a busy window manager can take its time).
soon() {
  local got
  for _ in $(seq 1 25); do got=$(eval "$2"); [ "$got" = "$3" ] && break; sleep 0.4; done
  check "$1" "$got" "$3"
}
main_back() { [ -n "$(shown 'Тестовая программа')" ] && echo back; }

shown() { xdotool search --onlyvisible --name "^$1$title_end" 2>/dev/null | head -n 1; }
client_xy() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'; }
pid_of() { xprop -id "$1" _NET_WM_PID 2>/dev/null | sed -n 's/.*= //p'; }

# reachable: "on screen" when a window of the program is mapped (bubbles aside: they take no
# clicks), "iconified" when one waits in the window manager's list, else "nothing".
reachable() {
  local id
  for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
    [ "$(pid_of "$id")" = "$pid" ] || continue
    xwininfo -id "$id" | grep -q 'Override Redirect State: no' && { echo "on screen"; return; }
  done
  for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed -n 's/.*# //p' | tr -d ,); do
    [ "$(pid_of "$id")" = "$pid" ] || continue
    xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN && { echo iconified; return; }
  done
  echo nothing
}
# running: "ended" once the program has gone (within 15 s: a sanitizer build ends slowly).
# companion_window: the program's visible 192 x 121 window.
companion_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    read -r _ _ w h <<<"$(geometry "$id")"
    [ "$w $h" = "192 121" ] && { echo "$id"; return 0; }
  done
}
# outer ID: "X Y W H" of the window with the frame the window manager put round it.
outer() {
  local x y w h l r t b
  read -r x y <<<"$(client_xy "$1")"
  read -r _ _ w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)"
  echo $((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))
}
running() {
  for _ in $(seq 1 75); do kill -0 "$pid" 2>/dev/null || { echo ended; return; }; sleep 0.2; done
  echo running
}

# request HOW ID: a close request or an iconify, as the window manager or another client sends it.
request() {
  case $1 in
    close) wmctrl -i -c "$2" ;;
    delete) "$wmdelete" "$2" ;;
    alt+F4) xdotool windowactivate --sync "$2" 2>/dev/null; sleep 0.3; xdotool key alt+F4 ;;
    iconify) xdotool windowminimize "$2" ;;
  esac
  sleep 1.5
}
# back_from_icon ID: the window manager shows an iconified window again.
back_from_icon() { xdotool windowactivate "$1" 2>/dev/null; wmctrl -i -a "$1" 2>/dev/null; sleep 1; }

pixels() { # FILE X Y W H: fuchsia pixels of the area (the game's answers)
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 txt:- 2>/dev/null |
    awk 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                  if (v[1] > 180 && v[2] < 100 && v[3] > 180) n++ } END { print n + 0 }'
}
boxes=("30 218 160 80" "30 308 160 80" "230 218 160 80" "230 308 160 80")
# right_answer GX GY: the index of the answer "Да" (fewest lit pixels among three "Неверно").
right_answer() {
  local i bx by bw bh best=0 counts=()
  xdotool mousemove $(($1 + 440)) $(($2 + 10)); sleep 0.4
  import -window root "$work/answers.png" 2>/dev/null
  for i in 0 1 2 3; do
    read -r bx by bw bh <<<"${boxes[$i]}"
    counts[$i]=$(pixels "$work/answers.png" $(($1 + bx)) $(($2 + by)) "$bw" "$bh")
  done
  for i in 1 2 3; do [ "${counts[$i]}" -lt "${counts[$best]}" ] && best=$i; done
  echo "$best"
}
answer_xy() { local bx by bw bh; read -r bx by bw bh <<<"${boxes[$3]}"; echo $(($1 + bx + bw / 2)) $(($2 + by + bh / 2)); }
# rung GX GY: the rung the LED stands at (1 for the first question), from its red glow.
rung() {
  local n top
  import -window root "$work/led.png" 2>/dev/null
  for n in $(seq 1 15); do
    top=$((392 - 24 * n))
    [ "$(convert "$work/led.png" -crop "9x9+$(($1 + 404))+$(($2 + top + 4))" +repage -depth 8 txt:- 2>/dev/null |
         awk 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                       if (v[1] > 100 && v[2] < 60 && v[3] < 60) n++ } END { print n + 0 }')" -ge 20 ] && { echo "$n"; return; }
  done
  echo "?"
}

# A game bank (one section of fifteen), and an exam bank of three questions with the review.
game_bank "$work/game.json" "Вопрос номер %d: какой ответ здесь верный?"
"$banktool" import "$work/game.json" "$work/game" >/dev/null || fail "game bank imports"
cat >"$work/exam.json" <<'JSON'
{"tree": [{"text": "Математика", "id": "10", "marks": "Work", "checkboxType": 1, "checked": true,
  "grayed": false, "imageIndex": -2, "selectedIndex": -2, "stateIndex": 1, "overlayIndex": -1,
  "data": 0, "children": []}],
 "lines": ["#AllowQ", "#Control", "*Begin*10",
  "Сколько будет 2 + 2 ?", "4", "3", "5", "6",
  "Сколько будет 3 + 3 ?", "6", "5", "7", "8",
  "Сколько будет 4 + 4 ?", "8", "7", "9", "10",
  "*End", "3", "00.05.00", "10"]}
JSON
"$banktool" import "$work/exam.json" "$work/exam" >/dev/null || fail "exam bank imports"

# open BANK: the program on that bank; sets $main and its client corner $mx $my.
open_program() {
  start "$1"
  main=$(wait_window "Тестовая программа") || { fail "main window"; cat "$work/log"; return 1; }
  sleep 1.5 # the bank loads at the first idle moment
  read -r mx my <<<"$(client_xy "$main")"
}
begin_xy() { echo $((mx + 58 + 55)) $((my + 248 + 15)); }
# start_game [double]: picks the section and presses "Begin" (twice in a row: a double click);
# prints the game window's id.
start_game() {
  local popup px py id bx by
  for _ in 1 2 3 4 5; do
    popup=$(drop_down "$main" "$mx" "$my") || continue
    sleep 0.3
    read -r px py _ _ <<<"$(geometry "$popup")"
    xdotool mousemove $((px + 30)) $((py + 9)) click 1
    sleep 0.3
    read -r bx by <<<"$(begin_xy)"
    xdotool mousemove "$bx" "$by"
    # Centred, the game window puts one of its answers right under "Begin".
    if [ "${1:-}" = double ]; then xdotool click --repeat 2 --delay 90 1; else xdotool click 1; fi
    if id=$(wait_window "Lucky" 3); then sleep 0.5; echo "$id"; return 0; fi
  done
  return 1
}
# lose_game GAME: answers wrongly; waits for the grade screen's arrow.
lose_game() {
  local gx gy right
  read -r gx gy <<<"$(client_xy "$1")"
  right=$(right_answer "$gx" "$gy")
  xdotool mousemove $(answer_xy "$gx" "$gy" $(((right + 1) % 4))) click 1
  marks=$(wait_window Marks 5) || { fail "no grade screen after a wrong answer"; return 1; }
  sleep 4
}

run_wm() { # WM COMMAND...
  local wm=$1; shift
  tag=$wm
  start_xvfb || return 0
  "$@" >"$work/$wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.2; done
  if ! kill -0 "$wm_pid" 2>/dev/null || ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "SKIP: [$wm] did not start headless"; stop_all; return
  fi

  # --- The game and its windows -------------------------------------------------------------
  open_program "$work/game" || { stop_all; return; }
  game=$(start_game double) || { fail "no game after a double click on \"Begin\""; stop_all; return; }
  read -r gx gy <<<"$(client_xy "$game")"
  check "a double click on \"Begin\" answers nothing: the game is on" "$([ -n "$(shown Lucky)" ] && [ -z "$(shown Marks)" ] && echo on)" on
  check "a double click on \"Begin\" answers nothing: the first question" "$(rung "$gx" "$gy")" 1
  [ -n "$shots" ] && import -window root "$shots/game_after_double_begin_$wm.png" 2>/dev/null
  companion=$(companion_window)
  bubble=$(for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
    [ "$(pid_of "$id")" = "$pid" ] && xwininfo -id "$id" | grep -q 'Override Redirect State: yes' && echo "$id"; done | head -n 1)
  if [ -n "$companion" ] && [ -n "$bubble" ]; then
    # The first greeting sits right below the companion's frame, not over its picture.
    read -r cx cy cw ch <<<"$(outer "$companion")"
    read -r bx by <<<"$(client_xy "$bubble")"
    check "the greeting bubble starts at the companion's frame bottom" "$bx $by" "$cx $((cy + ch))"
  else
    fail "no companion with its greeting (companion '$companion', bubble '$bubble')"
  fi
  right=$(right_answer "$gx" "$gy")
  xdotool mousemove $(answer_xy "$gx" "$gy" "$right") click --repeat 2 --delay 90 1
  sleep 0.8
  xdotool mousemove $((gx + 440)) $((gy + 10)); sleep 0.3
  check "a double click on the right answer answers one question" "$(rung "$gx" "$gy")" 2
  if [ -n "$companion" ]; then
    request close "$companion"
    check "the companion closed: the game goes on" "$([ -n "$(shown Lucky)" ] && echo on)" on
  else
    fail "no companion beside the game"
  fi
  request alt+F4 "$game"
  soon "Alt+F4 on the game: the main window is back" main_back back
  check "Alt+F4 on the game: no grade screen" "$(shown Marks)" ""
  check "Alt+F4 on the game: the companion is gone" "$([ -n "$companion" ] && xwininfo -id "$companion" | grep -c IsViewable)" 0

  for how in close delete; do
    game=$(start_game) || { fail "no second game"; break; }
    # Closed from outside, the companion comes back as a new native window: still no caption.
    [ "$how" = close ] && check "the companion shown again has no caption" \
      "$(xprop -id "$(companion_window)" _NET_WM_NAME WM_NAME 2>&1 | sed 's/^[^=]*= *//' | tr -d '\n')" ''
    request "$how" "$game"
    soon "$how the game: the main window is back" main_back back
    check "$how the game: the companion is gone" "$([ -n "$companion" ] && xwininfo -id "$companion" | grep -c IsViewable)" 0
  done

  if game=$(start_game); then
    request iconify "$game"
    check "iconify the game: the program is still there" "$(reachable)" "on screen"
    back_from_icon "$game"
    if lose_game "$game"; then
      request iconify "$marks"
      # The grade screen alone on screen: iconified, it waits in the window list.
      check "iconify the grade screen: the program is still there" "$(reachable | sed 's/iconified/on screen/')" "on screen"
      back_from_icon "$marks"
      request close "$marks"
      soon "close the grade screen: the main window is back" main_back back
      check "close the grade screen: it is gone" "$(shown Marks)" ""
    fi
  else
    fail "no game to iconify"
  fi
  if game=$(start_game) && lose_game "$game"; then
    request alt+F4 "$marks"
    soon "Alt+F4 on the grade screen: the main window is back" main_back back
  else
    fail "no game to lose"
  fi

  request iconify "$main"
  check "iconify the main window: it waits in the window list" "$(reachable)" iconified
  back_from_icon "$main"
  request close "$main"
  check "close the main window: the program ends" "$(running)" ended
  stop; pid=""

  # --- The control work and its windows -----------------------------------------------------
  open_program "$work/exam" || { stop_all; return; }
  read -r bx by <<<"$(begin_xy)"
  xdotool mousemove "$bx" "$by" click 1
  exam=$(wait_window ControlForm) || { fail "no exam"; stop_all; return; }
  sleep 1
  read -r ex ey <<<"$(client_xy "$exam")"
  # Answer A of the first question, twice in a row, then once more: three questions, so the
  # exam is still on unless the double click answered two.
  xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click --repeat 2 --delay 90 1
  sleep 1
  xdotool click 1; sleep 1
  check "a double click on an answer answers one question" "$([ -n "$(shown ControlForm)" ] && echo on)" on
  for how in close delete iconify; do
    request "$how" "$exam"
    check "$how the exam: it stays on screen" "$([ -n "$(shown ControlForm)" ] && echo on)" on
  done
  fon=$(shown Fon)
  for how in close delete iconify; do
    request "$how" "$fon"
    check "$how the lock-down screen: it stays" "$([ -n "$(shown Fon)" ] && [ -n "$(shown ControlForm)" ] && echo on)" on
  done
  # The exam where it is now, in front and active, for the last answer.
  exam=$(wait_window ControlForm) && xdotool windowactivate "$exam" 2>/dev/null; sleep 0.5
  read -r ex ey <<<"$(client_xy "$exam")"
  xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click 1
  result=$(wait_window ResultForm) || {
    fail "no result"; [ -n "$shots" ] && import -window root "$shots/no_result_dead_ends_$wm.png"; stop_all; return; }
  sleep 0.8
  read -r rx ry <<<"$(client_xy "$result")"
  xdotool mousemove $((rx + 144 + 119)) $((ry + 160 + 15)) click 1
  stats=$(wait_window StaticForm) || fail "no review"
  sleep 0.5
  request iconify "$stats"
  soon "iconify the review: it is back" '[ -n "$(shown StaticForm)" ] && echo on' on
  request close "$stats"
  check "close the review: the result stays" "$([ -n "$(shown ResultForm)" ] && [ -z "$(shown StaticForm)" ] && echo on)" on
  request iconify "$result"
  soon "iconify the result: it is back" '[ -n "$(shown ResultForm)" ] && [ -n "$(shown Fon)" ] && echo on' on
  request close "$result"
  soon "close the result: the main window is back" 'main_back; [ -z "$(shown Fon)" ] || echo " under the lock-down"' back
  # A window shown again may be a new native window: its id is asked anew.
  main=$(wait_window "Тестовая программа")
  request delete "$main"
  check "WM_DELETE_WINDOW to the main window: the program ends" "$(running)" ended
  stop; pid=""

  # --- The editor gate and the editor -------------------------------------------------------
  open_program "$work/exam" || { stop_all; return; }
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.3
  xdotool key F12
  if login=$(wait_window Login 5); then
    sleep 0.5
    request close "$login"
    # Cancelling the password ends the program, as its "Отмена" does.
    check "close the password dialog: the program ends" "$(running)" ended
  else
    fail "no password dialog after F12"
  fi
  stop; pid=""
  open_program "$work/exam" || { stop_all; return; }
  xdotool windowactivate --sync "$main" 2>/dev/null; sleep 0.3
  xdotool key F12
  login=$(wait_window Login 5) && { sleep 0.5; xdotool key Return; }
  if editor=$(wait_window "Редактор" 5); then
    request iconify "$editor"
    check "iconify the editor: it waits in the window list" "$(reachable)" iconified
    back_from_icon "$editor"
    request close "$editor"
    check "close the editor: the program ends" "$(running)" ended
  else
    fail "no editor after the empty password"
  fi
  stop; pid=""
  stop_all
}

each_wm
summary
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
