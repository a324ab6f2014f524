#!/usr/bin/python3
"""Compares the frames two rendering backends read back in the contract's
pixel cases: the same cases, the same colour in every pixel. Alpha is left
out: the OpenGL main frame has no alpha channel (it reads 255)."""
import os
import sys


def frames(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".rgba"))


def main():
    a, b = sys.argv[1], sys.argv[2]
    names_a, names_b = frames(a), frames(b)
    if not names_a:
        print(f"no frames in {a}")
        return 1
    if names_a != names_b:
        print("the backends read different frames:", sorted(set(names_a) ^ set(names_b)))
        return 1
    failed = 0
    for name in names_a:
        pa = open(os.path.join(a, name), "rb").read()
        pb = open(os.path.join(b, name), "rb").read()
        if len(pa) != len(pb):
            print(f"{name}: sizes differ")
            failed += 1
            continue
        diff = [i // 4 for i in range(len(pa)) if i % 4 != 3 and pa[i] != pb[i]]
        if diff:
            px = sorted(set(diff))
            print(f"{name}: {len(px)} pixels differ, first at index {px[0]}: "
                  f"{tuple(pa[px[0] * 4:px[0] * 4 + 4])} vs {tuple(pb[px[0] * 4:px[0] * 4 + 4])}")
            failed += 1
    print(f"{len(names_a) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
