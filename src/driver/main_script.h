// Scripted drivers: small input programs that drive the player's car without
// a player inside the fixed step (the developer's hands-free drive, the
// audit scripts, the pose hold, the AI autopilot, the resident drive
// follower, the capture drive and the drag race's lane keeping). Each one
// replaces the step's throttle, steering and handbrake, and two of them the
// car's pose. Main thread only.
#pragma once
#include <cstdint>

#include "ai/ai.h"

struct world;
struct race_event;
struct drive_state;

// The inputs of one step.
struct script_inputs {
    float throttle;  // -1..1
    float steering;  // -1..1
    int32_t handbrake;
};

// The player's motion as the programs read it (and the pose hold writes it).
struct script_car {
    float pos[3];
    float heading;
    float speed;  // metres per tick
    float vel[2];
};

// Developer auto-drive: a slow weave at full throttle. 1 when it drove.
int32_t script_auto_drive(float* phase, int32_t enabled, int32_t shot_capture, int32_t free_camera,
                          script_inputs* in);

// The drive audit's table by its tick, for the staged or the arcade model.
script_inputs script_drive_audit(int32_t tick, int32_t staged);

// The race audit's script by the audit step tick and the tick at which the
// countdown completed (negative until then).
script_inputs script_race_audit(int64_t audit_tick, int64_t start_tick);

// Pose-shot hold: the car stops where it stands and the staged drivetrain
// (optional) is reset at rest.
void script_pose_hold(script_car* car, drive_state* stage1, script_inputs* in);
// The pose pin of the pose shot: the first call stores the pose (and prints
// its line), every later one puts it back.
struct script_pose_pin {
    int32_t pinned;
    float pos[3];
    int64_t frame;  // the audit step tick of pinning
    uint32_t ms;    // the millisecond time of pinning
};
void script_pose_pin_step(script_pose_pin* pin, float pos[3], int64_t audit_tick, uint32_t now_ms);

// The AI drive audit's autopilot: a route follower on the audit's route.
struct script_autopilot {
    ai_drive drive;
    int32_t event_id;  // the requested event
    int32_t started;   // the start was decided (joined or rejected)
    float start_covered;
    drive_cmd cmd;
};
// The start, once: the race must run on the requested open event. 1 when
// the follower joined.
int32_t script_autopilot_start(script_autopilot* ap, const ai_path* route, const race_event* event,
                               int32_t race_active, const script_car* car);
// Every step: the follower's command becomes the inputs; its line every 60th
// tick and once the follower has failed or finished.
void script_autopilot_step(script_autopilot* ap, const script_car* car, int64_t audit_tick, script_inputs* in);

// The resident drive audit: a node route toward a target cell, with a stuck
// test that backs out and plans again.
enum { SCRIPT_ROUTE_MAX = 4096 };
struct script_resident {
    int32_t drive_phase;  // following the route
    int32_t control_run;  // the steady circle after the drive phase
    int32_t route[SCRIPT_ROUTE_MAX];
    int32_t route_count;
    int32_t index;
    float target[2];  // the target cell's centre
    int32_t stuck;
    int32_t reverse;
};
// One step by the audit's frame count.
void script_resident_step(script_resident* rd, const world* w, const script_car* car, int64_t frame,
                          script_inputs* in);

// Capture drive: a throttle of 0 or less becomes full throttle.
void script_capture_throttle(script_inputs* in);
// Capture drive: the heading turns toward the loop route point three after
// the nearest one, by at most 0.06 rad a step.
float script_capture_heading(float heading, const float pos[2], const ai_path* loop);

// Drag lane keeping: the steering toward the requested lane along the drag
// course (0 outside racing, on the free camera, or with the follower off the
// course, finished or failed).
struct script_drag {
    ai_drive drive;  // on the drag course
    const ai_path* course;
    float offset;  // target lateral offset, course frame
    float lanes[24];
    int32_t lane_count;
};
float script_drag_steer(script_drag* drag, const ai_world* world, const ai_car* player, int32_t racing,
                        int32_t free_camera, int32_t lane_request);
