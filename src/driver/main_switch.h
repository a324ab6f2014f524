// Car switching: the requested car is prepared completely in a staging
// record before anything of the running car is touched, so a failure leaves
// it as it was. The same staging loads the visuals (meshes and textures, no
// physics) of the traffic and racer cars. Main thread only.
#pragma once
#include <cstdint>

#include "data/kz_texture.h"
#include "driver/main_car.h"

struct car_switch {
    uint8_t* geometry;
    uint8_t* pack;
    uint8_t* global;
    int32_t geometry_len, pack_len, global_len;
    int32_t shared;
    tpk_index packs;  // of the global bundle
    uint32_t keys[CAR_KEY_MAX];
    int32_t key_count;
    scene sc;
    gpumesh* gpu;
    int32_t count;
    int32_t wheel_part;
    chassis_bounds box;
    lamp_anchor lamps[LAMP_COUNT];
    car_profile profile;
    part_selection parts;  // all 0: a switched car starts stock
    wheel_config stance;
    int32_t stance_from_table;
    vehicle_source source;
    int32_t source_valid;
    car_textures tex;
    car_shadow shadow;
    float floor;  // set by the traffic visuals
    staged_records staged;  // read when the staged drivetrain is on
};

// Driver state of the switch: the request taken at the end of a frame and
// served in the next, the car-list index of the current car and whether it
// came from a switch.
struct car_switch_state {
    int32_t pending;  // -1 none
    int32_t current;
    int32_t from_switch;
};

extern car_switch_state g_switch;

// Nonzero (the body measures' result) when the record holds a complete car
// with its GPU meshes and textures; 0 with the record released.
int prepare_car_switch(car_switch* rec, const char* data_dir, const char* car);
void car_switch_release(car_switch* rec);

// Serves the pending switch (once per frame, before the track switch).
// names/count: the start-up car list; speed in metres per tick; staged: the
// staged drivetrain is requested. position, velocity and speed are zeroed
// when the staged drivetrain comes up for the new car.
void car_switch_frame(player_car* car, const char (*names)[64], int32_t count, const char* data_dir, int staged,
                      float* speed, float velocity[2]);
// At the end of a frame: a car request inside the list becomes pending.
void car_switch_take_request(int32_t count);

// Loads `visuals` staging records with the cars of a name list (64-byte
// names), spread over the list; failed visuals stay cleared.
// A visual whose car has no wheel part gets its procedural wheel in wheels[i].
void load_traffic_visuals(const char* data_dir, const char (*names)[64], int32_t name_count, car_switch* records,
                          gpumesh* wheels, int32_t visuals, const char* label);
