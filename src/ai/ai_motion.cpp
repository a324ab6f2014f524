// The motion layer every AI driver shares: the record's start, the fixed step
// on the arcade model with the ground-sweep limiter, the wall move and the
// ride, the pedal rule and the blended render pose.
#include <cmath>
#include <cstring>

#include "ai/ai.h"
#include "data/kz_car.h"
#include "world/world.h"

ai_perf g_ai_perf;
ai_contact_fn g_ai_contact_hook = nullptr;

static const float k_pi = 3.14159265358979f;

namespace {
// The questions of the outermost AI call, one per bucket of points. The
// pick scores a surface by its distance from ref, so asking again at the
// height it answered picks the same triangle: such a question is answered
// from memory as well.
constexpr int32_t k_memo_bits = 6;
struct ground_memo_entry {
    uint32_t epoch;  // valid while it is the memory's
    float x, y, ref;
    int32_t kind;
    ground_hit hit;
};
struct ground_memo {
    uint32_t epoch;  // a new call or another world starts a new one
    const scene* sc;
    const scene_mesh* items;
    const ground_grid* grid;
    ground_memo_entry e[1 << k_memo_bits];
};
ground_memo g_memo;
int32_t g_memo_depth = 0;

void memo_forget(ground_memo* m) {
    if (++m->epoch == 0) {  // wrapped: no old entry may look current
        for (ground_memo_entry& e : m->e) e.epoch = 0;
        m->epoch = 1;
    }
}

// The bit patterns of x and y are mixed and the top 6 bits choose one of 64 buckets. Each holds
// one answer, so points that collide only cost a repeated query.
ground_memo_entry* memo_bucket(ground_memo* m, float x, float y) {
    uint32_t bx, by;
    std::memcpy(&bx, &x, sizeof bx);
    std::memcpy(&by, &y, sizeof by);
    uint32_t h = bx * 0x9E3779B1u ^ by * 0x85EBCA77u;
    return &m->e[h >> (32 - k_memo_bits)];
}
}  // namespace

// Nested scopes share one memory: only the outermost starts it afresh and drops it at the end.
// Geometry changed in place while a scope is open would go unnoticed, since only the scene
// pointer, its items and the grid are compared.
ai_ground_scope::ai_ground_scope() {
    if (g_memo_depth++ == 0) memo_forget(&g_memo);
}
ai_ground_scope::~ai_ground_scope() {
    if (--g_memo_depth == 0) memo_forget(&g_memo);
}

int32_t ai_ground_at(const scene* sc, float x, float y, float ref, ground_hit* out) {
    const ground_grid* grid = g_active_grid.load(std::memory_order_relaxed);
    ground_memo* m = &g_memo;
    const bool remember = g_memo_depth > 0 && sc;
    ground_memo_entry* e = nullptr;
    if (remember) {
        if (m->sc != sc || m->items != sc->items || m->grid != grid) {
            memo_forget(m);
            m->sc = sc;
            m->items = sc->items;
            m->grid = grid;
        }
        e = memo_bucket(m, x, y);
        // The place must match exactly. Asked at ref 5 with an answer at z 4.8, both 5 and 4.8 are
        // then answered from memory; a miss serves only its own ref.
        if (e->epoch == m->epoch && e->x == x && e->y == y &&
            (ref == e->ref || (e->kind != WSURF_NONE && ref == e->hit.z))) {
            if (out) {
                *out = e->hit;
                if (e->kind == WSURF_NONE) out->z = ref;
            }
            return e->kind;
        }
    }
    ground_hit h = {-1, -1, WSURF_NONE, ref, {0.0f, 0.0f, 1.0f}};
    int32_t kind = world_ground_hit(sc, x, y, ref, &h);
    if (kind == WSURF_NONE) h.z = ref;
    if (out) *out = h;
    if (e) *e = {m->epoch, x, y, ref, kind, h};
    return kind;
}

int32_t ai_ground_z(const scene* sc, float x, float y, float ref, float* z) {
    ground_hit h;
    int32_t kind = ai_ground_at(sc, x, y, ref, &h);
    *z = h.z;
    return kind;
}

// Sizes too small to be real, such as a record's zeros, fall back to a car 4.4 m long, 2 m wide
// and 1.6 m high. The box is centred on the car and starts at its base height.
chassis_bounds ai_car_bounds(const ai_car* car) {
    float l = car->half_length > 1.0f ? car->half_length : 2.2f;
    float w = car->half_width > 0.5f ? car->half_width : 1.0f;
    float h = car->height > 1.0f ? car->height : 1.6f;
    return chassis_bounds{-l, -w, 0.0f, l, w, h};
}

static const vehicle_ratios* car_ratios(const ai_car* car) {
    return car->ratios.accel > 0.0f ? &car->ratios : nullptr;
}

static void default_wheel_layout(wheel_support* s) {
    static const float x[4] = {1.3f, 1.3f, -1.3f, -1.3f}, y[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    std::memcpy(s->off_x, x, sizeof x);
    std::memcpy(s->off_y, y, sizeof y);
}

void ai_motion_init(ai_car* car, const ai_world* world) {
    if (!car) return;
    float c = std::cos(car->heading), s = std::sin(car->heading);
    car->vel[0] = car->speed * c;
    car->vel[1] = car->speed * s;
    car->steer = 0.0f;
    wheel_support* sup = &car->support;
    // A front-to-rear spacing under 0.1 m is taken as a wheel layout that was not filled in.
    if (sup->off_x[0] - sup->off_x[2] < 0.1f) default_wheel_layout(sup);
    if (world && world->sc) {
        world_ride_gather(world->sc, car->pos, car->heading, car->vel, car->heading, nullptr, sup, nullptr, nullptr,
                          nullptr);
    } else {
        for (int i = 0; i < 4; i++) {
            sup->ground_z[i] = car->pos[2];
            sup->contact[i] = 1;
            sup->ground_vz[i] = 0.0f;
        }
    }
    // The support must be filled before this, and the height and vertical speed that follow build
    // on the ride it starts.
    phys_ride_init(&car->ride, sup);
    car->ready = 1;
    car->pos[2] = car->ride.z;
    car->ride.vz += (sup->ground_vz[0] + sup->ground_vz[1] + sup->ground_vz[2] + sup->ground_vz[3]) * 0.25f;
}

// Into [-pi, pi] by whole turns; a huge or broken value counts as no turn.
static float wrap_turns(float a) {
    if (!std::isfinite(a) || std::fabs(a) > 1.0e6f) return 0.0f;
    if (std::fabs(a) > 64.0f * k_pi) a = std::remainder(a, 2.0f * k_pi);
    while (a > k_pi) a -= 2.0f * k_pi;
    while (a < -k_pi) a += 2.0f * k_pi;
    return a;
}

// All four wheel points are swept from the old pose to the wanted one, and position and turn are
// cut by one common fraction until nothing is hit. Each cut changes the turn and so the wheels'
// paths, which is why the sweep is repeated. Returns the fraction kept.
float ai_ground_motion_limit(const scene* sc, const ride_state* ride, const wheel_support* support,
                             const float prev[2], float prev_heading, float pos[2], float* heading, float vel[2],
                             ground_hit* out) {
    const float d[2] = {pos[0] - prev[0], pos[1] - prev[1]};
    const float dh = wrap_turns(*heading - prev_heading);
    const float c0 = std::cos(prev_heading), s0 = std::sin(prev_heading);
    float f = 1.0f;
    ground_hit kept = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 1.0f}};
    bool blocked = false;
    float z[4];
    // The sweep runs 0.25 m above each wheel's height, so a lower edge does not stop the car.
    for (int i = 0; i < 4; i++) z[i] = phys_ride_wheel_z(ride, support, i) + 0.25f;
    for (int pass = 0; pass < 8; pass++) {
        float ht = prev_heading + dh * f;
        float ct = std::cos(ht), st = std::sin(ht);
        float smallest = 1.0f;
        float moved[4][2];  // each wheel point's move, measured only when a face stops one
        ground_hit pass_hit = kept;
        for (int i = 0; i < 4; i++) {
            float ox = support->off_x[i], oy = support->off_y[i];
            float a[3] = {prev[0] + ox * c0 - oy * s0, prev[1] + ox * s0 + oy * c0, z[i]};
            float b[3] = {prev[0] + f * d[0] + ox * ct - oy * st, prev[1] + f * d[1] + ox * st + oy * ct, z[i]};
            moved[i][0] = b[0] - a[0];
            moved[i][1] = b[1] - a[1];
            // A wheel point that does not move crosses no face: the sweep
            // would give 1 (a car standing still asks this every tick).
            if (a[0] == b[0] && a[1] == b[1]) continue;
            ground_hit h;
            float fr = world_ground_sweep(sc, a, b, &h);
            if (fr < smallest) {
                smallest = fr;
                pass_hit = h;
            }
        }
        if (!(smallest < 1.0f)) {
            // An unhindered move returns before anything is written, out included.
            if (pass == 0) return 1.0f;
            break;
        }
        kept = pass_hit;
        blocked = true;
        // Still blocked on the eighth pass: the car stays at its old place and heading.
        if (pass == 7) {
            f = 0.0f;
            break;
        }
        float longest = 0.0f;
        for (int i = 0; i < 4; i++) {
            float len = std::hypot(moved[i][0], moved[i][1]);
            if (len > longest) longest = len;
        }
        // Stops 2 mm short of the face, measured on the longest wheel move: with 0.2 m and a hit
        // at 0.5, k is 0.5 - 0.01 = 0.49. It multiplies f because the sweep covered only the move
        // as already cut.
        float k = longest > 0.0f ? smallest - 0.002f / longest : smallest;
        f *= k > 0.0f ? k : 0.0f;
    }
    pos[0] = prev[0] + d[0] * f;
    pos[1] = prev[1] + d[1] * f;
    *heading = prev_heading + dh * f;
    if (blocked) {
        float nx = kept.normal[0], ny = kept.normal[1];
        float n2 = nx * nx + ny * ny;
        float vn = vel[0] * nx + vel[1] * ny;
        if (n2 > 1e-9f && vn < 0.0f) {
            // Takes out only the part of the velocity that runs into the face; sliding along it
            // stays. The division is needed because the horizontal part of the normal is shorter
            // than 1 on a sloped face: normal (-0.8, 0) and velocity (10, 2) give vn = -8 and
            // leave (0, 2).
            vel[0] -= nx * vn / n2;
            vel[1] -= ny * vn / n2;
        }
    }
    if (out) *out = kept;
    return f;
}

// The ground, wall and support work of a step on a world with a scene; the
// wall move's contact and push counts OR-ed.
static int32_t step_world(ai_car* car, const float start[3], float start_heading, const ai_world* world) {
    // The ground faces limit the move first, so the wall move below works on the shortened move
    // and the corrected velocity.
    ai_ground_motion_limit(world->sc, &car->ride, &car->support, start, start_heading, car->pos, &car->heading,
                           car->vel, nullptr);
    const float limited[3] = {car->pos[0], car->pos[1], car->pos[2]};
    const float v_before[2] = {car->vel[0], car->vel[1]};
    chassis_bounds box = ai_car_bounds(car);
    // Airborne, the band follows the body's fall during the move.
    float dz = car->ride.contact_mask != 0 ? 0.0f : (car->ride.vz - 0.1635f) / 60.0f;
    bool walls = world->wall_boxes && world->wall_meshes;
    int32_t pushes = 0;
    int32_t contacts = world_body_walls_move(world->sc, start, car->pos, car->vel, car->heading, &box,
                                             car->pos[2] + 0.05f, car->pos[2] + box.z1, dz,
                                             walls ? world->wall_boxes : nullptr, world->wall_bands,
                                             walls ? world->wall_count : 0, walls ? world->wall_meshes : nullptr,
                                             nullptr, 0, nullptr, &pushes);
    if (walls) g_ai_perf.wall_candidates += world->wall_count;
    phys_ride_wall_response(&car->ride, v_before, car->vel);
    if (g_ai_contact_hook) g_ai_contact_hook(limited, car, AI_FIX_WORLD);
    // Gathered after the wall move, which can shift the car: the wheels need the ground under the
    // place it ends at.
    world_ride_gather(world->sc, car->pos, car->heading, car->vel, start_heading, &car->ride, &car->support, nullptr,
                      nullptr, nullptr);
    return contacts | pushes;
}

int32_t ai_vehicle_step(ai_car* car, float throttle, float steer, int32_t handbrake, const ai_world* world) {
    if (!car) return 0;
    if (!car->ready) ai_motion_init(car, world);
    const float start[3] = {car->pos[0], car->pos[1], car->pos[2]};
    const float start_heading = car->heading;
    const float v0[2] = {car->vel[0], car->vel[1]};
    const bool ground = world && world->sc;

    const phys_surface* surface = &PHYS_SURF_ROAD;
    if (ground) {
        float gz;
        if (world_ground_at(world->sc, car->pos[0], car->pos[1], car->pos[2], &gz) == WSURF_TERRAIN)
            surface = &PHYS_SURF_TERRAIN;
    }
    car->steer = phys_steer_response(car->steer, steer);
    car->braking = handbrake != 0 || throttle < 0.0f ? 1 : 0;
    const vehicle_ratios* ratios = car_ratios(car);
    phys_drive_step(car->pos, car->vel, &car->heading, &car->speed, throttle, car->steer, handbrake, surface, ratios,
                    &car->ride);
    // Velocity is in metres per tick, so a change per tick times 60 * 60 is in m/s squared. It is
    // taken before step_world so that a wall hit does not show up as lean.
    const float ax = (car->vel[0] - v0[0]) * 3600.0f, ay = (car->vel[1] - v0[1]) * 3600.0f;

    int32_t result = ground ? step_world(car, start, start_heading, world) : 0;

    float c = std::cos(car->heading), s = std::sin(car->heading);
    // Walls may have changed the velocity, so speed is taken anew as its part along the heading:
    // negative in reverse, and without any sideways slide.
    car->speed = car->vel[0] * c + car->vel[1] * s;
    phys_ride_lean(&car->ride, ratios, ay * c - ax * s, PHYS_DT);
    phys_ride_step(&car->ride, &car->support, PHYS_DT);
    car->pos[2] = car->ride.z;
    float dh = car->heading - start_heading;
    car->turn = std::atan2(std::sin(dh), std::cos(dh));
    return result;
}

// target and speed are per tick. Each m/s too fast brakes by 0.8, full from 1.25; each m/s too
// slow gives 0.5 throttle, full from 2. Near standstill or in reverse it does not brake.
float ai_throttle(float target, float speed) {
    float e = (target - speed) * 60.0f;
    if (e < 0.0f && speed > 0.002f) return e * 0.8f > -1.0f ? e * 0.8f : -1.0f;
    float cmd = e * 0.5f;
    if (!(cmd > 0.0f)) return 0.0f;
    return cmd < 1.0f ? cmd : 1.0f;
}

static float lerp(float a, float b, float t) { return a + (b - a) * t; }

void ai_render_pose(ai_car* out, const ai_car* previous, const ai_car* current, float t) {
    if (!out || !current) return;
    // Both inputs are copied before out is written, so out may be the same record as either.
    ai_car cur = *current;
    // Written so that a NaN t shows the current record; fields not blended below come from it as
    // well.
    if (!previous || !(t < 1.0f)) {
        *out = cur;
        return;
    }
    const ai_car prev = *previous;
    if (!(t > 0.0f)) t = 0.0f;
    *out = cur;
    for (int k = 0; k < 3; k++) out->pos[k] = lerp(prev.pos[k], cur.pos[k], t);
    out->wheel_spin = lerp(prev.wheel_spin, cur.wheel_spin, t);
    for (int k = 0; k < 2; k++) out->vel[k] = lerp(prev.vel[k], cur.vel[k], t);
    out->steer = lerp(prev.steer, cur.steer, t);
    out->ride.z = lerp(prev.ride.z, cur.ride.z, t);
    out->ride.pitch = lerp(prev.ride.pitch, cur.ride.pitch, t);
    out->ride.roll = lerp(prev.ride.roll, cur.ride.roll, t);
    out->ride.body_roll = lerp(prev.ride.body_roll, cur.ride.body_roll, t);
    for (int k = 0; k < 4; k++) out->ride.travel[k] = lerp(prev.ride.travel[k], cur.ride.travel[k], t);
    // The heading turns the short way: from 3.1 to -3.1 dh is -6.2, which becomes about 0.083.
    float dh = cur.heading - prev.heading;
    out->heading = prev.heading + t * std::atan2(std::sin(dh), std::cos(dh));
}
