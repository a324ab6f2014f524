// The camera tick, its smoothing channels and the frame pose, driven through
// cam_tick with scripted inputs and a fake blocked test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/camera.h"

namespace {

const float k_dt = 0.016666668f;

// Puts a car at (10, 20, 0.5) that moves along its own forward axis. The memset leaves
// acceleration, mode flags and the blocked callback at zero, so a test sets only what it is about.
// Without an up vector the car stands level.
cam_input make_input(float heading, float speed, int wheels, double time, const float up[3] = nullptr) {
    cam_input in;
    std::memset(&in, 0, sizeof in);
    static const float z_up[3] = {0, 0, 1};
    cam_car_axes(heading, up ? up : z_up, &in);
    in.position[0] = 10;
    in.position[1] = 20;
    in.position[2] = 0.5f;
    for (int i = 0; i < 3; i++) in.velocity[i] = in.forward[i] * speed;
    // Speed is the ground-plane length of the velocity, so on a slope it is less than the value
    // passed in.
    in.speed = std::hypot(in.velocity[0], in.velocity[1]);
    in.wheels_on_ground = wheels;
    in.time = time;
    return in;
}

// A tolerance of 0 asks for equal values, which the tests use where a vector must be passed on
// unchanged.
void expect_vec(const float* got, float x, float y, float z, float tol, const char* what) {
    EXPECT_NEAR(got[0], x, tol) << what << " x";
    EXPECT_NEAR(got[1], y, tol) << what << " y";
    EXPECT_NEAR(got[2], z, tol) << what << " z";
}

float eye_target(const cam_state& s, int i) { return s.eye[i].target; }

// Stands behind the callback's user pointer: answer is what the fake returns, the other fields
// record the last call.
struct blocked_log {
    int answer = 0;
    int calls = 0;
    float eye[3] = {};
    float ref[3] = {};
    const cam_input* input = nullptr;
};

// Copies the two vectors, since nothing promises that the caller's arrays outlive the call. The
// input is kept as a pointer, which lets a test check that its own object was handed through.
int fake_blocked(void* user, const float eye[3], const cam_input* input, const float reference[3]) {
    blocked_log* b = (blocked_log*)user;
    b->calls++;
    std::memcpy(b->eye, eye, sizeof b->eye);
    std::memcpy(b->ref, reference, sizeof b->ref);
    b->input = input;
    return b->answer;
}

TEST(CameraSmooth, StepsAlongTheCubic) {
    struct row {
        const char* what;
        float value, rate, target, duration, dt;
        float want_value, want_rate;
        int want_active;
    } rows[] = {
        {"duration 0 lands but stays active", 2, 5, 7, 0, k_dt, 7, 0, 1},
        {"tiny duration lands", 2, 0, 7, 1e-6f, k_dt, 7, 0, 1},
        // s = 1/6: value = 3/36 - 2/216, rate = 1 - 1/6.
        {"duration 0.1 at 60 Hz", 0, 0, 1, 0.1f, k_dt, 3.0f / 36 - 2.0f / 216, 1.0f - 1.0f / 6, 1},
        {"s of 10 or more rests on target", 0, 3, 1, 0.1f, 1.0f, 1, 0, 0},
        {"whole duration arrives", -4, 0, 4, 0.5f, 0.5f, 4, 0, 1},
    };
    // Each row starts from an active channel, and the step returns 1 even when it puts the channel
    // to rest. In the 60 Hz row s is dt / duration = 1/6 and the value is 3s^2 - 2s^3. The
    // expected rate 6s - 6s^2 = 5/6 is the slope with respect to s, not per second.
    for (const row& r : rows) {
        cam_smooth c = {r.value, r.rate, r.target, r.duration, 1};
        EXPECT_EQ(cam_smooth_step(&c, r.dt), 1) << r.what;
        EXPECT_NEAR(c.value, r.want_value, 1e-5f) << r.what;
        EXPECT_NEAR(c.rate, r.want_rate, 1e-5f) << r.what;
        EXPECT_EQ(c.active, r.want_active) << r.what;
    }

    // An inactive channel is left alone although its value 1 differs from its target 3.
    cam_smooth idle = {1, 2, 3, 0.5f, 0};
    EXPECT_EQ(cam_smooth_step(&idle, k_dt), 0);
    EXPECT_EQ(idle.value, 1);
    EXPECT_EQ(idle.rate, 2);

    cam_smooth c = {1, 0, 1, 0.5f, 0};
    cam_smooth_set_target(&c, 1);
    EXPECT_EQ(c.active, 0) << "same target does not wake the channel";
    cam_smooth_set_target(&c, 2);
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(c.target, 2);
    // NaN compares unequal to the old target, so it counts as a change and wakes the channel.
    cam_smooth n = {1, 0, 1, 0.5f, 0};
    cam_smooth_set_target(&n, NAN);
    EXPECT_EQ(n.active, 1);
    c.rate = 4;
    // The target is still the 2 set above; the snap takes it over, clears the rate of 4 and puts
    // the channel to rest.
    cam_smooth_snap(&c);
    EXPECT_EQ(c.value, 2);
    EXPECT_EQ(c.rate, 0);
    EXPECT_EQ(c.active, 0);

    // Re-planned every step, the channel overshoots a little and settles on
    // its target without landing on it exactly.
    cam_smooth a = {0, 0, 10, 0.35f, 1};
    float peak = 0;
    for (int i = 0; i < 240; i++) {
        cam_smooth_step(&a, k_dt);
        if (a.value > peak) peak = a.value;
        // Step 20 completes 21 steps of 1/60 s, which is the whole duration of 0.35 s. The value
        // is still near 8 because each step plans a fresh cubic over the full duration from where
        // the channel is now.
        if (i == 20) {
            EXPECT_NEAR(a.value, 8.0337f, 1e-3f);
        }
    }
    EXPECT_NEAR(peak, 10.1176f, 1e-3f);
    EXPECT_NEAR(a.value, 10, 1e-4f);
    EXPECT_EQ(a.active, 1);
}

TEST(CameraAxes, CarAxesAndHeadingFrame) {
    cam_input in;
    std::memset(&in, 0, sizeof in);
    // The length of 3 shows that the up vector is normalised. At a heading of a quarter turn the
    // car faces +y, and up x forward gives -x, the car's left.
    float flat[3] = {0, 0, 3};
    cam_car_axes(1.5707964f, flat, &in);
    expect_vec(in.forward, 0, 1, 0, 1e-6f, "forward");
    expect_vec(in.side, -1, 0, 0, 1e-6f, "side = up x forward");
    expect_vec(in.up, 0, 0, 1, 1e-6f, "up normalised");

    // An up vector that leans back by p belongs to a car facing uphill, so forward rises by
    // sin(p).
    float p = 0.3f;
    float slope[3] = {-std::sin(p), 0, std::cos(p)};
    cam_car_axes(0, slope, &in);
    expect_vec(in.forward, std::cos(p), 0, std::sin(p), 1e-6f, "forward on a slope");

    // A zero, too short or NaN up vector is replaced by the world's z axis, exactly, and forward
    // is then level again.
    for (float bad : {0.0f, 0.4f, NAN}) {
        float up[3] = {bad, 0, 0};
        cam_car_axes(0, up, &in);
        expect_vec(in.up, 0, 0, 1, 0, "short or broken up");
        expect_vec(in.forward, 1, 0, 0, 1e-6f, "forward with the default up");
    }

    cam_input ref = make_input(0.7f, 0, 4, 0);
    float f[3], s[3], u[3];
    float h[3] = {0, 2, 0.5f};
    heading_frame(h, &ref, f, s, u);
    float n = std::sqrt(4.25f);
    expect_vec(f, 0, 2 / n, 0.5f / n, 1e-6f, "heading normalised");
    expect_vec(s, -1, 0, 0, 1e-6f, "side stays level");
    // With no heading to normalise, forward falls back to the car's axis. A vertical heading has
    // no horizontal side direction either, so there the side is the car's.
    float zero[3] = {0, 0, 0};
    heading_frame(zero, &ref, f, s, u);
    expect_vec(f, ref.forward[0], ref.forward[1], ref.forward[2], 0, "no heading: car forward");
    float straight_up[3] = {0, 0, 1};
    heading_frame(straight_up, &ref, f, s, u);
    expect_vec(s, ref.side[0], ref.side[1], ref.side[2], 0, "vertical heading: car side");

    // The weight rises in a straight line from 0 at speed 8 to 1 at 13: 10.5 gives 2.5 / 5 = 0.5.
    // Negative and NaN speeds give 0.
    struct w {
        float speed, want;
    } ws[] = {{0, 0}, {8, 0}, {10.5f, 0.5f}, {13, 1}, {40, 1}, {-5, 0}, {NAN, 0}};
    for (const w& r : ws) EXPECT_FLOAT_EQ(cam_heading_weight(r.speed), r.want) << r.speed;

    float eye[3], look[3];
    // The second argument acts as a slope. For a chase view the look point is above the car's
    // origin at 2 + (-6) * 0.5 = -1. In the in-car case below it lies one metre ahead of the eye,
    // at 1.45 - 0.5 = 0.95. Both lie on the centre line, whatever the eye's side offset.
    cam_base_offsets(CAM_VIEW_FAR, 0.5f, -6, 0.2f, 2, eye, look);
    expect_vec(eye, -6, 0.2f, 2, 0, "chase eye");
    expect_vec(look, 0, 0, -1, 1e-6f, "chase target at eye height lowered by the pitch");
    cam_base_offsets(CAM_VIEW_HOOD, 0.5f, 0.7f, 0.2f, 1.45f, eye, look);
    expect_vec(look, 1.7f, 0, 0.95f, 1e-6f, "in-car target one metre ahead");
}

TEST(CameraTick, FirstTickAdoptsTheRequestedViewAndSnaps) {
    cam_state s;
    // Filling the state with a nonzero pattern shows that cam_init sets the checked fields itself
    // and does not count on zeroed memory.
    std::memset(&s, 0x3C, sizeof s);
    cam_init(&s);
    EXPECT_EQ(s.initialised, 0);
    EXPECT_EQ(s.snap_request, 1);
    EXPECT_EQ(s.car.primary_count, 6);
    cam_set_requested(&s, CAM_VIEW_CLOSE);

    cam_input in = make_input(0.4f, 0, 4, 5.0);
    // The return value is 1 for a tick that snapped. The second tick below, with nothing
    // requested, must return 0.
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 1);
    EXPECT_EQ(s.initialised, 1);
    EXPECT_EQ(s.current_view, CAM_VIEW_CLOSE);
    EXPECT_EQ(s.snap_request, 0);
    // After a snap the value equals the target, so the values below are the mount's own numbers
    // with no smoothing in them.
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.eye[i].value, s.eye[i].target) << i;
    EXPECT_FLOAT_EQ(s.eye[0].value, -4.7f);
    EXPECT_FLOAT_EQ(s.eye[2].value, 1.7f);
    EXPECT_FLOAT_EQ(s.lookat[2].value, 1.7f);
    EXPECT_FLOAT_EQ(s.fov.value, 13020);
    EXPECT_FLOAT_EQ(s.heading[0].value, in.forward[0]);
    EXPECT_DOUBLE_EQ(s.last_grounded_time, 5.0);

    in.time += k_dt;
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 0);

    cam_pose_info p;
    cam_pose(&s, &in, &p);
    // The mount's -4.7 is applied along the car's forward axis and its 1.7 as height above the
    // car's 0.5, so the eye ends up at z 2.2, level with the look point.
    expect_vec(p.eye, 10 - 4.7f * in.forward[0], 20 - 4.7f * in.forward[1], 0.5f + 1.7f, 1e-5f, "eye");
    expect_vec(p.target, 10, 20, 2.2f, 1e-5f, "target");
    expect_vec(p.up, 0, 0, 1, 1e-6f, "up");
    EXPECT_EQ(p.fov, 13020);
    EXPECT_EQ(p.view, CAM_VIEW_CLOSE);
    EXPECT_EQ(p.in_car, 0);
    EXPECT_FLOAT_EQ(p.near_z, 0.5f);
}

TEST(CameraTick, RequestsAndSnaps) {
    cam_state s;
    cam_init(&s);
    cam_input in = make_input(0, 0, 4, 0);
    cam_tick(&s, &in, k_dt);
    // FAR is already the requested view after cam_init, so asking for it again must not cause a
    // jump.
    cam_set_requested(&s, CAM_VIEW_FAR);
    EXPECT_EQ(s.snap_request, 0) << "same view: no snap";
    cam_set_requested(&s, CAM_VIEW_HOOD);
    EXPECT_EQ(s.snap_request, 1);
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 1);
    EXPECT_EQ(s.current_view, CAM_VIEW_HOOD);

    cam_request_snap(&s);
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 1);
    cam_car_data d;
    cam_car_data_default(&d);
    // Setting car data asks for a snap too, even when the data equal the built-in set.
    cam_set_car(&s, &d);
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 1);
    // Any nonzero argument is stored as 1.
    cam_set_look_back(&s, 5);
    EXPECT_EQ(s.look_back, 1);
    cam_set_look_back(&s, 0);
    EXPECT_EQ(s.look_back, 0);

    // Requested views outside the table run as FAR.
    for (int v : {6, -1, 99}) {
        cam_set_requested(&s, v);
        cam_tick(&s, &in, k_dt);
        EXPECT_EQ(s.current_view, CAM_VIEW_FAR) << v;
    }
}

TEST(CameraTick, BlockedInCarViewsFallBackToFar) {
    cam_state s;
    cam_init(&s);
    cam_set_requested(&s, CAM_VIEW_BUMPER);
    blocked_log log;
    log.answer = 1;
    cam_input in = make_input(0.3f, 0, 4, 0);
    // The callback and its log go into the input and not the state, so the same log collects the
    // calls of every later tick that uses this input.
    in.blocked = fake_blocked;
    in.blocked_user = &log;
    cam_tick(&s, &in, k_dt);
    EXPECT_EQ(s.current_view, CAM_VIEW_FAR);
    ASSERT_EQ(log.calls, 1);
    EXPECT_EQ(log.input, &in);
    // Candidate eye at the BUMPER mount, reference two metres up.
    expect_vec(log.eye, 10 + 0.9f * in.forward[0], 20 + 0.9f * in.forward[1], 0.5f + 1.06f, 1e-5f, "candidate");
    expect_vec(log.ref, 10, 20, 2.5f, 1e-6f, "reference");

    // The obstruction ends: BUMPER returns, with a snap.
    log.answer = 0;
    // The return to BUMPER changes the view shown, and that alone causes the snap. The next tick
    // returns 0 again.
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 1);
    EXPECT_EQ(s.current_view, CAM_VIEW_BUMPER);
    EXPECT_EQ(cam_tick(&s, &in, k_dt), 0);

    // Requesting another view than the fallback still snaps.
    log.answer = 1;
    cam_tick(&s, &in, k_dt);
    ASSERT_EQ(s.current_view, CAM_VIEW_FAR);
    cam_set_requested(&s, CAM_VIEW_HOOD);
    // The snap follows from the change of request from BUMPER to HOOD, even though the view shown
    // is FAR before and after it.
    EXPECT_EQ(s.snap_request, 1);
    cam_tick(&s, &in, k_dt);
    EXPECT_EQ(s.current_view, CAM_VIEW_FAR);
    // The HOOD mount is the candidate now.
    EXPECT_NEAR(log.eye[2], 0.5f + 1.45f, 1e-5f);

    // Chase and DRIVER requests never ask the test.
    int calls = log.calls;
    for (int v : {CAM_VIEW_FAR, CAM_VIEW_CLOSE, CAM_VIEW_DRIVER, CAM_VIEW_DRIFT}) {
        cam_set_requested(&s, v);
        cam_tick(&s, &in, k_dt);
        EXPECT_EQ(s.current_view, v);
    }
    EXPECT_EQ(log.calls, calls);

    // Low chase sends in-car requests to FAR without asking.
    in.low_chase = 1;
    cam_set_requested(&s, CAM_VIEW_HOOD);
    cam_tick(&s, &in, k_dt);
    EXPECT_EQ(s.current_view, CAM_VIEW_FAR);
    EXPECT_EQ(log.calls, calls);
}

TEST(CameraTick, BlockedCandidateUsesTheSelectedMount) {
    // The car carries its own HOOD mount in the primary set only and its own
    // BUMPER mount in the secondary set only.
    cam_car_data own;
    std::memset(&own, 0, sizeof own);
    own.primary_count = 1;
    // The last three values are forward, height and side, whereas the rows below list forward,
    // side and height.
    own.primary[0] = {CAM_VIEW_HOOD, 0, 0.3f, 1.2f, 0.15f};
    own.secondary_count = 2;
    own.secondary[0] = {CAM_VIEW_FAR, 0, -9, 3, 0};
    // BUMPER sits in slot 1 here, so a mount has to be found by its view and not by its position.
    // If the selected set lacks the view, the built-in mount of the same set is expected, not the
    // car's mount from the other set.
    own.secondary[1] = {CAM_VIEW_BUMPER, 0, 1.6f, 0.7f, -0.2f};
    struct row {
        const char* what;
        int view, secondary;
        float forward, lateral, height;  // of the mount the candidate must use
    } rows[] = {
        {"car's primary HOOD", CAM_VIEW_HOOD, 0, 0.3f, 0.15f, 1.2f},
        {"no primary BUMPER: built-in primary", CAM_VIEW_BUMPER, 0, 0.9f, 0, 1.06f},
        {"car's secondary BUMPER", CAM_VIEW_BUMPER, 1, 1.6f, -0.2f, 0.7f},
        {"no secondary HOOD: built-in secondary", CAM_VIEW_HOOD, 1, 0.7f, 0, 1.45f},
    };
    for (const row& r : rows) {
        cam_state s;
        cam_init(&s);
        cam_set_car(&s, &own);
        cam_set_requested(&s, r.view);
        // The log answers 0, so the requested in-car view is shown, and both the candidate eye and
        // the final eye can be checked in one tick.
        blocked_log log;
        cam_input in = make_input(0.9f, 0, 4, 0);
        in.blocked = fake_blocked;
        in.blocked_user = &log;
        in.secondary_set = r.secondary;
        cam_tick(&s, &in, k_dt);
        ASSERT_EQ(log.calls, 1) << r.what;
        EXPECT_EQ(s.current_view, r.view) << r.what;
        // Rebuilds the mount in world space from the car's axes. The heading of 0.9 makes a
        // mixed-up axis or sign visible.
        float want[3];
        for (int i = 0; i < 3; i++)
            want[i] = in.position[i] + r.forward * in.forward[i] + r.lateral * in.side[i] + r.height * in.up[i];
        expect_vec(log.eye, want[0], want[1], want[2], 1e-5f, r.what);
        // The view that is then shown sits on the same mount.
        EXPECT_FLOAT_EQ(s.eye[0].target, r.forward) << r.what;
        EXPECT_FLOAT_EQ(s.eye[1].target, r.lateral) << r.what;
        EXPECT_FLOAT_EQ(s.eye[2].target, r.height) << r.what;
    }
}

TEST(CameraTick, AirborneFallbackOnlyFromChaseViews) {
    // Each step: wheels on the ground, blocked answer, expected view, test asked.
    struct step {
        int wheels, blocked, view, asked;
    } steps[] = {
        {4, 1, CAM_VIEW_FAR, 1},     // blocked: FAR
        {0, 0, CAM_VIEW_FAR, 0},     // airborne on a chase view: stays FAR
        {2, 0, CAM_VIEW_FAR, 0},     // two wheels are not enough
        {3, 0, CAM_VIEW_BUMPER, 1},  // three wheels: BUMPER again
        {0, 0, CAM_VIEW_BUMPER, 1},  // airborne on BUMPER: stays BUMPER
        {1, 0, CAM_VIEW_BUMPER, 1},
    };
    // One state runs through all steps, so each expected view depends on the step before. Their
    // order matters.
    cam_state s;
    cam_init(&s);
    cam_set_requested(&s, CAM_VIEW_BUMPER);
    blocked_log log;
    double t = 0;
    int i = 0;
    for (const step& st : steps) {
        cam_input in = make_input(0, 10, st.wheels, t);
        in.blocked = fake_blocked;
        in.blocked_user = &log;
        log.answer = st.blocked;
        // Only the difference counts, since the log adds up calls over all steps.
        int before = log.calls;
        cam_tick(&s, &in, k_dt);
        EXPECT_EQ(s.current_view, st.view) << "step " << i;
        EXPECT_EQ(log.calls - before, st.asked) << "step " << i;
        // Fewer than three wheels on the ground counts as airborne, whichever view is shown.
        EXPECT_EQ(s.airborne, st.wheels < 3) << "step " << i;
        t += k_dt;
        i++;
    }
}

TEST(CameraTick, ChaseHeadingLeansTowardTravel) {
    struct row {
        const char* what;
        float speed;
        float travel;  // angle of the velocity from the car's forward axis
        float weight;  // expected share of the travel direction
        bool reverse;
    } rows[] = {
        {"slow follows the car", 7.9f, 0.5f, 0, false},
        {"fast follows the travel", 13.0f, 0.5f, 1, false},
        {"between blends", 10.5f, 0.5f, 0.5f, false},
        {"standing still", 0.0f, 0.0f, 0, false},
        {"reversing counts as forward", 20.0f, 0.3f, 1, true},
    };
    for (const row& r : rows) {
        cam_state s;
        cam_init(&s);
        cam_input in = make_input(0, 0, 4, 0);
        float dir[3] = {std::cos(r.travel), std::sin(r.travel), 0};
        // Only the forward part is negated. The expected heading has a positive forward part and
        // the same sideways part, so the car's drift keeps its side when the travel is turned to
        // the front.
        if (r.reverse) dir[0] = -dir[0];  // backwards with the same sideways drift
        for (int i = 0; i < 3; i++) in.velocity[i] = dir[i] * r.speed;
        in.speed = r.speed;
        cam_tick(&s, &in, k_dt);  // first tick snaps the heading onto its target
        // A straight blend that is not normalised again. For speed 10.5 and an angle of 0.5 the
        // weight is 0.5, giving about 0.939 forward and 0.240 sideways.
        float want[3] = {1 - r.weight + r.weight * std::cos(r.travel), r.weight * std::sin(r.travel), 0};
        float got[3] = {s.heading[0].value, s.heading[1].value, s.heading[2].value};
        expect_vec(got, want[0], want[1], want[2], 1e-5f, r.what);
    }
}

TEST(CameraTick, HeadingHoldsWhileAirborneAndFadesItsSlope) {
    float p = 0.4f;
    float slope[3] = {-std::sin(p), 0, std::cos(p)};
    cam_state s;
    cam_init(&s);
    cam_input in = make_input(0, 0, 4, 0, slope);
    cam_tick(&s, &in, k_dt);
    EXPECT_NEAR(s.heading[2].target, std::sin(p), 1e-6f);

    // In the air the target stays as it was, even when the car turns.
    cam_input air = make_input(1.0f, 0, 1, 0.5, slope);
    // The car is turned by 1 radian and has one wheel down. The heading target still shows the
    // direction of the grounded tick, cos(p) and 0.
    cam_tick(&s, &air, k_dt);
    EXPECT_NEAR(s.heading[0].target, std::cos(p), 1e-6f);
    EXPECT_NEAR(s.heading[1].target, 0, 1e-6f);

    // The car last stood on the ground at time 0. A share of 0.5 after one second and 0 after two
    // fits a straight fade over two seconds. The horizontal part keeps its length.
    struct row {
        double time;
        float fade;
    } rows[] = {{1.0, 0.5f}, {2.0, 0.0f}, {5.0, 0.0f}};
    for (const row& r : rows) {
        cam_input late = make_input(0, 0, 0, r.time, slope);
        // The snap makes the values equal the targets, so the fade can be read without the
        // channel's smoothing.
        cam_request_snap(&s);
        cam_tick(&s, &late, k_dt);
        EXPECT_NEAR(s.heading[2].value, std::sin(p) * r.fade, 1e-5f) << r.time;
        EXPECT_NEAR(s.heading[0].value, std::cos(p), 1e-5f) << r.time;
    }
}

TEST(CameraTick, AccelerationMovesTheChaseTargetsWithinBounds) {
    // The expected numbers follow from gains and bounds. The eye moves back by 0.15 per m/s^2, at
    // most 1.5 back or 1.25 forward; the look point moves by 0.06 with a bound of 1.25; the tilt
    // by 0.004 with a bound of 1. At 5 m/s^2 that gives 0.75, 0.3 and 0.02.
    struct row {
        const char* what;
        float accel;  // along the car's forward axis, m/s^2
        int drift, no_accel;
        float eye_f, look_f, tilt_x;
    } rows[] = {
        {"accelerating pulls the eye back", 5, 0, 0, -5.8f - 0.75f, -0.3f, 0.02f},
        {"hard acceleration is bounded", 40, 0, 0, -5.8f - 1.5f, -1.25f, 0.16f},
        {"braking pushes it forward", -20, 0, 0, -5.8f + 1.25f, 1.2f, -0.08f},
        {"drift race: no eye response", 5, 1, 0, -5.8f, -0.3f, 0.02f},
        {"no acceleration: only the tilt responds", 5, 0, 1, -5.8f, 0, 0.02f},
        {"huge tilt is bounded", 1000, 0, 0, -5.8f - 1.5f, -1.25f, 1},
    };
    for (const row& r : rows) {
        cam_state s;
        cam_init(&s);
        // Six ticks are more than the four samples the history holds. Constant input makes the
        // average equal to the input, and the count below must stay at 4.
        for (int k = 0; k < 6; k++) {
            cam_input in = make_input(0, 15, 4, k * k_dt);
            in.accel[0] = r.accel;
            in.drift_event = r.drift;
            in.no_accel = r.no_accel;
            cam_tick(&s, &in, k_dt);
        }
        EXPECT_NEAR(eye_target(s, 0), r.eye_f, 1e-5f) << r.what;
        EXPECT_NEAR(eye_target(s, 2), 1.7f, 1e-6f) << r.what;
        EXPECT_NEAR(s.lookat[0].target, r.look_f, 1e-5f) << r.what;
        EXPECT_NEAR(s.tilt[0].target, r.tilt_x, 1e-6f) << r.what;
        EXPECT_NEAR(s.tilt[2].target, 1, 1e-6f) << r.what;
        EXPECT_EQ(s.history_count, 4);
    }
}

TEST(CameraTick, AccelerationIsAveragedOverFourTicks) {
    cam_state s;
    cam_init(&s);
    float seq[] = {8, 0, 0, 0, 0};
    // The average is taken over the samples present so far, times the tilt gain of 0.004: 8 / 1, 8
    // / 2, 8 / 3 and 8 / 4 give 0.032, 0.016, about 0.0107 and 0.008. On the fifth tick the 8 has
    // left the window.
    float want_tilt[] = {0.032f, 0.016f, 0.032f / 3, 0.008f, 0};
    for (int k = 0; k < 5; k++) {
        cam_input in = make_input(0, 0, 4, k * k_dt);
        in.accel[0] = seq[k];
        cam_tick(&s, &in, k_dt);
        EXPECT_NEAR(s.tilt[0].target, want_tilt[k], 1e-6f) << k;
    }
}

TEST(CameraTick, AirborneChaseStretchesAndQuickensTheEye) {
    cam_state s;
    cam_init(&s);
    cam_input in = make_input(0, 0, 4, 0);
    // One grounded tick comes first to use up the initial snap, so the airborne tick below runs as
    // an ordinary one.
    cam_tick(&s, &in, k_dt);
    in.wheels_on_ground = 0;
    cam_tick(&s, &in, k_dt);
    // In the air the eye offsets grow by 1.3, to -7.54 and 2.21, and the eye's durations shrink by
    // the same factor. The look point and heading keep theirs.
    EXPECT_NEAR(eye_target(s, 0), -5.8f * 1.3f, 1e-5f);
    EXPECT_NEAR(eye_target(s, 2), 1.7f * 1.3f, 1e-5f);
    EXPECT_NEAR(s.eye[0].duration, 1.0f / 1.3f, 1e-6f);
    EXPECT_NEAR(s.lookat[0].duration, 0.35f, 1e-6f);
    EXPECT_NEAR(s.heading[2].duration, 0.55f, 1e-6f);
}

TEST(CameraTick, FixedOffsetModesAndMounts) {
    cam_car_data own;
    std::memset(&own, 0, sizeof own);
    own.primary_count = 1;
    own.primary[0] = {CAM_VIEW_FAR, 0, -7.5f, 2.5f, 0.25f};
    own.secondary_count = 6;
    cam_car_data_default(&own);  // start from the built-in secondary set
    // Cutting the count to 1 leaves FAR as the car's only primary mount, so a request for CLOSE
    // has to find the built-in one.
    own.primary_count = 1;
    own.primary[0] = {CAM_VIEW_FAR, 0, -7.5f, 2.5f, 0.25f};

    // With both counts at zero, neither set of this car offers a mount.
    cam_car_data empty;
    std::memset(&empty, 0, sizeof empty);

    // For chase views look_z is the eye height plus the eye's forward offset times a slope: low
    // chase gives -5 * 0.0875 + 1.5, about 1.06. Rows with a level mount simply repeat the eye
    // height.
    struct row {
        const char* what;
        int view, high, low, secondary, look_back, pull_out;
        const cam_car_data* car;
        float eye[3], look_z;
    } rows[] = {
        {"high chase", CAM_VIEW_CLOSE, 1, 0, 0, 0, 0, nullptr, {-10, 0, 5}, -10 * 0.29613703f + 5},
        {"low chase", CAM_VIEW_FAR, 0, 1, 0, 0, 0, nullptr, {-5, 0, 1.5f}, -5 * 0.08746719f + 1.5f},
        {"look-back pull-out", CAM_VIEW_FAR, 0, 0, 0, 1, 1, nullptr, {-17.2f, 0, 6}, -17.2f * 0.54441315f + 6},
        {"pull-out, secondary", CAM_VIEW_FAR, 0, 0, 1, 1, 1, nullptr, {-15.8f, 0, 4.4f}, -15.8f * 0.35305437f + 4.4f},
        {"car's own mount", CAM_VIEW_FAR, 0, 0, 0, 0, 0, &own, {-7.5f, 0.25f, 2.5f}, 2.5f},
        {"car without that mount", CAM_VIEW_CLOSE, 0, 0, 0, 0, 0, &own, {-4.7f, 0, 1.7f}, 1.7f},
        {"empty set: built-in", CAM_VIEW_DRIFT, 0, 0, 0, 0, 0, &empty,
         {-5.8f, 0, 3.45f}, -5.8f * (float)std::tan(3040 * 6.283185307179586 / 65536) + 3.45f},
        {"secondary set", CAM_VIEW_FAR, 0, 0, 1, 0, 0, nullptr, {-8.2f, 0, 1.85f}, 1.85f},
        {"empty secondary: built-in secondary", CAM_VIEW_FAR, 0, 0, 1, 0, 0, &empty, {-8.2f, 0, 1.85f}, 1.85f},
    };
    for (const row& r : rows) {
        cam_state s;
        cam_init(&s);
        if (r.car) cam_set_car(&s, r.car);
        cam_set_requested(&s, r.view);
        // The fields are written directly, so the row's combination is in place for the first
        // tick, which snaps anyway.
        s.look_back = r.look_back;
        s.look_back_pull_out = r.pull_out;
        cam_input in = make_input(0, 0, 4, 0);
        in.high_chase = r.high;
        in.low_chase = r.low;
        in.secondary_set = r.secondary;
        in.accel[0] = 3;  // high chase has no eye response; the others do
        cam_tick(&s, &in, k_dt);
        // The acceleration of 3 shifts the eye by the view's own gain. The look height is expected
        // without that shift, because it comes from the mount before the response is added.
        float gain = r.high ? 0.0f : cam_tuning(r.view)->eye_gain[0] * 3;
        EXPECT_NEAR(s.eye[0].value, r.eye[0] + gain, 1e-5f) << r.what;
        EXPECT_NEAR(s.eye[1].value, r.eye[1], 1e-6f) << r.what;
        EXPECT_NEAR(s.eye[2].value, r.eye[2], 1e-6f) << r.what;
        EXPECT_NEAR(s.lookat[2].value, r.look_z, 1e-4f) << r.what;
    }
}

TEST(CameraTick, InCarViewsRideTheCarAndOnlyHoodEases) {
    // Angles count 65536 units to a full turn, so 500 units are about 2.75 degrees and the look
    // point drops by about 0.048 over its one metre.
    float bumper_t = (float)std::tan(500 * 6.283185307179586 / 65536);
    cam_state s;
    cam_init(&s);
    cam_set_requested(&s, CAM_VIEW_BUMPER);
    cam_input in = make_input(0.6f, 20, 4, 0);
    cam_tick(&s, &in, k_dt);
    EXPECT_FLOAT_EQ(s.eye[0].value, 0.9f);
    EXPECT_FLOAT_EQ(s.eye[2].value, 1.06f);
    EXPECT_FLOAT_EQ(s.lookat[0].value, 1.9f);
    EXPECT_NEAR(s.lookat[2].value, 1.06f - bumper_t, 1e-6f);
    EXPECT_FLOAT_EQ(s.fov.value, 16384);
    // In-car views take the car's forward axis exactly, and the heading channels stay at rest.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.heading[i].value, in.forward[i]);
        EXPECT_EQ(s.heading[i].active, 0);
    }

    // A new car moves the mount: BUMPER lands at once on the next tick.
    cam_car_data d;
    cam_car_data_default(&d);
    // Slot 2 of the built-in primary set is the BUMPER mount, which is the view shown here.
    d.primary[2].forward = 1.4f;
    s.car = d;  // no snap request: rigid views snap anyway
    cam_tick(&s, &in, k_dt);
    EXPECT_FLOAT_EQ(s.eye[0].value, 1.4f);

    // HOOD eases towards a changed target.
    cam_set_requested(&s, CAM_VIEW_HOOD);
    cam_tick(&s, &in, k_dt);
    EXPECT_FLOAT_EQ(s.eye[0].value, 0.7f);
    for (int i = 0; i < 3; i++) in.accel[i] = 20 * in.forward[i];  // eye target moves by -0.1 (bounded)
    // Four ticks fill the acceleration history, so the target has reached its full shift of -0.1.
    // They are also too few for the eye to arrive, which the two strict comparisons below rely on.
    for (int k = 0; k < 4; k++) cam_tick(&s, &in, k_dt);
    EXPECT_NEAR(s.eye[0].target, 0.6f, 1e-6f);
    EXPECT_GT(s.eye[0].value, 0.6f);
    EXPECT_LT(s.eye[0].value, 0.7f);

    // DRIVER pose: the car's axes, near 0.4, in car.
    cam_set_requested(&s, CAM_VIEW_DRIVER);
    cam_tick(&s, &in, k_dt);
    cam_pose_info p;
    cam_pose(&s, &in, &p);
    float e[3], t[3];
    // The look point is one metre ahead of the eye, -0.195 + 1 = 0.805, on the centre line. That
    // this equals the eye's height of 0.805 is a coincidence of the numbers.
    for (int i = 0; i < 3; i++) {
        e[i] = in.position[i] - 0.195f * in.forward[i] - 0.44f * in.side[i] + 0.805f * in.up[i];
        t[i] = in.position[i] + 0.805f * in.forward[i] + 0.805f * in.up[i];
    }
    expect_vec(p.eye, e[0], e[1], e[2], 1e-5f, "driver eye");
    expect_vec(p.target, t[0], t[1], t[2], 1e-5f, "driver target");
    expect_vec(p.up, in.up[0], in.up[1], in.up[2], 0, "driver up");
    EXPECT_EQ(p.in_car, 1);
    EXPECT_FLOAT_EQ(p.near_z, 0.4f);
    EXPECT_EQ(p.fov, 16384);
}

TEST(CameraPose, LookBackMirrorsAndInCarFlag) {
    // HOOD is the one view here whose in-car flag depends on the direction: 0 looking forward, 1
    // looking back. The chase views stay 0, BUMPER and DRIVER stay 1.
    struct row {
        int view, look_back;
        int in_car;
        float eye_f;  // eye offset along the car's forward axis in the pose
    } rows[] = {
        {CAM_VIEW_FAR, 0, 0, -5.8f},   {CAM_VIEW_FAR, 1, 0, 5.8f},     {CAM_VIEW_HOOD, 0, 0, 0.7f},
        {CAM_VIEW_HOOD, 1, 1, -0.7f},  {CAM_VIEW_BUMPER, 0, 1, 0.9f},  {CAM_VIEW_BUMPER, 1, 1, -0.9f},
        {CAM_VIEW_DRIFT, 0, 0, -5.8f}, {CAM_VIEW_DRIVER, 1, 1, 0.195f},
    };
    for (const row& r : rows) {
        cam_state s;
        cam_init(&s);
        cam_set_requested(&s, r.view);
        cam_set_look_back(&s, r.look_back);
        cam_input in = make_input(0, 0, 4, 0);
        cam_tick(&s, &in, k_dt);
        cam_pose_info p;
        cam_pose(&s, &in, &p);
        // The heading is 0, so the world's x axis is the car's forward axis and the difference can
        // be read off directly.
        EXPECT_NEAR(p.eye[0] - in.position[0], r.eye_f, 1e-5f) << r.view << " " << r.look_back;
        EXPECT_EQ(p.in_car, r.in_car) << r.view << " " << r.look_back;
        EXPECT_EQ(p.view, r.view);
    }

    // The mirror also swaps the side: the DRIVER eye left of the centre line
    // moves to the right, the look point goes behind it, and heights stay.
    cam_state s;
    cam_init(&s);
    cam_set_requested(&s, CAM_VIEW_DRIVER);
    cam_set_look_back(&s, 1);
    cam_input in = make_input(0.5f, 0, 4, 0);
    cam_tick(&s, &in, k_dt);
    cam_pose_info p;
    cam_pose(&s, &in, &p);
    float e[3], t[3];
    for (int i = 0; i < 3; i++) {
        e[i] = in.position[i] + 0.195f * in.forward[i] + 0.44f * in.side[i] + 0.805f * in.up[i];
        t[i] = in.position[i] - 0.805f * in.forward[i] + 0.805f * in.up[i];
    }
    expect_vec(p.eye, e[0], e[1], e[2], 1e-5f, "mirrored driver eye");
    expect_vec(p.target, t[0], t[1], t[2], 1e-5f, "mirrored driver target");

    // With the pull-out the camera is not turned around.
    cam_state c;
    cam_init(&c);
    c.look_back = 1;
    c.look_back_pull_out = 1;
    cam_tick(&c, &in, k_dt);
    cam_pose(&c, &in, &p);
    // Projects the eye offset onto the car's forward axis, as the heading is 0.5 here. The
    // negative result means that the eye is still behind the car, at the pull-out's own distance.
    float back = (p.eye[0] - in.position[0]) * in.forward[0] + (p.eye[1] - in.position[1]) * in.forward[1];
    EXPECT_NEAR(back, -17.2f, 1e-4f);
}

TEST(CameraPose, ChaseUpLeansWithTheTilt) {
    cam_state s;
    cam_init(&s);
    cam_input in = make_input(0, 0, 4, 0);
    in.accel[0] = 50;
    in.accel[1] = -25;
    // The first tick averages a single sample, so the gain of 0.004 applies to the full values: 50
    // gives 0.2 and -25 gives -0.1. The pose then normalises (0.2, -0.1, 1).
    cam_tick(&s, &in, k_dt);  // snapped: tilt (0.2, -0.1)
    cam_pose_info p;
    cam_pose(&s, &in, &p);
    float n = std::sqrt(0.04f + 0.01f + 1);
    expect_vec(p.up, 0.2f / n, -0.1f / n, 1 / n, 1e-6f, "tilted up");
}

TEST(CameraRenderPose, InterpolatesBetweenSteps) {
    cam_state prev, cur;
    cam_init(&cur);
    cam_input in = make_input(0, 0, 4, 0);
    cam_tick(&cur, &in, k_dt);
    in.accel[0] = 8;
    for (int k = 0; k < 10; k++) {
        // The copy has to be taken before the tick, so that prev and cur end up exactly one step
        // apart.
        prev = cur;
        cam_tick(&cur, &in, k_dt);
    }
    // Without a difference between the two states, every blend below would give the same pose and
    // the checks would prove nothing.
    ASSERT_NE(prev.eye[0].value, cur.eye[0].value);
    cam_pose_info a, b, mid;
    cam_pose(&prev, &in, &a);
    cam_pose(&cur, &in, &b);
    cam_render_pose(&prev, &cur, &in, 0.25f, &mid);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(mid.eye[i], a.eye[i] + (b.eye[i] - a.eye[i]) * 0.25f, 1e-5f) << i;

    struct row {
        const char* what;
        float fraction;
        bool blends;
    } rows[] = {{"zero", 0.0f, true}, {"negative counts as zero", -3.0f, true}, {"one", 1.0f, false},
                {"above one", 7.0f, false}, {"NaN", NAN, false}, {"infinite", INFINITY, false}};
    // Zero and below give the previous pose, one and above the current one. NaN and infinity must
    // also end at the current pose, so no broken number reaches the eye.
    for (const row& r : rows) {
        cam_pose_info p;
        cam_render_pose(&prev, &cur, &in, r.fraction, &p);
        const cam_pose_info& want = r.blends ? a : b;
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p.eye[i], want.eye[i], 1e-5f) << r.what;
    }

    // Anything that breaks the continuity draws the current pose as it is.
    struct brk {
        const char* what;
        void (*edit)(cam_state* prev, cam_state* cur);
    } breaks[] = {
        {"previous not initialised", [](cam_state* p, cam_state*) { p->initialised = 0; }},
        {"previous snapped", [](cam_state* p, cam_state*) { p->snap_request = 1; }},
        {"current snap pending", [](cam_state*, cam_state* c) { c->snap_request = 1; }},
        {"view changed", [](cam_state* p, cam_state*) { p->current_view = CAM_VIEW_CLOSE; }},
        {"look back changed", [](cam_state* p, cam_state*) { p->look_back = 1; }},
        {"pull-out changed", [](cam_state* p, cam_state*) { p->look_back_pull_out = 1; }},
    };
    for (const brk& k : breaks) {
        // Each edit works on fresh copies, so a break does not carry over into the next case. The
        // wanted pose is taken after the edit, as the edit may touch the current state.
        cam_state p2 = prev, c2 = cur;
        k.edit(&p2, &c2);
        cam_pose_info p, want;
        cam_pose(&c2, &in, &want);
        cam_render_pose(&p2, &c2, &in, 0.5f, &p);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p.eye[i], want.eye[i], 1e-6f) << k.what;
    }

    // The frame after a snap tick is not interpolated.
    cam_request_snap(&cur);
    // prev keeps the pending request while the tick clears it in cur, and this flag is how the
    // blend can tell that a jump lies between the two states.
    prev = cur;
    in.accel[0] = -30;
    cam_tick(&cur, &in, k_dt);
    cam_pose_info p, want;
    cam_pose(&cur, &in, &want);
    cam_render_pose(&prev, &cur, &in, 0.5f, &p);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p.eye[i], want.eye[i], 1e-6f);
}

// A blocked test like the driver's: other cars near the candidate eye block
// the in-car view. A car parks across the bumper, then drives off.
struct other_cars {
    float pos[2][3];
    float heading[2];
    unsigned char present[2];
};

int cars_block(void* user, const float eye[3], const cam_input*, const float*) {
    const other_cars* c = (const other_cars*)user;
    for (int i = 0; i < 2; i++) {
        if (!c->present[i]) continue;
        float dx = c->pos[i][0] - eye[0], dy = c->pos[i][1] - eye[1], dz = c->pos[i][2] - eye[2];
        // 30.25 is 5.5 squared. Cars further away are passed over before the box test is run, and
        // the height difference counts in the distance.
        if (dx * dx + dy * dy + dz * dz > 30.25f) continue;
        if (cam_point_near_box(eye, c->pos[i], c->heading[i], 2.2f, 1.0f, 1.5f, 0.5f)) return 1;
    }
    return 0;
}

TEST(CameraScenario, CarsInFrontOfTheBumperSendTheCameraBack) {
    cam_state s;
    cam_init(&s);
    cam_set_requested(&s, CAM_VIEW_BUMPER);
    // The first car stands crosswise, so its half width of 1.0 faces the eye. At x 12.3 its side
    // is at 11.3, which is 0.4 from the eye at 10.9 and inside the margin of 0.5. The second car
    // is 40 m away and does not block.
    other_cars cars = {{{12.3f, 20, 0}, {10, 60, 0}}, {1.5707964f, 0}, {1, 1}};
    struct step {
        float x;  // of the parked car
        int present;
        int view;
    } steps[] = {
        {12.3f, 1, CAM_VIEW_FAR},     // its side is 0.4 m from the bumper eye at x 10.9
        {12.3f, 0, CAM_VIEW_BUMPER},  // gone from the list
        {11.0f, 1, CAM_VIEW_FAR},
        {14.0f, 1, CAM_VIEW_BUMPER},  // 2.1 m ahead of the eye: clear
        {30.0f, 1, CAM_VIEW_BUMPER},
    };
    double t = 0;
    // The state carries over from step to step, so the table covers both the fall back to FAR and
    // the return to BUMPER, each of them twice.
    for (const step& st : steps) {
        cars.pos[0][0] = st.x;
        cars.present[0] = (unsigned char)st.present;
        cam_input in = make_input(0, 5, 4, t);
        in.blocked = cars_block;
        in.blocked_user = &cars;
        cam_tick(&s, &in, k_dt);
        EXPECT_EQ(s.current_view, st.view) << "car at " << st.x << " present " << st.present;
        t += k_dt;
    }
}

// A driver loop like the program's camera glue: the previous state is kept,
// the input is built from the car each step, and the frame pose is drawn
// between steps. A car drives a circle at 20 m/s, hops, and lands.
TEST(CameraScenario, FollowsACarRoundACircle) {
    cam_state cur, prev;
    cam_init(&cur);
    cam_set_requested(&cur, CAM_VIEW_FAR);
    prev = cur;
    const float radius = 40, speed = 20;
    double time = 0;
    float prev_vel[2] = {0, 0};
    bool have_prev = false;
    for (int step = 0; step < 600; step++) {
        // The angle grows by 20 / 40 = 0.5 radians per second, so the 600 steps, ten seconds,
        // cover 5 radians. The heading is a quarter turn ahead of it, along the tangent.
        float ang = speed / radius * (float)time;
        float heading = ang + 1.5707964f;
        // Steps 301 to 329 have no wheel on the ground, which is the hop. The speed of 0 passed
        // here is replaced by the circle's velocity below.
        cam_input in = make_input(heading, 0, (step > 300 && step < 330) ? 0 : 4, time);
        in.position[0] = radius * std::cos(ang);
        in.position[1] = radius * std::sin(ang);
        in.velocity[0] = -speed * std::sin(ang);
        in.velocity[1] = speed * std::cos(ang);
        in.speed = speed;
        // The acceleration is the change of velocity over one step, times 60, which comes to about
        // 10 m/s^2 towards the centre. The first step has no earlier velocity and keeps zero.
        if (have_prev) {
            in.accel[0] = (in.velocity[0] - prev_vel[0]) * 60;
            in.accel[1] = (in.velocity[1] - prev_vel[1]) * 60;
        }
        prev_vel[0] = in.velocity[0];
        prev_vel[1] = in.velocity[1];
        have_prev = true;
        prev = cur;
        cam_tick(&cur, &in, k_dt);
        time += 1.0 / 60.0;

        cam_pose_info p;
        cam_render_pose(&prev, &cur, &in, 0.5f, &p);
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(std::isfinite(p.eye[i]) && std::isfinite(p.target[i]) && std::isfinite(p.up[i])) << step;
        }
        // The first second is left out, so the smoothing has time to settle into the turn.
        if (step > 60) {
            // Behind the car, within the eye's bounded range.
            float dx = p.eye[0] - in.position[0], dy = p.eye[1] - in.position[1];
            float behind = -(dx * in.forward[0] + dy * in.forward[1]);
            float dist = std::hypot(dx, dy);
            EXPECT_GT(behind, 4.0f) << step;
            // The bound adds the airborne distance 5.8 * 1.3, the largest backward response 1.5 *
            // 1.3 and one metre of slack, about 10.5 in all.
            EXPECT_LT(dist, 5.8f * 1.3f + 1.5f * 1.3f + 1.0f) << step;
            EXPECT_GT(p.eye[2], in.position[2] + 1.0f) << step;
        }
    }
    // The car landed long before the last step, so the airborne flag must be clear again and the
    // view unchanged.
    EXPECT_EQ(cur.current_view, CAM_VIEW_FAR);
    EXPECT_EQ(cur.airborne, 0);
}

}  // namespace
