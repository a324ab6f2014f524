// The global car table of the game's global bundle: one 2192-byte record per
// car with names, wheel placement, mass, body size, inertia, drivetrain,
// gearbox and torque data, aerodynamics, brakes and camera placements.
#pragma once
#include <cstdint>
#include <cstring>

#include "kz_bytes.h"

enum : uint32_t { GLOBAL_CAR_TABLE_CHUNK = 0x34600u };

enum {
    GLOBAL_CAR_RECORD_SIZE = 2192,
    GLOBAL_CAR_TABLE_FILLER = 8,
    GLOBAL_CAR_NAME_LEN = 32,
};

// Field offsets inside a global_car_record (file format, little-endian).
enum {
    GCR_NAME = 0,         // char[32]
    GCR_GEOMETRY = 64,    // char[32] "CARS\<name>\GEOMETRY.BIN"
    GCR_STAGE5_BODY = 272,
    GCR_WHEELS = 288,     // 4 blocks of 48 bytes
    GCR_WHEEL_STRIDE = 48,
    GCR_WHEEL_X = 0,
    GCR_WHEEL_Y = 4,
    GCR_WHEEL_RADIUS = 16,
    GCR_WHEEL_WIDTH = 20,
    GCR_WHEEL_INDEX = 24,  // i32
    GCR_AXLE_FRONT = 480,
    GCR_AXLE_REAR = 512,
    GCR_MASS = 544,
    GCR_BODY_SIZE = 548,  // length, width, height
    GCR_INERTIA = 560,    // 16 floats, diagonal at +560, +580, +600
    GCR_STAGE5 = 624,
    GCR_GEARBOX0 = 704,
    GCR_REAR_SHARE = 720,
    GCR_RPM = 768,  // idle, shift, redline
    GCR_TORQUE_A = 784,
    GCR_TORQUE_B = 820,
    GCR_STEERING = 896,
    GCR_GEARBOX1 = 1120,
    GCR_GEARBOX2 = 1184,
    GCR_GEARBOX3 = 1248,
    GCR_TORQUE_ADD0 = 1328,  // levels 0..3, 64 bytes apart, 9 floats each
    GCR_TORQUE_ADD_STRIDE = 64,
    GCR_CAMERA = 1824,  // to +2031
    // Inside a gearbox block.
    GCR_GB_FINAL = 8,
    GCR_GB_COUNT = 24,  // i32
    GCR_GB_REVERSE = 32,
    GCR_GB_RATIOS = 40,  // 6 floats
};

// Offset of the gearbox block of upgrade level 0..3 inside the record.
static inline int gcr_gearbox_offset(int level) {
    static const int k[4] = {GCR_GEARBOX0, GCR_GEARBOX1, GCR_GEARBOX2, GCR_GEARBOX3};
    return k[level < 0 ? 0 : level > 3 ? 3 : level];
}

// The validated tuning values of one car.
enum {
    VEHICLE_SOURCE_COUNT = 87,
    VS_MASS = 0,
    VS_IDLE = 1,
    VS_SHIFT = 2,
    VS_REDLINE = 3,
    VS_TORQUE = 4,       // 9 knots
    VS_TORQUE_ADD = 13,  // 9 per level, level j at 13 + 9 j
    VS_GEARBOX = 49,     // 9 per level at 49 + 9 j
    VS_GB_FINAL = 0,
    VS_GB_REVERSE = 1,
    VS_GB_RATIOS = 2,  // six forward ratios
    VS_GB_COUNT = 8,   // i32 bit pattern in the float slot
    VS_REAR_SHARE = 85,
    VS_STEERING = 86,
};

struct vehicle_source {
    float v[VEHICLE_SOURCE_COUNT];
};

// The gear count of a level is an i32 stored bit for bit in its float slot.
static inline int32_t vehicle_source_gear_count(const vehicle_source* s, int level) {
    int32_t n;
    std::memcpy(&n, &s->v[VS_GEARBOX + 9 * level + VS_GB_COUNT], 4);
    return n;
}
static inline void vehicle_source_set_gear_count(vehicle_source* s, int level, int32_t n) {
    std::memcpy(&s->v[VS_GEARBOX + 9 * level + VS_GB_COUNT], &n, 4);
}

struct global_car_wheel {
    float x, y, radius, width;
};

// The validated dimensions of one car.
struct global_car_shape {
    int32_t record;  // offset of the record in the bundle
    float mass;
    float length, width, height;
    float inertia[3];  // diagonal
    global_car_wheel wheel[4];
};

// Work record of kz_global_car_table_visit; zero it before the walk.
struct global_car_table_walk {
    int32_t chunks;  // 0x34600 chunks met
    int32_t start;   // payload of the first one
    int32_t end;
    int32_t valid;   // the first one's layout is sound
};

// Reads the global bundle of a data folder; the caller frees it.
uint8_t* load_global_car_data(const char* data_dir, int32_t* out_len);

int kz_global_car_table_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);

// Offset of the car's record in the bundle, or -1.
int32_t kz_global_car_record(const uint8_t* bundle, int32_t length, const char* name);

int kz_global_car_shape(const uint8_t* bundle, int32_t length, const char* name, global_car_shape* out);
// axles = {front axle x, rear axle x, front track, rear track}.
int kz_global_wheel_attr(const uint8_t* bundle, int32_t length, const char* name, float axles[4]);
int kz_global_physics_attr(const uint8_t* bundle, int32_t length, const char* name, vehicle_source* out);

float source_peak_kw(const vehicle_source* src, int level);

int print_car_source(const uint8_t* bundle, int32_t length, const char* name);

// Record field access (the record is inside the bundle: callers check the
// offset from kz_global_car_record first).
static inline float gcr_f32(const uint8_t* record, int off) { return kz_rd_f32(record + off); }
static inline int32_t gcr_i32(const uint8_t* record, int off) { return kz_rd_i32(record + off); }
