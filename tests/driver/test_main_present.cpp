// The driver's camera glue and the presentation pose of the staged body: the
// per-step camera tick with its velocity history, snap and blocked test; the
// blocked test against AI cars and the world; the quaternion of three axes
// and the orientation blend (checked against GLM), the model matrix, the
// capture from a staged car on a fake ground, the spin accumulation and the
// frame blend; the staged car's gear and engine values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "ai/ai.h"
#include "audio/audio.h"
#include "driver/main_camera.h"
#include "driver/main_debug.h"
#include "driver/main_present.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "fx_meshes.h"
#include "fx_staged.h"
#include "physics/drive_stage1.h"
#include "physics/physics.h"
#include "render/render.h"
#include "world/world.h"

namespace {

// --- the camera tick ------------------------------------------------------------

std::unique_ptr<gamecam> fresh_camera() {
    std::unique_ptr<gamecam> cam(new gamecam);
    memset(cam.get(), 0, sizeof *cam);
    cam_init(&cam->current);
    cam->event_key = -1;
    return cam;
}

TEST(GameCamTick, VelocityHistoryAndTime) {
    auto cam = fresh_camera();
    const float vel[2] = {0.5f, 0.0f};
    float pos[3] = {0, 0, 1};
    gamecam_tick(cam.get(), pos, vel, 0.0f, nullptr, 0.0f, 0, nullptr, 0);
    EXPECT_EQ(cam->prev_valid, 1);
    EXPECT_FLOAT_EQ(cam->prev_velocity[0], 30.0f);
    EXPECT_FLOAT_EQ(cam->prev_velocity[2], 0.0f);  // no history on the first tick
    EXPECT_FLOAT_EQ(cam->prev_height, 1.0f);
    EXPECT_DOUBLE_EQ(cam->time, 1.0 / 60.0);

    // Second tick: climbing 0.1 m a tick is 6 m/s; the previous state holds
    // the camera as the first tick left it.
    cam_state after_first = cam->current;
    pos[2] = 1.1f;
    const float faster[2] = {0.6f, 0.0f};
    gamecam_tick(cam.get(), pos, faster, 0.0f, nullptr, 0.0f, 0, nullptr, 0);
    EXPECT_NEAR(cam->prev_velocity[2], 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(cam->prev_velocity[0], 36.0f);
    EXPECT_EQ(memcmp(&cam->previous, &after_first, sizeof after_first), 0);
    EXPECT_DOUBLE_EQ(cam->time, 2.0 / 60.0);

    // Snap clears the history: no vertical speed from a teleport.
    pos[2] = 50.0f;
    gamecam_tick(cam.get(), pos, faster, 0.0f, nullptr, 0.0f, 0, nullptr, 1);
    EXPECT_FLOAT_EQ(cam->prev_velocity[2], 0.0f);
    EXPECT_FLOAT_EQ(cam->prev_height, 50.0f);
}

// The glue's tick equals cam_tick on an input built by hand from the car's
// motion: axes from the ride's body up, the eye raised along the up axis,
// velocities in m/s with the climb from the height history, acceleration
// from the velocity history, wheels on the ground from the ride's mask.
TEST(GameCamTick, InputMatchesTheCarsMotion) {
    struct {
        const char* what;
        float heading;
        float up_offset;
        int ride;
        int32_t mask;
        float pitch, roll;
    } cases[] = {
        {"level, no ride", 0.3f, 0.0f, 0, 0, 0, 0},
        {"eye raised", 1.2f, 0.7f, 0, 0, 0, 0},
        {"ride, three wheels down", -2.0f, 0.4f, 1, 0x7 | 0x30, 0.05f, -0.03f},
        {"ride in the air", 0.0f, 0.0f, 1, 0, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        auto glue = fresh_camera();
        cam_state manual;
        cam_init(&manual);
        ride_state ride = {};
        ride.contact_mask = c.mask;
        ride.pitch = c.pitch;
        ride.roll = c.roll;
        float prev_v[3] = {0, 0, 0}, prev_z = 0;
        for (int tick = 0; tick < 4; tick++) {
            const float vel[2] = {0.3f + 0.05f * tick, -0.2f};
            float p[3] = {10.0f + tick * 0.3f, -4.0f - tick * 0.2f, 2.0f + tick * 0.01f};
            gamecam_tick(glue.get(), p, vel, c.heading, c.ride ? &ride : nullptr, c.up_offset, 1, nullptr, 0);

            cam_input in = {};
            float up[3] = {0, 0, 1};
            if (c.ride) phys_ride_body_up(&ride, c.heading, up);
            cam_car_axes(c.heading, up, &in);
            for (int k = 0; k < 3; k++) in.position[k] = p[k] + in.up[k] * c.up_offset;
            in.velocity[0] = vel[0] * 60.0f;
            in.velocity[1] = vel[1] * 60.0f;
            in.velocity[2] = tick ? (p[2] - prev_z) * 60.0f : 0.0f;
            if (tick) {
                in.accel[0] = (in.velocity[0] - prev_v[0]) * 60.0f;
                in.accel[1] = (in.velocity[1] - prev_v[1]) * 60.0f;
            }
            memcpy(prev_v, in.velocity, sizeof prev_v);
            prev_z = p[2];
            in.speed = std::sqrt(in.velocity[0] * in.velocity[0] + in.velocity[1] * in.velocity[1]);
            in.wheels_on_ground = c.ride ? __builtin_popcount((unsigned)c.mask & 15u) : 4;
            in.time = (tick + 1) / 60.0;
            in.drift_event = 1;
            cam_tick(&manual, &in, PHYS_DT);
        }
        EXPECT_EQ(memcmp(&glue->current, &manual, sizeof manual), 0) << c.what;
    }
}

// --- the blocked test -----------------------------------------------------------

ai_car car_at(float x, float y, float z, float half_length, float half_width, float height) {
    ai_car c = {};
    c.pos[0] = x, c.pos[1] = y, c.pos[2] = z;
    c.half_length = half_length;
    c.half_width = half_width;
    c.height = height;
    return c;
}

TEST(GameCamBlocked, AiCarsWithin55MetresOnly) {
    cam_input in = {};
    const float eye[3] = {0, 0, 1.0f}, ref[3] = {0, 0, 2.0f};
    struct {
        const char* what;
        ai_car car;
        uint8_t present;
        int blocked;
    } cases[] = {
        {"car on the eye", car_at(0.5f, 0, 0, 2.2f, 1.0f, 1.5f), 1, 1},
        {"not present", car_at(0.5f, 0, 0, 2.2f, 1.0f, 1.5f), 0, 0},
        {"huge box 5.6 m away", car_at(5.6f, 0, 1.0f, 50.0f, 50.0f, 50.0f), 1, 0},
        {"huge box 5.4 m away", car_at(5.4f, 0, 1.0f, 50.0f, 50.0f, 50.0f), 1, 1},
        {"height 0 counts as 1.5: eye at 1 m is inside", car_at(0, 0, 0, 2.2f, 1.0f, 0.0f), 1, 1},
        {"height 0.4: the eye 1 m up is above it and its margin", car_at(0, 0, 0, 2.2f, 1.0f, 0.4f), 1, 0},
        {"within margin at the side", car_at(0, 1.4f, 0, 2.2f, 1.0f, 1.5f), 1, 1},
        {"beyond margin at the side", car_at(0, 1.6f, 0, 2.2f, 1.0f, 1.5f), 1, 0},
    };
    for (const auto& c : cases) {
        gamecam_blocked_user u = {nullptr, nullptr, &c.car, &c.present, 1};
        EXPECT_EQ(gamecam_blocked(&u, eye, &in, ref), c.blocked) << c.what;
    }
    EXPECT_EQ(gamecam_blocked(nullptr, eye, &in, ref), 0);
}

TEST(GameCamBlocked, WorldBetweenCarAndReference) {
    scene sc = {};
    fx_mesh_quad(&sc, 5, -20, 5, 20, -1, 10, "XW_WALL", SCEN_WALL);
    sc.items[0].collision = COLLISION_WALL;
    float* bounds = world_mesh_bounds_build(&sc);
    cam_input in = {};
    in.position[0] = 0, in.position[1] = 0, in.position[2] = 1.0f;
    const float eye[3] = {0, 0, 1.0f};
    struct {
        float ref[3];
        int blocked;
    } cases[] = {
        {{8.0f, 0, 1.3f}, 1},  // behind the wall
        {{3.0f, 0, 1.3f}, 0},  // in front of it
        {{0.0f, 0, 3.0f}, 0},  // straight up
    };
    for (const auto& c : cases) {
        gamecam_blocked_user u = {&sc, bounds, nullptr, nullptr, 0};
        float ref[3] = {c.ref[0], c.ref[1], c.ref[2]};
        EXPECT_EQ(gamecam_blocked(&u, eye, &in, ref), c.blocked) << c.ref[0];
        EXPECT_EQ(ref[0], c.ref[0]);  // the reference point is not moved
        gamecam_blocked_user none = {nullptr, bounds, nullptr, nullptr, 0};
        EXPECT_EQ(gamecam_blocked(&none, eye, &in, ref), 0);
    }
    std::free(bounds);
    kz_free_scene(&sc);
}

// An in-car view falls back to the far chase while a car stands at the eye,
// but only when the step hands the tick a user record.
TEST(GameCamBlocked, TickUsesTheUserRecordOnlyWhenGiven) {
    const float pos[3] = {0, 0, 0}, vel[2] = {0, 0};
    ai_car blocker = car_at(0, 0, 0, 6.0f, 3.0f, 3.0f);
    uint8_t present = 1;
    gamecam_blocked_user u = {nullptr, nullptr, &blocker, &present, 1};
    for (int with_user : {0, 1}) {
        auto cam = fresh_camera();
        cam_set_requested(&cam->current, CAM_VIEW_BUMPER);
        gamecam_tick(cam.get(), pos, vel, 0.0f, nullptr, 0.0f, 0, with_user ? &u : nullptr, 0);
        EXPECT_EQ(cam->current.current_view, with_user ? CAM_VIEW_FAR : CAM_VIEW_BUMPER);
    }
}

// --- orientation maths ------------------------------------------------------------

// Axes (forward, left, up) of a rotation, as three consecutive columns.
void axes_of(const glm::mat3& m, float out[9]) {
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) out[c * 3 + r] = m[c][r];
}

glm::mat3 rotation(float angle, glm::vec3 axis) {
    return glm::mat3(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis)));
}

TEST(PresentationMaths, QuaternionAgreesWithGlm) {
    struct {
        float angle;
        glm::vec3 axis;
    } cases[] = {
        {0.0f, {0, 0, 1}},  {0.7f, {0, 0, 1}},      {3.1415926f, {1, 0, 0}}, {3.1415926f, {0, 1, 0}},
        {3.1415926f, {0, 0, 1}}, {2.5f, {1, 2, 3}}, {-2.9f, {-1, 0.5f, 0.2f}}, {1.9f, {0.1f, -1, 0}},
    };
    for (const auto& c : cases) {
        glm::mat3 m = rotation(c.angle, c.axis);
        float axes[9];
        axes_of(m, axes);
        double q[4];
        drive_presentation_quaternion(axes, q);
        glm::quat g = glm::quat_cast(m);
        double sign = (q[0] * g.w + q[1] * g.x + q[2] * g.y + q[3] * g.z) < 0 ? -1.0 : 1.0;
        EXPECT_NEAR(q[0], sign * g.w, 1e-6) << c.angle;
        EXPECT_NEAR(q[1], sign * g.x, 1e-6) << c.angle;
        EXPECT_NEAR(q[2], sign * g.y, 1e-6) << c.angle;
        EXPECT_NEAR(q[3], sign * g.z, 1e-6) << c.angle;
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12);
    }
}

TEST(PresentationMaths, BlendIsTheShorterArcSlerp) {
    struct {
        glm::mat3 a, b;
        float t;
    } cases[] = {
        {rotation(0.2f, {0, 0, 1}), rotation(1.4f, {0, 0, 1}), 0.25f},
        {rotation(3.0f, {0, 0, 1}), rotation(-3.0f, {0, 0, 1}), 0.5f},  // across pi: the short way
        {rotation(-3.0f, {0, 0, 1}), rotation(-1.5f, {0, 0, 1}), 0.5f},  // quaternions of opposite sign
        {rotation(0.5f, {1, 1, 0}), rotation(2.8f, {0, 1, 1}), 0.7f},
        {rotation(0.1f, {0, 1, 0}), rotation(0.1000001f, {0, 1, 0}), 0.5f},  // near-equal: linear weights
    };
    for (const auto& c : cases) {
        float a[9], b[9], out[9];
        axes_of(c.a, a);
        axes_of(c.b, b);
        drive_presentation_basis(out, a, b, c.t);
        glm::mat3 g = glm::mat3_cast(glm::slerp(glm::quat_cast(c.a), glm::quat_cast(c.b), c.t));
        float want[9];
        axes_of(g, want);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(out[i], want[i], 2e-6f) << c.t << " " << i;
    }
    // Across pi the midpoint of 3.0 and -3.0 rad about z faces -x, not +x.
    float a[9], b[9], mid[9];
    axes_of(rotation(3.0f, {0, 0, 1}), a);
    axes_of(rotation(-3.0f, {0, 0, 1}), b);
    drive_presentation_basis(mid, a, b, 0.5f);
    EXPECT_NEAR(mid[0], -1.0f, 1e-6f);
    // -3.0 and -1.5 rad give quaternions with a negative dot product; the
    // blend still turns through -2.25 rad, not the long way round.
    axes_of(rotation(-1.5f, {0, 0, 1}), b);
    double qa[4], qb[4];
    drive_presentation_quaternion(a, qa);
    drive_presentation_quaternion(b, qb);
    axes_of(rotation(-3.0f, {0, 0, 1}), a);
    drive_presentation_quaternion(a, qa);
    ASSERT_LT(qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3], 0.0);
    drive_presentation_basis(mid, a, b, 0.5f);
    EXPECT_NEAR(std::atan2(mid[1], mid[0]), -2.25f, 1e-5f);
}

TEST(PresentationMaths, EqualOrientationsAreCopiedBitForBit) {
    // Not orthonormal on purpose: a trip through quaternions would change it.
    const float a[9] = {0.9f, 0.1f, 0.0f, -0.1f, 1.1f, 0.0f, 0.0f, 0.0f, 1.0f};
    float b[9];
    memcpy(b, a, sizeof b);
    float out[9];
    drive_presentation_basis(out, a, b, 0.37f);
    EXPECT_EQ(memcmp(out, a, sizeof out), 0);
}

TEST(PresentationMaths, ModelMatrix) {
    drive_presentation p = {};
    axes_of(rotation(0.6f, {0.3f, 0.2f, 1.0f}), p.orientation);
    p.position[0] = 4, p.position[1] = -2, p.position[2] = 1;
    float m[16];
    drive_presentation_model(&p, 0.5f, m);
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) EXPECT_EQ(m[c * 4 + r], p.orientation[c * 3 + r]);
        EXPECT_EQ(m[c * 4 + 3], 0.0f);
    }
    for (int r = 0; r < 3; r++) EXPECT_FLOAT_EQ(m[12 + r], p.position[r] + 0.5f * p.orientation[6 + r]);
    EXPECT_EQ(m[15], 1.0f);
}

// --- the staged body's pose ----------------------------------------------------------

struct staged_fixture : ::testing::Test {
    fx_ground ground = {1, 0.0f, 0.0f, 0.0f, 1, 0};
    fx_staged_car car;
    float pos[3] = {0, 0, 0}, vel[2] = {0, 0}, heading = 0.4f, fwd = 0;
    void SetUp() override {
        fx_bytes b = fx_staged_bundle({fx_staged_record("STAGED")});
        ASSERT_EQ(fx_staged_read(b.data(), (int32_t)b.size(), "STAGED", &car), FX_STAGED_ALL);
        memset(&g_stage1, 0, sizeof g_stage1);
        ASSERT_EQ(stage1_drive_init(&g_stage1, &car.s1, &car.s2, 0), 0);
        ASSERT_EQ(stage3_drive_brakes(&g_stage1, &car.s3, 0, 0), 0);
        float inv = car.body.yaw_factor / lat_inertia(car.s1.mass, car.s4.length, car.s4.width);
        ASSERT_EQ(stage4_drive_lateral(&g_stage1, &car.s4, inv, 0), 0);
        ASSERT_EQ(stage5_drive_contacts(&g_stage1, &car.s5, fx_ground_query, &ground), 0);
    }
    void body() { ASSERT_EQ(stage5_drive_body(&g_stage1, &car.body, 1, 0, 0), 0); }
    void step(float throttle, float steer) {
        g_stage1.s5.body.host_status = 1;
        g_stage1.s5.body.host_damping = 0;
        stage1_drive_step(&g_stage1, pos, vel, &heading, &fwd, throttle, steer, 0, nullptr, nullptr, nullptr);
    }
};

TEST_F(staged_fixture, NoPoseWithoutADynamicBody) {
    for (int i = 0; i < 5; i++) step(1.0f, 0.0f);
    EXPECT_EQ(drive_presentation_capture().valid, 0u);
    body();
    EXPECT_EQ(drive_presentation_capture().valid, 0u);  // no pose before the body's first tick
    step(1.0f, 0.0f);
    EXPECT_EQ(drive_presentation_capture().valid, 1u);
}

TEST_F(staged_fixture, CaptureFollowsTheBody) {
    body();
    for (int i = 0; i < 90; i++) step(1.0f, 0.3f);
    drive_presentation p = drive_presentation_capture();
    ASSERT_EQ(p.valid, 1u);
    const body_block* k = &g_stage1.s5.body;
    const float* o = car.s5.ref;
    for (int i = 0; i < 3; i++) {
        double want = (double)k->position[i] - (double)k->rows[i] * o[0] - (double)k->rows[3 + i] * o[1] -
                      (double)k->rows[6 + i] * o[2];
        EXPECT_FLOAT_EQ(p.position[i], (float)want);
    }
    EXPECT_EQ(memcmp(p.orientation, k->rows, sizeof p.orientation), 0);
    for (int w = 0; w < 4; w++) {
        // The hub: the wheel's mount point turned with the body, raised by the travel.
        float a[3];
        for (int i = 0; i < 3; i++) a[i] = car.s5.wheel[w][i] - car.s5.ref[i];
        for (int i = 0; i < 3; i++) {
            double hub = (double)k->position[i] + (double)k->rows[i] * a[0] + (double)k->rows[3 + i] * a[1] +
                         (double)k->rows[6 + i] * a[2];
            if (i == 2) hub += g_stage1.s5.ct.wheel[w].travel;
            EXPECT_NEAR(p.wheel_points[w][i], (float)hub, 1e-4f) << w << " " << i;
        }
        EXPECT_EQ(p.travel[w], g_stage1.s5.ct.wheel[w].travel);
        EXPECT_EQ(p.steer[w], g_stage1.s4.angle[w]);
        EXPECT_EQ(p.spin[w], (double)g_stage1.wheel[w].angle);
    }
    EXPECT_NE(p.steer[0], 0.0f);  // front wheels steered
    // On flat ground the reference point sits near the wheels' bottom.
    EXPECT_NEAR(p.orientation[8], 1.0f, 0.05f);
}

TEST_F(staged_fixture, SpinsAccumulateAcrossTheWrap) {
    body();
    drive_presentation prev = {}, cur = {};
    step(1.0f, 0.0f);
    drive_presentation_step_end(&prev, &cur);  // no valid previous: both become the capture
    EXPECT_EQ(memcmp(&prev, &cur, sizeof cur), 0);
    double sum[4];
    for (int w = 0; w < 4; w++) sum[w] = cur.spin[w];
    for (int i = 0; i < 600; i++) {
        prev = cur;
        step(1.0f, 0.0f);
        drive_presentation_step_end(&prev, &cur);
        for (int w = 0; w < 4; w++) sum[w] += (double)g_stage1.wheel_rotation[w];
    }
    for (int w = 0; w < 4; w++) {
        EXPECT_DOUBLE_EQ(cur.spin[w], sum[w]);
        EXPECT_GT(cur.spin[w], 20.0);  // many turns: the drivetrain's own angle wraps, this does not
    }
}

TEST(PresentationBlend, EndsAndMiddle) {
    drive_presentation a = {}, b = {};
    a.valid = b.valid = 1;
    axes_of(rotation(0.0f, {0, 0, 1}), a.orientation);
    axes_of(rotation(1.0f, {0, 0, 1}), b.orientation);
    for (int i = 0; i < 3; i++) a.position[i] = (float)i, b.position[i] = (float)i + 2.0f;
    for (int w = 0; w < 4; w++) {
        a.travel[w] = -0.1f, b.travel[w] = 0.1f;
        a.steer[w] = 0.0f, b.steer[w] = 0.4f;
        a.spin[w] = 100.0, b.spin[w] = 101.0;
        a.wheel_points[w][0] = 0.0f, b.wheel_points[w][0] = 1.0f;
    }
    drive_presentation out;
    drive_presentation_blend(&a, &b, 1.0f, &out);
    EXPECT_EQ(memcmp(&out, &b, sizeof out), 0);
    drive_presentation_blend(&a, &b, 0.0f, &out);
    EXPECT_EQ(memcmp(&out, &a, sizeof out), 0);
    drive_presentation_blend(&a, &b, -0.5f, &out);
    EXPECT_EQ(memcmp(&out, &a, sizeof out), 0);
    drive_presentation_blend(&a, &b, 0.25f, &out);
    EXPECT_FLOAT_EQ(out.position[1], 1.5f);
    EXPECT_FLOAT_EQ(out.travel[2], -0.05f);
    EXPECT_FLOAT_EQ(out.steer[0], 0.1f);
    EXPECT_DOUBLE_EQ(out.spin[3], 100.25);
    EXPECT_FLOAT_EQ(out.wheel_points[1][0], 0.25f);
    EXPECT_NEAR(std::atan2(out.orientation[1], out.orientation[0]), 0.25f, 1e-6f);
    // Without a valid previous pose the current one is drawn.
    a.valid = 0;
    drive_presentation_blend(&a, &b, 0.25f, &out);
    EXPECT_EQ(memcmp(&out, &b, sizeof out), 0);
}

TEST_F(staged_fixture, GearAndEngineValues) {
    body();
    for (int i = 0; i < 240; i++) step(1.0f, 0.0f);
    int32_t gear = -9, shifting = -1;
    stage1_presentation(&gear, &shifting);
    EXPECT_EQ(gear, stage1_drive_gear(&g_stage1));
    EXPECT_GE(gear, 1);
    EXPECT_FLOAT_EQ(g_engine.target_rpm.load(), stage1_drive_rpm(&g_stage1));
    EXPECT_FLOAT_EQ(g_engine.load.load(), g_stage1.engine.gate * g_stage1.engine.throttle);
    const drive_engine& e = g_stage1.engine;
    int want = e.gear != e.target || e.clutch == DRV_CLUTCH_OPENING || e.clutch == DRV_CLUTCH_OPEN;
    EXPECT_EQ(shifting, want);
    // Mid-shift: a target gear differing from the gear.
    g_stage1.engine.target = g_stage1.engine.gear + 1;
    g_stage1.engine.clutch = DRV_CLUTCH_CLOSED;
    stage1_presentation(&gear, &shifting);
    EXPECT_EQ(shifting, 1);
    g_stage1.engine.target = g_stage1.engine.gear;
    for (int c : {DRV_CLUTCH_OPENING, DRV_CLUTCH_OPEN, DRV_CLUTCH_ENGAGING, DRV_CLUTCH_CLOSED}) {
        g_stage1.engine.clutch = c;
        stage1_presentation(&gear, &shifting);
        EXPECT_EQ(shifting, c <= DRV_CLUTCH_OPEN ? 1 : 0) << c;
    }
}

// --- the render camera ------------------------------------------------------------

struct view_fixture : ::testing::Test {
    render_view v;
    std::unique_ptr<gamecam> cam = fresh_camera();
    render_view_input in = {};
    render_view_output out = {};
    dbg_state saved = g_dbg;
    void SetUp() override {
        render_view_init(&v);
        in.pos[0] = 100, in.pos[1] = 50, in.pos[2] = 2;
        in.heading = 0.5f;
        in.up[2] = 1.0f;
        in.rear_x = -2.0f;
        in.t = 1.0f;
        in.one_step = 1;
        in.tick_estimate = 1.0f;
        g_dbg = dbg_state();
    }
    void TearDown() override { g_dbg = saved; }
    void frame() { render_view_frame(&v, cam.get(), &in, &out); }
};

TEST_F(view_fixture, CaptureYawPlacesTheEyeWithoutEasing) {
    in.capture_yaw_set = 1;
    in.capture_yaw = 1.0f;
    in.capture_pitch = 0.3f;
    for (int one_step : {1, 0}) {
        in.one_step = one_step;
        frame();
        float d = 4.0f;  // the chase distance; 0.5 - rear x = 2.5 is shorter
        EXPECT_NEAR(v.eye[0], 100 - d * std::cos(1.0f) * std::cos(0.3f), 1e-4f);
        EXPECT_NEAR(v.eye[1], 50 - d * std::sin(1.0f) * std::cos(0.3f), 1e-4f);
        EXPECT_NEAR(v.eye[2], 2 + 2.0f + d * std::sin(0.3f), 1e-4f);
        EXPECT_NEAR(v.look[2], 3.5f, 1e-5f);
        EXPECT_EQ(out.game_camera_used, 0);
        EXPECT_EQ(cam->current.initialised, 0);  // the game camera never ran
    }
    // A long car: the eye keeps 0.5 m behind its rear.
    in.rear_x = -6.0f;
    frame();
    EXPECT_NEAR(std::hypot(v.eye[0] - 100, v.eye[1] - 50), 6.5f * std::cos(0.3f), 1e-4f);
}

// The developer camera's easing shows where the free camera takes over: its
// yaw and pitch start from the view after this frame's easing.
TEST_F(view_fixture, FreeCameraStartsFromTheEasedView) {
    struct {
        float stiffness, fraction;
    } cases[] = {{0.22f, 0.22f}, {0.001f, 0.02f}, {5.0f, 1.0f}};
    for (const auto& c : cases) {
        render_view_init(&v);
        v.mode = 0;
        v.eye[0] = 90, v.eye[1] = 40, v.eye[2] = 10;
        v.look[0] = 0, v.look[1] = 0, v.look[2] = 0;
        g_dbg.chase_stiffness = c.stiffness;
        g_dbg.free_camera = 1;
        g_dbg.free_camera_speed = 0.0f;
        frame();
        ASSERT_EQ(out.free_started, 1);
        float look[3] = {c.fraction * 100.0f, c.fraction * 50.0f, c.fraction * 3.5f};
        float d[3] = {look[0] - 90, look[1] - 40, look[2] - 10};
        EXPECT_NEAR(out.free_yaw, std::atan2(d[1], d[0]), 1e-5f) << c.stiffness;
        EXPECT_NEAR(out.free_pitch, std::atan2(d[2], std::hypot(d[0], d[1])), 1e-5f) << c.stiffness;
        EXPECT_EQ(v.eye[0], 90.0f);  // the free camera does not ease the eye, and speed 0 keeps it
    }
}

TEST_F(view_fixture, DriftEventPullsTheChaseTowardTheVelocity) {
    in.capture_yaw_set = 0;
    g_dbg.free_camera = 1;  // keep the game camera out: the eye target alone
    in.drift_event = 1;
    in.heading = 0.0f;
    in.vel[0] = 0.0f, in.vel[1] = 0.5f;  // sliding sideways
    v.mode = 3;
    // In mode 3 the eye does not follow; read the target it would follow.
    frame();
    float dx = v.eye_target_prev[0] - 100, dy = v.eye_target_prev[1] - 50;
    EXPECT_NEAR(std::atan2(-dy, -dx), 0.6f * 1.5707964f, 1e-4f);
    in.vel[1] = 0.02f;  // too slow: behind the heading
    frame();
    EXPECT_NEAR(v.eye_target_prev[1], 50.0f, 1e-4f);
}

TEST_F(view_fixture, OrbitStartsAtTheCameraBearingAndTurnsPerFrame) {
    in.orbit_rate = 0.1f;
    v.eye[0] = 100, v.eye[1] = 46, v.eye[2] = 4;  // due south of the car
    frame();
    float d = 4.0f;
    float a = std::atan2(in.pos[1] - v.eye_target_prev[1], in.pos[0] - v.eye_target_prev[0]);
    EXPECT_NEAR(a, 1.5707964f, 1e-5f);
    EXPECT_NEAR(v.eye[0], 100.0f, 1e-4f);
    EXPECT_NEAR(v.eye[1], 50 - 0.98006660f * d, 1e-4f);
    EXPECT_NEAR(v.eye[2], 2 + 2 + 0.19866933f * d, 1e-4f);
    frame();
    EXPECT_NEAR(v.orbit_angle, 1.5707964f - 0.5f + 0.1f, 1e-5f);
    in.paused = 1;
    frame();
    EXPECT_NEAR(v.orbit_angle, 1.5707964f - 0.5f + 0.1f, 1e-5f);
    EXPECT_EQ(out.game_camera_used, 0);
}

TEST_F(view_fixture, GameCameraGivesTheRenderPose) {
    frame();
    // The first frame ticks the fresh camera once (snap, no blocked test).
    EXPECT_EQ(cam->current.initialised, 1);
    EXPECT_DOUBLE_EQ(cam->time, 1.0 / 60.0);
    ASSERT_EQ(out.game_camera_used, 1);
    cam_input f = {};
    cam_car_axes(in.heading, in.up, &f);
    for (int k = 0; k < 3; k++) f.position[k] = in.pos[k];
    cam_pose_info want;
    cam_render_pose(&cam->previous, &cam->current, &f, in.t, &want);
    EXPECT_EQ(memcmp(v.eye, want.eye, sizeof v.eye), 0);
    EXPECT_EQ(memcmp(v.look, want.target, sizeof v.look), 0);
    EXPECT_FLOAT_EQ(v.dir[0], want.target[0] - want.eye[0]);
    EXPECT_EQ(out.in_car, want.in_car);
    EXPECT_EQ(g_dbg.camera_option, cam->settings.option_p1);

    // With a staged body its axes replace the heading's, and the eye height
    // rises along the body's up.
    const float tilted[9] = {0.9950042f, 0, -0.0998334f, 0, 1, 0, 0.0998334f, 0, 0.9950042f};
    in.body_axes = tilted;
    in.up_offset = 0.6f;
    frame();
    EXPECT_FLOAT_EQ(out.frame.forward[2], tilted[2]);
    EXPECT_FLOAT_EQ(out.frame.position[0], 100 + 0.6f * tilted[6]);
    EXPECT_DOUBLE_EQ(cam->time, 1.0 / 60.0);  // an initialised camera is not ticked by the frame
}

TEST_F(view_fixture, MouseLookHoldsWhileTheViewIsUnchanged) {
    frame();
    cam_mouse_look look;
    cam_mouse_look_begin(&look, &out.pose, &out.frame);
    cam_mouse_look_move(&look, 0.3f, 0.0f);
    in.look_drag = 1;
    in.mouse_look = &look;
    in.mouse_look_allowed = 1;
    in.drag_look_back = 0;
    frame();
    EXPECT_EQ(out.end_drag, 0);
    cam_pose_info want;
    cam_mouse_look_pose(&look, &out.frame, &want);
    EXPECT_EQ(memcmp(v.eye, want.eye, sizeof v.eye), 0);
    struct {
        const char* what;
        int snap, allowed, look_back, view_shift;
    } ends[] = {
        {"snap frame", 1, 1, 0, 0},
        {"setting switched off", 0, 0, 0, 0},
        {"look-back changed", 0, 1, 1, 0},
        {"another view", 0, 1, 0, 1},
    };
    for (const auto& e : ends) {
        cam_mouse_look l = look;
        l.view = look.view + e.view_shift;
        in.mouse_look = &l;
        in.snap = e.snap;
        in.mouse_look_allowed = e.allowed;
        cam->look_back = e.look_back;
        frame();
        EXPECT_EQ(out.end_drag, 1) << e.what;
        cam->look_back = 0;
    }
}

TEST_F(view_fixture, FreeCameraStartsFromTheViewAndFlies) {
    frame();
    float dir[3] = {v.dir[0], v.dir[1], v.dir[2]};
    g_dbg.free_camera = 1;
    g_dbg.free_camera_speed = 0.5f;
    in.tick_estimate = 2.0f;
    in.free_move[0] = 1.0f;
    frame();
    ASSERT_EQ(out.free_started, 1);
    EXPECT_EQ(out.game_camera_used, 0);
    // This frame's view before the move: the look point eased toward the car.
    float yaw = out.free_yaw, pitch = out.free_pitch;
    EXPECT_NEAR(yaw, std::atan2(dir[1], dir[0]), 0.3f);
    float eye[3] = {v.eye[0], v.eye[1], v.eye[2]};
    in.free_yaw = yaw, in.free_pitch = pitch;
    in.free_fast = 1;
    frame();
    EXPECT_EQ(out.free_started, 0);
    float moved = std::sqrt((v.eye[0] - eye[0]) * (v.eye[0] - eye[0]) + (v.eye[1] - eye[1]) * (v.eye[1] - eye[1]) +
                            (v.eye[2] - eye[2]) * (v.eye[2] - eye[2]));
    EXPECT_NEAR(moved, 2.0f * 0.5f * 3.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(v.dir[0], std::hypot(v.dir[1], v.dir[2])), 1.0f, 1e-5f);
}

// Riding along in an AI car is the game camera in car, but only where the
// game camera ran: a capture yaw or the orbit leaves its pose unfilled, and
// the frame must then be drawn from the chase eye.
TEST_F(view_fixture, FollowingAnAiCarIsTheGameCameraOnlyWhereItRan) {
    struct {
        const char* what;
        int yaw_set;
        float orbit;
        int used;
    } cases[] = {
        {"chase", 0, 0.0f, 1},
        {"capture yaw", 1, 0.0f, 0},
        {"orbit", 0, 0.1f, 0},
    };
    for (const auto& c : cases) {
        render_view_init(&v);
        in.follow_ai = 1;
        in.capture_yaw_set = c.yaw_set;
        in.orbit_rate = c.orbit;
        frame();
        EXPECT_EQ(out.game_camera_used, c.used) << c.what;
        EXPECT_EQ(out.in_car, c.used) << c.what;
        if (!c.used) {
            EXPECT_EQ(out.pose.fov, 0) << c.what;  // no pose to project with
        }
    }
}

TEST_F(view_fixture, PausedFirstFramePutsTheCameraOnItsTargets) {
    g_dbg.free_camera = 1;
    g_dbg.free_camera_speed = 0.0f;
    in.paused = 1;
    frame();
    EXPECT_FLOAT_EQ(v.eye[0], 100 - 4 * std::cos(0.5f));
    EXPECT_FLOAT_EQ(v.eye[1], 50 - 4 * std::sin(0.5f));
    EXPECT_FLOAT_EQ(v.eye[2], 4.0f);
    // Not paused, the first frame eases from where the camera stood.
    render_view_init(&v);
    in.paused = 0;
    frame();
    EXPECT_NEAR(v.eye[0], 0.0f, 1e-6f);
}

}  // namespace
