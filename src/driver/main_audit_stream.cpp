/*
 * Runs two optional audits of the streamed world, one step per frame, and ends the run with a pass
 * or fail status. The route audit teleports the player before the streaming works and checks the
 * activated generation after it. The drive audit steers a scripted car, records a swap when the
 * streaming reports one and plans the next leg from there, then measures a control run for
 * comparison. Both draw their targets from the same list of visited cells. Start-up has to come
 * first because it clears the shared state, and the frame end advances the step and frame
 * counters, so the earlier hooks of a frame still see that frame's number.
 */
#include "driver/main_audit_stream.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/kz_texture.h"
#include "driver/main_capture.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "driver/main_stream_state.h"
#include "physics/drivetrain.h"
#include "world/world.h"
#include "world/world_object.h"
#include "world/world_resident.h"

// The hold is set up at the end of step 7, after that step's own picture, so step 8 passes as a
// whole frame before step 9 captures the held view.
enum { ROUTE_FIRST_SWAP = 2, ROUTE_SECOND_SWAP = 6, ROUTE_HOLD_STEP = 7, ROUTE_HOLD_CAPTURE = 9, PATH_MAX_LEN = 1024 };
static const float k_hold_box = 45.0f;  // metres around the hold point

// ---- pure pieces -----------------------------------------------------------------------

const char* astream_route_capture(int32_t step, int32_t hold) {
    switch (step) {
        case 0: return "before";
        case ROUTE_FIRST_SWAP: return "swap1";
        case ROUTE_FIRST_SWAP + 1: return "after1";
        case ROUTE_SECOND_SWAP: return "swap2";
        case ROUTE_SECOND_SWAP + 1: return "after2";
        case ROUTE_HOLD_CAPTURE: return hold ? "hold" : nullptr;
        default: return nullptr;
    }
}

int32_t astream_route_last_step(int32_t hold) { return hold ? ROUTE_HOLD_CAPTURE : ROUTE_SECOND_SWAP + 1; }

// A swap that kept the old generation sets no failure flag, so the count of two is what catches
// it.
int astream_route_pass(const astream_route* r) { return !r->failed && r->accepted == 2; }

int32_t astream_invalid_batches(const int32_t* batch_of_mesh, int32_t meshes, int32_t batches) {
    // A missing map counts as no bad entries, not as an error.
    if (!batch_of_mesh) return 0;
    int32_t bad = 0;
    // Each comparison adds 0 or 1. The value -1 is accepted as "no batch": with 10 batches, -1 and
    // 9 pass while -2 and 10 are counted.
    for (int32_t i = 0; i < meshes; i++) bad += batch_of_mesh[i] < -1 || batch_of_mesh[i] >= batches;
    return bad;
}

int32_t astream_invalid_sources(const int32_t* wall_meshes, int32_t walls, int32_t meshes) {
    if (!wall_meshes) return 0;
    int32_t bad = 0;
    // Unlike the batch map, -1 is bad here, since an obstacle must name a mesh that exists.
    for (int32_t i = 0; i < walls; i++) bad += wall_meshes[i] < 0 || wall_meshes[i] >= meshes;
    return bad;
}

int astream_drive_record(astream_drive* d, const astream_swap* s, FILE* out) {
    if (d->swap_count >= ASTREAM_SWAPS) return 0;  // later swaps are neither counted nor recorded
    // The count goes up before the print, so the printed swap number starts at 1 and agrees with
    // the capture names and the tables.
    d->swaps[d->swap_count++] = *s;
    std::fprintf(out,
                 "RDA SWAP %d: frame=%ld peak-step=%u ms total-work=%u ms [neigh=%u valid=%u tex=%u batch=%u coll=%u "
                 "act=%u] old=(%.0f,%.0f) new=(%.0f,%.0f) gen=%lu player=(%.3f,%.3f,%.3f) speed=%.1f km/h "
                 "grounded=%d contact=0x%x meshes=%d batches=%d textures=%d obstacles=%d inv_batch=%d inv_src=%d\n",
                 d->swap_count, (long)s->frame, s->peak_ms, s->total_ms, s->neigh_ms, s->valid_ms, s->tex_ms,
                 s->batch_ms, s->coll_ms, s->act_ms, s->old_centre[0], s->old_centre[1], s->new_centre[0],
                 s->new_centre[1], (unsigned long)s->generation, s->player[0], s->player[1], s->player[2],
                 s->speed_kmh, s->grounded, s->contact, s->meshes, s->batches, s->textures, s->obstacles,
                 s->inv_batch, s->inv_src);
    return 1;
}

// A NaN in v compares false and leaves the maximum as it was.
static float raise(float most, float v) { return v > most ? v : most; }

void astream_drive_continuity(astream_drive* d, const float pos[3], const float cam[3], uint32_t ms) {
    // Cleared first so that a call without an earlier sample reports no motion;
    // astream_drive_phase reads these three values later in the same frame.
    d->frame_pos = d->frame_z = 0.0f;
    d->frame_ms = 0;
    if (d->have_last) {
        float dx = pos[0] - d->last_pos[0], dy = pos[1] - d->last_pos[1], dz = pos[2] - d->last_pos[2];
        d->frame_pos = std::sqrt(dx * dx + dy * dy + dz * dz);
        d->frame_z = std::fabs(dz);
        // Unsigned subtraction gives the right span even when the millisecond counter wraps
        // between two frames.
        d->frame_ms = ms - d->last_ms;
        d->max_pos = raise(d->max_pos, d->frame_pos);
        d->max_z = raise(d->max_z, d->frame_z);
        // The sample before frame 0 comes from start-up, so the camera's move from there to its
        // first frame is kept out of the maximum. Position and height do count from frame 0.
        if (d->frame >= 1) {
            float cx = cam[0] - d->last_cam[0], cy = cam[1] - d->last_cam[1], cz = cam[2] - d->last_cam[2];
            d->max_cam = raise(d->max_cam, std::sqrt(cx * cx + cy * cy + cz * cz));
        }
    }
    std::memcpy(d->last_pos, pos, sizeof d->last_pos);
    std::memcpy(d->last_cam, cam, sizeof d->last_cam);
    d->last_ms = ms;
    d->have_last = 1;
}

int32_t astream_drive_captures(const astream_drive* d, char* paths, int32_t size, int32_t max) {
    int32_t n = 0;
    for (int32_t i = 0; i < d->swap_count && n < max; i++) {
        // A swap recorded in frame 120 yields "at" at the end of frame 120 and "after" at the end
        // of 121. This needs the captures to run before astream_drive_phase advances the counter.
        const char* when = d->swaps[i].frame == d->frame       ? "at"
                           : d->swaps[i].frame + 1 == d->frame ? "after"
                                                               : nullptr;
        // The buffer is one flat block of max slots of size bytes, and n moves to the next slot.
        // Swaps in neighbouring frames can fill two slots in one call: "after" for the first and
        // "at" for the second.
        if (when) std::snprintf(paths + (size_t)n++ * size, size, "%s_swap%d_%s.png", d->prefix, i + 1, when);
    }
    return n;
}

static void begin_control(astream_drive* d) {
    d->script.drive_phase = 0;
    d->script.control_run = 1;
    d->control_start = d->frame;
    // The control run lasts as many frames as the drive did, so their maxima cover equal spans:
    // starting at frame 900, it ends at 1800.
    d->control_end = 2 * d->frame;
}

int astream_drive_phase(astream_drive* d, FILE* out, FILE* err) {
    script_resident* s = &d->script;
    // The control maxima grow only when the control run was already on at entry, so the motion of
    // the frame that starts it is left out.
    if (s->control_run) {
        d->control_pos = raise(d->control_pos, d->frame_pos);
        d->control_z = raise(d->control_z, d->frame_z);
        if (d->frame_ms > d->control_ms) d->control_ms = d->frame_ms;
    } else if (s->drive_phase || d->swap_count < 2) {
        if (d->frame > ASTREAM_TIMEOUT && d->swap_count < 2) {
            std::fprintf(err, "RDA: timeout after %ld frames with only %d swaps\n", (long)d->frame, d->swap_count);
            d->failed = 1;
        } else if (d->frame > ASTREAM_TIMEOUT) {
            std::fprintf(out, "RDA: timeout -> control run at frame %ld\n", (long)d->frame);
            begin_control(d);
        }
    } else {
        std::fprintf(out, "RDA: entering control run at frame %ld (drive phase had %ld frames)\n", (long)d->frame,
                     (long)d->frame);
        begin_control(d);
    }
    // A failure set elsewhere, such as at start-up or by a capture, also ends the audit here. The
    // counter stays put on this last frame, so a control run from 900 to 1800 is reported as 900
    // frames.
    if (d->failed || (s->control_run && d->frame >= d->control_end)) return 1;
    d->frame++;
    return 0;
}

const char* astream_root_cause(const astream_swap* swaps, int32_t count, float max_pos, float max_z) {
    // The tests run from the most basic cause to the least, and the first match wins. One swap or
    // none hides whatever the later tests would have found.
    if (count <= 1) return "(a) route/controller failed to cross trigger";
    for (int32_t i = 0; i < count; i++)
        if (swaps[i].inv_batch != 0 || swaps[i].inv_src != 0) return "(b) candidate build failure";
    // Both limits are distances per frame and are exclusive: a largest move of exactly 5.0 m does
    // not count as a jump.
    if (max_pos > 5.0f || max_z > 3.0f) return "(c) state jumps";
    // This is what remains when nothing else matched, so it is also printed for a run that passed.
    return "(d) synchronous-loading latency";
}

static void print_table(const astream_drive* d, FILE* out) {
    std::fprintf(out, "\nBOUNDARY TABLE:\n");
    std::fprintf(out, "%-6s %-8s %-14s %-14s %-6s %-30s %-10s %-6s %-5s %-6s %-6s %-6s %-6s %-6s %-6s\n", "SWAP",
                 "FRAME", "OLD_CENTER", "NEW_CENTER", "GEN", "PLAYER_POS", "SPEED", "GRND", "CONT", "MESH", "BATCH",
                 "TEX", "OBST", "IBAT", "ISRC");
    for (int32_t i = 0; i < d->swap_count; i++) {
        const astream_swap* s = &d->swaps[i];
        std::fprintf(out,
                     "%-6d %-8ld (%.0f,%.0f)     (%.0f,%.0f)     %-6lu (%.1f,%.1f,%.1f)       %-10.1f %-6d 0x%-3x %-6d "
                     "%-6d %-6d %-6d %-6d %-6d\n",
                     i + 1, (long)s->frame, s->old_centre[0], s->old_centre[1], s->new_centre[0], s->new_centre[1],
                     (unsigned long)s->generation, s->player[0], s->player[1], s->player[2], s->speed_kmh, s->grounded,
                     s->contact, s->meshes, s->batches, s->textures, s->obstacles, s->inv_batch, s->inv_src);
    }
}

static void print_stalls(const astream_drive* d, FILE* out) {
    std::fprintf(out, "\nSTALL BREAKDOWN:\n");
    for (int32_t i = 0; i < d->swap_count; i++) {
        const astream_swap* s = &d->swaps[i];
        std::fprintf(out,
                     "  swap %d: peak-step=%u ms total-work=%u ms cpu-background=%u cpu-blocking=%u validate=%u "
                     "textures=%u batches=%u collision=%u activate=%u\n",
                     i + 1, s->peak_ms, s->total_ms, s->cpu_background, s->cpu_blocking, s->valid_ms, s->tex_ms,
                     s->batch_ms, s->coll_ms, s->act_ms);
    }
}

void astream_drive_summary(astream_drive* d, const char* track, FILE* out) {
    // These are maxima of the whole run, so every record gets the same three values; they do not
    // tell which swap caused them.
    for (int32_t i = 0; i < d->swap_count; i++) {
        d->swaps[i].max_pos = d->max_pos;
        d->swaps[i].max_z = d->max_z;
        d->swaps[i].max_cam = d->max_cam;
    }
    std::fprintf(out, "\n=== RDA SUMMARY ===\n");
    std::fprintf(out, "MILESTONE: 151\n");
    std::fprintf(out, "RESULT: %s\n", d->failed ? "FAIL" : "PASS");
    std::fprintf(out, "TRACK: %s\n", track);
    // The seconds are worked out from the frame count at 60 frames per second, not measured: 1800
    // frames print as 30.0 s.
    std::fprintf(out, "REAL-DRIVE ROUTE: %d swaps in %ld frames (%.1f s)\n", d->swap_count, (long)d->frame,
                 (double)d->frame / 60.0);
    print_table(d, out);
    print_stalls(d, out);
    std::fprintf(out, "\nSTATE CONTINUITY:\n");
    std::fprintf(out, "  max single-frame pos delta: %.4f m\n", d->max_pos);
    std::fprintf(out, "  max single-frame Z delta:   %.4f m\n", d->max_z);
    std::fprintf(out, "  max single-frame cam delta: %.4f m\n", d->max_cam);
    // The control maxima are kept apart, while the continuity figures above go on growing during
    // the control run and so include it.
    if (d->script.control_run) {
        std::fprintf(out, "\nCONTROL RUN (same cell, %ld frames):\n", (long)(d->frame - d->control_start));
        std::fprintf(out, "  max pos delta: %.4f m\n", d->control_pos);
        std::fprintf(out, "  max Z delta:   %.4f m\n", d->control_z);
        std::fprintf(out, "  longest frame: %u ms\n", d->control_ms);
    }
    std::fprintf(out, "\nROOT CAUSE: %s\n", astream_root_cause(d->swaps, d->swap_count, d->max_pos, d->max_z));
    std::fprintf(out, "=== END RDA ===\n");
}

// ---- the run: shared pieces ----------------------------------------------------------------

namespace {

void visit(astream_state* a, float x, float y) {
    // A full list drops further cells without notice, and a dropped cell is not excluded from
    // later searches.
    if (a->visited_count >= ASTREAM_VISITED) return;
    // Centres lie as flat x, y pairs: entry 3 occupies indices 6 and 7.
    a->visited[2 * a->visited_count] = x;
    a->visited[2 * a->visited_count + 1] = y;
    a->visited_count++;
}

// A supported point in a cell not yet visited, near the player.
int next_cell(const main_run* run, float point[3], float cell[2]) {
    const stream_state* S = &run->stream;
    // Points at the live player position, so the search starts from wherever the player is at the
    // call.
    const float* p = run->loop.player_position;
    return world_resident_route_point(&S->request.policy, S->current, &g_world.city, p[0], p[1], p[2],
                                      run->astream.visited, run->astream.visited_count, point, cell);
}

// The player put down at rest; the ride starts again on the new ground like
// after the driver's other teleports.
void put_player(main_run* run, const float pos[3], float heading) {
    loop_state* L = &run->loop;
    std::memcpy(L->player_position, pos, sizeof L->player_position);
    L->player_velocity[0] = L->player_velocity[1] = 0.0f;
    L->player_speed = 0.0f;
    L->player_heading = heading;
    // The reset takes the velocity and heading from the loop state, so both must be set before
    // this call.
    stage1_drive_reset(&g_stage1, L->player_velocity, L->player_heading);
    g_ride_ready = 0;
}

// Writes the frame; 1 when written (the capture printed its error line
// otherwise).
int capture(const main_run* run, const char* path) {
    return capture_frame_png(path, run->loop.frame_width, run->loop.frame_height);
}

int32_t source_fail(const main_run* run) {
    const world_resident* g = run->stream.current;
    int32_t meshes = g_world.neighborhood.scene.count, prepared = g->resources.prepared_mesh_count;
    // With 100 scene meshes and 80 prepared, indices 80 to 99 are not looked up, as reading them
    // would run past the map.
    int32_t n = prepared < meshes ? prepared : meshes;  // the map covers the prepared meshes
    return astream_invalid_batches(g->resources.batch_of_mesh, n, g->resources.world_batch_count);
}

int32_t wall_fail(const main_run* run) {
    return astream_invalid_sources(run->wall_meshes, run->wall_count, g_world.neighborhood.scene.count);
}

// Aims the drive at the point of the next cell and routes there from the
// player.
void plan_route(main_run* run, const float target[3], const float cell[2]) {
    astream_drive* d = &run->astream.drive;
    script_resident* s = &d->script;
    // Two targets are kept: the supported point, where the route leads, and the cell's centre,
    // which goes to the script.
    std::memcpy(d->target, target, sizeof d->target);
    s->target[0] = cell[0];
    s->target[1] = cell[1];
    const float* p = run->loop.player_position;
    int32_t from = world_nav_nearest(&g_world, p[0], p[1]);
    int32_t to = world_nav_nearest(&g_world, target[0], target[1]);
    // If either end has no nearby node, or no route is found, the route is left empty instead of
    // keeping nodes of the previous leg.
    int32_t n = from >= 0 && to >= 0 ? world_route(&g_world, from, to, s->route, SCRIPT_ROUTE_MAX, nullptr) : 0;
    s->route_count = n > 0 ? n : 0;
    // Following restarts at the first node; an index left from a longer old route could lie past
    // the new count.
    s->index = 0;
}

}  // namespace

// ---- start-up --------------------------------------------------------------------------------

static void drive_startup(main_run* run) {
    astream_drive* d = &run->astream.drive;
    const float* p = run->loop.player_position;
    float point[3], cell[2];
    if (!next_cell(run, point, cell)) {
        std::fprintf(stderr, "RDA: no unvisited cell reachable from spawn\n");
        // The loop still starts; the first frame end sees the flag, prints the summary and stops
        // the run with status 1.
        d->failed = 1;
        d->script.drive_phase = 0;
        return;
    }
    plan_route(run, point, cell);
    std::printf("RDA route: spawn=(%.3f,%.3f,%.3f) -> target=(%.3f,%.3f,%.3f) cell=(%.0f,%.0f) route=%d nodes\n", p[0],
                p[1], p[2], point[0], point[1], point[2], cell[0], cell[1], d->script.route_count);
    d->script.drive_phase = 1;
}

int audit_stream_startup(main_run* run) {
    const run_settings* o = &run->opt;
    astream_state* a = &run->astream;
    *a = astream_state{};
    // The state was cleared before this test, so without an audit the frame hooks find both
    // switched off and return early.
    if (!o->resident_route_audit && !o->resident_drive_audit) return MAIN_NEXT;
    if (!run->stream.current) return MAIN_NEXT;  // the options keep these audits to the open world
    world_set_mode(&g_world, 0, -1);
    g_dbg.traffic_wanted = 0;
    // The starting cell has to be listed before the drive plans its first route, or the search
    // could offer the cell the player is already in.
    visit(a, run->stream.current->centre_x, run->stream.current->centre_y);
    if (o->resident_route_audit) {
        astream_route* r = &a->route;
        r->on = 1;
        // Only the pointer is kept, so the option text must stay alive until the last capture.
        r->prefix = o->resident_route_audit;
        r->hold = o->route_hold_given;
        std::memcpy(r->hold_at, o->route_hold, sizeof r->hold_at);
    }
    if (o->resident_drive_audit) {
        astream_drive* d = &a->drive;
        d->on = 1;
        d->prefix = o->resident_drive_audit;
        drive_startup(run);
        // Takes the first sample here so that the end of frame 0 already has something to measure
        // against.
        astream_drive_continuity(d, run->loop.player_position, run->loop.camera_pose.eye, SDL_GetTicks());
    }
    return MAIN_NEXT;
}

// ---- route audit ---------------------------------------------------------------------------

void audit_stream_before(main_run* run) {
    astream_route* r = &run->astream.route;
    if (!r->on || !run->stream.current) return;
    // Cleared every frame, so audit_stream_after checks a generation only if the player was moved
    // in this same frame.
    r->requested = 0;
    // Remembered so that audit_stream_after can tell a real activation from a build that left the
    // old generation in place.
    r->gen_before = run->stream.current->generation;
    if (r->step != ROUTE_FIRST_SWAP && r->step != ROUTE_SECOND_SWAP) return;
    float point[3], cell[2];
    if (!next_cell(run, point, cell)) {
        std::fprintf(stderr, "resident route: no supported unvisited cell from generation %lu\n",
                     (unsigned long)r->gen_before);
        r->failed = 1;
        return;
    }
    const float* p = run->loop.player_position;
    // The heading points from the old place to the new one. p refers to the live position, so the
    // angle must be computed before put_player overwrites it, as it is here as an argument.
    put_player(run, point, std::atan2(point[1] - p[1], point[0] - p[0]));
    r->requested = 1;
    r->centre[0] = cell[0];
    r->centre[1] = cell[1];
    std::printf("resident route step=%d player=(%.3f,%.3f,%.3f) target=(%.0f,%.0f)\n", r->accepted + 1, point[0],
                point[1], point[2], cell[0], cell[1]);
}

void audit_stream_after(main_run* run) {
    astream_route* r = &run->astream.route;
    if (!r->on || !r->requested) return;
    r->requested = 0;
    const world_resident* g = run->stream.current;
    // Nothing is accepted then, so the final count falls short of two and the summary reports
    // FAIL.
    if (g->generation == r->gen_before) return;  // a failed build kept the old generation
    const float* p = run->loop.player_position;
    ground_hit hit;
    wsurf_kind kind = world_ground_hit(&g_world.neighborhood.scene, p[0], p[1], p[2], &hit);
    int32_t fails = source_fail(run) + wall_fail(run);
    // Centres are compared exactly: the active cell must carry the same coordinates the search
    // returned. Ground under the player is required too, otherwise the teleport would have left
    // the car without support.
    if (g->centre_x != r->centre[0] || g->centre_y != r->centre[1] || kind == WSURF_NONE || fails != 0) {
        std::fprintf(stderr, "resident route: activation validation failed center=(%.0f,%.0f) support=%d source-fail=%d\n",
                     g->centre_x, g->centre_y, (int)kind, fails);
        r->failed = 1;
        return;
    }
    r->accepted++;
    // Listed only once validated, so the second teleport looks for a cell other than this one.
    visit(&run->astream, g->centre_x, g->centre_y);
    // The closing source-fail=0 is fixed text, because any other count has already returned above.
    std::printf("resident route accepted step=%d gen=%lu center=(%.0f,%.0f) meshes=%d batches=%d textures=%d "
                "obstacles=%d support=%s z=%.3f source-fail=0\n",
                r->accepted, (unsigned long)g->generation, g->centre_x, g->centre_y, g_world.neighborhood.scene.count,
                g->resources.world_batch_count, g->resources.texture_count, run->wall_count,
                kind == WSURF_ROAD ? "ROAD" : "TERRAIN", hit.z);
}

static const char* mode_name(int32_t mode) {
    switch (mode) {
        case KZ_DRAW_OPAQUE: return "OPAQUE";
        case KZ_DRAW_CUTOUT: return "CUTOUT";
        case KZ_DRAW_BLEND: return "BLEND";
        case KZ_DRAW_ADD: return "ADD";
        default: return "?";
    }
}

// How often the instance world placed this model mesh among the residents:
// the distinct placements holding a mesh of the same names.
static int32_t placements(const scene* sc, const scene_mesh* m) {
    if (!m->placed) return 0;
    std::vector<uint64_t> keys;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* o = &sc->items[i];
        // The compare is bounded by the array size because a name may fill its array with no
        // terminator.
        if (o->placed && std::strncmp(o->model_name, m->model_name, sizeof o->model_name) == 0 &&
            std::strncmp(o->object_name, m->object_name, sizeof o->object_name) == 0)
            keys.push_back(o->instance_key);
    }
    std::sort(keys.begin(), keys.end());
    // One placement can hold several meshes of the same names, which repeat its key. Sorting
    // brings equal keys together for unique: 7, 3, 7 becomes 3, 7, 7 and counts as 2.
    return (int32_t)(std::unique(keys.begin(), keys.end()) - keys.begin());
}

static void mesh_line(const main_run* run, int32_t i) {
    const neighborhood* nb = &g_world.neighborhood;
    const scene_mesh* m = &nb->scene.items[i];
    const resident_resources* rs = &run->stream.current->resources;
    // Four floats per mesh: lowest x, lowest y, highest x, highest y. The caller must have checked
    // that the bounds exist.
    const float* b = &nb->mesh_bounds[4 * (int64_t)i];
    float z0 = 0.0f, z1 = 0.0f;
    for (int32_t v = 0; v < m->vertex_count; v++) {
        // Vertices are five floats apart with the height third. The first vertex seeds both
        // limits, so a mesh without vertices prints 0.00 for both.
        float z = m->vertices[5 * (int64_t)v + 2];
        if (v == 0 || z < z0) z0 = z;
        if (v == 0 || z > z1) z1 = z;
    }
    // Meshes past the prepared count have no entry in the class and batch tables; they are printed
    // as OPAQUE with batch -1.
    bool entry = rs->mesh_draw_class && i < rs->prepared_mesh_count;
    int32_t batch = rs->batch_of_mesh && i < rs->prepared_mesh_count ? rs->batch_of_mesh[i] : -1;
    // One byte longer than the source and zero-filled, so a name that uses its whole array still
    // ends in a terminator.
    char name[sizeof m->object_name + 1] = {}, aname[sizeof m->model_name + 1] = {};
    std::memcpy(name, m->object_name, sizeof m->object_name);
    std::memcpy(aname, m->model_name, sizeof m->model_name);
    std::printf("  mesh[%5d] %-27s aname=%-27s cat=%d scen=%-8s texkey=%08x exact=%d mode=%-6s batch=%d tris=%d "
                "xy=[%.1f..%.1f][%.1f..%.1f] z=[%.2f..%.2f] inst=%d\n",
                i, name[0] ? name : "(unnamed)", aname[0] ? aname : "-", (int)m->category,
                kz_scen_class_name(m->scene_class), m->texture_key, (int)m->texture_known,
                entry ? mode_name(rs->mesh_draw_class[i]) : "OPAQUE", batch, m->index_count / 3, b[0], b[2], b[1],
                b[3], z0, z1, placements(&nb->scene, m));
}

static void hold(main_run* run) {
    astream_route* r = &run->astream.route;
    const float* p = run->loop.player_position;
    float at[3] = {r->hold_at[0], r->hold_at[1], p[2]};
    ground_hit hit;
    // Without ground at the hold point the player's present height is kept.
    if (world_ground_hit(&g_world.neighborhood.scene, at[0], at[1], p[2], &hit) != WSURF_NONE) at[2] = hit.z;
    // The third hold value is a heading in degrees: 90 becomes about 1.571 radians.
    put_player(run, at, r->hold_at[2] * 3.1415927f / 180.0f);
    const world_resident* g = run->stream.current;
    std::printf("resident route hold pos=(%.3f,%.3f,%.3f) center=(%.0f,%.0f)\n", at[0], at[1], at[2], g->centre_x,
                g->centre_y);
    float x0 = at[0] - k_hold_box, x1 = at[0] + k_hold_box, y0 = at[1] - k_hold_box, y1 = at[1] + k_hold_box;
    std::printf("M145 mesh dump near hold (box [%.0f..%.0f][%.0f..%.0f]):\n", x0, x1, y0, y1);
    const neighborhood* nb = &g_world.neighborhood;
    if (!nb->mesh_bounds) return;
    for (int32_t i = 0; i < nb->scene.count; i++) {
        const float* b = &nb->mesh_bounds[4 * (int64_t)i];
        // Two boxes overlap when neither lies wholly to one side, and touching edges count. With
        // the hold at x = 100 the box spans 55 to 145, so a mesh from 140 to 200 passes the x test
        // and one from 146 does not.
        if (b[0] <= x1 && b[2] >= x0 && b[1] <= y1 && b[3] >= y0) mesh_line(run, i);
    }
}

static void route_frame_end(main_run* run) {
    astream_route* r = &run->astream.route;
    const char* name = astream_route_capture(r->step, r->hold);
    if (name) {
        char path[PATH_MAX_LEN];
        std::snprintf(path, sizeof path, "%s_%s.png", r->prefix, name);
        // A failed capture marks the route as failed but does not cut it short; the remaining
        // steps still run and report.
        if (capture(run, path)) std::printf("resident route capture %s\n", path);
        else r->failed = 1;
    }
    // Comes after the capture, so "after2" still shows the second cell and not the hold point.
    if (r->hold && r->step == ROUTE_HOLD_STEP) hold(run);
    if (r->step < astream_route_last_step(r->hold)) {
        r->step++;
        return;
    }
    const world_resident* g = run->stream.current;
    int pass = astream_route_pass(r);
    std::printf("RESIDENT ROUTE SUMMARY track=%s swaps=%d status=%s final-gen=%lu center=(%.0f,%.0f)\n",
                run->opt.track, r->accepted, pass ? "PASS" : "FAIL", (unsigned long)g->generation, g->centre_x,
                g->centre_y);
    run->status = pass ? 0 : 1;
    run->loop.running = 0;
}

// ---- drive audit ---------------------------------------------------------------------------

void audit_stream_swap(main_run* run, const audit_stream_swap_info* in) {
    astream_drive* d = &run->astream.drive;
    if (!d->on || d->swap_count >= ASTREAM_SWAPS) return;  // a later swap plans no new route
    const world_resident* g = run->stream.current;
    const loop_state* L = &run->loop;
    astream_swap s = {};
    s.frame = d->frame;
    s.peak_ms = in->peak_ms;
    std::memcpy(s.old_centre, in->old_centre, sizeof s.old_centre);
    s.new_centre[0] = g->centre_x;
    s.new_centre[1] = g->centre_y;
    s.generation = g->generation;
    std::memcpy(s.player, L->player_position, sizeof s.player);
    // The magnitude is taken, so reversing is reported as a positive speed.
    s.speed_kmh = std::fabs(L->player_speed) * 216.0f;
    // The contact mask is read only while the ride is ready; otherwise the swap is recorded as not
    // grounded with mask 0.
    s.grounded = g_ride_ready && g_ride.contact_mask != 0;
    s.contact = g_ride_ready ? (uint32_t)g_ride.contact_mask : 0u;
    s.meshes = g_world.neighborhood.scene.count;
    s.batches = g->resources.world_batch_count;
    s.textures = g->resources.texture_count;
    s.obstacles = run->wall_count;
    // Bad indices are recorded, not treated as a failure here; astream_root_cause picks them up in
    // the summary.
    s.inv_batch = source_fail(run);
    s.inv_src = wall_fail(run);
    s.total_ms = in->total_ms;
    s.neigh_ms = in->prepare_ms;
    s.valid_ms = in->validate_ms;
    s.tex_ms = in->textures_ms;
    s.batch_ms = in->batches_ms;
    s.coll_ms = in->collision_ms;
    s.act_ms = in->activation_ms;
    s.cpu_background = in->background_ms;
    s.cpu_blocking = in->blocking_ms;
    astream_drive_record(d, &s, stdout);
    // Must precede the search below, so that the cell just entered is not chosen as the next
    // target.
    visit(&run->astream, g->centre_x, g->centre_y);

    float point[3], cell[2];
    if (!next_cell(run, point, cell)) {
        std::printf("RDA: no more unvisited cells after %d swaps\n", d->swap_count);
        // With two swaps or more, the coming frame end starts the control run; after just one, the
        // audit waits for the timeout.
        d->script.drive_phase = 0;
        return;
    }
    plan_route(run, point, cell);
    // A stuck state from the old leg must not carry over to the new route.
    d->script.stuck = 0;
    std::printf("RDA reroute: -> target=(%.3f,%.3f) cell=(%.0f,%.0f) route=%d nodes\n", point[0], point[1], cell[0],
                cell[1], d->script.route_count);
}

void audit_stream_inputs(main_run* run, float* throttle, float* steering, int32_t* handbrake) {
    astream_drive* d = &run->astream.drive;
    if (!d->on) return;
    const loop_state* L = &run->loop;
    // The script gets a copy of the car's state, so its influence on the player goes through the
    // three inputs.
    script_car car = {};
    std::memcpy(car.pos, L->player_position, sizeof car.pos);
    car.heading = L->player_heading;
    car.speed = L->player_speed;
    std::memcpy(car.vel, L->player_velocity, sizeof car.vel);
    // Starts from the caller's values, so an input the script leaves alone passes through
    // unchanged.
    script_inputs in = {*throttle, *steering, *handbrake};
    script_resident_step(&d->script, &g_world, &car, d->frame, &in);
    *throttle = in.throttle;
    *steering = in.steering;
    *handbrake = in.handbrake;
}

static void drive_frame_end(main_run* run) {
    astream_drive* d = &run->astream.drive;
    loop_state* L = &run->loop;
    // Must run before the phase step, which adds this frame's motion to the control maxima.
    astream_drive_continuity(d, L->player_position, L->camera_pose.eye, SDL_GetTicks());
    // Room for an "at" and an "after" picture of every recorded swap.
    char paths[2 * ASTREAM_SWAPS][PATH_MAX_LEN];
    int32_t n = astream_drive_captures(d, &paths[0][0], PATH_MAX_LEN, 2 * ASTREAM_SWAPS);
    for (int32_t i = 0; i < n; i++) {
        if (capture(run, paths[i])) std::printf("RDA capture: %s\n", paths[i]);
        else d->failed = 1;
    }
    if (!astream_drive_phase(d, stdout, stderr)) return;
    astream_drive_summary(d, run->opt.track, stdout);
    run->status = d->failed ? 1 : 0;
    L->running = 0;
}

void audit_stream_frame_end(main_run* run) {
    if (!run->loop.running || !run->stream.current) return;  // quit, or the run ended otherwise
    if (run->astream.route.on) route_frame_end(run);
    // Checked again because the route's last step may just have stopped the run, and a drive
    // summary now could overwrite its status.
    if (run->astream.drive.on && run->loop.running) drive_frame_end(run);
}
