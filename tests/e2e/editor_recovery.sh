#!/usr/bin/env bash
# Unsaved edits survive a shutdown's SIGTERM in the real program under Xvfb: a question typed
# in the editor, `kill -TERM`, the program started again; F12 offers "Восстановить
# несохранённые изменения?", "Да" brings the question back, and a save writes it; the kept
# edits are gone once used.
# Usage: editor_recovery.sh PROGRAM BANK_TOOL
set -u
program=$1 banktool=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/questions.sh"
. "$(dirname "$0")/editor_lib.sh"
bank_json "$work/bank.json.in"
"$banktool" import "$work/bank.json.in" "$work/bank" >/dev/null || fail "the bank imports"

open_editor || finish
pid_b=$last_pid
open_subject; tree_row 2                         # "Первый"
first_cell_of_row 3; row "Вопрос К" "Да" "Нет" "Неверно" "Мимо"
shot "typed"
kill -TERM "$pid_b"
for _ in $(seq 1 100); do kill -0 "$pid_b" 2>/dev/null || break; sleep 0.2; done
wait "$pid_b"; status=$?; pid_b=""
check "SIGTERM ends the program in order" '[ "$status" = 0 ]'
check "the unsaved edits are kept for their owner alone" \
  '[ "$(stat -c %a "$work/bank/.unsaved-edits")" = 700 ] && [ "$(stat -c %a "$work/bank/.unsaved-edits/qovrad.dat")" = 600 ]'
bank
check "the bank on disk is as it was" 'holds "\"Вопрос К\" not in lines"'

# to_editor ID: brings that editor to the front and aims the clicks at it.
to_editor() {
  e=$1
  xdotool windowactivate --sync "$e" 2>/dev/null; sleep 0.5
  read -r ex ey _ _ <<<"$(client "$e")"
}
# the_editor: of the windows named "Редактор", the editor itself (not its question box).
the_editor() {
  local id w h
  for id in $(xdotool search --onlyvisible --name '^Редактор' 2>/dev/null); do
    read -r _ _ w h <<<"$(client "$id")"
    [ "$w" -ge 417 ] && [ "$h" -ge 481 ] && e=$id
  done
  known=$e
}
known=""
open_editor || finish
pid_b=$last_pid
sleep 1; the_editor
shot "offered"
answer 1 2                                       # "Восстановить несохранённые изменения?": Да
check "the offer is made once and then dropped" '[ ! -e "$work/bank/.unsaved-edits" ]'
to_editor "$e"
save
answer 2 2                                       # no password: not now
sleep 2
bank
check "the restored question is saved" 'holds "\"Вопрос К\" in block(\"20\")"'
shot "saved"
kill "$pid_b" 2>/dev/null; wait "$pid_b" 2>/dev/null; pid_b=""
finish
