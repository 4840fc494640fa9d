#!/usr/bin/env python3
"""Compares two 8-bit PNG images pixel by pixel (standard library only).

    tools/pngdiff.py ACTUAL EXPECTED [--tolerance T] [--heat OUT.png] [--dump X,Y,W,H]

Prints the outlier count (pixels where any channel differs by more than T) and the largest
difference; --heat writes an image whose red is the largest channel difference of each pixel
(outliers at full brightness); --dump prints both images' RGBA over a small rectangle."""
import argparse
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            if depth != 8 or color not in (2, 6):
                sys.exit(f"{path}: only 8-bit RGB or RGBA")
            channels = 4 if color == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, ul = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - ul
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else ul
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    pixels = []
    for line in rows:
        for x in range(width):
            px = tuple(line[x * channels:(x + 1) * channels])
            pixels.append(px if channels == 4 else px + (255,))
    return width, height, pixels


def write_png(path, width, height, rgb_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgb_rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    open(path, "wb").write(png + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("actual")
    ap.add_argument("expected")
    ap.add_argument("--tolerance", type=int, default=0)
    ap.add_argument("--heat")
    ap.add_argument("--dump")
    args = ap.parse_args()
    w, h, a = read_png(args.actual)
    ew, eh, e = read_png(args.expected)
    if (w, h) != (ew, eh):
        sys.exit(f"sizes differ: {w}x{h} against {ew}x{eh}")
    diffs = [max(abs(p - q) for p, q in zip(pa, pe)) for pa, pe in zip(a, e)]
    bad = sum(1 for d in diffs if d > args.tolerance)
    print(f"{bad} outliers beyond {args.tolerance}; largest difference {max(diffs)}")
    if args.heat:
        rows = []
        for y in range(h):
            row = bytearray()
            for x in range(w):
                d = diffs[y * w + x]
                row += bytes((255 if d > args.tolerance else 0, min(255, d * 8), 0))
            rows.append(row)
        write_png(args.heat, w, h, rows)
    if args.dump:
        x0, y0, dw, dh = (int(v) for v in args.dump.split(","))
        for y in range(y0, min(h, y0 + dh)):
            for x in range(x0, min(w, x0 + dw)):
                i = y * w + x
                print(f"({x},{y}) ours {'%02x%02x%02x%02x' % a[i]} flash {'%02x%02x%02x%02x' % e[i]}")


if __name__ == "__main__":
    main()
