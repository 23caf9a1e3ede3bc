#!/usr/bin/env python3
"""Draws icon 128 - a camera on a pan/tilt head - and writes it as a .ico
file with a 32x32 and a 16x16 image, 4 bits per pixel over the standard
16-colour palette, each with an AND transparency mask, followed by the
drawing res/pelmora.svg rendered at 48, 64, 96 and 128 pixels as 32-bit
images with alpha: what a screen at scale 2, 3 or 4 draws the icon from.

Writes res/pelmora.ico and res/pelmora_ico.inc (the same bytes as a C array,
which res/Resources.cpp includes). Run it from anywhere; needs rsvg-convert
(librsvg2-bin) for the large images.
"""
import os
import struct
import subprocess
import sys
import zlib

# The standard 16-colour palette, in palette-index order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# Art characters -> palette index; '.' is transparent.
COLOURS = {
    'K': 0,   # black outline
    'D': 8,   # dark grey
    'L': 7,   # light grey
    'W': 15,  # white highlight
    'B': 4,   # dark blue (lens glass)
    'b': 12,  # blue
    'c': 14,  # cyan glint
    'R': 9,   # red tally light
    'r': 1,   # dark red
    'Y': 11,  # yellow (pan arrow)
    'y': 3,   # olive
}

# 32x32: camera body with viewfinder and lens hood, tally light, tilt pivot on
# the yoke arm, a turntable with a pan arrow, the post and a tripod.
ICON_32 = """
................................
................................
................................
......KKKKKKK...................
......KWWWWWK...................
......KLLLLLK...................
...KKKKKKKKKKKKKKKKKKK..........
...KWWWWWWWWWWWWWWWWWK......KKK.
...KLLLLLLLLLLLLLLRRLKKKKKKKKcK.
...KLLLLLLLLLLLLLLRrLKDDDDDDKbK.
...KLLLLLLLKKKLLLLLLLKLLLLLLKbK.
...KLLLLLLKDDDKLLLLLLKDDDDDDKBK.
...KLLLLLLKDKDKLLLLLLKLLLLLLKBK.
...KLLLLLLKDDDKLLLLLLKDDDDDDKBK.
...KLLLLLLLKDKLLLLLLLKLLLLLLKbK.
...KDDDDDDDKDKDDDDDDDKDDDDDDKbK.
...KDDDDDDDKDKDDDDDDDKKKKKKKKKK.
...KKKKKKKKKDKKKKKKKKK......KKK.
..........KDDDK.................
..........KDDDK.................
.....KKKKKKKKKKKKKKK............
....KWWWWWWWWWWWWWWWK...........
....KLLLLLLLLLLLLLLLK...........
....KDDDDDDDDDDDDDDDK...........
.....KKKKKKKKKKKKKKK............
...YY.....KDDDK.....YY..........
..YYYYYY..KDDDK..YYYYYY.........
...YY.....KDDDK.....YY..........
.........KKDKDKK................
.......KKD.KDK.DKK..............
.....KKD...KDK...DKK............
....KKK....KKK....KKK...........
"""

# 16x16: the same picture, simplified.
ICON_16 = """
................
...KKKK.........
.KKKKKKKKKK.....
.KWWWWWWWWKKKKK.
.KLLLLLLRLKDDKc.
.KLLLKLLLLKLLKb.
.KLLKDKLLLKDDKB.
.KDDDKDDDDKKKKK.
.KKKKDKKKKK.....
....KDK.........
..KKKKKKKK......
..KLLLLLLK......
...KKKKKK.......
.YY.KDK.YY......
...KKDKK........
..KK.K.KK.......
"""


def parse_art(art, size):
    rows = [line for line in art.strip('\n').split('\n')]
    if len(rows) != size or any(len(r) != size for r in rows):
        raise SystemExit('art is not %dx%d: %s' % (size, size, [len(r) for r in rows]))
    pixels = []
    for r in rows:
        line = []
        for ch in r:
            if ch == '.':
                line.append(None)
            elif ch in COLOURS:
                line.append(COLOURS[ch])
            else:
                raise SystemExit('unknown art character %r' % ch)
        pixels.append(line)
    return pixels


def stride(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def image_bytes(pixels):
    """BITMAPINFOHEADER (double height), palette, XOR bits, AND mask; rows bottom-up."""
    size = len(pixels)
    xor_stride = stride(size * 4)
    and_stride = stride(size)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, p in enumerate(row):
            index = 0 if p is None else p
            if x % 2 == 0:
                line[x // 2] |= index << 4
            else:
                line[x // 2] |= index
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + bytes(mask)


# The sizes drawn from the SVG.
SVG_SIZES = [48, 64, 96, 128]


def render_svg(path, size):
    """The SVG at size x size as rows of (r, g, b, a), through rsvg-convert."""
    png = subprocess.run(['rsvg-convert', '-w', str(size), '-h', str(size), '-f', 'png', path],
                         check=True, stdout=subprocess.PIPE).stdout
    return decode_png(png)


def decode_png(data):
    """An 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes) as rows of tuples."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit('not a PNG')
    pos, idat, header = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit('PNG is not 8-bit RGBA without interlace')
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def image_bytes_rgba(rows):
    """BITMAPINFOHEADER (double height), 32-bit BGRA pixels, AND mask; rows bottom-up."""
    size = len(rows)
    and_stride = stride(size)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(and_stride)
        for x, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: (size, bits per pixel, image bytes)."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, bpp, blob in images:
        colours = 16 if bpp == 4 else 0
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b''.join(blobs)


def c_array(data):
    lines = ['// Generated by tools/make_icon.py: icon 128 as a .ico file image. Do not edit;',
             '// change the pixel art in the script and run it again.',
             'static const unsigned char kPelmoraIco[%d] = {' % len(data)]
    for i in range(0, len(data), 16):
        lines.append('    ' + ', '.join('0x%02X' % b for b in data[i:i + 16]) + ',')
    lines.append('};')
    return '\n'.join(lines) + '\n'


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    svg = os.path.join(root, 'res', 'pelmora.svg')
    images = [(32, 4, image_bytes(parse_art(ICON_32, 32))), (16, 4, image_bytes(parse_art(ICON_16, 16)))]
    images += [(n, 32, image_bytes_rgba(render_svg(svg, n))) for n in SVG_SIZES]
    data = ico_bytes(images)
    with open(os.path.join(root, 'res', 'pelmora.ico'), 'wb') as f:
        f.write(data)
    with open(os.path.join(root, 'res', 'pelmora_ico.inc'), 'w') as f:
        f.write(c_array(data))
    print('wrote res/pelmora.ico and res/pelmora_ico.inc (%d bytes)' % len(data))
    return 0


if __name__ == '__main__':
    sys.exit(main())
