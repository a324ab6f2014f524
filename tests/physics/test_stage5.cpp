// Wheel-ground contacts, the dynamic body and the Stage-5 tick of the staged
// drivetrain, on a fake ground: flat, tilted, too steep to stand on, or none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data/kz_cartable.h"
#include "fx_global.h"
#include "fx_registry.h"
#include "fx_staged.h"
#include "physics/drive_contact.h"
#include "physics/drive_stage1.h"
#include "physics/drivetrain.h"
#include "sample_layout.h"

namespace {

// Checks the contact, body and tick code of the fifth drivetrain stage, from single formulas up to
// whole drives. A tuning record is read from a bundle, the stages are enabled in order on a zeroed
// state, and a small host struct then passes its position, velocity and heading through each tick.
// The wheels ask a fake ground for height, slope and surface through a callback, which also counts
// the calls. The state keeps the pointer to that ground, so the ground must outlive it. Host
// velocities are in metres per tick, hence the factor 60 in many checks.
typedef fx_staged_car staged_car;

staged_car read_car() {
    // Builds a bundle with a single record and demands that every staged part is found in it,
    // since the later stages are set up from these parts.
    fx_bytes b = fx_staged_bundle({fx_staged_record("STAGED")});
    staged_car c;
    EXPECT_EQ(fx_staged_read(b.data(), (int32_t)b.size(), "STAGED", &c), FX_STAGED_ALL);
    return c;
}

// All five stages on, as the driver enables them.
std::unique_ptr<drive_state> stage5_state(const staged_car& c, fx_ground* ground, bool body = true) {
    std::unique_ptr<drive_state> s(new drive_state);
    // Zeroing comes first because the tests rely on fields no init call is given, such as an
    // uninitialised body and a clear reverse mode.
    std::memset(s.get(), 0, sizeof *s);
    EXPECT_EQ(stage1_drive_init(s.get(), &c.s1, &c.s2, 0), 0);
    EXPECT_EQ(stage3_drive_brakes(s.get(), &c.s3, 0, 0), 0);
    // The lateral stage takes an inverse yaw inertia, so the yaw factor is divided by the inertia
    // of the car's mass, length and width.
    float inv = c.body.yaw_factor / lat_inertia(c.s1.mass, c.s4.length, c.s4.width);
    EXPECT_EQ(stage4_drive_lateral(s.get(), &c.s4, inv, 0), 0);
    EXPECT_EQ(stage5_drive_contacts(s.get(), &c.s5, fx_ground_query, ground), 0);
    // Without the body the contacts still run, but the height stays with the host and its ride
    // state.
    if (body) {
        EXPECT_EQ(stage5_drive_body(s.get(), &c.body, 1, 0, 0), 0);
    }
    return s;
}

struct host {
    float pos[3] = {0, 0, 0};
    float vel[2] = {0, 0};
    float heading = 0;
    float fwd = 0;
    float step(drive_state* s, float throttle, float steer, int32_t handbrake, const ride_state* ride = nullptr) {
        // Set before each tick, so a status left by a test does not last; a test that needs
        // another status has to call stage1_drive_step itself.
        s->s5.body.host_status = 1;
        s->s5.body.host_damping = 0;
        return stage1_drive_step(s, pos, vel, &heading, &fwd, throttle, steer, handbrake, nullptr, nullptr, ride);
    }
};

// The fields are present flag, height, slope along x, slope along y, surface id and call counter.
fx_ground flat() { return fx_ground{1, 0, 0, 0, 1, 0}; }

}  // namespace

// ---- contacts ------------------------------------------------------------------

TEST(Stage5Contact, SurfaceTableAndBumps) {
    // Ids up to 28 are valid. The largest unsigned value is refused too, so a -1 stored as
    // unsigned cannot index the table.
    EXPECT_EQ(ct_surface_id(29), -1);
    EXPECT_EQ(ct_surface_id(28), 28);
    EXPECT_EQ(ct_surface_id(0xFFFFFFFFu), -1);
    EXPECT_FLOAT_EQ(ct_surface(15)->drag, 5.0f);  // grass
    EXPECT_FLOAT_EQ(ct_surface(8)->slide, 0.957875f);
    ct_surface_row copy;
    ct_surface_record(ct_surface(11), &copy);
    EXPECT_FLOAT_EQ(copy.bump_freq, 3.0f);
    for (float x : {-3.7f, 0.0f, 12.25f}) EXPECT_FLOAT_EQ(ct_bump(x, 2.5f, 1, 0), 0.0f);
    // At lattice points the height is the corner's sample: (0, 0) takes
    // fmod(-3, 16) + 16 = 13, (1, 2) takes fmod(-10 - 18, 16) + 16 = 4.
    EXPECT_FLOAT_EQ(ct_bump(0, 0, 1, 0.05f), 0.05f * 0.0f);
    EXPECT_FLOAT_EQ(ct_bump(1, 2, 1, 0.05f), 0.05f * -0.4f);
    // The position is scaled by the frequency before the lattice lookup: (2, 4) x 0.5 is the point
    // (1, 2), which gives the same -0.4 sample.
    EXPECT_FLOAT_EQ(ct_bump(2, 4, 0.5f, 0.05f), 0.05f * -0.4f);
    float mid = ct_bump(0.5f, 0, 1, 1.0f);
    EXPECT_GE(mid, -0.5f);
    EXPECT_LE(mid, 0.5f);
    // A position that is not a number gives a flat surface and does not spread into the wheel
    // height.
    EXPECT_FLOAT_EQ(ct_bump(NAN, 0, 1, 1), 0.0f);
}

TEST(Stage5Contact, SpringLimitsAndAlignment) {
    staged_car c = read_car();
    const float* block = c.s5.susp[0];
    wheel_contact w = {};
    // A wheel hanging below its lower limit carries no load and rests at that limit, with the
    // contact flag clear.
    EXPECT_FLOAT_EQ(ct_spring(&w, block, -0.2f, 0, 3.5f, 1.0f / 240), 0.0f);
    EXPECT_EQ(w.in_contact, 0);
    EXPECT_FLOAT_EQ(w.travel, block[CT_LOWER]);
    w = {};
    float n = ct_spring(&w, block, 0.0f, 0, 3.5f, 1.0f / 240);
    EXPECT_EQ(w.in_contact, 1);
    EXPECT_FLOAT_EQ(n, 3.5f);  // at zero travel the preload alone
    // The spring keeps travel in the wheel record and derives the travel speed from it, so each
    // case starts from a cleared one.
    w = {};
    n = ct_spring(&w, block, 0.05f, 0.0f, 3.5f, 0.0f);  // zero dt keeps the travel speed
    // The terms are a linear part, a progressive part and the preload: 0.5 + 35 x 1.025 x 0.05 +
    // 3.5 = 5.79375.
    double want = 10 * 0.05 + 35 * (0.5 * 0.05 + 1) * 0.05 + 3.5;
    EXPECT_NEAR(n, want, 1e-4);
    EXPECT_FLOAT_EQ(w.travel_speed, 0.0f);
    w = {};
    ct_spring(&w, block, 0.5f, 0, 3.5f, 1.0f / 240);
    EXPECT_FLOAT_EQ(w.travel, block[CT_UPPER]);

    const float axle[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    EXPECT_FLOAT_EQ(ct_align(4, axle, up), 4.0f);
    const float tilted[3] = {0, (float)std::sqrt(0.5), (float)std::sqrt(0.5)};
    // An axle square to the ground normal keeps the whole load. At 45 degrees 0.3 of it remains, 4
    // x 0.3 = 1.2, and a negative load becomes zero.
    EXPECT_NEAR(ct_align(4, axle, tilted), 1.2f, 1e-5);
    EXPECT_FLOAT_EQ(ct_align(-1, axle, up), 0.0f);
    EXPECT_FLOAT_EQ(ct_bottom(-2, 1.5f), 0.0f);
    EXPECT_FLOAT_EQ(ct_bottom(2, 1.5f), (float)(2 * 0.225 * 1.5));
}

TEST(Stage5Contact, GroundQueriesGiveContactOrNot) {
    staged_car c = read_car();
    struct ground_case {
        const char* what;
        fx_ground ground;
        uint32_t mask;
        int32_t surface;
    };
    const ground_case cases[] = {
        {"flat", {1, 0, 0, 0, 1, 0}, 15, 1},
        {"gravel", {1, 0, 0, 0, 9, 0}, 15, 9},
        {"raised into the bump stop", {1, 0.3f, 0, 0, 1, 0}, 15, 1},
        {"tilted", {1, 0, 0, 0.1f, 1, 0}, 15, 1},
        {"steep", {1, 0, 2000, 0, 1, 0}, 0, 0},
        {"none", {0, 0, 0, 0, 1, 0}, 0, 1},
        {"bad surface id", {1, 0, 0, 0, 77, 0}, 15, 1},
    };
    // Mask 15 means all four wheels touch. Ground that is too steep reports surface 0, while
    // absent ground and an unknown id such as 77 report surface 1.
    for (const ground_case& k : cases) {
        contact_record ct;
        ct_init(&ct, &c.s5);
        aero_record aero = c.s2;
        ct_frame(&ct, &aero, 1, 1, nullptr);
        contact_pose pose = {};
        pose.position[2] = 0.36f;
        pose.rows[0] = pose.rows[4] = pose.rows[8] = 1;
        fx_ground g = k.ground;
        const float steer[4] = {0, 0, 0, 0};
        uint32_t bottomed = ct_post(&ct, &pose, steer, 1.0f / 240, fx_ground_query, &g);
        ct_export(&ct, &pose);
        // One query for each wheel, made even when no ground is found.
        EXPECT_EQ(g.calls, 4) << k.what;
        EXPECT_EQ(ct.summary.mask, k.mask) << k.what;
        EXPECT_EQ(ct.summary.surface[0], k.surface) << k.what;
        if (k.ground.z0 > 0.2f) {
            EXPECT_EQ(bottomed, 15u) << k.what;
        }
        // The flat and bad-id rows reach this check, and there the four loads must add up to the
        // car's weight. The other rows are raised, tilted, on gravel or without contact.
        if (k.mask == 15 && k.ground.z0 == 0 && k.ground.gy == 0 && k.ground.surface_id != 9) {
            float total = 0;
            for (const wheel_contact& w : ct.wheel) total += w.load;
            EXPECT_NEAR(total, c.s5.mass * 9.8f, 1e-3) << k.what;
            EXPECT_NEAR(ct.wheel[0].point[2], 0.0f, 1e-4) << k.what;
        }
    }
}

TEST(Stage5Contact, ForceAtTheContactPoint) {
    contact_pose pose = {};
    pose.rows[0] = pose.rows[4] = pose.rows[8] = 1;
    wheel_contact w = {};
    w.in_contact = 1;
    w.load = 3;
    w.point[0] = 1.4f, w.point[1] = 0.8f, w.point[2] = -0.4f;
    w.normal[2] = 1;
    float axes[9];
    ct_wheel_axes(pose.rows, 0, axes);
    float f[3] = {0, 0, 0}, m[3] = {0, 0, 0};
    ct_apply(&pose, &w, axes, 1, 2, 0, f, m);
    EXPECT_FLOAT_EQ(f[0], 2);
    EXPECT_FLOAT_EQ(f[2], 3);
    // The pose sits at the origin, so the contact point is the lever arm and the moment is arm x
    // force. With force (2, 0, 3) that gives 2.4, -0.8 - 4.2 = -5 and -1.6.
    EXPECT_NEAR(m[0], 0.8 * 3, 1e-5);
    EXPECT_NEAR(m[1], -0.4 * 2 - 1.4 * 3, 1e-5);
    EXPECT_NEAR(m[2], -0.8 * 2, 1e-5);
    w.in_contact = 0;
    float g[3] = {0, 0, 0};
    // A wheel off the ground adds nothing, even though its record still holds a load of 3.
    ct_apply(&pose, &w, axes, 1, 2, 0, g, m);
    EXPECT_FLOAT_EQ(g[0], 0);
    // A steered wheel turns its axes about the body's up.
    ct_wheel_axes(pose.rows, (float)M_PI_2, axes);
    // After a quarter turn the wheel's forward axis is world y and its side axis is world -x.
    EXPECT_NEAR(axes[1], 1, 1e-6);
    EXPECT_NEAR(axes[3], -1, 1e-6);
}

// ---- dynamic body --------------------------------------------------------------

TEST(Stage5Body, InertiaDampingImpulsesAndRepair) {
    body_block k = {};
    k.rows[0] = k.rows[4] = k.rows[8] = 1;
    stage5_body r = {{1, 1, 1}, 2, 0, 0};
    k.L[0] = 300;
    body_publish_angular(&k, &r);
    // With inertia 1 a momentum of 300 would mean a spin of 300, but the published rate is capped
    // at 250.
    EXPECT_NEAR(k.w[0], 250, 1e-3);
    EXPECT_FLOAT_EQ(k.w[1], 0);

    drive_body b = {};
    b.mass = 1;
    const float J[3] = {5000, 0, 0}, arm[3] = {0, 1, 0};
    std::memset(k.L, 0, sizeof k.L);
    body_impulse(&k, &b, J, arm, 0.5f);
    // The push of 5000 is cut to 1000. Its turning effect would also be 5000 on a lever of 1, but
    // is held to 10 x 0.5 = 5.
    EXPECT_FLOAT_EQ(b.momentum[0], 1000);
    EXPECT_NEAR(std::fabs(k.L[2]), 10 * 0.5, 1e-5);

    EXPECT_FLOAT_EQ(body_damping(3), 0.15f);
    EXPECT_FLOAT_EQ(body_damping(-1), 0.05f);
    EXPECT_FLOAT_EQ(body_damping(12), 5.0f);
    // The table takes the spin as given (callers pass |w|): 0.05 at or below 0.
    const float damping[][2] = {{-3, 0.05f}, {-12, 0.05f}, {-0.0f, 0.05f}, {NAN, 0.05f}, {1, 0.05f},
                                {5, 0.475f}, {9, 3.5f},    {10, 5},        {1e30f, 5}};
    for (const auto& d : damping) EXPECT_FLOAT_EQ(body_damping(d[0]), d[1]) << d[0];

    stage5_body yaw = {{1, 1, 4}, 2, 0, 0};
    k.L[2] = 8;
    body_select(&k, &yaw, 1);
    EXPECT_FLOAT_EQ(body_inverse_yaw(&k, &yaw), 1.0f / 8);
    body_select(&k, &yaw, 0);
    // With the factor 2 the yaw inertia is 8, without it 4. The momentum falls from 8 to 4 along
    // with it, so the spin stays 1 when the inertia is switched.
    EXPECT_FLOAT_EQ(k.L[2], 4);
    EXPECT_FLOAT_EQ(body_inverse_yaw(&k, &yaw), 1.0f / 4);

    float rows[9] = {1.01f, 0.02f, 0, -0.01f, 0.99f, 0.03f, 0, 0, 1};
    // The input rows are slightly off unit length and not square to each other. Afterwards each
    // row dotted with itself must give 1 and with another row 0.
    body_repair(rows);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            double d = rows[3 * i] * rows[3 * j] + rows[3 * i + 1] * rows[3 * j + 1] + rows[3 * i + 2] * rows[3 * j + 2];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-6) << i << j;
        }
    }
    body_damping_mode mode;
    body_mode(&mode, 0, 4, 0.5f, 4, 0);
    EXPECT_EQ(mode.table, 1);
    EXPECT_EQ(mode.stab, 0);
    body_mode(&mode, 0, 4, 0.1f, 4, 0.2f);
    EXPECT_EQ(mode.stab, 0);
    // Compared with the call before, just one argument changes, from 4 to 3, and that alone turns
    // stab on.
    body_mode(&mode, 0, 4, 0.1f, 3, 0.2f);
    EXPECT_EQ(mode.stab, 1);
    body_mode(&mode, 1, 0, 0, 4, 0);
    EXPECT_EQ(mode.table, 0);
    const float limits[2] = {7, 0};
    EXPECT_FLOAT_EQ(body_torque_limit(0, limits, 10, 0.5f, 1), 7);
    // A limit of zero does not mean unlimited: the sign of the last argument then decides between
    // 10 / 0.5 = 20 and no torque.
    EXPECT_FLOAT_EQ(body_torque_limit(1, limits, 10, 0.5f, -1), 20);
    EXPECT_FLOAT_EQ(body_torque_limit(1, limits, 10, 0.5f, 1), 0);
}

TEST(Stage5Contact, StaticLoadSplitFollowsTheReferencePoint) {
    // Front and rear wheels at x = 2 and -2: the share of each rear wheel
    // grows as the centre moves back.
    struct split_case {
        float centre;
        float front, rear;  // per wheel, as fractions of the total
    };
    // A front wheel gets half of (centre - rear) / (front - rear): for centre 1 that is 3 / 4 / 2
    // = 0.375, leaving 0.125 for each rear wheel.
    const split_case cases[] = {{0, 0.25f, 0.25f}, {1, 0.375f, 0.125f}, {-1, 0.125f, 0.375f}, {2, 0.5f, 0}};
    for (const split_case& k : cases) {
        float front = -1, rear = -1;
        ct_preload(2, -2, k.centre, 10, &front, &rear);
        EXPECT_NEAR(front, 10 * k.front, 1e-5) << k.centre;
        EXPECT_NEAR(rear, 10 * k.rear, 1e-5) << k.centre;
    }

    // The record's split: weight, plus downforce only while moving forward.
    staged_car c = read_car();
    contact_record ct;
    ct_init(&ct, &c.s5);
    // This is the float 9.8 written out as a double, so the expected weight has the same rounding
    // as single-precision code.
    const double weight = (double)c.s5.mass * 9.8000001907348633;
    const double down = ((double)c.s2.front_down + c.s2.rear_down) * c.s5.down_scale;
    struct frame_case {
        float forward, drag_enable;
        double total;
    };
    // Downforce grows linearly with forward speed. Rolling backwards at 20 adds none and does not
    // lift the car, and clearing the drag flag removes it at any of these speeds.
    const frame_case frames[] = {{0, 1, weight}, {-20, 1, weight}, {20, 1, weight + 20 * down}, {20, 0, weight}};
    for (const frame_case& k : frames) {
        // ct_frame takes the speed from the summary, so it has to be set before the call.
        ct.summary.forward_speed = k.forward;
        int32_t ticks = ct.ticks;
        ct_frame(&ct, &c.s2, k.drag_enable, 1, nullptr);
        EXPECT_EQ(ct.ticks, ticks + 1);
        double sum = 0;
        for (float p : ct.preload) sum += p;
        EXPECT_NEAR(sum, k.total, 1e-4) << k.forward;
        // The reference point sits ahead of the axle middle: the fronts carry more.
        double q = ((double)c.s5.wheel[0][0] - c.s5.ref[0]) * 0.5 / ((double)c.s5.wheel[0][0] - c.s5.wheel[3][0]);
        EXPECT_NEAR(ct.preload[0], (0.5 - q) * k.total, 1e-4);
        EXPECT_NEAR(ct.preload[3], q * k.total, 1e-4);
        EXPECT_FLOAT_EQ(ct.preload[0], ct.preload[1]);
        EXPECT_FLOAT_EQ(ct.preload[2], ct.preload[3]);
    }
    // A lift raises each attach point's z by its own amount.
    const float lift[4] = {0.1f, 0.2f, 0.0f, -0.1f};
    ct_frame(&ct, &c.s2, 1, 1, lift);
    // The expected height subtracts the lift, so 0.1 puts the attach point 0.1 lower in the body
    // frame and -0.1 puts it higher.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(ct.attach[i][2], (double)c.s5.wheel[i][2] - c.s5.ref[2] - lift[i], 1e-6) << i;
}

TEST(Stage5Body, InertiaMapAndOpposingTorque) {
    // Rows of a body turned a quarter turn left: its forward axis is world y.
    const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float I[3] = {2, 5, 10};
    float out[3];
    const float along_y[3] = {0, 3, 0};
    inertia_map(rows, I, along_y, 0, out);
    EXPECT_FLOAT_EQ(out[1], 6);  // about the body's x axis
    EXPECT_FLOAT_EQ(out[0], 0);
    inertia_map(rows, I, along_y, 1, out);
    // The flag divides by the inertia where the plain call multiplies: 3 / 2 = 1.5, against 3 x 2
    // = 6 above.
    EXPECT_FLOAT_EQ(out[1], 1.5f);
    const float along_x[3] = {4, 0, 0};
    inertia_map(rows, I, along_x, 0, out);
    EXPECT_FLOAT_EQ(out[0], 20);  // world x is the body's right: I_y
    // Mapping and inverse mapping give the vector back.
    const float v[3] = {0.3f, -1.2f, 2.5f};
    float L[3], back[3];
    inertia_map(rows, I, v, 0, L);
    inertia_map(rows, I, L, 1, back);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(back[k], v[k], 1e-6) << k;

    // The low-rate spin damping acts only between 0.4 and 0.5 rad/s, only in
    // resistance mode 0 and only with policy c not above 1.
    struct opposing_case {
        float w;
        int32_t mode, policy_c;
        double strength;
    };
    const opposing_case cases[] = {
        {0.3f, 0, 1, 0}, {0.45f, 0, 1, 0.05 * 20 / 1.6}, {0.49f, 0, 0, 0.09 * 20 / 1.6},
        {0.6f, 0, 1, 0}, {0.45f, 1, 1, 0},               {0.45f, 0, 2, 0},
    };
    for (const opposing_case& k : cases) {
        body_block blk = {};
        blk.w[2] = k.w;
        drive_body b = {};
        b.mass = 1.5f;
        body_opposing(&b, &blk, k.mode, k.policy_c);
        // The strength rises from zero at 0.4: for 0.45 it is 0.05 x 20 / 1.6 = 0.625, and the
        // torque is -1.5 x 0.625 x 0.45 = -0.42. The minus sign makes it work against the spin.
        EXPECT_NEAR(b.torque[2], -1.5 * k.strength * k.w, 1e-5) << k.w << " " << k.mode << " " << k.policy_c;
        EXPECT_FLOAT_EQ(b.torque[0], 0);
    }
}

// ---- tick rules ------------------------------------------------------------------

TEST(Stage5Tick, HandbrakeBlendInTicks) {
    // Held, the blend loses 20/60 per tick: two ticks (1/30 s) reach 0.5.
    float blend = 1;
    blend = ct_blend(1, blend, 0.016666668f);
    EXPECT_NEAR(blend, 2.0f / 3, 1e-6);
    blend = ct_blend(1, blend, 0.016666668f);
    EXPECT_FLOAT_EQ(blend, 0.5f);
    // The floor of 0.5 must hold however long the handbrake stays on, because the 30-tick release
    // below is counted from there.
    for (int i = 0; i < 58; i++) blend = ct_blend(1, blend, 0.016666668f);
    EXPECT_FLOAT_EQ(blend, 0.5f);
    // Released, it climbs 1/60 per tick: back to 1 after 30 ticks.
    for (int i = 0; i < 29; i++) blend = ct_blend(0, blend, 0.016666668f);
    // After 29 ticks the blend is 0.5 + 29/60 = 0.983, so it must still be short of full.
    EXPECT_LT(blend, 1.0f);
    blend = ct_blend(0, blend, 0.016666668f);
    EXPECT_NEAR(blend, 1.0f, 1e-6);
}

TEST(Stage5Tick, EtaAndGrip) {
    EXPECT_FLOAT_EQ(ct_eta(0.3f, 1, 20, 0.5f, 40), 0.8f);
    EXPECT_FLOAT_EQ(ct_eta(0.3f, 1, 20, 0.5f, 100), 0.3f);
    EXPECT_FLOAT_EQ(ct_eta(0.3f, 1, 0.5f, 0.5f, 1), 0.3f);  // slow: flag must be clear
    EXPECT_FLOAT_EQ(ct_eta(0.3f, 0, 0.5f, 0, 1), 0.8f);
    EXPECT_FLOAT_EQ(ct_eta(0.1f, 0, 20, 0.5f, 40), 0.1f);
    EXPECT_FLOAT_EQ(ct_mph(10), 22.37f);
    float g[3];
    ct_grip(g, 1, 0, 0, 30, 0.1f, 1, 0.5f, 0.5f, 0, 1, 0, 0, 0);
    EXPECT_FLOAT_EQ(g[0], 1.1f);  // no slip, so only the pitch term
    EXPECT_FLOAT_EQ(g[1], 1.0f);
    ct_grip(g, 0, 0, 0.5f, 30, 0, 0.5f, 0.5f, 0.5f, 0, 1, 0, 0, 0);
    EXPECT_FLOAT_EQ(g[0], 1.35f);  // (30/30) x (0.5 + 0.5) x 0.5 = 0.5, capped at 0.35
    EXPECT_NEAR(g[1], 0.85f, 1e-6);
    // The third value puts half of the first one's gain on the second: (0.35 x 0.5 + 1) x 0.85 =
    // 0.99875.
    EXPECT_NEAR(g[2], ((g[0] - 1) * 0.5 + 1) * g[1], 1e-6);
}

TEST(Stage5Tick, HostStatusThreeLeavesEverything) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    h.vel[0] = 0.2f;
    s->s5.body.host_status = 3;
    std::unique_ptr<drive_state> before(new drive_state);
    std::memcpy(before.get(), s.get(), sizeof *s);
    // Called directly because host.step would set the status back to 1. The tick must return
    // before it queries the ground, moves the host by its velocity or changes a byte of the state.
    float r = stage1_drive_step(s.get(), h.pos, h.vel, &h.heading, &h.fwd, 1, 1, 0, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(r, 0.0f);
    EXPECT_EQ(std::memcmp(before.get(), s.get(), sizeof *s), 0);
    EXPECT_FLOAT_EQ(h.vel[0], 0.2f);
    EXPECT_FLOAT_EQ(h.pos[0], 0.0f);
    EXPECT_EQ(g.calls, 0);
}

// ---- the tick on the fake grounds --------------------------------------------------

TEST(Stage5Tick, RestsOnFlatGround) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    for (int i = 0; i < 240; i++) h.step(s.get(), 0, 0, 0);
    EXPECT_EQ(s->s5.ct.summary.mask, 15u);
    EXPECT_NEAR(h.pos[2], 0.0f, 0.03f);
    // The automatic gearbox selects first at idle, so the clutch may let the
    // car creep a little; it stays level and on its wheels.
    EXPECT_NEAR(h.pos[0], 0.0f, 0.5f);
    EXPECT_NEAR(h.pos[1], 0.0f, 0.01f);
    EXPECT_NEAR(h.heading, 0.0f, 0.01f);
    EXPECT_NEAR(s->s5.body.rows[8], 1.0f, 1e-4);
    EXPECT_LT(std::hypot(h.vel[0], h.vel[1]) * 60, 0.2f);
    EXPECT_EQ(s->s5.body.initialised, 1);
    // A contact pass makes four queries, so more than 16 for each tick means the wheels are solved
    // over four times per tick on average.
    EXPECT_GT(g.calls, 240 * 16);
}

TEST(Stage5Tick, DrivesAndSteersOnFlatGround) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    for (int i = 0; i < 300; i++) {
        h.step(s.get(), 1, 0, 0);
        // Stops at the first tick with a value that is not finite and prints its number, before
        // the bad value spreads through the rest of the run.
        ASSERT_TRUE(std::isfinite(h.pos[0]) && std::isfinite(h.pos[2]) && std::isfinite(h.heading)) << i;
    }
    EXPECT_GT(h.pos[0], 20.0f);
    EXPECT_NEAR(h.pos[1], 0.0f, 0.5f);
    EXPECT_NEAR(h.pos[2], 0.0f, 0.1f);
    EXPECT_GT(stage1_drive_gear(s.get()), 0);
    EXPECT_EQ(s->s5.ct.summary.mask, 15u);
    float speed = h.fwd * 60;
    EXPECT_GT(speed, 8.0f);
    for (int i = 0; i < 120; i++) h.step(s.get(), 0.5f, 1, 0);
    EXPECT_GT(h.heading, 0.3f);  // left
    for (int i = 0; i < 240; i++) h.step(s.get(), -1, 0, 0);
    // Only an upper bound is given, because full negative input held after the stop goes on into
    // reverse.
    EXPECT_LT(h.fwd * 60, 1.0f);  // braked to a stop
}

TEST(Stage5Tick, FallsWithoutGroundOrOnSteepGround) {
    staged_car c = read_car();
    for (fx_ground g : {fx_ground{0, 0, 0, 0, 1, 0}, fx_ground{1, 0, 2000, 0, 1, 0}}) {
        auto s = stage5_state(c, &g);
        host h;
        for (int i = 0; i < 30; i++) h.step(s.get(), 1, 0, 0);
        EXPECT_EQ(s->s5.ct.summary.mask, 0u);
        // Free fall for half a second: about g t^2 / 2.
        EXPECT_NEAR(h.pos[2], -0.5 * 9.8 * 0.25, 0.1);
        EXPECT_EQ(s->s5.ct.summary.surface[0], g.present ? 0 : 1);
    }
}

TEST(Stage5Tick, SettlesOnTiltedGround) {
    staged_car c = read_car();
    fx_ground g = {1, 0, 0, 0.1f, 1, 0};  // rises to the left
    auto s = stage5_state(c, &g);
    host h;
    for (int i = 0; i < 120; i++) h.step(s.get(), 0, 0, 0);
    const float* up = s->s5.body.rows + 6;
    double n = 1 / std::sqrt(1.01);
    // The ground normal is (0, -0.1, 1) x n. A body that stayed upright would score n = 0.995 and
    // fail, so it really has to lean with the slope.
    EXPECT_GT(up[1] * -0.1 * n + up[2] * n, 0.998);  // the body leans with the ground
    EXPECT_EQ(s->s5.ct.summary.mask, 15u);
    EXPECT_LT(h.pos[1], 0.02f);  // never climbs the slope
}

TEST(Stage5Tick, ReverseThenForward) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    for (int i = 0; i < 120; i++) h.step(s.get(), -1, 0, 0);
    EXPECT_EQ(stage1_drive_gear(s.get()), -1);
    EXPECT_LT(h.pos[0], -0.1f);
    // Forward input while in reverse: no pedal first, the target leaves reverse.
    while (h.fwd * 60 < -0.3f) h.step(s.get(), 1, 0, 0);
    h.step(s.get(), 1, 0, 0);
    EXPECT_EQ(s->reverse_mode, 0);
    // The target is checked here and the engaged gear only after 180 more ticks, since a gear
    // change need not finish in the tick that asks for it.
    EXPECT_NE(s->engine.target, DRV_GEAR_REVERSE);
    float x = h.pos[0];
    for (int i = 0; i < 180; i++) h.step(s.get(), 1, 0, 0);
    EXPECT_GT(stage1_drive_gear(s.get()), 0);
    EXPECT_GT(h.pos[0], x + 1.0f);
}

TEST(Stage5Tick, HostCorrectionMovesTheBody) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    // A few ticks place the body first, so the correction acts on one that already follows the
    // host.
    for (int i = 0; i < 10; i++) h.step(s.get(), 0, 0, 0);
    float origin[3];
    dynamic_host_origin(s.get(), origin);
    EXPECT_NEAR(origin[0], h.pos[0], 1e-5);
    float pushed[3] = {h.pos[0] + 0.5f, h.pos[1] - 0.25f, h.pos[2]};
    float v[2] = {0.1f, 0};
    stage5_body_host_correction(s.get(), pushed, v);
    dynamic_host_origin(s.get(), origin);
    EXPECT_NEAR(origin[0], pushed[0], 1e-5);
    EXPECT_NEAR(origin[1], pushed[1], 1e-5);
    // The host's 0.1 per tick becomes 6 m/s. The body and the contact pose each hold a velocity,
    // and both must change or the next contacts would use the old one.
    EXPECT_FLOAT_EQ(s->body.velocity[0], 6.0f);
    EXPECT_FLOAT_EQ(s->s5.pose.velocity[0], 6.0f);
}

TEST(Stage5Tick, ContactsWithoutTheBodyFollowTheRide) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g, false);
    host h;
    ride_state ride;
    std::memset(&ride, 0, sizeof ride);
    // The ride must report all four wheels down, as no body is present to hold the car on the
    // ground.
    ride.contact_mask = 15;
    for (int i = 0; i < 240; i++) h.step(s.get(), 1, 0, 0, &ride);
    EXPECT_GT(h.pos[0], 5.0f);
    EXPECT_FLOAT_EQ(h.pos[2], 0.0f);  // the ride owns the height
    EXPECT_EQ(s->s5.ct.summary.mask, 15u);
    EXPECT_EQ(s->s5.body.initialised, 0);
}

TEST(Stage5Tick, ResetKeepsContactsAndBody) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    for (int i = 0; i < 60; i++) h.step(s.get(), 1, 0, 0);
    float v[2] = {0.2f, 0};
    stage1_drive_reset(s.get(), v, 0.3f);
    EXPECT_EQ(s->s5.contacts_on, 1);
    EXPECT_EQ(s->s5.body.dynamic, 1);
    // The body stays switched on but counts as not initialised, so the next tick places it again
    // from the host instead of carrying on from the old pose.
    EXPECT_EQ(s->s5.body.initialised, 0);
    EXPECT_EQ(s->s5.body.host_status, 1);
    // The speed is taken along the heading: 0.2 x 60 = 12 m/s along x, times the cosine of 0.3, is
    // about 11.46.
    EXPECT_NEAR(s->s5.speed_pair[0], 12 * std::cos(0.3f), 1e-4);
    EXPECT_EQ(s->s5.fn, fx_ground_query);
    h.heading = 0.3f;
    // The host velocity is turned to the new heading, so the car coasts without side slip and a
    // change of heading would come from the reset itself.
    h.vel[0] = 0.2f * std::cos(0.3f);
    h.vel[1] = 0.2f * std::sin(0.3f);
    for (int i = 0; i < 60; i++) h.step(s.get(), 0, 0, 0);
    EXPECT_NEAR(h.heading, 0.3f, 0.05f);
}

TEST(Stage5Tick, SampleCarsCarryValidStagedTuning) {
    std::string dir = fx_temp_dir("stage5-sample");
    ASSERT_EQ(fx_sample_data_write(dir), 1);
    int32_t n = 0;
    uint8_t* bundle = load_global_car_data(dir.c_str(), &n);
    ASSERT_NE(bundle, nullptr);
    // Each sample car must carry every staged part and also drive: two seconds of full throttle on
    // flat ground must move it without sinking or jumping.
    for (const std::string& name : fx_sample_car_names()) {
        staged_car c;
        const char* car = name.c_str();
        ASSERT_EQ(fx_staged_read(bundle, n, car, &c), FX_STAGED_ALL) << car;
        fx_ground g = flat();
        auto s = stage5_state(c, &g);
        host h;
        for (int i = 0; i < 120; i++) h.step(s.get(), 1, 0, 0);
        EXPECT_GT(h.pos[0], 1.0f) << car;
        EXPECT_NEAR(h.pos[2], 0.0f, 0.1f) << car;
    }
    // The loader hands over the buffer, so the caller frees it, after the last car has been read
    // from it.
    free(bundle);
    fx_remove_tree(dir);
}

TEST(Stage5Tick, BrakesToAStop) {
    staged_car c = read_car();
    fx_ground g = flat();
    auto s = stage5_state(c, &g);
    host h;
    h.vel[0] = 20.0f / 60;
    // The drivetrain keeps speeds of its own, so the reset brings them to 20 m/s to match the host
    // before braking starts.
    stage1_drive_reset(s.get(), h.vel, 0);
    int ticks = 0;
    // The limit of 600 ticks, 10 s, ends the loop if the car does not stop, and the tick check
    // below then fails.
    while (h.vel[0] > 0 && ticks < 600) {
        h.step(s.get(), -1, 0, 0);
        ticks++;
    }
    // Stopping from 20 m/s in 90 to 180 ticks, 1.5 to 3 s, is a braking rate of 13.3 to 6.7 m/s2.
    // The distance bounds fit the same range: 400 / (2 x 13.3) = 15 m and 400 / (2 x 6.7) = 30 m.
    EXPECT_GT(ticks, 90);
    EXPECT_LT(ticks, 180);
    EXPECT_GT(h.pos[0], 15.0f);
    EXPECT_LT(h.pos[0], 30.0f);
    EXPECT_NEAR(h.pos[1], 0.0f, 0.1f);
    EXPECT_NEAR(h.pos[2], 0.0f, 0.05f);
}
