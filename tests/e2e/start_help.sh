#!/usr/bin/env bash
# The program's start from outside: without a display it says so and ends with status 1;
# on a real X server, a save killed between its two renames shows as the new bank to a
# pupil who may only read the folder, the program of one who may write it finishes the save
# before it shows the bank, F1 on the main window opens the help at its start page (a
# second F1 brings no second help window), and a desktop without a session bus costs the
# start nothing (no bus of its own is launched and waited on).
# Usage: start_help.sh PROGRAM BANK_TOOL SAMPLES_DIR
set -u
program=$1 banktool=$2 samples=$3
. "$(dirname "$0")/lib.sh"

# 1. No display: unset, and one where no server answers. One line, status 1, no abort.
for display in "" ":65000"; do
  (if [ -z "$display" ]; then unset DISPLAY; else export DISPLAY=$display; fi; unset QT_QPA_PLATFORM
   exec "$program" >"$work/nodisplay.out" 2>"$work/nodisplay.err"); status=$?
  [ "$status" = 1 ] && ok "no display${display:+ at $display}: status 1" || fail "no display${display:+ at $display}: status $status"
  [ "$(cat "$work/nodisplay.err")" = "korvanelith: cannot open display" ] && [ ! -s "$work/nodisplay.out" ] \
    && ok "no display${display:+ at $display}: the one line" || fail "no display: $(head -c 400 "$work/nodisplay.err")"
done

# 2. F1 on the main window, in a real X server with a window manager.
start_xvfb || finish
openbox >/dev/null 2>&1 &
wm_pid=$!
at_exit() { kill "$wm_pid" 2>/dev/null; }
# The sample's game, saved again as a control work with one more question, and killed
# between the renames: the new tree in place, the old store beside the new one, waiting.
"$banktool" import "$samples/game.json" "$work/old" || fail "sample bank imports"
python3 - "$samples/game.json" "$work/new.json" <<'PY'
import json, sys
bank = json.load(open(sys.argv[1]))
lines = bank["lines"]
at = lines.index("*Begin*20") + 1
lines[at:at] = ["Сколько будет 2 + 2 ?", "4", "3", "5", "22"]
lines.insert(lines.index("*Begin*10"), "#Control")
json.dump(bank, open(sys.argv[2], "w"), ensure_ascii=False)
PY
"$banktool" import "$work/new.json" "$work/new" || fail "the new bank imports"
mkdir -p "$work/game"
cp "$work/new/qovraz.dat" "$work/game/qovraz.dat"
cp "$work/old/qovrad.dat" "$work/game/qovrad.dat"
cp "$work/new/qovrad.dat" "$work/game/.qovrad.dat.saving-e2eAb1"
before=$(cd "$work/game" && ls -A | xargs md5sum)

# A pupil's account, which may only read the folder: "nobody" (or, run by an ordinary user,
# a folder without write permission). It shows the new bank: a control work, where the old
# store beside the new tree would show the game.
mkdir -p "$work/pupil"
chmod 755 "$work" "$work/game"
chmod 777 "$work/pupil"
if [ "$(id -u)" = 0 ]; then
  as_pupil=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  as_pupil=() && chmod 555 "$work/game"
fi
"${as_pupil[@]}" env HOME="$work/pupil" TMPDIR="$work/pupil" KORVANELITH_DATA_DIR="$work/game" \
  "$program" >>"$work/log" 2>&1 &
pid=$!
if win=$(wait_window "Тестовая программа"); then
  sleep 2 # the bank loads at the first idle moment
  import -window "$win" "$work/pupil.png" 2>/dev/null
  text=$(convert "$work/pupil.png" -resize 200% - | tesseract - - -l rus 2>/dev/null)
  grep -q "Контрольная" <<<"$text" && ok "a pupil's program shows the new bank, a control work" \
    || fail "the pupil's main window reads: $(tr '\n' ' ' <<<"$text")"
  stop
else
  fail "the pupil's main window did not show"; cat "$work/log"; stop
fi
chmod 755 "$work/game"
[ "$(cd "$work/game" && ls -A | xargs md5sum)" = "$before" ] && ok "the pupil's program left the folder as it was" \
  || fail "the pupil's program changed the folder: $(ls -A "$work/game")"

# The teacher's account, which may write the folder.
start "$work/game"
if win=$(wait_window "Тестовая программа"); then
  sleep 1.5 # the bank loads at the first idle moment
  [ "$(ls -A "$work/game" | tr '\n' ' ')" = "qovrad.dat qovraz.dat " ] && cmp -s "$work/game/qovrad.dat" "$work/new/qovrad.dat" \
    && cmp -s "$work/game/qovraz.dat" "$work/new/qovraz.dat" && ok "the start finished the killed save: the new bank alone" \
    || fail "the folder after start: $(ls -A "$work/game")"
  "$banktool" export "$work/game" | grep -q "Сколько будет 2 + 2 ?" && ok "the new question is in the bank" \
    || fail "the new question is lost"
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool key F1
  if help=$(wait_window "Справка" 10); then
    ok "F1 opens the help window"
    sleep 1
    import -window "$help" "$work/help.png" 2>/dev/null
    [ -n "${KV_HELP_SHOT:-}" ] && cp "$work/help.png" "$KV_HELP_SHOT"
    # The start page is the contents, which leads with "С чего начать".
    if command -v tesseract >/dev/null; then
      text=$(convert "$work/help.png" -resize 200% - | tesseract - - -l rus 2>/dev/null)
      grep -q "Справка" <<<"$text" && grep -q "начать" <<<"$text" \
        && ok "the help shows its contents, with «С чего начать»" || fail "help page reads: $(head -c 300 <<<"$text")"
    fi
    xdotool windowactivate --sync "$win" 2>/dev/null
    xdotool key F1
    sleep 1
    count=$(xdotool search --onlyvisible --name '^Справка$' 2>/dev/null | wc -l)
    [ "$count" = 1 ] && ok "a second F1 brings the same help window" || fail "$count help windows"
  else
    fail "no help window after F1"; cat "$work/log"
  fi
  kill -0 "$pid" 2>/dev/null && ok "the program goes on" || fail "the program ended"
  stop
else
  fail "main window did not show"; cat "$work/log"
fi

# 3. No session bus at all: the window shows at once and no bus is started to be waited on.
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/runtime" KORVANELITH_DATA_DIR="$work/game" \
  strace -f -qq -e trace=execve -o "$work/nobus.trace" "$program" >>"$work/log" 2>&1 &
pid=$!
if win=$(wait_window "Тестовая программа" 30); then
  ok "without a session bus the main window shows"
  xdotool windowactivate --sync "$win" 2>/dev/null
  xdotool key F1
  wait_window "Справка" 10 >/dev/null && ok "without a session bus the help opens" || fail "no help without a bus"
else
  fail "without a session bus no main window"; cat "$work/log"
fi
pkill -P "$pid" 2>/dev/null; wait "$pid" 2>/dev/null # the program, then strace ends with it
grep -q 'dbus-launch\|dbus-daemon' "$work/nobus.trace" && fail "a session bus was launched: $(grep -m1 dbus "$work/nobus.trace")" \
  || ok "no session bus was launched"

finish
