#!/usr/bin/env bash
# The game's companion in the real program under Xvfb: its window beside the game playing
# the clip, the greeting in the lime bubble below it, the scene and remark that a question
# left unanswered brings, and the window gone when the game ends.
# Usage: companion.sh PROGRAM BANK_TOOL [SHOTS_DIR]
set -u
program=$1 banktool=$2 shots=${3:-}
. "$(dirname "$0")/lib.sh"
title_end=""
start_xvfb || finish

shot() { # shot FILE: the whole screen; kept in SHOTS_DIR when one is given
  import -window root "$1" 2>/dev/null
  [ -n "$shots" ] && cp "$1" "$shots/"
}

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# companion: the id of the program's visible 192 x 121 window, if there is one.
companion() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    read -r _ _ w h <<<"$(geometry "$id")"
    [ "$w $h" = "192 121" ] && { echo "$id"; return 0; }
  done
  return 1
}

# lime_rows FILE X Y W H: how many rows of the area are mostly lime.
lime_rows() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 txt:- 2>/dev/null |
    awk -v w="$4" 'NR > 1 { split($1, at, /[,:]/); y = at[2] + 0
                            c = $0; sub(/^[^(]*\(/, "", c); sub(/\).*/, "", c); split(c, v, ",")
                            if (v[1] < 40 && v[2] > 215 && v[3] < 40) n[y]++ }
                   END { for (y in n) if (n[y] > w / 2) rows++; print rows + 0 }'
}

# colours FILE X Y W H: the number of different colours in the area.
colours() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -format %k info: 2>/dev/null; }

# read_text FILE X Y W H: the Russian text in the area, on one line.
read_text() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray -resize 400% \
    -threshold 60% "$work/ocr.png" 2>/dev/null
  tesseract "$work/ocr.png" - -l rus --psm 6 2>/dev/null | tr '\n' ' '
}

# The bank: one subject with one section of fifteen questions.
game_bank "$work/bank.json" "Вопрос номер %d"
"$banktool" import "$work/bank.json" "$work/bank" >/dev/null || { fail "bank imports"; finish; }

start "$work/bank"
main=$(wait_window "Тестовая программа") || { fail "main window did not show"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
companion >/dev/null && fail "companion shown before a game" || ok "no companion before a game"

# Pick the section and press "Begin"; the picker fills at the first idle moment.
game=""
for try in 1 2 3 4 5; do
  sleep 1
  xdotool mousemove $((mx + 53 + 121 - 8)) $((my + 192 + 10)) click 1
  sleep 0.8
  xdotool mousemove $((mx + 53 + 30)) $((my + 213 + 9)) click 1
  sleep 0.3
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
  game=$(wait_window "Lucky" 3) && break
  xdotool key Escape
done
[ -n "$game" ] || { fail "the game did not start"; cat "$work/log"; finish; }
started=$(now)
read -r gx gy _ _ <<<"$(geometry "$game")"
xdotool mousemove $((gx + 440)) $((gy + 10))

# The companion and its greeting.
if helper=$(companion); then
  read -r x y w h <<<"$(geometry "$helper")"
  [ "$x $y" = "768 0" ] && ok "companion window at 768,0, 192 x 121" || fail "companion window at $x,$y"
  # A tool window without a caption: Qt would give it the program's name.
  names=$(xprop -id "$helper" _NET_WM_NAME WM_NAME 2>&1 | sed 's/^[^=]*= *//' | tr -d '\n')
  [ -z "$names" ] && ok "the companion's title bar has no caption" || fail "the companion's caption: $names"
else
  fail "no companion window during the game"; x=768 y=0
fi
sleep 0.8
shot "$work/greeting.png"
# The clip is drawn in the 160 x 121 area at 32, 0 of the window.
n=$(colours "$work/greeting.png" $((x + 32)) "$y" 160 121)
[ "${n:-0}" -gt 50 ] && ok "the companion shows a clip frame ($n colours)" || fail "the clip area is blank ($n colours)"
rows=$(lime_rows "$work/greeting.png" "$x" $((y + 121)) 192 120)
[ "$rows" -ge 44 ] && ok "a lime bubble below the companion ($rows rows)" || fail "no lime bubble below the companion ($rows rows)"
text=$(read_text "$work/greeting.png" "$x" $((y + 121)) 192 "$rows")
[[ $text == *Привет* ]] && ok "the greeting reads \"Привет\"" || fail "the bubble reads: $text"

# A question left unanswered: the greeting goes after some 4 s, and about 8 s after the
# question a scene plays with its remark.
scene="" gone=""
for _ in $(seq 1 60); do
  sleep 0.25
  shot "$work/wait.png"
  rows=$(lime_rows "$work/wait.png" "$x" $((y + 121)) 192 120)
  if [ "$rows" -eq 0 ]; then
    [ -z "$gone" ] && gone=$(since "$started")
  elif [ -n "$gone" ]; then
    scene=$(since "$started"); cp "$work/wait.png" "$work/scene.png"; break
  fi
done
if [ -z "$gone" ]; then
  fail "the greeting stayed"
else
  awk -v t="$gone" 'BEGIN { exit !(t >= 4) }' && ok "the greeting stays ${gone} s" ||
    fail "the greeting went after ${gone} s"
fi
if [ -n "$scene" ]; then
  awk -v t="$scene" 'BEGIN { exit !(t >= 7 && t <= 11) }' &&
    ok "a remark about 8 s after the question (${scene} s)" || fail "the remark came after ${scene} s"
  [ -n "$shots" ] && cp "$work/scene.png" "$shots/"
  text=$(read_text "$work/scene.png" "$x" $((y + 121)) 192 "$rows")
  case $text in
    *легко*|*звонок*|*Сложные*|*Устал*) ok "the remark reads: $text" ;;
    *) fail "the remark reads: $text" ;;
  esac
  sleep 0.4
  shot "$work/scene2.png"
  a=$(convert "$work/scene.png" -crop "160x121+$((x + 32))+$y" +repage rgb:- | md5sum)
  b=$(convert "$work/scene2.png" -crop "160x121+$((x + 32))+$y" +repage rgb:- | md5sum)
  [ "$a" != "$b" ] && ok "the scene plays" || fail "the clip stands still during the scene"
else
  fail "no remark for an unanswered question"
fi

# A wrong answer ends the game: the companion and its bubble go.
shot "$work/answers.png"
worst=0 most=0
i=0
for box in "30 218 160 80" "30 308 160 80" "230 218 160 80" "230 308 160 80"; do
  read -r bx by bw bh <<<"$box"
  c=$(colours "$work/answers.png" $((gx + bx)) $((gy + by)) "$bw" "$bh")
  # "Неверно" is the longer word: more colours drawn.
  [ "${c:-0}" -gt "$most" ] && { most=$c; worst=$i; }
  i=$((i + 1))
done
read -r bx by bw bh <<<"$(echo "30 218 160 80|30 308 160 80|230 218 160 80|230 308 160 80" | cut -d'|' -f$((worst + 1)))"
xdotool mousemove $((gx + bx + bw / 2)) $((gy + by + bh / 2)) click 1
if wait_window "Marks" 5 >/dev/null; then
  sleep 0.3
  companion >/dev/null && fail "the companion stays after the game" || ok "the companion hidden when the game ends"
  shot "$work/end.png"
  rows=$(lime_rows "$work/end.png" "$x" $((y + 121)) 192 120)
  [ "$rows" -eq 0 ] && ok "no bubble after the game" || fail "a bubble after the game ($rows rows)"
else
  fail "the game did not end on a wrong answer"
fi

kill -0 "$pid" 2>/dev/null && ok "the program still runs" || { fail "the program ended"; cat "$work/log"; }
finish
