# shellcheck shell=bash
# Sourced after lib.sh by the scripts that drive the editor: where a window really stands, and
# answering the editor's questions ("Да", "Нет", "Отмена") with the pointer. `e` is the
# editor's window id; fail and shot come from the script.

# client X Y W H of a window as drawn: with a window manager xdotool's position is off by the
# frame, xwininfo's is not.
client() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                           /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}
# answer K N: clicks the K-th (from the left) of the N buttons of the question box that shows
# above the editor; the buttons stand right-aligned along its bottom edge. Editors of other
# copies of the program are listed in `known`.
answer() {
  local id box="" bx by bw bh
  for _ in $(seq 1 50); do
    for id in $(xdotool search --onlyvisible --name '^Редактор' 2>/dev/null); do
      case " $e ${known:-} " in *" $id "*) ;; *) box=$id ;; esac
    done
    [ -n "$box" ] && break
    sleep 0.2
  done
  [ -n "$box" ] || { fail "a question shows"; import -window root "$work/no-question.png"; return 1; }
  sleep 0.7 # drawn and taking the pointer
  read -r bx by bw bh <<<"$(client "$box")"
  xdotool mousemove $((bx + bw - 52 - 86 * ($2 - $1))) $((by + bh - 24)) click 1
  sleep 0.8
}

