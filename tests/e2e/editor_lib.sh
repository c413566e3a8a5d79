# The editor scripts' shared set-up, sourced after lib.sh and questions.sh: an X server with openbox,
# the clicks, keys and shots aimed at the editor, the test bank and its read-back, and
# open_editor / to_editor for one or two copies of the program.
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }
start_xvfb || finish
openbox >/dev/null 2>&1 &
wm_pid=$!
pid_b=""
at_exit() { [ -n "$pid_b" ] && kill "$pid_b" 2>/dev/null; kill "$wm_pid" 2>/dev/null; }
sleep 1

click() { xdotool mousemove $((ex + $1)) $((ey + $2)); sleep 0.2; xdotool click 1; sleep 0.5; }
# typed TEXT: into the grid's current cell, opened with F2 and filled through the clipboard:
# xdotool's typing of Cyrillic loses letters on a loaded machine (see paste_text).
typed() { xdotool key F2; sleep 0.3; paste_text "$1"; sleep 0.3; }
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
