// Car model assembly from a car's GEOMETRY.BIN, and the wheel and body
// measures taken from the assembled parts.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

// Aftermarket slot of a car part.
typedef int32_t mod_slot;
enum {
    MOD_FRONT_BUMPER = 0,
    MOD_REAR_BUMPER = 1,
    MOD_SKIRTS = 2,
    MOD_HOOD = 3,
    MOD_HEADLIGHTS = 4,
    MOD_TAILLIGHTS = 5,
    MOD_ENGINE_COVER = 6,
    MOD_TRUNK_AUDIO = 7,
    MOD_SPOILER = 8,
    MOD_EXHAUST = 9,
    MOD_ROOF_SCOOP = 10,
    MOD_SLOT_COUNT = 11,
};

// Slot ids of part_selection: 0 the car's preset part, 1..200 a kit or style
// part ((id - 1) / 100 + 1 is the kind, (id - 1) % 100 the number), 1000 and
// above a part from a shared part library.
enum { PART_ID_LIBRARY = 1000 };

struct part_selection {
    int32_t kit;
    int32_t style;
    int32_t reserved[2];
    int32_t slot_id[MOD_SLOT_COUNT];
};

// Socket keys of car objects.
enum : uint32_t {
    KZ_SOCKET_SPOILER = 0xC93B73FDu,
    KZ_SOCKET_EXHAUST_A = 0xBCF8A18Bu,
    KZ_SOCKET_EXHAUST_B = 0xBD7CF15Eu,
};

// Material keys with a meaning of their own.
enum : uint32_t {
    KZ_MAT_GLASS_A = 0x471A1DCAu,
    KZ_MAT_GLASS_B = 0x1FF8C329u,
    KZ_MAT_BODY = 0xD6D6080Au,
    KZ_MAT_INTERIOR_A = 0x010CB64Au,  // also the flat backing plate of open wheels
    KZ_MAT_INTERIOR_B = 0x2787EDABu,
    KZ_MAT_RIM = 0x78743CA1u,
    KZ_MAT_LAMP_LENS = 0xA6348EE3u,
};

enum { KZ_CAR_NAME_LEN = 64 };

// Labels of the aftermarket slots, indexed by mod_slot.
extern const char* const kz_part_labels[MOD_SLOT_COUNT];

const char* car_cat_name(int32_t category);
// mod_slot of a part name, or -1.
int kz_car_part(const char* name);
// Variant token: returns the kind (0 none, 1 KITnn, 2 STYLEnn) and writes the
// number, the token's start and its length.
int kz_name_variant(const char* name, int length, int* number, int* token_start, int* token_len);
// Distinct KITnn (kind 1) or STYLEnn (kind 2) numbers of a buffer, sorted.
int kz_car_variant_numbers(const uint8_t* buf, int32_t length, int kind, int* numbers, int max);
// 32-bit FNV-1a over n bytes; 0 is returned as 1.
uint32_t kz_car_hash(const char* text, int n);

// Category 10..16 of one model object from its header names.
int kz_car_category(const uint8_t* geo, int32_t start, int32_t end);
// Part name of one model object (at most 63 characters, empty when none).
void kz_car_mesh_name(const uint8_t* geo, int32_t start, int32_t end, char out[KZ_CAR_NAME_LEN]);
// Name of the model object a finished part came from.
void kz_car_source_name(const uint8_t* geo, int32_t length, const scene_mesh* part, char out[KZ_CAR_NAME_LEN]);

// Context of kz_car_chunk.
struct kz_car_walk {
    scene* sc;
    const uint32_t* keys;  // texture keys of the car's texture pack, or null
    int32_t key_count;
    const part_selection* sel;  // null selects nothing but the presets
    int32_t colors;             // read the vertices' colour bytes
};
int kz_car_chunk(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);

// Assembles the car's parts for one selection; returns the part count.
int kz_load_car_colored(const uint8_t* geo, int32_t length, scene* out, const uint32_t* keys, int32_t key_count,
                        const part_selection* sel, int vertex_colors);

// 1 found (matrix written), 0 none, -1 malformed.
int kz_car_socket(const uint8_t* geo, int32_t length, const scene* parts, uint32_t key, float matrix[16]);

void kz_car_dedupe_lod(scene* sc);

// --- wheels and body measures ---------------------------------------------

// Box of every vertex of the parts that are not tyres, car frame, x forward.
struct chassis_bounds {
    float x0, y0, z0, x1, y1, z1;
};

// Lamp anchor; the whole record is 0 when the car has no such lamp.
struct lamp_anchor {
    float x, y, z, present;
};
enum {
    LAMP_HEAD_LEFT = 0,   // headlight, y >= 0
    LAMP_HEAD_RIGHT = 1,  // headlight, y < 0
    LAMP_BRAKE_LEFT = 2,
    LAMP_BRAKE_RIGHT = 3,
    LAMP_COUNT = 4,
};

// Fits the game's wheel model to a car.
struct wheel_config {
    float front_axle_x;
    float rear_axle_x;
    float front_track;
    float rear_track;
    float hub_height;
    float radius_scale[4];
    float width_scale[4];
};

// Geometric profile of a car, from its parts.
struct car_profile {
    char name[32];
    int32_t has_tyres;
    float wheel_radius;
    float tyre_half_length;
    float tyre_half_height;
    float tyre_width;
    float hub_height;
    float body_min_x, body_max_x;
    float body_min_y, body_max_y;
    float body_min_z, body_max_z;
    float radius;  // the wheel radius again
    float wheelbase;
    float front_track;
    float rear_track;
    float ride_height;
};

// Index of the wheel part with the most indices, or -1; prepares every wheel
// part and opens its backing.
int kz_car_prepare_wheels(scene* sc);
void kz_prepare_wheel_mesh(scene_mesh* part);
// Replaces one wheel part's flat backing plate by a ring; 1 when it did.
int kz_open_wheel_backing(scene* sc, int32_t index);

int car_body_metrics(const scene* sc, chassis_bounds* box, lamp_anchor lamps[LAMP_COUNT]);
float car_body_floor(const scene_mesh* parts, int32_t count, float fallback);
float kz_car_brake_radius(const uint8_t* geo, int32_t start, int32_t end);
void kz_car_profile(const scene* parts, const char* name, float brake_radius, car_profile* out);
wheel_config* wheel_config_for(wheel_config* out, const char* name, const car_profile* profile, const uint8_t* bundle,
                               int32_t length, int* from_table);
