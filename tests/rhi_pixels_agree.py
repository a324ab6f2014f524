#!/usr/bin/python3
"""Compares the frames two rendering backends read back in the same pixel
cases: the same cases, the same colour in every pixel.

    rhi_pixels_agree.py [--alpha] [--tolerance N] FOLDER_A FOLDER_B

By default alpha is left out (the OpenGL main frame has no alpha channel: it
reads 255) and channels must be equal; --alpha compares it too (frames read
from RGBA8 textures), --tolerance N lets a channel differ by up to N (two
compilers of one shader may round an exact tie of 8-bit rounding apart)."""
import argparse
import os
import sys


def frames(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".rgba"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--alpha", action="store_true")
    ap.add_argument("--tolerance", type=int, default=0)
    ap.add_argument("a")
    ap.add_argument("b")
    args = ap.parse_args()
    a, b = args.a, args.b
    names_a, names_b = frames(a), frames(b)
    if not names_a:
        print(f"no frames in {a}")
        return 1
    if names_a != names_b:
        print("the backends read different frames:", sorted(set(names_a) ^ set(names_b)))
        return 1
    channels = 4 if args.alpha else 3
    failed = 0
    for name in names_a:
        pa = open(os.path.join(a, name), "rb").read()
        pb = open(os.path.join(b, name), "rb").read()
        if len(pa) != len(pb):
            print(f"{name}: sizes differ")
            failed += 1
            continue
        diff = [i // 4 for i in range(len(pa)) if i % 4 < channels and abs(pa[i] - pb[i]) > args.tolerance]
        if diff:
            px = sorted(set(diff))
            print(f"{name}: {len(px)} pixels differ, first at index {px[0]}: "
                  f"{tuple(pa[px[0] * 4:px[0] * 4 + 4])} vs {tuple(pb[px[0] * 4:px[0] * 4 + 4])}")
            failed += 1
    print(f"{len(names_a) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
