#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks what it holds and declares, unpacks
# it into a temporary root and runs the program from there under Xvfb.
# Usage: package.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
. "$(dirname "$0")/lib.sh"
check() { # check NAME COMMAND...: passes when the command succeeds
  local name=$1; shift
  if "$@" >"$work/out" 2>&1; then ok "$name"; else fail "$name"; cat "$work/out"; fi
}

# 1. The package.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  fail "cpack builds the package"; cat "$work/cpack.log"; finish
fi
deb="$work/cpack/korvanelith_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] && ok "package is named $(basename "$deb")" || { fail "no $(basename "$deb")"; ls "$work/cpack"; finish; }

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/korvanelith /usr/bin/korvanelith-bank \
         /usr/share/korvanelith/video/Helper.avi \
         /usr/share/korvanelith/samples/game/qovrad.dat /usr/share/korvanelith/samples/game/qovraz.dat \
         /usr/share/korvanelith/samples/control/qovrad.dat /usr/share/korvanelith/samples/control/qovraz.dat \
         /usr/share/icons/hicolor/scalable/apps/korvanelith.svg \
         /usr/share/icons/hicolor/48x48/apps/korvanelith.png \
         /usr/share/icons/hicolor/128x128/apps/korvanelith.png \
         /usr/share/icons/hicolor/256x256/apps/korvanelith.png \
         /usr/share/applications/org.korvanelith.korvanelith.desktop \
         /usr/share/metainfo/org.korvanelith.korvanelith.metainfo.xml \
         /usr/share/man/man1/korvanelith.1.gz /usr/share/man/man1/korvanelith-bank.1.gz \
         /usr/share/doc/korvanelith/README.md /usr/share/doc/korvanelith/changelog.gz \
         /usr/share/doc/korvanelith/copyright; do
  grep -qx "$f" "$work/files" || fail "package lacks $f"
done
ok "package holds the programs, clip, samples, icons, menu entry, metainfo, man pages and docs"
# Build helpers stay out.
grep -qE '/(make-clip|gallery|render-icon)$' "$work/files" && fail "package holds a build tool"

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
missing=""
for p in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 qt6-qpa-plugins qt6-translations-l10n \
         libavformat libavcodec libavutil libswscale libsodium fonts-liberation; do
  grep -q "\b$p" <<<"$depends" || missing="$missing $p"
done
[ -z "$missing" ] && ok "Depends names Qt, FFmpeg, libsodium and the fonts" || fail "Depends lacks$missing: $depends"
[ "$(field Version)" = "$version" ] && ok "version $version" || fail "version $(field Version)"
[ "$(field Section)" = "education" ] && ok "section education" || fail "section $(field Section)"
grep -q '<.*@.*>' <<<"$(field Maintainer)" && ok "maintainer" || fail "maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -ge 3 ] && ok "short and long description" || fail "description: $(field Description)"

# 2. Unpacked anywhere: validators, then the programs.
root="$work/root"
dpkg -x "$deb" "$root"
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/org.korvanelith.korvanelith.desktop"
desktop="$root/usr/share/applications/org.korvanelith.korvanelith.desktop"
grep -qx 'Exec=korvanelith' "$desktop" && grep -qx 'Name\[ru\]=Тестовая программа' "$desktop" \
  && grep -qx 'Categories=Education;' "$desktop" && ok "menu entry: Exec, Russian name, Education" \
  || fail "menu entry fields"
check "appstreamcli validate" appstreamcli validate --no-net "$root/usr/share/metainfo/org.korvanelith.korvanelith.metainfo.xml"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/org.korvanelith.korvanelith.metainfo.xml" \
  && ok "metainfo names the licence" || fail "metainfo lacks project_license"

# The documentation folder: a copyright file in Debian's machine-readable form that names the
# licence, a changelog of this version, the README.
doc="$root/usr/share/doc/korvanelith"
head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  && grep -q '^License: GPL-3.0+$' "$doc/copyright" && grep -q '/usr/share/common-licenses/GPL-3' "$doc/copyright" \
  && ok "copyright: machine-readable, GPL-3.0 or later" || fail "copyright file"
zcat "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>/dev/null)" = "$version" ] \
  && ok "changelog: a Debian changelog whose last entry is $version" || fail "changelog: $(head -n 1 "$work/changelog")"
grep -q '^# Korvanelith' "$doc/README.md" && ok "README" || fail "README"
for page in korvanelith korvanelith-bank; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" \
    >"$work/man.txt" 2>"$work/man.err"
  if [ -s "$work/man.err" ] || ! grep -q "KORVANELITH_DATA_DIR" "$work/man.txt"; then
    fail "man --warnings $page"; cat "$work/man.err"
  else
    ok "man --warnings $page"
  fi
done

bin="$root/usr/bin"
# Help, version and a bad option need no display.
(unset DISPLAY; QT_QPA_PLATFORM=xcb "$bin/korvanelith" --help >"$work/help" 2>&1); status=$?
[ "$status" = 0 ] && grep -q '^Usage: korvanelith' "$work/help" && ok "korvanelith --help" || fail "korvanelith --help: $status"
out=$(unset DISPLAY; "$bin/korvanelith" --version 2>&1); status=$?
[ "$status" = 0 ] && [ "$(head -n 1 <<<"$out")" = "korvanelith $version" ] \
  && grep -q '^License GPL-3.0-or-later' <<<"$out" && ok "korvanelith --version, with the licence" \
  || fail "--version: $status $out"
# Without a display the program says so and ends as one that could not start (no abort).
for display in "" ":65000"; do
  (if [ -z "$display" ]; then unset DISPLAY; else export DISPLAY=$display; fi; unset QT_QPA_PLATFORM
   exec "$bin/korvanelith" >"$work/nodisplay.out" 2>"$work/nodisplay.err"); status=$?
  [ "$status" = 1 ] && [ "$(cat "$work/nodisplay.err")" = "korvanelith: cannot open display" ] \
    && [ ! -s "$work/nodisplay.out" ] && ok "no display${display:+ at $display}: one line, status 1" \
    || fail "no display${display:+ at $display}: status $status, $(cat "$work/nodisplay.err")"
done
(unset DISPLAY; "$bin/korvanelith" --no-such-option >"$work/bad.out" 2>"$work/bad.err"); status=$?
[ "$status" = 2 ] && [ ! -s "$work/bad.out" ] && grep -q '^Usage: korvanelith' "$work/bad.err" \
  && ok "a bad option exits 2 with a usage line" || fail "bad option: $status $(cat "$work/bad.err")"
"$bin/korvanelith-bank" --help >"$work/bank-help" 2>&1; status=$?
[ "$status" = 0 ] && grep -q 'korvanelith-bank export' "$work/bank-help" && ok "korvanelith-bank --help" || fail "korvanelith-bank --help: $status"
"$bin/korvanelith-bank" export "$root/usr/share/korvanelith/samples/game" >"$work/game.json" 2>&1 \
  && grep -q '"Математика"' "$work/game.json" && ok "the game sample is a bank" || fail "game sample: $(head -c 300 "$work/game.json")"

# 3. The sample game under Xvfb, from an unrelated folder, beside a bank of the user's own.
start_xvfb || finish
unset XDG_DATA_HOME

mkdir -p "$work/elsewhere" "$work/home" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp"
export KORVANELITH_DATA_DIR="$work/own"
cat >"$work/own.json" <<'JSON'
{"tree": [{"text": "Своя", "id": "10", "checkboxType": 2, "checked": true, "stateIndex": 1,
           "children": [{"text": "Раздел", "id": "20", "marks": "Work"}]}],
 "lines": ["#Pass", "секрет", "#Control", "*Begin*20", "*End", "15", "00.25.00", "20"]}
JSON
"$bin/korvanelith-bank" import "$work/own.json" "$work/own" || fail "own bank imports"
own_before=$(cat "$work/own"/* | md5sum)

(cd "$work/elsewhere" && exec "$bin/korvanelith" --sample game) >"$work/log" 2>&1 &
pid=$!
if win=$(wait_window "Тестовая программа"); then
  ok "korvanelith --sample game shows the main window"
  read -r x y w h <<<"$(geometry "$win")"
  # The sample is a game over its marked subject: the picker lists its two sections in use
  # (the user's own bank is a control work, which has no picker).
  read_picker "$win" "$x" "$y" "$work/sample.png" 2
  [ "$rows" = "2" ] && ok "the sample's subject is loaded: its two sections in use" || fail "picker lists ${rows:-no} rows"
  [ -n "${KV_PACKAGE_SHOT:-}" ] && cp "$work/sample.png" "$KV_PACKAGE_SHOT"
  xdotool key Escape
  # Nothing else came up: no missing-bank prompt, no error about the clip.
  others=$(xdotool search --onlyvisible --pid "$pid" --name '.+' 2>/dev/null | grep -vx "$win" | wc -l)
  [ "$others" = 0 ] && kill -0 "$pid" 2>/dev/null && ok "no prompt or error: the clip is found from the unpacked root" \
    || { fail "other windows or the program ended"; cat "$work/log"; }
  # The window's close button ends the run in order; the private copy goes with it.
  sleep 0.3
  xdotool mousemove $((x + 427 + 40)) $((y + 12)) click 1
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "the close button did not end the program"
  else
    wait "$pid"; status=$?; pid=""
    [ "$status" = 0 ] && ok "ends with status 0" || fail "ended with status $status"
    left=$(ls -d "$work/tmp"/korvanelith-sample-* 2>/dev/null)
    [ -z "$left" ] && ok "the sample's copy is gone" || fail "left behind: $left"
  fi
else
  fail "korvanelith --sample game: no main window"; cat "$work/log"
fi
[ "$(cat "$work/own"/* | md5sum)" = "$own_before" ] && ok "the user's own bank is untouched" || fail "own bank changed"
[ ! -e "$work/home/.local/share/korvanelith" ] && ok "no bank made in the home folder" || fail "home folder bank made"
[ -z "$(find "$root" -newer "$deb" -path '*/share/korvanelith/*' -type f)" ] && ok "the installed sample is untouched" \
  || fail "installed files changed"

finish
