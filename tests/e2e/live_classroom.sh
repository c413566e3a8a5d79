#!/usr/bin/env bash
# The live classroom in the real program: thirty pupils' programs (reduced to their sittings)
# and one real pupil's exam window sit a control work the server runs, while the teacher's
# journal window is open on "Сейчас" in an X server of its own (the exam's lock-down holds the
# pupil's screen). The page counts the thirty-one, each on its question; a pupil's program
# killed goes to "нет связи"; "Добавить время…" moves the real pupil's clock; "Завершить у
# всех" ends every sitting and the real pupil's result shows at once.
# Usage: live_classroom.sh PROGRAM BANK_TOOL JOURNAL_TOOL PGSERVER_SCRIPT LIVEPUPILS
set -u
program=$1 banktool=$2 journaltool=$3 pgserver=$4 livepupils=$5
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/journal_lib.sh"
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
title_end='( — Korvanelith)?$'
wm_pids="" xvfb2_pid="" class_pid="" lone_pid="" teacher_pid=""
at_exit() {
  for p in $wm_pids $class_pid $lone_pid $teacher_pid $xvfb2_pid; do kill "$p" 2>/dev/null; done
  bash "$pgserver" remove "$work/pg" >/dev/null 2>&1
}
export XDG_CONFIG_HOME="$work/config"

# Two X servers: the pupil's (lock-down) and the teacher's. KV_E2E_DISPLAY=N asks for :N and
# :N+1; otherwise each takes a free number.
xserver() {
  local fd_display
  exec 4<> <(:)
  Xvfb ${1:+":$1"} -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  echo $! >"$work/xvfb.$2"
  read -r -t 20 fd_display <&4 || return 1
  echo ":$fd_display"
}
base=${KV_E2E_DISPLAY:-}
pupil_display=$(xserver "$base" p) || { fail "Xvfb for the pupil"; finish; }
xvfb_pid=$(cat "$work/xvfb.p")
teacher_display=$(xserver "${base:+$((base + 1))}" t) || { fail "Xvfb for the teacher"; finish; }
xvfb2_pid=$(cat "$work/xvfb.t")
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
unset XDG_RUNTIME_DIR
for d in "$pupil_display" "$teacher_display"; do
  DISPLAY=$d openbox --sm-disable >/dev/null 2>&1 &
  wm_pids="$wm_pids $!"
done
export DISPLAY=$pupil_display
sleep 1
at() { DISPLAY=$1 "${@:2}"; }

chmod 755 "$work"
port=$(bash "$pgserver" start "$work/pg") || { fail "the PostgreSQL server starts"; finish; }
sql() { bash "$pgserver" psql "$work/pg" "$1" | tr -d ' '; }
mkdir -p "$work/teacher" "$work/pupil"
control_bank "$work/teacher" || fail "bank imports"
for dir in "$work/teacher" "$work/pupil"; do
  write_conf "$dir" enabled=true backend=postgresql host=127.0.0.1 "port=$port" database=korvanelith \
    user=kv_pupil password=pupil-secret sslmode=disable
done
export KORVANELITH_JOURNAL_PASSWORD=teacher-secret
teacher() { "$journaltool" --data "$work/teacher" --user kv_teacher "$@"; }
# The real pupil first in the list; thirty more whose programs are reduced to their sittings.
firsts=(Антон Борис Вадим Глеб Денис Егор Жанна Захар Игорь Кирилл Леонид Марк Нина Олег Павел
  Роман Семён Тимур Ульяна Фёдор Харитон Цветана Чеслав Шамиль Эдуард Юрий Яков Алла Вера Гоша)
sims=()
for f in "${firsts[@]}"; do sims+=("Ученик $f"); done
{ echo "Аверина Анна"; printf '%s\n' "${sims[@]}"; } >"$work/pupils.txt"
teacher classes import 8А "$work/pupils.txt" >"$work/teacher.out" 2>&1 \
  || { fail "class import: $(cat "$work/teacher.out")"; finish; }
teacher publish >"$work/teacher.out" 2>&1 || { fail "publish: $(cat "$work/teacher.out")"; finish; }

# find_word SHOT WORD [NTH]: the screen point in the middle of the NTH (1) word read as WORD
# on the teacher's window.
find_word() {
  convert "$work/$1.png" -crop "${jw}x${jh}+${jx}+${jy}" +repage -colorspace gray -resize 300% \
    "$work/find.png" 2>/dev/null
  tesseract "$work/find.png" - -l rus+eng --psm 11 tsv 2>/dev/null |
    awk -F'\t' -v w="$2" -v n="${3:-1}" -v x0="$jx" -v y0="$jy" \
      '$12 ~ w && ++k == n { printf "%d %d\n", x0 + ($7 + $9 / 2) / 3, y0 + ($8 + $10 / 2) / 3; exit }'
}
# led_minutes: the clock's minute digits on the pupil's exam, as a picture's checksum.
led_minutes() {
  local ex ey
  read -r ex ey _ _ <<<"$(at "$pupil_display" geometry "$exam")"
  at "$pupil_display" import -window root "$work/pupil_now.png" 2>/dev/null
  convert "$work/pupil_now.png" -crop "28x24+$((ex + 424 + 36))+$((ey + 352))" +repage \
    -depth 8 rgb:- 2>/dev/null | md5sum | cut -c1-12
}

# --- Thirty pupils sit: twenty-nine programs in one process, one in a process of its own -----
"$livepupils" "$port" 8А 0 "${sims[@]:0:29}" >"$work/class.out" 2>&1 &
class_pid=$!
"$livepupils" "$port" 8А 29 "${sims[29]}" >"$work/lone.out" 2>&1 &
lone_pid=$!
for _ in $(seq 1 150); do
  grep -q ready "$work/class.out" && grep -q ready "$work/lone.out" && break
  sleep 0.2
done
grep -q ready "$work/class.out" && grep -q ready "$work/lone.out" && ok "thirty pupils sit" \
  || fail "the pupils' programs: $(cat "$work/class.out" "$work/lone.out")"

# --- The real pupil's exam window ------------------------------------------------------------
start "$work/pupil"
main=$(wait_window "Тестовая программа" 30) || { fail "the pupil's main window"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 2
xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
pick_pupil 1 || fail "the picker"
exam=$(wait_window ControlForm 20) || { fail "no exam for the real pupil"; cat "$work/log"; finish; }
ok "the real pupil's exam runs"
sleep 2
check "thirty-one sittings run" "$(sql "SELECT count(*) FROM server_sittings WHERE finished IS NULL")" 31

# --- The teacher's journal window on "Сейчас" ------------------------------------------------
KORVANELITH_DATA_DIR="$work/teacher" DISPLAY=$teacher_display "$program" >>"$work/teacher.log" 2>&1 &
teacher_pid=$!
export DISPLAY=$teacher_display
tmain=$(wait_window "Тестовая программа" 30) || { fail "the teacher's main window"; finish; }
read -r tx ty _ _ <<<"$(geometry "$tmain")"
sleep 2
xdotool mousemove $((tx + 300)) $((ty + 30)) click 1; sleep 0.3
xdotool key F12
wait_window "Login" >/dev/null || fail "no password on F12"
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
win=$(wait_window "Журнал результатов" 30) || { fail "no journal window"; finish; }
xdotool windowsize "$win" 1000 740; xdotool windowmove "$win" 0 0
sleep 3
read -r jx jy jw jh <<<"$(geometry "$win")"
import -window root "$work/live_page.png" 2>/dev/null
# Each pupil on the question the server holds: the pupil N of the list (from 0) answered N mod 3.
# The words' places read off the page: each name's row, its cell under "Вопрос".
rows_read=$(convert "$work/live_page.png" -crop "${jw}x${jh}+${jx}+${jy}" +repage -colorspace gray \
  -resize 300% "$work/page_big.png" 2>/dev/null
  tesseract "$work/page_big.png" - -l rus+eng --psm 11 tsv 2>/dev/null |
  python3 -c '
import sys
names = sys.argv[1:]
words = [l.split("\t") for l in sys.stdin.read().splitlines()[1:]]
words = [(int(w[6]), int(w[7]), w[11].strip()) for w in words if len(w) > 11 and w[11].strip()]
head = [x for x, y, t in words if t.startswith("Вопрос")]
if not head: sys.exit()
shown = right = 0
for x, y, t in words:
    if t in names and y < 1100:
        cell = sorted((cx, ct) for cx, cy, ct in words if abs(cy - y) < 20 and abs(cx - head[0]) < 60)
        digit = cell[0][1][:1].replace("З", "3") if cell else ""
        shown += 1
        right += digit == str(names.index(t) % 3 + 1)
print(right, shown)' "${firsts[@]}")
read -r right shown <<<"${rows_read:-0 0}"
[ "$shown" -ge 8 ] && [ "$right" = "$shown" ] && ok "the rows in sight show the right questions ($right of $shown)" \
  || fail "question numbers: $right right of $shown rows read"
# The page's count: all thirty-one.
# Places on the page are taken from the first row's name (the real pupil's).
read -r px py <<<"$(find_word live_page "Аверина")"
counts=$(ocr live_page $((px + 330)) $((py + 510)) 300 35 55)
[[ "$counts" == *"Идёт: 31"*"31"* ]] && ok "the page counts thirty-one running: $counts" \
  || fail "the page's count reads '$counts'"

# --- A pupil's program killed ------------------------------------------------------------------
kill -9 "$lone_pid"; wait "$lone_pid" 2>/dev/null; lone_pid=""
sleep 17
import -window root "$work/silent.png" 2>/dev/null
said=$(ocr silent $((px + 330)) $((py + 510)) 300 35 55)
# "нет связи" is the state column's only red: the rows (bands of 22 pixels) that hold red.
red_rows() {
  convert "$work/$1.png" -crop "$((jw - 860))x240+$((jx + 860))+$((jy + 130))" +repage -depth 8 txt:- 2>/dev/null |
    awk 'NR > 1 { split($1, p, /[,:]/); gsub(/[()]/, "", $2); split($2, c, ",")
               if (c[1] > 200 && c[2] < 80 && c[3] < 80) print int(p[2] / 22) }' |
    sort -u | wc -l
}
check "the killed program alone goes to «нет связи»" "$(red_rows silent)" 1
ocr silent $((jx + 860)) $((jy + 130)) $((jw - 860)) 240 30 >/dev/null
check "the page still counts thirty-one" "$([[ "$said" == *"всего: 31"* ]] && echo yes)" yes

# --- "Добавить время…" for the real pupil --------------------------------------------------------
minutes_before=$(led_minutes)
at "$pupil_display" import -window root "$work/pupil_before.png" 2>/dev/null
import -window root "$work/live_add.png" 2>/dev/null
if point=$(find_word live_add "Аверина") && [ -n "$point" ]; then
  read -r px py <<<"$point"
  xdotool mousemove "$px" "$py" click 1
  sleep 0.5
  import -window root "$work/live_add.png" 2>/dev/null
  # The buttons under the tables, placed from the first row's name.
  xdotool mousemove $((px + 293)) $((py + 525)) click 1
  if wait_window "Добавить время" 10 >/dev/null; then
    sleep 0.5
    xdotool key Return
    sleep 1.5
    minutes_after=$(led_minutes)
    at "$pupil_display" import -window root "$work/pupil_added.png" 2>/dev/null
    [ "$minutes_after" != "$minutes_before" ] && ok "the pupil's clock moved" \
      || fail "the pupil's clock's minutes did not change"
    check "five minutes added on the server" \
      "$(sql "SELECT count(*) FROM server_sittings s JOIN pupils p ON p.id = s.pupil_id WHERE p.name = 'Аверина Анна' AND s.finished IS NULL AND s.deadline - now() > interval '6 minutes'")" 1
  else
    fail "no «Добавить время» dialog"
  fi
else
  fail "the real pupil's row not found on the page"
fi

# --- "Завершить у всех" -------------------------------------------------------------------------
import -window root "$work/live_end.png" 2>/dev/null
if [ -n "${px:-}" ]; then
  xdotool mousemove $((px + 151)) $((py + 525)) click 1
  if wait_window "Завершить у всех" 10 >/dev/null; then
    sleep 0.5
    import -window root "$work/live_ask.png" 2>/dev/null
    if read -r yx yy <<<"$(find_word live_ask "^Да")" && [ -n "${yx:-}" ]; then
      xdotool mousemove "$yx" "$yy" click 1
    else
      xdotool key shift+Tab space # "Нет" has the focus
    fi
  else
    fail "«Завершить у всех» asks nothing"
  fi
  if at "$pupil_display" wait_window ResultForm 2 >/dev/null; then
    ok "the real pupil's result shows within a second or two"
  else
    fail "no result window on the pupil's screen"
  fi
  sleep 1
  at "$pupil_display" import -window root "$work/pupil_result.png" 2>/dev/null
  import -window root "$work/live_ended.png" 2>/dev/null
  check "no sitting runs" "$(sql "SELECT count(*) FROM server_sittings WHERE finished IS NULL")" 0
  for _ in $(seq 1 25); do grep -q ended "$work/class.out" && break; sleep 0.2; done
  check "the pupils' programs hear the end" "$(grep -o 'ended [0-9]*' "$work/class.out")" "ended 29"
else
  fail "no «Завершить у всех» on the page"
fi
stop
if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
