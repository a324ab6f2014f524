/*
 * Runs the pose shot from the ticks counted since the start: pose_frame_end turns the tick into a
 * heading kept in g_pose, pose_camera_yaw hands that heading to the camera, and the last tick of
 * each heading writes a PNG. The first capture also prints the report, once: the support under the
 * car, the draw counts and, if asked for, the scene census at two radii. lsa_census puts each
 * textured or untextured mesh in reach under one class and one outcome, and lsa_print tabulates
 * the sums. pose_run_start has to come first because it clears g_pose, and the frame time in the
 * report relies on the frame and clock held in its pin.
 */
#include "driver/main_audit_pose.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "driver/main_audit_state.h"
#include "driver/main_capture.h"
#include "driver/main_state.h"

// pose_frame_end writes the yaw and the flags here, pose_camera_yaw reads the yaw, and counts
// reads the pin. Zeroed, it means that no yaw applies and no report has been printed.
pose_state g_pose;

static const float k_pi = 3.1415927f;
// Compared with the top of a mesh: with the car at z 20, a mesh ending at 16.9 is below the layer
// and one ending at 17.5 is not.
static const float k_below_layer = 3.0f;  // metres under the car
// Used only as the number in a printed line. The count beside it comes from draw_stats, so a
// change here alters the text and not what is counted.
static const float k_buried = 300.0f;     // the vista's buried depth shown

// ---------------------------------------------------------------------------
// Pure rules

int32_t pose_yaw_degrees(int32_t k) {
    // Each heading spans four ticks: n = 10 to 13 give k = 4 to 7 and so 90 degrees. From k = 12
    // on the result stays at 270.
    if (k < 4) return 0;
    if (k < 8) return 90;
    if (k < 12) return 180;
    return 270;
}

// The remainder 3 picks the last tick of each four, so a new heading has had frames to reach the
// camera before its picture is taken.
int pose_capture_due(int32_t n) { return n >= 9 && n <= 21 && (n - 6) % 4 == 3; }

// ---------------------------------------------------------------------------
// Local scene census

static float point_segment2(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float l = dx * dx + dy * dy;
    // t is the place of the closest point along the segment, 0 at a and 1 at b. A segment without
    // length takes t = 0 and so measures to a. The result stays squared, which is enough for
    // comparing.
    float t = l > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / l : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    float x = ax + t * dx - px, y = ay + t * dy - py;
    return x * x + y * y;
}

// Squared horizontal distance from the point to the triangle (0 inside).
static float point_triangle2(float px, float py, const float* a, const float* b, const float* c) {
    // Each value tells by its sign on which side of one edge the point lies. Mixed signs mean
    // outside; testing for both signs makes the winding of the triangle irrelevant, and a zero (on
    // an edge) spoils neither case.
    float d1 = (px - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (py - b[1]);
    float d2 = (px - c[0]) * (b[1] - c[1]) - (b[0] - c[0]) * (py - c[1]);
    float d3 = (px - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (py - a[1]);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
    if (!(neg && pos)) return 0.0f;
    return std::min({point_segment2(px, py, a[0], a[1], b[0], b[1]), point_segment2(px, py, b[0], b[1], c[0], c[1]),
                     point_segment2(px, py, c[0], c[1], a[0], a[1])});
}

// Classes beyond the table count as the first.
static int class_of(const scene_mesh* m) {
    // The unsigned cast turns a negative class into a huge number, so one comparison catches both
    // ends of the range and the result can index the LSA_CLASSES arrays.
    unsigned c = (unsigned)m->scene_class;
    return c < LSA_CLASSES ? (int)c : 0;
}

// box has the same order as a row of lsa_input's mesh_bounds, so lsa_census can copy a row
// straight over it.
struct mesh_extent {
    float box[4];  // min x, min y, max x, max y
    float zmin, zmax;
};

// A vertex is five floats with the position in the first three. A mesh without vertices keeps the
// inverted start values, so the caller has to check vertex_count before using the extent.
static void extent_of(const scene_mesh* m, mesh_extent* e) {
    e->box[0] = e->box[1] = e->zmin = 1e30f;
    e->box[2] = e->box[3] = e->zmax = -1e30f;
    for (int32_t v = 0; v < m->vertex_count; v++) {
        const float* p = m->vertices + 5 * (size_t)v;
        e->box[0] = std::min(e->box[0], p[0]), e->box[1] = std::min(e->box[1], p[1]);
        e->box[2] = std::max(e->box[2], p[0]), e->box[3] = std::max(e->box[3], p[1]);
        e->zmin = std::min(e->zmin, p[2]), e->zmax = std::max(e->zmax, p[2]);
    }
}

// Each axis gives 0 between its two sides, so a point in the box is at distance 0. For a box from
// 0 to 10 on both axes, the point (13, 14) gives 3 and 4, hence 5.
static float box_distance(const float b[4], float x, float y) {
    float dx = std::max({b[0] - x, 0.0f, x - b[2]}), dy = std::max({b[1] - y, 0.0f, y - b[3]});
    return std::sqrt(dx * dx + dy * dy);
}

// The nearest triangle's distance, or -1 without triangles.
static float nearest_triangle(const scene_mesh* m, float x, float y) {
    // best holds a squared distance, and its negative start marks that no triangle has counted
    // yet. Triangles with an index past the vertices are skipped, so a mesh with only such
    // triangles also returns -1.
    float best = -1.0f;
    for (int32_t i = 0; i + 2 < m->index_count; i += 3) {
        uint16_t a = m->indices[i], b = m->indices[i + 1], c = m->indices[i + 2];
        if (a >= m->vertex_count || b >= m->vertex_count || c >= m->vertex_count) continue;
        float d = point_triangle2(x, y, m->vertices + 5 * (size_t)a, m->vertices + 5 * (size_t)b,
                                  m->vertices + 5 * (size_t)c);
        if (best < 0.0f || d < best) best = d;
    }
    return best < 0.0f ? -1.0f : std::sqrt(best);
}

// Height plays no part: only the horizontal sides of the batch's bounds are used.
static float batch_distance(const world_batch* b, const float car[3]) {
    float box[4] = {b->bounds_min[0], b->bounds_min[1], b->bounds_max[0], b->bounds_max[1]};
    return box_distance(box, car[0], car[1]);
}

// Indexed by the LSA_ outcome values, so the order here has to follow that enum.
static const char* const k_outcomes[LSA_OUTCOMES] = {"drawn", "far-cull", "no-batch", "no-texture", "below-layer"};

// Compares the mesh's base with the ground at the centre and the four corners of its box. With a
// base at 12.0 and ground between 10.5 and 11.0 the printed difference is +1.50, taken from the
// lowest ground found.
static void object_lines(FILE* f, const lsa_input* in, const scene_mesh* m, const mesh_extent* e, float dist,
                         int textured, int outcome) {
    const scene* sc = in->sc;
    float cx = 0.5f * (e->box[0] + e->box[2]), cy = 0.5f * (e->box[1] + e->box[3]);
    const float probes[5][2] = {{cx, cy}, {e->box[0], e->box[1]}, {e->box[2], e->box[1]}, {e->box[0], e->box[3]},
                                {e->box[2], e->box[3]}};
    int hits = 0;
    float g0 = 0.0f, g1 = 0.0f;
    for (const auto& p : probes) {
        float z = 0.0f;
        // The search starts a metre above the mesh's top. A probe without ground is left out, and
        // the first hit sets both g0 and g1, so their zero start never enters the range.
        if (world_ground_at(sc, p[0], p[1], e->zmax + 1.0f, &z) == WSURF_NONE) continue;
        g0 = hits ? std::min(g0, z) : z;
        g1 = hits ? std::max(g1, z) : z;
        hits++;
    }
    int cls = class_of(m);
    fprintf(f,
            "LSAOBJ %-9s %-30s tris %5d dist %6.1f  xy[%9.2f %9.2f %9.2f %9.2f] z[%8.2f %8.2f]  ground %d/5 [%8.2f "
            "%8.2f]  base-vs-ground %+8.2f  tex %s  %s\n",
            kz_scen_class_name((scen_class)cls), m->object_name[0] ? m->object_name : "-", (int)(m->index_count / 3),
            dist, e->box[0], e->box[1], e->box[2], e->box[3], e->zmin, e->zmax, hits, g0, g1,
            hits ? e->zmin - g0 : 0.0f, textured ? "ok" : "missing", k_outcomes[outcome]);
    if (!textured)
        fprintf(f, "LSAKEY %-30s texkey %08x cat %d verts %d tris %d\n", m->object_name[0] ? m->object_name : "-",
                (unsigned)m->texture_key, (int)m->category, (int)m->vertex_count, (int)(m->index_count / 3));
}

// Narrows in steps from cheap to exact: the box first, then the nearest triangle. A mesh whose box
// reaches into the radius but whose triangles do not is left out. Without a scene the result is
// all zero but for the radius.
void lsa_census(const lsa_input* in, float r, lsa_result* out, FILE* f) {
    *out = lsa_result{};
    out->radius = r;
    const scene* sc = in->sc;
    if (!sc) return;
    // Shared by all classes, so a batch with meshes of two classes is counted once, under the
    // class met first.
    std::set<int32_t> batches_seen;
    std::set<std::string> names[LSA_CLASSES];
    const float* car = in->car;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        // The world's boxes spare the vertex pass of the far meshes.
        if (in->mesh_bounds && box_distance(in->mesh_bounds + 4 * (size_t)i, car[0], car[1]) > r) continue;
        mesh_extent e;
        extent_of(m, &e);
        // The table's box replaces the measured one, while zmin and zmax still come from the
        // vertices.
        if (in->mesh_bounds) memcpy(e.box, in->mesh_bounds + 4 * (size_t)i, sizeof e.box);
        if (m->vertex_count <= 0 || box_distance(e.box, car[0], car[1]) > r) continue;
        float dist = nearest_triangle(m, car[0], car[1]);
        if (dist < 0.0f || dist > r) continue;
        int cls = class_of(m);
        out->meshes[cls]++;
        out->population++;
        names[cls].insert(m->object_name);
        int32_t b = in->batch_of_mesh ? in->batch_of_mesh[i] : -1;
        // Stays null for a mesh without a batch, an index outside the batches or a missing table;
        // these all end as no-batch.
        const world_batch* batch = b >= 0 && b < in->batch_count && in->batches ? &in->batches[b] : nullptr;
        if (batch && batches_seen.insert(b).second) out->batches[cls]++;
        bool road = m->category == MESH_ROAD;
        // A known, nonzero key is not enough: if the mesh has a batch, that batch must hold its
        // texture too.
        bool textured = m->texture_known && m->texture_key != 0 &&
                        !(batch && (batch->texture_missing || !batch->texture));
        int outcome;
        // The first rule that holds decides, so an untextured mesh beyond the cutoff counts as
        // no-texture and not as far-cull. Road skips the texture and layer rules. The cutoff is
        // measured to the batch's box, not to the mesh.
        if (!batch) outcome = LSA_NO_BATCH;
        else if (!textured && !road) outcome = LSA_NO_TEXTURE;
        else if (!road && e.zmax < car[2] - k_below_layer) outcome = LSA_BELOW_LAYER;
        else if (batch_distance(batch, car) > in->cutoff) outcome = LSA_FAR_CULL;
        else outcome = LSA_DRAWN;
        out->outcome[cls][outcome]++;
        out->accounted++;
        // Drawn road is the expected case and is not listed.
        if (in->objects && f && !(road && outcome == LSA_DRAWN)) object_lines(f, in, m, &e, dist, textured, outcome);
    }
    // Three meshes that share a name make one object, and so do all unnamed meshes of a class.
    for (int c = 0; c < LSA_CLASSES; c++) out->objects[c] = (int64_t)names[c].size();
}

void pose_support_print(FILE* f, int32_t kind, const ground_hit* hit, const char* name) {
    const char* cat = kind == WSURF_ROAD ? "ROAD" : kind == WSURF_TERRAIN ? "TERRAIN" : "NONE";
    fprintf(f, "POSE support cat=%s mesh=%d tri=%d z=%.3f name=%s\n", cat, (int)hit->mesh, (int)hit->tri, hit->z,
            name && name[0] ? name : "-");
    if (kind != WSURF_ROAD) fprintf(f, "POSE INVALID: support is not real ROAD\n");
}

void lsa_print(FILE* f, const lsa_result* r, const char* pose_name) {
    fprintf(f, "LSA r=%.0f m  pose %s\n", r->radius, pose_name);
    fprintf(f, "LSA %-9s %6s %6s %6s | %6s %6s %6s %6s %6s\n", "class", "objs", "meshes", "batch", "drawn", "farcul",
            "nobatc", "notex", "below");
    for (int c = 0; c < LSA_CLASSES; c++) {
        // Classes without meshes get no row, but the total below is over all classes.
        if (!r->meshes[c]) continue;
        const int64_t* o = r->outcome[c];
        fprintf(f, "LSA %-9s %6ld %6ld %6ld | %6ld %6ld %6ld %6ld %6ld\n", kz_scen_class_name((scen_class)c),
                (long)r->objects[c], (long)r->meshes[c], (long)r->batches[c], (long)o[LSA_DRAWN],
                (long)o[LSA_FAR_CULL], (long)o[LSA_NO_BATCH], (long)o[LSA_NO_TEXTURE], (long)o[LSA_BELOW_LAYER]);
    }
    fprintf(f, "LSA TOTAL population %ld accounted %ld %s\n", (long)r->population, (long)r->accounted,
            r->population == r->accounted ? "(closed)" : "(open)");
}

// ---------------------------------------------------------------------------
// The run

void pose_run_start(main_run* run) {
    (void)run;
    g_pose = pose_state{};
}

void pose_pin(main_run* run) {
    // The same two clocks, the step tick and SDL's milliseconds, are read again in counts to work
    // out the time per frame.
    script_pose_pin_step(&g_pose.pin, run->loop.player_position, g_audit.step_tick, SDL_GetTicks());
}

int pose_camera_yaw(const main_run* run, float heading, float* yaw) {
    // When this returns 0, yaw is left untouched and the caller keeps its own.
    if (!run->opt.pose_shot || !g_pose.yaw_set) return 0;
    *yaw = heading + g_pose.yaw_offset;
    return 1;
}

static const char* pose_word(int32_t kind) {
    switch (kind) {
        case 1: return "city";
        case 2: return "structures";
        case 3: return "repaired";
        case 4: return "seed";
        default: return "start";
    }
}

static void counts(main_run* run) {
    static const char* const tiers[] = {"baseline (700 m, no vista)", "ordinary (fog-derived, no vista)",
                                        "full (fog-derived + vista) EXPERIMENTAL"};
    const draw_stats* d = &run->draw;
    // A tier outside 0 to 2 is shown as ordinary, which also keeps the index inside tiers.
    int tier = run->opt.tier >= 0 && run->opt.tier <= 2 ? run->opt.tier : 1;
    int32_t calls = g_dbg.draw_calls;
    printf("TIER %s  cutoff %.1f m  far %.1f m\n", tiers[tier], d->cutoff, d->far_distance);
    printf("COUNT sky      draws %4d\n", d->sky_draws);
    printf("COUNT lights   sources %4d  draws %4d\n", d->light_sources, d->light_draws);
    printf("COUNT vista    meshes %5d/%-5d batches %4d/%-4d draws %4d (skipped %d meshes in %d batches)\n",
           d->vista_meshes_drawn, d->vista_meshes_total, d->vista_batches_drawn, d->vista_batches_total, d->vista_draws,
           d->vista_skipped_meshes, d->vista_skipped_batches);
    printf("COUNT vista    of the skipped, %d were buried more than %.0f m below the player's ground\n",
           d->vista_below_car, k_buried);
    printf("COUNT vista    nearest DRAWN surface %.1f m, nearest REJECTED surface %.1f m (cutoff %.1f m)\n",
           d->vista_nearest_drawn, d->vista_nearest_rejected, d->cutoff);
    printf("COUNT ordinary meshes %5d/%-5d batches %4d/%-4d draws %4d\n", d->ordinary_meshes_drawn,
           d->ordinary_meshes_total, d->ordinary_batches_drawn, d->ordinary_batches_total, d->ordinary_draws);
    // What is left of all draw calls once the four counted groups are taken off.
    int others = calls - d->sky_draws - d->vista_draws - d->light_draws - d->ordinary_draws;
    printf("COUNT car/glow/HUD draws %4d\n", others);
    // The average since the pin: 600 ms over 30 ticks prints 20.00. Without a tick in between it
    // prints 0 instead of dividing by zero.
    int64_t frames = (int64_t)g_audit.step_tick - g_pose.pin.frame;
    double ms = frames > 0 ? (double)(SDL_GetTicks() - g_pose.pin.ms) / (double)frames : 0.0;
    printf("COUNT total    draws %4d   frame %.2f ms (wall clock, vsync-bound; see --shot for render cost)\n", calls,
           ms);
}

static void report(main_run* run, int32_t n) {
    const loop_state* L = &run->loop;
    const float* p = L->player_position;
    const scene* sc = &g_world.neighborhood.scene;
    printf("POSE track=%s %s\n", run->opt.track, run->opt.circuit_given ? "circuit" : "event");
    printf("POSE car   (%.3f, %.3f, %.3f)  heading %+.4f  frozen %ld frames after start\n", p[0], p[1], p[2],
           L->player_heading, (long)n);
    // The -1 values stand for no hit, and the name lookup below checks the mesh index before it
    // touches the scene.
    ground_hit hit = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 1.0f}};
    wsurf_kind kind = world_ground_hit(sc, p[0], p[1], p[2] + 1.0f, &hit);
    const char* name = hit.mesh >= 0 && hit.mesh < sc->count ? sc->items[hit.mesh].object_name : nullptr;
    pose_support_print(stdout, kind, &hit, name);
    counts(run);
    if (!run->opt.local_scene_audit) return;
    lsa_input in = {};
    in.sc = sc;
    in.mesh_bounds = g_world.neighborhood.mesh_bounds;
    in.batch_of_mesh = run->batches.batch_of_mesh;
    in.batches = run->batches.world;
    in.batch_count = run->batches.world_count;
    in.cutoff = run->draw.cutoff;
    memcpy(in.car, p, sizeof in.car);
    // From level 2 on the objects are listed for each radius, so one within 150 m appears in both
    // listings.
    in.objects = run->opt.local_scene_audit >= 2;
    const float radii[2] = {150.0f, 300.0f};
    for (float r : radii) {
        lsa_result res;
        lsa_census(&in, r, &res, stdout);
        lsa_print(stdout, &res, pose_word(run->opt.pose_kind));
    }
}

int pose_frame_end(main_run* run) {
    const audit_state* A = &g_audit;
    loop_state* L = &run->loop;
    int32_t n = A->step_tick - A->start_tick;
    if (n > 5) {
        // Set at the end of the frame, so it takes effect on the next one: 90 degrees is stored at
        // n = 10 and the picture follows at n = 13.
        g_pose.yaw_set = 1;
        g_pose.yaw_offset = (float)pose_yaw_degrees(n - 6) * k_pi / 180.0f;
    }
    if (pose_capture_due(n)) {
        // Runs with the first capture, when the car has been held for some ticks and the draw
        // counts are those of a frame at the first heading.
        if (!g_pose.report_done) {
            g_pose.report_done = 1;
            report(run, n);
        }
        int32_t deg = pose_yaw_degrees(n - 6);
        const float* e = L->camera_pose.eye;
        const float* t = L->camera_pose.target;
        printf("POSE yaw %3d cam (%.3f, %.3f, %.3f) look (%.3f, %.3f, %.3f)\n", (int)deg, e[0], e[1], e[2], t[0], t[1],
               t[2]);
        char path[1100];
        snprintf(path, sizeof path, "%s_yaw%d.png", run->opt.pose_shot, (int)deg);
        if (capture_frame_png(path, L->frame_width, L->frame_height)) {
            printf("POSE frame written: %s\n", path);
        } else {
            // A failed picture marks the run as failed but does not stop it; the other headings
            // are still taken.
            g_pose.failed = 1;
            run->status = 1;
        }
    }
    // Comes after the capture, so the last picture, due at n = 21, is written before the loop is
    // told to stop.
    if (n >= 21) {
        L->running = 0;
        return 1;
    }
    return 0;
}
