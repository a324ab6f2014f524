#!/usr/bin/python3
# Reference for the world's 64-bit mesh content hash: FNV-1a (64-bit prime)
# from 0x14650FB0739D0383 over the 32-byte name field, the texture key
# (4 bytes, little-endian), the vertices (five little-endian f32 each) and the
# u16 indices; a result of 0 becomes 1.
# Input lines: name, key (hex), then "v x y z u v" and "i a b c ..." lines.
import struct
import sys

def content_hash(name, key, verts, idx):
    data = name.encode("ascii").ljust(32, b"\0")[:32]
    data += struct.pack("<I", key)
    for v in verts:
        data += struct.pack("<5f", *v)
    data += struct.pack("<%dH" % len(idx), *idx)
    h = 0x14650FB0739D0383
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h or 1

lines = open(sys.argv[1]).read().split("\n")
name, key = lines[0], int(lines[1], 16)
verts, idx = [], []
for line in lines[2:]:
    f = line.split()
    if not f:
        continue
    if f[0] == "v":
        verts.append(tuple(float.fromhex(x) for x in f[1:6]))
    elif f[0] == "i":
        idx.extend(int(x) for x in f[1:])
print("%016x" % content_hash(name, key, verts, idx))
