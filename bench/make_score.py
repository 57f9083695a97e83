#!/usr/bin/env python3
"""Writes a large score for the compile benchmarks and the output checks.

    make_score.py NOTES FINGERS OUT [--written-out] [--controls]

Every finger plays the same kind of bar: plain notes, a staccato, a chord, a
triplet, sixteenths and a tie; the bars of a finger sit in repeat groups
(unless --written-out), so the file stays small while the song is large.
Fingers fill the members one after the other (A0, B0, ... O0, Z0, A1, ...),
each with its own octave and rhythm offset so the fingers' events interleave.
--controls adds member controller changes, gradual ones included.
"""
import sys

MEMBERS = "ABCDEFGHIZJKLMNO"
# 13 notes per bar, a whole note long.
BAR = "c8 d8/ [c e g]4 (c d e)4 e16 f16 g8 &g8 [c e]8 a8"
BAR_NOTES = 13
CONTROLS = " V100 S-10 V90:4"


def finger_name(i):
    return "#%s%d" % (MEMBERS[i % 16], i // 16)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = {a for a in sys.argv[1:] if a.startswith("--")}
    if len(args) != 3:
        sys.exit(__doc__)
    notes, fingers, out = int(args[0]), int(args[1]), args[2]
    written_out = "--written-out" in flags
    controls = "--controls" in flags
    bars = max(1, notes // (BAR_NOTES * fingers))
    lines = []
    for i in range(fingers):
        lines.append("%s x1 o%d v%d" % (finger_name(i), 2 + i % 4, 60 + i % 40))
        if i % 3 == 1:
            lines.append("_16")  # fingers that do not start together
        bar = BAR + (CONTROLS if controls and i % 16 == i // 16 % 16 else "")
        if written_out:
            for b in range(bars):
                lines.append(bar)
        else:
            inner = min(bars, 100)
            outer, rest = divmod(bars, inner)
            if outer:
                lines.append("{ { %s }%d }%d" % (bar, inner, outer))
            if rest:
                lines.append("{ %s }%d" % (bar, rest))
    with open(out, "w", encoding="utf-8-sig", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
