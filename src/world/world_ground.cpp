// The ground: per-mesh bounds, the ground grid with its triangle index, the
// ground picker and every query built on it (height, pose, wheel support,
// ride gather, ground sweep), and the picker's self-test.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_thread.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "physics/physics.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- ground grid and ground picking ---------------------------------------------------

static void widen_bounds(float b[4], const float* v, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        const float* p = v + 5 * (int64_t)i;
        if (p[0] < b[0]) b[0] = p[0];
        if (p[1] < b[1]) b[1] = p[1];
        if (p[0] > b[2]) b[2] = p[0];
        if (p[1] > b[3]) b[3] = p[1];
    }
}

float* world_mesh_bounds_build(const scene* sc) {
    if (!sc || !sc->items || sc->count <= 0) return nullptr;
    float* out = (float*)std::malloc((size_t)sc->count * 4 * sizeof(float));
    if (!out) return nullptr;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        float* b = out + 4 * (int64_t)i;
        b[0] = b[1] = 1e30f;
        b[2] = b[3] = -1e30f;
        if (m->vertices) widen_bounds(b, m->vertices, m->vertex_count);
        if (m->collision == COLLISION_WALL && m->wall_vertices) widen_bounds(b, m->wall_vertices, m->wall_vertex_count);
    }
    return out;
}

ground_grid g_empty_grid;
std::atomic<ground_grid*> g_active_grid{&g_empty_grid};

// Bounds on a grid that hostile coordinates could blow up: as many cells as
// the wall grid allows (a square of 131 km, wider than the +-60 km any vertex
// may lie at), and a reference list of at most 16 M entries. A real city
// needs a few thousand of each.
static const int64_t GROUND_MAX_CELLS = PHYS_WALL_GRID_MAX_CELLS;
static const int64_t GROUND_MAX_REFS = 0x1000000;
// The triangle index's squares and entries at most, and so its triangles
// (16 MB of offsets, 48 MB of entries with their boxes, 112 MB while being
// built; a 20,000-mesh city needs 1.5 M entries). Squares are 16 m where
// that fits, else 32 or 64 m; a scene that fits none has no triangle index.
static const int64_t GROUND_MAX_SQUARES = 0x400000;
static const int64_t GROUND_MAX_TRI_REFS = 0x400000;
// Steps of an entry's box across its square.
static const float GROUND_SQUARE_STEPS = 256.0f;
static const int32_t GROUND_SQUARE_SPLITS[] = {4, 2, 1};

// One triangle's terms of the picker's barycentric test, corners a, b, c:
// the weights' coefficients and the determinant, each the float the picker
// computes from the corners, so a test on them answers as one on the
// corners does, bit for bit; and the corners' vertex numbers. Only what the
// grid's boxes already take as fixed (plan positions, indices): heights are
// read from the mesh, which may change them.
struct ground_tri_terms {
    float cx, cy;    // c's x and y
    float byc, cxb;  // b.y - c.y, c.x - b.x
    float axc, cya;  // a.x - c.x, c.y - a.y
    float det;
    uint16_t corner[3];
};

// A value of a float cell coordinate as an int, saturating; NaN gives the
// most negative int.
static int32_t sat_int(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

void world_ground_grid_free(ground_grid* grid) {
    if (!grid) return;
    ground_grid* expected = grid;
    if (grid != &g_empty_grid && g_active_grid.compare_exchange_strong(expected, &g_empty_grid)) {
        g_phys_prop_impact_hook = nullptr;
        g_phys_wall_buried_hook = nullptr;
    }
    std::free(grid->cell_start);
    std::free(grid->list);
    std::free(grid->list_box);
    std::free(grid->tri_start);
    std::free(grid->tri);
    std::free(grid->tri_box);
    std::free(grid->tri_terms);
    std::free(grid->tri_ready);
    std::memset(grid, 0, sizeof *grid);
}

// The largest x or y extent of one of the mesh's triangles.
static float largest_triangle_extent(const scene_mesh* m) {
    float ext = 0.0f;
    for (int32_t j = 0; m->vertices && m->indices && j + 2 < m->index_count; j += 3) {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        bool whole = true;
        for (int k = 0; k < 3 && whole; k++) {
            uint16_t v = m->indices[j + k];
            whole = v < m->vertex_count;
            for (int a = 0; a < 2 && whole; a++) {
                lo[a] = std::min(lo[a], m->vertices[5 * v + a]);
                hi[a] = std::max(hi[a], m->vertices[5 * v + a]);
            }
        }
        if (whole) ext = std::max(ext, std::max(hi[0] - lo[0], hi[1] - lo[1]));
    }
    return ext;
}

// The box of a mesh's own vertices, widened so that every point the picker's
// 1 % edge tolerance accepts lies inside it: such a point stays within 2 % of
// its triangle's extent of that triangle's box; the margin, taken from the
// mesh's largest triangle (a large mesh of small triangles keeps a tight
// box), allows for more than that and for rounding.
static void mesh_pick_box(const scene_mesh* m, float out[4]) {
    float b[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    if (m->vertices) widen_bounds(b, m->vertices, m->vertex_count);
    if (b[0] > b[2] || b[1] > b[3]) {
        out[0] = out[1] = 1e30f;  // no usable vertex: never a candidate
        out[2] = out[3] = -1e30f;
        return;
    }
    float margin = 0.05f * largest_triangle_extent(m) + 0.05f;
    out[0] = b[0] - margin;
    out[1] = b[1] - margin;
    out[2] = b[2] + margin;
    out[3] = b[3] + margin;
}

// The box a triangle is listed by in the triangle index; false for one with
// an index out of range (never picked, never swept). In exact arithmetic the
// 1 % tolerance keeps an accepted point within 2 % of the triangle's extent
// of its corners' box, and beyond the box a weight falls below -d / (2
// extent) at a distance d. The float weights err by about 6 u G (C + 2) per
// extent of distance (u = 2^-24; G = extent x the sum of the weights'
// coefficients / |det|, C = the determinant's terms' sum / |det|), so while
// G (C + 2) stays under 2048 that error is below a thousandth of what the
// 10 % and 10 cm margin leaves. A thinner or tilted sliver, or a triangle
// with a corner not finite, takes the mesh's whole pick box as the mesh
// lists do. Every box lies within the pick box, the filter the mesh lists
// apply, so both answer alike.
static inline bool tri_pick_box(const scene_mesh* m, int32_t j, const float pick[4], float out[4]) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return false;
    const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
    float lo_x = std::min(std::min(a[0], b[0]), c[0]), hi_x = std::max(std::max(a[0], b[0]), c[0]);
    float lo_y = std::min(std::min(a[1], b[1]), c[1]), hi_y = std::max(std::max(a[1], b[1]), c[1]);
    // The picker's own determinant and weight coefficients.
    float t1 = (a[1] - c[1]) * (c[0] - b[0]), t2 = (b[1] - c[1]) * (a[0] - c[0]), det = t1 + t2;
    float coefficients = std::fabs(b[1] - c[1]) + std::fabs(c[0] - b[0]) + std::fabs(a[0] - c[0]) + std::fabs(c[1] - a[1]);
    float ext = std::max(hi_x - lo_x, hi_y - lo_y);
    float thinness = ext * coefficients * (std::fabs(t1) + std::fabs(t2) + 2.0f * std::fabs(det));
    if (!(thinness <= 2048.0f * det * det) || !std::isfinite(thinness)) {
        std::memcpy(out, pick, 4 * sizeof(float));
        return true;
    }
    float margin = 0.1f * ext + 0.1f;
    out[0] = std::max(pick[0], lo_x - margin);
    out[1] = std::max(pick[1], lo_y - margin);
    out[2] = std::min(pick[2], hi_x + margin);
    out[3] = std::min(pick[3], hi_y + margin);
    return true;
}

namespace {
struct cell_range {
    int32_t x0, x1, y0, y1;
};

// The grid being built: its cells, and the squares of its triangle index.
struct grid_frame {
    float ox, oy;
    int32_t nx, ny;   // cells
    int32_t split;    // squares per cell side
    float per_metre;  // squares per metre, a power of two: the scaling is exact
    float size;       // a square's side in metres
};
}  // namespace

// Cell coordinates are taken in float, as the queries take them, so a point
// inside a mesh's bounds always lands in a cell that lists the mesh.
static int32_t cell_of(float v, float origin) { return sat_int(std::trunc((v - origin) / (float)WORLD_GROUND_CELL)); }

static bool mesh_cells(const float* bounds, float ox, float oy, int32_t nx, int32_t ny, cell_range* r) {
    r->x0 = std::max(cell_of(bounds[0], ox), 0);
    r->x1 = std::min(cell_of(bounds[2], ox), nx - 1);
    r->y0 = std::max(cell_of(bounds[1], oy), 0);
    r->y1 = std::min(cell_of(bounds[3], oy), ny - 1);
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

// A float as an int toward zero, clamped to lo .. hi (NaN gives lo; both
// ends below 2^24, so exact as floats). Branch-free: min and max.
static inline int32_t clamp_int(float v, int32_t lo, int32_t hi) {
    float flo = (float)lo, fhi = (float)hi;
    float c = v > flo ? v : flo;
    c = c < fhi ? c : fhi;
    return (int32_t)c;
}

// The square column (or row) of a coordinate, clamped into the grid's n. From
// the same float difference as the cell, so it lies in the point's cell:
// scaled by a power of two, its floor divided by the split is the cell's.
static inline int32_t square_of(float v, float origin, float per_metre, int32_t n) {
    return clamp_int((v - origin) * per_metre, 0, n - 1);
}

// A coordinate's step within square column (or row) s, clamped to 0..255.
// It never decreases as the coordinate grows, so the steps of a box's ends
// hold the step of every point inside it: the build and the queries reach it
// by the same arithmetic.
static inline uint8_t square_step(float v, float origin, float size, int32_t s) {
    float corner = origin + (float)s * size;
    return (uint8_t)clamp_int((v - corner) * (GROUND_SQUARE_STEPS / size), 0, 255);
}

namespace {
// A listed triangle between the passes of the index build: its squares and
// the steps of its box's ends in its first and last column and row.
struct tri_item {
    cell_range squares;
    int32_t mesh;
    int32_t number;
    uint8_t steps[4];  // min x, min y, max x, max y
};
}  // namespace

// The triangle index is built by up to GROUND_TRI_PARTS workers, each over
// a run of meshes with about the same number of triangles; the calling
// thread takes the first run and waits for the others, so nothing outlives
// the build. Each square's entries are the runs' entries one run after the
// other, which is the order of one pass over every mesh.
static const int32_t GROUND_TRI_PARTS = 4;
std::atomic<int32_t> g_ground_index_workers{GROUND_TRI_PARTS};
// Fewer triangles than this a run are not worth a thread.
static const int64_t GROUND_TRI_PART_MIN = 200000;

namespace {
// One run of meshes and what its passes make.
struct tri_part {
    const scene* sc;
    const float* bounds;
    const float* pick;
    const grid_frame* fr;
    int32_t mesh0, mesh1;
    tri_item* items;  // its own stretch of the shared item array
    int64_t n;        // items made
    int64_t refs;     // entries made, -1 past the limit
    int32_t* count;   // per square: its entries; then its first entry's place
    ground_grid* g;   // for the placing pass
    int64_t total_refs;
    int pass;  // 1 collect, 2 place
};
}  // namespace

// Pass 1: every triangle the index lists, in mesh and triangle order, with
// its squares (those its box reaches within its mesh's cells) and its
// steps; each square's entry count in count. -1 as soon as the entries
// pass the limit.
static int64_t tri_items_collect(tri_part* p) {
    const grid_frame* fr = p->fr;
    const int32_t sx = fr->nx * fr->split, sy = fr->ny * fr->split;
    const int64_t row = sx;
    int64_t refs = 0, n = 0;
    for (int32_t i = p->mesh0; i < p->mesh1; i++) {
        const scene_mesh* m = &p->sc->items[i];
        cell_range r;
        if (!is_ground_mesh(m) || !m->indices || !m->vertices ||
            !mesh_cells(p->bounds + 4 * (int64_t)i, fr->ox, fr->oy, fr->nx, fr->ny, &r))
            continue;
        const cell_range own = {r.x0 * fr->split, r.x1 * fr->split + fr->split - 1, r.y0 * fr->split,
                                r.y1 * fr->split + fr->split - 1};
        const float* mesh_pick = p->pick + 4 * (int64_t)i;
        for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
            float box[4];
            if (!tri_pick_box(m, j, mesh_pick, box)) continue;
            cell_range q = {std::max(square_of(box[0], fr->ox, fr->per_metre, sx), own.x0),
                            std::min(square_of(box[2], fr->ox, fr->per_metre, sx), own.x1),
                            std::max(square_of(box[1], fr->oy, fr->per_metre, sy), own.y0),
                            std::min(square_of(box[3], fr->oy, fr->per_metre, sy), own.y1)};
            if (q.x0 > q.x1 || q.y0 > q.y1) continue;
            refs += (int64_t)(q.x1 - q.x0 + 1) * (q.y1 - q.y0 + 1);
            if (refs > GROUND_MAX_TRI_REFS) return -1;
            for (int32_t y = q.y0; y <= q.y1; y++)
                for (int32_t x = q.x0; x <= q.x1; x++) p->count[y * row + x]++;
            p->items[n++] = {q, i, j / 3,
                             {square_step(box[0], fr->ox, fr->size, q.x0), square_step(box[1], fr->oy, fr->size, q.y0),
                              square_step(box[2], fr->ox, fr->size, q.x1), square_step(box[3], fr->oy, fr->size, q.y1)}};
        }
    }
    p->n = n;
    return refs;
}

// Pass 2: the entries, in item order within each square; count holds each
// square's first entry of this run and is left holding its end. A box's
// inner squares take the whole square (steps 0 and 255 hold every step
// there).
static void tri_items_place(tri_part* p) {
    const grid_frame* fr = p->fr;
    const int64_t row = (int64_t)fr->nx * fr->split, refs = p->total_refs;
    ground_grid* g = p->g;
    uint8_t* lo_x = g->tri_box;
    uint8_t* lo_y = lo_x + refs;
    uint8_t* hi_x = lo_y + refs;
    uint8_t* hi_y = hi_x + refs;
    for (int64_t k = 0; k < p->n; k++) {
        const tri_item& t = p->items[k];
        const cell_range& q = t.squares;
        for (int32_t y = q.y0; y <= q.y1; y++)
            for (int32_t x = q.x0; x <= q.x1; x++) {
                int32_t at = p->count[y * row + x]++;
                g->tri[at] = {t.mesh, t.number};
                lo_x[at] = x == q.x0 ? t.steps[0] : 0;
                lo_y[at] = y == q.y0 ? t.steps[1] : 0;
                hi_x[at] = x == q.x1 ? t.steps[2] : 255;
                hi_y[at] = y == q.y1 ? t.steps[3] : 255;
            }
    }
}

static int tri_part_run(void* data) {
    tri_part* p = (tri_part*)data;
    if (p->pass == 1)
        p->refs = tri_items_collect(p);
    else
        tri_items_place(p);
    return 0;
}

// One pass over every run: the calling thread runs the first (and any whose
// thread could not start) while the others' threads run theirs.
static void tri_parts_pass(tri_part* parts, int32_t n, int pass) {
    SDL_Thread* threads[GROUND_TRI_PARTS] = {};
    for (int32_t k = 0; k < n; k++) parts[k].pass = pass;
    for (int32_t k = 1; k < n; k++) threads[k] = SDL_CreateThread(tri_part_run, "ground-index", &parts[k]);
    tri_part_run(&parts[0]);
    for (int32_t k = 1; k < n; k++) {
        if (threads[k])
            SDL_WaitThread(threads[k], nullptr);
        else
            tri_part_run(&parts[k]);
    }
}

// The triangles of each gridded mesh (0 for the others); their sum, or -1
// when more than the index may hold entries.
static int64_t tri_items_most(const scene* sc, const float* bounds, const grid_frame* fr, int64_t* per_mesh) {
    int64_t most = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        cell_range r;
        per_mesh[i] = 0;
        if (is_ground_mesh(m) && m->indices && m->vertices && m->index_count > 2 &&
            mesh_cells(bounds + 4 * (int64_t)i, fr->ox, fr->oy, fr->nx, fr->ny, &r))
            per_mesh[i] = m->index_count / 3;
        most += per_mesh[i];
    }
    return most > GROUND_MAX_TRI_REFS ? -1 : most;
}

// Runs of meshes with about most / parts triangles each, their items at the
// running triangle count; the number of runs.
static int32_t tri_parts_split(tri_part* parts, const int64_t* per_mesh, int32_t meshes, int64_t most,
                               tri_item* items) {
    int64_t workers = std::clamp<int64_t>(g_ground_index_workers.load(), 1, GROUND_TRI_PARTS);
    int32_t n = (int32_t)std::min<int64_t>(workers, std::max<int64_t>(1, most / GROUND_TRI_PART_MIN));
    int32_t mesh = 0;
    int64_t before = 0;
    for (int32_t k = 0; k < n; k++) {
        parts[k].mesh0 = mesh;
        parts[k].items = items + before;
        int64_t goal = k == n - 1 ? most : most * (k + 1) / n;
        while (mesh < meshes && (k == n - 1 || before + per_mesh[mesh] <= goal || mesh == parts[k].mesh0))
            before += per_mesh[mesh++];
        parts[k].mesh1 = k == n - 1 ? meshes : mesh;
    }
    return n;
}

// Each square's first entry in start (and the end of all at start[squares]);
// each run's count becomes its first entry in every square.
static void tri_parts_merge(tri_part* parts, int32_t n, int64_t squares, int32_t* start) {
    int32_t at = 0;
    for (int64_t s = 0; s < squares; s++) {
        start[s] = at;
        for (int32_t k = 0; k < n; k++) {
            int32_t c = parts[k].count[s];
            parts[k].count[s] = at;
            at += c;
        }
    }
    start[squares] = at;
}

static void tri_parts_free(tri_part* parts, int32_t n) {
    for (int32_t k = 0; k < n; k++) {
        std::free(parts[k].count);
        parts[k].count = nullptr;
    }
}

// One try at a split: 1 built, 0 too many entries (try a coarser one), -1
// out of memory.
static int tri_index_try(ground_grid* g, tri_part* parts, int32_t n, grid_frame* fr, int32_t split) {
    int64_t squares = (int64_t)g->cells_x * split * g->cells_y * split;
    if (squares > GROUND_MAX_SQUARES) return 0;
    fr->split = split;
    fr->per_metre = (float)split / (float)WORLD_GROUND_CELL;
    fr->size = (float)WORLD_GROUND_CELL / (float)split;
    for (int32_t k = 0; k < n; k++) {
        parts[k].count = (int32_t*)std::calloc((size_t)squares, sizeof(int32_t));
        if (!parts[k].count) {
            tri_parts_free(parts, n);
            return -1;
        }
    }
    tri_parts_pass(parts, n, 1);
    int64_t refs = 0;
    for (int32_t k = 0; k < n && refs >= 0; k++) refs = parts[k].refs < 0 ? -1 : refs + parts[k].refs;
    if (refs < 0 || refs > GROUND_MAX_TRI_REFS) {
        tri_parts_free(parts, n);
        return 0;
    }
    size_t size = (size_t)(refs > 0 ? refs : 1);
    int32_t* start = (int32_t*)std::malloc(((size_t)squares + 1) * sizeof(int32_t));
    ground_tri_entry* tri = (ground_tri_entry*)std::malloc(size * sizeof *tri);
    uint8_t* box = (uint8_t*)std::malloc(size * 4);
    // Left untouched until a query fills its square: no pages until then.
    ground_tri_terms* terms = (ground_tri_terms*)std::malloc(size * sizeof *terms);
    uint8_t* ready = (uint8_t*)std::calloc((size_t)squares, 1);
    if (!start || !tri || !box || !terms || !ready) {
        std::free(start);
        std::free(tri);
        std::free(box);
        std::free(terms);
        std::free(ready);
        tri_parts_free(parts, n);
        return -1;
    }
    tri_parts_merge(parts, n, squares, start);
    g->tri = tri;
    g->tri_box = box;
    g->tri_terms = terms;
    g->tri_ready = ready;
    for (int32_t k = 0; k < n; k++) {
        parts[k].g = g;
        parts[k].total_refs = refs;
    }
    tri_parts_pass(parts, n, 2);
    tri_parts_free(parts, n);
    g->tri_start = start;
    g->tri_split = split;
    return 1;
}

// The triangle index over g's cells: the finest squares whose entries stay
// within the limits, or none (g's queries then read its mesh lists).
static void tri_index_build(ground_grid* g, const scene* sc, const float* bounds, const float* pick) {
    grid_frame fr = {g->origin_x, g->origin_y, g->cells_x, g->cells_y, 1, 0.0f, 0.0f};
    int64_t* per_mesh = (int64_t*)std::malloc((size_t)sc->count * sizeof(int64_t));
    if (!per_mesh) return;
    int64_t most = tri_items_most(sc, bounds, &fr, per_mesh);
    tri_item* items = most >= 0 ? (tri_item*)std::malloc((size_t)(most > 0 ? most : 1) * sizeof(tri_item)) : nullptr;
    if (!items) {
        std::free(per_mesh);
        return;
    }
    tri_part parts[GROUND_TRI_PARTS] = {};
    int32_t n = tri_parts_split(parts, per_mesh, sc->count, most, items);
    std::free(per_mesh);
    for (int32_t k = 0; k < n; k++) {
        parts[k].sc = sc;
        parts[k].bounds = bounds;
        parts[k].pick = pick;
        parts[k].fr = &fr;
    }
    for (int32_t split : GROUND_SQUARE_SPLITS)
        if (tri_index_try(g, parts, n, &fr, split) != 0) break;
    std::free(items);
}

int world_ground_grid_build(ground_grid* grid, const scene* sc, const float* bounds) {
    if (!grid || !sc || !bounds || !sc->items || sc->count <= 0) return 0;
    float mnx = 1e30f, mny = 1e30f, mxx = -1e30f, mxy = -1e30f;
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        const float* b = bounds + 4 * (int64_t)i;
        if (b[0] < mnx) mnx = b[0];
        if (b[1] < mny) mny = b[1];
        if (b[2] > mxx) mxx = b[2];
        if (b[3] > mxy) mxy = b[3];
    }
    if (mnx > mxx || mny > mxy) return 0;
    if (!std::isfinite(mnx) || !std::isfinite(mny) || !std::isfinite(mxx) || !std::isfinite(mxy)) return 0;
    float cx = (mxx - mnx) / (float)WORLD_GROUND_CELL, cy = (mxy - mny) / (float)WORLD_GROUND_CELL;
    if (!(cx >= 0.0f && cx < 2147483647.0f && cy >= 0.0f && cy < 2147483647.0f)) return 0;
    int64_t nx = (int64_t)cx + 1, ny = (int64_t)cy + 1;
    if (nx * ny > GROUND_MAX_CELLS) return 0;
    int64_t cells = nx * ny;

    // Count (cell c at entry c + 1), bounding the references before any
    // per-cell work.
    int64_t refs = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        refs += (int64_t)(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        if (refs > GROUND_MAX_REFS) return 0;
    }
    int32_t* start = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    int32_t* next = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    int32_t* list = (int32_t*)std::malloc((size_t)(refs > 0 ? refs : 1) * sizeof(int32_t));
    float* boxes = (float*)std::malloc((size_t)(refs > 0 ? refs : 1) * 4 * sizeof(float));
    float* pick = (float*)std::malloc((size_t)sc->count * 4 * sizeof(float));
    if (!start || !next || !list || !boxes || !pick) {
        std::free(start);
        std::free(next);
        std::free(list);
        std::free(boxes);
        std::free(pick);
        return 0;
    }
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        mesh_pick_box(&sc->items[i], pick + 4 * (int64_t)i);
        for (int32_t y = r.y0; y <= r.y1; y++)
            for (int32_t x = r.x0; x <= r.x1; x++) start[(int64_t)y * nx + x + 1]++;
    }
    for (int64_t c = 0; c < cells; c++) start[c + 1] += start[c];
    std::memcpy(next, start, (size_t)cells * sizeof(int32_t));
    // Boxes are four runs of refs floats: min x, min y, max x, max y.
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        const float* box = pick + 4 * (int64_t)i;
        for (int32_t y = r.y0; y <= r.y1; y++)
            for (int32_t x = r.x0; x <= r.x1; x++) {
                int32_t at = next[(int64_t)y * nx + x]++;
                list[at] = i;
                for (int k = 0; k < 4; k++) boxes[(int64_t)k * refs + at] = box[k];
            }
    }
    std::free(next);
    ground_grid g = {};
    g.meshes = sc->items;
    g.origin_x = mnx;
    g.origin_y = mny;
    g.cells_x = (int32_t)nx;
    g.cells_y = (int32_t)ny;
    g.cell_start = start;
    g.list = list;
    g.list_box = boxes;
    tri_index_build(&g, sc, bounds, pick);
    std::free(pick);
    world_ground_grid_free(grid);
    *grid = g;
    return 1;
}

static void default_hit(ground_hit* h, float z) {
    h->mesh = -1;
    h->tri = -1;
    h->kind = WSURF_NONE;
    h->z = z;
    h->normal[0] = 0.0f;
    h->normal[1] = 0.0f;
    h->normal[2] = 1.0f;
}

static bool mesh_pickable(const scene_mesh* m) {
    return is_ground_mesh(m) && !m->not_ground && m->index_count > 2 && m->indices && m->vertices;
}

// The terms of triangle j (its first index); false for an index out of
// range.
static inline bool tri_terms_of(const scene_mesh* m, int32_t j, ground_tri_terms* r) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return false;
    const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
    r->cx = c[0];
    r->cy = c[1];
    r->byc = b[1] - c[1];
    r->cxb = c[0] - b[0];
    r->axc = a[0] - c[0];
    r->cya = c[1] - a[1];
    r->det = (a[1] - c[1]) * r->cxb + r->byc * r->axc;
    r->corner[0] = i0;
    r->corner[1] = i1;
    r->corner[2] = i2;
    return true;
}

// The barycentric test with its 1 % edge tolerance on triangle r: the
// point's weights, false when it is not under the triangle.
static inline bool terms_weights(const ground_tri_terms* r, float x, float y, float w[3]) {
    float det = r->det;
    if (det > -1e-9f && det < 1e-9f) return false;
    float dx = x - r->cx, dy = y - r->cy;
    float w0 = (r->byc * dx + r->cxb * dy) / det;
    if (w0 < -0.01f) return false;
    float w1 = (r->axc * dy + dx * r->cya) / det;
    float w2 = 1.0f - w0 - w1;
    if (w1 < -0.01f || w2 < -0.01f) return false;
    w[0] = w0;
    w[1] = w1;
    w[2] = w2;
    return true;
}

// The point of m's triangle r at weights w.
static inline void terms_at(const scene_mesh* m, const ground_tri_terms* r, const float w[3], tri_at* t) {
    const float *a = m->vertices + 5 * r->corner[0], *b = m->vertices + 5 * r->corner[1],
                *c = m->vertices + 5 * r->corner[2];
    t->v0 = a;
    t->v1 = b;
    t->v2 = c;
    t->w0 = w[0];
    t->w1 = w[1];
    t->w2 = w[2];
    t->z = w[0] * a[2] + w[1] * b[2] + w[2] * c[2];
}

static inline bool terms_under(const scene_mesh* m, const ground_tri_terms* r, float x, float y, tri_at* t) {
    float w[3];
    if (!terms_weights(r, x, y, w)) return false;
    terms_at(m, r, w, t);
    return true;
}

// The picker's test of triangle j: from the index's terms when the caller
// has them, else from the mesh.
static inline bool triangle_under(const scene_mesh* m, int32_t j, const ground_tri_terms* r, float x, float y,
                                  tri_at* t) {
    ground_tri_terms own;
    if (!r) {
        if (!tri_terms_of(m, j, &own)) return false;
        r = &own;
    }
    return terms_under(m, r, x, y, t);
}

static void unit_up(float n[3]) {
    if (n[2] < 0.0f) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len <= 1e-9f) {
        n[0] = 0.0f;
        n[1] = 0.0f;
        n[2] = 1.0f;
        return;
    }
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
}

namespace {
// The best triangle of one height query so far.
struct pick_best {
    float ref;
    float score = INFINITY;
    bool found = false;
    int32_t mesh = -1, tri = -1;
    wsurf_kind kind = WSURF_NONE;
    float z = 0.0f;
    float normal[3] = {0.0f, 0.0f, 1.0f};
};
}  // namespace

// Triangle j of m lies under the point at t.
static inline void pick_hit(const scene_mesh* m, int32_t index, int32_t j, const tri_at& t, pick_best* best) {
    float score;
    if (best->ref >= 1e30f) {
        score = -t.z;
    } else {
        float d = t.z - best->ref;
        score = d > 0.0f ? 3.0f * d : -d;
    }
    if (!(score < best->score)) return;
    best->score = score;
    best->found = true;
    best->mesh = index;
    best->tri = j / 3;
    best->kind = m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN;
    best->z = t.z;
    tri_normal(&t, best->normal);
    unit_up(best->normal);
}

// Calls f(mesh, index, first index, point) for every triangle of a pickable
// mesh under the point, in order.
template <class F>
static void mesh_hits(const scene_mesh* m, int32_t index, float x, float y, F f) {
    if (!mesh_pickable(m)) return;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
        tri_at t;
        if (triangle_under(m, j, nullptr, x, y, &t)) f(m, index, j, t);
    }
}

static wsurf_kind pick_out(const pick_best* best, float* out_z, float* out_normal, ground_hit* out_hit) {
    if (!best->found) return WSURF_NONE;
    if (out_z) *out_z = best->z;
    if (out_normal) std::memcpy(out_normal, best->normal, 3 * sizeof(float));
    if (out_hit) {
        out_hit->mesh = best->mesh;
        out_hit->tri = best->tri;
        out_hit->kind = best->kind;
        out_hit->z = best->z;
        std::memcpy(out_hit->normal, best->normal, sizeof out_hit->normal);
    }
    return best->kind;
}

wsurf_kind wg_pick(const scene_mesh* meshes, int32_t count, const int32_t* map, float x, float y, float ref_z,
                   float* out_z, float* out_normal, ground_hit* out_hit) {
    pick_best best;
    best.ref = ref_z;
    for (int32_t i = 0; meshes && i < count; i++)
        mesh_hits(&meshes[i], map ? map[i] : i, x, y,
                  [&](const scene_mesh* m, int32_t mi, int32_t j, const tri_at& t) { pick_hit(m, mi, j, t, &best); });
    return pick_out(&best, out_z, out_normal, out_hit);
}

// The square of the triangle index under a point of cell (cx, cy) and the
// point's steps in it, by the build's own arithmetic.
static inline void grid_square_at(const ground_grid* g, float x, float y, int32_t cx, int32_t cy, grid_cell* cell) {
    int32_t s = g->tri_split;
    cell->square = -1;
    if (s <= 0) return;
    float per_metre = (float)s / (float)WORLD_GROUND_CELL, size = (float)WORLD_GROUND_CELL / (float)s;
    int32_t sx = std::clamp(square_of(x, g->origin_x, per_metre, g->cells_x * s), cx * s, cx * s + s - 1);
    int32_t sy = std::clamp(square_of(y, g->origin_y, per_metre, g->cells_y * s), cy * s, cy * s + s - 1);
    cell->square = (int64_t)sy * g->cells_x * s + sx;
    cell->step_x = square_step(x, g->origin_x, size, sx);
    cell->step_y = square_step(y, g->origin_y, size, sy);
}

// 1 on the grid's scene (cell filled, possibly empty), -1 when the point
// lies outside that grid, 0 for any other scene.
static inline int grid_cell_at(const ground_grid* g, const scene* sc, float x, float y, grid_cell* cell) {
    if (!sc || !sc->items || !g->meshes || sc->items != g->meshes) return 0;
    float fx = (x - g->origin_x) / (float)WORLD_GROUND_CELL, fy = (y - g->origin_y) / (float)WORLD_GROUND_CELL;
    if (!(fx > -1.0f) || !(fy > -1.0f) || !(fx < (float)g->cells_x) || !(fy < (float)g->cells_y)) return -1;
    int32_t cx = (int32_t)fx, cy = (int32_t)fy;  // toward zero
    if (cx >= g->cells_x || cy >= g->cells_y) return -1;
    int64_t c = (int64_t)cy * g->cells_x + cx;
    cell->grid = g;
    cell->cell = c;
    cell->first = g->cell_start[c];
    cell->count = std::min(g->cell_start[c + 1] - cell->first, (int32_t)WORLD_GROUND_MAX_CANDIDATES);
    grid_square_at(g, x, y, cx, cy, cell);
    return 1;
}

int active_cell(const scene* sc, float x, float y, grid_cell* cell) {
    return grid_cell_at(g_active_grid.load(std::memory_order_relaxed), sc, x, y, cell);
}

// The entries of a square of the triangle index; capped, only those of the
// first 512 meshes its cell lists (the lists hold meshes in ascending order,
// and so do the entries).
static inline void square_entries(const ground_grid* g, int64_t square, const grid_cell* capped, int32_t* first,
                                  int32_t* end) {
    *first = g->tri_start[square];
    *end = g->tri_start[square + 1];
    if (!capped || g->cell_start[capped->cell + 1] - capped->first <= WORLD_GROUND_MAX_CANDIDATES) return;
    int32_t limit = g->list[capped->first + WORLD_GROUND_MAX_CANDIDATES];
    const ground_tri_entry* cut = std::lower_bound(
        g->tri + *first, g->tri + *end, limit, [](const ground_tri_entry& t, int32_t mesh) { return t.mesh < mesh; });
    *end = (int32_t)(cut - g->tri);
}

// The entries one scan hands on at most: the box test runs apart from the
// callers' tests, which would crowd its registers.
static const int32_t SQUARE_SCAN = 128;

// Writes to out the entries *next .. end - 1 whose box meets the box of steps
// (lo_x, lo_y) .. (hi_x, hi_y) (a point's: its steps at both ends), in
// order, until out has no room for another block; moves *next past the
// entries read and returns the count written. Thirty-two or sixteen
// entries at a time where SSE2 is there, else the same branch-free test as
// the mesh lists', 64 at a time.
static int32_t square_scan(const ground_grid* g, int32_t* next, int32_t end, uint8_t lo_x, uint8_t lo_y, uint8_t hi_x,
                           uint8_t hi_y, int32_t out[SQUARE_SCAN]) {
    int64_t refs = g->tri_start[(int64_t)g->cells_x * g->tri_split * g->cells_y * g->tri_split];
    const uint8_t* x0 = g->tri_box;
    const uint8_t* y0 = x0 + refs;
    const uint8_t* x1 = y0 + refs;
    const uint8_t* y1 = x1 + refs;
    int32_t base = *next, n = 0;
#if defined(__SSE2__)
    // Unsigned a <= b as a - b saturating to 0: an entry meets the box when
    // its four differences are all 0.
    const __m128i hx = _mm_set1_epi8((char)hi_x), lx = _mm_set1_epi8((char)lo_x);
    const __m128i hy = _mm_set1_epi8((char)hi_y), ly = _mm_set1_epi8((char)lo_y);
    const __m128i zero = _mm_setzero_si128();
    auto at = [](const uint8_t* p) { return _mm_loadu_si128((const __m128i*)(const void*)p); };
    auto meets = [&](int32_t e) {
        __m128i d = _mm_or_si128(_mm_subs_epu8(at(x0 + e), hx), _mm_subs_epu8(lx, at(x1 + e)));
        d = _mm_or_si128(d, _mm_or_si128(_mm_subs_epu8(at(y0 + e), hy), _mm_subs_epu8(ly, at(y1 + e))));
        return (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero));
    };
    // The last block reads past end, inside the runs, and drops those bits.
    for (; end - base > 16 && base + 32 <= refs && n <= SQUARE_SCAN - 32; base += 32) {
        uint32_t mask = meets(base) | meets(base + 16) << 16;
        if (end - base < 32) mask &= (1u << (end - base)) - 1u;
        for (; mask; mask &= mask - 1) out[n++] = base + __builtin_ctz(mask);
    }
    for (; base < end && base + 16 <= refs && n <= SQUARE_SCAN - 16; base += 16) {
        uint32_t mask = meets(base);
        if (end - base < 16) mask &= (1u << (end - base)) - 1u;
        for (; mask; mask &= mask - 1) out[n++] = base + __builtin_ctz(mask);
    }
    if (base < end && base + 16 <= refs) {
        *next = base;
        return n;
    }
#endif
    for (; base < end && n <= SQUARE_SCAN - 64; base += 64) {
        int32_t count = std::min(end - base, 64);
        alignas(8) uint8_t in[64];
        for (int32_t i = 0; i < count; i++) {
            int32_t e = base + i;
            in[i] = (uint8_t)((hi_x >= x0[e]) & (lo_x <= x1[e]) & (hi_y >= y0[e]) & (lo_y <= y1[e]));
        }
        for (int32_t i = count; i < ((count + 7) & ~7); i++) in[i] = 0;
        for (int32_t i = 0; i < count; i += 8) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            for (; word; word &= word - 1) out[n++] = base + i + (__builtin_ctzll(word) >> 3);
        }
    }
    *next = std::min(base, end);
    return n;
}

// Calls f(entry) for the entries first .. end - 1 whose box meets the box
// of steps (lo_x, lo_y) .. (hi_x, hi_y), in order.
template <class F>
static void square_candidates(const ground_grid* g, int32_t first, int32_t end, uint8_t lo_x, uint8_t lo_y,
                              uint8_t hi_x, uint8_t hi_y, F f) {
    int32_t found[SQUARE_SCAN];
    for (int32_t at = first; at < end;) {
        int32_t n = square_scan(g, &at, end, lo_x, lo_y, hi_x, hi_y, found);
        for (int32_t i = 0; i < n; i++) f(found[i]);
    }
}

// The terms of a square's entries, filled on the square's first query;
// null while another thread fills them (the caller then tests the meshes'
// triangles themselves, which answers alike).
static inline const ground_tri_terms* square_terms(const ground_grid* g, int64_t square) {
    std::atomic_ref<uint8_t> ready(g->tri_ready[square]);
    uint8_t state = ready.load(std::memory_order_acquire);
    if (state == 2) return g->tri_terms;
    if (state != 0 || !ready.compare_exchange_strong(state, 1, std::memory_order_acquire)) return nullptr;
    for (int32_t e = g->tri_start[square]; e < g->tri_start[square + 1]; e++) {
        const scene_mesh* m = &g->meshes[g->tri[e].mesh];
        int32_t j = 3 * (int32_t)g->tri[e].number;
        ground_tri_terms* r = &g->tri_terms[e];
        // The build listed only triangles with every index in range; one
        // that is not (never expected) keeps a determinant no test accepts.
        if (!m->indices || !m->vertices || j + 2 >= m->index_count || !tri_terms_of(m, j, r)) *r = {};
    }
    ready.store(2, std::memory_order_release);
    return g->tri_terms;
}

// Calls f(mesh, index, first index, point) for every triangle of the cell
// under the point, in the order of the plain picker over the cell's first
// 512 meshes: through the triangle index, or the mesh lists without one.
// With the square's terms the weights come first: most entries fail them,
// and the mesh is read only for those that pass.
template <class F>
static void cell_hits(const grid_cell* cell, float x, float y, F f) {
    const ground_grid* g = cell->grid;
    const scene_mesh* items = g->meshes;
    if (cell->square < 0) {
        cell_candidates(cell, x, y, [&](int32_t mi) { mesh_hits(&items[mi], mi, x, y, f); });
        return;
    }
    int32_t first, end;
    square_entries(g, cell->square, cell, &first, &end);
    if (first == end) return;
    const ground_tri_terms* terms = square_terms(g, cell->square);
    if (!terms) {
        square_candidates(g, first, end, cell->step_x, cell->step_y, cell->step_x, cell->step_y, [&](int32_t e) {
            int32_t mi = g->tri[e].mesh, j = 3 * (int32_t)g->tri[e].number;
            const scene_mesh* m = &items[mi];
            tri_at t;
            if (mesh_pickable(m) && j + 2 < m->index_count && triangle_under(m, j, nullptr, x, y, &t))
                f(m, mi, j, t);
        });
        return;
    }
    square_candidates(g, first, end, cell->step_x, cell->step_y, cell->step_x, cell->step_y, [&](int32_t e) {
        float w[3];
        if (!terms_weights(&terms[e], x, y, w)) return;
        int32_t mi = g->tri[e].mesh, j = 3 * (int32_t)g->tri[e].number;
        const scene_mesh* m = &items[mi];
        if (!mesh_pickable(m) || j + 2 >= m->index_count) return;
        tri_at t;
        terms_at(m, &terms[e], w, &t);
        f(m, mi, j, t);
    });
}

static wsurf_kind wg_at_grid(const ground_grid* grid, const scene* sc, float x, float y, float ref_z, float* out_z,
                             float* out_normal, ground_hit* out_hit) {
    if (out_z) *out_z = ref_z;
    if (out_normal) {
        out_normal[0] = 0.0f;
        out_normal[1] = 0.0f;
        out_normal[2] = 1.0f;
    }
    if (out_hit) default_hit(out_hit, ref_z);
    if (!sc || !sc->items) return WSURF_NONE;
    pick_best best;
    best.ref = ref_z > -2000.0f && ref_z < 4000.0f ? ref_z : 1e30f;
    auto pick = [&](const scene_mesh* m, int32_t mi, int32_t j, const tri_at& t) { pick_hit(m, mi, j, t, &best); };
    grid_cell cell;
    int on_grid = grid_cell_at(grid, sc, x, y, &cell);
    if (on_grid < 0) return WSURF_NONE;
    if (on_grid > 0)
        cell_hits(&cell, x, y, pick);
    else
        for (int32_t i = 0; i < sc->count; i++) mesh_hits(&sc->items[i], i, x, y, pick);
    return pick_out(&best, out_z, out_normal, out_hit);
}

static wsurf_kind wg_at(const scene* sc, float x, float y, float ref_z, float* out_z, float* out_normal,
                        ground_hit* out_hit) {
    return wg_at_grid(g_active_grid.load(std::memory_order_relaxed), sc, x, y, ref_z, out_z, out_normal, out_hit);
}

wsurf_kind world_ground_at(const scene* sc, float x, float y, float ref_z, float* out_z) {
    return wg_at(sc, x, y, ref_z, out_z, nullptr, nullptr);
}

wsurf_kind world_ground_pose(const scene* sc, float x, float y, float ref_z, float* out_z, float out_normal[3]) {
    return wg_at(sc, x, y, ref_z, out_z, out_normal, nullptr);
}

wsurf_kind world_ground_hit(const scene* sc, float x, float y, float ref_z, ground_hit* out) {
    return wg_at(sc, x, y, ref_z, nullptr, nullptr, out);
}

wsurf_kind world_ground_hit_on(const ground_grid* grid, const scene* sc, float x, float y, float ref_z,
                               ground_hit* out) {
    return wg_at_grid(grid ? grid : &g_empty_grid, sc, x, y, ref_z, nullptr, nullptr, out);
}

float world_ground_z(const scene* sc, float x, float y, float ref_z) {
    float z = ref_z;
    wg_at(sc, x, y, ref_z, &z, nullptr, nullptr);
    return z;
}

int world_ground_patch_normal(const scene* sc, float x, float y, float heading, float front, float rear,
                              float half_width, const ground_hit* centre, float out_normal[3]) {
    if (!sc || !centre || !out_normal || centre->kind == WSURF_NONE) return 0;
    if (!(front > 0.05f) || !(rear < -0.05f) || !(half_width > 0.05f)) return 0;
    float s = std::sin(heading), c = std::cos(heading);
    const float px[4] = {x + front * c, x + rear * c, x - half_width * s, x + half_width * s};
    const float py[4] = {y + front * s, y + rear * s, y + half_width * c, y - half_width * c};
    const float dist[4] = {front, -rear, half_width, half_width};
    bool road = centre->kind == WSURF_ROAD;
    float slope = road ? 0.55f : 0.85f;
    float z[4];
    for (int i = 0; i < 4; i++) {
        if (wg_at(sc, px[i], py[i], centre->z, &z[i], nullptr, nullptr) != centre->kind) return 0;
        if (!(std::fabs(z[i] - centre->z) <= slope * dist[i] + 0.2f)) return 0;
    }
    float tol = road ? 0.35f : 0.75f;
    float zf = z[0], zr = z[1], zl = z[2], zrt = z[3];
    float zc = (front * zr - rear * zf) / (front - rear);
    float zm = (zl + zrt) * 0.5f;
    if (!(std::fabs(zc - centre->z) <= tol) || !(std::fabs(zm - centre->z) <= tol) || !(std::fabs(zm - zc) <= tol))
        return 0;
    float gx = (zf - zr) / (front - rear), hy = (zl - zrt) / (2.0f * half_width);
    float n[3] = {-(gx * c - hy * s), -(gx * s + hy * c), 1.0f};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; i++) out_normal[i] = n[i] / len;
    return 1;
}

// ---- wheel support, ride gather and ground sweep ---------------------------------------

namespace {
struct support_pick {
    float ref, up, down;
    float best = INFINITY;
    bool supported = false;
    ground_hit support;
    ground_hit nearest;
    float nearest_dist = 1e30f;
};
}  // namespace

// Triangle j of m lies under the wheel at t.
static inline void support_hit(const scene_mesh* m, int32_t index, int32_t j, const tri_at& t, support_pick* sp) {
    wsurf_kind kind = m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN;
    float dz = t.z - sp->ref;
    if (std::fabs(dz) < sp->nearest_dist) {
        sp->nearest_dist = std::fabs(dz);
        sp->nearest = {index, j / 3, kind, t.z, {0.0f, 0.0f, 1.0f}};
    }
    if (!(dz >= -sp->down && dz <= sp->up)) return;
    float n[3];
    tri_normal(&t, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(std::fabs(n[2]) >= 0.3f * len)) return;
    // A ramp or kerb face the wheel has reached beats the flat ground.
    float score = std::fabs(dz);
    if (std::fabs(n[0]) + std::fabs(n[1]) > 0.005f * std::fabs(n[2]) && dz > 0.0f && t.w0 >= 0.0f && t.w1 >= 0.0f &&
        t.w2 >= 0.0f)
        score = -dz;
    if (!(score < sp->best)) return;
    sp->best = score;
    sp->supported = true;
    sp->support = {index, j / 3, kind, t.z, {n[0], n[1], n[2]}};
    unit_up(sp->support.normal);
}

wsurf_kind world_wheel_support(const scene* sc, float x, float y, float ref_z, float up, float down,
                               ground_hit* support, ground_hit* nearest, int32_t* reason) {
    support_pick sp;
    sp.ref = ref_z;
    sp.up = up;
    sp.down = down;
    default_hit(&sp.support, ref_z);
    default_hit(&sp.nearest, ref_z);
    auto support_at = [&](const scene_mesh* m, int32_t mi, int32_t j, const tri_at& t) {
        support_hit(m, mi, j, t, &sp);
    };
    grid_cell cell;
    int on_grid = sc && sc->items ? active_cell(sc, x, y, &cell) : 0;
    if (on_grid > 0)
        cell_hits(&cell, x, y, support_at);
    else if (on_grid == 0 && sc && sc->items)
        for (int32_t i = 0; i < sc->count; i++) mesh_hits(&sc->items[i], i, x, y, support_at);
    if (nearest) *nearest = sp.nearest;
    if (sp.supported) {
        if (support) *support = sp.support;
        if (reason) *reason = WHEEL_SUPPORTED;
        return sp.support.kind;
    }
    int32_t why = WHEEL_NO_GROUND;
    if (sp.nearest.mesh >= 0) {
        sp.support = sp.nearest;
        why = sp.nearest.z > ref_z ? WHEEL_GROUND_ABOVE : WHEEL_GROUND_BELOW;
    }
    if (support) *support = sp.support;
    if (reason) *reason = why;
    return WSURF_NONE;
}

int32_t world_ride_gather(const scene* sc, const float body[3], float heading, const float displacement[2],
                          float heading_before, const ride_state* ride, wheel_support* support, ground_hit hits[4],
                          ground_hit nearest[4], int32_t reasons[4]) {
    if (!body || !support) return 0;
    const float dt = 1.0f / 60.0f;
    float s = std::sin(heading), c = std::cos(heading);
    float reach = ride ? phys_ride_reach_down(ride, dt) : 0.18f;
    // Without a ride the wheels are expected on a plane through the body.
    float plane_z = body[2], fx = 0.0f, fy = 0.0f;
    if (!ride) {
        ground_hit h;
        if (world_wheel_support(sc, body[0], body[1], body[2], 0.25f, 0.18f, &h, nullptr, nullptr) != WSURF_NONE) {
            float nx = h.normal[0], ny = h.normal[1], nz = h.normal[2];
            if (std::fabs(nz) > 1e-6f && nz >= 0.3f) {
                plane_z = h.z;
                fx = -(nx * c + ny * s) / nz;
                fy = (nx * s - ny * c) / nz;
            }
        }
    }
    const float still[2] = {0.0f, 0.0f};
    const float* disp = displacement ? displacement : still;
    support->pitch_limit = 0.0f;
    support->roll_limit = 0.0f;
    int32_t contacts = 0;
    for (int32_t i = 0; i < 4; i++) {
        float ox = support->off_x[i], oy = support->off_y[i];
        float expected = ride ? phys_ride_wheel_z(ride, support, i) : plane_z + fx * ox + fy * oy;
        float wx = body[0] + ox * c - oy * s, wy = body[1] + ox * s + oy * c;
        ground_hit h, nh;
        int32_t why = 0;
        wsurf_kind k = world_wheel_support(sc, wx, wy, expected, 0.25f, reach, &h, &nh, &why);
        if (hits) hits[i] = h;
        if (nearest) nearest[i] = nh;
        if (reasons) reasons[i] = why;
        support->contact[i] = k != WSURF_NONE ? 1 : 0;
        if (k == WSURF_NONE) {
            support->ground_z[i] = expected;
            support->ground_vz[i] = 0.0f;
            continue;
        }
        contacts++;
        support->ground_z[i] = h.z;
        support->ground_vz[i] = phys_ride_support_vz(h.normal, disp, heading_before, heading, ox, oy, dt);
        float nx = h.normal[0], ny = h.normal[1], nz = h.normal[2];
        if (nz >= 0.3f) {
            support->pitch_limit = std::max(support->pitch_limit, std::fabs((nx * c + ny * s) / nz));
            support->roll_limit = std::max(support->roll_limit, std::fabs((ny * c - nx * s) / nz));
        }
    }
    return contacts;
}

namespace {
struct sweep_seg {
    double from[3], to[3];
    double box[4];   // min x, min y, max x, max y
    double near[4];  // the box grown by a millimetre
};
}  // namespace

static inline void wgs_tri(const scene_mesh* m, int32_t index, int32_t j, const sweep_seg* sg, double* best,
                           ground_hit* hit) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return;
    const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
    double v0[3] = {a[0], a[1], a[2]}, v1[3] = {b[0], b[1], b[2]}, v2[3] = {c[0], c[1], c[2]};
    for (int ax = 0; ax < 2; ax++) {
        double lo = sg->near[ax], hi = sg->near[ax + 2];
        if ((v0[ax] < lo && v1[ax] < lo && v2[ax] < lo) || (v0[ax] > hi && v1[ax] > hi && v2[ax] > hi)) return;
    }
    double e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    double e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (!(std::fabs(n[2]) >= 1e-9)) return;
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (m->collision != COLLISION_SOLID && n[2] * n[2] < 0.09 * nn) return;
    if (n[2] < 0.0) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    double d0 = ((sg->from[0] - v0[0]) * n[0] + (sg->from[1] - v0[1]) * n[1] + (sg->from[2] - v0[2]) * n[2]) / n[2];
    double d1 = ((sg->to[0] - v0[0]) * n[0] + (sg->to[1] - v0[1]) * n[1] + (sg->to[2] - v0[2]) * n[2]) / n[2];
    if (!(d0 >= 0.0 && d1 < 0.0)) return;
    double f = d0 / (d0 - d1);
    if (!(f < *best)) return;
    double px = sg->from[0] + (sg->to[0] - sg->from[0]) * f - v0[0];
    double py = sg->from[1] + (sg->to[1] - sg->from[1]) * f - v0[1];
    double den = e1[0] * e2[1] - e1[1] * e2[0];
    double u = (e2[1] * px - e2[0] * py) / den, v = (e1[0] * py - e1[1] * px) / den;
    if (!(u >= 0.0 && v >= 0.0 && u + v <= 1.0)) return;
    *best = f;
    double len = std::sqrt(nn);
    *hit = {index, j / 3, m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN,
            (float)(sg->from[2] + (sg->to[2] - sg->from[2]) * f),
            {(float)(n[0] / len), (float)(n[1] / len), (float)(n[2] / len)}};
}

static void wgs_mesh(const scene_mesh* m, int32_t index, const sweep_seg* sg, double* best, ground_hit* hit) {
    if (m->index_count < 3 || !m->indices || !m->vertices) return;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) wgs_tri(m, index, j, sg, best, hit);
}

static bool sweep_mesh_ok(const scene_mesh* m) { return !m->not_ground && is_ground_mesh(m); }

// A segment whose box lies in one cell, read through the triangle index:
// the entries of the squares the box reaches are every triangle of the
// cell's meshes the sweep could cross (a triangle's index box holds its
// corners' box grown by more than the sweep's 1 mm). One square's come in
// the mesh lists' order; over several squares they are put in that order
// (the cell's meshes ascending, then their triangles), a triangle listed
// in several squares tested once (a second test leaves the best). False
// when the box leaves the cell or the squares hold more candidates than
// SWEEP_MAX_CANDIDATES; the caller then reads the mesh lists.
static const int32_t SWEEP_MAX_CANDIDATES = 512;

static bool sweep_squares(const ground_grid* g, const scene* sc, const float from[3], const float to[3], int32_t cx,
                          int32_t cy, const sweep_seg* sg, double* best, ground_hit* hit) {
    int32_t s = g->tri_split;
    if (s <= 0) return false;
    float per_metre = (float)s / (float)WORLD_GROUND_CELL, size = (float)WORLD_GROUND_CELL / (float)s;
    int32_t nx = g->cells_x * s, ny = g->cells_y * s;
    float lo[2] = {std::min(from[0], to[0]), std::min(from[1], to[1])};
    float hi[2] = {std::max(from[0], to[0]), std::max(from[1], to[1])};
    int32_t sx0 = square_of(lo[0], g->origin_x, per_metre, nx), sx1 = square_of(hi[0], g->origin_x, per_metre, nx);
    int32_t sy0 = square_of(lo[1], g->origin_y, per_metre, ny), sy1 = square_of(hi[1], g->origin_y, per_metre, ny);
    if (sx0 / s != cx || sx1 / s != cx || sy0 / s != cy || sy1 / s != cy) return false;
    auto test = [&](int32_t mi, int32_t number) {
        int32_t j = 3 * number;
        const scene_mesh* m = &sc->items[mi];
        if (sweep_mesh_ok(m) && m->indices && m->vertices && j + 2 < m->index_count) wgs_tri(m, mi, j, sg, best, hit);
    };
    auto steps = [&](int32_t sx, int32_t sy, uint8_t out[4]) {
        out[0] = sx == sx0 ? square_step(lo[0], g->origin_x, size, sx) : 0;
        out[1] = sy == sy0 ? square_step(lo[1], g->origin_y, size, sy) : 0;
        out[2] = sx == sx1 ? square_step(hi[0], g->origin_x, size, sx) : 255;
        out[3] = sy == sy1 ? square_step(hi[1], g->origin_y, size, sy) : 255;
    };
    uint8_t st[4];
    int32_t first, end;
    if (sx0 == sx1 && sy0 == sy1) {
        square_entries(g, (int64_t)sy0 * nx + sx0, nullptr, &first, &end);
        steps(sx0, sy0, st);
        square_candidates(g, first, end, st[0], st[1], st[2], st[3],
                          [&](int32_t e) { test(g->tri[e].mesh, g->tri[e].number); });
        return true;
    }
    uint64_t keys[SWEEP_MAX_CANDIDATES];
    int32_t n = 0;
    bool full = false;
    for (int32_t sy = sy0; sy <= sy1 && !full; sy++)
        for (int32_t sx = sx0; sx <= sx1 && !full; sx++) {
            square_entries(g, (int64_t)sy * nx + sx, nullptr, &first, &end);
            steps(sx, sy, st);
            square_candidates(g, first, end, st[0], st[1], st[2], st[3], [&](int32_t e) {
                if (n == SWEEP_MAX_CANDIDATES) {
                    full = true;
                    return;
                }
                keys[n++] = (uint64_t)(uint32_t)g->tri[e].mesh << 32 | (uint32_t)g->tri[e].number;
            });
        }
    if (full) return false;
    std::sort(keys, keys + n);
    for (int32_t k = 0; k < n; k++)
        if (k == 0 || keys[k] != keys[k - 1]) test((int32_t)(keys[k] >> 32), (int32_t)(uint32_t)keys[k]);
    return true;
}

float world_ground_sweep(const scene* sc, const float from[3], const float to[3], ground_hit* out) {
    ground_hit hit = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 0.0f}};
    double best = 1.0;
    if (out) *out = hit;
    if (!sc || !sc->items || sc->count <= 0 || !from || !to) return 1.0f;
    sweep_seg sg;
    for (int k = 0; k < 3; k++) {
        sg.from[k] = from[k];
        sg.to[k] = to[k];
    }
    sg.box[0] = std::min(sg.from[0], sg.to[0]);
    sg.box[1] = std::min(sg.from[1], sg.to[1]);
    sg.box[2] = std::max(sg.from[0], sg.to[0]);
    sg.box[3] = std::max(sg.from[1], sg.to[1]);
    for (int k = 0; k < 4; k++) sg.near[k] = k < 2 ? sg.box[k] - 0.001 : sg.box[k] + 0.001;
    const ground_grid* g = g_active_grid.load(std::memory_order_relaxed);
    if (g->meshes && sc->items == g->meshes) {
        // Values that do not fit an int count as the most negative one.
        auto col = [](double v) { return std::isfinite(v) && std::fabs(v) < 2147483647.0 ? (int32_t)v : INT32_MIN; };
        int32_t x0 = col(std::floor((std::min(from[0], to[0]) - g->origin_x) / (float)WORLD_GROUND_CELL));
        int32_t x1 = col(std::floor((std::max(from[0], to[0]) - g->origin_x) / (float)WORLD_GROUND_CELL));
        int32_t y0 = col(std::floor((std::min(from[1], to[1]) - g->origin_y) / (float)WORLD_GROUND_CELL));
        int32_t y1 = col(std::floor((std::max(from[1], to[1]) - g->origin_y) / (float)WORLD_GROUND_CELL));
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, g->cells_x - 1);
        y1 = std::min(y1, g->cells_y - 1);
        if (x0 > x1 || y0 > y1) return 1.0f;
        if (x0 == x1 && y0 == y1 && sweep_squares(g, sc, from, to, x0, y0, &sg, &best, &hit)) {
            if (out) *out = hit;
            return (float)best;
        }
        int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
        for (int32_t cy = y0; cy <= y1; cy++)
            for (int32_t cx = x0; cx <= x1; cx++) {
                int64_t c = (int64_t)cy * g->cells_x + cx;
                for (int32_t e = g->cell_start[c]; e < g->cell_start[c + 1]; e++) {
                    // A mesh whose box misses the segment's box has no corner there.
                    if (g->list_box[e + 2 * refs] < sg.near[0] || g->list_box[e] > sg.near[2] ||
                        g->list_box[e + 3 * refs] < sg.near[1] || g->list_box[e + refs] > sg.near[3])
                        continue;
                    int32_t mi = g->list[e];
                    if (sweep_mesh_ok(&sc->items[mi])) wgs_mesh(&sc->items[mi], mi, &sg, &best, &hit);
                }
            }
    } else {
        for (int32_t i = 0; i < sc->count; i++)
            if (sweep_mesh_ok(&sc->items[i])) wgs_mesh(&sc->items[i], i, &sg, &best, &hit);
    }
    if (out) *out = hit;
    return (float)best;
}

// ---- self-test -----------------------------------------------------------------------

[[noreturn]] static void world_check_failed(const char* text, int line, const char* func) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", "src/world/world_ground.cpp", line, func, text);
    std::fflush(stderr);
    std::abort();
}
#define WORLD_CHECK(...) ((__VA_ARGS__) ? (void)0 : world_check_failed(#__VA_ARGS__, __LINE__, __func__))

int world_ground_selftest(void) {
    // Two ROAD triangles over one point: flat at 0, and rising 0.5 per metre from 10.
    float flat[15] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    float tilted[15] = {0, 0, 10, 0, 0, 2, 0, 11, 0, 0, 0, 2, 10, 0, 0};
    uint16_t tri[3] = {0, 1, 2};
    scene_mesh sm[2];
    std::memset(sm, 0, sizeof sm);
    sm[0].vertices = flat;
    sm[1].vertices = tilted;
    for (scene_mesh& m : sm) {
        m.vertex_count = 3;
        m.indices = tri;
        m.index_count = 3;
        m.category = MESH_ROAD;
    }
    scene s = {sm, 2, 2};

    // A 10 m square on the plane z = 0.1 x.
    float plane[20] = {-5, -5, -0.5f, 0, 0, 5, -5, 0.5f, 0, 0, 5, 5, 0.5f, 0, 0, -5, 5, -0.5f, 0, 0};
    uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    scene_mesh pm;
    std::memset(&pm, 0, sizeof pm);
    pm.vertices = plane;
    pm.vertex_count = 4;
    pm.indices = quad;
    pm.index_count = 6;
    pm.category = MESH_ROAD;
    scene ps = {&pm, 1, 1};

    float z = 0.0f, n[3];
    WORLD_CHECK(world_ground_pose(&s,0.25f,0.25f,0.0f,&z,n)==WSURF_ROAD);
    WORLD_CHECK(fabsf(z)<1e-6f && fabsf(n[2]-1.0f)<1e-6f);
    WORLD_CHECK(world_ground_pose(&s,0.25f,0.25f,10.0f,&z,n)==WSURF_ROAD);
    ground_hit hit;
    WORLD_CHECK(world_ground_hit(&s,0.25f,0.25f,10.0f,&hit)==WSURF_ROAD);
    WORLD_CHECK(hit.mesh==1 && hit.tri==0 && fabsf(hit.z-z)<1e-6f);
    WORLD_CHECK(fabsf(hit.normal[0]-n[0])<1e-6f && fabsf(hit.normal[1]-n[1])<1e-6f && fabsf(hit.normal[2]-n[2])<1e-6f);
    WORLD_CHECK(z>10.0f && z<11.0f && n[0]<-0.4f && n[2]>0.8f);
    ground_hit centre = {0, 0, WSURF_ROAD, 0.0f, {0.6f, 0.0f, 0.8f}};
    float pn[3];
    WORLD_CHECK(world_ground_patch_normal(&ps,0,0,0,1.2f,-1.2f,0.7f, &centre,pn));
    WORLD_CHECK(fabsf(pn[0]+0.0995037f)<1e-4f && fabsf(pn[1])<1e-5f && fabsf(pn[2]-0.995037f)<1e-4f);
    return 1;
}
