#!/usr/bin/env bash
# Plays the game in the real program under Xvfb, as a pupil would, on a bank whose answers
# the script knows: the right answer of every question is "Да", the wrong ones "Неверно",
# so the right one is the answer whose text takes the fewest lit pixels on screen.
# Usage: game.sh PROGRAM BANK_TOOL [SHOTS_DIR]
set -u
program=$1 banktool=$2 shots=${3:-}
. "$(dirname "$0")/lib.sh"
title_end=""
start_xvfb || finish

visible() { xdotool search --onlyvisible --name "^$1" >/dev/null 2>&1; }

shot() { # shot FILE: the whole screen; kept in SHOTS_DIR when one is given
  import -window root "$1" 2>/dev/null
  [ -n "$shots" ] && cp "$1" "$shots/"
}

# pixels FILE X Y W H RULE: how many pixels of the area pass the awk RULE on r, g, b (0-255).
pixels() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 txt:- 2>/dev/null |
    awk -v rule="$6" 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c)
                              split(c, v, ","); r = v[1]; g = v[2]; b = v[3]
                              if (rule == "fuchsia" && r > 180 && g < 100 && b > 180) n++
                              if (rule == "aqua" && r < 100 && g > 200 && b > 200) n++
                              if (rule == "green" && g > 80 && r < 100 && b < 100) n++
                              if (rule == "light" && r + g + b > 240) n++ }
                        END { print n + 0 }'
}

# The bank: one subject with one section of fifteen questions.
game_bank "$work/bank.json" "Вопрос номер %d: какой ответ здесь верный?"
"$banktool" import "$work/bank.json" "$work/bank" >/dev/null || { fail "bank imports"; finish; }

start "$work/bank"
main=$(wait_window "Тестовая программа") || { fail "main window did not show"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"

# start_game: picks the section and presses "Begin"; prints the game window's id.
start_game() {
  local popup px py id
  for _ in 1 2 3 4 5; do
    popup=$(drop_down "$main" "$mx" "$my") || continue
    sleep 0.3
    read -r px py _ _ <<<"$(geometry "$popup")"
    xdotool mousemove $((px + 30)) $((py + 9)) click 1
    sleep 0.3
    xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
    if id=$(wait_window "Lucky" 3); then echo "$id"; return 0; fi
  done
  return 1
}

# Answer boxes A, B, C, D within the game window: left top width height.
boxes=("30 218 160 80" "30 308 160 80" "230 218 160 80" "230 308 160 80")

# read_answers X Y FILE: prints the lit pixel count of each answer, A to D.
read_answers() {
  local i bx by bw bh out=""
  for i in 0 1 2 3; do
    read -r bx by bw bh <<<"${boxes[$i]}"
    out="$out $(pixels "$3" $(($1 + bx)) $(($2 + by)) "$bw" "$bh" fuchsia)"
  done
  echo $out
}

# click_answer X Y I: clicks answer I (0 to 3), then takes the pointer off the answers.
click_answer() {
  local bx by bw bh
  read -r bx by bw bh <<<"${boxes[$3]}"
  xdotool mousemove $(($1 + bx + bw / 2)) $(($2 + by + bh / 2)) click 1
  sleep 0.2
  xdotool mousemove $(($1 + 440)) $(($2 + 10))
}

# read_digit FILE: the figure the grade screen's digit shows, or "?".
read_digit() {
  local seg lit="" sx sy
  # Segment centres a to g within the 161 x 201 digit at 136, 8 of the screen at 193, 109.
  for seg in "80 13" "148 57" "148 144" "80 188" "13 144" "13 57" "80 100"; do
    read -r sx sy <<<"$seg"
    if [ "$(pixels "$1" $((193 + 136 + sx - 2)) $((109 + 8 + sy - 2)) 5 5 aqua)" -ge 13 ]; then
      lit="${lit}1"
    else
      lit="${lit}0"
    fi
  done
  case $lit in
    1111110) echo 0 ;; 0110000) echo 1 ;; 1101101) echo 2 ;; 1111001) echo 3 ;; 0110011) echo 4 ;;
    1011011) echo 5 ;; 1011111) echo 6 ;; 1110000) echo 7 ;; 1111111) echo 8 ;; 1111011) echo 9 ;;
    *) echo "?" ;;
  esac
}

# --- First game: fifteen right answers ----------------------------------------------------
if ! game=$(start_game); then
  fail "the game window did not show after \"Begin\""; cat "$work/log"; finish
fi
read -r gx gy gw gh <<<"$(geometry "$game")"
[ "$gw $gh" = "489 393" ] && ok "game window is 489 x 393" || fail "game window is $gw x $gh"
[ "$gx $gy" = "$(( (1024 - 489) / 2 )) $(( (768 - 393) / 2 ))" ] && ok "game window is centred" || fail "game window at $gx,$gy"
visible "Тестовая программа" && fail "main window still visible during the game" || ok "main window hidden during the game"

xdotool mousemove $((gx + 440)) $((gy + 10))
questions="" answered=0 misread=""
for n in $(seq 1 15); do
  sleep 0.4
  shot "$work/q$n.png"
  questions="$questions $(convert "$work/q$n.png" -crop "224x166+$((gx + 168))+$((gy + 44))" +repage rgb:- | md5sum | cut -c1-12)"
  read -r -a counts <<<"$(read_answers "$gx" "$gy" "$work/q$n.png")"
  # "Да" against three "Неверно": the smallest count, well below every other one.
  best=0
  for i in 1 2 3; do [ "${counts[$i]}" -lt "${counts[$best]}" ] && best=$i; done
  for i in 0 1 2 3; do
    if [ "$i" != "$best" ] && [ $(( counts[i] * 2 / 3 )) -lt "${counts[$best]}" ]; then misread="$misread $n:${counts[*]}"; fi
  done
  click_answer "$gx" "$gy" "$best"
  answered=$n
  visible "Lucky" || break
done
[ -z "$misread" ] && ok "each question shows one short right answer among three wrong ones" || fail "answers not told apart:$misread"
distinct=$(echo $questions | tr ' ' '\n' | sort -u | wc -l)
[ "$answered" = 15 ] && ok "fifteen questions answered" || fail "the game ended after $answered answers"
[ "$distinct" = 15 ] && ok "fifteen different questions shown" || fail "$distinct different questions shown"

if marks=$(wait_window "Marks" 5); then
  read -r kx ky kw kh <<<"$(geometry "$marks")"
  [ "$kx $ky $kw $kh" = "193 109 401 321" ] && ok "grade screen at 193,109, 401 x 321" || fail "grade screen at $kx,$ky $kw x $kh"
  visible "Lucky" && fail "game window still visible" || ok "game window hidden at the end"
  sleep 0.6
  shot "$work/marks_running.png"
  sleep 4
  shot "$work/marks_win.png"
  digit=$(read_digit "$work/marks_win.png")
  [ "$digit" = 5 ] && ok "grade 5 after fifteen right answers" || fail "grade screen shows $digit"
  # The bars fill while the digit runs; the arrow comes out only when the animation ends.
  filling=$(pixels "$work/marks_running.png" $((193 + 60)) $((109 + 12)) 16 213 light)
  full=$(pixels "$work/marks_win.png" $((193 + 60)) $((109 + 12)) 16 213 light)
  [ "$filling" -lt "$full" ] && ok "the bars fill during the animation" || fail "bar pixels $filling while running, $full at the end"
  before=$(pixels "$work/marks_running.png" $((193 + 344)) $((109 + 272)) 49 41 green)
  after=$(pixels "$work/marks_win.png" $((193 + 344)) $((109 + 272)) 49 41 green)
  [ "$before" -lt 20 ] && [ "$after" -gt 400 ] && ok "the arrow comes out at the end" || fail "arrow pixels $before while running, $after at the end"
  xdotool mousemove $((193 + 344 + 24)) $((109 + 272 + 20)) click 1
  if wait_window "Тестовая программа" 5 >/dev/null; then ok "the arrow brings back the main window"; else fail "main window did not come back"; fi
  visible "Marks" && fail "grade screen still visible" || ok "grade screen hidden"
else
  fail "no grade screen after the fifteenth answer"
fi

# --- Second game: a wrong answer at once -------------------------------------------------------
if game=$(start_game); then
  read -r gx gy _ _ <<<"$(geometry "$game")"
  xdotool mousemove $((gx + 440)) $((gy + 10))
  sleep 0.4
  shot "$work/second.png"
  read -r -a counts <<<"$(read_answers "$gx" "$gy" "$work/second.png")"
  worst=0
  for i in 1 2 3; do [ "${counts[$i]}" -gt "${counts[$worst]}" ] && worst=$i; done
  click_answer "$gx" "$gy" "$worst"
  if wait_window "Marks" 5 >/dev/null; then
    sleep 4
    shot "$work/marks_lost.png"
    digit=$(read_digit "$work/marks_lost.png")
    [ "$digit" = 2 ] && ok "grade 2 for a wrong first answer" || fail "second game's grade screen shows $digit"
    xdotool mousemove $((193 + 344 + 24)) $((109 + 272 + 20)) click 1
    wait_window "Тестовая программа" 5 >/dev/null && ok "back to the main window again" || fail "main window did not come back after the second game"
  else
    fail "no grade screen after a wrong answer"
  fi
else
  fail "a second game did not start"
fi

kill -0 "$pid" 2>/dev/null && ok "the program still runs" || { fail "the program ended"; cat "$work/log"; }
finish
