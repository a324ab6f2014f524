/*
 * Moves the car's start pose onto a usable stretch of road and prints two reports about start
 * poses. The step at the end builds one spatial index and lends it to the selection, then the
 * showcase report, then the start-line report. Both the selection and the reports put points
 * through the same tests: road under the point, no wall, enough headroom, and a car-sized patch of
 * road. The selection and the showcase report may rewrite run->spawn, so their order decides which
 * pose the next one sees. The start-line report changes nothing and makes the step return 0.
 */
#include "driver/main_audit_showcase.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/main_ai.h"
#include "driver/main_audit_geom.h"
#include "driver/main_audit_showcase_run.h"
#include "driver/main_car.h"
#include "driver/main_options.h"
#include "driver/main_pose.h"
#include "driver/main_state.h"
#include "world/world.h"

static const float k_pi = 3.14159265f;

// The 32-byte name field may fill up without a terminator, so it is copied and closed in a 33-byte
// buffer. The result can point into that buffer, so the caller's array must outlive its use.
static const char* mesh_name(const scene_mesh* m, char out[33]) {
    memcpy(out, m->object_name, 32);
    out[32] = 0;
    return out[0] ? out : "(unnamed)";
}

// ---------------------------------------------------------------------------
// The selection

float showcase_tri_heading(const scene* sc, int32_t mesh, int32_t tri) {
    if (!sc || !sc->items || mesh < 0 || mesh >= sc->count || tri < 0) return 0.0f;
    const scene_mesh* m = &sc->items[mesh];
    // Widened before the bounds test because tri * 3 can pass the 32-bit limit: triangle
    // 800,000,000 would start at index 2,400,000,000.
    int64_t t = (int64_t)tri * 3;
    if (!m->vertices || !m->indices || t + 3 > m->index_count) return 0.0f;
    const float* p[3];
    for (int k = 0; k < 3; k++) {
        if (m->indices[t + k] >= m->vertex_count) return 0.0f;
        // A vertex takes five floats, of which the first three are x, y and z; the same stride is
        // used wherever vertices are read here.
        p[k] = m->vertices + (size_t)m->indices[t + k] * 5;
    }
    // Starting below zero lets the first edge win even with no length, and on equal lengths the
    // earlier edge stays. Squared lengths are enough for the comparison.
    double best = -1, dx = 0, dy = 0;
    for (int e = 0; e < 3; e++) {
        const float *a = p[e], *b = p[(e + 1) % 3];
        double ex = (double)b[0] - a[0], ey = (double)b[1] - a[1], len = ex * ex + ey * ey;
        if (len > best) {
            best = len;
            dx = ex;
            dy = ey;
        }
    }
    float h = (float)std::atan2(dy, dx);
    // Turns the edge direction by half a turn while staying within -pi to pi. An edge along +Y
    // gives 1.5708 and returns -1.5708; one along +X gives 0 and returns pi.
    return h > 0.0f ? h - k_pi : h + k_pi;
}

// One candidate; the first failed test counts. 1 when it passes.
static int showcase_try(const sps_world* w, const float* v, float hl, float hw, stack_hit* hits,
                        showcase_result* out) {
    // Filled by the road probe, and from then on the height that the headroom, support and patch
    // tests use in place of the vertex's own z.
    float road = 0;
    if (!ss_road_z_ix(w->ix, w->sc, w->bounds, v[0], v[1], v[2], &road)) {
        out->rejected_road++;
        return 0;
    }
    if (ss_in_wall(w->wall_boxes, w->wall_count, v[0], v[1])) {
        out->rejected_wall++;
        return 0;
    }
    // Written as a negated >= so that a NaN clearance is rejected too; a plain < would let it
    // through.
    if (!(ss_ceiling_above_ix(w->ix, w->sc, w->bounds, v[0], v[1], road) - road >= SS_CLEAR_M)) {
        out->rejected_headroom++;
        return 0;
    }
    int32_t n = ss_stack_ix(w->ix, w->sc, w->bounds, v[0], v[1], hits, SC_STACK_HITS);
    // The road probe gives a height but no triangle, so the stack is searched for the first road
    // hit within 5 cm of that height. That triangle supplies the heading.
    const stack_hit* support = nullptr;
    for (int32_t k = 0; k < n && !support; k++)
        if (hits[k].category == MESH_ROAD && std::fabs(hits[k].z - road) <= 0.05f) support = &hits[k];
    float heading = support ? showcase_tri_heading(w->sc, support->mesh, support->tri) : 0.0f;
    // A point without a supporting triangle is counted under patch, so that total covers two
    // causes. The short circuit also keeps the patch test from running with the placeholder
    // heading 0.
    if (!support || !ss_patch_ix(w->ix, w->sc, w->bounds, v[0], v[1], road, heading, hl, hw, nullptr)) {
        out->rejected_patch++;
        return 0;
    }
    // The pose is written only after the last test, so after a failed search it still holds the
    // zeros set at the start.
    out->pose[0] = v[0];
    out->pose[1] = v[1];
    out->pose[2] = road;
    out->pose[3] = heading;
    return 1;
}

int32_t showcase_search(const sps_world* w, float cx, float cy, float half_length, float half_width,
                        showcase_result* out) {
    *out = {};
    // If one of the three allocations fails, the search is skipped and the result reads as not
    // found with zero counts. Freeing the null pointers afterwards is harmless.
    float* xyz = (float*)malloc((size_t)SPS_MAX_CANDIDATES * 3 * sizeof(float));
    int32_t* order = (int32_t*)malloc((size_t)SPS_MAX_CANDIDATES * sizeof(int32_t));
    stack_hit* hits = (stack_hit*)malloc(SC_STACK_HITS * sizeof(stack_hit));
    if (xyz && order && hits && w && w->sc) {
        int32_t n = sps_candidates(w->sc, xyz, nullptr);
        sps_order(xyz, n, cx, cy, order);
        // Candidates are tried in the order sps_order gave for the centre, and the first to pass
        // ends the loop. probed therefore equals the four rejection counts, plus one when a pose
        // was found.
        for (int32_t i = 0; i < n && !out->found; i++) {
            out->probed++;
            out->found = showcase_try(w, xyz + 3 * (size_t)order[i], half_length, half_width, hits, out);
        }
    }
    free(xyz);
    free(order);
    free(hits);
    return out->found;
}

// A set capture yaw or a static shot switches the selection off, even when a pose kind or the
// named track would ask for it.
static int showcase_wanted(const run_settings* o) {
    if (o->capture_yaw_set || o->shot_static) return 0;
    return o->pose_kind != 0 || strcmp(o->track, "STREAML4RA") == 0;
}

static void showcase_select(main_run* run, const sps_world* w) {
    // The centre starts as the current spawn, and for a nonzero pose kind sps_seed may replace it.
    // ref serves only the printed lines: the search takes no height, since each candidate brings
    // its own.
    float centre[2] = {run->spawn.x, run->spawn.y}, ref = run->spawn.z, mean_z = 0;
    if (run->opt.pose_kind != 0 && sps_seed(run, w->sc, centre, &mean_z)) ref = mean_z;
    float hl, hw;
    car_footprint(&g_car, &hl, &hw);
    showcase_result r;
    // On failure the function returns before touching run->spawn, so the earlier pose stays in
    // force.
    if (!showcase_search(w, centre[0], centre[1], hl, hw, &r)) {
        printf("showcase pose: no valid road candidate; keeping the shipped pose (%.3f, %.3f, %.3f)\n", centre[0],
               centre[1], ref);
        return;
    }
    run->spawn.x = r.pose[0];
    run->spawn.y = r.pose[1];
    run->spawn.z = r.pose[2];
    run->spawn.heading = r.pose[3];
    // Distance in the plane from the search centre, which after a successful seed need not be
    // where the car was to spawn.
    double d = std::hypot((double)r.pose[0] - centre[0], (double)r.pose[1] - centre[1]);
    printf("showcase pose: (%.3f, %.3f, %.3f) heading %+.4f  [nearest road candidate passing "
           "road/patch/wall/headroom; was (%.3f, %.3f, %.3f), %.1f m away]\n",
           r.pose[0], r.pose[1], r.pose[2], r.pose[3], centre[0], centre[1], ref, d);
    printf("  probed %d: rejected road %d, wall %d, headroom %d, patch/tangent %d\n", r.probed, r.rejected_road,
           r.rejected_wall, r.rejected_headroom, r.rejected_patch);
}

// ---------------------------------------------------------------------------
// The showcase spawn audit

static float clearance_at(const sps_world* w, float x, float y, float z) {
    float c = ss_ceiling_above_ix(w->ix, w->sc, w->bounds, x, y, z);
    return c >= 1e30f ? 99999.0f : c - z;
}

// Both the size of the accepted array and the limit of the loop that fills it, so the two cannot
// drift apart.
enum { SC_AUDIT_ACCEPTED = 3 };

static void audit_pose(const sps_world* w, const showcase_audit_input* in, stack_hit* hits) {
    float x = in->pose[0], y = in->pose[1], z = in->pose[2];
    int32_t n = ss_stack_ix(w->ix, w->sc, w->bounds, x, y, hits, SC_STACK_HITS);
    printf("\ncovering ROAD/TERRAIN triangles at the showcase XY: %d\n", n);
    for (int32_t k = 0; k < n; k++) {
        char name[33];
        printf("   %-8s z %9.3f  %-28s n(%.2f %.2f %.2f)\n", bc_cat(hits[k].category), hits[k].z,
               mesh_name(&w->sc->items[hits[k].mesh], name), hits[k].normal[0], hits[k].normal[1], hits[k].normal[2]);
    }
    // Starts at the pose height and is set back to it when no road is found, so the overhead
    // clearance below has a defined base in both cases.
    float road = z;
    int supported = ss_road_z_ix(w->ix, w->sc, w->bounds, x, y, z, &road);
    if (supported) {
        printf("   road support          %s%s\n", "yes, z ", "");
        printf("     nearest road z      %.3f (%+.3f vs pose z)\n", road, road - z);
        int patch = ss_patch_ix(w->ix, w->sc, w->bounds, x, y, road, in->pose[3], in->half_length, in->half_width,
                                nullptr);
        printf("   car-footprint patch   %s\n", patch ? "ok" : "FAIL");
    } else {
        road = z;
        printf("   road support          %s%s\n", "NO", "");
        printf("   car-footprint patch   %s\n", "FAIL");
    }
    printf("   collide_walls foot    %s\n",
           ss_in_wall(w->wall_boxes, w->wall_count, x, y) ? "INSIDE a building rect" : "clear");
    float clear = clearance_at(w, x, y, road);
    printf("   overhead clearance    %.3f m %s\n", clear, clear < SS_CLEAR_M ? "(BELOW SS_CLEAR_M)" : "");
    int32_t containing = 0;
    double nearest = 0;
    for (int32_t i = 0; w->wall_boxes && i < w->wall_count; i++) {
        const float* b = w->wall_boxes + 4 * (int64_t)i;
        // Tests the bare rectangle, stored as min x, min y, max x, max y, with points on an edge
        // left out. It is a separate count from the ss_in_wall answer printed above.
        if (x > b[0] && x < b[2] && y > b[1] && y < b[3]) containing++;
        double d = std::hypot(0.5 * ((double)b[0] + b[2]) - x, 0.5 * ((double)b[1] + b[3]) - y);
        if (i == 0 || d < nearest) nearest = d;
    }
    printf("   building rects containing this XY: %d   nearest rect centre %.2f m away %s\n", containing, nearest,
           w->wall_count > 0 ? "(rect)" : "-");
}

// The three nearest valid candidates, none within 5 m of another.
static void audit_candidates(const sps_world* w, const showcase_audit_input* in) {
    float* xyz = (float*)malloc((size_t)SPS_MAX_CANDIDATES * 3 * sizeof(float));
    int32_t* order = (int32_t*)malloc((size_t)SPS_MAX_CANDIDATES * sizeof(int32_t));
    // n stays 0 when an allocation fails, so the loop below does not read the null arrays and the
    // report shows zero counts.
    int32_t stride = 1, n = 0;
    if (xyz && order) {
        n = sps_candidates(w->sc, xyz, &stride);
        sps_order(xyz, n, in->pose[0], in->pose[1], order);
    }
    printf("\nnearest valid road candidates (%d road vertices sampled, stride %d):\n", n, stride);
    printf("  %-4s %10s %10s %9s %9s %9s %s\n", "rank", "X", "Y", "Z", "heading", "dist m", "clearance");
    float accepted[SC_AUDIT_ACCEPTED][2];
    int32_t count = 0, probed = 0, road_n = 0, wall_n = 0, head_n = 0, patch_n = 0;
    for (int32_t i = 0; i < n && count < SC_AUDIT_ACCEPTED; i++) {
        const float* v = xyz + 3 * (size_t)order[i];
        int near = 0;
        // Compares with the points already listed, in the plane only. With (0, 0) accepted, (3, 4)
        // is exactly 5 m away and is still considered, while (3, 3.9) is skipped.
        for (int32_t a = 0; a < count; a++) near |= std::hypot(v[0] - accepted[a][0], v[1] - accepted[a][1]) < 5.0;
        if (near) continue;
        // Counted after the spacing test, so skipped neighbours appear in no total and probed
        // equals the rejections plus the accepted points.
        probed++;
        float road = 0;
        if (!ss_road_z_ix(w->ix, w->sc, w->bounds, v[0], v[1], v[2], &road)) {
            road_n++;
            continue;
        }
        if (ss_in_wall(w->wall_boxes, w->wall_count, v[0], v[1])) {
            wall_n++;
            continue;
        }
        float clear = clearance_at(w, v[0], v[1], road);
        if (clear < SS_CLEAR_M) {
            head_n++;
            continue;
        }
        // The heading here points at the dense centre, whereas the selection follows the road's
        // edge. The patch test depends on heading, so the two can disagree about the same point.
        float heading = std::atan2(in->dense_centre[1] - v[1], in->dense_centre[0] - v[0]);
        if (!ss_patch_ix(w->ix, w->sc, w->bounds, v[0], v[1], road, heading, in->half_length, in->half_width,
                         nullptr)) {
            patch_n++;
            continue;
        }
        accepted[count][0] = v[0];
        accepted[count][1] = v[1];
        count++;
        printf("  %-4d %10.3f %10.3f %9.3f %9.4f %9.2f %9.3f\n", count, v[0], v[1], road, heading,
               std::hypot((double)v[0] - in->pose[0], (double)v[1] - in->pose[1]), clear);
    }
    printf("  probed %d candidates: rejected road %d, wall %d, headroom %d, patch %d\n", probed, road_n, wall_n, head_n,
           patch_n);
    free(xyz);
    free(order);
}

// The replacement at the given point and its headings.
static void audit_point(const sps_world* w, const showcase_audit_input* in, stack_hit* hits,
                        showcase_audit_output* out) {
    float x = in->point[0], y = in->point[1];
    // The nearest road vertex in the plane supplies a reference height for the road probe, because
    // the given point has only x and y. best stays negative when the scene has no road vertices,
    // and the height is then 0.
    double best = -1;
    float vz = 0;
    for (int32_t i = 0; i < w->sc->count; i++) {
        const scene_mesh* m = &w->sc->items[i];
        if (m->category != MESH_ROAD || !m->vertices) continue;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const float* p = m->vertices + (size_t)v * 5;
            double d = std::hypot((double)p[0] - x, (double)p[1] - y);
            if (best < 0 || d < best) best = d, vz = p[2];
        }
    }
    float road = vz;
    int supported = ss_road_z_ix(w->ix, w->sc, w->bounds, x, y, vz, &road);
    if (!supported) road = vz;
    printf("\nM107 candidate Z: nearest road vertex z %.3f (%.2f m away) -> ss_road_z = %.3f  [%s]\n", vz,
           best < 0 ? 0.0 : best, road, supported ? "supported" : "NO ROAD");
    printf("   for comparison, world_ground_z(x,y,0) = %.3f  (the M106 mistake)\n", world_ground_z(w->sc, x, y, 0.0f));
    int32_t n = ss_stack_ix(w->ix, w->sc, w->bounds, x, y, hits, SC_STACK_HITS);
    // Stays (0, 0) if no road triangle lies within 5 cm of the chosen height. Heading B then comes
    // out as 0 and heading C as pi.
    double ex = 0, ey = 0;
    for (int32_t k = 0; k < n; k++) {
        if (hits[k].category != MESH_ROAD || !(std::fabs(hits[k].z - road) <= 0.05f)) continue;
        const scene_mesh* m = &w->sc->items[hits[k].mesh];
        const float* p[3];
        for (int c = 0; c < 3; c++) p[c] = m->vertices + (size_t)m->indices[hits[k].tri * 3 + c] * 5;
        double len = -1;
        for (int e = 0; e < 3; e++) {
            double dx = (double)p[(e + 1) % 3][0] - p[e][0], dy = (double)p[(e + 1) % 3][1] - p[e][1];
            double l = std::hypot(dx, dy);
            if (l > len) len = l, ex = dx, ey = dy;
        }
        double length = len;
        // Normalised for the printed line; atan2 gives the same angle for either length. The
        // threshold avoids dividing by a length near zero.
        if (len > 1e-6) ex /= len, ey /= len;
        char name[33];
        printf("   supporting triangle: mesh %d %s tri %d  longest XY edge (%.4f, %.4f)  length %.2f m\n",
               hits[k].mesh, mesh_name(m, name), hits[k].tri, ex, ey, length);
        // One supporting triangle is enough, so later ones at the same height do not change the
        // headings.
        break;
    }
    float a = std::atan2(in->dense_centre[1] - y, in->dense_centre[0] - x);
    float b = (float)std::atan2(ey, ex);
    // The same half turn as in showcase_tri_heading, so for the same triangle heading C matches
    // what the selection would use.
    float c = b > 0.0f ? b - k_pi : b + k_pi;
    printf("   heading A dense-centre  %+.4f rad (%+.1f deg)\n", a, a * 57.29578f);
    printf("   heading B road tangent  %+.4f rad (%+.1f deg)\n", b, b * 57.29578f);
    printf("   heading C tangent + pi  %+.4f rad (%+.1f deg)\n", c, c * 57.29578f);
    printf("\nTEMPORARY capture override: showcase pose -> (%.3f, %.3f, %.3f)\n", x, y, road);
    // Set whether or not the probe found road; without it the height is the nearest vertex's. The
    // pose takes heading A, and all three headings go out for the capture run.
    out->replaced = 1;
    out->pose[0] = x;
    out->pose[1] = y;
    out->pose[2] = road;
    out->pose[3] = a;
    out->headings[0] = a;
    out->headings[1] = b;
    out->headings[2] = c;
}

void showcase_spawn_audit(const sps_world* w, const showcase_audit_input* in, showcase_audit_output* out) {
    *out = {};
    // The output begins as the input pose with replaced at 0, so a caller gets a usable pose even
    // when no point was given or the audit could not run.
    memcpy(out->pose, in->pose, sizeof out->pose);
    printf("\nMILESTONE: 106  showcase spawn audit  track=%s\n", in->track);
    printf("car footprint half_l %.3f half_w %.3f  SS_PATCH_DZ %.2f  SS_CLEAR_M %.2f\n", in->half_length,
           in->half_width, (double)SS_PATCH_DZ, (double)SS_CLEAR_M);
    printf("shipped showcase pose (%.3f, %.3f, %.3f)  heading %+.4f\n", in->pose[0], in->pose[1], in->pose[2],
           in->pose[3]);
    printf("dense build-up centre  (%.3f, %.3f)\n", in->dense_centre[0], in->dense_centre[1]);
    // One buffer serves both the pose and the point sections, each of which refills it, so no hit
    // may be kept from one to the next.
    stack_hit* hits = (stack_hit*)malloc(SC_STACK_HITS * sizeof(stack_hit));
    if (hits && w && w->sc) {
        audit_pose(w, in, hits);
        audit_candidates(w, in);
        if (in->point_given) audit_point(w, in, hits, out);
    }
    free(hits);
    printf("\n");
}

// ---------------------------------------------------------------------------
// The start-line audit

static void start_stack(const sps_world* w, const startline_input* in, float x, float y, const stack_hit* hits,
                        int32_t n, int wall) {
    printf("  --- start_idx %d full layer stack (%d covering tris) ---\n", in->start, n);
    for (int32_t k = 0; k < n; k++) {
        char name[33];
        printf("      %-8s z %9.3f  mesh %-28s n(%.2f %.2f %.2f)\n", bc_cat(hits[k].category), hits[k].z,
               mesh_name(&w->sc->items[hits[k].mesh], name), hits[k].normal[0], hits[k].normal[1], hits[k].normal[2]);
    }
    printf("      in collide_walls footprint (r=1.3): %s\n", wall ? "YES" : "no");
    // Each road height in the stack is fed back as the reference, showing which ground
    // world_ground_z picks from each layer; the spawn height gets the same treatment below.
    for (int32_t k = 0; k < n; k++)
        if (hits[k].category == MESH_ROAD)
            printf("      world_ground_z(ref=%9.3f) = %9.3f\n", hits[k].z, world_ground_z(w->sc, x, y, hits[k].z));
    printf("      world_ground_z(ref=%9.3f showcase spawn Z) = %9.3f\n", in->pose_z,
           world_ground_z(w->sc, x, y, in->pose_z));
}

namespace {
struct route_counts {
    // layers and eligible count road layers, while safe counts waypoints with at least one
    // eligible layer. Hence safe <= eligible <= layers.
    int32_t layers, eligible, safe;
};
}  // namespace

// One waypoint's layers and lines; its first eligible height goes to safe_z.
static int waypoint(const sps_world* w, const startline_input* in, int32_t i, stack_hit* hits, route_counts* rc,
                    float* safe_z) {
    const float* p = in->points;
    // Neighbours wrap around because the route is a loop: with 10 waypoints, number 0 uses 9 and
    // 1. Adding n - 1 instead of subtracting 1 keeps the remainder from going negative.
    int32_t n = in->count, prev = (i + n - 1) % n, next = (i + 1) % n;
    float x = p[2 * i], y = p[2 * i + 1];
    // The direction from the previous waypoint to the next, which stands in for the road's heading
    // in the patch test.
    float tan = std::atan2(p[2 * next + 1] - p[2 * prev + 1], p[2 * next] - p[2 * prev]);
    int32_t count = ss_stack_ix(w->ix, w->sc, w->bounds, x, y, hits, SC_STACK_HITS);
    int wall = ss_in_wall(w->wall_boxes, w->wall_count, x, y);
    int start = i == in->start, printed = 0, safe = 0;
    const stack_hit* last = nullptr;
    for (int32_t k = 0; k < count; k++) {
        if (hits[k].category != MESH_ROAD) continue;
        // Coincident triangles within 5 cm of the one below are one layer.
        if (last && hits[k].z - last->z < 0.05f) {
            // last moves up with each merged hit, so the 5 cm is measured from step to step:
            // heights 0.00, 0.04 and 0.08 form one layer. This relies on the hits coming in rising
            // z.
            last = &hits[k];
            continue;
        }
        last = &hits[k];
        float z = hits[k].z;
        int patch = ss_patch_ix(w->ix, w->sc, w->bounds, x, y, z, tan, in->half_length, in->half_width, nullptr);
        float clear = clearance_at(w, x, y, z);
        int eligible = patch && !wall && clear >= SS_CLEAR_M;
        rc->layers++;
        if (eligible) rc->eligible++;
        // Only the first eligible layer sets the height, so later ones add to the totals without
        // replacing it.
        if (eligible && !safe) {
            safe = 1;
            *safe_z = z;
        }
        // The start waypoint prints each layer. Others print their first layer, whatever its
        // verdict, and after that only eligible ones.
        if (start || eligible || !printed)
            printf("wp %-4d (%9.3f %9.3f) tan %+7.4f  ROAD z %9.3f  patch %s wall %s clear %8.3f  => %s\n", i, x, y,
                   tan, z, patch ? "ok " : "FAIL", wall ? "IN " : "out", clear, eligible ? "ELIGIBLE" : "rejected");
        printed = 1;
    }
    if (!printed)
        printf("wp %-4d (%9.3f %9.3f) tan %+7.4f  no covering ROAD (%d ROAD/TERRAIN tris total, wall %s)\n", i, x, y,
               tan, count, wall ? "IN" : "out");
    // Must come before the next waypoint, which refills the shared hits buffer.
    if (start) start_stack(w, in, x, y, hits, count, wall);
    return safe;
}

void startline_audit(const sps_world* w, const startline_input* in) {
    int32_t n = in->points && in->count > 0 ? in->count : 0;
    printf("MILESTONE: 91\n");
    printf("track=%s circuit=%s waypoints=%d start_idx=%d\n", in->track, in->circuit, n, in->start);
    printf("car footprint half_l=%.3f half_w=%.3f  SS_PATCH_DZ=%.2f SS_CLEAR_M=%.2f  wall radius 1.3 (same as "
           "collide_walls)\n",
           in->half_length, in->half_width, (double)SS_PATCH_DZ, (double)SS_CLEAR_M);
    printf("layers are distinct covering triangles grouped only where their Z coincide within 0.05 m "
           "(coincident-triangle de-dup, not a policy)\n\n");
    // One spare element keeps the request above zero bytes for an empty route, where calloc may
    // return null and look like a failure.
    double* cum = (double*)calloc((size_t)n + 1, sizeof(double));
    int32_t* safe = (int32_t*)calloc((size_t)n + 1, sizeof(int32_t));
    float* safe_z = (float*)calloc((size_t)n + 1, sizeof(float));
    stack_hit* hits = (stack_hit*)malloc(SC_STACK_HITS * sizeof(stack_hit));
    // With n at 0 the loops below are skipped and the report ends with no safe candidate, as for
    // an empty route.
    if (!cum || !safe || !safe_z || !hits) n = 0;
    const float* p = in->points;
    double closed = 0;
    // cum[i] is the distance along the route from waypoint 0 to i. The closing stretch from the
    // last waypoint back to the first is added only to the total.
    for (int32_t i = 1; i < n; i++)
        cum[i] = cum[i - 1] + std::hypot((double)p[2 * i] - p[2 * i - 2], (double)p[2 * i + 1] - p[2 * i - 1]);
    if (n > 0) closed = cum[n - 1] + std::hypot((double)p[0] - p[2 * n - 2], (double)p[1] - p[2 * n - 1]);
    route_counts rc = {};
    for (int32_t i = 0; i < n; i++) {
        safe[i] = waypoint(w, in, i, hits, &rc, &safe_z[i]);
        rc.safe += safe[i];
    }
    printf("\neligible route-road layers: %d / %d  (waypoints with >=1 safe layer: %d / %d)\n", rc.eligible,
           rc.layers, rc.safe, n);
    printf("route closed length %.2f m over %d waypoints\n", closed, n);
    if (rc.safe == 0) {
        printf("nearest safe candidate: NONE on this route\n");
    } else {
        printf("nearest safe candidates from start_idx %d, by PATH distance:\n", in->start);
        // A start index outside the route falls back to waypoint 0, so the cum lookup stays in
        // range.
        int32_t s = in->start >= 0 && in->start < n ? in->start : 0;
        for (int pick = 0; pick < SL_NEAREST_SAFE; pick++) {
            int32_t best = -1;
            double best_d = 0, best_fwd = 0, best_back = 0;
            for (int32_t j = 0; j < n; j++) {
                if (safe[j] != 1) continue;
                // Adding the closed length keeps the remainder's input from going negative. With
                // waypoints at 0, 10, 20 and 30 on a 40 m loop, going from the last to the first
                // gives 0 - 30 + 40 = 10 forward and 30 backward, so 10 is used. The divisor 1.0
                // avoids a NaN on a route of zero length.
                double fwd = std::fmod(cum[j] - cum[s] + closed, closed > 0 ? closed : 1.0), back = closed - fwd;
                // Without this the start itself would show the whole loop as its backward
                // distance.
                if (j == s) fwd = back = 0;
                double d = fwd <= back ? fwd : back;
                if (best < 0 || d < best_d) best = j, best_d = d, best_fwd = fwd, best_back = back;
            }
            if (best < 0) break;
            safe[best] = 2;  // listed once
            printf("  wp %-4d (%9.3f %9.3f) z %9.3f  path-distance %8.2f m (%s)\n", best, p[2 * best],
                   p[2 * best + 1], safe_z[best], best_d, best_fwd <= best_back ? "forward" : "backward");
        }
    }
    free(cum);
    free(safe);
    free(safe_z);
    free(hits);
}

// ---------------------------------------------------------------------------
// The step

// The showcase audit's report; a replacement pose becomes the start pose
// and its headings go to the capture run.
static void showcase_preloop(main_run* run, const sps_world* w) {
    const run_settings* o = &run->opt;
    if (!o->showcase_audit) return;
    showcase_audit_input in = {};
    in.track = o->track;
    car_footprint(&g_car, &in.half_length, &in.half_width);
    in.pose[0] = run->spawn.x;
    in.pose[1] = run->spawn.y;
    in.pose[2] = run->spawn.z;
    in.pose[3] = run->spawn.heading;
    in.dense_centre[0] = run->wstart.dense_centre[0];
    in.dense_centre[1] = run->wstart.dense_centre[1];
    in.point_given = o->showcase_point_given;
    in.point[0] = o->showcase_point[0];
    in.point[1] = o->showcase_point[1];
    showcase_audit_output out;
    showcase_spawn_audit(w, &in, &out);
    // Reset whenever the audit runs, before the early return, so headings from an earlier
    // replacement do not linger when this one gives none.
    g_showcase = showcase_run_state{};
    if (!out.replaced) return;
    run->spawn.x = out.pose[0];
    run->spawn.y = out.pose[1];
    run->spawn.z = out.pose[2];
    run->spawn.heading = out.pose[3];
    g_showcase.m107 = 1;
    for (int i = 0; i < SHOWCASE_HEADINGS; i++) g_showcase.headings[i] = out.headings[i];
}

int audit_showcase_step(main_run* run) {
    const run_settings* o = &run->opt;
    int i = opt_index("--startline-audit");
    // The index is checked first because a negative one would read outside the given array.
    int startline = i >= 0 && o->given[i];
    int select = showcase_wanted(o);
    // Leaves before the index is built when none of the three jobs is asked for.
    if (!select && !startline && !o->showcase_audit) return MAIN_NEXT;
    const scene* sc = &g_world.neighborhood.scene;
    ss_index ix;
    ss_index_build(&ix, sc, g_world.neighborhood.mesh_bounds);
    // Only borrows the scene, bounds, wall boxes and index, so it must not be used after
    // ss_index_release.
    sps_world w = {sc, g_world.neighborhood.mesh_bounds, run->wall_boxes, run->wall_count, &ix};
    if (select) {
        // Copied first because showcase_select overwrites the spawn in place. The search and its
        // printed lines still run even when the old pose is put back.
        car_spawn before = run->spawn;
        showcase_select(run, &w);
        // A legacy world's loop circuit puts the car on its start node
        // afterwards, as the pose before the loop does.
        if (o->legacy_world && run->ai.loop.count > 0) run->spawn = before;
    }
    // Runs after the selection so that the report examines the pose just chosen. A replacement
    // made here is in turn the spawn height the start-line report reads.
    showcase_preloop(run, &w);
    int st = MAIN_NEXT;
    if (startline) {
        startline_input in = {};
        in.track = o->track;
        in.circuit = o->circuit;
        in.points = run->ai.loop.points;
        in.count = run->ai.loop.count;
        in.start = run->ai.loop_start;
        car_footprint(&g_car, &in.half_length, &in.half_width);
        in.pose_z = run->spawn.z;
        startline_audit(&w, &in);
        st = 0;
    }
    ss_index_release(&ix);
    fflush(stdout);
    return st;
}
