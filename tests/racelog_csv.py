#!/usr/bin/python3
"""Reads a race log with Python's csv module and checks its structure.

Usage: racelog_csv.py FILE.csv
Prints every parsed row, its fields joined by tabs, and exits 0 when the file
is a well-formed race log: the fixed header, the declared column counts, rows
of known kinds in tick order, seconds that match the ticks, and an END row
(when present) last, whose counts match the rows. Otherwise exits 1 with the
reason on standard error.
"""
import os
import sys

# Shares the strict reader of tests/table_csv.py; no bytecode in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table_csv  # noqa: E402
from table_csv import Bad  # noqa: E402

# Fields per row kind, the kind's tag included; PLAYER and CAR come from the
# header's column lines.
FIXED = {"CONTACT": 8, "WALL": 11, "MARK": 11, "MARKCAR": 15, "RESULT": 4, "END": 4}
TICK_FIELD = {"PLAYER": 1, "CAR": 1, "CONTACT": 1, "WALL": 1, "MARK": 1, "MARKCAR": 2, "RESULT": 1}


def columns(row, kind):
    prefix = kind + " columns: "
    if not row or not row[0].startswith(prefix):
        raise Bad("no %s column line: %r" % (kind, row))
    return [row[0][len(prefix):]] + row[1:]


def check(rows):
    if rows[0] != ["TARVEX_RACE_LOG", "1", "60Hz simulation", "10Hz samples"]:
        raise Bad("first line %r" % rows[0])
    if len(rows) < 4 or rows[1][0] != "SESSION" or len(rows[1]) != 8:
        raise Bad("session line %r" % (rows[1:2],))
    widths = dict(FIXED)
    widths["PLAYER"] = 1 + len(columns(rows[2], "PLAYER"))
    widths["CAR"] = 1 + len(columns(rows[3], "CAR"))
    last_tick = 0
    players = 0
    marks = 0
    for i, row in enumerate(rows[4:], start=5):
        kind = row[0] if row else ""
        if kind not in widths:
            raise Bad("line %d: unknown row %r" % (i, row))
        if len(row) != widths[kind]:
            raise Bad("line %d: %d fields, %s has %d" % (i, len(row), kind, widths[kind]))
        if kind == "END":
            if i != len(rows):
                raise Bad("END on line %d is not last" % i)
            ticks, samples, marked = (int(v) for v in row[1:])
            if samples != players or marked != marks or ticks < last_tick:
                raise Bad("END %r after %d samples, %d marks, tick %d" % (row, players, marks, last_tick))
            continue
        tick = int(row[TICK_FIELD[kind]])
        if tick < last_tick:
            raise Bad("line %d: tick %d after %d" % (i, tick, last_tick))
        last_tick = tick
        if kind == "PLAYER":
            players += 1
            if abs(float(row[2]) - tick / 60.0) > 0.0005:
                raise Bad("line %d: seconds %s at tick %d" % (i, row[2], tick))
        if kind == "MARK":
            marks += 1


def main():
    return table_csv.run(sys.argv[1], check, (ValueError, IndexError))


if __name__ == "__main__":
    sys.exit(main())
