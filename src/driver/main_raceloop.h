// The race flow in the running program: the race event armed at start-up,
// the race section of every frame (developer requests, the start section,
// the race log's session) and the opponents' end lines at shutdown. Its
// records are the run's race_loop (main_race.h); the fixed step hands the
// player to them and back (main_step.h). Main thread only.
#pragma once

struct main_run;

// Start-up, after the world and its city: the records, then --event armed
// with --laps (a shot keeps free roam) and --race-trace's lines.
int race_loop_startup(main_run* run);
// After the loop state starts: the loop's race flags from the race flow.
void race_loop_start(main_run* run);
// Once a frame after streaming: the requests, the start section (waiting
// while a neighbourhood is being built), the loop's flags and the race log's
// session.
void race_loop_frame(main_run* run);
// Shutdown: in a capture or audit run with a race still armed, one line per
// placed opponent; then the course is freed.
void race_loop_shutdown(main_run* run);
