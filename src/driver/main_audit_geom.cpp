/*
 * Supplies the audits with corner lookup, point-to-triangle and point-to-segment distances,
 * category and class names, mesh bounds and sort orders. The distances are returned squared; no
 * square root is taken. bc_bounds stores its boxes in the entry, and bc_surface passes them to
 * ss_stack beside the meshes, so the boxes have to be rebuilt whenever the entry's meshes change.
 */
#include "driver/main_audit_geom.h"

#include <cstdio>
#include <cstdlib>

#include "driver/main_spawn.h"

int audit_whole_tri(const scene_mesh* m, int32_t t, const float* c[3]) {
    // t is a position in the index array, not a triangle number: with 6 indices, t = 3 is the last
    // start that passes.
    if (!m->vertices || !m->indices || t + 3 > m->index_count) return 0;
    for (int k = 0; k < 3; k++) {
        // A bad second or third index returns after earlier corners were stored, so c is
        // meaningful only when the result is 1.
        if (m->indices[t + k] >= m->vertex_count) return 0;
        // A vertex takes 5 floats, so index 3 starts at float 15. The corners point into the
        // mesh's own array and last no longer than it does.
        c[k] = m->vertices + (size_t)m->indices[t + k] * 5;
    }
    return 1;
}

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

// Squared 3D distance from p to segment a-b; a zero-length segment is a.
static float seg3_d2(const float p[3], const float a[3], const float b[3]) {
    float ab[3], ap[3], q[3], d[3];
    sub3(b, a, ab);
    sub3(p, a, ap);
    float len = dot3(ab, ab);
    float t = 0.0f;
    if (len > 0.0f) {
        // The projection is clamped to the segment. With a = (0,0,0), b = (4,0,0) and p = (6,3,0),
        // t is 24/16 = 1.5, cut to 1, so q is b and the result is 4 + 9 = 13.
        t = dot3(ap, ab) / len;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    for (int i = 0; i < 3; i++) q[i] = a[i] + ab[i] * t;
    sub3(p, q, d);
    return dot3(d, d);
}

// The cross product's length is twice the triangle's area. The test is for exact zero, so a very
// thin triangle still counts as having an area.
static int flat_triangle(const float ab[3], const float ac[3]) {
    float cx = ab[1] * ac[2] - ab[2] * ac[1];
    float cy = ab[2] * ac[0] - ab[0] * ac[2];
    float cz = ab[0] * ac[1] - ab[1] * ac[0];
    return cx == 0.0f && cy == 0.0f && cz == 0.0f;
}

static float min3(float a, float b, float c) {
    float m = a < b ? a : b;
    return m < c ? m : c;
}

float pt_tri_d2(const float p[3], const float a[3], const float b[3], const float c[3]) {
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    float ab[3], ac[3], ap[3], bp[3], cp[3], q[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    // The Voronoi tests below divide by edge lengths and the area; without
    // an area they would give 0/0.
    if (flat_triangle(ab, ac)) return min3(seg3_d2(p, a, b), seg3_d2(p, b, c), seg3_d2(p, c, a));
    sub3(p, a, ap);
    // d1 to d6 project p, seen from a, b and c in turn, onto the edges ab and ac; va, vb and vc
    // are the unscaled barycentric weights. For a = (0,0,0), b = (4,0,0), c = (0,4,0) and p =
    // (1,1,2) they come to 128, 64 and 64.
    float d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    sub3(p, b, bp);
    float d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    float vc = d1 * d4 - d3 * d2;
    sub3(p, c, cp);
    float d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    float vb = d5 * d2 - d1 * d6;
    float va = d3 * d6 - d5 * d4;
    // Corners and edges are tried before the face, so the last branch runs only when p projects
    // inside the triangle. Passing zero vectors to along just copies the corner.
    if (d1 <= 0.0f && d2 <= 0.0f) {
        along(a, zero, 0.0f, zero, 0.0f, q);
    } else if (d3 >= 0.0f && d4 <= d3) {
        along(b, zero, 0.0f, zero, 0.0f, q);
    } else if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // d1 - d3 equals the squared length of ab, which makes the quotient the fraction of the
        // way from a to b. The other two edge branches work the same way.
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
        // In the example above denom is 1/256, both weights become 0.25, q is (1,1,0) and the
        // squared distance is 4.
        along(a, ab, vb * denom, ac, vc * denom, q);
    }
    float d[3];
    sub3(p, q, d);
    return dot3(d, d);
}

float seg_d2_m112(float px, float py, float ax, float ay, float bx, float by, float* out_x, float* out_y) {
    float dx = bx - ax, dy = by - ay;
    float len = dx * dx + dy * dy;
    float t = 0.0f;
    if (len > 1e-9f) {
        t = ((px - ax) * dx + (py - ay) * dy) / len;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    float qx = ax + t * dx, qy = ay + t * dy;
    // Either output pointer may be null when only the distance is wanted.
    if (out_x) *out_x = qx;
    if (out_y) *out_y = qy;
    float ex = px - qx, ey = py - qy;
    return ex * ex + ey * ey;
}

const char* bc_cat(int32_t category) {
    switch (category) {
        case 0: return "ROAD";
        case 1: return "TERRAIN";
        case 3: return "SKY";
        case 4: return "GLOW";
        default: return "OTHER";
    }
}

const char* bc_class_name(int32_t scene_class) {
    static const char* const names[8] = {"-", "TERRAIN", "BUILDING", "PROP", "TREE", "WALL", "STRUCT", "OTHER"};
    // The range test comes before the table access, so negative classes also give "?".
    return scene_class >= 0 && scene_class < 8 ? names[scene_class] : "?";
}

void bc_box_text(const float box[6], char* out, size_t n) {
    if (!out || n == 0) return;
    snprintf(out, n, "[%.0f %.0f][%.0f %.0f][%.1f %.1f]", box[0], box[1], box[2], box[3], box[4], box[5]);
}

float* bc_bounds(bc_entry* entry) {
    if (!entry) return nullptr;
    // The old array is released and the field cleared before any early return, so a failure leaves
    // null and not a dangling pointer. The field must therefore hold null or a malloc block on
    // entry.
    free(entry->bounds);
    entry->bounds = nullptr;
    if (entry->sc.count <= 0 || !entry->sc.items) return nullptr;
    float* b = (float*)malloc(sizeof(float) * 4 * (size_t)entry->sc.count);
    if (!b) return nullptr;
    for (int32_t i = 0; i < entry->sc.count; i++) {
        const scene_mesh* m = &entry->sc.items[i];
        float* o = b + 4 * (size_t)i;
        // The box starts inside out so that the first vertex replaces all four sides: (2,5) and
        // (-1,7) give {-1, 5, 2, 7}. Without vertices min stays above max.
        o[0] = o[1] = 1e30f;
        o[2] = o[3] = -1e30f;
        for (int32_t v = 0; m->vertices && v < m->vertex_count; v++) {
            const float* p = m->vertices + 5 * (size_t)v;
            if (p[0] < o[0]) o[0] = p[0];
            if (p[1] < o[1]) o[1] = p[1];
            if (p[0] > o[2]) o[2] = p[0];
            if (p[1] > o[3]) o[3] = p[1];
        }
    }
    entry->bounds = b;
    return b;
}

float bc_surface(const bc_entry* entry, int32_t kind, float x, float y, float z_ref) {
    static stack_hit hits[BC_SURFACE_HITS];
    if (!entry) return BC_NONE;
    int32_t n = ss_stack(entry->sc.items, entry->sc.count, entry->bounds, x, y, hits, BC_SURFACE_HITS);
    float best = BC_NONE, best_d = 0.0f;
    int found = 0;
    for (int32_t i = 0; i < n; i++) {
        if (hits[i].category != kind) continue;
        float d = hits[i].z - z_ref;
        if (d < 0.0f) d = -d;
        // found is needed because best_d starts at 0, which no distance could beat. The strict
        // comparison keeps the earlier of two equally distant hits, so a tie is settled by the
        // order in which ss_stack lists them.
        if (!found || d < best_d) {
            best = hits[i].z;
            best_d = d;
            found = 1;
        }
    }
    return best;
}

int gc_cmp_f(const void* a, const void* b) {
    float x = *(const float*)a, y = *(const float*)b;
    // Comparing avoids a cast of the difference to int, which would turn 0.25 into 0 and make the
    // two look equal.
    return x < y ? -1 : (x > y ? 1 : 0);
}

int gc_cmp_dz(const void* a, const void* b) {
    float x = ((const gc_sample*)a)->dz, y = ((const gc_sample*)b)->dz;
    return x > y ? -1 : (x < y ? 1 : 0);
}
