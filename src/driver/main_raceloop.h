// The race flow in the running program: its records beside the loop, the
// race event armed at start-up, the race section of every frame (developer
// requests, the start section, the race log's session), the player handed to
// the race stages and back, and the opponents' end lines at shutdown. Main
// thread only.
#pragma once
#include <cstdint>

#include "driver/main_race.h"

struct main_run;
struct ai_car;

struct race_loop {
    race_flow flow;
    race_player player;  // the loop's player as the race flow sees it
    race_env env;
    char tracks[1024];  // the TRACKS folder
};

// Start-up, after the world and its city: the records, then --event armed
// with --laps (a shot keeps free roam) and --race-trace's lines.
int race_loop_startup(main_run* run);
// After the loop state starts: the loop's race flags from the race flow.
void race_loop_start(main_run* run);
// Once a frame after streaming: the requests, the start section (waiting
// while a neighbourhood is being built), the loop's flags and the race log's
// session.
void race_loop_frame(main_run* run);
// The loop's player into the race flow's record (body: the player in the
// AI's layout, its sizes, mass, ride and support), and its pose and motion
// back.
void race_loop_player_in(main_run* run, const ai_car* body);
void race_loop_player_out(main_run* run);
// Shutdown: in a capture or audit run with a race still armed, one line per
// placed opponent; then the course is freed.
void race_loop_shutdown(main_run* run);
