#!/usr/bin/env bash
# What a teacher's real bank puts on screen, under openbox: a 200-character question with
# answers of a whole sentence, read back from screenshots of the exam and the game (every word
# there, the first and the last); the still picture behind the exam taken once the pupil's name
# picker is gone; the editor's count box typed into.
# Usage: long_texts.sh PROGRAM BANK_TOOL JOURNAL_TOOL [SHOTS_DIR]
set -u
program=$1 banktool=$2 journaltool=$3 shots=${4:-}
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
. "$(dirname "$0")/questions.sh"
title_end='( — Korvanelith)?$'
wm_pid="" desk_pid=""
at_exit() {
  [ -n "$desk_pid" ] && kill "$desk_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
}
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
shot() { import -window root "$work/$1.png" 2>/dev/null; [ -n "$shots" ] && cp "$work/$1.png" "$shots/"; }

start_xvfb || finish
# window_manager COMMAND...: the one window manager of the screen from now on.
window_manager() {
  [ -n "$wm_pid" ] && { kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; sleep 0.5; }
  "$@" >>"$work/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.2; done
  sleep 1
}

question="Какой из перечисленных документов проекта фиксирует согласованные заинтересованными сторонами границы содержания, основные результаты, допущения и ограничения, а также критерии приёмки?"
answers=("Устав проекта, утверждённый спонсором" "Реестр рисков с оценкой вероятности"
         "План управления коммуникациями" "Журнал изменений руководителя")
# The game's answers are of one sentence each, 60 to 120 characters, as real banks hold them.
game_answers=("Документ, который формально утверждает существование проекта"
              "Иерархическая декомпозиция всего объёма работ, который должна выполнить команда проекта для достижения его целей"
              "Реестр рисков с оценкой вероятности и влияния каждого риска на сроки, бюджет и качество результатов"
              "Процесс формального принятия завершённых результатов проекта заказчиком и спонсором")

# words EXPECTED READ: "MISSING TOTAL ENDS" over the words of EXPECTED of four letters and
# more: how many READ lacks, how many there are, and 1 when it holds the first and the last.
words() {
  python3 - "$1" "$2" <<'PY'
import re, sys
# Tesseract reads "ё" as "е".
want = [w for w in re.findall(r"\w+", sys.argv[1].lower().replace("ё", "е")) if len(w) >= 4]
got = sys.argv[2].lower().replace("ё", "е").replace("\n", " ")
missing = [w for w in want if w not in got]
ends = int(bool(want) and want[0] in got and want[-1] in got)
print(len(missing), len(want), ends, " ".join(missing))
PY
}

# seen SHOT X Y W H COLOUR TEXT NAME: TEXT read by tesseract in that part of the screenshot,
# where it is drawn in COLOUR: its first and last words there, and all but a tenth of the rest.
seen() {
  local got missing total ends lacking
  convert "$work/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -resize 400% -fuzz 35% -fill white \
    -opaque "$6" -fill black +opaque white -negate "$work/ocr.png" 2>/dev/null
  got=$(tesseract "$work/ocr.png" - -l rus --psm 6 2>/dev/null)
  read -r missing total ends lacking <<<"$(words "$7" "$got")"
  if [ "$total" -gt 0 ] && [ "$ends" = 1 ] && [ "$missing" -le $((total / 10)) ]; then
    ok "$8 reads whole ($((total - missing)) of $total words)"
  else
    fail "$8: $missing of $total words missing ($lacking); read '$got'"
  fi
}

# --- The exam, its still picture taken after the name picker --------------------------------
# A compositing window manager shows a window gone only at its next frame, so a picture of the
# screen taken at once would still hold it.
window_manager xfwm4 --compositor=on --sm-client-disable
# A "desktop" that has to repaint itself once a window over it goes: an orange picture.
convert -size 1024x768 xc:'#ff8000' "$work/desk.png"
display -geometry +0+0 -backdrop "$work/desk.png" &
desk_pid=$!
sleep 1.5

mkdir -p "$work/control"
python3 - "$work/control.json" "$question" "${answers[@]}" <<'PY'
import json, sys
out, q, *a = sys.argv[1:]
json.dump({"tree": [{"text": "Проекты", "id": "10", "marks": "Work", "checkboxType": 1, "checked": True,
  "grayed": False, "imageIndex": -2, "selectedIndex": -2, "stateIndex": 1, "overlayIndex": -1,
  "data": 0, "children": []}],
  "lines": ["#Control", "*Begin*10", q, *a, "*End", "1", "00.05.00", "10"]},
  open(out, "w", encoding="utf-8"), ensure_ascii=False)
PY
"$banktool" import "$work/control.json" "$work/control" >/dev/null || fail "the control bank imports"
printf 'Андреева Алина\nБорисова Вера\n' >"$work/pupils.txt"
write_conf "$work/control" enabled=true backend=sqlite "path=$work/journal.sqlite" ask_name=list
"$journaltool" --data "$work/control" classes import 7Б "$work/pupils.txt" >/dev/null 2>&1 || fail "the class imports"

start "$work/control"
main=$(wait_window "Тестовая программа" 40) || { fail "main window"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(client "$main")"
sleep 1.5
xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
px=0 py=0 pw=1 ph=1
picker=$(wait_window "Ученик") && read -r px py pw ph <<<"$(client "$picker")"
if pick_pupil 2 && exam=$(wait_window ControlForm); then
  ok "the exam starts after the picker"
  sleep 1.5
  shot exam
  read -r ex ey _ _ <<<"$(client "$exam")"
  # The still picture where the picker and the main window stood, outside the exam window:
  # the orange desktop, nothing else.
  # The exam window with the edge of the shadow the window manager draws under it.
  read -r ew eh <<<"536 382"
  for place in "picker $px $py $pw $ph" "main window $mx $my 489 338"; do
    read -r what wx wy ww wh <<<"${place/main window/main_window}"
    check "the still picture holds no ${what/_/ }" \
      "$(convert "$work/exam.png" -fill '#ff8000' -draw "rectangle $((ex - 4)),$((ey - 4)) $((ex + ew + 3)),$((ey + eh + 3))" \
          -crop "${ww}x${wh}+${wx}+${wy}" +repage -fuzz 10% -fill white -opaque '#ff8000' \
          -format '%[fx:mean>0.999]' info:)" 1
  done
  seen exam $((ex + 64)) $((ey + 72)) 409 81 '#00ffff' "$question" "the exam's question"
  i=0
  for b in "78 3" "78 83" "286 3" "286 83"; do
    read -r bx by <<<"$b"
    # Black text on the teal buttons; which answer stands where is drawn at random.
    convert "$work/exam.png" -crop "172x56+$((ex + 40 + bx))+$((ey + 200 + by))" +repage -colorspace gray \
      -resize 400% -threshold 25% "$work/answer$i.png" 2>/dev/null
    tesseract "$work/answer$i.png" - -l rus --psm 6 2>/dev/null | tr '\n' ' ' >"$work/answer$i.txt"
    i=$((i + 1))
  done
  for a in "${answers[@]}"; do
    found=""
    for i in 0 1 2 3; do
      read -r missing total _ <<<"$(words "$a" "$(cat "$work/answer$i.txt")")"
      [ "$missing" = 0 ] && [ "$total" -gt 0 ] && found=$i
    done
    [ -n "$found" ] && ok "the answer \"$a\" reads whole" || fail "the answer \"$a\" is not read whole: $(cat "$work"/answer?.txt)"
  done
else
  fail "no exam after the picker"; cat "$work/log"
fi
stop
kill "$desk_pid" 2>/dev/null; desk_pid=""

# --- The game, under openbox ---------------------------------------------------------------
window_manager openbox --sm-disable
mkdir -p "$work/game"
python3 - "$work/game.json" "$question" "${game_answers[@]}" <<'PY'
import json, sys
out, q, *a = sys.argv[1:]
lines = ["*Begin*10", "*End", "*Begin*20"]
for k in range(15):
    lines += [q, *a]
json.dump({"tree": [{"text": "Игра", "id": "10", "marks": "", "checkboxType": 2, "checked": True,
  "grayed": False, "imageIndex": 0, "selectedIndex": 0, "stateIndex": 1, "overlayIndex": -1, "data": 0,
  "children": [{"text": "Проекты", "id": "20", "marks": "Work", "checkboxType": 0, "checked": False,
  "grayed": False, "imageIndex": 1, "selectedIndex": 1, "stateIndex": -1, "overlayIndex": -1, "data": 0,
  "children": []}]}], "lines": lines + ["*End", "15", "00.25.00", "20"]},
  open(out, "w", encoding="utf-8"), ensure_ascii=False)
PY
"$banktool" import "$work/game.json" "$work/game" >/dev/null || fail "the game bank imports"
start "$work/game"
main=$(wait_window "Тестовая программа" 40) || { fail "main window (game)"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 1.5
game=""
for _ in 1 2 3; do
  start_game_section "$main" "$mx" "$my" || continue
  game=$(wait_window Lucky 5) && break
done
if [ -n "$game" ]; then
  # Away from the answers, so that none shows in its hover colour.
  xdotool mousemove 5 5
  sleep 1.5
  shot game
  read -r gx gy _ _ <<<"$(client "$game")"
  seen game $((gx + 168)) $((gy + 44)) 224 166 '#ffff00' "$question" "the game's question"
  # The answers' boxes after their letters; fuchsia text, drawn at random places.
  all=""
  for b in "30 218" "30 308" "230 218" "230 308"; do
    read -r bx by <<<"$b"
    convert "$work/game.png" -crop "160x80+$((gx + bx))+$((gy + by))" +repage -resize 400% -fuzz 35% \
      -fill white -opaque '#ff00ff' -fill black +opaque white -negate "$work/ganswer.png" 2>/dev/null
    all+=" $(tesseract "$work/ganswer.png" - -l rus --psm 6 2>/dev/null | tr '\n' ' ')"
  done
  # No answer cut short: each one's first and last words are there, and all but a tenth of the rest.
  for a in "${game_answers[@]}"; do
    read -r missing total ends lacking <<<"$(words "$a" "$all")"
    if [ "$total" -gt 0 ] && [ "$ends" = 1 ] && [ "$missing" -le $((total / 10)) ]; then
      ok "the game's answer \"${a:0:30}…\" reads whole ($((total - missing)) of $total words)"
    else
      fail "the game's answer \"$a\" lacks: $lacking (read '$all')"
    fi
  done
else
  fail "no game window"; cat "$work/log"
fi
stop

# --- The editor's count box -----------------------------------------------------------------
start "$work/control"
main=$(wait_window "Тестовая программа" 40) || { fail "main window (editor)"; finish; }
sleep 1.5
xdotool key F12
if wait_window Login >/dev/null; then sleep 0.5; xdotool key Return; fi
if e=$(wait_window "Редактор"); then
  ok "F12 opens the editor"
  sleep 1
  read -r ex ey _ _ <<<"$(client "$e")"
  count() { # KEYS...: into the count box, then Enter and "Сохранить"; prints the count saved
    xdotool mousemove $((ex + 161 + 12)) $((ey + 284 + 11)) click 1; sleep 0.5
    for k in "$@"; do
      case $k in
        key:*) xdotool key "${k#key:}" ;;
        *) xdotool type --delay 150 "$k" ;;
      esac
      sleep 0.3
    done
    xdotool key Return; sleep 0.3
    xdotool mousemove $((ex + 362)) $((ey + 55)) click 1
    answer 2 2 >/dev/null 2>&1 # no password: not now
    sleep 1.5
    "$banktool" export "$work/control" 2>/dev/null | python3 -c 'import json,sys; print(json.load(sys.stdin)["lines"][-3])'
  }
  check "select all and typing 12 gives 12" "$(count key:ctrl+a 12)" 12
  check "Backspace and a digit: 15" "$(count key:End key:BackSpace 5)" 15
  check "the arrow key still steps: 14" "$(count key:Down)" 14
  shot editor
else
  fail "F12 opens the editor"; cat "$work/log"
fi
stop

finish
