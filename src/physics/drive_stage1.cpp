/*
 * Drives a car for one tick on a level basis, with wheel contacts given as a mask and each
 * touching wheel carrying a quarter of the weight. stage1_drive_step is the entry and passes the
 * whole tick to stage5_drive_step when contacts are on. Otherwise it picks the pedals, fills the
 * wheel environment and runs substeps that integrate the body, refresh the wheel speeds and
 * prepare new tyre forces. Those forces stay in drive_state between substeps and ticks, so each
 * substep moves under what the one before it prepared. The tick ends in a chassis step if a wheel
 * touches the ground, or in plain free motion if none does.
 */
#include "physics/drive_stage1.h"

#include <cmath>

#include "physics/drive_contact.h"

// Contact velocities and slip angles of the four wheels from the body motion.
static void stage1_contact_velocities(drive_state* s, const float basis[9]) {
    double vf = res_dot(basis, s->body.velocity), vl = res_dot(basis + 3, s->body.velocity);
    s->env.planar_speed = (float)std::hypot((double)s->body.velocity[0], (double)s->body.velocity[1]);
    s->env.forward_speed = (float)vf;
    for (int i = 0; i < 4; i++) {
        wheel_env* e = &s->env.w[i];
        // With s4 on, yaw rate and steering angle give each wheel its own speeds and slip angle.
        // Otherwise all four share the body's forward speed and the lateral values stay untouched.
        if (s->s4.on) {
            float local[2] = {(float)vf, (float)vl};
            float pos[2] = {s->s4.rec.wheel[i][0], s->s4.rec.wheel[i][1]};
            lat_contact(local, s->s4.yaw_rate, pos, s->s4.angle[i], nullptr, &e->forward, &e->lateral);
            e->slip_angle = lat_slip(e->forward, e->lateral);
        } else {
            e->forward = (float)vf;
        }
    }
    if (s->s4.on) s->env.lateral_mode = 1;
}

static void stage1_prepare(drive_state* s, const float basis[9], int32_t handbrake) {
    res_prepare_aero(&s->body, &s->aero, &s->res, basis, &s->aero_rep);
    // This path moves in the plane, so vertical force is dropped before the projections below.
    s->body.force[2] = 0;
    // Taken before the tyre forces are added, so that the coupling sees just the outside forces.
    double ext_f = res_dot(basis, s->body.force), ext_l = res_dot(basis + 3, s->body.force);
    if (s->s4.on) {
        body_planar_user u;
        u.mass = s->rec.mass;
        u.inv_yaw = s->s4.inv_yaw;
        for (int i = 0; i < 4; i++) {
            int a = i < 2 ? 0 : 1;
            wheel_env* e = &s->env.w[i];
            // Depends on the slip angle and forward speed from stage1_contact_velocities, which
            // therefore has to run first.
            e->lat_input = lat_grip(e->load, s->s4.rec.slip_limit[a], s->s4.rec.load_ref[a], s->s4.rec.lat_scale[a],
                                    e->slip_angle, e->forward, 1.0f);
            u.pos[i][0] = s->s4.rec.wheel[i][0];
            u.pos[i][1] = s->s4.rec.wheel[i][1];
            double c = std::cos((double)s->s4.angle[i]), sn = std::sin((double)s->s4.angle[i]);
            u.dir[i][0] = c, u.dir[i][1] = sn;
            u.side[i][0] = -sn, u.side[i][1] = c;
        }
        u.external[0] = ext_f;
        u.external[1] = ext_l;
        drv_couple(s, &s->env, drv_body_accel_planar, &u);
    } else {
        body_straight_user u = {s->rec.mass, ext_f};
        drv_couple(s, &s->env, drv_body_accel_straight, &u);
    }
    for (int i = 0; i < 4; i++) {
        // Cleared first, so a wheel skipped below leaves no old force for the substep loop to take
        // off again.
        s->planar_force[i][0] = s->planar_force[i][1] = 0;
        s->planar_moment[i] = 0;
        // The handbrake drops the tyre forces of all four wheels here, not just the rear ones.
        if (!s->env.w[i].contact || handbrake) continue;
        float f[2] = {0, 0}, m = 0;
        if (s->s4.on) {
            float pos[2] = {s->s4.rec.wheel[i][0], s->s4.rec.wheel[i][1]};
            lat_accumulate(f, &m, pos, s->s4.angle[i], s->wheel[i].fx, s->wheel[i].fy);
        } else {
            f[0] = s->wheel[i].fx;
        }
        // Turns the force from car axes to world axes with the forward and left rows. The moment
        // is about the vertical and needs no turning on a level basis.
        double wx = (double)basis[0] * f[0] + (double)basis[3] * f[1];
        double wy = (double)basis[1] * f[0] + (double)basis[4] * f[1];
        s->planar_force[i][0] = (float)wx;
        s->planar_force[i][1] = (float)wy;
        s->planar_moment[i] = m;
        s->body.force[0] = (float)(s->body.force[0] + wx);
        s->body.force[1] = (float)(s->body.force[1] + wy);
        s->body.torque[2] = (float)(s->body.torque[2] + (double)m);
    }
    s->prepared = 1;
}

float stage1_drive_step(drive_state* s, float position[3], float velocity[2], float* heading, float* forward_out,
                        float throttle, float steer, int32_t handbrake, const phys_surface* surface,
                        const vehicle_ratios* ratios, const ride_state* ride) {
    if (!s || !s->initialised || !position || !velocity || !heading || !forward_out) return 0;
    throttle = drv_clean_input(throttle, -1, 1);
    steer = drv_clean_input(steer, -1, 1);
    handbrake = handbrake ? 1 : 0;
    if (s->s5.contacts_on)
        return stage5_drive_step(s, position, velocity, heading, forward_out, throttle, steer, handbrake, ride);

    s->mean_rotation = 0;
    for (float& r : s->wheel_rotation) r = 0;
    float basis[9];
    res_basis_level(*heading, basis);
    for (int i = 0; i < 2; i++) {
        s->body.velocity[i] = (float)(60.0 * velocity[i]);
        s->body.momentum[i] = (float)((double)s->body.mass * s->body.velocity[i]);
    }
    double vf = res_dot(basis, s->body.velocity);

    pedal_input p = {0, 0, 0, -1};
    // Near standstill, within 0.3, the pedal sets the direction. Beyond that it brakes if
    // reverse_mode still matches the motion: -0.5 at 10 m/s in forward mode gives a brake of 0.5.
    // If the mode already matches the pedal, the car keeps driving against its motion.
    if (throttle < 0) {
        if (vf <= 0.3) {
            s->reverse_mode = 1;
            p.throttle = -throttle;
        } else if (!s->reverse_mode) {
            p.brake = -throttle;
            p.handbrake = handbrake ? 1.0f : 0.0f;
        } else {
            p.throttle = -throttle;
        }
    } else if (throttle > 0) {
        if (vf >= -0.3) {
            s->reverse_mode = 0;
            p.throttle = throttle;
        } else if (s->reverse_mode) {
            p.brake = throttle;
            p.handbrake = handbrake ? 1.0f : 0.0f;
        } else {
            p.throttle = throttle;
        }
    }
    // The handbrake wins over the throttle. With the pedal at zero it does not enter p at all and
    // acts through the dropped tyre forces and stopped wheels below.
    if (p.throttle > 0 && handbrake) {
        p.throttle = 0;
        p.handbrake = 1;
    }
    p.gear = s->reverse_mode ? 0 : -1;

    // Without a ride no wheel counts as touching, and the tick ends in the free motion branch.
    uint32_t mask = ride ? (uint32_t)ride->contact_mask & 15u : 0u;
    res_frame_inputs(&s->res, s->res_mode, s->res_flag[0], s->res_flag[1], mask, s->body_drag_factor);
    s->tune.torque_scale = s->res.scale;
    s->tune.boost = s->res.boost;

    const phys_surface* surf = surface ? surface : &PHYS_SURF_ROAD;
    drive_env env;
    drv_env_default(&env);
    env.rear_grip = 1.0f;
    for (int i = 0; i < 4; i++) {
        wheel_env* e = &env.w[i];
        e->contact = (mask >> i) & 1;
        // An even split of the weight: a mass of 1200 gives 2940 on each touching wheel.
        e->load = e->contact ? (float)((double)s->rec.mass * 9.8 * 0.25) : 0.0f;
        e->friction = e->slide = surf->accel_scale;
        e->lock = s->brakes.on ? s->brakes.lock[i] : 0;
        e->forward = (float)vf;
        e->rolling = s->rolling_factor[i];
        e->free_spin = (s->hb_wheel_mask >> i) & 1;
    }
    s->env = env;
    stage1_contact_velocities(s, basis);
    // Gives the first substep forces to work with. Later ticks start from those of the previous
    // tick's last substep.
    if (!s->prepared) stage1_prepare(s, basis, handbrake);
    // s->env was filled before the prepare above, so the locks are copied again to give
    // drv_frame_begin their present state.
    if (s->brakes.on)
        for (int i = 0; i < 4; i++) s->env.w[i].lock = s->brakes.lock[i];

    drv_frame_begin(s, &p, PHYS_DT, -1.0);
    s->res.throttle = s->engine.throttle;
    if (s->s4.on) stage1_steering_frame(s, steer, basis);

    float sub;
    int n = drv_substep_count(PHYS_DT, &sub);
    for (int k = 0; k < n; k++) {
        for (int i = 0; i < 4; i++) {
            // The stored forces may come from a tick with other contacts or no handbrake. A wheel
            // that has since left the ground with 300 in x takes that 300 back out of body.force.
            // Zeroing the record keeps the next substep from subtracting it twice.
            if (s->env.w[i].contact && !handbrake) continue;
            s->body.force[0] = (float)(s->body.force[0] - (double)s->planar_force[i][0]);
            s->body.force[1] = (float)(s->body.force[1] - (double)s->planar_force[i][1]);
            s->body.torque[2] = (float)(s->body.torque[2] - (double)s->planar_moment[i]);
            s->planar_force[i][0] = s->planar_force[i][1] = 0;
            s->planar_moment[i] = 0;
        }
        float d[5];
        // Evaluated with the basis the forces were prepared in, so it comes before the yaw step
        // changes the heading.
        res_derivative(&s->body, &s->aero, &s->res, basis, std::fabs(s->s4.yaw_rate), d);
        drv_presentation_step(s, sub);
        drv_yaw_step(s, heading, handbrake, sub);
        res_integrate(&s->body, d, sub);
        res_post(&s->body, 0);
        drv_integrate(s, sub);
        // The heading has turned, so the basis and forward speed are renewed before wheel speeds
        // and forces are worked out from them.
        res_basis_level(*heading, basis);
        vf = res_dot(basis, s->body.velocity);
        for (int i = 0; i < 4; i++) {
            s->env.w[i].forward = (float)vf;
            // With the handbrake on, all wheels are stopped in each substep, before the forces are
            // prepared.
            if (handbrake) s->wheel[i].spin = 0;
        }
        stage1_contact_velocities(s, basis);
        stage1_prepare(s, basis, handbrake);
    }

    for (int i = 0; i < 2; i++) velocity[i] = (float)((double)s->body.velocity[i] / 60.0);
    s->s4.forward_speed = (float)vf;
    // With any wheel on the ground, the chassis step receives the new velocity and its return
    // value becomes the result of the tick.
    if (mask) {
        if (s->s4.on) return phys_stage4_chassis_step(position, velocity, heading, forward_out, handbrake, surface, ratios);
        return phys_stage1_chassis_step(position, velocity, heading, forward_out, steer, handbrake, surface, ratios);
    }
    // In the air the car drifts on in the plane; its height is left alone here.
    position[0] += velocity[0];
    position[1] += velocity[1];
    *forward_out = (float)(vf / 60.0);
    double h = *heading;
    return (float)std::fabs(velocity[0] * std::sin(h) - velocity[1] * std::cos(h));
}
