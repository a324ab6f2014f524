// Body kits and part requests: a new part_selection for the player's car is
// built off to the side in a staging record, checked for completeness and
// for room where the car stands, and only then swapped in. Every request
// ends with one message for the player. Main thread only.
#pragma once
#include <cstdint>

#include "driver/main_car.h"

// The car body built for a selection, with the textures made for it.
struct body_kit {
    scene sc;
    gpumesh* gpu;  // one per record of sc
    int32_t wheel_part;
    chassis_bounds box;
    lamp_anchor lamps[LAMP_COUNT];
    car_textures tex;
};

// Builds and uploads the body for the selection. keys: the car's texture key
// list; live: the player car's present scene and texture table keys.
// Nonzero (the body measures' result) when the record holds a complete body;
// 0 with the record released.
int prepare_body_kit(body_kit* kit, const uint8_t* geometry, int32_t length, const uint32_t* keys, int32_t key_count,
                     const part_selection* sel, const uint8_t* pack, int32_t pack_len, const scene* live,
                     const uint32_t* live_keys, int32_t live_count, const char* data_dir);
// Destroys what the record holds and clears it; safe on a cleared record.
void body_kit_release(body_kit* kit);

// 1 when the body fits at the pose: no wall pushes it and no surface above
// the car lies below its top.
int body_kit_fits(const body_kit* kit, const player_car* car, const car_world* world, const float pos[3],
                  float heading);

// The kit and part requests of the frame (developer UI or the K key).
// speed: the car's speed in metres per tick.
void kit_requests(player_car* car, const car_world* world, const float pos[3], float heading, float speed,
                  const char* data_dir);
// The kit after the worn one in the car's list, wrapping (the K key).
int32_t kit_next(const player_car* car);
