#!/usr/bin/env python3
"""The layering check on small trees of its own: each fault it must name, and
a clean tree it must pass."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

ORDER = ['low', 'mid', 'high']


def tree(files):
    root = tempfile.mkdtemp(prefix='layers.')
    TREES.append(root)
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)
    return root


TREES = []

CLEAN = {
    'low/a.h': '#pragma once\n',
    'low/a.cpp': '#include "low/a.h"\n#include <cstdio>\n',
    'mid/b.h': '#include "low/a.h"\n',
    'mid/b.cpp': '#include "mid/b.h"\n#include "mid/c.h"\n#include "generated_table.h"\n',
    'mid/c.h': '#pragma once\n',
    'high/d.cpp': '#include "mid/b.h"\n#include "low/a.h"\n',
    'shaders/x.vert': 'void main() {}\n',
}


class CheckLayers(unittest.TestCase):
    def tearDown(self):
        while TREES:
            shutil.rmtree(TREES.pop(), ignore_errors=True)

    def faults(self, changes):
        files = dict(CLEAN)
        files.update(changes)
        return check_layers.check(tree(files), ORDER)

    def test_clean_tree_passes(self):
        self.assertEqual(self.faults({}), [])

    def test_each_fault_is_named(self):
        cases = [
            ({'low/a.cpp': '#include "low/a.h"\n#include "mid/b.h"\n'}, 'low/a.cpp:2: "mid/b.h" points upward'),
            ({'high/d.cpp': '#include "b.h"\n'}, 'high/d.cpp:1: "b.h" does not name its folder ("mid/b.h")'),
            ({'top.cpp': ''}, 'top.cpp: a source at the top of src/'),
            ({'extra/e.h': ''}, 'extra/: a folder of sources that is not a declared subsystem'),
            ({'mid/c.cpp': '#include "mid/c.h"\n#include "mid/b.h"\n'},
             'mid/: the modules b, c include each other in a circle'),
        ]
        for change, want in cases:
            got = self.faults(change)
            self.assertTrue(any(f.startswith(want) for f in got), (want, got))

    def test_main_exit_status(self):
        root = tree(CLEAN)
        self.assertEqual(check_layers.main(['check_layers.py', root] + ORDER), 0)
        root = tree(dict(CLEAN, **{'low/a.cpp': '#include "high/d.h"\n', 'high/d.h': ''}))
        self.assertEqual(check_layers.main(['check_layers.py', root] + ORDER), 1)
        self.assertEqual(check_layers.main(['check_layers.py', root]), 2)
        root = tree(dict(CLEAN, **{'mid/c.cpp': '#include "mid/c.h"\n#include "mid/b.h"\n'}))
        self.assertEqual(check_layers.main(['check_layers.py', root] + ORDER), 1)


if __name__ == '__main__':
    unittest.main()
