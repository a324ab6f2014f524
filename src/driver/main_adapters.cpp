/*
 * Answers questions about the ground under the player's four wheels and prepares per-tick wheel
 * data from the shared vehicle state. Wheel queries arrive at axle-side height, are lowered by the
 * wheel radius and go to world_wheel_support; stage5_world_query then searches the track polygons
 * separately, for the surface id alone. ride_gather writes the wheel offsets into g_sup, and
 * ground_motion_limit reads them back together with g_ride, so both must be filled before a sweep.
 * The frustum test and the texture loader stand apart from that flow. Results and statistics live
 * in globals, so a later call overwrites or adds to what an earlier one left.
 */
#include "driver/main_adapters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_car.h"
#include "data/kz_texture.h"
#include "data/resource.h"
#include "driver/main_debug.h"
#include "driver/main_state.h"
#include "physics/drivetrain.h"
#include "render/tex_override.h"

wheel_support g_sup;
stage5_world_ctx g_stage5_world;
rhi_handle g_tm_tex[4];
float g_tm_width[4];
tm_owner g_tm_player;
int32_t g_tm_frame;
ground_hit ride_hit[4];
ground_hit ride_cand[4];
int32_t ride_reason[4];
float g_ride_maxover, g_ride_maxdelta;
int32_t g_ride_rejhigh, g_ride_rejlow, g_ride_nocover;

static const float k_wheel_up = 0.25f;     // ground counts up to this far above a wheel
static const float k_wheel_reach = 0.18f;  // and at least this far below
static const float k_tick = 1.0f / 60.0f;

// The Stage-5 contact offset of a wheel: the ground sits a wheel radius
// below the point the contacts query with.
static float contact_offset(int32_t wheel) {
    return wheel >= 0 && wheel < 4 ? g_stage1.s5.ct.geo.radius[wheel] : 0.0f;
}

float adapter_wheel_reach(int32_t wheel) {
    if (wheel < 0 || wheel >= 4) return k_wheel_reach;
    // Wheels 0 and 1 share the first axle's limit, 2 and 3 the second's. A limit of -0.25 gives a
    // reach of 0.25, while -0.10 is raised to 0.18.
    float limit = g_stage1.s5.ct.geo.susp[wheel / 2][CT_LOWER];
    return -limit > k_wheel_reach ? -limit : k_wheel_reach;
}

int tm_world_ground(void* user, int32_t wheel, float x, float y, float z_ref, float* out_z) {
    const scene* sc = (const scene*)user;
    ground_hit hit;
    if (!world_wheel_support(sc, x, y, z_ref - contact_offset(wheel), k_wheel_up, adapter_wheel_reach(wheel), &hit,
                             nullptr, nullptr))
        return 0;
    // On a miss the function has already returned 0 and *out_z keeps its old value, so callers
    // must look at the result first.
    if (out_z) *out_z = hit.z;
    return 1;
}

namespace {

// The six planes of one view-projection, as the sphere test takes them.
struct mvp_planes {
    float m[16];  // the matrix they were taken from, compared bit for bit
    double p[6][4];  // each plane's float terms, widened once
    // Length of the plane's xyz part, which turns the plane equation into a distance in world
    // units.
    double len[6];
    int valid;
};

void planes_of(const float m[16], mvp_planes* out) {
    memcpy(out->m, m, sizeof out->m);
    for (int i = 0; i < 6; i++) {
        // Each clip axis gives two planes, with row 3 of the column-major matrix as w: i = 0 is w
        // - x >= 0 and i = 1 is w + x >= 0, then the same for y and z.
        int j = i / 2;
        float e = (i & 1) ? 1.0f : -1.0f;
        float p[4];
        for (int c = 0; c < 4; c++) p[c] = m[3 + 4 * c] + e * m[j + 4 * c];
        out->len[i] = std::sqrt((double)p[0] * p[0] + (double)p[1] * p[1] + (double)p[2] * p[2]);
        for (int c = 0; c < 4; c++) out->p[i][c] = p[c];
    }
    out->valid = 1;
}

}  // namespace

int tm_mvp_frustum(void* user, const float centre[3], float radius) {
    const float* m = (const float*)user;
    // Without a matrix or a centre nothing can be ruled out, so the sphere counts as visible.
    if (!m || !centre) return 1;
    // One frame asks about many cells and strips with the same matrix: its
    // planes are taken once.
    thread_local mvp_planes planes;
    // The thread-local record starts zeroed, so valid forces the first build. Each thread keeps
    // its own planes and needs no lock.
    if (!planes.valid || memcmp(planes.m, m, sizeof planes.m) != 0) planes_of(m, &planes);
    const double x = centre[0], y = centre[1], z = centre[2];
    for (int i = 0; i < 6; i++) {
        const double* p = planes.p[i];
        double len = planes.len[i];
        // A plane without a direction cannot be normalised and rejects nothing.
        if (len < 1e-9) continue;
        double d = (p[0] * x + p[1] * y + p[2] * z + p[3]) / len;
        // The sphere is culled only when it lies wholly behind one plane. Near a frustum corner it
        // can be outside and still pass, which costs a draw but never hides something visible.
        if (d < -radius) return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Stage-5 wheel query

// Inlined into the cell walk, whose running best then stays in registers.
[[gnu::always_inline]] static inline void polygon_select(const tc_polygon* poly, float x, float y, float z,
                                                         float reach_down, int32_t* found, float* best,
                                                         int32_t* surface) {
    // The four corners are split along the 0-2 diagonal. If the last corner repeats corner 0 or 2,
    // the second triangle has no area and the det test drops it.
    static const int k_tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : k_tris) {
        const float *a = poly->corners[t[0]], *b = poly->corners[t[1]], *c = poly->corners[t[2]];
        // Twice the signed area seen from above. Vertical or collapsed triangles come out near
        // zero and would spoil the divisions below.
        float det = (a[1] - c[1]) * (c[0] - b[0]) + (b[1] - c[1]) * (a[0] - c[0]);
        if (std::fabs(det) < 1e-9f) continue;
        float wa = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / det;
        float wb = ((x - c[0]) * (c[1] - a[1]) + (a[0] - c[0]) * (y - c[1])) / det;
        float wc = 1.0f - wa - wb;
        // The weights may fall slightly below zero, so that a point on a shared edge is not lost
        // by both neighbours through rounding.
        if (wa < -0.01f || wb < -0.01f || wc < -0.01f) continue;
        float dz = (wa * a[2] + wb * b[2] + wc * c[2]) - z;
        if (dz > 0.25f || dz < -reach_down) continue;
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Rejects faces steeper than about 72 degrees (cosine 0.3). The absolute value makes the
        // winding order irrelevant.
        if (len <= 1e-9f || std::fabs(n[2]) < 0.3f * len) continue;
        int sloped = std::fabs(n[0]) + std::fabs(n[1]) > 0.005f * std::fabs(n[2]);
        // The lowest score wins. A sloped face above the wheel and strictly over it scores
        // negative, so it beats flat ground and the highest such face wins: a ramp 0.10 above
        // scores -0.10 against 0.02 for a floor 0.02 below. Otherwise the nearest height wins, and
        // ties keep the earlier polygon.
        float score = dz > 0 && sloped && wa >= 0 && wb >= 0 && wc >= 0 ? -dz : std::fabs(dz);
        if (!*found || score < *best) {
            *found = 1;
            *best = score;
            *surface = poly->surface_id;
        }
    }
}

// The caller sets *found to 0 before the first polygon and passes the same three pointers for the
// rest; *best is not read until *found is set.
void kz9_tc_polygon_select(const tc_polygon* poly, float x, float y, float z, float reach_down, int32_t* found,
                           float* best, int32_t* surface) {
    polygon_select(poly, x, y, z, reach_down, found, best, surface);
}

static const double k_tc_cell_metres = 32.0;  // the track collision's polygon grid

static int32_t track_surface(const track_collision* tc, float x, float y, float z, float reach) {
    int32_t found = 0, surface = 0;
    float best = 1e30f;
    uint64_t count = tc->local_count;
    // An incomplete grid falls back to testing the whole polygon list. A NaN coordinate must not
    // take the grid path, since it would pass both clamps below and reach the integer cast.
    bool grid = tc->cell_starts && tc->cell_polygons && tc->grid_columns > 0 && tc->grid_rows > 0 &&
                std::isfinite(x) && std::isfinite(y);
    if (grid) {
        double fx = std::floor(((double)x - tc->grid_origin_x) / k_tc_cell_metres);
        double fy = std::floor(((double)y - tc->grid_origin_y) / k_tc_cell_metres);
        // Clamping happens before the cast, so far-off points use the nearest border cell without
        // overflowing. With an origin of -64, x = 10 gives 74 / 32 = 2.31, hence column 2.
        int32_t cx = fx <= 0 ? 0 : fx >= tc->grid_columns ? tc->grid_columns - 1 : (int32_t)fx;
        int32_t cy = fy <= 0 ? 0 : fy >= tc->grid_rows ? tc->grid_rows - 1 : (int32_t)fy;
        int64_t cell = (int64_t)cy * tc->grid_columns + cx;
        // The next cell's start closes this cell's list, so cell_starts needs one entry more than
        // there are cells.
        for (int32_t k = tc->cell_starts[cell]; k < tc->cell_starts[cell + 1]; k++) {
            int32_t p = tc->cell_polygons[k];
            if (p < 0 || (uint64_t)p >= count) continue;
            polygon_select(&tc->polygons[p], x, y, z, reach, &found, &best, &surface);
        }
    } else {
        for (uint64_t p = 0; p < count; p++)
            polygon_select(&tc->polygons[p], x, y, z, reach, &found, &best, &surface);
    }
    // No polygon found is passed on as all ones, and a negative answer becomes surface 1, so the
    // caller never gets a negative id.
    int32_t id = ct_surface_id(found ? (uint32_t)surface : 0xFFFFFFFFu);
    return id < 0 ? 1 : id;
}

wheel_ground_hit* stage5_world_query(wheel_ground_hit* out, void* user, const float p[3], int32_t wheel) {
    const stage5_world_ctx* w = (const stage5_world_ctx*)user;
    float reach = adapter_wheel_reach(wheel);
    if (g_ride_ready) {
        // While the arcade ride is active its one-tick reach may widen the search but never narrow
        // it.
        float r = phys_ride_reach_down(&g_ride, k_tick);
        if (r > reach) reach = r;
    }
    float zq = p[2] - contact_offset(wheel);
    *out = {0.0f, {0.0f, 0.0f, 1.0f}, 0.0f, 0, 1, 0};
    ground_hit hit;
    // With no context or no ground the caller gets the defaults just written, with a normal that
    // points straight up.
    if (!w || !world_wheel_support(w->sc, p[0], p[1], zq, k_wheel_up, reach, &hit, nullptr, nullptr)) return out;
    out->z = hit.z;
    memcpy(out->normal, hit.normal, sizeof out->normal);
    out->hit = 1;
    const track_collision* tc = w->track;
    if (tc && tc->local_count > 0 && tc->polygons) out->surface_id = track_surface(tc, p[0], p[1], zq, reach);
    return out;
}

// ---------------------------------------------------------------------------
// Per-tick inputs

void tm_drive_inputs(tm_wheel_input out[4], float ref[3]) {
    const stage5_block* s5 = &g_stage1.s5;
    const contact_pose* pose = &s5->pose;
    const float* o = pose->position;
    const float* r = pose->rows;
    const float* c = s5->ct.geo.ref;
    // The pose position is where the body point c lies, so stepping back along the three body axes
    // gives the body origin. With unrotated axes and c = (0, 0, 0.5), ref lies 0.5 below the
    // position.
    for (int k = 0; k < 3; k++)
        ref[k] = (float)((double)o[k] - (double)r[k] * c[0] - (double)r[3 + k] * c[1] - (double)r[6 + k] * c[2]);
    for (int i = 0; i < 4; i++) {
        const wheel_contact* w = &s5->ct.wheel[i];
        tm_wheel_input* t = &out[i];
        t->contact = w->in_contact;
        t->suppress = 0;
        t->locked = g_stage1.wheel[i].force_active == 0;
        t->load = w->load;
        t->slip = g_stage1.wheel[i].slip;
        // The velocity at the contact is the body's velocity plus angular velocity cross arm. A
        // yaw rate of 2 with the contact 1.5 ahead along x adds 3 along y.
        float arm[3] = {w->point[0] - o[0], w->point[1] - o[1], w->point[2] - o[2]};
        const float* av = pose->angular;
        t->vel[0] = pose->velocity[0] + av[1] * arm[2] - av[2] * arm[1];
        t->vel[1] = pose->velocity[1] + av[2] * arm[0] - av[0] * arm[2];
        t->vel[2] = pose->velocity[2] + av[0] * arm[1] - av[1] * arm[0];
        memcpy(t->pos, w->point, sizeof t->pos);
        float axes[9];
        ct_wheel_axes(r, g_stage1.s4.angle[i], axes);
        memcpy(t->axle, axes + 3, sizeof t->axle);
        t->surface_id = w->surface_id;
        t->tyre_width = g_tm_width[i];
    }
}

void ride_gather(const scene* sc, const float pos[3], float heading, const float vel[2],
                 float heading_at_step_start) {
    const wheel_config* f = &g_dbg.wheel_stance;
    // Wheels run front pair then rear pair, with the positive y side first in each. The offsets
    // must be in g_sup before world_ride_gather is given it.
    const float xs[4] = {f->front_axle_x, f->front_axle_x, f->rear_axle_x, f->rear_axle_x};
    const float ys[4] = {0.5f * f->front_track, -0.5f * f->front_track, 0.5f * f->rear_track, -0.5f * f->rear_track};
    memcpy(g_sup.off_x, xs, sizeof xs);
    memcpy(g_sup.off_y, ys, sizeof ys);
    // This reach serves only the overshoot statistic below; the gather itself receives g_ride.
    float reach = g_ride_ready ? phys_ride_reach_down(&g_ride, k_tick) : k_wheel_reach;
    world_ride_gather(sc, pos, heading, vel, heading_at_step_start, g_ride_ready ? &g_ride : nullptr, &g_sup,
                      ride_hit, ride_cand, ride_reason);
    for (int w = 0; w < 4; w++) {
        if (!g_sup.contact[w]) {
            if (ride_reason[w] == RIDE_ABOVE)
                g_ride_rejhigh++;
            else if (ride_reason[w] == RIDE_BELOW)
                g_ride_rejlow++;
            else
                g_ride_nocover++;
            continue;
        }
        if (!g_ride_ready) continue;
        float d = ride_hit[w].z - phys_ride_wheel_z(&g_ride, &g_sup, w);
        // Positive only when the hit lies outside the window: 0.30 above gives 0.05 over, while
        // 0.10 below with a reach of 0.18 gives -0.08.
        float over = d > 0 ? d - k_wheel_up : -d - reach;
        if (over > g_ride_maxover) g_ride_maxover = over;
        if (std::fabs(d) > g_ride_maxdelta) g_ride_maxdelta = std::fabs(d);
    }
}

// ---------------------------------------------------------------------------
// Ground sweep

static float wrap_pi(float a) {
    const float pi = 3.14159265358979f, two_pi = 6.28318530717959f;
    // An infinite angle would keep the loops below running for ever. The fmod likewise keeps them
    // short for very large angles.
    if (!std::isfinite(a)) return 0.0f;
    if (std::fabs(a) > 64.0f * pi) a = std::fmod(a, two_pi);
    while (a > pi) a -= two_pi;
    while (a < -pi) a += two_pi;
    return a;
}

float ground_motion_limit(const scene* sc, const float prev[2], float prev_heading, float pos[2], float* heading,
                          float vel[2], ground_hit* out) {
    float delta[2] = {pos[0] - prev[0], pos[1] - prev[1]};
    // Taking the short way round keeps a heading that crosses from pi to -pi from being swept as
    // nearly a full turn.
    float dh = wrap_pi(*heading - prev_heading);
    float t = 1.0f;
    ground_hit kept = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 1.0f}};
    // Shortening the motion also changes the turn, and with it each wheel's path, so the reduced
    // motion is swept again until no wheel hits.
    for (int pass = 1; pass <= 8; pass++) {
        float smallest = 1.0f, longest = 0.0f;
        ground_hit pass_hit = kept;
        float ca = std::cos(prev_heading), sa = std::sin(prev_heading);
        float cb = std::cos(prev_heading + t * dh), sb = std::sin(prev_heading + t * dh);
        for (int i = 0; i < 4; i++) {
            float ox = g_sup.off_x[i], oy = g_sup.off_y[i];
            // Both ends use one height, so the sweep is level and runs k_wheel_up above the wheel,
            // the same margin within which support accepts ground.
            float z = phys_ride_wheel_z(&g_ride, &g_sup, i) + k_wheel_up;
            float a[3] = {prev[0] + ca * ox - sa * oy, prev[1] + sa * ox + ca * oy, z};
            float b[3] = {prev[0] + t * delta[0] + cb * ox - sb * oy, prev[1] + t * delta[1] + sb * ox + cb * oy, z};
            float len = std::hypot(b[0] - a[0], b[1] - a[1]);
            ground_hit h;
            float f = world_ground_sweep(sc, a, b, &h);
            if (f < smallest) {
                smallest = f;
                pass_hit = h;
            }
            if (len > longest) longest = len;
        }
        if (!(smallest < 1.0f)) {
            // Nothing was hit, so pos, heading and vel stay as given and *out is not written.
            if (pass == 1) return 1.0f;
            break;
        }
        kept = pass_hit;
        // If the eighth sweep still hits, the car is put back at its previous position and
        // heading.
        if (pass == 8) {
            t = 0.0f;
            break;
        }
        // Stops 2 mm short, measured on the longest wheel path: a hit at 0.5 of a 1 m path keeps
        // 0.498. The factor applies to the t already reduced by earlier passes.
        float k = longest > 0 ? smallest - 0.002f / longest : smallest;
        t *= k > 0 ? k : 0.0f;
    }
    pos[0] = prev[0] + delta[0] * t;
    pos[1] = prev[1] + delta[1] * t;
    *heading = prev_heading + dh * t;
    float nx = kept.normal[0], ny = kept.normal[1];
    float nn = nx * nx + ny * ny;
    float vn = vel[0] * nx + vel[1] * ny;
    // Only motion into the surface is removed; sliding along it survives. Dividing by nn allows
    // for a normal with a z part: normal (-0.8, 0, 0.6) and velocity (10, 0) give vn = -8, nn =
    // 0.64 and a final x speed of 0.
    if (nn > 1e-9f && vn < 0) {
        vel[0] -= vn / nn * nx;
        vel[1] -= vn / nn * ny;
    }
    if (out) *out = kept;
    return t;
}

// ---------------------------------------------------------------------------
// Tyre-mark textures

void tm_load_textures(const char* data_dir) {
    char path[4096];
    snprintf(path, sizeof path, "%s/GLOBAL/InGameCommon.bun", data_dir ? data_dir : ".");
    int32_t len = 0;
    uint8_t* file = data_dir ? kz_read_file(path, &len) : nullptr;
    // Zeroed so that the free at the end is harmless when no file was read.
    tpk_index packs = {};
    if (file) {
        kz_tpk_open(&packs, file, len);
        // The pixel data of each pack starts at its trimmed payload base.
        for (int32_t e = 0; e < packs.count; e++)
            packs.entries[e].data_start = tm_payload_base(file, packs.entries[e].data_start);
    }
    for (int i = 1; i <= 3; i++) {
        // Old textures go before the new ones are looked up, so a missing file leaves the slots at
        // 0 rather than with stale handles.
        if (g_tm_tex[i]) rhi_texture_destroy(g_tm_tex[i]);
        g_tm_tex[i] = 0;
        uint32_t key = tm_texture_hash(i);
        decoded_texture image;
        if (file && kz_tpk_decode(file, len, packs.entries, packs.count, key, &image)) {
            g_tm_tex[i] = upload_tex_keyed(key, nullptr, &image);
            kz_tex_free(&image);
        }
    }
    // The index and the file bytes are both inputs to each decode, so they are released only after
    // the last slot.
    free(packs.entries);
    free(file);
}
