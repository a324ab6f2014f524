# Answers for the outline tests: the area of every outline ("A area") and, for
# every query, whether the outline covers the point and its distance from the
# outline ("Q covers distance"). Input lines: "P x y x y ..." and "Q index x y".
import sys
from shapely.geometry import Point, Polygon

polys, out = [], []
for line in open(sys.argv[1]):
    f = line.split()
    if f and f[0] == "P":
        v = [float(t) for t in f[1:]]
        polys.append(Polygon(list(zip(v[0::2], v[1::2]))))
        out.append("A %.17g" % polys[-1].area)
    elif f and f[0] == "Q":
        poly, pt = polys[int(f[1])], Point(float(f[2]), float(f[3]))
        out.append("Q %d %.17g" % (1 if poly.covers(pt) else 0, poly.exterior.distance(pt)))
print("\n".join(out))
