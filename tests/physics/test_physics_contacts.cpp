// Car-to-car contacts: separation, impulses, impact level and the overlap test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/kz_car.h"
#include "physics/physics.h"

namespace {

// Builds pairs of cars as oriented boxes and checks how contacts change positions, velocities and
// the returned level. The helper makes the other car, while this car is passed as loose position,
// velocity, speed, heading, bounds and mass values. phys_car_contacts writes its results into both
// sides, so the cases use fresh copies and compare them with hand-worked numbers. The overlap test
// and the quick distance test are held to the same geometry, but must leave their inputs alone.
ai_car other_at(float x, float y, float heading = 0, float mass = 1.4f) {
    ai_car c = {};
    c.pos[0] = x;
    c.pos[1] = y;
    c.heading = heading;
    c.half_length = 2.2f;
    c.half_width = 1.0f;
    c.height = 1.5f;
    c.mass = mass;
    return c;
}

// Minimum corner, then maximum corner, the same box as other_at makes. Nose-to-tail contact
// therefore starts at 2.2 + 2.2 = 4.4 and side contact at 1 + 1 = 2.0.
const chassis_bounds car44 = {-2.2f, -1.0f, 0, 2.2f, 1.0f, 1.5f};

TEST(CarContacts, SideBySideCarsArePushedApartByInverseMass) {
    struct row {
        float this_mass, other_mass;
    } rows[] = {{1.4f, 1.4f}, {1.0f, 3.0f}, {0, 0}};
    // At 1.9 apart the sides overlap by 0.1, and 0.11 is corrected, leaving a 0.01 gap. With
    // masses 1 and 3 the inverse masses are 1 and 1/3, so this car takes 0.75 of it, 0.0825. A
    // zero mass counts as 1.4.
    for (const row& r : rows) {
        float p[3] = {0, 0, 0}, v[2] = {0, 0};
        ai_car o = other_at(0, 1.9f, 0, r.other_mass);
        float level = phys_car_contacts(p, v, 0.0f, 0, &car44, r.this_mass, &o, 1);
        EXPECT_FLOAT_EQ(level, 0.3f);
        float ti = r.this_mass > 0 ? 1 / r.this_mass : 1 / 1.4f, oi = r.other_mass > 0 ? 1 / r.other_mass : 1 / 1.4f;
        float total = o.pos[1] - p[1] - 1.9f;
        EXPECT_NEAR(total, 0.11f, 1e-5f);
        EXPECT_NEAR(-p[1] / total, ti / (ti + oi), 1e-4f);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_EQ(o.pos[0], 0.0f);
        EXPECT_EQ(v[0], 0.0f);  // nobody was moving: no impulse
        EXPECT_EQ(v[1], 0.0f);
    }
}

TEST(CarContacts, ImpulseLevelAndForwardSpeed) {
    // This car runs into the other from behind at 0.5 m per tick.
    float p[3] = {0, 0, 0}, v[2] = {0.5f, 0};
    ai_car o = other_at(4.3f, 0);
    float level = phys_car_contacts(p, v, 0.5f, 0, &car44, 1.4f, &o, 1);
    EXPECT_NEAR(level, 0.5f / 1.0166667f * 0.5f + 0.3f, 1e-6f);
    // Equal masses: k = 0.5 x 1.1 / 2 x 1.4 ...; each gets k / mass.
    float k = 0.5f * 1.1f / (2.0f / 1.4f);
    // k is 0.55 / 1.42857 = 0.385, a change of 0.275 for each car: this one drops to 0.225 and the
    // other gains 0.275. The factor 1.1 makes them part at a tenth of the closing speed.
    EXPECT_NEAR(v[0], 0.5f - k / 1.4f, 1e-6f);
    EXPECT_NEAR(o.vel[0], k / 1.4f, 1e-6f);
    EXPECT_FLOAT_EQ(o.speed, o.vel[0]);  // its heading is 0
    EXPECT_NEAR(o.pos[0] - p[0], 4.3f + 0.11f, 1e-5f);

    // Moving apart: separated, velocities untouched.
    float q[3] = {0, 0, 0}, qv[2] = {-0.5f, 0};
    ai_car a = other_at(4.3f, 0);
    a.vel[0] = 0.2f;
    phys_car_contacts(q, qv, -0.5f, 0, &car44, 1.4f, &a, 1);
    EXPECT_EQ(qv[0], -0.5f);
    EXPECT_EQ(a.vel[0], 0.2f);
    // The position correction does not depend on the closing speed, so overlapping cars are pushed
    // apart even when no impulse is due.
    EXPECT_LT(q[0], 0.0f);
    // A turned other car reports its speed along its own heading.
    float r[3] = {0, 0, 0}, rv[2] = {0.5f, 0};
    ai_car t = other_at(3.3f, 0, 1.5707964f);
    phys_car_contacts(r, rv, 0.5f, 0, &car44, 1.4f, &t, 1);
    EXPECT_NEAR(t.speed, t.vel[1], 1e-6f);
}

TEST(CarContacts, HeightSizesAndAxisOrder) {
    struct row {
        const char* what;
        float oz, ox, oy, oheading;
        bool touch;
    } rows[] = {
        {"level", 0, 3.0f, 0, 0, true},
        {"just under the roof", 1.44f, 3.0f, 0, 0, true},
        {"above the roof", 1.46f, 3.0f, 0, 0, false},
        {"far below", -1.6f, 3.0f, 0, 0, false},
        {"ahead, clear", 0, 4.5f, 0, 0, false},
        {"crossing at right angles", 0, 3.1f, 0, 1.5707964f, true},
        {"diagonal gap", 0, 4.0f, 2.5f, 0.7853982f, false},
        {"diagonal touch", 0, 3.8f, 2.3f, 0.7853982f, true},
    };
    // Heights must overlap by a margin: 1.5 - 1.44 = 0.06 counts, 1.5 - 1.46 = 0.04 does not. In
    // the diagonal gap both axes of this car overlap; along the other's forward axis the distance
    // is 6.5 x 0.7071 = 4.60 against a reach of 4.46, so the test must try the other car's axes
    // too.
    for (const row& r : rows) {
        float p[3] = {0, 0, 0}, v[2] = {0, 0};
        ai_car o = other_at(r.ox, r.oy, r.oheading);
        o.pos[2] = r.oz;
        EXPECT_EQ(phys_car_contacts(p, v, 0, 0, &car44, 1.4f, &o, 1) > 0, r.touch) << r.what;
    }
    // Sizes that are too small take the defaults: 2.2 x 1.0 x 1.6.
    float p[3] = {0, 0, 0}, v[2] = {0, 0};
    // With the sizes as given the cars would be far from touching at 4.3; the default half lengths
    // reach 4.4 and give the usual 0.1 overlap.
    ai_car tiny = other_at(4.3f, 0);
    tiny.half_length = 0.5f;
    tiny.half_width = 0.1f;
    tiny.height = 0.2f;
    tiny.mass = -1;
    chassis_bounds small = {-0.4f, -0.2f, 0, 0.4f, 0.2f, 0.5f};
    EXPECT_GT(phys_car_contacts(p, v, 0, 0, &small, 0, &tiny, 1), 0.0f);
    EXPECT_NEAR(tiny.pos[0] - p[0], 4.3f + 0.11f, 1e-5f);
    float q[3] = {0, 0, 0}, qv[2] = {0, 0};
    ai_car t2 = other_at(4.3f, 0);
    EXPECT_GT(phys_car_contacts(q, qv, 0, 0, nullptr, 1.4f, &t2, 1), 0.0f);

    // Equal overlaps on this car's forward and right axes: the forward one wins.
    float s[3] = {0, 0, 0}, sv[2] = {0, 0};
    ai_car sq = other_at(1.5f, 1.5f);
    sq.half_length = 1.01f;  // just above 1 so it counts: both axes overlap by 0.51
    sq.half_width = 1.01f;
    chassis_bounds sq_this = {-1.0f, -1.0f, 0, 1.0f, 1.0f, 1.5f};
    ASSERT_GT(phys_car_contacts(s, sv, 0, 0, &sq_this, 1.4f, &sq, 1), 0.0f);
    EXPECT_LT(s[0], 0.0f);
    EXPECT_EQ(s[1], 0.0f);
}

TEST(CarContacts, SeveralOthersInArrayOrder) {
    float p[3] = {0, 0, 0}, v[2] = {0.2f, 0};
    ai_car o[3] = {other_at(0, 1.9f), other_at(0, -1.9f), other_at(30, 0)};
    // The velocity has no part along these sideways contacts, yet the level exceeds the 0.3 of
    // cars at rest.
    float level = phys_car_contacts(p, v, 0.2f, 0, &car44, 1.4f, o, 3);
    EXPECT_GT(level, 0.3f);
    EXPECT_GT(o[0].pos[1], 1.9f);
    EXPECT_LT(o[1].pos[1], -1.9f);
    EXPECT_EQ(o[2].pos[0], 30.0f);
    EXPECT_EQ(phys_car_contacts(p, v, 0, 0, &car44, 1.4f, o, 0), 0.0f);
    EXPECT_EQ(phys_car_contacts(p, v, 0, 0, &car44, 1.4f, nullptr, 3), 0.0f);
}

TEST(CarContacts, OverlapTestLeavesBothCarsUntouched) {
    struct row {
        float x, y, heading;
        int overlap;
    } rows[] = {{4.0f, 0, 0, 1}, {4.5f, 0, 0, 0}, {0, 1.9f, 0, 1}, {0, 2.1f, 0, 0}, {4.0f, 2.5f, 0.7853982f, 0}};
    for (const row& r : rows) {
        ai_car a = other_at(0, 0), b = other_at(r.x, r.y, r.heading);
        // A moving car makes a stray impulse or position change show up in the byte comparison.
        b.vel[0] = 0.3f;
        ai_car a0 = a, b0 = b;
        EXPECT_EQ(phys_ai_overlap(&a, &b), r.overlap) << r.x << " " << r.y;
        EXPECT_EQ(std::memcmp(&a, &a0, sizeof a), 0);
        EXPECT_EQ(std::memcmp(&b, &b0, sizeof b), 0);
    }
    ai_car a = other_at(0, 0);
    EXPECT_EQ(phys_ai_overlap(&a, nullptr), 0);
    EXPECT_EQ(phys_ai_overlap(nullptr, &a), 0);
}

// The quick test calls far apart only pairs the axis test finds apart (rings
// of others at many distances and headings, long and short, around a turned
// car), and never a touching pair.
TEST(CarContacts, FarApartOnlyWhereTheAxisTestFindsNoContact) {
    const chassis_bounds sizes[] = {car44, {-6.0f, -1.2f, 0, 6.0f, 1.2f, 3.0f}};
    const float half_lengths[] = {2.2f, 6.0f, 0.5f};
    int far = 0, near = 0;
    for (const chassis_bounds& b : sizes)
        for (float ohl : half_lengths)
            for (int k = 0; k < 24; k++)
                for (float dist = 0.0f; dist <= 30.0f; dist += 0.25f) {
                    // Steps of 15 degrees place the other car all around this one, while its
                    // heading turns at a different rate to vary the box angles.
                    float a = 0.2618f * (float)k, heading = 0.3f * (float)k;
                    float p[3] = {1.0f, -2.0f, 0}, v[2] = {0, 0};
                    ai_car o = other_at(p[0] + dist * std::cos(a), p[1] + dist * std::sin(a), heading);
                    // The 0.5 entry is below the accepted size, so the contact test uses 2.2; a
                    // quick test working with 0.5 could skip a pair that touches.
                    o.half_length = ohl;
                    if (!phys_car_far_apart(p, &b, &o)) {
                        near++;
                        continue;
                    }
                    far++;
                    ai_car o0 = o;
                    EXPECT_EQ(phys_car_contacts(p, v, 0, 0.5f, &b, 1.4f, &o, 1), 0.0f) << dist << " " << k;
                    EXPECT_EQ(std::memcmp(&o, &o0, sizeof o), 0);
                }
    // Both counts must be non-zero, or the loop could pass without having tried one of the two
    // answers.
    EXPECT_GT(far, 0);
    EXPECT_GT(near, 0);
    float p[3] = {0, 0, 0};
    ai_car touching = other_at(3.8f, 2.3f, 0.7853982f);  // the diagonal touch above
    EXPECT_EQ(phys_car_far_apart(p, &car44, &touching), 0);
    // Null input answers "not far apart", which does not rule out a contact.
    EXPECT_EQ(phys_car_far_apart(nullptr, &car44, &touching), 0);
    EXPECT_EQ(phys_car_far_apart(p, &car44, nullptr), 0);
}

}  // namespace
