#!/usr/bin/env python3
"""Renders MIDI files with FluidSynth and with our synthesizer, from the same
SoundFont at 48000 Hz with reverb and chorus on, and compares the results:

- length in seconds (FluidSynth plays past the file's end until its voices
  are silent; ours stops at the end like the audio export, plus --tail),
- clipped samples (at +32767 or -32768),
- the loudness over time: RMS in 50 ms windows, their correlation (linear
  and in dB, over the stretch both cover) and the overall level difference,
- the end: the level difference over the file's last second less the
  overall one, so a release or reverb tail that is too long or too short
  shows as a number far from 0.

Scores (.zlv) are first turned into MIDI files by the zelvo program
(--zelvo, option *e); with --export our side of a score is the program's
own WAVE export (*w) instead of zelvo_render. With --check the comparison
becomes a test: every file must keep the length within --tail-allowance
seconds, clip nowhere, and reach its correlation: --min-correlation, or the
value after a colon (piece.mid:0.95). Exit status 77 when FluidSynth or the
font is missing (a skip for ctest).

    compare_fluidsynth.py --render BUILD/zelvo_render [--zelvo BUILD/zelvo]
                          [--font F.sf2] [--check] [--workdir DIR]
                          [--dense BARS[:min-corr]]
                          song.mid[:min-corr] score.zlv[:min-corr]...

--dense first writes the dense 16-channel piece of make_dense_midi.py with
that many bars and compares it too.
"""
import argparse
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
import wave

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop  # C speed where the Python still has it
    except ImportError:
        audioop = None

RATE = 48000
WINDOW = RATE // 20  # 50 ms
SKIP = 77


def read_wave(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2 or w.getframerate() != RATE:
            raise SystemExit(f"{path}: not 48000 Hz 16-bit stereo")
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    return samples


def envelope(samples):
    """RMS of both channels together, one value per 50 ms window."""
    out = []
    step = 2 * WINDOW
    raw = samples.tobytes() if audioop else None
    for at in range(0, len(samples) - step + 1, step):
        if audioop:
            out.append(audioop.rms(raw[2 * at:2 * (at + step)], 2) / 32768.0)
        else:
            w = samples[at:at + step]
            out.append(math.sqrt(sum(map(int.__mul__, w, w)) / step) / 32768.0)
    return out


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    sab = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    saa = sum((x - ma) ** 2 for x in a)
    sbb = sum((y - mb) ** 2 for y in b)
    if saa == 0 or sbb == 0:
        return 0.0
    return sab / math.sqrt(saa * sbb)


def db(x):
    return 20 * math.log10(max(x, 1e-6))


def level(env):
    return math.sqrt(sum(e * e for e in env) / max(len(env), 1))


def measure(samples):
    env = envelope(samples)
    return {
        "seconds": len(samples) / 2 / RATE,
        "clipped": samples.count(32767) + samples.count(-32768),
        "peak": max(max(samples), -min(samples)) if samples else 0,
        "env": env,
        "level": level(env),
    }


def compare(ours, theirs):
    n = min(len(ours["env"]), len(theirs["env"]))
    a, b = ours["env"][:n], theirs["env"][:n]
    # Windows where at least one side sounds: silence on both says nothing.
    loud = [i for i in range(n) if max(a[i], b[i]) > 1e-4]
    la = [db(a[i]) for i in loud]
    lb = [db(b[i]) for i in loud]
    level_db = db(level(a)) - db(level(b))
    return {
        "correlation": correlation(a, b),
        "correlation_db": correlation(la, lb) if loud else 0.0,
        "level_db": level_db,
        "end_db": db(level(a[-20:])) - db(level(b[-20:])) - level_db,
        "length_diff": ours["seconds"] - theirs["seconds"],
    }


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed:\n{done.stdout.decode(errors='replace')}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--render", required=True, help="our zelvo_render program")
    p.add_argument("--zelvo", help="the zelvo program, to turn scores into MIDI files")
    p.add_argument("--export", action="store_true", help="render scores with zelvo's WAVE export")
    p.add_argument("--font", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    p.add_argument("--fluidsynth", default=shutil.which("fluidsynth"))
    p.add_argument("--fluid-gain", type=float, default=0.2, help="FluidSynth -g (its default)")
    p.add_argument("--gain", type=float, default=None, help="our master gain (default: the synthesizer's)")
    p.add_argument("--tail", type=float, default=0.0, help="seconds we render past the file's end")
    p.add_argument("--check", action="store_true")
    # FluidSynth plays on after the file's end until its voices have died
    # away: 2.0 to 4.0 s longer than the file in our pieces.
    p.add_argument("--tail-allowance", type=float, default=4.5, help="seconds the lengths may differ")
    p.add_argument("--min-correlation", type=float, default=0.9, help="for files without their own")
    p.add_argument("--workdir")
    p.add_argument("--dense", help="bars of the dense piece to add, optionally :min-corr")
    p.add_argument("files", nargs="*", metavar="file")
    args = p.parse_args()
    if not args.fluidsynth:
        print("fluidsynth is not installed: skipped")
        return SKIP
    if not os.path.exists(args.font):
        print(f"{args.font} is missing: skipped")
        return SKIP

    work = args.workdir or tempfile.mkdtemp(prefix="zelvo-compare-")
    os.makedirs(work, exist_ok=True)
    failures = []
    if args.dense:
        sys.dont_write_bytecode = True  # no cache files in the source tree
        import make_dense_midi
        bars, _, wanted = args.dense.partition(":")
        dense = os.path.join(work, "dense.mid")
        with open(dense, "wb") as f:
            f.write(make_dense_midi.build(int(bars)))
        args.files.insert(0, dense + (":" + wanted if wanted else ""))
    print(f"{'file':<20}{'ours s':>8}{'fluid s':>8}{'clip':>6}{'fclip':>6}{'corr':>7}{'corr dB':>8}{'level dB':>9}{'end dB':>8}")
    for entry in args.files:
        path, _, wanted = entry.partition(":")
        wanted = float(wanted) if wanted else args.min_correlation
        stem = os.path.splitext(os.path.basename(path))[0]
        midi = path
        if path.endswith(".zlv"):
            if not args.zelvo:
                raise SystemExit(f"{path}: a score needs --zelvo")
            score = os.path.join(work, os.path.basename(path))
            shutil.copyfile(path, score)
            run([args.zelvo, "*e", score])
            midi = os.path.splitext(score)[0] + ".mid"
        ours_wav = os.path.join(work, stem + ".zelvo.wav")
        fluid_wav = os.path.join(work, stem + ".fluidsynth.wav")
        cmd = [args.render, "--tail", str(args.tail)]
        if args.gain is not None:
            cmd += ["--gain", str(args.gain)]
        if args.export and path.endswith(".zlv"):
            run([args.zelvo, "*w", score])
            os.replace(os.path.splitext(score)[0] + ".wav", ours_wav)
        else:
            run(cmd + [args.font, midi, ours_wav])
        run([args.fluidsynth, "-ni", "-q", "-F", fluid_wav, "-r", str(RATE), "-g", str(args.fluid_gain),
             "-o", "synth.reverb.active=1", "-o", "synth.chorus.active=1", args.font, midi])
        ours = measure(read_wave(ours_wav))
        theirs = measure(read_wave(fluid_wav))
        c = compare(ours, theirs)

        print(f"{stem[:19]:<20}{ours['seconds']:8.2f}{theirs['seconds']:8.2f}{ours['clipped']:6d}{theirs['clipped']:6d}"
              f"{c['correlation']:7.3f}{c['correlation_db']:8.3f}{c['level_db']:9.2f}{c['end_db']:8.1f}", flush=True)
        if args.check:
            if abs(c["length_diff"]) > args.tail_allowance:
                failures.append(f"{stem}: lengths differ by {c['length_diff']:.2f} s")
            if ours["clipped"]:
                failures.append(f"{stem}: {ours['clipped']} clipped samples")
            if c["correlation"] < wanted:
                failures.append(f"{stem}: envelope correlation {c['correlation']:.3f} < {wanted}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
