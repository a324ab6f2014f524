// Wall obstacles: which meshes stand as walls and their boxes, the grid over
// the obstacle set, and the resolver that pushes a body out of the walls.
#include "physics/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "physics/physics_internal.h"

// ---- wall faces ------------------------------------------------------------------

static bool mesh_skip_texture(const scene_mesh* m) {
    // The key is compared only when the mesh's texture is marked as known.
    return m->texture_known && m->texture_key == PHYS_WALL_SKIP_TEXTURE;
}
static bool mesh_has_wall_geometry(const scene_mesh* m) { return m->wall_vertices || m->wall_indices; }
static bool mesh_terrain_props(const scene_mesh* m) {
    char name[33];
    // The name field is copied into a buffer one byte longer and terminated there, because the
    // string functions below need an end even when all 32 bytes are used.
    std::memcpy(name, m->object_name, 32);
    name[32] = 0;
    return m->scene_class == SCEN_TERRAIN && std::strncmp(name, "TRN_", 4) == 0 && std::strstr(name, "_PROPS");
}

// The same rule for every wall test: knocked props, the skip texture and
// non-solid meshes never block; wall-only meshes need their wall geometry.
static bool mesh_wall_eligible(const scene_mesh* m) {
    if (m->knocked || mesh_skip_texture(m) || m->collision == COLLISION_NONSOLID) return false;
    if (m->collision == COLLISION_WALL && !mesh_has_wall_geometry(m)) return false;
    return true;
}

namespace {
// The triangles a wall test runs on: the wall geometry when present.
struct wall_geom {
    const float* v;
    const uint16_t* idx;
    int32_t vcount;
    int32_t icount;
};
}  // namespace

static wall_geom mesh_wall_geom(const scene_mesh* m) {
    // The two sets are not mixed: a mesh with only one of its wall arrays does not borrow the
    // other from the drawn geometry. A null array gets count 0, which the callers' checks reject.
    if (mesh_has_wall_geometry(m))
        return {m->wall_vertices, m->wall_indices, m->wall_vertices ? m->wall_vertex_count : 0,
                m->wall_indices ? m->wall_index_count : 0};
    return {m->vertices, m->indices, m->vertices ? m->vertex_count : 0, m->indices ? m->index_count : 0};
}

// Measures how far the third corner stands above or below the longest edge in plan, straight up or
// down. A strip climbing from (0, 0, 0) to (10, 0, 5) with its third corner at (5, 0, 2.7) spans 5
// m in z, but its face height is only 0.2 m.
float phys_wall_face_height(const float a[3], const float b[3], const float c[3]) {
    const float* edges[3][3] = {{a, b, c}, {b, c, a}, {c, a, b}};
    int best = -1;
    float best_len = 0.0f;
    for (int e = 0; e < 3; e++) {
        float dx = edges[e][1][0] - edges[e][0][0], dy = edges[e][1][1] - edges[e][0][1];
        float l = dx * dx + dy * dy;
        if (l > best_len) {
            best_len = l;
            best = e;
        }
    }
    // All three corners share one point in plan, so there is no edge to measure from.
    if (best < 0) return 0.0f;
    const float *p = edges[best][0], *q = edges[best][1], *o = edges[best][2];
    float qx = q[0] - p[0], qy = q[1] - p[1];
    float t = ((o[0] - p[0]) * qx + (o[1] - p[1]) * qy) / best_len;
    return fabsf(o[2] - (p[2] + t * (q[2] - p[2])));
}

int wall_face_geometry(const float a[3], const float b[3], const float c[3], float min_height, float max_height,
                       float normal_out[3], float* zmin_out, float* zmax_out) {
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Drops degenerate triangles, and through the negated test NaN ones too. The remaining faces
    // lean less than about 17.5 degrees from vertical, since asin(0.3) is 17.46 degrees.
    if (!(len >= 1e-9f) || fabsf(n[2]) / len >= 0.3f) return 0;
    float zmin = phys_fmin(a[2], phys_fmin(b[2], c[2])), zmax = phys_fmax(a[2], phys_fmax(b[2], c[2]));
    float h = zmax - zmin;
    if (min_height > h || max_height < h) return 0;
    // The z span alone would accept a low kerb that climbs a hill, so the face's own height must
    // reach the minimum as well.
    if (min_height > 0.0f && phys_wall_face_height(a, b, c) < min_height) return 0;
    // The normal goes out unnormalised, with a length of twice the triangle's area. The outputs
    // are written only when the face is accepted.
    if (normal_out) std::memcpy(normal_out, n, sizeof n);
    if (zmin_out) *zmin_out = zmin;
    if (zmax_out) *zmax_out = zmax;
    return 1;
}

void phys_bounds_of(const float* v, int32_t count, float box[4], float band[2]) {
    // With no vertices these values stay, leaving an inverted box whose minimum exceeds its
    // maximum.
    box[0] = box[1] = 1e30f;
    box[2] = box[3] = -1e30f;
    band[0] = 1e30f;
    band[1] = -1e30f;
    int32_t i = 0;
#if defined(__SSE2__)
    // x, y and z of a vertex in one register (its fourth float, u, is read
    // and dropped). minps(p, lo) is p < lo ? p : lo, which keeps lo on a tie
    // as phys_fmin(lo, p) does; a NaN becomes +inf for the minima and -inf
    // for the maxima, which leaves the bounds as phys_fmin and phys_fmax
    // leave them (the minima start at 1e30 and only fall, the maxima at
    // -1e30 and only rise).
    if (count > 0) {
        const __m128 inf = _mm_set1_ps(INFINITY), ninf = _mm_set1_ps(-INFINITY);
        __m128 lo = _mm_set1_ps(1e30f), hi = _mm_set1_ps(-1e30f);
        for (; i < count; i++) {
            // Vertices are five floats apart, so this four-float load stays inside the vertex,
            // even for the last one.
            __m128 p = _mm_loadu_ps(v + 5 * (int64_t)i);
            __m128 nan = _mm_cmpunord_ps(p, p);
            __m128 for_lo = _mm_or_ps(_mm_andnot_ps(nan, p), _mm_and_ps(nan, inf));
            __m128 for_hi = _mm_or_ps(_mm_andnot_ps(nan, p), _mm_and_ps(nan, ninf));
            lo = _mm_min_ps(for_lo, lo);
            hi = _mm_max_ps(for_hi, hi);
        }
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, lo);
        _mm_store_ps(h, hi);
        box[0] = l[0];
        box[1] = l[1];
        box[2] = h[0];
        box[3] = h[1];
        band[0] = l[2];
        band[1] = h[2];
    }
#endif
    // Does the whole work without SSE2; after the vector loop i already equals count and nothing
    // is left.
    for (; i < count; i++) {
        const float* p = v + 5 * (int64_t)i;
        box[0] = phys_fmin(box[0], p[0]);
        box[1] = phys_fmin(box[1], p[1]);
        box[2] = phys_fmax(box[2], p[0]);
        box[3] = phys_fmax(box[3], p[1]);
        band[0] = phys_fmin(band[0], p[2]);
        band[1] = phys_fmax(band[1], p[2]);
    }
}

// Thin props (poles, posts, narrow fences) make poor box walls: skip them when
// the box, or the footprint of its lowest 3 m, is under 3 m across.
static bool too_thin(const scene_mesh* m, const float box[4], float zmin) {
    if (phys_fmin(box[2] - box[0], box[3] - box[1]) < 3.0f) return true;
    float lo[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    int n = 0;
    for (int32_t i = 0; i < m->vertex_count; i++) {
        const float* p = m->vertices + 5 * (int64_t)i;
        // Written as a negation so that a NaN height is skipped too.
        if (!(p[2] <= zmin + 3.0f)) continue;
        n++;
        lo[0] = phys_fmin(lo[0], p[0]);
        lo[1] = phys_fmin(lo[1], p[1]);
        lo[2] = phys_fmax(lo[2], p[0]);
        lo[3] = phys_fmax(lo[3], p[1]);
    }
    // The low footprint counts only with more than three vertices in it. A prop with a 6 m crown
    // on a 0.5 m trunk passes the box test above and is caught here.
    return n > 3 && phys_fmin(lo[2] - lo[0], lo[3] - lo[1]) < 3.0f;
}

// Counts changes to the wall set. A grid remembers the value it was built under and is ignored
// once the two differ.
static uint64_t g_wall_generation = 0;

// Needed after editing boxes or bands in place: the resolver compares array addresses and the
// count, not contents, and would go on using the old grid.
void phys_walls_changed(void) { g_wall_generation++; }

uint64_t phys_walls_generation(void) { return g_wall_generation; }

int32_t phys_collect_walls(const scene* sc, float* boxes_out, int32_t* mesh_index_out, float* bands_out,
                           int32_t capacity) {
    if (!sc || !sc->items || !boxes_out || capacity <= 0) return 0;
    // The output arrays are about to be overwritten, so a grid built over them must stop matching
    // before the first write.
    phys_walls_changed();
    int32_t n = 0;
    // Collection stops silently when the output is full, so later meshes are left out.
    for (int32_t mi = 0; mi < sc->count && n < capacity; mi++) {
        const scene_mesh* m = &sc->items[mi];
        // A knocked mesh is still listed here; mesh_wall_eligible turns it away at each face test
        // instead.
        if (mesh_skip_texture(m) || m->collision == COLLISION_NONSOLID) continue;
        float box[4], band[2];
        if (mesh_has_wall_geometry(m) || m->collision == COLLISION_WALL) {
            // A wall-only mesh without wall geometry has nothing to collide with and is left out.
            if (!mesh_has_wall_geometry(m) || m->vertex_count < 3) continue;
            phys_bounds_of(m->wall_vertices, m->wall_vertices ? m->wall_vertex_count : 0, box, band);
        } else {
            if (m->vertex_count < 3 || !m->vertices) continue;
            phys_bounds_of(m->vertices, m->vertex_count, box, band);
            // Each class picks its filters: height drops boxes under 2.5 m tall, size drops those
            // over 300 m along an axis, and thin drops poles and posts. Buildings and walls pass
            // unfiltered.
            bool height = false, size = false, thin = false;
            switch (m->scene_class) {
            case SCEN_NONE:
                if (m->category != MESH_SCENERY) continue;
                height = size = true;
                break;
            case SCEN_TERRAIN:
                if (!mesh_terrain_props(m)) continue;
                size = true;
                break;
            case SCEN_BUILDING:
            case SCEN_WALL: break;
            case SCEN_STRUCT:
                thin = m->object_name[0] == 'X' && m->object_name[1] == 'S' && m->object_name[2] == '_';
                break;
            default: height = size = thin = true; break;
            }
            if (height && band[1] - band[0] < 2.5f) continue;
            if (size && (box[2] - box[0] > 300.0f || box[3] - box[1] > 300.0f)) continue;
            if (thin && too_thin(m, box, band[0])) continue;
        }
        // The three outputs run in parallel: entry n describes the same obstacle in boxes, bands
        // and mesh indices.
        std::memcpy(boxes_out + 4 * (int64_t)n, box, sizeof box);
        if (bands_out) std::memcpy(bands_out + 2 * (int64_t)n, band, sizeof band);
        if (mesh_index_out) mesh_index_out[n] = mi;
        n++;
    }
    return n;
}

// ---- wall grid ---------------------------------------------------------------------

wall_index g_cwi = {};

// Frees the arrays the index owns; boxes and bands belong to the caller. The clear leaves
// cell_start null, which is how the resolver knows that there is no grid.
static void wall_index_free(wall_index* w) {
    std::free(w->cell_start);
    std::free(w->cell_items);
    std::free(w->always);
    std::free(w->stamps);
    std::free(w->candidates);
    std::memset(w, 0, sizeof *w);
}

// Cell span of [lo, hi] from the origin, in double so that no conversion to
// int can go out of range.
static void cell_span(double lo, double hi, double origin, int32_t cells, int32_t* a, int32_t* b) {
    // Cells are 32 m wide. From origin 0 with 5 cells, the span -5 to 70 gives floor values -1 and
    // 2, clamped to cells 0 to 2. The negated comparisons also send NaN to cell 0.
    double fa = floor((lo - origin) / 32.0), fb = floor((hi - origin) / 32.0);
    if (!(fa >= 0.0)) fa = 0.0;
    if (!(fa <= cells - 1)) fa = cells - 1;
    if (!(fb >= 0.0)) fb = 0.0;
    if (!(fb <= cells - 1)) fb = cells - 1;
    *a = (int32_t)fa;
    *b = (int32_t)fb;
}

// Builds the grid in two passes, counting the entries per cell and then filling them. Any failure
// leaves g_cwi empty, and the resolver then scans every obstacle, so a missing grid costs time but
// changes no result. The boxes and bands must outlive the index, which keeps only their addresses.
void phys_wall_index_build(const float* boxes, const float* bands, int32_t count) {
    wall_index_free(&g_cwi);
    if (!boxes || count <= 0) return;
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (int32_t i = 0; i < count; i++) {
        const float* b = boxes + 4 * (int64_t)i;
        // One non-finite or inverted box gives up the whole grid, since such a box has no
        // meaningful cell span.
        if (!std::isfinite(b[0]) || !std::isfinite(b[1]) || !std::isfinite(b[2]) || !std::isfinite(b[3])) return;
        if (b[0] > b[2] || b[1] > b[3]) return;
        minx = std::min(minx, (double)b[0]);
        miny = std::min(miny, (double)b[1]);
        maxx = std::max(maxx, (double)b[2]);
        maxy = std::max(maxy, (double)b[3]);
    }
    double cols_d = floor((maxx - minx) / 32.0) + 1.0, rows_d = floor((maxy - miny) / 32.0) + 1.0;
    // The cell count is checked in double, before the conversions to int32_t that a huge map would
    // overflow.
    if (!(cols_d >= 1.0 && rows_d >= 1.0) || cols_d * rows_d > (double)PHYS_WALL_GRID_MAX_CELLS) return;
    int32_t cols = (int32_t)cols_d, rows = (int32_t)rows_d;
    int64_t cells = (int64_t)cols * rows;

    wall_index w = {};
    w.boxes = boxes;
    w.bands = bands;
    w.count = count;
    w.generation = g_wall_generation;
    w.origin_x = (float)minx;
    w.origin_y = (float)miny;
    w.columns = cols;
    w.rows = rows;
    // One extra slot, so that cell c ends where cell c + 1 starts, the last cell included.
    w.cell_start = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    w.always = (int32_t*)std::malloc((size_t)count * sizeof(int32_t));
    w.stamps = (uint32_t*)std::calloc((size_t)count, sizeof(uint32_t));
    w.candidates = (int32_t*)std::malloc((size_t)count * sizeof(int32_t));
    if (!w.cell_start || !w.always || !w.stamps || !w.candidates) {
        wall_index_free(&w);
        return;
    }
    // Counting pass; the always-tested boxes are listed straight away.
    int64_t total = 0;
    for (int32_t i = 0; i < count; i++) {
        const float* b = boxes + 4 * (int64_t)i;
        int32_t c0, c1, r0, r1;
        cell_span(b[0], b[2], w.origin_x, cols, &c0, &c1);
        cell_span(b[1], b[3], w.origin_y, rows, &r0, &r1);
        // A box over more than 64 cells goes to a list tested on every query, which bounds the
        // entries one obstacle adds. A 320 m square covers at least 10 x 10 cells and lands there.
        if ((int64_t)(c1 - c0 + 1) * (r1 - r0 + 1) > 64) {
            w.always[w.always_count++] = i;
            continue;
        }
        // Cell c is counted in slot c + 1, so the running sum below turns counts into start
        // offsets: counts 2, 0, 3 become starts 0, 2, 2, 5.
        for (int32_t r = r0; r <= r1; r++)
            for (int32_t c = c0; c <= c1; c++) w.cell_start[(int64_t)r * cols + c + 1]++;
        total += (int64_t)(c1 - c0 + 1) * (r1 - r0 + 1);
    }
    // The offsets are int32_t, so a larger total could not be addressed.
    if (total > 0x7FFFFFFF) {
        wall_index_free(&w);
        return;
    }
    for (int64_t c = 0; c < cells; c++) w.cell_start[c + 1] += w.cell_start[c];
    // Asks for at least one element, so that a null result can only mean failure.
    w.cell_items = (int32_t*)std::malloc((size_t)(total > 0 ? total : 1) * sizeof(int32_t));
    std::vector<int32_t> fill;
    if (!w.cell_items) {
        wall_index_free(&w);
        return;
    }
    try {
        // A write cursor per cell, starting at the cell's first slot. The vector may throw, and
        // the catch frees the arrays built so far.
        fill.assign(w.cell_start, w.cell_start + cells);
    } catch (...) {
        wall_index_free(&w);
        return;
    }
    int32_t next_always = 0;
    for (int32_t i = 0; i < count; i++) {
        // The always list was filled in ascending order, so one cursor is enough to skip its
        // members.
        if (next_always < w.always_count && w.always[next_always] == i) {
            next_always++;
            continue;
        }
        const float* b = boxes + 4 * (int64_t)i;
        int32_t c0, c1, r0, r1;
        cell_span(b[0], b[2], w.origin_x, cols, &c0, &c1);
        cell_span(b[1], b[3], w.origin_y, rows, &r0, &r1);
        // Must cover the same cells as the counting pass, or entries would run into the next
        // cell's range.
        for (int32_t r = r0; r <= r1; r++)
            for (int32_t c = c0; c <= c1; c++) w.cell_items[fill[(size_t)((int64_t)r * cols + c)]++] = i;
    }
    // Hands the arrays over to the global; w is a plain struct here and must not be freed
    // afterwards.
    g_cwi = w;
}

// ---- wall collision ------------------------------------------------------------------

prop_impact_fn g_phys_prop_impact_hook = nullptr;
// When set, a non-zero answer makes the face search ignore that wall point.
wall_buried_fn g_phys_wall_buried_hook = nullptr;

// Returns a circle of 1.3 m around the position when bounds are missing, non-finite or empty.
// Otherwise it is a capsule as wide as the body, whose end centres are offsets from the position,
// turned by the heading.
cw_shape cw_body_shape(float heading, const chassis_bounds* b) {
    cw_shape s = {};
    s.radius = 1.3f;
    if (!b || !std::isfinite(b->x0) || !std::isfinite(b->y0) || !std::isfinite(b->x1) || !std::isfinite(b->y1) ||
        !(b->x0 < b->x1) || !(b->y0 < b->y1))
        return s;
    float r = (b->y1 - b->y0) / 2.0f;
    float cx = (b->x0 + b->x1) / 2.0f, cy = (b->y0 + b->y1) / 2.0f;
    // The end centres sit one radius inside the body: x from -2 to 2 with half width 0.9 gives
    // -1.1 and 1.1. For a body wider than long, both fall back to the centre.
    float a = phys_fmin(b->x0 + r, cx), e = phys_fmax(b->x1 - r, cx);
    float c = cosf(heading), sn = sinf(heading);
    s.capsule = 1;
    s.radius = r;
    s.rear[0] = a * c - cy * sn;
    s.rear[1] = a * sn + cy * c;
    s.front[0] = e * c - cy * sn;
    s.front[1] = e * sn + cy * c;
    return s;
}

namespace {
// The best candidate so far, kept in double so that near ties between neighbouring edges are
// decided on more than float rounding.
struct feature {
    int32_t triangle;
    double wx, wy;  // wall point
    double bx, by;  // body point
    double d2;
    float fnx, fny;  // face normal in the ground plane
    float top, bottom;
};
}  // namespace

// Closest point on segment [p, q] to point c; returns the parameter.
static double closest_on(double px, double py, double qx, double qy, double cx, double cy, double* ox, double* oy) {
    double dx = qx - px, dy = qy - py, l = dx * dx + dy * dy;
    // A segment without length yields its start point and avoids a division by zero.
    double t = l > 0.0 ? ((cx - px) * dx + (cy - py) * dy) / l : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    *ox = px + t * dx;
    *oy = py + t * dy;
    return t;
}

// Clips a triangle to zlo <= z <= zhi (double precision); returns the corner
// count (0..5).
static int clip_band(const float* tri[3], double zlo, double zhi, double out[5][3]) {
    // Clips against the lower plane and then the upper one. Cutting a convex polygon with one
    // plane adds at most one corner, so 3 can grow to 4 and then 5.
    double a[6][3], b[6][3];
    int n = 3;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) a[i][k] = tri[i][k];
    for (int pass = 0; pass < 2; pass++) {
        int m = 0;
        for (int i = 0; i < n; i++) {
            const double* p = a[i];
            const double* q = a[(i + 1) % n];
            double dp = pass == 0 ? p[2] - zlo : zhi - p[2];
            double dq = pass == 0 ? q[2] - zlo : zhi - q[2];
            if (dp >= 0.0 && m < 6) std::memcpy(b[m++], p, sizeof b[0]);
            if ((dp >= 0.0) != (dq >= 0.0) && m < 6) {
                // The signed distances give the crossing point: z from 0 to 4 against a lower
                // limit of 1 has dp = -1 and dq = 3, so t = 0.25.
                double t = dp / (dp - dq);
                for (int k = 0; k < 3; k++) b[m][k] = p[k] + t * (q[k] - p[k]);
                m++;
            }
        }
        n = m;
        std::memcpy(a, b, sizeof a);
        if (n == 0) return 0;
    }
    if (n > 5) n = 5;
    for (int i = 0; i < n; i++) std::memcpy(out[i], a[i], sizeof out[0]);
    return n;
}

// The nearest steep wall face of one mesh within radius of the segment
// [start, end]; returns 1 and the contact when it stands 0.3 m or more.
static int cw_shape_feature(const scene* sc, int32_t mesh, const float start[2], const float end[2], float radius,
                            float zlo, float zhi, float min_height, float max_height, wall_contact* out,
                            bool ask_buried = true) {
    if (!sc || !sc->items || mesh < 0 || mesh >= sc->count) return 0;
    const scene_mesh* m = &sc->items[mesh];
    if (!mesh_wall_eligible(m)) return 0;
    // Terrain props raise the least face height to 0.3 m, so their low ledges do not block.
    if (mesh_terrain_props(m)) min_height = phys_fmax(min_height, 0.3f);
    wall_geom g = mesh_wall_geom(m);
    if (g.icount <= 2 || !g.v || !g.idx) return 0;

    // The reach box gets an extra centimetre, so that rounding in the quick rejection cannot lose
    // a face that just touches.
    double rx0 = std::min(start[0], end[0]) - radius - 0.01, ry0 = std::min(start[1], end[1]) - radius - 0.01;
    double rx1 = std::max(start[0], end[0]) + radius + 0.01, ry1 = std::max(start[1], end[1]) + radius + 0.01;
    bool seg = start[0] != end[0] || start[1] != end[1];
    double sx = start[0], sy = start[1], ex = end[0], ey = end[1];
    double midx = (sx + ex) / 2.0, midy = (sy + ey) / 2.0;

    // For raised wall geometry this holds the top of the drawn mesh, so that the buried test asks
    // about the visible height and not the taller wall.
    float mesh_top = INFINITY;
    if (mesh_has_wall_geometry(m) && m->wall_height > 0.0f) {
        mesh_top = -INFINITY;
        for (int32_t i = 0; i < m->vertex_count && m->vertices; i++)
            mesh_top = phys_fmax(mesh_top, m->vertices[5 * (int64_t)i + 2]);
    }

    feature best = {};
    best.d2 = 1e30;
    best.triangle = -1;
    // Top and bottom gather over every face in reach, not just the nearest, so a wall built of low
    // triangles still counts with its joint height.
    float top = -1e30f, bottom = 1e30f;
    for (int32_t t = 0; t + 2 < g.icount; t += 3) {
        uint16_t i0 = g.idx[t], i1 = g.idx[t + 1], i2 = g.idx[t + 2];
        // A triangle with an index beyond the vertex array is skipped before any corner is read.
        if (i0 >= g.vcount || i1 >= g.vcount || i2 >= g.vcount) continue;
        const float* tri[3] = {g.v + 5 * i0, g.v + 5 * i1, g.v + 5 * i2};
        bool out_side = (tri[0][0] < rx0 && tri[1][0] < rx0 && tri[2][0] < rx0) ||
                        (tri[0][0] > rx1 && tri[1][0] > rx1 && tri[2][0] > rx1) ||
                        (tri[0][1] < ry0 && tri[1][1] < ry0 && tri[2][1] < ry0) ||
                        (tri[0][1] > ry1 && tri[1][1] > ry1 && tri[2][1] > ry1);
        if (out_side) continue;
        float n[3], fz0, fz1;
        if (!wall_face_geometry(tri[0], tri[1], tri[2], min_height, max_height, n, &fz0, &fz1)) continue;
        // Strict comparisons again, so a body that just touches the face's height range still
        // meets it.
        if (zlo > fz1 || zhi < fz0) continue;
        double poly[5][3];
        // Distances are measured on the part of the face at the body's height. Otherwise a leaning
        // wall would block where only its foot or its top comes close.
        int pn = clip_band(tri, zlo, zhi, poly);
        if (pn == 0) continue;
        float nl = hypotf(n[0], n[1]);
        // The plan normal is a fallback for a contact at distance zero, where the direction from
        // wall to body does not exist.
        float fnx = n[0], fny = n[1];
        if (nl > 1e-9f) {
            fnx /= nl;
            fny /= nl;
        }
        bool any = false;
        for (int e = 0; e < pn; e++) {
            double px = poly[e][0], py = poly[e][1], qx = poly[(e + 1) % pn][0], qy = poly[(e + 1) % pn][1];
            double wx, wy, bx = sx, by = sy, d2;
            closest_on(px, py, qx, qy, sx, sy, &wx, &wy);
            d2 = (wx - sx) * (wx - sx) + (wy - sy) * (wy - sy);
            // Plan distance between the body segment and this edge: zero if they cross, otherwise
            // the smallest of four distances, from each end of one to the other.
            if (seg) {
                double rx = ex - sx, ry = ey - sy, qdx = qx - px, qdy = qy - py;
                double det = rx * qdy - ry * qdx;
                bool crossed = false;
                // Parallel segments have no single crossing; the end-point tests below handle
                // them.
                if (fabs(det) > 1e-9) {
                    double u = ((px - sx) * qdy - (py - sy) * qdx) / det;  // along the body segment
                    double v = ((px - sx) * ry - (py - sy) * rx) / det;    // along the edge
                    if (u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0) {
                        // At a crossing the wall point and the body point are the same, which
                        // later selects the face normal.
                        wx = bx = sx + u * rx;
                        wy = by = sy + u * ry;
                        d2 = 0.0;
                        crossed = true;
                    }
                }
                if (!crossed) {
                    double cx, cy, c2;
                    closest_on(px, py, qx, qy, ex, ey, &cx, &cy);
                    c2 = (cx - ex) * (cx - ex) + (cy - ey) * (cy - ey);
                    if (c2 < d2) {
                        d2 = c2;
                        wx = cx;
                        wy = cy;
                        bx = ex;
                        by = ey;
                    }
                    closest_on(sx, sy, ex, ey, px, py, &cx, &cy);
                    c2 = (cx - px) * (cx - px) + (cy - py) * (cy - py);
                    if (c2 < d2) {
                        d2 = c2;
                        wx = px;
                        wy = py;
                        bx = cx;
                        by = cy;
                    }
                    closest_on(sx, sy, ex, ey, qx, qy, &cx, &cy);
                    c2 = (cx - qx) * (cx - qx) + (cy - qy) * (cy - qy);
                    if (c2 < d2) {
                        d2 = c2;
                        wx = qx;
                        wy = qy;
                        bx = cx;
                        by = cy;
                    }
                }
            }
            if (!(sqrt(d2) <= radius)) continue;
            // Asked last, after the cheaper tests, and for each edge in reach; a buried point
            // contributes neither a contact nor height.
            if (ask_buried && g_phys_wall_buried_hook &&
                g_phys_wall_buried_hook(sc, (float)midx, (float)midy, zlo, (float)wx, (float)wy, phys_fmin(fz1, mesh_top)))
                continue;
            any = true;
            // On equal distance the lower triangle number wins, so an edge shared by two faces
            // gives a repeatable contact.
            if (d2 < best.d2 || (d2 == best.d2 && best.triangle >= 0 && t / 3 < best.triangle)) {
                best.d2 = d2;
                best.triangle = t / 3;
                best.wx = wx;
                best.wy = wy;
                best.bx = bx;
                best.by = by;
                best.fnx = fnx;
                best.fny = fny;
            }
        }
        if (any) {
            top = phys_fmax(top, fz1);
            bottom = phys_fmin(bottom, fz0);
        }
    }
    // What the body can reach must span 0.3 m from bottom to top, even if the caller allows lower
    // single faces.
    if (best.triangle < 0 || !(top - bottom >= 0.3f)) return 0;
    if (out) {
        double dist = sqrt(best.d2);
        out->mesh = mesh;
        out->triangle = best.triangle;
        out->x = (float)best.wx;
        out->y = (float)best.wy;
        out->distance = (float)dist;
        out->penetration = radius - (float)dist;
        out->span = top - bottom;
        // The normal points from the wall to the body. With radius 0.9 and distance 0.6 the
        // penetration is 0.3 along it.
        if (dist > 1e-6) {
            out->nx = (float)((best.bx - best.wx) / dist);
            out->ny = (float)((best.by - best.wy) / dist);
        } else {
            float nx = best.fnx, ny = best.fny;
            if (seg) {
                // A face's normal can point either way, so it is turned towards the body's middle.
                if ((midx - best.wx) * nx + (midy - best.wy) * ny < 0.0) {
                    nx = -nx;
                    ny = -ny;
                }
                // The segment pierces the wall, so the push must free the end that lies deepest
                // behind it. With ends at 1.4 and -0.6 and radius 0.9 the penetration is 0.9 + 0.6
                // = 1.5.
                double de = (ex - best.wx) * nx + (ey - best.wy) * ny;
                double ds = (sx - best.wx) * nx + (sy - best.wy) * ny;
                out->penetration = radius - (float)std::min(de, ds);
            }
            out->nx = nx;
            out->ny = ny;
        }
    }
    return 1;
}

namespace {
// One resolve's inputs and its hit count. pos and vel point at the caller's values and change as
// obstacles are handled, so each obstacle sees the pushes of those before it.
struct resolve_args {
    float* pos;
    float* vel;
    const cw_shape* shape;
    const float* boxes;
    const float* bands;
    int32_t count;
    float zlo, zhi;
    scene* sc;
    const int32_t* mesh_map;
    wall_contact* contacts;
    int32_t capacity;
    bool preview;
    int32_t hits;
};
}  // namespace

static void record_contact(resolve_args* a, const wall_contact* c) {
    // Hits go on counting past capacity, so the hit count can exceed the number of contacts
    // stored.
    if (a->contacts && a->hits < a->capacity) a->contacts[a->hits] = *c;
}

// Push along the contact normal and take away the velocity into the wall;
// returns 1 for a hit.
static int push_out(float* pos, float* vel, const wall_contact* c) {
    float d = vel[0] * c->nx + vel[1] * c->ny;
    // Resting against a wall, or moving away from it, without real overlap is no hit.
    if (c->penetration <= 1e-4f && d >= -1e-6f) return 0;
    if (c->penetration > 0.0f) {
        pos[0] += c->nx * c->penetration;
        pos[1] += c->ny * c->penetration;
    }
    // Only the part into the wall goes, and the body slides on: velocity (1, 0.5) against normal
    // (-1, 0) has d = -1 and becomes (0, 0.5).
    if (d < 0.0f) {
        vel[0] -= c->nx * d;
        vel[1] -= c->ny * d;
    }
    return 1;
}

// Tests one obstacle, cheapest checks first: box, height band, then the mesh's faces. Without a
// scene and mesh map the box itself is the wall.
static void cw_resolve_one(resolve_args* a, int32_t i) {
    const cw_shape* s = a->shape;
    float r = s->radius;
    bool meshes = a->sc && a->mesh_map;
    int32_t mi = meshes ? a->mesh_map[i] : -1;
    if (meshes && (mi < 0 || mi >= a->sc->count)) return;
    // A preview passes through grouped meshes, whose outcome the prop hook would decide.
    if (a->preview && meshes && a->sc->items[mi].group_key != 0) return;

    const float* b = a->boxes + 4 * (int64_t)i;
    // Read afresh for each obstacle, because an earlier one may have moved the body.
    float x = a->pos[0], y = a->pos[1];
    float bx0 = x + phys_fmin(s->rear[0], s->front[0]), bx1 = x + phys_fmax(s->rear[0], s->front[0]);
    float by0 = y + phys_fmin(s->rear[1], s->front[1]), by1 = y + phys_fmax(s->rear[1], s->front[1]);
    if (!(b[0] - r < bx1 && b[2] + r > bx0 && b[1] - r < by1 && b[3] + r > by0)) return;
    if (a->bands) {
        const float* z = a->bands + 2 * (int64_t)i;
        if (a->zlo > z[1] || a->zhi < z[0]) return;
    }

    if (meshes) {
        float start[2] = {x + s->rear[0], y + s->rear[1]}, end[2] = {x + s->front[0], y + s->front[1]};
        wall_contact c;
        // A preview asks the world nothing.
        if (!cw_shape_feature(a->sc, mi, start, end, r, a->zlo, a->zhi, 0.0f, INFINITY, &c, !a->preview)) return;
        float d = a->vel[0] * c.nx + a->vel[1] * c.ny;
        if (!a->preview && a->sc->items[mi].group_key != 0 && g_phys_prop_impact_hook) {
            // The hook gets the closing speed in metres per second. Answer 2 lets the body pass
            // untouched, 0 treats the mesh as a solid wall, and anything else costs a tenth of the
            // speed without a push.
            int answer = g_phys_prop_impact_hook(a->sc, mi, -60.0f * d, c.nx, c.ny);
            if (answer == 2) return;
            if (answer != 0) {
                a->vel[0] *= 0.9f;
                a->vel[1] *= 0.9f;
                // The contact must be stored before the count goes up, since the count is also its
                // slot.
                record_contact(a, &c);
                a->hits++;
                return;
            }
        }
        if (!push_out(a->pos, a->vel, &c)) return;
        if (!a->preview) record_contact(a, &c);
        a->hits++;
        return;
    }

    // The box itself is the wall: leave by the nearest side.
    float L = x - (b[0] - r), R = (b[2] + r) - x, D = y - (b[1] - r), U = (b[3] + r) - y;
    // Sides are low x, high x, low y and high y. Only a strictly smaller distance replaces the
    // choice, so a tie goes to the earlier side.
    int side = 0;
    float m = L;
    if (R < m) {
        m = R;
        side = 1;
    }
    if (D < m) {
        m = D;
        side = 2;
    }
    if (U < m) side = 3;
    // The body is set flush with the chosen side, and speed is cleared only if it points back into
    // the box.
    switch (side) {
    case 0:
        a->pos[0] = b[0] - r;
        if (a->vel[0] > 0.0f) a->vel[0] = 0.0f;
        break;
    case 1:
        a->pos[0] = b[2] + r;
        if (a->vel[0] < 0.0f) a->vel[0] = 0.0f;
        break;
    case 2:
        a->pos[1] = b[1] - r;
        if (a->vel[1] > 0.0f) a->vel[1] = 0.0f;
        break;
    default:
        a->pos[1] = b[3] + r;
        if (a->vel[1] < 0.0f) a->vel[1] = 0.0f;
        break;
    }
    a->hits++;
}

// Runs the obstacles through cw_resolve_one in ascending order, through the grid when it matches
// and one by one otherwise. Using the grid writes the stamps and candidates of the shared index,
// so two resolves must not run at the same time.
static int32_t cw_resolve(resolve_args* a) {
    a->hits = 0;
    if (!a->boxes || a->count <= 0 || !a->pos || !a->vel) return 0;
    wall_index* w = &g_cwi;
    // The grid serves only the very arrays, count and generation it was built for; any other set
    // gets the full scan.
    bool grid = w->cell_start && w->boxes == a->boxes && w->bands == a->bands && w->count == a->count &&
                w->generation == g_wall_generation;
    if (!grid) {
        for (int32_t i = 0; i < a->count; i++) cw_resolve_one(a, i);
        return a->hits;
    }
    const cw_shape* s = a->shape;
    double x = a->pos[0], y = a->pos[1];
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;  // nothing can overlap such a body
    // Cells are gathered 4 m beyond the body's reach, so the candidates still hold while pushes
    // move it by less than that.
    double margin = 4.0 + s->radius;
    int32_t c0, c1, r0, r1;
    cell_span(x + std::min(s->rear[0], s->front[0]) - margin, x + std::max(s->rear[0], s->front[0]) + margin,
              w->origin_x, w->columns, &c0, &c1);
    cell_span(y + std::min(s->rear[1], s->front[1]) - margin, y + std::max(s->rear[1], s->front[1]) + margin,
              w->origin_y, w->rows, &r0, &r1);

    // A new stamp marks all obstacles unseen without clearing the array. On wrapping to 0 the old
    // stamps could match again, so they are cleared and counting restarts at 1.
    if (++w->stamp == 0) {
        std::memset(w->stamps, 0, (size_t)w->count * sizeof(uint32_t));
        w->stamp = 1;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < w->always_count; i++) w->candidates[n++] = w->always[i];
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t c = c0; c <= c1; c++) {
            int64_t cell = (int64_t)r * w->columns + c;
            for (int32_t k = w->cell_start[cell]; k < w->cell_start[cell + 1]; k++) {
                int32_t o = w->cell_items[k];
                // An obstacle spanning several cells is taken once, which also keeps the
                // candidates within their count-sized array.
                if (w->stamps[o] == w->stamp) continue;
                w->stamps[o] = w->stamp;
                w->candidates[n++] = o;
            }
        }
    if (n == 0) return 0;
    // Pushes depend on order, so the candidates go in ascending order, just as the full scan would
    // take them.
    std::sort(w->candidates, w->candidates + n);
    float sx = a->pos[0], sy = a->pos[1];
    for (int32_t k = 0; k < n; k++) {
        int32_t before = a->hits;
        cw_resolve_one(a, w->candidates[k]);
        // Pushed far out of the cells gathered: finish with every later obstacle.
        if (a->hits > before && (fabsf(a->pos[0] - sx) >= 4.0f || fabsf(a->pos[1] - sy) >= 4.0f)) {
            // Beyond 4 m the gathered cells may miss obstacles. Only later ones remain to be
            // tested, as the full scan would not return to earlier ones either.
            for (int32_t i = w->candidates[k] + 1; i < a->count; i++) cw_resolve_one(a, i);
            return a->hits;
        }
    }
    return a->hits;
}

int32_t collide_walls(float* position, float* velocity, const float* boxes, const float* bands, int32_t count,
                      float radius, float zlo, float zhi, scene* sc, const int32_t* mesh_indices,
                      wall_contact* contacts, int32_t capacity) {
    // Both end offsets stay zero, so the shape is a plain circle around the position.
    cw_shape s = {};
    s.radius = radius;
    resolve_args a = {position, velocity, &s, boxes, bands, count, zlo, zhi, sc, mesh_indices, contacts, capacity,
                      false, 0};
    return cw_resolve(&a);
}

int32_t collide_body_walls(float* position, float* velocity, float heading, const chassis_bounds* bounds,
                           const float* boxes, const float* bands, int32_t count, float zlo, float zhi, scene* sc,
                           const int32_t* mesh_indices, wall_contact* contacts, int32_t capacity) {
    cw_shape s = cw_body_shape(heading, bounds);
    if (!(sc && mesh_indices)) s = cw_body_shape(heading, nullptr);  // the capsule needs the exact faces
    resolve_args a = {position, velocity, &s, boxes, bands, count, zlo, zhi, sc, mesh_indices, contacts, capacity,
                      false, 0};
    return cw_resolve(&a);
}

int32_t collide_body_walls_preview(float* position, float* velocity, float heading, const chassis_bounds* bounds,
                                   const float* boxes, const float* bands, int32_t count, float zlo, float zhi,
                                   const scene* sc, const int32_t* mesh_indices) {
    // A preview still moves the position and velocity it is given, so the caller passes copies if
    // the real ones must stay. It stores no contacts.
    cw_shape s = cw_body_shape(heading, bounds);
    if (!(sc && mesh_indices)) s = cw_body_shape(heading, nullptr);
    // Preview never asks the prop hook, the only user of a writable scene.
    resolve_args a = {position, velocity, &s, boxes, bands, count, zlo, zhi, const_cast<scene*>(sc), mesh_indices,
                      nullptr, 0, true, 0};
    return cw_resolve(&a);
}

int collide_body_mesh_wall(float* position, float* velocity, float heading, const chassis_bounds* bounds, float zlo,
                           float zhi, const scene* sc, int32_t mesh, float min_height, float max_height,
                           wall_contact* contact_out) {
    if (!position || !velocity || !sc || mesh < 0 || mesh >= sc->count) return 0;
    // Here the capsule is used whenever the bounds allow it, since the test runs on the mesh's
    // faces and not on a box.
    cw_shape s = cw_body_shape(heading, bounds);
    return collide_shape_mesh_wall(position, velocity, &s, zlo, zhi, sc, mesh, min_height, max_height, contact_out);
}

// Tests one mesh directly, without box, band or prop hook. It returns 1 only if push_out acted;
// otherwise the position, velocity and contact_out stay as they were.
int collide_shape_mesh_wall(float* position, float* velocity, const cw_shape* shape, float zlo, float zhi,
                            const scene* sc, int32_t mesh, float min_height, float max_height,
                            wall_contact* contact_out) {
    if (!position || !velocity || !shape || !sc || mesh < 0 || mesh >= sc->count) return 0;
    const cw_shape& s = *shape;
    float start[2] = {position[0] + s.rear[0], position[1] + s.rear[1]};
    float end[2] = {position[0] + s.front[0], position[1] + s.front[1]};
    wall_contact c;
    if (!cw_shape_feature(sc, mesh, start, end, s.radius, zlo, zhi, min_height, max_height, &c)) return 0;
    if (!push_out(position, velocity, &c)) return 0;
    if (contact_out) *contact_out = c;
    return 1;
}

int cw_mesh_feature(const scene* sc, int32_t mesh, float x, float y, float radius, float zlo, float zhi,
                    wall_contact* contact_out) {
    if (!sc || mesh < 0 || mesh >= sc->count) return 0;
    float p[2] = {x, y};
    wall_contact c;
    // Start and end coincide, so the search treats the body as a circle. Nothing is moved.
    if (!cw_shape_feature(sc, mesh, p, p, radius, zlo, zhi, 0.0f, INFINITY, &c)) return 0;
    if (contact_out) *contact_out = c;
    return 1;
}

int cw_probe_contact(const scene* sc, int32_t mesh, float x, float y, float radius, float zlo, float zhi) {
    return cw_mesh_feature(sc, mesh, x, y, radius, zlo, zhi, nullptr);
}

// Applies the same eligibility, index, height and steepness rules as the contact search, so a face
// it rejects for a given minimum height is one that the search skips too. The triangle number
// matches the one in a wall_contact.
int phys_wall_debug_face(const scene_mesh* m, int32_t triangle, float min_height, float corners_out[9]) {
    if (!m || !mesh_wall_eligible(m) || triangle < 0) return 0;
    wall_geom g = mesh_wall_geom(m);
    // Checked against whole triangles, before the three indices are read.
    if (!g.v || !g.idx || triangle >= g.icount / 3) return 0;
    uint16_t i0 = g.idx[3 * triangle], i1 = g.idx[3 * triangle + 1], i2 = g.idx[3 * triangle + 2];
    if (i0 >= g.vcount || i1 >= g.vcount || i2 >= g.vcount) return 0;
    if (mesh_terrain_props(m)) min_height = phys_fmax(min_height, 0.3f);
    const float* t[3] = {g.v + 5 * i0, g.v + 5 * i1, g.v + 5 * i2};
    if (!wall_face_geometry(t[0], t[1], t[2], min_height, INFINITY, nullptr, nullptr, nullptr)) return 0;
    if (corners_out)
        for (int k = 0; k < 3; k++) std::memcpy(corners_out + 3 * k, t[k], 3 * sizeof(float));
    return 1;
}
