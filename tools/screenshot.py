#!/usr/bin/env python3
"""Renders an 80 x 25 text screen to PNG with the VGA font of Debian's console-data.

  screenshot.py DUMP OUT.png        a local screen dump (4000 bytes: character, attribute)
  from screenshot import render_pyte   a caller's pyte screen, from a test script
"""
import gzip
import sys

from PIL import Image

FONT = "/usr/share/consolefonts/default8x16.psf.gz"

# The sixteen colours of a VGA text screen, PC order.
PALETTE = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]

CP437 = (
    "\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
    "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC"
    + "".join(chr(c) for c in range(32, 127)) + "\u2302"
    "\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5"
    "\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192"
    "\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB"
    "\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510"
    "\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567"
    "\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580"
    "\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229"
    "\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0"
)


def load_font(path=FONT):
    """Glyph bitmaps by Unicode character, from a PSF1 font with its Unicode table."""
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        raise ValueError("not a PSF1 font")
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * height: 4 + (i + 1) * height] for i in range(count)]
    table = {}
    if mode & 2:
        pos = 4 + count * height
        for i in range(count):
            while pos + 1 < len(data):
                u = data[pos] | data[pos + 1] << 8
                pos += 2
                if u == 0xFFFF:
                    break
                if u != 0xFFFE:
                    table.setdefault(chr(u), glyphs[i])
    else:
        for i, ch in enumerate(CP437):
            table[ch] = glyphs[i]
    return table, height


def render_cells(cells, out_path, font=None):
    """cells: 25 rows of 80 (unicode character, foreground 0..15, background 0..15)."""
    table, height = font or load_font()
    blank = table.get(" ")
    img = Image.new("RGB", (80 * 8, 25 * height))
    px = img.load()
    for y, row in enumerate(cells):
        for x, (ch, fg, bg) in enumerate(row):
            glyph = table.get(ch) or table.get("?") or blank
            for gy in range(height):
                bits = glyph[gy]
                for gx in range(8):
                    px[x * 8 + gx, y * height + gy] = PALETTE[fg] if bits & (0x80 >> gx) else PALETTE[bg]
    img.save(out_path)


def render_dump(dump_path, out_path):
    data = open(dump_path, "rb").read()
    if len(data) != 4000:
        raise ValueError("a screen dump holds 4000 bytes")
    cells = []
    for y in range(25):
        row = []
        for x in range(80):
            ch, attr = data[(y * 80 + x) * 2], data[(y * 80 + x) * 2 + 1]
            row.append((CP437[ch], attr & 15, (attr >> 4) & 7))
        cells.append(row)
    render_cells(cells, out_path)


ANSI_NAMES = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5,
              "brown": 6, "yellow": 6, "white": 7, "default": None}


def render_pyte(screen, out_path):
    """A caller's pyte.Screen (80 x 25) as the caller's terminal would show it."""
    cells = []
    for y in range(25):
        row = []
        line = screen.buffer[y]
        for x in range(80):
            c = line[x]
            fg = ANSI_NAMES.get(c.fg, None)
            bg = ANSI_NAMES.get(c.bg, None)
            fg = 7 if fg is None else fg
            bg = 0 if bg is None else bg
            if c.bold:
                fg |= 8
            if c.reverse:
                fg, bg = bg, fg
            row.append((c.data or " ", fg, bg & 7))
        cells.append(row)
    render_cells(cells, out_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    render_dump(sys.argv[1], sys.argv[2])
