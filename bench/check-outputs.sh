#!/bin/sh
# Records, or checks against a record, what the compiler makes of every
# example score, the hand-written fuzz inputs and a set of generated scores
# (many fingers, controllers, repeats): the SHA-256 of `zelvo --dump` and of
# the MIDI file `zelvo '*e'` writes. Run it with `record` before changing the
# compiler and with `check` after every change; any difference in event order
# or bytes shows up as a changed line.
#
#   bench/check-outputs.sh BUILD_DIR record|check MANIFEST
set -eu
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR record|check MANIFEST" >&2; exit 2; }
build=$(cd "$1" && pwd)
mode=$2
manifest=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scores"
for f in "$root"/examples/*.zlv "$root"/fuzz/corpus/score/*.zlv; do
  cp "$f" "$work/scores/$(basename "$(dirname "$f")")-$(basename "$f")"
done
gen() { python3 "$here/make_score.py" "$@"; }
gen 3000 1 "$work/scores/gen-1.zlv"
gen 5000 5 "$work/scores/gen-5c.zlv" --controls
gen 20000 16 "$work/scores/gen-16c.zlv" --controls
gen 20000 40 "$work/scores/gen-40.zlv"
gen 30000 160 "$work/scores/gen-160c.zlv" --controls
gen 8000 16 "$work/scores/gen-16w.zlv" --written-out

out="$work/manifest"
: > "$out"
for f in "$work"/scores/*.zlv; do
  name=$(basename "$f" .zlv)
  status=0
  "$build/zelvo" --dump "$f" > "$work/$name.dump" 2>&1 || status=$?
  "$build/zelvo" '*e' "$f" > /dev/null 2>&1 || true
  mid="${f%.zlv}.mid"
  midsum=none
  [ -f "$mid" ] && midsum=$(sha256sum < "$mid" | cut -c1-16)
  echo "$name exit=$status dump=$(sha256sum < "$work/$name.dump" | cut -c1-16) midi=$midsum" >> "$out"
done

case $mode in
  record) cp "$out" "$manifest"; cat "$manifest" ;;
  check)
    if diff "$manifest" "$out"; then
      echo "outputs unchanged ($(wc -l < "$out") scores)"
    else
      echo "OUTPUTS CHANGED" >&2
      exit 1
    fi ;;
  *) echo "mode is record or check" >&2; exit 2 ;;
esac
