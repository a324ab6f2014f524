#!/usr/bin/python3
# Reference shortest routes for the city's navigation graph, with networkx.
# The graph is rebuilt from the route points themselves: every point with
# finite x and y within +-100000 becomes a node, in file order; a point joins
# the previous one of its polyline when both are good and at most 120 m
# apart; any two nodes at most 5 m apart are joined as well. Edge weights are
# the planar distances.
# Input lines: "p x y x y ..." one polyline (hex floats, "nan" allowed), then
# "q a b" route questions. Output: one line per question, the length as a
# hex float or "none".
import math
import sys

import networkx as nx
import numpy as np

nodes = []
edges = []
questions = []
for line in open(sys.argv[1]):
    f = line.split()
    if not f:
        continue
    if f[0] == "q":
        questions.append((int(f[1]), int(f[2])))
        continue
    vals = [float.fromhex(v) if v != "nan" else math.nan for v in f[1:]]
    prev = None
    for i in range(0, len(vals), 2):
        x, y = vals[i], vals[i + 1]
        if not (abs(x) <= 100000.0 and abs(y) <= 100000.0):
            prev = None
            continue
        nodes.append((x, y))
        k = len(nodes) - 1
        if prev is not None and math.dist(nodes[prev], nodes[k]) <= 120.0:
            edges.append((prev, k))
        prev = k

xy = np.array(nodes, dtype=np.float64).reshape(-1, 2)
g = nx.Graph()
g.add_nodes_from(range(len(nodes)))
for a, b in edges:
    g.add_edge(a, b, weight=math.dist(nodes[a], nodes[b]))
for i in range(len(nodes)):
    d = np.hypot(xy[i + 1 :, 0] - xy[i, 0], xy[i + 1 :, 1] - xy[i, 1])
    for j in np.nonzero(d <= 5.0)[0]:
        k = i + 1 + int(j)
        g.add_edge(i, k, weight=math.dist(nodes[i], nodes[k]))

for a, b in questions:
    try:
        print(float(nx.dijkstra_path_length(g, a, b, weight="weight")).hex())
    except nx.NetworkXNoPath:
        print("none")
