#!/usr/bin/env bash
# Makes the seed files in corpus/ with the bank tool: make_corpus.sh PATH/TO/korvanelith-bank
set -euo pipefail
tool=${1:?usage: make_corpus.sh PATH/TO/korvanelith-bank}
here=$(cd "$(dirname "$0")" && pwd)
store=$here/corpus/fuzz_store
tree=$here/corpus/fuzz_tree
mkdir -p "$store" "$tree"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bank() { # NAME JSON [store-only]: imports JSON and files the store and the tree under NAME
  printf '%s' "$2" | "$tool" import - "$work/$1"
  cp "$work/$1/qovrad.dat" "$store/$1"
  if [ "${3:-}" != store-only ]; then
    cp "$work/$1/qovraz.dat" "$tree/$1"
  fi
}

: > "$store/empty"
printf 'Korvanelith ver 1.1\r\nEncrypted file:\x02\x01\r\n' > "$store/signature-only"
printf '\0\0\0\0' > "$tree/empty-tree"
# Plain text: fuzz_store scrambles an input without the signature itself.
printf '#Pass\r\npw\r\n*Begin*10\r\n*End\r\n*Begin*20\r\nq1\r\na\r\nb\r\nc\r\nd\r\n\r\ns\r\nk\r\ni\r\np\r\nq2\nA\rB\r\nC\r\nD\r\n*End\r\n15\r\n00.25.00\r\n20\r\n' > "$store/plain-text"

bank game '{"tree": [
  {"text": "Математика", "id": "10", "checkboxType": 2, "checked": true, "children": [
    {"text": "Дроби", "id": "20", "marks": "Work", "imageIndex": 1, "selectedIndex": 1},
    {"text": "Уравнения", "id": "30", "marks": "Work", "imageIndex": 1, "selectedIndex": 1,
     "children": [{"text": "Квадратные", "id": "40", "marks": "Work"}, {"text": "Черновик", "id": "50"}]}]},
  {"text": "История", "id": "60", "checkboxType": 2, "checked": true}],
 "lines": ["#Pass", "Секрет", "*Begin*10", "*End",
  "*Begin*20", "Сколько будет 1/2 + 1/4?", "3/4", "2/6", "1/8", "2/4",
  "", "пропущенный", "вопрос", "без", "текста",
  "Половина от 1/3?", "1/6", "2/3", "1/5", "3/6", "*End",
  "*Begin*30", "*end", "x", "y", "z", "w", "*End",
  "*Begin*40", "*End", "*Begin*50", "*End", "*Begin*60", "*End", "15", "00.25.00", "60"]}'

bank control '{"tree": [
  {"text": "Физика", "id": "10", "checkboxType": 1, "imageIndex": -2, "checked": true, "children": [
    {"text": "Механика", "id": "20", "checkboxType": 1, "imageIndex": -2, "checked": true, "grayed": true}]}],
 "lines": ["#AllowQ", "#Control", "*Begin*10", "Вопрос", "Да", "Нет", "Может быть", "Не знаю", "*End",
  "*Begin*20", "Вопрос без конца", "a", "b", "c", "d", "15", "00.25.00", "20"]}'

bank pass-last '{"tree": [], "lines": ["*BEGIN*10", "q", "a", "b", "c", "d", "*End", "#pass"]}' store-only

# A chain as deep as an input may be long (64 KiB): 1,480 levels of one-letter names.
node='\x28\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
{
  printf '\x01\0\0\0'
  for ((i = 1; i < 1480; i++)); do printf "$node"'\x01\0\0\0\x01n'; done
  printf "$node"'\0\0\0\0\x01n'
} > "$tree/deep-chain"

# The bank tool's JSON: the banks above as export writes them, and hand-made edge cases.
json=$here/corpus/fuzz_bankjson
mkdir -p "$json"
for name in game control; do
  "$tool" export "$work/$name" > "$json/$name.json"
done
printf '%s' '{"tree": [{"text": "A", "checked": true, "checked": false}], "lines": []}' > "$json/repeated-key"
printf '%s' '{"tree": [{"te\u0078t": "A", "text": "B"}], "lines": ["x\"y", "\\"]}' > "$json/escaped-key"
printf '%s' '{"tree": [{"text": "abc\ud800"}], "lines": ["x\udbff"]}' > "$json/lone-surrogate"
printf '%s' '{"tree": [{"checkboxType": 3}], "lines": []}' > "$json/checkbox-type"
{
  printf '{"tree": '
  for ((i = 0; i < 500; i++)); do printf '[{"text": "n", "children": '; done
  printf '[]'
  for ((i = 0; i < 500; i++)); do printf '}]'; done
  printf ', "lines": []}'
} > "$json/deepest-tree"
