#!/usr/bin/python3
"""Decodes a PNG with Pillow and compares it with raw RGB rows.

Usage: png_check.py FILE.png FILE.rgb WIDTH HEIGHT
Exit status 0 when Pillow reads an RGB image of that size whose pixels equal
the raw file, 1 otherwise (the reason on standard error).
"""
import sys

from PIL import Image


def main():
    png, raw, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    img = Image.open(png)
    img.load()
    if img.mode != "RGB" or img.size != (w, h):
        sys.stderr.write("mode %s size %s\n" % (img.mode, img.size))
        return 1
    with open(raw, "rb") as f:
        want = f.read()
    got = img.tobytes()
    if got != want:
        sys.stderr.write("pixels differ\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
