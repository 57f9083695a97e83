#!/usr/bin/env python3
"""Writes an ABC tune that matches a make_score.py score, for abc2midi.

    make_abc.py NOTES VOICES OUT

The same shape as make_score.py's score: VOICES voices, each with its own
octave, every third voice one sixteenth late, and every bar the same kind of
bar (plain notes, a staccato, a chord, a triplet, sixteenths, a tie, a
two-note chord), 14 note-ons a bar. ABC repeats only play twice, so the bars
of a voice sit in |: ... :| sections of up to 100 bars, each played twice;
a remainder is written out. A voice gets as many bars as the score's finger.
"""
import sys

# L:1/16, 16 sixteenths a bar; 14 note-ons: C, D, C E G, (3 C D E, E F,
# G tied on, C E, A.
BAR = "C2 .D2 [CEG]2 (3CDE E F G- G [CE]2 A2"
# make_score.py's count of a bar, so both files get the same number of bars.
BAR_NOTES = 13


def bar_text(octave):
    """The bar in one of four octaves, as make_score.py's o2..o5."""
    out = []
    for ch in BAR:
        if ch in "CDEFGAB":
            # C,, is two octaves under middle C, c one above it.
            out.append(ch.lower() if octave == 3 else ch + "," * (2 - octave))
        else:
            out.append(ch)
    return "".join(out)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    notes, voices, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if not 1 <= voices <= 16:
        sys.exit("make_abc.py: 1 to 16 voices (one MIDI channel each)")
    bars = max(1, notes // (BAR_NOTES * voices))
    lines = ["X:1", "T:bench", "M:4/4", "L:1/16", "Q:1/4=120"]
    for v in range(voices):
        lines.append("V:%d" % (v + 1))
    lines.append("K:C")
    for v in range(voices):
        lines.append("V:%d" % (v + 1))
        # Voice 10 would land on the drum channel otherwise.
        lines.append("%%%%MIDI channel %d" % (v + 1))
        bar = bar_text(v % 4)
        body = []
        if v % 3 == 1:
            # A sixteenth late, as make_score.py's "_16", so the voices'
            # notes interleave.
            body.append("z ")
        left = bars
        while left >= 2:
            section = min(left // 2, 100)
            body.append("|: " + " | ".join([bar] * section) + " :|")
            left -= 2 * section
        if left:
            body.append("| " + bar + " |")
        text = "\n".join(body)
        lines.append(text)
    with open(out, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
