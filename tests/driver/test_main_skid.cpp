// The driver's skid streaks and tyre smoke: emission points, streaks only on
// the arcade model and only on the second skidding step in a row, the ring
// overwriting its oldest segments, the puff cap, the exact draws of a puff,
// ageing with removal by swapping, and the streaks' fade.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "driver/main_skid.h"

namespace {

// A scripted random source: returns the values in order, then repeats the
// last one; counts the draws.
struct script {
    std::vector<int> values;
    size_t next = 0;
    int draws = 0;
};

int scripted(void* user) {
    script* s = (script*)user;
    s->draws++;
    if (s->values.empty()) return 0;
    int v = s->values[s->next < s->values.size() ? s->next : s->values.size() - 1];
    if (s->next < s->values.size()) s->next++;
    return v;
}

struct effects {
    skid_ring ring;
    smoke_cloud cloud;
    skid_emitter emitter = {};
    script rng;
    effects() {
        emitter.rand = scripted;
        emitter.rand_user = &rng;
        skid_reset(&ring, &cloud, &emitter);
    }
    // One step as the simulation step runs it.
    void step(const float pos[3], float heading, int skidding, int arcade) {
        skid_smoke_step(&ring, &cloud, &emitter, pos, heading, skidding, arcade);
        skid_fade(&ring);
        skid_end_step(&emitter, skidding);
    }
};

std::unique_ptr<effects> make() { return std::make_unique<effects>(); }

TEST(Skid, OneSkiddingStepEmitsSixPuffsAndNoStreak) {
    auto fx = make();
    const float pos[3] = {10.0f, 20.0f, 3.0f};
    fx->step(pos, 0.0f, 1, 1);
    EXPECT_EQ(fx->cloud.count, 6);
    EXPECT_EQ(fx->ring.count, 0);
    EXPECT_EQ(fx->rng.draws, 6 * 7);
}

TEST(Skid, EmitterPointsAreOneMetreEitherSideOfTheRear) {
    struct {
        float heading;
        float right[2], left[2];  // relative to the position
    } cases[] = {
        {0.0f, {-1.6f, -1.0f}, {-1.6f, 1.0f}},
        {(float)M_PI_2, {1.0f, -1.6f}, {-1.0f, -1.6f}},
        {(float)M_PI, {1.6f, 1.0f}, {1.6f, -1.0f}},
    };
    for (const auto& c : cases) {
        auto fx = make();
        fx->rng.values = {50};  // every offset 0: x = y = point, drift 0
        const float pos[3] = {100.0f, -40.0f, 2.0f};
        fx->step(pos, c.heading, 1, 1);
        ASSERT_EQ(fx->cloud.count, 6);
        // The first three puffs come from the right point, the next three from
        // the left (50 % 30 = 20: z = height + 0.2 + 0.2). Ageing has moved
        // each once: rise 0.045 + (50 % 40) x 0.0015 = 0.06.
        for (int k = 0; k < 6; k++) {
            const float* want = k < 3 ? c.right : c.left;
            const smoke_puff& p = fx->cloud.puff[k];
            EXPECT_NEAR(p.pos[0], pos[0] + want[0], 1e-4f) << c.heading << " puff " << k;
            EXPECT_NEAR(p.pos[1], pos[1] + want[1], 1e-4f) << c.heading << " puff " << k;
            EXPECT_NEAR(p.pos[2], 2.05f + 0.2f + 0.2f + 0.06f, 1e-5f);
        }
    }
}

TEST(Skid, PuffTakesItsDrawsInOrder) {
    auto fx = make();
    // x, y, z, drift x, drift y, rise, size
    fx->rng.values = {0, 99, 29, 7, 93, 39, 12};
    const float pos[3] = {0.0f, 0.0f, 1.0f};
    skid_smoke_step(&fx->ring, &fx->cloud, &fx->emitter, pos, 0.0f, 1, 1);
    // The script repeats its last value (12) for the other five puffs.
    const smoke_puff& p = fx->cloud.puff[0];
    float rise = 0.045f + 39 * 0.0015f;
    EXPECT_FLOAT_EQ(p.drift[0], (7 - 50) * 0.0025f);
    EXPECT_FLOAT_EQ(p.drift[1], (93 - 50) * 0.0025f);
    EXPECT_FLOAT_EQ(p.pos[0], -1.6f + (0 - 50) * 0.012f + p.drift[0]);
    EXPECT_FLOAT_EQ(p.pos[1], -1.0f + (99 - 50) * 0.012f + p.drift[1]);
    EXPECT_FLOAT_EQ(p.pos[2], 1.05f + 0.2f + 29 * 0.01f + rise);
    EXPECT_FLOAT_EQ(p.rise, rise * 0.98f);
    EXPECT_FLOAT_EQ(p.size, 0.55f + 12 * 0.01f + 0.05f);
    EXPECT_FLOAT_EQ(p.life, 1.0f - 0.012f);
}

TEST(Skid, NegativeDrawsStayInRange) {
    auto fx = make();
    fx->rng.values = {-7};
    const float pos[3] = {0.0f, 0.0f, 0.0f};
    skid_smoke_step(&fx->ring, &fx->cloud, &fx->emitter, pos, 0.0f, 1, 1);
    for (int k = 0; k < fx->cloud.count; k++) {
        EXPECT_LE(std::fabs(fx->cloud.puff[k].drift[0]), 50 * 0.0025f + 1e-6f);
        EXPECT_GE(fx->cloud.puff[k].size, 0.55f);
        EXPECT_LE(fx->cloud.puff[k].size, 0.55f + 39 * 0.01f + 0.05f + 1e-5f);
    }
}

TEST(Skid, PuffCapStopsTheSecondSide) {
    struct {
        int alive, after;
    } cases[] = {{510, 512}, {511, 512}, {506, 512}, {505, 511}, {512, 512}, {0, 6}};
    for (const auto& c : cases) {
        auto fx = make();
        for (int i = 0; i < c.alive; i++) fx->cloud.puff[i] = smoke_puff{{0, 0, 0}, {0, 0}, 0.0f, 1.0f, 1.0f};
        fx->cloud.count = c.alive;
        const float pos[3] = {0, 0, 0};
        // Emission only: the count after emitting.
        fx->emitter.prev_skid = 0;
        int before_draws = fx->rng.draws;
        skid_smoke_step(&fx->ring, &fx->cloud, &fx->emitter, pos, 0.0f, 1, 1);
        EXPECT_EQ(fx->cloud.count, c.after) << c.alive;
        EXPECT_EQ(fx->rng.draws - before_draws, (c.after - c.alive) * 7) << c.alive;
    }
}

TEST(Skid, StreaksOnlyOnConsecutiveArcadeSkids) {
    const float a[3] = {0, 0, 0}, b[3] = {0.5f, 0, 0}, c[3] = {1.0f, 0, 0};
    {
        auto fx = make();
        fx->step(a, 0.0f, 1, 1);
        fx->step(b, 0.0f, 1, 1);
        ASSERT_EQ(fx->ring.count, 2);
        const skid_segment& right = fx->ring.seg[0];
        const skid_segment& left = fx->ring.seg[1];
        EXPECT_FLOAT_EQ(right.start[0], -1.6f);
        EXPECT_FLOAT_EQ(right.end[0], -1.1f);
        EXPECT_FLOAT_EQ(right.start[1], -1.0f);
        EXPECT_FLOAT_EQ(left.end[1], 1.0f);
        EXPECT_FLOAT_EQ(right.start[2], 0.05f);
        EXPECT_FLOAT_EQ(right.life, 1.0f - 0.0018f);
        EXPECT_EQ(fx->ring.write, 2);
    }
    {
        // A pause in skidding: the first skidding step afterwards adds none,
        // and the streak after it starts from that step's points.
        auto fx = make();
        fx->step(a, 0.0f, 1, 1);
        fx->step(b, 0.0f, 0, 1);
        fx->step(c, 0.0f, 1, 1);
        EXPECT_EQ(fx->ring.count, 0);
        const float d[3] = {1.25f, 0, 0};
        fx->step(d, 0.0f, 1, 1);
        ASSERT_EQ(fx->ring.count, 2);
        EXPECT_FLOAT_EQ(fx->ring.seg[0].start[0], 1.0f - 1.6f);
        EXPECT_FLOAT_EQ(fx->ring.seg[0].end[0], 1.25f - 1.6f);
    }
    {
        // The staged model never streaks, however long it skids, but smokes.
        auto fx = make();
        for (int i = 0; i < 50; i++) {
            const float p[3] = {i * 0.3f, 0, 0};
            fx->step(p, 0.0f, 1, 0);
        }
        EXPECT_EQ(fx->ring.count, 0);
        EXPECT_GT(fx->cloud.count, 0);
    }
}

TEST(Skid, RingKeepsTheLast700Segments) {
    auto fx = make();
    for (int i = 0; i < 401; i++) {
        const float p[3] = {(float)i, 0, 0};
        fx->step(p, 0.0f, 1, 1);
    }
    // 400 streak steps of two segments: 800 written, the last 700 kept.
    EXPECT_EQ(fx->ring.count, SKID_SEGMENTS);
    EXPECT_EQ(fx->ring.write, 800 % SKID_SEGMENTS);
    // Slot 99 holds the newest (the left streak of step 400), slot 100 the
    // oldest kept (the right streak of step 51, from x = 50 to 51).
    EXPECT_FLOAT_EQ(fx->ring.seg[99].end[0], 400.0f - 1.6f);
    EXPECT_FLOAT_EQ(fx->ring.seg[99].end[1], 1.0f);
    EXPECT_FLOAT_EQ(fx->ring.seg[100].start[0], 50.0f - 1.6f);
    EXPECT_FLOAT_EQ(fx->ring.seg[100].end[1], -1.0f);
    EXPECT_GT(fx->ring.seg[99].life, fx->ring.seg[100].life);
}

TEST(Skid, SegmentsFadeWithoutClamping) {
    auto fx = make();
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    fx->step(a, 0.0f, 1, 1);
    fx->step(b, 0.0f, 1, 1);
    for (int i = 0; i < 600; i++) skid_fade(&fx->ring);
    EXPECT_NEAR(fx->ring.seg[0].life, 1.0f - 601 * 0.0018f, 1e-4f);
    EXPECT_LT(fx->ring.seg[0].life, 0.0f);
    EXPECT_EQ(fx->ring.count, 2);  // the drawing skips them; nothing removes them
}

TEST(Skid, SpentPuffIsReplacedByTheLastAndAgedInTheSameStep) {
    auto fx = make();
    smoke_puff dying{{0, 0, 0}, {0, 0}, 0.0f, 0.01f, 1.0f};
    smoke_puff young{{5, 0, 0}, {1, 0}, 0.0f, 1.0f, 1.0f};
    smoke_puff old{{9, 0, 0}, {0, 0}, 0.0f, 0.005f, 1.0f};
    fx->cloud.puff[0] = dying;
    fx->cloud.puff[1] = old;
    fx->cloud.puff[2] = young;
    fx->cloud.count = 3;
    const float pos[3] = {0, 0, 0};
    skid_smoke_step(&fx->ring, &fx->cloud, &fx->emitter, pos, 0.0f, 0, 1);
    // Puff 0 died; the last (young) took its place and was aged there; puff 1
    // (old) died too, and nothing was left to replace it.
    ASSERT_EQ(fx->cloud.count, 1);
    EXPECT_FLOAT_EQ(fx->cloud.puff[0].pos[0], 6.0f);
    EXPECT_FLOAT_EQ(fx->cloud.puff[0].life, 1.0f - 0.012f);
    EXPECT_EQ(fx->rng.draws, 0);
}

TEST(Skid, PuffsLiveAbout84Steps) {
    auto fx = make();
    const float pos[3] = {0, 0, 0};
    fx->step(pos, 0.0f, 1, 1);
    int steps = 1;
    while (fx->cloud.count > 0 && steps < 1000) {
        fx->step(pos, 0.0f, 0, 1);
        steps++;
    }
    EXPECT_EQ(steps, 84);  // 1 - 84 x 0.012 is the first life at or below 0
}

TEST(Skid, DefaultSourceIsCRand) {
    auto fx = make();
    fx->emitter.rand = nullptr;
    std::srand(7);
    int first = std::rand();
    std::srand(7);
    const float pos[3] = {0, 0, 0};
    skid_smoke_step(&fx->ring, &fx->cloud, &fx->emitter, pos, 0.0f, 1, 1);
    EXPECT_FLOAT_EQ(fx->cloud.puff[0].pos[0], -1.6f + (float)(first % 100 - 50) * 0.012f + fx->cloud.puff[0].drift[0]);
}

}  // namespace
