#!/usr/bin/python3
# Independent DXT check: decodes a DDS file with Pillow and writes its pixels
# as raw RGBA bytes. Usage: dds_decode.py IN.dds OUT.rgba
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im:
    data = im.convert("RGBA").tobytes()
with open(sys.argv[2], "wb") as f:
    f.write(data)
