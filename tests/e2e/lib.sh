# shellcheck shell=bash
# Shared by the end-to-end scripts: sourced after the script has read its arguments
# (`program` is the program under test). Gives a temporary folder $work, the pass/fail
# counters and their closing line, a private Xvfb, and helpers to find and drive windows.

work=$(mktemp -d)
passed=0 failed=0
xvfb_pid="" pid=""

# A script's own clean-up (other processes it started); it runs first on exit.
at_exit() { :; }
cleanup() {
  at_exit
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# ok/fail NAME: one check's outcome; with $tag set, the line names it ("PASS: [openbox] ...").
ok()   { echo "PASS: ${tag:+[$tag] }$1"; passed=$((passed + 1)); }
fail() { echo "FAIL: ${tag:+[$tag] }$1"; failed=$((failed + 1)); }
# The closing line is what CI reads.
summary() { echo "$passed passed, $failed failed"; }
finish() { summary; [ "$failed" -eq 0 ]; exit; }

# start_xvfb [SCREEN]: a private X server (1024x768x24 unless given) for this script alone;
# it tells its display number once it is ready, so parallel tests never clash.
start_xvfb() {
  local display
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display <&3 || { fail "Xvfb did not start"; return 1; }
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  # The desktop libraries under Qt keep a few allocations to the end.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  unset XDG_RUNTIME_DIR
}

# How a window title ends after the name given to wait_window: "$" for the whole title,
# "" for a title that starts with the name.
title_end='$'

# wait_window NAME [SECONDS]: prints the id of the visible window with that name, waiting up
# to SECONDS (20).
wait_window() {
  local id="" tries=$(( ${2:-20} * 5 ))
  for _ in $(seq 1 "$tries"); do
    id=$(xdotool search --onlyvisible --name "^$1$title_end" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# paste_text TEXT: puts TEXT where the keyboard's focus is, through the clipboard. xdotool
# types a letter the keymap lacks (Cyrillic) by lending one spare key to each letter in turn;
# a program slowed by a loaded machine reads the key after it was lent on and gets another
# letter ("Бориооа" for "Борисова").
paste_text() {
  printf %s "$1" | xclip -selection clipboard -i 2>/dev/null
  # xclip serves the text from the background; it ends once another owner takes the clipboard
  # or the X server goes.
  for _ in $(seq 1 25); do [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ] && break; sleep 0.2; done
  xdotool key ctrl+v
}

# geometry ID: prints "X Y W H".
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '
    /^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

# start DATA_DIR: runs the program on that bank in the background, its output added to
# $work/log; sets $pid.
start() {
  KORVANELITH_DATA_DIR="$1" "$program" >>"$work/log" 2>&1 &
  pid=$!
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }

# wait_exit PID: waits up to 20 s; prints the exit status, or "running".
wait_exit() {
  for _ in $(seq 1 100); do
    if ! kill -0 "$1" 2>/dev/null; then wait "$1"; echo $?; return; fi
    sleep 0.2
  done
  echo running
}

# drop_down WIN X Y: clicks the arrow of the section picker on the main window WIN (at X, Y)
# and prints the id of the list that drops down below the box; fails when none shows in 3 s.
drop_down() {
  local popup="" id px py
  sleep 1
  # The arrow button, at the right end of the box (53, 192; 121 x 21).
  xdotool mousemove $(($2 + 53 + 121 - 8)) $(($3 + 192 + 10)) click 1
  for _ in $(seq 1 15); do
    sleep 0.2
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
      [ "$id" = "$1" ] && continue
      read -r px py _ _ <<<"$(geometry "$id")"
      if [ "$px" -ge $(($2 + 40)) ] && [ "$px" -le $(($2 + 60)) ] && [ "$py" -ge $(($3 + 205)) ] && [ "$py" -le $(($3 + 220)) ]; then
        popup=$id
      fi
    done
    [ -n "$popup" ] && { echo "$popup"; return 0; }
  done
  return 1
}

# list_rows SHOT ID: the rows of text in the window ID on the screenshot SHOT.
list_rows() {
  local px py pw ph
  read -r px py pw ph <<<"$(geometry "$2")"
  convert "$1" -crop "${pw}x${ph}+${px}+${py}" +repage -colorspace gray \
      -scale "1x${ph}!" -depth 8 txt:- 2>/dev/null |
    awk -v h="$ph" 'NR > 1 { split($1, at, /[,:]/); y = at[2] + 0
                            if (y < 2 || y >= h - 2) next
                            g = $0; sub(/.*gray\(/, "", g); sub(/\).*/, "", g)
                            dark = (g + 0) < 248
                            if (dark && !inside) n++
                            inside = dark }
                          END { print n + 0 }'
}

# read_picker WIN X Y SHOT ROWS: drops the picker down and counts the rows of its list on a
# screenshot kept in SHOT, trying again until ROWS show: the bank loads at the program's first
# idle moment, and a slow (sanitizer) build may need a few tries before the list holds it.
# Sets $popup (empty when no list dropped down) and $rows; the list is left open.
read_picker() {
  popup="" rows=""
  for _ in 1 2 3 4 5; do
    popup=$(drop_down "$1" "$2" "$3") || continue
    sleep 0.3
    import -window root "$4" 2>/dev/null
    rows=$(list_rows "$4" "$popup")
    [ "$rows" = "$5" ] && break
    xdotool key Escape
  done
}

# game_bank FILE QUESTION: a bank, as korvanelith-bank imports it, of one subject with one
# section of fifteen questions whose right answer is "Да" among three "Неверно"; QUESTION is
# the printf format of a question's text (%d: its number).
game_bank() {
  {
    printf '{"tree":[{"text":"Игра","id":"10","marks":"","checkboxType":2,"checked":true,'
    printf '"grayed":false,"imageIndex":0,"selectedIndex":0,"stateIndex":1,"overlayIndex":-1,"data":0,'
    printf '"children":[{"text":"Вопросы","id":"20","marks":"Work","checkboxType":0,"checked":false,'
    printf '"grayed":false,"imageIndex":1,"selectedIndex":1,"stateIndex":-1,"overlayIndex":-1,"data":0,'
    printf '"children":[]}]}],\n"lines":["*Begin*10","*End","*Begin*20"'
    for k in $(seq 1 15); do
      printf ",\"$2\",\"Да\",\"Неверно\",\"Неверно\",\"Неверно\"" "$k"
    done
    printf ',"*End","15","00.25.00","20"]}\n'
  } >"$1"
}

# each_wm: runs the script's own `run_wm WM COMMAND...` under each window manager KV_WMS names
# (openbox and xfwm4 unless given); one not installed is skipped and said so.
each_wm() {
  local wm
  for wm in ${KV_WMS:-openbox xfwm4}; do
    case $wm in
      openbox) set -- openbox --sm-disable ;;
      xfwm4) set -- xfwm4 --compositor=off --sm-client-disable ;;
      *) echo "SKIP: $wm is not a window manager these scripts know"; continue ;;
    esac
    if command -v "$wm" >/dev/null; then run_wm "$wm" "$@"; else echo "SKIP: $wm not installed"; fi
  done
}
