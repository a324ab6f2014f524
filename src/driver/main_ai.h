// The driver's AI state for the run and its bring-up at start-up: the track,
// car, model and circuit lists, the free-roam road network, the race-AI
// settings, the AI environment, the traffic cars, and the loop racers or the
// free-roam traffic. The cars' visuals and the AI's shutdown are in
// main_ai_visuals.h. Main thread only.
#pragma once
#include <cstdint>

#include "ai/ai.h"
#include "data/kz_car.h"
#include "data/resource.h"

struct world;
struct dbg_state;

enum {
    MAI_TRACKS = 16,
    MAI_CARS = 64,
    MAI_MODELS = 64,
    MAI_CIRCUITS = 24,
    MAI_REGION_EVENTS = 128,
    MAI_ACTORS = 23,  // race opponents 0..4 and traffic 5..22 in a race, else traffic slot = actor
    MAI_OPPONENTS = 5,
    MAI_TRAFFIC_VISUALS = 4,
    MAI_RACER_VISUALS = 2,
    MAI_MODEL_VISUALS = MAI_TRAFFIC_VISUALS + MAI_RACER_VISUALS,
};

// What the AI reads of a car model: the player's car, or a traffic or racer
// visual once loaded.
struct mai_model {
    int32_t loaded;
    chassis_bounds box;
    vehicle_source source;
    int32_t source_valid;
    float front_x, rear_x;  // axle positions, car frame
    float front_track, rear_track;
    float tyre_radius, tyre_width;
};

// Loads up to visuals car models from a name list (label "traffic" or
// "racer") into out; the car staging of the driver provides it.
typedef void (*mai_visuals_fn)(void* user, const char (*names)[RES_NAME_LEN], int32_t count, int32_t visuals,
                               const char* label, mai_model* out);

// What the bring-up is given of the run.
struct mai_inputs {
    const char* data_dir;
    const char* track;
    const char* car;
    int32_t legacy_world;
    int32_t traffic_on;  // the run's traffic switch: an open world no capture mode turned it off for
    int32_t static_shot;
    int32_t follow_roam_ai;
    const char* circuit;  // --circuit when given, else null
    int32_t race_audit;
    float race_audit_box[4];  // the race audit's filter: min x, min y, max x, max y
    world* w;                 // the world; without meshes the AI runs without ground
    const float* wall_boxes;
    const float* wall_bands;
    const int32_t* wall_meshes;
    int32_t wall_count;
    int32_t traffic_wanted;
    mai_model player;        // the player's car (its wheel layout and tyre stand in for missing models)
    mai_visuals_fn visuals;  // null: no visuals are loaded
    void* visuals_user;
};

// The driver's AI records; all live for the whole run.
struct main_ai {
    char tracks[MAI_TRACKS][RES_NAME_LEN];
    int32_t track_count, track_index;
    char cars[MAI_CARS][RES_NAME_LEN];
    int32_t car_count, car_index;
    char traffic_models[MAI_MODELS][RES_NAME_LEN];
    int32_t traffic_model_count;
    char racer_models[MAI_MODELS][RES_NAME_LEN];
    int32_t racer_model_count;
    char circuits[MAI_CIRCUITS][RES_CIRCUIT_LEN];
    int32_t circuit_count, circuit_index;
    int32_t region_events[MAI_REGION_EVENTS];
    int32_t region_event_count;
    ai_roads roads;
    int32_t roads_in_use;  // traffic runs on the network
    ai_path loop;
    int32_t loop_start;
    race_ai_source* race_settings;  // heap copy, or null
    ai_world world;
    ai_car actors[MAI_ACTORS];
    ai_car traffic_template[AI_TRAFFIC_SLOTS];  // the traffic cars as brought up, for a track switch
    traffic_slot slots[AI_TRAFFIC_SLOTS];
    mai_model visuals[MAI_MODEL_VISUALS];  // traffic visuals, then racer visuals
    int32_t ai_count;
};

// What the AI reads of a car record and its tuning source.
mai_model mai_model_of(const chassis_bounds* box, const wheel_config* stance, const car_profile* profile,
                       const vehicle_source* source, int32_t source_valid);

// The whole bring-up in its order, printing its lines. player (x, y, z) and
// player_heading are moved when a legacy circuit places the player or the
// player follows traffic. dbg receives the race-AI settings pointer.
void mai_bringup(main_ai* ai, const mai_inputs* in, float player[3], float* player_heading, dbg_state* dbg);

// The track name as its route folder and the city's race events name it:
// without a leading "STREAM".
const char* track_stem(const char* track);

// Whether an actor is in play: in a race (racing non-zero) an actor below
// the opponent count is present (racing is returned) and the others are
// traffic slot actor - 5; outside a race the actor is the slot.
int32_t ai_actor_present(int32_t actor, int32_t racing, int32_t opponents, const traffic_slot* slots);
