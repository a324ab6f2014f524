// Small pure geometry helpers shared by the report modes and the frame's
// vista test. They keep no state and print nothing.
#pragma once

// Squared distance from p to the closest point of triangle abc (the closest
// point found by the triangle's Voronoi regions). A degenerate triangle is
// not guarded.
float pt_tri_d2(const float p[3], const float a[3], const float b[3], const float c[3]);
