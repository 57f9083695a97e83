#!/bin/sh
# The Windows DLLs render the same bytes as the native library: the native
# test program writes its WAVE export, the Windows one compares its own with
# it. Skips (77) when the native build is not there.
# Arguments: native zelvo_bass_tests, wine-run.sh, Wine prefix, Windows
# zelvo_bass_tests.exe, work folder.
set -e
native="$1" wine_run="$2" prefix="$3" windows="$4" work="$5"
[ -x "$native" ] || { echo "no native build at $native"; exit 77; }
mkdir -p "$work"
reference="$work/reference.wav"
rm -f "$reference"
filter='BassCalls.WaveEncoderWritesTheWholeStreamWithItsSizes'
ZELVO_BASS_WRITE_REFERENCE="$reference" "$native" --gtest_filter="$filter"
[ -s "$reference" ] || { echo "the native test wrote no reference"; exit 1; }
ZELVO_BASS_REFERENCE="Z:$(printf '%s' "$reference" | tr / '\\')" \
  "$wine_run" "$prefix" "$windows" --gtest_filter="$filter"
