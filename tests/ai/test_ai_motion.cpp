// The AI car's motion: start, the fixed step with and without ground, the
// ground-sweep limiter, the pedal rule and the blended render pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "ai_test_world.h"
#include "data/kz_car.h"

namespace {

TEST(AiMotion, BoxDefaultsForSizesNotGiven) {
    struct row {
        float l, w, h;
        float want_l, want_w, want_h;
    } rows[] = {
        {0, 0, 0, 2.2f, 1.0f, 1.6f},       {1.0f, 0.5f, 1.0f, 2.2f, 1.0f, 1.6f},
        {2.5f, 0.9f, 1.4f, 2.5f, 0.9f, 1.4f}, {1.01f, 0.51f, 1.01f, 1.01f, 0.51f, 1.01f},
    };
    for (const row& r : rows) {
        ai_car c = {};
        c.half_length = r.l, c.half_width = r.w, c.height = r.h;
        chassis_bounds b = ai_car_bounds(&c);
        EXPECT_FLOAT_EQ(b.x0, -r.want_l);
        EXPECT_FLOAT_EQ(b.x1, r.want_l);
        EXPECT_FLOAT_EQ(b.y0, -r.want_w);
        EXPECT_FLOAT_EQ(b.y1, r.want_w);
        EXPECT_FLOAT_EQ(b.z0, 0.0f);
        EXPECT_FLOAT_EQ(b.z1, r.want_h);
    }
}

TEST(AiMotion, InitWithoutGroundStandsOnItsOwnHeight) {
    ai_car c = ai_test_car(10, 20, 5.0f, 0.5f, 0.3f);
    ai_motion_init(&c, nullptr);
    EXPECT_EQ(c.ready, 1);
    EXPECT_NEAR(c.vel[0], 0.3f * std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(c.vel[1], 0.3f * std::sin(0.5f), 1e-6f);
    // A degenerate wheel layout gets the default one.
    EXPECT_FLOAT_EQ(c.support.off_x[0], 1.3f);
    EXPECT_FLOAT_EQ(c.support.off_x[3], -1.3f);
    EXPECT_FLOAT_EQ(c.support.off_y[1], -0.8f);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(c.support.ground_z[i], 5.0f);
        EXPECT_EQ(c.support.contact[i], 1);
    }
    EXPECT_FLOAT_EQ(c.pos[2], 5.0f);
    EXPECT_EQ(c.ride.contact_mask, 15);

    // A layout of its own is kept.
    ai_car d = ai_test_car(0, 0);
    const float ox[4] = {1.5f, 1.5f, -1.2f, -1.2f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (int i = 0; i < 4; i++) d.support.off_x[i] = ox[i], d.support.off_y[i] = oy[i];
    ai_motion_init(&d, nullptr);
    EXPECT_FLOAT_EQ(d.support.off_x[0], 1.5f);
    EXPECT_FLOAT_EQ(d.support.off_x[2], -1.2f);
}

TEST(AiMotion, FirstStepPreparesTheCarOnceWithoutWorld) {
    ai_world empty = {};  // a world without scene is the same as none
    for (const ai_world* w : {(const ai_world*)nullptr, (const ai_world*)&empty}) {
        ai_car c = ai_test_car(0, 0, 3.0f, 0.0f, 0.2f);
        EXPECT_EQ(ai_vehicle_step(&c, 1.0f, 0.0f, 0, w), 0);
        EXPECT_EQ(c.ready, 1);
        EXPECT_FLOAT_EQ(c.support.ground_z[0], 3.0f);
        c.pos[2] = 9.0f;  // a second step does not gather again
        EXPECT_EQ(ai_vehicle_step(&c, 1.0f, 0.0f, 0, w), 0);
        EXPECT_FLOAT_EQ(c.support.ground_z[0], 3.0f);
        EXPECT_GT(c.pos[0], 0.2f);
        EXPECT_NEAR(c.speed, c.vel[0], 1e-6f);
    }
}

TEST(AiMotion, StepRecordsBrakingTurnAndSpeedAlongTheHeading) {
    ai_car c = ai_test_car(0, 0, 0, 0, 0.3f);
    ai_motion_init(&c, nullptr);
    ai_vehicle_step(&c, -0.5f, 0.0f, 0, nullptr);
    EXPECT_EQ(c.braking, 1);
    ai_vehicle_step(&c, 0.5f, 0.0f, 1, nullptr);
    EXPECT_EQ(c.braking, 1);
    ai_vehicle_step(&c, 0.5f, 0.0f, 0, nullptr);
    EXPECT_EQ(c.braking, 0);
    // Steering turns the heading; turn is the last step's change.
    for (int i = 0; i < 30; i++) {
        float before = c.heading;
        ai_vehicle_step(&c, 0.5f, 1.0f, 0, nullptr);
        EXPECT_NEAR(c.turn, c.heading - before, 1e-5f);
    }
    EXPECT_GT(c.heading, 0.05f);
    EXPECT_GT(c.steer, 0.9f);
    EXPECT_NEAR(c.speed, c.vel[0] * std::cos(c.heading) + c.vel[1] * std::sin(c.heading), 1e-6f);
    // A heading across +-pi still gives a small turn.
    ai_car d = ai_test_car(0, 0, 0, 3.1415f, 0.3f);
    ai_motion_init(&d, nullptr);
    for (int i = 0; i < 20; i++) ai_vehicle_step(&d, 0.5f, -1.0f, 0, nullptr);
    EXPECT_LT(std::fabs(d.turn), 0.1f);
}

TEST(AiMotion, RoadAndTerrainSurfaces) {
    ai_test_world tw;
    tw.road(-10, -50, 400, 50);
    tw.terrain(-10, 200, 400, 300);
    ai_world* w = tw.finish();
    ai_car on_road = ai_test_car(0, 0), on_grass = ai_test_car(0, 250);
    ai_motion_init(&on_road, w);
    ai_motion_init(&on_grass, w);
    for (int i = 0; i < 120; i++) {
        ai_vehicle_step(&on_road, 1.0f, 0.0f, 0, w);
        ai_vehicle_step(&on_grass, 1.0f, 0.0f, 0, w);
    }
    EXPECT_GT(on_road.speed, on_grass.speed * 1.3f);
    EXPECT_NEAR(on_road.pos[2], 0.0f, 0.05f);
    EXPECT_EQ(on_road.ride.contact_mask, 15);
    for (int i = 0; i < 4; i++) EXPECT_EQ(on_road.support.contact[i], 1);
}

TEST(AiMotion, InitGathersTheGroundUnderTheWheels) {
    ai_test_world tw;
    tw.road(-50, -50, 50, 50, 2.0f);
    ai_world* w = tw.finish();
    ai_car c = ai_test_car(0, 0, 2.1f);  // the ground counts within 0.18 m below
    ai_motion_init(&c, w);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(c.support.ground_z[i], 2.0f);
    EXPECT_NEAR(c.pos[2], 2.0f, 1e-5f);
}

TEST(AiMotion, GroundSweepStopsShortOfAFaceAndKeepsTheOldPoseWhenBlocked) {
    // A steep road face across the path: z = 4 (x - 10) from x = 10 to 10.5,
    // so the wheels' sweep height of 0.25 m meets it at x = 10.0625.
    ai_test_world tw;
    tw.road(-20, -20, 10, 20);
    tw.ramp(10, 10.5f, -20, 20, 0.0f, 2.0f);
    tw.finish();
    ai_car c = ai_test_car(0, 0);
    ai_motion_init(&c, &tw.w);
    const float prev[2] = {7.0f, 0.0f};
    float pos[2] = {9.5f, 0.0f}, heading = 0.0f, vel[2] = {2.5f, 0.4f};
    ground_hit hit;
    float f = ai_ground_motion_limit(&tw.sc, &c.ride, &c.support, prev, 0.0f, pos, &heading, vel, &hit);
    EXPECT_GT(f, 0.0f);
    EXPECT_LT(f, 1.0f);
    EXPECT_LT(pos[0] + 1.3f, 10.0625f);  // the front wheels stop short of the face
    EXPECT_GT(pos[0] + 1.3f, 10.0625f - 0.01f);
    EXPECT_EQ(heading, 0.0f);
    EXPECT_NEAR(vel[0], 0.0f, 1e-5f);  // the part into the face is gone
    EXPECT_FLOAT_EQ(vel[1], 0.4f);
    EXPECT_EQ(hit.kind, WSURF_ROAD);
    EXPECT_LT(hit.normal[0], -0.9f);

    // Wheels already on the face: no part of the move is free, the old pose
    // and heading stay and the velocity into the face goes.
    for (int i = 0; i < 4; i++) c.support.off_x[i] = i < 2 ? 1.25f : -1.25f;
    const float touching[2] = {8.8125f, 0.0f};
    float p2[2] = {9.3f, 0.2f}, h2 = 0.3f, v2[2] = {0.5f, 0.1f};
    f = ai_ground_motion_limit(&tw.sc, &c.ride, &c.support, touching, 0.0f, p2, &h2, v2, nullptr);
    EXPECT_EQ(f, 0.0f);
    EXPECT_FLOAT_EQ(p2[0], 8.8125f);
    EXPECT_FLOAT_EQ(p2[1], 0.0f);
    EXPECT_FLOAT_EQ(h2, 0.0f);
    EXPECT_NEAR(v2[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(v2[1], 0.1f);

    // Clear ground: nothing changes and the hit is not written.
    const float far_prev[2] = {-10.0f, 0.0f};
    float p3[2] = {-9.0f, 0.5f}, h3 = 0.1f, v3[2] = {1.0f, 0.5f};
    ground_hit untouched = {7, 7, WSURF_TERRAIN, 1.0f, {0, 0, 1}};
    EXPECT_EQ(ai_ground_motion_limit(&tw.sc, &c.ride, &c.support, far_prev, 0.0f, p3, &h3, v3, &untouched), 1.0f);
    EXPECT_FLOAT_EQ(p3[0], -9.0f);
    EXPECT_FLOAT_EQ(h3, 0.1f);
    EXPECT_EQ(untouched.mesh, 7);

    // Standing still with the front wheels on the face: a move of no length
    // crosses nothing, as the world's own sweep says for the wheel point.
    const float on_face[3] = {touching[0] + 1.25f, c.support.off_y[0],
                              phys_ride_wheel_z(&c.ride, &c.support, 0) + 0.25f};
    ground_hit swept;
    EXPECT_EQ(world_ground_sweep(&tw.sc, on_face, on_face, &swept), 1.0f);
    float p4[2] = {touching[0], touching[1]}, h4 = 0.0f, v4[2] = {0.0f, 0.0f};
    ground_hit kept = {7, 7, WSURF_TERRAIN, 1.0f, {0, 0, 1}};
    EXPECT_EQ(ai_ground_motion_limit(&tw.sc, &c.ride, &c.support, touching, 0.0f, p4, &h4, v4, &kept), 1.0f);
    EXPECT_EQ(p4[0], touching[0]);
    EXPECT_EQ(kept.mesh, 7);
}

TEST(AiMotion, CarDrivenAtAGroundFaceStopsThere) {
    ai_test_world tw;
    tw.road(-20, -20, 10, 20);
    tw.ramp(10, 10.5f, -20, 20, 0.0f, 2.0f);
    ai_world* w = tw.finish();
    ai_car c = ai_test_car(0, 0, 0, 0, 0.2f);
    for (int i = 0; i < 240; i++) ai_vehicle_step(&c, 1.0f, 0.0f, 0, w);
    // The body's nose meets the steep face (a wall face of the ground) before
    // the front wheels reach the point where they would sweep into it.
    EXPECT_LT(c.pos[0] + 1.3f, 10.0625f);
    EXPECT_NEAR(c.pos[0] + 2.2f, 10.0f, 0.1f);
    EXPECT_LT(c.speed, 0.05f);
}

TEST(AiMotion, WallMoveStopsTheBodyAtABuilding) {
    ai_test_world tw;
    tw.road(-20, -20, 60, 20);
    tw.building(20, -10, 30, 10);
    ai_world* w = tw.finish();
    ASSERT_GT(w->wall_count, 0);
    ai_car c = ai_test_car(0, 0, 0, 0, 0.3f);
    int32_t touched = 0;
    int32_t before = g_ai_perf.wall_candidates;
    for (int i = 0; i < 240; i++) touched |= ai_vehicle_step(&c, 1.0f, 0.0f, 0, w);
    EXPECT_NE(touched, 0);
    EXPECT_LE(c.pos[0] + 2.2f, 20.0f + 0.05f);  // its nose at the wall
    EXPECT_GT(c.pos[0] + 2.2f, 19.0f);
    EXPECT_LT(c.speed, 0.05f);
    EXPECT_EQ(g_ai_perf.wall_candidates - before, 240 * w->wall_count);
    // Without the wall arrays only ground faces are walls; the building is no
    // ground mesh, so nothing stops the car.
    ai_world ground_only = *w;
    ground_only.wall_boxes = nullptr;
    ai_car d = ai_test_car(0, 0, 0, 0, 0.3f);
    int32_t free_run = 0;
    for (int i = 0; i < 240; i++) free_run |= ai_vehicle_step(&d, 1.0f, 0.0f, 0, &ground_only);
    EXPECT_EQ(free_run, 0);
    EXPECT_GT(d.pos[0], 25.0f);
}

TEST(AiMotion, RememberedGroundAnswersAsTheWorldWould) {
    // Stacked surfaces, some at one height: asked again near the height it
    // answered, the world picks the same surface, so the memory may answer.
    ai_test_world tw;
    tw.road(-50, -50, 50, 50, 0.0f);
    tw.road(-50, -50, 50, 50, 3.0f);
    tw.terrain(-50, -50, 50, 50, 3.0f);
    tw.road(-50, -50, 50, 50, 7.0f);
    tw.finish();
    const float refs[] = {-3.0f, 0.4f, 2.0f, 2.9f, 3.5f, 5.5f, 9.0f, 5000.0f};
    for (float ref : refs) {
        ai_ground_scope scope;
        ground_hit first, again, direct;
        int32_t k = ai_ground_at(&tw.sc, 3.0f, 4.0f, ref, &first);
        EXPECT_EQ(k, world_ground_hit(&tw.sc, 3.0f, 4.0f, ref, &direct));
        EXPECT_EQ(std::memcmp(&first, &direct, sizeof first), 0) << ref;
        EXPECT_EQ(ai_ground_at(&tw.sc, 3.0f, 4.0f, first.z, &again), k);
        EXPECT_EQ(world_ground_hit(&tw.sc, 3.0f, 4.0f, first.z, &direct), k);
        EXPECT_EQ(std::memcmp(&again, &direct, sizeof again), 0) << ref;
    }
    // Outside any scope nothing is remembered: a changed world answers anew.
    ground_hit h;
    ASSERT_EQ(ai_ground_at(&tw.sc, 3.0f, 4.0f, 7.0f, &h), WSURF_ROAD);
    tw.sc.items[3].vertices[2] = tw.sc.items[3].vertices[7] = tw.sc.items[3].vertices[12] =
        tw.sc.items[3].vertices[17] = 8.0f;
    ASSERT_EQ(ai_ground_at(&tw.sc, 3.0f, 4.0f, 7.0f, &h), WSURF_ROAD);
    EXPECT_FLOAT_EQ(h.z, 8.0f);
}

// A road with terrain beside it and a road deck at 4 m over both.
static void layered_ground(ai_test_world* tw) {
    tw->road(-50, -50, 0, 50, 0.0f);
    tw->terrain(0, -50, 50, 50, 1.0f);
    tw->road(-50, -50, 50, 50, 4.0f);
    tw->finish();
}

TEST(AiMotion, ManyRememberedQuestionsAnswerAsTheWorldWould) {
    // More questions than the memory holds, asked again in both orders and
    // at the heights they answered: each answer is the world's.
    ai_test_world tw;
    layered_ground(&tw);
    std::vector<float> q;  // x, y, ref
    for (int i = 0; i < 40; i++) q.insert(q.end(), {-45.0f + 2.25f * i, 0.5f * i - 10.0f, i % 3 ? 0.5f : 6.0f});
    q.insert(q.end(), {60.0f, 0.0f, 1.0f});  // no ground
    const size_t n = q.size() / 3;
    ai_ground_scope scope;
    for (int pass = 0; pass < 3; pass++)
        for (size_t j = 0; j < n; j++) {
            size_t i = pass == 1 ? n - 1 - j : j;
            float x = q[3 * i], y = q[3 * i + 1], ref = q[3 * i + 2];
            ground_hit got, want = {-1, -1, WSURF_NONE, ref, {0.0f, 0.0f, 1.0f}};
            int32_t k = ai_ground_at(&tw.sc, x, y, ref, &got);
            int32_t kw = world_ground_hit(&tw.sc, x, y, ref, &want);
            if (kw == WSURF_NONE) want.z = ref;
            ASSERT_EQ(k, kw) << pass << " " << i;
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << pass << " " << i;
            if (k != WSURF_NONE && pass == 2) {
                EXPECT_EQ(ai_ground_at(&tw.sc, x, y, got.z, &got), k);
                EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << i;
            }
        }
}

TEST(AiMotion, RememberedHeightsAndWholeAnswersAreTheWorlds) {
    // Heights and whole answers asked at the same points within one call,
    // again at the heights answered: each is the world's.
    ai_test_world tw;
    layered_ground(&tw);
    ai_ground_scope scope;
    for (int i = 0; i < 30; i++) {
        float x = -45.0f + 3.0f * i, y = 0.7f * i - 10.0f, ref = i % 3 ? 0.5f : 6.0f;
        if (i == 29) x = 60.0f;  // no ground
        ground_hit want = {-1, -1, WSURF_NONE, ref, {0.0f, 0.0f, 1.0f}};
        int32_t kw = world_ground_hit(&tw.sc, x, y, ref, &want);
        if (kw == WSURF_NONE) want.z = ref;
        float z = -1.0f;
        ASSERT_EQ(ai_ground_z(&tw.sc, x, y, ref, &z), kw) << i;
        EXPECT_EQ(z, want.z) << i;
        ground_hit got;
        ASSERT_EQ(ai_ground_at(&tw.sc, x, y, ref, &got), kw) << i;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << i;
        z = -1.0f;
        ASSERT_EQ(ai_ground_z(&tw.sc, x, y, ref, &z), kw) << i;
        EXPECT_EQ(z, want.z) << i;
        if (kw == WSURF_NONE) continue;
        ASSERT_EQ(ai_ground_z(&tw.sc, x, y, want.z, &z), kw) << i;
        EXPECT_EQ(z, want.z) << i;
        ground_hit again;
        ASSERT_EQ(ai_ground_at(&tw.sc, x, y, want.z, &again), kw) << i;
        ground_hit direct;
        world_ground_hit(&tw.sc, x, y, want.z, &direct);
        EXPECT_EQ(std::memcmp(&again, &direct, sizeof again), 0) << i;
    }
}

TEST(AiMotion, ThrottleRule) {
    struct row {
        float target, speed, want;
    } rows[] = {
        {0.0f, 1.0f, -1.0f},      // far too fast: full brake
        {2.0f, 0.0f, 1.0f},       // far too slow: full throttle
        {0.0f, 0.002f, 0.0f},     // at rest asked to slow down: no reverse
        {-1.0f, 0.0f, 0.0f},      // a negative target at rest
        {0.5f, 0.5f, 0.0f},       // on target
        {0.51f, 0.5f, 0.3f},      // 0.6 m/s short: half of it
        {0.49f, 0.5f, -0.48f},    // 0.6 m/s over: 0.8 of it, braking
        {NAN, 0.2f, 0.0f},        // a broken target gives no pedal
    };
    for (const row& r : rows) EXPECT_NEAR(ai_throttle(r.target, r.speed), r.want, 1e-4f) << r.target << " " << r.speed;
}

TEST(AiMotion, RenderPoseBlendsTheInterpolatedFields) {
    ai_car a = ai_test_car(0, 0, 1, 3.1f), b = ai_test_car(10, -4, 3, -3.1f);
    a.wheel_spin = 6.0f, b.wheel_spin = 0.2f;  // not wrapped
    a.ride.pitch = 0.1f, b.ride.pitch = 0.3f;
    a.ride.travel[2] = -0.1f, b.ride.travel[2] = 0.1f;
    a.node = 3, b.node = 9;
    ai_car out;
    ai_render_pose(&out, &a, &b, 0.25f);
    EXPECT_FLOAT_EQ(out.pos[0], 2.5f);
    EXPECT_FLOAT_EQ(out.pos[1], -1.0f);
    EXPECT_FLOAT_EQ(out.pos[2], 1.5f);
    EXPECT_FLOAT_EQ(out.wheel_spin, 4.55f);
    EXPECT_NEAR(out.ride.pitch, 0.15f, 1e-6f);
    EXPECT_NEAR(out.ride.travel[2], -0.05f, 1e-6f);
    EXPECT_EQ(out.node, 9);  // the rest is the current record
    // Across pi, not through 0.
    EXPECT_NEAR(out.heading, 3.1f + 0.25f * (2.0f * 3.14159265f - 6.2f), 1e-4f);

    ai_render_pose(&out, &a, &b, 1.0f);
    EXPECT_EQ(0, std::memcmp(&out, &b, sizeof b));
    ai_render_pose(&out, &a, &b, 7.0f);
    EXPECT_EQ(0, std::memcmp(&out, &b, sizeof b));
    ai_render_pose(&out, &a, &b, -2.0f);
    EXPECT_FLOAT_EQ(out.pos[0], 0.0f);
    EXPECT_FLOAT_EQ(out.wheel_spin, 6.0f);
    EXPECT_NEAR(out.heading, 3.1f, 1e-6f);
}

}  // namespace
