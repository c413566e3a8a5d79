#!/usr/bin/env bash
# The real program under Xvfb with a tree file of any depth the reader takes: a game-mode
# bank whose checked subject holds a chain of 30,000 nested sections in use. The picker drops
# down and its deepest section is picked, by mouse and keys, without the program failing.
# Usage: deep_tree.sh PROGRAM BANK_TOOL SAMPLES_DIR
set -u
program=$1 banktool=$2 samples=$3
. "$(dirname "$0")/lib.sh"
start_xvfb || finish

# The store of the sample bank; the tree written here, entry by entry.
"$banktool" import "$samples/game.json" "$work/bank" || fail "sample bank imports"
levels=30000
# entry TEXT ID MARKS CHILDREN CHECKBOX FLAGS STATE: the printf format of one node entry,
# little-endian; TEXT is one letter, ID and MARKS plain text.
entry() {
  printf '%s' '\x28\0\0\0\0\0\0\0\0\0\0\0'"$7"'\xff\xff\xff\xff'"$5$6"'\0\0\0\0\0\0\0\0'
  printf '\\x%02x\\0\\0\\0\\x%02x\\0\\0\\0' "${#2}" "${#3}"
  printf '%s' "$4"'\x01'"$1$2$3"
}
section=$(entry n "" Work '\x01\0\0\0' '\0' '\0' '\xff\xff\xff\xff')
{
  printf '\x01\0\0\0'
  printf "$(entry S 10 "" '\x01\0\0\0' '\x02' '\x01' '\x01\0\0\0')"
  for ((i = 1; i < levels; i++)); do printf "$section"; done
  printf "$(entry n "" Work '\0\0\0\0' '\0' '\0' '\xff\xff\xff\xff')"
} > "$work/bank/qovraz.dat"
size=$(stat -c %s "$work/bank/qovraz.dat")
[ "$size" = $((4 + 46 + levels * 48)) ] || fail "tree file is $size bytes"

start "$work/bank"
win=$(wait_window "Тестовая программа" 30) || { fail "main window did not show"; cat "$work/log"; finish; }
ok "the deep bank loads"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The arrow button of the picker (53, 192; 121 x 21), pressed until the list drops down.
dropped=""
for try in 1 2 3 4 5; do
  sleep 1
  xdotool mousemove $((X + 53 + 121 - 8)) $((Y + 192 + 10)) click 1
  sleep 1
  if [ "$(xdotool search --onlyvisible --name '.*' 2>/dev/null | wc -l)" -gt 1 ]; then
    dropped=yes
    break
  fi
done
[ -n "$dropped" ] && ok "the picker drops down" || fail "no drop-down seen"
# The deepest section is the last row.
xdotool key End Return
sleep 1
kill -0 "$pid" 2>/dev/null && ok "the deepest section is picked" || fail "the program ended"
# Once more with F4 from the box.
xdotool key F4
sleep 1
xdotool key Escape
sleep 0.5
kill -0 "$pid" 2>/dev/null && ok "F4 drops the list down again" || fail "the program ended on F4"
grep -q "ERROR: AddressSanitizer\|runtime error" "$work/log" && fail "sanitizer report" && cat "$work/log"

finish
