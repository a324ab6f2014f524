// The engine-sound gearbox, the wall-contact levels and the start-up self-test.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio.h"

namespace {

const float TICK = 0.016666668f;

struct Gear : ::testing::Test {
    void SetUp() override {
        g_engine.target_rpm = 1234;
        g_engine.load = 0.5f;
    }
    void TearDown() override {
        g_engine.target_rpm = 1000;
        g_engine.load = 0;
    }
};

TEST_F(Gear, EngineSpeedFromCarSpeedAndGear) {
    // rpm = speed x ratio x 272 + 1000, capped at 8000; load follows the throttle.
    struct {
        float speed, throttle;
        int gear;
        float rpm, load;
    } cases[] = {
        {0, 0, 1, 1000, 0},
        {0, 1, 1, 1000, 1},
        {0.1f, 1, 1, 0.1f * 130 * 272 + 1000, 1},
        {1, 1, 6, 7800, 1},
        {1.2f, 0.5f, 6, 8000, 1},  // redline, and no seventh gear
        {0.5f, -1, 4, 0.5f * 41 * 272 + 1000, 0},
    };
    for (auto c : cases) {
        int gear = c.gear;
        float timer = 0;
        eng_gearbox_step(c.speed, c.throttle, TICK, &gear, &timer);
        EXPECT_EQ(gear, c.gear) << c.speed;
        EXPECT_EQ(timer, 0) << c.speed;
        EXPECT_FLOAT_EQ(g_engine.target_rpm.load(), c.rpm) << c.speed;
        EXPECT_FLOAT_EQ(g_engine.load.load(), c.load) << c.speed;
    }
}

TEST_F(Gear, AShiftHoldsTheEngineFieldsThenFallsTowardIdle) {
    struct {
        float speed;
        int gear, after;
    } cases[] = {{0.2f, 1, 2}, {0.1f, 3, 2}};  // 8072 rpm up, 2523 rpm down
    for (auto c : cases) {
        g_engine.target_rpm = 5000;
        g_engine.load = 1;
        int gear = c.gear;
        float timer = 0;
        eng_gearbox_step(c.speed, 1, TICK, &gear, &timer);
        EXPECT_EQ(gear, c.after);
        EXPECT_FLOAT_EQ(timer, 0.15f);
        EXPECT_FLOAT_EQ(g_engine.target_rpm.load(), 5000);
        EXPECT_FLOAT_EQ(g_engine.load.load(), 1);
        // While the timer runs: zero load, 18 % of the way to 1000 rpm per step.
        float want = 5000;
        int steps = 0;
        while (timer > 0) {
            eng_gearbox_step(c.speed, 1, TICK, &gear, &timer);
            want += (1000 - want) * 0.18f;
            steps++;
            EXPECT_FLOAT_EQ(g_engine.target_rpm.load(), want);
            EXPECT_EQ(g_engine.load.load(), 0);
        }
        EXPECT_EQ(steps, 10);  // 0.15 s of ticks; in f32 nine leave a hair above 0
        EXPECT_EQ(gear, c.after);
    }
}

struct Wall : ::testing::Test {
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        audio_wall_contact(0, 0, 1);
        g_hit = 0;
    }
};

TEST_F(Wall, ScrapeAndImpactLevels) {
    struct Step {
        float impact, slide, dt;
        float hit, scrape, result;
    };
    // One sequence per row group; each step checks g_hit, g_scrape and the result.
    std::vector<std::vector<Step>> runs = {
        // 2.5 m/s is no impact yet; the scrape follows the slide speed.
        {{2.5f, 6, TICK, 0, 0.03f, 0.03f}},
        // 20.5 m/s and more give the top level; the scrape tops out at 12 m/s.
        {{20.5f, 30, TICK, 0.45f, 0.06f, 0.45f}},
        // A second impact inside the 0.18 s cool-down is silent...
        {{10, 0, TICK, 0.1875f, 0, 0.1875f}, {10, 0, 0.1f, 0.1875f, 0, 0}, {10, 0, 0.07f, 0.1875f, 0, 0},
         // ...until the accumulated dt has used it up.
         {12, 0, 0.011f, 0.2375f, 0, 0.2375f}},
        // 0.001 m/s counts as no contact; the result is the cool-down left.
        {{20, 4, TICK, 0.4375f, 0.02f, 0.4375f}, {0.001f, 4, 0.08f, 0.4375f, 0, 0.1f}},
        // A dt of 0.18 s always ends the cool-down.
        {{3, 0, TICK, 0.0125f, 0, 0.0125f}, {3, 0, 0.18f, 0.0125f, 0, 0.0125f}},
    };
    for (size_t r = 0; r < runs.size(); r++) {
        reset();
        for (size_t i = 0; i < runs[r].size(); i++) {
            const Step& s = runs[r][i];
            float got = audio_wall_contact(s.impact, s.slide, s.dt);
            EXPECT_NEAR(g_hit.load(), s.hit, 1e-6) << r << "/" << i;
            EXPECT_NEAR(g_scrape.load(), s.scrape, 1e-6) << r << "/" << i;
            EXPECT_NEAR(got, s.result, 1e-6) << r << "/" << i;
        }
    }
}

TEST_F(Wall, NeverLowersAWaitingImpact) {
    g_hit = 0.4f;
    audio_wall_contact(3, 0, TICK);  // level 0.0125
    EXPECT_FLOAT_EQ(g_hit.load(), 0.4f);
    audio_wall_contact(0, 0, 1);
    audio_wall_contact(40, 0, TICK);
    EXPECT_FLOAT_EQ(g_hit.load(), 0.45f);
}

TEST(SelfTest, PassesAndLeavesTheStartState) {
    g_hit = 0.3f;
    g_engine.target_rpm = 4000;
    g_engine.load = 1;
    audio_selftest();
    audio_selftest();  // again: the cool-down it leaves is spent
    EXPECT_EQ(g_hit.load(), 0);
    EXPECT_EQ(g_scrape.load(), 0);
    EXPECT_EQ(g_engine.target_rpm.load(), 1000);
    EXPECT_EQ(g_engine.load.load(), 0);
    // Its cool-down is over: the next impact sounds at once.
    audio_wall_contact(10, 0, TICK);
    EXPECT_GT(g_hit.load(), 0);
    audio_wall_contact(0, 0, 1);
    g_hit = 0;
}

}  // namespace
