// Arcade surfaces, handling factors, the chassis step, the ride model and the
// drag-race gearbox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "physics/physics.h"

namespace {

// The tests drive the physics functions directly: a small record with position, velocity, heading
// and forward speed is stepped tick by tick, and the resulting numbers are held against bands or
// exact values. Distances are in metres and speeds in metres per tick at 60 ticks a second, so
// most figures are converted before they are compared. Handling factors come from body dimensions
// or from a flat array of tuning values, then feed the chassis step; the ride state decides
// whether that step steers and grips or just flies. The tuning globals are shared by the tests, so
// the fixture restores them around each one.
struct car {
    float p[2] = {0, 0};
    float v[2] = {0, 0};
    float h = 0;
    float s = 0;
};

// The forward speed is the velocity projected on the heading, so the record starts consistent even
// when the car slides. With h = 0 it is simply vx, and vy is pure sideways slip.
car moving(float vx, float vy = 0, float h = 0) {
    car c;
    c.v[0] = vx;
    c.v[1] = vy;
    c.h = h;
    c.s = vx * cosf(h) + vy * sinf(h);
    return c;
}

// Dividing by 3.6 gives metres per second and by 60 metres per tick: 100 km/h becomes about 0.463.
float kmh_to_tick(float k) { return k / 3.6f / 60.0f; }

float step(car* c, float throttle, float steer = 0, int hb = 0, const phys_surface* s = nullptr,
           const vehicle_ratios* r = nullptr) {
    return phys_car_step(c->p, c->v, &c->h, &c->s, throttle, steer, hb, s, r);
}

// Gives tests indexed access to the tuning array through v, which points into the object's own s.
// The copy constructor must therefore rebind v; a memberwise copy would leave it pointing into the
// source object, and editing the copy would change the original. Assignment copies only s for the
// same reason. The member order matters too, since v is initialised from s.
struct source_values {
    vehicle_source s = {};
    float* v = s.v;
    source_values() = default;
    source_values(const source_values& o) : s(o.s), v(s.v) {}
    source_values& operator=(const source_values& o) {
        s = o.s;
        return *this;
    }
    const vehicle_source* src() const { return &s; }
    void set_count(int level, int32_t n) { vehicle_source_set_gear_count(&s, level, n); }
};

// Builds a baseline whose entries are placed by index. Entry 0 is the mass and entry 1 the idle
// speed; the nine torque knots at 4 to 12 rise from 0.12 to 0.20. Index 13 + 27 is the fourth
// block of nine, the torque added at engine level 3. Each gearbox level has nine entries from 49
// on, with the final drive first and first gear at offset 2. Gear counts are not set here, so the
// manual gearbox needs gearbox_source() instead.
source_values tuned_source() {
    source_values a;
    a.v[0] = 1.25f;
    a.v[1] = 800;
    a.v[2] = 6500;
    a.v[3] = 7000;
    for (int i = 0; i < 9; i++) {
        a.v[4 + i] = 0.12f + 0.01f * (float)i;
        a.v[13 + 27 + i] = 0.05f;
    }
    for (int g = 0; g < 4; g++) {
        a.v[49 + 9 * g] = 4.0f;
        a.v[49 + 9 * g + 2] = 3.2f;
    }
    a.v[86] = 1.05f;
    return a;
}

// Resets the global tuning both before and after a test, because SpeedFigures changes the brake
// scale and a leftover value would shift later results. The last value is the top speed in km/h.
class Physics : public ::testing::Test {
  protected:
    void SetUp() override { g_phys_tune = {1, 1, 1, 220}; }
    void TearDown() override { g_phys_tune = {1, 1, 1, 220}; }
};

// ---- handling factors --------------------------------------------------------

TEST_F(Physics, GeometryFactorsStayInTheirBands) {
    struct body {
        float l, w, h, wb, tr, tw;
    } bodies[] = {{3.9f, 1.9f, 1.2f, 2.43f, 1.43f, 0.188f},
                  {4.8f, 2.5f, 1.8f, 3.11f, 1.76f, 0.284f},
                  {12.0f, 2.6f, 4.5f, 7.88f, 2.63f, 0.489f},
                  {0, 0, 0, 0, 0, 0},
                  {NAN, INFINITY, -1, NAN, -3, 0}};
    // The last two rows feed zeros, NaN, infinity and negative sizes. The band checks are written
    // as pairs of comparisons that must hold, so a NaN factor fails them as well.
    for (const body& b : bodies) {
        vehicle_ratios v = phys_vehicle_from_geometry(b.l, b.w, b.h, b.wb, b.tr, b.tw);
        SCOPED_TRACE(b.l);
        EXPECT_TRUE(v.accel >= 0.75f && v.accel <= 1.25f);
        EXPECT_EQ(v.brake, v.accel);
        EXPECT_TRUE(v.steer >= 0.8f && v.steer <= 1.2f);
        EXPECT_TRUE(v.lat >= 0.9f && v.lat <= 1.1f);
        EXPECT_TRUE(v.pitch_load >= 0.7f && v.pitch_load <= 1.4f);
        EXPECT_TRUE(v.roll_load >= 0.7f && v.roll_load <= 1.4f);
    }
    vehicle_ratios z = phys_vehicle_from_geometry(0, 0, 0, 0, 0, 0);
    // All-zero dimensions must give the neutral factors bit for bit, not just nearly.
    EXPECT_EQ(std::memcmp(&z, &NEUTRAL, sizeof z), 0);
    // Length and width are left at 0 while the other sizes are given: the load factor still
    // follows the geometry, but acceleration and braking stay at exactly 1.
    vehicle_ratios g = phys_vehicle_from_geometry(0, 0, 1.5f, 2.7f, 1.5f, 0.22f);
    EXPECT_NEAR(g.pitch_load, 0.9524627f, 1e-6f);
    EXPECT_EQ(g.accel, 1.0f);
    EXPECT_EQ(g.brake, 1.0f);
    // A small dense body is clamped at the top of its band.
    EXPECT_EQ(phys_vehicle_from_geometry(1, 1, 1, 2, 1, 0.2f).accel, 1.25f);
}

TEST_F(Physics, SourceFactorsFollowMassEngineGearboxAndSteering) {
    source_values a = tuned_source();
    // The two integers after the source are the engine level and the gearbox level.
    vehicle_ratios stock = phys_vehicle_from_source(a.src(), 0, 0, 1.5f, 2.7f, 1.5f, 0.22f);
    // With a mass of 1.25 this is 1120 / 850, about 1.318. That lies below the 1.35 ceiling tested
    // further down, so the value shows the formula and not the clamp.
    EXPECT_NEAR(stock.accel, 1400.0f / 1.25f / 850.0f, 1e-5f);
    EXPECT_NEAR(stock.steer, 1.05f / 1.1f, 1e-6f);
    EXPECT_NEAR(stock.pitch_load, phys_vehicle_from_geometry(0, 0, 1.5f, 2.7f, 1.5f, 0.22f).pitch_load, 1e-6f);

    source_values heavy = a;
    heavy.v[0] = 2.5f;
    EXPECT_LT(phys_vehicle_from_source(heavy.src(), 0, 0, 1.5f, 2.7f, 1.5f, 0.22f).accel, stock.accel);
    source_values steer = a;
    steer.v[86] = 1.25f;
    EXPECT_GT(phys_vehicle_from_source(steer.src(), 0, 0, 1.5f, 2.7f, 1.5f, 0.22f).steer, stock.steer);
    EXPECT_GT(phys_vehicle_from_source(a.src(), 3, 0, 1.5f, 2.7f, 1.5f, 0.22f).accel, stock.accel);
    // Levels outside 0..3 are clamped.
    vehicle_ratios l9 = phys_vehicle_from_source(a.src(), 9, -4, 1.5f, 2.7f, 1.5f, 0.22f);
    // Engine level 9 must read the level 3 block and gearbox level -4 the level 0 block, rather
    // than index outside the array.
    vehicle_ratios l3 = phys_vehicle_from_source(a.src(), 3, 0, 1.5f, 2.7f, 1.5f, 0.22f);
    EXPECT_EQ(l9.accel, l3.accel);

    // At a mass of 1.15 the same formula gives about 1.432, so the stock factor stops at 1.35.
    // Upgrades must still raise the result, which means the ceiling applies to the stock car and
    // not to the upgraded one.
    source_values light = a;
    light.v[0] = 1.15f;
    vehicle_ratios lstock = phys_vehicle_from_source(light.src(), 0, 0, 1.5f, 2.7f, 1.5f, 0.22f);
    EXPECT_EQ(lstock.accel, 1.35f);
    EXPECT_GT(phys_vehicle_from_source(light.src(), 3, 0, 1.5f, 2.7f, 1.5f, 0.22f).accel, lstock.accel);
    // Index 67 is the final drive of gearbox level 2. Going from 4.0 to 4.4 shortens the gearing
    // by a tenth.
    light.v[49 + 18] = 4.4f;
    EXPECT_GT(phys_vehicle_from_source(light.src(), 0, 2, 1.5f, 2.7f, 1.5f, 0.22f).accel, lstock.accel);

    // Without a source only the geometry counts.
    vehicle_ratios none = phys_vehicle_from_source(nullptr, 0, 0, 1.5f, 2.7f, 1.5f, 0.22f);
    vehicle_ratios geo = phys_vehicle_from_geometry(0, 0, 1.5f, 2.7f, 1.5f, 0.22f);
    EXPECT_EQ(std::memcmp(&none, &geo, sizeof none), 0);
}

TEST_F(Physics, SpeedFigures) {
    float top = phys_vehicle_top_speed(nullptr);
    EXPECT_NEAR(PHYS_KMH(top), 220.0f, 0.01f);
    vehicle_ratios weak = NEUTRAL;
    weak.accel = 0.65f;
    EXPECT_LT(phys_vehicle_top_speed(&weak), top * 0.9f);

    // A radius of 10 m yields 0. Larger radii allow more speed, but not more than the car's top
    // speed.
    EXPECT_EQ(phys_vehicle_corner_speed(nullptr, 10), 0.0f);
    float r30 = phys_vehicle_corner_speed(nullptr, 30), r100 = phys_vehicle_corner_speed(nullptr, 100);
    EXPECT_GT(r30, 0.0f);
    EXPECT_GT(r100, r30);
    EXPECT_LE(r100, top);

    // The deceleration is in metres per tick squared, so it takes the tick rate twice to reach
    // m/s².
    EXPECT_NEAR(phys_vehicle_brake_decel(nullptr) * PHYS_TICKRATE * PHYS_TICKRATE, 10.5f, 0.01f);
    // The global brake scale and the vehicle's own factor multiply: 2.0 * 0.5 = 1 leaves the 10.5
    // m/s² unchanged. With the factor of -1 counted as 1, the global scale alone doubles it to 21.
    g_phys_tune.brake = 2.0f;
    vehicle_ratios soft = NEUTRAL;
    soft.brake = 0.5f;
    EXPECT_FLOAT_EQ(phys_vehicle_brake_decel(&soft) * 3600.0f, 10.5f);
    soft.brake = -1.0f;  // not positive: counts as 1
    EXPECT_FLOAT_EQ(phys_vehicle_brake_decel(&soft) * 3600.0f, 21.0f);
}

// ---- chassis step -------------------------------------------------------------

TEST_F(Physics, FullThrottleAccelerationAndTopSpeed) {
    car c;
    // Holds the first tick at or above 100 km/h, with 0 meaning not reached yet. The accepted
    // range of 120 to 360 ticks is 2 to 6 seconds, within a run of one minute.
    int t100 = 0;
    for (int i = 1; i <= 3600; i++) {
        step(&c, 1);
        if (!t100 && PHYS_KMH(c.s) >= 100.0f) t100 = i;
    }
    EXPECT_GT(t100, 120);
    EXPECT_LT(t100, 360);
    EXPECT_GT(PHYS_KMH(c.s), 200.0f);
    EXPECT_LT(PHYS_KMH(c.s), 232.0f);
    EXPECT_LT(fabsf(PHYS_KMH(phys_vehicle_top_speed(nullptr)) - PHYS_KMH(c.s)), 3.0f);
    EXPECT_NEAR(c.p[1], 0.0f, 1e-6f);

    car t;
    for (int i = 0; i < 3600; i++) step(&t, 1, 0, 0, &PHYS_SURF_TERRAIN);
    EXPECT_LT(PHYS_KMH(t.s), 0.65f * PHYS_KMH(c.s));
    EXPECT_GT(PHYS_KMH(t.s), 5.0f);

    // Over the limit the excess bleeds off instead of being cut.
    car fast = moving(kmh_to_tick(200));
    step(&fast, 0, 0, 0, &PHYS_SURF_TERRAIN);
    EXPECT_GT(PHYS_KMH(fast.s), 195.0f);
    EXPECT_LT(PHYS_KMH(fast.s), 200.0f);
}

TEST_F(Physics, BrakingFrom100StopsAndReverses) {
    // The factors are in the order accel, brake, steer, lat, pitch_load, roll_load, so this car
    // only accelerates and brakes at three quarters strength.
    vehicle_ratios soft = {0.75f, 0.75f, 1, 1, 1, 1};
    struct row {
        const vehicle_ratios* r;
        int limit;
    } rows[] = {{nullptr, 300}, {&soft, 420}};
    for (const row& w : rows) {
        car c = moving(kmh_to_tick(100));
        int stop = 0;
        // Stopping from 27.8 m/s at 10.5 m/s² takes about 2.6 s or 159 ticks, and about 212 with
        // the 0.75 factor. The limits of 300 and 420 leave room for tuning.
        for (int i = 1; i <= 600 && !stop; i++) {
            step(&c, -1, 0, 0, nullptr, w.r);
            if (c.s <= 0.0f) stop = i;
        }
        EXPECT_GT(stop, 0);
        EXPECT_LT(stop, w.limit);
    }
    // Held brake then reverses, capped at a fifth of the top speed.
    car c;
    for (int i = 0; i < 3600; i++) step(&c, -1);
    EXPECT_LT(c.s, 0.0f);
    // 216 is 3.6 * 60, the step from km/h to metres per tick. A fifth of 220 is 44 km/h, or about
    // 0.204 per tick.
    EXPECT_LE(-c.s, 0.2f * 220.0f / 216.0f + 1e-6f);
}

TEST_F(Physics, SteeringTurnsWithSpeedAndMirrorsInReverse) {
    car c = moving(kmh_to_tick(50));
    for (int i = 0; i < 120; i++) step(&c, 1, 1);
    // Two seconds of full steering from 50 km/h must turn the car between about 80 and 123
    // degrees.
    EXPECT_GT(c.h, 1.40f);
    EXPECT_LT(c.h, 2.15f);

    // The heading may only change while the car moves, and backwards travel reverses the sense of
    // the turn.
    car parked;
    step(&parked, 0, 1);
    EXPECT_EQ(parked.h, 0.0f);

    car rev = moving(-0.1f);
    step(&rev, 0, 1);
    EXPECT_LT(rev.h, 0.0f);
}

TEST_F(Physics, SteerResponseSmoothing) {
    float st = 0;
    for (int i = 0; i < 10; i++) st = phys_steer_response(st, 1);
    EXPECT_GT(st, 0.70f);
    EXPECT_LT(st, 0.90f);
    // Release has to be quicker than a fixed 14 percent per tick: sixteen such steps would leave
    // about 9 percent of at least 0.70, which is over 0.05.
    for (int i = 0; i < 16; i++) st = phys_steer_response(st, 0);
    EXPECT_LT(fabsf(st), 0.05f);
    // An oversized input must not scale the step: 5 moves the state by 0.14, and -5 mirrors it.
    EXPECT_FLOAT_EQ(phys_steer_response(0, -5), -0.14f);
    EXPECT_FLOAT_EQ(phys_steer_response(0, 5), 0.14f);
}

TEST_F(Physics, SidewaysGripOnRoadAndTerrain) {
    // The heading stays at 0 without steering, so v[1] is the sideways speed and p[1] the drift.
    // Terrain has to hold less well than road, but still kill the slide within half a second.
    car a = moving(0.2f, 0.1f), b = moving(0.2f, 0.1f);
    for (int i = 0; i < 30; i++) {
        step(&a, 0, 0, 0, &PHYS_SURF_ROAD);
        step(&b, 0, 0, 0, &PHYS_SURF_TERRAIN);
    }
    EXPECT_GT(b.v[1], a.v[1]);
    EXPECT_LT(b.v[1], 0.004f);
    EXPECT_LT(b.p[1], 0.85f);
}

TEST_F(Physics, HandbrakeBleedsToAStandstill) {
    for (int reverse = 0; reverse < 2; reverse++) {
        float u = reverse ? -0.2f : 0.2f;
        car c = moving(u);
        // Throttle is held in the direction of travel, so the handbrake has to win over the drive.
        // At about 0.00153 per tick a speed of 0.2 is gone after some 131 ticks, well inside the
        // 240.
        for (int i = 0; i < 240; i++) {
            float before = hypotf(c.v[0], c.v[1]);
            step(&c, reverse ? -1.0f : 1.0f, 0, 1);
            EXPECT_LE(hypotf(c.v[0], c.v[1]), before);
            // The sign factor makes this one check work both ways: the bleed may reach zero but
            // must not push the car past it.
            EXPECT_GE(c.s * (reverse ? -1.0f : 1.0f), 0.0f);
        }
        EXPECT_EQ(c.v[0], 0.0f);
        EXPECT_EQ(c.v[1], 0.0f);
        step(&c, 1, 0, 0);
        EXPECT_GT(c.s, 0.0f);
    }
    car d = moving(0.3f);
    for (int i = 0; i < 30; i++) step(&d, 0, 1, 1);
    EXPECT_GT(d.h, 0.1f);
    // This is the velocity component across the heading. It must stay noticeable, since a
    // handbrake turn is expected to slide and not just rotate the velocity with the car.
    EXPECT_GT(fabsf(-d.v[0] * sinf(d.h) + d.v[1] * cosf(d.h)), 0.02f);
    EXPECT_LT(hypotf(d.v[0], d.v[1]), 0.3f);
}

TEST_F(Physics, NullRatiosAndNeutralAreBitIdentical) {
    car a, b;
    // Steering is held at half so that turning enters the comparison too. Exact equality over 600
    // ticks exposes even a rounding difference, because each tick builds on the last.
    for (int i = 0; i < 600; i++) {
        step(&a, 1, 0.5f, 0, nullptr, nullptr);
        step(&b, 1, 0.5f, 0, nullptr, &NEUTRAL);
    }
    EXPECT_EQ(a.p[0], b.p[0]);
    EXPECT_EQ(a.p[1], b.p[1]);
    EXPECT_EQ(a.h, b.h);
    EXPECT_EQ(a.s, b.s);
    // Non-positive factors count as 1 too.
    vehicle_ratios zero = {0, 0, 0, 0, 0, 0};
    car z;
    for (int i = 0; i < 600; i++) step(&z, 1, 0.5f, 0, nullptr, &zero);
    EXPECT_EQ(z.p[0], a.p[0]);
    EXPECT_EQ(z.h, a.h);
}

TEST_F(Physics, LaterStageEntriesSkipTheirEarlierParts) {
    // After the first stage: no drive and no speed limit, but steering and grip.
    car a = moving(3.0f, 0.1f);
    phys_stage1_chassis_step(a.p, a.v, &a.h, &a.s, 1, 0, nullptr, nullptr);
    EXPECT_GT(a.h, 0.0f);
    EXPECT_GT(a.s, 2.9f);  // well above the top-speed limit, untouched
    // After the fourth stage: heading and velocity pass through unchanged.
    car b = moving(0.5f, 0.2f, 0.3f);
    float side = phys_stage4_chassis_step(b.p, b.v, &b.h, &b.s, 0, nullptr, nullptr);
    EXPECT_EQ(b.h, 0.3f);
    EXPECT_NEAR(b.v[0], 0.5f, 1e-6f);
    EXPECT_NEAR(b.v[1], 0.2f, 1e-6f);
    EXPECT_NEAR(b.p[0], 0.5f, 1e-6f);
    // The return value is the size of the sideways slip: |0.148 - 0.191|, about 0.043.
    EXPECT_NEAR(side, fabsf(0.5f * sinf(0.3f) - 0.2f * cosf(0.3f)), 1e-6f);
    // ... except for the handbrake bleed.
    car c = moving(0.5f);
    phys_stage4_chassis_step(c.p, c.v, &c.h, &c.s, 1, nullptr, nullptr);
    // The bleed for one tick equals 5.5 m/s² divided by 3600.
    EXPECT_NEAR(c.s, 0.5f - 0.0015277778f, 1e-6f);
}

TEST_F(Physics, DriveStepFliesWhenAirborneAndSlidesAlongWalls) {
    // A zeroed state has no contact bits and so counts as airborne. Full throttle and steering are
    // passed on purpose: neither may touch velocity or heading, and the position just advances by
    // the velocity.
    ride_state air = {};
    car c = moving(0.3f, 0.1f, 0.2f);
    car before = c;
    float side = phys_drive_step(c.p, c.v, &c.h, &c.s, 1, 1, 0, nullptr, nullptr, &air);
    EXPECT_EQ(c.v[0], before.v[0]);
    EXPECT_EQ(c.v[1], before.v[1]);
    EXPECT_EQ(c.h, before.h);
    EXPECT_EQ(c.p[0], 0.3f);
    EXPECT_EQ(c.p[1], 0.1f);
    EXPECT_FLOAT_EQ(side, fabsf(0.3f * sinf(0.2f) - 0.1f * cosf(0.2f)));

    // Grounded with no wall: the same as the legacy step.
    ride_state ground = {};
    // One bit per wheel, so 15 means all four are on the ground.
    ground.contact_mask = 15;
    car a = moving(0.3f, 0.1f), b = a;
    phys_drive_step(a.p, a.v, &a.h, &a.s, 1, 0, 0, nullptr, nullptr, &ground);
    step(&b, 1);
    EXPECT_EQ(a.v[1], b.v[1]);

    // Pressing into a wall whose push points back along the heading keeps
    // almost all the sideways speed.
    ride_state wall = ground;
    wall.wall_nx = -1;
    car w = moving(0.3f, 0.1f);
    car free = w;
    phys_drive_step(w.p, w.v, &w.h, &w.s, 1, 0, 0, nullptr, nullptr, &wall);
    step(&free, 1);
    EXPECT_GT(fabsf(w.v[1]), fabsf(free.v[1]));
    // The sideways speed goes from 0.1 to about 0.098, as the wall case keeps 98 percent of it in
    // one tick.
    EXPECT_NEAR(fabsf(w.v[1]), 0.1f * 0.98f, 1e-3f);
    // With a lateral factor the effective grip is still 0.98.
    vehicle_ratios lat = NEUTRAL;
    lat.lat = 0.9f;
    car wl = moving(0.3f, 0.1f);
    phys_drive_step(wl.p, wl.v, &wl.h, &wl.s, 1, 0, 0, nullptr, &lat, &wall);
    EXPECT_NEAR(fabsf(wl.v[1]), fabsf(w.v[1]), 1e-6f);
}

// ---- ride model ------------------------------------------------------------------

wheel_support flat_support() {
    wheel_support s = {};
    // Wheels run front left, front right, rear left, rear right, with +x forward and +y left. The
    // wheelbase is 2.5 and the track 1.5, which the slope figures in the plane tests rely on.
    const float ox[4] = {1.25f, 1.25f, -1.25f, -1.25f}, oy[4] = {0.75f, -0.75f, 0.75f, -0.75f};
    for (int i = 0; i < 4; i++) {
        s.contact[i] = 1;
        s.off_x[i] = ox[i];
        s.off_y[i] = oy[i];
    }
    return s;
}

TEST_F(Physics, RideStaysLevelOnFlatGroundThroughADrive) {
    for (float kmh : {60.0f, 140.0f, 220.0f}) {
        for (float roll_load : {0.7f, 1.05f, 1.4f}) {
            // Speed and load share one number in the trace: 60.7 means 60 km/h with a roll load of
            // 0.7.
            SCOPED_TRACE(kmh + roll_load);
            vehicle_ratios r = {1.04215f, 1.04215f, 0.98548f, 1.01366f, 0.9524627f, roll_load};
            wheel_support s = flat_support();
            ride_state ride;
            ASSERT_EQ(phys_ride_init(&ride, &s), 0);
            car c = moving(kmh_to_tick(kmh));
            // Eight seconds: five at full throttle, then three of braking. Steering is left for
            // ticks 180 to 239 and right for 240 to 299, so the lean has to swing through zero.
            for (int t = 0; t < 480; t++) {
                float thr = t < 300 ? 1.0f : -1.0f;
                float steer = t >= 180 && t < 240 ? 1.0f : (t >= 240 && t < 300 ? -1.0f : 0.0f);
                float oldh = c.h, ov[2] = {c.v[0], c.v[1]};
                phys_drive_step(c.p, c.v, &c.h, &c.s, thr, steer, 0, nullptr, &r, &ride);
                // The velocity change over the tick, projected on the car's left axis and scaled
                // by 60 squared to m/s². It needs the velocity saved before the drive step, and
                // the lean is updated before the ride step.
                float lat = ((c.v[0] - ov[0]) * -sinf(c.h) + (c.v[1] - ov[1]) * cosf(c.h)) * 3600.0f;
                phys_ride_lean(&ride, &r, lat, PHYS_DT);
                phys_ride_step(&ride, &s, PHYS_DT);
                ASSERT_EQ(ride.contact_mask, 15);
                ASSERT_EQ(ride.air_frames, 0);
                // Cornering may only show in body_roll. If it leaked into the wheel plane, the
                // wheels would lift or sink on flat ground.
                ASSERT_LT(fabsf(ride.z), 1e-6f);
                ASSERT_LT(fabsf(ride.pitch), 1e-6f);
                ASSERT_LT(fabsf(ride.roll), 1e-6f);
                for (int k = 0; k < 4; k++) ASSERT_LT(fabsf(phys_ride_wheel_z(&ride, &s, k)), 1e-6f);
                if (steer != 0) {
                    ASSERT_GT((c.h - oldh) * steer, 0.0f);
                }
                ASSERT_LE(fabsf(ride.body_roll), 0.070001f);
                // Last tick of the left turn: the body leans outward, to the right, which is
                // positive. Tick 299 checks the opposite at the end of the right turn.
                if (t == 239) {
                    EXPECT_GT(ride.body_roll, 0.01f);
                }
                if (t == 299) {
                    EXPECT_LT(ride.body_roll, -0.01f);
                }
            }
            for (int i = 0; i < 120; i++) phys_ride_lean(&ride, &r, 0, PHYS_DT);
            EXPECT_LT(fabsf(ride.body_roll), 1e-4f);
        }
    }
}

TEST_F(Physics, UpVectors) {
    wheel_support s = flat_support();
    ride_state ride;
    phys_ride_init(&ride, &s);
    ride.body_roll = 0.07f;
    // Eight headings 45 degrees apart. The wheel plane is level, so its up vector stays vertical,
    // while a lean of 0.07 brings the body's z part down to cos(0.07), about 0.9976.
    for (int i = 0; i < 8; i++) {
        float wheel[3], body[3];
        phys_ride_up(&ride, 0.785398f * (float)i, wheel);
        phys_ride_body_up(&ride, 0.785398f * (float)i, body);
        EXPECT_EQ(wheel[2], 1.0f);
        EXPECT_LT(body[2], 0.999f);
        EXPECT_NEAR(body[0] * body[0] + body[1] * body[1] + body[2] * body[2], 1.0f, 1e-6f);
    }
    // A positive lean at heading 0 tilts the up vector to the right (-y).
    float up[3];
    phys_ride_body_up(&ride, 0, up);
    EXPECT_LT(up[1], 0.0f);
}

TEST_F(Physics, RideInitFitsThePlane) {
    // Height is the mean over the touching wheels and the angles are height difference over
    // distance: 0.25 / 2.5 gives a pitch of 0.1, 0.15 / 1.5 a roll of 0.1. The steep row would be
    // 1.0 / 2.5 = 0.4, so its angle is dropped while the mean height stays. The 9s belong to
    // wheels without contact and must not count. With no contact at all the height is that of
    // wheel 0. Wheels 0 and 2 give the mask 1 + 4 = 5.
    struct row {
        const char* what;
        float z[4];
        int contact[4];
        float want_z, want_pitch, want_roll;
        int airborne;
        int mask;
    } rows[] = {
        {"nose up", {0.25f, 0.25f, 0, 0}, {1, 1, 1, 1}, 0.125f, 0.1f, 0, 0, 15},
        {"tilted left up", {0.15f, 0, 0.15f, 0}, {1, 1, 1, 1}, 0.075f, 0, 0.1f, 0, 15},
        {"too steep resets", {1.0f, 1.0f, 0, 0}, {1, 1, 1, 1}, 0.5f, 0, 0, 0, 15},
        {"one wheel level", {0.4f, 9, 9, 9}, {1, 0, 0, 0}, 0.4f, 0, 0, 0, 1},
        {"two wheels level", {0.4f, 0, 0.2f, 0}, {1, 0, 1, 0}, 0.3f, 0, 0, 0, 5},
        {"none airborne", {0.7f, 1, 1, 1}, {0, 0, 0, 0}, 0.7f, 0, 0, 1, 0},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.what);
        wheel_support s = flat_support();
        for (int i = 0; i < 4; i++) {
            s.ground_z[i] = w.z[i];
            s.contact[i] = w.contact[i];
        }
        ride_state r;
        EXPECT_EQ(phys_ride_init(&r, &s), w.airborne);
        EXPECT_NEAR(r.z, w.want_z, 1e-6f);
        EXPECT_NEAR(r.pitch, w.want_pitch, 1e-6f);
        EXPECT_NEAR(r.roll, w.want_roll, 1e-6f);
        EXPECT_EQ(r.contact_mask, w.mask);
        // A car that starts in the air already counts one airborne frame.
        EXPECT_EQ(r.air_frames, w.airborne);
        for (int i = 0; i < 4; i++)
            if (!w.contact[i]) {
                // A wheel without contact hangs at full droop, the same 0.18 that
                // phys_ride_reach_down returns at rest.
                EXPECT_EQ(r.travel[i], -0.18f);
            }
    }
    // A steep ramp is kept when the ground reports slopes that steep.
    wheel_support s = flat_support();
    s.ground_z[0] = s.ground_z[1] = 1.0f;
    // Raising the limit to 0.5 lets through the same 0.4 slope that the table above expects to be
    // reset.
    s.pitch_limit = 0.5f;
    ride_state r;
    phys_ride_init(&r, &s);
    EXPECT_NEAR(r.pitch, 0.4f, 1e-6f);
}

TEST_F(Physics, RideFallsLandsAndIsPushedUp) {
    wheel_support s = flat_support();
    ride_state r;
    phys_ride_init(&r, &s);
    r.z = 2.0f;  // dropped from 2 m
    int air = 0;
    float landing = 0;
    for (int t = 0; t < 120; t++) {
        phys_ride_step(&r, &s, PHYS_DT);
        // Keeps the longest airborne stretch, since the counter returns to 0 on touchdown. The
        // wheels reach 0.18 down, so the free fall is about 1.8 m, or some 36 ticks.
        if (r.contact_mask == 0) air = r.air_frames > air ? r.air_frames : air;
        if (r.landing_speed > 0) landing = r.landing_speed;
        ASSERT_LE(r.push_up, 0.121f);
    }
    EXPECT_GT(air, 20);
    EXPECT_GT(landing, 5.0f);  // about sqrt(2 g 1.8)
    EXPECT_EQ(r.contact_mask, 15);
    EXPECT_EQ(r.air_frames, 0);
    // Ground far above the plane lifts it by at most 0.121 per tick.
    phys_ride_init(&r, &s);
    for (int i = 0; i < 4; i++) s.ground_z[i] = 0.1f;
    // The plane is 0.4 below the ground, far more than one tick may correct, so the push hits its
    // cap. The downward speed must be cancelled at the same time.
    r.z = -0.3f;
    r.vz = -1.0f;
    phys_ride_step(&r, &s, PHYS_DT);
    EXPECT_FLOAT_EQ(r.push_up, 0.121f);
    EXPECT_EQ(r.vz, 0.0f);
    // Wheels without contact never push.
    wheel_support none = flat_support();
    for (int i = 0; i < 4; i++) none.contact[i] = 0;
    ride_state n;
    phys_ride_init(&n, &none);
    phys_ride_step(&n, &none, PHYS_DT);
    EXPECT_EQ(n.contact_mask, 0);
    // One frame from the initialisation and one from the step.
    EXPECT_EQ(n.air_frames, 2);
    EXPECT_FLOAT_EQ(n.vz, -9.81f * PHYS_DT);
}

TEST_F(Physics, RideSmallFunctions) {
    ride_state r = {};
    EXPECT_EQ(phys_ride_reach_down(&r, PHYS_DT), 0.18f);
    r.vz = 3.0f;
    EXPECT_EQ(phys_ride_reach_down(&r, PHYS_DT), 0.18f);
    r.vz = -6.0f;
    // Falling at 6 m/s covers 0.1 m in a tick, which is added to the 0.18 so that the wheel finds
    // ground it would otherwise pass through. Standing still or rising adds nothing.
    EXPECT_FLOAT_EQ(phys_ride_reach_down(&r, PHYS_DT), 0.28f);

    // A ramp rising along +x: moving forward by 0.1 m in 1/60 s climbs at 3 m/s.
    float n[3] = {-0.5f, 0, 1}, d[2] = {0.1f, 0};
    EXPECT_NEAR(phys_ride_support_vz(n, d, 0, 0, 1, 0, 1.0f / 60.0f), 3.0f, 1e-4f);
    float flat[3] = {0, 0, 1};
    EXPECT_EQ(phys_ride_support_vz(flat, d, 0, 1, 1, 1, PHYS_DT), 0.0f);
    // A vertical face has a z part of 0, so no slope can be formed by dividing by it; the result
    // is 0, as it is for a zero time step.
    float wall[3] = {1, 0, 0};
    EXPECT_EQ(phys_ride_support_vz(wall, d, 0, 0, 0, 0, PHYS_DT), 0.0f);
    EXPECT_EQ(phys_ride_support_vz(n, d, 0, 0, 0, 0, 0), 0.0f);
    // Turning in place moves a front corner point sideways over the slope.
    float side[3] = {0, -0.5f, 1}, still[2] = {0, 0};
    EXPECT_GT(phys_ride_support_vz(side, still, 0, 0.1f, 2, 0, PHYS_DT), 0.0f);

    // Landing dip: small impacts do not kick, big ones do and the spring returns.
    float dip = 0, vel = 0;
    phys_landing_camera(&dip, &vel, 1.2f, PHYS_DT);
    EXPECT_EQ(dip, 0.0f);
    phys_landing_camera(&dip, &vel, 6.0f, PHYS_DT);
    EXPECT_LT(dip, 0.0f);
    for (int i = 0; i < 600; i++) phys_landing_camera(&dip, &vel, 0, PHYS_DT);
    EXPECT_LT(fabsf(dip), 1e-3f);
    float keep = dip;
    // A zero time step returns the current dip and ignores even an impact of 9.
    EXPECT_EQ(phys_landing_camera(&dip, &vel, 9, 0), keep);

    // Wall push records the direction; airborne cars bounce harder.
    float before[2] = {1, 1}, after[2] = {1, 1.1f};
    r = {};
    r.contact_mask = 15;
    // The pair differs by 0.1 in one tick, which is 6 per second, and the recorded direction is
    // scaled to unit length.
    EXPECT_NEAR(phys_ride_wall_contact(&r, before, after), 6.0f, 1e-4f);
    EXPECT_NEAR(r.wall_ny, 1.0f, 1e-6f);
    EXPECT_NEAR(phys_ride_wall_response(&r, before, after), 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(after[1], 1.1f);
    r.contact_mask = 0;
    EXPECT_NEAR(phys_ride_wall_response(&r, before, after), 6.0f, 1e-4f);
    // In the air a fifth of the push is added on top: 1.1 + 0.2 * 0.1 = 1.12. The returned impact
    // stays at 6, and the grounded call above left the value alone.
    EXPECT_NEAR(after[1], 1.12f, 1e-6f);
    // Without any difference the old wall direction must be cleared, or the next drive step would
    // still treat the car as pressed against a wall.
    float same[2] = {1, 1};
    phys_ride_wall_contact(&r, before, same);
    EXPECT_EQ(r.wall_nx, 0.0f);
    EXPECT_EQ(r.wall_ny, 0.0f);
    // No lean for a null ride or a non-positive step.
    phys_ride_lean(nullptr, nullptr, 10, PHYS_DT);
    r.body_roll = 0.05f;
    phys_ride_lean(&r, nullptr, 10, 0);
    EXPECT_EQ(r.body_roll, 0.05f);
    // Airborne, the lean eases toward 0.
    phys_ride_lean(&r, nullptr, 50, PHYS_DT);
    EXPECT_LT(r.body_roll, 0.05f);
}

// ---- drag-race gearbox -----------------------------------------------------------

source_values gearbox_source() {
    // Completes the baseline for the manual gearbox: four falling ratios and a gear count at every
    // gearbox level.
    source_values a = tuned_source();
    for (int g = 0; g < 4; g++) {
        const float ratios[4] = {3.2f, 2.1f, 1.5f, 1.1f};
        for (int k = 0; k < 4; k++) a.v[49 + 9 * g + 2 + k] = ratios[k];
        a.v[49 + 9 * g + 1] = -3.0f;
        a.set_count(g, 4);
    }
    return a;
}

TEST_F(Physics, ManualGearboxRefusesBadInput) {
    source_values a = gearbox_source();
    // Odd nonzero values make any write visible. Refused input has to be detected before the state
    // is touched, and the returned drive is 0.
    manual_gearbox gb = {2, 0, 1234, 0.5f, 0.1f};
    const manual_gearbox keep = gb;
    struct row {
        const char* what;
        const vehicle_source* src;
        float radius, speed, throttle, dt;
    } rows[] = {
        {"null source", nullptr, 0.3f, 0.1f, 1, PHYS_DT}, {"small wheel", a.src(), 0.04f, 0.1f, 1, PHYS_DT},
        {"nan wheel", a.src(), NAN, 0.1f, 1, PHYS_DT},    {"inf speed", a.src(), 0.3f, INFINITY, 1, PHYS_DT},
        {"nan throttle", a.src(), 0.3f, 0.1f, NAN, PHYS_DT}, {"zero dt", a.src(), 0.3f, 0.1f, 1, 0},
        {"nan dt", a.src(), 0.3f, 0.1f, 1, NAN},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.what);
        EXPECT_EQ(phys_manual_step(&gb, w.src, 0, 0, w.radius, w.speed, w.throttle, 1, w.dt), 0.0f);
        EXPECT_EQ(std::memcmp(&gb, &keep, sizeof gb), 0);
    }
    EXPECT_EQ(phys_manual_step(nullptr, a.src(), 0, 0, 0.3f, 0.1f, 1, 1, PHYS_DT), 0.0f);
    for (int32_t count : {0, 7, -1}) {
        source_values b = a;
        b.set_count(0, count);
        EXPECT_EQ(phys_manual_step(&gb, b.src(), 0, 0, 0.3f, 0.1f, 1, 1, PHYS_DT), 0.0f);
        EXPECT_EQ(std::memcmp(&gb, &keep, sizeof gb), 0);
    }
    source_values idle = a;
    // Raises the idle speed to the 7000 stored in entry 3, so no rev range is left. The zero final
    // drive below is refused as well.
    idle.v[1] = 7000;
    EXPECT_EQ(phys_manual_step(&gb, idle.src(), 0, 0, 0.3f, 0.1f, 1, 1, PHYS_DT), 0.0f);
    source_values fd = a;
    fd.v[49] = 0;
    EXPECT_EQ(phys_manual_step(&gb, fd.src(), 0, 0, 0.3f, 0.1f, 1, 1, PHYS_DT), 0.0f);
    EXPECT_EQ(std::memcmp(&gb, &keep, sizeof gb), 0);
}

TEST_F(Physics, ManualGearboxShiftsAndFollowsTheTorqueCurve) {
    source_values a = gearbox_source();
    manual_gearbox gb = {};
    // Standstill: idle speed, the idle torque share of first gear.
    float f = phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 0, PHYS_DT);
    EXPECT_EQ(gb.gear, 1);
    EXPECT_EQ(gb.rpm, 800.0f);
    // The result is a share of the peak torque, scaled by the gear relative to first: knot 0 over
    // the highest knot, 0.12 / 0.20 = 0.6.
    EXPECT_NEAR(f, 0.12f / 0.2f, 1e-6f);
    // Down from first changes nothing and starts no timer.
    phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, -1, PHYS_DT);
    EXPECT_EQ(gb.gear, 1);
    EXPECT_EQ(gb.shift_timer, 0.0f);
    // Shifting up: the starting call already gives no drive; a second request
    // while the shift runs is ignored.
    EXPECT_EQ(phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 1, PHYS_DT), 0.0f);
    EXPECT_EQ(gb.gear, 2);
    EXPECT_GT(gb.shift_timer, 0.0f);
    phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 1, PHYS_DT);
    EXPECT_EQ(gb.gear, 2);
    int ticks = 0;
    // The tick bound keeps a timer that never runs out from hanging the test.
    while (gb.shift_timer > 0 && ticks < 20) {
        phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 0, PHYS_DT);
        ticks++;
    }
    EXPECT_GE(ticks, 6);
    EXPECT_LE(ticks, 8);
    // Higher gears give a proportionally smaller share.
    float f2 = phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 0, PHYS_DT);
    EXPECT_NEAR(f2, 0.6f * 2.1f / 3.2f, 1e-5f);
    // Top gear cannot go higher.
    gb = {4, 0, 0, 0, 0};
    phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 1, PHYS_DT);
    EXPECT_EQ(gb.gear, 4);
    EXPECT_EQ(gb.shift_timer, 0.0f);
    // A gear beyond the count is pulled back in range.
    gb = {9, 0, 0, 0, 0};
    phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 0, PHYS_DT);
    EXPECT_EQ(gb.gear, 4);
    // Engine speed follows road speed: mid-range interpolates between knots.
    gb = {};
    // Inverts the engine speed formula: 3600 turns rpm into revolutions per tick, and 3.2 * 4.0 is
    // the overall gearing. The result is about 0.16 metres per tick. It is passed negated to show
    // that only the size of the speed counts.
    float v = 3900.0f * 0.3f * 2.0f * 3.14159265f / (3600.0f * 3.2f * 4.0f);  // 3900 rpm in first
    float fm = phys_manual_step(&gb, a.src(), 0, 0, 0.3f, -v, 1, 0, PHYS_DT);
    EXPECT_NEAR(gb.rpm, 3900.0f, 0.5f);
    // The nine knots span 800 to 7000 rpm, 775 apart, so 3900 falls on the fifth one, 0.16.
    EXPECT_NEAR(fm, 0.16f / 0.2f, 1e-3f);
    // Engine upgrades add torque to every knot.
    gb = {};
    // The level adds 0.05 to the peak too, so the share is measured against 0.25 and not 0.20.
    EXPECT_NEAR(phys_manual_step(&gb, a.src(), 3, 0, 0.3f, 0, 1, 0, PHYS_DT), 0.17f / 0.25f, 1e-5f);
}

TEST_F(Physics, ManualGearboxOverRevBlowsTheEngine) {
    source_values a = gearbox_source();
    manual_gearbox gb = {};
    // 7100 rpm in first gear, just above the 7000 in entry 3. The engine gives no drive there even
    // before it blows.
    float redline_speed = 7100.0f * 0.3f * 2.0f * 3.14159265f / (3600.0f * 3.2f * 4.0f);
    int t = 0;
    for (; t < 90; t++) {
        EXPECT_EQ(phys_manual_step(&gb, a.src(), 0, 0, 0.3f, redline_speed, 1, 0, PHYS_DT), 0.0f);
        if (gb.blown) break;
    }
    EXPECT_EQ(gb.blown, 1);
    // The meter fills in about 1.5 s or 90 ticks; the slack allows for rounding. If the loop ran
    // out without a failure, the check on blown would catch it.
    EXPECT_GE(t, 88);
    EXPECT_EQ(gb.overrev, 1.0f);
    // Blown: no drive anywhere and no shifts.
    EXPECT_EQ(phys_manual_step(&gb, a.src(), 0, 0, 0.3f, 0, 1, 1, PHYS_DT), 0.0f);
    EXPECT_EQ(gb.gear, 1);
    // Off the throttle the meter drains at 0.5 per second.
    manual_gearbox d = {1, 0, 0, 0.5f, 0};
    // The speed still means 7100 rpm, so it is the closed throttle that lets the meter fall: 0.5 s
    // * 0.5 = 0.25.
    for (int i = 0; i < 30; i++) phys_manual_step(&d, a.src(), 0, 0, 0.3f, redline_speed, 0, 0, PHYS_DT);
    EXPECT_NEAR(d.overrev, 0.25f, 1e-4f);
    // Full throttle at normal revs drains it as well. One second would remove 0.5, more than the
    // 0.25 left, so the meter has to stop at 0.
    for (int i = 0; i < 60; i++) phys_manual_step(&d, a.src(), 0, 0, 0.3f, 0, 1, 0, PHYS_DT);
    EXPECT_EQ(d.overrev, 0.0f);
    EXPECT_EQ(d.blown, 0);
}

}  // namespace
