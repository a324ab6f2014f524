#!/usr/bin/python3
# Independent reference of the procedural rim picture: the 64 x 64 RGB rows
# computed with numpy from the picture's formula. Usage: rim_image.py OUT.rgb
import sys

import numpy as np

n = 64
i, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")  # row, column
x = (j + 0.5) / n - 0.5
y = (i + 0.5) / n - 0.5
rho = 2 * np.hypot(x, y)
e = 0.5 * np.cos(5 * np.arctan2(y, x)) + 0.5
g = np.trunc(70 * e * e + 38).astype(np.int64)
img = np.zeros((n, n, 3), np.int64)
img[...] = (105, 105, 111)
hub = rho < 0.1
img[hub] = (150, 150, 159)
spokes = (rho > 0.3) & (rho <= 0.78)
img[spokes, 0] = g[spokes]
img[spokes, 1] = g[spokes]
img[spokes, 2] = g[spokes] + g[spokes] // 16
img[rho > 0.78] = (14, 14, 14)
with open(sys.argv[1], "wb") as f:
    f.write(img.astype(np.uint8).tobytes())
