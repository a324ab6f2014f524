/*
 * Prints measurements of the loaded scene to explain what stands at a place: the heights of steep
 * road and terrain faces, the walls of a named mesh near a point, and the meshes that lie over a
 * point. The probes share the same steps: walk a mesh's triangles, drop those that audit_whole_tri
 * refuses, and use tri_normal to leave out faces without area. tri_cover then answers whether a
 * point is over a face, and nearest_face keeps the closest one. audit_probes_step picks the probes
 * from the options and runs the grid step between them, which can end the sequence early.
 */
#include "driver/main_audit_probes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/main_audit_geom.h"
#include "driver/main_audit_grid.h"
#include "driver/main_car.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "world/world.h"

// n = (q - p) x (r - p) in double; its length goes to len, n.z to nz.
static void tri_normal(const float* p, const float* q, const float* r, double* len, double* nz) {
    // Widened to double before subtracting, so small faces far from the origin lose less
    // precision. The length is twice the triangle's area, which is why callers test it against
    // 1e-9 before dividing by it.
    double u[3] = {(double)q[0] - p[0], (double)q[1] - p[1], (double)q[2] - p[2]};
    double v[3] = {(double)r[0] - p[0], (double)r[1] - p[1], (double)r[2] - p[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    *len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    *nz = n[2];
}

static void z_range(const float* const c[3], float* lo, float* hi) {
    *lo = std::fmin(c[0][2], std::fmin(c[1][2], c[2][2]));
    *hi = std::fmax(c[0][2], std::fmax(c[1][2], c[2][2]));
}

// Height of the triangle at (x, y) when its XY projection holds the point
// (edges included); 0 for a projection without area.
static int tri_cover(const float* const c[3], double x, double y, float* z) {
    // wa, wb and wc are the weights of the three corners and add up to 1. For corners (0,0),
    // (4,0), (0,4) with heights 10, 12, 14 the point (1,1) gets 0.5, 0.25 and 0.25, so z is 11.5.
    // Dividing by the signed d makes either winding work.
    const float *a = c[0], *b = c[1], *k = c[2];
    double d = ((double)b[1] - k[1]) * ((double)a[0] - k[0]) + ((double)k[0] - b[0]) * ((double)a[1] - k[1]);
    if (std::fabs(d) <= 1e-12) return 0;
    double wa = (((double)b[1] - k[1]) * (x - k[0]) + ((double)k[0] - b[0]) * (y - k[1])) / d;
    double wb = (((double)k[1] - a[1]) * (x - k[0]) + ((double)a[0] - k[0]) * (y - k[1])) / d;
    double wc = 1.0 - wa - wb;
    // Written as a negated test so that a NaN weight is refused as well.
    if (!(wa >= 0 && wb >= 0 && wc >= 0)) return 0;
    if (z) *z = (float)(wa * a[2] + wb * b[2] + wc * k[2]);
    return 1;
}

// Copies the 32 bytes and ends them itself, so the name may fill its field. The result can point
// into out, which has to live as long as the name is used.
static const char* mesh_name(const scene_mesh* m, char out[33]) {
    memcpy(out, m->object_name, 32);
    out[32] = 0;
    return out[0] ? out : "(unnamed)";
}

// ---------------------------------------------------------------------------
// Rail band

static const char* const k_rb_labels[RB_BINS] = {"<0.5", "0.5-1", "1-1.5", "1.5-2", "2-3", "3-5", "5-10", ">=10"};
// Upper ends, each belonging to the next bin: a span of exactly 1.5 goes to \"1.5-2\". The last
// bin has no top and takes the rest.
static const float k_rb_tops[RB_BINS - 1] = {0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f};

int rb_near_vertical(const float* p, const float* q, const float* r, float* span) {
    double len, nz;
    tri_normal(p, q, r, &len, &nz);
    if (!(len >= 1e-9) || !(std::fabs(nz) / len < 0.3)) return 0;
    const float* c[3] = {p, q, r};
    float lo, hi;
    z_range(c, &lo, &hi);
    *span = hi - lo;
    return 1;
}

// Counts each steep face by its height span, and a second time if the span is within 0.75 to 2.5.
// A span of 0.8 adds to both tables; 0.6 lands in the same bin but only under faces.
void rb_survey(const scene* sc, rail_band* out) {
    *out = {};
    int seen[2] = {};
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != MESH_ROAD && m->category != MESH_TERRAIN) continue;
        int k = m->category == MESH_ROAD ? 0 : 1;
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            const float* c[3];
            float span;
            if (!audit_whole_tri(m, t, c) || !rb_near_vertical(c[0], c[1], c[2], &span)) continue;
            int bin = 0;
            while (bin < RB_BINS - 1 && !(span < k_rb_tops[bin])) bin++;
            out->faces[k][bin]++;
            if (!(span >= 0.75f && span <= 2.5f)) continue;
            out->in_band[k][bin]++;
            // The first kept face has to set both limits, because kept_min starts at 0 and no span
            // would be below it.
            if (!seen[k] || span < out->kept_min[k]) out->kept_min[k] = span;
            if (!seen[k] || span > out->kept_max[k]) out->kept_max[k] = span;
            seen[k] = 1;
        }
    }
}

void rb_print(const rail_band* rb, const char* track) {
    printf("\nMILESTONE: 119  rail-band survey  track=%s  (band 0.75 .. 2.50 m)\n", track);
    printf("  %-8s %-10s", "source", "");
    for (const char* label : k_rb_labels) printf(" %10s", label);
    printf("   (near-vertical face Z span)\n");
    static const char* const cats[2] = {"ROAD", "TERRAIN"};
    for (int k = 0; k < 2; k++) {
        printf("  %-8s %-10s", cats[k], "faces");
        for (int b = 0; b < RB_BINS; b++) printf(" %10ld", (long)rb->faces[k][b]);
        printf("\n  %-8s %-10s", "", "in band");
        for (int b = 0; b < RB_BINS; b++) printf(" %10ld", (long)rb->in_band[k][b]);
        // A source with no face in the band shows 0.000 .. 0.000 here.
        printf("   kept Zspan %.3f .. %.3f\n", rb->kept_min[k], rb->kept_max[k]);
    }
    printf("\n");
}

// ---------------------------------------------------------------------------
// Wall probe

static int name_is(const scene_mesh* m, const char* name) {
    // The whole name has to match: \"WALL\" does not find \"WALL_A\". A name that fills the field
    // has no terminator to look for, hence the separate length case.
    size_t n = strlen(name);
    if (n > sizeof m->object_name) return 0;
    return memcmp(m->object_name, name, n) == 0 && (n == sizeof m->object_name || m->object_name[n] == 0);
}

// Horizontal distance from (x, y) to the nearest of the triangle's edges.
static float edge_distance(const float* const c[3], float x, float y) {
    // Compares squared distances and takes one root at the end. Only edges count, so a point over
    // the middle of a flat triangle gets its distance to the nearest edge and not 0.
    float best = INFINITY;
    for (int e = 0; e < 3; e++) {
        const float *a = c[e], *b = c[(e + 1) % 3];
        float d2 = seg_d2_m112(x, y, a[0], a[1], b[0], b[1], nullptr, nullptr);
        if (d2 < best) best = d2;
    }
    return std::sqrt(best);
}

namespace {
// The closest face offered so far; it has to start zeroed, since found tells whether d can be
// compared. On equal distances the earlier face stays.
struct nearest_face {
    int found;
    float d;
    int32_t tri;
    float nz, z0, z1;
    void offer(float dist, int32_t t, float n, float lo, float hi) {
        if (found && !(dist < d)) return;
        *this = {1, dist, t, n, lo, hi};
    }
};
}  // namespace

// The 64 x 64 cell centres of the mesh's XY box that its triangles cover.
static int32_t occupancy(const scene_mesh* m, const float box[6]) {
    // Tests cell centres, so a box 64 m wide has its first column at 0.5 m. The break counts a
    // cell once however many faces overlap there. Upright faces have no projected area and add
    // nothing, so a mesh of walls alone scores near zero.
    int32_t count = 0;
    const double n = WP_OCCUPANCY_CELLS;
    double ex = (double)box[1] - box[0], ey = (double)box[3] - box[2];
    for (int j = 0; j < WP_OCCUPANCY_CELLS; j++)
        for (int i = 0; i < WP_OCCUPANCY_CELLS; i++) {
            double cx = box[0] + (i + 0.5) * ex / n, cy = box[2] + (j + 0.5) * ey / n;
            for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
                const float* c[3];
                double len, nz;
                if (!audit_whole_tri(m, t, c)) continue;
                tri_normal(c[0], c[1], c[2], &len, &nz);
                if (!(len >= 1e-9) || !tri_cover(c, cx, cy, nullptr)) continue;
                count++;
                break;
            }
        }
    return count;
}

// Compares the mesh's real faces with its bounding rectangle, to tell a wall at the point from
// empty space inside the box.
static void wp_mesh(const scene_mesh* m, int32_t index, float x, float y, int z_given, float z, const wp_car* car) {
    float box[6];
    kz_mesh_bbox(m->vertices, m->vertex_count, box);
    printf("  mesh %d  class %s  cat %s  verts %d  tris %d  texkey %08x\n", index, bc_class_name(m->scene_class),
           bc_cat(m->category), m->vertex_count, m->index_count / 3, m->texture_key);
    printf("  AABB XY[%.1f %.1f][%.1f %.1f] Z[%.1f %.1f]  = %.1f x %.1f x %.1f m\n", box[0], box[1], box[2], box[3],
           box[4], box[5], box[1] - box[0], box[3] - box[2], box[5] - box[4]);
    // The height range of the car's body above the contact point. With z 10, ride 0.3 and a body
    // from 0.1 to 1.2 it is 10.4 to 11.5; a face from 11 to 14 overlaps it and one from 8 to 10.2
    // does not.
    float lo_env = z + car->ride + car->body_z0, hi_env = z + car->ride + car->body_z1;
    // Three searches in one pass, each narrower than the last: any face, then steep ones, then
    // steep ones that overlap the car's height range. The last is printed only if a height was
    // given.
    nearest_face any = {}, wall = {}, at_car = {};
    for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
        const float* c[3];
        double len, nz;
        if (!audit_whole_tri(m, t, c)) continue;
        tri_normal(c[0], c[1], c[2], &len, &nz);
        if (!(len >= 1e-9)) continue;
        // t steps through the indices by three, so t / 3 is the triangle number that gets printed.
        float d = edge_distance(c, x, y), n = (float)(nz / len), lo, hi;
        z_range(c, &lo, &hi);
        any.offer(d, t / 3, n, lo, hi);
        if (!(std::fabs(n) < 0.3f)) continue;
        wall.offer(d, t / 3, n, lo, hi);
        if (hi >= lo_env && lo <= hi_env) at_car.offer(d, t / 3, n, lo, hi);
    }
    if (any.found)
        printf("  nearest triangle       %.3f m  tri %d  nz %+.3f  triZ[%.2f %.2f]\n", any.d, any.tri, any.nz, any.z0,
               any.z1);
    if (z_given) {
        printf("  car envelope Z[%.3f %.3f] (contact %.3f + ride %.3f + body)\n", lo_env, hi_env, z, car->ride);
        if (at_car.found)
            printf("  nearest wall face AT CAR HEIGHT  %.3f m  tri %d  triZ[%.2f %.2f]  -> %s\n", at_car.d, at_car.tri,
                   at_car.z0, at_car.z1, at_car.d <= 1.3f ? "REAL CONTACT (within r=1.3)" : "no contact at r=1.3");
        else printf("  nearest wall face AT CAR HEIGHT  none -- the rect here is a FALSE POSITIVE\n");
    }
    if (wall.found)
        printf("  nearest WALL face      %.3f m  tri %d  triZ[%.2f %.2f]  (|nz| < 0.30)\n", wall.d, wall.tri, wall.z0,
               wall.z1);
    else printf("  nearest WALL face      none in this mesh\n");
    int32_t cells = occupancy(m, box);
    int32_t all = WP_OCCUPANCY_CELLS * WP_OCCUPANCY_CELLS;
    printf("  AABB footprint occupancy %.1f%% (%d of %d sample cells contain projected geometry)\n",
           cells * 100.0 / all, cells, all);
    // Strict comparisons: a point exactly on the border counts as outside. This box is ordered min
    // x, max x, min y, max y, unlike the rows of mesh_bounds.
    int inside = x > box[0] && x < box[1] && y > box[2] && y < box[3];
    printf("  probe point is %s the stored rect (r=0 test)\n", inside ? "inside" : "outside");
}

void wp_probe(const scene* sc, const char* name, float x, float y, int z_given, float z, const wp_car* car,
              const char* track) {
    printf("\nM112 wall-probe  mesh \"%s\"  at (%.3f, %.3f)  track=%s\n", name, x, y, track);
    // Goes through the whole scene, as several meshes can carry the name; if none does, only the
    // heading is printed.
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++)
        if (name_is(&sc->items[i], name)) wp_mesh(&sc->items[i], i, x, y, z_given, z, car);
    printf("\n");
}

// ---------------------------------------------------------------------------
// Cover probe

void cover_probe(const scene* sc, const float* bounds, float x, float y, const char* track) {
    printf("\nM110 cover-probe at (%.3f, %.3f)  track=%s\n", x, y, track);
    printf("  %-30s %-8s %-8s %10s %9s %-34s\n", "asset name", "cat", "class", "texkey", "z", "world XY / Z bounds");
    int32_t covering = 0;
    for (int32_t i = 0; sc && sc->items && bounds && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        // One row of four per mesh, in scene order: min x, min y, max x, max y. This cheap test,
        // borders included, spares the triangles of meshes elsewhere.
        const float* b = bounds + 4 * (int64_t)i;
        if (!(x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3])) continue;
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            const float* c[3];
            double len, nz;
            float z;
            if (!audit_whole_tri(m, t, c)) continue;
            tri_normal(c[0], c[1], c[2], &len, &nz);
            // z comes from the first triangle in index order that covers the point, which need not
            // be the highest one of the mesh.
            if (!(len >= 1e-9) || !tri_cover(c, x, y, &z)) continue;
            char name[33], text[BC_BOX_TEXT];
            float box[6];
            kz_mesh_bbox(m->vertices, m->vertex_count, box);
            bc_box_text(box, text, sizeof text);
            printf("  %-30s %-8s %-8s %10.8x %9.3f %-34s\n", mesh_name(m, name), bc_cat(m->category),
                   bc_class_name(m->scene_class), m->texture_key, z, text);
            covering++;
            // One covering face is enough, so the total counts meshes and not triangles.
            break;
        }
    }
    printf("  total covering meshes: %d   world_ground_z(ref -12.087) = %.3f\n", covering,
           world_ground_z(sc, x, y, -12.087f));
    printf("\n");
}

// ---------------------------------------------------------------------------
// The step

static int option_given(const main_run* run, const char* name) {
    // An index below zero, for a name that is not an option, reads as not given.
    int i = opt_index(name);
    return i >= 0 && run->opt.given[i];
}

int audit_probes_step(main_run* run) {
    const run_settings* o = &run->opt;
    const scene* sc = &g_world.neighborhood.scene;
    if (option_given(run, "--rail-band")) {
        rail_band rb;
        rb_survey(sc, &rb);
        rb_print(&rb, o->track);
    }
    int st = audit_grid_step(run);
    // Any other result goes straight back to the caller, and the wall and cover probes are then
    // not run.
    if (st != MAIN_NEXT) return st;
    if (o->wall_probe) {
        wp_car car = {g_car.profile.wheel_radius, g_car.box.z0, g_car.box.z1};
        wp_probe(sc, o->wall_probe, o->wall_probe_xy[0], o->wall_probe_xy[1], o->wall_probe_z_given, o->wall_probe_z,
                 &car, o->track);
    }
    // Without an explicit option there is no way to tell a wanted point from the default
    // coordinates, so the flag decides and not the values.
    if (option_given(run, "--cover-probe"))
        cover_probe(sc, g_world.neighborhood.mesh_bounds, o->cover_probe[0], o->cover_probe[1], o->track);
    fflush(stdout);
    return MAIN_NEXT;
}
