// The rules under the start-up's use of the loaded world, before and after
// the device: where the open world's spawn stands, what the world holds,
// where its buildings crowd, the legacy path's obstacles, a route across the
// city and the scripted definitions.
#include "driver/main_world_start.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/main_spawn.h"
#include "physics/physics.h"
#include "world/world_object.h"

// Answers the start-up's questions about the loaded scene and city, mostly by linear scans over
// mesh vertices, and hands ground, wall and route queries to the world and physics code. A vertex
// is five floats, of which only the first three are read here: x and y in the horizontal plane and
// z as height. The scene functions take a null scene as an empty one, while those over a world
// read it without a check. The wall arrays are the only memory that outlives a call, and they
// belong to the world_start record.
enum { VERTEX_FLOATS = 5 };

// Widened to 64 bits before the multiplication, so a large index cannot overflow; vertex 3 starts
// at float 15.
static const float* vertex_of(const scene_mesh* m, int32_t i) { return m->vertices + (int64_t)i * VERTEX_FLOATS; }

static bool has_vertices(const scene_mesh* m) { return m->vertices && m->vertex_count > 0; }

// ---------------------------------------------------------------------------
// Spawn support

// The height of the road or terrain vertex nearest to (x, y) in the
// horizontal plane (the first of equals); 0 when there is none.
static int nearest_ground_vertex(const scene* sc, float x, float y, float* z) {
    int found = 0;
    double best = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if ((m->category != MESH_ROAD && m->category != MESH_TERRAIN) || !has_vertices(m)) continue;
        for (int32_t k = 0; k < m->vertex_count; k++) {
            const float* v = vertex_of(m, k);
            double dx = (double)v[0] - x, dy = (double)v[1] - y, d = dx * dx + dy * dy;
            // Squared distances order like real ones, so no root is needed: seen from (0, 0), a
            // vertex at (3, 4) scores 25 and loses to one at (0, 2) with 4. The strict test keeps
            // the earlier vertex on a tie.
            if (found && !(d < best)) continue;
            found = 1;
            best = d;
            *z = v[2];
        }
    }
    return found;
}

// The answer is reset in full before anything can fail, so an early return leaves the asked point,
// zero heights and WSURF_NONE.
wsurf_kind wstart_spawn_support(const scene* sc, float x, float y, int explicit_point, spawn_support* out) {
    *out = {x, y, 0.0f, 0.0f, 0.0f, 0, WSURF_NONE};
    if (!sc || !sc->items) return WSURF_NONE;
    if (explicit_point) {
        // Only the reference height comes from the vertex; the spawn stays at the asked x and y,
        // and heading_found stays 0.
        if (!nearest_ground_vertex(sc, x, y, &out->reference)) return WSURF_NONE;
    } else {
        float pose[3], heading = 0.0f;
        if (!ss_nearest_surface(sc, x, y, pose, &heading)) return WSURF_NONE;
        // The spawn moves from the focus onto the surface found, so the ground query below must
        // read out->x and out->y, not the arguments.
        out->x = pose[0];
        out->y = pose[1];
        out->reference = pose[2];
        out->heading = heading;
        out->heading_found = 1;
    }
    ground_hit hit;
    out->kind = world_ground_hit(sc, out->x, out->y, out->reference, &hit);
    // The hit has no initial value and is read only when a support was found; otherwise z stays 0.
    if (out->kind != WSURF_NONE) out->z = hit.z;
    return out->kind;
}

// ---------------------------------------------------------------------------
// World summary

void wstart_count(const scene* sc, world_counts* out) {
    *out = {};
    if (!sc || !sc->items) return;
    out->meshes = sc->count;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category == MESH_ROAD)
            out->road++;
        else if (m->category == MESH_TERRAIN)
            out->terrain++;
        else
            out->other++;
        // A class of 8 or more still counts as named but has no slot in classes, so the per-class
        // figures can add up to less than named.
        if (m->scene_class != SCEN_NONE) out->named++;
        if (m->scene_class < 8) out->classes[m->scene_class]++;
    }
}

// The mesh's vertex box: x0, x1, y0, y1, z0, z1.
static void vertex_box(const scene_mesh* m, float box[6]) {
    // A mesh without vertices keeps this all-zero box.
    for (int k = 0; k < 6; k++) box[k] = 0.0f;
    for (int32_t i = 0; has_vertices(m) && i < m->vertex_count; i++) {
        const float* v = vertex_of(m, i);
        for (int a = 0; a < 3; a++) {
            // The first vertex sets both ends of each axis. Without that the zeros above would
            // count as a point, and a mesh from x 5 to 9 would report 0 to 9.
            if (i == 0 || v[a] < box[2 * a]) box[2 * a] = v[a];
            if (i == 0 || v[a] > box[2 * a + 1]) box[2 * a + 1] = v[a];
        }
    }
}

void wstart_print_summary(const world* w) {
    const neighborhood* nb = &w->neighborhood;
    world_counts c;
    wstart_count(&nb->scene, &c);
    printf("loaded %d submeshes from %d region(s)\n", c.meshes, nb->region_count);
    printf("terrain texture %s: %s\n", WORLD_GROUND_TEXTURE, nb->ground_texture_present ? "ok" : "-");
    printf("categories: road=%d terrain=%d other=%d\n", c.road, c.terrain, c.other);
    // The share is guarded against an empty scene; 30 named meshes of 120 print as 25.0%.
    printf("scenery: %d/%d named (%.1f%%)", c.named, c.meshes, c.meshes > 0 ? 100.0 * c.named / c.meshes : 0.0);
    // Starts at 1 because slot 0 holds the meshes without a class; classes with no mesh are left
    // out of the line.
    for (int k = 1; k < 8; k++)
        if (c.classes[k]) printf("  %s=%d", kz_scen_class_name((scen_class)k), c.classes[k]);
    printf("\n");
    int samples = 0;
    for (int32_t i = 0; i < nb->scene.count && samples < 3; i++) {
        const scene_mesh* m = &nb->scene.items[i];
        if (m->scene_class != SCEN_PROP) continue;
        float b[6];
        vertex_box(m, b);
        // The precisions cap the text at 32 and 28 characters, so a longer name is cut and no
        // terminator is needed within that length.
        printf("  join sample: %-26.32s [%.28s]  bbox X[%.1f..%.1f] Y[%.1f..%.1f] Z[%.1f..%.1f]\n", m->object_name,
               m->model_name[0] ? m->model_name : "-", b[0], b[1], b[2], b[3], b[4], b[5]);
        samples++;
    }
}

// ---------------------------------------------------------------------------
// Dense build-up centre

static int32_t cell_of(float v, float lo, float side) {
    // With lo 100 and side 10, a value of 125 gives 2.5 and so cell 2.
    float f = (v - lo) / side;
    if (!(f >= 0.0f)) return 0;  // also NaN
    // The largest vertex lands on about 40, one past the last cell, and is pulled back to 39. The
    // comparison is made in float because casting an out-of-range float to an integer is
    // undefined.
    if (f >= (float)(WSTART_DENSE_CELLS - 1)) return WSTART_DENSE_CELLS - 1;
    return (int32_t)f;
}

// Works in two passes, since the cell size must be known before a mesh can be put in a cell: the
// first takes bounds and sums over the vertices of every category, the second counts scenery
// meshes alone.
void wstart_dense_centre(const scene* sc, float out[2]) {
    out[0] = out[1] = 0.0f;
    if (!sc || !sc->items) return;
    float lo[2] = {0, 0}, hi[2] = {0, 0};
    double sum[2] = {0, 0};
    int64_t n = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        for (int32_t k = 0; has_vertices(m) && k < m->vertex_count; k++) {
            const float* v = vertex_of(m, k);
            for (int a = 0; a < 2; a++) {
                if (n == 0 || v[a] < lo[a]) lo[a] = v[a];
                if (n == 0 || v[a] > hi[a]) hi[a] = v[a];
                sum[a] += v[a];
            }
            // Raised after the axis loop, so that n == 0 holds for both axes of the first vertex.
            n++;
        }
    }
    if (n == 0) return;
    const float cells = (float)WSTART_DENSE_CELLS;
    float side[2] = {(hi[0] - lo[0]) / cells, (hi[1] - lo[1]) / cells};
    int32_t best = -1, best_count = 0;
    // Bounds with next to no width on either axis would make cell_of divide by almost nothing; the
    // grid is skipped and best stays -1, which selects the mean.
    if (side[0] > 0.001f && side[1] > 0.001f) {
        // Static storage keeps the 1,600 counters off the stack; they survive between calls, hence
        // the clearing, and two calls must not overlap.
        static int32_t counts[WSTART_DENSE_CELLS * WSTART_DENSE_CELLS];
        memset(counts, 0, sizeof counts);
        for (int32_t i = 0; i < sc->count; i++) {
            const scene_mesh* m = &sc->items[i];
            if (m->category != MESH_SCENERY || !has_vertices(m)) continue;
            const float* v = vertex_of(m, 0);
            counts[cell_of(v[0], lo[0], side[0]) * WSTART_DENSE_CELLS + cell_of(v[1], lo[1], side[1])]++;
        }
        for (int32_t c = 0; c < WSTART_DENSE_CELLS * WSTART_DENSE_CELLS; c++)  // x cells outer, y inner
            if (counts[c] > best_count) best = c, best_count = counts[c];
    }
    if (best < 0) {
        out[0] = (float)(sum[0] / (double)n);
        out[1] = (float)(sum[1] / (double)n);
        return;
    }
    // Undoes the index made above: cell 85 is x cell 2 and y cell 5, so the middle lies 2.5 and
    // 5.5 sides from the low corner.
    out[0] = lo[0] + ((float)(best / WSTART_DENSE_CELLS) + 0.5f) * side[0];
    out[1] = lo[1] + ((float)(best % WSTART_DENSE_CELLS) + 0.5f) * side[1];
}

// ---------------------------------------------------------------------------
// Legacy collision obstacles

void wstart_release(world_start* ws) {
    // Freeing null does nothing and the pointers are cleared afterwards, so repeated calls are
    // harmless. The record must be zeroed before its first use, as stray pointers would be freed
    // here.
    std::free(ws->wall_boxes);
    std::free(ws->wall_bands);
    std::free(ws->wall_meshes);
    ws->wall_boxes = ws->wall_bands = nullptr;
    ws->wall_meshes = nullptr;
    ws->wall_count = 0;
}

int wstart_legacy_walls(world_start* ws, const scene* sc) {
    wstart_release(ws);
    // At least one element is asked for, because malloc(0) may return null and would then read as
    // a failed allocation.
    size_t n = sc && sc->count > 0 ? (size_t)sc->count : 1;
    ws->wall_boxes = (float*)std::malloc(n * 4 * sizeof(float));
    ws->wall_bands = (float*)std::malloc(n * 2 * sizeof(float));
    ws->wall_meshes = (int32_t*)std::malloc(n * sizeof(int32_t));
    if (!ws->wall_boxes || !ws->wall_bands || !ws->wall_meshes) {
        // Some of the three may have succeeded; the release frees those and leaves the record
        // empty.
        wstart_release(ws);
        return 0;
    }
    ws->wall_count = phys_collect_walls(sc, ws->wall_boxes, ws->wall_meshes, ws->wall_bands, (int32_t)n);
    phys_wall_index_build(ws->wall_boxes, ws->wall_bands, ws->wall_count);
    return 1;
}

// ---------------------------------------------------------------------------
// GPS self-test

static int32_t district_named(const world_city* c, const char* code, int32_t fallback) {
    // The comparison is bounded by the size of the code field, so a code that fills it without a
    // terminator is still compared correctly.
    for (int32_t i = 0; i < c->district_count; i++)
        if (strncmp(c->districts[i].code, code, sizeof c->districts[i].code) == 0) return i;
    return fallback;
}

int32_t wstart_gps_test(const world* w) {
    const world_city* c = &w->city;
    // Both fallbacks index the district array, at 0 and at the last entry, so the count must be
    // checked before they are used.
    if (c->node_count <= 0 || c->district_count <= 1) return -1;
    const district* a = &c->districts[district_named(c, "UC", 0)];
    const district* b = &c->districts[district_named(c, "IP", c->district_count - 1)];
    // The time covers the two nearest-node searches as well as the route; the steady clock is not
    // moved by changes to the system time.
    auto start = std::chrono::steady_clock::now();
    int32_t from = world_nav_nearest(w, a->centroid_x, a->centroid_y);
    int32_t to = world_nav_nearest(w, b->centroid_x, b->centroid_y);
    std::vector<int32_t> nodes(WSTART_GPS_ROUTE_NODES);
    float length = 0.0f;
    int32_t count = world_route(w, from, to, nodes.data(), WSTART_GPS_ROUTE_NODES, &length);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    printf("GPS test %.4s (%s) -> %.4s (%s): %d nodes, %.0f m, %u ms\n", a->code, world_district_name(a->code),
           b->code, world_district_name(b->code), count, length, (unsigned)ms.count());
    return count;
}

// ---------------------------------------------------------------------------
// Scripted entity definitions

int32_t wstart_print_scripted(const world* w, const char* tracks) {
    std::vector<scripted_def> defs(WSTART_SCRIPTED_DEFS);
    int32_t n = world_scripted_defs(w, tracks, defs.data(), WSTART_SCRIPTED_DEFS);
    // A negative result is treated as no definitions, so the printed and returned counts are never
    // below 0.
    if (n < 0) n = 0;
    printf("scripted entity defs: %d  [definitions only - no placement in data]\n", n);
    for (int32_t i = 0; i < n; i++) {
        const scripted_def& d = defs[(size_t)i];
        printf("  %-24.32s %08x  %6.1f x%6.1f x%6.1f\n", d.name, d.key, d.size_x, d.size_y, d.height);
    }
    return n;
}
