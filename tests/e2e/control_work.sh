#!/usr/bin/env bash
# A pupil sits a control work in the real program under Xvfb: the lock-down screen, three
# questions read off the screen and answered, the result and its review, the way back.
# Usage: control_work.sh PROGRAM BANK_TOOL GRAB_PROBE
set -u
program=$1 banktool=$2 probe=$3
. "$(dirname "$0")/lib.sh"
desk_pid=""
at_exit() { [ -n "$desk_pid" ] && kill "$desk_pid" 2>/dev/null; }
check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }
start_xvfb || finish
# A title may carry the program's name after the window's own.
title_end='( — Korvanelith)?$'

gone() { # NAME: true once no visible window has that name (up to 10 s)
  for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name "^$1$title_end" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}
shot() { import -window root "$work/$1.png" 2>/dev/null; }
# ocr SHOT X Y W H THRESHOLD [negate]: the text in that part of a screenshot, dark on light
ocr() {
  local extra=""; [ "${7:-}" = negate ] && extra="-negate"
  convert "$work/$1.png" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray $extra \
    -resize 400% -threshold "$6%" "$work/ocr.png" 2>/dev/null
  tesseract "$work/ocr.png" - -l rus+eng --psm 7 2>/dev/null | tr -d '\f' | head -n 1
}
# pixel SHOT X Y: "r,g,b" of one pixel
pixel() { convert "$work/$1.png" -format "%[fx:int(255*u.p{$2,$3}.r)],%[fx:int(255*u.p{$2,$3}.g)],%[fx:int(255*u.p{$2,$3}.b)]" info: 2>/dev/null; }

# A "desktop" to be frozen: an orange picture in the top left corner, by another program.
convert -size 300x200 xc:'#ff8000' "$work/desk.png"
display -geometry +0+0 "$work/desk.png" &
desk_pid=$!
sleep 1

# A control work of three sums, five minutes, review allowed.
cat >"$work/bank.json" <<'JSON'
{"tree": [{"text": "Математика", "id": "10", "marks": "Work", "checkboxType": 1, "checked": true,
  "grayed": false, "imageIndex": -2, "selectedIndex": -2, "stateIndex": 1, "overlayIndex": -1,
  "data": 0, "children": []}],
 "lines": ["#AllowQ", "#Control", "*Begin*10",
  "Сколько будет 12 + 4 ?", "16", "13", "17", "19",
  "Сколько будет 7 + 5 ?", "12", "11", "14", "21",
  "Сколько будет 15 - 6 ?", "9", "8", "11", "7",
  "*End", "3", "00.05.00", "10"]}
JSON
"$banktool" import "$work/bank.json" "$work/bank" >/dev/null || fail "bank imports"
start "$work/bank"

main=$(wait_window "Тестовая программа") || { fail "main window"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
sleep 1.5 # the bank loads at the first idle moment
shot before
check "no grab before the exam" "$("$probe")" success
xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1

if exam=$(wait_window ControlForm); then
  ok "\"Begin\" shows the exam"
  sleep 1
  read -r ex ey ew eh <<<"$(geometry "$exam")"
  check "exam window is 536 x 382" "$ew $eh" "536 382"
  fon=$(wait_window Fon)
  read -r fx fy fw fh <<<"$(geometry "$fon")"
  check "the lock-down screen covers the desktop" "$fx $fy $fw $fh" "0 0 1024 768"
  shot exam
  check "the background shows the desktop as it was" "$(pixel exam 100 100)" "$(pixel before 100 100)"
  xdotool mousemove 100 100
  check "the background lies over the other program" "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')" "$fon"
  check "another program cannot grab the keyboard" "$("$probe")" already-grabbed

  # Read each question and its four answers off the screen; the last one is answered wrong.
  questions=()
  for n in 1 2 3; do
    shot "q$n"
    q=$(ocr "q$n" $((ex + 64)) $((ey + 72)) 409 81 55 negate)
    questions+=("$q")
    if [[ "$q" =~ ([0-9]+)\ *([-+])\ *([0-9]+) ]]; then
      sum=$((BASH_REMATCH[1] ${BASH_REMATCH[2]} BASH_REMATCH[3]))
    else
      fail "question $n read as '$q'"; sum=""
    fi
    target="" other=""
    for b in "104 16" "104 96" "304 16" "304 96"; do
      read -r bx by <<<"$b"
      bx=$((ex + 40 + bx)) by=$((ey + 200 + by))
      a=$(ocr "q$n" $((bx + 12)) $((by + 4)) 89 25 25 | tr -dc '0-9')
      if [ "$a" = "$sum" ]; then target="$bx $by"; else other="$bx $by"; fi
    done
    [ -n "$target" ] || { fail "question $n: no answer $sum on screen"; target=$other; }
    [ "$n" = 3 ] && target=$other
    read -r bx by <<<"$target"
    xdotool mousemove $((bx + 56)) $((by + 16)) click 1
    sleep 0.7
  done
  [ ${#questions[@]} = 3 ] && [ "${questions[0]}" != "${questions[1]}" ] && [ "${questions[1]}" != "${questions[2]}" ] \
    && ok "three different questions were asked" || fail "questions: ${questions[*]}"

  if result=$(wait_window ResultForm); then
    ok "the result window shows"
    gone ControlForm && ok "the exam window is gone" || fail "the exam window stays"
    sleep 0.5
    read -r rx ry _ _ <<<"$(geometry "$result")"
    check "no note on a lock-down that held" "$(xwininfo -id "$result" | awk '/Height:/{print $2}')" 200
    # 66: no hundreds, two equal figures in navy. A loaded machine may paint the figures a
    # moment after the window shows: screenshots until they settle.
    for _ in $(seq 1 20); do
      read -r rx ry _ _ <<<"$(geometry "$result")"
      shot result
      tens=$(convert "$work/result.png" -crop "49x60+$((rx + 200))+$((ry + 72))" +repage png:- | md5sum)
      units=$(convert "$work/result.png" -crop "49x60+$((rx + 248))+$((ry + 72))" +repage png:- | md5sum)
      [ "$tens" = "$units" ] && break
      sleep 0.3
    done
    navy() { convert "$work/result.png" -crop "49x60+$1+$2" +repage -fill white +opaque '#000080' -format '%[fx:mean<0.99]' info:; }
    check "no hundreds digit" "$(navy $((rx + 152)) $((ry + 72)))" 0
    check "a tens digit" "$(navy $((rx + 200)) $((ry + 72)))" 1
    check "tens and units alike, as in 66" "$tens" "$units"
    # The review: nine lines of text, the last three red.
    xdotool mousemove $((rx + 144 + 119)) $((ry + 160 + 15)) click 1
    if stats=$(wait_window StaticForm); then
      sleep 0.5
      read -r sx sy sw sh <<<"$(geometry "$stats")"
      check "the review opens below the result" "$sx $sy" "$rx $((ry + 200))"
      shot stats
      rows() { # COLOUR: rows of text drawn in that colour (anti-aliased edges included)
        convert "$work/stats.png" -crop "$((sw - 20))x${sh}+${sx}+${sy}" +repage -fuzz 20% -fill white +opaque "$1" \
          -negate -threshold 0 -colorspace gray -scale "1x${sh}!" -depth 16 txt:- |
          awk 'NR > 1 { g = $0; sub(/.*gray\(/, "", g); sub(/[),].*/, "", g)
                        on = (g + 0) > 0; if (on && !inside) n++; inside = on } END { print n + 0 }'
      }
      check "six blue review lines" "$(rows '#0000ff')" 6
      check "three red review lines" "$(rows '#ff0000')" 3
    else
      fail "the review did not open"
    fi
    check "still no grab for others with the result shown" "$("$probe")" already-grabbed
    # No window manager here: the close key reaches the result window itself.
    xdotool key alt+F4
    gone ResultForm && ok "Alt+F4 closes the result window" || fail "the result window stays"
    gone StaticForm && ok "the review goes with it" || fail "the review stays"
    gone Fon && ok "the lock-down screen is gone" || fail "the lock-down screen stays"
    wait_window "Тестовая программа" >/dev/null && ok "the main window is back" || fail "no main window"
    sleep 0.3
    check "another program can grab the keyboard again" "$("$probe")" success
  else
    fail "no result window"
  fi
else
  fail "\"Begin\" showed no exam"; cat "$work/log"
fi

# A second exam while another program holds the keyboard for four seconds: the exam takes
# it as soon as it is free, and the result tells the teacher that it lost the keyboard.
"$probe" --hold 4 >"$work/holder" &
holder=$!
sleep 0.5
main=$(wait_window "Тестовая программа") && xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
if exam=$(wait_window ControlForm); then
  ok "a second exam starts"
  check "the other program held the keyboard" "$(cat "$work/holder")" holding
  wait "$holder"
  sleep 1
  check "the exam took the keyboard once it was free" "$("$probe")" already-grabbed
  read -r ex ey _ _ <<<"$(geometry "$exam")"
  # Answer A to each question until the result shows: the exam takes no press that comes
  # as the second half of a double click, and a loaded machine shows each question late.
  for _ in $(seq 1 8); do
    xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click 1
    wait_window ResultForm 2 >/dev/null && break
  done
  if result=$(wait_window ResultForm); then
    sleep 0.5
    check "the result window grows by the note" "$(xwininfo -id "$result" | awk '/Height:/{print $2}')" 220
    read -r rx ry _ _ <<<"$(geometry "$result")"
    shot note
    note=$(ocr note "$rx" $((ry + 200)) 398 20 60 negate)
    # What was lost (OCR reads the seconds after it too loosely to check them).
    [[ "$note" == *"потеряла клавиатуру"* ]] && ok "the note reads: $note" || fail "the note reads '$note'"
    xdotool key alt+F4
    gone ResultForm && ok "the second result closes" || fail "the second result stays"
  else
    fail "no second result"
  fi
else
  fail "no second exam"; kill "$holder" 2>/dev/null
fi

stop
finish
