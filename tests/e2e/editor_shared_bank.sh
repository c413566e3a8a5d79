#!/usr/bin/env bash
# One bank, changed behind the editor's back, in the real program under Xvfb and read back with
# korvanelith-bank after every save:
# - two copies of the program open the bank in their editors; A saves a new question; B's save
#   asks "Банк изменён другой программой после загрузки…", writes nothing, and B's "Нет" with a
#   second "Да" shows A's bank; B then saves its own question beside A's; A's save of nothing new
#   asks in its turn, and "Отмена" keeps B's work;
# - the files replaced with korvanelith-bank import while the editor is open: the save asks, and
#   "Отмена" keeps the imported bank, "Да" writes the editor's over it.
# Usage: editor_shared_bank.sh PROGRAM BANK_TOOL
set -u
program=$1 banktool=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/questions.sh"
. "$(dirname "$0")/editor_lib.sh"
# to_editor ID: brings that editor to the front and aims the clicks at it.
to_editor() {
  e=$1
  xdotool windowactivate --sync "$e" 2>/dev/null; sleep 0.5
  read -r ex ey _ _ <<<"$(client "$e")"
}

bank_json "$work/bank.json.in"
"$banktool" import "$work/bank.json.in" "$work/bank" >/dev/null || fail "the bank imports"

# --- two copies of the program on one folder ----------------------------------------------
open_editor || finish
a=$e pid_a=$last_pid
pid=$pid_a
open_editor || finish
b=$e pid_b=$last_pid
# Side by side, so that neither hides the other.
xdotool windowmove "$a" 0 0 2>/dev/null; xdotool windowmove "$b" 560 0 2>/dev/null; sleep 0.5

to_editor "$a"
open_subject; tree_row 2                         # "Первый"
first_cell_of_row 3; row "Вопрос А" "Да" "Нет" "Неверно" "Мимо"
save
answer 2 2                                       # no password: not now
sleep 2
bank
check "A's question saved" 'holds "\"Вопрос А\" in block(\"20\")"'

to_editor "$b"
open_subject; tree_row 4                         # "Третий"
first_cell_of_row 3; row "Вопрос Б" "Да" "Нет" "Неверно" "Мимо"
save
answer 2 2                                       # no password
shot "b-asked"
answer 2 3                                       # "Банк изменён …": Нет, keep the files
answer 1 2                                       # "… будут потеряны": Да, load them
sleep 2
bank
check "B's first save wrote nothing: A's question stays" 'holds "\"Вопрос А\" in block(\"20\") and \"Вопрос Б\" not in lines"'
first_cell_of_row 3; row "Вопрос Б" "Да" "Нет" "Неверно" "Мимо"
save
answer 2 2                                       # no password
sleep 2
bank
check "B's save after the reload keeps A's question and adds B's" \
  'holds "\"Вопрос А\" in block(\"20\") and \"Вопрос Б\" in block(\"40\")"'

to_editor "$a"
save                                             # nothing new in A
answer 2 2                                       # no password
answer 3 3                                       # "Банк изменён …": Отмена
sleep 1
bank
check "A's save of nothing new asked and kept B's question" 'holds "\"Вопрос Б\" in block(\"40\")"'
kill "$pid_a" "$pid_b" 2>/dev/null; wait "$pid_a" "$pid_b" 2>/dev/null; pid="" pid_b="" known=""

# --- the files replaced while the editor is open ----------------------------------------------
rm -rf "$work/bank"; "$banktool" import "$work/bank.json.in" "$work/bank" >/dev/null
open_editor || finish
pid=$last_pid
open_subject; tree_row 3                         # "Второй"
first_cell_of_row 3; row "Мой вопрос" "Да" "Нет" "Неверно" "Мимо"
bank_json "$work/replaced.json" extra
"$banktool" import "$work/replaced.json" "$work/bank" >/dev/null || fail "the new bank imports"
save
answer 2 2                                       # no password
shot "replaced-asked"
answer 3 3                                       # Отмена
sleep 1
bank
check "Отмена keeps the imported bank" 'holds "names(d[\"tree\"][0][\"children\"])[-1] == \"Четвёртый\" and \"Мой вопрос\" not in lines"'
save
answer 2 2
answer 1 3                                       # Да: write over
sleep 2
bank
check "Да writes the editor's bank over it" 'holds "\"Мой вопрос\" in block(\"30\") and \"*Begin*50\" not in lines"'
stop

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
