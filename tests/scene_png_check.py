#!/usr/bin/python3
"""Checks colours at places of a PNG capture with Pillow.

Usage: scene_png_check.py FILE.png CHECK...
Each CHECK is one of (window pixels, y down):
  px:X,Y,R,G,B,TOL   the pixel's channels within TOL of R, G, B
  ink:X0,Y0,X1,Y1    some pixel of the box (inclusive) has a channel above 128
  dark:X0,Y0,X1,Y1   every pixel of the box has all channels below 40
  lit:X0,Y0,X1,Y1,V  some pixel of the box has a channel above V (small text)
  red>:X,Y,V / red<:X,Y,V   the pixel's red channel above / below V
Exit status 0 when every check holds, 1 otherwise (each failure on
standard error).
"""
import sys

from PIL import Image


def main():
    img = Image.open(sys.argv[1])
    img.load()
    img = img.convert("RGB")
    w, h = img.size
    px = img.load()
    bad = 0
    for spec in sys.argv[2:]:
        kind, args = spec.split(":", 1)
        v = [int(a) for a in args.split(",")]
        ok = True
        if kind == "px":
            got = px[v[0], v[1]]
            ok = all(abs(got[c] - v[2 + c]) <= v[5] for c in range(3))
        elif kind in ("ink", "dark"):
            cells = [px[x, y] for y in range(max(0, v[1]), min(h, v[3] + 1))
                     for x in range(max(0, v[0]), min(w, v[2] + 1))]
            if kind == "ink":
                ok = any(max(c) > 128 for c in cells)
            else:
                ok = all(max(c) < 40 for c in cells)
            got = "%d pixels" % len(cells)
        elif kind == "lit":
            cells = [px[x, y] for y in range(max(0, v[1]), min(h, v[3] + 1))
                     for x in range(max(0, v[0]), min(w, v[2] + 1))]
            ok = any(max(c) > v[4] for c in cells)
            got = "brightest %d" % max([max(c) for c in cells] or [0])
        elif kind == "red>":
            got = px[v[0], v[1]]
            ok = got[0] > v[2]
        elif kind == "red<":
            got = px[v[0], v[1]]
            ok = got[0] < v[2]
        else:
            sys.stderr.write("unknown check %s\n" % spec)
            return 1
        if not ok:
            sys.stderr.write("%s: %s failed (got %s)\n" % (sys.argv[1], spec, got))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
