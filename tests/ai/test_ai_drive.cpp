// The route follower: joining, progress and wraps, corridor, stall and
// arrival, the lookahead point and the pedal and steering command.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/ai.h"

namespace {

constexpr float k_pi = 3.14159265f;

struct route {
    std::vector<float> xy;
    ai_path p = {};
    explicit route(std::vector<float> v) : xy(std::move(v)) { p = {xy.data(), (int32_t)(xy.size() / 2)}; }
};

// A straight open route along +x, in 10 m segments.
route straight(float length) {
    std::vector<float> xy;
    for (float x = 0; x <= length + 1e-3f; x += 10) xy.push_back(x), xy.push_back(0);
    return route(xy);
}

// A closed square of side s in 20 m steps, counter-clockwise from (0, 0).
route square(float s) {
    std::vector<float> xy;
    const float c[5][2] = {{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}};
    for (int k = 0; k < 4; k++)
        for (float d = 0; d < s - 1e-3f; d += 20) {
            float t = d / s;
            xy.push_back(c[k][0] + (c[k + 1][0] - c[k][0]) * t);
            xy.push_back(c[k][1] + (c[k + 1][1] - c[k][1]) * t);
        }
    xy.push_back(0), xy.push_back(0);
    return route(xy);
}

TEST(AiDrive, JoiningTakesTheNearestSegmentWithinTheRadius) {
    route r = straight(100);
    ai_drive d;
    const float nine[2] = {35, 9}, near[2] = {35, 2};
    EXPECT_EQ(ai_drive_init(&d, &r.p, nine, 0.0f), 0);
    EXPECT_EQ(d.failed, 1);
    ASSERT_EQ(ai_drive_join(&d, &r.p, nine, 0.0f, 10.0f), 1);
    EXPECT_EQ(d.failed, 0);
    EXPECT_EQ(d.corridor, 12.0f);
    EXPECT_EQ(d.segment, 3);
    EXPECT_EQ(d.direction, 1);
    EXPECT_NEAR(d.covered, 35.0f, 1e-4f);
    EXPECT_EQ(d.best, d.covered);
    EXPECT_EQ(d.mark, d.covered);
    EXPECT_NEAR(d.off_route, 9.0f, 1e-5f);
    EXPECT_NEAR(d.length, 100.0f, 1e-4f);
    EXPECT_EQ(d.closed, 0);
    ASSERT_EQ(ai_drive_join(&d, &r.p, near, 0.0f, 40.0f), 1);
    EXPECT_EQ(d.corridor, 40.0f);

    struct row {
        float heading, radius;
        int32_t ok, direction;
    } rows[] = {
        {70 * k_pi / 180, 10, 0, 0},    // across the route
        {55 * k_pi / 180, 10, 1, 1},
        {125 * k_pi / 180, 10, 1, -1},  // against the point order
        {k_pi, 10, 1, -1},
        {0, 60.5f, 0, 0},
        {0, -1, 0, 0},
        {0, NAN, 0, 0},
        {NAN, 10, 0, 0},
    };
    for (const row& w : rows) {
        EXPECT_EQ(ai_drive_join(&d, &r.p, near, w.heading, w.radius), w.ok) << w.heading << " " << w.radius;
        if (w.ok) {
            EXPECT_EQ(d.direction, w.direction);
        }
    }
    ASSERT_EQ(ai_drive_join(&d, &r.p, near, k_pi, 10), 1);
    EXPECT_NEAR(d.covered, 65.0f, 1e-4f);  // measured in the driving direction
    EXPECT_EQ(ai_drive_join(nullptr, &r.p, near, 0, 10), 0);

    // Routes the follower refuses: too short, a gap over 120 m, ends 5 m apart.
    route two({0, 0, 11, 0});
    route gap({0, 0, 10, 0, 131, 0});
    route hook({0, 0, 40, 0, 40, 10, 4, 3});
    for (route* bad : {&two, &gap, &hook}) EXPECT_EQ(ai_drive_join(&d, &bad->p, near, 0, 60), 0);
}

TEST(AiDrive, RoutePointWalksTheRoute) {
    route r = square(100);
    float q[2], h;
    ai_route_point(&r.p, 0, 0.5f, 1, 25.0f, q, &h);
    EXPECT_NEAR(q[0], 35.0f, 1e-4f);
    EXPECT_NEAR(q[1], 0.0f, 1e-4f);
    EXPECT_NEAR(h, 0.0f, 1e-6f);
    ai_route_point(&r.p, 4, 0.0f, 1, 30.0f, q, &h);  // round the corner at (100, 0)
    EXPECT_NEAR(q[0], 100.0f, 1e-4f);
    EXPECT_NEAR(q[1], 10.0f, 1e-4f);
    EXPECT_NEAR(h, k_pi / 2, 1e-5f);
    ai_route_point(&r.p, 19, 0.5f, 1, 30.0f, q, &h);  // across the closing point
    EXPECT_NEAR(q[0], 20.0f, 1e-4f);
    EXPECT_NEAR(q[1], 0.0f, 1e-4f);
    ai_route_point(&r.p, 0, 0.5f, -1, 30.0f, q, &h);  // backwards across it
    EXPECT_NEAR(q[0], 0.0f, 1e-4f);
    EXPECT_NEAR(q[1], 20.0f, 1e-4f);
    EXPECT_NEAR(std::cos(h), 0.0f, 1e-5f);
    EXPECT_NEAR(std::sin(h), 1.0f, 1e-5f);  // heading of the driving direction (up)
    ai_route_point(&r.p, 0, 0.5f, 1, -15.0f, q, &h);  // behind the place
    EXPECT_NEAR(q[0], 0.0f, 1e-4f);
    EXPECT_NEAR(q[1], 5.0f, 1e-4f);
    EXPECT_NEAR(std::sin(h), -1.0f, 1e-5f);  // segment reached, in the driving direction (down)
    route s = straight(50);
    ai_route_point(&s.p, 3, 0.5f, 1, 100.0f, q, &h);  // an open route stops at its end
    EXPECT_NEAR(q[0], 50.0f, 1e-4f);
    ai_route_point(&s.p, 1, 0.5f, -1, 100.0f, q, &h);
    EXPECT_NEAR(q[0], 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(h), k_pi, 1e-5f);
}

TEST(AiDrive, ClosedLoopCountsWraps) {
    route r = square(100);
    ai_drive d;
    float car[2] = {10, 0};
    ASSERT_EQ(ai_drive_init(&d, &r.p, car, 0.0f), 1);
    EXPECT_EQ(d.closed, 1);
    drive_cmd cmd;
    // Move the car along the loop 1 m per step, at 60 m/s.
    float s = 10.0f;
    for (int i = 0; i < 400; i++) {
        s += 1.0f;
        float t = std::fmod(s, 400.0f);
        int side = (int)(t / 100.0f);
        float u = t - 100.0f * side;
        const float c[4][2] = {{u, 0}, {100, u}, {100 - u, 100}, {0, 100 - u}};
        car[0] = c[side][0];
        car[1] = c[side][1];
        float heading = side * k_pi / 2;
        ai_drive_step(&cmd, &d, car, heading, 1.0f);
        ASSERT_EQ(d.failed, 0) << i;
    }
    EXPECT_EQ(d.wraps, 1);
    EXPECT_NEAR(d.covered, 400.0f + 10.0f, 1e-2f);
    EXPECT_NEAR(d.length, 400.0f, 1e-3f);
    EXPECT_EQ(d.stalled, 0);
}

TEST(AiDrive, StandingStillFailsAfter301Ticks) {
    route r = straight(100);
    ai_drive d;
    const float car[2] = {30, 0};
    ASSERT_EQ(ai_drive_init(&d, &r.p, car, 0.0f), 1);
    drive_cmd cmd;
    for (int i = 0; i < 300; i++) {
        ai_drive_step(&cmd, &d, car, 0.0f, 0.0f);
        ASSERT_EQ(d.failed, 0) << i;
    }
    EXPECT_EQ(d.stalled, 300);
    ai_drive_step(&cmd, &d, car, 0.0f, 0.0f);
    EXPECT_EQ(d.failed, 1);
    EXPECT_EQ(cmd.brake, 1u);
    EXPECT_EQ(cmd.throttle, 0.0f);
    // Failed: every later step holds the car.
    ai_drive_step(&cmd, &d, car, 0.0f, 0.5f);
    EXPECT_EQ(cmd.brake, 1u);
}

TEST(AiDrive, LeavingTheCorridorFails) {
    route r = straight(100);
    ai_drive d;
    float car[2] = {30, 0};
    ASSERT_EQ(ai_drive_init(&d, &r.p, car, 0.0f), 1);
    drive_cmd cmd;
    car[1] = 11.9f;
    ai_drive_step(&cmd, &d, car, 0.0f, 0.2f);
    EXPECT_EQ(d.failed, 0);
    car[1] = 12.1f;
    ai_drive_step(&cmd, &d, car, 0.0f, 0.2f);
    EXPECT_EQ(d.failed, 1);
    // A broken input fails the drive too.
    ASSERT_EQ(ai_drive_init(&d, &r.p, car + 0, 0.0f), 0);
    float ok[2] = {30, 0};
    ASSERT_EQ(ai_drive_init(&d, &r.p, ok, 0.0f), 1);
    ai_drive_step(&cmd, &d, ok, 0.0f, NAN);
    EXPECT_EQ(d.failed, 1);
    ASSERT_EQ(ai_drive_init(&d, &r.p, ok, 0.0f), 1);
    ai_drive_step(&cmd, &d, nullptr, 0.0f, 0.1f);
    EXPECT_EQ(d.failed, 1);
}

TEST(AiDrive, OpenRouteSlowsToItsEndAndArrives) {
    route r = straight(100);
    ai_drive d;
    float car[2] = {50, 0};
    ASSERT_EQ(ai_drive_init(&d, &r.p, car, 0.0f), 1);
    drive_cmd cmd;
    struct row {
        float x, speed;  // m, m per tick
        float want_kmh;
        float throttle;
    } rows[] = {
        {50, 0.1f, 50.0f, 1.0f},                                // far from the end: 50 km/h
        {90, 0.2f, 3.6f * std::sqrt(9.0f * 6.0f), -1.0f},        // 10 m left: sqrt(9 x 6) m/s
        {90, 0.1f, 3.6f * std::sqrt(9.0f * 6.0f), 0.5f * (std::sqrt(54.0f) - 6.0f)},
        {99, 0.05f, 0.0f, -1.0f},                               // 1 m before the end: stop
    };
    for (const row& w : rows) {
        // The follower moves on one segment per step: bring the car there.
        while (car[0] < w.x) {
            car[0] = std::min(car[0] + 1.0f, w.x);
            ai_drive_step(&cmd, &d, car, 0.0f, 1.0f / 60.0f);
        }
        ai_drive_step(&cmd, &d, car, 0.0f, w.speed);
        EXPECT_NEAR(d.target_speed, w.want_kmh, 1e-3f) << w.x;
        EXPECT_NEAR(cmd.throttle, w.throttle, 1e-4f) << w.x;
        EXPECT_EQ(cmd.brake, w.want_kmh < 0.36f ? 1u : 0u);
        EXPECT_EQ(d.arrived, 0);
    }
    // Less than 2 m left, on the route and slow: arrived.
    car[0] = 98.5f;
    ai_drive_step(&cmd, &d, car, 0.0f, 0.005f);
    EXPECT_EQ(d.arrived, 1);
    EXPECT_EQ(cmd.brake, 1u);
}

TEST(AiDrive, HeadingErrorLimitsTheTargetSpeedAndSteers) {
    route r = straight(300);
    struct row {
        float heading_deg;
        float want_kmh;
        float steer_sign;
    } rows[] = {{0, 50, 0}, {-20, 14.0f + 36.0f * std::cos(40 * k_pi / 180), 1},
                {-45, 14, 1},  {-58, 14, 1}, {30, 14.0f + 36.0f * std::cos(60 * k_pi / 180), -1}};
    for (const row& w : rows) {
        ai_drive d;
        float car[2] = {50, 0};
        float h = w.heading_deg * k_pi / 180;
        ASSERT_EQ(ai_drive_init(&d, &r.p, car, h), 1);
        drive_cmd cmd;
        ai_drive_step(&cmd, &d, car, h, 0.0f);
        // The target 4 m ahead on the route: the error is a little above the heading's.
        float e = std::atan2(-car[1], 4.0f) - h;
        float want = std::min(14.0f + 36.0f * std::max(std::cos(std::min(2 * std::fabs(e), k_pi / 2)), 0.0f), 50.0f);
        EXPECT_NEAR(d.target_speed, want, 1e-3f) << w.heading_deg;
        if (std::fabs(w.heading_deg) >= 45) {
            EXPECT_NEAR(d.target_speed, 14.0f, 1e-4f);
        }
        EXPECT_NEAR(cmd.steering, std::clamp(2 * e, -1.0f, 1.0f), 1e-5f);
        if (w.steer_sign != 0) {
            EXPECT_GT(cmd.steering * w.steer_sign, 0.0f);
        }
        EXPECT_NEAR(d.target[0], 54.0f, 1e-4f);
    }
}

TEST(AiDrive, LooksFurtherAheadNearABend) {
    // A right angle 15 m ahead: at 10 m/s the samples reach it and the
    // lookahead grows from 7.5 m to 17 m.
    route r({0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 50, 10, 50, 20, 50, 30});
    ai_drive d;
    float car[2] = {35, 0};
    ASSERT_EQ(ai_drive_init(&d, &r.p, car, 0.0f), 1);
    drive_cmd cmd;
    ai_drive_step(&cmd, &d, car, 0.0f, 10.0f / 60.0f);
    EXPECT_NEAR(d.target[0], 50.0f, 1e-4f);
    EXPECT_NEAR(d.target[1], 2.0f, 1e-4f);
    EXPECT_NEAR(d.target_heading, k_pi / 2, 1e-5f);
    // Far from it: 0.35 x 10 + 4 = 7.5 m.
    route s = straight(300);
    ASSERT_EQ(ai_drive_init(&d, &s.p, car, 0.0f), 1);
    ai_drive_step(&cmd, &d, car, 0.0f, 10.0f / 60.0f);
    EXPECT_NEAR(d.target[0], 42.5f, 1e-4f);
}

}  // namespace
