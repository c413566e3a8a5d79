#!/usr/bin/env bash
# Sittings never finished, under openbox with the journal on SQLite: a control work whose
# window is killed (xdotool windowkill), one stopped with kill -TERM, one with kill -9, each
# after one answer; a game left with Alt+F4 after three right answers, which goes back to the
# main window. The program's next start sends what the outbox kept; the journal then holds
# each as "прервана" with its answers (read back through korvanelith-journal's CSV), and the
# teacher's journal window lists them so.
# Usage: journal_abandoned.sh PROGRAM BANK_TOOL JOURNAL_TOOL
set -u
program=$1 banktool=$2 journaltool=$3
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
wm_pid=""
at_exit() { [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; }
start_xvfb || finish
title_end='( — Korvanelith)?$'
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
sleep 1

journal="$work/journal.sqlite"
printf 'Андреева Алина\nБорисова Вера\nВасильева Галина\nГригорьева Дарья\n' >"$work/pupils.txt"
mkdir -p "$work/control" "$work/game"
control_bank "$work/control" || fail "bank imports"
write_conf "$work/control" enabled=true backend=sqlite "path=$journal" ask_name=list
game_bank "$work/game.json" "Вопрос %d: какой ответ верный?"
"$banktool" import "$work/game.json" "$work/game" >/dev/null || fail "game bank imports"
write_conf "$work/game" enabled=true backend=sqlite "path=$journal" ask_name=list
"$journaltool" --data "$work/control" classes import 7Б "$work/pupils.txt" >/dev/null 2>&1 \
  || { fail "class import"; finish; }

# client_geometry ID: "X Y W H" of a window's inside, the window manager's frame left out.
client_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                          /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}

# begin_exam PUPIL_ROW: the program started on the control work, the pupil picked, one
# question answered; sets $exam to the exam window's id.
begin_exam() {
  local main mx my ex ey
  exam=
  start "$work/control"
  main=$(wait_window "Тестовая программа") || return 1
  read -r mx my _ _ <<<"$(client_geometry "$main")"
  sleep 1.5
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
  pick_pupil "$1" >&2 || return 1
  exam=$(wait_window ControlForm 20) || return 1
  sleep 1
  read -r ex ey _ _ <<<"$(client_geometry "$exam")"
  xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click 1
  sleep 1.5
}

# What each left in the outbox: the answers so far, kept through the kill.
outbox() {
  python3 - "$XDG_DATA_HOME/korvanelith/outbox" <<'PY'
import glob, json, os, sys
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    s = json.load(open(path, encoding="utf-8"))
    answered = [a for a in s["answers"] if a["chosen"] >= 0]
    print(f'{s["pupil"]}|{s.get("interrupted", False)} {len(answered)} answered|'
          f'{sum(1 for a in answered if a["correct"])}')
PY
}
# kept NAME: what NAME's sitting left in the outbox, read before the next start sends it.
right=()
kept() {
  local got r
  IFS='|' read -r _ got r <<<"$(outbox | grep "^$1|")"
  check "the outbox keeps $1's answer" "$got" "True 1 answered"
  right+=("${r:-?}")
}

# gone: the program ended within 20 s.
gone() { [ "$(wait_exit "$pid")" != running ]; }

if begin_exam 1; then
  xdotool windowkill "$exam"
  gone && ok "the exam window killed ends the program" || fail "the program outlived its window"
  kept "Андреева Алина"
else
  fail "no exam for the first pupil"; cat "$work/log"
fi
stop
if begin_exam 2; then
  kill -TERM "$pid"
  gone && ok "kill -TERM ends the exam" || fail "kill -TERM"
  kept "Борисова Вера"
else
  fail "no exam for the second pupil"
fi
stop
if begin_exam 3; then
  kill -9 "$pid"
  gone && ok "kill -9 ends the exam" || fail "kill -9"
  kept "Васильева Галина"
else
  fail "no exam for the third pupil"
fi
stop

# --- The game left with Alt+F4 after three right answers -------------------------------------
# The answer boxes A, B, C, D within the game window, as game.sh has them.
boxes=("30 218 160 80" "30 308 160 80" "230 218 160 80" "230 308 160 80")
# right_answer SHOT GX GY: the answer ("Да") with the fewest lit pixels, well below the
# three "Неверно"; nothing when the screenshot does not show that (a question not yet drawn).
right_answer() {
  local i bx by bw bh best=0 counts=()
  for i in 0 1 2 3; do
    read -r bx by bw bh <<<"${boxes[$i]}"
    counts[$i]=$(convert "$1" -crop "${bw}x${bh}+$(($2 + bx))+$(($3 + by))" +repage -depth 8 txt:- 2>/dev/null |
      awk 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                    if (v[1] > 180 && v[2] < 100 && v[3] > 180) n++ } END { print n + 0 }')
  done
  for i in 1 2 3; do [ "${counts[$i]}" -lt "${counts[$best]}" ] && best=$i; done
  [ "${counts[$best]}" -gt 0 ] || return 1
  for i in 0 1 2 3; do
    [ "$i" != "$best" ] && [ $(( counts[i] * 2 / 3 )) -lt "${counts[$best]}" ] && return 1
  done
  echo "$best"
}
start "$work/game"
main=$(wait_window "Тестовая программа") || { fail "main window (game)"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(client_geometry "$main")"
sleep 1.5
start_game_section "$main" "$mx" "$my" || fail "the section picker"
pick_pupil 4 || fail "no picker before the game"
if game=$(wait_window "Lucky" 20); then
  read -r gx gy _ _ <<<"$(client_geometry "$game")"
  # The pointer off the answers: one under it is lit white, not in its colour.
  xdotool mousemove $((gx + 440)) $((gy + 10))
  for n in 1 2 3; do
    i=""
    for _ in 1 2 3 4 5 6; do
      sleep 1
      import -window root "$work/g$n.png" 2>/dev/null
      i=$(right_answer "$work/g$n.png" "$gx" "$gy") && break
    done
    [ -n "$i" ] || { fail "question $n of the game not read"; i=0; }
    read -r bx by bw bh <<<"${boxes[$i]}"
    xdotool mousemove $((gx + bx + bw / 2)) $((gy + by + bh / 2)) click 1
    sleep 0.2
    xdotool mousemove $((gx + 440)) $((gy + 10))
  done
  sleep 1.5
  import -window root "$work/before_leave.png" 2>/dev/null
  xdotool windowactivate --sync "$game" 2>/dev/null; xdotool key alt+F4
  wait_window "Тестовая программа" 10 >/dev/null && ok "Alt+F4 leaves the game for the main window" \
    || fail "no main window after Alt+F4"
else
  fail "no game window"; cat "$work/log"
fi
stop

# --- The next start sends what the outbox kept -------------------------------------------------
start "$work/control"
wait_window "Тестовая программа" >/dev/null || fail "main window at the next start"
for _ in $(seq 1 25); do
  [ -z "$(ls "$XDG_DATA_HOME"/korvanelith/outbox/*.json 2>/dev/null)" ] && break
  sleep 0.4
done
stop
"$journaltool" --data "$work/control" export --csv >"$work/export.csv" 2>"$work/export.err" \
  || fail "export: $(cat "$work/export.err")"
state() {
  python3 - "$work/export.csv" "$1" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()[3:].decode("utf-8")
rows = [r for r in csv.DictReader(raw.splitlines(), delimiter=";") if r["Ученик"] == sys.argv[2]]
print(" | ".join(f'{r["Режим"]} {r["Состояние"]} {r["Верно"]}/{r["Вопросов"]} {r["Ступеней"]}'.strip() for r in rows) or "none")
PY
}
check "the killed window's sitting" "$(state "Андреева Алина")" "контрольная прервана ${right[0]}/3"
check "the sitting stopped with TERM" "$(state "Борисова Вера")" "контрольная прервана ${right[1]}/3"
check "the sitting killed with -9" "$(state "Васильева Галина")" "контрольная прервана ${right[2]}/3"
check "the game left at rung 3" "$(state "Григорьева Дарья")" "игра прервана 3/4 3"

# --- The teacher's journal window -------------------------------------------------------------
start "$work/control"
main=$(wait_window "Тестовая программа") || { fail "main window"; finish; }
read -r mx my _ _ <<<"$(client_geometry "$main")"
sleep 1.5
xdotool mousemove $((mx + 300)) $((my + 30)) click 1; sleep 0.3
xdotool key F12
wait_window "Login" >/dev/null || fail "F12 asks for the password"
xdotool key Return
wait_window "Редактор" >/dev/null || { fail "the editor opens"; finish; }
sleep 1
xdotool key ctrl+j
if win=$(wait_window "Журнал результатов" 20); then
  sleep 2
  xdotool windowsize "$win" 1024 700 2>/dev/null; sleep 1
  import -window root "$work/journal_window.png" 2>/dev/null
  n=$(convert "$work/journal_window.png" -colorspace gray -resize 200% "$work/jw.png" 2>/dev/null;
      tesseract "$work/jw.png" - -l rus --psm 6 2>/dev/null | grep -o 'прерван' | wc -l)
  [ "$n" -ge 4 ] && ok "the journal window lists four as прервана" \
    || fail "the journal window shows 'прервана' $n times (journal_window.png)"
else
  fail "Ctrl+J opens the journal window"
fi
stop

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
