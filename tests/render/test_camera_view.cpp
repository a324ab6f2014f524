// Mouse look, projection, the view matrix, camera shake and the eye
// clearance tests; matrices are checked against GLM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "render/camera.h"

namespace {

// One full turn in radians. The tests write angles as integers with 65536 units to the turn, so `a
// * k_turn / 65536` gives radians: 16384 is 90 degrees, and the field of view 13020 used
// throughout is about 71.5 degrees.
const double k_turn = 6.283185307179586;

// Compares in storage order, so both matrices must be column-major like GLM's. A tolerance of 0
// demands equal elements.
void expect_mat_near(const float* got, const float* want, float tol, const char* what) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

void expect_vec(const float* got, float x, float y, float z, float tol, const char* what) {
    EXPECT_NEAR(got[0], x, tol) << what << " x";
    EXPECT_NEAR(got[1], y, tol) << what << " y";
    EXPECT_NEAR(got[2], z, tol) << what << " z";
}

// Builds a car standing on level ground: with world z as up, the heading alone sets the axes. At
// heading 0 the car's forward axis is world +x, which lets the tests below read car coordinates as
// world ones. The struct is cleared first so that fields the axes call and the position don't set
// are zero.
cam_input frame_at(float heading, float x, float y, float z) {
    cam_input in;
    std::memset(&in, 0, sizeof in);
    float up[3] = {0, 0, 1};
    cam_car_axes(heading, up, &in);
    in.position[0] = x;
    in.position[1] = y;
    in.position[2] = z;
    return in;
}

// Pose of a car-frame eye and target.
cam_pose_info pose_in_frame(const cam_input& fr, cam_view view, const float eye[3], const float target[3]) {
    cam_pose_info p;
    std::memset(&p, 0, sizeof p);
    // Car coordinates are (forward, side, up) distances from the car's position. An eye of {-5.8,
    // 0.3, 1.7} is 5.8 behind the car, 0.3 along the side axis and 1.7 above it.
    for (int i = 0; i < 3; i++) {
        p.eye[i] = fr.position[i] + fr.forward[i] * eye[0] + fr.side[i] * eye[1] + fr.up[i] * eye[2];
        p.target[i] = fr.position[i] + fr.forward[i] * target[0] + fr.side[i] * target[1] + fr.up[i] * target[2];
        p.up[i] = fr.up[i];
    }
    p.fov = 13020;
    p.view = view;
    // The hood view leaves this 0, yet the head turn test below expects hood looks to be limited
    // like a head, so that choice cannot rest on this flag alone.
    p.in_car = view == CAM_VIEW_BUMPER || view == CAM_VIEW_DRIVER;
    p.near_z = 0.5f;
    return p;
}

// Angle in radians of the line from target to eye above the horizontal: positive with the eye
// higher, negative with it lower. hypot keeps the result independent of the compass direction, so
// a yaw does not change it.
float elevation(const float eye[3], const float target[3]) {
    float d[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    return std::atan2(d[2], std::hypot(d[0], d[1]));
}

TEST(MouseLook, NoTurnGivesThePoseBackInAMovingCarFrame) {
    cam_input start = frame_at(0.8f, 100, -50, 3);
    float eye[3] = {-5.8f, 0.3f, 1.7f}, target[3] = {0, 0, 1.2f};
    cam_pose_info p = pose_in_frame(start, CAM_VIEW_FAR, eye, target);
    // Both values differ from what pose_in_frame fills in, so the checks at the end show that the
    // look carried them over from the starting pose.
    p.fov = 12345;
    p.near_z = 0.4f;
    cam_mouse_look look;
    cam_mouse_look_begin(&look, &p, &start);
    expect_vec(look.eye, -5.8f, 0.3f, 1.7f, 1e-4f, "eye in the car frame");
    expect_vec(look.up, 0, 0, 1, 1e-6f, "up in the car frame");
    // The angles are turns away from the starting pose, not absolute directions: they begin at 0
    // although this eye sits 0.5 higher than its target.
    EXPECT_EQ(look.yaw, 0);
    EXPECT_EQ(look.pitch, 0);

    // Later the car is elsewhere and turned: the look rides along with it.
    cam_input later = frame_at(-1.1f, 7, 8, 0.5f);
    // Deliberately not cleared: the fields checked below must have been written by
    // cam_mouse_look_pose.
    cam_pose_info out;
    cam_mouse_look_pose(&look, &later, &out);
    // The expected pose is the same car-frame eye and target placed in the later frame, so a look
    // that stored world coordinates would fail here.
    cam_pose_info want = pose_in_frame(later, CAM_VIEW_FAR, eye, target);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(out.eye[i], want.eye[i], 1e-4f) << i;
        EXPECT_NEAR(out.target[i], want.target[i], 1e-4f) << i;
        EXPECT_NEAR(out.up[i], want.up[i], 1e-6f) << i;
    }
    EXPECT_EQ(out.fov, 12345);
    EXPECT_EQ(out.view, CAM_VIEW_FAR);
    EXPECT_FLOAT_EQ(out.near_z, 0.4f);
}

TEST(MouseLook, ChaseOrbitTurnsTheEyeAboutTheTarget) {
    cam_input fr = frame_at(0, 0, 0, 0);
    // Eye and target are level and 5 apart, so the starting elevation is 0 and pitch equals
    // elevation in this test.
    float eye[3] = {-5, 0, 2}, target[3] = {0, 0, 2};
    cam_pose_info p = pose_in_frame(fr, CAM_VIEW_CLOSE, eye, target);
    cam_mouse_look look;
    cam_mouse_look_begin(&look, &p, &fr);

    // Mouse right (dx > 0) turns the yaw negative: the eye swings to +y.
    cam_mouse_look_move(&look, 1.5707964f, 0);
    EXPECT_NEAR(look.yaw, -1.5707964f, 1e-6f);
    cam_pose_info out;
    cam_mouse_look_pose(&look, &fr, &out);
    expect_vec(out.eye, 0, 5, 2, 1e-5f, "orbited eye");
    expect_vec(out.target, 0, 0, 2, 1e-6f, "target stays");

    // Raising: positive pitch lifts the eye, at most to 1.5 rad elevation.
    cam_mouse_look_move(&look, 0, 0.5f);
    cam_mouse_look_pose(&look, &fr, &out);
    EXPECT_NEAR(elevation(out.eye, out.target), 0.5f, 1e-5f);
    // The horizontal distance shrinks to 5 * cos(0.5), about 4.39, while the eye rises, so the
    // orbit keeps its radius of 5.
    EXPECT_NEAR(std::hypot(out.eye[0], out.eye[1] - 0), 5 * std::cos(0.5f), 1e-4f);
    // The total would be 10.5 and is cut to 1.5, just short of the vertical at about 1.571, where
    // the view direction would line up with the up vector.
    cam_mouse_look_move(&look, 0, 10);
    EXPECT_NEAR(look.pitch, 1.5f, 1e-6f);
    // Never below the horizontal when started level.
    cam_mouse_look_move(&look, 0, -10);
    EXPECT_NEAR(look.pitch, 0, 1e-6f);

    // Yaw wraps as a floating remainder, keeping the dividend's sign.
    cam_mouse_look_move(&look, 7.0f + look.yaw, 0);
    EXPECT_NEAR(look.yaw, std::fmod(-7.0f, 6.2831855f), 1e-5f);

    // Broken motion is ignored.
    cam_mouse_look before = look;
    // The bad value is tried on either axis with the other at 0. Comparing the whole struct also
    // catches a move that is rejected but has already changed something.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        cam_mouse_look_move(&look, bad, 0);
        cam_mouse_look_move(&look, 0, bad);
    }
    EXPECT_EQ(std::memcmp(&look, &before, sizeof look), 0);
}

TEST(MouseLook, ChaseOrbitKeepsAboveTheTargetOrItsStart) {
    cam_input fr = frame_at(0.3f, 5, 5, 1);
    struct row {
        const char* what;
        float eye_z;  // target at 1.5, eye 5 m behind
        // The lower limit is the smaller of 0 and the starting elevation. From height 4.0 the look
        // starts at atan2(2.5, 5), about 0.46, and may sink to 0; from 0.5 it starts at about
        // -0.197 and can go no lower.
        float lowest;
    } rows[] = {
        {"from above: down to the target's height", 4.0f, 0.0f},
        {"from below: not below its start", 0.5f, std::atan2(-1.0f, 5.0f)},
    };
    for (const row& r : rows) {
        float eye[3] = {-5, 0, r.eye_z}, target[3] = {0, 0, 1.5f};
        cam_pose_info p = pose_in_frame(fr, CAM_VIEW_FAR, eye, target);
        cam_mouse_look look;
        cam_mouse_look_begin(&look, &p, &fr);
        // Pitch -5 overshoots the floor from either start. The sideways turn is mixed in to show
        // that it leaves the elevation limit alone.
        cam_mouse_look_move(&look, 0.4f, -5);
        cam_pose_info out;
        cam_mouse_look_pose(&look, &fr, &out);
        EXPECT_NEAR(elevation(out.eye, out.target), r.lowest, 1e-5f) << r.what;
        cam_mouse_look_move(&look, 0, 20);
        cam_mouse_look_pose(&look, &fr, &out);
        // The upper limit applies to the eye's elevation, not to the pitch travelled, so both rows
        // end at 1.5 although they started at different heights.
        EXPECT_NEAR(elevation(out.eye, out.target), 1.5f, 1e-4f) << r.what;
    }
}

TEST(MouseLook, InCarHeadTurnStopsAtItsLimits) {
    cam_input fr = frame_at(0, 0, 0, 0);
    float eye[3] = {0.7f, 0, 1.45f}, target[3] = {1.7f, 0, 1.45f};
    cam_pose_info p = pose_in_frame(fr, CAM_VIEW_HOOD, eye, target);
    struct row {
        const char* what;
        // Expected yaw is -dx as in the orbit, but pitch is -dy: moving by a negative dy looks up
        // here, whereas in the chase views a positive dy lifts the eye. The limits are 35 and 15
        // degrees in radians.
        float dx, dy, yaw, pitch;
    } rows[] = {
        {"left stops at 35 degrees", -3, 0, 0.61086524f, 0},
        {"right stops at 35 degrees", 3, 0, -0.61086524f, 0},
        {"up stops at 15 degrees", 0, -3, 0, 0.2617994f},
        {"down from level stays level", 0, 0.5f, 0, 0},
        {"inside the limits", 0.2f, -0.1f, -0.2f, 0.1f},
    };
    for (const row& r : rows) {
        cam_mouse_look look;
        // Motion accumulates in the look, so every row has to begin again from the unturned pose.
        cam_mouse_look_begin(&look, &p, &fr);
        cam_mouse_look_move(&look, r.dx, r.dy);
        EXPECT_NEAR(look.yaw, r.yaw, 1e-6f) << r.what;
        EXPECT_NEAR(look.pitch, r.pitch, 1e-6f) << r.what;
        cam_pose_info out;
        cam_mouse_look_pose(&look, &fr, &out);
        expect_vec(out.eye, 0.7f, 0, 1.45f, 1e-6f, r.what);  // the eye stays, the target turns
        // The turn is measured from the resulting view direction as well as from the stored
        // angles, which catches a pose that applies yaw or pitch with the wrong sign.
        float d[3] = {out.target[0] - out.eye[0], out.target[1] - out.eye[1], out.target[2] - out.eye[2]};
        EXPECT_NEAR(std::atan2(d[1], d[0]), r.yaw, 1e-5f) << r.what;
        EXPECT_NEAR(std::atan2(d[2], std::hypot(d[0], d[1])), r.pitch, 1e-5f) << r.what << ": pitch raises the look";
    }
}

TEST(Projection, PolicyNames) {
    EXPECT_EQ(cam_projection_policy_by_name("original"), 0);
    EXPECT_EQ(cam_projection_policy_by_name("wide"), 1);
    // Names must match exactly: a different case, a trailing space or a mere prefix gives -1, as
    // does a null pointer.
    for (const char* bad : {"Wide", "", "wide ", "orig"}) EXPECT_EQ(cam_projection_policy_by_name(bad), -1) << bad;
    EXPECT_EQ(cam_projection_policy_by_name(nullptr), -1);
}

TEST(Projection, ScalesUnderBothPolicies) {
    const int fov = 13020;
    // Independent model of the scales: the cotangent of half the view angle, with the half angle
    // cut to a whole unit first. Wide stretches x by 1.1 and the aspect, which is height over
    // width, by 1.265. For 13020 at 0.75 the half angles are 7161 and 6176 (from 6176.36); without
    // the truncation the results would differ slightly.
    auto base = [](int fov, double aspect, int wide, float* xs, float* ys) {
        double k = wide ? 1.1 : 1.0, a = wide ? aspect * 1.265 : aspect;
        *xs = (float)(1 / std::tan(std::trunc(k * fov * 0.5) * k_turn / 65536));
        *ys = (float)(1 / std::tan(std::trunc(fov * a * 0.5) * k_turn / 65536));
    };
    float x43, y43;
    base(fov, 0.75, 1, &x43, &y43);
    struct row {
        const char* what;
        int policy, w, h, wide;
        double aspect;       // of the base scales
        // At 16:9 the factor is (4/3) / (16/9) = 0.75. A smaller x scale shows more to the sides,
        // while y stays that of a 4:3 picture.
        double x_factor;     // applied to the base x scale
    } rows[] = {
        {"wide 16:9 keeps the 4:3 height", 1, 1920, 1080, 1, 0.75, 0.75},
        {"wide 4:3", 1, 640, 480, 1, 0.75, 1},
        {"wide portrait uses its aspect", 1, 1080, 1920, 1, 1920.0 / 1080, 1},
        {"original 16:9", 0, 1920, 1080, 1, 1080.0 / 1920, 1},
        {"original without wide", 0, 1920, 1080, 0, 1080.0 / 1920, 1},
        {"no size: 0.75", 1, 0, 1080, 1, 0.75, 1},
        {"no size, original: 0.75", 0, 1920, 0, 1, 0.75, 1},
        {"negative size: 0.75", 1, -5, -5, 1, 0.75, 1},
    };
    for (const row& r : rows) {
        float xs, ys, wx, wy;
        // A width or height of zero or less must not reach a division; those rows expect the 4:3
        // aspect of 0.75 and no extra x factor.
        cam_projection_scales(r.policy, fov, r.w, r.h, r.wide, &xs, &ys);
        base(fov, r.aspect, r.wide, &wx, &wy);
        EXPECT_NEAR(xs, (float)(wx * r.x_factor), 1e-6f) << r.what;
        EXPECT_NEAR(ys, wy, 1e-6f) << r.what;
    }
    float xs, ys;
    cam_projection_scales(1, fov, 1920, 1080, 1, &xs, &ys);
    EXPECT_NEAR(ys, y43, 1e-6f);
    EXPECT_NEAR(xs, x43 * 0.75f, 1e-6f);
    // The x scale of "original" depends on the field of view alone.
    float xa, ya, xb, yb;
    // Exact equality is intended: the window size must not enter the x calculation under policy 0.
    // The y scales differ because the aspects are 0.5625 and 0.75.
    cam_projection_scales(0, fov, 1920, 1080, 1, &xa, &ya);
    cam_projection_scales(0, fov, 800, 600, 1, &xb, &yb);
    EXPECT_EQ(xa, xb);
    EXPECT_NE(ya, yb);
}

TEST(Projection, MatrixMatchesGlmDepthTerms) {
    float m[16];
    cam_projection(1, 16384, 1920, 1080, 1, 0.5f, 8000.0f, m);
    float xs, ys;
    cam_projection_scales(1, 16384, 1920, 1080, 1, &xs, &ys);
    // The angle and aspect given to GLM are arbitrary. They affect just elements 0 and 5, which
    // are replaced below, leaving GLM's depth terms for near 0.5 and far 8000 to compare.
    glm::mat4 g = glm::perspective(1.0f, 1.0f, 0.5f, 8000.0f);
    float want[16];
    std::memcpy(want, glm::value_ptr(g), sizeof want);
    want[0] = xs;
    want[5] = ys;
    expect_mat_near(m, want, 1e-6f, "projection");
}

TEST(ViewMatrix, MatchesGlmAndFallsBackOnDegenerateInput) {
    struct row {
        // The second row's up vector is tilted and the third has length 5, so the function must
        // square up and normalise what it is given.
        float eye[3], target[3], up[3];
    } rows[] = {
        {{0, 0, 2}, {10, 0, 2}, {0, 0, 1}},
        {{5, -3, 4}, {-20, 8, 1}, {0.1f, 0, 1}},
        {{100, 200, 30}, {101, 200.5f, 29}, {0, 0, 5}},
    };
    for (const row& r : rows) {
        float m[16];
        cam_view_matrix(r.eye, r.target, r.up, m);
        glm::mat4 g = glm::lookAt(glm::make_vec3(r.eye), glm::make_vec3(r.target), glm::make_vec3(r.up));
        expect_mat_near(m, glm::value_ptr(g), 1e-4f, "view");
    }

    struct deg {
        const char* what;
        float eye[3], target[3], up[3];
        // Expected side, up and forward axes. Side is forward x up: looking along +x with z up
        // gives (0, -1, 0). When up is missing or parallel to the view, world z takes its place;
        // looking straight up, where z fails too, the side is again (0, -1, 0), which makes up
        // (-1, 0, 0).
        float s[3], u[3], f[3];
    } degs[] = {
        {"eye on target looks along +x", {1, 2, 3}, {1, 2, 3}, {0, 0, 1}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"no up vector", {0, 0, 0}, {0, 5, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"up along a level view", {0, 0, 0}, {3, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"straight up with up along it", {0, 0, 0}, {0, 0, 9}, {0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const deg& d : degs) {
        float m[16];
        cam_view_matrix(d.eye, d.target, d.up, m);
        // In column-major storage the axes lie along the rows, hence the step of 4. The third row
        // holds the negated forward axis because the camera looks down its own -z.
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(m[4 * i + 0], d.s[i], 1e-6f) << d.what;
            EXPECT_NEAR(m[4 * i + 1], d.u[i], 1e-6f) << d.what;
            EXPECT_NEAR(m[4 * i + 2], -d.f[i], 1e-6f) << d.what;
        }
        // Normalising a zero-length vector would yield NaN. This loop also covers the translation
        // elements, which the axis checks above skip.
        for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(m[i])) << d.what;
        EXPECT_FLOAT_EQ(m[15], 1);
    }
}

TEST(Mat4Mul, MayWriteOverEitherOperand) {
    float a[16], b[16], want[16];
    // Small integers and halves keep the products and sums exact in float, so rounding cannot hide
    // a wrong element.
    for (int i = 0; i < 16; i++) {
        a[i] = (float)((i * 5) % 7) - 3;
        b[i] = (float)((i * 3) % 5) * 0.5f;
    }
    glm::mat4 g = glm::make_mat4(a) * glm::make_mat4(b);
    std::memcpy(want, glm::value_ptr(g), sizeof want);
    // The output is the third argument and here is also an input. Writing an element before the
    // inputs have been fully read would spoil later sums. Working on copies leaves a and b intact
    // for the second call.
    float a2[16], b2[16];
    std::memcpy(a2, a, sizeof a);
    std::memcpy(b2, b, sizeof b);
    mat4_mul(a2, b, a2);
    expect_mat_near(a2, want, 1e-5f, "over a");
    mat4_mul(a, b2, b2);
    expect_mat_near(b2, want, 1e-5f, "over b");
}

TEST(Surfaces, TableAndLookups) {
    struct row {
        int id;
        const char* name;
        // Ids outside 0 to 28 get the neutral pair 1 and 0, the same as plain road, and the name
        // "?".
        float bump, rough;
    } rows[] = {
        {0, "NONE", 1, 0},          {1, "ROAD", 1, 0},      {8, "DIRT", 1, 0.05f},  {11, "COBBLESTONE", 3, 0.03f},
        {12, "STAIRS", 3, 0.048f},  {16, "SIDEWALK", 1.1f, 0.03f}, {21, "SEE_THROUGH_WALL", 1, 0.01f},
        {28, "CAR", 1, 0},          {29, "?", 1, 0},        {-1, "?", 1, 0},        {1 << 20, "?", 1, 0},
    };
    for (const row& r : rows) {
        // No row expects -1, so an output left unwritten shows up.
        float b = -1, ro = -1;
        cam_surface_params(r.id, &b, &ro);
        EXPECT_FLOAT_EQ(b, r.bump) << r.id;
        EXPECT_FLOAT_EQ(ro, r.rough) << r.id;
        EXPECT_STREQ(cam_surface_name(r.id), r.name) << r.id;
        // Only known ids survive the round trip; "?" is a placeholder and looks up as -1.
        if (r.id >= 0 && r.id <= 28) {
            EXPECT_EQ(cam_surface_by_name(r.name), r.id);
        }
    }
    for (const char* bad : {"road", "ROAD ", "", "?"}) EXPECT_EQ(cam_surface_by_name(bad), -1) << bad;
    EXPECT_EQ(cam_surface_by_name(nullptr), -1);
}

TEST(Shake, ParametersFollowSpeedSurfacesAndBoost) {
    const int32_t road[4] = {1, 1, 1, 1};
    const int32_t cobbles[4] = {11, 11, 11, 11};
    const int32_t mixed[4] = {8, 16, 99, -4};  // dirt, sidewalk, two unknown
    struct row {
        const char* what;
        float speed, ref;
        const int32_t* surf;
        int full, boost, slow;
        // Speed over reference picks a place in a table with rows a quarter apart, blended
        // linearly: 37.5 of 100 lies midway between amplitudes 0.1 and 0.3, giving 0.2. Without
        // `full` that drops to a fifth, 0.04. Roughness is averaged over four wheels, unknown
        // surfaces counting as smooth: the mixed row has 0.05 + 0.03 = 0.08, times 0.25. Its bump
        // sum is 1 + 1.1 + 1 + 1 = 4.1.
        float base_amp, base_freq, rough_amp, rough_freq;
    } rows[] = {
        {"standing", 0, 100, road, 0, 0, 0, 0, 1, 0, 1},
        {"reversing counts as row 0", -30, 100, road, 1, 0, 0, 0, 1, 0, 1},
        {"between rows 1 and 2, drag", 37.5f, 100, road, 1, 0, 0, 0.2f, 1.35f, 0, 1.15f},
        {"between rows, not drag", 37.5f, 100, road, 0, 0, 0, 0.04f, 1.35f, 0, 1.15f},
        {"last row", 100, 100, road, 1, 0, 0, 1, 3, 0, 1.4f},
        {"past the last row", 250, 100, road, 1, 0, 0, 1, 3, 0, 1.4f},
        {"reference 0 counts as 100", 50, 0, road, 1, 0, 0, 0.3f, 1.5f, 0, 1.2f},
        {"boost", 50, 100, road, 1, 1, 0, 0.5f, 2.1f, 0, 1.2f},
        {"boost while slow", 50, 100, road, 1, 1, 1, 0.3f, 1.5f, 0, 1.2f},
        {"cobbles", 75, 100, cobbles, 1, 0, 0, 0.6f, 2, 1.0f * 10 * 0.12f * 0.25f, 3 * 1.3f},
        {"mixed wheels", 25, 100, mixed, 1, 0, 0, 0.1f, 1.2f, 0.5f * 10 * 0.08f * 0.25f, 4.1f * 0.25f * 1.1f},
        {"NaN speed counts as row 0", NAN, 100, road, 1, 0, 0, 0, 1, 0, 1},
    };
    // Per-channel multipliers for the speed layer; the next line has those for the road layer.
    // Channels 0 and 1 have small amplitudes because cam_shake_apply uses them as offsets, while 2
    // and 3 are angles in degrees. At the last row, freq1[0] is 3 * 7.5 = 22.5.
    const float pf[4] = {7.5f, 6.875f, 6.125f, 5}, pa[4] = {0.003f, 0.002f, 0.7f, 0.5f};
    const float sf[4] = {3, 5, 7, 5.5f}, sa[4] = {0.007f, 0.01f, 0.6f, 0.8f};
    for (const row& r : rows) {
        cam_shake s;
        cam_shake_params(r.speed, r.ref, r.surf, r.full, r.boost, r.slow, &s);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(s.freq1[k], r.base_freq * pf[k], 1e-4f) << r.what << " " << k;
            EXPECT_NEAR(s.amp1[k], r.base_amp * pa[k], 1e-6f) << r.what << " " << k;
            EXPECT_NEAR(s.freq2[k], r.rough_freq * sf[k], 1e-4f) << r.what << " " << k;
            EXPECT_NEAR(s.amp2[k], r.rough_amp * sa[k], 1e-6f) << r.what << " " << k;
        }
    }
}

TEST(Shake, NoiseLatticeAndFbm) {
    struct row {
        int32_t n;
        double want;
    } rows[] = {{0, -0.2817909838631749},   {1, -0.2263730512931943}, {2, 0.29363288078457117},
                {3, -0.2571851881220937},   {-1, 0.9001262886449695}, {-2, -0.703192631714046},
                {INT32_MIN, -0.2817909838631749}};
    // The values are fixed numbers, so the noise repeats exactly from run to run. INT32_MIN gives
    // the same value as 0.
    for (const row& r : rows) EXPECT_DOUBLE_EQ(cam_lattice(r.n), r.want) << r.n;

    EXPECT_DOUBLE_EQ(cam_noise(2.0), cam_lattice(2));
    EXPECT_DOUBLE_EQ(cam_noise(2.25), cam_lattice(2) + (cam_lattice(3) - cam_lattice(2)) * 0.25);
    // The lower neighbour is the floor, not the truncated value: -0.5 lies between -1 and 0.
    // Truncating would pick 0 as the lower point and break the noise for negative input.
    EXPECT_DOUBLE_EQ(cam_noise(-0.5), cam_lattice(-1) + (cam_lattice(0) - cam_lattice(-1)) * 0.5);
    // Far out the lattice index wraps to 32 bits instead of overflowing.
    EXPECT_DOUBLE_EQ(cam_noise(4294967296.0 + 1.5), cam_noise(1.5));
    // This is 2^53, a multiple of 2^32, so the index wraps to 0. The 1e300 cases below exceed any
    // 64-bit integer, so a plain cast there would be undefined.
    EXPECT_DOUBLE_EQ(cam_noise(9007199254740992.0), cam_lattice(0));
    EXPECT_TRUE(std::isfinite(cam_noise(1e300)));
    EXPECT_TRUE(std::isfinite(cam_noise(-1e300)));
    EXPECT_EQ(cam_noise(NAN), 0.0);
    EXPECT_EQ(cam_noise(INFINITY), 0.0);

    double want = 0;
    // Six octaves, doubling the frequency and halving the weight. At 0 they all sample lattice
    // point 0, and the weights 1 + 1/2 + ... + 1/32 add up to 1.96875.
    for (int k = 0; k < 6; k++) want += cam_noise(0.3 * (1 << k)) / (1 << k);
    EXPECT_DOUBLE_EQ(cam_fbm(0.3), want);
    EXPECT_DOUBLE_EQ(cam_fbm(0.0), cam_lattice(0) * 1.96875);
}

TEST(Shake, ValuesAndAngle) {
    cam_shake s;
    const int32_t cobbles[4] = {11, 11, 11, 11};
    cam_shake_params(60, 100, cobbles, 1, 0, 0, &s);
    float v[4];
    cam_shake_values(&s, 12.345, v);
    for (int i = 0; i < 4; i++) {
        // Each channel adds two independent layers at the same time, one driven by speed and one
        // by the road surface.
        double w = s.amp1[i] * cam_fbm(s.freq1[i] * 12.345) + s.amp2[i] * cam_fbm(s.freq2[i] * 12.345);
        EXPECT_FLOAT_EQ(v[i], (float)w) << i;
    }

    // Relative to a 60-degree view the angle is about the given degrees;
    // wider views shake more, and the sine is clamped.
    struct row {
        float degrees;
        int32_t fov;
        // Degrees are cut toward zero to whole units: 10 gives 1820 (from 1820.44) and 0.7 gives
        // 127, with the sign kept. The sine is then scaled by sin(fov / 2) over sin(30 degrees).
        // For 90 degrees at fov 32768 that product is 2, and without the clamp asin would return
        // NaN.
        float want;
    } rows[] = {
        {10, 10923, (float)std::asin(std::sin(1820 * k_turn / 65536) * std::sin(10923 * M_PI / 65536) /
                                     0.49999999999999994)},
        {-0.7f, 10923, -(float)std::asin(std::sin(127 * k_turn / 65536) * std::sin(10923 * M_PI / 65536) /
                                         0.49999999999999994)},
        {0, 16384, 0},
        {90, 32768, (float)(M_PI / 2)},
        {NAN, 10923, 0},
    };
    for (const row& r : rows) EXPECT_NEAR(cam_shake_angle(r.degrees, r.fov), r.want, 1e-6f) << r.degrees;
    // Looser than above, since the unit truncation alone costs about 0.00004 radians.
    EXPECT_NEAR(cam_shake_angle(10, 10923), 10 * M_PI / 180, 1e-3);
}

TEST(Shake, ApplyMatchesTheComposedMatrix) {
    float eye[3] = {3, 4, 2}, target[3] = {10, 6, 1.5f}, up[3] = {0, 0, 1};
    float view[16];
    cam_view_matrix(eye, target, up, view);

    // Standing on plain road there is nothing to shake.
    cam_shake s;
    const int32_t road[4] = {1, 1, 1, 1};
    cam_shake_params(0, 100, road, 1, 0, 0, &s);
    float v[4];
    cam_shake_values(&s, 3.5, v);
    // Both layers have zero amplitude here: speed 0 silences the first, and a road roughness of 0
    // the second. The matrix must then come back unchanged, hence the tolerance of 0.
    for (float x : v) EXPECT_EQ(x, 0);
    float m[16];
    std::memcpy(m, view, sizeof m);
    cam_shake_apply(v, 13020, m);
    expect_mat_near(m, view, 0, "still");

    const float values[4] = {0.01f, -0.02f, 0.8f, -0.5f};
    const int32_t fov = 13020;
    std::memcpy(m, view, sizeof m);
    cam_shake_apply(values, fov, m);
    float a = cam_shake_angle(values[2], fov), b = cam_shake_angle(values[3], fov);
    // F flips y and z and is its own inverse, so wrapping the shake in it works in axes with y
    // down and z forward. The offset y of -0.02 thus moves the view by +0.02.
    glm::mat4 F = glm::scale(glm::mat4(1), glm::vec3(1, -1, -1));
    glm::mat4 T = glm::translate(glm::mat4(1), glm::vec3(values[0], values[1], 0));
    // Read from the right: rotate about x by channel 2, about y by channel 3, then shift. S
    // multiplies the view from the left, so the shake happens in camera space, whichever way the
    // camera faces.
    glm::mat4 S = F * T * glm::rotate(glm::mat4(1), b, glm::vec3(0, 1, 0)) *
                  glm::rotate(glm::mat4(1), a, glm::vec3(1, 0, 0)) * F;
    glm::mat4 want = S * glm::make_mat4(view);
    expect_mat_near(m, glm::value_ptr(want), 1e-5f, "shaken");
}

TEST(EyeClearance, RaiseOverSphere) {
    const float c[3] = {0, 0, 1};
    struct row {
        const char* what;
        float p[3];
        float radius, margin;
        int moved;
        // Only z may change. The reach is radius plus margin, and a point exactly at it, such as
        // (3, 4, 1) at distance 5, stays put. Inside, the new height is centre z + sqrt(reach² -
        // horizontal²): for (3, 0, 1.5) that is 1 + sqrt(25 - 9) = 5. A point below the centre
        // also goes to the top.
        float z;
    } rows[] = {
        {"on the sphere is not moved", {3, 4, 1}, 4.5f, 0.5f, 0, 1},
        {"outside", {6, 0, 1}, 4.5f, 0.5f, 0, 1},
        {"inside, lifted to the surface", {3, 0, 1.5f}, 4.5f, 0.5f, 1, 1 + 4},
        {"below the centre, lifted over it", {0, 0, -0.5f}, 2, 0, 1, 3},
        {"straight above, inside", {0, 0, 2}, 2, 0.5f, 1, 3.5f},
    };
    for (const row& r : rows) {
        float p[3] = {r.p[0], r.p[1], r.p[2]};
        EXPECT_EQ(cam_raise_over_sphere(p, c, r.radius, r.margin), r.moved) << r.what;
        EXPECT_FLOAT_EQ(p[0], r.p[0]) << r.what;
        EXPECT_FLOAT_EQ(p[1], r.p[1]) << r.what;
        EXPECT_FLOAT_EQ(p[2], r.z) << r.what;
    }
}

TEST(EyeClearance, PointNearBox) {
    // Centre of the box's underside, not of its volume: with height 1.5 the box spans z from 0 to
    // 1.5.
    const float base[3] = {10, 10, 0};
    struct row {
        const char* what;
        float p[3];
        float heading;
        int want;
    } rows[] = {
        {"inside", {10.5f, 10.2f, 0.8f}, 0, 1},
        {"ahead within the margin", {12.2f + 0.49f, 10, 0.5f}, 0, 1},
        {"ahead past the margin", {12.2f + 0.51f, 10, 0.5f}, 0, 0},
        {"beside within the margin", {10, 11 + 0.45f, 0.5f}, 0, 1},
        {"turned car: beside becomes ahead", {10, 12.2f + 0.4f, 0.5f}, 1.5707964f, 1},
        {"turned car: ahead becomes beside", {12.2f, 10, 0.5f}, 1.5707964f, 0},
        {"above the roof within the margin", {10, 10, 1.5f + 0.45f}, 0, 1},
        {"above the roof past it", {10, 10, 1.5f + 0.55f}, 0, 0},
        {"below the base within the margin", {10, 10, -0.4f}, 0, 1},
        {"off the corner", {12.2f + 0.4f, 11 + 0.4f, 0.5f}, 0, 0},  // 0.566 away
        {"near the corner", {12.2f + 0.3f, 11 + 0.3f, 0.5f}, 0, 1},  // 0.424 away
    };
    // The sizes are half length 2.2, half width 1.0, full height 1.5 and margin 0.5, so at heading
    // 0 the box ends at x 12.2 and y 11. The margin is a straight distance to the nearest point of
    // the box, which rounds the corners: 0.4 off on two axes is too far, although either alone
    // would count as near.
    for (const row& r : rows)
        EXPECT_EQ(cam_point_near_box(r.p, base, r.heading, 2.2f, 1.0f, 1.5f, 0.5f), r.want) << r.what;
}

}  // namespace
