#!/bin/sh
# zelvo.exe '*clr' under Wine: the program finds LilyPond through the #LP
# setting of a zelvo.ini beside it, where bin/lilypond.exe is a link to the
# host's LilyPond, and writes the source, the PDF and a report line.
# Arguments: wine-run.sh, the Wine prefix, zelvo.exe, a work folder.
set -eu
wine_run="$1" prefix="$2" program="$3" work="$4"
lilypond="${ZELVO_HOST_LILYPOND:-/usr/bin/lilypond}"
if [ ! -x "$lilypond" ]; then
  echo "lilypond-batch.sh: no LilyPond at $lilypond; skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/app/LilyPond/bin" "$work/songs"
cp "$program" "$work/app/zelvo.exe"
ln -s "$lilypond" "$work/app/LilyPond/bin/lilypond.exe"
# A relative #LP is taken from the program's folder.
printf '\357\273\277--------[USR]\r\n#LP=LilyPond\r\n' > "$work/app/zelvo.ini"
printf '\357\273\277#A0 x1 o4 c4 d e f g1\r\n#A1 x1 o2 c1 g1\r\n' > "$work/songs/曲 1.zlv"
score="Z:$(printf '%s' "$work/songs/曲 1.zlv" | tr / '\\')"

"$wine_run" "$prefix" "$work/app/zelvo.exe" '*clr3' "$score"

fail() { echo "lilypond-batch.sh: $*" >&2; exit 1; }
[ -f "$work/songs/曲 1.ly" ] || fail "no LilyPond source"
grep -q 'set-default-paper-size "a3"' "$work/songs/曲 1.ly" || fail "paper size not in the source"
grep -q "c'4 d'4 e'4 f'4 g'1" "$work/songs/曲 1.ly" || fail "the notes are not in the source"
head -c 5 "$work/songs/曲 1.pdf" 2>/dev/null | grep -q '%PDF' || fail "no PDF"
report="$(iconv -f UTF-16LE -t UTF-8 "$work/app/zelvo.rep")"
# printf, not echo: the Windows path's backslashes must reach grep as they are.
printf '%s\n' "$report"
printf '%s\n' "$report" | grep -q '楽譜出力に成功しました' || fail "no success in the report"
ls "$work"/songs
echo "lilypond-batch.sh: ok"
