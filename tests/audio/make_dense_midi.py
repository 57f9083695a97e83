#!/usr/bin/env python3
"""Writes a busy 16-channel General MIDI piece for comparing and
timing synthesizers. Every channel plays at once (drums on channel 10),
with chords, fast runs, held pads, the damper pedal, expression swells,
pitch bends and varied pan and effect sends; its peak polyphony is well
above a hundred voices. No random numbers: the same bytes every time.

    make_dense_midi.py OUT.mid [BARS [CHANNEL]]

With a channel (1..16) only that part plays, for checking one instrument.
"""
import struct
import sys

PPQ = 480
BAR = 4 * PPQ


def var_len(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(events):
    """events: (tick, order, bytes); order keeps note-offs before note-ons."""
    events.sort(key=lambda e: (e[0], e[1]))
    data = bytearray()
    now = 0
    for tick, _, msg in events:
        data += var_len(tick - now) + msg
        now = tick
    data += var_len(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + bytes(data)


class Part:
    def __init__(self, ch, program, volume=100, pan=64, reverb=40, chorus=0):
        self.ch = ch
        self.events = []
        self.cc(0, 7, volume)
        self.cc(0, 10, pan)
        self.cc(0, 91, reverb)
        self.cc(0, 93, chorus)
        if program is not None:
            self.events.append((0, 1, bytes([0xC0 | ch, program])))

    def cc(self, tick, number, value):
        self.events.append((tick, 1, bytes([0xB0 | self.ch, number, value])))

    def bend(self, tick, value):
        self.events.append((tick, 1, bytes([0xE0 | self.ch, value & 0x7F, value >> 7])))

    def note(self, tick, key, length, velocity):
        self.events.append((tick, 2, bytes([0x90 | self.ch, key, velocity])))
        self.events.append((tick + length, 0, bytes([0x80 | self.ch, key, 0])))


# A I-vi-IV-V progression in C, one chord a bar: roots and triads.
ROOTS = [48, 45, 41, 43]
TRIADS = [[0, 4, 7], [0, 3, 7], [0, 4, 7], [0, 4, 7]]
SCALE = [0, 2, 4, 5, 7, 9, 11]


def chord(bar):
    r = ROOTS[bar % 4]
    return [r + i for i in TRIADS[bar % 4]]


def melody_key(step, base):
    return base + SCALE[(step * 3 + step // 5) % 7] + 12 * ((step // 7) % 2)


def build(bars, only=None):
    parts = []
    end = bars * BAR

    piano = Part(0, 0, 105, 50, 50)  # block chords, pedalled
    for b in range(bars):
        t = b * BAR
        piano.cc(t, 64, 0)
        piano.cc(t + 10, 64, 127)
        for beat in range(4):
            for k in chord(b):
                piano.note(t + beat * PPQ, k + 12, PPQ - 20, 70 + 12 * (beat % 2))
    piano.cc(end, 64, 0)
    parts.append(piano)

    strings = Part(1, 48, 95, 80, 70, 30)  # held pads with a swell each bar
    for b in range(bars):
        t = b * BAR
        for k in chord(b):
            strings.note(t, k, BAR, 80)
            strings.note(t, k + 12, BAR, 70)
        for s in range(8):
            strings.cc(t + s * BAR // 8, 11, 70 + 7 * s)
    parts.append(strings)

    bass = Part(2, 33, 110, 64, 10)  # eighth-note root and fifth
    for b in range(bars):
        r = ROOTS[b % 4] - 12
        for e in range(8):
            bass.note(b * BAR + e * PPQ // 2, r + (7 if e % 4 == 3 else 0), PPQ // 2 - 30, 100)
    parts.append(bass)

    brass = Part(3, 61, 90, 40, 50)  # stabs on the off-beats
    for b in range(bars):
        for beat in (1, 3):
            for k in chord(b):
                brass.note(b * BAR + beat * PPQ + PPQ // 2, k + 12, PPQ // 4, 100)
    parts.append(brass)

    flute = Part(4, 73, 95, 90, 60, 20)  # sixteenth-note runs
    for s in range(bars * 16):
        flute.note(s * PPQ // 4, melody_key(s, 72), PPQ // 4 - 10, 80 + (s % 4) * 8)
    parts.append(flute)

    guitar = Part(5, 25, 90, 30, 40, 40)  # arpeggios
    for b in range(bars):
        ks = chord(b) + [chord(b)[0] + 12]
        for e in range(8):
            guitar.note(b * BAR + e * PPQ // 2, ks[e % 4] + 12, PPQ, 85)
    parts.append(guitar)

    organ = Part(6, 16, 70, 100, 30, 60)  # whole-bar chords
    for b in range(bars):
        for k in chord(b):
            organ.note(b * BAR, k + 24, BAR - 40, 75)
    parts.append(organ)

    choir = Part(7, 52, 85, 20, 90)  # two-bar chords
    for b in range(0, bars, 2):
        for k in chord(b):
            choir.note(b * BAR, k + 12, min(2 * BAR, end - b * BAR), 75)
    parts.append(choir)

    marimba = Part(8, 12, 85, 110, 40)  # triplet figures
    for s in range(bars * 12):
        marimba.note(s * PPQ // 3, melody_key(s + 2, 60), PPQ // 3, 90)
    parts.append(marimba)

    drums = Part(9, None, 110, 64, 40)
    for b in range(bars):
        t = b * BAR
        for s in range(16):
            drums.note(t + s * PPQ // 4, 42 if s % 8 != 6 else 46, PPQ // 8, 70 + 20 * (s % 2 == 0))
        for beat in range(4):
            drums.note(t + beat * PPQ, 36 if beat % 2 == 0 else 38, PPQ // 4, 110)
        if b % 4 == 0:
            drums.note(t, 49, PPQ, 110)
        drums.note(t + 3 * PPQ + PPQ // 2, 45, PPQ // 4, 95)
    parts.append(drums)

    pizz = Part(10, 45, 95, 70, 50)
    for s in range(bars * 8):
        pizz.note(s * PPQ // 2, chord(s // 8)[s % 3] + 24, PPQ // 4, 95)
    parts.append(pizz)

    harp = Part(11, 46, 85, 45, 60)  # glissandi
    for b in range(bars):
        for s in range(12):
            harp.note(b * BAR + 2 * PPQ + s * PPQ // 6, melody_key(s, 60) + 12 * (s // 7), PPQ, 80)
    parts.append(harp)

    sax = Part(12, 65, 95, 75, 45)  # phrases with a pitch bend scoop
    for b in range(bars):
        t = b * BAR
        for q in range(4):
            key = melody_key(b * 4 + q, 60)
            sax.bend(t + q * PPQ, 8192 - 2048)
            sax.bend(t + q * PPQ + PPQ // 8, 8192)
            sax.note(t + q * PPQ, key, PPQ - 30, 95)
    parts.append(sax)

    lead = Part(13, 81, 80, 55, 30, 40)  # synth lead with vibrato by wheel
    for b in range(bars):
        t = b * BAR
        lead.cc(t, 1, 0)
        lead.cc(t + PPQ * 2, 1, 90)
        for h in range(2):
            lead.note(t + h * 2 * PPQ, melody_key(b * 2 + h, 72), 2 * PPQ - 40, 90)
    parts.append(lead)

    pad = Part(14, 89, 80, 35, 80, 60)
    for b in range(0, bars, 4):
        for k in chord(b) + [chord(b)[0] + 24]:
            pad.note(b * BAR, k + 12, min(4 * BAR, end - b * BAR), 80)
    parts.append(pad)

    vibes = Part(15, 11, 85, 95, 60, 20)  # pedalled eighths
    for b in range(bars):
        vibes.cc(b * BAR, 64, 127)
        vibes.cc(b * BAR + BAR - 30, 64, 0)
        for e in range(8):
            vibes.note(b * BAR + e * PPQ // 2, chord(b)[e % 3] + 24, PPQ // 2, 75)
    parts.append(vibes)

    tempo = [(0, 0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))]
    # Let the last notes ring for two beats before the end of the tracks.
    tracks = [track(tempo + [(end + 2 * PPQ, 3, b"\xff\x01\x00")])]
    for p in parts:
        if only is not None and p.ch != only:
            continue
        tracks.append(track(p.events + [(end + 2 * PPQ, 3, b"\xff\x01\x00")]))
    return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), PPQ) + b"".join(tracks)


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    bars = int(sys.argv[2]) if len(sys.argv) >= 3 else 16
    only = int(sys.argv[3]) - 1 if len(sys.argv) == 4 else None
    with open(sys.argv[1], "wb") as f:
        f.write(build(bars, only))


if __name__ == "__main__":
    main()
