#!/usr/bin/env bash
# The journal's server runs the sitting, in the real program under Xvfb and openbox: the
# teacher publishes the bank and makes the class's codes; a pupil's folder holds only
# journal.conf (backend=postgresql, no sittings key). A pupil signs in with her code and sits
# the control work the server scores; another is killed after one answer and, started again,
# continues the same sitting ("Продолжить работу"); the server stopped before "Begin" gives
# its message and nothing starts. The teacher's export and journal window show the sittings
# checked by the server ("сервер"); F12 in the teachers' folder still opens the editor. Then a
# game published and played: a wrong answer, the server's grade on the grade screen.
# Usage: server_sitting.sh PROGRAM BANK_TOOL JOURNAL_TOOL PGSERVER_SCRIPT
set -u
program=$1 banktool=$2 journaltool=$3 pgserver=$4
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
wm_pid=""
at_exit() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  bash "$pgserver" remove "$work/pg" >/dev/null 2>&1
}
# The teacher's role the editor remembers stays inside the test's folder.
export XDG_CONFIG_HOME="$work/config"
start_xvfb || finish
title_end='( — Korvanelith)?$'
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1

# The server runs as the postgres account under root: it must reach its folder.
chmod 755 "$work"
port=$(bash "$pgserver" start "$work/pg") || { fail "the PostgreSQL server starts"; finish; }
ok "a PostgreSQL server of the test's own on port $port"
sql() { bash "$pgserver" psql "$work/pg" "$1" | tr -d ' '; }

# The teacher's folder: the bank and journal.conf. The pupil's: journal.conf alone.
mkdir -p "$work/teacher" "$work/pupil"
control_bank "$work/teacher" || fail "bank imports"
for dir in "$work/teacher" "$work/pupil"; do
  write_conf "$dir" enabled=true backend=postgresql host=127.0.0.1 "port=$port" database=korvanelith \
    user=kv_pupil password=pupil-secret sslmode=disable
done
export KORVANELITH_JOURNAL_PASSWORD=teacher-secret
teacher() { "$journaltool" --data "$work/teacher" --user kv_teacher "$@"; }
printf 'Андреева Алина\nБорисова Вера\n' >"$work/pupils.txt"
teacher classes import 7Б "$work/pupils.txt" >"$work/teacher.out" 2>&1 \
  || { fail "class import: $(cat "$work/teacher.out")"; finish; }
teacher publish >"$work/teacher.out" 2>&1 \
  && ok "the teacher publishes the bank" || { fail "publish: $(cat "$work/teacher.out")"; finish; }
teacher codes 7Б >"$work/codes.txt" 2>"$work/teacher.out" || { fail "codes: $(cat "$work/teacher.out")"; finish; }
code_of() { grep "^$1;" "$work/codes.txt" | cut -d';' -f2 | tr -d '\r '; }
[ -n "$(code_of "Андреева Алина")" ] && ok "the class has codes" || { fail "no code in '$(cat "$work/codes.txt")'"; finish; }
check "the pupil's folder holds only journal.conf" "$(ls "$work/pupil")" "journal.conf"

# client_geometry ID: "X Y W H" of a window's inside, the window manager's frame left out.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                          /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}

# result_lines SHOT: the lines under the result (the journal's and the mark), read off the
# screen once the result window has grown to hold them.
result_lines() {
  local result rx ry rw rh
  result=$(wait_window ResultForm 20) || return 1
  for _ in $(seq 1 50); do
    read -r rx ry rw rh <<<"$(client_geometry "$result")"
    [ "$rh" -gt 230 ] && break
    sleep 0.2
  done
  sleep 0.5
  import -window root "$work/$1.png" 2>/dev/null
  ocr "$1" "$rx" $((ry + 190)) "$rw" $((rh - 190)) 60 negate
}

# begin: "Begin" on the main window of a fresh start; sets $mx $my.
begin() {
  local main
  main=$(wait_window "Тестовая программа" 30) || return 1
  read -r mx my _ _ <<<"$(geometry "$main")"
  sleep 2
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
}

# sign_in ROW CODE SHOT: the pupil ROW of the list picked, the code typed into its line (shown
# under the list for a class with codes) and Enter pressed; the picker left as it then is.
sign_in() {
  local picker px py
  picker=$(wait_window "Ученик" 20) || return 1
  sleep 1
  read -r px py _ _ <<<"$(geometry "$picker")"
  # The lists come from the server: the name is clicked again until the code's line shows.
  # The picker grows by that line, and a window manager may move it then: its place is read
  # each time.
  local said=""
  for _ in $(seq 1 20); do
    read -r px py _ _ <<<"$(geometry "$picker")"
    xdotool mousemove $((px + 100)) $((py + 122 + 10 + 17 * ($1 - 1))) click 1
    sleep 0.5
    import -window root "$work/picking.png" 2>/dev/null
    said=$(ocr picking $((px + 20)) $((py + 320)) 130 30 60 negate)
    [[ "$said" == *"Код"* ]] && break
    sleep 0.5
  done
  sleep 0.5
  read -r px py _ _ <<<"$(geometry "$picker")"
  xdotool mousemove $((px + 200)) $((py + 322 + 13)) click 1
  sleep 0.3
  xdotool type --delay 80 "$2"
  sleep 0.3
  import -window root "$work/$3.png" 2>/dev/null
  xdotool key Return
}

# picker_gone: the picker closed within 30 s (the sign-in checks the code with a slow hash on purpose).
picker_gone() {
  for _ in $(seq 1 150); do
    xdotool search --onlyvisible --name "^Ученик$title_end" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

# --- Signed in with the code, a control work scored by the server -----------------------------
start "$work/pupil"
begin || { fail "main window with no bank files"; cat "$work/log"; finish; }
sign_in 1 "$(code_of "Андреева Алина")" picker_code || fail "the picker"
picker_gone && ok "the code lets her in" || fail "the picker stays after the code"
sit_control_work || fail "no exam after the picker"
line=$(result_lines result_server) || fail "no result window"
[[ "$line" == *"Результат записан в журнал"* ]] && ok "the result says: $line" || fail "the result's line reads '$line'"
[[ "$line" == *"Оценка в журнале: 3"* ]] && ok "the server's mark shows" || fail "no mark 3 in '$line'"
close_result || fail "no main window after the result"
stop
check "one sitting, scored by the server with a code" \
  "$(sql "SELECT count(*) FROM sittings WHERE pupil = 'Андреева Алина' AND scored_on_server = 1 AND with_code = 1 AND percent = 66")" 1

# --- Killed after one answer, continued after the next start --------------------------------
start "$work/pupil"
begin || fail "main window for the second pupil"
sign_in 2 "$(code_of "Борисова Вера")" picker_second || fail "the picker for the second pupil"
picker_gone || fail "the picker stays for the second pupil"
if exam=$(wait_window ControlForm 20); then
  sleep 1.5
  read -r ex ey _ _ <<<"$(geometry "$exam")"
  xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click 1
  sleep 2
else
  fail "no exam for the second pupil"
fi
kill -9 "$pid"; wait "$pid" 2>/dev/null; pid=""
check "the server keeps her sitting running, one answer in" \
  "$(sql "SELECT count(q.chosen) || ':' || count(DISTINCT s.id) FROM server_sittings s JOIN pupils p ON p.id = s.pupil_id JOIN server_questions q ON q.sitting_id = s.id WHERE p.name = 'Борисова Вера' AND s.finished IS NULL")" "1:1"
start "$work/pupil"
begin || fail "main window after the kill"
sign_in 2 "$(code_of "Борисова Вера")" picker_resume_typed || fail "the picker after the kill"
if picker=$(wait_window "Ученик" 5); then
  read -r px py _ _ <<<"$(client_geometry "$picker")"
  # The server's answer to the sign-in turns the button; a loaded machine takes its time.
  for _ in $(seq 1 20); do
    sleep 1
    import -window root "$work/picker_resume.png" 2>/dev/null
    said=$(ocr picker_resume $((px + 10)) $((py + 392)) 220 40 75 negate)
    [[ "$said" == *"Продолжить"* ]] && break
  done
  [[ "$said" == *"Продолжить"* ]] && ok "the picker offers: $said" || fail "the picker's button reads '$said'"
  xdotool key Return
else
  fail "the picker closed without offering to continue"
fi
picker_gone || fail "the picker stays after «Продолжить работу»"
if exam=$(wait_window ControlForm 20); then
  sleep 1.5
  read -r ex ey _ _ <<<"$(geometry "$exam")"
  import -window root "$work/resumed.png" 2>/dev/null
  # "Прошло" counts the questions answered: one, before the kill.
  check "the same sitting goes on at its second question" "$(ocr resumed $((ex + 176)) $((ey + 168)) 40 24 40 negate | tr -dc '0-9')" 1
  for _ in 1 2; do
    xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click 1
    sleep 2
  done
else
  fail "no exam after «Продолжить работу»"
fi
result_lines result_resumed >/dev/null || fail "no result after the continued sitting"
close_result
stop
check "the continued sitting is one sitting of three questions" \
  "$(sql "SELECT count(*) || ':' || max(question_count) FROM sittings WHERE pupil = 'Борисова Вера'")" "1:3"

# --- The server stopped before "Begin" ------------------------------------------------------
start "$work/pupil"
wait_window "Тестовая программа" 30 >/dev/null || fail "main window before the server stops"
sleep 3
bash "$pgserver" stop "$work/pg" && ok "the server is stopped" || fail "the server stops"
begin || fail "main window with the server down"
if box=$(wait_window "Журнал" 20); then
  sleep 0.5
  read -r bx by bw bh <<<"$(client_geometry "$box")"
  import -window root "$work/no_server.png" 2>/dev/null
  said=$(ocr no_server $((bx + 50)) "$by" $((bw - 50)) 50 50)
  [[ "$said" == *"Сервер журнала недоступен"* ]] && ok "Begin says: $said" || fail "the message reads '$said'"
  xdotool key Return
else
  fail "no message with the server down"
fi
sleep 2
xdotool search --onlyvisible --name "^ControlForm$" >/dev/null 2>&1 && fail "an exam started with no server" \
  || ok "nothing starts"
stop
bash "$pgserver" restart "$work/pg" || fail "the server restarts"

# --- The game on the server: the teacher publishes a game bank, the server judges and grades ----
game_bank "$work/game.json" "Вопрос игры номер %d?"
"$banktool" import "$work/game.json" "$work/teacher" >/dev/null || fail "the game bank imports"
teacher publish >"$work/teacher.out" 2>&1 && ok "the teacher publishes the game" \
  || fail "publish of the game: $(cat "$work/teacher.out")"
start "$work/pupil"
if main=$(wait_window "Тестовая программа" 30); then
  read -r mx my _ _ <<<"$(geometry "$main")"
  sleep 2
  start_game_section "$main" "$mx" "$my" || fail "the server's section in the game's list"
  sign_in 2 "$(code_of "Борисова Вера")" picker_game || fail "the picker for the game"
  picker_gone || fail "the picker stays before the game"
  answer_game_wrong && ok "a wrong answer ends the game" || fail "no grade screen after a wrong answer"
  said=$(grade_line)
  [[ "$said" == "2|"*"журнал"* ]] && ok "the server's grade 2 and the journal's line: $said" \
    || fail "the grade screen reads '$said'"
  leave_grade_screen || fail "no main window after the grade screen"
else
  fail "main window for the game"
fi
stop
check "the game, one sitting graded 2 by the server with a code" \
  "$(sql "SELECT count(*) FROM sittings WHERE pupil = 'Борисова Вера' AND mode = 'game' AND scored_on_server = 1 AND with_code = 1 AND mark = 2 AND rungs = 0")" 1

# --- The teacher's journal -------------------------------------------------------------------
teacher export --csv >"$work/journal.csv" 2>"$work/err" || fail "export: $(cat "$work/err")"
checked() {
  python3 - "$work/journal.csv" "$1" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()[3:].decode("utf-8")
rows = [r for r in csv.DictReader(raw.splitlines(), delimiter=";") if r["Ученик"] == sys.argv[2]]
print(" ".join(f'{r["Процент"]} {r["Оценка"]} {r["Проверено"]}' for r in rows) or "none")
PY
}
check "the teacher's journal: her sitting checked by the server" "$(checked "Андреева Алина")" "66 3 сервер"
[[ "$(checked "Борисова Вера")" == *"сервер" ]] && ok "the continued sitting checked by the server" \
  || fail "the continued sitting reads '$(checked "Борисова Вера")'"

# The teacher's journal window, from the teachers' folder: F12, the bank's (empty) password, the
# editor, Ctrl+J, the teacher's role; her sitting opened says where it was checked.
start "$work/teacher"
main=$(wait_window "Тестовая программа" 30) || fail "the teachers' main window"
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 2
xdotool mousemove $((mx + 300)) $((my + 30)) click 1; sleep 0.3
xdotool key F12
wait_window "Login" >/dev/null && ok "F12 in the teachers' folder asks the bank's password" || fail "no password on F12"
xdotool key Return
wait_window "Редактор" 30 >/dev/null || fail "the editor opens"
sleep 1
xdotool key ctrl+j
if wait_window "Журнал: вход учителя" 20 >/dev/null; then
  sleep 0.5
  xdotool key ctrl+a; xdotool type --delay 40 kv_teacher; xdotool key Tab
  xdotool type --delay 40 teacher-secret; xdotool key Return
else
  fail "the journal asks the teacher's role"
fi
if win=$(wait_window "Журнал результатов" 30); then
  sleep 2
  read -r jx jy _ _ <<<"$(client_geometry "$win")"
  import -window root "$work/teacher_journal.png" 2>/dev/null
  xdotool mousemove $((jx + 250)) $((jy + 142)) click --repeat 2 --delay 80 1
  if sitting=$(wait_window "Работа: .*" 10); then
    sleep 1
    read -r sx sy sw _ <<<"$(client_geometry "$sitting")"
    import -window root "$work/teacher_sitting.png" 2>/dev/null
    said=$(ocr teacher_sitting "$sx" "$sy" "$sw" 120 60)
    [[ "$said" == *"Проверено"*"сервер"* ]] && ok "the journal window: checked by the server" \
      || fail "the sitting's view reads '$said'"
  else
    fail "no sitting opens in the journal window"
  fi
else
  fail "no journal window"
fi
stop

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
