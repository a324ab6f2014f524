/*
 * Finds where four wheels meet the ground, what load each one carries, and what force and moment
 * the tyres pass to the body. ct_init fills the contact record, ct_frame sets preloads and
 * attachment points, and ct_post uses both to query the ground and solve the springs. ct_apply
 * then reads each wheel's contact point, normal and load. ct_export condenses the result into the
 * summary, whose forward speed the next ct_frame uses for downforce, so that term lags by one
 * export.
 */
#include "physics/contact.h"

#include <cmath>
#include <cstring>

// Indexed directly by surface id, so the row order must match the ids.
static const ct_surface_row k_surfaces[CT_SURFACE_COUNT] = {
    {1, 1, 1, 1, 1, 0},           // NONE
    {1, 1, 1, 1, 1, 0},           // ROAD
    {1, 1, 1, 1, 1, 0},           // ROAD_WET
    {1, 1, 1, 1, 1, 0},           // ROAD_DRIFT
    {1, 1, 1, 1, 1, 0},           // ROAD_SMOKE_1
    {1, 1, 1, 1, 1, 0},           // ROAD_SMOKE_2
    {1, 1, 1, 1, 1, 0},           // ROAD_SMOKE_3
    {1, 1, 1, 1, 1, 0},           // ROAD_BRIDGE
    {0.97, 0.957875, 1, 1, 1, 0.05},  // DIRT
    {0.99, 0.9813, 1, 1, 1, 0.02},    // GRAVEL
    {1, 1, 1.01, 1, 1, 0.02},         // ROUGH_ROAD
    {1, 1, 1.02, 1, 3, 0.03},         // COBBLESTONE
    {1, 1, 1.02, 1, 3, 0.048},        // STAIRS
    {0.96, 0.9513, 1.1, 1, 1, 0.01},  // PUDDLE
    {0.96, 0.948, 1.5, 1, 1, 0.03},   // DEEP_WATER
    {0.96, 0.948, 1.05, 5, 1, 0.05},  // GRASS
    {1, 1, 1, 1, 1.1, 0.03},          // SIDEWALK
    {1, 1, 1, 1, 1, 0.01},            // WOOD
    {1, 1, 1, 1, 1, 0.01},            // PLASTIC
    {1, 1, 1, 1, 1, 0.01},            // GLASS
    {1, 1, 1, 1, 1, 0.01},            // SOLID_WALL
    {1, 1, 1, 1, 1, 0.01},            // SEE_THROUGH_WALL
    {0.99, 0.981, 1, 1, 1, 0},        // PLANT
    {0.99, 0.981, 1, 1, 1, 0},        // POST
    {0.99, 0.981, 1, 1, 1, 0},        // PILLAR
    {0.99, 0.9813, 1, 1, 1, 0},       // METAL_GRATE
    {0.99, 0.981, 1, 1, 1, 0},        // METAL
    {0.99, 0.981, 1, 1, 1, 0},        // CHAINLINK
    {0.99, 0.9813, 1, 1, 1, 0},       // CAR
};

// No height exceeds 0.5 in size, which keeps a bump within half its amplitude.
static const float k_samples[16] = {-0.5, -0.2, 0.5, 0.2, -0.4, -0.1, 0.2, 0.5,
                                    -0.2, -0.5, 0.4, -0.3, 0.3, 0.0,  -0.2, 0.1};

// Does no range check; ids that come from a query go through surface_safe.
const ct_surface_row* ct_surface(int32_t id) { return &k_surfaces[id]; }

// The unsigned parameter turns negative ids into huge values, so one comparison rejects both ends.
int32_t ct_surface_id(uint32_t id) { return id < CT_SURFACE_COUNT ? (int32_t)id : -1; }

void ct_surface_record(const ct_surface_row* row, ct_surface_row* out) { *out = *row; }

// A surface id from outside (the host's query) is only used through this.
static const ct_surface_row* surface_safe(int32_t id) {
    int32_t k = ct_surface_id((uint32_t)id);
    return ct_surface(k < 0 ? 1 : k);
}

static float corner_sample(double a, double b) {
    // Hashes a grid corner to a sample, so neighbouring cells agree on their shared corners. For a
    // = 1, b = 2 the sum is -28, fmod leaves -12, and adding 16 picks sample 4. The addition is
    // needed because fmod keeps the sign of its first argument.
    double n = std::fmod(-5.0 * a * b - 3.0 * (a + 1.0) * (b + 1.0), 16.0);
    if (n < 0) n += 16.0;
    int i = (int)n;
    if (i < 0 || i > 15) i = 0;
    return k_samples[i];
}

float ct_bump(float x, float y, float freq, float amp) {
    if (amp == 0) return 0;
    double u = (double)x * freq, v = (double)y * freq;
    // Non-finite or very distant positions count as flat ground.
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > 1e7 || std::fabs(v) > 1e7) return 0;
    // floor rather than truncation keeps the fractions in 0..1 for negative positions: -0.25 lies
    // in cell -1 at 0.75.
    double I = std::floor(u), J = std::floor(v);
    double fu = u - I, fv = v - J;
    double h = corner_sample(I, J) * (1 - fu) * (1 - fv) + corner_sample(I + 1, J) * fu * (1 - fv) +
               corner_sample(I, J + 1) * (1 - fu) * fv + corner_sample(I + 1, J + 1) * fu * fv;
    return (float)(amp * h);
}

void ct_init(contact_record* record, const stage5_geometry* g) {
    std::memset(record, 0, sizeof *record);
    record->geo = *g;
    for (float& f : record->spare) f = 1.0f;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) record->attach[i][k] = (float)((double)g->wheel[i][k] - g->ref[k]);
}

void ct_preload(float front_x, float rear_x, float centre_x, float total, float* front, float* rear) {
    double span = (double)front_x - rear_x;
    // q is the share of one rear wheel, and each front wheel gets 0.5 - q. Front at 1.2, rear at
    // -1.8 and centre at 0 give q = 0.2, so a total of 10 puts 3 on each front wheel and 2 on each
    // rear one. Coinciding axles fall back to equal quarters.
    double q = span != 0 ? ((double)front_x - centre_x) * 0.5 / span : 0.25;
    *front = (float)((0.5 - q) * total);
    *rear = (float)(q * total);
}

void ct_frame(contact_record* record, const aero_record* aero, float drag_enable, int32_t use_reference,
              const float* lift) {
    const stage5_geometry* g = &record->geo;
    // Driving backwards produces no downforce.
    double fwd = record->summary.forward_speed > 0 ? record->summary.forward_speed : 0;
    double total = (double)g->mass * 9.8000001907348633 +
                   (double)drag_enable * ((double)aero->front_down + aero->rear_down) * fwd * g->down_scale;
    float front, rear;
    ct_preload(g->wheel[0][0], g->wheel[3][0], use_reference ? g->ref[0] : 0.0f, (float)total, &front, &rear);
    record->preload[0] = record->preload[1] = front;
    record->preload[2] = record->preload[3] = rear;
    for (int i = 0; i < 4; i++) {
        // Rebuilt from the geometry on each call, so lift is subtracted once and does not build
        // up.
        for (int k = 0; k < 3; k++) record->attach[i][k] = (float)((double)g->wheel[i][k] - g->ref[k]);
        if (lift) record->attach[i][2] = (float)(record->attach[i][2] - (double)lift[i]);
    }
    record->ticks++;
}

static void body_to_world(const contact_pose* pose, const float a[3], float out[3]) {
    const float* r = pose->rows;
    for (int k = 0; k < 3; k++)
        out[k] = (float)((double)pose->position[k] + (double)r[k] * a[0] + (double)r[3 + k] * a[1] +
                         (double)r[6 + k] * a[2]);
}

float ct_distance(double dn, double d, int32_t* flag) {
    // The up axis is nearly parallel to the surface or points away from it, so dividing would give
    // a huge or wrongly signed distance. The flag lets the caller tell this result from a real
    // one.
    if (dn < 0.001) {
        if (flag) *flag = 0;
        return -100.0f;
    }
    if (flag) *flag = 1;
    return (float)(d / dn);
}

float ct_ground_distance(const float up[3], const wheel_ground_hit* hit, float bump, float pz, int32_t* facing) {
    // A miss puts the ground far below, which leaves the wheel hanging.
    double ground = hit->hit ? (double)hit->z + hit->offset : -10000.0;
    double dn = res_dot(up, hit->normal);
    // Measures along the body's up axis to the plane through the hit height, not straight down.
    // The result is negative while the ground is below the point: upright, with ground at 0 and pz
    // at 0.5, it is -0.5.
    return ct_distance(dn, ((double)bump + ground - pz) * hit->normal[2], facing);
}

// Solves one suspension strut. Travel is positive in compression and clamped to the block's lower
// and upper stops; a distance below the lower stop means no contact and no force, though travel
// and its speed are still updated.
float ct_spring(wheel_contact* c, const float block[8], float distance, float other_travel, float preload, float dt) {
    double lower = block[CT_LOWER], upper = block[CT_UPPER];
    int32_t in = distance >= lower;
    double travel = distance < lower ? lower : (distance > upper ? upper : (double)distance);
    // Needs the previous travel, so it must precede the store below. A tiny dt keeps the old speed
    // rather than dividing by almost zero.
    if (dt > 0.0001f) c->travel_speed = (float)((travel - c->travel) / dt);
    c->travel = (float)travel;
    double n = 0;
    if (in) {
        double damp = c->travel_speed > 0 ? block[CT_BUMP] : block[CT_REBOUND];
        // The rate stiffens with compression only: rate 100, progression 2 and travel 0.1 give 100
        // * 1.2 * 0.1 = 12, to which preload, anti-roll and damping are added. At rest with zero
        // travel on both sides, the force is just the preload.
        n = (double)block[CT_ANTIROLL] * (travel - other_travel) +
            (double)block[CT_RATE] * ((double)block[CT_PROGRESSION] * std::fmax(travel, 0.0) + 1.0) * travel + preload +
            damp * c->travel_speed;
        // The ground cannot pull on a wheel, so a negative force becomes zero, as does NaN.
        if (!(n > 0)) n = 0;
    }
    c->in_contact = in;
    c->spring = (float)n;
    return (float)n;
}

void ct_wheel_axes(const float rows[9], float angle, float out[9]) {
    double s = std::sin((double)angle), c = std::cos((double)angle);
    float f[3], l[3];
    for (int k = 0; k < 3; k++) {
        // A positive angle turns forward towards left. Both axes are finished before out is
        // written, so out may be the same array as rows.
        f[k] = (float)(rows[k] * c + rows[3 + k] * s);
        l[k] = (float)(-rows[k] * s + rows[3 + k] * c);
    }
    for (int k = 0; k < 3; k++) {
        out[k] = f[k];
        out[3 + k] = l[k];
        out[6 + k] = rows[6 + k];
    }
}

// x is the axle's component along the ground normal: 0.2 keeps 0.84 of the load, and beyond about
// 0.42 the floor of 0.3 holds.
float ct_alignment(float x) { return (float)std::fmax(1.0 - 4.0 * (double)x * x, 0.3); }

float ct_align(float n, const float axle[3], const float normal[3]) {
    if (!(n > 0)) return 0;
    return (float)(ct_alignment((float)res_dot(axle, normal)) * (double)n);
}

// Runs the whole chain for each wheel: attachment to world, ground query, bump, distance, spring,
// wheel centre, contact point and aligned load. The returned mask marks wheels at their upper
// stop, not wheels in contact.
uint32_t ct_post(contact_record* record, const contact_pose* pose, const float steer[4], float dt,
                 stage5_query_fn fn, void* user) {
    const stage5_geometry* g = &record->geo;
    const float* up = pose->rows + 6;
    uint32_t mask = 0;
    if (!(dt > 0.0001f)) record->zero_dt++;
    for (int i = 0; i < 4; i++) {
        wheel_contact* c = &record->wheel[i];
        const float* block = g->susp[i < 2 ? 0 : 1];
        float p[3];
        body_to_world(pose, record->attach[i], p);
        // Starts as a miss on level ground, which is what every wheel gets when fn is null.
        wheel_ground_hit hit = {0, {0, 0, 1}, 0, 0, 1, 0};
        if (fn) fn(&hit, user, p, i);
        const ct_surface_row* sr = surface_safe(hit.surface_id);
        float bump = ct_bump(p[0], p[1], sr->bump_freq, sr->bump_amp);
        int32_t id = hit.fallback ? 1 : (ct_surface_id((uint32_t)hit.surface_id) < 0 ? 1 : hit.surface_id);
        int32_t facing = 0;
        float distance = ct_ground_distance(up, &hit, bump, p[2], &facing);
        if (!facing) id = 0;
        c->surface_id = id;
        for (int k = 0; k < 3; k++) c->normal[k] = hit.normal[k];
        // Adding the radius turns the distance from the attachment point into travel. The partner
        // across the axle is i ^ 1, pairing 0 with 1 and 2 with 3; even wheels see its travel from
        // the previous call, odd wheels the value just stored.
        ct_spring(c, block, (float)((double)distance + g->radius[i]), record->wheel[i ^ 1].travel, record->preload[i],
                  dt);
        // Exact comparison works because ct_spring stores the stop's own float value when it
        // clamps.
        if (c->travel == block[CT_UPPER]) mask |= 1u << i;
        float a[3] = {record->attach[i][0], record->attach[i][1], (float)((double)record->attach[i][2] + c->travel)};
        body_to_world(pose, a, c->centre);
        for (int k = 0; k < 3; k++) c->offset[k] = (float)((double)c->centre[k] - pose->position[k]);
        // A wheel in the air keeps its last contact point, which ct_apply does not read because it
        // returns early.
        if (c->in_contact)
            for (int k = 0; k < 3; k++) c->point[k] = (float)((double)c->centre[k] - (double)g->radius[i] * c->normal[k]);
        float axes[9];
        ct_wheel_axes(pose->rows, steer ? steer[i] : 0.0f, axes);
        c->load = ct_align(c->spring, axes + 3, c->normal);
    }
    return mask;
}

void ct_apply(const contact_pose* pose, const wheel_contact* c, const float axes[9], int32_t mode, float fx,
              float fy, float force[3], float moment[3]) {
    if (!c->in_contact) return;
    double f[3], l[3], u[3];
    for (int k = 0; k < 3; k++) f[k] = axes[k], l[k] = axes[3 + k], u[k] = axes[6 + k];
    // Modes 2 and 3 lay the axes in the ground plane and push the load along the normal. Mode 2
    // leaves the projected axes shortened, so a tilted wheel passes on less force; mode 3 restores
    // unit length to forward and rebuilds left from it.
    if (mode == 2 || mode == 3) {
        const float* n = c->normal;
        double fn = f[0] * n[0] + f[1] * n[1] + f[2] * n[2];
        double ln = l[0] * n[0] + l[1] * n[1] + l[2] * n[2];
        for (int k = 0; k < 3; k++) {
            f[k] -= fn * n[k];
            l[k] -= ln * n[k];
            u[k] = n[k];
        }
        if (mode == 3) {
            double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
            if (fl > 0)
                for (double& x : f) x /= fl;
            l[0] = n[1] * f[2] - n[2] * f[1];
            l[1] = n[2] * f[0] - n[0] * f[2];
            l[2] = n[0] * f[1] - n[1] * f[0];
        }
    }
    double F[3];
    float p[3];
    for (int k = 0; k < 3; k++) {
        F[k] = f[k] * fx + l[k] * fy + u[k] * c->load;
        p[k] = (float)((double)c->point[k] - pose->position[k]);
    }
    // A zeroed body collects this wheel's share alone. The results are added to force and moment,
    // so the caller clears those once before looping over the wheels.
    drive_body scratch = {};
    point_force(&scratch, F, p, nullptr);
    for (int k = 0; k < 3; k++) {
        force[k] = (float)(force[k] + (double)scratch.force[k]);
        moment[k] = (float)(moment[k] + (double)scratch.torque[k]);
    }
}

float ct_bottom(float speed, float mass) {
    if (speed < 0) return 0;
    return (float)((double)speed * 0.225 * mass);
}

void ct_export(contact_record* record, const contact_pose* pose) {
    contact_summary* s = &record->summary;
    s->mask = 0;
    for (int i = 0; i < 4; i++) {
        // This mask marks wheels in contact, unlike the one ct_post returns.
        if (record->wheel[i].in_contact) s->mask |= 1u << i;
        s->surface[i] = record->wheel[i].surface_id;
    }
    s->forward_speed = (float)res_dot(pose->velocity, pose->rows);
    s->speed = (float)std::sqrt(res_dot(pose->velocity, pose->velocity));
    for (int k = 0; k < 3; k++) {
        s->forward[k] = pose->rows[k];
        s->velocity[k] = pose->velocity[k];
    }
}

void ct_impulse(const float v[3], float scale, float cap, const float arm[3], float moment_cap, float out_j[3],
                float out_m[3]) {
    double j[3] = {(double)v[0] * scale, (double)v[1] * scale, (double)v[2] * scale};
    double l = std::sqrt(j[0] * j[0] + j[1] * j[1] + j[2] * j[2]);
    if (l > cap && l > 0)
        for (double& x : j) x *= cap / l;
    // The moment comes from the already capped impulse and then gets its own cap, each keeping its
    // direction. An impulse of (3, 4, 0) with cap 2.5 becomes (1.5, 2, 0); arm (0, 0, 1) gives
    // (-2, 1.5, 0), and a moment cap of 1 leaves (-0.8, 0.6, 0).
    double m[3] = {arm[1] * j[2] - arm[2] * j[1], arm[2] * j[0] - arm[0] * j[2], arm[0] * j[1] - arm[1] * j[0]};
    double ml = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (ml > moment_cap && ml > 0)
        for (double& x : m) x *= moment_cap / ml;
    for (int k = 0; k < 3; k++) {
        out_j[k] = (float)j[k];
        out_m[k] = (float)m[k];
    }
}

void ct_change_centre(const float rows[9], const float point[3], const float old_centre[3],
                      const float new_centre[3], float out[3]) {
    // The body-axis shift of the centre, seen from the world.
    double d[3] = {(double)old_centre[0] - new_centre[0], (double)old_centre[1] - new_centre[1],
                   (double)old_centre[2] - new_centre[2]};
    // With identity rows, moving the centre 0.1 forward shifts the point by -0.1 in x.
    for (int k = 0; k < 3; k++)
        out[k] = (float)((double)point[k] + rows[k] * d[0] + rows[3 + k] * d[1] + rows[6 + k] * d[2]);
}
