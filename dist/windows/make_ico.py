#!/usr/bin/env python3
"""Packs the program icon into a Windows icon file, one PNG picture a size, every size
drawn by icons/make_icons.py from the same drawing.

    python3 dist/windows/make_ico.py OUT.ico 16 20 24 32 40 48 64 256
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'icons'))
from make_icons import render_png  # noqa: E402


def ico(sizes):
    pictures = [render_png(n) for n in sizes]
    header = struct.pack('<HHH', 0, 1, len(sizes))  # reserved, type 1 (icon), count
    offset = len(header) + 16 * len(sizes)
    entries = b''
    for n, data in zip(sizes, pictures):
        # Width and height 0 mean 256; no palette; 1 plane; 32 bits a pixel.
        entries += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b''.join(pictures)


if __name__ == '__main__':
    out, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    if not sizes or any(not 1 <= n <= 256 for n in sizes):
        sys.exit('usage: make_ico.py OUT.ico SIZE... (1 to 256)')
    with open(out, 'wb') as f:
        f.write(ico(sizes))
