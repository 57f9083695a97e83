#!/bin/sh
# Whole-process render time and peak memory of our synthesizer against
# FluidSynth: the same dense 16-channel MIDI piece, the same SoundFont, 48000
# Hz, reverb and chorus on, each writing a WAVE file. Prints hyperfine's
# table, the ratio, the real-time factor (seconds of audio per second of
# rendering), the median ratio of paired runs and the peak resident memory
# of each.
#
#   bench/compare-fluidsynth.sh [BUILD_DIR] [BARS] [RUNS]
#
# BUILD_DIR holds zelvo_render (default build/linux); BARS is the length of
# the piece, 2 seconds a bar (default 16); ZELVO_FONT picks another font.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/linux}
bars=${2:-16}
runs=${3:-10}
font=${ZELVO_FONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}
for tool in hyperfine fluidsynth python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare-fluidsynth.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$build/zelvo_render" ] || { echo "compare-fluidsynth.sh: no $build/zelvo_render" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/tests/audio/make_dense_midi.py" "$work/dense.mid" "$bars"
ours="$build/zelvo_render $font $work/dense.mid $work/ours.wav"
fluid="fluidsynth -ni -q -F $work/fluid.wav -r 48000 -g 0.2 -o synth.reverb.active=1 -o synth.chorus.active=1 $font $work/dense.mid"

hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" -n zelvo "$ours" -n fluidsynth "$fluid"

# Paired runs: each pair runs both, in alternating order, back to back, so
# that a busy machine slows both alike; the median of the pairs' ratios is
# steadier than the ratio of two separate means.
python3 - "$runs" "$ours" "$fluid" <<'PY'
import statistics, subprocess, sys, time
runs, ours, fluid = int(sys.argv[1]), sys.argv[2].split(), sys.argv[3].split()
def seconds(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start
ratios = []
for i in range(runs):
    if i % 2:
        f = seconds(fluid); z = seconds(ours)
    else:
        z = seconds(ours); f = seconds(fluid)
    ratios.append(f / z)
ratios.sort()
print(f"paired runs: fluidsynth / zelvo time, median {statistics.median(ratios):.2f} "
      f"(of {runs}: {ratios[0]:.2f} .. {ratios[-1]:.2f})")
PY

peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
ours_kb=$(peak_kb $ours)
fluid_kb=$(peak_kb $fluid)

python3 - "$work/times.json" "$work/ours.wav" "$ours_kb" "$fluid_kb" <<'PY'
import json, sys, wave
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
with wave.open(sys.argv[2]) as w:
    seconds = w.getnframes() / w.getframerate()
z, f = runs["zelvo"], runs["fluidsynth"]
print(f"audio: {seconds:.1f} s")
for name, r in (("zelvo", z), ("fluidsynth", f)):
    print(f"{name:<11} mean {r['mean']:.3f} s  min {r['min']:.3f}  max {r['max']:.3f}  "
          f"sd {r['stddev']:.3f}  real-time x{seconds / r['mean']:.1f}")
print(f"fluidsynth / zelvo time: {f['mean'] / z['mean']:.2f} (min/min {f['min'] / z['min']:.2f})")
print(f"peak memory: zelvo {int(sys.argv[3]) / 1024:.1f} MiB, fluidsynth {int(sys.argv[4]) / 1024:.1f} MiB")
PY

# The program itself: its WAVE export of an example score against
# FluidSynth playing the same score's MIDI file.
if [ -x "$build/zelvo" ]; then
  cp "$here/examples/example.zlv" "$work/example.zlv"
  "$build/zelvo" '*e' "$work/example.zlv"
  if "$build/zelvo" '*w' "$work/example.zlv" 2>/dev/null; then
    hyperfine -N -w 1 -r "$runs" -n "zelvo *w" "$build/zelvo *w $work/example.zlv" \
      -n fluidsynth "fluidsynth -ni -q -F $work/example-fluid.wav -r 48000 -g 0.2 -o synth.reverb.active=1 -o synth.chorus.active=1 $font $work/example.mid"
  fi
fi
