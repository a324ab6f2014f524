// Tyre-mark pool, trails, sampling, the car-table tyre widths and the view build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fx_tire_marks.h"
#include "physics/tire_marks.h"

namespace {

// Holds the pool on the heap and runs tm_init in the constructor body, after the member
// initialiser has allocated it. The allocation passes no initialiser, so tests rely on tm_init for
// the starting state.
struct pool_holder {
    std::unique_ptr<tm_pool> p{new tm_pool};
    // The default of 128 is also the ceiling tm_init clamps to, so a plain pool_holder has the
    // largest budget.
    explicit pool_holder(int budget = 128) { tm_init(p.get(), budget); }
    tm_pool* operator->() { return p.get(); }
    tm_pool* get() { return p.get(); }
};

// Builds a finished sample by hand, so trail tests do not depend on tm_sample or a ground
// callback. The half vector points along +y, which suits travel along +x.
tm_mark_sample sample_at(float x, float y, float z = 0, int surface = 1) {
    tm_mark_sample s = {};
    s.pos[0] = x;
    s.pos[1] = y;
    s.pos[2] = z;
    s.half_vec[1] = 0.1f;
    s.half = 0.1f;
    s.alignment = 1;
    s.opacity = 1;
    s.surface = surface;
    // Packed half widths count in 1/64 m: 0.1 * 64 = 6.4, stored as 6. The view test expects the
    // quad's corners at 6 / 64 m from the centre line.
    s.packed_half[1] = 6;
    s.packed_opacity = 200;
    return s;
}

// Lays one sample with the reference point on the sample itself, so the distance check cannot drop
// it. The result is the number of events written to ev, and 7 becomes the strip's owner tag.
int add(tm_pool* pool, tm_strip** slot, float x, float y, int surface = 1, int key = 0, int32_t* ev = nullptr) {
    tm_mark_sample s = sample_at(x, y, 0, surface);
    float ref[3] = {x, y, 0};
    return tm_trail_add(pool, slot, ref, &s, key, 7, ev);
}

// Counts strips that are in use, including ended ones, which have active at 0 but still stay on
// the ground.
int strips_in_use(tm_pool* pool) {
    int n = 0;
    for (const tm_strip& s : pool->strips) n += s.in_use != 0;
    return n;
}

// Ground doubles: a flat plane, a plane tilted across x, nothing, and only
// the positive-y half.
int flat_ground(void* user, int32_t, float, float, float, float* z) {
    *z = user ? *(float*)user : 0.0f;
    // A result of 1 means a height was stored in z. The optional user pointer supplies that
    // height, and null gives a plane at 0.
    return 1;
}
int tilted_ground(void*, int32_t, float, float y, float, float* z) {
    *z = 0.5f * y;
    return 1;
}
int no_ground(void*, int32_t, float, float, float, float*) { return 0; }
int left_only_ground(void*, int32_t, float, float y, float, float* z) {
    // Returns without writing z, so the caller has to go by the result and not read the height.
    if (y < 0) return 0;
    *z = 0.3f;
    return 1;
}

// Defaults describe a wheel that lays a mark: in contact, loaded, slipping and neither locked nor
// suppressed. Tests then change one condition at a time. A slip of 3 gives an opacity of 1/3.
tm_wheel_input wheel(float vx, float vy, int surface = 1) {
    tm_wheel_input w = {};
    w.contact = 1;
    w.load = 4;
    w.slip = 3;
    w.vel[0] = vx;
    w.vel[1] = vy;
    w.axle[1] = 1;  // rolling along +x
    w.surface_id = surface;
    w.tyre_width = 0.25f;
    return w;
}

// The budget is held between 1 and 128, so zero and negative requests still leave room for one
// strip. The rows reuse one pool, which also runs tm_init again on a pool already set up.
TEST(TireMarks, InitClampsTheBudget) {
    pool_holder p;
    struct {
        int in, want;
    } rows[] = {{0, 1}, {-5, 1}, {1, 1}, {64, 64}, {128, 128}, {500, 128}};
    for (auto r : rows) {
        EXPECT_EQ(tm_init(p.get(), r.in), 1);
        EXPECT_EQ(p->budget, r.want);
    }
}

// Cells are 64 m wide and round downwards, so -0.001 falls in cell -1 and not in 0. Huge values
// saturate at 9e18 in fixed point before the shift by 22, and the low 32 bits are kept; NaN and
// infinities give key 0.
TEST(TireMarks, CellKeys) {
    struct {
        float v;
        int32_t want;
    } rows[] = {{0, 0},        {63.99f, 0},       {64, 1},          {130, 2},
                {-0.001f, -1}, {-64, -1},         {-64.01f, -2},    {1e30f, (int32_t)0x99B1438Au},
                {NAN, 0},      {INFINITY, 0},     {-INFINITY, 0},   {-1e30f, (int32_t)(uint32_t)(uint64_t)((int64_t)-9e18 >> 22)}};
    for (auto r : rows) EXPECT_EQ(tm_cell_key(r.v), r.want) << r.v;
}

// On a straight line a new piece moves the last point instead of adding one, until the segment
// would pass 3 m. A first sample reports two events, the new strip and its first point.
TEST(TireMarks, StraightRunMergesShortPiecesUpToThreeMetres) {
    pool_holder p;
    tm_strip* slot = nullptr;
    int32_t ev[4];
    EXPECT_EQ(add(p.get(), &slot, 0, 0, 1, 0, ev), 2);
    EXPECT_EQ(ev[0], TM_EV_NEW);
    EXPECT_EQ(ev[1], TM_EV_COMMIT);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(add(p.get(), &slot, 0.1f, 0, 1, 0, ev), 1);
    EXPECT_EQ(ev[0], TM_EV_COMMIT);
    int replaced = 0;
    float x = 0.1f;
    // Steps of 0.1 m stretch the segment from 0.1 to about 3.0 m, which is 29 replacements; the
    // range of 28 to 30 below allows for float rounding. The limit of 100 stops the loop if
    // merging never ends.
    while (slot->count == 2 && replaced < 100) {
        x += 0.1f;
        add(p.get(), &slot, x, 0, 1, 0, ev);
        if (ev[0] == TM_EV_REPLACE) replaced++;
    }
    EXPECT_EQ(slot->count, 3);
    EXPECT_GE(replaced, 28);
    EXPECT_LE(replaced, 30);
    // The merged segment is about 3 m long, and the new one starts there.
    EXPECT_NEAR(slot->points[1].x, 3.0f, 0.11f);
    // The length starts again with the newly stored segment; it does not carry on from the merged
    // 3 m.
    EXPECT_NEAR(slot->last_len, 0.1f, 1e-3f);
}

TEST(TireMarks, GentleCurveMergesOnlyBelowAQuarterMetre) {
    pool_holder p;
    tm_strip* slot = nullptr;
    add(p.get(), &slot, 0, 0);
    add(p.get(), &slot, 0.1f, 0);
    // Each new piece turns by 0.1 rad: 1 - cos = 0.005, above 0.002.
    float hx = 0.1f, hy = 0, a = 0;
    int merged = 0;
    // By the quarter-metre rule, pieces 0, 2 and 4 merge to 0.2 m, while pieces 1, 3 and 5 would
    // reach 0.3 m and are stored. That makes three merges and three new points on top of the first
    // two.
    for (int i = 0; i < 6; i++) {
        a += 0.1f;
        hx += 0.1f * cosf(a);
        hy += 0.1f * sinf(a);
        int32_t ev[4];
        add(p.get(), &slot, hx, hy, 1, 0, ev);
        if (ev[0] == TM_EV_REPLACE) merged++;
    }
    // 0.1 + 0.1 = 0.2 merges; the next would reach 0.3 and is stored.
    EXPECT_EQ(merged, 3);  // 0.2, then fresh 0.1 + 0.1 twice more
    EXPECT_GE(slot->count, 4);
}

// A turn that is too sharp ends the trail and uses up the sample: one END event, a null slot and
// no added point.
TEST(TireMarks, SharpTurnEndsTheStripWithoutLayingTheSample) {
    pool_holder p;
    tm_strip* slot = nullptr;
    add(p.get(), &slot, 0, 0);
    add(p.get(), &slot, 1, 0);
    add(p.get(), &slot, 2, 0.2f);  // stored: a gentle bend
    // Keeps the strip's address, because the sharp turn below clears the slot while the strip
    // itself lives on.
    tm_strip* st = slot;
    ASSERT_EQ(st->count, 3);
    int32_t ev[4];
    EXPECT_EQ(add(p.get(), &slot, 2.5f, 1.5f, 1, 0, ev), 1);  // about 60 degrees
    EXPECT_EQ(ev[0], TM_EV_END);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(st->active, 0);
    EXPECT_EQ(st->in_use, 1);  // ended strips stay visible
    EXPECT_EQ(st->count, 3);
    // The next sample starts a fresh strip.
    EXPECT_EQ(add(p.get(), &slot, 2.6f, 2.0f, 1, 0, ev), 2);
    // The fresh strip reports two events, not three, because it takes no seed point from the ended
    // one. It also has to be another strip, since the ended one is still visible.
    EXPECT_NE(slot, st);
}

// Eight points fill a strip. The trail then goes on in a new strip whose first point repeats the
// old strip's last one, so the drawn mark has no gap.
TEST(TireMarks, FullStripContinuesFromItsLastPoint) {
    pool_holder p;
    tm_strip* slot = nullptr;
    // A zig-zag small enough to pass the turn test but never merge.
    for (int i = 0; i < 8; i++) add(p.get(), &slot, 4.0f * (float)i, (i % 2) ? 0.5f : 0.0f);
    // Each step is 4 m long and turns by about 14 degrees, so every sample is stored and eight
    // samples give eight points.
    tm_strip* old = slot;
    ASSERT_EQ(old->count, 8);
    int32_t ev[4];
    // Four events come back in order: the old strip is full, a continued strip is opened, the
    // repeated point is stored, and then the new sample is stored.
    EXPECT_EQ(add(p.get(), &slot, 32, 0, 1, 0, ev), 4);
    EXPECT_EQ(ev[0], TM_EV_FULL);
    EXPECT_EQ(ev[1], TM_EV_NEW_CONTINUED);
    EXPECT_EQ(ev[2], TM_EV_COMMIT);
    EXPECT_EQ(ev[3], TM_EV_COMMIT);
    ASSERT_NE(slot, old);
    EXPECT_EQ(old->active, 0);
    EXPECT_EQ(slot->count, 2);
    EXPECT_EQ(slot->points[0].x, old->points[7].x);
    EXPECT_EQ(slot->points[0].y, old->points[7].y);
    EXPECT_EQ(slot->points[1].x, 32.0f);
    EXPECT_GT(slot->serial, old->serial);
}

// A change of surface or owner key ends the current strip and seeds the next from its last point.
// Three events result: the seeded strip and its two points.
TEST(TireMarks, SurfaceOrOwnerChangeStartsASeededStrip) {
    pool_holder p;
    tm_strip* slot = nullptr;
    add(p.get(), &slot, 0, 0, 1);
    add(p.get(), &slot, 1, 0, 1);
    tm_strip* road = slot;
    int32_t ev[4];
    EXPECT_EQ(add(p.get(), &slot, 2, 0, 15, 0, ev), 3);  // onto grass
    EXPECT_EQ(ev[0], TM_EV_NEW_SEEDED);
    EXPECT_EQ(road->active, 0);
    EXPECT_EQ(slot->surface, 15);
    EXPECT_EQ(slot->count, 2);
    // The seed is the last road point at x = 1, so the grass strip covers the stretch from 1 to 2.
    EXPECT_EQ(slot->points[0].x, 1.0f);
    tm_strip* grass = slot;
    EXPECT_EQ(add(p.get(), &slot, 3, 0, 15, 9, ev), 3);  // another owner key
    EXPECT_NE(slot, grass);
    EXPECT_EQ(slot->owner_key, 9);
    EXPECT_EQ(slot->owner_tag, 7);
}

// A sample 10 m from the reference point is refused before any strip is taken, and the event tells
// the caller why.
TEST(TireMarks, FarSampleIsDropped) {
    pool_holder p;
    tm_strip* slot = nullptr;
    tm_mark_sample s = sample_at(10, 0);
    float ref[3] = {0, 0, 0};
    int32_t ev[4] = {-1, -1, -1, -1};
    EXPECT_EQ(tm_trail_add(p.get(), &slot, ref, &s, 0, 0, ev), 1);
    EXPECT_EQ(ev[0], TM_EV_FAR);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(strips_in_use(p.get()), 0);
    // Ordered comparisons with NaN are false, so the distance check must be written in a form that
    // refuses a NaN distance as well.
    s.pos[0] = NAN;
    EXPECT_EQ(tm_trail_add(p.get(), &slot, ref, &s, 0, 0, ev), 1);
    EXPECT_EQ(strips_in_use(p.get()), 0);
}

// With a budget of four, the fifth trail takes over the oldest strip. The pool itself sets the
// former holder's slot to null, so that owner cannot go on writing into a strip that now belongs
// to another.
TEST(TireMarks, BudgetRecyclesTheOldestStripAndClearsItsOwner) {
    pool_holder p(4);
    tm_owner owners[5] = {};
    for (int i = 0; i < 5; i++) add(p.get(), &owners[i].slot[0], 100.0f * (float)i, 0);
    EXPECT_EQ(strips_in_use(p.get()), 4);
    EXPECT_EQ(owners[0].slot[0], nullptr);
    for (int i = 1; i < 5; i++) ASSERT_NE(owners[i].slot[0], nullptr);
    EXPECT_EQ(owners[4].slot[0]->points[0].x, 400.0f);
    // Destroying a vehicle lets go of its trails but leaves the marks, so four strips remain in
    // use. Ending a slot that is already null does nothing and returns null.
    tm_vehicle_destroy(&owners[4]);
    EXPECT_EQ(owners[4].slot[0], nullptr);
    EXPECT_EQ(strips_in_use(p.get()), 4);
    EXPECT_EQ(tm_trail_end(&owners[4].slot[0]), nullptr);
}

// Serials only order the strips; a counter at the top of its range renumbers
// the strips in use in their order, so recycling and the view keep working.
TEST(TireMarks, SerialCounterAtTheTopOfItsRangeKeepsTheOrder) {
    pool_holder p(4);
    tm_owner owners[5] = {};
    // Starts just below the top of the range, so the counter runs out while the four strips are
    // being laid.
    p->serial = INT32_MAX - 1;
    for (int i = 0; i < 4; i++) {
        add(p.get(), &owners[i].slot[0], 10.0f * (float)i, 0);
        // A second point gives each strip one segment, which the view build at the end of the test
        // needs to produce a quad.
        add(p.get(), &owners[i].slot[0], 10.0f * (float)i + 1.0f, 0);
    }
    for (int i = 1; i < 4; i++) EXPECT_LT(owners[i - 1].slot[0]->serial, owners[i].slot[0]->serial) << i;
    // The counter holds the last serial given out, so four strips numbered from 1 leave it at 4.
    EXPECT_EQ(p->serial, 4);
    add(p.get(), &owners[4].slot[0], 40.0f, 0);  // over budget: the oldest goes
    EXPECT_EQ(owners[0].slot[0], nullptr);
    for (int i = 1; i < 5; i++) EXPECT_NE(owners[i].slot[0], nullptr) << i;

    // The view renumbers what it sees from the top of the range as well.
    p->serial = INT32_MAX - 1;
    tm_view view = {};
    view.cam[0] = 20.0f;
    view.cam[1] = -6.0f;
    view.dir[1] = 1.0f;
    view.k = 1000.0;
    view.batch_mask = 2;
    std::vector<tm_vertex> out(TM_MAX_VERTICES);
    int32_t first[4], count[4];
    // Strips 1 to 3 have two points and give one quad of four vertices each. Strip 0 was recycled
    // and strip 4 has a single point, hence 12 vertices.
    EXPECT_EQ(tm_view_build(p.get(), &view, out.data(), first, count), 3 * 4);
    for (int i = 2; i < 4; i++) EXPECT_LT(owners[i - 1].slot[0]->serial, owners[i].slot[0]->serial) << i;
    EXPECT_LT(owners[3].slot[0]->serial, owners[4].slot[0]->serial);
    // Renumbering the four strips uses 1 to 4 and the view's fresh serials can take 5 to 8, so 8
    // is the upper bound.
    EXPECT_LE(p->serial, 8);
}

// Strips are grouped in 40 cells, each stamped with a frame number. Taking over a cell also
// removes the strips in it, which is why an unrelated owner loses its slot here.
TEST(TireMarks, CellsAreRecycledByStamp) {
    pool_holder p;
    tm_owner o[41] = {};
    for (int i = 0; i < 41; i++) {
        // Cell 3 gets frame 0 although it is neither the first nor the last one made, so the test
        // tells recycling by stamp from recycling by age of creation.
        tm_set_frame(p.get(), i == 3 ? 0 : 100 + i);
        add(p.get(), &o[i].slot[0], 64.0f * (float)i + 1.0f, 1);
    }
    // 40 cells; the 41st cell key takes over the one with the lowest stamp
    // (cell 0, frame 100; cell 3 has frame 0 and goes first).
    EXPECT_EQ(o[3].slot[0], nullptr);
    ASSERT_NE(o[40].slot[0], nullptr);
    EXPECT_EQ(o[40].slot[0]->cell, 3);
    EXPECT_EQ(p->cells[3].key_x, 40);
    // A sample in a known cell reuses it.
    tm_strip* s = nullptr;
    // x = 350 and y = 30 give keys 5 and 0, the same as the sixth trail's first point, so no new
    // cell is needed.
    add(p.get(), &s, 64.0f * 5 + 30.0f, 30);
    EXPECT_EQ(s->cell, 5);
}

TEST(TireMarks, SamplingAgainstTheGround) {
    float h = 0.2f;
    // The third field is a lift above the ground: 0.2 + 0.01 gives the expected height of 0.21.
    tm_ground_call flat = {flat_ground, &h, 0.01f};
    tm_mark_sample s;
    tm_wheel_input w = wheel(10, 0);
    ASSERT_EQ(tm_sample(&w, 0, &flat, &s), 1);
    EXPECT_FLOAT_EQ(s.pos[2], 0.21f);
    EXPECT_FLOAT_EQ(s.alignment, 1.0f);
    EXPECT_FLOAT_EQ(s.half, 0.125f);
    EXPECT_FLOAT_EQ(s.half_vec[1], 0.125f);  // to the left of the travel
    EXPECT_FLOAT_EQ(s.opacity, 1.0f / 3.0f);
    EXPECT_EQ(s.packed_half[1], 8);
    // The opacity of 1/3 is packed on a scale of 255, giving 85. The half width of 0.125 m is
    // packed as 0.125 * 64 = 8.
    EXPECT_EQ(s.packed_opacity, 85);

    // Locking raises the opacity from 1/3 to 1. Grass multiplies the half width by 1.4, 0.125 to
    // 0.175. Travel at 45 degrees to the rolling direction scales width and opacity by 0.7071, and
    // a full sideways slide stops at half the width and an opacity of 0.3.
    struct row {
        const char* what;
        float vx, vy;
        int surface, locked;
        float half, opacity;
    } rows[] = {
        {"locked", 10, 0, 1, 1, 0.125f, 1.0f},
        {"sideways slide", 0, 10, 1, 1, 0.0625f, 0.3f},  // alignment 0, half at its floor
        {"grass is wider", 10, 0, 15, 1, 0.175f, 1.0f},
        {"puddles lay nothing visible", 10, 0, 13, 1, 0.125f, 0.0f},
        {"diagonal", 10, 10, 1, 1, 0.125f * 0.70710677f, 0.70710677f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tm_wheel_input in = wheel(r.vx, r.vy, r.surface);
        in.locked = r.locked;
        ASSERT_EQ(tm_sample(&in, 0, &flat, &s), 1);
        EXPECT_NEAR(s.half, r.half, 1e-6f);
        EXPECT_NEAR(s.opacity, r.opacity, 1e-6f);
    }

    // A slope across the track tilts the half-width vector, length unchanged.
    tm_ground_call tilt = {tilted_ground, nullptr, 0};
    ASSERT_EQ(tm_sample(&w, 0, &tilt, &s), 1);
    EXPECT_NEAR(s.pos[2], 0.0f, 1e-6f);
    // The ground rises towards +y and the half vector points that way, so its z part is positive.
    // The length check shows that the vector is turned, not stretched.
    EXPECT_GT(s.half_vec[2], 0.0f);
    EXPECT_NEAR(sqrtf(s.half_vec[0] * s.half_vec[0] + s.half_vec[1] * s.half_vec[1] + s.half_vec[2] * s.half_vec[2]),
                0.125f, 1e-6f);
    // A missing edge takes the other's height; no ground at all, no point.
    tm_ground_call half = {left_only_ground, nullptr, 0};
    ASSERT_EQ(tm_sample(&w, 0, &half, &s), 1);
    EXPECT_FLOAT_EQ(s.pos[2], 0.3f);
    tm_ground_call none = {no_ground, nullptr, 0};
    EXPECT_EQ(tm_sample(&w, 0, &none, &s), 0);
    tm_wheel_input still = wheel(0, 0);
    // A wheel at rest has no direction of travel from which to derive the half vector, so no
    // sample is made.
    EXPECT_EQ(tm_sample(&still, 0, &flat, &s), 0);
}

// A wheel lays when it touches the ground, is not suppressed, moves fast enough and either slips
// under load or is locked. A locked wheel needs neither load nor slip, but 1 m/s is too slow even
// for it.
TEST(TireMarks, WhichWheelsLayMarks) {
    struct row {
        const char* what;
        int contact, suppress, locked;
        float load, slip, vx;
        int lays;
    } rows[] = {
        {"slipping", 1, 0, 0, 4, 3, 5, 1},     {"gentle", 1, 0, 0, 4, 2, 5, 0},
        {"locked", 1, 0, 1, 0, 0, 5, 1},       {"airborne", 0, 0, 1, 4, 3, 5, 0},
        {"suppressed", 1, 1, 1, 4, 3, 5, 0},   {"crawling", 1, 0, 1, 4, 3, 1.0f, 0},
    };
    for (const row& r : rows) {
        tm_wheel_input w = wheel(r.vx, 0);
        w.contact = r.contact;
        w.suppress = r.suppress;
        w.locked = r.locked;
        w.load = r.load;
        w.slip = r.slip;
        EXPECT_EQ(tm_lays(&w), r.lays) << r.what;
    }
    // The first two arguments must both be set. The third closes the gate at 4400 and 4499 and
    // opens it again at 4500, so the upper limit is exclusive.
    EXPECT_EQ(tm_vehicle_gate(1, 1, 1200), 1);
    EXPECT_EQ(tm_vehicle_gate(1, 1, 4400), 0);
    EXPECT_EQ(tm_vehicle_gate(1, 1, 4499), 0);
    EXPECT_EQ(tm_vehicle_gate(1, 1, 4500), 1);
    EXPECT_EQ(tm_vehicle_gate(0, 1, 1), 0);
    EXPECT_EQ(tm_vehicle_gate(1, 0, 1), 0);
    EXPECT_FLOAT_EQ(tm_surface_width_factor(8), 1.4f);
    EXPECT_FLOAT_EQ(tm_surface_width_factor(9), 1.4f);
    EXPECT_FLOAT_EQ(tm_surface_width_factor(1), 1.0f);
    EXPECT_STREQ(tm_event_name(TM_EV_NEW_CONTINUED), "new-continued");
    EXPECT_STREQ(tm_event_name(TM_EV_FULL), "full");
}

TEST(TireMarks, VehicleUpdateLaysAndEndsTrailsPerWheel) {
    pool_holder p;
    tm_owner owner = {};
    owner.tag = 3;
    tm_ground_call flat = {flat_ground, nullptr, 0};
    tm_wheel_input in[4];
    for (int i = 0; i < 4; i++) {
        in[i] = wheel(10, 0);
        in[i].pos[1] = (float)i;
    }
    // Wheel 2 is off the ground throughout, so its slot must stay null while the other three
    // wheels lay.
    in[2].contact = 0;
    float ref[3] = {0, 1.5f, 0};
    for (int t = 0; t < 3; t++) {
        for (int i = 0; i < 4; i++) in[i].pos[0] = 0.5f * (float)t;
        tm_vehicle_update(p.get(), &owner, in, ref, 0, &flat);
    }
    EXPECT_NE(owner.slot[0], nullptr);
    EXPECT_EQ(owner.slot[2], nullptr);
    EXPECT_EQ(owner.slot[1]->owner_tag, 3);
    // Samples at x = 0, 0.5 and 1.0 lie on a straight line, so the third replaces the second and
    // two points remain.
    EXPECT_EQ(owner.slot[1]->count, 2);
    tm_strip* kept = owner.slot[3];
    // No ground: the trail is left as it was.
    tm_ground_call none = {no_ground, nullptr, 0};
    tm_vehicle_update(p.get(), &owner, in, ref, 0, &none);
    EXPECT_EQ(owner.slot[3], kept);
    // Stops laying: the trail ends, the strip stays.
    in[3].locked = 0;
    // Without slip the unlocked wheel no longer qualifies. This differs from missing ground above:
    // not laying ends the trail, while a failed ground query keeps it open.
    in[3].slip = 0;
    tm_vehicle_update(p.get(), &owner, in, ref, 0, &flat);
    EXPECT_EQ(owner.slot[3], nullptr);
    EXPECT_EQ(kept->in_use, 1);
    // Wheels 0, 1 and 3 each left a strip, and the ended one still counts.
    EXPECT_EQ(strips_in_use(p.get()), 3);
}

// ---- tyre widths -----------------------------------------------------------------

TEST(TireMarks, CarReadFindsTyreWidths) {
    fx_tm_car cars[] = {{"HUMMER", {0.3f, 0.3f, 0.32f, 0.32f}, nullptr},
                        {"SPRITE", {0.2f, 0.21f, 0.22f, 0.23f}, nullptr}};
    fx_bytes b = fx_tm_car_bundle(cars, 2);
    float w[4] = {};
    ASSERT_EQ(tm_car_read(b.data(), (int64_t)b.size(), "SPRITE", w), 1);
    EXPECT_EQ(w[0], 0.2f);
    EXPECT_EQ(w[3], 0.23f);
    EXPECT_EQ(tm_car_read(b.data(), (int64_t)b.size(), "HUMMER", w), 1);
    EXPECT_EQ(w[2], 0.32f);

    struct row {
        const char* what;
        fx_bytes bytes;
        const char* car;
    };
    fx_tm_car dup[] = {cars[0], cars[0]};
    fx_tm_car badpath[] = {cars[1], {"HUMMER", {0.3f, 0.3f, 0.3f, 0.3f}, "CARS\\OTHER\\GEOMETRY.BIN"}};
    // The path agrees with the empty name, so the name itself is what gets this record refused.
    fx_tm_car empty[] = {cars[1], {"", {0.3f, 0.3f, 0.3f, 0.3f}, "CARS\\\\GEOMETRY.BIN"}};
    fx_tm_car longname[] = {cars[1], {"ABCDEFGHIJKLMN", {0.3f, 0.3f, 0.3f, 0.3f}, nullptr}};
    fx_tm_car zero[] = {{"HUMMER", {0.3f, 0.0f, 0.3f, 0.3f}, nullptr}};
    fx_tm_car nan[] = {{"HUMMER", {0.3f, 0.3f, NAN, 0.3f}, nullptr}};
    fx_bytes two_tables = fx_tm_car_bundle(cars, 2);
    fx_bytes extra = fx_tm_car_bundle(cars, 1);
    two_tables.insert(two_tables.end(), extra.begin(), extra.end());
    fx_bytes truncated(b.begin(), b.end() - 100);
    fx_bytes no_filler = b;
    no_filler[16] = 0;  // the table's leading filler (after two chunk headers)
    fx_bytes ragged = fx_tm_car_bundle(cars, 2);
    ragged.push_back(0);  // one byte past the records, outside every chunk
    std::vector<row> rows = {
        {"missing car", b, "NOPE"},
        {"duplicate name", fx_tm_car_bundle(dup, 2), "HUMMER"},
        {"wrong path", fx_tm_car_bundle(badpath, 2), "SPRITE"},
        {"empty name", fx_tm_car_bundle(empty, 2), "SPRITE"},
        {"14-character name", fx_tm_car_bundle(longname, 2), "SPRITE"},
        {"zero width", fx_tm_car_bundle(zero, 1), "HUMMER"},
        {"nan width", fx_tm_car_bundle(nan, 1), "HUMMER"},
        {"two tables", two_tables, "SPRITE"},
        {"truncated", truncated, "SPRITE"},
        {"no table", fx_bytes(64, 0), "SPRITE"},
        {"table without filler", no_filler, "SPRITE"},
        {"trailing byte breaks the walk", ragged, "SPRITE"},
    };
    for (const row& r : rows) {
        // The marker value shows that a refused read leaves the caller's widths alone, so defaults
        // set beforehand survive.
        float keep[4] = {9, 9, 9, 9};
        EXPECT_EQ(tm_car_read(r.bytes.data(), (int64_t)r.bytes.size(), r.car, keep), 0) << r.what;
        EXPECT_EQ(keep[0], 9.0f) << r.what;
    }
    // Missing data, a missing name and a negative size are all refused with 0.
    EXPECT_EQ(tm_car_read(nullptr, 100, "HUMMER", w), 0);
    EXPECT_EQ(tm_car_read(b.data(), (int64_t)b.size(), nullptr, w), 0);
    EXPECT_EQ(tm_car_read(b.data(), -5, "HUMMER", w), 0);
}

// ---- view build -----------------------------------------------------------------

tm_view view_at(float x, float y, float z, float dx = 1, float dy = 0, float dz = 0) {
    tm_view v = {};
    v.cam[0] = x;
    v.cam[1] = y;
    v.cam[2] = z;
    v.dir[0] = dx;
    v.dir[1] = dy;
    v.dir[2] = dz;
    // 256 is the view scale for a 90 degree angle, and the mask 0xE selects batches 1 to 3, the
    // ones that hold drawable surfaces.
    v.k = 256.0;
    v.batch_mask = 0xE;
    return v;
}

// The vertex buffer has the full TM_MAX_VERTICES, because tm_view_build is given no capacity. The
// first and count arrays have no values until that call fills them.
struct build_out {
    std::vector<tm_vertex> v = std::vector<tm_vertex>(TM_MAX_VERTICES);
    int32_t first[4], count[4];
    int total = 0;
};

build_out build(tm_pool* pool, const tm_view& view) {
    build_out o;
    o.total = tm_view_build(pool, &view, o.v.data(), o.first, o.count);
    return o;
}

// Lays points 4 m apart in a zig-zag, so none merge: n points give n - 1 quads, up to the eight
// points a strip holds.
tm_strip* lay_strip(tm_pool* pool, tm_strip** slot, float x0, int points, int surface) {
    for (int i = 0; i < points; i++) add(pool, slot, x0 + 4.0f * (float)i, (i % 2) ? 0.5f : 0.0f, surface);
    return *slot;
}

TEST(TireMarks, ViewBuildCountsAndBatches) {
    pool_holder p;
    build_out empty = build(p.get(), view_at(0, 0, 2));
    EXPECT_EQ(empty.total, 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(empty.first[i], 0);
        EXPECT_EQ(empty.count[i], 0);
    }

    tm_strip *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
    lay_strip(p.get(), &a, 10, 8, 1);   // road: 7 quads
    lay_strip(p.get(), &b, 10, 3, 15);  // grass: 2 quads
    lay_strip(p.get(), &c, 10, 1, 1);   // one point: nothing
    lay_strip(p.get(), &d, 10, 4, 0);   // surface 0: never drawn
    lay_strip(p.get(), &e, 10, 4, 14);  // deep water: never drawn
    lay_strip(p.get(), &f, 10, 2, 9);   // gravel: 1 quad
    build_out o = build(p.get(), view_at(0, 0, 2));
    // Batches follow each other by number and not by the order of laying: road 28 vertices, gravel
    // 4, grass 8. Gravel therefore starts at 28 although the grass strip is older.
    EXPECT_EQ(o.total, 28 + 8 + 4);
    EXPECT_EQ(o.first[0], 0);
    EXPECT_EQ(o.count[0], 0);
    EXPECT_EQ(o.first[1], 0);
    EXPECT_EQ(o.count[1], 28);
    EXPECT_EQ(o.first[2], 28);
    EXPECT_EQ(o.count[2], 4);
    EXPECT_EQ(o.first[3], 32);
    EXPECT_EQ(o.count[3], 8);

    // The quad of one segment: corners, texture coordinates, lift and alpha.
    const tm_point& P = a->points[0];
    const tm_point& Q = a->points[1];
    EXPECT_FLOAT_EQ(o.v[0].x, P.x);
    EXPECT_FLOAT_EQ(o.v[0].y, P.y + 6.0f / 64.0f);
    EXPECT_FLOAT_EQ(o.v[0].z, P.z + 0.05f);
    EXPECT_FLOAT_EQ(o.v[1].x, Q.x);
    EXPECT_FLOAT_EQ(o.v[2].y, Q.y - 6.0f / 64.0f);
    EXPECT_FLOAT_EQ(o.v[3].y, P.y - 6.0f / 64.0f);
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(o.v[k].u, uv[k][0]);
        EXPECT_EQ(o.v[k].v, uv[k][1]);
        EXPECT_EQ(o.v[k].r, 128);
        EXPECT_EQ(o.v[k].g, 128);
        EXPECT_EQ(o.v[k].b, 128);
        EXPECT_EQ(o.v[k].a, 100);  // 200 / 2 with no fade
    }

    // Only the batches in the mask are written, but every visible strip is
    // renumbered, oldest first.
    tm_view only_grass = view_at(0, 0, 2);
    only_grass.batch_mask = 1u << 3;
    build_out g = build(p.get(), only_grass);
    EXPECT_EQ(g.total, 8);
    EXPECT_EQ(g.first[3], 0);
    EXPECT_EQ(g.count[1], 0);
    int32_t before = p->serial;
    tm_view none = view_at(0, 0, 2);
    none.batch_mask = 0;
    EXPECT_EQ(build(p.get(), none).total, 0);
    // All six strips get a fresh serial, including the one-point strip and the two whose surfaces
    // are not drawn, even though an empty mask writes no vertices.
    EXPECT_EQ(p->serial, before + 6);
    EXPECT_EQ(a->serial, before + 1);
    EXPECT_EQ(f->serial, before + 6);
}

int reject_all(void*, const float*, float) { return 0; }
int reject_far_strips(void* user, const float* c, float r) {
    (*(int*)user)++;
    // Keeps spheres centred below x = 30. The two strips span 1 to 48, whose middle is 24.5, so
    // the cell passes; the middle of the 64 m square itself would be 32 and fail.
    return c[0] < 30.0f;
}

// Cells are tested first, then the strips in those that pass. Each strip has three points, so it
// adds 8 vertices and both together 16. The view from x = 30 keeps strip a, which lies wholly
// behind the camera, because its cell passed.
TEST(TireMarks, ViewBuildCullsCellsAndStrips) {
    pool_holder p;
    tm_strip *a = nullptr, *b = nullptr;
    lay_strip(p.get(), &a, 1, 3, 1);   // x 1..9
    lay_strip(p.get(), &b, 40, 3, 1);  // x 40..48, same 64 m cell
    ASSERT_EQ(a->cell, b->cell);

    // Looking away, the whole cell is behind the camera.
    EXPECT_EQ(build(p.get(), view_at(200, 0, 2, -1, 0, 0)).total, 16);
    EXPECT_EQ(build(p.get(), view_at(200, 0, 2, 1, 0, 0)).total, 0);
    // Just behind the camera but within its radius of the camera plane: kept.
    EXPECT_EQ(build(p.get(), view_at(30, 0, 2, 1, 0, 0)).total, 16);
    // A tiny view scale makes the far cell too small.
    tm_view small = view_at(500, 0, 2, -1, 0, 0);
    small.k = 1.0;
    EXPECT_EQ(build(p.get(), small).total, 0);
    // The frustum callback decides cells and strips.
    tm_view f = view_at(0, 0, 2);
    f.frustum = reject_all;
    EXPECT_EQ(build(p.get(), f).total, 0);
    int calls = 0;
    f.frustum = reject_far_strips;
    f.frustum_user = &calls;
    EXPECT_EQ(build(p.get(), f).total, 8);
    EXPECT_EQ(calls, 3);  // the cell, then each strip
    // Old cells seen again get the current frame as their stamp.
    tm_set_frame(p.get(), 1000);
    build(p.get(), view_at(0, 0, 2));
    EXPECT_EQ(p->cells[a->cell].stamp, 1000);
    tm_set_frame(p.get(), 1200);
    build(p.get(), view_at(0, 0, 2));
    // The stamp was 200 frames old and is left alone, while the much older one above was
    // refreshed. A stamp can therefore lag behind the last frame in which the cell was seen.
    EXPECT_EQ(p->cells[a->cell].stamp, 1000);
}

TEST(TireMarks, ViewMetricsAsBuilt) {
    // Strips closer than 2 m fade with k x distance; beyond, the measure is
    // 2 k whatever the distance.
    struct row {
        double k, d;
        int32_t e, fade;
    } rows[] = {{256, 0.01, 2, -1}, {256, 0.02, 5, 213}, {256, 0.03, 7, 128}, {256, 0.04, 10, 0},
                {256, 0.05, 12, 0}, {256, 1.9, 486, 0},  {256, 2.0, 512, 0},  {256, 5000, 512, 0},
                {2, 1.0, 2, -1},    {2, 3.0, 4, -1},     {3, 100, 6, 170}};
    // Results are truncated: 256 * 0.02 = 5.12 gives 5. The fades from 5 to 9 fit (10 - e) * 256 /
    // 6, so 5 gives 213 and 7 gives 128; 10 and more give no fade, and 4 and less give -1.
    for (const row& r : rows) {
        int32_t fade = 99;
        EXPECT_EQ(tm_view_metric(r.k, r.d, &fade), r.e) << r.k << " " << r.d;
        EXPECT_EQ(fade, r.fade) << r.k << " " << r.d;
    }
    // The results fit k * r / (d - r): 2560 / 20 = 128 and 2560 / 990 = 2 after truncation. Close
    // up the value is held at k, where 2560 / 5 would give 512.
    EXPECT_EQ(tm_cell_metric(256, 10, 15), 256);
    EXPECT_EQ(tm_cell_metric(256, 10, 30), 128);
    EXPECT_EQ(tm_cell_metric(256, 10, 1000), 2);
    EXPECT_EQ(tm_vertex_alpha(200, 0), 100);
    // The fade is taken off before halving: (255 - 128) / 2 = 63. A fade larger than the opacity,
    // 213 against 200, stops at 0 and does not wrap round.
    EXPECT_EQ(tm_vertex_alpha(200, 213), 0);
    EXPECT_EQ(tm_vertex_alpha(255, 128), 63);
    EXPECT_NEAR(tm_view_k(1.5707963267948966), 256.0, 1e-9);
    EXPECT_EQ(tm_view_k(0), 10.0);
}

TEST(TireMarks, SmallHelpers) {
    std::vector<uint8_t> fill(300, 0x11);
    EXPECT_EQ(tm_payload_base(fill.data(), 300), 0);
    std::vector<uint8_t> tail(300, 1);
    std::memset(tail.data() + 250, 0x11, 50);
    // Trailing 0x11 bytes count as filler. The data ends at 250 here and is rounded up to 256, a
    // block of nothing but filler gives 0, and data without filler keeps its full size.
    EXPECT_EQ(tm_payload_base(tail.data(), 300), 256);
    std::vector<uint8_t> plain(200, 2);
    EXPECT_EQ(tm_payload_base(plain.data(), 200), 200);
    std::vector<uint8_t> exact(256, 3);
    std::memset(exact.data() + 128, 0x11, 128);
    EXPECT_EQ(tm_payload_base(exact.data(), 256), 128);
    EXPECT_EQ(tm_payload_base(plain.data(), 0), 0);

    EXPECT_EQ(tm_texture_hash(1), 0x9076F58Fu);
    EXPECT_EQ(tm_texture_hash(2), 0x906F30FCu);
    EXPECT_EQ(tm_texture_hash(3), 0x9E904149u);
    EXPECT_EQ(tm_texture_hash(0), 0u);
    EXPECT_EQ(tm_texture_hash(4), 0u);
    struct {
        int s, batch;
    } tex[] = {{0, 0},  {1, 1},  {7, 1},  {8, 2},  {9, 2},  {10, 1}, {13, 1},
               {14, 0}, {15, 3}, {16, 1}, {19, 1}, {20, 0}, {28, 0}, {-1, 0}};
    // Batch 0 means the surface is not drawn, which covers 0, 14, 20 and beyond, and negative
    // numbers. Surface 13 has a batch, but its samples get an opacity of 0.
    for (auto t : tex) EXPECT_EQ(tm_surface_texture(t.s), t.batch) << t.s;

    float f[3] = {1, 0.5f, 2}, out[3];
    uint8_t bytes[3] = {255, 255, 32};
    tm_mark_source(f, bytes, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    // The results fit byte / 255 * 2 * f, held at 1: the first entry would reach 2 and is cut, the
    // second is exactly 1, and the third stays below the limit.
    EXPECT_FLOAT_EQ(out[2], 32.0f / 255.0f * 4.0f);
    EXPECT_FLOAT_EQ(tm_mark_opacity(0.5f, 255), 0.5f);
    float a[3] = {0, 0, 0}, b[3] = {1, 2, 4};
    tm_mark_blend(a, b, 0.25f, out);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    tm_pass_state s = tm_render_state();
    const int32_t head[9] = {128, 2, 1, 1, 0, 1, 0, 0, 0};
    const int32_t tailv[4] = {1, 1, 1, 3};
    // Compares raw memory, so the nine values must stay adjacent 32-bit integers in this order;
    // the same goes for the four in the tail.
    EXPECT_EQ(std::memcmp(s.head, head, sizeof head), 0);
    EXPECT_EQ(s.lift, 0.05f);
    EXPECT_EQ(std::memcmp(s.tail, tailv, sizeof tailv), 0);
}

}  // namespace
