#!/usr/bin/env python3
"""Checks the layering of src/ from its include lines.

Usage: check_layers.py SRC_DIR FOLDER...

The folders are the subsystems in their declared order, lowest first. Each
source of a folder may include its own folder's headers and those of the
folders before it, always by the folder's name ("world/world.h"). Fails,
with one line per fault, on
  - a source at the top of SRC_DIR, or in a folder that is not declared;
  - an include of a header of SRC_DIR that does not name its folder;
  - an include that points to a folder declared later (upward);
  - an include circle between folders, and one between the modules of a
    folder (a module is the .h and .cpp of one name: a.cpp including b.h
    while b.cpp includes a.h is a circle).
Quoted includes that name no file of SRC_DIR (generated or outside
headers) are not the layering's business and pass.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_ENDINGS = ('.cpp', '.h')


def sources(folder_dir):
    return sorted(f for f in os.listdir(folder_dir)
                  if f.endswith(SOURCE_ENDINGS) and os.path.isfile(os.path.join(folder_dir, f)))


def includes(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def circles(graph):
    """The strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def check(src, order):
    faults = []
    rank = {folder: i for i, folder in enumerate(order)}
    # Every header of src/ by its path below src/.
    headers = {}
    for entry in sorted(os.listdir(src)):
        path = os.path.join(src, entry)
        if os.path.isfile(path) and entry.endswith(SOURCE_ENDINGS):
            faults.append('%s: a source at the top of src/, outside every subsystem folder' % entry)
        elif os.path.isdir(path):
            names = sources(path)
            if names and entry not in rank:
                faults.append('%s/: a folder of sources that is not a declared subsystem' % entry)
            for name in names:
                if name.endswith('.h'):
                    headers['%s/%s' % (entry, name)] = entry
    by_name = {}
    for rel in headers:
        by_name.setdefault(os.path.basename(rel), []).append(rel)

    folder_graph = {}
    for folder in order:
        folder_dir = os.path.join(src, folder)
        if not os.path.isdir(folder_dir):
            continue
        module_graph = {}
        for name in sources(folder_dir):
            module = os.path.splitext(name)[0]
            module_graph.setdefault(module, set())
            for number, target in includes(os.path.join(folder_dir, name)):
                where = '%s/%s:%d' % (folder, name, number)
                if target not in headers:
                    if target in by_name:
                        faults.append('%s: "%s" does not name its folder (%s)'
                                      % (where, target, ' or '.join('"%s"' % r for r in by_name[target])))
                    continue
                to = headers[target]
                if to == folder:
                    other = os.path.splitext(os.path.basename(target))[0]
                    if other != module:
                        module_graph[module].add(other)
                    continue
                folder_graph.setdefault(folder, set()).add(to)
                if to not in rank:
                    faults.append('%s: "%s" is in a folder that is not a declared subsystem' % (where, target))
                elif rank[to] > rank[folder]:
                    faults.append('%s: "%s" points upward (%s is declared above %s)' % (where, target, to, folder))
        for circle in circles(module_graph):
            faults.append('%s/: the modules %s include each other in a circle' % (folder, ', '.join(circle)))
    for circle in circles(folder_graph):
        faults.append('the folders %s include each other in a circle' % ', '.join(circle))
    return faults


def main(argv):
    if len(argv) < 3:
        sys.stderr.write('usage: check_layers.py SRC_DIR FOLDER...\n')
        return 2
    faults = check(argv[1], argv[2:])
    for fault in faults:
        print(fault)
    if faults:
        print('layering: %d fault%s' % (len(faults), '' if len(faults) == 1 else 's'))
        return 1
    print('layering: %d folders, no fault' % len(argv[2:]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
