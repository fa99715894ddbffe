#!/usr/bin/env python3
"""Peak memory and time of the picture readers on hostile files.

Makes one crafted file per fault (huge claimed sizes, huge chunks and
extension blocks, huge frame and scan counts, large bitmaps in metafiles)
and runs, for each, kelmaro-convert (load, draw, write a 24-bit BMP) and the
window bench picture_load_uibench (the open dialog's preview, then "Bild
laden" and a paint of the main window) under /usr/bin/time -v. Prints a table
of outcome, peak resident memory and wall time. Run by hand, never from ctest:

    scripts/reader_costs.py [--build build/test] [--convert PATH] [--window PATH]
                            [--work DIR] [--no-window] [name ...]

Names select files by substring. The files are written to --work (default a
temporary folder) and kept there when --work is given.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


# ---------------------------------------------------------------- BMP


def bmp(width, height, bits, compression=0, colors_used=0, table=b"", pixels=b"", image_size=0):
    info = (
        le32(40) + le32(width) + le32(height) + le16(1) + le16(bits) + le32(compression)
        + le32(image_size) + le32(0) + le32(0) + le32(colors_used) + le32(0)
    )
    offset = 14 + len(info) + len(table)
    body = info + table + pixels
    return b"BM" + le32(14 + len(body)) + le32(0) + le32(offset) + body


def bmp_large_24bit_short():
    # 16,000 x 16,000 at 24 bits (768 MB of pixels) with 970 bytes of them.
    return bmp(16000, 16000, 24, pixels=bytes((i * 7) & 0xFF for i in range(970)))


def bmp_large_rle8_short():
    # Run-length data for 16,000 x 16,000: a few runs, then the end code.
    runs = b"".join(bytes([255, i]) for i in range(8)) + b"\x00\x01"
    return bmp(16000, 16000, 8, compression=1, colors_used=2, table=b"\x00\x00\xff\x00\xff\xff\xff\x00", pixels=runs)


def bmp_colors_used_huge():
    # Colours used 0xFF000006: the file ends inside the colour table it claims.
    return bmp(6, 6, 8, colors_used=0xFF000006, table=b"\x10\x20\x30\x00" * 6, pixels=bytes(48))


def bmp_beyond_bound():
    return bmp(40000, 40000, 24, pixels=bytes(64))


# ---------------------------------------------------------------- PNG and ICO


def png_chunk(kind, data, length=None):
    n = len(data) if length is None else length
    return struct.pack(">I", n) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, body_chunks, color_type=6):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + b"".join(body_chunks) + png_chunk(b"IEND", b"")


def ico(images):
    out = le16(0) + le16(1) + le16(len(images))
    offset = 6 + 16 * len(images)
    for image, width, bits in images:
        w = width if width < 256 else 0
        out += bytes([w, w, 0, 0]) + le16(1) + le16(bits) + le32(len(image)) + le32(offset)
        offset += len(image)
    return out + b"".join(image for image, _, _ in images)


def icon_png_huge_chunk():
    with open(os.path.join(ROOT, "tests", "pictures", "fixtures", "icon_png_huge_chunk.ico"), "rb") as f:
        return f.read()


def icon_png_large_short():
    # 16,384 x 16,384 RGBA claimed; the pixel data ends after a few rows.
    rows = zlib.compress(b"\x00" + b"\x40\x80\xc0\xff" * 16384 * 2, 9)
    return ico([(png(16384, 16384, [png_chunk(b"IDAT", rows)]), 256, 32)])


def icon_png_text_bomb():
    # A compressed text chunk that inflates to 64 MiB, in a 4 x 4 picture.
    text = b"Comment\x00\x00" + zlib.compress(b"\x00" * (64 << 20), 9)
    pixels = zlib.compress(b"".join(b"\x00" + b"\x20\x40\x60\xff" * 4 for _ in range(4)))
    return ico([(png(4, 4, [png_chunk(b"zTXt", text), png_chunk(b"IDAT", pixels)]), 4, 32)])


def icon_dib_large_without_bits():
    header = le32(40) + le32(32768) + le32(2 * 8192) + le16(1) + le16(32) + le32(0) * 6
    return ico([(header, 0, 32)])


# ---------------------------------------------------------------- GIF


def gif(width, height, frames, global_table=True):
    out = b"GIF89a" + le16(width) + le16(height) + bytes([0xF1 if global_table else 0x00, 0, 0])
    if global_table:
        out += b"\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff"
    return out + b"".join(frames) + b"\x3b"


def gif_frame(left, top, width, height, lzw=b"", disposal=0):
    control = b"\x21\xf9\x04" + bytes([disposal << 2, 2, 0, 0]) + b"\x00"
    data = b"\x02" + (bytes([len(lzw)]) + lzw if lzw else b"") + b"\x00"
    return control + b"\x2c" + le16(left) + le16(top) + le16(width) + le16(height) + b"\x00" + data


def lzw_plain(indices):
    """LZW data (minimum code size 2) for `indices` (0..3), without compression:
    a clear code before every two pixels keeps the codes 3 bits wide."""
    codes = []
    for i in range(0, len(indices), 2):
        codes += [4] + list(indices[i:i + 2])
    codes.append(5)
    value = bits = 0
    out = bytearray()
    for code in codes:
        value |= code << bits
        bits += 3
        while bits >= 8:
            out.append(value & 0xFF)
            value >>= 8
            bits -= 8
    if bits:
        out.append(value & 0xFF)
    return bytes(out)


SHORT_LZW = lzw_plain([1, 2] * 8)


def gif_large_frame_short():
    # A 16,384 x 16,384 screen and frame with ten bytes of pixel data.
    return gif(16384, 16384, [gif_frame(0, 0, 16384, 16384, SHORT_LZW)])


def gif_many_frames():
    # 8,192 frames of a 2,048 x 2,048 screen, each restoring the background,
    # with hardly any data.
    return gif(2048, 2048, [gif_frame(0, 0, 2048, 2048, SHORT_LZW, disposal=2)] * 8192)


def gif_many_frames_previous():
    # The same with "restore previous": each frame keeps what lies under it.
    return gif(2048, 2048, [gif_frame(0, 0, 2048, 2048, SHORT_LZW, disposal=3)] * 8192)


def gif_extension_cut():
    # A comment extension whose sub-block claims 255 bytes at the end of the file.
    return b"GIF89a" + le16(16384) + le16(16384) + b"\x00\x00\x00" + b"\x21\xfe\xff" + b"x" * 20


def gif_long_extension_chain():
    # One application extension of 4,000 full sub-blocks (1 MB).
    chain = (b"\xff" + b"a" * 255) * 4000
    return gif(64, 64, [b"\x21\xff\x0bXMP DataXMP" + chain + b"\x00", gif_frame(0, 0, 64, 64, SHORT_LZW)])


# ---------------------------------------------------------------- JPEG


def jpeg_with_size(path, width, height, keep=None):
    with open(os.path.join(DATA, "jpeg", "generated", path), "rb") as f:
        data = bytearray(f.read())
    for marker in (0xC0, 0xC1, 0xC2):
        at = data.find(bytes([0xFF, marker]))
        if at >= 0:
            data[at + 5:at + 9] = struct.pack(">HH", height, width)
            break
    if keep is not None:
        data = data[:keep] + b"\xff\xd9"
    return bytes(data)


def jpeg_large_baseline_short():
    # 16,384 x 16,384 claimed by a 141 x 93 file's header.
    return jpeg_with_size("baseline-420-141x93.jpg", 16384, 16384)


def jpeg_large_progressive_short():
    return jpeg_with_size("progressive-420.jpg", 16384, 16384)


def jpeg_many_scans():
    # A progressive file of 8,192 x 8,192 grey pixels (its header patched)
    # whose last scan comes 990 times: each scan visits a million blocks.
    data = jpeg_with_size("progressive-greyscale.jpg", 8192, 8192)
    last = data.rfind(b"\xff\xda")
    scan = data[last:-2]
    return data[:last] + scan * 990 + b"\xff\xd9"


# ---------------------------------------------------------------- EMF


def emf(width_px, height_px, records):
    frame_right = width_px * 2540 // 96
    frame_bottom = height_px * 2540 // 96
    header = (
        le32(1) + le32(108) + le32(0) + le32(0) + le32(width_px - 1) + le32(height_px - 1)
        + le32(0) + le32(0) + le32(frame_right) + le32(frame_bottom) + le32(0x464D4520) + le32(0x10000)
        + le32(0) + le32(0) + le16(8) + le16(0) + le32(0) + le32(0) + le32(0)
        + le32(960) + le32(960) + le32(254) + le32(254) + le32(0) + le32(0) + le32(0)
        + le32(254000) + le32(254000)
    )
    body = header + b"".join(records) + le32(14) + le32(20) + le32(0) + le32(16) + le32(20)
    body = body[:48] + le32(len(body)) + le32(len(records) + 2) + body[56:]
    return body


def emf_record(kind, payload):
    payload += b"\x00" * (-len(payload) % 4)
    return le32(kind) + le32(8 + len(payload)) + payload


def emf_large_fill():
    # A 16,384 x 16,384 picture filled by one rectangle.
    brush = emf_record(39, le32(1) + le32(0) + le32(0x0000FF) + le32(0))  # CREATEBRUSHINDIRECT
    select = emf_record(37, le32(1))  # SELECTOBJECT
    rect = emf_record(43, le32(0) + le32(0) + le32(16384) + le32(16384))  # RECTANGLE
    return emf(16384, 16384, [brush, select, rect])


def emf_dib_records():
    # 2,000 pattern brushes of 1-bit 1,024 x 1,024 bitmaps (128 KiB each) in a
    # 64 x 64 picture, and as many stretched bitmaps.
    side = 1024
    info = le32(40) + le32(side) + le32(side) + le16(1) + le16(1) + le32(0) * 6 + b"\x00\x00\x00\x00\xff\xff\xff\x00"
    bits = bytes([0x55, 0xAA] * (side * side // 16))
    records = []
    for i in range(1000):
        # CREATEDIBPATTERNBRUSHPT: ihBrush, iUsage, offBmi, cbBmi, offBits, cbBits
        payload = le32(1 + i) + le32(0) + le32(32) + le32(len(info)) + le32(32 + len(info)) + le32(len(bits))
        records.append(emf_record(94, payload + info + bits))
    stretch_fixed = (
        le32(0) * 4 + le32(0) + le32(0) + le32(0) + le32(0) + le32(side) + le32(side)
    )
    for i in range(1000):
        # STRETCHDIBITS: bounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmi, cbBmi,
        # offBits, cbBits, iUsage, rop, cxDest, cyDest
        head = 8 + 16 + 4 * 6 + 4 * 4 + 4 * 4
        payload = (
            stretch_fixed + le32(head) + le32(len(info)) + le32(head + len(info)) + le32(len(bits))
            + le32(0) + le32(0x00CC0020) + le32(64) + le32(64)
        )
        records.append(emf_record(81, payload + info + bits))
    return emf(64, 64, records)


FILES = [
    ("bmp_large_24bit_short.bmp", bmp_large_24bit_short, "16,000 x 16,000 x 24 bits, 1 KB of pixels"),
    ("bmp_large_rle8_short.bmp", bmp_large_rle8_short, "RLE8 16,000 x 16,000, 8 runs"),
    ("bmp_colors_used_huge.bmp", bmp_colors_used_huge, "colours used 0xFF000006"),
    ("bmp_beyond_bound.bmp", bmp_beyond_bound, "40,000 x 40,000"),
    ("icon_png_huge_chunk.ico", icon_png_huge_chunk, "PNG chunk claiming 1.9 GB"),
    ("icon_png_large_short.ico", icon_png_large_short, "PNG 16,384 x 16,384, 2 rows"),
    ("icon_png_text_bomb.ico", icon_png_text_bomb, "zTXt inflating to 64 MiB"),
    ("icon_dib_large_without_bits.ico", icon_dib_large_without_bits, "DIB 32,768 x 8,192, no bits"),
    ("gif_large_frame_short.gif", gif_large_frame_short, "16,384 x 16,384 frame, 10 bytes"),
    ("gif_many_frames.gif", gif_many_frames, "8,192 frames 2,048 x 2,048, disposal 2"),
    ("gif_many_frames_previous.gif", gif_many_frames_previous, "the same, disposal 3"),
    ("gif_extension_cut.gif", gif_extension_cut, "extension cut inside its block"),
    ("gif_long_extension_chain.gif", gif_long_extension_chain, "1 MB application extension"),
    ("jpeg_large_baseline_short.jpg", jpeg_large_baseline_short, "baseline 16,384 x 16,384, 2 KB"),
    ("jpeg_large_progressive_short.jpg", jpeg_large_progressive_short, "progressive 16,384 x 16,384"),
    ("jpeg_many_scans.jpg", jpeg_many_scans, "8,192 x 8,192, 990 scans"),
    ("emf_large_fill.emf", emf_large_fill, "16,384 x 16,384 filled"),
    ("emf_dib_records.emf", emf_dib_records, "2,000 bitmap records of 1 M pixels"),
]


def measure(command):
    """Runs `command` under /usr/bin/time -v: (exit code, peak MB, wall seconds,
    processor seconds, last stderr line)."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True,
                            env=dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen")))
    err = result.stderr
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", err).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    cpu = float(re.search(r"User time \(seconds\): (\S+)", err).group(1)) + float(
        re.search(r"System time \(seconds\): (\S+)", err).group(1))
    code = int(re.search(r"Exit status: (\d+)", err).group(1)) if "Exit status" in err else result.returncode
    messages = [
        line.strip() for line in err.splitlines()
        if line.strip() and not line.startswith("\t") and "Command" not in line
        and "QStandardPaths" not in line
    ]
    return code, rss / 1024, seconds, cpu, messages[-1] if messages else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "test"))
    parser.add_argument("--convert")
    parser.add_argument("--window")
    parser.add_argument("--work")
    parser.add_argument("--no-window", action="store_true")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    convert = args.convert or os.path.join(args.build, "app", "kelmaro-convert")
    window = args.window or os.path.join(args.build, "bench", "picture_load_uibench")
    use_window = not args.no_window and os.path.exists(window)
    work = args.work or tempfile.mkdtemp(prefix="reader_costs_")
    os.makedirs(work, exist_ok=True)

    print(f"convert: {convert}")
    if use_window:
        print(f"window:  {window}")
    print()
    print("Peak resident memory in MB; wall time and processor time (user + system) in seconds.")
    print()
    print("| file | size | what | convert: result | MB | wall | cpu |" + (" window: MB | wall | cpu |" if use_window else ""))
    print("|---|---:|---|---|---:|---:|---:|" + ("---:|---:|---:|" if use_window else ""))
    for name, make, what in FILES:
        if args.names and not any(n in name for n in args.names):
            continue
        path = os.path.join(work, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(make())
        size = os.path.getsize(path)
        code, mb, seconds, cpu, message = measure([convert, path, os.path.join(work, "out.bmp")])
        result = "loaded" if code == 0 else message[:40]
        row = f"| {name} | {size:,} | {what} | {result} | {mb:,.0f} | {seconds:.2f} | {cpu:.2f} |"
        if use_window:
            _, wmb, wseconds, wcpu, _ = measure([window, path])
            row += f" {wmb:,.0f} | {wseconds:.2f} | {wcpu:.2f} |"
        if os.path.exists(os.path.join(work, "out.bmp")):
            os.remove(os.path.join(work, "out.bmp"))
        print(row, flush=True)
    if not args.work:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
