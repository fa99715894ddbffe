#!/usr/bin/env python3
"""Writes the tool-bar glyphs and the program icon into ui/resources.

Each glyph is a 32 x 16 XPM of the 16 classic colours holding two 16 x 16
images side by side: the normal image and the disabled one (embossed grey,
made here from the normal one). Olive marks transparent pixels; the bottom-left
pixel is always olive. The icon is a small Mandelbrot set, 32 x 32, in the same
16 colours, written as PNG (for the window and the desktop's menu).

Run from the project root: python3 scripts/make_glyphs.py
"""
import math
import os
import struct
import zlib

PALETTE = {
    'k': (0x00, 0x00, 0x00), 'm': (0x80, 0x00, 0x00), 'g': (0x00, 0x80, 0x00),
    'o': (0x80, 0x80, 0x00), 'n': (0x00, 0x00, 0x80), 'p': (0x80, 0x00, 0x80),
    't': (0x00, 0x80, 0x80), 's': (0xC0, 0xC0, 0xC0), 'd': (0x80, 0x80, 0x80),
    'r': (0xFF, 0x00, 0x00), 'l': (0x00, 0xFF, 0x00), 'y': (0xFF, 0xFF, 0x00),
    'b': (0x00, 0x00, 0xFF), 'f': (0xFF, 0x00, 0xFF), 'a': (0x00, 0xFF, 0xFF),
    'w': (0xFF, 0xFF, 0xFF),
}
TRANSPARENT = 'o'


def canvas(w=16, h=16):
    return [[TRANSPARENT] * w for _ in range(h)]


def put(img, x, y, c):
    if 0 <= y < len(img) and 0 <= x < len(img[0]):
        img[y][x] = c


def pattern(img, rows, x0=0, y0=0):
    """Overlays text rows; '.' leaves the pixel as it is."""
    for dy, row in enumerate(rows):
        for dx, c in enumerate(row):
            if c != '.':
                put(img, x0 + dx, y0 + dy, c)


def question_glyph():
    img = canvas()
    for y in range(16):
        for x in range(16):
            r = math.hypot(x - 7.5, y - 7.5)
            if r <= 6.6:
                img[y][x] = 'y'
            elif r <= 7.6:
                img[y][x] = 'm'
    pattern(img, [
        '....rrrr....',
        '...rrrrrr...',
        '...rr..rr...',
        '.......rr...',
        '......rr....',
        '.....rr.....',
        '.....rr.....',
        '............',
        '.....rr.....',
        '.....rr.....',
    ], 2, 3)
    return img


def open_glyph():
    img = canvas()
    pattern(img, [
        'y......yy......y',
        '.y.....yy.....y.',
        '..y..........y..',
        '....kkkkkkk.....',
        '....kwwwwwkk....',
        '....kwkkkwwwk...',
        '....kwwwwwwwk...',
        'yyy.kwkkkkkwk.yy',
        '....kwwwwwwwk...',
        '....kwkkkkkwk...',
        '....kwwwwwwwk...',
        '....kwkkkkwwk...',
        '..y.kwwwwwwwk.y.',
        '.y..kkkkkkkkk..y',
        'y......yy.......',
        'o......yy.......',
    ])
    return img


def save_glyph():
    img = canvas()
    pattern(img, [
        'kkkkkk...rr.....',
        'kwwwwk...rr.....',
        'kwkkwk...rr.....',
        'kwwwwk...rr.....',
        'kwkkwk...rr.....',
        'kwwwwk.rrrrrr...',
        'kkkkkk..rrrr....',
        '.........rr.....',
        '..kkkkkkkkkkkk..',
        '..knnwwwwwwwwnk.',
        '..knnwkkkkkkwnk.',
        '..knnwwwwwwwwnk.',
        '..knnnnnnnnnnnk.',
        '..knnnssssssnnk.',
        '..knnnsnnsssnnk.',
        'o.kkkkkkkkkkkkk.',
    ])
    return img


def door_glyph():
    img = canvas()
    pattern(img, [
        '..kk............',
        '..kmk...........',
        '..kmmkkkkkkkkkk.',
        '..kmmmkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmymkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmmmkyyyyyyyk.',
        '..kmmkkyyyyyyyk.',
        '..kmkkkkkkkkkkk.',
        '..kk............',
        'o...............',
    ])
    return img


def luminance(c):
    r, g, b = PALETTE[c]
    return 0.299 * r + 0.587 * g + 0.114 * b


def disabled(img):
    """Classic embossed look: dark pixels become grey with a white shadow."""
    out = canvas(len(img[0]), len(img))
    marked = [(x, y) for y, row in enumerate(img) for x, c in enumerate(row)
              if c != TRANSPARENT and luminance(c) < 192]
    for x, y in marked:
        put(out, x + 1, y + 1, 'w')
    for x, y in marked:
        put(out, x, y, 'd')
    out[-1][0] = TRANSPARENT
    return out


def side_by_side(a, b):
    return [ra + rb for ra, rb in zip(a, b)]


def xpm(name, img):
    used = sorted({c for row in img for c in row})
    lines = ['/* XPM */', 'static const char* %s[] = {' % name,
             '"%d %d %d 1",' % (len(img[0]), len(img), len(used))]
    for c in used:
        lines.append('"%s c #%02X%02X%02X",' % ((c,) + PALETTE[c]))
    lines += ['"%s",' % ''.join(row) for row in img]
    lines[-1] = lines[-1].rstrip(',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


def png(img):
    h, w = len(img), len(img[0])
    raw = b''.join(b'\x00' + b''.join(bytes(PALETTE[c]) for c in row) for row in img)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def icon():
    colours = ['n', 'b', 't', 'a', 'g', 'l', 'y', 'w', 'y', 'r', 'f', 'p', 'm']
    img = [['k'] * 32 for _ in range(32)]
    for py in range(32):
        for px in range(32):
            c = complex(-2.15 + 2.9 * (px + 0.5) / 32, -1.45 + 2.9 * (py + 0.5) / 32)
            z = c
            for k in range(60):
                if abs(z) > 2:
                    img[py][px] = colours[k % len(colours)]
                    break
                z = z * z + c
    return img


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ui', 'resources')
    glyphs = {'glyph_info': question_glyph(), 'glyph_open': open_glyph(),
              'glyph_save': save_glyph(), 'glyph_exit': door_glyph()}
    for name, img in glyphs.items():
        assert img[-1][0] == TRANSPARENT and len(img) == 16 and all(len(r) == 16 for r in img), name
        with open(os.path.join(out, name + '.xpm'), 'w') as f:
            f.write(xpm(name, side_by_side(img, disabled(img))))
    with open(os.path.join(out, 'kelmaro.png'), 'wb') as f:
        f.write(png(icon()))


if __name__ == '__main__':
    main()
