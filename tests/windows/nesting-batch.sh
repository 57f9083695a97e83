#!/bin/sh
# zelvo.exe '*elr' under Wine on deeply nested scores: zelvo.exe has a 2 MB
# stack, so nesting at the limit has to convert there, and nesting past it
# (or brackets across a macro's edge) has to be refused with a report line
# instead of crashing the program.
# Arguments: wine-run.sh, the Wine prefix, zelvo.exe, a work folder.
set -eu
wine_run="$1" prefix="$2" program="$3" work="$4"
limit=500
rm -rf "$work"
mkdir -p "$work/app" "$work/songs"
cp "$program" "$work/app/zelvo.exe"
fail() { echo "nesting-batch.sh: $*" >&2; exit 1; }
repeat() { python3 -c 'import sys; sys.stdout.write(sys.argv[1] * int(sys.argv[2]))' "$1" "$2"; }
chain() {
  python3 -c 'import sys; n = int(sys.argv[1]); sys.stdout.write("\n".join(["$m0{c}0"] + ["$m%d{${m%d}}0" % (i, i - 1) for i in range(1, n)]) + "\n${m%d}" % (n - 1))' "$1"
}
write() { { printf '\357\273\277'; cat; } > "$work/songs/$1.zlv"; }
run() {
  rm -f "$work/app/zelvo.rep" "$work/songs/$1.mid" "$work/songs/$1.ly"
  "$wine_run" "$prefix" "$work/app/zelvo.exe" '*elr' "Z:$(printf '%s' "$work/songs/$1.zlv" | tr / '\\')" || true
}
report() { iconv -f UTF-16LE -t UTF-8 "$work/app/zelvo.rep" 2>/dev/null || true; }

# At the limit: both files written, nothing reported.
{ repeat '[' $limit; printf c; repeat ']' $limit; } | write chords
{ repeat '(' $limit; printf c; repeat ')' $limit; } | write tuplets
{ repeat '{' $limit; printf c; repeat '}' $limit; } | write groups
{ repeat '[({' $((limit / 3)); printf c; repeat '})]' $((limit / 3)); } | write mixed
{ printf '('; repeat '{' $((limit - 1)); printf c; repeat '}' $((limit - 1)); printf ')'; } | write tupletgroups
chain $limit | write calls
for name in chords tuplets groups mixed tupletgroups calls; do
  run $name
  [ -s "$work/songs/$name.mid" ] || fail "$name: no MIDI file at the limit; report: $(report)"
  [ -s "$work/songs/$name.ly" ] || fail "$name: no LilyPond source at the limit"
  [ -z "$(report)" ] || fail "$name: reported at the limit: $(report)"
done

# Past the limit, and brackets across a macro's edge: a report line each.
{ repeat '[' 50000; printf c; repeat ']' 50000; } | write deepchords
{ repeat '(' 50000; printf c; repeat ')' 50000; } | write deeptuplets
{ repeat '{' 100000; printf c; repeat '}' 100000; } | write deepgroups
{ repeat '*{' 100000; printf c; repeat '}' 100000; } | write deepnumbered
chain 100000 | write deepcalls
printf '$a{(}0 ${a})' | write edgetuplet
printf '$a{[}0 ${a}]' | write edgechord
for name in deepchords deeptuplets deepgroups deepnumbered deepcalls edgetuplet edgechord; do
  run $name
  case $name in
    edge*) expected='マクロ領域と' ;;
    *) expected='括弧や繰返しの入れ子が深すぎます' ;;
  esac
  report | grep -q "$expected" || fail "$name: no report line (a crash?): $(report)"
  [ ! -e "$work/songs/$name.mid" ] || fail "$name: a MIDI file was written"
done
echo "nesting-batch.sh: ok"
