/*
 * Turns the physics state of a body into a pose for drawing and blends two such poses for a frame
 * that falls between steps. A pose is captured per step, drive_presentation_blend mixes two of
 * them, and drive_presentation_model makes the matrix from the result. Orientation goes from axes
 * to quaternions, is blended there and comes back as axes, so the blended axes stay at right
 * angles and of unit length.
 */
#include "driver/main_present.h"

#include <cmath>
#include <cstring>

#include "physics/body_response.h"
#include "physics/contact.h"
#include "physics/drivetrain.h"

drive_presentation drive_presentation_of(const drive_state* s) {
    drive_presentation p;
    memset(&p, 0, sizeof p);
    const body_block* k = &s->s5.body;
    const float* r = k->rows;
    const float* c = k->position;
    const float* o = s->s5.ct.geo.ref;
    // Only this flag tells whether the pose may be used; the fields below are filled in either
    // case.
    p.valid = k->dynamic && k->initialised ? 1u : 0u;
    // The reference offset is turned into world axes and taken off the body position. Component i
    // of the three axes sits at r[i], r[3 + i] and r[6 + i]; with unrotated axes, position (10, 5,
    // 1) and offset (1, 0, 0.5) give (9, 5, 0.5).
    for (int i = 0; i < 3; i++)
        p.position[i] = (float)((double)c[i] - (double)r[i] * o[0] - (double)r[3 + i] * o[1] - (double)r[6 + i] * o[2]);
    for (int w = 0; w < 4; w++) {
        const float* a = s->s5.ct.attach[w];
        for (int i = 0; i < 3; i++)
            p.wheel_points[w][i] =
                (float)((double)c[i] + (double)r[i] * a[0] + (double)r[3 + i] * a[1] + (double)r[6 + i] * a[2]);
        p.travel[w] = s->s5.ct.wheel[w].travel;
        // The travel is added along world z, not along the body's up axis.
        p.wheel_points[w][2] += p.travel[w];
        p.steer[w] = s->s4.angle[w];
        p.spin[w] = s->wheel[w].angle;
    }
    memcpy(p.orientation, r, sizeof p.orientation);
    return p;
}

void drive_presentation_model(const drive_presentation* p, float up_offset, float out[16]) {
    const float* a = p->orientation;
    for (int col = 0; col < 3; col++) {
        for (int i = 0; i < 3; i++) out[col * 4 + i] = a[col * 3 + i];
        out[col * 4 + 3] = 0.0f;
    }
    for (int i = 0; i < 3; i++) out[12 + i] = p->position[i] + a[6 + i] * up_offset;
    out[15] = 1.0f;
}

void drive_presentation_quaternion(const float axes[9], double q[4]) {
    double M[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) M[i][j] = axes[3 * j + i];
    double w, v[3];
    double trace = M[0][0] + M[1][1] + M[2][2];
    // Dividing by s is sound here because w is at least one half. Unrotated axes have trace 3, so
    // s is 4, w is 1 and v is zero.
    if (trace > 0.0) {
        double s = 2.0 * std::sqrt(trace + 1.0);
        w = s / 4.0;
        v[0] = (M[2][1] - M[1][2]) / s;
        v[1] = (M[0][2] - M[2][0]) / s;
        v[2] = (M[1][0] - M[0][1]) / s;
    } else {
        // With a small or negative trace w may be near zero, so the largest diagonal element picks
        // the component to divide by. A half turn about z has the diagonal (-1, -1, 1): k is 2, s
        // is 4, v[2] is 1 and w is 0.
        int k = M[1][1] > M[0][0] ? 1 : 0;
        if (M[2][2] > M[k][k]) k = 2;
        int i = (k + 1) % 3, j = (k + 2) % 3;
        double s = 2.0 * std::sqrt(1.0 + M[k][k] - M[i][i] - M[j][j]);
        v[k] = s / 4.0;
        w = (M[j][i] - M[i][j]) / s;
        v[i] = (M[i][k] + M[k][i]) / s;
        v[j] = (M[j][k] + M[k][j]) / s;
    }
    double n = std::sqrt(w * w + v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(n > 0.0)) n = 1.0;  // degenerate axes: leave the values unscaled
    q[0] = w / n;
    q[1] = v[0] / n;
    q[2] = v[1] / n;
    q[3] = v[2] / n;
}

void drive_presentation_basis(float out[9], const float a[9], const float b[9], float t) {
    // Equal axes are passed on bit for bit, so a resting body picks up no rounding; memmove also
    // allows out to be a.
    if (memcmp(a, b, 9 * sizeof(float)) == 0) {
        memmove(out, a, 9 * sizeof(float));
        return;
    }
    double qa[4], qb[4];
    drive_presentation_quaternion(a, qa);
    drive_presentation_quaternion(b, qb);
    double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same orientation, so flipping one keeps the blend on the shorter arc.
    if (dot < 0.0) {
        for (double& x : qb) x = -x;
        dot = -dot;
    }
    double wa = 1.0 - t, wb = t;
    // Close to 1 the sine of the angle nears zero and cannot be divided by, so the linear weights
    // stay and the normalisation below corrects the length. For a quarter turn the angle is 45
    // degrees, and t = 0.5 gives both weights about 0.541.
    if (dot < 0.9999999) {
        double angle = std::acos(dot < 1.0 ? dot : 1.0);
        wa = std::sin((1.0 - t) * angle) / std::sin(angle);
        wb = std::sin(t * angle) / std::sin(angle);
    }
    double q[4];
    for (int i = 0; i < 4; i++) q[i] = wa * qa[i] + wb * qb[i];
    double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (n > 0.0)
        for (double& x : q) x /= n;
    double w = q[0], x = q[1], y = q[2], z = q[3];
    out[0] = (float)(1.0 - 2.0 * (y * y + z * z));
    out[1] = (float)(2.0 * (x * y + w * z));
    out[2] = (float)(2.0 * (x * z - w * y));
    out[3] = (float)(2.0 * (x * y - w * z));
    out[4] = (float)(1.0 - 2.0 * (x * x + z * z));
    out[5] = (float)(2.0 * (y * z + w * x));
    out[6] = (float)(2.0 * (x * z + w * y));
    out[7] = (float)(2.0 * (y * z - w * x));
    out[8] = (float)(1.0 - 2.0 * (x * x + y * y));
}

static float mix(float a, float b, float t) { return a + (b - a) * t; }

void drive_presentation_blend(const drive_presentation* previous, const drive_presentation* current, float t,
                              drive_presentation* out) {
    // Tested before t <= 0, so an invalid previous pose is not shown even at t = 0.
    if (t >= 1.0f || !previous->valid) {
        *out = *current;
        return;
    }
    if (t <= 0.0f) {
        *out = *previous;
        return;
    }
    drive_presentation p = *current;
    for (int i = 0; i < 3; i++) p.position[i] = mix(previous->position[i], current->position[i], t);
    for (int w = 0; w < 4; w++) {
        for (int i = 0; i < 3; i++) p.wheel_points[w][i] = mix(previous->wheel_points[w][i], current->wheel_points[w][i], t);
        p.travel[w] = mix(previous->travel[w], current->travel[w], t);
        p.steer[w] = mix(previous->steer[w], current->steer[w], t);
        p.spin[w] = previous->spin[w] + (current->spin[w] - previous->spin[w]) * (double)t;
    }
    drive_presentation_basis(p.orientation, previous->orientation, current->orientation, t);
    *out = p;
}
