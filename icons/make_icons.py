#!/usr/bin/env python3
"""Draws the program icon (a note pad with a tick) as 16-colour pictures.

The picture is described on a 32 x 32 grid and rasterised at any size, so the small,
the standard and the large icons come from the same drawing. The build writes PNG files
(the program's own icon and the desktop theme's) into its build folder:
    python3 icons/make_icons.py --format png --out DIR 16 32 48 64 96 128
and the C++ header the program builds its window icon from, with no image decoding
at start-up:
    python3 icons/make_icons.py --format header --out DIR 16 32 48 64 96 128
Without options it writes kirimo-16.xpm and kirimo-32.xpm beside this script.
"""
import argparse, os, struct, zlib

# The 16 colours of the classic desktop palette, plus transparency.
PALETTE = {
    ' ': 'None', 'k': '#000000', 'r': '#800000', 'g': '#008000', 'y': '#808000',
    'b': '#000080', 'm': '#800080', 'c': '#008080', 's': '#C0C0C0', 'd': '#808080',
    'R': '#FF0000', 'G': '#00FF00', 'Y': '#FFFF00', 'B': '#0000FF', 'M': '#FF00FF',
    'C': '#00FFFF', 'w': '#FFFFFF',
}


def inside_tick(x, y):
    # A thick tick from (9,18) down to (14,24) and up to (25,10), on the 32-grid.
    def near(ax, ay, bx, by, width):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= width * width
    return near(9, 18, 14, 24, 2.2) or near(14, 24, 25, 10, 2.2)


def colour_at(x, y):
    """Colour key of the point (x, y) in 32-grid units."""
    if 5 <= x < 27 and 3 <= y < 30:            # the pad
        if inside_tick(x, y):
            return 'g'
        if x < 6 or x >= 26 or y >= 29:
            return 'k'                          # outline
        if y < 8:
            return 'R' if y >= 4 else 'k'       # red binding
        if int(y) in (13, 18, 23) and 8 <= x < 24:
            return 'C'                          # ruled lines
        return 'w'
    if 27 <= x < 28 and 5 <= y < 31 or 7 <= x < 28 and 30 <= y < 31:
        return 'd'                              # shadow
    return ' '


def raster(size):
    """Rows of colour keys, sampling the centre of each pixel."""
    return [''.join(colour_at((i + 0.5) * 32 / size, (j + 0.5) * 32 / size) for i in range(size))
            for j in range(size)]


def render_xpm(size):
    rows = raster(size)
    used = sorted({c for r in rows for c in r})
    lines = [f'"{size} {size} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{r}",' for r in rows]
    lines[-1] = lines[-1].rstrip(',')
    return f'/* XPM */\nstatic const char *kirimo_{size}[] = {{\n' + '\n'.join(lines) + '\n};\n'


def render_png(size):
    """An 8-bit RGBA PNG; fully transparent where the picture has no colour."""
    def rgba(key):
        value = PALETTE[key]
        if value == 'None':
            return b'\0\0\0\0'
        return bytes.fromhex(value[1:]) + b'\xff'

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    scanlines = b''.join(b'\0' + b''.join(rgba(c) for c in row) for row in raster(size))
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(scanlines, 9)) + chunk(b'IEND', b''))


def render_header(sizes):
    """C++ declarations: an ARGB value for each colour key and the keys of every picture."""
    def argb(key):
        value = PALETTE[key]
        return 0 if value == 'None' else 0xFF000000 | int(value[1:], 16)
    lines = ['// Drawn by icons/make_icons.py when the program is built; do not edit.',
             '#pragma once', '', 'namespace kirimo::icon_pictures {', '',
             '// ARGB of each colour key, indexed by the key character.',
             'inline constexpr unsigned kColours[128] = {']
    table = [0] * 128
    for key in PALETTE:
        table[ord(key)] = argb(key)
    lines += ['    ' + ', '.join(f'0x{v:08X}u' for v in table[i:i + 8]) + ','
              for i in range(0, 128, 8)]
    lines += ['};', '', 'struct Picture {', '  int size;', '  const char* keys;  // size x size colour keys, row by row',
              '};', '', 'inline constexpr Picture kPictures[] = {']
    for n in sizes:
        lines.append(f'    {{{n},')
        lines += [f'     "{row}"' for row in raster(n)]
        lines[-1] += '},'
    lines += ['};', '', '}  // namespace kirimo::icon_pictures', '']
    return '\n'.join(lines)


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Draws the program icon at the given sizes.')
    parser.add_argument('--format', choices=('xpm', 'png', 'header'), default='xpm')
    parser.add_argument('--out', default=here, help='folder to write kirimo-<size>.<format> into')
    parser.add_argument('sizes', nargs='*', type=int, default=[16, 32])
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.format == 'header':
        with open(os.path.join(args.out, 'kirimo_icon_pictures.h'), 'w') as f:
            f.write(render_header(args.sizes))
        raise SystemExit(0)
    for n in args.sizes:
        path = os.path.join(args.out, f'kirimo-{n}.{args.format}')
        if args.format == 'png':
            with open(path, 'wb') as f:
                f.write(render_png(n))
        else:
            with open(path, 'w') as f:
                f.write(render_xpm(n))
