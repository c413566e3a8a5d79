#!/usr/bin/env bash
# A teacher brings Moodle questions into a new section through the real editor under Xvfb:
# Ctrl+I, the file dialog, the options, the report; prints the section to PDF (the paper's
# questions and its key read back with pdftotext); saves; and a pupil's game then draws its
# questions from the imported ones.
# Usage: exchange.sh PROGRAM BANK_TOOL
set -u
program=$1 banktool=$2
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/questions.sh"
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }
start_xvfb || finish

click() { xdotool mousemove $((ex + $1)) $((ey + $2)) click 1; sleep 0.4; }
typed() { xdotool type --delay 120 "$1"; sleep 0.3; }
# A path goes in as ASCII, quickly.
path_typed() { xdotool type --delay 20 "$1"; sleep 0.3; }
bank() { "$banktool" export "$work/bank" >"$work/bank.json" 2>"$work/bank.err"; }
holds() {
  python3 - "$work/bank.json" "$1" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
lines = d["lines"]
def node(name, nodes=None):
    for n in d["tree"] if nodes is None else nodes:
        if n["text"] == name:
            return n
        found = node(name, n["children"])
        if found:
            return found
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}

# Fifteen questions as Moodle writes them, whose right answer is "Да"; two that can't be
# taken (a true/false one whose item begins on line 2, one with a character Windows-1251 lacks
# on line 5).
gift=$work/moodle.gift
{
  printf '// question: 1  name: Верно или нет\n'
  printf '::В/Н::\n'
  printf 'Земля круглая.{T}\n\n'
  printf 'Чему равно π?{=3,14 ~3 ~4 ~5}\n\n'
  for k in $(seq 1 15); do
    printf '::Q%d::[html]<p>Вопрос номер %d\\: какой ответ здесь верный?</p>{\n\t=Да#Верно!\n\t~Неверно\n\t~Неверно\n\t~Неверно\n}\n\n' "$k" "$k"
  done
} >"$gift"

mkdir -p "$work/bank"
start "$work/bank"
q=$(wait_window "Question") || { fail "the prompt shows"; cat "$work/log"; finish; }
read -r qx qy _ _ <<<"$(geometry "$q")"
sleep 0.5
xdotool mousemove $((qx + 64 + 15)) $((qy + 224 + 12)) click 1
e=$(wait_window "Редактор") || { fail "the editor shows"; cat "$work/log"; finish; }
read -r ex ey _ _ <<<"$(geometry "$e")"
sleep 0.5

click 231 15; typed "Физика"                            # a subject
click 231 55; typed "Оптика"                            # a new section in it
click 175 264                                           # in use

# --- Import --------------------------------------------------------------------------------
xdotool key ctrl+i
if d=$(wait_window "Импорт вопросов"); then ok "Ctrl+I opens the file dialog"; else
  fail "Ctrl+I opens the file dialog"; cat "$work/log"; finish; fi
sleep 0.8
path_typed "$gift"; xdotool key Return
if o=$(wait_window "Параметры импорта"); then ok "the import's options follow"; else fail "the import's options follow"; finish; fi
sleep 0.5
import -window root "$work/options.png" 2>/dev/null
xdotool key Return
if r=$(wait_window "Отчёт об импорте"); then ok "the report shows"; else fail "the report shows"; finish; fi
sleep 0.8
read -r rx ry rw rh <<<"$(geometry "$r")"
import -window root -crop "${rw}x${rh}+${rx}+${ry}" +repage "$work/report.png" 2>/dev/null
convert "$work/report.png" -resize 200% "$work/report2.png" 2>/dev/null
report=$(tesseract "$work/report2.png" - -l rus 2>/dev/null)
# (The reading of the screen may break a line; the counts stand after their colons.)
check "the report counts fifteen taken and two skipped" 'grep -q ": 15" <<<"$report" && grep -q "Пропущено вопросов: 2" <<<"$report"'
check "the report names the skipped lines" 'grep -q "Строка 2: вопрос «верно/неверно»" <<<"$report" && grep -q "Строка 5: символ" <<<"$report"'
xdotool key Return
sleep 0.5
check "the report closes" '! wait_window "Отчёт об импорте" 1 >/dev/null'

# --- Print to PDF -------------------------------------------------------------------------
xdotool mousemove $((ex + 300)) $((ey + 300)); xdotool windowfocus "$e"; sleep 0.3
xdotool key ctrl+p
if p=$(wait_window "Печать"); then ok "Ctrl+P opens the print options"; else fail "Ctrl+P opens the print options"; finish; fi
read -r px py _ _ <<<"$(geometry "$p")"
sleep 0.5
xdotool mousemove $((px + 108 + 58)) $((py + 140 + 14)) click 1     # "Сохранить PDF"
if wait_window "Сохранить PDF" >/dev/null; then ok "\"Сохранить PDF\" asks for the file"; else fail "\"Сохранить PDF\" asks for the file"; finish; fi
sleep 0.8
xdotool key ctrl+a; path_typed "$work/paper.pdf"; xdotool key Return   # over the name offered
for _ in $(seq 1 50); do [ -s "$work/paper.pdf" ] && break; sleep 0.2; done
sleep 1
# "Сохранено: <path>", closed with Enter.
if wait_window "Печать" 5 >/dev/null; then ok "the save is told"; xdotool key Return; sleep 0.5; else fail "the save is told"; fi
pdftotext -layout "$work/paper.pdf" "$work/paper.txt" 2>/dev/null
check "the paper: heading, name line, code" \
  'grep -q "Физика — Оптика" "$work/paper.txt" && grep -q "Фамилия, имя:" "$work/paper.txt" && grep -q "Вариант 1 · код" "$work/paper.txt"'
check "the paper holds the imported questions" '[ "$(grep -c "Вопрос номер [0-9]*: какой ответ здесь верный?" "$work/paper.txt")" = 15 ]'
check "answers lettered А–Г" 'grep -q "А) " "$work/paper.txt" && grep -q "Г) " "$work/paper.txt"'
# The key: fifteen numbered letters, each the letter of "Да" on the paper.
python3 - "$work/paper.txt" >"$work/key.check" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
paper, key = text.split("Ключ", 1)
right = {}
number = None
for line in paper.splitlines():
    m = re.search(r"(\d+)\. Вопрос номер", line)
    if m:
        number = int(m.group(1))
    for letter, answer in re.findall(r"([АБВГ])\) (\S+)", line):
        if answer == "Да":
            right[number] = letter
keyed = {int(n): l for n, l in re.findall(r"(\d+)\. ([АБВГ])", key)}
print("ok" if len(right) == 15 and keyed == right else f"paper {right} key {keyed}")
PY
check "the key's letters match the paper" '[ "$(cat "$work/key.check")" = ok ]'
[ "$(cat "$work/key.check")" = ok ] || cat "$work/key.check"

# --- Save, then a pupil's game ------------------------------------------------------------
click 362 55                                            # "Сохранить"
answer 2 2                                              # no password: not now
sleep 3
bank
check "saved: the new section holds the fifteen questions" \
  'holds "lines[lines.index(\"*Begin*\" + node(\"Оптика\")[\"id\"]) + 1:][:75:5] == [\"Вопрос номер %d: какой ответ здесь верный?\" % k for k in range(1, 16)]"'
check "the right answer first, feedback and HTML gone" \
  'holds "lines[lines.index(\"*Begin*\" + node(\"Оптика\")[\"id\"]) + 2] == \"Да\" and not any(\"<p>\" in l or \"Верно!\" in l for l in lines)"'
xdotool key alt+F4
sleep 1
stop

start "$work/bank"
main=$(wait_window "Тестовая программа") || { fail "the main window shows"; cat "$work/log"; finish; }
read -r mx my _ _ <<<"$(geometry "$main")"
game=""
for _ in 1 2 3 4 5; do
  popup=$(drop_down "$main" "$mx" "$my") || continue
  sleep 0.3
  read -r ppx ppy _ _ <<<"$(geometry "$popup")"
  xdotool mousemove $((ppx + 30)) $((ppy + 9)) click 1
  sleep 0.3
  xdotool mousemove $((mx + 58 + 55)) $((my + 248 + 15)) click 1
  if game=$(wait_window "Lucky" 3); then break; fi
done
if [ -n "$game" ]; then
  ok "a game starts on the imported section"
  read -r gx gy _ _ <<<"$(geometry "$game")"
  xdotool mousemove $((gx + 440)) $((gy + 10))
  sleep 1
  import -window root -crop "224x166+$((gx + 168))+$((gy + 44))" +repage "$work/question.png" 2>/dev/null
  convert "$work/question.png" -resize 300% -colorspace gray -negate "$work/question2.png" 2>/dev/null
  asked=$(tesseract "$work/question2.png" - -l rus 2>/dev/null | tr '\n' ' ')
  check "the game asks an imported question" 'grep -qi "ответ" <<<"$asked" && grep -qi "верный" <<<"$asked"'
  [ -n "${KEEP:-}" ] && echo "asked: $asked"
else
  fail "a game starts on the imported section"; cat "$work/log"
fi
stop

if [ -n "${KV_E2E_SHOTS:-}" ]; then mkdir -p "$KV_E2E_SHOTS" && cp "$work"/*.png "$KV_E2E_SHOTS"/ 2>/dev/null; fi
finish
