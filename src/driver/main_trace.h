// The drivetrain trace: a CSV file with one row of the staged drivetrain's
// state per fixed step, for looking at the car's behaviour offline. Opened
// before the loop, written by the step after the car-to-car contacts, closed
// at shutdown. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

struct drive_state;
struct ride_state;
struct main_run;

enum {
    TRACE_COLUMNS = 133,
    TRACE_BODY_COLUMNS = 49,  // before the wheels
    TRACE_WHEEL_COLUMNS = 21,  // per wheel
    TRACE_FLUSH_ROWS = 60,
    TRACE_PATH_MAX = 1024,
};

struct drive_trace {
    FILE* file;  // null: not tracing
    char path[TRACE_PATH_MAX];
    uint64_t tick;       // rows written
    float incoming[3];   // the tyre force arriving at the step's start
};

// What a step hands to its row besides the drivetrain itself.
struct trace_step {
    int32_t active;      // the staged drivetrain drives the player this step
    int32_t race_state;
    float pedal, steer;  // the inputs given to the drivetrain
    int32_t handbrake;
    float pos[3];
    float heading;
    float vel[2];  // metres per tick
    int32_t walls, rails;
    float vehicle_contact;
    const drive_state* drive;
    const ride_state* ride;  // null: the ride is not valid yet
};

extern drive_trace g_trace;

// Opens path ("w") and writes the header; 1 when tracing, else 0 after
// "Cannot start drivetrain trace" on stderr (the file closed).
int trace_open(drive_trace* t, const char* path);
// At the step's start: keeps the drivetrain's incoming tyre force.
void trace_step_begin(drive_trace* t, const drive_state* drive);
// One row; every 60th row flushes. A failed row or flush prints one line,
// closes the file and stops tracing.
void trace_row(drive_trace* t, const trace_step* in);
// Closes the file; 0 after a failure, which it reports on stderr.
int trace_close(drive_trace* t);

// Formats one row into out (with its newline); the length, or -1 when it
// does not fit.
int trace_format_row(char* out, size_t size, uint64_t tick, const trace_step* in, const float incoming[3]);
// The header line with its newline.
const char* trace_header(void);

// Start-up step: opens --drivetrain-trace when given (MAIN_NEXT or 1).
int trace_startup(main_run* run);
// Shutdown step: closes it; a failing close does not change the status.
void trace_shutdown(main_run* run);
