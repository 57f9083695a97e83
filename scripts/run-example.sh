#!/usr/bin/env bash
# Builds the native zelvo program and converts the bundled example score into
# a Standard MIDI File, a WAVE file, LilyPond source and PDF in build/example/.
# `run-example.sh SCORE` converts another score. The build shows its progress
# lines; its whole output is kept in build/example.log.
set -euo pipefail

if [ -n "${1:-}" ]; then
  [ -f "$1" ] || { echo "run-example.sh: no score $1" >&2; exit 2; }
  score=$(realpath -- "$1")
fi
cd "$(dirname "$0")/.."
score="${score:-examples/example.zlv}"

scripts/install-deps.sh native
mkdir -p build/example
log=build/example.log
echo "== configure (log: $log)"
cmake --preset linux >"$log" 2>&1 || { cat "$log"; exit 1; }
echo "== build zelvo"
# Only the build's progress lines ("[ 42%] Building CXX object ...") show.
if ! cmake --build --preset linux --target zelvo --parallel "$(nproc)" 2>&1 | tee -a "$log" |
  { grep --line-buffered -E '^\[ *[0-9]+%\]' || true; }; then
  tail -n 60 "$log"
  exit 1
fi

cp "$score" build/example/
name=$(basename "$score")
rm -f "build/example/${name%.*}".{mid,wav,ly,pdf}
echo "== convert $name"
status=0
# zelvo lists each file it writes; the ones it could not write follow.
build/linux/zelvo '*ewlc' "build/example/$name" || status=$?
for extension in mid wav ly pdf; do
  file="build/example/${name%.*}.$extension"
  [ -f "$file" ] || echo "not written: $file"
done
exit "$status"
