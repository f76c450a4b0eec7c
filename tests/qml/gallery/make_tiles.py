#!/usr/bin/env python3
"""Writes stand-in basemap tiles, drawn from the embedded land mask, for screenshots of the tile
map without the internet: <out>/{dark,light}_nolabels/{z}/{x}/{y}.png around a few views."""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))
MASK = open(os.path.join(ROOT, "..", "..", "..", "assets", "land_mask.hex")).read().strip()
STYLES = {
    "light_nolabels": ((212, 218, 220), (250, 250, 248)),  # water, land
    "dark_nolabels": ((27, 29, 34), (44, 47, 54)),
}
# (marker latitude, longitude, zoom, centre shift) of the views in WorldMapGallery.qml.
VIEWS = [(35, 104, 4, 0.5), (35.6895, 139.6917, 6, 0.5), (50.1109, 8.6821, 6, 0.1), (-17.8, 179.9, 6, 0.1)]


def land(row, col):
    if row < 0 or row >= 360:
        return 0.0
    col %= 720
    i = row * 720 + col
    return float((int(MASK[i // 4], 16) >> (3 - i % 4)) & 1)


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def tile(z, x, y, water, ground):
    n = 2 ** z
    rows = []
    lons = [(x + (px + 0.5) / 256) / n * 360 - 180 for px in range(256)]
    cols = [(lon + 180) / 0.5 - 0.5 for lon in lons]
    for py in range(256):
        lat = math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * (y + (py + 0.5) / 256) / n))))
        fr = (90 - lat) / 0.5 - 0.5
        r0 = math.floor(fr)
        ty = fr - r0
        row = bytearray()
        for fc in cols:
            c0 = math.floor(fc)
            tx = fc - c0
            v = ((land(r0, c0) * (1 - tx) + land(r0, c0 + 1) * tx) * (1 - ty)
                 + (land(r0 + 1, c0) * (1 - tx) + land(r0 + 1, c0 + 1) * tx) * ty)
            t = min(1.0, max(0.0, (v - 0.35) / 0.3))
            t = t * t * (3 - 2 * t)
            row += bytes(int(w + (g - w) * t) for w, g in zip(water, ground))
        rows.append(row)
    return png(256, 256, rows)


def main(out):
    wanted = set()
    for lat, lon, z, shift in VIEWS:
        n = 2 ** z
        clat = lat - 360 / n * shift
        cx = (lon + 180) / 360 * n
        cy = (1 - math.asinh(math.tan(math.radians(clat))) / math.pi) / 2 * n
        for dx in range(-2, 3):
            for dy in range(-2, 3):
                ty = int(cy) + dy
                if 0 <= ty < n:
                    wanted.add((z, (int(cx) + dx) % n, ty))
    for style, (water, ground) in STYLES.items():
        for z, x, y in sorted(wanted):
            path = os.path.join(out, style, str(z), str(x))
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, f"{y}.png"), "wb") as f:
                f.write(tile(z, x, y, water, ground))
    print(f"{len(wanted) * len(STYLES)} tiles in {out}")


if __name__ == "__main__":
    main(sys.argv[1])
