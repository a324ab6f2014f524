#!/usr/bin/python3
"""Finds a car that drove into a standing capture, with Pillow.

Usage: still_traffic_check.py LATER.png EARLIER.png X0 Y0 X1 Y1 MIN
Both files are captures of one standing view at two frames. In the box
(inclusive, y down) the earlier one must hold no near-black pixel (every
channel at most 12: the sample traffic car's body at night, which neither
road, lawn, buildings nor the lit sky reach) and the later one at least MIN
near-black pixels that differ from the earlier one. Exit status 0 when both
hold, 1 otherwise (the counts on standard error).
"""
import sys

from PIL import Image


def main():
    later = Image.open(sys.argv[1]).convert("RGB")
    earlier = Image.open(sys.argv[2]).convert("RGB")
    x0, y0, x1, y1, least = (int(v) for v in sys.argv[3:8])
    if later.size != earlier.size:
        sys.stderr.write("sizes differ: %s %s\n" % (later.size, earlier.size))
        return 1
    w, h = later.size
    a, b = later.load(), earlier.load()
    box = [(x, y) for y in range(max(y0, 0), min(y1, h - 1) + 1) for x in range(max(x0, 0), min(x1, w - 1) + 1)]
    before = sum(1 for x, y in box if max(b[x, y]) <= 12)
    arrived = sum(1 for x, y in box
                  if max(a[x, y]) <= 12 and max(abs(a[x, y][k] - b[x, y][k]) for k in range(3)) > 16)
    if before or arrived < least:
        sys.stderr.write("near-black pixels: %d before, %d arrived (want 0 and >= %d)\n" % (before, arrived, least))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
