/*
 * Answers height, headroom and footprint questions by testing a vertical line at (x, y) against
 * scene triangles, then builds the spawn searches on those answers. An optional grid narrows which
 * meshes a query visits: meshes_at picks the candidates, mesh_iter hands them out in scene order,
 * and mesh_at, tri_ok and tri_cover filter them down to covering triangles. The variants without
 * an index wrap the same code with a null index. ss_nearest_safe_road and sl_first_safe combine
 * these queries with wall tests and stop at the first place that passes. An index borrows its
 * scene and bounds, so both must outlive it, and it must be rebuilt when the boxes change.
 */
#include "driver/main_spawn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "world/world.h"

// ---------------------------------------------------------------------------
// Triangles under a point

static const float* vtx(const scene_mesh* m, uint16_t i) { return m->vertices + (size_t)i * 5; }

// The cheap rejection before the triangle loop. The array checks come first because null bounds
// accept the mesh at any point, and the caller then reads vertices and indices directly. A box
// with a NaN edge fails the comparisons and is skipped.
static int mesh_at(const scene_mesh* m, const float* bounds, int32_t index, float x, float y) {
    if (!m->vertices || !m->indices || m->index_count < 3) return 0;
    if (!bounds) return 1;
    const float* b = bounds + 4 * (int64_t)index;
    return x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
}

// Guards the vertex reads in vtx against indices past the vertex array. The caller must already
// have checked that t + 2 is below index_count.
static int tri_ok(const scene_mesh* m, int32_t t) {
    return m->indices[t] < m->vertex_count && m->indices[t + 1] < m->vertex_count &&
           m->indices[t + 2] < m->vertex_count;
}

// Height of the triangle at (x, y) when its horizontal projection covers the
// point (edges included); 0 for a degenerate projection.
static int tri_cover(const float* a, const float* b, const float* c, double x, double y, float* z) {
    // d is twice the signed area of the projected triangle. Dividing by it cancels the sign, so
    // both windings work. With a = (0,0), b = (4,0), c = (0,4) and the point (1,1), d = 16 and the
    // weights are 0.5, 0.25 and 0.25; corner heights 0, 4 and 8 then give z = 3.
    double d = ((double)b[1] - c[1]) * ((double)a[0] - c[0]) + ((double)c[0] - b[0]) * ((double)a[1] - c[1]);
    // An area this small comes from a vertical or collapsed triangle, where the division below
    // would blow up.
    if (std::fabs(0.5 * d) <= 1e-9) return 0;
    double wa = (((double)b[1] - c[1]) * (x - c[0]) + ((double)c[0] - b[0]) * (y - c[1])) / d;
    double wb = (((double)c[1] - a[1]) * (x - c[0]) + ((double)a[0] - c[0]) * (y - c[1])) / d;
    double wc = 1.0 - wa - wb;
    // A weight of exactly 0 lies on an edge and counts as covered, so a point on the seam between
    // two triangles is not lost; both may report it.
    if (wa < 0 || wb < 0 || wc < 0) return 0;
    *z = (float)(wa * a[2] + wb * b[2] + wc * c[2]);
    return 1;
}

// The direction follows the vertex order: counter-clockwise seen from above gives a positive n[2].
// Nothing flips a downward normal.
static void tri_normal(const float* a, const float* b, const float* c, float n[3]) {
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Skipping the division for a tiny length avoids dividing by zero and leaves the raw cross
    // product in n.
    if (len >= 1e-9f)
        for (int k = 0; k < 3; k++) n[k] /= len;
}

// ---------------------------------------------------------------------------
// The mesh index

enum { SS_INDEX_SIDE_MAX = 512, SS_INDEX_WIDE_CELLS = 64 };

// ss_index_build asks this in the bounds scan and in both grid passes. The answers must agree,
// because the first scan's count sizes the wide array and the first pass sizes cell_items.
static int indexed_mesh(const scene_mesh* m, const float* b) {
    if (m->category != MESH_ROAD && m->category != MESH_TERRAIN) return 0;
    if (!m->vertices || !m->indices || m->index_count < 3) return 0;
    return b[0] <= b[2] && b[1] <= b[3];  // a NaN box holds no point
}

// Values outside the grid clamp to the border cells. Boxes and query points go through the same
// monotonic mapping, so a point inside a box lands in one of the box's cells even beyond the
// grid's edge. With origin 0, inv 0.1 and n = 4, the value 25 gives cell 2, 99 gives 3 and -5
// gives 0.
static int32_t cell_of(float v, float origin, float inv, int32_t n) {
    double c = std::floor(((double)v - origin) * inv);
    // Written as a negation so that NaN also ends in cell 0 and never reaches the integer cast.
    if (!(c > 0)) return 0;  // also -inf
    return c >= n - 1 ? n - 1 : (int32_t)c;
}

// Frees the three arrays the index owns; sc and bounds are borrowed and left alone. Clearing the
// struct makes a second release harmless and sends later queries back to the full scan.
void ss_index_release(ss_index* ix) {
    if (!ix) return;
    free(ix->cell_start);
    free(ix->cell_items);
    free(ix->wide);
    *ix = {};
}

// Overwrites ix without freeing anything, so an index that was already built must go through
// ss_index_release first. The work runs in three steps: measure the boxes, choose the cell size,
// then count and fill the cells.
int32_t ss_index_build(ss_index* ix, const scene* sc, const float* bounds) {
    if (!ix) return 0;
    *ix = {};
    if (!sc || !sc->items || sc->count <= 0 || !bounds) return 0;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    int64_t n = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const float* b = bounds + 4 * (int64_t)i;
        if (!indexed_mesh(&sc->items[i], b)) continue;
        n++;
        for (int k = 0; k < 2; k++) {
            // Infinite box edges are left out of the extent, since one of them would make the cell
            // size infinite. Such a mesh is still indexed, because cell_of clamps its edges to the
            // border cells.
            if (std::isfinite(b[k])) lo[k] = std::min(lo[k], (double)b[k]);
            if (std::isfinite(b[k + 2])) hi[k] = std::max(hi[k], (double)b[k + 2]);
        }
    }
    // With no indexed mesh, or no finite edge on some side, the extent collapses to a point at the
    // origin and the grid becomes a single cell.
    if (!(lo[0] <= hi[0]) || !(lo[1] <= hi[1])) lo[0] = lo[1] = hi[0] = hi[1] = 0;
    // Aims at about one cell per mesh over a square extent. For 100 meshes over 500 by 200 m, side
    // is 10, the cell is 50 m and the grid is 10 by 4.
    int32_t side = (int32_t)std::ceil(std::sqrt((double)(n > 0 ? n : 1)));
    side = std::clamp(side, 1, (int32_t)SS_INDEX_SIDE_MAX);
    double span = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    double cell = span > 0 ? span / side : 1.0;
    // A floor on the cell size keeps inv_cell finite for a tiny extent.
    if (!(cell >= 1e-3)) cell = 1e-3;
    ix->sc = sc;
    ix->bounds = bounds;
    ix->x0 = (float)lo[0];
    ix->y0 = (float)lo[1];
    ix->inv_cell = (float)(1.0 / cell);
    // An axis with no extent gives 0 cells here and is raised to 1, so cell_of has a valid last
    // cell. The upper clamp catches a ceil that rounding pushed one past the limit.
    ix->nx = std::clamp((int32_t)std::ceil((hi[0] - lo[0]) / cell), 1, (int32_t)SS_INDEX_SIDE_MAX);
    ix->ny = std::clamp((int32_t)std::ceil((hi[1] - lo[1]) / cell), 1, (int32_t)SS_INDEX_SIDE_MAX);
    int64_t cells = (int64_t)ix->nx * ix->ny;
    // The extra entry lets cell c end at cell_start[c + 1], the last cell included. calloc matters
    // because the first pass increments these counters from zero.
    ix->cell_start = (int32_t*)calloc((size_t)cells + 1, sizeof(int32_t));
    ix->wide = (int32_t*)malloc((size_t)(n > 0 ? n : 1) * sizeof(int32_t));
    if (!ix->cell_start || !ix->wide) {
        ss_index_release(ix);
        return 0;
    }
    // Two passes: count each cell's meshes, then fill in scene order.
    for (int pass = 0; pass < 2; pass++) {
        // Reset in both passes, so the second rewrites the same wide list instead of appending to
        // it.
        ix->wide_count = 0;
        for (int32_t i = 0; i < sc->count; i++) {
            const float* b = bounds + 4 * (int64_t)i;
            if (!indexed_mesh(&sc->items[i], b)) continue;
            int32_t cx0 = cell_of(b[0], ix->x0, ix->inv_cell, ix->nx), cx1 = cell_of(b[2], ix->x0, ix->inv_cell, ix->nx);
            int32_t cy0 = cell_of(b[1], ix->y0, ix->inv_cell, ix->ny), cy1 = cell_of(b[3], ix->y0, ix->inv_cell, ix->ny);
            // A box over more than 64 cells goes to the wide list, which limits how many cell
            // entries one mesh can take. A box of 8 by 8 cells still goes into the grid; one of 9
            // by 8 does not. A mesh is in the cells or in the wide list, never in both, so the
            // merge in mesh_iter yields no duplicates.
            if ((int64_t)(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > SS_INDEX_WIDE_CELLS) {
                ix->wide[ix->wide_count++] = i;
                continue;
            }
            for (int32_t cy = cy0; cy <= cy1; cy++)
                for (int32_t cx = cx0; cx <= cx1; cx++) {
                    int64_t c = (int64_t)cy * ix->nx + cx;
                    // Counting one slot ahead means the running sum below turns counts straight
                    // into start offsets. In the second pass cell_start[c] serves as the cell's
                    // write cursor.
                    if (pass == 0) ix->cell_start[c + 1]++;
                    else ix->cell_items[ix->cell_start[c]++] = i;
                }
        }
        if (pass == 0) {
            // Counts of 2, 0 and 3 are stored as 0 2 0 3 and become the starts 0 2 2 5; the last
            // entry is the total number of items.
            for (int64_t c = 0; c < cells; c++) ix->cell_start[c + 1] += ix->cell_start[c];
            ix->cell_items = (int32_t*)malloc((size_t)(ix->cell_start[cells] > 0 ? ix->cell_start[cells] : 1) *
                                              sizeof(int32_t));
            if (!ix->cell_items) {
                ss_index_release(ix);
                return 0;
            }
        } else {
            // The fill moved every start to the next cell's: shift them back.
            for (int64_t c = cells; c > 0; c--) ix->cell_start[c] = ix->cell_start[c - 1];
            // Continuing the 2, 0, 3 example, the fill leaves 2 2 5 5, the shift restores the last
            // three entries to 2 2 5, and the first start is 0 again. The shift runs from the end
            // down so that it does not overwrite values it still needs.
            ix->cell_start[0] = 0;
        }
    }
    return 1;
}

namespace {
// The meshes a query looks at, ascending: every mesh without an index, else
// the point's cell merged with the wide meshes.
struct mesh_iter {
    // a walks the point's cell and b the wide list; i and count drive the scan without an index. A
    // zeroed iterator with indexed set yields nothing.
    const int32_t *a, *a_end, *b, *b_end;
    int32_t i, count;
    int indexed;
    int next(int32_t* out) {
        if (!indexed) {
            if (i >= count) return 0;
            *out = i++;
            return 1;
        }
        // Takes the smaller head of two ascending lists, which keeps the result in scene order.
        // Equal heights in ss_stack_ix and equal distances in ss_road_z_ix are settled by that
        // order, so it must match the full scan.
        if (a < a_end && (b >= b_end || *a < *b)) *out = *a++;
        else if (b < b_end) *out = *b++;
        else return 0;
        return 1;
    }
};
}  // namespace

// Falls back to the full scan when the index is null, empty or built for another scene object. The
// bounds are not compared, so a query through an index must pass the bounds it was built from, or
// candidates may be missing.
static mesh_iter meshes_at(const ss_index* ix, const scene* sc, float x, float y) {
    mesh_iter it = {};
    it.count = sc && sc->items ? sc->count : 0;
    if (!ix || !ix->cell_start || ix->sc != sc) return it;
    it.indexed = 1;
    if (x != x || y != y) return it;  // a NaN point lies in no box
    int64_t c = (int64_t)cell_of(y, ix->y0, ix->inv_cell, ix->ny) * ix->nx + cell_of(x, ix->x0, ix->inv_cell, ix->nx);
    it.a = ix->cell_items + ix->cell_start[c];
    it.a_end = ix->cell_items + ix->cell_start[c + 1];
    it.b = ix->wide;
    it.b_end = ix->wide + ix->wide_count;
    return it;
}

// ---------------------------------------------------------------------------
// Queries

int32_t ss_stack_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, stack_hit* hits,
                    int32_t max_hits) {
    if (!sc || !sc->items || !hits || max_hits <= 0) return 0;
    int32_t n = 0;
    mesh_iter it = meshes_at(ix, sc, x, y);
    // max_hits cuts the search in scene order, before the sort. A full buffer therefore holds the
    // first surfaces found, which need not be the lowest ones.
    for (int32_t i; n < max_hits && it.next(&i);) {
        const scene_mesh* m = &sc->items[i];
        if ((m->category != MESH_ROAD && m->category != MESH_TERRAIN) || !mesh_at(m, bounds, i, x, y)) continue;
        for (int32_t t = 0; t + 3 <= m->index_count && n < max_hits; t += 3) {
            if (!tri_ok(m, t)) continue;
            const float *a = vtx(m, m->indices[t]), *b = vtx(m, m->indices[t + 1]), *c = vtx(m, m->indices[t + 2]);
            float z;
            if (!tri_cover(a, b, c, x, y, &z)) continue;
            stack_hit* h = &hits[n++];
            h->z = z;
            tri_normal(a, b, c, h->normal);
            h->category = m->category;
            h->mesh = i;
            h->tri = t / 3;
        }
    }
    // Insertion sort by height. The strict comparison leaves equal heights in the order they were
    // found, which is scene order.
    for (int32_t i = 1; i < n; i++) {
        stack_hit h = hits[i];
        int32_t j = i - 1;
        while (j >= 0 && hits[j].z > h.z) {
            hits[j + 1] = hits[j];
            j--;
        }
        hits[j + 1] = h;
    }
    return n;
}

int32_t ss_stack(const scene_mesh* meshes, int32_t mesh_count, const float* bounds, float x, float y,
                 stack_hit* hits, int32_t max_hits) {
    scene sc = {};
    // The cast drops const only to fit the field type; the query reads the meshes and does not
    // write them. The temporary scene carries just items and count.
    sc.items = (scene_mesh*)meshes;
    sc.count = mesh_count;
    return ss_stack_ix(nullptr, &sc, bounds, x, y, hits, max_hits);
}

// Picks between stacked roads by closeness to z: with roads at 0 and 6 and z = 4, the answer is 6.
// The first found wins a tie, and out_z stays untouched when no road covers the point.
int32_t ss_road_z_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, float z,
                     float* out_z) {
    if (!sc || !sc->items) return 0;
    int found = 0;
    float best = 0, best_d = 0;
    mesh_iter it = meshes_at(ix, sc, x, y);
    for (int32_t i; it.next(&i);) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != MESH_ROAD || !mesh_at(m, bounds, i, x, y)) continue;
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            if (!tri_ok(m, t)) continue;
            float h;
            if (!tri_cover(vtx(m, m->indices[t]), vtx(m, m->indices[t + 1]), vtx(m, m->indices[t + 2]), x, y, &h))
                continue;
            float d = std::fabs(h - z);
            if (!found || d < best_d) {
                found = 1;
                best = h;
                best_d = d;
            }
        }
    }
    if (found && out_z) *out_z = best;
    return found;
}

int32_t ss_road_z(const scene_mesh* meshes, int32_t mesh_count, const float* bounds, float x, float y, float z,
                  float* out_z) {
    scene sc = {};
    sc.items = (scene_mesh*)meshes;
    sc.count = mesh_count;
    return ss_road_z_ix(nullptr, &sc, bounds, x, y, z, out_z);
}

float ss_ceiling_above_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, float z) {
    // This value means nothing is overhead. Subtracting a height from it stays huge, so callers'
    // headroom tests pass under open sky without a special case.
    float best = 1e30f;
    if (!sc || !sc->items) return best;
    mesh_iter it = meshes_at(ix, sc, x, y);
    for (int32_t i; it.next(&i);) {
        const scene_mesh* m = &sc->items[i];
        if ((m->category != MESH_ROAD && m->category != MESH_TERRAIN) || !mesh_at(m, bounds, i, x, y)) continue;
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            if (!tri_ok(m, t)) continue;
            float h;
            if (tri_cover(vtx(m, m->indices[t]), vtx(m, m->indices[t + 1]), vtx(m, m->indices[t + 2]), x, y, &h) &&
                h > z + 0.5f && h < best)
                best = h;
        }
    }
    return best;
}

float ss_ceiling_above(const scene_mesh* meshes, int32_t mesh_count, const float* bounds, float x, float y,
                       float z) {
    scene sc = {};
    sc.items = (scene_mesh*)meshes;
    sc.count = mesh_count;
    return ss_ceiling_above_ix(nullptr, &sc, bounds, x, y, z);
}

// ---------------------------------------------------------------------------
// Footprints

int32_t ss_patch_ix(const ss_index* ix, const scene* sc, const float* bounds, float x, float y, float z,
                    float heading, float half_length, float half_width, ss_sample samples[SS_PATCH_POINTS]) {
    // Multipliers for the centre and the four corners: the first runs along the heading, the
    // second to its right. At heading 0 with half sizes 2 and 1, the entry {1, 1} probes (x + 2, y
    // - 1).
    static const int k_offsets[SS_PATCH_POINTS][2] = {{0, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    float c = std::cos(heading), s = std::sin(heading);
    int all = 1;
    for (int k = 0; k < SS_PATCH_POINTS; k++) {
        float l = (float)k_offsets[k][0], m = (float)k_offsets[k][1];
        float px = x + c * half_length * l + s * half_width * m;
        float py = y + s * half_length * l - c * half_width * m;
        float road = 0;
        // The nearest road height is compared with z, so a bridge far above does not spoil a probe
        // on the road below. A null scene makes all probes miss.
        int found = sc && ss_road_z_ix(ix, sc, bounds, px, py, z, &road) && std::fabs(road - z) <= SS_PATCH_DZ;
        // The loop goes on after a miss so that samples is filled for all five probes; a missed
        // one gets found and dz of 0.
        if (!found) all = 0;
        if (samples) samples[k] = {px, py, found ? 1.0f : 0.0f, found ? road - z : 0.0f};
    }
    return all;
}

int32_t ss_patch(const scene* sc, const float* bounds, float x, float y, float z, float heading, float half_length,
                 float half_width, ss_sample samples[SS_PATCH_POINTS]) {
    return ss_patch_ix(nullptr, sc, bounds, x, y, z, heading, half_length, half_width, samples);
}

int32_t ss_in_wall(const float* boxes, int32_t count, float x, float y) {
    if (!boxes) return 0;
    for (int32_t i = 0; i < count; i++) {
        const float* b = boxes + 4 * (int64_t)i;
        // The comparisons are strict, so a point exactly on the grown edge is outside. For a box
        // from 0 to 10, x = -1.2 is inside the grown range and x = -2 is not.
        if (x > b[0] - SS_WALL_GROW && x < b[2] + SS_WALL_GROW && y > b[1] - SS_WALL_GROW && y < b[3] + SS_WALL_GROW)
            return 1;
    }
    return 0;
}

// Heading along the longest horizontal edge: first-to-second, then
// first-to-third, then second-to-third on equal lengths.
static float edge_heading(const float* a, const float* b, const float* c) {
    const float* from[3] = {a, a, b};
    const float* to[3] = {b, c, c};
    int best = 0;
    // Starting below zero lets the first edge win even at zero length, in which case atan2(0, 0)
    // gives heading 0. The sense along the edge follows the vertex order.
    double best_len = -1;
    for (int e = 0; e < 3; e++) {
        double dx = (double)to[e][0] - from[e][0], dy = (double)to[e][1] - from[e][1];
        double len = dx * dx + dy * dy;
        if (len > best_len) {
            best_len = len;
            best = e;
        }
    }
    return (float)std::atan2((double)to[best][1] - from[best][1], (double)to[best][0] - from[best][0]);
}

// Scans the whole scene, with no box test, since the nearest triangle need not cover the point.
// Distance is measured to the centroid, so a large triangle under the point can lose to a small
// one beside it. pose and heading are written only when a triangle qualifies.
static int nearest_flat(const scene* sc, mesh_category category, float x, float y, float pose[3], float* heading) {
    int found = 0;
    double best = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != category || !m->vertices || !m->indices) continue;
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            if (!tri_ok(m, t)) continue;
            const float *a = vtx(m, m->indices[t]), *b = vtx(m, m->indices[t + 1]), *c = vtx(m, m->indices[t + 2]);
            float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            double nx = (double)u[1] * v[2] - (double)u[2] * v[1], ny = (double)u[2] * v[0] - (double)u[0] * v[2];
            double nz = (double)u[0] * v[1] - (double)u[1] * v[0];
            double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            // The normal's vertical share is the cosine of the slope, and 0.5 is 60 degrees. The
            // absolute value accepts either winding, and the length test comes first so that a
            // collapsed triangle is not divided by zero.
            if (len < 1e-5 || std::fabs(nz) / len < 0.5) continue;
            double cx = ((double)a[0] + b[0] + c[0]) / 3, cy = ((double)a[1] + b[1] + c[1]) / 3;
            double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            if (found && !(d < best)) continue;
            found = 1;
            best = d;
            pose[0] = (float)cx;
            pose[1] = (float)cy;
            pose[2] = (float)(((double)a[2] + b[2] + c[2]) / 3);
            *heading = edge_heading(a, b, c);
        }
    }
    return found;
}

int32_t ss_nearest_surface(const scene* sc, float x, float y, float pose[3], float* heading) {
    if (!sc || !sc->items || !pose || !heading) return 0;
    // Terrain is searched only when no road triangle qualified, however far away that road is. A
    // failed road search leaves pose untouched for the second call.
    return nearest_flat(sc, MESH_ROAD, x, y, pose, heading) || nearest_flat(sc, MESH_TERRAIN, x, y, pose, heading);
}

namespace {
struct road_tri {
    double d;  // squared horizontal distance of the centroid
    int32_t mesh, first;
};
}  // namespace

// Whether a car can stand on the triangle's centroid; the pose when it can.
static int safe_at(const scene* sc, const float* bounds, const float* boxes, int32_t box_count, const scene_mesh* m,
                   int32_t t, float half_length, float half_width, float pose[3], float* heading) {
    const float *a = vtx(m, m->indices[t]), *b = vtx(m, m->indices[t + 1]), *c = vtx(m, m->indices[t + 2]);
    float cx = (float)(((double)a[0] + b[0] + c[0]) / 3), cy = (float)(((double)a[1] + b[1] + c[1]) / 3);
    float ref = (float)(((double)a[2] + b[2] + c[2]) / 3);
    float h = edge_heading(a, b, c);
    ground_hit hit;
    // The ground found at the centroid must be road and within 10 cm of the triangle's own height,
    // otherwise another surface is what the car would stand on. The negated comparison also
    // rejects a NaN height.
    if (world_ground_hit(sc, cx, cy, ref, &hit) != WSURF_ROAD || !(std::fabs(hit.z - ref) <= 0.1f)) return 0;
    if (ss_in_wall(boxes, box_count, cx, cy)) return 0;
    if (!world_wall_clear_at(sc, cx, cy, hit.z, SS_WALL_GROW)) return 0;
    float normal[3];
    if (!world_ground_patch_normal(sc, cx, cy, h, half_length, -half_length, half_width, &hit, normal)) return 0;
    // Headroom is measured from the ground hit, not from the centroid height. The outputs are
    // written after this last test, so a rejected candidate leaves pose and heading as they were.
    if (!(ss_ceiling_above(sc->items, sc->count, bounds, cx, cy, hit.z) - hit.z >= SS_CLEAR_M)) return 0;
    pose[0] = cx;
    pose[1] = cy;
    pose[2] = hit.z;
    *heading = h;
    return 1;
}

// Candidates are tried nearest first (scene order among equals): the first
// that holds is the one a scan keeping the strictly nearest would keep.
int32_t ss_nearest_safe_road(const scene* sc, const float* bounds, const float* boxes, int32_t box_count, float x,
                             float y, float half_length, float half_width, float pose[3], float* heading) {
    if (!sc || !sc->items || !pose || !heading) return 0;
    std::vector<road_tri> tris;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != MESH_ROAD || !m->vertices || !m->indices) continue;
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            if (!tri_ok(m, t)) continue;
            const float *a = vtx(m, m->indices[t]), *b = vtx(m, m->indices[t + 1]), *c = vtx(m, m->indices[t + 2]);
            double cx = ((double)a[0] + b[0] + c[0]) / 3 - x, cy = ((double)a[1] + b[1] + c[1]) / 3 - y;
            double d = cx * cx + cy * cy;
            if (d == d) tris.push_back({d, i, t});  // a NaN centroid is never nearer
        }
    }
    // The comparison is a valid ordering only because NaN distances were kept out of the list. The
    // stable sort preserves scene order among equal distances. Sorting first means the costly
    // tests in safe_at run just until one candidate passes.
    std::stable_sort(tris.begin(), tris.end(), [](const road_tri& p, const road_tri& q) { return p.d < q.d; });
    for (const road_tri& r : tris)
        if (safe_at(sc, bounds, boxes, box_count, &sc->items[r.mesh], r.first, half_length, half_width, pose, heading))
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Routes

int32_t kz_nearest_wp(const float* points, int32_t count, float x, float y) {
    // count is the number of x, y pairs, not of floats. Since an empty route also returns 0, a
    // caller that reads the point must check count itself. On equal distances the earlier point
    // wins.
    if (!points || count <= 0) return 0;
    int32_t best = 0;
    double best_d = 0;
    for (int32_t i = 0; i < count; i++) {
        double dx = (double)points[2 * i] - x, dy = (double)points[2 * i + 1] - y;
        double d = dx * dx + dy * dy;
        if (i == 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

enum { SL_STACK_HITS = 8192 };

int32_t sl_first_safe(const scene* sc, const float* bounds, const float* points, int32_t point_count, int32_t start,
                      const float* boxes, int32_t box_count, float half_length, float half_width, float* z,
                      float* heading) {
    if (!sc || !points || point_count <= 0) return -1;
    // Static because the buffer takes about 224 KiB, a large share of a thread's stack. All calls
    // share it, so the function must not run on two threads at once.
    static stack_hit hits[SL_STACK_HITS];
    for (int64_t step = 0; step < point_count; step++) {
        // The double modulo accepts a negative start: with 5 points and start -1, the first steps
        // visit 4, 0, 1. The 64-bit sum keeps a large start from overflowing.
        int32_t i = (int32_t)((((int64_t)start + step) % point_count + point_count) % point_count);
        int32_t next = (i + 1) % point_count;
        float px = points[2 * i], py = points[2 * i + 1];
        // The car faces the next route point, and the last point faces the first. A route with a
        // single point gives heading 0.
        float h = std::atan2(points[2 * next + 1] - py, points[2 * next] - px);
        if (ss_in_wall(boxes, box_count, px, py)) continue;
        int32_t n = ss_stack(sc->items, sc->count, bounds, px, py, hits, SL_STACK_HITS);
        // Surfaces are tried from the lowest up. A road with less than 8 m under a bridge fails
        // the headroom test, and the bridge deck is then tried as its own candidate.
        for (int32_t k = 0; k < n;) {
            const stack_hit* hit = &hits[k];
            if (hit->category == MESH_ROAD &&
                ss_patch(sc, bounds, px, py, hit->z, h, half_length, half_width, nullptr) &&
                ss_ceiling_above(sc->items, sc->count, bounds, px, py, hit->z) - hit->z >= SS_CLEAR_M) {
                if (z) *z = hit->z;
                if (heading) *heading = h;
                return i;
            }
            // A run of surfaces each within 5 cm of the one below is one surface.
            int32_t j = k + 1;
            while (j < n && hits[j].z - hits[j - 1].z < 0.05f) j++;
            // Jumps to the next separate surface. Heights 0, 0.03, 0.07 and 6 form two runs, so
            // the tests run at 0 and at 6. The gap is measured between neighbours, which lets a
            // run span more than 5 cm in total.
            k = j;
        }
    }
    return -1;
}
