# shellcheck shell=bash
# Shared by the journal's end-to-end scripts, sourced after lib.sh: the banks, journal.conf,
# the pupil's name picked in the real picker, a control work answered from the screen, a game
# lost at once, the line on the result and grade screens, and the journal read back as CSV.
# Needs: $program, $banktool, $journaltool.

# The pupils' own data folder (the outbox) stays inside the test's folder.
export XDG_DATA_HOME="$work/xdg"
mkdir -p "$XDG_DATA_HOME"

# control_bank DIR: a control work of three sums, five minutes.
control_bank() {
  cat >"$work/control.json" <<'JSON'
{"tree": [{"text": "Математика", "id": "10", "marks": "Work", "checkboxType": 1, "checked": true,
  "grayed": false, "imageIndex": -2, "selectedIndex": -2, "stateIndex": 1, "overlayIndex": -1,
  "data": 0, "children": []}],
 "lines": ["#Control", "*Begin*10",
  "Сколько будет 12 + 4 ?", "16", "13", "17", "19",
  "Сколько будет 7 + 5 ?", "12", "11", "14", "21",
  "Сколько будет 15 - 6 ?", "9", "8", "11", "7",
  "*End", "3", "00.05.00", "10"]}
JSON
  "$banktool" import "$work/control.json" "$1" >/dev/null
}

# write_conf DIR LINES...: journal.conf in the bank's folder.
write_conf() {
  local dir=$1; shift
  { echo "[journal]"; printf '%s\n' "$@"; } >"$dir/journal.conf"
}

# pick_pupil ROW: in the picker, a click on the pupil ROW (1-based) of the class shown, then
# on "Начать".
pick_pupil() {
  local picker px py
  picker=$(wait_window "Ученик" 20) || return 1
  sleep 1
  read -r px py _ _ <<<"$(geometry "$picker")"
  # The list at 24, 122 in the window, a row every 17 pixels.
  xdotool mousemove $((px + 100)) $((py + 122 + 10 + 17 * ($1 - 1))) click 1
  sleep 0.5
  import -window root "$work/picker.png" 2>/dev/null
  xdotool mousemove $((px + 100)) $((py + 375)) click 1
  for _ in $(seq 1 25); do
    xdotool search --onlyvisible --name "^Ученик$title_end" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

# ocr SHOT X Y W H THRESHOLD [negate]: one line of text in that part of a screenshot.
ocr() {
  local extra=""; [ "${7:-}" = negate ] && extra="-negate"
  convert "$work/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray $extra \
    -resize 400% -threshold "$6%" "$work/ocr.png" 2>/dev/null
  tesseract "$work/ocr.png" - -l rus+eng --psm 6 2>/dev/null | tr -d '\f' | tr '\n' ' '
}

# sit_control_work: answers the three sums, the first two right and the last wrong.
sit_control_work() {
  local exam ex ey n q sum target other b bx by a
  exam=$(wait_window ControlForm 20) || return 1
  sleep 1
  read -r ex ey _ _ <<<"$(geometry "$exam")"
  for n in 1 2 3; do
    import -window root "$work/q$n.png" 2>/dev/null
    q=$(ocr "q$n" $((ex + 64)) $((ey + 72)) 409 81 55 negate)
    sum=""
    if [[ "$q" =~ ([0-9]+)\ *([-+])\ *([0-9]+) ]]; then
      sum=$((BASH_REMATCH[1] ${BASH_REMATCH[2]} BASH_REMATCH[3]))
    fi
    target="" other=""
    for b in "104 16" "104 96" "304 16" "304 96"; do
      read -r bx by <<<"$b"
      bx=$((ex + 40 + bx)) by=$((ey + 200 + by))
      a=$(ocr "q$n" $((bx + 12)) $((by + 4)) 89 25 25 | tr -dc '0-9')
      if [ -n "$sum" ] && [ "$a" = "$sum" ]; then target="$bx $by"; else other="$bx $by"; fi
    done
    [ -n "$target" ] || { echo "question $n read as '$q'" >&2; target=$other; }
    [ "$n" = 3 ] && target=$other
    read -r bx by <<<"$target"
    xdotool mousemove $((bx + 56)) $((by + 16)) click 1
    sleep 0.7
  done
}

# result_line: the journal's line on the result window (read off the screen), once it shows.
result_line() {
  local result rx ry h
  result=$(wait_window ResultForm 20) || return 1
  for _ in $(seq 1 50); do
    h=$(xwininfo -id "$result" | awk '/Height:/{print $2}')
    [ "$h" -gt 200 ] && break
    sleep 0.2
  done
  sleep 0.5
  read -r rx ry _ _ <<<"$(geometry "$result")"
  import -window root "$work/result.png" 2>/dev/null
  ocr result "$rx" $((ry + 200)) 398 $((h - 200)) 60 negate
}

close_result() {
  xdotool key alt+F4
  wait_window "Тестовая программа" 10 >/dev/null
}

# csv_row CSV PUPIL MODE: "percent mark" of the pupil's row of that mode in the exported CSV
# (UTF-8 with a BOM, ";" between fields), read with Python's csv module.
csv_row() {
  python3 - "$1" "$2" "$3" <<'PY'
import csv, sys
raw = open(sys.argv[1], "rb").read()
if not raw.startswith(b"\xef\xbb\xbf"):
    print("no BOM"); sys.exit(0)
rows = list(csv.DictReader(raw[3:].decode("utf-8").splitlines(), delimiter=";"))
found = [r for r in rows if r["Ученик"] == sys.argv[2] and r["Режим"].startswith(sys.argv[3])]
print(" ".join(f'{r["Класс"]} {r["Процент"]} {r["Оценка"]}' for r in found) or "none of %d rows" % len(rows))
PY
}

# Game: the grade screen's digit and the line beneath it.
marks_digit() {
  local lit="" seg sx sy
  for seg in "80 13" "148 57" "148 144" "80 188" "13 144" "13 57" "80 100"; do
    read -r sx sy <<<"$seg"
    n=$(convert "$1" -crop "5x5+$((193 + 136 + sx - 2))+$((109 + 8 + sy - 2))" +repage -depth 8 txt:- 2>/dev/null |
        awk 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                      if (v[1] < 100 && v[2] > 200 && v[3] > 200) n++ } END { print n + 0 }')
    if [ "$n" -ge 13 ]; then lit="${lit}1"; else lit="${lit}0"; fi
  done
  case $lit in
    1101101) echo 2 ;; 1111001) echo 3 ;; 0110011) echo 4 ;; 1011011) echo 5 ;; *) echo "?" ;;
  esac
}

# lose_game MAIN MX MY: picks the section, presses "Begin", picks pupil row 1... (the caller
# picks the pupil); then answers the first question wrong.
start_game_section() {
  local popup px py
  popup=$(drop_down "$1" "$2" "$3") || return 1
  sleep 0.3
  read -r px py _ _ <<<"$(geometry "$popup")"
  xdotool mousemove $((px + 30)) $((py + 9)) click 1
  sleep 0.3
  xdotool mousemove $(($2 + 58 + 55)) $(($3 + 248 + 15)) click 1
}

# answer_game_wrong: the first question of the game answered with a long ("Неверно") answer;
# clicked again while no grade screen shows (a loaded machine may show the question late).
answer_game_wrong() {
  local game gx gy boxes=("30 218 160 80" "30 308 160 80") counts=() i bx by bw bh
  game=$(wait_window "Lucky" 20) || return 1
  read -r gx gy _ _ <<<"$(geometry "$game")"
  for _ in 1 2 3 4 5; do
    sleep 1
    import -window root "$work/game.png" 2>/dev/null
    # Answer A; when it happens to be the short right one, answer B instead.
    for i in 0 1; do
      read -r bx by bw bh <<<"${boxes[$i]}"
      counts[$i]=$(convert "$work/game.png" -crop "${bw}x${bh}+$((gx + bx))+$((gy + by))" +repage -depth 8 txt:- 2>/dev/null |
        awk 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                      if (v[1] > 180 && v[2] < 100 && v[3] > 180) n++ } END { print n + 0 }')
    done
    i=0; [ "${counts[0]}" -lt "${counts[1]}" ] && i=1
    read -r bx by bw bh <<<"${boxes[$i]}"
    xdotool mousemove $((gx + bx + bw / 2)) $((gy + by + bh / 2)) click 1
    sleep 0.2
    xdotool mousemove $((gx + 440)) $((gy + 10))
    wait_window "Marks" 3 >/dev/null && return 0
  done
  return 1
}

# grade_line: waits for the grade screen's animation to end (the arrow out), prints
# "DIGIT|LINE".
grade_line() {
  local arrow line=""
  wait_window "Marks" 20 >/dev/null || return 1
  for _ in $(seq 1 30); do
    sleep 1
    import -window root "$work/marks.png" 2>/dev/null
    arrow=$(convert "$work/marks.png" -crop "49x41+$((193 + 344))+$((109 + 272))" +repage -depth 8 txt:- 2>/dev/null |
      awk 'NR > 1 { c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                    if (v[2] > 80 && v[1] < 100 && v[3] < 100) n++ } END { print n + 0 }')
    line=$(ocr marks $((193 + 8)) $((109 + 228)) 385 44 50 negate)
    [ "$arrow" -gt 400 ] && [[ "$line" == *"журнал"* ]] && break
  done
  echo "$(marks_digit "$work/marks.png")|$line"
}

leave_grade_screen() {
  xdotool mousemove $((193 + 344 + 24)) $((109 + 272 + 20)) click 1
  wait_window "Тестовая программа" 10 >/dev/null
}
