#!/usr/bin/python3
"""Reads a scene export line by line and checks every line strictly.

Usage: obj_check.py FILE.obj
The file must be: the header line naming the track and the mesh count, then
per mesh an "o m<i>_<name>" line (i counting from 0), its vertices as
alternating "v x y z" (three decimals) and "vt u v" (four decimals) lines,
then its faces "f a/a b/b c/c" whose numbers are the file's 1-based vertex
numbers within that mesh's own vertices. Prints one line per mesh
"<name> <vertices> <faces>" and a last line "meshes=<n> verts=<v> tris=<t>",
exit 0; otherwise the reason on standard error and exit 1.
"""
import re
import sys

HEADER = re.compile(r"^# Tarvex scene export  track=(.*)  meshes=(\d+) \(post-dedup, world space\)$")
OBJECT = re.compile(r"^o m(\d+)_(.+)$")
VERTEX = re.compile(r"^v (-?\d+\.\d{3}) (-?\d+\.\d{3}) (-?\d+\.\d{3})$")
TEXCOORD = re.compile(r"^vt (-?\d+\.\d{4}) (-?\d+\.\d{4})$")
FACE = re.compile(r"^f (\d+)/(\d+) (\d+)/(\d+) (\d+)/(\d+)$")


class Bad(Exception):
    pass


def check(lines):
    if not lines:
        raise Bad("empty file")
    m = HEADER.match(lines[0])
    if not m:
        raise Bad("bad header: %r" % lines[0])
    declared = int(m.group(2))
    meshes = []  # [name, first vertex, vertex count, faces]
    total = 0
    state = "object"  # what may follow: object, v, vt, f
    for n, line in enumerate(lines[1:], start=2):
        o = OBJECT.match(line)
        if o:
            if state == "vt":
                raise Bad("line %d: position without texture coordinate" % n)
            if int(o.group(1)) != len(meshes):
                raise Bad("line %d: object %s out of order" % (n, o.group(1)))
            if len(o.group(2)) > 31 or o.group(2) == "":
                raise Bad("line %d: bad name %r" % (n, o.group(2)))
            meshes.append([o.group(2), total + 1, 0, 0])
            state = "v"
            continue
        if not meshes:
            raise Bad("line %d: data before the first object: %r" % (n, line))
        cur = meshes[-1]
        if VERTEX.match(line):
            if state not in ("v", "f") or cur[3]:
                raise Bad("line %d: position out of place" % n)
            state = "vt"
            continue
        if TEXCOORD.match(line):
            if state != "vt":
                raise Bad("line %d: texture coordinate without position" % n)
            cur[2] += 1
            total += 1
            state = "f"
            continue
        f = FACE.match(line)
        if f:
            if state == "vt":
                raise Bad("line %d: face after an unpaired position" % n)
            nums = [int(x) for x in f.groups()]
            for k in range(0, 6, 2):
                if nums[k] != nums[k + 1]:
                    raise Bad("line %d: position and texture numbers differ" % n)
                if not cur[1] <= nums[k] < cur[1] + cur[2]:
                    raise Bad("line %d: vertex %d outside the mesh" % (n, nums[k]))
            cur[3] += 1
            state = "f"
            continue
        raise Bad("line %d: unexpected %r" % (n, line))
    if state == "vt":
        raise Bad("the file ends on a position without texture coordinate")
    if len(meshes) != declared:
        raise Bad("header declares %d meshes, file holds %d" % (declared, len(meshes)))
    return meshes, total


def main():
    with open(sys.argv[1], "rb") as fh:
        data = fh.read()
    try:
        text = data.decode("ascii")
        if text and not text.endswith("\n"):
            raise Bad("last line unterminated")
        if "\r" in text:
            raise Bad("carriage return in the file")
        meshes, total = check(text.split("\n")[:-1] if text else [])
    except (Bad, UnicodeDecodeError) as e:
        print(e, file=sys.stderr)
        return 1
    for name, _, count, faces in meshes:
        print("%s %d %d" % (name, count, faces))
    print("meshes=%d verts=%d tris=%d" % (len(meshes), total, sum(m[3] for m in meshes)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
