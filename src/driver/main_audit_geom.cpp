#include "driver/main_audit_geom.h"

static float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void sub3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

// out = a + u * s + v * t
static void along(const float a[3], const float u[3], float s, const float v[3], float t, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = a[i] + u[i] * s + v[i] * t;
}

float pt_tri_d2(const float p[3], const float a[3], const float b[3], const float c[3]) {
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    float ab[3], ac[3], ap[3], bp[3], cp[3], q[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    sub3(p, a, ap);
    float d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    sub3(p, b, bp);
    float d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    float vc = d1 * d4 - d3 * d2;
    sub3(p, c, cp);
    float d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    float vb = d5 * d2 - d1 * d6;
    float va = d3 * d6 - d5 * d4;
    if (d1 <= 0.0f && d2 <= 0.0f) {
        along(a, zero, 0.0f, zero, 0.0f, q);
    } else if (d3 >= 0.0f && d4 <= d3) {
        along(b, zero, 0.0f, zero, 0.0f, q);
    } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        along(a, ab, d1 / (d1 - d3), zero, 0.0f, q);
    } else if (d6 >= 0.0f && d5 <= d6) {
        along(c, zero, 0.0f, zero, 0.0f, q);
    } else if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        along(a, ac, d2 / (d2 - d6), zero, 0.0f, q);
    } else if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        float bc[3];
        sub3(c, b, bc);
        along(b, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)), zero, 0.0f, q);
    } else {
        float denom = 1.0f / (va + vb + vc);
        along(a, ab, vb * denom, ac, vc * denom, q);
    }
    float d[3];
    sub3(p, q, d);
    return dot3(d, d);
}
