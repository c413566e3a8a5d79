#!/usr/bin/env bash
# The exam's lock-down against real window managers under Xvfb: while the control work runs,
# Alt+Tab and Ctrl+Alt+Right reach the exam and change neither the active window nor the
# desktop, also after a pop-up has opened and closed; without the lock-down the same keys
# switch. Keys go to the server as a keyboard's would (XTEST, no --window).
# Then the ways out a pupil tries from outside (the escape table below): each is undone. Then
# the ways round it: another program's window mapped and set above and full screen, the
# program stopped and continued, the screen made smaller (xrandr): the exam stays in front,
# and the lock-down notes each.
# Run inside dbus-run-session. Usage: lockdown_wm.sh PROGRAM BANK_TOOL GRAB_PROBE WM_DELETE
# (KV_WMS: the window managers to try; KV_SHOTS: a folder for screenshots of what failed)
set -u
program=$1 banktool=$2 probe=$3 wmdelete=$4
. "$(dirname "$0")/lib.sh"
wm_pid="" other_pid="" saver_pid="" foreign_pid=""

stop_all() {
  [ -n "$pid" ] && kill -CONT "$pid" 2>/dev/null
  for p in "$pid" "$other_pid" "$foreign_pid" "$wm_pid" "$xvfb_pid"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  for p in "$pid" "$other_pid" "$foreign_pid" "$wm_pid" "$xvfb_pid"; do [ -n "$p" ] && wait "$p" 2>/dev/null; done
  pid="" other_pid="" foreign_pid="" wm_pid="" xvfb_pid=""
}
at_exit() { stop_all; [ -n "$saver_pid" ] && kill "$saver_pid" 2>/dev/null; }

check() { if [ "$2" = "$3" ]; then ok "$1"; else fail "$1 (got '$2', expected '$3')"; fi; }

# The lock-down's notes show as information, the rest as debug messages.
export QT_LOGGING_RULES="kv.lockdown.debug=true;kv.lockdown.info=true"
# A title may carry the program's name after the window's own.
title_end='( — Korvanelith)?$'

client_xy() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'; }
active() { xdotool getactivewindow getwindowname 2>/dev/null | sed 's/ — Korvanelith$//'; }
desktop() { xdotool get_desktop 2>/dev/null; }
press() { xdotool key "$1"; sleep 0.8; }
keys_reached() { grep -c "key $1 reached $2" "$work/log"; }
shown() { xdotool search --onlyvisible --name "^$1$title_end" 2>/dev/null | head -n 1; }
# outer ID: "X Y W H" of the window with the frame the window manager put round it.
outer() {
  local x y w h l r t b
  read -r x y <<<"$(client_xy "$1")"
  read -r _ _ w h <<<"$(geometry "$1")"
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ,)"
  echo $((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))
}
# actions ID: what the window's hints offer to the window manager beyond a close box
# ("iconify", "maximize"), read from its Motif hints (flags, functions, ...).
actions() {
  xprop -id "$1" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= //p' | tr -d , | {
    read -r flags functions _
    [ $((flags & 1)) -eq 0 ] && { echo "iconify maximize"; return; } # no functions given: all
    out=""
    [ $((functions & 8)) -ne 0 ] && out="iconify"
    [ $((functions & 16)) -ne 0 ] && out="${out:+$out }maximize"
    echo "$out"
  }
}

# The escape table: a request from outside to one of the exam's windows. Each is undone at
# once: the window is on screen again, in front of the lock-down screen (a window manager may
# forget a window's place above the others as it comes back: minimize twice), the lock-down
# screen still covers the desktop, and no other program can take the keyboard.
#   request  window      how
escapes_exam="
minimize    ControlForm  xdotool windowminimize
unmap       ControlForm  xdotool windowunmap
close       ControlForm  wmctrl -c
minimize    Fon          xdotool windowminimize
close       Fon          wmctrl -c
delete      Fon          WM_DELETE_WINDOW
minimize    ControlForm  xdotool windowminimize
shade       ControlForm  wmctrl -b add,shaded
"
escapes_result="
minimize    ResultForm   xdotool windowminimize
minimize    StaticForm   xdotool windowminimize
shade       ResultForm   wmctrl -b add,shaded
shade       StaticForm   wmctrl -b add,shaded
close       Fon          wmctrl -c
delete      Fon          WM_DELETE_WINDOW
minimize    Fon          xdotool windowminimize
"
# front NAME: "front" when the window shows its own face on the screen (not covered), by a
# pixel of its background; "?" for a window without a known face.
front() {
  local id x y at want
  id=$(shown "$1")
  case $1 in
    ControlForm) at="280 270" want="srgb(0,128,128)" ;; # the answers' panel
    ResultForm) at="5 5" want="srgb(128,128,128)" ;;
    *) echo front; return ;;
  esac
  [ -z "$id" ] && { echo away; return; }
  read -r x y <<<"$(client_xy "$id")"
  import -window root "$work/front.png" 2>/dev/null
  [ "$(convert "$work/front.png" -format "%[pixel:p{$((x + ${at% *})),$((y + ${at#* }))}]" info: 2>/dev/null)" = "$want" ] && echo front || echo covered
}
# exam_front: front() of whichever of the exam's and the result's windows shows.
exam_front() { front "$([ -n "$(shown ControlForm)" ] && echo ControlForm || echo ResultForm)"; }
# escape TABLE: tries each row of the table.
escape() {
  local request name id
  while read -r request name _; do
    [ -z "$request" ] && continue
    id=$(shown "$name") || true
    [ -z "$id" ] && { fail "$request $name: no such window on screen"; continue; }
    case $request in
      minimize) xdotool windowminimize "$id" ;;
      unmap) xdotool windowunmap "$id" ;;
      close) wmctrl -i -c "$id" ;;
      delete) "$wmdelete" "$id" ;;
      shade) wmctrl -i -r "$id" -b add,shaded ;;
    esac
    sleep 1.5
    # The put-back is at once; a sanitizer build under a window manager may still take a moment
    # to draw it, so the checks look again for a few seconds before they fail.
    for _ in $(seq 1 12); do [ -n "$(shown "$name")" ] && break; sleep 0.5; done
    [ -n "$(shown "$name")" ] && ok "$request $name: the window is back" || fail "$request $name: the window stays away"
    for _ in $(seq 1 12); do [ "$(exam_front)" = front ] && break; sleep 0.5; done
    check "$request $name: the exam's window is in front" "$(exam_front)" front
    [ -n "$shots" ] && [ "$(exam_front)" != front ] && import -window root "$shots/${tag}_${request}_$name.png" 2>/dev/null
    [ -n "$(shown Fon)" ] && ok "$request $name: the lock-down screen still covers the desktop" \
      || fail "$request $name: the lock-down screen is gone"
    check "$request $name: another program still cannot grab the keyboard" "$("$probe")" already-grabbed
    [ "$request" = shade ] && check "shade $name: the window is rolled down again" \
      "$(xprop -id "$(shown "$name")" _NET_WM_STATE 2>/dev/null | grep -c SHADED)" 0
  done <<<"$1"
}

# pixel X Y: the colour on the screen there.
pixel() {
  import -window root "$work/pixel.png" 2>/dev/null
  convert "$work/pixel.png" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null
}
# noted TEXT: how many of the lock-down's notes so far begin with TEXT.
noted() { grep -c "Z $1" "$work/log"; }
# still_held WHAT: the checks after each way round the lock-down.
still_held() {
  for _ in $(seq 1 12); do [ "$(exam_front)" = front ] && break; sleep 0.5; done
  check "$1: the exam's window is in front" "$(exam_front)" front
  [ -n "$(shown Fon)" ] && ok "$1: the lock-down screen still covers the desktop" \
    || fail "$1: the lock-down screen is gone"
  check "$1: another program still cannot grab the keyboard" "$("$probe")" already-grabbed
  [ -n "$shots" ] && import -window root "$shots/${tag}_$(echo "$1" | tr ' /' '__').png" 2>/dev/null
}

# foreign_window: another program's window, red and nearly as large as the screen, mapped
# during the exam as a friend's program or a scheduled task would, then set above and full
# screen: each time it goes below the lock-down screen at once.
foreign_window() {
  local id before
  before=$(noted "Окно другой программы закрыло работу")
  xmessage -title Foreign -bg red -geometry 1000x740+10+10 "Foreign" >/dev/null 2>&1 &
  foreign_pid=$!
  id=$(wait_window Foreign 10) || { fail "the other program's window did not map"; return; }
  sleep 1
  still_held "a window of another program mapped"
  # The X input focus, not only the window manager's idea of the active window.
  check "a window of another program mapped: the exam has the input focus" \
    "$(xdotool getwindowfocus getwindowname 2>/dev/null | sed 's/ — Korvanelith$//')" ControlForm
  check "a window of another program mapped: the still picture shows around the exam" "$(pixel 100 100)" "srgb(255,128,0)"
  wmctrl -i -r "$id" -b add,above,fullscreen; sleep 1.5
  still_held "a window of another program set above and full screen"
  check "a window above and full screen: the still picture shows around the exam" "$(pixel 100 100)" "srgb(255,128,0)"
  check "a window above and full screen: the exam has the focus" "$(active)" ControlForm
  [ "$(noted "Окно другой программы закрыло работу")" -gt "$before" ] && ok "the other program's window is noted" \
    || fail "the other program's window is not noted"
  kill "$foreign_pid" 2>/dev/null; wait "$foreign_pid" 2>/dev/null; foreign_pid=""
}

# stopped SECONDS: the program stopped (kill -STOP) and continued: the lock-down notes the
# stop and holds again.
stopped() {
  kill -STOP "$pid"; sleep "$1"; kill -CONT "$pid"; sleep 1.5
  still_held "stopped for $1 s and continued"
  check "the stop is noted" "$(noted "Программа была остановлена")" 1
}

# smaller_screen NAME...: the screen goes to 640x480 (a projector plugged in): the lock-down
# screen covers the new size, the named windows (frames included) lie on it, and the change
# is noted; then back to 1024x768.
smaller_screen() {
  local name x y w h
  xrandr --output screen --mode 640x480_kv >/dev/null 2>&1
  sleep 2
  check "a smaller screen: the lock-down screen covers it" "$(geometry "$(shown Fon)" | cut -d' ' -f3-)" "640 480"
  for name in "$@"; do
    read -r x y w h <<<"$(outer "$(shown "$name")")"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 640 ] && [ $((y + h)) -le 480 ] \
      && ok "a smaller screen: $name lies on it" || fail "a smaller screen: $name lies off it ($x $y $w $h)"
  done
  [ -n "$shots" ] && import -window root "$shots/${tag}_smaller_$1.png" 2>/dev/null
  check "a smaller screen: the change is noted" "$(noted "Размер экрана сменился на 640×480")" "$((++smaller))"
  xrandr --output screen --mode 1024x768 >/dev/null 2>&1
  sleep 2
  still_held "the screen back at its size"
}

cat >"$work/bank.json" <<'JSON'
{"tree": [{"text": "Математика", "id": "10", "marks": "Work", "checkboxType": 1, "checked": true,
  "grayed": false, "imageIndex": -2, "selectedIndex": -2, "stateIndex": 1, "overlayIndex": -1,
  "data": 0, "children": []}],
 "lines": ["#AllowQ", "#Control", "*Begin*10",
  "Сколько будет 2 + 2 ?", "4", "3", "5", "6",
  "Сколько будет 3 + 3 ?", "6", "5", "7", "8",
  "Сколько будет 4 + 4 ?", "8", "7", "9", "10",
  "*End", "3", "00.05.00", "10"]}
JSON
tag=setup
exams=0
shots=${KV_SHOTS:-}
# The desktop's screen saver, as a stand-in on this session's bus.
/usr/bin/python3 "$(dirname "$0")/fake_screensaver.py" >"$work/screensaver" 2>&1 &
saver_pid=$!
for _ in $(seq 1 50); do grep -q ready "$work/screensaver" && break; sleep 0.1; done
"$banktool" import "$work/bank.json" "$work/bank" >/dev/null || fail "bank imports"
convert -size 300x200 xc:'#ff8000' "$work/other.png"

# Both keys, seen from outside: does the active window or the desktop change?
# switches NAME: prints "window desktop" as "switched"/"held" for each key.
switches() {
  local before_win before_desk w d
  before_win=$(active) before_desk=$(desktop)
  press alt+Tab
  w=$(active)
  [ "$w" != "$before_win" ] && w=switched || w=held
  press ctrl+alt+Right
  d=$(desktop)
  [ "$d" != "$before_desk" ] && d=switched || d=held
  echo "$w $d"
}
# back NAME: the first desktop again, the window NAME active.
back() {
  xdotool set_desktop 0 2>/dev/null; sleep 0.5
  xdotool windowactivate --sync "$(wait_window "$1")" 2>/dev/null; sleep 0.5
}

run_wm() { # WM COMMAND...
  local wm=$1; shift
  tag=$wm
  start_xvfb || return 0
  smaller=0
  # A smaller mode to change to, as a projector would offer.
  xrandr --newmode 640x480_kv 25.17 640 656 752 800 480 490 492 525 >/dev/null 2>&1
  xrandr --addmode screen 640x480_kv >/dev/null 2>&1
  "$@" >"$work/$wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.2; done
  if ! kill -0 "$wm_pid" 2>/dev/null || ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "SKIP: [$wm] did not start headless"; stop_all; return
  fi
  # Several desktops, so that a desktop switch can be seen.
  wmctrl -n 4 2>/dev/null; sleep 0.3

  display -title Other -geometry +0+0 "$work/other.png" &
  other_pid=$!
  wait_window Other >/dev/null || fail "the other window did not show"
  # A fresh log for each window manager: the keys are counted in it.
  : >"$work/log"
  start "$work/bank"
  main=$(wait_window "Тестовая программа") || { fail "main window"; cat "$work/log"; stop_all; return; }
  sleep 1.5 # the bank loads at the first idle moment
  back "Тестовая программа"

  # Control run: no lock-down, the window manager switches.
  check "without the lock-down both keys switch" "$(switches)" "switched switched"
  back "Тестовая программа"

  read -r mx my <<<"$(client_xy "$main")"
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
  exam=$(wait_window ControlForm) || { fail "no exam"; cat "$work/log"; stop_all; return; }
  exams=$((exams + 1))
  sleep 1.5
  check "the exam window is the active one" "$(active)" ControlForm
  check "during the exam neither key switches" "$(switches)" "held held"
  check "the exam window is still active" "$(active)" ControlForm
  check "Alt+Tab reached the exam" "$(keys_reached Alt+Tab ControlFormWindow)" 1
  check "Ctrl+Alt+Right reached the exam" "$(keys_reached Ctrl+Alt+Right ControlFormWindow)" 1
  check "another program cannot grab the keyboard" "$("$probe")" already-grabbed
  check "the screen saver is held off" "$(grep -c '^inhibit korvanelith' "$work/screensaver")" "$exams"

  # A click on the background hands the focus back, and the exam stays in front.
  xdotool mousemove 20 740 click 1; sleep 0.8
  check "a click on the background gives the focus to the exam" "$(active)" ControlForm
  read -r ex ey <<<"$(client_xy "$exam")"
  # The answers' panel shows, not the picture behind it.
  import -window root "$work/front.png" 2>/dev/null
  check "the exam stays in front of the background" \
    "$(convert "$work/front.png" -format "%[pixel:p{$((ex + 40 + 240)),$((ey + 200 + 70))}]" info: 2>/dev/null)" "srgb(0,128,128)"

  escape "$escapes_exam"
  xdotool windowactivate --sync "$exam" 2>/dev/null; sleep 0.5
  check "after the escapes neither key switches" "$(switches)" "held held"
  check "after the escapes the exam window is active" "$(active)" ControlForm

  # The ways round the lock-down.
  foreign_window
  stopped 4
  smaller_screen ControlForm

  # Through the questions to the result, then a pop-up in the review.
  read -r ex ey <<<"$(client_xy "$exam")"
  for _ in 1 2 3; do xdotool mousemove $((ex + 40 + 104 + 56)) $((ey + 200 + 16 + 16)) click 1; sleep 0.8; done
  result=$(wait_window ResultForm) || {
    fail "no result window"; [ -n "$shots" ] && import -window root "$shots/no_result_$wm.png"; stop_all; return; }
  sleep 0.5
  check "the result window's hints offer no iconify or maximize" "$(actions "$result")" ""
  read -r rx ry <<<"$(client_xy "$result")"
  xdotool mousemove $((rx + 144 + 119)) $((ry + 160 + 15)) click 1
  stats=$(wait_window StaticForm) || { fail "no review window"; stop_all; return; }
  sleep 0.5
  check "the review's hints offer no iconify or maximize" "$(actions "$stats")" ""
  # The review sits right below the result window's frame, as wide.
  read -r rox roy row roh <<<"$(outer "$result")"
  read -r sox soy sow _ <<<"$(outer "$stats")"
  check "the review's frame starts at the result's frame bottom" "$soy" $((roy + roh))
  check "the review's frame lines up with the result's" "$sox $sow" "$rox $row"
  [ -n "$shots" ] && import -window root "$shots/review_$wm.png" 2>/dev/null
  escape "$escapes_result"
  smaller_screen ResultForm StaticForm
  stats=$(wait_window StaticForm) || { fail "no review window"; stop_all; return; }
  read -r sx sy <<<"$(client_xy "$stats")"
  # The review's context menu: Qt's pop-up takes the grabs and drops them as it closes.
  xdotool mousemove $((sx + 80)) $((sy + 60)) click 3
  sleep 1
  press Escape
  check "a pop-up opened and took its Escape" "$(keys_reached Esc QMenuClassWindow)" 1
  check "after the pop-up the review is active" "$(active)" StaticForm
  check "after the pop-up neither key switches" "$(switches)" "held held"
  check "Alt+Tab reached the review" "$(keys_reached Alt+Tab StaticFormWindow)" 1
  check "after the pop-up another program still cannot grab" "$("$probe")" already-grabbed

  # The result closes: the lock-down goes and the keys switch again.
  xdotool windowactivate --sync "$result" 2>/dev/null; sleep 0.3
  press alt+F4
  wait_window "Тестовая программа" >/dev/null && ok "the main window is back" || fail "no main window"
  back "Тестовая программа"
  check "after the exam both keys switch again" "$(switches)" "switched switched"
  check "another program can grab the keyboard" "$("$probe")" success
  check "the screen saver is let go" "$(grep -c '^uninhibit' "$work/screensaver")" "$exams"
  [ -n "${KEEP:-}" ] && cp "$work/log" "$work/$wm.program.log"
  stop_all
}

each_wm
summary
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
