#!/usr/bin/python3
"""Sound-quality report: our synthesizer against FluidSynth as a reference
player, the same SoundFont at 48000 Hz with reverb and chorus on.

Controlled single-note tests, each a generated MIDI file rendered by both:

- level per program: one C4 (the kits: a short pattern) per General MIDI
  program, with the default effect sends and with the sends at zero; the
  offset ours - reference in dB, and its distance from the median offset,
- pan balance: left minus right in dB across controller 10, against the
  constant-power law,
- velocity and brightness: a piano C4 at several velocities, the spectral
  centroid and the 2-4 kHz energy over the 200-600 Hz region,
- the examples and the dense piece: peak level, spectral centroid and the
  correlation of the loudness over time.

    bench/quality-report.py [--build DIR] [--font F.sf2] [--only SECTION...]

DIR holds zelvo_render and zelvo (default build/linux). Sections: programs,
pan, velocity, examples. Exit status 1 when a program is more than
--tolerance dB from the median offset or the pan law is missed by more
than 0.5 dB; FluidSynth and numpy are needed.
"""
import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 48000
PPQ = 480
TEMPO_US = 500000  # a quarter note is half a second: 960 ticks a second
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# ---- MIDI files ---------------------------------------------------------------


def ticks(seconds):
    return int(round(seconds * 2 * PPQ))


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_file(events, end_seconds):
    """events: (seconds, bytes) in any order; one track."""
    events = sorted(events, key=lambda e: e[0])
    data = bytearray(b"\x00\xff\x51\x03" + TEMPO_US.to_bytes(3, "big"))
    now = 0
    for at, msg in events:
        t = ticks(at)
        if msg[0] == 0xF0:
            msg = b"\xf0" + var_len(len(msg) - 1) + msg[1:]
        data += var_len(t - now) + msg
        now = t
    data += var_len(max(ticks(end_seconds) - now, 0)) + b"\xff\x2f\x00"
    track = b"MTrk" + struct.pack(">I", len(data)) + bytes(data)
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ) + track


def cc(ch, number, value):
    return bytes([0xB0 | ch, number, value])


def note(events, at, ch, key, velocity, length):
    events.append((at, bytes([0x90 | ch, key, velocity])))
    events.append((at + length, bytes([0x80 | ch, key, 0])))


# ---- Rendering and measuring --------------------------------------------------


class Renderers:
    def __init__(self, build, font, work):
        self.render = os.path.join(build, "zelvo_render")
        self.zelvo = os.path.join(build, "zelvo")
        self.font = font
        self.work = work

    def both(self, name, midi_bytes=None, midi_path=None, gain=None):
        if midi_path is None:
            midi_path = os.path.join(self.work, name + ".mid")
            with open(midi_path, "wb") as f:
                f.write(midi_bytes)
        ours = os.path.join(self.work, name + ".zelvo.wav")
        theirs = os.path.join(self.work, name + ".fluid.wav")
        # Single notes at a lower gain than a mix: the output limiter stays
        # out of the measurement.
        run([self.render, "--tail", "2"] + (["--gain", str(gain)] if gain else []) + [self.font, midi_path, ours])
        run(["fluidsynth", "-ni", "-q", "-F", theirs, "-r", str(RATE), "-g", "0.2", "-o", "synth.reverb.active=1",
             "-o", "synth.chorus.active=1", self.font, midi_path])
        return read_wave(ours), read_wave(theirs)


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} failed:\n{done.stdout.decode(errors='replace')}")


def read_wave(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == RATE
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    return data.reshape(-1, 2)


def db_power(p):
    return 10 * np.log10(max(p, 1e-20))


def span(x, start, end):
    return x[int(start * RATE):int(end * RATE)]


def level_db(x):
    return db_power(np.mean(x * x)) if len(x) else -200.0


def spectrum(x):
    mono = x.mean(axis=1) if x.ndim == 2 else x
    if len(mono) < 1024:
        return None, None
    win = np.hanning(len(mono))
    power = np.abs(np.fft.rfft(mono * win)) ** 2
    freqs = np.fft.rfftfreq(len(mono), 1 / RATE)
    return freqs, power


def centroid(x):
    freqs, power = spectrum(x)
    if freqs is None or power.sum() <= 0:
        return 0.0
    return float((freqs * power).sum() / power.sum())


def band_ratio_db(x, high=(2000, 4000), low=(200, 600)):
    freqs, power = spectrum(x)
    if freqs is None:
        return 0.0
    h = power[(freqs >= high[0]) & (freqs < high[1])].sum()
    lo = power[(freqs >= low[0]) & (freqs < low[1])].sum()
    return db_power(h) - db_power(lo)


def envelope(x):
    w = RATE // 20
    n = len(x) // w
    return np.sqrt((x[:n * w] ** 2).reshape(n, w * 2).mean(axis=1))


# ---- Sections -------------------------------------------------------------------

PROGRAM_SLOT = 3.0
KITS = [0, 8, 16, 24, 25, 32, 40, 48, 56]
GM_NAMES = None


def programs_midi(sends):
    events = []
    for p in range(128):
        at = p * PROGRAM_SLOT
        events.append((at, bytes([0xC0, p])))
        if sends is not None:
            events += [(at, cc(0, 91, sends)), (at, cc(0, 93, sends))]
        note(events, at + 0.01, 0, 60, 100, 1.5)
    return midi_file(events, 128 * PROGRAM_SLOT)


def kits_midi(sends):
    events = []
    for i, kit in enumerate(KITS):
        at = i * PROGRAM_SLOT
        events.append((at, bytes([0xC9, kit])))
        if sends is not None:
            events += [(at, cc(9, 91, sends)), (at, cc(9, 93, sends))]
        for j, key in enumerate((36, 38, 42, 46, 49, 45, 39, 56)):
            note(events, at + 0.01 + 0.2 * j, 9, key, 100, 0.15)
    return midi_file(events, len(KITS) * PROGRAM_SLOT)


def slot_levels(audio, count):
    return [level_db(span(audio, i * PROGRAM_SLOT, (i + 1) * PROGRAM_SLOT)) for i in range(count)]


def section_programs(r, tolerance):
    print("== Level per program (C4, velocity 100; kits: a pattern on channel 10) ==")
    print("columns: the sends as the font and GM defaults leave them; both sends 0; both sends 127")
    offsets, levels = [], []
    for sends, tag in ((None, "fx"), (0, "dry"), (127, "wet")):
        o, t = r.both("programs-" + tag, programs_midi(sends), gain=0.1)
        ko, kt = r.both("kits-" + tag, kits_midi(sends), gain=0.1)
        ours = slot_levels(o, 128) + slot_levels(ko, len(KITS))
        theirs = slot_levels(t, 128) + slot_levels(kt, len(KITS))
        offsets.append(np.array(ours) - np.array(theirs))
        levels.append((ours, theirs))
    names = [f"{p + 1:4d}" for p in range(128)] + [f"kit{k:3d}" for k in KITS]
    medians = [float(np.median(o)) for o in offsets]
    print("median offset ours - reference: " + ", ".join(
        f"{tag} {m:+.2f} dB" for tag, m in zip(("default sends", "dry", "sends 127"), medians)))
    print(f"{'prog':>6}{'ours':>8}{'ref':>8}{'dev':>8}{'dry':>8}{'wet':>8}")
    bad = []
    ofx, tfx = levels[0]
    for i, name in enumerate(names):
        devs = [o[i] - m for o, m in zip(offsets, medians)]
        # Sends of 127 on every sound show the effects' own colour; the
        # tolerance holds for the sounds as the font and the defaults set them.
        flag = " <" if max(abs(d) for d in devs[:2]) > tolerance else ""
        if flag:
            bad.append(name.strip())
        print(f"{name:>6}{ofx[i]:8.1f}{tfx[i]:8.1f}" + "".join(f"{d:+8.2f}" for d in devs) + flag)
    dev = np.concatenate([o - m for o, m in zip(offsets[:2], medians[:2])])
    wet = np.abs(offsets[2] - medians[2])
    print(f"sends 127: |deviation| median {np.median(wet):.2f} dB, 90th percentile {np.percentile(wet, 90):.2f} dB, "
          f"max {np.max(wet):.2f} dB (not held to the tolerance)")
    print(f"summary: {len(names)} sounds, |deviation| median {np.median(np.abs(dev)):.2f} dB, "
          f"90th percentile {np.percentile(np.abs(dev), 90):.2f} dB, max {np.max(np.abs(dev)):.2f} dB; "
          f"{len(bad)} outside ±{tolerance} dB: {' '.join(bad) or '-'}")
    return not bad


def section_pan(r):
    print("== Pan balance (program 81, dry): left - right in dB ==")
    values = [0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 127]
    # The font's own reverb send stays on with controller 91 at 0; a GS
    # reverb level of 0 keeps our side dry (the reference ignores it).
    events = [(0, bytes([0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x33, 0x00, 0x0C, 0xF7])),
              (0, bytes([0xC0, 80])), (0, cc(0, 91, 0)), (0, cc(0, 93, 0))]
    for i, v in enumerate(values):
        events.append((i * 1.0, cc(0, 10, v)))
        note(events, i * 1.0 + 0.01, 0, 60, 100, 0.8)
    o, t = r.both("pan", midi_file(events, len(values)), gain=0.1)
    print(f"{'CC10':>6}{'ours':>9}{'ref':>9}{'law':>9}")
    worst = 0.0
    for i, v in enumerate(values):
        def balance(a):
            s = span(a, i + 0.2, i + 0.7)
            return level_db(s[:, 0]) - level_db(s[:, 1])
        p = v / 128.0
        law = 20 * np.log10(max(np.cos(p * np.pi / 2), 1e-10) / max(np.sin(p * np.pi / 2), 1e-10))
        bo, bt = balance(o), balance(t)
        if 0 < v < 127:
            worst = max(worst, abs(bo - law))
        print(f"{v:6d}{bo:9.2f}{bt:9.2f}{law:9.2f}")
    print(f"summary: ours against the constant-power law, at most {worst:.2f} dB off (CC10 1..126)")
    return worst <= 0.5


def section_velocity(r):
    print("== Velocity and brightness (piano C4) ==")
    velocities = [30, 45, 60, 80, 100, 127]
    events = [(0, cc(0, 91, 0)), (0, cc(0, 93, 0))]
    for i, v in enumerate(velocities):
        note(events, i * 1.5 + 0.01, 0, 60, v, 1.0)
    o, t = r.both("velocity", midi_file(events, len(velocities) * 1.5), gain=0.1)
    print(f"{'vel':>5}{'ours dB':>9}{'ref dB':>9}{'ours Hz':>9}{'ref Hz':>9}{'ours 2-4k':>10}{'ref 2-4k':>10}")
    for i, v in enumerate(velocities):
        a, b = span(o, i * 1.5 + 0.02, i * 1.5 + 0.52), span(t, i * 1.5 + 0.02, i * 1.5 + 0.52)
        print(f"{v:5d}{level_db(a):9.1f}{level_db(b):9.1f}{centroid(a):9.0f}{centroid(b):9.0f}"
              f"{band_ratio_db(a):10.1f}{band_ratio_db(b):10.1f}")


def section_examples(r):
    print("== Examples and the dense piece ==")
    sys.path.insert(0, os.path.join(ROOT, "tests", "audio"))
    sys.dont_write_bytecode = True
    import make_dense_midi
    items = []
    dense = os.path.join(r.work, "dense.mid")
    with open(dense, "wb") as f:
        f.write(make_dense_midi.build(16))
    items.append(("dense", dense))
    for score in sorted(glob.glob(os.path.join(ROOT, "examples", "*.zlv"))):
        copy = os.path.join(r.work, os.path.basename(score))
        shutil.copyfile(score, copy)
        run([r.zelvo, "*e", copy])
        items.append((os.path.splitext(os.path.basename(score))[0], os.path.splitext(copy)[0] + ".mid"))
    print(f"{'piece':<16}{'peak':>7}{'ref pk':>7}{'level':>7}{'ref lv':>7}{'cent':>7}{'ref c':>7}{'corr':>7}")
    for name, path in items:
        o, t = r.both(name, midi_path=path)
        n = min(len(o), len(t))
        eo, et = envelope(o[:n]), envelope(t[:n])
        corr = float(np.corrcoef(eo, et)[0, 1]) if len(eo) > 2 else 0.0
        pk = lambda a: 20 * np.log10(max(np.abs(a).max(), 1e-9))
        print(f"{name[:15]:<16}{pk(o):7.1f}{pk(t):7.1f}{level_db(o):7.1f}{level_db(t):7.1f}"
              f"{centroid(o[:n]):7.0f}{centroid(t[:n]):7.0f}{corr:7.3f}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    p.add_argument("--font", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    p.add_argument("--tolerance", type=float, default=2.0)
    p.add_argument("--workdir")
    p.add_argument("--only", nargs="*", default=["programs", "pan", "velocity", "examples"])
    args = p.parse_args()
    if not shutil.which("fluidsynth"):
        raise SystemExit("quality-report.py: fluidsynth is missing")
    work = args.workdir or tempfile.mkdtemp(prefix="zelvo-quality-")
    os.makedirs(work, exist_ok=True)
    r = Renderers(args.build, args.font, work)
    ok = True
    if "pan" in args.only:
        ok &= section_pan(r)
    if "velocity" in args.only:
        section_velocity(r)
    if "programs" in args.only:
        ok &= section_programs(r, args.tolerance)
    if "examples" in args.only:
        section_examples(r)
    if not args.workdir:
        shutil.rmtree(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
