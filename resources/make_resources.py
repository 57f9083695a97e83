#!/usr/bin/env python3
"""Draws the program's small bitmaps, cursors and its click sound.

Everything is drawn here from simple shapes, so the files can be made again
at any time: python3 resources/make_resources.py (writes into resources/art).

  bitmap 20, 21   menu marks of album entries: unchecked, checked (13 x 13)
  bitmap 22       score monitor glyphs: clefs, ottava labels, accidental
                  arrows (40 x 172, 16 colours, pure red is transparent)
  cursors 100-110 score monitor and colour map pointers (32 x 32)
  wave 11         the sound of the version item
"""
import math
import os
import struct
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "art")

# --- a small raster -----------------------------------------------------------


class Canvas:
    def __init__(self, width, height, fill=0):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, v):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = v

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < self.w and 0 <= y < self.h else None

    def shape(self, inside, v, box=None):
        """Sets every pixel whose centre satisfies inside(x, y)."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                if inside(x + 0.5, y + 0.5):
                    self.px[y][x] = v

    def polygon(self, points, v, box=None):
        self.shape(lambda x, y: inside_polygon(points, x, y), v, box)

    def line(self, a, b, width, v, box=None):
        self.shape(lambda x, y: segment_distance(a, b, x, y) <= width / 2, v, box)

    def disc(self, cx, cy, r, v, box=None):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, v, box)

    def ring(self, cx, cy, r, width, v, box=None):
        self.shape(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2, v, box)

    def curve(self, points, width, v, box=None):
        for a, b in zip(points, points[1:]):
            self.line(a, b, width, v, box)

    def outline(self, colour, around, background):
        """Gives every `around` pixel a 1-pixel border of `colour` over the background."""
        edge = []
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y][x] != background:
                    continue
                if any(self.get(x + dx, y + dy) == around for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    edge.append((x, y))
        for x, y in edge:
            self.px[y][x] = colour


def inside_polygon(points, x, y):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def segment_distance(a, b, x, y):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0, min(1, ((x - ax) * dx + (y - ay) * dy) / length))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def arc(cx, cy, rx, ry, start, end, steps=40):
    """Points of an elliptic arc, angles in degrees, y down."""
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


def star(cx, cy, outer, inner):
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = math.radians(-90 + 36 * i)
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


# --- file formats -------------------------------------------------------------


def bmp(canvas, palette, bits):
    """A bottom-up BMP with a palette of (r, g, b)."""
    row = ((canvas.w * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(canvas.h - 1, -1, -1):
        line = bytearray(row)
        for x in range(canvas.w):
            v = canvas.px[y][x]
            if bits == 1:
                line[x // 8] |= (v & 1) << (7 - x % 8)
            else:
                line[x // 2] |= (v & 15) << (4 if x % 2 == 0 else 0)
        data += line
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, bits, 0, len(data), 2835, 2835, len(palette), 0)
    offset = 14 + len(info) + len(colours)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + info + colours + bytes(data)


TRANSPARENT, BLACK, WHITE = 0, 1, 2


def cur(canvas, hotspot):
    """A 32 x 32 monochrome cursor: black shapes with white borders."""
    w, h = canvas.w, canvas.h
    xor, mask = bytearray(), bytearray()
    for y in range(h - 1, -1, -1):
        xline, mline = bytearray(w // 8), bytearray(w // 8)
        for x in range(w):
            v = canvas.px[y][x]
            if v == WHITE:
                xline[x // 8] |= 0x80 >> (x % 8)
            if v == TRANSPARENT:
                mline[x // 8] |= 0x80 >> (x % 8)
        xor += xline
        mask += mline
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 0)
    image = info + struct.pack("<BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0) + bytes(xor) + bytes(mask)
    entry = struct.pack("<BBBBHHII", w, h, 2, 0, hotspot[0], hotspot[1], len(image), 22)
    return struct.pack("<HHH", 0, 2, 1) + entry + image


def wav(samples, rate):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(s)))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", len(data)) + data)


# --- bitmaps 20 and 21 --------------------------------------------------------


def menu_mark(checked):
    # 1 bit: 0 black (the mark), 1 white
    c = Canvas(13, 13, 1)
    for i in range(2, 11):
        for x, y in ((i, 2), (i, 10), (2, i), (10, i)):
            c.set(x, y, 0)
    if checked:
        c.curve([(4.5, 6.5), (6, 8.5), (9, 4)], 1.6, 0)
    return bmp(c, [(0, 0, 0), (255, 255, 255)], 1)


# --- bitmap 22 ----------------------------------------------------------------

GLYPH_PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
                 (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
                 (255, 0, 255), (0, 255, 255), (255, 255, 255)]
G_BLACK, G_GREY, G_PALE, G_RED, G_WHITE = 0, 8, 7, 9, 15

# 3 x 5 digits and letters for the ottava labels.
TINY = {
    "8": ["###", "#.#", "###", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "5": ["###", "#..", "###", "..#", "###"],
    "v": ["...", "#.#", "#.#", "#.#", ".#."],
    "a": ["...", "##.", "..#", "###", "###"],
    "m": ["...", "##.", "###", "#.#", "#.#"],
}


def tiny_text(c, text, x, y, colour, scale=1):
    for ch in text:
        for row, bits in enumerate(TINY[ch]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    for sy in range(scale):
                        for sx in range(scale):
                            c.set(x + col * scale + sx, y + row * scale + sy, colour)
        x += (len(TINY[ch][0]) + 1) * scale


def monitor_glyphs():
    c = Canvas(40, 172, G_WHITE)
    # Treble clef, staff lines 8 pixels apart from y 10 (G line at y 34).
    treble = (8, 0, 36, 52)
    c.line((22, 3), (21, 48), 2.2, G_BLACK, treble)
    c.curve(arc(24, 10, 5, 8, 180, 360 + 100), 2.0, G_BLACK, treble)
    c.curve([(27, 17), (14, 30)], 2.2, G_BLACK, treble)
    c.curve(arc(22, 34, 9, 9, 150, 400), 2.4, G_BLACK, treble)
    c.curve(arc(22, 34, 4, 4, 40, 300), 1.8, G_BLACK, treble)
    c.curve(arc(17, 46, 4, 4, -10, 180), 1.8, G_BLACK, treble)
    c.disc(15.5, 46.5, 2.5, G_BLACK, treble)
    # Bass clef below it, F line at y 70.
    bass = (8, 54, 36, 104)
    c.disc(14.5, 68.5, 3.2, G_BLACK, bass)
    c.curve(arc(19, 70, 7, 7, 200, 360), 2.4, G_BLACK, bass)
    c.curve([(26, 70), (25, 78), (19, 86), (11, 92)], 2.4, G_BLACK, bass)
    c.disc(31.5, 66.5, 1.8, G_BLACK, bass)
    c.disc(31.5, 74.5, 1.8, G_BLACK, bass)
    # C clef: a thick and a thin bar, two curls meeting at the middle line.
    alto = (8, 104, 36, 142)
    c.line((12, 106), (12, 140), 3.6, G_BLACK, alto)
    c.line((17, 106), (17, 140), 1.4, G_BLACK, alto)
    c.curve([(18, 123)] + arc(25, 114, 6, 8, 90, -200), 2.2, G_BLACK, alto)
    c.curve([(18, 123)] + arc(25, 132, 6, 8, 270, 560), 2.2, G_BLACK, alto)
    # Ottava labels: a pale 8va (no shift), 8va and 15ma.
    tiny_text(c, "8va", 4, 144, G_PALE, 1)
    tiny_text(c, "8va", 4, 154, G_BLACK, 1)
    tiny_text(c, "15ma", 2, 164, G_BLACK, 1)
    # Accidental arrows, columns 0..6, on the transparent colour.
    for y in range(0, 43):
        for x in range(0, 7):
            c.set(x, y, G_RED)

    def arrow(top, bottom, up, heads):
        c.line((3.5, top + 1.5), (3.5, bottom - 1.5), 1.0, G_BLACK, (0, top, 7, bottom))
        for h in range(heads):
            if up:
                tip = top + 1.5 + 4 * h
                c.curve([(1, tip + 2.5), (3.5, tip), (6, tip + 2.5)], 1.0, G_BLACK, (0, top, 7, bottom))
            else:
                tip = bottom - 1.5 - 4 * h
                c.curve([(1, tip - 2.5), (3.5, tip), (6, tip - 2.5)], 1.0, G_BLACK, (0, top, 7, bottom))

    arrow(0, 8, True, 1)
    arrow(8, 16, False, 1)
    arrow(16, 29, True, 2)
    arrow(29, 42, False, 2)
    # White borders keep the arrows readable on coloured note bars.
    sub = Canvas(7, 43)
    sub.px = [row[0:7] for row in c.px[0:43]]
    sub.outline(G_WHITE, G_BLACK, G_RED)
    for y in range(43):
        c.px[y][0:7] = sub.px[y]
    return bmp(c, GLYPH_PALETTE, 4)


# --- cursors 100..110 ---------------------------------------------------------


def cursor(draw, hotspot=(16, 16)):
    c = Canvas(32, 32, TRANSPARENT)
    draw(c)
    c.outline(WHITE, BLACK, TRANSPARENT)
    return cur(c, hotspot)


def hollow(shape):
    def draw(c):
        shape(c, BLACK)
        inner = Canvas(32, 32, TRANSPARENT)
        shape(inner, BLACK, shrink=2.2)
        for y in range(32):
            for x in range(32):
                if inner.px[y][x] == BLACK:
                    c.px[y][x] = WHITE
    return draw


def star_shape(c, v, shrink=0.0):
    c.polygon(star(16, 17, 14 - shrink * 1.9, 6 - shrink * 0.8), v)


def circle_shape(c, v, shrink=0.0):
    c.disc(16, 16, 9 - shrink, v)


def up_down(c):
    c.line((16, 4), (16, 28), 2.5, BLACK)
    c.polygon([(16, 1), (22, 9), (10, 9)], BLACK)
    c.polygon([(16, 31), (22, 23), (10, 23)], BLACK)


def chevrons(up):
    def draw(c):
        for k in (0, 8):
            y = 10 + k if up else 22 - k
            d = 7 if up else -7
            c.curve([(7, y + d), (16, y), (25, y + d)], 3.0, BLACK)
    return draw


def diamond(c):
    c.polygon([(16, 3), (28, 16), (16, 29), (4, 16)], BLACK)


def bar_arrows(c):
    c.line((16, 4), (16, 28), 2.5, BLACK)
    c.line((3, 16), (29, 16), 2.0, BLACK)
    c.polygon([(1, 16), (8, 10), (8, 22)], BLACK)
    c.polygon([(31, 16), (24, 10), (24, 22)], BLACK)


def four_way(c):
    c.line((16, 3), (16, 29), 2.0, BLACK)
    c.line((3, 16), (29, 16), 2.0, BLACK)
    for tip, a, b in (((16, 1), (11, 7), (21, 7)), ((16, 31), (11, 25), (21, 25)),
                      ((1, 16), (7, 11), (7, 21)), ((31, 16), (25, 11), (25, 21))):
        c.polygon([tip, a, b], BLACK)


def magnifier(c):
    c.ring(12, 12, 7.5, 2.6, BLACK)
    c.line((17.5, 17.5), (28, 28), 4.0, BLACK)


CURSORS = {
    100: (hollow(star_shape), (16, 16)),
    101: (lambda c: star_shape(c, BLACK), (16, 16)),
    102: (up_down, (16, 16)),
    103: (chevrons(True), (16, 10)),
    104: (chevrons(False), (16, 22)),
    105: (diamond, (16, 16)),
    106: (bar_arrows, (16, 16)),
    107: (four_way, (16, 16)),
    108: (magnifier, (12, 12)),
    109: (hollow(circle_shape), (16, 16)),
    110: (lambda c: circle_shape(c, BLACK), (16, 16)),
}


# --- wave 11 ------------------------------------------------------------------


def click_sound():
    rate = 22050
    out = []
    for i in range(int(rate * 0.25)):
        t = i / rate
        tone = 0.6 * math.sin(2 * math.pi * 1318.5 * t) + 0.3 * math.sin(2 * math.pi * 1975.5 * t)
        if t > 0.08:
            tone += 0.5 * math.sin(2 * math.pi * 1760 * t) * math.exp(-(t - 0.08) * 25)
        out.append(12000 * tone * math.exp(-t * 14) * min(1, i / 40))
    return wav(out, rate)


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        "menu_unchecked.bmp": menu_mark(False),
        "menu_checked.bmp": menu_mark(True),
        "monitor_glyphs.bmp": monitor_glyphs(),
        "click.wav": click_sound(),
    }
    for number, (draw, hotspot) in CURSORS.items():
        files["cursor_%d.cur" % number] = cursor(draw, hotspot)
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote %d files to %s" % (len(files), OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
