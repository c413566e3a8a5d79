#!/usr/bin/env bash
# A teacher builds a bank from nothing in the real editor under Xvfb, keeps it, and finds it
# again: the prompt's "Да", a subject and two sections, questions typed with Enter, the mode
# switched, a password, "Сохранить"; the files read back with korvanelith-bank; a restart
# shows the sections, and F12 with the password opens the editor with the bank in it.
# Usage: editor.sh PROGRAM BANK_TOOL
set -u
program=$1 banktool=$2
work=$(mktemp -d)
passed=0 failed=0
xvfb_pid="" pid=""

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ok()   { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start"; echo "0 passed, 1 failed"; exit 1; }
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset XDG_RUNTIME_DIR

wait_window() {
  local id=""
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '
    /^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
start() {
  KORVANELITH_DATA_DIR="$1" "$program" >>"$work/log" 2>&1 &
  pid=$!
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }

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
q=$(wait_window "Question") || { fail "the prompt shows"; cat "$work/log"; echo "$passed passed, $failed failed"; exit 1; }
read -r qx qy _ _ <<<"$(geometry "$q")"
sleep 0.5
xdotool mousemove $((qx + 64 + 15)) $((qy + 224 + 12)) click 1
if e=$(wait_window "Редактор"); then ok "\"Да\" opens the editor"; else
  fail "\"Да\" opens the editor"; cat "$work/log"; echo "$passed passed, $failed failed"; exit 1; fi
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
  rows=""
  for try in 1 2 3 4 5; do
    sleep 1
    xdotool mousemove $((x + 53 + 121 - 8)) $((y + 192 + 10)) click 1
    popup=""
    for _ in $(seq 1 15); do
      sleep 0.2
      for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        [ "$id" = "$win" ] && continue
        read -r px py pw ph <<<"$(geometry "$id")"
        if [ "$px" -ge $((x + 40)) ] && [ "$px" -le $((x + 60)) ] && [ "$py" -ge $((y + 205)) ] && [ "$py" -le $((y + 220)) ]; then
          popup=$id
        fi
      done
      [ -n "$popup" ] && break
    done
    [ -n "$popup" ] || continue
    sleep 0.3
    import -window root "$work/main.png" 2>/dev/null
    read -r px py pw ph <<<"$(geometry "$popup")"
    rows=$(convert "$work/main.png" -crop "${pw}x${ph}+${px}+${py}" +repage -colorspace gray \
             -scale "1x${ph}!" -depth 8 txt:- 2>/dev/null |
           awk -v h="$ph" 'NR > 1 { split($1, at, /[,:]/); y = at[2] + 0
                                   if (y < 2 || y >= h - 2) next
                                   g = $0; sub(/.*gray\(/, "", g); sub(/\).*/, "", g)
                                   dark = (g + 0) < 248
                                   if (dark && !inside) n++
                                   inside = dark }
                                 END { print n + 0 }')
    [ "$rows" = "2" ] && break
    xdotool key Escape
  done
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
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
