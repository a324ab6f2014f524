#!/usr/bin/python3
# Independent reference of the lens-rain drops: the vertices for one set of
# arguments, from the drops' integer hash in numpy uint32 arithmetic.
# Usage: rain_reference.py TIME INTENSITY QUALITY ASPECT; prints one vertex
# a line: x y z u v alpha.
import math
import sys

import numpy as np


def H(x):
    x = np.uint32(x)
    with np.errstate(over="ignore"):
        x ^= x >> np.uint32(16)
        x *= np.uint32(0x7FEB352D)
        x ^= x >> np.uint32(15)
        x *= np.uint32(0x846CA68B)
        x ^= x >> np.uint32(16)
    return x


def R(e, n):
    with np.errstate(over="ignore"):
        return float(H(np.uint32(e) + np.uint32(n)) & np.uint32(0xFFFFFF)) / 2.0**24


time, intensity, quality, aspect = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
drops = 12 << min(max(quality, 0), 2)
for k in range(drops):
    e = H(71 + k)
    if min(intensity, 1.0) < R(e, 1):
        continue
    phase = time / (3 + 4 * R(e, 2)) + R(e, 3)
    cycle = math.floor(phase)
    t = phase - cycle
    alpha = min(10 * t, 1) * min(5 * (1 - t), 1)
    with np.errstate(over="ignore"):
        e = H(np.uint32(e) + np.uint32(cycle % 2**32))
    x = 1.9 * R(e, 4) - 0.95
    y = 1.9 * R(e, 5) - 0.8 - 0.28 * t * t
    h = 0.022 + 0.04 * R(e, 6)
    w = h / ((1 + 0.8 * t) * aspect)
    corners = [(-1, -1, 0, 0), (1, -1, 1, 0), (1, 1, 1, 1), (-1, -1, 0, 0), (1, 1, 1, 1), (-1, 1, 0, 1)]
    for sx, sy, u, v in corners:
        print(f"{x + sx * w / 2:.9g} {y + sy * h / 2:.9g} 0 {u} {v} {alpha:.9g}")
