#!/usr/bin/env bash
# Builds the native zelvo program and converts the bundled example score into
# a Standard MIDI File, a WAVE file, LilyPond source and PDF in build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh native
mkdir -p build/example
cmake --preset linux >build/example.log 2>&1 || { cat build/example.log; exit 1; }
cmake --build --preset linux --target zelvo --parallel "$(nproc)" >>build/example.log 2>&1 ||
  { tail -n 60 build/example.log; exit 1; }
score="${1:-examples/example.zlv}"
cp "$score" build/example/
name=$(basename "$score")
build/linux/zelvo '*ewlc' "build/example/$name"
ls -l "build/example/${name%.*}".*
