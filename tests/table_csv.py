#!/usr/bin/python3
"""Reads a table CSV (a header line, then rows) with Python's csv module.

Usage: table_csv.py FILE.csv
Prints every parsed row, its fields joined by tabs, and exits 0 when the file
parses in strict mode with bare newlines, a header of distinct names that
are not empty, and every row as wide as the header. Otherwise exits 1 with
the reason on standard error.
"""
import csv
import io
import sys


class Bad(Exception):
    pass


def check(rows):
    if not rows:
        raise Bad("no header")
    header = rows[0]
    if any(not name for name in header) or len(set(header)) != len(header):
        raise Bad("header names empty or repeated: %r" % header)
    for i, row in enumerate(rows[1:], start=2):
        if len(row) != len(header):
            raise Bad("line %d: %d fields, the header has %d" % (i, len(row), len(header)))


def run(path, check, errors=()):
    """Reads PATH strictly, applies CHECK to its rows and prints them; the
    exit status of the command-line readers built on it."""
    with open(path, "rb") as f:
        data = f.read()
    if b"\r" in data or not data.endswith(b"\n"):
        sys.stderr.write("line ends are not bare newlines\n")
        return 1
    try:
        rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline=""), strict=True))
        check(rows)
    except (Bad, csv.Error, UnicodeDecodeError) + tuple(errors) as e:
        sys.stderr.write("%s\n" % e)
        return 1
    for row in rows:
        sys.stdout.write("\t".join(row) + "\n")
    return 0


def main():
    return run(sys.argv[1], check)


if __name__ == "__main__":
    sys.exit(main())
