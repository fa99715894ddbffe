#!/usr/bin/env python3
"""Writes the desktop theme's icons of the program into packaging/icons.

The motif is the program's own 32 x 32 icon (ui/resources/kelmaro.png, made by
make_glyphs.py): the Mandelbrot set over the square [-2.15, 0.75] x
[-1.45, 1.45], black inside, each escape band in the 16-colour palette by its
escape step. Here the same bands are computed on a fine grid, each band's
outline is traced into smooth curves (potrace), and the curves are stacked into
one SVG, from which the PNG sizes are rendered (rsvg-convert). The small panel
icons (16, 22 and 24 pixels) are drawn pixel by pixel instead, each pixel in
the colour most of its 8 x 8 samples have, since curves drawn at those sizes
blur into mud.

Needs the Debian packages potrace and librsvg2-bin.
Run from the project root: python3 scripts/make_icons.py
"""
import os
import re
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OUT = os.path.join(ROOT, 'packaging', 'icons')

# The palette and band colours of make_glyphs.py.
PALETTE = {
    'k': (0x00, 0x00, 0x00), 'n': (0x00, 0x00, 0x80), 't': (0x00, 0x80, 0x80),
    'g': (0x00, 0x80, 0x00), 'm': (0x80, 0x00, 0x00), 'p': (0x80, 0x00, 0x80),
    'r': (0xFF, 0x00, 0x00), 'l': (0x00, 0xFF, 0x00), 'y': (0xFF, 0xFF, 0x00),
    'b': (0x00, 0x00, 0xFF), 'f': (0xFF, 0x00, 0xFF), 'a': (0x00, 0xFF, 0xFF),
    'w': (0xFF, 0xFF, 0xFF),
}
BANDS = ['n', 'b', 't', 'a', 'g', 'l', 'y', 'w', 'y', 'r', 'f', 'p', 'm']
STEPS = 60
LEFT, TOP, SIDE = -2.15, -1.45, 2.9

GRID = 512             # samples per side for the traced outlines
LAST_TRACED_BAND = 12  # maroon; the deeper, thinner bands read as one dark fringe
SMALLEST_SPOT = 12     # potrace drops specks of fewer pixels than this
PNG_SIZES = (48, 64, 128, 256)
SAMPLED_SIZES = (16, 22, 24)


def escape_step(c):
    """The step at which |z| first exceeds 2, or STEPS when it never does."""
    z = c
    for k in range(STEPS):
        if abs(z) > 2:
            return k
        z = z * z + c
    return STEPS


def steps(n):
    return [[escape_step(complex(LEFT + SIDE * (x + 0.5) / n, TOP + SIDE * (y + 0.5) / n))
             for x in range(n)] for y in range(n)]


def png(rows):
    h, w = len(rows), len(rows[0])
    raw = b''.join(b'\x00' + b''.join(bytes(PALETTE[c]) for c in row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def colour(step):
    return 'k' if step == STEPS else BANDS[step % len(BANDS)]


def sampled_icon(n, sub):
    """Each pixel takes the colour most of its sub x sub samples have."""
    grid = steps(n * sub)
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            votes = {}
            for dy in range(sub):
                for c in map(colour, grid[y * sub + dy][x * sub:(x + 1) * sub]):
                    votes[c] = votes.get(c, 0) + 1
            row.append(max(votes, key=votes.get))
        rows.append(row)
    return rows


def trace(grid, inside, work):
    """Outline of the cells where inside(step) holds, as SVG path data in grid units x 10."""
    n = len(grid)
    bits = bytearray()
    for row in grid:
        line = 0
        packed = bytearray()
        for x, s in enumerate(row):
            line = (line << 1) | (1 if inside(s) else 0)
            if x % 8 == 7:
                packed.append(line)
                line = 0
        if n % 8:
            packed.append(line << (8 - n % 8))
        bits += packed
    mask = os.path.join(work, 'mask.pbm')
    with open(mask, 'wb') as f:
        f.write(b'P4\n%d %d\n' % (n, n) + bytes(bits))
    svg = subprocess.run(['potrace', '--svg', '--flat', '--turdsize', str(SMALLEST_SPOT),
                          '--alphamax', '1.0', '--opttolerance', '0.2', mask, '-o', '-'],
                         check=True, capture_output=True, text=True).stdout
    paths = re.findall(r'\sd="([^"]*)"', svg)
    return ' '.join(' '.join(p.split()) for p in paths)


def hex_colour(c):
    return '#%02x%02x%02x' % PALETTE[c]


def scalable_icon(work):
    grid = steps(GRID)
    layers = []
    for band in range(1, LAST_TRACED_BAND + 1):
        data = trace(grid, lambda s, band=band: s >= band, work)
        if data:
            layers.append((BANDS[band % len(BANDS)], data))
    layers.append(('k', trace(grid, lambda s: s == STEPS, work)))
    # potrace writes y upwards in tenths of a cell.
    body = '\n'.join('    <path fill="%s" d="%s"/>' % (hex_colour(c), d) for c, d in layers)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 %d %d">\n'
            '  <title>Kelmaro</title>\n'
            '  <rect width="%d" height="%d" fill="%s"/>\n'
            '  <g transform="translate(0,%d) scale(0.1,-0.1)">\n%s\n  </g>\n</svg>\n'
            % (GRID, GRID, GRID, GRID, hex_colour(BANDS[0]), GRID, body))


def main():
    os.makedirs(OUT, exist_ok=True)
    for size in SAMPLED_SIZES:
        with open(os.path.join(OUT, 'kelmaro-%d.png' % size), 'wb') as f:
            f.write(png(sampled_icon(size, 8)))
    svg_path = os.path.join(OUT, 'kelmaro.svg')
    with tempfile.TemporaryDirectory() as work:
        svg = scalable_icon(work)
    with open(svg_path, 'w') as f:
        f.write(svg)
    for size in PNG_SIZES:
        subprocess.run(['rsvg-convert', '--width', str(size), '--height', str(size), '--format', 'png',
                        '--output', os.path.join(OUT, 'kelmaro-%d.png' % size), svg_path], check=True)


if __name__ == '__main__':
    main()
