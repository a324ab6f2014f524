/*
 * Advances a car by one tick while its wheels' ground contacts carry the load. The work runs from
 * stage5_drive_step, which sets up body and contacts, turns the pedals into engine, brake and grip
 * inputs, runs the substeps and hands the result back. In each substep the body moves under the
 * forces left by the previous contact_refresh, which then rebuilds contacts, wheel environment and
 * tyre forces for the next one. The prepared flag in drive_state tells whether such forces already
 * exist. With the dynamic body the host position and heading are outputs; without it the host car
 * moves and the contact pose is derived from it.
 */
#include "physics/drive_contact.h"

#include <cmath>

// Falls at 20 per second to a floor of 0.5 while the handbrake is at least half on, and climbs at
// 1 per second to 1 otherwise. From 1 with dt 0.02, two pulled steps give 0.6 and then 0.5; the
// way back takes half a second.
float ct_blend(float handbrake, float blend, float dt) {
    if (handbrake < 0.5f) return (float)std::fmin((double)blend + dt, 1.0);
    return (float)std::fmax((double)blend - 20.0 * dt, 0.5);
}

// A boost adds 0.5, so a full handbrake returns 1.5. speed is signed, so reversing takes the
// branch below 1, where a set flag rules the boost out whatever the slip. From 1 upwards a set
// flag needs more than 0.3 radians of slip and less than 80 mph.
float ct_eta(float handbrake, int32_t flag, float speed, float slip, float mph) {
    bool boost;
    if (speed < 1)
        boost = !flag && handbrake > 0.2f;
    else
        boost = handbrake > 0.2f && (!flag || (std::fabs(slip) > 0.3f && mph < 80));
    return boost ? (float)((double)handbrake + 0.5) : handbrake;
}

// Takes metres per second and returns miles per hour; the sign is kept.
float ct_mph(float v) { return 2.237f * v; }

void ct_grip(float out[3], int32_t flag, float eta, float slip, float mph, float pitch, float blend, float slide_base,
             float slide_gain, float g, float grip_scale, float wear, float m, float o) {
    double w = std::fabs((double)pitch) + 1.0;
    // Each unit of wear takes 2.5 percent off the grip: a wear of 4 leaves 0.9 of grip_scale, and
    // a clear flag then cuts that to 0.765.
    double G = (1.0 - (double)wear * 0.02499997615814209) * grip_scale;
    if (!flag) G *= 0.8500000238418579;
    double a = std::fabs((double)slip);
    // The threshold is 20 degrees in radians. With eta above 0.5 and less slip than that, w keeps
    // just its pitch part; in other cases slip adds to it.
    if (!(eta > 0.5f && a < 0.3490658476948738)) {
        double B = flag ? (double)slide_gain * g : (double)slide_gain;
        double span = 30.0 - m;
        // The ramp is a line through o at m mph and 1 at 30 mph, and it continues past both ends.
        // With m = 10 and o = 0.5, 20 mph gives 10 * 0.5 / 20 + 0.5 = 0.75. An m of 30 would
        // divide by zero, so the ramp is then o.
        double ramp = span != 0 ? ((double)mph - m) * (1.0 - o) / span + o : o;
        double add = std::fmin(ramp * (B + slide_base) * a, 0.3499999940395355);
        if (std::isfinite(add)) w += add;
    }
    out[0] = (float)w;
    out[1] = (float)G;
    // The blend scales just the part of w above 1, so a low blend weakens the slide term but
    // leaves G whole. With w = 1.2, blend 0.5 and G = 0.85 the result is 1.1 * 0.85 = 0.935.
    out[2] = (float)(((w - 1.0) * blend + 1.0) * G);
}

static double wheel_bottom_height(const stage5_geometry* g) {
    // Mean height of the four wheels' lowest points in the geometry's own frame, which host_pose
    // needs to place the reference point above the ground.
    double h = 0;
    for (int i = 0; i < 4; i++) h += (double)g->wheel[i][2] - g->radius[i];
    return h / 4.0;
}

// The contact pose of a host-driven car at time t within the tick.
static void host_pose(drive_state* s, const float position[3], float heading, const ride_state* ride, double t) {
    contact_pose* p = &s->s5.pose;
    // Without a ride the car is level, with no pitch, roll or vertical motion.
    double pitch = 0, roll = 0, pr = 0, rr = 0, vz = 0;
    if (ride) {
        pr = ride->pitch_rate;
        rr = ride->roll_rate;
        pitch = (double)ride->pitch + pr * t;
        roll = (double)ride->roll + rr * t;
        vz = ride->vz;
    }
    double ch = std::cos((double)heading), sh = std::sin((double)heading);
    double cp = std::cos(pitch), sp = std::sin(pitch), cq = std::cos(roll), sq = std::sin(roll);
    float* r = p->rows;
    // The rows are unit forward, left and up axes in world space. Positive pitch lifts the nose
    // and positive roll lifts the left side; the rates below use the same signs.
    r[0] = (float)(ch * cp), r[1] = (float)(sh * cp), r[2] = (float)sp;
    r[3] = (float)(-sh * cq - ch * sp * sq), r[4] = (float)(ch * cq - sh * sp * sq), r[5] = (float)(cp * sq);
    r[6] = (float)(sh * sq - ch * sp * cq), r[7] = (float)(-ch * sq - sh * sp * cq), r[8] = (float)(cp * cq);
    const stage5_geometry* g = &s->s5.ct.geo;
    p->position[0] = position[0];
    p->position[1] = position[1];
    // The host height is taken as the level of the wheel bottoms, so the pose is raised by the
    // distance from there to the reference point. With ref z at 0.5 and mean bottom at -0.1 that
    // is 0.6. Only the height is advanced by t here; x and y must already be those of time t.
    p->position[2] = (float)((double)position[2] + t * vz + ((double)g->ref[2] - wheel_bottom_height(g)));
    p->velocity[0] = s->body.velocity[0];
    p->velocity[1] = s->body.velocity[1];
    p->velocity[2] = (float)vz;
    // Roll turns about the car's forward axis, pitch about the level sideways axis of the heading,
    // and yaw about the world's vertical, so the three are summed in world space.
    for (int k = 0; k < 3; k++) p->angular[k] = (float)(rr * r[k]);
    p->angular[0] = (float)(p->angular[0] + pr * sh);
    p->angular[1] = (float)(p->angular[1] - pr * ch);
    p->angular[2] = (float)(p->angular[2] + (double)s->s4.yaw_rate);
}

static void ride_vertical(drive_state* s, const ride_state* ride) {
    double vz = ride ? ride->vz : 0.0;
    // Velocity and momentum are written together so that momentum stays mass times velocity.
    s->body.velocity[2] = (float)vz;
    s->body.momentum[2] = (float)((double)s->body.mass * vz);
}

static void point_velocity(const contact_pose* p, const float point[3], double out[3]) {
    // Rigid body motion: the velocity of the reference point plus the angular rate crossed with
    // the arm to the point, all in world space.
    double r[3] = {(double)point[0] - p->position[0], (double)point[1] - p->position[1],
                   (double)point[2] - p->position[2]};
    const float* w = p->angular;
    out[0] = p->velocity[0] + (w[1] * r[2] - w[2] * r[1]);
    out[1] = p->velocity[1] + (w[2] * r[0] - w[0] * r[2]);
    out[2] = p->velocity[2] + (w[0] * r[1] - w[1] * r[0]);
}

static void stage5_environment(drive_state* s) {
    const contact_pose* p = &s->s5.pose;
    drive_env* env = &s->env;
    env->planar_speed = (float)std::sqrt(res_dot(p->velocity, p->velocity));
    env->forward_speed = (float)res_dot(p->velocity, p->rows);
    // These grips are the ones stage5_grip last stored. On an unprepared tick the first refresh
    // runs ahead of stage5_grip and so reads the values from before it.
    env->grip_front = s->s5.grip[0];
    env->grip_rear = s->s5.grip[1];
    env->grip_override = 1;
    env->lateral_mode = 1;
    for (int i = 0; i < 4; i++) {
        const wheel_contact* c = &s->s5.ct.wheel[i];
        wheel_env* e = &env->w[i];
        float axes[9];
        ct_wheel_axes(p->rows, s->s4.angle[i], axes);
        double v[3];
        // A wheel in the air has no current contact point, so its speed is taken at the wheel
        // centre.
        point_velocity(p, c->in_contact ? c->point : c->centre, v);
        e->forward = (float)(v[0] * axes[0] + v[1] * axes[1] + v[2] * axes[2]);
        e->lateral = (float)(v[0] * axes[3] + v[1] * axes[4] + v[2] * axes[5]);
        e->slip_angle = lat_slip(e->forward, e->lateral);
        e->contact = c->in_contact;
        e->load = c->load;
        int32_t id = ct_surface_id((uint32_t)c->surface_id);
        // A negative id from ct_surface_id falls back to row 1, as it does in stage5_surfaces.
        const ct_surface_row* sr = ct_surface(id < 0 ? 1 : id);
        e->friction = sr->friction;
        e->slide = sr->slide;
        e->rolling = sr->rolling;
        e->lock = s->brakes.lock[i];
        e->free_spin = (s->hb_wheel_mask >> i) & 1;
        int a = i < 2 ? 0 : 1;
        // Needs the load, slip angle and forward speed stored above, so it has to stay last in the
        // loop.
        e->lat_input = lat_grip(e->load, s->s4.rec.slip_limit[a], s->s4.rec.load_ref[a], s->s4.rec.lat_scale[a],
                                e->slip_angle, e->forward, 1.0f);
    }
}

static void stage5_prepare(drive_state* s) {
    const contact_pose* p = &s->s5.pose;
    body_block* k = &s->s5.body;
    res_prepare_aero(&s->body, &s->aero, &s->res, p->rows, &s->aero_rep);
    body_planar_user u;
    u.mass = s->rec.mass;
    // The dynamic body has its own inertia, so its inverse yaw inertia is asked for on each call;
    // the host car uses the fixed one.
    u.inv_yaw = k->dynamic ? body_inverse_yaw(k, &k->body) : s->s4.inv_yaw;
    for (int i = 0; i < 4; i++) {
        u.pos[i][0] = s->s5.ct.attach[i][0];
        u.pos[i][1] = s->s5.ct.attach[i][1];
        double c = std::cos((double)s->s4.angle[i]), sn = std::sin((double)s->s4.angle[i]);
        u.dir[i][0] = c, u.dir[i][1] = sn;
        u.side[i][0] = -sn, u.side[i][1] = c;
    }
    // Read before the loop below adds the tyre forces to body.force; taken afterwards, the
    // coupling would count the tyres as an outside force as well.
    u.external[0] = res_dot(s->body.force, p->rows);
    u.external[1] = res_dot(s->body.force, p->rows + 3);
    drv_couple(s, &s->env, drv_body_accel_planar, &u);
    // s5.force and s5.moment sum the tyres alone, while body.force and body.torque add them to
    // what is already there.
    for (int k3 = 0; k3 < 3; k3++) s->s5.force[k3] = s->s5.moment[k3] = 0;
    for (int i = 0; i < 4; i++) {
        float f[3] = {0, 0, 0}, m[3] = {0, 0, 0};
        float axes[9];
        ct_wheel_axes(p->rows, s->s4.angle[i], axes);
        ct_apply(p, &s->s5.ct.wheel[i], axes, 1, s->wheel[i].fx, s->wheel[i].fy, f, m);
        for (int j = 0; j < 3; j++) {
            s->s5.wheel_force[i][j] = f[j];
            s->s5.wheel_moment[i][j] = m[j];
            s->body.force[j] = (float)(s->body.force[j] + (double)f[j]);
            s->body.torque[j] = (float)(s->body.torque[j] + (double)m[j]);
            s->s5.force[j] = (float)(s->s5.force[j] + (double)f[j]);
            s->s5.moment[j] = (float)(s->s5.moment[j] + (double)m[j]);
        }
        s->planar_force[i][0] = f[0];
        s->planar_force[i][1] = f[1];
        s->planar_moment[i] = m[2];
    }
    if (k->dynamic) body_opposing(&s->body, k, s->res_mode, k->policy_c);
    // The forces now stored are what the next substep integrates, even when that substep belongs
    // to the next tick.
    s->prepared = 1;
}

static void repost(drive_state* s) {
    // Brings the body's derived state in line after its motion has been changed. The dynamic body
    // also needs its contact pose rebuilt, because the contact code reads the pose and not the
    // body.
    body_block* k = &s->s5.body;
    if (k->dynamic) {
        body_post(k, &s->body, &k->body, k->gravity);
        dynamic_pose(s);
    } else {
        res_post(&s->body, 1);
    }
}

static void contact_refresh(drive_state* s, float dt) {
    contact_record* ct = &s->s5.ct;
    body_block* k = &s->s5.body;
    const contact_pose* p = &s->s5.pose;
    // A set bit marks a wheel that gets a bottoming impulse below.
    uint32_t mask = ct_post(ct, p, s->s4.angle, dt, s->s5.fn, s->s5.user);
    for (int i = 0; i < 4; i++) {
        s->s5.bottom[i] = 0;
        if (!(mask & (1u << i))) continue;
        const wheel_contact* c = &ct->wheel[i];
        double v[3];
        point_velocity(p, c->centre, v);
        // Positive when the wheel moves into the ground: a velocity of (0, 0, -2) over a normal of
        // (0, 0, 1) closes at 2.
        double closing = -(v[0] * c->normal[0] + v[1] * c->normal[1] + v[2] * c->normal[2]);
        float imp = ct_bottom((float)closing, ct->geo.mass);
        s->s5.bottom[i] = imp;
        // The impulse is recorded for any wheel in the mask but pushes the body only here; the
        // host car is not moved by it.
        if (k->dynamic && k->policy_q == 0) {
            float J[3] = {(float)((double)imp * c->normal[0]), (float)((double)imp * c->normal[1]),
                          (float)((double)imp * c->normal[2])};
            body_impulse(k, &s->body, J, c->offset, 1.0f);
        }
    }
    // The impulses may have changed the motion, so the state is derived again and the contacts are
    // read once more. The zero dt keeps this second reading from counting the substep's time
    // twice.
    if (mask) {
        repost(s);
        drv_post(s);
        ct_post(ct, p, s->s4.angle, 0.0f, s->s5.fn, s->s5.user);
    }
    // The order matters: stage5_prepare couples the tyres through the environment that this call
    // fills.
    stage5_environment(s);
    stage5_prepare(s);
}

static float shaped_throttle(const drive_state* s, float t) {
    if (t <= 0.15f) return 0;
    // 9.549304 turns radians per second into rpm. In a forward gear below 3000 rpm, a throttle
    // between 0.15 and 0.5 counts as 0.5: at 300 rad/s, or 2865 rpm, 0.2 becomes 0.5. The result
    // goes to the body's damping mode, not to the engine.
    if (t > 0 && t < 0.5f && s->engine.gear > DRV_GEAR_NEUTRAL && 9.549304 * s->engine.w_e < 3000.0) return 0.5f;
    return t;
}

// The tick's start: the body where the last tick left it (or the host car's
// pose and speed without the dynamic body), and the contacts prepared on the
// first tick.
static void stage5_start(drive_state* s, float position[3], const float velocity[2], float heading,
                         const ride_state* ride) {
    body_block* k = &s->s5.body;
    contact_record* ct = &s->s5.ct;
    drv_env_default(&s->env);
    s->mean_rotation = 0;
    for (float& r : s->wheel_rotation) r = 0;

    if (k->dynamic) {
        // The host position, velocity and heading matter to the dynamic body just once, when it is
        // started.
        if (!k->initialised) dynamic_body_start(s, position, velocity, heading);
        dynamic_pose(s);
    } else {
        for (int i = 0; i < 2; i++) {
            // The host speaks in metres per tick at 60 ticks a second, the body in metres per
            // second.
            s->body.velocity[i] = (float)(60.0 * velocity[i]);
            s->body.momentum[i] = (float)((double)s->body.mass * s->body.velocity[i]);
        }
        ride_vertical(s, ride);
        host_pose(s, position, heading, ride, 0.0);
    }
    // The export at the end gives stage5_surfaces and the pedal logic a summary to read. Later
    // ticks use the summary exported by stage5_finish.
    if (!s->prepared) {
        ct_frame(ct, &s->aero, s->res.drag_enable, 1, nullptr);
        repost(s);
        contact_refresh(s, 0.0f);
        ct_export(ct, &s->s5.pose);
    }
}

// The contact frame, and the resistance inputs of the surfaces under the wheels.
static void stage5_surfaces(drive_state* s) {
    contact_record* ct = &s->s5.ct;
    ct_frame(ct, &s->aero, s->res.drag_enable, 1, nullptr);
    uint32_t mask = ct->summary.mask & 15u;
    for (int i = 0; i < 4; i++) {
        int32_t id = ct_surface_id((uint32_t)ct->summary.surface[i]);
        s->body_drag_factor[i] = ct_surface(id < 0 ? 1 : id)->drag;
        s->s5.surface[i] = ct->summary.surface[i];
    }
    res_frame_inputs(&s->res, s->res_mode, s->res_flag[0], s->res_flag[1], mask, s->body_drag_factor);
    s->tune.torque_scale = s->res.scale;
    s->tune.boost = s->res.boost;
}

// Pedals from the signed throttle at forward speed F: braking against the
// motion, else driving forward or reversing.
static pedal_input stage5_pedals(drive_state* s, float throttle, int32_t handbrake, double F) {
    const drive_engine* e = &s->engine;
    pedal_input p = {0, 0, 0, -1};
    bool zero_reverse = false;
    // Within 0.3 of standstill the pedal drives instead of braking. With -0.6 at F = 5 the brake
    // gets 0.6; once F is down to 0.3, reverse mode is set and the 0.6 becomes throttle.
    if ((throttle > 0 && F < -0.3) || (throttle < 0 && F > 0.3)) {
        p.brake = std::fabs(throttle);
        p.gear = s->reverse_mode ? 0 : -1;
    } else if (throttle > 0) {
        s->reverse_mode = 0;
        // No throttle is passed while reverse is still engaged or targeted, so the engine does not
        // push backwards during the shift. The test further down does the same for forward gears.
        if (e->gear != DRV_GEAR_REVERSE && e->target != DRV_GEAR_REVERSE) p.throttle = throttle;
        p.gear = -1;
    } else if (throttle < 0) {
        s->reverse_mode = 1;
        zero_reverse = true;
    } else if (s->reverse_mode) {
        // With the pedal released, a car in reverse mode keeps asking for gear 0, with zero
        // throttle.
        zero_reverse = true;
    }
    if (zero_reverse) {
        p.gear = 0;
        if (!(e->gear >= DRV_GEAR_FIRST || e->target >= DRV_GEAR_FIRST)) p.throttle = std::fabs(throttle);
    }
    p.handbrake = handbrake ? 1.0f : 0.0f;
    return p;
}

// The dynamic body's inertia selection, damping mode and torque limit.
static void stage5_body_policy(drive_state* s, float throttle, double F, float slip) {
    body_block* k = &s->s5.body;
    float t = shaped_throttle(s, throttle);
    // Selected before the torque limits are read from k->body below.
    body_select(k, &k->body, body_selection(s->res_mode, k->policy_c));
    if (k->initialised && s->prepared) {
        // Other status values leave policy_p as it was.
        if (k->host_status == 1)
            k->policy_p = 4;
        else if (k->host_status == 2)
            k->policy_p = 3;
        else if (k->host_status == 0)
            k->policy_p = k->host_damping;
    } else if (k->host_status == 0) {
        k->policy_p = k->host_damping;
    }
    body_mode(&k->mode, s->res_mode, k->policy_p, t, s->res.contact_count, s->s5.pose.rows[2]);
    s->res.damping = k->mode.stab;
    float limits[2] = {k->body.limit_a, k->body.limit_b};
    k->mode.limit = body_torque_limit(s->tune.low_speed_rear, limits, (float)F, slip, k->L[2]);
    if (s->res_mode == 0 || s->res_mode == 2) k->gravity = 9.8f;
}

// Handbrake grip blend and shaping, and the handbrake torques of the tick.
static void stage5_grip(drive_state* s, double F, float slip) {
    const contact_record* ct = &s->s5.ct;
    s->s5.blend = ct_blend(s->engine.handbrake, s->s5.blend, PHYS_DT);
    // Counts ticks, since this runs once per tick and not per substep.
    s->s5.steps++;
    float mph = ct_mph((float)F);
    float eta = ct_eta(s->engine.handbrake, s->tune.low_speed_rear, (float)F, slip, mph);
    float cfg[3] = {s->brakes.service, s->brakes.handbrake, s->brakes.rear_share};
    // Only the rear wheels get the handbrake value.
    float etas[4] = {0, 0, eta, eta};
    brk_handbrake(cfg, etas, s->brakes.hb_torque);
    float grip[3];
    ct_grip(grip, s->tune.low_speed_rear, eta, slip, mph, std::fabs(s->s5.pose.rows[2]), s->s5.blend,
            ct->geo.slide_base, ct->geo.slide_gain, s->s5.grip_words[0], s->tune.grip_scale, s->tune.grip_wear,
            s->s5.grip_words[1], s->s5.grip_words[2]);
    // The front takes the base grip and the rear the blended one, so the handbrake blend and the
    // slide term act on the rear alone.
    s->s5.grip[0] = grip[1];
    s->s5.grip[1] = grip[2];
}

// One substep of the dynamic body, which moves freely.
static void stage5_body_substep(drive_state* s, float sub) {
    body_block* k = &s->s5.body;
    body_deriv d;
    // Derivatives come from the forces of the last refresh and must be collected before anything
    // moves.
    body_collect(k, &s->body, &k->body, &k->mode, &s->aero, &s->res, &d);
    drv_presentation_step(s, sub);
    body_integrate(k, &s->body, &d, sub);
    drv_integrate(s, sub);
    body_post(k, &s->body, &k->body, k->gravity);
    dynamic_pose(s);
    contact_refresh(s, sub);
    // The repair may change the axes, so the pose is built again from them.
    body_repair(k->rows);
    dynamic_pose(s);
}

// Substep j of a car without the dynamic body: the host car moves in the
// plane and the contacts follow its ride.
static void stage5_host_substep(drive_state* s, float position[3], float* heading, int32_t handbrake,
                                const ride_state* ride, int j, float sub) {
    float d[5];
    res_derivative(&s->body, &s->aero, &s->res, s->s5.pose.rows, std::fabs(s->s4.yaw_rate), d);
    drv_yaw_step(s, heading, handbrake, sub);
    // Uses the velocity from before res_integrate and res_post.
    position[0] = (float)(position[0] + (double)s->body.velocity[0] * sub);
    position[1] = (float)(position[1] + (double)s->body.velocity[1] * sub);
    drv_presentation_step(s, sub);
    res_integrate(&s->body, d, sub);
    drv_integrate(s, sub);
    res_post(&s->body, 1);
    // The height follows the ride, so the vertical motion is put back after res_post and before
    // the pose is built.
    ride_vertical(s, ride);
    // The pose belongs to the end of the substep: j = 1 with sub 0.005 means 0.01 s of ride motion
    // from the tick's start. position[2] itself stays unchanged.
    host_pose(s, position, *heading, ride, (double)(j + 1) * sub);
    contact_refresh(s, sub);
}

// The host car takes the tick's result; returns its sideways speed.
static float stage5_finish(drive_state* s, float position[3], float velocity[2], float* heading,
                           float* forward_out) {
    body_block* k = &s->s5.body;
    contact_record* ct = &s->s5.ct;
    if (k->dynamic) {
        dynamic_host_origin(s, position);
        *heading = (float)std::atan2((double)k->rows[1], (double)k->rows[0]);
    }
    ct_export(ct, &s->s5.pose);
    double F = ct->summary.forward_speed;
    s->s4.forward_speed = (float)F;
    for (int i = 0; i < 2; i++) velocity[i] = (float)((double)s->body.velocity[i] / 60.0);
    *forward_out = (float)(F / 60.0);
    double h = *heading;
    // The velocity across the heading: at heading 0, (0.5, 0.1) gives 0.1.
    return (float)std::fabs(std::sin(h) * velocity[0] - std::cos(h) * velocity[1]);
}

float stage5_drive_step(drive_state* s, float position[3], float velocity[2], float* heading, float* forward_out,
                        float throttle, float steer, int32_t handbrake, const ride_state* ride) {
    if (!s || !s->initialised || !s->s5.contacts_on || !position || !velocity || !heading || !forward_out) return 0;
    body_block* k = &s->s5.body;
    const contact_record* ct = &s->s5.ct;
    if (k->host_status == 3) return 0;
    throttle = drv_clean_input(throttle, -1, 1);
    steer = drv_clean_input(steer, -1, 1);

    stage5_start(s, position, velocity, *heading, ride);
    stage5_surfaces(s);
    double F = ct->summary.forward_speed;
    pedal_input p = stage5_pedals(s, throttle, handbrake, F);
    // Degrees to radians, the unit that ct_eta and ct_grip compare against.
    float slip = (float)((double)lat_body_slip((float)F, ct->summary.forward, ct->summary.velocity) * 0.017453292);
    if (k->dynamic) stage5_body_policy(s, p.throttle, F, slip);

    // On a tick that starts prepared, the environment was reset and no refresh has run yet, so
    // drv_frame_begin gets its speeds from the summary.
    s->env.planar_speed = ct->summary.speed;
    s->env.forward_speed = (float)F;
    drv_frame_begin(s, &p, PHYS_DT, -1.0);
    s->res.throttle = s->engine.throttle;
    stage5_grip(s, F, slip);
    stage1_steering_frame(s, steer, s->s5.pose.rows);

    float sub;
    int n = drv_substep_count(PHYS_DT, &sub);
    for (int j = 0; j < n; j++) {
        if (k->dynamic)
            stage5_body_substep(s, sub);
        else
            stage5_host_substep(s, position, heading, handbrake, ride, j, sub);
    }
    return stage5_finish(s, position, velocity, heading, forward_out);
}
