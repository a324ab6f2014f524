// Car-to-car contacts: passes and counters, the player's result, the world
// fix of a pushed car with the hand-over between the two, and the hook.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ai/ai.h"
#include "ai_test_world.h"

namespace {

struct hook_log {
    int32_t world = 0, car = 0;
};
hook_log g_log;
void count_hook(const float*, const ai_car*, int32_t kind) { (kind == AI_FIX_CAR ? g_log.car : g_log.world)++; }

struct contact_case : ::testing::Test {
    void SetUp() override {
        g_ai_perf = ai_perf{};
        g_log = hook_log{};
        g_ai_contact_hook = nullptr;
    }
    void TearDown() override { g_ai_contact_hook = nullptr; }
};

bool any_overlap(ai_car** cars, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i + 1; j < n; j++)
            if (phys_ai_overlap(cars[i], cars[j])) return true;
    return false;
}

TEST_F(contact_case, CarsApartMakeOnePassAndChangeNothing) {
    ai_car a = ai_test_car(0, 0, 0, 0, 0.2f), b = ai_test_car(20, 0, 0, 0, 0.1f);
    a.vel[0] = 0.2f, b.vel[0] = 0.1f;
    ai_car a0 = a, b0 = b;
    ai_car* list[2] = {&a, &b};
    g_ai_contact_hook = count_hook;
    EXPECT_EQ(ai_car_contacts(list, 2, nullptr, &a), 0.0f);
    EXPECT_EQ(g_ai_perf.contact_passes, 1);
    EXPECT_EQ(g_ai_perf.pair_checks, 1);
    EXPECT_EQ(g_ai_perf.pair_hits, 0);
    EXPECT_EQ(0, std::memcmp(&a, &a0, sizeof a));
    EXPECT_EQ(0, std::memcmp(&b, &b0, sizeof b));
    EXPECT_EQ(g_log.car + g_log.world, 0);
    // An empty list still counts its pass.
    EXPECT_EQ(ai_car_contacts(list, 0, nullptr, nullptr), 0.0f);
    EXPECT_EQ(g_ai_perf.contact_passes, 2);
}

TEST_F(contact_case, PlayerResultComesOnlyFromItsOwnPairs) {
    // The player is rear-ended by a traffic car; two other traffic cars touch.
    ai_car player = ai_test_car(0, 0, 0, 0, 0.05f), rear = ai_test_car(-4.2f, 0, 0, 0, 0.25f);
    ai_car t1 = ai_test_car(100, 0, 0, 0, 0.2f), t2 = ai_test_car(104.2f, 0, 0, 0, 0.0f);
    player.vel[0] = 0.05f, rear.vel[0] = 0.25f, t1.vel[0] = 0.2f;
    {
        ai_car* list[4] = {&rear, &player, &t1, &t2};
        float r = ai_car_contacts(list, 4, nullptr, &player);
        EXPECT_NEAR(r, 0.25f / 1.0166667f * 0.5f + 0.3f, 1e-5f);  // the rear car's impact level
        EXPECT_FALSE(any_overlap(list, 4));
        EXPECT_GT(player.vel[0], 0.05f);  // pushed on
        EXPECT_LT(rear.vel[0], 0.25f);
        EXPECT_NEAR(player.speed, player.vel[0], 1e-6f);
        EXPECT_GE(g_ai_perf.pair_hits, 2);
        EXPECT_GE(g_ai_perf.contact_passes, 2);
    }
    ai_car t3 = ai_test_car(0, 0, 0, 0, 0.2f), t4 = ai_test_car(4.2f, 0, 0, 0, 0.0f), far = ai_test_car(500, 0);
    t3.vel[0] = 0.2f;
    ai_car* list[3] = {&t3, &t4, &far};
    EXPECT_EQ(ai_car_contacts(list, 3, nullptr, &far), 0.0f);
    EXPECT_EQ(ai_car_contacts(list, 3, nullptr, nullptr), 0.0f);
}

TEST_F(contact_case, AHeapOfCarsIsSeparated) {
    std::vector<ai_car> cars;
    for (int i = 0; i < 6; i++) cars.push_back(ai_test_car(0.3f * i, 0.2f * (i % 2), 0, 0.1f * i, 0.0f));
    std::vector<ai_car*> list;
    for (ai_car& c : cars) list.push_back(&c);
    ai_car_contacts(list.data(), 6, nullptr, nullptr);
    EXPECT_FALSE(any_overlap(list.data(), 6));
    EXPECT_LE(g_ai_perf.contact_passes, 8 * 36);
}

TEST_F(contact_case, HookSeesEveryFix) {
    ai_test_world tw;
    tw.road(-50, -50, 50, 50);
    ai_world* w = tw.finish();
    ai_car a = ai_test_car(0, 0, 0, 0, 0.2f), b = ai_test_car(4.0f, 0, 0, 0, 0.0f);
    ai_motion_init(&a, w);
    ai_motion_init(&b, w);
    ai_car* list[2] = {&a, &b};
    g_ai_contact_hook = count_hook;
    ai_car_contacts(list, 2, w, nullptr);
    EXPECT_GE(g_log.car, 2 * g_ai_perf.pair_hits);
    EXPECT_EQ(g_log.world, g_ai_perf.world_fixes);
    EXPECT_GT(g_ai_perf.world_fixes, 0);
    // The wheels follow the ground after the contact.
    for (int k = 0; k < 4; k++) EXPECT_NEAR(b.ride.travel[k], 0.0f - (b.ride.z - b.support.ground_z[k]), 0.2f);
}

TEST_F(contact_case, CarPushedIntoAWallStaysOutAndThePusherIsStopped) {
    // B stands with its front 0.05 m from a wall; A drives into B's back.
    ai_test_world tw;
    tw.road(-50, -50, 50, 50);
    tw.building(10, -10, 20, 10);
    ai_world* w = tw.finish();
    ASSERT_GT(w->wall_count, 0);
    ai_car b = ai_test_car(10.0f - 2.2f - 0.05f, 0), a = ai_test_car(b.pos[0] - 4.3f, 0, 0, 0, 0.3f);
    ai_motion_init(&a, w);
    ai_motion_init(&b, w);
    a.vel[0] = 0.3f;
    const float a_start = a.pos[0];
    ai_car* list[2] = {&a, &b};
    ai_car_contacts(list, 2, w, nullptr);
    EXPECT_LE(b.pos[0] + 2.2f, 10.0f + 0.05f);  // not into the wall
    EXPECT_LT(a.pos[0], a_start);               // moved back by what the wall refused
    EXPECT_LE(a.vel[0] - b.vel[0], 1e-5f);      // no closing speed left
    EXPECT_FALSE(phys_ai_overlap(&a, &b));
}

TEST_F(contact_case, CarTheWallHoldsBackHandsThePushOn) {
    // A stands with its rear against a wall and drives into B, which stands free.
    ai_test_world tw;
    tw.road(-50, -50, 50, 50);
    tw.building(-20, -10, -10, 10);
    ai_world* w = tw.finish();
    ai_car a = ai_test_car(-10.0f + 2.2f + 0.02f, 0, 0, 0, 0.2f), b = ai_test_car(0, 0);
    b.pos[0] = a.pos[0] + 4.2f;
    ai_motion_init(&a, w);
    ai_motion_init(&b, w);
    a.vel[0] = 0.2f;
    ai_car* list[2] = {&a, &b};
    ai_car_contacts(list, 2, w, nullptr);
    EXPECT_GE(a.pos[0] - 2.2f, -10.0f - 0.05f);  // the wall kept it
    EXPECT_FALSE(phys_ai_overlap(&a, &b));
    EXPECT_GT(b.vel[0], 0.1f);  // B took the push
    EXPECT_NEAR(b.speed, b.vel[0], 1e-6f);
}

}  // namespace
