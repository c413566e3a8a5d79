#!/usr/bin/env bash
# The teacher's journal window in the real program under Xvfb: two pupils of two classes sit
# the control work through the picker; the teacher opens the journal from the editor (F12,
# the password, Ctrl+J), sees both sittings, filters to one class, opens a sitting, exports CSV
# (read back with Python's csv module), saves the summary as PDF (read with pdftotext), and
# exports and saves the class's gradebook.
# Usage: journal_window.sh PROGRAM BANK_TOOL JOURNAL_TOOL
set -u
program=$1 banktool=$2 journaltool=$3
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
wm_pid=""
at_exit() { [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; }
start_xvfb || finish
title_end='( — Korvanelith)?$'
# A window manager: the journal's windows are ordinary framed windows.
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1

mkdir -p "$work/bank"
control_bank "$work/bank" || fail "bank imports"
write_conf "$work/bank" enabled=true backend=sqlite ask_name=list
printf 'Андреева Алина\nБорисова Вера\n' >"$work/7b.txt"
printf 'Орлов Илья\n' >"$work/8a.txt"
"$journaltool" --data "$work/bank" classes import 7Б "$work/7b.txt" >/dev/null 2>&1 || fail "class 7Б"
"$journaltool" --data "$work/bank" classes import 8А "$work/8a.txt" >/dev/null 2>&1 || fail "class 8А"

# sit CLASS_DOWNS PUPIL_ROW: one control work through the picker.
sit() {
  start "$work/bank"
  local main mx my
  main=$(wait_window "Тестовая программа") || return 1
  read -r mx my _ _ <<<"$(geometry "$main")"
  sleep 1.5
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
  wait_window "Ученик" 10 >/dev/null || return 1
  sleep 1
  # The class box takes the arrow keys through the keyboard's focus on it.
  if [ "$1" -gt 0 ]; then
    xdotool key shift+Tab; sleep 0.2
    for _ in $(seq 1 "$1"); do xdotool key Down; sleep 0.2; done
    xdotool key Tab; sleep 0.2
  fi
  pick_pupil "$2" || return 1
  sit_control_work || return 1
  result_line >/dev/null || return 1
  close_result
  stop
}
sit 0 2 && ok "Борисова Вера (7Б) sits the work" || fail "the first sitting"
sit 1 1 && ok "Орлов Илья (8А) sits the work" || fail "the second sitting"
"$journaltool" --data "$work/bank" export --csv >"$work/tool.csv" 2>/dev/null
check "the tool sees both" "$(csv_row "$work/tool.csv" "Орлов Илья" "контр")" "8А 66 3"

# client_geometry ID: "X Y W H" of a framed window's inside, as the X server places it (the
# window manager's frame left out).
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                          /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}

# The teacher: F12, the (empty) password, the editor, Ctrl+J.
start "$work/bank"
main=$(wait_window "Тестовая программа") || { fail "main window"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 1.5
xdotool mousemove $((mx + 300)) $((my + 30)) click 1; sleep 0.3
xdotool key F12
wait_window "Login" >/dev/null || fail "F12 asks for the password"
xdotool key Return
editor=$(wait_window "Редактор") || { fail "the editor opens"; cat "$work/log"; finish; }
sleep 1
xdotool key ctrl+j
if win=$(wait_window "Журнал результатов" 20); then ok "Ctrl+J opens the journal window"; else
  fail "Ctrl+J opens the journal window"; cat "$work/log"; finish; fi
sleep 1.5
read -r jx jy jw jh <<<"$(client_geometry "$win")"
[ "$jw" -le 1024 ] && [ "$jh" -le 768 ] && ok "the window fits 1024 x 768 ($jw x $jh)" || fail "the window is $jw x $jh"
import -window root "$work/journal_all.png" 2>/dev/null
count() { ocr "$1" $((jx + 150)) $((jy + jh - 78)) 160 26 50 negate | tr -dc '0-9'; }
check "both sittings in the table" "$(count journal_all)" 2

# The class filter: the second item of the box (7Б).
xdotool mousemove $((jx + 100)) $((jy + 58)) click 1; sleep 0.7
xdotool key Down Return; sleep 1
# Back on the sittings' page (its tab at the left).
xdotool mousemove $((jx + 46)) $((jy + 89)) click 1; sleep 1
import -window root "$work/journal_7b.png" 2>/dev/null
check "filtered to 7Б: one sitting" "$(count journal_7b)" 1
row=$(ocr journal_7b $((jx + 150)) $((jy + 131)) 200 22 50 negate)
[[ "$row" == *"Борисова"* ]] && ok "her row: $row" || fail "the first row reads '$row'"

# A sitting: double click on the row.
xdotool mousemove $((jx + 250)) $((jy + 142)) click --repeat 2 --delay 80 1
if sitting=$(wait_window "Работа: Борисова Вера, 7Б" 10); then
  ok "a double click opens the sitting"
  sleep 1
  import -window root "$work/sitting.png" 2>/dev/null
  # The review's colours: blue right answers, red wrong ones.
  # Pixels near each colour (text is anti-aliased): two right answers and a wrong one, each
  # shown beside its right answer.
  read -r sx sy sw sh <<<"$(client_geometry "$sitting")"
  near() { convert "$work/sitting.png" -crop "${sw}x${sh}+${sx}+${sy}" +repage \
             -fuzz 35% -fill white +opaque "$1" -fill black -opaque "$1" \
             -format '%[fx:int(w*h*(1-mean))]' info:; }
  blue=$(near '#0000ff') red=$(near '#ff0000')
  [ "$blue" -gt 60 ] && [ "$red" -gt 10 ] && ok "answers in blue and red ($blue, $red pixels)" || fail "colours: blue $blue, red $red"
  xdotool key alt+F4; sleep 0.5
else
  fail "no sitting window"
fi

# save_as BUTTON_X FILE: a button that asks for a file; the name typed into Qt's file dialog.
save_as() {
  xdotool mousemove $((jx + $1)) $((jy + jh - 27)) click 1
  local dialog
  dialog=$(wait_window "$3" 10) || return 1
  sleep 1
  xdotool key ctrl+a; sleep 0.2
  xdotool type --delay 40 "$2"; sleep 0.3
  xdotool key Return
  for _ in $(seq 1 50); do [ -s "$2" ] && return 0; sleep 0.2; done
  return 1
}
wait_window "Журнал результатов" >/dev/null
save_as 75 "$work/journal.csv" "Экспорт CSV" && ok "\"Экспорт CSV\" writes the file" || fail "no CSV written"
check "the CSV: BOM, ';', her name, percent and mark" "$(csv_row "$work/journal.csv" "Борисова Вера" "контр")" "7Б 66 3"
check "the CSV holds the filter's rows only" "$(csv_row "$work/journal.csv" "Орлов Илья" "контр")" "none of 1 rows"
save_as 347 "$work/summary.pdf" "Сохранить PDF" && ok "\"Сохранить PDF\" writes the file" || fail "no PDF written"
pdftotext -layout "$work/summary.pdf" "$work/summary.txt" 2>/dev/null
grep -q "Класс 7Б" "$work/summary.txt" && ok "the PDF names the class" || fail "no class in the PDF"
grep -q "Борисова Вера" "$work/summary.txt" && ok "the PDF names the pupil" || fail "no pupil in the PDF"
grep -q "Средний процент: 66,0" "$work/summary.txt" && ok "the PDF gives the average" || fail "no average in the PDF: $(grep -m1 Средний "$work/summary.txt")"

# The gradebook page (the third tab): the class's pupils down, the marks, the average; its CSV
# in the same shape and its PDF on a landscape page.
xdotool mousemove $((jx + 183)) $((jy + 89)) click 1; sleep 1
import -window root "$work/journal_gradebook.png" 2>/dev/null
save_as 75 "$work/marks.csv" "Экспорт CSV" && ok "the gradebook's CSV is written" || fail "no gradebook CSV"
marks=$(python3 - "$work/marks.csv" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()
rows = list(csv.reader(raw[3:].decode("utf-8").splitlines(), delimiter=";"))
print(" | ".join(",".join(c for c in r if c) for r in rows[1:]), "/", rows[0][0], rows[0][-1])
PY
)
check "the gradebook: both pupils, her mark and average" "$marks" "Андреева Алина | Борисова Вера,3,3,00 / Ученик Средний балл"
save_as 347 "$work/marks.pdf" "Сохранить PDF" && ok "the gradebook's PDF is written" || fail "no gradebook PDF"
size=$(pdfinfo "$work/marks.pdf" 2>/dev/null | awk '/Page size/{print ($3 > $5) ? "landscape" : "portrait"}')
check "the gradebook prints on a landscape page" "$size" "landscape"
pdftoppm -r 50 -png -f 1 -l 1 "$work/marks.pdf" "$work/marks_page" 2>/dev/null
import -window root "$work/journal_end.png" 2>/dev/null
stop

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
