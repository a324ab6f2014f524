// Districts: the artists' area codes of the terrain meshes, fused onto the
// navigation nodes, with their summaries and names.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/world.h"
#include "world/world_internal.h"

// ---- districts -------------------------------------------------------------------------------

namespace {
// Parallel arrays: mark m has its centre at centre[3 * m] to centre[3 * m + 2] and its index into
// the city's districts at district[m], so both must grow together.
struct district_marks {
    std::vector<float> centre;  // x, y, z per mark
    std::vector<int32_t> district;
};
}  // namespace

static bool any_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name "TRN_" + two letters + "_" gives its code.
static bool district_code(const scene_mesh* m, char code[3]) {
    char name[33];
    mesh_name_of(m, name);
    // A name that starts with "TRN_SH_" gives "SH". The tests stop at the first that fails, so a
    // short name ends the check at its terminator and nothing behind it is read.
    if (!has_prefix(name, "TRN_") || !any_letter(name[4]) || !any_letter(name[5]) || name[6] != '_') return false;
    code[0] = name[4];
    code[1] = name[5];
    code[2] = 0;
    return true;
}

static void collect_marks(world_city* c, const scene* sc, district_marks* marks) {
    marks->centre.reserve(3 * 4096);
    marks->district.reserve(4096);
    for (int32_t i = 0; sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        char code[3];
        if (!district_code(m, code) || !m->vertices || m->vertex_count <= 0) continue;
        float box[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, box);
        float cx = (box[0] + box[1]) * 0.5f, cy = (box[2] + box[3]) * 0.5f, cz = (box[4] + box[5]) * 0.5f;
        // One NaN or infinite centre would spoil the extents of the whole mark grid, and the
        // median sort needs comparable heights.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz)) continue;
        int32_t d = 0;
        while (d < c->district_count && std::strcmp(c->districts[d].code, code) != 0) d++;
        if (d == c->district_count) {
            // With the table full, meshes with a new code are left out, while known codes still
            // add marks.
            if (d == WORLD_MAX_DISTRICTS) continue;
            district* nd = &c->districts[c->district_count++];
            std::memset(nd, 0, sizeof *nd);
            std::memcpy(nd->code, code, 3);
            // Inverted bounds, so that the first node sets all four. A district that no node falls
            // to keeps them.
            nd->min_x = nd->min_y = 1e30f;
            nd->max_x = nd->max_y = -1e30f;
        }
        marks->centre.insert(marks->centre.end(), {cx, cy, cz});
        marks->district.push_back(d);
    }
}

namespace {
// The marks bucketed in 128 m cells, each cell chained newest first.
struct mark_grid {
    // head[cy * nx + cx] is the mark added last to that cell, or -1. next[i] leads from mark i to
    // the one added before it in the same cell.
    float min_x, min_y;
    int32_t nx, ny;
    std::vector<int32_t> head, next;
};
}  // namespace

static const float DISTRICT_CELL = 128.0f;
static const int32_t DISTRICT_RINGS = 10;
static const int64_t DISTRICT_MAX_CELLS = 1 << 22;

// The number of cells a span covers: 300 m gives trunc(2.34) + 1 = 3. NaN, negative and huge spans
// fail the test and give 1. bucket_marks also takes the result minus 1 as the cell of an offset,
// so an offset of 300 lands in cell 2.
static int32_t cells_across(float span) {
    float n = std::trunc(span / DISTRICT_CELL);
    return n >= 0.0f && n < 65535.0f ? (int32_t)n + 1 : 1;
}

static void bucket_marks(const district_marks* marks, mark_grid* g) {
    size_t n = marks->district.size();
    float mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
    for (size_t i = 0; i < n; i++) {
        mnx = std::min(mnx, marks->centre[3 * i]);
        mxx = std::max(mxx, marks->centre[3 * i]);
        mny = std::min(mny, marks->centre[3 * i + 1]);
        mxy = std::max(mxy, marks->centre[3 * i + 1]);
    }
    g->min_x = mnx;
    g->min_y = mny;
    g->nx = cells_across(mxx - mnx);
    g->ny = cells_across(mxy - mny);
    // Either axis alone can reach 65535 cells, so the product is taken in 64 bits and held to
    // about 4.2 million before the array is sized.
    if ((int64_t)g->nx * g->ny > DISTRICT_MAX_CELLS) g->nx = g->ny = 1;  // hostile extents: one cell
    g->head.assign((size_t)g->nx * g->ny, -1);
    g->next.assign(n, -1);
    for (size_t i = 0; i < n; i++) {
        int32_t cx = std::clamp(cells_across(marks->centre[3 * i] - mnx) - 1, 0, g->nx - 1);
        int32_t cy = std::clamp(cells_across(marks->centre[3 * i + 1] - mny) - 1, 0, g->ny - 1);
        size_t c = (size_t)cy * g->nx + cx;
        g->next[i] = g->head[c];
        g->head[c] = (int32_t)i;
    }
}

// The mark nearest to a node within the first ring of cells around it that
// holds any, searching at most ten rings out; -1 when none.
static int32_t nearest_mark(const district_marks* marks, const mark_grid* g, float x, float y) {
    double fx = std::trunc(((double)x - g->min_x) / DISTRICT_CELL), fy = std::trunc(((double)y - g->min_y) / DISTRICT_CELL);
    // Written as negated comparisons so that NaN returns as well; the limit also keeps the
    // conversion to int64_t in range.
    if (!(std::fabs(fx) < 1e9) || !(std::fabs(fy) < 1e9)) return -1;
    int64_t cx = (int64_t)fx, cy = (int64_t)fy;
    int32_t best = -1;
    float best_d2 = INFINITY;
    for (int32_t r = 0; r <= DISTRICT_RINGS; r++) {
        for (int64_t j = cy - r; j <= cy + r; j++)
            for (int64_t i = cx - r; i <= cx + r; i++) {
                // Only the rim of the square is visited in round r; the cells inside it were
                // searched in earlier rounds.
                if (std::max(std::llabs(i - cx), std::llabs(j - cy)) != r) continue;
                if (i < 0 || j < 0 || i >= g->nx || j >= g->ny) continue;
                for (int32_t m = g->head[(size_t)j * g->nx + i]; m >= 0; m = g->next[m]) {
                    float dx = marks->centre[3 * m] - x, dy = marks->centre[3 * m + 1] - y, d2 = dx * dx + dy * dy;
                    if (best < 0 || d2 < best_d2) {
                        best = m;
                        best_d2 = d2;
                    }
                }
            }
        // The search ends with the first ring that holds a mark, so cells count before distance. A
        // node 125 m into a cell takes a mark at 5 m in the same cell over one at 130 m, just
        // inside the next.
        if (best >= 0) break;
    }
    return best;
}

static int cmp_f(const void* a, const void* b) {
    float x = *(const float*)a, y = *(const float*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Centroids and the median height of each district's terrain.
static void district_summaries(world_city* c, const district_marks* marks, const std::vector<double>& sums) {
    for (int32_t d = 0; d < c->district_count; d++) {
        district* r = &c->districts[d];
        if (r->node_count > 0) {
            r->centroid_x = (float)(sums[2 * d] / r->node_count);
            r->centroid_y = (float)(sums[2 * d + 1] / r->node_count);
        }
        std::vector<float> z;
        for (size_t i = 0; i < marks->district.size(); i++)
            if (marks->district[i] == d) z.push_back(marks->centre[3 * i + 2]);
        if (z.empty()) continue;
        std::qsort(z.data(), z.size(), sizeof(float), cmp_f);
        // For an even count this is the upper of the two middle values: of four heights, the third
        // smallest. Each mesh counts once, whatever its size.
        r->median_z = z[z.size() / 2];
    }
}

// ---- the look-up's node grid ---------------------------------------------------------------

namespace {
constexpr double k_node_cell = 64.0;
constexpr int32_t k_node_max_cells = 1024;  // per axis; larger cities get larger cells

// A node with a NaN or infinite coordinate cannot be given a cell. Leaving it out of the grid
// loses nothing, as its distance never passes the plain walk's test either.
bool node_placeable(const float* n) { return std::isfinite(n[0]) && std::isfinite(n[1]); }
}  // namespace

void world_district_grid_free(world_city* c) {
    std::free(c->district_grid.cell_start);
    std::free(c->district_grid.list);
    c->district_grid = node_grid{};
}

// Without memory the grid stays empty and the look-up reads every node.
static void build_node_grid(world_city* c) {
    world_district_grid_free(c);
    if (c->node_count <= 0 || !c->nav_nodes) return;
    // Built in a local and stored only when complete, so a failed allocation never leaves half a
    // grid in the city.
    node_grid g = {};
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int32_t i = 0; i < c->node_count; i++) {
        const float* n = c->nav_nodes + 2 * (int64_t)i;
        if (!node_placeable(n)) continue;
        for (int k = 0; k < 2; k++) {
            lo[k] = std::min(lo[k], (double)n[k]);
            hi[k] = std::max(hi[k], (double)n[k]);
        }
    }
    plan_grid_fit(&g, lo[0], lo[1], hi[0], hi[1], k_node_cell, k_node_max_cells);
    int64_t cells = (int64_t)g.cells_x * g.cells_y;
    // One extra entry, so that cell k owns the list places from cell_start[k] up to but not
    // including cell_start[k + 1], for the last cell too.
    g.cell_start = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    g.list = (int32_t*)std::malloc((size_t)c->node_count * sizeof(int32_t));
    int32_t* fill = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    if (!g.cell_start || !g.list || !fill) {
        std::free(g.cell_start);
        std::free(g.list);
        std::free(fill);
        return;
    }
    auto cell_of = [&g](const float* n) {
        return (int64_t)plan_cell_of(n[1], g.origin_y, g.cell, g.cells_y) * g.cells_x +
               plan_cell_of(n[0], g.origin_x, g.cell, g.cells_x);
    };
    // A counting sort. Counts are stored one place up, so the running sum turns them into starts:
    // cells with 2, 0 and 3 nodes give 0, 2, 2, 5.
    for (int32_t i = 0; i < c->node_count; i++) {
        const float* n = c->nav_nodes + 2 * (int64_t)i;
        if (node_placeable(n)) g.cell_start[cell_of(n) + 1]++;
    }
    for (int64_t k = 0; k < cells; k++) g.cell_start[k + 1] += g.cell_start[k];
    // The copy serves as the next free place of each cell, because cell_start itself must stay
    // intact for the look-up.
    std::memcpy(fill, g.cell_start, (size_t)cells * sizeof(int32_t));
    for (int32_t i = 0; i < c->node_count; i++) {
        const float* n = c->nav_nodes + 2 * (int64_t)i;
        if (node_placeable(n)) g.list[fill[cell_of(n)]++] = i;
    }
    std::free(fill);
    // world_district_at compares this pointer and count with the city's and ignores the grid when
    // they differ. The grid does not own the array.
    g.nodes = c->nav_nodes;
    g.node_count = c->node_count;
    c->district_grid = g;
}

int32_t world_build_districts(world* w) {
    if (!w) return 0;
    world_city* c = &w->city;
    // The results of an earlier run go first, so the build can be repeated and an early return
    // leaves no stale assignment behind.
    c->district_count = 0;
    world_district_grid_free(c);
    std::free(c->node_district);
    c->node_district = nullptr;
    if (c->node_count <= 0 || !c->nav_nodes) return 0;
    district_marks marks;
    collect_marks(c, &w->neighborhood.scene, &marks);
    if (marks.district.empty()) return 0;
    mark_grid g;
    bucket_marks(&marks, &g);
    c->node_district = (int32_t*)std::malloc((size_t)c->node_count * sizeof(int32_t));
    // The codes found so far stay counted, but without nodes, centroids or medians, and
    // world_district_at returns -1.
    if (!c->node_district) return c->district_count;
    std::vector<double> sums(2 * (size_t)c->district_count, 0.0);
    for (int32_t i = 0; i < c->node_count; i++) {
        float x = c->nav_nodes[2 * i], y = c->nav_nodes[2 * i + 1];
        int32_t m = nearest_mark(&marks, &g, x, y);
        c->node_district[i] = m >= 0 ? marks.district[m] : -1;
        if (m < 0) continue;
        district* r = &c->districts[marks.district[m]];
        r->node_count++;
        r->min_x = std::min(r->min_x, x);
        r->max_x = std::max(r->max_x, x);
        r->min_y = std::min(r->min_y, y);
        r->max_y = std::max(r->max_y, y);
        sums[2 * marks.district[m]] += x;
        sums[2 * marks.district[m] + 1] += y;
    }
    district_summaries(c, &marks, sums);
    build_node_grid(c);
    return c->district_count;
}

// The nearest node through the grid: the nodes of the cells within reach of
// the bound. The first nearest node wins as in the plain walk: a node as near
// as the best so far replaces it only when it comes before it.
static int32_t nearest_in_grid(const world_city* c, float x, float y, float bound, bool* done) {
    const node_grid* g = &c->district_grid;
    // Wider than any node the float distance accepts can lie.
    double reach = std::sqrt((double)bound) * 1.0001 + 0.001;
    int32_t x0 = plan_cell_of(x - reach, g->origin_x, g->cell, g->cells_x);
    int32_t x1 = plan_cell_of(x + reach, g->origin_x, g->cell, g->cells_x);
    int32_t y0 = plan_cell_of(y - reach, g->origin_y, g->cell, g->cells_y);
    int32_t y1 = plan_cell_of(y + reach, g->origin_y, g->cell, g->cells_y);
    // A reach over more cells than there are nodes: the plain walk is shorter.
    *done = (int64_t)(x1 - x0 + 1) * (y1 - y0 + 1) <= c->node_count;
    if (!*done) return -1;
    int32_t best = -1;
    const float* n = c->nav_nodes;
    for (int32_t cy = y0; cy <= y1; cy++)
        for (int32_t cx = x0; cx <= x1; cx++) {
            int64_t cell = (int64_t)cy * g->cells_x + cx;
            for (int32_t k = g->cell_start[cell]; k < g->cell_start[cell + 1]; k++) {
                int32_t i = g->list[k];
                float dx = n[2 * i] - x, dx2 = dx * dx;
                if (!(dx2 <= bound)) continue;
                float dy = n[2 * i + 1] - y, d2 = dx2 + dy * dy;
                // Cells are not visited in node order, so a tie goes to the lower index: node 9
                // met first gives way to node 4 at the same distance. While best is -1 the bound
                // is still the limit, and a node exactly on it is refused, as in the plain walk.
                if (d2 < bound || (d2 == bound && best >= 0 && i < best)) {
                    best = i;
                    bound = d2;
                }
            }
        }
    return best;
}

int32_t world_district_at(const world* w, float x, float y, float max_distance) {
    if (!w || !w->city.node_district || !w->city.nav_nodes) return -1;
    const world_city* c = &w->city;
    // One bound: the limit until a node is found, then that node's distance
    // (always below the limit), so the first nearest node wins. The sum is
    // never below its x term, so a node whose x term misses the bound is
    // passed over without its y.
    float bound = max_distance * max_distance;
    const node_grid* g = &c->district_grid;
    // The grid is used only if it was built from the present node array. A non-finite point and a
    // zero or infinite bound go to the plain walk, which needs no cell computed from them.
    if (g->cell_start && g->nodes == c->nav_nodes && g->node_count == c->node_count && std::isfinite(x) &&
        std::isfinite(y) && bound > 0.0f && std::isfinite(bound)) {
        bool done = false;
        int32_t best = nearest_in_grid(c, x, y, bound, &done);
        if (done) return best >= 0 ? c->node_district[best] : -1;
    }
    int32_t best = -1;
    const float* n = c->nav_nodes;
    for (int32_t i = 0; i < c->node_count; i++) {
        float dx = n[2 * i] - x, dx2 = dx * dx;
        if (!(dx2 < bound)) continue;
        float dy = n[2 * i + 1] - y, d2 = dx2 + dy * dy;
        if (d2 < bound) {
            best = i;
            bound = d2;
        }
    }
    // A result of -1 can mean two things: no node within the limit, or a nearest node that was
    // given no district.
    return best >= 0 ? c->node_district[best] : -1;
}

const char* world_district_name(const char* code) {
    static const char* const names[][2] = {{"SH", "Quillmore Heights"},
                                           {"UC", "Lantern Rise"},
                                           {"CN", "City Core (North)"},
                                           {"CS", "City Core (South)"},
                                           {"IP", "Cinder Wharf"}};
    if (!code) return "";
    for (const auto& n : names)
        if (std::strcmp(code, n[0]) == 0) return n[1];
    // An unknown code serves as its own name. The result is then the caller's own pointer and
    // lives only as long as that string.
    return code;
}
