/*
 * Finds a road point where the car fits and either moves the spawn there or prints a report about
 * it. audit_static_spawn_step builds a mesh index, takes a seed from sps_seed and hands both to
 * sps_search, which collects road vertices, sorts them by distance from the seed and stops at the
 * first that passes the tests. The result feeds the two reports or the spawn itself. The index and
 * the sps_world that points to it live only for that one step.
 */
#include "driver/main_audit_spawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/main_audit_geom.h"
#include "driver/main_car.h"
#include "driver/main_debug.h"
#include "driver/main_options.h"
#include "driver/main_pose.h"
#include "driver/main_state.h"
#include "world/world.h"

// A vertex takes five floats, and the code here reads the first three as x, y and z. The offset is
// computed as size_t so that a large index does not overflow 32 bits.
static const float* vtx(const scene_mesh* m, int32_t i) { return m->vertices + (size_t)i * 5; }

// The object name is a fixed field that need not end in a zero.
static const char* mesh_name(const scene_mesh* m, char out[33]) {
    memcpy(out, m->object_name, 32);
    out[32] = 0;
    return out[0] ? out : "(unnamed)";
}

// ---------------------------------------------------------------------------
// Candidates

int32_t sps_candidates(const scene* sc, float* xyz, int32_t* stride) {
    int64_t total = 0;
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        // The second loop has to accept the same meshes as this one, since the stride is worked
        // out from this total.
        if (m->category == MESH_ROAD && m->vertices && m->vertex_count > 0) total += m->vertex_count;
    }
    // A total of 200000 gives 200000 / 65536 + 1 = 4, so about 50000 vertices are kept; 65535
    // gives 1 and keeps them all.
    int64_t k = total / SPS_MAX_CANDIDATES + 1;
    if (stride) *stride = (int32_t)k;
    int32_t n = 0;
    for (int32_t i = 0; sc && sc->items && i < sc->count && n < SPS_MAX_CANDIDATES; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category != MESH_ROAD || !m->vertices || m->vertex_count <= 0) continue;
        // The stride restarts at the first vertex of each mesh, so even a tiny road mesh gives a
        // candidate. Many small meshes can thus yield more than total / k, which is why the loop
        // also checks the cap that the caller's buffer is sized for.
        for (int64_t v = 0; v < m->vertex_count && n < SPS_MAX_CANDIDATES; v += k) {
            const float* p = vtx(m, (int32_t)v);
            xyz[3 * n] = p[0];
            xyz[3 * n + 1] = p[1];
            xyz[3 * n + 2] = p[2];
            n++;
        }
    }
    return n;
}

namespace {
struct ranked {
    double d2;
    int32_t index;
};
}  // namespace

// One sort gives the order that repeatedly taking the nearest untried one
// would: the index breaks ties, so equal distances keep list order.
void sps_order(const float* xyz, int32_t n, float cx, float cy, int32_t* order) {
    // At least one element is requested, because malloc(0) may return null and would look like a
    // failure.
    ranked* r = (ranked*)malloc((size_t)(n > 0 ? n : 1) * sizeof(ranked));
    if (!r) {
        // Without memory the candidates keep list order: the search still works, but the accepted
        // point need not be the nearest.
        for (int32_t i = 0; i < n; i++) order[i] = i;
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        double dx = (double)xyz[3 * i] - cx, dy = (double)xyz[3 * i + 1] - cy;
        double d = dx * dx + dy * dy;
        // d == d fails only for NaN. NaN would break the strict ordering std::sort relies on, so
        // it becomes infinity and sorts to the end.
        r[i] = {d == d ? d : INFINITY, i};
    }
    std::sort(r, r + n, [](const ranked& a, const ranked& b) {
        if (a.d2 != b.d2) return a.d2 < b.d2;
        return a.index < b.index;
    });
    for (int32_t i = 0; i < n; i++) order[i] = r[i].index;
    free(r);
}

float sps_tri_heading(const scene* sc, int32_t mesh, int32_t tri) {
    // A bad mesh or triangle number gives heading 0 instead of a read outside the arrays. The
    // index offset is 64-bit because tri * 3 can exceed 32 bits.
    if (!sc || !sc->items || mesh < 0 || mesh >= sc->count || tri < 0) return 0.0f;
    const scene_mesh* m = &sc->items[mesh];
    int64_t t = (int64_t)tri * 3;
    if (!m->vertices || !m->indices || t + 3 > m->index_count) return 0.0f;
    for (int k = 0; k < 3; k++)
        if (m->indices[t + k] >= m->vertex_count) return 0.0f;
    const float* p[3] = {vtx(m, m->indices[t]), vtx(m, m->indices[t + 1]), vtx(m, m->indices[t + 2])};
    static const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
    // Starting below zero lets the first edge win even when its length is 0, so a triangle with no
    // horizontal extent ends in atan2(0, 0), which is 0.
    double best = -1, dx = 0, dy = 0;
    for (int e = 0; e < 3; e++) {
        double ex = (double)p[to[e]][0] - p[from[e]][0], ey = (double)p[to[e]][1] - p[from[e]][1];
        double len = ex * ex + ey * ey;
        // Lengths are compared squared, and the strict test keeps the earlier edge on a tie. For
        // corners (0,0), (10,0), (10,2) the squares are 100, 104 and 4, so the second edge wins
        // and the heading is atan2(2, 10), about 0.197.
        if (len > best) {
            best = len;
            dx = ex;
            dy = ey;
        }
    }
    return (float)std::atan2(dy, dx);
}

// ---------------------------------------------------------------------------
// The search

// One candidate through the tests in their order; the first failure counts.
static int try_candidate(const sps_world* w, const float* v, float half_length, float half_width, sps_result* out) {
    float road = 0;
    ground_hit hit = {};
    // Two queries must agree: one finds a road height near the vertex, the other must classify the
    // ground at that height as road. The second also fills hit, whose mesh and triangle give the
    // heading further down.
    if (!ss_road_z_ix(w->ix, w->sc, w->bounds, v[0], v[1], v[2], &road) ||
        world_ground_hit(w->sc, v[0], v[1], road, &hit) != WSURF_ROAD) {
        out->rejected_road++;
        return 0;
    }
    if (ss_in_wall(w->wall_boxes, w->wall_count, v[0], v[1])) {
        out->rejected_wall++;
        return 0;
    }
    if (!world_wall_clear_at(w->sc, v[0], v[1], road, SS_WALL_GROW)) {
        out->rejected_rail++;
        return 0;
    }
    float ceiling = ss_ceiling_above_ix(w->ix, w->sc, w->bounds, v[0], v[1], road);
    // Written as a negated >= so that a NaN clearance is rejected too. With nothing overhead the
    // ceiling is 1e30, which passes.
    if (!(ceiling - road >= SS_CLEAR_M)) {
        out->rejected_headroom++;
        return 0;
    }
    float heading = sps_tri_heading(w->sc, hit.mesh, hit.tri);
    // Kept local until the patch test passes, so a rejected candidate leaves nothing in the result
    // but its counter.
    ss_sample samples[SS_PATCH_POINTS];
    if (!ss_patch_ix(w->ix, w->sc, w->bounds, v[0], v[1], road, heading, half_length, half_width, samples)) {
        out->rejected_patch++;
        return 0;
    }
    // The vertex keeps its own height while the pose takes the road height from the query, so the
    // two can differ in z.
    memcpy(out->vertex, v, sizeof out->vertex);
    out->pose[0] = v[0];
    out->pose[1] = v[1];
    out->pose[2] = road;
    out->pose[3] = heading;
    out->ceiling = ceiling;
    memcpy(out->samples, samples, sizeof samples);
    return 1;
}

int32_t sps_search(const sps_world* w, const float centre[2], float half_length, float half_width, sps_result* out) {
    *out = {};
    out->centre[0] = centre[0];
    out->centre[1] = centre[1];
    // Set up front so that a search that accepts nothing reads as open sky, not as a ceiling at
    // height 0.
    out->ceiling = 1e30f;
    float* xyz = (float*)malloc((size_t)SPS_MAX_CANDIDATES * 3 * sizeof(float));
    int32_t* order = (int32_t*)malloc((size_t)SPS_MAX_CANDIDATES * sizeof(int32_t));
    // Either allocation may have succeeded alone; free accepts null, so both are released
    // whichever failed.
    if (!xyz || !order || !w || !w->sc) {
        free(xyz);
        free(order);
        return 0;
    }
    out->candidates = sps_candidates(w->sc, xyz, nullptr);
    sps_order(xyz, out->candidates, centre[0], centre[1], order);
    // Each trial adds to tested and a failed one to exactly one rejection counter. After a success
    // tested is therefore the sum of the rejections plus one; after a failure it equals that sum.
    for (int32_t i = 0; i < out->candidates && !out->found; i++) {
        out->tested++;
        out->found = try_candidate(w, xyz + 3 * (size_t)order[i], half_length, half_width, out);
    }
    free(xyz);
    free(order);
    return out->found;
}

// ---------------------------------------------------------------------------
// The seed

static int option_given(const main_run* run, const char* name) {
    // A name missing from the option table has a negative index and counts as not given.
    int i = opt_index(name);
    return i >= 0 && run->opt.given[i];
}

static int seed_class_matches(const scene_mesh* m, int kind) {
    // Kind 1 takes buildings and structures, kind 2 structures alone. What falls through is kind
    // 3, as sps_seed lets no other kind get here, and it goes by the repaired flag whatever the
    // class.
    if (kind == 1) return m->scene_class == SCEN_BUILDING || m->scene_class == SCEN_STRUCT;
    if (kind == 2) return m->scene_class == SCEN_STRUCT;
    return m->repaired != 0;
}

int sps_seed(const main_run* run, const scene* sc, float centre[2], float* mean_z) {
    const run_settings* o = &run->opt;
    // Written before anything else, so the caller has a usable centre on each return, including
    // kinds outside 1 to 4 and a kind that matches no mesh.
    centre[0] = run->wstart.dense_centre[0];
    centre[1] = run->wstart.dense_centre[1];
    if (o->pose_kind == 4) {
        centre[0] = o->pose_seed[0];
        centre[1] = o->pose_seed[1];
        printf("city pose: seeding the safe-road selector at the given seed (%.1f, %.1f)\n", centre[0], centre[1]);
        return 0;
    }
    if (o->pose_kind < 1 || o->pose_kind > 3) return 0;
    // The mean is taken over vertices, not meshes, so a finely divided mesh pulls harder: 300
    // vertices at x = 0 and 100 at x = 40 give 10, not 20. Doubles keep the long sums accurate.
    double sum[3] = {};
    long count = 0;
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (!m->vertices || m->vertex_count <= 0 || !seed_class_matches(m, o->pose_kind)) continue;
        for (int32_t v = 0; v < m->vertex_count; v++)
            for (int k = 0; k < 3; k++) sum[k] += vtx(m, v)[k];
        count += m->vertex_count;
    }
    // Also guards the divisions below against a zero count.
    if (count == 0) {
        printf("city pose: no BUILDING/STRUCT geometry; seed unchanged\n");
        return 0;
    }
    static const char* const names[4] = {"", "BUILDING/STRUCT", "STRUCT", "vertex-repaired-object"};
    centre[0] = (float)(sum[0] / count);
    centre[1] = (float)(sum[1] / count);
    printf("city pose: seeding the safe-road selector at the %s centroid (%.1f, %.1f, %.1f) over %ld vertices\n",
           names[o->pose_kind], centre[0], centre[1], sum[2] / count, count);
    // Written on this path alone; after a return of 0 the caller's value is unchanged.
    if (mean_z) *mean_z = (float)(sum[2] / count);
    return 1;
}

// ---------------------------------------------------------------------------
// Reports

static const char* const k_probe_names[SS_PATCH_POINTS] = {"centre", "front-left", "front-right", "rear-left",
                                                           "rear-right"};

static void print_probes(const ss_sample* s) {
    printf("  %-12s %12s %12s  %-8s %9s\n", "probe", "X", "Y", "road", "dZ");
    for (int k = 0; k < SS_PATCH_POINTS; k++)
        printf("  %-12s %12.3f %12.3f  %-8s %+9.3f\n", k_probe_names[k], s[k].x, s[k].y,
               s[k].found != 0.0f ? "yes" : "NO", s[k].dz);
}

static void print_old_point(const sps_world* w, const car_spawn* old, const float centre[2]) {
    float road = old->z;
    int supported = ss_road_z_ix(w->ix, w->sc, w->bounds, old->x, old->y, old->z, &road);
    // The road height is set back to the spawn's own when no road supports it, so the overhead
    // check still has a height to start from.
    if (!supported) road = old->z;
    float ceiling = ss_ceiling_above_ix(w->ix, w->sc, w->bounds, old->x, old->y, road);
    int open = ceiling >= 1e30f;
    int inside = ss_in_wall(w->wall_boxes, w->wall_count, old->x, old->y);
    // Measured in the plane from the search's seed, which a pose kind may have moved away from the
    // dense centre.
    double dist = std::hypot((double)old->x - centre[0], (double)old->y - centre[1]);
    printf("OLD candidate          (%.3f, %.3f, %.3f)  road_tri=%s  ground_z=%.3f\n"
           "                       overhead=%s  wall=%s  dist_to_dense=%.1f m\n",
           old->x, old->y, old->z, supported ? "yes" : "NO", road, open ? "open" : "BLOCKED",
           inside ? "INSIDE" : "clear", dist);
    if (open) {
        printf("                       overhead clearance: open (no surface above)\n");
    } else {
        float gap = ceiling - road;
        printf("                       overhead clearance: %.2f m (surface at z=%.2f) -> %s\n", gap, ceiling,
               gap < SS_CLEAR_M ? "FAILS the 8 m test" : "passes");
    }
}

static void print_new_point(const sps_result* r) {
    if (!r->found) {
        printf("NEW candidate          FALLBACK -- no road vertex passed all tests; static spawn left at the old "
               "point\n");
        return;
    }
    double dist = std::hypot((double)r->pose[0] - r->centre[0], (double)r->pose[1] - r->centre[1]);
    printf("NEW candidate          (%.3f, %.3f, %.3f)  road_tri=yes  ground_z=%.3f\n"
           "                       wall=clear  dist_to_dense=%.1f m\n",
           r->vertex[0], r->vertex[1], r->vertex[2], r->pose[2], dist);
    if (r->ceiling >= 1e30f) printf("                       overhead clearance: open (no surface above) -> passes\n");
    else printf("                       overhead clearance: %.2f m -> passes\n", r->ceiling - r->pose[2]);
    printf("                       candidate road Z %.3f   heading %.4f rad\n", r->pose[2], r->pose[3]);
    print_probes(r->samples);
}

static int static_spawn_audit(const main_run* run, const sps_world* w, const car_spawn* old, const sps_result* r,
                              float hl, float hw) {
    printf("\nMILESTONE: 80  static-spawn-audit  track=%s\n", run->opt.track);
    printf("dense build-up centre   (%.1f, %.1f)\n", r->centre[0], r->centre[1]);
    printf("candidates             %d road vertices, %d tested\n", r->candidates, r->tested);
    printf("  rejected: no road tri %d   in wall footprint %d   near rail %d   headroom < %.0f m %d   incomplete road "
           "patch %d\n",
           r->rejected_road, r->rejected_wall, r->rejected_rail, (double)SS_CLEAR_M, r->rejected_headroom,
           r->rejected_patch);
    printf("footprint              half-length %.3f  half-width %.3f  (from %s body AABB)\n", hl, hw, g_car.name);
    print_old_point(w, old, r->centre);
    print_new_point(r);
    float road = old->z;
    // Same fallback as in print_old_point, so both parts of the report judge the old spawn from
    // one height.
    if (!ss_road_z_ix(w->ix, w->sc, w->bounds, old->x, old->y, old->z, &road)) road = old->z;
    // The old spawn is tested facing the seed, not with its stored heading: from (0, 0) towards
    // (10, 10) that is 0.785 rad.
    float heading = (float)std::atan2((double)r->centre[1] - old->y, (double)r->centre[0] - old->x);
    ss_sample samples[SS_PATCH_POINTS];
    int complete = ss_patch_ix(w->ix, w->sc, w->bounds, old->x, old->y, road, heading, hl, hw, samples);
    printf("OLD footprint patch    %s (heading %.4f rad)\n", complete ? "complete" : "INCOMPLETE", heading);
    print_probes(samples);
    return 0;
}

// The hit of a kind nearest in height to z (the first on equal distance).
static const stack_hit* nearest_of(const stack_hit* hits, int32_t n, int32_t category, float z) {
    const stack_hit* best = nullptr;
    for (int32_t i = 0; i < n; i++) {
        if (hits[i].category != category) continue;
        // The strict comparison keeps the earlier hit when two lie equally far from z, for example
        // one 1 m above and one 1 m below.
        if (!best || std::fabs(hits[i].z - z) < std::fabs(best->z - z)) best = &hits[i];
    }
    return best;
}

static void print_nearest(const char* label, const stack_hit* h, float z) {
    if (h) printf("   nearest %-7s = %.3f  (%+.3f vs spawnZ)\n", label, h->z, h->z - z);
    else printf("   nearest %-7s = none\n", label);
}

static int surface_stack(const main_run* run, const sps_world* w, const car_spawn* s) {
    const run_settings* o = &run->opt;
    float x = o->surface_stack[0], y = o->surface_stack[1];
    // A wheel scale of 0.05 or less is treated as unset and replaced by 1, which keeps the ride
    // height from collapsing to nothing.
    float scale = g_dbg.wheel_scale > 0.05f ? g_dbg.wheel_scale : 1.0f;
    float ride = g_car.profile.wheel_radius * scale;
    printf("\nMILESTONE: 81  surface-stack  track=%s at (%.3f, %.3f)\n", o->track, x, y);
    printf("static spawn (M80)  (%.3f, %.3f, %.3f)\n", s->x, s->y, s->z);
    printf("car profile %-10s wheelR/ride %.3f  body z [%.3f .. %.3f]\n", g_car.name, ride, g_car.box.z0,
           g_car.box.z1);
    printf("  chassis bottom = spawnZ + ride + body_z0 = %.3f\n", s->z + ride + g_car.box.z0);
    printf("  chassis top    = spawnZ + ride + body_z1 = %.3f\n", s->z + ride + g_car.box.z1);
    printf("  tyre contact   = spawnZ                  = %.3f\n", s->z);
    // One buffer serves all nine points; each query overwrites the hits of the one before.
    stack_hit* hits = (stack_hit*)malloc(SPS_SURFACE_HITS * sizeof(stack_hit));
    if (!hits) return 1;
    for (int j = 0; j < 3; j++) {
        for (int i = 0; i < 3; i++) {
            // The grid has 2 m spacing around the given point: x = 100 is probed at 98, 100 and
            // 102, with the point itself at i = j = 1.
            float px = x + 2.0f * (i - 1), py = y + 2.0f * (j - 1);
            int32_t n = ss_stack_ix(w->ix, w->sc, w->bounds, px, py, hits, SPS_SURFACE_HITS);
            printf("\n-- (%.3f, %.3f)  %s  %d covering triangle(s)\n", px, py, i == 1 && j == 1 ? "[CENTRE]" : "", n);
            if (n > 0)
                printf("%10s %-8s %-30s %6s %7s  %-22s %s\n", "Z", "category", "asset name", "mesh", "tri", "normal",
                       "source mesh bounds");
            for (int32_t k = 0; k < n; k++) {
                const stack_hit* h = &hits[k];
                const scene_mesh* m = &w->sc->items[h->mesh];
                char normal[48], box[BC_BOX_TEXT], name[33];
                snprintf(normal, sizeof normal, "(%5.2f %5.2f %5.2f)", h->normal[0], h->normal[1], h->normal[2]);
                float b6[6];
                kz_mesh_bbox(m->vertices, m->vertex_count, b6);
                bc_box_text(b6, box, sizeof box);
                printf("%10.3f %-8s %-30s %6d %7d  %-22s %s\n", h->z, h->category == MESH_ROAD ? "ROAD" : "TERRAIN",
                       mesh_name(m, name), h->mesh, h->tri, normal, box);
            }
            printf("   world_ground_z(ref=spawnZ %.3f) = %.3f\n", s->z, world_ground_z(w->sc, px, py, s->z));
            print_nearest("ROAD", nearest_of(hits, n, MESH_ROAD, s->z), s->z);
            print_nearest("TERRAIN", nearest_of(hits, n, MESH_TERRAIN, s->z), s->z);
        }
    }
    free(hits);
    return 0;
}

// ---------------------------------------------------------------------------
// The step

int audit_static_spawn_step(main_run* run) {
    const run_settings* o = &run->opt;
    int audit = option_given(run, "--static-spawn-audit");
    int stack = option_given(run, "--surface-stack");
    // The index and the search are skipped for runs that use neither a static shot nor one of the
    // two reports.
    if (!o->static_capture && !audit && !stack) return MAIN_NEXT;
    const scene* sc = &g_world.neighborhood.scene;
    ss_index ix;
    ss_index_build(&ix, sc, g_world.neighborhood.mesh_bounds);
    // Holds borrowed pointers, including one to the local index, so it must not be used after
    // ss_index_release.
    sps_world w = {sc, g_world.neighborhood.mesh_bounds, run->wall_boxes, run->wall_count, &ix};
    float hl, hw, centre[2];
    car_footprint(&g_car, &hl, &hw);
    sps_seed(run, sc, centre, nullptr);
    // A copy, so the reports can compare the original spawn with the result of the search.
    car_spawn old = run->spawn;
    sps_result r;
    sps_search(&w, centre, hl, hw, &r);
    // Starts from the old spawn, which therefore stands when no candidate passed.
    car_spawn pose = old;
    if (r.found) {
        pose.x = r.pose[0];
        pose.y = r.pose[1];
        pose.z = r.pose[2];
        pose.heading = r.pose[3];
    }
    if (o->cam_at_given) {
        pose.x = o->cam_at[0];
        pose.y = o->cam_at[1];
        // Ground height is looked up at the new x and y with the previous z as reference, so the
        // search result still influences which height is found. The heading is left as it was.
        pose.z = world_ground_z(sc, pose.x, pose.y, pose.z);
        printf("cam-at: static capture moved to (%.3f, %.3f, %.3f)\n", pose.x, pose.y, pose.z);
    }
    int st = MAIN_NEXT;
    // The audit wins when both reports are asked for, and either one leaves run->spawn untouched.
    // Only a plain static shot moves the spawn and lets start-up go on with MAIN_NEXT.
    if (audit) st = static_spawn_audit(run, &w, &old, &r, hl, hw);
    else if (stack) st = surface_stack(run, &w, &pose);
    else run->spawn = pose;
    // The branches above set st instead of returning, so the index is released on each path.
    ss_index_release(&ix);
    fflush(stdout);
    return st;
}
