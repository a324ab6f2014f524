// Scripted drivers as input programs: their tables by tick, the auto-drive,
// the pose hold and pin, the AI autopilot, the resident drive follower with
// its stuck test, the capture drive and the drag lane keeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ai_test_world.h"
#include "driver/main_script.h"
#include "physics/drivetrain.h"
#include "world/world.h"

namespace {

// Checks scripted drivers that turn a tick, a route or a car's pose into throttle, steering and
// handbrake. The audit scripts are functions of their tick arguments and are compared with tables
// of expected rows through expect_inputs. The autopilot, the resident follower and the drag
// steering carry state between calls, so their tests run the steps in order and read counters such
// as stalled, stuck and index along the way. Routes are short straight lines of points near y = 0,
// which lets the expected distances and angles be worked out by hand.
struct expect_row {
    int64_t tick;
    float throttle, steering;
    int32_t handbrake;
};

// The row's tick serves only as a label in failure messages; the caller has already used it to
// produce the inputs.
void expect_inputs(const script_inputs& got, const expect_row& r, const char* what) {
    EXPECT_FLOAT_EQ(got.throttle, r.throttle) << what << " at " << r.tick;
    EXPECT_FLOAT_EQ(got.steering, r.steering) << what << " at " << r.tick;
    EXPECT_EQ(got.handbrake, r.handbrake) << what << " at " << r.tick;
}

// Rows come mostly in pairs around a change, such as 119 and 120, to pin the exact tick at which a
// phase starts. The last row, far beyond the end, shows that the script stays at rest instead of
// repeating.
TEST(Scripts, DriveAuditTable) {
    const expect_row staged[] = {
        {0, 0, 0, 0},        {119, 0, 0, 0},     {120, 1, 0, 0},      {169, 1, 0, 0},     {170, 0, 0.2f, 1},
        {184, 0, 0.2f, 1},   {185, 1, 0, 0},     {210, 1, 0.35f, 0},  {239, 1, 0.35f, 0}, {240, 1, 0, 0},
        {255, 1, -0.35f, 0}, {284, 1, -0.35f, 0}, {285, 1, 0, 0},     {300, -1, 0, 0},    {344, -1, 0, 0},
        {345, 1, 0, 0},      {719, 1, 0, 0},     {720, 1, 1, 0},      {839, 1, 1, 0},     {840, 1, -1, 0},
        {1919, 1, -1, 0},    {1920, -1, 0, 0},   {2069, -1, 0, 0},    {2070, 0, 0, 0},    {100000, 0, 0, 0},
    };
    for (const expect_row& r : staged) expect_inputs(script_drive_audit((int32_t)r.tick, 1), r, "staged");
    // The arcade variant keeps full throttle through the staged run's handbrake, part-steering and
    // reverse phases at 170, 210 and 300. Its first full-lock turn also lasts longer: at tick 960
    // it still steers +1, where the staged run has changed to -1 at 840.
    const expect_row arcade[] = {
        {0, 0, 0, 0},  {120, 1, 0, 0}, {170, 1, 0, 0},  {210, 1, 0, 0},   {300, 1, 0, 0},
        {719, 1, 0, 0}, {720, 1, 1, 0}, {960, 1, 1, 0}, {1919, 1, -1, 0}, {1920, -1, 0, 0}, {2070, 0, 0, 0},
    };
    for (const expect_row& r : arcade) expect_inputs(script_drive_audit((int32_t)r.tick, 0), r, "arcade");
}

TEST(Scripts, RaceAuditTable) {
    // Before the countdown completes: full throttle, straight.
    expect_inputs(script_race_audit(500, -1), {500, 1, 0, 0}, "before the start");
    // Ticks are counted from the start of the race. The loop adds 1000 to both arguments, so a
    // script that used the absolute tick would miss these rows.
    const expect_row rows[] = {
        {0, 1, 0, 0},     {599, 1, 0, 0},  {600, 1, 1, 0},    {719, 1, 1, 0},   {720, 1, -1, 0},
        {1799, 1, -1, 0}, {1800, -1, 0, 0}, {1949, -1, 0, 0}, {1950, 0, 0, 0},  {5000, 0, 0, 0},
    };
    for (const expect_row& r : rows) expect_inputs(script_race_audit(1000 + r.tick, 1000), r, "race audit");
}

TEST(Scripts, AutoDrive) {
    float phase = 0.0f;
    script_inputs in = {0.0f, 0.5f, 0};
    // The three refusals must leave both the phase and the inputs alone, so that the player's
    // steering of 0.5 survives and a later auto-drive starts its curve from 0.
    EXPECT_EQ(script_auto_drive(&phase, 1, 0, 1, &in), 0);  // the free camera is on
    EXPECT_EQ(script_auto_drive(&phase, 1, 1, 0, &in), 0);  // a shot capture
    EXPECT_EQ(script_auto_drive(&phase, 0, 0, 0, &in), 0);
    EXPECT_EQ(phase, 0.0f);
    EXPECT_FLOAT_EQ(in.steering, 0.5f);
    for (int i = 1; i <= 100; i++) {
        ASSERT_EQ(script_auto_drive(&phase, 1, 0, 0, &in), 1);
        EXPECT_FLOAT_EQ(in.throttle, 1.0f);
        // The phase moves on by 0.02 before the sine is taken: call 1 steers 0.35 x sin(0.02) =
        // 0.007, call 100 steers 0.35 x sin(2.0) = 0.318.
        EXPECT_NEAR(in.steering, 0.35f * std::sin(0.02f * i), 1e-4f) << i;
    }
}

// The hold stops the car's motion and overrides the inputs; the pin separately keeps the position.
// They are tested apart because they share no state.
TEST(Scripts, PoseHoldAndPin) {
    script_car car = {{10, 20, 3}, 0.5f, 0.3f, {0.2f, 0.1f}};
    std::unique_ptr<drive_state> st = std::make_unique<drive_state>();
    script_inputs in = {1.0f, 0.4f, 0};
    script_pose_hold(&car, st.get(), &in);
    EXPECT_EQ(car.speed, 0.0f);
    EXPECT_EQ(car.vel[0], 0.0f);
    EXPECT_EQ(car.vel[1], 0.0f);
    EXPECT_EQ(in.throttle, 0.0f);
    EXPECT_EQ(in.steering, 0.0f);
    EXPECT_EQ(in.handbrake, 1);
    script_pose_pin pin = {};
    float pos[3] = {10, 20, 3};
    testing::internal::CaptureStdout();
    // The first step on a zeroed pin records the position, frame and time and prints once. Later
    // steps write the recorded position back over whatever the car has moved to.
    script_pose_pin_step(&pin, pos, 42, 1000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "POSE pinned at placement frame 42 -> (10.000, 20.000, 3.000)\n");
    pos[0] = 11.0f;
    pos[2] = 2.5f;
    testing::internal::CaptureStdout();
    script_pose_pin_step(&pin, pos, 43, 1016);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pos[0], 10.0f);
    EXPECT_EQ(pos[2], 3.0f);
    EXPECT_EQ(pin.frame, 42);
    EXPECT_EQ(pin.ms, 1000u);
}

// A straight route of 10 m segments along y = 0.
std::vector<float> route_points(float length) {
    // Builds x, y pairs, so a path's point count is half the vector's size: a length of 300 gives
    // 31 points in 62 floats. The small slack in the loop bound keeps the end point in.
    std::vector<float> xy;
    for (float x = 0; x <= length + 1e-3f; x += 10.0f) xy.push_back(x), xy.push_back(0.0f);
    return xy;
}

TEST(Scripts, AutopilotStartAndLines) {
    std::vector<float> xy = route_points(300);
    ai_path route = {xy.data(), (int32_t)(xy.size() / 2)};
    race_event sprint = {};
    sprint.id = 4001;
    race_event circuit = sprint;
    circuit.circuit = 1;
    // Standing at x = 20 on a 300 m route gives offset 20 and remaining 280; y = 1 is the
    // cross-track error. The point is shared by two segments and is reported as the end of segment
    // 1.
    script_car car = {{20, 1, 0}, 0.0f, 0.0f, {0, 0}};
    struct row {
        const char* name;
        const race_event* event;
        int32_t active;
        int32_t requested;
        int32_t want;
    } rows[] = {
        {"the requested sprint", &sprint, 1, 4001, 1},
        {"no race", &sprint, 0, 4001, 0},
        {"another event", &sprint, 1, 4002, 0},
        {"a circuit", &circuit, 1, 4001, 0},
    };
    // One row is accepted, and the others each change a single condition from it, so a rejection
    // can be traced to that condition.
    for (const row& r : rows) {
        script_autopilot ap = {};
        ap.event_id = r.requested;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int32_t got = script_autopilot_start(&ap, &route, r.event, r.active, &car);
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, r.want) << r.name;
        if (r.want) {
            EXPECT_EQ(out, "AI start segment=1 direction=+1 offset=20.00 m remaining=280.00 m cross-track=1.000 m; "
                           "fixed route, no pose writes\n");
        } else {
            EXPECT_EQ(err, "AI start rejected: inactive event or grid not aligned/near route\n") << r.name;
            EXPECT_TRUE(ap.drive.failed) << r.name;
            // A rejected autopilot holds the car.
            script_inputs in = {1, 1, 0};
            testing::internal::CaptureStdout();
            script_autopilot_step(&ap, &car, 7, &in);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(in.throttle, 0.0f);
            EXPECT_EQ(in.handbrake, 1);
        }
        // A second start is no start.
        testing::internal::CaptureStdout();
        // The first start settles the answer: repeating the call returns the same value, accepted
        // or not, without printing again.
        EXPECT_EQ(script_autopilot_start(&ap, &route, r.event, r.active, &car), r.want);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    script_autopilot ap = {};
    ap.event_id = 4001;
    testing::internal::CaptureStdout();
    script_autopilot_start(&ap, &route, &sprint, 1, &car);
    script_inputs in = {};
    // Frames 59 and 60 bracket the periodic log line. Both steps still drive, and since the car
    // never moves, the stalled count printed at frame 60 is 2.
    script_autopilot_step(&ap, &car, 59, &in);
    std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet.find("AI f59"), std::string::npos);
    EXPECT_GT(in.throttle, 0.0f);
    testing::internal::CaptureStdout();
    script_autopilot_step(&ap, &car, 60, &in);
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line.rfind("AI f60 segment=1 progress=0.00/280.00 m error=1.000 m target=(", 0), 0u) << line;
    EXPECT_NE(line.find(" stalled=2 finished=0 failed=0\n"), std::string::npos) << line;
}

// The resident drive: toward the route's nodes, backing out after 180 stuck
// steps with 60 ticks each way of steering.
TEST(Scripts, ResidentDriveStuckAndReverse) {
    std::unique_ptr<world> w(new world{});
    // Five nodes in a chain at x = 0, 10, 50, 100 and 150. Node i's neighbours are links[start[i]]
    // up to, but not including, links[start[i + 1]]: node 2 has entries 3 and 4, which are nodes 1
    // and 3.
    std::vector<float> nodes = {0, 0, 10, 0, 50, 0, 100, 0, 150, 0};
    std::vector<int32_t> start = {0, 1, 3, 5, 7, 8}, links = {1, 0, 2, 1, 3, 2, 4, 3};
    w->city.nav_nodes = nodes.data();
    w->city.node_count = 5;
    w->city.adj_start = start.data();
    w->city.adj_links = links.data();
    w->city.link_count = 8;
    std::unique_ptr<script_resident> rd = std::make_unique<script_resident>();
    rd->drive_phase = 1;
    rd->target[0] = 150.0f;
    rd->route_count = 5;
    for (int i = 0; i < 5; i++) rd->route[i] = i;
    script_car car = {{0, 1, 0}, 0.0f, 0.0f, {0, 0}};
    script_inputs in = {};
    // Nodes within 20 m are passed; the farthest of the next ten within 80 m is the target.
    script_resident_step(rd.get(), w.get(), &car, 1, &in);
    // Nodes 0 and 1 lie within 20 m and are passed. Node 2 at 50 m is the farthest within 80 m, as
    // node 3 is already 100 m away, so the car aims at (50, 0) from y = 1 and steers slightly
    // negative.
    EXPECT_EQ(rd->index, 2);
    EXPECT_FLOAT_EQ(in.throttle, 1.0f);
    EXPECT_NEAR(in.steering, std::atan2(-1.0f, 50.0f) / 0.52f, 1e-4f);
    // Standing still past frame 60: 180 stuck steps, then the reverse and a
    // new route from the car's node.
    car.pos[0] = 120.0f;
    int64_t frame = 61;
    // The count reaches 180 with the reverse not yet begun; the step after these starts it.
    for (int i = 0; i < 180; i++) script_resident_step(rd.get(), w.get(), &car, frame++, &in);
    EXPECT_EQ(rd->stuck, 180);
    EXPECT_EQ(rd->reverse, 0);
    int reverse_left = 0, reverse_right = 0;
    // 130 steps are enough to hold the 120 reversing ticks and the return to driving. A throttle
    // of -0.7 marks a reversing tick, and the sign of the steering tells its two halves apart.
    for (int i = 0; i < 130; i++) {
        script_resident_step(rd.get(), w.get(), &car, frame++, &in);
        if (in.throttle == -0.7f) (in.steering < 0 ? reverse_left : reverse_right)++;
    }
    EXPECT_EQ(reverse_left, 60);
    EXPECT_EQ(reverse_right, 60);
    // From x = 120 the nearest node is 3, at 20 m, so the new route is nodes 3 and 4 and the index
    // starts again at 0.
    ASSERT_EQ(rd->route_count, 2);
    EXPECT_EQ(rd->route[0], 3);
    EXPECT_EQ(rd->index, 0);
    // A moving car resets the count; the control run circles.
    car.speed = 0.1f;
    // One step with speed is enough to clear the stuck count.
    script_resident_step(rd.get(), w.get(), &car, frame++, &in);
    EXPECT_EQ(rd->stuck, 0);
    rd->control_run = 1;
    script_resident_step(rd.get(), w.get(), &car, frame++, &in);
    expect_inputs(in, {0, 0.8f, 0.15f, 0}, "control run");
    testing::internal::CaptureStdout();
    rd->control_run = 0;
    script_resident_step(rd.get(), w.get(), &car, 600, &in);
    std::string line = testing::internal::GetCapturedStdout();
    // Speed 0.1 per step is 21.6 km/h, and from (120, 1) to the target at x = 150 the distance is
    // sqrt(901), printed as 30.0.
    EXPECT_EQ(line, "RDA f600 pos=(120.0,1.0,0.0) speed=21.6 km/h dist-from-center=30.0 node=0/2\n");
    // Drops the borrowed pointers while the vectors are still alive; being declared after w, they
    // are destroyed before it.
    w->city = world_city{};
}

TEST(Scripts, CaptureDrive) {
    script_inputs in = {-0.5f, 0.2f, 0};
    // A negative throttle is replaced by full throttle, while a positive one such as 0.4 passes
    // through unchanged.
    script_capture_throttle(&in);
    EXPECT_EQ(in.throttle, 1.0f);
    in.throttle = 0.4f;
    script_capture_throttle(&in);
    EXPECT_EQ(in.throttle, 0.4f);
    std::vector<float> loop;
    for (int i = 0; i < 8; i++) loop.push_back(10.0f * i), loop.push_back(0.0f);
    ai_path path = {loop.data(), 8};
    const float pos[2] = {0.0f, 5.0f};
    // The point three after the nearest lies at (30, 0): a turn of at most 0.06.
    EXPECT_FLOAT_EQ(script_capture_heading(0.0f, pos, &path), -0.06f);
    float want = std::atan2(-5.0f, 30.0f);
    // The wanted heading is only 0.01 away, inside the 0.06 limit, so it is reached exactly rather
    // than overshot.
    EXPECT_NEAR(script_capture_heading(want + 0.01f, pos, &path), want, 1e-5f);
    EXPECT_FLOAT_EQ(script_capture_heading(0.3f, pos, nullptr), 0.3f);
    // Across pi the turn takes the short way.
    const float behind[2] = {80.0f, 0.1f};
    // The path lies behind the car, at a direction just above -pi, which is the same as about
    // 3.14. From 3.0 the short way is therefore upward; a plain difference of about -6.14 would
    // turn the car the other way.
    EXPECT_NEAR(script_capture_heading(3.0f, behind, &path), 3.0f + 0.06f, 1e-5f);
}

TEST(Scripts, DragLaneKeeping) {
    std::vector<float> xy = route_points(400);
    ai_path course = {xy.data(), (int32_t)(xy.size() / 2)};
    ai_car car = ai_test_car(20, 0, 0, 0, 0.3f);
    script_drag drag = {};
    drag.course = &course;
    // The drive has to be joined to the course before steering, since the steer call works from
    // the joined state.
    ASSERT_EQ(ai_drive_join(&drag.drive, &course, car.pos, 0.0f, 12.0f), 1);
    drag.lanes[0] = 0.0f;
    drag.lanes[1] = 3.5f;
    drag.lane_count = 2;
    EXPECT_EQ(script_drag_steer(&drag, nullptr, &car, 0, 0, 1), 0.0f);  // not racing
    EXPECT_EQ(script_drag_steer(&drag, nullptr, &car, 1, 1, 1), 0.0f);  // the free camera
    // The last argument asks for a lane change: the offset moves from lane 0 at 0.0 to lane 1 at
    // 3.5 and stays there for later calls without a request.
    float steer = script_drag_steer(&drag, nullptr, &car, 1, 0, 1);
    EXPECT_FLOAT_EQ(drag.offset, 3.5f);
    EXPECT_GT(steer, 0.0f);  // toward the lane on the left
    // The count of 1 shows that the two refused calls above did not step the drive.
    EXPECT_EQ(drag.drive.stalled, 1);
    float straight = script_drag_steer(&drag, nullptr, &car, 1, 0, 0);
    EXPECT_NEAR(straight, steer, 0.05f);  // the lane is kept without a request
    drag.drive.failed = 1;
    EXPECT_EQ(script_drag_steer(&drag, nullptr, &car, 1, 0, 0), 0.0f);
    // The copy has its failure cleared, and its course has equal points at another address. The
    // zero therefore comes from comparing the course by pointer, not by content.
    script_drag other = drag;
    other.drive.failed = 0;
    ai_path elsewhere = course;
    other.course = &elsewhere;
    EXPECT_EQ(script_drag_steer(&other, nullptr, &car, 1, 0, 0), 0.0f);  // off the drag course
}

}  // namespace
