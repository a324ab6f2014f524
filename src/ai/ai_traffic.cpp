// Free-roam traffic: the pose tests that decide where a car may stand, the
// spawn and respawn of the 18 slots around the player out of sight, the
// per-frame retirement, and the per-tick following and driving.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_internal.h"
#include "data/kz_car.h"
#include "world/world.h"

namespace {

// Runs the traffic cars from spawn to retirement, with each slot's cursor (previous, start, end,
// after, along) as the link between the stages. Respawning ranks road nodes by distance from a
// per-slot spot and takes the first that passes the pose, view and spacing tests, then fills both
// the car and its slot. Following writes target_speed from the cars nearby, and the driving step
// reads it, so following has to run first for a tick to see fresh limits. The step advances the
// cursor, steers at a lane point ahead and marks a finished route with end = -1, which the update
// later retires out of sight. Car speeds are metres per tick at 60 ticks a second; the local
// limits are metres per second, hence the factors of 60.
constexpr float k_pi = 3.14159265358979f;

// Slots 0 to 5 take the row of their own number and later slots take slot % 4, so the last two
// rows go to slots 4 and 5 alone.
const float k_traffic_colours[6][3] = {
    {0.65f, 0.7f, 0.8f}, {0.2f, 0.55f, 0.3f}, {0.8f, 0.65f, 0.3f},
    {0.6f, 0.35f, 0.3f}, {0.95f, 0.2f, 0.12f}, {0.1f, 0.5f, 0.95f},
};

inline const float* node_xy(const ai_roads* r, int32_t i) { return r->points + 2 * i; }
inline bool node_ok(const ai_roads* r, int32_t i) { return i >= 0 && i < r->node_count; }
inline bool has_ground(const ai_world* w) { return w && w->sc; }

// Going through sine and cosine brings any finite angle into -pi..pi without a loop: 3.5 comes out
// as about -2.78.
float wrap_pi(float a) { return std::atan2(std::sin(a), std::cos(a)); }

// A plane through (x, y, z) with normal n: its height at (px, py).
float plane_z(float x, float y, float z, const float* n, float px, float py) {
    // Divides by n[2], so the normal must not be horizontal; the callers pass the flat normal or
    // one whose z is at least 0.7. With n = (0.6, 0, 0.8), a point 2 m along x lies 1.5 m lower.
    return z - (n[0] * (px - x) + n[1] * (py - y)) / n[2];
}

// Corners supported against a plane: road within 1 m, and with the ground
// pose also terrain within 0.2 m. With all_or_less the count stops at the
// first unsupported corner: a caller that only asks for all four needs no
// more ground under the others.
int32_t count_supported(const scene* sc, const float (*corner)[2], float x, float y, float z, const float* n,
                        bool ground_pose, bool all_or_less) {
    int32_t count = 0;
    for (int i = 0; i < 4; i++) {
        float pz = plane_z(x, y, z, n, corner[i][0], corner[i][1]);
        float gz;
        // The ground is asked for at the plane's own height under this corner, not at the car's
        // centre height, so on a slope the tolerance measures the gap to the plane and not the
        // slope itself.
        wsurf_kind k = ai_ground_z(sc, corner[i][0], corner[i][1], pz, &gz);
        bool held = (k == WSURF_ROAD && std::fabs(gz - pz) <= 1.0f) ||
                    (k == WSURF_TERRAIN && ground_pose && std::fabs(gz - pz) <= 0.2f);
        if (held)
            count++;
        else if (all_or_less)
            return count;
    }
    return count;
}

// A missing node gives length 0, so callers can pass a cursor whose end is -1.
float edge_len(const ai_roads* r, int32_t a, int32_t b) {
    if (!node_ok(r, a) || !node_ok(r, b)) return 0.0f;
    return ai_hypot(node_xy(r, b)[0] - node_xy(r, a)[0], node_xy(r, b)[1] - node_xy(r, a)[1]);
}

// Offsets 0 and 1 are the front wheels and 2 and 3 the rear ones. Offsets that are all zero fail
// the 0.1 m test, and the default wheel layout is then used.
bool wheel_layout_valid(const ai_car* car) { return car && car->support.off_x[0] - car->support.off_x[2] > 0.1f; }

}  // namespace

// Off screen means more than 50 m away and over about 81 degrees from the view direction (cosine
// below 0.15). Looking along +x from the origin, (10, 70) passes since 10 < 0.15 * 70.7, while
// (20, 70) does not. A view direction shorter than 0.5 gives 0, so without a usable view nothing
// counts as off screen.
int32_t ai_traffic_offscreen(const float viewer[2], const float view_dir[2], const float point[2]) {
    float dx = point[0] - viewer[0], dy = point[1] - viewer[1];
    float d = ai_hypot(dx, dy);
    float v = ai_hypot(view_dir[0], view_dir[1]);
    return d > 50.0f && v > 0.5f && view_dir[0] * dx + view_dir[1] * dy < 0.15f * d * v;
}

// Samples the ground at the four quarter points after the start; (dx, dy) is the whole edge
// vector, not a unit direction. The start itself is not tested, so the caller must bring a sound
// height for it. Without a scene each edge counts as supported.
int32_t traffic_edge_supported(const scene* sc, float x, float y, float dx, float dy, float z, int32_t road_only) {
    ai_ground_scope scope;
    if (!sc) return 1;
    float prev = z;
    for (int k = 1; k <= 4; k++) {
        float f = (float)k / 4.0f, gz;
        wsurf_kind kind = ai_ground_z(sc, x + dx * f, y + dy * f, prev, &gz);
        if (kind == WSURF_NONE || (road_only && kind != WSURF_ROAD)) return 0;
        // The 2 m limit applies between neighbouring samples, not to the whole edge: a 40 m edge
        // may climb 8 m in all if no 10 m quarter climbs more than 2 m. The negated form also
        // rejects a NaN height.
        if (!(std::fabs(gz - prev) <= 2.0f)) return 0;
        prev = gz;
    }
    return 1;
}

namespace {

// The supported corners, or with all_or_less any count below 4 when not
// all four are.
int32_t supported_corners(const ai_world* world, const ai_car* car, float x, float y, float z, float heading,
                          int32_t use_ground_pose, bool all_or_less) {
    ai_ground_scope scope;
    if (!has_ground(world)) return 4;
    const scene* sc = world->sc;
    float local[4][2];
    float n[3] = {0.0f, 0.0f, 1.0f};
    float rz = z;
    ground_hit centre = {};
    if (use_ground_pose) {
        // The ground pose needs ground at the centre, within 1 m of the asked height and no
        // steeper than about 45 degrees (normal z of 0.7). The plane then goes through the ground
        // found there, with its normal, instead of lying flat at z.
        if (ai_ground_at(sc, x, y, z, &centre) == WSURF_NONE) return 0;
        if (!(std::fabs(centre.z - z) <= 1.0f) || !(centre.normal[2] >= 0.7f)) return 0;
        rz = centre.z;
        std::memcpy(n, centre.normal, sizeof n);
        if (wheel_layout_valid(car)) {
            for (int i = 0; i < 4; i++) local[i][0] = car->support.off_x[i], local[i][1] = car->support.off_y[i];
        } else {
            static const float def[4][2] = {{1.3f, 0.8f}, {1.3f, -0.8f}, {-1.3f, 0.8f}, {-1.3f, -0.8f}};
            std::memcpy(local, def, sizeof local);
        }
    } else {
        chassis_bounds b = car ? ai_car_bounds(car) : chassis_bounds{-2.2f, -1.0f, 0.0f, 2.2f, 1.0f, 1.6f};
        // The footprint is mirrored from the front and left extents alone. All three layouts keep
        // the order front left, front right, rear left, rear right, which the terrain fit below
        // relies on.
        const float l = b.x1, w = b.y1;
        const float box[4][2] = {{l, w}, {l, -w}, {-l, w}, {-l, -w}};
        std::memcpy(local, box, sizeof local);
    }
    const float c = std::cos(heading), s = std::sin(heading);
    float corner[4][2];
    for (int i = 0; i < 4; i++) {
        // Turns the local offset by the heading, local x being forward and y left. At a heading of
        // 90 degrees the offset (2.2, 1) becomes (-1, 2.2).
        corner[i][0] = x + local[i][0] * c - local[i][1] * s;
        corner[i][1] = y + local[i][0] * s + local[i][1] * c;
    }
    int32_t count = count_supported(sc, corner, x, y, rz, n, use_ground_pose != 0, all_or_less);
    // Only a ground pose centred on terrain gets a second count; four held corners, the flat pose
    // and a centre on another kind of ground keep the first result.
    if (count == 4 || !use_ground_pose || centre.kind != WSURF_TERRAIN) return count;
    // Rough terrain: fit the ground over the footprint and count once more.
    float front = local[0][0], rear = local[2][0], half = std::fabs(local[0][1]);
    float fit[3];
    // If no plane can be fitted the first count stands, while a fitted plane steeper than the
    // slope limit fails outright. The second count uses the fitted normal but still passes through
    // the centre height.
    if (!world_ground_patch_normal(sc, x, y, heading, front, rear, half, &centre, fit)) return count;
    if (!(fit[2] >= 0.7f)) return 0;
    return count_supported(sc, corner, x, y, rz, fit, true, all_or_less);
}

bool all_corners_supported(const ai_world* world, const ai_car* car, float x, float y, float z, float heading,
                           int32_t use_ground_pose) {
    return supported_corners(world, car, x, y, z, heading, use_ground_pose, true) == 4;
}

}  // namespace

int32_t traffic_supported_corners(const ai_world* world, const ai_car* car, float x, float y, float z, float heading,
                                  int32_t use_ground_pose) {
    return supported_corners(world, car, x, y, z, heading, use_ground_pose, false);
}

// Returns 1 when the car's box touches no wall at this pose. The separate wall boxes are tried
// first, when the world has them with their meshes, and then the scene itself; either one
// reporting contact is enough to fail.
int32_t traffic_body_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading) {
    if (!has_ground(world)) return 1;
    chassis_bounds box = car ? ai_car_bounds(car) : chassis_bounds{-2.2f, -1.0f, 0.0f, 2.2f, 1.0f, 1.6f};
    // The tested band starts 5 cm above z, so the surface the car stands on is not taken for a
    // wall, and ends at the top of the box.
    float zlo = z + 0.05f, zhi = z + box.z1;
    if (world->wall_boxes && world->wall_meshes && world->wall_count >= 1) {
        float pos[3] = {x, y, z}, vel[2] = {0.0f, 0.0f};
        if (collide_body_walls_preview(pos, vel, heading, &box, world->wall_boxes, world->wall_bands,
                                       world->wall_count, zlo, zhi, world->sc, world->wall_meshes))
            return 0;
    }
    // Local copies with zero velocity go in because the wall tests take pointers; the caller's
    // pose stays as it was, and only the yes or no result is used.
    float pos[3] = {x, y, z}, vel[2] = {0.0f, 0.0f};
    return world_body_wall_push(world->sc, pos, vel, heading, &box, zlo, zhi, nullptr) ? 0 : 1;
}

// The strict test: it uses the flat pose, which accepts road alone, so a body corner over terrain
// fails even when the terrain is level. traffic_lane_clear is the one that tolerates terrain.
int32_t traffic_pose_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading) {
    ai_ground_scope scope;
    return all_corners_supported(world, car, x, y, z, heading, 0) && traffic_body_clear(world, car, x, y, z, heading);
}

// Asks whether the car fits at a lane point, standing on the ground found there. Unlike
// traffic_pose_clear it follows the slope and accepts terrain close to the plane, but it tests a
// body 0.15 m wider on each side.
int32_t traffic_lane_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading) {
    ai_ground_scope scope;
    if (!has_ground(world)) return 1;
    // A probe a little wider than the car, its wheels at the body corners.
    ai_car probe = car ? *car : ai_car{};
    if (!car) probe.height = 1.6f;
    // Sizes too small to be a car, such as those of a zeroed one, fall back to half sizes of 2.2 m
    // and 1 m.
    float l = probe.half_length > 1.0f ? probe.half_length : 2.2f;
    float w = (probe.half_width > 0.5f ? probe.half_width : 1.0f) + 0.15f;
    probe.half_length = l;
    probe.half_width = w;
    const float ox[4] = {l, l, -l, -l}, oy[4] = {w, -w, w, -w};
    // The widened corners replace the wheel offsets because the ground pose takes its corners from
    // there. The front and rear pairs lie 2 * l apart, so the layout check accepts them.
    std::memcpy(probe.support.off_x, ox, sizeof ox);
    std::memcpy(probe.support.off_y, oy, sizeof oy);
    float gz;
    // The height passed in is only a guide within 1 m; both tests below run at the height found,
    // gz.
    if (ai_ground_z(world->sc, x, y, z, &gz) == WSURF_NONE) return 0;
    if (!(std::fabs(gz - z) <= 1.0f)) return 0;
    return all_corners_supported(world, &probe, x, y, gz, heading, 1) &&
           traffic_body_clear(world, &probe, x, y, gz, heading);
}

// --- spawning -------------------------------------------------------------------------

namespace {

// Without a world the slots up to the last roaming one are wanted. Otherwise the roaming slots
// follow their own switch, and the rest are numbered without the roaming pair, so the pair takes
// nothing from wanted_traffic: the first slot after it gets the number AI_ROAMING_FIRST.
bool slot_wanted(const ai_world* world, int32_t s) {
    const bool roaming = s == AI_ROAMING_FIRST || s == AI_ROAMING_LAST;
    if (!world) return s <= AI_ROAMING_LAST;
    if (roaming) return world->roaming_off == 0;
    if (world->wanted_traffic < 0) return false;
    int32_t number = s < AI_ROAMING_FIRST ? s : s - 2;
    return number < std::min(world->wanted_traffic, (int32_t)AI_SLOW_TRAFFIC_MAX);
}

// Node 0 is a real node, so the zeroed cursor has to be set to -1 to mean no place on the network.
// This also wipes the respawn counter, which ai_traffic_respawn saves beforehand and writes back.
void slot_clear(traffic_slot* slot) {
    *slot = traffic_slot{};
    slot->previous = slot->start = slot->end = slot->after = -1;
}

// Uses the same 0.5 limit as ai_traffic_offscreen, so once this holds that function is not failing
// points merely for want of a direction.
bool have_view(const ai_world* world) { return world && ai_hypot(world->view_dir[0], world->view_dir[1]) > 0.5f; }

// The player cannot see the point: out of the world's view, or without a
// view direction behind the player.
bool unseen(const ai_world* world, const float* player, float player_heading, const float* p, float dist) {
    if (have_view(world)) return ai_traffic_offscreen(world->viewer, world->view_dir, p);
    float dx = p[0] - player[0], dy = p[1] - player[1];
    // dist must be the distance from the player to p. A cosine of -0.25 puts the point more than
    // about 104 degrees from the player's heading, well behind the shoulder.
    return std::cos(player_heading) * dx + std::sin(player_heading) * dy <= -0.25f * dist;
}

// Borrowed pointers for a single respawn: ai_traffic_respawn builds this on its stack and the
// search helpers only read it. The slot's own car and slot still hold the old state during the
// search.
struct spawn_ctx {
    const ai_roads* r;
    const ai_world* w;
    ai_car* cars;
    const traffic_slot* slots;
    int32_t s;
    const float* player;
    float heading;
};

// Filled in step by step by candidate_fits, so a rejected candidate leaves half of it written. The
// contents count only after a true result.
struct spawn_spot {
    int32_t n, m;
    int32_t after;  // the node after m, once asked
    // Stays false when there is no ground to test, as the walk that asks for the next node is then
    // skipped; ai_traffic_respawn asks for it itself in that case.
    bool after_known;
    float z;  // ground height at n
    float lane[3];
    float offset;
    float edge_heading;
};

// 25 m of road along the next links from n within 16 edges.
bool chain_long_enough(const ai_roads* r, int32_t n) {
    float sum = 0.0f;
    int32_t cur = n;
    // The edge limit also ends the walk on a small closed loop. Edges of 10, 10 and 10 m pass at
    // the third with 30 m; a dead end before 25 m fails.
    for (int k = 0; k < 16; k++) {
        int32_t nx = r->next[cur];
        if (!node_ok(r, nx)) return false;
        sum += ai_hypot(node_xy(r, nx)[0] - node_xy(r, cur)[0], node_xy(r, nx)[1] - node_xy(r, cur)[1]);
        if (sum >= 25.0f) return true;
        cur = nx;
    }
    return false;
}

// No other active car near the lane point: 40 m when it heads along the edge
// (within about 37 degrees), 22 m otherwise, among cars within 3 m of height.
bool room_from_others(const spawn_ctx* c, const spawn_spot* sp) {
    for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) {
        // The slot's own car is skipped because it still stands at its old position, which must
        // not block the new one.
        if (i == c->s || !c->slots[i].active) continue;
        const ai_car* o = &c->cars[i];
        if (!(std::fabs(o->pos[2] - sp->lane[2]) <= 3.0f)) continue;
        float d = ai_hypot(o->pos[0] - sp->lane[0], o->pos[1] - sp->lane[1]);
        float limit = std::cos(o->heading - sp->edge_heading) > 0.8f ? 40.0f : 22.0f;
        if (d < limit) return false;
    }
    return true;
}

// 15 m of lane ahead, in 1 m steps along the route: road under the path and
// a clear pose at the lane point. A route that ends first fails.
bool lane_ahead_clear(const spawn_ctx* c, spawn_spot* sp, const ai_car* car) {
    // A throwaway cursor walks the route, so the real slot stays untouched until a candidate has
    // won. Clearing it sets along to 0, the start of the edge.
    traffic_slot at;
    slot_clear(&at);
    at.start = sp->n;
    at.end = sp->m;
    float z = sp->z;
    // The search writes the ground height back through its pointer, hence the local z. The answer
    // is kept in the spot so that the respawn need not repeat the search.
    at.after = sp->after = traffic_next(c->r, c->w, car, sp->m, sp->n, &z, 3);
    sp->after_known = true;
    for (int k = 1; k <= 15; k++) {
        float len = edge_len(c->r, at.start, at.end);
        // traffic_lookahead stops at the end of a route and does not report it, so the last node
        // has to be noticed here, before the step that would pass it.
        if (!node_ok(c->r, at.after) && at.along + 1.0f > len) return false;
        // Reading and writing the same cursor moves it on by 1 m and keeps its successor cache
        // between the steps.
        len = traffic_lookahead(&at, c->r, c->w, car, 1.0f, &at);
        float px, py, ph;
        traffic_path_pose(c->r, &at, &px, &py, &ph);
        float pz;
        // Reads the scene without a check, so this function may be called only when the world has
        // ground; candidate_fits sees to that.
        if (ai_ground_z(c->w->sc, px, py, sp->z, &pz) != WSURF_ROAD) return false;
        float lx, ly, lz;
        float t = len > 0.0f ? at.along / len : 0.0f;
        traffic_lane_tangent(c->r, c->w, car, at.start, at.end, t, px, py, pz, ph, &lx, &ly, &lz);
        if (!traffic_pose_clear(c->w, car, lx, ly, lz, ph)) return false;
    }
    return true;
}

// The rest of the spawn rules, for a candidate that passed the distance and
// view rules: road ground, the edge's length and support, the first pass's
// side and angle, the chain's length, the lane point off screen, room from
// the others, a clear pose and a clear lane ahead.
bool candidate_fits(const spawn_ctx* c, int32_t n, bool first_pass, spawn_spot* sp) {
    const ai_roads* r = c->r;
    const ai_world* w = c->w;
    const ai_car* car = &c->cars[c->s];
    const bool ground = has_ground(w);
    const float* pn = node_xy(r, n);
    // Valid without a check, because find_spot lists only nodes whose next link exists.
    int32_t m = r->next[n];
    sp->n = n;
    sp->m = m;
    sp->after_known = false;
    sp->z = c->player[2];
    // Every rule must hold and none has side effects: the network's own
    // rules go before the ground's.
    const float* pm = node_xy(r, m);
    float ex = pm[0] - pn[0], ey = pm[1] - pn[1];
    float len = ai_hypot(ex, ey);
    if (!(len >= 1.0f && len <= 60.0f)) return false;
    // The first pass looks for side streets: the node at least 20 m to either side of the player's
    // line of travel, and the edge more than about 32 degrees off that line in either direction.
    // An edge at 90 degrees gives 0 and passes; one at 20 degrees gives 0.94 and fails.
    if (first_pass) {
        float hx = std::cos(c->heading), hy = std::sin(c->heading);
        float side = (pn[0] - c->player[0]) * hy - (pn[1] - c->player[1]) * hx;
        if (!(std::fabs(side) >= 20.0f)) return false;
        if (!(std::fabs((ex * hx + ey * hy) / len) <= 0.85f)) return false;
    }
    if (!chain_long_enough(r, n)) return false;
    if (ground && ai_ground_z(w->sc, pn[0], pn[1], c->player[2], &sp->z) != WSURF_ROAD) return false;
    if (ground && !traffic_edge_supported(w->sc, pn[0], pn[1], ex, ey, sp->z, 1)) return false;
    sp->edge_heading = std::atan2(ey, ex);
    sp->offset = traffic_lane_tangent(r, w, car, n, m, 0.0f, pn[0], pn[1], sp->z, sp->edge_heading, &sp->lane[0],
                                      &sp->lane[1], &sp->lane[2]);
    // The node has passed the view rule already, but the car will stand at the lane point up to 2
    // m away, which can fall on the other side of the limit.
    if (have_view(w) && !ai_traffic_offscreen(w->viewer, w->view_dir, sp->lane)) return false;
    if (!room_from_others(c, sp)) return false;
    if (!traffic_pose_clear(w, car, sp->lane[0], sp->lane[1], sp->lane[2], sp->edge_heading)) return false;
    if (ground && !lane_ahead_clear(c, sp, car)) return false;
    return true;
}

// The squared distance ranks the candidates as well as the distance would and saves the root.
struct ranked {
    float d2;
    int32_t n;
};

// The passing candidate nearest to the spot (the lower node on equal
// distances): candidates are tried nearest first.
bool find_spot(const spawn_ctx* c, const float spot[2], bool first_pass, spawn_spot* out) {
    const ai_roads* r = c->r;
    std::vector<ranked> order;
    for (int32_t n = 0; n < r->node_count; n++) {
        if (!node_ok(r, r->next[n])) continue;
        const float* p = node_xy(r, n);
        float d = ai_hypot(p[0] - c->player[0], p[1] - c->player[1]);
        // The ring is measured from the player, not from the spot. Its near edge lies beyond the
        // 50 m of the off-screen rule, and its far edge is 70 m short of the 420 m at which
        // ai_traffic_update retires a car, so a new car is not dropped at once.
        if (!(d >= 75.0f && d <= 350.0f)) continue;
        if (!unseen(c->w, c->player, c->heading, p, d)) continue;
        float dx = p[0] - spot[0], dy = p[1] - spot[1];
        order.push_back({dx * dx + dy * dy, n});
    }
    // The node number breaks ties, so the order, and with it the spawn, does not depend on how the
    // sort treats equal distances.
    std::sort(order.begin(), order.end(),
              [](const ranked& a, const ranked& b) { return a.d2 < b.d2 || (a.d2 == b.d2 && a.n < b.n); });
    for (const ranked& k : order)
        if (candidate_fits(c, k.n, first_pass, out)) return true;
    return false;
}

}  // namespace

int32_t ai_traffic_respawn(const ai_roads* roads, const ai_world* world, ai_car* cars, traffic_slot* slots,
                           int32_t slot, const float player[3], float player_heading) {
    ai_ground_scope scope;
    if (!roads || !roads->points || !roads->next || !cars || !slots || !player || slot < 0 ||
        slot >= AI_TRAFFIC_SLOTS)
        return 0;
    traffic_slot* ts = &slots[slot];
    ai_car* car = &cars[slot];
    const uint32_t t = ts->respawns;
    // Turning by 2.3999631 radians (about 137.5 degrees) per slot spreads the slots around the
    // player, and each further try shifts the spot. For slot 2 with t = 4 the angle is 4.8 + 0.4 +
    // 2.0 = 7.2 radians and the radius 85 + 20 = 105 m. The pattern repeats after six tries.
    const float a = 2.3999631f * (float)slot + 0.4f + 0.5f * (float)(t % 6);
    const float radius = 85.0f + 20.0f * (float)(t % 3);
    const float spot[2] = {player[0] + radius * std::cos(a), player[1] + radius * std::sin(a)};
    spawn_ctx c = {roads, world, cars, slots, slot, player, player_heading};
    spawn_spot sp = {};
    // The second search runs only when the first finds nothing, and drops just the side and angle
    // rules.
    bool found = find_spot(&c, spot, true, &sp) || find_spot(&c, spot, false, &sp);
    slot_clear(ts);
    // A failed try counts too: the next one aims at another spot, and ai_traffic_update, which
    // prefers the lowest counter, lets other slots go first.
    ts->respawns = t + 1;
    if (!found) {
        ts->state = TRAFFIC_RESPAWN_FAILED;
        car->speed = 0.0f;
        return 0;
    }
    ts->start = sp.n;
    ts->end = sp.m;
    ts->active = 1;
    float z = sp.z;
    ts->after = sp.after_known ? sp.after : traffic_next(roads, world, car, sp.m, sp.n, &z, 3);
    std::memcpy(car->pos, sp.lane, sizeof car->pos);
    car->heading = sp.edge_heading;
    ts->lane_offset = sp.offset;
    // Roaming cars cruise at 75 km/h and up by 5 per slot, the others at 26, 29, 32 or 35 km/h.
    // Dividing by 3.6 and 60 gives metres per tick, so 26 km/h is about 0.12.
    if (slot == AI_ROAMING_FIRST || slot == AI_ROAMING_LAST)
        ts->cruise = (75.0f + 5.0f * (float)(slot - AI_ROAMING_FIRST)) / 3.6f / 60.0f;
    else
        ts->cruise = (26.0f + 3.0f * (float)(slot % 4)) / 3.6f / 60.0f;
    // traffic_turn_speed is in metres per second and returns a huge value when no corner lies
    // ahead, in which case the cruise speed wins.
    car->speed = car->target_speed = std::min(ts->cruise, traffic_turn_speed(roads, ts) / 60.0f);
    car->ready = 0;
    // Gets only the car and the world, so the position, heading and speed must be in the car
    // before this call.
    ai_motion_init(car, world);
    car->wheel_spin = car->turn = 0.0f;
    // ai_traffic_step uses node as its tick counter; starting from 0 makes the first step scan the
    // lane.
    car->node = car->lap = car->progress = car->braking = 0;
    std::memcpy(car->colour, k_traffic_colours[slot < 6 ? slot : slot % 4], sizeof car->colour);
    return 1;
}

int32_t ai_traffic_spawn(const ai_roads* roads, const ai_world* world, ai_car* cars, traffic_slot* slots,
                         const float player[3], float player_heading) {
    ai_ground_scope scope;
    if (!slots) return 0;
    // All slots are cleared before the first respawn, so that cars left from an earlier run in
    // later slots do not count as neighbours in room_from_others.
    for (int32_t s = 0; s < AI_TRAFFIC_SLOTS; s++) slot_clear(&slots[s]);
    // The result is one past the highest filled slot, not the number of cars: with only slots 0
    // and 3 filled it is 4.
    int32_t highest = 0;
    for (int32_t s = 0; s < AI_TRAFFIC_SLOTS; s++)
        if (slot_wanted(world, s) && ai_traffic_respawn(roads, world, cars, slots, s, player, player_heading))
            highest = s + 1;
    return highest;
}

// Retires cars that are out of sight and refills at most one slot per call, which bounds the cost
// of the node search. A car in view is left alone even when its route has ended or its slot is no
// longer wanted.
int32_t ai_traffic_update(const ai_roads* roads, const ai_world* world, ai_car* cars, traffic_slot* slots,
                          const float player[3], float player_heading) {
    ai_ground_scope scope;
    if (!cars || !slots) return AI_TRAFFIC_SLOTS;
    int32_t chosen = -1;
    for (int32_t s = 0; s < AI_TRAFFIC_SLOTS; s++) {
        traffic_slot* ts = &slots[s];
        ai_car* car = &cars[s];
        bool wanted = slot_wanted(world, s);
        // With no world everything counts as out of sight; with a world but no usable view
        // direction nothing does, and active cars stay.
        bool offscreen = world ? ai_traffic_offscreen(world->viewer, world->view_dir, car->pos) != 0 : true;
        bool offer = false;
        if (!ts->active) {
            offer = wanted;
        } else if (offscreen) {
            bool far = player && ai_hypot(car->pos[0] - player[0], car->pos[1] - player[1]) > 420.0f;
            // A negative end is the mark left by ai_traffic_step for a finished route or a
            // degenerate edge.
            bool retire = !wanted || ts->end < 0 || far;
            if (retire) {
                ts->active = 0;
                ts->end = -1;
                car->vel[0] = car->vel[1] = 0.0f;
                car->speed = 0.0f;
                offer = wanted;
            }
        }
        // The slot with the fewest tries goes first, and the lower index on a tie, so slots that
        // keep failing cannot starve the others.
        if (offer && (chosen < 0 || ts->respawns < slots[chosen].respawns)) chosen = s;
    }
    if (chosen >= 0) ai_traffic_respawn(roads, world, cars, slots, chosen, player, player_heading);
    return AI_TRAFFIC_SLOTS;
}

// --- following and driving --------------------------------------------------------------

void ai_traffic_follow(ai_car* cars, const traffic_slot* slots, const ai_roads* roads, int32_t index, int32_t count,
                       const ai_car* player) {
    if (!cars || !slots || !roads) return;
    count = std::min(count, (int32_t)AI_TRAFFIC_SLOTS);
    // A car without a route keeps its old target_speed; ai_traffic_step brakes such a car without
    // reading it.
    if (index < 0 || index >= count || slots[index].end < 0) return;
    const traffic_slot* ts = &slots[index];
    ai_car* r = &cars[index];
    const chassis_bounds rb = ai_car_bounds(r);
    const float h = r->heading, ch = std::cos(h), sh = std::sin(h);
    const float s60 = r->speed * 60.0f;
    // From here d is the lowest speed limit so far, in metres per second; each rule below can only
    // lower it.
    float d = std::min(traffic_turn_speed(roads, ts), ts->cruise * 60.0f);
    if (ts->after < 0) {
        // The route ends at the edge end: stop 1 m before it at 4 m/s^2.
        float room = std::max(edge_len(roads, ts->start, ts->end) - ts->along - 1.0f, 0.0f);
        // The speed from which 4 m/s^2 stops the car within room, from v^2 = 2 * 4 * room: with 2
        // m left it is 4 m/s.
        d = std::min(d, std::sqrt(room * 8.0f));
    }
    // The extra round, i == count, handles the player with the same rules.
    for (int32_t i = 0; i <= count; i++) {
        const ai_car* o;
        bool may_cross;
        if (i < count) {
            if (i == index || !slots[i].active) continue;
            o = &cars[i];
            // Of two crossing traffic cars only the one with the higher index gives way; if both
            // did, they could stop for each other for good. The player is given way to in each
            // case.
            may_cross = i < index;
        } else {
            if (!player) continue;
            o = player;
            may_cross = true;
        }
        if (!(std::fabs(o->pos[2] - r->pos[2]) <= 2.5f)) continue;
        float rx = o->pos[0] - r->pos[0], ry = o->pos[1] - r->pos[1];
        // The other car's position in r's frame, lateral being positive to the left. With heading
        // 0, an offset of (10, -3) gives along 10 and lateral -3.
        float along = rx * ch + ry * sh, lateral = -rx * sh + ry * ch;
        float u60 = o->speed * 60.0f;
        // Only a car ahead within 100 m is followed, and a crossing one is met
        // within 4 s of travel along r's line at its speed (1 m and a little
        // more spare for rounding): the others need no more work.
        const float meet = 4.001f * std::fabs(u60) + 1.0f;
        const bool may_follow = along > 0.0f && along <= 100.0f;
        // In 4 s the other car moves at most 4 * |u60| along r's line, so one outside this range
        // cannot reach the 0 to 100 m stretch tested below.
        const bool may_meet = may_cross && !(along >= 100.0f + meet || along <= -meet);
        if (!may_follow && !may_meet) continue;
        const chassis_bounds ob = ai_car_bounds(o);
        float phi = o->heading - h, sp = std::sin(phi), cp = std::cos(phi);
        // Crossing means at least 30 degrees between the headings, with the sideways speed sp *
        // u60 pointing towards r's line; opposite signs mean the lateral distance is shrinking.
        // The test also rules out a zero divisor for tau.
        if (may_cross && std::fabs(sp) > 0.5f && lateral * sp * u60 < 0.0f) {
            float tau = -lateral / (sp * u60);
            if (tau < 4.0f) {
                // Where on r's line the other car arrives after tau seconds.
                float a = along + u60 * cp * tau;
                if (a > 0.0f && a < 100.0f) {
                    // r's own arrival is judged by at least its cruise speed, so a car that has
                    // already slowed or stopped to give way does not take the conflict as gone.
                    float b = std::max(ts->cruise * 60.0f, s60);
                    // Both reach the crossing too close in time. With a = 20 m, b = 10 m/s, tau =
                    // 2 s and half lengths of 2.2 m, the margin is 0.44 + 0.8 = 1.24 s against a
                    // difference of 0, so r yields.
                    if ((rb.x1 + ob.x1) / std::max(b, 3.0f) + 0.8f > std::fabs(tau - a / std::max(b, 1.0f))) {
                        // Leaves 6 m before the crossing car's side. With a half width of 1 m, the
                        // case above gives e = 20 - 2.2 - 1 - 6 = 10.8 m and a limit of min(7.2,
                        // 9.3) = 7.2 m/s.
                        float e = std::max(a - rb.x1 - ob.y1 - 6.0f, 0.0f);
                        d = std::min(d, std::min(e / 1.5f, std::sqrt(8.0f * e)));
                    }
                }
            }
        }
        // Tests whether the other body, turned by phi, reaches into r's path with half a metre to
        // spare. For two parallel cars 2 m wide the limit is a lateral distance of 2.5 m.
        if (along > 0.0f && along <= 100.0f &&
            std::fabs(lateral) <= ob.x1 * std::fabs(sp) + std::fabs(cp) * ob.y1 + rb.y1 + 0.5f) {
            float closing = std::max(s60 - u60 * cp, 0.0f);
            float reach = ob.x1 * std::fabs(cp) + std::fabs(sp) * ob.y1;  // the other car's extent along r's line
            // The free distance, less 6 m and the braking distance of the closing speed at 4
            // m/s^2. At 30 m apart with half lengths of 2.2 m, 10 m/s behind 6 m/s, it is 30 - 2.2
            // - 2.2 - 6 - 2 = 17.6 m, and the 1.5 s headway allows 11.7 m/s.
            float gap = along - rb.x1 - reach - 6.0f - closing * closing * 0.125f;
            d = std::min(d, std::max(gap / 1.5f, 0.0f));
        }
    }
    r->target_speed = d / 60.0f;
}

namespace {

// Moves the slot on over edge ends the car has passed (at most 8); false when
// the edge is degenerate and the tick ends.
bool advance_edges(ai_car* car, traffic_slot* ts, const ai_roads* roads, const ai_world* world,
                   traffic_trims* trims) {
    for (int advanced = 0;; advanced++) {
        const float* a = node_xy(roads, ts->start);
        const float* b = node_xy(roads, ts->end);
        float ex = b[0] - a[0], ey = b[1] - a[1];
        float u = ai_hypot(ex, ey);
        // An edge too short to give a direction ends the route. The division by u below depends on
        // this check.
        if (!(u >= 0.01f)) {
            ts->state = TRAFFIC_DEGENERATE;
            ts->end = -1;
            return false;
        }
        float along = ((car->pos[0] - a[0]) * ex + (car->pos[1] - a[1]) * ey) / u;
        ts->along = std::clamp(along, 0.0f, u);
        // The limit is tested after along has been worked out, so the slot leaves with a position
        // that belongs to its current edge.
        if (!node_ok(roads, ts->after) || advanced == 8) return true;
        traffic_slot at = *ts;
        // Asks for the pose at the very end of the edge. On a smoothed corner that is the middle
        // of the curve, so the line to pass lies across the halfway heading, 45 degrees into a
        // right-angle turn.
        at.along = u;
        float px, py, ph;
        traffic_path_pose_trims(roads, &at, trims, &px, &py, &ph);
        // The car has passed the edge end's lane point when it is past the
        // line through it across the pose heading. The lane point lies on
        // that line whatever its offset, so the pose point stands in for it.
        if ((car->pos[0] - px) * std::cos(ph) + (car->pos[1] - py) * std::sin(ph) < 0.0f) return true;
        // The shift must go from the oldest node to the newest, as each line reads the value that
        // the next one overwrites.
        ts->previous = ts->start;
        ts->start = ts->end;
        ts->end = ts->after;
        // Looks in the slot's successor cache first, so the car normally takes the way its
        // lookahead has already steered for.
        ts->after = traffic_slot_next(ts, roads, world, car, ts->end, ts->start, car->pos[2]);
    }
}

// The lane point's answer depends only on the question, the car's size (a
// change clears the memo), the network and the world: a repeated question
// takes the last answer.
float lane_tangent_remembered(traffic_slot* ts, const ai_roads* roads, const ai_world* world, const ai_car* car,
                              int32_t a, int32_t b, float t, float x, float y, float z, float heading, float* lx,
                              float* ly, float* lz) {
    const scene* sc = world ? world->sc : nullptr;
    const void* items = sc ? sc->items : nullptr;
    const void* grid = g_active_grid.load(std::memory_order_relaxed);
    const float* walls = world ? world->wall_boxes : nullptr;
    const int32_t wall_count = world ? world->wall_count : 0;
    traffic_lane_memo* m = &ts->lane_memo;
    // The comparison below reads five floats starting at t, so these fields must stay next to each
    // other and in this order.
    static_assert(offsetof(traffic_lane_memo, heading) - offsetof(traffic_lane_memo, t) == 4 * sizeof(float));
    const float in[5] = {t, x, y, z, heading};
    if (m->valid && m->a == a && m->b == b && std::memcmp(&m->t, in, sizeof in) == 0 && m->items == items &&
        m->grid == grid && m->walls == walls && m->wall_count == wall_count) {
        *lx = m->lane[0];
        *ly = m->lane[1];
        *lz = m->lane[2];
        return m->offset;
    }
    float o = traffic_lane_tangent(roads, world, car, a, b, t, x, y, z, heading, lx, ly, lz);
    *m = traffic_lane_memo{1, a, b, t, x, y, z, heading, items, grid, walls, wall_count, o, {*lx, *ly, *lz}};
    return o;
}

// The smallest lane offset clear over the distance the car needs to stop.
void lane_scan_fresh(const ai_car* car, traffic_slot* ts, const ai_roads* roads, const ai_world* world) {
    // No lane offset exceeds 2 m, so this start value means no restriction; without ground it
    // stays.
    ts->clear_offset = 2.0f;
    ts->lane_cache_valid = 1;
    if (!has_ground(world)) return;
    float c = std::fabs(car->speed) * 60.0f;
    // Two seconds of travel, 4 m, and the braking distance at 4 m/s^2, capped at 60 m. At 10 m/s
    // that is 20 + 4 + 12.5 = 36.5 m, tested at ten points from 0 to 36 m.
    float reach = std::min(2.0f * c + 4.0f + 0.125f * c * c, 60.0f);
    for (float d = 0.0f; d <= reach; d += 4.0f) {
        traffic_slot at;
        // Each sample walks from the slot's own place into a separate cursor; the slot does not
        // move but keeps the successors found on the way.
        float len = traffic_lookahead(ts, roads, world, car, d, &at);
        float px, py, ph;
        traffic_path_pose(roads, &at, &px, &py, &ph);
        float lx, ly, lz;
        float t = len > 0.0f ? at.along / len : 0.0f;
        float o = traffic_lane_tangent(roads, world, car, at.start, at.end, t, px, py, car->pos[2], ph, &lx, &ly, &lz);
        if (o == 0.0f && !traffic_lane_clear(world, car, lx, ly, lz, ph)) {
            ts->clear_offset = 0.0f;
            return;
        }
        ts->clear_offset = std::min(ts->clear_offset, o);
        // Further samples would all land on this same end point.
        if (!node_ok(roads, at.after) && at.along >= len) return;  // the route ends here
    }
}

// The scan's answer depends only on the cursor's place on the route, the
// car's height and speed, its size (a change clears the memo), the network
// and the world: a car that has not moved since the last scan takes its
// answer.
void lane_scan(const ai_car* car, traffic_slot* ts, const ai_roads* roads, const ai_world* world) {
    const scene* sc = world ? world->sc : nullptr;
    // The leading 1 stands for a valid memo, so one whose valid field was reset to 0 cannot match.
    traffic_scan_memo key = {1,
                             ts->previous,
                             ts->start,
                             ts->end,
                             ts->after,
                             ts->along,
                             car->pos[2],
                             car->speed,
                             sc ? sc->items : nullptr,
                             g_active_grid.load(std::memory_order_relaxed),
                             world ? world->wall_boxes : nullptr,
                             world ? world->wall_count : 0,
                             0.0f};
    traffic_scan_memo* m = &ts->scan_memo;
    // memcmp compares raw bytes, and padding would hold arbitrary ones. A new compared field goes
    // before clear_offset and into this sum.
    static_assert(offsetof(traffic_scan_memo, clear_offset) ==
                      8 * sizeof(int32_t) + 3 * sizeof(void*) + sizeof(int32_t),
                  "the compared fields have no padding");
    if (std::memcmp(m, &key, offsetof(traffic_scan_memo, clear_offset)) == 0) {
        ts->clear_offset = m->clear_offset;
        ts->lane_cache_valid = 1;
        return;
    }
    lane_scan_fresh(car, ts, roads, world);
    key.clear_offset = ts->clear_offset;
    *m = key;
}

}  // namespace

void ai_traffic_step(ai_car* car, traffic_slot* ts, const ai_roads* roads, const ai_world* world) {
    ai_ground_scope scope;
    if (!car || !ts || !roads || !roads->points || !roads->next) return;
    // With no edge to follow, an active car is only braked to a stop with the handbrake until
    // ai_traffic_update retires it.
    if (!node_ok(roads, ts->end) || !node_ok(roads, ts->start)) {
        if (ts->active) ai_vehicle_step(car, ai_throttle(0.0f, car->speed), 0.0f, 1, world);
        return;
    }
    traffic_trims trims = traffic_trims_none();
    if (!advance_edges(car, ts, roads, world, &trims)) return;

    const scene* key_scene = world ? world->sc : nullptr;
    const uint32_t key_generation = world ? world->generation : 0;
    bool key_changed = ts->key_scene != key_scene || ts->key_generation != key_generation ||
                       ts->key_half[0] != car->half_length || ts->key_half[1] != car->half_width ||
                       ts->key_height != car->height;
    // The remembered lane point, scan, sweeps and successors were all worked out for one world and
    // one car size; a change in either drops them together, before the scan below can use them.
    if (key_changed) {
        ts->lane_memo.valid = 0;
        ts->scan_memo.valid = 0;
        ts->sweep_count = ts->sweep_next = 0;
        ts->key_scene = key_scene;
        ts->key_generation = key_generation;
        ts->key_half[0] = car->half_length;
        ts->key_half[1] = car->half_width;
        ts->key_height = car->height;
        ts->cache_valid = 0;
    }
    // A fresh scan is due every 30 ticks, half a second; in between the last clear_offset holds.
    if (key_changed || !ts->lane_cache_valid || car->node % 30 == 0) lane_scan(car, ts, roads, world);
    car->node++;

    const float c = std::fabs(car->speed) * 60.0f;
    traffic_slot at;
    // The aim point lies 4 m ahead at rest and 7.5 m at 10 m/s, and no more than 10 m at higher
    // speeds.
    float len = traffic_lookahead(ts, roads, world, car, std::min(0.35f * c + 4.0f, 10.0f), &at);
    float px, py, ph;
    traffic_path_pose_trims(roads, &at, &trims, &px, &py, &ph);
    float tx, ty, tz;
    float t = len > 0.0f ? at.along / len : 0.0f;
    float o = lane_tangent_remembered(ts, roads, world, car, at.start, at.end, t, px, py, car->pos[2], ph, &tx, &ty,
                                      &tz);
    ts->lane_offset = o;
    bool wait = false;
    const float w = ts->clear_offset;
    // The lane narrows somewhere within the scan, so the car moves over early: the aim shifts left
    // by the difference. With o = 2 and w = 1.2 it moves 0.8 m towards the path's centre.
    if (o > w) {
        float back = o - w;
        float bx = tx - back * std::sin(ph), by = ty + back * std::cos(ph);
        if (traffic_lane_clear(world, car, bx, by, tz, ph)) {
            tx = bx;
            ty = by;
            ts->lane_offset = w;
        } else {
            // No room to move over: the aim stays in the lane, and the speed is set to 0 below.
            wait = true;
        }
    }

    float e = wrap_pi(std::atan2(ty - car->pos[1], tx - car->pos[0]) - car->heading);
    // Full lock is reached at an error of half a radian, about 29 degrees.
    float steer = std::clamp(2.0f * e, -1.0f, 1.0f);
    // The steering error limits the speed from 20 m/s straight on to 6 m/s at
    // 45 degrees and beyond (also for a target behind the car).
    float bend = std::max(std::cos(std::min(2.0f * std::fabs(e), k_pi / 2.0f)), 0.0f);
    // Still metres per tick: an error of 0.2 radians allows 0.92 * 14 + 6, about 18.9 m/s, unless
    // the coming corner asks for less.
    float f = std::min((bend * 14.0f + 6.0f) / 60.0f, traffic_turn_speed_trims(roads, ts, &trims) / 60.0f);
    f = std::min(f, car->target_speed);
    if (wait) f = 0.0f;
    // Below 0.06 m/s the car is meant to stand, and the handbrake holds it.
    int32_t handbrake = f < 0.001f ? 1 : 0;

    // Taken before the vehicle step so that travelled adds the distance really moved, not the
    // speed asked for.
    const float before[2] = {car->pos[0], car->pos[1]};
    ai_vehicle_step(car, ai_throttle(f, car->speed), steer, handbrake, world);

    if (car->ride.contact_mask == 0) ts->airborne_ticks++;
    ts->landing_peak = std::max(ts->landing_peak, car->ride.landing_speed);
    ts->travelled += ai_hypot(car->pos[0] - before[0], car->pos[1] - before[1]);
    if (!node_ok(roads, ts->after)) {
        const float* b = node_xy(roads, ts->end);
        // ai_traffic_follow aims to stop 1 m before the last node, so a car within 4 m and slower
        // than 0.6 m/s has arrived. Setting end to -1 leaves it braked until ai_traffic_update can
        // retire it out of sight.
        if (ai_hypot(car->pos[0] - b[0], car->pos[1] - b[1]) < 4.0f && std::fabs(car->speed) < 0.01f) {
            ts->state = TRAFFIC_ROUTE_END;
            ts->end = -1;
        }
    }
}
