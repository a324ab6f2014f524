// The audit machinery of the scripted test drives: the places in the frame
// and the step where the audits act on their record (main_audit_state.h): the frame's head (the menu line and the
// synthetic Return key), the scripted inputs, the per-step block after the
// ground probe, the pose pin and the frame-end captures. The race audit's
// lines and summary live in main_audit_race.h, the drive audit's in
// main_audit_drive.h, the pose shot's in main_audit_pose.h; the showcase,
// smear and AI drive audits plug into audit_scripted, ra_step and
// audit_frame_end. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_audit_state.h"
#include "world/world.h"

struct main_run;

// Start of the loop: the record reset, the spawn remembered.
void audit_run_start(main_run* run);
// The frame's head, before the event pump: the menu line while the audit
// step tick is 0 and the synthetic Return key on tick 60.
void audit_frame_head(main_run* run);
// Inside the step right after the controls: the drive audit's table, then
// while active the pose-shot hold, the autopilot or the race-audit script.
void audit_scripted(main_run* run, int active, int staged);
// The first-push record for the wall move, with the velocity before it:
// only while an audit runs (null otherwise).
wall_probe* audit_wall_probe(main_run* run, const float velocity[2]);
// A ground sweep of the step stopped the car short.
void audit_ground_sweep(main_run* run, float fraction, const ground_hit* hit, const float pos[3]);
// The per-step block after the wall and rail responses and the ground
// probe: the race-audit block (advancing the audit step tick), then the
// drive audit's lines (advancing the drive-audit tick).
void audit_step(main_run* run, const ground_hit* hit, int on_ground);
// Late in the step: the pose shot's pin.
void audit_pose_pin(main_run* run);
// After the frame is drawn and before the swap: the frame-end captures of
// an audit run and the drive audit's spawn frame. 1 when it ended the loop.
int audit_frame_end(main_run* run);
