// Boundary-wall preparation against a straightforward reference: the
// duplicate merge, the path-guard links and the lowered edges must come out
// bit for bit the same on ordinary, random and adversarial layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "data/kz_car.h"
#include "data/kz_mesh.h"
#include "fx_meshes.h"
#include "physics/physics.h"
#include "physics/physics_internal.h"

// The plain scans the boundary walls were first built with: every earlier
// record for a duplicate, every post in the x band for a neighbour, every
// vertex in the x band for the lowest point.
namespace ref {

// Vertices lie five floats apart, and only the first three, x, y and z, are read here. fminf and
// fmaxf pass over a NaN, so a single NaN coordinate does not disturb the bounds. With a count of 0
// the seeds stay and the box is inverted, 1e30 to -1e30. The seeds also limit the result: vertices
// that all lie at x = 3e38 give a minimum of 1e30.
static void bounds_of(const float* v, int32_t count, float box[4], float band[2]) {
    box[0] = box[1] = 1e30f;
    box[2] = box[3] = -1e30f;
    band[0] = 1e30f;
    band[1] = -1e30f;
    for (int32_t i = 0; i < count; i++) {
        const float* p = v + 5 * (int64_t)i;
        box[0] = fminf(box[0], p[0]);
        box[1] = fminf(box[1], p[1]);
        box[2] = fmaxf(box[2], p[0]);
        box[3] = fmaxf(box[3], p[1]);
        band[0] = fminf(band[0], p[2]);
        band[1] = fmaxf(band[1], p[2]);
    }
}


namespace {
// One mesh that may get walls. cx and cy are the middle of its bounding box, zmin and zmax its
// height band. The records are sorted by centre, so next is a position in the sorted array, while
// mesh keeps the index into the scene's items.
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

// The name field is 32 bytes and a name that fills it has no terminator, so the copy adds one for
// the string searches that follow.
static void mesh_name(const scene_mesh* m, char out[33]) {
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}

// The OVERHANG exception belongs to the first test alone: HEDGE_OVERHANG is not planted, but
// HEDGEWALL_OVERHANG still is, through the second test. TRN_MEDIAN has to start the name, while
// the other fragments may stand anywhere in it.
static bool name_planted(const char* n) {
    if ((std::strstr(n, "PLANTER") || std::strstr(n, "HEDGE") || std::strstr(n, "FLOWERS")) &&
        !std::strstr(n, "OVERHANG"))
        return true;
    return std::strncmp(n, "TRN_MEDIAN", 10) == 0 || std::strstr(n, "GREENBARRIER") || std::strstr(n, "HEDGEWALL") ||
           std::strstr(n, "BUSHBOTTOMWALL");
}

// The counts go back to zero with the pointers because add_wall_quad appends at the counts. Since
// free accepts null, a mesh without walls can be passed as well.
static void free_wall_geometry(scene_mesh* m) {
    std::free(m->wall_vertices);
    std::free(m->wall_indices);
    m->wall_vertices = nullptr;
    m->wall_indices = nullptr;
    m->wall_vertex_count = 0;
    m->wall_index_count = 0;
}

// Reserves room for exactly this number of quads and leaves the counts alone, so the mesh must
// have been emptied first. Indices are 16 bits wide, hence the limit of 16384 quads: their 65536
// vertices end at index 65535. If one of the two allocations fails, the other is released, so the
// mesh has both arrays or neither.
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

// Appends one upright quad without checking the capacity; the caller must have allocated at least
// as many quads as it adds. A mesh with no positive wall height gets walls 2.5 high.
static void add_wall_quad(scene_mesh* m, float x1, float y1, float z1, float x2, float y2, float z2) {
    float H = m->wall_height > 0.0f ? m->wall_height : 2.5f;
    int32_t b = m->wall_vertex_count;
    float* v = m->wall_vertices + 5 * (int64_t)b;
    // The corners run along the bottom from the first end to the second and back along the top.
    // The top follows the slope of the bottom, as H is added to each end's own z.
    const float corners[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x2, y2, z2 + H}, {x1, y1, z1 + H}};
    for (int k = 0; k < 4; k++) {
        v[5 * k + 0] = corners[k][0];
        v[5 * k + 1] = corners[k][1];
        v[5 * k + 2] = corners[k][2];
        v[5 * k + 3] = 0.0f;
        v[5 * k + 4] = 0.0f;
    }
    uint16_t* ix = m->wall_indices + m->wall_index_count;
    // Two triangles share the diagonal from corner 0 to corner 2. For the second quad of a mesh b
    // is 4, which gives the indices 4, 5, 6 and 4, 6, 7.
    const int tri[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; k++) ix[k] = (uint16_t)(b + tri[k]);
    m->wall_vertex_count += 4;
    m->wall_index_count += 6;
}

// Lowest z of any vertex of the mesh within 1 mm of (x, y) in the ground
// plane; sorted holds the mesh's vertices ordered by x.
static float lowest_near(const std::vector<vtx>& sorted, float x, float y, float z) {
    // The binary search needs the vertices ordered by x and free of NaN. It starts at the left
    // edge of the band, and the loop below leaves at the right edge. The strict comparison on z
    // keeps the earlier value on a tie, so a start of 0 is not replaced by a neighbour at -0; the
    // byte comparison of the results would show the difference.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), x - 0.001f,
                               [](const vtx& a, float v) { return a.x < v; });
    for (; it != sorted.end() && it->x <= x + 0.001f; ++it)
        if (fabsf(it->y - y) <= 0.001f && it->z < z) z = it->z;
    return z;
}

static std::vector<vtx> sorted_vertices(const scene_mesh* m) {
    std::vector<vtx> s((size_t)m->vertex_count);
    for (int32_t i = 0; i < m->vertex_count; i++)
        s[(size_t)i] = {m->vertices[5 * (int64_t)i], m->vertices[5 * (int64_t)i + 1], m->vertices[5 * (int64_t)i + 2]};
    std::sort(s.begin(), s.end(), [](const vtx& a, const vtx& b) { return a.x < b.x; });
    return s;
}

// The steep triangles' lowest horizontal edges, lowered to the ground.
// Returns false when more than 16,000 qualify.
static bool collect_low_edges(const scene_mesh* m, float base, std::vector<low_edge>* out) {
    // A mesh without usable geometry adds no edges and counts as success, because false is
    // reserved for too many edges.
    if (!m->vertices || !m->indices || m->vertex_count <= 0) return true;
    std::vector<vtx> sorted = sorted_vertices(m);
    bool tall = m->wall_height > 0.0f;
    for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
        uint16_t i0 = m->indices[t], i1 = m->indices[t + 1], i2 = m->indices[t + 2];
        // A triangle that points past the vertex array is skipped, and the loop condition drops an
        // incomplete triangle at the end of the index list.
        if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) continue;
        const float* p[3] = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2};
        float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        float w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Written as a negation so that a NaN length is dropped together with the zero length of a
        // degenerate triangle.
        if (!(len > 0.0f)) continue;
        // This is the cosine of the angle between the face and the ground: 0 for an upright face,
        // 1 for a level one. Meshes with their own wall height accept faces steeper than about 46
        // degrees. The rest need about 73 degrees and a face height of at least 0.3. The negated
        // comparisons reject NaN too.
        float steep = fabsf(n[2]) / len;
        if (tall ? !(steep < 0.7f) : (!(steep < 0.3f) || !(phys_wall_face_height(p[0], p[1], p[2]) >= 0.3f)))
            continue;
        int best = -1;
        float best_len = 0.0f;
        // Picks the edge that is longest in the ground plane, and the first one on a tie. For the
        // upright triangle (0,0,0), (2,0,0), (2,0,1) the squared lengths are 4, 0 and 4, so the
        // bottom edge wins over the diagonal.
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
        // The chosen edge may be a diagonal of the face. If it runs from (0,0,0) to (2,0,1) and
        // the mesh has a vertex at (2,0,0), the second end drops to z 0 and the wall stands level
        // on the ground.
        float za = lowest_near(sorted, a[0], a[1], a[2]);
        float zb = lowest_near(sorted, b[0], b[1], b[2]);
        // Both ends have to be low enough. With a base of INFINITY this rejects no ordinary edge;
        // for planted props it drops edges that stay more than 0.6 above the lowest point.
        if (!(za <= base) || !(zb <= base)) continue;
        // The limit counts the whole list, which the caller passes on through a chain of
        // duplicates. The 16,000th edge is still stored and the next one ends the collection,
        // leaving a partial list that the caller discards.
        if (out->size() >= 16000) return false;
        out->push_back({a[0], a[1], za, b[0], b[1], zb});
    }
    return true;
}

// Positive when the path o, a, b turns left, zero when the three points lie on one line. Heights
// play no part.
static float cross2(const vtx& o, const vtx& a, const vtx& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Counter-clockwise convex hull of the points (monotone chain, collinear
// points dropped).
static std::vector<vtx> convex_hull(std::vector<vtx> pts) {
    std::sort(pts.begin(), pts.end(), [](const vtx& a, const vtx& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Removes points that share x and y exactly, which the sort has placed side by side. Which z
    // survives does not matter, since the hull walls all stand at the record's zmin.
    pts.erase(std::unique(pts.begin(), pts.end(), [](const vtx& a, const vtx& b) { return a.x == b.x && a.y == b.y; }),
              pts.end());
    if (pts.size() < 3) return pts;
    std::vector<vtx> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); i++) {
        while (k >= 2 && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0f) k--;
        h[k++] = pts[i];
    }
    // The way back starts at the last point but one. The bound t keeps it from removing points of
    // the finished first chain.
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross2(h[k - 2], h[k - 1], pts[i]) <= 0.0f) k--;
        h[k++] = pts[i];
    }
    // The way back ends on the starting point, so the repeated last entry is cut off. Three points
    // in a row, (0,0), (1,0), (2,0), come out as the two end points.
    h.resize(k - 1);
    return h;
}

// Frees the old walls, collects the records, sorts them, merges duplicates and then builds walls
// for the records that were kept. It returns 0 if an allocation failed for some mesh, but still
// goes on to the others; a missing scene counts as success.
int prepare_boundaries(scene* sc) {
    if (!sc || !sc->items) return 1;
    std::vector<boundary_rec> recs;
    for (int32_t mi = 0; mi < sc->count; mi++) {
        scene_mesh* m = &sc->items[mi];
        // This comes before the filters, so a mesh that is skipped below ends up without walls
        // instead of keeping those of an earlier run.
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
        bounds_of(m->vertices, m->vertex_count, box, band);
        // A NaN coordinate slips past the min/max bounds, yet would break the
        // sorts of the edge and hull passes below: it leaves the bounds unsound.
        bool finite = true;
        for (float f : {box[0], box[1], box[2], box[3], band[0], band[1]}) finite = finite && std::isfinite(f);
        // Walks x, y and z of each vertex and steps over the other two floats. For example, i = 7
        // is vertex 2, component 1, which is float 11.
        for (int64_t i = 0; finite && i < 3 * (int64_t)m->vertex_count; i++)
            finite = !std::isnan(m->vertices[5 * (i / 3) + i % 3]);
        if (!finite) continue;
        recs.push_back({(box[0] + box[2]) / 2.0f, (box[1] + box[3]) / 2.0f, band[0], band[1], mi, guard, planted, -1,
                        false});
    }
    // The mesh index settles equal centres, so the order is fully determined and the earliest mesh
    // of a group at one exact centre comes first. The merge and the neighbour search both rely on
    // cx ascending.
    std::sort(recs.begin(), recs.end(), [](const boundary_rec& a, const boundary_rec& b) {
        if (a.cx != b.cx) return a.cx < b.cx;
        if (a.cy != b.cy) return a.cy < b.cy;
        return a.mesh < b.mesh;
    });

    // Props placed twice at one spot (load-time copies) get their walls once.
    std::vector<int32_t> kept;
    // Indexed by the position of a kept record; -1 means that nothing has joined it yet.
    std::vector<int32_t> chain_tail(recs.size(), -1);
    for (size_t i = 0; i < recs.size(); i++) {
        boundary_rec& r = recs[i];
        const scene_mesh* m = &sc->items[r.mesh];
        int32_t join = -1;
        // Searches backwards from the latest kept record and stops once cx lies too far left, as
        // all earlier ones lie at least as far. Records that joined another are not compared. Of
        // three copies at x 0, 0.0009 and 0.0018, the second joins the first, but the third is too
        // far from the first and is kept.
        for (size_t k = kept.size(); k-- > 0;) {
            boundary_rec& e = recs[(size_t)kept[k]];
            if (e.cx < r.cx - 0.001f) break;
            const scene_mesh* em = &sc->items[e.mesh];
            // Centre, base height and name must agree, whereas the upper end of the band is not
            // compared. Instance keys must match unless one of them is 0, which matches any key.
            if (fabsf(e.cx - r.cx) <= 0.001f && fabsf(e.cy - r.cy) <= 0.001f && fabsf(e.zmin - r.zmin) <= 0.001f &&
                std::strncmp(m->object_name, em->object_name, 32) == 0 &&
                (m->instance_key == 0 || em->instance_key == 0 || m->instance_key == em->instance_key)) {
                join = kept[k];
                break;
            }
        }
        if (join >= 0) {
            // Appending at the tail keeps the chain in sorted order. The edges are emitted in that
            // order, and the comparison with the other implementation is sensitive to it.
            int32_t tail = chain_tail[(size_t)join] >= 0 ? chain_tail[(size_t)join] : join;
            recs[(size_t)tail].next = (int32_t)i;
            chain_tail[(size_t)join] = (int32_t)i;
        } else {
            r.kept = true;
            kept.push_back((int32_t)i);
        }
    }

    int ok = 1;
    for (size_t ki = 0; ki < kept.size(); ki++) {
        const boundary_rec& r = recs[(size_t)kept[ki]];
        scene_mesh* m = &sc->items[r.mesh];
        uint8_t cls = m->scene_class;
        // The limit applies to planted props and trees; all other classes accept edges at any
        // height.
        float base = (r.planted && (cls == SCEN_PROP || cls == SCEN_TREE)) ? r.zmin + 0.6f : INFINITY;

        if (!r.path_guard) {
            std::vector<low_edge> edges;
            bool within = true;
            // Every duplicate adds its edges to one list, and the walls go to the kept mesh with
            // that mesh's wall height. If no edge qualifies, the code falls through to the hull
            // below.
            for (int32_t c = kept[ki]; c >= 0 && within; c = recs[(size_t)c].next)
                within = collect_low_edges(&sc->items[recs[(size_t)c].mesh], base, &edges);
            if (!within) continue;  // too many edges: no walls for this prop
            if (!edges.empty()) {
                if (!alloc_wall_geometry(m, (int64_t)edges.size())) {
                    ok = 0;
                    continue;
                }
                for (const low_edge& e : edges) add_wall_quad(m, e.x1, e.y1, e.z1, e.x2, e.y2, e.z2);
                continue;
            }
        }

        std::vector<vtx> low;
        for (int32_t i = 0; i < m->vertex_count; i++) {
            const float* p = m->vertices + 5 * (int64_t)i;
            if (p[2] <= r.zmin + 0.6f) low.push_back({p[0], p[1], p[2]});
        }
        std::vector<vtx> hull = convex_hull(low);
        // A mesh with its own wall height may be a flat strip: a hull of two points gives one quad
        // in each direction. The others need a real outline of three points.
        size_t need = m->wall_height > 0.0f ? 2 : 3;
        if (hull.size() < need || hull.size() > 16000) continue;

        // Path guards are linked to up to two neighbouring posts.
        int32_t links[2] = {-1, -1};
        if (r.path_guard) {
            char name[33];
            mesh_name(m, name);
            // Squared distances: 12.25 is 3.5 times 3.5, and the strict comparison below excludes
            // a post at exactly that distance. The first slot takes the nearest post, the second
            // the nearest one roughly opposite to it.
            float best[2] = {12.25f, 12.25f};
            float dir0[2] = {0, 0};
            for (int slot = 0; slot < 2; slot++) {
                if (slot == 1 && links[0] < 0) break;
                size_t lo = ki;
                while (lo > 0 && recs[(size_t)kept[lo - 1]].cx >= r.cx - 3.5f) lo--;
                for (size_t kj = lo; kj < kept.size() && recs[(size_t)kept[kj]].cx <= r.cx + 3.5f; kj++) {
                    const boundary_rec& o = recs[(size_t)kept[kj]];
                    if (kj == ki) continue;
                    if (!o.path_guard || fabsf(o.zmin - r.zmin) > 0.75f) continue;
                    char oname[33];
                    mesh_name(&sc->items[o.mesh], oname);
                    if (std::strcmp(name, oname) != 0) continue;
                    float dx = o.cx - r.cx, dy = o.cy - r.cy;
                    float d2 = dx * dx + dy * dy;
                    // Posts closer than 0.2, whose square is 0.04, are not linked. On equal
                    // distances the first post in sorted order stays. In a grid with spacing 2
                    // that is the left neighbour; the posts above and below then have a cosine of
                    // 0 and fail the second slot's test, and the right neighbour with -1 passes.
                    if (!(d2 >= 0.04f) || !(d2 < best[slot])) continue;
                    if (slot == 1) {
                        float l = sqrtf(d2);
                        // The cosine of -0.25 asks for at least about 104 degrees between the two
                        // links, so a row of posts is joined onward instead of twice on the same
                        // side.
                        if ((int32_t)kj == links[0] || !((dx * dir0[0] + dy * dir0[1]) / l <= -0.25f)) continue;
                    }
                    best[slot] = d2;
                    links[slot] = (int32_t)kj;
                }
                if (slot == 0 && links[0] >= 0) {
                    const boundary_rec& o = recs[(size_t)kept[(size_t)links[0]]];
                    float dx = o.cx - r.cx, dy = o.cy - r.cy, l = sqrtf(dx * dx + dy * dy);
                    dir0[0] = dx / l;
                    dir0[1] = dy / l;
                }
            }
        }
        // Each comparison counts as 0 or 1, so this is exactly the number of quads added by the
        // two loops below.
        int64_t quads = (int64_t)hull.size() + (links[0] >= 0) + (links[1] >= 0);
        if (!alloc_wall_geometry(m, quads)) {
            ok = 0;
            continue;
        }
        for (size_t i = 0; i < hull.size(); i++) {
            const vtx& a = hull[i];
            const vtx& b = hull[(i + 1) % hull.size()];
            add_wall_quad(m, a.x, a.y, r.zmin, b.x, b.y, r.zmin);
        }
        for (int32_t l : links) {
            if (l < 0) continue;
            const boundary_rec& o = recs[(size_t)kept[(size_t)l]];
            // The link runs from centre to centre and slopes when the two bases differ. Each post
            // adds its own links, so two posts that choose each other get a quad from both sides.
            add_wall_quad(m, r.cx, r.cy, r.zmin, o.cx, o.cy, o.zmin);
        }
    }
    return ok;
}

}  // namespace ref

namespace {

// Owns a zeroed scene and frees it at the end of the test's scope, also when an ASSERT leaves
// early. The overloaded address operator lets a test pass &s where a scene pointer is wanted.
struct scene_holder {
    scene sc = {};
    ~scene_holder() { kz_free_scene(&sc); }
    scene* operator&() { return &sc; }
};

// The null flags are kept apart from the contents, as an empty vector alone could not tell a
// missing array from one with a count of zero.
struct walls_copy {
    std::vector<float> v;
    std::vector<uint16_t> idx;
    bool vnull, inull;
};

std::vector<walls_copy> snapshot(const scene* sc) {
    std::vector<walls_copy> out;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh& m = sc->items[i];
        walls_copy w;
        w.vnull = m.wall_vertices == nullptr;
        w.inull = m.wall_indices == nullptr;
        if (m.wall_vertices) w.v.assign(m.wall_vertices, m.wall_vertices + 5 * (int64_t)m.wall_vertex_count);
        if (m.wall_indices) w.idx.assign(m.wall_indices, m.wall_indices + m.wall_index_count);
        out.push_back(std::move(w));
    }
    return out;
}

// Runs both and compares every mesh's walls byte for byte; returns the number
// of wall quads, so a case can check it exercised something.
int64_t expect_same_walls(scene* sc, const char* what) {
    int ref_ok = ref::prepare_boundaries(sc);
    // Both implementations write into the same meshes, so the reference result has to be copied
    // out before the second run replaces it.
    std::vector<walls_copy> want = snapshot(sc);
    int ok = phys_prepare_boundaries(sc);
    EXPECT_EQ(ok, ref_ok) << what;
    std::vector<walls_copy> got = snapshot(sc);
    int64_t quads = 0;
    int bad = 0;
    for (size_t i = 0; i < want.size() && bad < 5; i++) {
        const walls_copy &a = want[i], &b = got[i];
        // memcmp tells 0 from -0 and also fixes the order of the quads. Empty arrays are left out,
        // since their data pointer may be null.
        bool same = a.vnull == b.vnull && a.inull == b.inull && a.v.size() == b.v.size() &&
                    a.idx.size() == b.idx.size() &&
                    (a.v.empty() || std::memcmp(a.v.data(), b.v.data(), a.v.size() * sizeof(float)) == 0) &&
                    (a.idx.empty() || std::memcmp(a.idx.data(), b.idx.data(), a.idx.size() * 2) == 0);
        if (!same) {
            bad++;
            ADD_FAILURE() << what << ": mesh " << i << " (" << sc->items[i].object_name << ") has "
                          << b.idx.size() / 6 << " quads, the reference " << a.idx.size() / 6;
        }
        quads += (int64_t)a.idx.size() / 6;
    }
    return quads;
}

const char* const GUARD_NAMES[] = {"PATHGUARD_A", "PATHGUARD_B"};
const char* const PLANT_NAMES[] = {"HEDGE_A", "HEDGE_B", "PLANTER_A"};

// One record of a kind chosen by k at (x, y) with base z.
scene_mesh* add_record(scene* sc, int k, float x, float y, float z, uint64_t key) {
    scene_mesh* m = nullptr;
    switch (k % 5) {
    case 0:
    case 1: m = fx_mesh_post(sc, x, y, z, 0.1f, 1.0f, GUARD_NAMES[(k / 5) % 2]); break;
    case 2: m = fx_mesh_hedge(sc, x, y, 1.0f, 0.5f, z, 0.5f, PLANT_NAMES[(k / 5) % 3]); break;
    case 3: m = fx_mesh_box(sc, x - 0.5f, y - 0.3f, z, x + 0.5f, y + 0.3f, z + 0.8f, "PLANTER_A", SCEN_PROP); break;
    default:
        m = fx_mesh_box(sc, x - 0.4f, y - 0.4f, z, x + 0.4f, y + 0.4f, z + 2.0f, "KIOSK", SCEN_BUILDING);
        // KIOSK matches none of the name tests, so this height is what lets the mesh take part. It
        // also selects the more lenient slope rule.
        if (m) m->wall_height = 1.5f;
        break;
    }
    if (m) m->instance_key = key;
    return m;
}

TEST(WallsBoundary, RandomLayoutsMatchTheReference) {
    std::mt19937 rng(7);
    for (int round = 0; round < 12; round++) {
        scene_holder s;
        std::uniform_real_distribution<float> pos(-30.0f, 30.0f);
        // The draw for copies runs from 0 to 5 and the loop below counts down while it is above 3:
        // a 5 makes two copies, a 4 makes one, anything less none.
        std::uniform_int_distribution<int> kind(0, 14), key(0, 3), copy(0, 5);
        const float nudges[] = {0.0f, 0.0005f, 0.0009f, 0.001f, 0.0011f, 0.002f, -0.001f, 0.3f};
        for (int i = 0; i < 300; i++) {
            // Four base heights, 0.4 apart: neighbouring levels are within the 0.75 allowed for a
            // link, and levels two steps apart are not.
            float x = pos(rng), y = pos(rng), z = (float)(rng() % 4) * 0.4f;
            int k = kind(rng);
            add_record(&s, k, x, y, z, (uint64_t)key(rng));
            // Copies of it at, near and just beyond the merge distance.
            for (int c = copy(rng); c > 3; c--)
                add_record(&s, k, x + nudges[rng() % 8], y + nudges[rng() % 8], z + nudges[rng() % 8],
                           (uint64_t)key(rng));
        }
        EXPECT_GT(expect_same_walls(&s, "random"), 0);
    }
}

// The layouts that made the old scans quadratic and the ones that decide ties.
TEST(WallsBoundary, CrowdedLayoutsMatchTheReference) {
    struct layout {
        const char* what;
        int n;
        void (*place)(int i, float* x, float* y, float* z, int* kind, uint64_t* key);
    } layouts[] = {
        {"one x, posts a metre apart", 400,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = 5.0f, *y = (float)i, *z = 0, *k = 0, *key = 0;
         }},
        {"one x, mixed kinds and keys", 400,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = -12.25f, *y = (float)(i / 3) * 0.7f, *z = (float)(i % 2) * 0.5f, *k = i % 15, *key = (uint64_t)(i % 4);
         }},
        {"one point, distinct keys", 300,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = 1.5f, *y = 2.5f, *z = 0, *k = i % 2 ? 0 : 2, *key = (uint64_t)i / 3;
         }},
        {"one point, every kind", 300,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = 0, *y = 0, *z = (float)(i % 7) * 0.0007f, *k = i % 15, *key = (uint64_t)(i % 5);
         }},
        {"on a diagonal line", 400,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             float t = (float)i * 0.55f;
             *x = t, *y = t * 0.5f, *z = (float)(i % 3) * 0.4f, *k = (i % 7 == 0) ? 5 : 0, *key = 0;
         }},
        {"grid of equal distances", 225,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = (float)(i % 15) * 2.0f, *y = (float)(i / 15) * 2.0f, *z = 0, *k = 0, *key = 0;
         }},
        {"stacked posts of several heights on a grid", 400,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             // As 7 and 25 have no common factor, the posts visit all 25 sites in turn, 16 to a
             // site. Their keys all differ, so two posts merge only if one is record 0, whose key
             // matches any.
             int site = (i * 7) % 25;
             *x = (float)(site % 5) * 2.0f, *y = (float)(site / 5) * 2.0f, *z = (float)((i / 3) % 5) * 0.4f, *k = 0,
             *key = (uint64_t)i;
         }},
        {"a dense crowd of posts", 600,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = (float)(i % 24) * 0.07f, *y = (float)(i / 24) * 0.09f, *z = (float)(i % 3) * 0.5f, *k = 0,
             *key = (uint64_t)(i % 2);
         }},
        {"pairs at the link limits", 400,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             // Records 2n and 2n + 1 form a pair at one of these distances, on and around the link
             // limits 0.2 and 3.5. Pairs start 9 apart, too far to link with each other.
             const float d[] = {0.2f, 0.19999f, 0.20001f, 3.5f, 3.49999f, 3.50001f, 3.5001f, 1.0f};
             float base = (float)(i / 2) * 9.0f;
             *x = base + (i % 2 ? d[(i / 2) % 8] : 0), *y = (i / 2) % 3 ? 0.0f : 0.0001f, *z = 0, *k = 0, *key = 0;
         }},
        {"duplicates at the merge limits", 400,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             // The index is read as digits in base 8 for the x, y and z offsets. Record 83, for
             // instance, takes entry 3 for x, entry 2 for y and entry 1 for z.
             const float d[] = {0.0f, 0.0009f, 0.001f, 0.00101f, 0.0011f, 0.0015f, 0.002f, -0.001f};
             *x = 3.0f + d[i % 8], *y = 7.0f + d[(i / 8) % 8], *z = d[(i / 64) % 8], *k = (i / 5) % 4 == 3 ? 2 : 0,
             *key = (uint64_t)((i / 3) % 3);
         }},
        {"far from the origin", 300,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = 16384.0f + (float)(i % 10) * 0.0005f, *y = -1.0e6f + (float)(i / 10) * 1.5f, *z = 0,
             *k = i % 15, *key = (uint64_t)(i % 2);
         }},
        {"close to the origin", 300,
         [](int i, float* x, float* y, float* z, int* k, uint64_t* key) {
             *x = (float)(i % 17) * 1e-4f - 8e-4f, *y = (float)(i % 13) * -3e-4f, *z = 0, *k = i % 15,
             *key = (uint64_t)(i % 3);
         }},
    };
    for (const layout& l : layouts) {
        scene_holder s;
        for (int i = 0; i < l.n; i++) {
            float x, y, z;
            int k;
            uint64_t key;
            l.place(i, &x, &y, &z, &k, &key);
            ASSERT_NE(add_record(&s, k, x, y, z, key), nullptr);
        }
        EXPECT_GT(expect_same_walls(&s, l.what), 0) << l.what;
    }
}

// Centres and bounds at the ends of the float range: an infinite centre
// (from the middle of two huge bounds) never merges or links, in both.
TEST(WallsBoundary, HugeCoordinatesMatchTheReference) {
    scene_holder s;
    const float big[] = {3.0e38f, -3.0e38f, 1.0e30f, 3.4e38f};
    for (int i = 0; i < 40; i++) {
        float b = big[i % 4];
        // At 3e38 adding 1 or 2 changes nothing in a float, so the four corners collapse to one
        // upright line.
        float xyz[] = {b, b, 0, b, b + (i % 3), 0, b, b, 1.0f, b, b + (i % 3), 1.0f};
        const uint16_t idx[] = {0, 1, 3, 0, 3, 2};
        scene_mesh* m = fx_mesh_add(&s, xyz, 4, idx, 6, i % 2 ? "PATHGUARD_A" : "HEDGE_A", SCEN_PROP, 2);
        ASSERT_NE(m, nullptr);
        m->instance_key = (uint64_t)(i % 3);
        fx_mesh_post(&s, big[i % 4], 0, 0, 0.1f, 1.0f, "PATHGUARD_A");
    }
    expect_same_walls(&s, "huge");
}

// Steep-sided meshes whose vertices bunch at a few x: the lowered ends must
// find the same lowest neighbour, including which of 0 and -0 comes first.
TEST(WallsBoundary, BunchedVerticesLowerTheSameEdges) {
    std::mt19937 rng(11);
    for (int round = 0; round < 30; round++) {
        scene_holder s;
        int nv = 60 + (int)(rng() % 400);
        std::vector<float> xyz;
        const float xs[] = {0.0f, 0.0005f, 0.001f, 0.0012f, 0.002f, -0.0009f, 2.0f};
        for (int v = 0; v < nv; v++) {
            float x = round % 3 == 0 ? xs[rng() % 7] : xs[rng() % 7] + (float)(rng() % 5) * 0.5f;
            // Odd rounds put y in steps of 0.0006, where several vertices fall within the 1 mm
            // tolerance. Even rounds use steps of 0.01, where only equal values match.
            float y = round % 2 ? (float)(rng() % 8) * 0.0006f : (float)(rng() % 200) * 0.01f;
            const float zs[] = {0.0f, -0.0f, 0.25f, 0.5f, 1.0f, -0.3f, 2.0f};
            xyz.insert(xyz.end(), {x, y, zs[rng() % 7]});
        }
        std::vector<uint16_t> idx;
        // Random triples give nv triangles; those that repeat a vertex have no area and are
        // dropped.
        for (int t = 0; t < 3 * nv; t++) idx.push_back((uint16_t)(rng() % (uint32_t)nv));
        const char* name = round % 4 == 0 ? "LAMP" : "PLANTER_B";
        scene_mesh* m = fx_mesh_add(&s, xyz.data(), nv, idx.data(), (int32_t)idx.size(), name,
                                    round % 2 ? SCEN_PROP : SCEN_TREE, 2);
        ASSERT_NE(m, nullptr);
        if (round % 4 == 0) m->wall_height = 1.0f;
        // A copy at the same spot chains behind it and adds its own edges.
        if (round % 5 == 1)
            fx_mesh_add(&s, xyz.data(), nv, idx.data(), (int32_t)idx.size(), name, round % 2 ? SCEN_PROP : SCEN_TREE,
                        2);
        expect_same_walls(&s, "bunched");
    }
}

}  // namespace

// The vertex bounds the wall collection takes of every mesh, against the
// reference loop: bit for bit, with NaNs (ignored), signed zeros tied in
// either order and infinities among the vertices.
TEST(WallsBoundary, VertexBoundsMatchTheReference) {
    const float nan = std::nanf(""), inf = INFINITY;
    const float specials[] = {0.0f, -0.0f, nan, inf, -inf, 1e30f, -1e30f, 2e30f, -2e30f, 1e-45f, -1e-45f, 3.5f};
    const float zeros[] = {0.0f, -0.0f, nan};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, (int)(sizeof specials / sizeof specials[0]) - 1);
    std::uniform_real_distribution<float> coord(-500.0f, 500.0f);
    for (int round = 0; round < 600; round++) {
        // Counts run from 0 to 39, so the empty case, where the seeds come back unchanged, is
        // included.
        int32_t count = round % 40;
        int kind = round % 6;  // no specials, some, most, all; only signed zeros and NaNs; a row of NaNs
        std::vector<float> v(5 * (size_t)count);
        // All five floats of a vertex are filled, so a routine that read the last two by mistake
        // would give different bounds.
        for (float& f : v) {
            if (kind == 4) f = zeros[rng() % 3];
            else if (kind == 5) f = rng() % 8 ? nan : coord(rng);
            else f = (int)(rng() % 4) < kind ? specials[pick(rng)] : coord(rng);
        }
        float want_box[4], want_band[2], box[4], band[2];
        ref::bounds_of(v.data(), count, want_box, want_band);
        phys_bounds_of(v.data(), count, box, band);
        ASSERT_EQ(std::memcmp(box, want_box, sizeof box), 0) << "round " << round;
        ASSERT_EQ(std::memcmp(band, want_band, sizeof band), 0) << "round " << round;
    }
}

// The inline minimum and maximum answer as libm's fminf and fmaxf, bit for
// bit, on every pair of a table with signed zeros, a NaN and infinities (two
// NaNs give a NaN, whichever).
TEST(WallsBoundary, InlineMinMaxAreLibms) {
    const float nan = std::nanf("");
    const float v[] = {0.0f, -0.0f, nan, INFINITY, -INFINITY, 1.0f, -1.0f, 1e-45f, -1e-45f, 3e38f};
    for (float x : v)
        for (float y : v) {
            float got[2] = {phys_fmin(x, y), phys_fmax(x, y)}, want[2] = {fminf(x, y), fmaxf(x, y)};
            // The payload of a NaN made from two NaNs is not fixed, so only its being a NaN is
            // checked. With one NaN the other operand must come back exactly.
            if (std::isnan(x) && std::isnan(y)) {
                EXPECT_TRUE(std::isnan(got[0]) && std::isnan(got[1]));
                continue;
            }
            EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << x << " " << y;
        }
}
