// Races against AI opponents: the race course an opponent drives (the
// event's authored route, the least-cost search over its lane file and two
// routing fallbacks), the course queries, the opponents' preparation on the
// start grid and their per-tick step. Main thread only.
//
// The folder argument of the course functions is the TRACKS folder: the
// files are "<tracks>/ROUTES<reg>/Paths<id>.bin" (authored route, path
// groups) and "<tracks>/ROUTES<reg>/Routes<id>F.bin" (the event's lane file,
// road-path records whose third value is the lane progress in metres).
#pragma once
#include <cstdint>

#include "ai/ai.h"
#include "physics/physics.h"
#include "world/world.h"

enum {
    RACE_COURSE_MAX_STATIONS = 4095,
    RACE_COURSE_MAX_CANDIDATES = 64,   // per station
    RACE_COURSE_MAX_EDGES = 4194304,   // edge cache entries
    RACE_OPPONENTS = 5,
    RACE_ROUTE_MAX_BYTES = 98327,      // 4096 path nodes and a short tail
    RACE_LANE_DECISION_TICKS = 15,
};

constexpr float RACE_COURSE_STEP = 5.0f;       // metres of progress between stations
constexpr float RACE_COURSE_GAP = 15.0f;       // longest run of empty stations
constexpr float RACE_COURSE_PENALTY = 1e8f;    // a failed validation
constexpr float RACE_DEFAULT_LANE_WIDTH = 8.0f;

// A solo event races without opponents: the drift events whose record
// enables traffic.
int32_t race_event_solo(const race_event* event);
// The course length in metres (the event stores it in units of 100 m).
float race_event_course_length(const race_event* event);

// --- course search --------------------------------------------------------------------

// The event's lane file "<tracks>/ROUTES<reg>/Routes<id>F.bin" read into an
// empty network: with each node's progress when progress is given, the
// widest lane raised into width (optional). 1 when read; the caller frees
// the network and the values either way.
int32_t race_lane_file_read(const char* tracks, const race_event* event, ai_roads* lanes, ai_values* progress,
                            float* width);

// The event's authored route: the path nodes of its Paths file as an open
// route, turned to run from the outline's start to its end. 1 with it in out;
// circuits never take it.
int32_t race_route_load(const char* tracks, const race_event* event, ai_path* out);
// One course search. window_mode 0 searches the lane file between the
// outline's ends, 1 the whole file; lane_trust and repair select the mode.
// world and car (both optional) switch validation on. lane_width (optional,
// in and out) is raised to the lane file's widest lane. flagged (optional)
// receives the points of the course that failed validation (0 for the
// authored route and on failure). 1 with the course in out; out is left
// alone on failure.
int32_t race_course_read_mode(const char* tracks, const race_event* event, ai_path* out, int32_t window_mode,
                              const ai_world* world, const ai_car* car, float* lane_width, int32_t lane_trust,
                              int32_t repair, int32_t* flagged);
// The modes in their order, keeping the best course.
int32_t race_course_read(const char* tracks, const race_event* event, ai_path* out, int32_t window_mode,
                         const ai_world* world, const ai_car* car, float* lane_width);
// Interior points where the path turns back by more than 120 degrees.
int32_t race_course_reversals(const ai_path* path);
// Progress covered by the lane segment from node to its successor, wrapped
// into [-L/2, L/2] on a loop of length L > 0; 0 for a segment that carries no
// usable progress.
float race_lane_span(const float* points, const int32_t* next, const float* progress, int32_t node,
                     float loop_length);
// Whether a car fits at a pose: four supported corners on the ground pose and
// a clear body; 1 without a world.
int32_t race_pose_clear(const ai_world* world, const ai_car* car, float x, float y, float z, float heading);
// The ground kind and height under (x, y) near z, preferring a ramp surface
// above z that a wheel would climb.
wsurf_kind race_ground_at(const scene* sc, float x, float y, float z, float* out_z);

// --- course sources and queries ------------------------------------------------------

// Routes between the outline's points over the lane network of the lane file.
int32_t race_lane_topology(const char* tracks, const race_event* event, ai_path* out);
// Routes between the outline's points over the path nodes and groups of the
// Paths file.
int32_t race_route_topology(const char* tracks, const race_event* event, ai_path* out);
// Every source in its order for an event without a car; 1 with a course.
int32_t ai_race_course(const char* tracks, const race_event* event, ai_path* out);
// Heading of the course segment nearest to the car; 0 when unknown.
float ai_course_heading(const ai_path* course, const ai_car* car);
// Signed offset of the car from the nearest course segment, positive to the
// left of the course direction; 0 when unknown.
float ai_course_lateral(const ai_path* course, const ai_car* car);

// --- race opponents ---------------------------------------------------------------------

// One opponent's race. Five are owned by the driver and cleared at every
// preparation.
struct race_racer {
    race_record race;  // the player's record copied at preparation, then its own
    ai_drive drive;    // on the course
    manual_gearbox gearbox;  // drag races
    float target_offset;     // metres, positive to the left of the course
    float best_at_finish;    // the follower's best covered distance at the finish
    float lane_side;         // -1, 0 or +1
    int32_t lane_blocked;
    int32_t finish_latched;
    const race_ai_source* source;  // the settings the skill came from; null without an entry
    float pace_scale;              // in (0, 2]
    int32_t skill;                 // 0..9
    int32_t catch_up;
};

// Builds the course, puts the opponents at rest on the start grid, binds the
// gates and picks the skills. Returns the opponents placed (0 on failure and
// for solo events); course holds the course or is empty.
int32_t ai_race_prepare(const char* tracks, const race_event* event, const race_record* player_race,
                        const ai_world* world, ai_path* course, ai_car cars[RACE_OPPONENTS],
                        race_racer racers[RACE_OPPONENTS], ai_car* player);
// Opponents an event asks for by its race mode.
int32_t race_opponents_wanted(int32_t race_mode);
// The race-AI entry for an event with that many opponents: the selected one
// when it fits, else the first that names the event; -1 for none.
int32_t race_ai_entry(const ai_world* world, const race_event* event, int32_t opponents);

// What a grid search places: the opponents and the player on chosen slots of
// the authored grid.
struct race_grid_job {
    const race_event* event;
    const race_record* race;
    const ai_world* world;
    const ai_path* course;
    float lane_width;
    ai_car* cars;  // the opponents' records, written when a combination is accepted
    int32_t opponents;
    ai_car* player;
};
// Tries every increasing combination of wanted slot indices from next on
// (slots[0..depth) already chosen), in lexicographic order; 1 when one was
// accepted.
int32_t race_grid_search(const race_grid_job* job, int32_t* slots, int32_t wanted, int32_t per_row, int32_t depth,
                         int32_t next);
// 1 when the chosen slots form proper rows and every car fits; then the cars
// hold their grid poses and the line is printed.
int32_t race_grid_try(const race_grid_job* job, const int32_t* slots, int32_t wanted, int32_t per_row);

// One tick of opponent index; the follower's segment.
int32_t ai_race_step(ai_car* cars, race_racer* racers, int32_t index, int32_t count, int32_t circuit,
                     const ai_world* world, const ai_car* player);
// The opponent's pace in km/h.
float ai_race_pace(const ai_car* car, const race_racer* racer, int32_t index, const ai_world* world,
                   const ai_car* player);
// Metres left in the race, NaN when the record cannot tell.
float race_remaining(const race_record* race, const ai_car* car, int32_t closed);
// 1 when a course segment passes within the follower's corridor of the car.
int32_t race_source_near_course(const ai_drive* drive, const ai_car* car);
// One tick of a drift score on a race record: the slip angle in degrees, the
// pending chain fed while the car slides forward above 35 km/h, banked after
// a second without (reset clears the chain). Non-finite input is ignored.
void race_drift_tick(race_record* race, const float velocity[2], float heading, float moved, int32_t wheels,
                     int32_t reset);
// The drag lane to steer at: the nearest lane offset on the requested side
// (direction -1, 0, +1) that is clear ahead; the current offset otherwise.
float ai_drag_lane_target(const ai_world* world, const ai_car* car, const ai_drive* drive, float current,
                          const float* lanes, int32_t lane_count, int32_t direction);
