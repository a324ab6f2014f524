// The staged drivetrain: car-table readers and stage enables, engine, clutch
// and gearbox, the tyre coupling, brakes, resistance and aerodynamics,
// steering and lateral grip, and the staged tick without wheel contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "fx_global.h"
#include "fx_staged.h"
#include "physics/drive_stage1.h"
#include "physics/drivetrain.h"

namespace {

// Keeps the raw bundle bytes next to the records decoded from them, so both last as long as the
// car value that a test holds.
struct staged_car : fx_staged_car {
    fx_bytes bundle;
};

// Builds a two-row bundle with the wanted row second, so the lookup by name has to get past a row
// for another car. A failed read marks the test as failed but still returns the car, and the
// caller then goes on with whatever the readers left in it.
staged_car read_car(const fx_bytes& row) {
    staged_car c;
    c.bundle = fx_staged_bundle({fx_staged_record("OTHER"), row});
    EXPECT_EQ(fx_staged_read(c.bundle.data(), (int32_t)c.bundle.size(), "STAGED", &c), FX_STAGED_ALL);
    return c;
}

// Gives each test its own zeroed state. Zero matters here: the enables read `initialised` to
// decide whether Stage 1 has run, so a state with leftover bytes could pass for a ready one.
std::unique_ptr<drive_state> new_state() {
    // Plain `new` gives the numeric members no value, so the memset below is what defines them.
    std::unique_ptr<drive_state> s(new drive_state);
    std::memset(s.get(), 0, sizeof *s);
    return s;
}

// A state with Stages 1 to 4 on, as the driver enables them.
std::unique_ptr<drive_state> staged_state(const staged_car& c, bool brakes = true, bool lateral = true) {
    auto s = new_state();
    // Has to come first, because the brake and lateral enables return -1 on a state that is not
    // initialised.
    EXPECT_EQ(stage1_drive_init(s.get(), &c.s1, &c.s2, 0.0f), 0);
    if (brakes) {
        EXPECT_EQ(stage3_drive_brakes(s.get(), &c.s3, 0, 0), 0);
    }
    if (lateral) {
        // The lateral stage takes the inverse of the yaw inertia. For the stock car that inertia
        // is 1.45 x (4.5^2 + 1.9^2) / 12, about 2.88, so the inverse is about 0.347.
        float inv = 1.0f / lat_inertia(c.s1.mass, c.s4.length, c.s4.width);
        EXPECT_EQ(stage4_drive_lateral(s.get(), &c.s4, inv, 0.0f), 0);
    }
    return s;
}

// One bit per wheel: 15 is binary 1111, all four wheels on the ground. The other ride fields stay
// zero.
ride_state grounded_ride() {
    ride_state r;
    std::memset(&r, 0, sizeof r);
    r.contact_mask = 15;
    return r;
}

// Stands in for the owner of the car's motion. Position, velocity and heading live outside the
// drive state, and each step gets pointers to them and updates them in place. Velocity is metres
// per tick, not per second.
struct host {
    float pos[3] = {0, 0, 0};
    float vel[2] = {0, 0};
    float heading = 0;
    float fwd = 0;
    // Passes null for the two optional pointers, so the ride state is the sole source of wheel
    // contact. The result is the size of the sideways speed per tick, as the airborne test works
    // out by hand.
    float step(drive_state* s, float throttle, float steer, int32_t handbrake, const ride_state* ride) {
        return stage1_drive_step(s, pos, vel, &heading, &fwd, throttle, steer, handbrake, nullptr, nullptr, ride);
    }
    // 60 ticks a second turn metres per tick into m/s: a velocity of 0.3 is 18 m/s.
    float speed() const { return std::hypot(vel[0], vel[1]) * 60.0f; }
};

}  // namespace

// ---- readers ------------------------------------------------------------------

TEST(DrivetrainRead, StockRowGivesEveryStage) {
    // The gear tables are indexed from reverse: 0 is reverse, 1 neutral, 2 first and 7 sixth.
    // Expected values repeat the readers' float and double steps, since a value such as 0.3f
    // widened to double is not 0.3.
    staged_car c = read_car(fx_staged_record("STAGED"));
    EXPECT_FLOAT_EQ(c.s1.mass, 1.45f);
    EXPECT_FLOAT_EQ(c.s1.radius[3], 0.37f);
    EXPECT_EQ(c.s1.gear_count, 6);
    EXPECT_FLOAT_EQ(c.s1.ratio[DRV_GEAR_REVERSE], -3.4f);
    EXPECT_FLOAT_EQ(c.s1.ratio[DRV_GEAR_FIRST], 3.2f);
    EXPECT_FLOAT_EQ(c.s1.curve_sum[0], 0.45f);
    EXPECT_EQ(c.s1.drive_class, 2);  // rear drive
    EXPECT_FLOAT_EQ(c.s1.launch_scale, 1.1f);
    EXPECT_FLOAT_EQ(c.s1.upshift[0], 0.0f);
    // The neutral slot holds a launch rpm: 30 % of the way from idle 800 to shift 6000 is 2360,
    // times the launch scale 1.1 gives 2596.
    EXPECT_FLOAT_EQ(c.s1.upshift[1], (float)(((6000.0 - 800.0) * (double)0.3f + 800.0) * (double)1.1f));
    for (int g = 2; g <= 6; g++) EXPECT_FLOAT_EQ(c.s1.upshift[g], 5900.0f) << g;
    // Top gear gets a threshold above the 7000 redline. As the rpm is clamped to redline, sixth
    // can never reach it.
    EXPECT_FLOAT_EQ(c.s1.upshift[7], 7500.0f);
    // The rpm the engine drops to after leaving first: 5900 x 2.1 / 3.2, about 3872. Sixth has no
    // gear above it, so its entry below is 0.
    EXPECT_FLOAT_EQ(c.s1.post_shift[2], (float)((double)2.1f / 3.2f * 5900.0));
    EXPECT_FLOAT_EQ(c.s1.post_shift[7], 0.0f);
    EXPECT_FLOAT_EQ(c.s2.limit_mph, 150.0f);
    EXPECT_FLOAT_EQ(c.s3.rear_share, 0.4f);
    EXPECT_FLOAT_EQ(c.s4.wheel[1][1], -0.8f);
    EXPECT_FLOAT_EQ(c.s4.steer_factor, 1.0f);
    EXPECT_FLOAT_EQ(c.s5.ref[0], 0.05f);
    EXPECT_FLOAT_EQ(c.s5.susp[1][CT_RATE], 32.0f);
    // Inertia of a solid box, with k the float nearest 1/12. Each axis uses the two dimensions
    // across it, so roll takes width and height (about 0.67), pitch height and length (about
    // 2.68), and yaw length and width (about 2.88).
    const double m = 1.45f, L = 4.5f, W = 1.9f, H = 1.4f, k = 0.0833333358f;
    EXPECT_FLOAT_EQ(c.body.inertia[0], (float)(m * (W * W + H * H) * k));
    EXPECT_FLOAT_EQ(c.body.inertia[1], (float)(m * (H * H + L * L) * k));
    EXPECT_FLOAT_EQ(c.body.inertia[2], (float)(m * (L * L + W * W) * k));
    // Lateral grip and the rigid body must turn about the same yaw inertia, or the car would
    // respond differently once the body stage is on.
    EXPECT_FLOAT_EQ(lat_inertia(1.45f, 4.5f, 1.9f), c.body.inertia[2]);
}

// Changes one field of a valid row per case, so a rejection can be traced to that field alone. The
// accepted cases pin the closed ends of ranges: a shift rpm equal to redline and a rear brake
// share of exactly 1 are still valid.
TEST(DrivetrainRead, InvalidRowsAreRejectedByTheirReader) {
    enum { S1, S2, S3, S4, S5, SB };
    struct row_case {
        const char* what;
        // Selects which of the six readers sees the row. A field can be checked by more than one:
        // the yaw factor at 624 is tried with both S5 and SB.
        int reader;
        // Byte offset in the row. Wheel blocks start at 288 and are 48 bytes apart, so 288 + 48 *
        // 2 + 16 is the radius of wheel 2. The gear ratios start at 736 with reverse, 4 bytes
        // each, so third is 744 + 8.
        int off;
        bool is_int;
        // A double can carry the integers, floats, NaN and infinity used by the table. `is_int`
        // decides how it is stored in the row.
        double value;
        bool accepted;
    };
    const double nan = NAN;
    const row_case cases[] = {
        {"gear count 0", S1, 728, true, 0, false},
        {"gear count 7", S1, 728, true, 7, false},
        {"neutral ratio 0.001", S1, 740, false, 0.001, false},
        {"positive reverse", S1, 736, false, 3.0, false},
        {"idle equal to shift", S1, 768, false, 6000, false},
        {"shift equal to redline", S1, 772, false, 7000, true},
        {"rear share above 1", S1, 720, false, 1.01, false},
        {"negative clutch stiffness", S1, 724, false, -0.1, false},
        {"zero clutch rate", S1, 732, false, 0, false},
        {"zero engine inertia", S1, 780, false, 0, false},
        {"zero rear final drive", S1, 716, false, 0, false},
        {"zero third gear", S1, 744 + 8, false, 0, false},
        {"negative torque knot", S1, 820 + 16, false, -0.01, false},
        {"NaN torque knot", S1, 784, false, nan, false},
        {"negative engine braking", S1, 864, false, -1, false},
        {"negative drive grip", S1, 512 + 16, false, -1, false},
        {"zero radius", S1, 288 + 48 * 2 + 16, false, 0, false},
        {"wrong wheel index", S1, 288 + 48 * 1 + 24, true, 0, false},
        {"negative drag", S2, 880, false, -0.1, false},
        {"infinite speed limit", S2, 928, false, INFINITY, false},
        {"rear brake share 1", S3, 908, false, 1.0, true},
        {"rear brake share 1.0001", S3, 908, false, 1.0001, false},
        {"negative handbrake", S3, 904, false, -0.5, false},
        {"zero steering factor", S4, 896, false, 0, false},
        {"right wheel left of left", S4, 288 + 48 + 4, false, 0.9, false},
        {"zero front slip limit", S4, 480, false, 0, false},
        {"zero rear load reference", S4, 516, false, 0, false},
        {"NaN wheel height", S4, 288 + 8, false, nan, false},
        {"rear wheel ahead", S5, 288 + 48 * 3, false, 2.0, false},
        {"zero yaw factor", S5, 624, false, 0, false},
        {"lower travel at upper", S5, 640 + 24, false, 0.10, false},
        {"NaN spare suspension word", S5, 672 + 28, false, nan, false},
        {"zero body height", S5, 556, false, 0, false},
        {"negative yaw limit", SB, 920, false, -1, false},
        {"yaw factor zero in body", SB, 624, false, 0, false},
    };
    for (const row_case& k : cases) {
        // A new row for every case, so that one broken field does not carry over into the next.
        fx_bytes row = fx_staged_record("STAGED");
        if (k.is_int)
            fx_rec_i32(&row, k.off, (int32_t)k.value);
        else
            fx_rec_f32(&row, k.off, (float)k.value);
        fx_bytes b = fx_staged_bundle({row});
        const uint8_t* p = b.data();
        int32_t n = (int32_t)b.size();
        int got = 0;
        stage1_record r1;
        aero_record r2;
        brake_record r3;
        stage4_record r4;
        stage5_geometry r5;
        stage5_body rb;
        // Fills the output with a known pattern, so that a write made before the reader finds the
        // bad field shows up afterwards.
        std::memset(&r3, 0x5a, sizeof r3);
        switch (k.reader) {
            case S1: got = stage1_car_read(p, n, "STAGED", &r1); break;
            case S2: got = stage2_car_read(p, n, "STAGED", &r2); break;
            case S3: got = stage3_car_read(p, n, "STAGED", &r3); break;
            case S4: got = stage4_car_read(p, n, "STAGED", &r4); break;
            case S5: got = stage5_car_read(p, n, "STAGED", &r5); break;
            case SB: got = stage5_body_car_read(p, n, "STAGED", &rb); break;
        }
        EXPECT_EQ(got, k.accepted ? 1 : 0) << k.what;
        // A failed read must leave the caller's record as it was. This is checked for the brake
        // reader, byte for byte including any padding.
        if (k.reader == S3 && !k.accepted) {
            uint8_t untouched[sizeof r3];
            std::memset(untouched, 0x5a, sizeof untouched);
            EXPECT_EQ(std::memcmp(&r3, untouched, sizeof r3), 0) << "output written on failure: " << k.what;
        }
    }
}

// Each argument is made bad in turn while the others stay valid. A missing name, a null pointer
// and a negative size all give 0, the same result as an invalid row.
TEST(DrivetrainRead, MissingCarOrBundleFails) {
    fx_bytes b = fx_staged_bundle({fx_staged_record("STAGED")});
    stage1_record r;
    aero_record a;
    EXPECT_EQ(stage1_car_read(b.data(), (int32_t)b.size(), "NOSUCH", &r), 0);
    EXPECT_EQ(stage1_car_read(nullptr, (int32_t)b.size(), "STAGED", &r), 0);
    EXPECT_EQ(stage1_car_read(b.data(), (int32_t)b.size(), nullptr, &r), 0);
    EXPECT_EQ(stage1_car_read(b.data(), (int32_t)b.size(), "STAGED", nullptr), 0);
    // A negative size must be refused as it is. Converted to an unsigned length it would become
    // huge and let the reader run off the end.
    EXPECT_EQ(stage2_car_read(b.data(), -5, "STAGED", &a), 0);
    // Cut inside the row: the table no longer fits and nothing reads past it.
    for (size_t cut : {b.size() - 1, b.size() - 300, (size_t)16}) {
        // Copies the prefix into a buffer of its own, so the cut is the real end of the memory and
        // a memory checker can catch a read beyond it.
        fx_bytes t(b.begin(), b.begin() + (long)cut);
        EXPECT_EQ(stage1_car_read(t.data(), (int32_t)t.size(), "STAGED", &r), 0) << cut;
        EXPECT_EQ(stage2_car_read(t.data(), (int32_t)t.size(), "STAGED", &a), 0) << cut;
    }
}

// ---- state and enables -------------------------------------------------------

TEST(DrivetrainState, FreshStateSitsInNeutralAtIdle) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = new_state();
    ASSERT_EQ(stage1_drive_init(s.get(), &c.s1, &c.s2, 0.0f), 0);
    // The public gear number is the table index less one: -1 reverse, 0 neutral, 1 first. The
    // engine fields used in other tests hold the index itself.
    EXPECT_EQ(stage1_drive_gear(s.get()), 0);
    EXPECT_NEAR(stage1_drive_rpm(s.get()), 800.0f, 0.01f);
    // The clutch starts engaging rather than closed. Code that needs a settled drivetrain has to
    // set it to closed, as the shift tests do.
    EXPECT_EQ(s->engine.clutch, DRV_CLUTCH_ENGAGING);
    EXPECT_EQ(s->tune.low_speed_rear, 1);
    EXPECT_FLOAT_EQ(s->body.mass, 1.45f);
    EXPECT_FLOAT_EQ(s->res.scale, 1.0f);
    EXPECT_EQ(s->res.damping, 1);
    // Stage 1 alone leaves steering and brakes off. They need their own enable calls.
    EXPECT_EQ(s->s4.on, 0);
    EXPECT_EQ(s->brakes.on, 0);
}

// The start rpm is clamped, not rejected: 0 and 500 become idle 800, 9000 becomes redline 7000.
// The tolerance covers the trip through a float in rad/s.
TEST(DrivetrainState, StartRpmWithinIdleAndRedline) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    struct start_case {
        float start;
        float rpm;
    };
    const start_case cases[] = {{0, 800}, {3000, 3000}, {500, 800}, {9000, 7000}};
    for (const start_case& k : cases) {
        auto s = new_state();
        drive_tune t;
        drv_tune_default(&t);
        t.start_rpm = k.start;
        // A negative rate scale is replaced by 1 instead of making the init fail. An invalid
        // record, by contrast, is refused below.
        t.clutch_rate_scale = -2;
        ASSERT_EQ(drv_init(s.get(), &c.s1, &t), 0);
        EXPECT_NEAR(stage1_drive_rpm(s.get()), k.rpm, 0.5f) << k.start;
        EXPECT_FLOAT_EQ(s->tune.clutch_rate_scale, 1.0f);
    }
    stage1_record bad = c.s1;
    bad.inertia = 0;
    auto s = new_state();
    // A marker value: it survives if the failed init returns before it touches the state.
    s->engine.gear = 5;
    EXPECT_EQ(drv_init(s.get(), &bad, nullptr), -1);
    EXPECT_EQ(s->engine.gear, 5);  // untouched
}

// Walks through the order of the enables. Stage 1 comes first, brakes and lateral follow in either
// order, then contacts, then the body. Each refused call returns -1 and leaves its stage off, so
// the sequence can carry on with the same state.
TEST(DrivetrainState, EnablesNeedTheirPreviousStageAndValidInput) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    fx_ground ground = {1, 0, 0, 0, 1, 0};
    auto s = new_state();
    float inv = 1.0f / lat_inertia(c.s1.mass, c.s4.length, c.s4.width);
    EXPECT_EQ(stage4_drive_lateral(s.get(), &c.s4, inv, 0), -1);  // not initialised
    EXPECT_EQ(stage3_drive_brakes(s.get(), &c.s3, 0, 0), -1);
    EXPECT_EQ(stage1_drive_init(s.get(), &c.s1, &c.s2, 1.5f), -1);  // reduction out of range
    EXPECT_EQ(s->initialised, 0);
    aero_record bad = c.s2;
    bad.cd = -1;
    EXPECT_EQ(stage1_drive_init(s.get(), &c.s1, &bad, 0), -1);
    stage1_record broken = c.s1;
    broken.gear_count = 9;
    EXPECT_EQ(stage1_drive_init(s.get(), &broken, &c.s2, 0), -1);
    ASSERT_EQ(stage1_drive_init(s.get(), &c.s1, &c.s2, 0), 0);
    // Lateral is accepted while the brakes are still off, so the two do not depend on each other.
    EXPECT_EQ(stage4_drive_lateral(s.get(), &c.s4, inv, 0), 0);
    // Contacts need the brakes even with steering on.
    EXPECT_EQ(stage5_drive_contacts(s.get(), &c.s5, fx_ground_query, &ground), -1);
    EXPECT_EQ(stage5_drive_body(s.get(), &c.body, 1, 0, 0), -1);
    // Four wheels use the mask bits 0 to 3, so 15 is the largest valid value and 16 names a fifth
    // wheel.
    EXPECT_EQ(stage3_drive_brakes(s.get(), &c.s3, 16, 0), -1);  // lock mask out of range
    EXPECT_EQ(s->brakes.on, 0);
    EXPECT_EQ(stage3_drive_brakes(s.get(), &c.s3, 0, 0), 0);
    EXPECT_EQ(stage4_drive_lateral(s.get(), &c.s4, 0.0f, 0), -1);
    EXPECT_EQ(stage4_drive_lateral(s.get(), &c.s4, inv, -1.0f), -1);
    EXPECT_EQ(stage5_drive_contacts(s.get(), &c.s5, nullptr, &ground), -1);
    EXPECT_EQ(stage5_drive_contacts(s.get(), &c.s5, fx_ground_query, &ground), 0);
    // Turning on contacts also changes how the brakes work, which is why the brake stage has to be
    // on before it.
    EXPECT_EQ(s->brakes.contact_mode, 1);
    // Spoils one axis of a copy. A zero inertia cannot be inverted, so the body must be refused
    // and stay non-dynamic.
    stage5_body nb = c.body;
    nb.inertia[1] = 0;
    EXPECT_EQ(stage5_drive_body(s.get(), &nb, 1, 0, 0), -1);
    EXPECT_EQ(s->s5.body.dynamic, 0);
    EXPECT_EQ(stage5_drive_body(s.get(), &c.body, 1, 0, 0), 0);
    EXPECT_FLOAT_EQ(s->s5.body.gravity, 9.8f);
    // Entries 0, 4 and 8 are the diagonal of the 3 x 3 rotation. They add up to 3 only for the
    // identity, so this one sum proves that the body starts level at heading zero.
    EXPECT_FLOAT_EQ(s->s5.body.rows[0] + s->s5.body.rows[4] + s->s5.body.rows[8], 3.0f);
}

// A reset has to bring wheels, body and steering to the speed of the host. If the wheels kept
// their old spin, the next tick would see a large false slip.
TEST(DrivetrainState, ResetMatchesTheHostMotionAndKeepsStages) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    host h;
    ride_state ride = grounded_ride();
    // Two seconds of full throttle, to get the gearbox out of neutral. Without that, the neutral
    // gear after the reset would prove nothing.
    for (int i = 0; i < 120; i++) h.step(s.get(), 1, 0, 0, &ride);
    ASSERT_GT(stage1_drive_gear(s.get()), 0);
    // 0.5 per tick is 30 m/s, so a wheel of radius 0.37 must spin at 30 / 0.37, about 81 rad/s.
    float v[2] = {0.5f, 0};
    stage1_drive_reset(s.get(), v, 0.0f);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(s->wheel[i].spin, 30.0f / c.s1.radius[i], 1e-4) << i;
    EXPECT_FLOAT_EQ(s->body.velocity[0], 30.0f);
    EXPECT_FLOAT_EQ(s->s4.forward_speed, 30.0f);
    EXPECT_EQ(stage1_drive_gear(s.get()), 0);
    EXPECT_NEAR(stage1_drive_rpm(s.get()), 800.0f, 0.01f);
    EXPECT_EQ(s->brakes.on, 1);
    EXPECT_EQ(s->s4.on, 1);
    // Null and uninitialised states are left alone.
    stage1_drive_reset(nullptr, v, 0);
    auto blank = new_state();
    stage1_drive_reset(blank.get(), v, 0);
    EXPECT_EQ(blank->initialised, 0);
}

// ---- engine, clutch and gearbox ------------------------------------------------

TEST(DrivetrainEngine, CurveAndTorqueRules) {
    // Three knots spread evenly from 0 to 10 sit at 0, 5 and 10. At 7.5 the value is halfway
    // between 2 and 4, so 3. Positions outside are clamped to the end knots. A null table, fewer
    // than two knots, an empty or infinite range and a NaN position give NaN.
    const float v[3] = {1, 2, 4};
    EXPECT_DOUBLE_EQ(drv_curve(v, 3, 0, 10, -1), 1);
    EXPECT_DOUBLE_EQ(drv_curve(v, 3, 0, 10, 7.5), 3);
    EXPECT_DOUBLE_EQ(drv_curve(v, 3, 0, 10, 99), 4);
    EXPECT_TRUE(std::isnan(drv_curve(nullptr, 3, 0, 10, 1)));
    EXPECT_TRUE(std::isnan(drv_curve(v, 1, 0, 10, 1)));
    EXPECT_TRUE(std::isnan(drv_curve(v, 3, 10, 10, 1)));
    EXPECT_TRUE(std::isnan(drv_curve(v, 3, 0, INFINITY, 1)));
    EXPECT_TRUE(std::isnan(drv_curve(v, 3, 0, 10, NAN)));

    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    const drive_tune* t = &s->tune;
    // 3900 rpm is the midpoint of 800 to 7000, so it hits the middle one of the three
    // engine-braking knots.
    double eb = drv_curve(c.s1.engine_brake, 3, 800, 7000, 3900);
    // With the limiter flag set, the torque is twice the engine braking, whatever the last
    // argument says: 1.0 and 0.0 give the same result.
    EXPECT_DOUBLE_EQ(drv_engine_torque_at(s.get(), t, 3, 1, 3900, 1.0), -2 * eb);
    EXPECT_DOUBLE_EQ(drv_engine_torque_at(s.get(), t, 3, 1, 3900, 0.0), -2 * eb);
    // Off throttle with the limiter clear, engine braking is scaled by gear: 0.65 in neutral, 0.85
    // at index 4.
    EXPECT_DOUBLE_EQ(drv_engine_torque_at(s.get(), t, DRV_GEAR_NEUTRAL, 0, 3900, 0), -eb * 0.65);
    EXPECT_DOUBLE_EQ(drv_engine_torque_at(s.get(), t, 4, 0, 3900, 0), -eb * 0.85);
    // Nine knots from 800 to 7000 are 775 rpm apart, so 3900 is exactly knot 4 and no
    // interpolation error enters.
    double full = drv_curve(c.s1.curve_sum, 9, 800, 7000, 3900);
    EXPECT_DOUBLE_EQ(drv_engine_torque_at(s.get(), t, 4, 0, 3900, 1), full);
    // Works on a copy, so the tune inside the state keeps its own boost. Boost adds 5 % to the
    // driving torque.
    drive_tune boosted = *t;
    boosted.boost = 1;
    EXPECT_DOUBLE_EQ(drv_engine_torque_at(s.get(), &boosted, 4, 0, 3900, 1), full * 1.05);
}

// The limiter has separate on and off points so that it does not chatter at one rpm. It comes on
// between 6960 and 6980 and goes off below 98.75 % of 7000, which is 6912.5. The order of the
// calls matters: 6920 would leave it off if it had not been on before.
TEST(DrivetrainEngine, LimiterHysteresis) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    auto set_rpm = [&](double rpm) {
        // 9.549304 is 60 / (2 pi), which turns rad/s into rpm. The clamping and the limiter happen
        // in `engine_post`, so setting the speed alone is not enough.
        s->engine.w_e = (float)(rpm / 9.549304);
        engine_post(s.get());
    };
    set_rpm(6960);
    EXPECT_EQ(s->engine.limiter, 0);
    set_rpm(6980);
    EXPECT_EQ(s->engine.limiter, 1);
    set_rpm(6920);  // above 98.75 % of redline: stays on
    EXPECT_EQ(s->engine.limiter, 1);
    set_rpm(6900);
    EXPECT_EQ(s->engine.limiter, 0);
    set_rpm(9000);  // clamped to redline
    EXPECT_NEAR(stage1_drive_rpm(s.get()), 7000.0f, 0.5f);
    set_rpm(10);
    EXPECT_NEAR(stage1_drive_rpm(s.get()), 800.0f, 0.1f);
}

TEST(DrivetrainEngine, ThrottleShaping) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    struct shape_case {
        float throttle;
        int gear;
        double rpm;
        float want;
    };
    // Up to 0.15 the pedal counts as released. Just above, in first gear at 2000 rpm, it is lifted
    // to 0.5 to help the car pull away. At 3000 rpm or in neutral it passes unchanged, a pedal
    // already above 0.5 is not lowered, and values over 1 are clamped.
    const shape_case cases[] = {
        {0.15f, DRV_GEAR_FIRST, 2000, 0.0f},
        {0.16f, DRV_GEAR_FIRST, 2000, 0.5f},
        {0.16f, DRV_GEAR_FIRST, 3000, 0.16f},
        {0.16f, DRV_GEAR_NEUTRAL, 2000, 0.16f},
        {0.9f, DRV_GEAR_FIRST, 2000, 0.9f},
        {1.7f, DRV_GEAR_FIRST, 2000, 1.0f},
    };
    for (const shape_case& k : cases) {
        auto s = staged_state(c, false, false);
        s->engine.gear = s->engine.target = k.gear;
        s->engine.w_e = (float)(k.rpm / 9.549304);
        // The last field commands a gear by index. Naming the current gear keeps the automatic
        // from choosing another one during the call.
        pedal_input in = {k.throttle, 0, 0, k.gear};
        // With -1 in place of an rpm, the result follows the engine speed set above: the two 0.16
        // cases in first differ in nothing else.
        drv_frame_begin(s.get(), &in, 0.016666668f, -1);
        EXPECT_FLOAT_EQ(s->engine.throttle, k.want) << k.throttle << " " << k.rpm;
    }
}

TEST(DrivetrainEngine, ClutchTorqueSaturatesAndHalvesOnHighSlipFlip) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    double k = c.s1.clutch_stiffness;
    float prev = 0;
    // The speed difference of 400 rad/s is limited to 300 before the stiffness is applied.
    EXPECT_DOUBLE_EQ(drv_clutch_torque(s.get(), 500, 100, 1.0, &prev), k * 300);
    // The call stores its slip for the next one, in rpm and with the opposite sign: -400 rad/s is
    // about -3820 rpm. Each result here therefore depends on the call before it.
    EXPECT_NEAR(prev, (100 - 500) * 9.5493040084838867, 0.01);
    // The slip changes sign here too, but 10 rad/s is only about 95 rpm, far below 2000, so the
    // torque is not halved. The factor 0.5 is the engagement passed in.
    EXPECT_DOUBLE_EQ(drv_clutch_torque(s.get(), 100, 110, 0.5, &prev), k * 0.5 * -10);
    // Sets up a reversal at high slip: from -2500 rpm to (400 - 100) x 9.549, about 2865 rpm. The
    // second call sees the stored positive slip and gives the full torque again.
    prev = -2500;
    EXPECT_DOUBLE_EQ(drv_clutch_torque(s.get(), 100, 400, 1.0, &prev), k * 0.5 * -300);  // flip above 2000 rpm
    EXPECT_DOUBLE_EQ(drv_clutch_torque(s.get(), 100, 400, 1.0, &prev), k * -300);        // same sign again
}

// An upshift at the threshold also needs all wheels on the ground and little wheel slip. Otherwise
// wheels spinning freely would push the rpm up and cause a shift that the road speed does not
// support.
TEST(DrivetrainEngine, AutomaticUpshiftNeedsGripAndAHigherGear) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    auto shift_at = [&](int gear, double rpm, bool airborne, float slip) {
        // Gear equal to target and a closed clutch mean that no shift is under way. The contacts
        // and slips are set again as well, because all calls share one state.
        s->engine.gear = s->engine.target = gear;
        s->engine.clutch = DRV_CLUTCH_CLOSED;
        for (int i = 0; i < 4; i++) {
            s->env.w[i].contact = 1;
            s->wheel[i].slip = 0;
        }
        if (airborne) s->env.w[2].contact = 0;
        s->wheel[3].slip = slip;
        // -1 as the gear command hands the choice to the automatic.
        pedal_input in = {1, 0, 0, -1};
        drv_frame_begin(s.get(), &in, 0.016666668f, rpm);
        return s->engine.target;
    };
    // Index 3 is second gear, with its threshold at 5900. A slip of 4.0 already blocks the shift,
    // 3.9 does not.
    EXPECT_EQ(shift_at(3, 5900, false, 0), 4);
    EXPECT_EQ(shift_at(3, 5800, false, 0), 3);
    EXPECT_EQ(shift_at(3, 5900, true, 0), 3);
    EXPECT_EQ(shift_at(3, 5900, false, 4.0f), 3);
    EXPECT_EQ(shift_at(3, 5900, false, 3.9f), 4);
    EXPECT_EQ(shift_at(7, 7000, false, 0), 7);  // sixth gear is the top
    // Down from third once the rpm falls below both thresholds.
    EXPECT_EQ(shift_at(4, 1000, false, 0), 3);
    // From neutral or reverse the automatic goes to first at once.
    s->engine.clutch = DRV_CLUTCH_ENGAGING;
    s->engine.gear = s->engine.target = DRV_GEAR_NEUTRAL;
    pedal_input in = {0, 0, 0, -1};
    drv_frame_begin(s.get(), &in, 0.016666668f, -1);
    EXPECT_EQ(s->engine.target, DRV_GEAR_FIRST);
}

// The downshift limits are derived here from the record, so the test follows the fixture if its
// ratios change.
TEST(DrivetrainEngine, AutomaticDownshiftThresholds) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    auto target_after = [&](int gear, float throttle, double rpm) {
        s->engine.gear = s->engine.target = gear;
        s->engine.clutch = DRV_CLUTCH_CLOSED;
        for (int i = 0; i < 4; i++) {
            s->env.w[i].contact = 1;
            s->wheel[i].slip = 0;
        }
        pedal_input in = {throttle, 0, 0, -1};
        drv_frame_begin(s.get(), &in, 0.016666668f, rpm);
        return s->engine.target;
    };
    // Third gear (index 4): down to second at or below both the post-shift
    // rpm of second and the ratio-scaled rpm B of second, less 200.
    const stage1_record& r = c.s1;
    double A = r.post_shift[3];
    // For second gear this is min(5900 - 100, 6000) = 5800. Q below scales it by the step from
    // second to third and takes off 200 rpm, which keeps the downshift point clear of the upshift
    // point.
    float B = (float)std::fmin((double)r.upshift[3] - 100.0, (double)r.shift);
    double Q = (double)r.ratio[4] / r.ratio[3] * B - 200.0;
    double at = std::fmin(A, Q);
    // Makes sure that the limit lies well above idle, so that its case is about the gear steps and
    // not about the 900 rpm limit used for first gear.
    ASSERT_GT(at, 1000.0);
    struct down_case {
        int gear;
        float throttle;
        double rpm;
        int target;
    };
    // Gears are table indices: 4 is third, 2 first, 1 neutral. The limit itself still shifts down,
    // and 1 rpm more holds the gear. With idle at 800, first drops to neutral off throttle at 900
    // but not at 901.
    const down_case cases[] = {
        {4, 1.0f, at, 3},         {4, 1.0f, at + 1, 4},
        // First gear: off throttle, neutral at or below idle + 100 rpm.
        {2, 0.0f, 900, 1},        {2, 0.0f, 901, 2},
        {2, 0.19f, 900, 2},  // lifted to 0.5 in first gear below 3000 rpm: on throttle
        // On throttle, neutral only at 0 rpm.
        {2, 1.0f, 0, 1},          {2, 1.0f, 850, 2},
    };
    for (const down_case& k : cases)
        EXPECT_EQ(target_after(k.gear, k.throttle, k.rpm), k.target) << k.gear << " " << k.throttle << " " << k.rpm;
}

// Follows one shift through the clutch states: closed, opening, open, engaging. The gear must not
// change while the clutch still carries torque.
TEST(DrivetrainEngine, GearChangeCyclesTheClutch) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c, false, false);
    s->engine.throttle = 0.0f;
    s->engine.target = DRV_GEAR_FIRST;
    s->engine.clutch = DRV_CLUTCH_CLOSED;
    s->engine.gear = DRV_GEAR_NEUTRAL;
    // Finds a closed clutch and a target that differs from the gear, so it starts to open the
    // clutch and marks the shift as pending.
    clutch_post(s.get());
    EXPECT_EQ(s->engine.clutch, DRV_CLUTCH_OPENING);
    EXPECT_EQ(s->engine.pending, 1);
    s->engine.engagement = 0.5f;
    // The limit of 1000 ends the loop if the clutch never opens. The expected 20 ticks come from
    // 1/12 s at 240 steps a second.
    int ticks = 0;
    while (s->engine.clutch == DRV_CLUTCH_OPENING && ticks++ < 1000) drv_integrate(s.get(), 1.0f / 240);
    // Opening at rate 3 x clutch rate: 0.5 of engagement takes 1/12 s.
    EXPECT_NEAR(ticks, 20, 1);
    EXPECT_EQ(s->engine.clutch, DRV_CLUTCH_OPEN);
    // The step that finishes opening does not also change gear. That takes one more step, so open
    // is a state that other code can observe.
    EXPECT_EQ(s->engine.gear, DRV_GEAR_NEUTRAL);
    EXPECT_FLOAT_EQ(s->engine.gate, 0.0f);
    // The gear changes only while open; the pending shift engages again.
    drv_integrate(s.get(), 1.0f / 240);
    EXPECT_EQ(s->engine.gear, DRV_GEAR_FIRST);
    EXPECT_EQ(s->engine.clutch, DRV_CLUTCH_ENGAGING);
}

TEST(DrivetrainEngine, AssistedGearCommands) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    EXPECT_EQ(drv_assist_select(s.get(), 3), -1);  // no assist yet
    // The function returns an unsigned value, so its failure code is -1 cast to uint32_t. A check
    // for a negative result would never fire.
    EXPECT_EQ(drv_assist_supply(s.get(), 9, 0, 0), (uint32_t)-1);
    EXPECT_EQ(drv_assist_supply(s.get(), 2, NAN, 0), (uint32_t)-1);
    EXPECT_EQ(drv_assist_supply(s.get(), 3, 0, 2), 0u);
    s->engine.gear = s->engine.target = 2;
    s->engine.clutch = DRV_CLUTCH_CLOSED;
    // A gear command of -2 takes the gear from the supplied assist, here index 3. The gear being
    // left is kept in `last_gear`.
    pedal_input in = {1, 0, 0, -2};
    drv_frame_begin(s.get(), &in, 0.016666668f, 3000);
    EXPECT_EQ(s->engine.target, 3);
    EXPECT_EQ(s->engine.last_gear, 2);
    // Index 8 is past sixth gear (7). Selecting 2 is accepted at this point, since the rpm is not
    // judged until the next frame.
    EXPECT_EQ(drv_assist_select(s.get(), 8), -1);
    EXPECT_EQ(drv_assist_select(s.get(), 2), 0);
    s->engine.gear = s->engine.target = 3;
    drv_frame_begin(s.get(), &in, 0.016666668f, 6900);  // too fast for second: refused
    EXPECT_EQ(s->engine.target, 3);
    // The refused request is also replaced by the current gear, so it does not wait and take
    // effect later when the rpm has dropped.
    EXPECT_EQ(s->engine.requested, 3);
}

TEST(DrivetrainEngine, TableFunctions) {
    // The class follows the rear share: 0 for a mostly front-driven car, 1 for a split, 2 for rear
    // drive.
    EXPECT_EQ(drv_drive_class(0.1f), 0);
    EXPECT_EQ(drv_drive_class(0.5f), 1);
    EXPECT_EQ(drv_drive_class(0.9f), 2);
    EXPECT_FLOAT_EQ(drv_launch_scale(1), 1.2f);
    EXPECT_EQ(drv_perf_class_from_score(501), 0);
    // A higher score gives a lower class number. 274 and 273 lie on either side of one boundary.
    EXPECT_EQ(drv_perf_class_from_score(402), 1);
    EXPECT_EQ(drv_perf_class_from_score(274), 2);
    EXPECT_EQ(drv_perf_class_from_score(273), 3);
    EXPECT_EQ(drv_perf_class_resolve(1, 900), 3);
    EXPECT_DOUBLE_EQ(drv_kappa_c(-1), 0.25);
    EXPECT_DOUBLE_EQ(drv_kappa_c(3), -0.7);
    EXPECT_TRUE(std::isnan(drv_kappa_c(4)));
    EXPECT_DOUBLE_EQ(drv_curve_knot_rpm(800, 7000, 9, 8), 7000);
    // A single knot has no spacing to divide by, so the lower rpm is returned.
    EXPECT_DOUBLE_EQ(drv_curve_knot_rpm(800, 7000, 1, 5), 800);
    // Frame times are clamped to the bounds and rounded to whole 1/1800 s. 0.001 rises to 1/120 =
    // 15/1800, 0.5 falls to 1/30 = 60/1800, and 0.0167 x 1800 = 30.06 becomes 30.
    float bounds[2] = {1.0f / 120, 1.0f / 30};
    EXPECT_NEAR(drv_quantize_frame_dt_test_adapter(bounds, 0.001), 15.0 / 1800, 1e-12);
    EXPECT_NEAR(drv_quantize_frame_dt_test_adapter(bounds, 0.5), 60.0 / 1800, 1e-12);
    EXPECT_NEAR(drv_quantize_frame_dt_test_adapter(nullptr, 0.0167), 30.0 / 1800, 1e-12);
}

// ---- wheels and coupling ---------------------------------------------------

TEST(DrivetrainWheels, AxleSplit) {
    struct split_case {
        double a, b;
        int both;
        double sa, sb;
    };
    // The two shares add up to 1 in every case. With the flag set and speeds close together they
    // follow the speeds: 20 / (20 + 30) = 0.4. At 10 against 30, or with the flag clear, the
    // slower wheel gets 0.825 and the faster 0.175. Two wheels at rest get equal halves instead of
    // 0 / 0.
    const split_case cases[] = {
        {10, 30, 1, 0.825, 0.175}, {20, 30, 1, 0.4, 0.6},   {30, 10, 1, 0.175, 0.825},
        {0, 0, 1, 0.5, 0.5},       {20, 30, 0, 0.825, 0.175}, {25, 25, 0, 0.5, 0.5},
    };
    for (const split_case& k : cases) {
        double sa, sb;
        drv_axle_split(k.a, k.b, k.both, &sa, &sb);
        EXPECT_DOUBLE_EQ(sa, k.sa) << k.a << " " << k.b;
        EXPECT_DOUBLE_EQ(sb, k.sb) << k.a << " " << k.b;
    }
}

TEST(DrivetrainWheels, DistributionFollowsShareAndSkipsLockedWheels) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    s->engine.gear = DRV_GEAR_FIRST;
    // Equal spin gives an even split across the axle, so each rear wheel should get half of the
    // axle torque.
    for (drive_wheel& w : s->wheel) w.torque = 0, w.spin = 20;
    s->tyres.contacts = 4;
    dist(s.get(), 1.0);
    EXPECT_FLOAT_EQ(s->wheel[0].torque, 0.0f);  // rear share 1
    EXPECT_FLOAT_EQ(s->wheel[1].torque, 0.0f);
    // Final drive times first gear is 12.48, so an input torque of 1 puts 6.24 on each rear wheel.
    double axle = 3.9 * (double)3.2f;
    EXPECT_NEAR(s->wheel[2].torque, 0.5 * axle, 1e-4);
    EXPECT_NEAR(s->wheel[3].torque, 0.5 * axle, 1e-4);
    EXPECT_FLOAT_EQ(s->engine.feedback, -1.0f);
    // The locked wheel's share goes to its partner, which now gets the whole 12.48. The locked
    // wheel is skipped, not cleared, so its torque is still the value from the first call.
    s->env.w[3].lock = 1;
    dist(s.get(), 1.0);
    EXPECT_NEAR(s->wheel[2].torque, axle, 1e-4);
    EXPECT_NEAR(s->wheel[3].torque, 0.5 * axle, 1e-4);  // unchanged
    s->engine.gear = DRV_GEAR_NEUTRAL;
    // Neutral passes no torque, so the call must leave the feedback as it was, even with a
    // different input of 5.
    float fb = s->engine.feedback;
    dist(s.get(), 5.0);
    EXPECT_FLOAT_EQ(s->engine.feedback, fb);
}

TEST(DrivetrainWheels, LaunchCouplingFollowsItsKnots) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c, false, false);
    // First gear with the clutch open: only the launch coupling touches the
    // feedback torque. Te is the engine-braking torque at zero gate.
    struct knot_case {
        int8_t kappa_class;
        // The net torque on the engine side. It picks the factor k, and the coupling then adds E x
        // kappa x k to the feedback.
        double E;  // Te + feedback
        double k;
    };
    // k is linear between its knots. E = -5.5 lies midway between -7.5 (0.96) and -3.5 (0.925) and
    // gives 0.9425, and -0.175 lies midway between -0.3 (0.875) and -0.05 (0) and gives 0.4375.
    // Below -10 it stays at 1.
    const knot_case cases[] = {
        {-1, -12.0, 1.0},  {-1, -10.0, 1.0},   {-1, -7.5, 0.96},  {-1, -5.5, 0.9425}, {-1, -3.5, 0.925},
        {-1, -0.3, 0.875}, {-1, -0.175, 0.4375}, {-1, -0.05, 0.0}, {2, -7.5, 0.96},    {0, -7.5, 0.96},
    };
    for (const knot_case& k : cases) {
        s->kappa_class = k.kappa_class;
        // All inputs are set again for every case, because `drv_couple` changes the feedback in
        // the shared state.
        s->engine.gear = s->engine.target = DRV_GEAR_FIRST;
        s->engine.clutch = DRV_CLUTCH_OPEN;
        s->engine.gate = 0;
        s->engine.throttle = 0;
        s->engine.limiter = 0;
        s->engine.w_e = (float)(2000 / 9.549304);
        double te = drv_engine_torque_at(s.get(), &s->tune, DRV_GEAR_FIRST, 0, 9.549304 * s->engine.w_e, 0);
        ASSERT_LT(te, 0);
        // Solves for the feedback that makes the sum equal the wanted E. E is then worked out
        // again from the stored float, so its rounding is part of the expected value.
        s->engine.feedback = (float)(k.E - te);
        double E = te + (double)s->engine.feedback;
        drive_env env;
        drv_env_default(&env);
        drv_couple(s.get(), &env, nullptr, nullptr);
        // Class -1 has kappa 0.25, so for E = -7.5 the coupling adds -7.5 x 0.25 x 0.96 = -1.8.
        double kappa = drv_kappa_c(k.kappa_class);
        EXPECT_NEAR(s->engine.feedback, (float)(E - te) + E * kappa * k.k, 1e-5) << (int)k.kappa_class << " " << k.E;
    }
    // An unknown class has no kappa and leaves the feedback alone.
    s->kappa_class = 7;
    s->engine.feedback = -5;
    drive_env env;
    drv_env_default(&env);
    drv_couple(s.get(), &env, nullptr, nullptr);
    EXPECT_FLOAT_EQ(s->engine.feedback, -5);
}

TEST(DrivetrainWheels, WheelSideSpeedUsesTheDrivenAxles) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    struct side_case {
        float share;
        double expect;  // before the ratio
    };
    // Fronts spin at 10, rears at 30 rad/s.
    const double front = 10 * (double)c.s1.final_front, rear = 30 * (double)c.s1.final_rear;
    // Shares of 0.9995 and 0.0005 count as purely rear or front drive, so the axle that is barely
    // driven does not affect the result. At 0.5 both axles enter equally.
    const side_case cases[] = {{1.0f, rear}, {0.9995f, rear}, {0.0f, front}, {0.0005f, front}, {0.5f, (front + rear) / 2}};
    for (const side_case& k : cases) {
        auto s = staged_state(c, false, false);
        // Changes the record held inside the state. `c.s1` keeps its own values and still supplies
        // the expected ratios.
        s->rec.rear_share = k.share;
        s->engine.gear = DRV_GEAR_FIRST + 1;
        s->wheel[0].spin = s->wheel[1].spin = 10;
        s->wheel[2].spin = s->wheel[3].spin = 30;
        // For rear drive in second gear this is 30 x 3.9 x 2.1, about 246 rad/s at the clutch.
        EXPECT_NEAR(drv_wheel_side_speed(s.get()), k.expect * c.s1.ratio[DRV_GEAR_FIRST + 1], 1e-4) << k.share;
    }
}

TEST(DrivetrainWheels, LockCorrectionAndFrictionUsage) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c, false, false);
    s->engine.gear = s->engine.target = DRV_GEAR_FIRST;
    s->engine.clutch = DRV_CLUTCH_CLOSED;
    s->engine.throttle = 1;
    s->engine.gate = 1;
    s->engine.w_e = (float)(3000 / 9.549304);
    for (drive_wheel& w : s->wheel) w.torque = w.fx = 0;
    // No wheel acceleration: the correction is the engine's own, scaled by
    // the engine and driveline inertias (rear drive only).
    double I = c.s1.inertia, k = 3.9 * (double)3.2f;
    double o = 1 / I + (1.0 / 0.01) * k * k * 0.5;
    EXPECT_NEAR(drv_lock_correction(s.get()), drv_engine_torque(s.get()) / I / o, 1e-7);

    drive_env env;
    drv_env_default(&env);
    for (wheel_env& e : env.w) e.load = 3.5f;
    // A wheel off the ground carries no load, so it must give neither force nor friction usage.
    env.w[1].contact = 0;
    env.w[1].load = 0;
    drv_couple(s.get(), &env, nullptr, nullptr);
    EXPECT_EQ(s->tyres.contacts, 3);
    EXPECT_FLOAT_EQ(s->wheel[1].usage, 0.0f);
    EXPECT_FLOAT_EQ(s->tyres.fx[1], 0.0f);
    // The mean is taken over all four wheels, and the airborne one counts as 0.
    double mean = 0;
    for (const drive_wheel& w : s->wheel) {
        EXPECT_GE(w.usage, 0.0f);
        EXPECT_LE(w.usage, 1.0f);
        mean += w.usage / 4;
    }
    EXPECT_NEAR(s->tyres.usage, mean, 1e-6);
    // The driven rear wheels stay within their friction limit.
    for (int i = 2; i < 4; i++)
        EXPECT_LE(std::hypot(s->tyres.fx[i], s->tyres.fy[i]), 1.1 * 3.5 * 0.85 * 1.5 + 1e-4) << i;
}

TEST(DrivetrainWheels, RestingTyreRollsAndSlippingTyreSlides) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c, false, false);
    drv_env_default(&s->env);
    for (wheel_env& e : s->env.w) e.load = 3.5f;
    // A torque of 1 on a loaded tyre at rest is within its grip, so the tyre rolls and passes on
    // the full torque / radius, about 2.7.
    s->wheel[2].torque = 1.0f;
    s->wheel[2].spin = 0;
    drv_prepare_tyre(s.get(), 2);
    EXPECT_EQ(s->wheel[2].force_active, 1);
    EXPECT_NEAR(s->wheel[2].fx, 1.0 / (double)0.37f, 1e-5);
    s->env.w[2].forward = 10.0f;
    s->env.planar_speed = 10.0f;
    // The tread moves at 10.6 m/s over ground passing at 10, so the tyre slides by 0.6 m/s. The
    // force then comes from friction, not from the torque, and still points forward.
    s->wheel[2].spin = (float)((10.0 + 0.6) / (double)0.37f);
    drv_prepare_tyre(s.get(), 2);
    EXPECT_EQ(s->wheel[2].force_active, 0);
    EXPECT_GT(s->wheel[2].fx, 0.0f);
    // Below 22.35 m/s the rear grip is cut to 0.85.
    EXPECT_DOUBLE_EQ(rear_speed_multiplier(s.get(), 2), 0.85);
    // The cut applies to the rear wheels. Front wheel 0 keeps its full grip at the same speed.
    EXPECT_DOUBLE_EQ(rear_speed_multiplier(s.get(), 0), 1.0);
    s->env.planar_speed = 30;
    EXPECT_DOUBLE_EQ(rear_speed_multiplier(s.get(), 3), 1.0);
}

TEST(DrivetrainWheels, FrictionCapAndBodyCallbacks) {
    float fx = 3, fy = 4;
    // Returns the length of the combined force, and 3 and 4 give 5. That is below the limit of 10,
    // so both components stay as they were.
    double h = lat_cap(&fx, &fy, 10.0, 0.0f, 0, 0.5f, 0.0f);
    EXPECT_DOUBLE_EQ(h, 5.0);
    EXPECT_FLOAT_EQ(fx, 3.0f);
    EXPECT_FLOAT_EQ(fy, 4.0f);
    fx = 2, fy = 0;
    lat_cap(&fx, &fy, 1.5, 1.0f, 0, 0.5f, 0.0f);  // driven: 1.5 x Fx = 3, capped to 1.5
    EXPECT_FLOAT_EQ(fx, 1.5f);

    // Four unit forces plus the second value, divided by the first: (4 + 1) / 2 = 2.5, the same
    // for each wheel since the body moves straight.
    body_straight_user su = {2.0, 1.0};
    float f4[4] = {1, 1, 1, 1}, z4[4] = {0, 0, 0, 0};
    double out[4];
    drv_body_accel_straight(&su, f4, z4, out);
    for (double a : out) EXPECT_DOUBLE_EQ(a, 2.5);

    // Unit mass and inverse yaw inertia make forces and accelerations equal. Wheel 0 sits at (1,
    // 1), so a forward force of 1 gives the moment x Fy - y Fx = -1.
    body_planar_user pu = {};
    pu.mass = 1;
    pu.inv_yaw = 1;
    for (int i = 0; i < 4; i++) pu.dir[i][0] = 1, pu.side[i][1] = 1;
    pu.pos[0][0] = 1, pu.pos[0][1] = 1;
    float fx4[4] = {1, 0, 0, 0};
    float acc[3];
    drv_body_planar_acceleration(&pu, fx4, z4, acc);
    EXPECT_FLOAT_EQ(acc[0], 1);
    EXPECT_FLOAT_EQ(acc[1], 0);
    EXPECT_FLOAT_EQ(acc[2], -1);  // a forward push on the left wheel turns right
    drv_body_accel_planar(&pu, fx4, z4, out);
    // The acceleration at the wheel includes the turning of the body: 1 - y x (-1) = 2, twice that
    // of the centre of mass.
    EXPECT_DOUBLE_EQ(out[0], 1 - 1 * -1.0);
    EXPECT_DOUBLE_EQ(drv_wheel_resistance(10, 1, 0), -0.02);
    EXPECT_DOUBLE_EQ(drv_wheel_resistance(10, 1, 1), -1.02);
}

// ---- brakes --------------------------------------------------------------------

TEST(DrivetrainBrakes, PedalsAndDistribution) {
    struct pedal_case {
        float in[3];
        float out[3];
    };
    // If just one of the first two pedals is above half, the other is dropped. With both above
    // half, as in a standing start, both stay and the third is cleared. In the last case a large
    // third value leaves all three as they are.
    const pedal_case cases[] = {
        {{0.6f, 0.4f, 0}, {0.6f, 0, 0}},
        {{0.4f, 0.6f, 0}, {0, 0.6f, 0}},
        {{0.8f, 0.6f, 0.3f}, {0.8f, 0.6f, 0}},
        {{0.7f, 0.2f, 0.9f}, {0.7f, 0.2f, 0.9f}},
    };
    for (const pedal_case& k : cases) {
        // `brk_pedals` changes the array in place, so it gets a copy and the inputs stay available
        // for the failure message.
        float p[3] = {k.in[0], k.in[1], k.in[2]};
        brk_pedals(p, 1);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(p[i], k.out[i]) << k.in[0] << " " << k.in[1];
    }
    const float cfg[3] = {0.5f, 0.3f, 0.4f};
    float out[8];
    const float stand[3] = {0.9f, 0.6f, 0};
    brk_distribute(cfg, stand, 8.0, out);
    EXPECT_FLOAT_EQ(out[0], 0.72f);
    EXPECT_FLOAT_EQ(out[2], 0.4f);
    EXPECT_FLOAT_EQ(out[3], 0.4f);
    EXPECT_FLOAT_EQ(out[4], 0.72f * 2.0f);
    // The same pedals with a third argument of 12 instead of 8 raise the rear entry from 0.4 to
    // 0.48.
    brk_distribute(cfg, stand, 12.0, out);
    EXPECT_FLOAT_EQ(out[2], 0.48f);
    float hb[4];
    // The front factors are 0, so the handbrake gives no torque there.
    const float eta[4] = {0, 0, 0.8f, 0.8f};
    brk_handbrake(cfg, eta, hb);
    EXPECT_FLOAT_EQ(hb[0], 0);
    EXPECT_FLOAT_EQ(hb[3], 2.4f);
}

TEST(DrivetrainBrakes, LockReliefAndZeroCrossing) {
    // The ground speed of 3.5 equals radius x spin (0.35 x 10), so the wheel rolls without slip
    // and the drag plays no part in the first checks.
    wheel_brake_query q = {0.35f, 10.0f, 3.5f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.1, 0, 0};
    wheel_brake_result r;
    // Capacity U = r t + |spin| 0.1 = 0.035 + 1.0: R = 0.8 stays, 1.5 locks.
    q.brake_torque = 0.8f / 1.2f;
    brk_prepare(&r, &q);
    EXPECT_EQ(r.lock, 0);
    EXPECT_FLOAT_EQ(r.spin, 10.0f);
    q.spin = 1.0f;  // U = 0.135: R = 0.8 stops the wheel without locking
    brk_prepare(&r, &q);
    EXPECT_FLOAT_EQ(r.spin, 0.0f);
    EXPECT_EQ(r.lock, 0);
    q.brake_torque = 1.5f / 1.2f;
    brk_prepare(&r, &q);
    EXPECT_FLOAT_EQ(r.spin, 0.0f);
    EXPECT_EQ(r.lock, 1);
    // Relief: the torque falls with the drag behind the ground unless disabled.
    struct relief_case {
        float slip;
        int disabled;
        double factor;
    };
    // The slip is tread speed less ground speed. The factors match 0.5 / |slip| held to at most 1:
    // 0.5 at -1, 0.25 at -2, and 1 at -0.4. The third case has the same slip as the second, but
    // the relief is switched off.
    const relief_case cases[] = {{-1, 0, 0.5}, {-2, 0, 0.25}, {-2, 1, 1.0}, {-0.4f, 0, 1.0}};
    for (const relief_case& k : cases) {
        wheel_brake_query b = {0.5f, 10.0f, 5.0f - k.slip, 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, 1.0, 0, k.disabled};
        brk_prepare(&r, &b);
        EXPECT_NEAR(r.relief, k.factor, 1e-6) << k.slip;
        EXPECT_NEAR(r.drive_torque, -1.0 * k.factor, 1e-6) << k.slip;
    }
    // Braking may stop a wheel but must not turn it backwards. A spin of -0.1 against direction +1
    // is set to 0 and reported as 0, while a spin along the direction is left alone.
    float spin = -0.1f;
    int32_t dir = 1;
    EXPECT_EQ(brk_direction_post(&spin, &dir), 0);
    EXPECT_FLOAT_EQ(spin, 0.0f);
    spin = 0.5f;
    EXPECT_EQ(brk_direction_post(&spin, &dir), 1);
    // Both flags start set, so it shows which one each call clears. Demand 0.5 within capacity 1.0
    // clears `hard` and keeps `lock`; demand 1.5 beyond it does the opposite.
    int32_t lock = 1, hard = 1;
    EXPECT_DOUBLE_EQ(brk_compare(0.5, 1.0, &lock, &hard), 0.5);
    EXPECT_EQ(hard, 0);
    EXPECT_EQ(lock, 1);
    brk_compare(1.5, 1.0, &lock, &hard);
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(hard, 1);
}

// ---- resistance and aerodynamics ---------------------------------------------

TEST(DrivetrainResistance, SpeedCapDependsOnSlope) {
    aero_record aero = {0, 0, 0, 140};
    resistance_inputs in = {1, 0, 1, 1, 0, 4, 0, 0, 1};
    drive_body b = {};
    b.mass = 1.5f;
    // 150 mph in m/s, about 67.1, which is 10 mph over the limit of 140.
    b.velocity[0] = (float)(150 / 2.2360248565673828);
    b.force[0] = 4.0f;
    float basis[9], d[5];
    res_basis_level(0, basis);
    res_derivative(&b, &aero, &in, basis, 0, d);
    // The driving force of 4 is replaced by a small retarding force, not just cut to zero, so a
    // car over the limit slows down.
    EXPECT_NEAR(b.force[0], -0.5f, 1e-6);
    EXPECT_NEAR(d[0], -0.5f, 1e-6);
    // Nose down at 0.3: the limit is 1.1 x (L + 1.9).
    float f = 0, out[3];
    EXPECT_EQ(res_limit_local(&aero, &in, (float)(150 / 2.2360249), -0.3f, &f, out), 0);
    EXPECT_NEAR(out[0], 1.1 * (140 + 1.9), 1e-3);
    // The limit on this slope is 1.1 x 141.9, about 156 mph. That is why 150 passed above and 160
    // is held back.
    EXPECT_EQ(res_limit_local(&aero, &in, (float)(160 / 2.2360249), -0.3f, &f, out), 1);
    EXPECT_FLOAT_EQ(f, -1.5f);
    // A limit of 0 means no limit at all, so even 1000 m/s passes.
    aero.limit_mph = 0;
    EXPECT_EQ(res_limit_local(&aero, &in, 1000, 0, &f, out), 0);
}

TEST(DrivetrainResistance, PointForceCapsAndPost) {
    drive_body b = {};
    b.mass = 1;
    // The force is capped at 1200, but the moment is taken from the uncapped force: 2400 x 0.01 =
    // 24, negative for a forward push at positive y.
    double F[3] = {2400, 0, 0};
    float p[3] = {0, 0.01f, 0};
    float applied[3];
    point_force(&b, F, p, applied);
    EXPECT_FLOAT_EQ(b.force[0], 1200.0f);
    EXPECT_FLOAT_EQ(applied[0], 1200.0f);
    EXPECT_NEAR(b.torque[2], -24.0f, 1e-4);  // moment of the full 2400 kN
    float q[3] = {0, 1, 0};
    // An arm of 1 would give a moment of 2400. It is capped at 100 and added to the 24 already
    // there, so the total is 124. The cap holds for each call, not for the sum.
    point_force(&b, F, q, nullptr);
    EXPECT_NEAR(std::fabs(b.torque[2]), 124.0f, 1e-3);  // second moment capped at 100

    drive_body light = {};
    light.mass = 0.5f;
    light.momentum[0] = 150;
    EXPECT_EQ(res_post(&light, 0), 0);
    EXPECT_FLOAT_EQ(light.velocity[0], 300.0f);
    drive_body heavy = {};
    heavy.mass = 1;
    heavy.momentum[0] = 300;
    // Sets the inputs for the rest of the post step: a negative level comes back as 0, and this
    // step's force moves to `last_force`. The force is then reset to the weight, -9.8 for unit
    // mass, ready for the next step to add to.
    heavy.level = -1;
    heavy.force[1] = 5;
    EXPECT_EQ(res_post(&heavy, 1), 1);
    EXPECT_FLOAT_EQ(heavy.velocity[0], 200.0f);
    EXPECT_FLOAT_EQ(heavy.level, 0.0f);
    EXPECT_FLOAT_EQ(heavy.last_force[1], 5.0f);
    EXPECT_FLOAT_EQ(heavy.force[2], -9.8f);
}

TEST(DrivetrainResistance, DownforceAndStabilisation) {
    aero_record aero = {0.0f, 0.01f, 0.02f, 0};
    resistance_inputs in = {1, 0, 1, 1, 1, 0, 0, 0, 1};
    drive_body b = {};
    b.mass = 1;
    b.velocity[0] = 40;
    // With the up axis horizontal, the downforce must vanish even at 40 m/s.
    float tilted[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // rolled on its side, up.z = 0
    aero_report rep;
    res_prepare_aero(&b, &aero, &in, tilted, &rep);
    EXPECT_DOUBLE_EQ(rep.down_sum, 0.0);
    float level[9];
    res_basis_level(0, level);
    in.contact_count = 4;
    res_prepare_aero(&b, &aero, &in, level, &rep);
    // The front downforce is coefficient times speed, 0.01 x 40 = 0.4, and acts along negative z.
    EXPECT_NEAR(rep.down_front, 0.01 * 40, 1e-6);
    EXPECT_NEAR(rep.front[2], -0.4f, 1e-6);
    EXPECT_DOUBLE_EQ(res_stabilization_curve(-1), 1.5);
    EXPECT_DOUBLE_EQ(res_stabilization_curve(0.5 / 7), 1.25);
    EXPECT_DOUBLE_EQ(res_stabilization_curve(2), 0.0);
    float drag[4] = {1, 5, 1, 1};
    // Mask 3 selects wheels 0 and 1, so the surface drag is the mean of 1 and 5, and the other two
    // entries are ignored.
    res_frame_inputs(&in, 0, 0, 0, 0x3, drag);
    EXPECT_EQ(in.contact_count, 2);
    EXPECT_FLOAT_EQ(in.surface_drag, 3.0f);
    // Setting the second argument turns off damping and drag, even with all four wheels in
    // contact.
    res_frame_inputs(&in, 1, 0, 0, 0xF, drag);
    EXPECT_EQ(in.damping, 0);
    EXPECT_FLOAT_EQ(in.drag_enable, 0.0f);
}

// ---- steering and lateral grip ---------------------------------------------------

TEST(DrivetrainLateral, CurvesHeadingsAndDecoding) {
    EXPECT_FLOAT_EQ(lat_curve("I", 0), 0);
    EXPECT_FLOAT_EQ(lat_curve("I", 1), 1);
    // Small steering inputs are flattened: 0.05 becomes 0.017, while 0 and 1 map to themselves.
    EXPECT_NEAR(lat_curve("I", 0.05f), 0.017f, 1e-6);
    EXPECT_FLOAT_EQ(lat_curve("Lk", 0), 40);
    EXPECT_FLOAT_EQ(lat_curve("Lk", 200), 2.9f);
    EXPECT_FLOAT_EQ(lat_curve("C", 0.125f), 0.55f);
    EXPECT_TRUE(std::isnan(lat_curve("X", 1)));
    EXPECT_TRUE(std::isnan(lat_curve(nullptr, 1)));
    // Headings use 65536 units for a full turn, measured from (1, 0) towards (0, 1). 16384 is 90
    // degrees and -24576 is -135. A zero vector and NaN both give 0 instead of an undefined angle.
    struct heading_case {
        float a, b;
        int32_t want;
    };
    const heading_case cases[] = {{0, 0, 0},        {1, 0, 0},         {0, 1, 16384}, {-1, 0, 32768},
                                  {1, 1, 8192},     {1, -1, -8192},    {-1, -1, -24576},
                                  {NAN, 1, 0}};
    for (const heading_case& k : cases) EXPECT_EQ(lat_heading(k.a, k.b), k.want) << k.a << " " << k.b;
    EXPECT_NEAR(lat_heading(1, std::tan(0.3f)) * 2 * M_PI / 65536, 0.3, 2e-3);
    // Decoding reads the 16 bits as signed, so half a turn comes back as -180 degrees, not +180.
    EXPECT_FLOAT_EQ(lat_decode(0x8000), -180);
    EXPECT_FLOAT_EQ(lat_decode(16384), 90);
    EXPECT_NEAR(lat_slip(10, 1), std::atan(0.1), 2e-3);
    EXPECT_NEAR(lat_slip(10, -1), -std::atan(0.1), 2e-3);
    EXPECT_NEAR(lat_slip(-10, 1), -std::atan(0.1), 2e-3);  // reversing: relative to backwards
    const float f[2] = {1, 0}, v[2] = {1, 1};
    EXPECT_FLOAT_EQ(lat_body_slip(10, f, v), -45.0f);  // heading right of the travel
    EXPECT_FLOAT_EQ(lat_body_slip(10, v, f), 45.0f);
    // At 0.5 the slip is forced to 0 although the vectors are 45 degrees apart, since the
    // direction of travel means little near standstill.
    EXPECT_FLOAT_EQ(lat_body_slip(0.5f, f, v), 0.0f);
}

TEST(DrivetrainLateral, WheelAnglesAndGrip) {
    float a[4];
    lat_geometry(0, 2.7f, 1.6f, a);
    for (float x : a) EXPECT_FLOAT_EQ(x, 0);
    lat_geometry(2000, 2.7f, 1.6f, a);
    // 9.58738e-5 is 2 pi / 65536, so 2000 units are about 0.192 rad. Wheel 1 takes this angle in
    // full and wheel 0 a smaller one, 0.192 x 2.7 / (1.6 x 0.192 + 2.7), about 0.172.
    double d = 2000 * 9.58738e-5;
    EXPECT_NEAR(a[1], d, 1e-6);
    EXPECT_NEAR(a[0], d * 2.7 / (1.6 * d + 2.7), 1e-6);
    EXPECT_LT(a[0], a[1]);
    // A negative command is passed as its 16-bit wraparound, 63536. The roles swap: wheel 0 now
    // takes the full angle and wheel 1 the smaller one.
    lat_geometry((uint16_t)(65536 - 2000), 2.7f, 1.6f, a);
    EXPECT_NEAR(a[0], -d, 1e-4);
    EXPECT_GT(a[1], a[0]);
    EXPECT_FLOAT_EQ(a[2], 0);

    EXPECT_FLOAT_EQ(lat_grip(5, 8, 3.5f, 1, 0, 10, 1), 0);
    // The slip limit of 8 is in degrees while the slip angle is in radians, hence the division by
    // 57.2958.
    float at_limit = (float)(8.0 / 57.2957763671875);
    // The force opposes the slip, so its sign flips with the angle. A load of 12.5 times the
    // reference enters as just 2.5, so grip grows far less than load.
    EXPECT_NEAR(lat_grip(12.5f * 3.5f, 8, 3.5f, 1.2f, at_limit, 10, 1), -1.2 * 2.5 * 7.1, 1e-4);
    EXPECT_NEAR(lat_grip(12.5f * 3.5f, 8, 3.5f, 1.2f, -at_limit, 10, 1), 1.2 * 2.5 * 7.1, 1e-4);
    EXPECT_FLOAT_EQ(lat_grip(5, 0, 3.5f, 1, 0, 10, 1), 0);  // 0 / 0 gives no grip, not NaN

    float pv[2], fw, lt;
    const float lv[2] = {10, 0}, pos[2] = {1.4f, 0.8f};
    // Adds the yaw motion at the wheel: forward 10 - 1 x 0.8 = 9.2, sideways 0 + 1 x 1.4 = 1.4.
    lat_contact(lv, 1.0f, pos, 0, pv, &fw, &lt);
    EXPECT_FLOAT_EQ(fw, 9.2f);
    EXPECT_FLOAT_EQ(lt, 1.4f);
    float force[2] = {0, 0}, m = 0;
    // Uses the same convention in reverse: a forward force of 1 at y = 0.8 gives a moment of -0.8.
    lat_accumulate(force, &m, pos, 0, 1, 0);
    EXPECT_FLOAT_EQ(force[0], 1);
    EXPECT_FLOAT_EQ(m, -0.8f);
}

TEST(DrivetrainLateral, FilterLimitsAndRateLimits) {
    steer_input in = {};
    in.x = 1;
    in.speed = 0;
    in.mean33 = 0;
    in.mean9 = 1;
    in.steer_factor = 1;
    in.last_limit = 45;
    in.dt = 0.016666668f;
    steer_command out;
    lat_filter(&out, &in);
    // At rest the limit is (0.5 R + 1) A H = 1.5 x 40 = 60, held at 45; the
    // angle moves by at most T x 180 x mean9 x R x factor x dt = 3 degrees.
    EXPECT_FLOAT_EQ(out.limit, 45.0f);
    EXPECT_NEAR(out.angle, 3.0f, 1e-5);
    // 3 degrees is 3 x 65536 / 360, about 546 units, with the fraction cut off.
    EXPECT_EQ(out.command, (uint16_t)(int32_t)((int64_t)(3.0000002 * 65536) / 360));
    in.speed = 40;  // fast: a much smaller limit, ((1 - 0.5) R + 1) A
    // The filter moves on from the angle it is given, so this goes back to 0 to keep the earlier 3
    // degrees out of the result.
    in.angle = 0;
    lat_filter(&out, &in);
    EXPECT_NEAR(out.limit, (0.5 * lat_curve("R", 40) + 1) * lat_curve("Lk", 40), 1e-4);
    EXPECT_LT(out.limit, 13.0f);
    // Counter-steer against a large slip while held.
    in.hold = 1;
    in.body_slip = 20;
    in.x = -0.5f;
    in.planar_speed = 20;
    lat_filter(&out, &in);
    EXPECT_EQ(out.hold, 1);
    EXPECT_NEAR(out.limit, 20 * lat_curve("C", std::fabs(lat_curve("I", -0.5f))), 1e-4);
}

// ---- staged tick without contacts -------------------------------------------------

TEST(DrivetrainTick, SubstepCount) {
    float sub;
    // A 60 Hz frame splits into four steps of 1/240 s. 0.0044 is just over one such step, so it is
    // rounded up to two. The count never drops below 1, even for a zero or negative time, so
    // dividing by it is always possible.
    EXPECT_EQ(drv_substep_count(0.016666668f, &sub), 4);
    EXPECT_FLOAT_EQ(sub, 0.016666668f / 4);
    EXPECT_EQ(drv_substep_count(0.0044f, &sub), 2);
    EXPECT_EQ(drv_substep_count(0, &sub), 1);
    EXPECT_EQ(drv_substep_count(-1, &sub), 1);
}

TEST(DrivetrainTick, FullThrottleLaunchesAndShiftsUp) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    host h;
    ride_state ride = grounded_ride();
    int max_gear = 0;
    // Ten seconds at 60 ticks. The range checks are asserts inside the loop, so the test stops at
    // the first bad tick and the finite check prints its number.
    for (int i = 0; i < 600; i++) {
        h.step(s.get(), 1, 0, 0, &ride);
        max_gear = std::max(max_gear, stage1_drive_gear(s.get()));
        ASSERT_TRUE(std::isfinite(h.pos[0]) && std::isfinite(stage1_drive_rpm(s.get()))) << i;
        ASSERT_GE(stage1_drive_rpm(s.get()), 799.9f);
        ASSERT_LE(stage1_drive_rpm(s.get()), 7000.1f);
    }
    EXPECT_GT(h.speed(), 15.0f);
    EXPECT_GT(h.pos[0], 50.0f);
    EXPECT_GE(max_gear, 2);
    // With no steering the car must stay on its line. A drift would point to an imbalance between
    // left and right.
    EXPECT_NEAR(h.pos[1], 0.0f, 0.05f);
    // The car keeps going when the throttle is released, and slows (after the
    // clutch of a pending upshift has matched the engine to the wheels).
    float v = h.speed();
    for (int i = 0; i < 300; i++) h.step(s.get(), 0, 0, 0, &ride);
    EXPECT_LT(h.speed(), v);
    EXPECT_GT(h.speed(), 0.0f);
}

// The same negative pedal means reverse at rest and brake while rolling forward, so both starts
// are tried, each with a new state.
TEST(DrivetrainTick, ReverseOnlyFromRest) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    ride_state ride = grounded_ride();
    {
        auto s = staged_state(c);
        host h;
        for (int i = 0; i < 180; i++) h.step(s.get(), -1, 0, 0, &ride);
        EXPECT_EQ(stage1_drive_gear(s.get()), -1);
        EXPECT_LT(h.vel[0], 0.0f);
        EXPECT_LT(h.pos[0], 0.0f);
        h.step(s.get(), 0, 0, 0, &ride);
        EXPECT_EQ(s->reverse_mode, 1);  // releasing keeps the mode
    }
    {
        auto s = staged_state(c);
        host h;
        h.vel[0] = 10.0f / 60;
        h.fwd = h.vel[0];
        float v[2] = {h.vel[0], 0};
        // Brings wheels and body to the 10 m/s given to the host. Without it they would start from
        // rest under a moving car.
        stage1_drive_reset(s.get(), v, 0);
        for (int i = 0; i < 20; i++) {
            h.step(s.get(), -1, 0, 0, &ride);
            // Checked on every tick: the reverse mode must stay off while the car rolls forward,
            // and the pedal must act as the brake.
            ASSERT_EQ(s->reverse_mode, 0);
            ASSERT_GT(s->engine.brake, 0.9f);
        }
        EXPECT_LT(h.vel[0] * 60, 9.5f);
        EXPECT_GT(h.vel[0], 0.0f);
    }
}

TEST(DrivetrainTick, HandbrakeStopsWheelsAndKeepsTyreForceOffTheBody) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    host h;
    ride_state ride = grounded_ride();
    float v[2] = {0.3f, 0};
    h.vel[0] = 0.3f;
    stage1_drive_reset(s.get(), v, 0);
    for (int i = 0; i < 10; i++) {
        // Throttle and steering are applied as well, to show that the handbrake overrides both: no
        // wheel spin, no forward tyre force and no yaw.
        h.step(s.get(), 1, 0.5f, 1, &ride);
        for (int w = 0; w < 4; w++) {
            EXPECT_FLOAT_EQ(s->wheel[w].spin, 0.0f);
            EXPECT_FLOAT_EQ(s->planar_force[w][0], 0.0f);
        }
        EXPECT_FLOAT_EQ(s->s4.yaw_rate, 0.0f);
    }
    EXPECT_LT(h.vel[0], 0.3f);  // the chassis handbrake bleeds the speed
}

TEST(DrivetrainTick, AirborneFliesBallistically) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    host h;
    h.vel[0] = 0.4f;
    h.vel[1] = 0.1f;
    h.heading = 0.2f;
    ride_state ride;
    std::memset(&ride, 0, sizeof ride);  // no wheel on the ground
    // Full throttle and steering have no ground to act on, so the velocity stays within 0.002 per
    // tick of its start.
    float side = h.step(s.get(), 1, 1, 0, &ride);
    EXPECT_NEAR(h.vel[0], 0.4f, 2e-3);
    EXPECT_NEAR(h.vel[1], 0.1f, 2e-3);
    // The host started at the origin and velocity is per tick, so after one step the position
    // equals the new velocity.
    EXPECT_NEAR(h.pos[0], h.vel[0], 1e-6);
    EXPECT_NEAR(h.pos[1], h.vel[1], 1e-6);
    // The part of the velocity across the heading: about |0.4 x 0.199 - 0.1 x 0.980| = 0.019.
    EXPECT_NEAR(side, std::fabs(h.vel[0] * std::sin(h.heading) - h.vel[1] * std::cos(h.heading)), 1e-6);
    // Null and uninitialised states do nothing.
    auto blank = new_state();
    EXPECT_FLOAT_EQ(h.step(blank.get(), 1, 0, 0, &ride), 0.0f);
    EXPECT_FLOAT_EQ(stage1_drive_step(nullptr, h.pos, h.vel, &h.heading, &h.fwd, 1, 0, 0, nullptr, nullptr, &ride),
                    0.0f);
}

TEST(DrivetrainTick, StageOneOnlySteersThroughTheChassis) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    // With brakes and lateral grip off, the heading has to change by the simpler steering that
    // does not use tyre forces.
    auto s = staged_state(c, false, false);
    host h;
    ride_state ride = grounded_ride();
    for (int i = 0; i < 240; i++) h.step(s.get(), 1, 1, 0, &ride);
    EXPECT_GT(h.heading, 0.5f);
    EXPECT_GT(h.speed(), 3.0f);
}

TEST(DrivetrainTick, BadInputsStayFinite) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    host h;
    ride_state ride = grounded_ride();
    // The handbrake value 7 is neither 0 nor 1. The second loop then uses finite values outside
    // their ranges on the same state, so it also shows that the first loop left no damage behind.
    for (int i = 0; i < 60; i++) h.step(s.get(), NAN, INFINITY, 7, &ride);
    for (int i = 0; i < 60; i++) h.step(s.get(), 5.0f, -3.0f, 0, &ride);
    // One check at the end is enough, since a NaN or infinity that got into the accumulated
    // position would stay there.
    EXPECT_TRUE(std::isfinite(h.pos[0]) && std::isfinite(h.pos[1]) && std::isfinite(h.heading));
    EXPECT_TRUE(std::isfinite(stage1_drive_rpm(s.get())));
}

TEST(DrivetrainTick, BrakesToAStopThenReverses) {
    staged_car c = read_car(fx_staged_record("STAGED"));
    auto s = staged_state(c);
    host h;
    ride_state ride = grounded_ride();
    h.vel[0] = 20.0f / 60;
    stage1_drive_reset(s.get(), h.vel, 0);
    // Counts the ticks until the car stops. The loop gives up at 600, so brakes that do not hold
    // fail the bounds below instead of hanging the test.
    int ticks = 0;
    // Brakes while faster than 0.3 m/s; reverse only below that.
    while (h.vel[0] > 0 && ticks < 600) {
        // Sampled before the step, because the choice between brake and reverse is judged on the
        // speed at which the step begins.
        bool fast = h.vel[0] * 60 > 0.3f;
        h.step(s.get(), -1, 0, 0, &ride);
        ticks++;
        if (fast) {
            ASSERT_EQ(s->reverse_mode, 0) << ticks;
        }
    }
    // About 10 m/s^2 on the fixture's brakes: 2 s and 20 m from 20 m/s.
    EXPECT_GT(ticks, 90);
    // 2 s is 120 ticks, and the range of 90 to 180 leaves room for changes in brake tuning.
    EXPECT_LT(ticks, 180);
    EXPECT_GT(h.pos[0], 15.0f);
    EXPECT_LT(h.pos[0], 30.0f);
    // Two more seconds with the pedal held in the same place: the car must now go over to reverse
    // by itself, without a release in between.
    for (int i = 0; i < 120; i++) h.step(s.get(), -1, 0, 0, &ride);
    EXPECT_EQ(s->reverse_mode, 1);
    EXPECT_LT(h.vel[0], 0.0f);
}
