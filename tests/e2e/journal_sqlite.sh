#!/usr/bin/env bash
# The results journal on SQLite in the real program under Xvfb: class "7Б" of three pupils, a
# pupil picks her name before the control work, sits it, and the result says it was recorded;
# korvanelith-journal's CSV holds her row with the right percent and mark. The same with the
# game. Then the journal.conf damaged: one message, and the work goes on without the journal.
# Usage: journal_sqlite.sh PROGRAM BANK_TOOL JOURNAL_TOOL
set -u
program=$1 banktool=$2 journaltool=$3
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
start_xvfb || finish
title_end='( — Korvanelith)?$'

printf 'Андреева Алина\nБорисова Вера\nВасильева Галина\n' >"$work/pupils.txt"
journal="$work/journal.sqlite"

# --- The control work ------------------------------------------------------------------------
mkdir -p "$work/control"
control_bank "$work/control" || fail "bank imports"
write_conf "$work/control" enabled=true backend=sqlite "path=$journal" ask_name=list
"$journaltool" --data "$work/control" classes import 7Б "$work/pupils.txt" >"$work/import.out" 2>&1 \
  && ok "korvanelith-journal imports the class" || { fail "class import: $(cat "$work/import.out")"; finish; }

start "$work/control"
main=$(wait_window "Тестовая программа") || { fail "main window"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 1.5
xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
if pick_pupil 2; then ok "the pupil picks her name in the picker"; else fail "the picker"; cat "$work/log"; fi
if sit_control_work; then ok "the control work is answered"; else fail "no exam after the picker"; cat "$work/log"; fi
line=$(result_line) || fail "no result window"
[[ "$line" == *"Результат записан в журнал"* ]] && ok "the result says: $line" || fail "the result's line reads '$line'"
close_result && ok "back to the main window" || fail "no main window after the result"
stop

"$journaltool" --data "$work/control" export --csv >"$work/export.csv" 2>"$work/export.err" \
  || fail "export: $(cat "$work/export.err")"
check "her row in the CSV: class, percent, mark" "$(csv_row "$work/export.csv" "Борисова Вера" "контр")" "7Б 66 3"

# --- The game --------------------------------------------------------------------------------
mkdir -p "$work/game"
game_bank "$work/game.json" "Вопрос %d: какой ответ верный?"
"$banktool" import "$work/game.json" "$work/game" >/dev/null || fail "game bank imports"
write_conf "$work/game" enabled=true backend=sqlite "path=$journal"
start "$work/game"
main=$(wait_window "Тестовая программа") || { fail "main window (game)"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 1.5
start_game_section "$main" "$mx" "$my" || fail "the section picker"
if pick_pupil 3; then ok "the game asks for the name first"; else fail "no picker before the game"; fi
answer_game_wrong || fail "no game window"
IFS='|' read -r digit gline <<<"$(grade_line)"
[[ "$gline" == *"записан в журнал"* ]] && ok "the grade screen says: $gline" || fail "the grade screen's line reads '$gline'"
leave_grade_screen || fail "no main window after the game"
stop
"$journaltool" --data "$work/game" export --csv >"$work/export2.csv" 2>"$work/export.err" || fail "export after the game"
check "her game in the CSV with the grade shown" "$(csv_row "$work/export2.csv" "Васильева Галина" "игр")" "7Б 0 $digit"
check "the control work is still there once" "$(csv_row "$work/export2.csv" "Борисова Вера" "контр")" "7Б 66 3"

# --- A damaged journal.conf: one message, then the work as without the journal --------------
write_conf "$work/control" enabled=true backend=oracle
start "$work/control"
if box=$(wait_window "Журнал" 10); then
  ok "a damaged journal.conf is told"
  import -window root "$work/damaged.png" 2>/dev/null
  xdotool key Return
else
  fail "no message on a damaged journal.conf"
fi
main=$(wait_window "Тестовая программа") || fail "main window after the message"
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 1
xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
wait_window ControlForm 10 >/dev/null && ok "the exam starts without asking a name" || fail "no exam with the journal off"
stop

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
