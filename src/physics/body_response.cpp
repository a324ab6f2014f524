/*
 * Advances a rigid body in which the angular momentum L is the integrated state and the angular
 * velocity w is derived from it. body_collect turns the current state into rates, body_integrate
 * applies them over dt, and body_post then publishes a new w from the updated L and rows. Until
 * that happens w is stale, and the damping and rotation rates read it. Linear motion lives in
 * drive_body and rotation in body_block. Integrating the rows entry by entry lets them drift from
 * unit length and right angles, which body_repair corrects.
 */
#include "physics/body_response.h"

#include <cmath>

#include "physics/contact.h"

// Writes out while still reading a and b, so out must be a separate array.
static void cross3(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Projects v onto each row, multiplies or divides by that axis's inertia, and sums back along the
// rows; this is correct only while the rows are orthonormal. A zero inertia gives zero when
// inverting. With identity rows, I = {2, 4, 0} and v = {6, 8, 5}, inverting yields {3, 2, 0}.
void inertia_map(const float rows[9], const float I[3], const float v[3], int32_t invert, float out[3]) {
    double acc[3] = {0, 0, 0};
    for (int i = 0; i < 3; i++) {
        double local = res_dot(rows + 3 * i, v);
        local = invert ? (I[i] != 0 ? local / I[i] : 0) : local * I[i];
        for (int k = 0; k < 3; k++) acc[k] += local * rows[3 * i + k];
    }
    for (int k = 0; k < 3; k++) out[k] = (float)acc[k];
}

static void scaled_inertia(const body_block* k, const stage5_body* r, float I[3]) {
    I[0] = r->inertia[0];
    I[1] = r->inertia[1];
    I[2] = (float)((double)r->inertia[2] * (k->yaw_scaling ? r->yaw_factor : 1.0f));
}

void body_initialize(body_block* k, drive_body* b, const stage5_body* r, const float v[3], const float w[3]) {
    for (int i = 0; i < 3; i++) {
        b->velocity[i] = v[i];
        b->momentum[i] = (float)((double)b->mass * v[i]);
        k->w[i] = w[i];
    }
    inertia_map(k->rows, r->inertia, w, 0, k->L);
}

int32_t body_selection(int32_t mode, int32_t policy_c) { return policy_c && (mode == 0 || mode == 2); }

void body_select(body_block* k, const stage5_body* r, int32_t value) {
    value = value ? 1 : 0;
    // Dropping the scaling shrinks the z inertia, so L[2] shrinks with it and an upright body
    // keeps its yaw rate: inertia 2, factor 1.5 and L 6 give 6 / 3 = 2, then 4 / 2 = 2. The old
    // flag must be read before it is replaced.
    if (k->yaw_scaling && !value && r->yaw_factor != 0) k->L[2] = (float)((double)k->L[2] / r->yaw_factor);
    k->yaw_scaling = value;
}

float body_inverse_yaw(const body_block* k, const stage5_body* r) {
    double i = (double)r->inertia[2] * (k->yaw_scaling ? r->yaw_factor : 1.0f);
    return i != 0 ? (float)(1.0 / i) : 0.0f;
}

void body_publish_angular(body_block* k, const stage5_body* r) {
    float I[3];
    scaled_inertia(k, r, I);
    inertia_map(k->rows, I, k->L, 1, k->w);
    double w[3] = {k->w[0], k->w[1], k->w[2]};
    double l = res_len3(w);
    // The cap keeps the direction of w and leaves L alone, so it applies again at each publish
    // while L stays too large.
    if (l > 250.0)
        for (int i = 0; i < 3; i++) k->w[i] = (float)(w[i] * 250.0 / l);
}

void body_mode(body_damping_mode* out, int32_t mode, int32_t word, float throttle, int32_t contacts, float pitch) {
    bool known = mode == 0 || mode == 2;
    out->table = known;
    if (!known)
        out->stab = 0;
    else if (word != 4)
        out->stab = 1;
    else if (throttle > 0.3f)
        out->stab = 0;
    else if (contacts != 4)
        out->stab = 1;
    else
        out->stab = std::fabs(pitch) <= 0.15f;
    // Cleared on each call, so a limit has to be set after this one.
    out->limit = 0;
}

float body_torque_limit(int32_t flag, const float limits[2], float speed, float slip, float lz) {
    if (!flag) return limits[0];
    if (limits[1] != 0) return limits[1];
    return (speed >= 1 && (double)slip * lz < 0 && std::fabs(slip) > 0.1f) ? 20.0f : 0.0f;
}

float body_damping(float w) {
    static const double k[6] = {0.05, 0.05, 0.25, 0.7, 2.0, 5.0};
    // The spin is taken as given; callers pass its magnitude.
    double a = (double)w;
    // Written this way round so that NaN also returns here and cannot become a table index.
    if (!(a > 0)) return 0.05f;
    if (a >= 10) return 5.0f;
    int seg = (int)(a / 2);
    // Knots are 2 apart: a = 5 gives segment 2 and f = 0.5, so 0.25 + 0.45 * 0.5 = 0.475.
    double f = (a - 2.0 * seg) / 2.0;
    return (float)(k[seg] + (k[seg + 1] - k[seg]) * f);
}

void body_angular_derivative(const float L[3], const float torque[3], float w, float level,
                             const body_damping_mode* mode, float out[3]) {
    double damp = (mode->stab ? 2.0 * level : 0.0) + (mode->table ? body_damping(w) : 0.0);
    for (int i = 0; i < 3; i++) out[i] = (float)((double)torque[i] - (double)L[i] * damp);
    if (mode->limit != 0) {
        // The test uses the raw torque. Beyond the limit the z rate becomes the limit itself,
        // without the damping term.
        if (torque[2] > mode->limit)
            out[2] = mode->limit;
        else if (torque[2] < -mode->limit)
            out[2] = -mode->limit;
    }
}

static float spin_of(const body_block* k) {
    return (float)std::sqrt(res_dot(k->w, k->w));
}

void body_collect(body_block* k, drive_body* b, const stage5_body* r, const body_damping_mode* mode,
                  const aero_record* aero, const resistance_inputs* in, body_deriv* d) {
    // Works on a copy so the caller's inputs keep their own damping flag.
    resistance_inputs local = *in;
    local.damping = mode->stab;
    float w = spin_of(k);
    res_derivative(b, aero, &local, k->rows, w, d->lin);
    for (int i = 0; i < 3; i++) d->position[i] = b->velocity[i];
    double wv[3] = {k->w[0], k->w[1], k->w[2]};
    // Each body axis turns at w x axis: with w = (0, 0, 1), forward (1, 0, 0) moves towards (0, 1,
    // 0).
    for (int row = 0; row < 3; row++) {
        double v[3] = {k->rows[3 * row], k->rows[3 * row + 1], k->rows[3 * row + 2]}, c[3];
        cross3(wv, v, c);
        for (int i = 0; i < 3; i++) d->rows[3 * row + i] = (float)c[i];
    }
    body_angular_derivative(k->L, b->torque, w, b->level, mode, d->L);
}

void body_integrate(body_block* k, drive_body* b, const body_deriv* d, float dt) {
    for (int i = 0; i < 3; i++) {
        k->position[i] = (float)(k->position[i] + (double)d->position[i] * dt);
        k->L[i] = (float)(k->L[i] + (double)d->L[i] * dt);
    }
    for (int i = 0; i < 9; i++) k->rows[i] = (float)(k->rows[i] + (double)d->rows[i] * dt);
    res_integrate(b, d->lin, dt);
}

void body_post(body_block* k, drive_body* b, const stage5_body* r, float gravity) {
    // Has to come before force[2] is overwritten with the weight below.
    for (int i = 0; i < 3; i++)
        k->accel_g[i] = b->mass > 0 ? (float)((double)b->force[i] * 0.10204081237316132 / b->mass) : 0.0f;
    res_post(b, 0);
    body_publish_angular(k, r);
    if (gravity > 0) b->force[2] = (float)(-(double)b->mass * gravity);
}

static void normalise(double v[3]) {
    double l = res_len3(v);
    if (l > 0)
        for (int i = 0; i < 3; i++) v[i] /= l;
}

void body_repair(float rows[9]) {
    double f[3] = {rows[0], rows[1], rows[2]}, l[3] = {rows[3], rows[4], rows[5]}, u[3];
    normalise(f);
    cross3(f, l, u);
    normalise(u);
    // u and f are already unit and perpendicular, so left needs no normalising. Forward keeps its
    // direction; it must not be parallel to left, or up and left collapse to zero.
    cross3(u, f, l);
    for (int i = 0; i < 3; i++) {
        rows[i] = (float)f[i];
        rows[3 + i] = (float)l[i];
        rows[6 + i] = (float)u[i];
    }
}

void body_impulse(body_block* k, drive_body* b, const float J[3], const float arm[3], float scale) {
    float j[3], m[3];
    // The impulse is capped at 1000 and its moment at 10, before scale is applied to the moment.
    ct_impulse(J, 1.0f, 1000.0f, arm, 10.0f, j, m);
    for (int i = 0; i < 3; i++) {
        b->momentum[i] = (float)(b->momentum[i] + (double)j[i]);
        k->L[i] = (float)(k->L[i] + (double)m[i] * scale);
    }
}

void body_opposing(drive_body* b, const body_block* k, int32_t mode, int32_t policy_c) {
    if (mode != 0 || policy_c > 1) return;
    double w = spin_of(k);
    if (!(w < 0.5)) return;
    // Ramps up from zero at 0.4: a spin of 0.48 gives strength 1, a torque of -mass * w.
    double strength = w <= 0.4 ? 0.0 : (w - 0.4) * 20.0 / 1.6;
    for (int i = 0; i < 3; i++) b->torque[i] = (float)(b->torque[i] + (double)k->w[i] * (-(double)b->mass * strength));
}

void body_point_force(drive_body* b, const float F[3], const float p[3]) { res_point_force(b, F, p, nullptr); }
