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
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }
start_xvfb || finish
openbox >/dev/null 2>&1 &
wm_pid=$!
pid_b=""
at_exit() { [ -n "$pid_b" ] && kill "$pid_b" 2>/dev/null; kill "$wm_pid" 2>/dev/null; }
sleep 1

click() { xdotool mousemove $((ex + $1)) $((ey + $2)); sleep 0.2; xdotool click 1; sleep 0.5; }
typed() { xdotool type --delay 120 "$1"; sleep 0.3; }
enter() { xdotool key Return; sleep 0.2; }
shot() { import -window root "$work/$1.png" 2>/dev/null; }
# row CELLS...: a whole question row typed from its first cell, Enter after each cell.
row() { for cell in "$@"; do typed "$cell"; enter; done; }
tree_row() { click 100 $((10 + 20 * ($1 - 1))); }
open_subject() { click 16 10; }
first_cell_of_row() { click 60 $((336 + 8 + 16 * ($1 - 1))); }
save() { click 362 55; }

# bank_json FILE [EXTRA]: a subject "Игра" (10) with sections "Первый" (20), "Второй" (30),
# "Третий" (40), two questions each; with EXTRA, a fourth section "Четвёртый" (50).
bank_json() {
  python3 - "$@" <<'PY'
import json, sys
def node(text, id, children=(), top=False):
    return {"text": text, "id": id, "marks": "" if top else "Work", "checkboxType": 2 if top else 0,
            "checked": top, "grayed": False, "imageIndex": 0 if top else 1,
            "selectedIndex": 0 if top else 1, "stateIndex": 1 if top else -1, "overlayIndex": -1,
            "data": 0, "children": list(children)}
sections = [("Первый", "20"), ("Второй", "30"), ("Третий", "40")]
if len(sys.argv) > 2:
    sections.append(("Четвёртый", "50"))
lines = ["*Begin*10", "*End"]
for name, id in sections:
    lines.append("*Begin*" + id)
    for k in (1, 2):
        lines += ["%s %d" % (name, k), "Да", "Нет", "Неверно", "Мимо"]
    lines.append("*End")
lines += ["15", "00.25.00", sections[-1][1]]
tree = [node("Игра", "10", [node(n, i) for n, i in sections], top=True)]
json.dump({"tree": tree, "lines": lines}, open(sys.argv[1], "w"), ensure_ascii=False)
PY
}
bank() { "$banktool" export "$work/bank" >"$work/bank.json" 2>"$work/bank.err"; }
holds() {
  python3 - "$work/bank.json" "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
lines = d["lines"]
def block(id):
    start = lines.index("*Begin*" + id) + 1
    return lines[start:lines.index("*End", start)]
def names(nodes):
    return [n["text"] for n in nodes]
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}

# open_editor: one more copy of the program on $work/bank, F12 and the empty password; sets
# $e, $ex, $ey to its editor (a window other than those in $known) and $last_pid.
known=""
open_editor() {
  local main mx my id
  KORVANELITH_DATA_DIR="$work/bank" "$program" >>"$work/log" 2>&1 &
  last_pid=$!
  main=""
  for _ in $(seq 1 100); do
    for id in $(xdotool search --onlyvisible --name '^Тестовая программа' 2>/dev/null); do main=$id; done
    [ -n "$main" ] && break
    sleep 0.2
  done
  [ -n "$main" ] || { fail "the main window shows"; return 1; }
  sleep 1
  read -r mx my _ _ <<<"$(client "$main")"
  xdotool windowactivate --sync "$main" 2>/dev/null
  xdotool mousemove $((mx + 300)) $((my + 30)) click 1; sleep 0.3
  xdotool key F12
  wait_window "Login" >/dev/null || { fail "F12 asks for the password"; return 1; }
  sleep 0.3; enter
  e=""
  for _ in $(seq 1 50); do
    for id in $(xdotool search --onlyvisible --name '^Редактор' 2>/dev/null); do
      case " $known " in *" $id "*) ;; *) e=$id ;; esac
    done
    [ -n "$e" ] && break
    sleep 0.2
  done
  [ -n "$e" ] || { fail "the editor opens"; return 1; }
  known="$known $e"
  sleep 0.5
  read -r ex ey _ _ <<<"$(client "$e")"
}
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
