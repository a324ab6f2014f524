// What the world's own files share and nobody else uses: small name and
// chunk helpers, the hash step, and the pieces of the ground grid that the
// wall queries, the props and the race's start grid read. Not for use
// outside src/world/.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "world/world.h"

// ---- small helpers -------------------------------------------------------------

static inline bool has_prefix(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// A mesh's 32-byte name field as a C string.
static inline void mesh_name_of(const scene_mesh* m, char out[33]) {
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}

static inline int32_t leaves_of(const uint8_t* b, int32_t start, int32_t end, uint32_t id, leaf_pair* pairs,
                                int32_t max) {
    return kz_obj_leaves(b, start, end, id, pairs, max);
}

static inline void fnv_bytes(uint64_t* h, const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    uint64_t x = *h;
    for (size_t i = 0; i < n; i++) x = (x ^ p[i]) * 0x100000001B3ull;
    *h = x;
}

// A region's short name: its bundle name without a leading "STREAM".
static inline const char* region_short(const char* name) { return has_prefix(name, "STREAM") ? name + 6 : name; }

static inline std::string route_folder(const char* tracks, const char* reg) {
    return std::string(tracks) + "/ROUTES" + reg;
}

// ---- plan grids (the camera clip's index, the district look-up) ---------------------

// The cell column (or row) of a coordinate, clamped into the grid's n.
static inline int32_t plan_cell_of(double v, double origin, double cell, int32_t n) {
    double f = std::floor((v - origin) / cell);
    if (!(f >= 0.0)) return 0;
    if (f >= (double)(n - 1)) return n - 1;
    return (int32_t)f;
}

// Places a grid (origin_x, origin_y, cell, cells_x, cells_y) over the plan
// box lo..hi (lo above hi: nothing to place, one cell at 0): cells of
// min_cell metres, larger where the box would need more than max_cells a
// side.
template <class G>
static inline void plan_grid_fit(G* g, double lo_x, double lo_y, double hi_x, double hi_y, double min_cell,
                                 int32_t max_cells) {
    if (lo_x > hi_x) lo_x = lo_y = hi_x = hi_y = 0.0;
    g->origin_x = lo_x;
    g->origin_y = lo_y;
    g->cell = std::max(min_cell, std::max(hi_x - lo_x, hi_y - lo_y) / (max_cells - 1));
    g->cells_x = std::min(max_cells, (int32_t)((hi_x - lo_x) / g->cell) + 1);
    g->cells_y = std::min(max_cells, (int32_t)((hi_y - lo_y) / g->cell) + 1);
}

// ---- the ground grid's shared pieces ---------------------------------------------

static inline bool is_ground_mesh(const scene_mesh* m) {
    return m->category == MESH_ROAD || m->category == MESH_TERRAIN;
}

// One triangle of a ground mesh under a point, by the horizontal barycentric
// test with its 1 % edge tolerance.
struct tri_at {
    const float *v0, *v1, *v2;
    float w0, w1, w2;
    float z;
};

static inline void tri_normal(const tri_at* t, float n[3]) {
    float u[3] = {t->v1[0] - t->v0[0], t->v1[1] - t->v0[1], t->v1[2] - t->v0[2]};
    float w[3] = {t->v2[0] - t->v0[0], t->v2[1] - t->v0[1], t->v2[2] - t->v0[2]};
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
}

// The grid's cell under a point: its list entries (at most 512 as the
// queries take them), and its square of the triangle index (-1 without one)
// with the point's steps in it.
struct grid_cell {
    const ground_grid* grid;
    int64_t cell;
    int32_t first, count;
    int64_t square;
    uint8_t step_x, step_y;
};

// The active grid's cell under a point: 1 on the grid's scene (cell filled,
// possibly empty), -1 when the point lies outside that grid, 0 for any other
// scene.
int active_cell(const scene* sc, float x, float y, grid_cell* cell);

// Calls f(mesh index) for every entry of the cell whose box holds the point,
// in list order. The box test is a branch-free pass the compiler vectorises.
template <class F>
static void cell_candidates(const grid_cell* cell, float x, float y, F f) {
    const ground_grid* g = cell->grid;
    int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
    const float* x0 = g->list_box + cell->first;
    const float* y0 = x0 + refs;
    const float* x1 = y0 + refs;
    const float* y1 = x1 + refs;
    alignas(8) uint8_t in[WORLD_GROUND_MAX_CANDIDATES];
    int32_t n = cell->count;
    for (int32_t i = 0; i < n; i++) in[i] = (uint8_t)((x >= x0[i]) & (x <= x1[i]) & (y >= y0[i]) & (y <= y1[i]));
    for (int32_t i = n; i < ((n + 7) & ~7); i++) in[i] = 0;
    // Eight flags at a time: most of a dense cell's entries miss the point.
    for (int32_t i = 0; i < n; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        for (; word; word &= word - 1) f(g->list[cell->first + i + (__builtin_ctzll(word) >> 3)]);
    }
}

// Frees the district look-up's node grid and zeroes it (world_districts.cpp).
void world_district_grid_free(world_city* c);
