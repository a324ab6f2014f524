// Matrix functions and camera motion helpers, checked against GLM where it has
// an equivalent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "data/kz_car.h"
#include "render/render.h"

namespace {

// The checks are non-fatal, so one call reports every element that differs. A tolerance of 0 asks
// for equal values but still accepts +0 for -0; comparisons that must tell those apart go through
// same_bits.
void expect_mat_near(const float* got, const float* want, float tol, const char* what) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

// Matrices are column-major: row r of column c sits at m[4 * c + r], so a translation occupies
// m[12] to m[14]. out must not be p, since p is read again for the later rows after out[0] has
// been written.
void mul_point(const float m[16], const float p[4], float out[4]) {
    for (int r = 0; r < 4; r++) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
}

TEST(Matrix, MulMatchesGlmAndIdentityIsNeutral) {
    float a[16], b[16], id[16], out[16];
    // The entries are whole numbers from -5 to 5 in a and half steps from -2 to 4 in b (i = 3
    // gives 5 and 2.5). They are exact in float, so the products with the identity can be held to
    // a tolerance of 0.
    for (int i = 0; i < 16; i++) {
        a[i] = (float)(i * 7 % 11) - 5.0f;
        b[i] = (float)(i * 3 % 13) * 0.5f - 2.0f;
    }
    mat_trans(0, 0, 0, id);
    mat_mul(id, a, out);
    expect_mat_near(out, a, 0, "I*a");
    mat_mul(a, id, out);
    expect_mat_near(out, a, 0, "a*I");

    mat_mul(a, b, out);
    glm::mat4 g = glm::make_mat4(a) * glm::make_mat4(b);
    expect_mat_near(out, glm::value_ptr(g), 1e-4f, "a*b");
}

// The product to the bit: each element summed from +0 with k ascending, as
// the plain loop does, with signed zeros, infinities and NaNs among the
// inputs, and for an output that is one of the inputs (the plain loop's
// reading of the columns it has already written). A NaN matches any NaN:
// which operand's NaN an operation passes on depends on the compiler's
// order of the operands.
void plain_mul(const float* a, const float* b, float* out) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            // Starting from +0 matters for signed zeros: +0 + -0 is +0, so four products of -0 sum
            // to +0, whereas a sum begun with the first product would give -0.
            volatile float s = 0.0f;  // volatile: the sums stay in this order
            for (int k = 0; k < 4; k++) s = s + a[4 * k + r] * b[4 * c + k];
            // Writing straight into out defines the aliased results. With out == b, row 1 of
            // column c reads b[4 * c] after row 0 has replaced it; with out == a, column 1 reads
            // the new column 0. A temporary here would change what mat_mul is expected to give.
            out[4 * c + r] = s;
        }
}

// memcmp tells -0 from +0, which == would not. It would also tell NaNs with different payloads
// apart, so a pair of NaNs is passed before the bytes are compared; a NaN against a number still
// fails.
bool same_bits(const float* x, const float* y) {
    for (int i = 0; i < 16; i++)
        if (!(std::isnan(x[i]) && std::isnan(y[i])) && memcmp(&x[i], &y[i], sizeof(float))) return false;
    return true;
}

TEST(Matrix, MulKeepsThePlainOrderToTheBit) {
    const float inf = INFINITY, nan = NAN;
    // Products of these reach the special cases: 3.0e38 * 7 overflows to infinity, 0 * inf is NaN,
    // and 1e-40 is subnormal. The index steps 5 and 7 are coprime to the 12 values, so the first
    // 12 elements filled in a matrix take each value once, and the seed shifts where they land.
    const float vals[] = {-0.0f, 0.0f, 1.0f, -1.0f, 1e-40f, 3.0e38f, -2.5f, inf, -inf, nan, 0.1f, 7.0f};
    const int n = (int)(sizeof vals / sizeof vals[0]);
    for (int seed = 0; seed < 64; seed++) {
        float a[16], b[16];
        for (int i = 0; i < 16; i++) {
            a[i] = vals[(i * 5 + seed * 3) % n];
            b[i] = vals[(i * 7 + seed) % n];
        }
        if (seed % 4 == 0) memset(b + 4 * (seed / 4 % 4), 0x80, 16);  // a column of -0
        float want[16], got[16];
        plain_mul(a, b, want);
        mat_mul(a, b, got);
        EXPECT_TRUE(same_bits(got, want)) << "seed " << seed;
        float in_a[16], in_b[16];
        memcpy(in_a, a, sizeof a);
        plain_mul(in_a, b, in_a);
        memcpy(got, a, sizeof a);
        mat_mul(got, b, got);
        EXPECT_TRUE(same_bits(got, in_a)) << "into a, seed " << seed;
        memcpy(in_b, b, sizeof b);
        plain_mul(a, in_b, in_b);
        memcpy(got, b, sizeof b);
        mat_mul(a, got, got);
        EXPECT_TRUE(same_bits(got, in_b)) << "into b, seed " << seed;
    }
}

TEST(Matrix, PerspectiveMatchesGlm) {
    struct row {
        float fovy, aspect, n, f;
    } rows[] = {{0.9f, 16.0f / 9.0f, 0.1f, 30000.0f}, {1.2f, 4.0f / 3.0f, 0.5f, 2000.0f}, {0.3f, 1.0f, 1.0f, 10.0f}};
    for (const row& r : rows) {
        float m[16];
        mat_persp(r.fovy, r.aspect, r.n, r.f, m);
        glm::mat4 g = glm::perspective(r.fovy, r.aspect, r.n, r.f);
        // The tolerance grows with g[3][2], which is -2fn / (f - n): its size is about 0.2 in the
        // first row and 2.2 in the last, giving roughly 3e-6 and 2.3e-5.
        expect_mat_near(m, glm::value_ptr(g), 1e-5f * std::fabs(g[3][2]) + 1e-6f, "persp");
    }
}

TEST(Matrix, PerspectiveMapsNearAndFarToClipDepthEnds) {
    float m[16];
    mat_persp(0.9f, 16.0f / 9.0f, 0.1f, 30000.0f, m);
    struct row {
        float view_z, ndc_z;
    } rows[] = {{-30000.0f, 1.0f}, {-0.1f, -1.0f}};
    // The point lies off the axis (x = 3, y = -2), so x or y leaking into depth or w would show.
    // The view looks down negative z, which is why w is -view_z.
    for (const row& r : rows) {
        float p[4] = {3.0f, -2.0f, r.view_z, 1.0f}, c[4];
        mul_point(m, p, c);
        EXPECT_NEAR(c[3], -r.view_z, 1e-3f) << "clip w is the view depth";
        EXPECT_NEAR(c[2] / c[3], r.ndc_z, 1e-4f) << r.view_z;
    }
}

TEST(Matrix, LookAtMatchesGlm) {
    struct row {
        float eye[3], dir[3];
    } rows[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{10, -4, 2}, {0.3f, 0.8f, -0.1f}},
        {{-250, 1200, 35}, {-5, -2, 1.5f}},  // unnormalised direction
        {{1, 2, 3}, {0, -1, -0.99f}},
    };
    for (const row& r : rows) {
        float m[16];
        mat_lookat(r.eye, r.dir, m);
        glm::vec3 e(r.eye[0], r.eye[1], r.eye[2]), d(r.dir[0], r.dir[1], r.dir[2]);
        // glm::lookAt takes a target point where mat_lookat takes a direction, hence e + d; +z is
        // world up. An eye at y = 1200 gives large translation terms, and floats of that size are
        // about 0.00012 apart, which the 2e-4 leaves room for.
        glm::mat4 g = glm::lookAt(e, e + d, glm::vec3(0, 0, 1));
        expect_mat_near(m, glm::value_ptr(g), 2e-4f, "lookat");
    }
}

TEST(Matrix, LookAtDegenerateDirectionsStayFinite) {
    // Straight up: the right vector has no length, so it and the up row stay
    // zero instead of turning into NaN.
    float eye[3] = {1, 2, 3}, up[3] = {0, 0, 2}, m[16];
    mat_lookat(eye, up, m);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(m[i])) << i;
    // Row 0 (m[0], m[4], m[8]) is the right vector, row 1 the up vector and row 2 minus the
    // forward vector. With forward (0, 0, 1), m[14] is forward dot eye: 0 * 1 + 0 * 2 + 1 * 3 = 3.
    EXPECT_FLOAT_EQ(m[0], 0);
    EXPECT_FLOAT_EQ(m[4], 0);
    EXPECT_FLOAT_EQ(m[1], 0);
    EXPECT_FLOAT_EQ(m[10], -1);  // -forward, normalised
    EXPECT_FLOAT_EQ(m[14], 3);

    // A direction too short to normalise is used as it is.
    float tiny[3] = {1e-7f, 0, 0};
    mat_lookat(eye, tiny, m);
    EXPECT_FLOAT_EQ(m[2], -1e-7f);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(m[i])) << i;
}

TEST(Matrix, TranslationAndRotationMatchGlm) {
    float m[16];
    mat_trans(1.5f, -2.0f, 7.0f, m);
    glm::mat4 t = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.0f, 7.0f));
    expect_mat_near(m, glm::value_ptr(t), 0, "trans");
    for (float a : {0.0f, 0.7f, -2.5f, 3.14159265f}) {
        // m still holds the translation from above, so the comparison also shows that mat_rotz
        // overwrites those elements.
        mat_rotz(a, m);
        glm::mat4 g = glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1));
        expect_mat_near(m, glm::value_ptr(g), 1e-6f, "rotz");
    }
}

TEST(Matrix, CarFrameOnFlatAndSlopedGround) {
    float pos[3] = {10, 20, 3}, flat[3] = {0, 0, 1}, m[16];
    mat_car(pos, 0.0f, flat, 0.25f, m);
    // The columns are forward, left, ground normal and origin. The origin is pos moved 0.25 along
    // the normal, hence z = 3 + 0.25.
    float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 3.25f, 1};
    expect_mat_near(m, want, 1e-7f, "flat");

    // On a slope the frame is orthonormal, keeps the heading's ground
    // projection as x and the normal as z.
    float n[3] = {0.2f, -0.1f, 0.0f};
    n[2] = std::sqrt(1.0f - n[0] * n[0] - n[1] * n[1]);
    float h = 0.8f;
    mat_car(pos, h, n, 0.5f, m);
    glm::vec3 x(m[0], m[1], m[2]), y(m[4], m[5], m[6]), z(m[8], m[9], m[10]);
    EXPECT_NEAR(glm::length(x), 1, 1e-6f);
    EXPECT_NEAR(glm::length(y), 1, 1e-6f);
    EXPECT_NEAR(glm::dot(x, y), 0, 1e-6f);
    EXPECT_NEAR(glm::dot(x, z), 0, 1e-6f);
    // Orthonormal axes could still form a mirrored frame; x cross y equal to z rules that out.
    glm::vec3 c = glm::cross(x, y);
    EXPECT_NEAR(glm::distance(c, z), 0, 1e-6f) << "right-handed";
    EXPECT_NEAR(z.z, n[2], 1e-7f);
    EXPECT_NEAR(std::atan2(x.y, x.x), h, 0.05f);
    EXPECT_NEAR(m[12], pos[0] + n[0] * 0.5f, 1e-5f);
    EXPECT_NEAR(m[14], pos[2] + n[2] * 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(m[15], 1);
}

TEST(Matrix, CarFrameWithNormalAlongHeadingHasNoForwardOrLeft) {
    float pos[3] = {0, 0, 0}, n[3] = {1, 0, 0}, m[16];
    mat_car(pos, 0.0f, n, 0.0f, m);
    // Heading 0 points along +x, the same as the normal, so no forward direction is left in the
    // ground plane. Columns 0 and 1 come out as zero rather than NaN, while column 2 keeps the
    // normal.
    for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_FLOAT_EQ(m[i], 0) << i;
    EXPECT_FLOAT_EQ(m[8], 1);
}

TEST(Matrix, FootprintCoversTheScaledBodyBox) {
    // The want values are offsets from pos. The scale multiplies the box coordinates (-2 * 1.5 =
    // -3). In the last row the sides of 0.1 and 0.2 grow to 0.5 about their centres: 1.05 gives
    // 0.8 to 1.3 in x, and 1.1 gives 0.85 to 1.35 in y.
    struct row {
        const char* what;
        chassis_bounds box;
        float sx, sy;
        float want_x0, want_x1, want_y0, want_y1;
    } rows[] = {
        {"centred box", {-2.3f, -0.9f, 0, 2.1f, 0.9f, 1.4f}, 1, 1, -2.3f, 2.1f, -0.9f, 0.9f},
        {"scaled", {-2, -1, 0, 2, 1, 1}, 1.5f, 0.5f, -3, 3, -0.5f, 0.5f},
        {"tiny box grows to half a metre", {1, 1, 0, 1.1f, 1.2f, 1}, 1, 1, 0.8f, 1.3f, 0.85f, 1.35f},
    };
    float pos[3] = {5, -7, 1}, n[3] = {0, 0, 1};
    for (const row& r : rows) {
        float m[16];
        mat_car_footprint(pos, 0.0f, n, &r.box, r.sx, r.sy, 0.02f, m);
        // The unit quad's corners (0,0) and (1,1) land on the rectangle's.
        float c0[4] = {0, 0, 0, 1}, c1[4] = {1, 1, 0, 1}, o0[4], o1[4];
        mul_point(m, c0, o0);
        mul_point(m, c1, o1);
        EXPECT_NEAR(o0[0], pos[0] + r.want_x0, 1e-5f) << r.what;
        EXPECT_NEAR(o1[0], pos[0] + r.want_x1, 1e-5f) << r.what;
        EXPECT_NEAR(o0[1], pos[1] + r.want_y0, 1e-5f) << r.what;
        EXPECT_NEAR(o1[1], pos[1] + r.want_y1, 1e-5f) << r.what;
        EXPECT_NEAR(o0[2], pos[2] + 0.02f, 1e-6f) << r.what;
    }
    // Turned by the heading: the rectangle's centre follows the car frame.
    chassis_bounds box = {-1, -1, 0, 3, 1, 1};
    float m[16];
    mat_car_footprint(pos, 1.5707964f, n, &box, 1, 1, 0, m);
    float mid[4] = {0.5f, 0.5f, 0, 1}, o[4];
    // The box centre is (1, 0) in the car's frame; a quarter turn takes it to (0, 1), so the
    // quad's middle is expected at (5, -6).
    mul_point(m, mid, o);
    EXPECT_NEAR(o[0], pos[0], 1e-5f);
    EXPECT_NEAR(o[1], pos[1] + 1, 1e-5f);
}

TEST(CameraEase, ClosesTheGapIndependentlyOfFrameSplit) {
    // A fixed target: rate 0.5 over one unit closes half the gap, in one step
    // or in two.
    float target[3] = {10, -4, 2};
    // A step of dt leaves (1 - rate)^dt of the gap: the half steps leave 0.7071 each, and 0.7071 *
    // 0.7071 = 0.5 matches the single step. Passing the target as both previous and current
    // position means that it stood still.
    float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    render_camera_ease(a, target, target, 0.5f, 1.0f);
    render_camera_ease(b, target, target, 0.5f, 0.5f);
    render_camera_ease(b, target, target, 0.5f, 0.5f);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(a[i], target[i] * 0.5f, 1e-5f);
        EXPECT_NEAR(b[i], a[i], 1e-5f);
    }

    // A moving target: one step over the whole motion equals many small steps
    // along it.
    float from[3] = {0, 0, 0}, to[3] = {8, 2, -1};
    float one[3] = {5, 5, 5}, many[3] = {5, 5, 5};
    render_camera_ease(one, from, to, 0.3f, 2.0f);
    const int n = 16;
    // Each small step starts its target where the one before ended. To equal the single step, the
    // ease must follow a target moving steadily from p0 to p1 during dt; chasing p1 alone would
    // make the result depend on the number of steps.
    for (int s = 0; s < n; s++) {
        float p0[3], p1[3];
        for (int i = 0; i < 3; i++) {
            p0[i] = from[i] + (to[i] - from[i]) * s / n;
            p1[i] = from[i] + (to[i] - from[i]) * (s + 1) / n;
        }
        render_camera_ease(many, p0, p1, 0.3f, 2.0f / n);
    }
    for (int i = 0; i < 3; i++) EXPECT_NEAR(one[i], many[i], 1e-4f) << i;
}

TEST(CameraEase, EdgeRatesAndTimes) {
    float prev[3] = {1, 1, 1}, target[3] = {2, 3, 4};
    struct row {
        const char* what;
        float rate, dt;
        bool moves, lands;
    } rows[] = {
        {"zero dt", 0.5f, 0.0f, false, false},
        {"negative dt", 0.5f, -1.0f, false, false},
        {"NaN dt", 0.5f, NAN, false, false},
        {"infinite dt", 0.5f, INFINITY, false, false},
        {"rate 1 snaps", 1.0f, 0.01f, true, true},
        {"rate above 1 snaps", 3.0f, 0.01f, true, true},
        {"rate 0 still eases", 0.0f, 1.0f, true, false},
        {"NaN rate still eases", NAN, 1.0f, true, false},
        {"tiny dt", 0.5f, 1e-7f, true, false},
    };
    for (const row& r : rows) {
        float p[3] = {0, 0, 0};
        render_camera_ease(p, prev, target, r.rate, r.dt);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(p[i])) << r.what;
        // p starts at zero, where even the minute motion of the tiny dt row changes a float, so
        // standing still can be tested exactly. Landing is compared exactly too: rates of 1 and
        // above may leave no rounding error.
        bool moved = p[0] != 0 || p[1] != 0 || p[2] != 0;
        EXPECT_EQ(moved, r.moves) << r.what;
        bool landed = p[0] == 2 && p[1] == 3 && p[2] == 4;
        EXPECT_EQ(landed, r.lands) << r.what;
    }
    // rate 0 counts as 0.02: a fixed target gets 2% of the gap per unit.
    float p[3] = {0, 0, 0};
    render_camera_ease(p, target, target, 0.0f, 1.0f);
    EXPECT_NEAR(p[0], 2 * 0.02f, 1e-6f);
}

TEST(FreeCamera, DirectionAndMoves) {
    // move is ahead, right and world up, in that order. A move longer than 1 is cut to length 1 (2
    // ahead at speed 3 gives 3), a shorter one scales (0.5 at speed 4 gives 2). Right at yaw 0 is
    // -y, and up ignores yaw and pitch. A negative or NaN speed, or a NaN or infinite move, leaves
    // the position alone.
    struct row {
        const char* what;
        float yaw, pitch, move[3], speed, want[3];
    } rows[] = {
        {"no move", 0.4f, 0.2f, {0, 0, 0}, 5, {0, 0, 0}},
        {"full ahead", 0.0f, 0.0f, {2, 0, 0}, 3, {3, 0, 0}},
        {"half ahead", 0.0f, 0.0f, {0.5f, 0, 0}, 4, {2, 0, 0}},
        {"right at yaw 0", 0.0f, 0.0f, {0, 1, 0}, 2, {0, -2, 0}},
        {"right at yaw 90", 1.5707964f, 0.0f, {0, 1, 0}, 2, {2, 0, 0}},
        {"straight up", 0.7f, 0.3f, {0, 0, 1}, 1.5f, {0, 0, 1.5f}},
        {"negative speed", 0.0f, 0.0f, {1, 0, 0}, -3, {0, 0, 0}},
        {"NaN speed", 0.0f, 0.0f, {1, 0, 0}, NAN, {0, 0, 0}},
        {"NaN move", 0.0f, 0.0f, {NAN, 0, 0}, 1, {0, 0, 0}},
        {"infinite move", 0.0f, 0.0f, {INFINITY, 0, 0}, 1, {0, 0, 0}},
    };
    for (const row& r : rows) {
        // fwd starts as 9s, so the checks show that it is filled in even when the camera does not
        // move.
        float pos[3] = {0, 0, 0}, fwd[3] = {9, 9, 9};
        render_free_camera(pos, r.yaw, r.pitch, r.move, r.speed, fwd);
        EXPECT_NEAR(fwd[0], std::cos(r.yaw) * std::cos(r.pitch), 1e-6f) << r.what;
        EXPECT_NEAR(fwd[1], std::sin(r.yaw) * std::cos(r.pitch), 1e-6f) << r.what;
        EXPECT_NEAR(fwd[2], std::sin(r.pitch), 1e-6f) << r.what;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(pos[i], r.want[i], 1e-5f) << r.what << " axis " << i;
    }
    // Moving along a pitched forward covers the full speed along it.
    float pos[3] = {0, 0, 0}, fwd[3], move[3] = {2, 0, 0};
    render_free_camera(pos, 0.3f, 0.6f, move, 3, fwd);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(pos[i], 3 * fwd[i], 1e-5f);
}

}  // namespace
