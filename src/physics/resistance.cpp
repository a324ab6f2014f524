/*
 * Computes speed-dependent drag and downforce for a rigid body and advances its momentum step by
 * step. Contact and mode data fill a resistance_inputs, which scales the forces added to the force
 * and torque sums in drive_body. res_derivative turns the summed force into rates, res_integrate
 * applies them, and res_post rebuilds velocity from momentum and clears the sums. Forces must
 * therefore be added before res_derivative runs, and res_post closes the step, since any gravity
 * it leaves in the sum belongs to the next one.
 */
#include "physics/resistance.h"

#include <cmath>

double res_len3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Rows are unit axes: the aero code reads elements 0-2 as forward and 6-8 as up. Heading 0 faces
// +x, and a quarter turn faces +y.
void res_basis_level(float heading, float basis[9]) {
    double c = std::cos((double)heading), s = std::sin((double)heading);
    basis[0] = (float)c, basis[1] = (float)s, basis[2] = 0;
    basis[3] = (float)-s, basis[4] = (float)c, basis[5] = 0;
    basis[6] = 0, basis[7] = 0, basis[8] = 1;
}

// Interpolates linearly between eight knots spaced 1/7 apart. For w = 0.5, t is 3.5, so the result
// lies halfway between 0.22 and 0.06, at 0.14.
double res_stabilization_curve(double w) {
    static const double k[8] = {1.5, 1.0, 0.6, 0.22, 0.06, 0.03, 0.015, 0.0};
    // The negated test also catches NaN, which must not reach the integer conversion below.
    if (!(w > 0)) return 1.5;
    if (w >= 1) return 0.0;
    double t = w * 7.0;
    int i = (int)t;
    if (i > 6) i = 6;
    double f = t - i;
    return k[i] + (k[i + 1] - k[i]) * f;
}

double res_dot(const float a[3], const float b[3]) {
    return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
}

void res_frame_inputs(resistance_inputs* in, int32_t mode, int32_t flag, int32_t flag2, uint32_t contact_mask,
                      const float drag_factor[4]) {
    int n = 0;
    double sum = 0;
    for (int i = 0; i < 4; i++) {
        if (contact_mask & (1u << i)) {
            n++;
            sum += drag_factor ? drag_factor[i] : 1.0;
        }
    }
    in->contact_count = n;
    if (mode == 0 || mode == 2) {
        in->surface_drag = n ? (float)(sum / n) : 1.0f;
        in->drag_enable = flag ? 0.0f : 1.0f;
        in->damping = flag2 == 0 ? 1 : 0;
    } else if (mode == 1) {
        in->drag_enable = 0;
        in->surface_drag = 1;
        in->damping = 0;
    }
}

// Since k already contains speed, the force grows with speed squared and opposes v. Full throttle
// halves it compared with zero throttle.
void res_drag(float cd, const resistance_inputs* in, const float v[3], double out[3]) {
    double speed = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    double k = -(double)cd * in->surface_drag * (1.0 - in->reduction) * in->drag_enable * (2.0 - in->throttle) * speed;
    double scale = in->scale != 0 ? in->scale : 1.0;
    for (int i = 0; i < 3; i++) out[i] = k * v[i] / scale;
}

// Caps force at 1200 and torque at 100 by scaling the whole vector, which keeps its direction. The
// optional applied output receives the capped force.
void point_force(drive_body* body, const double force[3], const float p[3], float* applied) {
    double f[3] = {force[0], force[1], force[2]};
    double l = res_len3(f);
    if (l > 1200.0) {
        double k = 1200.0 / l;
        for (double& x : f) x *= k;
    }
    for (int i = 0; i < 3; i++) {
        body->force[i] = (float)(body->force[i] + f[i]);
        if (applied) applied[i] = (float)f[i];
    }
    // The moment p x force uses the force as passed in, then gets its own cap.
    double m[3] = {p[1] * force[2] - p[2] * force[1], p[2] * force[0] - p[0] * force[2],
                   p[0] * force[1] - p[1] * force[0]};
    double ml = res_len3(m);
    if (ml > 100.0) {
        double k = 100.0 / ml;
        for (double& x : m) x *= k;
    }
    for (int i = 0; i < 3; i++) body->torque[i] = (float)(body->torque[i] + m[i]);
}

void res_point_force(drive_body* body, const float force[3], const float p[3], float* applied) {
    double f[3] = {force[0], force[1], force[2]};
    point_force(body, f, p, applied);
}

void res_prepare_aero(drive_body* body, const aero_record* aero, const resistance_inputs* in, const float basis[9],
                      aero_report* out) {
    const float* fwd = basis;
    const float* up = basis + 6;
    double drag[3];
    res_drag(aero->cd, in, body->velocity, drag);
    float at[3] = {0, 0, 0};
    // With two or more contacts, drag acts slightly below the origin and so adds torque too; the
    // offset shrinks to zero at full throttle.
    if (in->contact_count > 1) at[2] = (float)(-0.1 * (1.0 - in->throttle));
    point_force(body, drag, at, nullptr);

    double scale = in->scale != 0 ? in->scale : 1.0;
    double v = std::sqrt(res_dot(body->velocity, body->velocity)) / scale;
    double f = v > 0.0001 ? res_dot(fwd, body->velocity) / v : fwd[0];
    double g = f > 0 ? f : 0;
    // The squared form has a floor of 0.4, so g = 0.5 gives 0.4, while the quartic form gives
    // 0.0625.
    double h = in->quartic ? g * g * g * g : std::fmax(g * g, 0.4);
    double rf, rr;
    double upz = up[2] > 0 ? up[2] : 0;
    // Tilt matters only with fewer than two contacts; there, a body whose up axis points sideways
    // or down gets no downforce.
    if (in->contact_count > 1) {
        rf = h * aero->front_down * v;
        rr = h * aero->rear_down * v;
    } else if (in->contact_count == 1) {
        rf = h * aero->front_down * upz * v;
        rr = h * aero->rear_down * upz * v;
    } else {
        double t = ((double)aero->front_down + aero->rear_down) * h * upz * v;
        rf = t * 0.4;
        rr = t * 0.41;
    }
    double ff[3], fr[3];
    float pf[3], pr[3];
    for (int i = 0; i < 3; i++) {
        ff[i] = -(double)in->drag_enable * rf * up[i];
        fr[i] = -(double)in->drag_enable * rr * up[i];
        pf[i] = fwd[i];
        pr[i] = -fwd[i];
    }
    float af[3], ar[3];
    point_force(body, ff, pf, af);
    point_force(body, fr, pr, ar);
    // Front and rear report capped forces, whereas drag and the down values are taken before
    // capping.
    if (out) {
        for (int i = 0; i < 3; i++) {
            out->drag[i] = drag[i];
            out->front[i] = af[i];
            out->rear[i] = ar[i];
        }
        out->down_front = rf;
        out->down_rear = rr;
        out->down_sum = rf + rr;
    }
}

// Climbing lowers the limit and descending raises it, by at most a tenth. With scale 1, limit_mph
// 100 and no boost, the base is 101.9, and pitch 0.3 reduces it to about 91.7.
static double cap_limit(const aero_record* aero, const resistance_inputs* in, double pitch) {
    double limit = (double)in->scale * aero->limit_mph + 1.8999999761581421;
    if (in->boost) limit *= 1.0299999713897705;
    double f = std::fmin(std::fabs(pitch), 0.3);
    limit *= pitch > 0 ? 1.0 - f * 0.3333333995607138 : 1.0 + f * 0.3333333995607138;
    return limit;
}

// A limit_mph of 0 means no cap. forward_force is written only on a hit, so callers keep their own
// value otherwise.
int32_t res_limit_local(const aero_record* aero, const resistance_inputs* in, float speed, float pitch,
                        float* forward_force, float out[3]) {
    double mph = (double)speed * 2.2360249;
    int32_t hit = 0;
    double limit = 0;
    if (aero->limit_mph != 0) {
        limit = cap_limit(aero, in, pitch);
        if (mph > limit) hit = 1;
    }
    if (hit && forward_force) *forward_force = (float)std::fmin(-5.0 * std::fmin(std::fabs((double)pitch), 0.3), -0.5);
    if (out) {
        out[0] = (float)limit;
        out[1] = (float)mph;
        out[2] = (float)hit;
    }
    return hit;
}

void res_derivative(drive_body* body, const aero_record* aero, const resistance_inputs* in, const float basis[9],
                    float rate, float deriv[5]) {
    const float* fwd = basis;
    if (aero->limit_mph != 0) {
        double limit = cap_limit(aero, in, fwd[2]);
        double planar = std::hypot((double)body->velocity[0], (double)body->velocity[1]);
        double w = res_dot(fwd, body->force);
        if (planar * 2.2360248565673828 > limit && w > 0) {
            double f = std::fmin(std::fabs((double)fwd[2]), 0.3);
            // Adding this along fwd replaces the forward component: on level ground w = 40 gives
            // -40.5, leaving -0.5. Force that already points backward is untouched because of the
            // w > 0 test.
            double add = std::fmin(-5.0 * f, -0.5) - w;
            for (int i = 0; i < 3; i++) body->force[i] = (float)(body->force[i] + fwd[i] * add);
        }
    }
    double speed = std::sqrt(res_dot(body->velocity, body->velocity));
    double w = std::fmax(0.5 * rate, 0.25 * speed);
    double target = res_stabilization_curve(w);
    // The level climbs slowly and drops a hundred times faster; reaching the target exactly counts
    // as dropping.
    deriv[3] = target > body->level ? 0.1f : -10.0f;
    deriv[4] = (float)target;
    for (int i = 0; i < 3; i++) {
        double d = body->force[i];
        if (in->damping) d -= 8.0 * body->level * body->momentum[i];
        deriv[i] = (float)d;
    }
}

// deriv[4] is the target level, not a rate, so it isn't integrated. Velocity stays at its old
// value until res_post.
void res_integrate(drive_body* body, const float deriv[5], float dt) {
    for (int i = 0; i < 3; i++) body->momentum[i] = (float)(body->momentum[i] + (double)deriv[i] * dt);
    body->level = (float)(body->level + (double)deriv[3] * dt);
}

int32_t res_post(drive_body* body, int32_t gravity) {
    int32_t capped = 0;
    if (body->mass > 0) {
        for (int i = 0; i < 3; i++) body->velocity[i] = (float)((double)body->momentum[i] / body->mass);
        double v = std::sqrt(res_dot(body->velocity, body->velocity));
        if (v > 200.0 && body->mass > 0.7f) {
            double k = 200.0 / v;
            for (int i = 0; i < 3; i++) {
                // Momentum and velocity shrink together so that velocity remains momentum / mass.
                body->momentum[i] = (float)(body->momentum[i] * k);
                body->velocity[i] = (float)(body->velocity[i] * k);
            }
            capped = 1;
        }
    }
    // The fast drop can overshoot: level 0.05 with dt 0.016 lands at -0.11.
    if (body->level < 0) body->level = 0;
    for (int i = 0; i < 3; i++) {
        body->last_force[i] = body->force[i];
        body->last_torque[i] = body->torque[i];
        body->force[i] = 0;
        body->torque[i] = 0;
    }
    // Must follow the clearing loop, which would otherwise wipe it out.
    if (gravity) body->force[2] = (float)(-9.8 * body->mass);
    return capped;
}
