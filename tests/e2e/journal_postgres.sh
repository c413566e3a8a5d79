#!/usr/bin/env bash
# The results journal on the test's own PostgreSQL server, in the real program under Xvfb: a
# pupil picks her name, sits the control work, and the result says it was recorded; the
# teacher's export holds her row. Then the server stopped: the result says it will be sent
# later and the outbox holds it; the server started again and the program started again: the
# sitting is in the journal once.
# Usage: journal_postgres.sh PROGRAM BANK_TOOL JOURNAL_TOOL PGSERVER_SCRIPT
set -u
program=$1 banktool=$2 journaltool=$3 pgserver=$4
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
at_exit() { bash "$pgserver" remove "$work/pg" >/dev/null 2>&1; }
start_xvfb || finish
title_end='( — Korvanelith)?$'

# The server runs as the postgres account under root: it must reach its folder.
chmod 755 "$work"
port=$(bash "$pgserver" start "$work/pg") || { fail "the PostgreSQL server starts"; finish; }
ok "a PostgreSQL server of the test's own on port $port"

mkdir -p "$work/bank"
control_bank "$work/bank" || fail "bank imports"
write_conf "$work/bank" enabled=true backend=postgresql host=127.0.0.1 "port=$port" database=korvanelith \
  user=kv_pupil password=pupil-secret sslmode=disable sittings=local
export KORVANELITH_JOURNAL_PASSWORD=teacher-secret
teacher() { "$journaltool" --data "$work/bank" --user kv_teacher "$@"; }
printf 'Андреева Алина\nБорисова Вера\nВасильева Галина\n' >"$work/pupils.txt"
teacher classes import 7Б "$work/pupils.txt" >"$work/import.out" 2>&1 \
  && ok "the teacher's role imports the class" || { fail "class import: $(cat "$work/import.out")"; finish; }

# begin_work: "Begin" on the main window of a fresh start.
begin_work() {
  # A start just after the server went down may wait on it a while.
  main=$(wait_window "Тестовая программа" 60) || return 1
  read -r mx my _ _ <<<"$(geometry "$main")"
  sleep 1.5
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
}

# --- The server up --------------------------------------------------------------------------
start "$work/bank"
begin_work || { fail "main window"; cat "$work/log"; finish; }
pick_pupil 1 && ok "the class list comes from the server" || fail "the picker"
sit_control_work || fail "no exam after the picker"
line=$(result_line) || fail "no result window"
[[ "$line" == *"Результат записан в журнал"* ]] && ok "the result says: $line" || fail "the result's line reads '$line'"
close_result || fail "no main window after the result"
stop
teacher export --csv >"$work/up.csv" 2>"$work/err" || fail "export: $(cat "$work/err")"
check "her row in the server's journal" "$(csv_row "$work/up.csv" "Андреева Алина" "контр")" "7Б 66 3"

# --- The server stopped ---------------------------------------------------------------------
bash "$pgserver" stop "$work/pg" && ok "the server is stopped" || fail "the server stops"
start "$work/bank"
begin_work || { fail "main window with the server down"; cat "$work/log"; finish; }
# No class lists without the server: the class and the name are typed.
if picker=$(wait_window "Ученик" 20); then
  ok "the picker shows with the server down"
  sleep 1
  paste_text "7Б"; sleep 0.5
  xdotool key Tab; sleep 0.3
  paste_text "Борисова"; sleep 0.5
  xdotool key Return; sleep 0.3
  paste_text "Вера"; sleep 0.5
  import -window root "$work/typed.png" 2>/dev/null
  xdotool key Return
else
  fail "no picker with the server down"
fi
sit_control_work || fail "no exam with the server down"
line=$(result_line) || fail "no result window"
[[ "$line" == *"будет отправлен позже"* ]] && ok "the result says: $line" || fail "the result's line reads '$line'"
close_result || fail "no main window after the result"
stop
outbox="$XDG_DATA_HOME/korvanelith/outbox"
check "the outbox holds the sitting" "$(find "$outbox" -maxdepth 1 -type f -name '*.json' 2>/dev/null | wc -l)" 1

# --- The server back, the program started again ----------------------------------------------
bash "$pgserver" restart "$work/pg" && ok "the server is back" || fail "the server restarts"
start "$work/bank"
wait_window "Тестовая программа" >/dev/null || fail "main window after the restart"
for _ in $(seq 1 50); do
  [ "$(find "$outbox" -maxdepth 1 -type f -name '*.json' 2>/dev/null | wc -l)" = 0 ] && break
  sleep 0.2
done
check "the start sends the outbox" "$(find "$outbox" -maxdepth 1 -type f -name '*.json' 2>/dev/null | wc -l)" 0
stop
# A second start finds nothing more to send, and nothing is doubled.
start "$work/bank"
wait_window "Тестовая программа" >/dev/null
sleep 3
stop
teacher export --csv >"$work/after.csv" 2>"$work/err" || fail "export: $(cat "$work/err")"
check "the sitting written later is there once" "$(csv_row "$work/after.csv" "Борисова Вера" "контр")" "7Б 66 3"
[ "$(csv_row "$work/after.csv" "Борисова Вера" "контр")" = "7Б 66 3" ] \
  || echo "  the journal holds: $(tail -n +2 "$work/after.csv" | cut -d';' -f2,3,4,8,9 | tr '\n' '|')"
check "the first one still once" "$(csv_row "$work/after.csv" "Андреева Алина" "контр")" "7Б 66 3"
check "the server's count of sittings" "$(bash "$pgserver" psql "$work/pg" 'SELECT count(*) FROM sittings')" 2

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
