#!/usr/bin/env bash
# What a teacher types is never lost and a bank the editor could not read is never written
# over, tried in the real program under Xvfb and read back with korvanelith-bank:
# - F12 on a bank the editor cannot read (a letter in the id counter, a tree deeper than the
#   editor shows): the editor stays shut, the main window comes back, the files are as they were;
# - a section deleted while the grid is being edited, then a row typed into the next section's
#   grid: "Сохранить", and close with "Да", both keep the row;
# - the mode switched while a section's grid is being edited, a row typed after it: saved;
# - a text the bank cannot hold ("×") refused at "Сохранить", the message closed with Enter:
#   the next click on the cell and the typing after it land, and are saved.
# Usage: editor_no_loss.sh PROGRAM BANK_TOOL
set -u
program=$1 banktool=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/questions.sh"
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }
start_xvfb || finish
# A window manager: the close box and Alt+F4 exist only with one.
openbox >/dev/null 2>&1 &
wm_pid=$!
at_exit() { kill "$wm_pid" 2>/dev/null; }
sleep 1

click() { xdotool mousemove $((ex + $1)) $((ey + $2)); sleep 0.2; xdotool click 1; sleep 0.5; }
typed() { xdotool type --delay 120 "$1"; sleep 0.3; }
enter() { xdotool key Return; sleep 0.2; }
shot() { import -window root "$work/$1.png" 2>/dev/null; }

# The store's bytes as its lines and back: the signature, then the text scrambled byte by
# byte (key 1 to 16 in turn; the 255-wrap is one step more than the natural one).
store_tool() {
  python3 - "$@" <<'PY'
import sys
SIG = b"Korvanelith ver 1.1\r\nEncrypted file:\x02\x01\r\n"
def scramble(data, back):
    out = bytearray()
    for i, c in enumerate(data):
        k = 1 + i % 16
        if back:
            b = (c - k) & 255
            out.append((b - (1 if c <= k else 0)) & 255)
        else:
            s = (c + k) & 255
            out.append((s + (1 if s < k else 0)) & 255)
    return bytes(out)
path, last = sys.argv[1], sys.argv[2]
raw = open(path, "rb").read()
assert raw.startswith(SIG)
lines = scramble(raw[len(SIG):], True).split(b"\r\n")
if lines and lines[-1] == b"":
    lines.pop()
lines[-1] = last.encode("cp1251")
open(path, "wb").write(SIG + scramble(b"".join(l + b"\r\n" for l in lines), False))
PY
}

# bank_json FILE: a subject "Игра" (10) with sections "Первый" (20), "Второй" (30), "Третий"
# (40), two questions each: "<section> N" with the right answer "Да".
bank_json() {
  python3 - "$1" <<'PY'
import json, sys
def node(text, id, children=(), top=False):
    return {"text": text, "id": id, "marks": "" if top else "Work", "checkboxType": 2 if top else 0,
            "checked": top, "grayed": False, "imageIndex": 0 if top else 1,
            "selectedIndex": 0 if top else 1, "stateIndex": 1 if top else -1, "overlayIndex": -1,
            "data": 0, "children": list(children)}
sections = [("Первый", "20"), ("Второй", "30"), ("Третий", "40")]
lines = ["*Begin*10", "*End"]
for name, id in sections:
    lines.append("*Begin*" + id)
    for k in (1, 2):
        lines += ["%s %d" % (name, k), "Да", "Нет", "Неверно", "Мимо"]
    lines.append("*End")
lines += ["15", "00.25.00", "40"]
tree = [node("Игра", "10", [node(n, i) for n, i in sections], top=True)]
json.dump({"tree": tree, "lines": lines}, open(sys.argv[1], "w"), ensure_ascii=False)
PY
}
# deep_tree FILE LEVELS: a tree file of one subject over a chain of LEVELS - 1 sections, deeper
# than the editor shows (the main window's picker takes it); written entry by entry,
# little-endian, each name one letter.
deep_tree() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
def entry(text, id, marks, children, checkbox, flags, state):
    return (struct.pack("<3i", 0x28, 0, 0) + struct.pack("<i", state) + struct.pack("<i", -1)
            + bytes([checkbox, flags]) + bytes(8) + struct.pack("<ii", len(id), len(marks))
            + struct.pack("<i", children) + b"\x01" + text + id + marks)
levels = int(sys.argv[2])
out = struct.pack("<i", 1) + entry(b"S", b"10", b"", 1, 2, 1, 1)
for i in range(1, levels):
    out += entry(b"n", b"", b"Work", 1 if i < levels - 1 else 0, 0, 0, -1)
open(sys.argv[1], "wb").write(out)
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
fresh_bank() {
  rm -rf "$work/bank"; bank_json "$work/bank.json.in"
  "$banktool" import "$work/bank.json.in" "$work/bank" >/dev/null || fail "the bank imports"
}

# open_editor: starts the program on $work/bank, F12 and an empty password (the bank has
# none); sets $win (main window) and $e, $ex, $ey (editor) when it opens.
open_editor() {
  e=""
  start "$work/bank"
  win=$(wait_window "Тестовая программа") || { fail "the main window shows"; cat "$work/log"; return 1; }
  read -r wx wy _ _ <<<"$(client "$win")"
  sleep 1
  xdotool mousemove $((wx + 300)) $((wy + 30)) click 1; sleep 0.3
  xdotool key F12
  wait_window "Login" >/dev/null || { fail "F12 asks for the password"; shot "no-login"; return 1; }
  sleep 0.3; shot "login"; enter
  e=$(wait_window "Редактор" 5) || return 1
  read -r ex ey _ _ <<<"$(client "$e")"
  sleep 0.5
}

# Tree rows are 20 pixels apart; the grid's question rows 16, below its header.
tree_row() { click 100 $((10 + 20 * ($1 - 1))); }
open_subject() { click 16 10; }
first_cell_of_row() { click 60 $((336 + 8 + 16 * ($1 - 1))); }

# --- F12 on a damaged bank ---------------------------------------------------------------
for damage in "7O" deep; do
  tag=$damage
  fresh_bank
  case $damage in
    7O) store_tool "$work/bank/qovrad.dat" 7O ;;
    deep) deep_tree "$work/bank/qovraz.dat" 1100 ;;
  esac
  sums=$(md5sum "$work/bank"/*)
  if open_editor; then fail "the editor does not open on the damaged bank"; shot "damaged-$damage"
  else ok "the editor does not open on the damaged bank"; fi
  if m=$(wait_window "Внимание" 5); then
    ok "a message tells why"
    shot "damaged-$damage"
    enter; sleep 1
  else fail "a message tells why"; fi
  check "the main window comes back" '[ -n "$(xdotool search --onlyvisible --name "^Тестовая программа$" 2>/dev/null)" ]'
  check "the editor stays shut" '[ -z "$(xdotool search --onlyvisible --name "^Редактор$" 2>/dev/null)" ]'
  check "the program still runs" 'kill -0 $pid 2>/dev/null'
  check "the files are as they were" '[ "$(md5sum "$work/bank"/*)" = "$sums" ]'
  stop
done
tag=""

# close_editor: Alt+F4 on the editor until its question shows; a key pressed while the window
# manager is still moving the focus can go astray.
close_editor() {
  local id
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$e" 2>/dev/null; sleep 0.5
    xdotool key alt+F4
    for _ in $(seq 1 30); do
      for id in $(xdotool search --onlyvisible --name '^Редактор' 2>/dev/null); do
        [ "$id" != "$e" ] && return 0
      done
      sleep 0.2
    done
  done
}

# --- a section deleted while the grid is edited, then a row typed --------------------------
for ending in save close; do
  tag=$ending
  fresh_bank
  open_editor || { fail "the editor opens"; continue; }
  open_subject
  tree_row 2                                   # "Первый"
  first_cell_of_row 3; typed "Лишний"; enter    # typed into the grid, which keeps the focus
  click 231 95                                 # "Удалить раздел"
  answer 1 2                                   # "Удалить раздел «Первый» …?" Да
  shot "deleted-$ending"
  first_cell_of_row 3; typed "Новый вопрос"; enter; typed "Верно"; enter
  if [ "$ending" = save ]; then
    click 362 55                               # "Сохранить"
  else
    close_editor
    answer 1 3                                 # "Сохранить изменения?" Да
  fi
  answer 1 2                                   # empty answers: save as it is
  shot "warned-$ending"
  answer 2 2                                   # no password: not now
  sleep 2
  bank
  check "the deleted section is gone" 'holds "\"*Begin*20\" not in lines and names(d[\"tree\"][0][\"children\"]) == [\"Второй\", \"Третий\"]"'
  check "the row typed after the delete is saved" 'holds "block(\"30\")[10:12] == [\"Новый вопрос\", \"Верно\"]"'
  check "the other questions stay" 'holds "block(\"30\")[0] == \"Второй 1\" and block(\"40\")[0] == \"Третий 1\""'
  stop
done
tag=""

# --- the mode switch while a section's grid is edited ---------------------------------------
fresh_bank
if open_editor; then
  open_subject
  tree_row 3                                   # "Второй"
  first_cell_of_row 3; typed "До"; enter
  click 270 153                                # "Контрольная работа"
  shot "mode-switch"
  first_cell_of_row 4; typed "После"; enter
  click 362 55                                 # "Сохранить"
  answer 1 2                                   # the warnings: save as it is
  answer 2 2                                   # no password
  sleep 2
  bank
  check "control work saved" 'holds "\"#Control\" in lines"'
  check "rows typed before and after the mode switch are saved" \
    'holds "block(\"30\")[10] == \"До\" and block(\"30\")[15] == \"После\""'
  stop
else
  fail "the editor opens"
fi

# --- a refused text, the message closed with Enter, the cell typed again ------------------------
fresh_bank
if open_editor; then
  open_subject
  tree_row 2                                   # "Первый"
  first_cell_of_row 3; typed "2×2"; enter
  click 362 55                                 # "Сохранить": refused
  if wait_window "Внимание" 10 >/dev/null; then ok "the text is refused"; shot "refused"; else fail "the text is refused"; fi
  sleep 0.5; enter; sleep 0.5
  first_cell_of_row 3; typed "2x2"; enter       # the first click and the typing after it
  typed "4"; enter; typed "3"; enter; typed "5"; enter; typed "22"; enter
  click 362 55
  answer 2 2                                   # no password
  sleep 2
  bank
  check "the cell typed after the refusal is saved" 'holds "block(\"20\")[10:15] == [\"2x2\", \"4\", \"3\", \"5\", \"22\"]"'
  stop
else
  fail "the editor opens"
fi

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
