#!/usr/bin/env bash
# A teacher builds a bank from nothing in the real editor under Xvfb, keeps it, and finds it
# again: the prompt's "Да", a subject and two sections, questions typed with Enter, the mode
# switched, a password, "Сохранить"; the files read back with korvanelith-bank; a restart
# shows the sections, and F12 with the password opens the editor with the bank in it.
# Usage: editor.sh PROGRAM BANK_TOOL
set -u
program=$1 banktool=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/questions.sh"
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }
start_xvfb || finish

# click X Y: a click at a point of the editor window.
click() { xdotool mousemove $((ex + $1)) $((ey + $2)) click 1; sleep 0.4; }
# Cyrillic goes through remapped key codes; slowly, so that no letter is lost.
typed() { xdotool type --delay 120 "$1"; sleep 0.3; }
enter() { xdotool key Return; sleep 0.15; }
# row ROW CELLS...: types a question row from its first cell, Enter after each cell.
row() {
  shift
  for cell in "$@"; do typed "$cell"; enter; done
}
# The bank as JSON, and one Python expression over it (d: the JSON, lines: the store lines).
bank() { "$banktool" export "$work/bank" >"$work/bank.json" 2>"$work/bank.err"; }
holds() {
  python3 - "$work/bank.json" "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
lines = d["lines"]
def node(name, nodes=None):
    for n in d["tree"] if nodes is None else nodes:
        if n["text"] == name:
            return n
        found = node(name, n["children"])
        if found:
            return found
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}
# The grid's cell (column 0, row 1): the grid stands at 0, 320 with a 15-pixel header.
first_cell() { click 60 343; }

mkdir -p "$work/bank"
start "$work/bank"
q=$(wait_window "Question") || { fail "the prompt shows"; cat "$work/log"; finish; }
read -r qx qy _ _ <<<"$(geometry "$q")"
sleep 0.5
xdotool mousemove $((qx + 64 + 15)) $((qy + 224 + 12)) click 1
if e=$(wait_window "Редактор"); then ok "\"Да\" opens the editor"; else
  fail "\"Да\" opens the editor"; cat "$work/log"; finish; fi
read -r ex ey ew eh <<<"$(geometry "$e")"
check "the editor is 417 x 481" '[ "$ew $eh" = "417 481" ]'
sleep 0.5

click 231 15; typed "Математика"                        # "Новый раздел": a subject
click 231 55; typed "Сложение"                          # "Новый подраздел"
first_cell
row 1 "2+2" "4" "3" "5" "22"
row 2 "1+6" "7" "8" "6" "16"
click 175 264                                           # status: in use
click 231 15; typed "Вычитание"                         # a sibling of the section
first_cell
row 1 "9-3" "6" "5" "12" "7"
click 175 264
click 270 153                                           # "Контрольная работа"
import -window root "$work/control.png" 2>/dev/null
click 362 55                                            # "Сохранить"
answer 1 2                                              # nothing ticked yet: save as it is
answer 2 2                                              # no password: not now
sleep 2
bank
check "control work saved: both files read back" '[ -s "$work/bank.json" ]'
check "the subject and its two sections" \
  'holds "[n[\"text\"] for n in d[\"tree\"]] == [\"Математика\"] and [c[\"text\"] for c in node(\"Математика\")[\"children\"]] == [\"Сложение\", \"Вычитание\"]"'
check "sections in use" 'holds "node(\"Сложение\")[\"marks\"] == \"Work\" and node(\"Вычитание\")[\"marks\"] == \"Work\""'
check "the store starts with #Control" 'holds "lines[0] == \"#Control\""'
check "questions typed with Enter, five lines each" \
  'holds "lines[lines.index(\"*Begin*20\") + 1:lines.index(\"*Begin*20\") + 12] == [\"2+2\", \"4\", \"3\", \"5\", \"22\", \"1+6\", \"7\", \"8\", \"6\", \"16\", \"*End\"]"'
check "the second section" 'holds "lines[lines.index(\"*Begin*30\") + 1:lines.index(\"*Begin*30\") + 7] == [\"9-3\", \"6\", \"5\", \"12\", \"7\", \"*End\"]"'
check "the trailer" 'holds "lines[-3:] == [\"15\", \"00.25.00\", \"30\"]"'
check "every node has a check box in control work" 'holds "node(\"Математика\")[\"checkboxType\"] == 1 and node(\"Сложение\")[\"checkboxType\"] == 1"'

click 225 207                                           # "Изменить пароль"
if wait_window "Login" >/dev/null; then ok "the password dialog shows"; else fail "the password dialog shows"; fi
import -window root "$work/password.png" 2>/dev/null
typed "Пароль"; enter; sleep 0.3
typed "Пароль"; enter; sleep 0.3
click 270 153                                           # back to the game
import -window root "$work/game.png" 2>/dev/null
click 362 55
sleep 3
bank
check "game saved: no #Control, the password as a hash" \
  'holds "\"#Control\" not in lines and lines[0] == \"#Pass\" and lines[1].startswith(\"\$argon2id\$\") and \"Пароль\" not in lines"'
check "game mode: the subject ticked, radio button" 'holds "node(\"Математика\")[\"checked\"] and node(\"Математика\")[\"checkboxType\"] == 2"'
stop

# The next start shows the bank on the main window: the picker lists the two sections.
start "$work/bank"
if win=$(wait_window "Тестовая программа"); then
  read -r x y _ _ <<<"$(geometry "$win")"
  read_picker "$win" "$x" "$y" "$work/main.png" 2
  check "after a restart the picker lists the two sections" '[ "$rows" = "2" ]'
  xdotool key Escape; sleep 0.3

  # F12 and the password: the editor, with the bank loaded (a save at once keeps it whole).
  xdotool mousemove $((x + 300)) $((y + 30)) click 1; sleep 0.3
  xdotool key F12
  if wait_window "Login" >/dev/null; then ok "F12 asks for the password"; else fail "F12 asks for the password"; fi
  typed "Пароль"; enter
  if e=$(wait_window "Редактор"); then
    ok "the right password opens the editor"
    read -r ex ey _ _ <<<"$(geometry "$e")"
    sleep 0.5
    import -window root "$work/gate.png" 2>/dev/null
    click 362 55
    sleep 3
    bank
    check "the editor opened by F12 holds the bank" \
      'holds "[c[\"text\"] for c in node(\"Математика\")[\"children\"]] == [\"Сложение\", \"Вычитание\"] and \"2+2\" in lines and \"9-3\" in lines and lines[-1] == \"30\""'
  else
    fail "the right password opens the editor"; cat "$work/log"
  fi
  stop
else
  fail "main window shows after the restart"; cat "$work/log"
fi

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
