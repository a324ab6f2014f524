// The race flow of the main loop: arming a race event, the start section
// that places the player and the opponents on the grid (or rejects the
// start), the countdown, the opponents' and the player's race stages of the
// fixed step, the endings (finish, ENGINE BLOWN, WRECKED), the texts the HUD
// shows and the race log's rows; and the records the run keeps of it. Main
// thread only.
#pragma once
#include <cstdint>
#include <ctime>

#include "ai/ai_race.h"
#include "driver/main_script.h"

struct main_ai;
struct dbg_state;
struct race_log_state;
struct drive_state;
struct vehicle_source;
struct loop_state;

enum {
    RACE_FLOW_COUNTDOWN_TICKS = 180,  // 3 s
    RACE_FLOW_GO_TICKS = 24,
    RACE_FLOW_STATUS = 160,
    RACE_FLOW_FAILURE_BLOWN = 1,
    RACE_FLOW_FAILURE_WRECKED = 2,
    RACE_FLOW_LANES = 24,
};

// The player as the race flow sees it: its pose and motion (read and
// written), its body and drivetrain.
struct race_player {
    float pos[3];
    float heading;
    float speed;   // metres per tick
    float vel[2];  // metres per tick
    ai_car body;   // sizes, mass, ratios, ride and support in the AI's layout
    const vehicle_source* source;
    int32_t source_valid;
    drive_state* stage1;  // reset at the start; may be null
    int32_t* ride_ready;  // cleared at the start; may be null
};

// What the race flow works on, owned by the driver.
struct race_env {
    world* w;
    const char* data_dir;
    const char* tracks;  // the TRACKS folder
    main_ai* ai;         // actors, traffic templates and slots, road network, AI environment
    dbg_state* dbg;      // settings read, status and opponents published
    race_log_state* log;  // may be null
    race_player* player;
};

struct race_flow {
    int32_t state;  // RACE_COUNTDOWN, RACE_RUNNING (racing or free roam), RACE_OVER
    int32_t start_pending;
    int32_t race_actors;  // actors 0..4 are race opponents or loop racers
    int32_t active;       // this step moves the player and the AI: state is RACE_RUNNING
    int32_t countdown_ticks;
    int32_t racing_ticks;
    int32_t opponents;     // placed
    int32_t race_traffic;  // traffic slots in play during the race (actors from 5)
    int32_t position;      // finishing position
    ai_path course;
    race_racer racers[RACE_OPPONENTS];
    manual_gearbox gearbox;  // the player's in drag races
    script_drag drag;        // the player's drag follower, offset and lanes
    int32_t loop_laps;       // the player's laps against loop racers
    int32_t loop_index;      // the player's last loop point from the start
    char status[RACE_FLOW_STATUS];
};

// The race flow's records beside the loop, as the run holds them.
struct race_loop {
    race_flow flow;
    race_player player;  // the loop's player as the race flow sees it
    race_env env;
    char tracks[1024];  // the TRACKS folder
};

// The texts the HUD shows for the race: a big one ("3", "2", "1", "GO",
// "FINISH") and the line below it ("P2/4", "ENGINE BLOWN", "WRECKED").
struct race_texts {
    char big[16];
    char small[32];
};

void race_flow_init(race_flow* rf);
void race_flow_free(race_flow* rf);

// The player's start pose on the armed race's grid: the usable slot nearest
// to gate 0 (1), else the slot nearest to gate 0 as stored (0).
int32_t race_place_on_grid(const world* w, float pose[3], float* heading);
// One tick of the player's drift score on the race record.
void race_drift_step(race_record* race, const float velocity[2], float heading, float moved, int32_t wheels,
                     int32_t reset);
// The first (n = 0) or second (n = 1) existing "Paths%04d.bin" of a region's
// route folder under the TRACKS folder; "" when there is none.
int32_t er_find_paths(const char* tracks, const char* reg, int32_t n, char path[256]);

// Arms an event row for starting: the player on its grid, at rest, the
// countdown pending. The gate count (0: nothing changed).
int32_t race_flow_arm(race_flow* rf, race_env* env, int32_t row, int32_t laps);
// The run's --event: the event with that id armed with laps; a capture run
// keeps free roam. 1 when armed.
int32_t race_flow_startup_event(race_flow* rf, race_env* env, int32_t event_id, int32_t laps, int32_t capture_run);
// A circuit world's loop racers (actors 0..3) lap against the player while no
// race is armed: the race actors are on when racers were placed.
void race_flow_loop_racers(race_flow* rf, int32_t racers);
// The actors in play as ai_actor_present reads them (racing, count): the
// race opponents while an event race is armed, the loop racers (actors 0 to
// count - 1) while the race actors are on without one, else the traffic
// slots (racing 0).
void race_flow_presence(const race_flow* rf, int32_t race_active, int32_t ai_count, int32_t* racing,
                        int32_t* count);
// Back to free roam: race stopped, world in free-roam mode, course freed,
// traffic restored and respawned around the player.
void race_flow_stop(race_flow* rf, race_env* env);
// The developer record's race-mode, race-start and race-stop requests.
void race_flow_requests(race_flow* rf, race_env* env);
// Once a frame, after streaming: places the opponents for a pending start or
// rejects it. busy: a streaming job runs or waits to be swapped in.
void race_flow_start_section(race_flow* rf, race_env* env, int32_t busy);

// The fixed step's race stages, in the step's order.
// Start of the step: active = race state 1.
void race_flow_step_begin(race_flow* rf);
// Drag races: the steering of the drag lane keeping (0 outside racing).
float race_flow_drag_steer(race_flow* rf, race_env* env, int32_t free_camera, int32_t lane_request);
// Drag races: the player's gearbox drive factor for this step (1 outside a
// drag race or without tuning).
float race_flow_drag_gearbox(race_flow* rf, race_env* env, int32_t engine_level, int32_t gearbox_level,
                             float wheel_radius, float throttle, int32_t shift);
// The opponents' ticks with their published pace.
void race_flow_opponents(race_flow* rf, race_env* env);
// The player's drift score and gates.
void race_flow_player_progress(race_flow* rf, race_env* env, float moved, int32_t wheels, int32_t reset);
// The state machine: countdown, drag failures, finish. wall_impact and
// contact_depth are the step's; loop (optional) with the loop racers' cars
// counts laps against them without an armed race.
void race_flow_state_machine(race_flow* rf, race_env* env, float wall_impact, float contact_depth,
                             const ai_path* loop, int32_t loop_start, const ai_car* loop_cars, int32_t loop_count);

// The armed race's event, null without one.
const race_event* race_flow_event(const world* w);
// Traffic runs in circuit, sprint and drag races and in solo drift races.
bool race_has_traffic(const race_event* e);
// The actors in play during a race: the opponents, or with race traffic, 5 +
// its count (the traffic from actor 5 on).
int32_t race_flow_actors(const race_flow* rf);

// The texts for the HUD now.
void race_flow_texts(const race_flow* rf, const world* w, race_texts* out);
// The frame flags the loop reads, from the race flow and the world.
void race_flow_frame_flags(const race_flow* rf, const world* w, loop_state* loop);

// The race log: the player and the AI actors present, as the log records them.
int32_t race_flow_log_cars(const race_flow* rf, const race_env* env, struct race_log_car* out, int32_t capacity);
void race_flow_log_player(const race_flow* rf, const race_env* env, struct race_log_player* out);
