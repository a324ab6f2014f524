// The player's car: its record (geometry, texture pack and keys, kits, worn
// parts, body, GPU meshes, measures, texture table, procedural wheel and the
// start-up set kept for the whole run), the bring-up that loads it with its
// tuning and optional staged drivetrain, and the helpers the kit, rim and
// car-switch code share. Main thread only.
#pragma once
#include <cstdint>

#include "data/kz_car.h"
#include "data/kz_cartable.h"
#include "physics/drivetrain.h"
#include "render/render.h"
#include "rhi/rhi.h"

enum {
    CAR_TEXTURE_MAX = 128,
    CAR_KEY_MAX = 2048,
    CAR_KIT_MAX = 100,
};

// Textures created for one car, in creation order.
struct car_textures {
    int32_t count;
    uint32_t keys[CAR_TEXTURE_MAX];
    rhi_handle handles[CAR_TEXTURE_MAX];
    uint8_t blend[CAR_TEXTURE_MAX];  // an alpha plane that is not DXT1's
    uint8_t mode[CAR_TEXTURE_MAX];   // tex_mode
};

struct player_car {
    char name[64];
    uint8_t* geometry;
    int32_t geometry_len;
    uint8_t* pack;
    int32_t pack_len;
    int32_t shared_pack;  // the car's own pack was empty: CARS/TEXTURES.BIN
    uint32_t keys[CAR_KEY_MAX];  // the pack's slot keys, then the global bundle's
    int32_t key_count;
    int32_t kits[CAR_KIT_MAX];  // kit numbers on offer, beginning with 0
    int32_t kit_count;
    int32_t kit_index;  // position of the worn kit in kits
    part_selection parts;
    scene sc;
    gpumesh* gpu;  // one per record of sc
    int32_t wheel_part;
    chassis_bounds box;
    lamp_anchor lamps[LAMP_COUNT];
    float tyre_box[6];  // min x, y, z, max x, y, z of the tyre records
    float floor;
    car_profile profile;
    wheel_config stance;
    int32_t stance_from_table;
    car_textures tex;
    gpumesh wheel;   // the procedural wheel
    int32_t valid_body;  // car_body_metrics accepted the start-up body
    // The start-up set: never destroyed by kits or switches, only at shutdown.
    scene startup_sc;
    gpumesh* startup_gpu;
    car_textures startup_tex;
    // The wheels' current transforms, for the mesh inspector (identity until
    // the car drawing sets them).
    float wheel_transform[4][16];
};

extern player_car g_car;

// What the car's placement and clearance ask of the world. Every pointer may
// be null (no world loaded).
struct car_world {
    scene* sc;
    const float* bounds;  // per mesh: min x, min y, max x, max y
    const float* wall_boxes;
    const float* wall_bands;
    const int32_t* wall_meshes;
    int32_t wall_count;
    int32_t open_world;
};

// The car's pack "%s/CARS/%s/TEXTURES.BIN"; when that file exists but is
// empty, the shared "%s/CARS/TEXTURES.BIN" instead (shared = 1) when it is
// not empty. The caller frees the buffer.
uint8_t* load_car_texture_data(const char* pack_path, const char* data_dir, int32_t* out_len, int32_t* shared);
// The car's stock and upgrade performance values into the shared debug
// record.
void publish_performance_source(const vehicle_source* source, const uint8_t* bundle, int32_t length,
                                const char* car);
// Kit numbers the geometry offers, 0 first, at most 100; printed as "car
// kits: ..." when print is set.
int32_t car_kit_list(const uint8_t* geometry, int32_t length, int32_t kits[CAR_KIT_MAX], int print);

// The procedural wheel of a car's wheel radius and tyre width (half width at
// least 0.04 m), replacing the one out held.
void car_procedural_wheel(gpumesh* out, float wheel_radius, float tyre_width);
void car_wheel_release(gpumesh* wheel);

// 1 when every mesh has its position, normal and index buffers.
int car_gpu_complete(const gpumesh* gpu, int32_t count);

int32_t car_textures_find(const car_textures* t, uint32_t key);
// Uploads a decoded image as the next entry (blend flag, draw mode, clamped
// sampler); the planes are freed. 1 on success, 0 when the upload gave no
// handle.
int car_textures_add(car_textures* t, uint32_t key, const char* label, decoded_texture* image);
// Destroys every handle that keep (may be null) does not hold, and empties t.
void car_textures_destroy(car_textures* t, const car_textures* keep);

// The tuning records of the staged drivetrain, read from the global bundle.
struct staged_records {
    stage1_record s1;
    aero_record s2;
    brake_record s3;
    stage4_record s4;
    stage5_geometry s5;
    stage5_body body;
};
// 1 when every record of the car reads and passes its checks.
int staged_read(const uint8_t* bundle, int32_t length, const char* car, staged_records* out);
// Brings g_stage1 up on the records, every stage on; 1 when every enable
// succeeded.
int staged_init(const staged_records* r);

// g_vehicle from the tuning source when g_vehicle_source_valid, else from
// the car's size.
void car_ratios(const player_car* car);

// The tyre box, floor height and the other measures of a new body.
void car_measure(player_car* car);

// The bring-up. Returns -1 when the run goes on, else the exit status:
// 1 invalid car geometry, 2 the staged drivetrain without tuning, 0 after
// "--vinyl list".
int car_bring_up(player_car* car, const char* data_dir, const char* name, int staged, const char* vinyl);
// Frees the player car's meshes, textures and buffers (shutdown).
void car_release(player_car* car);
