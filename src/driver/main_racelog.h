// The race log: one CSV file per recording in the program's folder, with the
// player's state ten times a second and every AI car present, wall and car
// contacts as they happen, the developer's problem marks and the result.
// The race flow raises the start at a race start, serves the requests once a
// frame and writes the rows in each fixed step; shutdown stops it. Main
// thread only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "devui/dbg_state.h"

struct wall_contact;

enum {
    RACE_LOG_WALL_ROWS = 8,   // WALL rows per tick at most
    RACE_LOG_SAMPLE_TICKS = 6,  // 10 samples a second at 60 Hz
    RACE_LOG_FLUSH_TICKS = 60,
    RACE_LOG_NAME_TRIES = 256,  // names tried when others exist already
};

struct dbg_state;
struct wall_contact;

// The driver's race log: the log and what it keeps beside it for the run.
struct race_log_state {
    race_log log;
    int32_t event_id;  // the recording's event, -1 when it started outside a race
    uint32_t counter;  // +1 per start attempt and per name already taken
    char* folder;      // the program's folder with its final '/', owned; null: none
};

// The player as the race flow sees it this frame or tick.
struct race_log_player {
    int32_t event_id;    // active race event, -1 outside a race
    int32_t race_state;  // 0 countdown, 1 racing or free roam, 2 over
    int32_t next_gate, lap, failed;  // of the player's race record
    float x, y, z;
    float heading;  // radians
    float kmh;
    float throttle, steer;  // inputs of this tick
    int32_t wheels;         // wheels with ground support
    float ground_z;
    int32_t surface;    // ground query result: 0 none, 1 road, 2 terrain
    int32_t walls;      // wall contacts this tick
    float vehicle_hit;  // car-to-car hit strength this tick
    float frame_ms;     // the last frame's duration
    float drag_lane;    // drag lane offset
    int32_t gear;
    float rpm;
    const char* ground_mesh;  // scene mesh under the car; null: none
};

// One AI actor present.
struct race_log_car {
    int32_t id;        // actor index
    int32_t opponent;  // 1: a race opponent while a race runs, 0: traffic
    float x, y, z, heading;
    float kmh, target_kmh;
    int32_t wheels;   // wheel-contact value
    int32_t visible;  // inside the view at the last drawn frame
    int32_t segment;  // route segment: the racer's for an opponent, the slot's for traffic
    float error;      // route error, likewise
    int32_t blocked, failed, gate;  // of an opponent; written as 0 for traffic
    uint32_t respawns;    // of the actor's traffic slot, 0 without one
    int32_t stop_reason;  // likewise
};

// What the session needs once a frame, before the simulation steps.
struct race_log_frame_input {
    const race_log_player* player;
    const race_log_car* cars;  // the actors present
    int32_t car_count;
    int32_t race_mode;  // of the player's race record
    int32_t solo;       // the active event's solo flag, 0 outside a race
    const char* track;
    const char* car;
    time_t now;  // names the file
};

// What one fixed step leaves for the log, after the race state was updated.
struct race_log_tick_input {
    const race_log_player* player;
    const race_log_car* cars;
    int32_t car_count;
    float wall_impact;  // what the ride's wall response returned
    const wall_contact* walls;      // the tick's wall contacts, wall_rows of them
    const char* const* wall_meshes;  // their mesh names (null array or entry: none)
    int32_t wall_rows;
    int32_t place;  // the player's finishing place: 1 + the opponents ahead
};

// Formats into the file while recording; a write error ends the recording.
void race_log_write(race_log* log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A quoted text: double quotes doubled, CR and LF as spaces; null gives "".
void race_log_text(race_log* log, const char* text);
// 1 when the file is healthy after flushing; 0 when not recording or after
// a failure (which ends the recording).
int race_log_flush(race_log* log);
// Ends the recording with its END row; the file is synced and closed, and a
// failure to save it is reported on stderr as well as in the status.
void race_log_stop(race_log* log);

// The file name for a start; 0 when it does not fit in size bytes.
int race_log_file_name(char* out, size_t size, const char* folder, time_t now, int32_t event_id, uint32_t counter);

// A start attempt in folder (null or "": the working folder): counter + 1, a
// new file created exclusively (a name already taken bumps the counter and
// tries the next), the header written. 1 when recording.
int race_log_begin(race_log_state* st, const char* folder, const dbg_state* dbg, const race_log_frame_input* in);

// Once a frame before the steps: an event change ends a race's recording,
// then the start, mark, flush and stop requests of dbg are served and cleared.
void race_log_session(race_log_state* st, dbg_state* dbg, const race_log_frame_input* in);
// At a race start: any recording stops; auto-record raises the start request.
void race_log_race_start(race_log_state* st, dbg_state* dbg);
// Each fixed step while recording: contact, wall, sample and result rows.
void race_log_tick(race_log* log, const race_log_tick_input* in);

// Start-up: cleared, folder copied (null or "": none), published in dbg.
void race_log_startup(race_log_state* st, dbg_state* dbg, const char* folder);
// Shutdown: stopped, unpublished, the folder freed.
void race_log_shutdown(race_log_state* st, dbg_state* dbg);
