#!/usr/bin/env python3
"""Draws the program's images and writes them as XPM text next to this script, plus the
desktop icon as PNG (packaging/velkaro.png). Standard library only; run it again after
changing a drawing and commit what it writes.

Navigator images: the normal image (left) and its disabled, grey and embossed form (right)
side by side, 14 x 13 pixels each (10 x 13 for Prior and Next). Their background, and with it
the bottom-left pixel, is the key colour KEY, which the program makes transparent.
Indicator images: 6 x 11, black on the key colour.
MAINICON: 32 x 32, at most 16 colours plus a transparent background.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGING = os.path.join(HERE, "..", "..", "packaging")

KEY = "#FF00FF"
BLACK, WHITE, GREY = "#000000", "#FFFFFF", "#808080"
GREEN, MAROON, NAVY = "#008000", "#800000", "#000080"

# Glyphs: "." is background, every other letter a colour of GLYPH_COLOURS.
GLYPH_COLOURS = {"#": BLACK, "g": GREEN, "r": MAROON, "b": NAVY}

NAVIGATOR = {
    "DBN_FIRST": [
        "..............",
        "..............",
        "...##.....#...",
        "...##....##...",
        "...##...###...",
        "...##..####...",
        "...##.#####...",
        "...##..####...",
        "...##...###...",
        "...##....##...",
        "...##.....#...",
        "..............",
        "..............",
    ],
    "DBN_PRIOR": [
        "..........",
        "..........",
        "......#...",
        ".....##...",
        "....###...",
        "...####...",
        "..#####...",
        "...####...",
        "....###...",
        ".....##...",
        "......#...",
        "..........",
        "..........",
    ],
    "DBN_INSERT": [
        "..............",
        "..............",
        "......##......",
        "......##......",
        "......##......",
        "..##########..",
        "..##########..",
        "......##......",
        "......##......",
        "......##......",
        "..............",
        "..............",
        "..............",
    ],
    "DBN_DELETE": [
        "..............",
        "..............",
        "..............",
        "..............",
        "..............",
        "..##########..",
        "..##########..",
        "..............",
        "..............",
        "..............",
        "..............",
        "..............",
        "..............",
    ],
    "DBN_EDIT": [
        "..............",
        "..............",
        "..............",
        "......##......",
        ".....####.....",
        "....######....",
        "...########...",
        "..##########..",
        ".############.",
        "..............",
        "..............",
        "..............",
        "..............",
    ],
    "DBN_POST": [
        "..............",
        "..............",
        "...........g..",
        "..........gg..",
        ".........ggg..",
        "..g.....ggg...",
        "..gg...ggg....",
        "..ggg.ggg.....",
        "...ggggg......",
        "....ggg.......",
        ".....g........",
        "..............",
        "..............",
    ],
    "DBN_CANCEL": [
        "..............",
        "..............",
        "..rr......rr..",
        "...rr....rr...",
        "....rr..rr....",
        ".....rrrr.....",
        "......rr......",
        ".....rrrr.....",
        "....rr..rr....",
        "...rr....rr...",
        "..rr......rr..",
        "..............",
        "..............",
    ],
    "DBN_REFRESH": [
        "..............",
        ".....bbbb.....",
        "...bb....bb.b.",
        "..b.......bbb.",
        "..b......bbbb.",
        ".b............",
        ".b............",
        ".b..........b.",
        "..b........b..",
        "..b........b..",
        "...bb....bb...",
        ".....bbbb.....",
        "..............",
    ],
}
# Next and Last are Prior and First mirrored.
NAVIGATOR["DBN_NEXT"] = [row[::-1] for row in NAVIGATOR["DBN_PRIOR"]]
NAVIGATOR["DBN_LAST"] = [row[::-1] for row in NAVIGATOR["DBN_FIRST"]]

INDICATORS = {
    "DBGARROW": [  # the current row while browsing
        "......",
        "#.....",
        "##....",
        "###...",
        "####..",
        "#####.",
        "####..",
        "###...",
        "##....",
        "#.....",
        "......",
    ],
    "DBEDIT": [  # the current record is being edited: an I-beam
        "......",
        "##.##.",
        "..#...",
        "..#...",
        "..#...",
        "..#...",
        "..#...",
        "..#...",
        "..#...",
        "##.##.",
        "......",
    ],
    "DBINSERT": [  # a new record is being inserted: an asterisk
        "......",
        "......",
        "..#...",
        "#.#.#.",
        ".###..",
        "#####.",
        ".###..",
        "#.#.#.",
        "..#...",
        "......",
        "......",
    ],
}


def glyph_pixels(rows):
    """Rows of glyph letters to rows of colours (None for the background)."""
    return [[None if c == "." else GLYPH_COLOURS[c] for c in row] for row in rows]


def disabled(pixels):
    """The disabled look: the shape in grey over a white copy moved one pixel right and down."""
    h, w = len(pixels), len(pixels[0])
    out = [[None] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if pixels[y][x] is not None and x + 1 < w and y + 1 < h:
                out[y + 1][x + 1] = WHITE
    for y in range(h):
        for x in range(w):
            if pixels[y][x] is not None:
                out[y][x] = GREY
    return out


def side_by_side(left, right):
    return [a + b for a, b in zip(left, right)]


def with_key(pixels):
    return [[KEY if p is None else p for p in row] for row in pixels]


def draw_main_icon():
    """A warehouse: a maroon roof over silver walls, boxes stacked in its open door."""
    w = h = 32
    img = [[None] * w for _ in range(h)]

    def put(x, y, c):
        if 0 <= x < w and 0 <= y < h:
            img[y][x] = c

    def rect(x0, y0, x1, y1, fill, outline=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                put(x, y, outline if (edge and outline) else fill)

    # Roof: a triangle from the ridge at row 2 down to the eaves at row 12.
    for y in range(2, 13):
        half = 1 + (y - 2) * 3 // 2
        left, right = 15 - half, 16 + half
        for x in range(left, right + 1):
            put(x, y, MAROON)
        put(left, y, BLACK)
        put(right, y, BLACK)
        if left + 1 <= right - 1 and y > 3:
            put(left + 1, y, "#FF0000")  # the lit slope
    for x in range(0, 32):
        if img[12][x] is not None:
            put(x, 12, BLACK)
    # Walls with a shaded right side.
    rect(3, 13, 28, 29, "#C0C0C0", BLACK)
    for y in range(14, 29):
        put(27, y, GREY)
    # Open door, dark inside.
    rect(8, 16, 23, 29, GREY, BLACK)

    def box(x0, y0, x1, y1):
        rect(x0, y0, x1, y1, "#FFFF00", BLACK)
        for y in range(y0 + 1, y1):
            put(x1 - 1, y, "#808000")  # shade
        for x in range(x0 + 1, x1):
            put(x, y1 - 1, "#808000")
        mid = (x0 + x1) // 2
        for y in range(y0 + 1, y1 - 1):
            put(mid, y, "#808000")  # tape
        put(x0 + 1, y0 + 1, WHITE)

    box(9, 23, 15, 29)
    box(16, 23, 22, 29)
    box(12, 17, 19, 23)
    # Ground.
    for x in range(1, 31):
        put(x, 30, GREY)
    return img


def write_xpm(name, pixels, path):
    colours = []
    for row in pixels:
        for p in row:
            if p not in colours:
                colours.append(p)
    symbols = "abcdefghijklmnopqrstuvwxyz"
    if len(colours) > len(symbols):
        raise SystemExit(f"{name}: too many colours")
    code = {c: symbols[i] for i, c in enumerate(colours)}
    h, w = len(pixels), len(pixels[0])
    lines = ["/* XPM */", f"static const char* const {name.lower()}_xpm[] = {{",
             f'"{w} {h} {len(colours)} 1",']
    for c in colours:
        lines.append(f'"{code[c]} c {"None" if c is None else c}",')
    for i, row in enumerate(pixels):
        lines.append('"' + "".join(code[p] for p in row) + '"' + ("," if i + 1 < h else ""))
    lines.append("};")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def write_png(pixels, path):
    h, w = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for p in row:
            if p is None:
                raw += b"\0\0\0\0"
            else:
                raw += bytes.fromhex(p[1:]) + b"\xff"

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    for name, rows in NAVIGATOR.items():
        normal = glyph_pixels(rows)
        pair = with_key(side_by_side(normal, disabled(normal)))
        assert pair[-1][0] == KEY, name
        write_xpm(name, pair, os.path.join(HERE, name.lower() + ".xpm"))
    for name, rows in INDICATORS.items():
        pixels = with_key(glyph_pixels(rows))
        assert len(pixels) == 11 and len(pixels[0]) == 6 and pixels[-1][0] == KEY, name
        write_xpm(name, pixels, os.path.join(HERE, name.lower() + ".xpm"))
    icon = draw_main_icon()
    opaque = {p for row in icon for p in row if p is not None}
    assert len(opaque) <= 16, len(opaque)
    write_xpm("MAINICON", icon, os.path.join(HERE, "mainicon.xpm"))
    os.makedirs(PACKAGING, exist_ok=True)
    write_png(icon, os.path.join(PACKAGING, "velkaro.png"))


if __name__ == "__main__":
    main()
