/*
 * Builds the column-major 4 x 4 matrices for projection, view and placing cars or decals on sloped
 * ground, and moves a following or free-flying camera. The functions share no mutable state: each
 * works from its arguments and writes to caller-owned arrays. The car footprint starts from the
 * plain car frame and then shifts and stretches it. The frame builders normalise through one
 * helper that leaves near-zero vectors alone.
 */
#include "render/render.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "data/kz_car.h"

// ---------------------------------------------------------------------------
// Matrices and camera motion
// ---------------------------------------------------------------------------

const float render_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

typedef float mat_col __attribute__((vector_size(16)));

// Copies through memcpy because a float array need not have the 16-byte alignment of the vector
// type.
static inline mat_col mat_col_at(const float* p) {
    mat_col v;
    memcpy(&v, p, sizeof v);
    return v;
}

void mat_mul(const float a[16], const float b[16], float out[16]) {
    // Four rows at once, each lane summing in the order of the plain loop
    // below (from +0, k ascending), so the products are the same bits. The
    // plain loop stays for an out that overlaps a or b, whose columns it
    // reads as they are being written.
    uintptr_t o = (uintptr_t)out, pa = (uintptr_t)a, pb = (uintptr_t)b, n = 16 * sizeof(float);
    if ((o + n <= pa || pa + n <= o) && (o + n <= pb || pb + n <= o)) {
        mat_col a0 = mat_col_at(a), a1 = mat_col_at(a + 4), a2 = mat_col_at(a + 8), a3 = mat_col_at(a + 12);
        for (int c = 0; c < 4; c++) {
            const float* bc = b + 4 * c;
            // Starting from +0 matters for signed zeros: a product of -0 becomes +0 here, as it
            // does in the plain loop.
            mat_col s = mat_col{0.0f, 0.0f, 0.0f, 0.0f} + a0 * bc[0];
            s += a1 * bc[1];
            s += a2 * bc[2];
            s += a3 * bc[3];
            memcpy(out + 4 * c, &s, sizeof s);
        }
        return;
    }
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++) s += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = s;
        }
    }
}

// fovy is the full vertical angle in radians. Depth maps near to -1 and far to +1: with near 1 and
// far 3, out[10] is -2 and out[14] is -3, so view z -1 gives -1 / 1 and view z -3 gives 3 / 3.
void mat_persp(float fovy, float aspect, float near_z, float far_z, float out[16]) {
    float f = 1.0f / std::tan(fovy * 0.5f);
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = f / aspect;
    out[5] = f;
    out[10] = (far_z + near_z) / (near_z - far_z);
    out[11] = -1.0f;
    out[14] = 2.0f * far_z * near_z / (near_z - far_z);
}

float render_dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void render_cross3(const float a[3], const float b[3], float out[3]) {
    // All three components are computed before any is stored, which is what lets out be one of the
    // operands.
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Normalises v when it is at least min_len long; returns the length it had.
static float normalize_if(float v[3], float min_len) {
    float len = std::sqrt(render_dot3(v, v));
    // A NaN length fails this test too, so such a vector stays as it was.
    if (len >= min_len) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
    return len;
}

// The direction need not be unit length, but it needs a horizontal part: parallel to z, the cross
// product has no length and gives no right axis.
void mat_lookat(const float eye[3], const float direction[3], float out[16]) {
    float f[3] = {direction[0], direction[1], direction[2]};
    normalize_if(f, 1e-6f);
    static const float z_up[3] = {0, 0, 1};
    float r[3];
    render_cross3(f, z_up, r);
    normalize_if(r, 1e-6f);
    float u[3];
    render_cross3(r, f, u);
    // The axes fill the rows, which inverts the rotation; the translation is then the eye measured
    // along each axis and negated. The third row holds -f, so its translation comes out positive.
    out[0] = r[0];
    out[4] = r[1];
    out[8] = r[2];
    out[1] = u[0];
    out[5] = u[1];
    out[9] = u[2];
    out[2] = -f[0];
    out[6] = -f[1];
    out[10] = -f[2];
    out[3] = out[7] = out[11] = 0.0f;
    out[12] = -render_dot3(r, eye);
    out[13] = -render_dot3(u, eye);
    out[14] = render_dot3(f, eye);
    out[15] = 1.0f;
}

void mat_trans(float x, float y, float z, float out[16]) {
    std::memcpy(out, render_identity, sizeof(render_identity));
    out[12] = x;
    out[13] = y;
    out[14] = z;
}

// Counterclockwise seen from +z, in radians: a quarter turn takes +x to +y.
void mat_rotz(float angle, float out[16]) {
    float c = std::cos(angle), s = std::sin(angle);
    std::memcpy(out, render_identity, sizeof(render_identity));
    out[0] = c;
    out[1] = s;
    out[4] = -s;
    out[5] = c;
}

void mat_car(const float position[3], float heading, const float normal[3], float lift, float out[16]) {
    const float* n = normal;
    float f0[3] = {std::cos(heading), std::sin(heading), 0.0f};
    float d = render_dot3(f0, n);
    // Removes the heading's component along the normal. This, and the unscaled copy of n into the
    // third column, require a unit normal.
    float f[3] = {f0[0] - n[0] * d, f0[1] - n[1] * d, f0[2] - n[2] * d};
    normalize_if(f, 1e-6f);
    float left[3];
    render_cross3(n, f, left);
    for (int i = 0; i < 3; i++) {
        out[0 + i] = f[i];
        out[4 + i] = left[i];
        out[8 + i] = n[i];
        out[12 + i] = position[i] + n[i] * lift;
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

void mat_car_footprint(const float position[3], float heading, const float normal[3], const chassis_bounds* box,
                       float scale_x, float scale_y, float lift, float out[16]) {
    mat_car(position, heading, normal, lift, out);
    chassis_bounds b = box ? *box : chassis_bounds{0, 0, 0, 0, 0, 0};
    float length = b.x1 - b.x0, width = b.y1 - b.y0;
    // Written as a negated comparison so that a NaN size also becomes 0.5. A null box ends up as a
    // 0.5 x 0.5 footprint, before scaling, centred on the car's origin.
    if (!(length >= 0.5f)) length = 0.5f;
    if (!(width >= 0.5f)) width = 0.5f;
    float t = scale_x * length, u = scale_y * width;
    // Keeps the scaled box on the original centre. With x0 = -2, x1 = 3 and scale_x = 1.2, t is 6
    // and ox is -2.5, so the quad spans -2.5 to 3.5 around the same 0.5.
    float ox = (b.x1 + b.x0 - t) * 0.5f, oy = (b.y1 + b.y0 - u) * 0.5f;
    for (int i = 0; i < 3; i++) {
        // The shift must come before the scaling below, since ox and oy are in car units and need
        // the unit-length axes.
        out[12 + i] += out[0 + i] * ox + out[4 + i] * oy;
        out[0 + i] *= t;
        out[4 + i] *= u;
    }
}

void render_camera_ease(float position[3], const float previous_target[3], const float target[3], float rate,
                        float dt) {
    if (!std::isfinite(dt) || dt <= 0.0f) return;
    // A rate of 1 or more has no finite logarithm below, so the position jumps to the target.
    if (rate >= 1.0f) {
        for (int i = 0; i < 3; i++) position[i] = target[i];
        return;
    }
    // A NaN rate takes the slowest rate rather than poisoning the position.
    double r = rate > 0.02f ? (double)rate : 0.02;
    // k is the decay exponent, d the share of the old gap closed and w the share of the target's
    // own motion followed. With r = 0.5 and dt = 1, k is 0.693, d 0.5 and w about 0.279; dt = 2
    // gives d = 0.75, the same as two halvings.
    double k = (double)dt * -std::log(1.0 - r);
    double d = 1.0 - std::exp(-k);
    // For tiny k, d / k is so close to 1 that the subtraction loses its digits, so the first two
    // series terms are used.
    double w = k < 1e-5 ? 0.5 * k - k * k / 6.0 : 1.0 - d / k;
    for (int i = 0; i < 3; i++) {
        double p = position[i];
        p += ((double)previous_target[i] - p) * d + ((double)target[i] - (double)previous_target[i]) * w;
        position[i] = (float)p;
    }
}

void render_free_camera(float position[3], float yaw, float pitch, const float move[3], float speed,
                        float forward_out[3]) {
    float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    float fwd[3] = {cy * cp, sy * cp, sp};
    forward_out[0] = fwd[0];
    forward_out[1] = fwd[1];
    forward_out[2] = fwd[2];
    // Stays horizontal and unit length at any pitch, so sideways movement never changes height.
    float right[3] = {sy, -cy, 0.0f};
    float w[3];
    for (int i = 0; i < 3; i++) w[i] = move[0] * fwd[i] + move[1] * right[i];
    w[2] += move[2];
    float len = std::sqrt(render_dot3(w, w));
    // The view direction is already written at this point; only the move is dropped for non-finite
    // input.
    if (!std::isfinite(len) || !std::isfinite(speed)) return;
    // Combined input longer than 1 is cut to length 1, so ahead plus right at level pitch (length
    // 1.414) is no faster than ahead alone, while shorter input moves proportionally less. No time
    // step enters, so speed is the distance per call, and a negative one counts as 0.
    float s = (speed > 0.0f ? speed : 0.0f) / (len > 1.0f ? len : 1.0f);
    for (int i = 0; i < 3; i++) position[i] += w[i] * s;
}
