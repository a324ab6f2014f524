// Boundary walls: wall geometry made at load time for props that stand on
// the ground (planters, hedges, path guards and props with a wall height),
// along their low edges or as a fence round their footprint.
#include "physics/physics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/kz_mesh.h"
#include "physics/physics_internal.h"

namespace {
struct boundary_rec {
    float cx, cy, zmin, zmax;
    int32_t mesh;
    bool path_guard, planted;
    int32_t next;  // next joined duplicate, -1 at the end of the chain
    bool kept;
};
struct low_edge {
    float x1, y1, z1, x2, y2, z2;
};
struct vtx {
    float x, y, z;
};
}  // namespace

static void mesh_name(const scene_mesh* m, char out[33]) {
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}

static bool name_planted(const char* n) {
    if ((std::strstr(n, "PLANTER") || std::strstr(n, "HEDGE") || std::strstr(n, "FLOWERS")) &&
        !std::strstr(n, "OVERHANG"))
        return true;
    return std::strncmp(n, "TRN_MEDIAN", 10) == 0 || std::strstr(n, "GREENBARRIER") || std::strstr(n, "HEDGEWALL") ||
           std::strstr(n, "BUSHBOTTOMWALL");
}

static void free_wall_geometry(scene_mesh* m) {
    std::free(m->wall_vertices);
    std::free(m->wall_indices);
    m->wall_vertices = nullptr;
    m->wall_indices = nullptr;
    m->wall_vertex_count = 0;
    m->wall_index_count = 0;
}

static bool alloc_wall_geometry(scene_mesh* m, int64_t quads) {
    if (quads <= 0 || quads * 4 > 65536) return false;
    m->wall_vertices = (float*)std::calloc((size_t)(quads * 4 * 5), sizeof(float));
    m->wall_indices = (uint16_t*)std::calloc((size_t)(quads * 6), sizeof(uint16_t));
    if (!m->wall_vertices || !m->wall_indices) {
        free_wall_geometry(m);
        return false;
    }
    return true;
}

static void add_wall_quad(scene_mesh* m, float x1, float y1, float z1, float x2, float y2, float z2) {
    float H = m->wall_height > 0.0f ? m->wall_height : 2.5f;
    int32_t b = m->wall_vertex_count;
    float* v = m->wall_vertices + 5 * (int64_t)b;
    const float corners[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x2, y2, z2 + H}, {x1, y1, z1 + H}};
    for (int k = 0; k < 4; k++) {
        v[5 * k + 0] = corners[k][0];
        v[5 * k + 1] = corners[k][1];
        v[5 * k + 2] = corners[k][2];
        v[5 * k + 3] = 0.0f;
        v[5 * k + 4] = 0.0f;
    }
    uint16_t* ix = m->wall_indices + m->wall_index_count;
    const int tri[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; k++) ix[k] = (uint16_t)(b + tri[k]);
    m->wall_vertex_count += 4;
    m->wall_index_count += 6;
}

// Neighbour searches over outside data bucket by both ground axes, so that
// thousands of points sharing one x cannot make them quadratic. A cell is
// wider than the search radius: every match lies in the same or a
// neighbouring cell. Cells are kept as doubles so that no coordinate can
// overflow an integer.
namespace {
struct cell_key {
    double x, y, z;
    uint64_t tag, tag2;  // what else must agree: a name, an instance key
    bool operator==(const cell_key& o) const {
        return x == o.x && y == o.y && z == o.z && tag == o.tag && tag2 == o.tag2;
    }
};
struct cell_hash {
    static uint64_t bits(double d) {
        uint64_t u;
        std::memcpy(&u, &d, sizeof u);
        return u;
    }
    size_t operator()(const cell_key& k) const {
        uint64_t h = 0;
        for (uint64_t v : {bits(k.x), bits(k.y), bits(k.z), k.tag, k.tag2}) {
            h = (h ^ v) + 0x9E3779B97F4A7C15ull;
            h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
            h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
            h ^= h >> 31;
        }
        return (size_t)h;
    }
};
// Each cell holds the newest item put in it; older ones follow through a
// per-item link to the previous item of the same cell.
using cell_map = std::unordered_map<cell_key, int32_t, cell_hash>;

// Up to three neighbouring cells along one axis.
struct cell_span3 {
    double c[3];
    int n;
};
}  // namespace

static double cell_of(float v, double width) { return std::floor((double)v / width) + 0.0; }

// The cells a match of v can lie in: those covering v - 1.1 mm to v + 1.1 mm
// (to v alone with below_only), wider than the 1 mm tests by more than their
// rounding. At most three, since a cell is 2 mm wide.
static cell_span3 cell_around(float v, double width, bool below_only) {
    double lo = std::floor(((double)v - 0.0011) / width) + 0.0;
    double hi = std::floor(((double)v + (below_only ? 0.0 : 0.0011)) / width) + 0.0;
    cell_span3 s = {{lo, 0.0, 0.0}, 1};
    for (double c = lo + 1.0; c <= hi && c != s.c[s.n - 1] && s.n < 3; c += 1.0) s.c[s.n++] = c;
    return s;
}

// A mesh's vertices for the lowest-point search: sorted by x (the order
// decides which of two equal heights, 0 and -0, is found first), bucketed
// by 2 mm cells, with the answer remembered per queried point.
namespace {
struct vtx_grid {
    std::vector<vtx> sorted;
    cell_map cells;
    std::vector<int32_t> prev;  // previous position in the same cell, or -1
    std::unordered_map<uint64_t, int32_t> lowest;  // queried (x, y) bits -> position of the lowest match, or -1
};
}  // namespace

static const double LOW_CELL = 0.002;
static const size_t LOW_SCAN_MAX = 64;

static void vtx_grid_build(vtx_grid* g, const scene_mesh* m) {
    g->sorted.resize((size_t)m->vertex_count);
    for (int32_t i = 0; i < m->vertex_count; i++)
        g->sorted[(size_t)i] = {m->vertices[5 * (int64_t)i], m->vertices[5 * (int64_t)i + 1],
                                m->vertices[5 * (int64_t)i + 2]};
    std::sort(g->sorted.begin(), g->sorted.end(), [](const vtx& a, const vtx& b) { return a.x < b.x; });
    if (g->sorted.size() <= LOW_SCAN_MAX) return;  // few enough to scan the x band
    g->prev.resize(g->sorted.size());
    g->cells.reserve(g->sorted.size());
    for (size_t i = 0; i < g->sorted.size(); i++) {
        auto at = g->cells.emplace(cell_key{cell_of(g->sorted[i].x, LOW_CELL), cell_of(g->sorted[i].y, LOW_CELL), 0.0, 0, 0},
                                   (int32_t)i);
        g->prev[i] = at.second ? -1 : at.first->second;
        at.first->second = (int32_t)i;
    }
}

// Lowest z of any vertex of the mesh within 1 mm of (x, y) in the ground
// plane, or z when none is lower; among equal heights the first in x order.
static float lowest_near(vtx_grid* g, float x, float y, float z) {
    if (g->sorted.size() <= LOW_SCAN_MAX) {
        auto it = std::lower_bound(g->sorted.begin(), g->sorted.end(), x - 0.001f,
                                   [](const vtx& a, float v) { return a.x < v; });
        for (; it != g->sorted.end() && it->x <= x + 0.001f; ++it)
            if (fabsf(it->y - y) <= 0.001f && it->z < z) z = it->z;
        return z;
    }
    uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    uint64_t key = (uint64_t)bx << 32 | by;
    auto memo = g->lowest.find(key);
    int32_t best = -1;
    if (memo != g->lowest.end()) {
        best = memo->second;
    } else {
        float lo = x - 0.001f, hi = x + 0.001f;
        cell_span3 cx = cell_around(x, LOW_CELL, false), cy = cell_around(y, LOW_CELL, false);
        for (int i = 0; i < cx.n; i++)
            for (int j = 0; j < cy.n; j++) {
                auto it = g->cells.find({cx.c[i], cy.c[j], 0.0, 0, 0});
                if (it == g->cells.end()) continue;
                for (int32_t pos = it->second; pos >= 0; pos = g->prev[(size_t)pos]) {
                    const vtx& v = g->sorted[(size_t)pos];
                    if (!(v.x >= lo) || !(v.x <= hi) || !(fabsf(v.y - y) <= 0.001f)) continue;
                    const float bz = best >= 0 ? g->sorted[(size_t)best].z : 0.0f;
                    if (best < 0 || v.z < bz || (v.z == bz && pos < best)) best = pos;
                }
            }
        g->lowest.emplace(key, best);
    }
    if (best >= 0 && g->sorted[(size_t)best].z < z) z = g->sorted[(size_t)best].z;
    return z;
}

// The steep triangles' lowest horizontal edges, lowered to the ground.
// Returns false when more than 16,000 qualify.
static bool collect_low_edges(const scene_mesh* m, float base, std::vector<low_edge>* out) {
    if (!m->vertices || !m->indices || m->vertex_count <= 0) return true;
    vtx_grid grid;
    vtx_grid_build(&grid, m);
    bool tall = m->wall_height > 0.0f;
    for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
        uint16_t i0 = m->indices[t], i1 = m->indices[t + 1], i2 = m->indices[t + 2];
        if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) continue;
        const float* p[3] = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2};
        float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        float w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(len > 0.0f)) continue;
        float steep = fabsf(n[2]) / len;
        if (tall ? !(steep < 0.7f) : (!(steep < 0.3f) || !(phys_wall_face_height(p[0], p[1], p[2]) >= 0.3f)))
            continue;
        int best = -1;
        float best_len = 0.0f;
        for (int e = 0; e < 3; e++) {
            const float *a = p[e], *b = p[(e + 1) % 3];
            float l = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
            if (l > best_len) {
                best_len = l;
                best = e;
            }
        }
        if (best < 0) continue;
        const float *a = p[best], *b = p[(best + 1) % 3];
        float za = lowest_near(&grid, a[0], a[1], a[2]);
        float zb = lowest_near(&grid, b[0], b[1], b[2]);
        if (!(za <= base) || !(zb <= base)) continue;
        if (out->size() >= 16000) return false;
        out->push_back({a[0], a[1], za, b[0], b[1], zb});
    }
    return true;
}

static float cross2(const vtx& o, const vtx& a, const vtx& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise convex hull of the points (monotone chain, collinear
// points dropped).
static std::vector<vtx> convex_hull(std::vector<vtx> pts) {
    std::sort(pts.begin(), pts.end(), [](const vtx& a, const vtx& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(std::unique(pts.begin(), pts.end(), [](const vtx& a, const vtx& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3) return pts;
    std::vector<vtx> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        while (k >= 2 && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0f) k--;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0f) k--;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

// Path-guard posts for the neighbour search: posts at one exact centre share
// a site, measured once; a site lists its posts by position in kept,
// ascending. The sites of one name form a kd-tree (the root of the range
// [lo, hi) of order sits at its middle, box holds the bounds of the subtree
// there), so neither a line of posts nor a dense crowd makes the search
// quadratic.
namespace {
struct guard_site {
    float cx, cy;
    std::vector<int32_t> posts;
};
struct site_tree {
    std::vector<int32_t> order;
    std::vector<std::array<float, 4>> box;  // x0, y0, x1, y1
};
}  // namespace

static void site_tree_build(site_tree* t, const std::vector<guard_site>& s, int32_t lo, int32_t hi, int depth) {
    if (lo >= hi) return;
    int32_t mid = lo + (hi - lo) / 2;
    auto key = [&](int32_t a) { return depth % 2 ? s[(size_t)a].cy : s[(size_t)a].cx; };
    std::nth_element(t->order.begin() + lo, t->order.begin() + mid, t->order.begin() + hi,
                     [&](int32_t a, int32_t b) { return key(a) < key(b); });
    site_tree_build(t, s, lo, mid, depth + 1);
    site_tree_build(t, s, mid + 1, hi, depth + 1);
    const guard_site& g = s[(size_t)t->order[(size_t)mid]];
    std::array<float, 4> b = {g.cx, g.cy, g.cx, g.cy};
    auto add = [&](int32_t child) {
        const std::array<float, 4>& cb = t->box[(size_t)child];
        b = {fminf(b[0], cb[0]), fminf(b[1], cb[1]), fmaxf(b[2], cb[2]), fmaxf(b[3], cb[3])};
    };
    if (mid > lo) add(lo + (mid - lo) / 2);
    if (hi > mid + 1) add(mid + 1 + (hi - mid - 1) / 2);
    t->box[(size_t)mid] = b;
}

// Calls visit for every site that may pass: centre x within [wlo, whi], a
// squared distance from (rx, ry) that may reach 0.04 and need not exceed
// *best. The bounds are loose by a little, so rounding never drops a site.
template <class F>
static void site_tree_visit(const site_tree* t, const std::vector<guard_site>& s, int32_t lo, int32_t hi, int depth,
                            float rx, float ry, float wlo, float whi, const float* best, F& visit) {
    if (lo >= hi) return;
    int32_t mid = lo + (hi - lo) / 2;
    const std::array<float, 4>& b = t->box[(size_t)mid];
    if (b[2] < wlo || b[0] > whi) return;
    float dxl = b[0] - rx, dxh = b[2] - rx, dyl = b[1] - ry, dyh = b[3] - ry;
    float mx = dxl > 0.0f ? dxl : (dxh < 0.0f ? -dxh : 0.0f);
    float my = dyl > 0.0f ? dyl : (dyh < 0.0f ? -dyh : 0.0f);
    if (mx * mx + my * my > *best * 1.0001f) return;
    float fx = fmaxf(fabsf(dxl), fabsf(dxh)), fy = fmaxf(fabsf(dyl), fabsf(dyh));
    if (fx * fx + fy * fy < 0.04f * 0.9999f) return;
    const guard_site& g = s[(size_t)t->order[(size_t)mid]];
    visit(t->order[(size_t)mid]);
    bool near_low = (depth % 2 ? ry < g.cy : rx < g.cx);
    if (near_low) {
        site_tree_visit(t, s, lo, mid, depth + 1, rx, ry, wlo, whi, best, visit);
        site_tree_visit(t, s, mid + 1, hi, depth + 1, rx, ry, wlo, whi, best, visit);
    } else {
        site_tree_visit(t, s, mid + 1, hi, depth + 1, rx, ry, wlo, whi, best, visit);
        site_tree_visit(t, s, lo, mid, depth + 1, rx, ry, wlo, whi, best, visit);
    }
}

// The boundary-wall passes over one scene, in order: candidates, name ids,
// duplicate merge, path-guard index, then the walls of each kept record.
struct boundary_pass {
    scene* sc;
    std::vector<boundary_rec> recs;
    std::vector<uint64_t> name_id;  // each record's name as a small number, for the bucket keys
    std::vector<int32_t> kept;
    std::vector<guard_site> sites;                  // kept path guards by name and site
    std::unordered_map<uint64_t, site_tree> trees;  // by name id
};

// Clears every mesh's boundary walls and lists the meshes that may get new
// ones, sorted by centre.
static void boundary_collect(boundary_pass* b) {
    scene* sc = b->sc;
    std::vector<boundary_rec>& recs = b->recs;
    for (int32_t mi = 0; mi < sc->count; mi++) {
        scene_mesh* m = &sc->items[mi];
        free_wall_geometry(m);
        if (m->collision == COLLISION_NONSOLID) continue;
        if (m->collision == COLLISION_WALL && m->wall_height == 0.0f) continue;
        char name[33];
        mesh_name(m, name);
        bool planted = name_planted(name);
        bool guard = std::strstr(name, "PATHGUARD") != nullptr;
        if (!planted && !guard && !(m->wall_height > 0.0f)) continue;
        if (m->vertex_count < 3 || !m->vertices) continue;
        float box[4], band[2];
        phys_bounds_of(m->vertices, m->vertex_count, box, band);
        // A NaN coordinate slips past the min/max bounds, yet would break the
        // sorts of the edge and hull passes below: it leaves the bounds unsound.
        bool finite = true;
        for (float f : {box[0], box[1], box[2], box[3], band[0], band[1]}) finite = finite && std::isfinite(f);
        for (int64_t i = 0; finite && i < 3 * (int64_t)m->vertex_count; i++)
            finite = !std::isnan(m->vertices[5 * (i / 3) + i % 3]);
        if (!finite) continue;
        recs.push_back({(box[0] + box[2]) / 2.0f, (box[1] + box[3]) / 2.0f, band[0], band[1], mi, guard, planted, -1,
                        false});
    }
    std::sort(recs.begin(), recs.end(), [](const boundary_rec& a, const boundary_rec& b) {
        if (a.cx != b.cx) return a.cx < b.cx;
        if (a.cy != b.cy) return a.cy < b.cy;
        return a.mesh < b.mesh;
    });
}

static void boundary_name_ids(boundary_pass* b) {
    b->name_id.assign(b->recs.size(), 0);
    std::unordered_map<std::string, uint64_t> ids;
    for (size_t i = 0; i < b->recs.size(); i++) {
        const char* n = b->sc->items[b->recs[i].mesh].object_name;
        uint64_t next = ids.size();
        b->name_id[i] = ids.emplace(std::string(n, strnlen(n, 32)), next).first->second;
    }
}

// Props placed twice at one spot (load-time copies) get their walls once.
// A record joins the newest earlier kept one that matches. Kept records are
// bucketed by name, 2 mm cells of centre and base and instance key (and
// once more without the key, for unkeyed records, which match any key);
// a centre that is not finite matches nothing.
static void boundary_merge_copies(boundary_pass* b) {
    scene* sc = b->sc;
    std::vector<boundary_rec>& recs = b->recs;
    const std::vector<uint64_t>& name_id = b->name_id;
    const double DUP_CELL = 0.002;
    cell_map dup_keyed, dup_any;
    std::vector<int32_t> prev_keyed(recs.size(), -1), prev_any(recs.size(), -1);
    dup_keyed.reserve(recs.size());
    dup_any.reserve(recs.size());
    std::vector<int32_t> chain_tail(recs.size(), -1);
    for (size_t i = 0; i < recs.size(); i++) {
        boundary_rec& r = recs[i];
        const scene_mesh* m = &sc->items[r.mesh];
        bool finite = std::isfinite(r.cx) && std::isfinite(r.cy);
        int32_t join = -1;
        if (finite) {
            float lo = r.cx - 0.001f;
            cell_span3 cx = cell_around(r.cx, DUP_CELL, true), cy = cell_around(r.cy, DUP_CELL, false),
                       cz = cell_around(r.zmin, DUP_CELL, false);
            for (int a = 0; a < cx.n; a++)
                for (int bb = 0; bb < cy.n; bb++)
                    for (int c = 0; c < cz.n; c++)
                        for (int pass = 0; pass < (m->instance_key ? 2 : 1); pass++) {
                            const cell_map& map = m->instance_key ? dup_keyed : dup_any;
                            const std::vector<int32_t>& prev = m->instance_key ? prev_keyed : prev_any;
                            auto it = map.find({cx.c[a], cy.c[bb], cz.c[c], name_id[i], pass ? 0 : m->instance_key});
                            if (it == map.end()) continue;
                            for (int32_t k = it->second; k >= 0; k = prev[(size_t)k]) {
                                if (k <= join) break;
                                boundary_rec& e = recs[(size_t)k];
                                if (e.cx < lo) break;
                                const scene_mesh* em = &sc->items[e.mesh];
                                if (fabsf(e.cx - r.cx) <= 0.001f && fabsf(e.cy - r.cy) <= 0.001f &&
                                    fabsf(e.zmin - r.zmin) <= 0.001f &&
                                    std::strncmp(m->object_name, em->object_name, 32) == 0 &&
                                    (m->instance_key == 0 || em->instance_key == 0 ||
                                     m->instance_key == em->instance_key)) {
                                    join = k;
                                    break;
                                }
                            }
                        }
        }
        if (join >= 0) {
            int32_t tail = chain_tail[(size_t)join] >= 0 ? chain_tail[(size_t)join] : join;
            recs[(size_t)tail].next = (int32_t)i;
            chain_tail[(size_t)join] = (int32_t)i;
        } else {
            r.kept = true;
            b->kept.push_back((int32_t)i);
            if (finite) {
                double x = cell_of(r.cx, DUP_CELL), y = cell_of(r.cy, DUP_CELL), z = cell_of(r.zmin, DUP_CELL);
                auto at = dup_keyed.emplace(cell_key{x, y, z, name_id[i], m->instance_key}, (int32_t)i);
                if (!at.second) prev_keyed[i] = at.first->second, at.first->second = (int32_t)i;
                at = dup_any.emplace(cell_key{x, y, z, name_id[i], 0}, (int32_t)i);
                if (!at.second) prev_any[i] = at.first->second, at.first->second = (int32_t)i;
            }
        }
    }
}

// The kept path guards by name and site, each name's sites in a kd-tree.
static void boundary_index_guards(boundary_pass* b) {
    const std::vector<int32_t>& kept = b->kept;
    std::unordered_map<cell_key, int32_t, cell_hash> site_of;
    for (size_t ki = 0; ki < kept.size(); ki++) {
        const boundary_rec& r = b->recs[(size_t)kept[ki]];
        if (!r.path_guard || !std::isfinite(r.cx) || !std::isfinite(r.cy)) continue;
        uint64_t name = b->name_id[(size_t)kept[ki]];
        uint32_t bx, by;
        std::memcpy(&bx, &r.cx, 4);
        std::memcpy(&by, &r.cy, 4);
        auto at = site_of.emplace(cell_key{0.0, 0.0, 0.0, name, (uint64_t)bx << 32 | by}, (int32_t)b->sites.size());
        if (at.second) {
            b->sites.push_back({r.cx, r.cy, {}});
            b->trees[name].order.push_back(at.first->second);
        }
        b->sites[(size_t)at.first->second].posts.push_back((int32_t)ki);
    }
    for (auto& t : b->trees) {
        t.second.box.resize(t.second.order.size());
        site_tree_build(&t.second, b->sites, 0, (int32_t)t.second.order.size(), 0);
    }
}

// Walls along the low edges of a kept record and its copies: -1 when it has
// none (it gets a fence instead), 1 when done or when it has too many edges
// for any walls, 0 when the wall memory could not be had.
static int boundary_edge_walls(const boundary_pass* b, size_t ki) {
    const std::vector<boundary_rec>& recs = b->recs;
    const boundary_rec& r = recs[(size_t)b->kept[ki]];
    scene_mesh* m = &b->sc->items[r.mesh];
    uint8_t cls = m->scene_class;
    float base = (r.planted && (cls == SCEN_PROP || cls == SCEN_TREE)) ? r.zmin + 0.6f : INFINITY;
    std::vector<low_edge> edges;
    bool within = true;
    for (int32_t c = b->kept[ki]; c >= 0 && within; c = recs[(size_t)c].next)
        within = collect_low_edges(&b->sc->items[recs[(size_t)c].mesh], base, &edges);
    if (!within) return 1;  // too many edges: no walls for this prop
    if (edges.empty()) return -1;
    if (!alloc_wall_geometry(m, (int64_t)edges.size())) return 0;
    for (const low_edge& e : edges) add_wall_quad(m, e.x1, e.y1, e.z1, e.x2, e.y2, e.z2);
    return 1;
}

// Links a kept path guard to up to two neighbouring posts of its name: the
// nearest within 3.5 m, then the nearest roughly opposite it (kept indexes,
// -1 for none).
static void boundary_guard_links(const boundary_pass* b, size_t ki, int32_t links[2]) {
    const std::vector<boundary_rec>& recs = b->recs;
    const std::vector<int32_t>& kept = b->kept;
    const std::vector<guard_site>& sites = b->sites;
    const boundary_rec& r = recs[(size_t)kept[ki]];
    char name[33];
    mesh_name(&b->sc->items[r.mesh], name);
    float best[2] = {12.25f, 12.25f};
    float dir0[2] = {0, 0};
    for (int slot = 0; slot < 2; slot++) {
        if (slot == 1 && links[0] < 0) break;
        if (!std::isfinite(r.cx) || !std::isfinite(r.cy)) break;  // no distance to anything
        // The nearest wins, the earliest kept of equally near ones.
        auto tree = b->trees.find(b->name_id[(size_t)kept[ki]]);
        if (tree == b->trees.end()) break;
        float lo = r.cx - 3.5f, hi = r.cx + 3.5f;
        auto visit = [&](int32_t si) {
            const guard_site& site = sites[(size_t)si];
            if (!(site.cx >= lo) || !(site.cx <= hi)) return;
            float dx = site.cx - r.cx, dy = site.cy - r.cy;
            float d2 = dx * dx + dy * dy;
            // Its own site lies at distance 0 and drops out here.
            if (!(d2 >= 0.04f) || !(d2 <= best[slot])) return;
            if (slot == 1) {
                float l = sqrtf(d2);
                if (!((dx * dir0[0] + dy * dir0[1]) / l <= -0.25f)) return;
            }
            for (int32_t kjs : site.posts) {
                size_t kj = (size_t)kjs;
                if (!(d2 < best[slot]) && (links[slot] < 0 || kjs >= links[slot])) break;
                const boundary_rec& o = recs[(size_t)kept[kj]];
                if (kj == ki || (slot == 1 && kjs == links[0])) continue;
                if (fabsf(o.zmin - r.zmin) > 0.75f) continue;
                char oname[33];
                mesh_name(&b->sc->items[o.mesh], oname);
                if (std::strcmp(name, oname) != 0) continue;
                best[slot] = d2;
                links[slot] = kjs;
                break;
            }
        };
        site_tree_visit(&tree->second, sites, 0, (int32_t)tree->second.order.size(), 0, r.cx, r.cy, lo, hi,
                        &best[slot], visit);
        if (slot == 0 && links[0] >= 0) {
            const boundary_rec& o = recs[(size_t)kept[(size_t)links[0]]];
            float dx = o.cx - r.cx, dy = o.cy - r.cy, l = sqrtf(dx * dx + dy * dy);
            dir0[0] = dx / l;
            dir0[1] = dy / l;
        }
    }
}

// A fence round the hull of a kept record's low vertices, plus the links of
// a path guard; 0 when the wall memory could not be had.
static int boundary_fence_walls(const boundary_pass* b, size_t ki) {
    const boundary_rec& r = b->recs[(size_t)b->kept[ki]];
    scene_mesh* m = &b->sc->items[r.mesh];
    std::vector<vtx> low;
    for (int32_t i = 0; i < m->vertex_count; i++) {
        const float* p = m->vertices + 5 * (int64_t)i;
        if (p[2] <= r.zmin + 0.6f) low.push_back({p[0], p[1], p[2]});
    }
    std::vector<vtx> hull = convex_hull(low);
    size_t need = m->wall_height > 0.0f ? 2 : 3;
    if (hull.size() < need || hull.size() > 16000) return 1;

    int32_t links[2] = {-1, -1};
    if (r.path_guard) boundary_guard_links(b, ki, links);
    int64_t quads = (int64_t)hull.size() + (links[0] >= 0) + (links[1] >= 0);
    if (!alloc_wall_geometry(m, quads)) return 0;
    for (size_t i = 0; i < hull.size(); i++) {
        const vtx& a = hull[i];
        const vtx& c = hull[(i + 1) % hull.size()];
        add_wall_quad(m, a.x, a.y, r.zmin, c.x, c.y, r.zmin);
    }
    for (int32_t l : links) {
        if (l < 0) continue;
        const boundary_rec& o = b->recs[(size_t)b->kept[(size_t)l]];
        add_wall_quad(m, r.cx, r.cy, r.zmin, o.cx, o.cy, o.zmin);
    }
    return 1;
}

int phys_prepare_boundaries(scene* sc) {
    if (!sc || !sc->items) return 1;
    boundary_pass b;
    b.sc = sc;
    boundary_collect(&b);
    boundary_name_ids(&b);
    boundary_merge_copies(&b);
    boundary_index_guards(&b);
    int ok = 1;
    for (size_t ki = 0; ki < b.kept.size(); ki++) {
        int edges = b.recs[(size_t)b.kept[ki]].path_guard ? -1 : boundary_edge_walls(&b, ki);
        int done = edges >= 0 ? edges : boundary_fence_walls(&b, ki);
        if (!done) ok = 0;
    }
    return ok;
}
