// The global car table of the game's global bundle: one 2192-byte record per
// car with names, wheel placement, mass, body size, inertia, drivetrain,
// gearbox and torque data, aerodynamics, brakes and camera placements.
#pragma once
#include <cstdint>
#include <cstring>

#include "data/kz_bytes.h"

enum : uint32_t { GLOBAL_CAR_TABLE_CHUNK = 0x34600u };

enum {
    GLOBAL_CAR_RECORD_SIZE = 2192,
    GLOBAL_CAR_TABLE_FILLER = 8,
    GLOBAL_CAR_NAME_LEN = 32,
    GLOBAL_CAR_PATH_LEN = 32,
};

// The layout of a global_car_record (file format, little-endian, offsets
// from the record start; f32 unless marked). Every reader and writer of the
// record takes its offsets from here.

// Inside a wheel block (GCR_WHEELS + GCR_WHEEL_STRIDE x wheel).
enum {
    GCR_WHEEL_X = 0,  // body frame: x forward, y left, z up
    GCR_WHEEL_Y = 4,
    GCR_WHEEL_Z = 8,
    GCR_WHEEL_RADIUS = 16,
    GCR_WHEEL_WIDTH = 20,  // tyre width
    GCR_WHEEL_INDEX = 24,  // i32, equal to the block's position
};

// Inside an axle block (front and rear).
enum {
    GCR_AXLE_SLIP_LIMIT = 0,  // degrees
    GCR_AXLE_LOAD_REF = 4,
    GCR_AXLE_LAT_SCALE = 8,  // lateral force scale
    GCR_AXLE_FRICTION = 12,
    GCR_AXLE_DRIVE_GRIP = 16,
};

// Inside a suspension block of 8 f32 (front and rear).
enum {
    GCR_SUSP_PROGRESSION = 0,
    GCR_SUSP_SPRING = 4,
    GCR_SUSP_BUMP = 8,
    GCR_SUSP_REBOUND = 12,
    GCR_SUSP_ANTI_ROLL = 16,
    GCR_SUSP_UPPER = 20,  // travel limits
    GCR_SUSP_LOWER = 24,
    GCR_SUSP_FLOATS = 8,
};

// Inside a gearbox block (one per upgrade level).
enum {
    GCR_GB_FINAL = 8,
    GCR_GB_COUNT = 24,  // i32
    GCR_GB_REVERSE = 32,
    GCR_GB_RATIOS = 40,  // 6 forward ratios
};

// One camera mount of the camera block.
enum {
    GCR_MOUNT_VIEW = 0,   // u16 view id
    GCR_MOUNT_PITCH = 2,  // i16, angle units
    GCR_MOUNT_FORWARD = 4,
    GCR_MOUNT_HEIGHT = 8,
    GCR_MOUNT_LATERAL = 12,
    GCR_MOUNT_SIZE = 16,
    GCR_MOUNT_SLOTS = 6,
};

enum {
    GCR_NAME = 0,        // char[32]
    GCR_GEOMETRY = 64,   // char[32] "CARS\<name>\GEOMETRY.BIN"
    GCR_REFERENCE = 272,  // x, y, z: the body origin of the wheel contacts
    GCR_WHEELS = 288,    // 4 wheel blocks
    GCR_WHEEL_STRIDE = 48,
    GCR_AXLE_FRONT = 480,
    GCR_AXLE_REAR = 512,
    GCR_AXLE_STRIDE = GCR_AXLE_REAR - GCR_AXLE_FRONT,
    GCR_MASS = 544,  // tonnes
    GCR_BODY_LENGTH = 548,
    GCR_BODY_WIDTH = 552,
    GCR_BODY_HEIGHT = 556,
    GCR_INERTIA = 560,  // 4 x 4 matrix; its diagonal:
    GCR_INERTIA_XX = GCR_INERTIA,
    GCR_INERTIA_YY = GCR_INERTIA + 20,
    GCR_INERTIA_ZZ = GCR_INERTIA + 40,
    GCR_YAW_FACTOR = 624,  // yaw inertia factor
    GCR_SUSP_FRONT = 640,
    GCR_SUSP_REAR = 672,
    GCR_SUSP_STRIDE = GCR_SUSP_REAR - GCR_SUSP_FRONT,
    GCR_GEARBOX0 = 704,
    // The staged drivetrain reads the level-0 gearbox block with more fields.
    GCR_LAUNCH = GCR_GEARBOX0,  // launch fraction
    GCR_FINAL_FRONT = GCR_GEARBOX0 + GCR_GB_FINAL,
    GCR_FINAL_REAR = 716,
    GCR_REAR_SHARE = 720,  // rear drive share; the front axle takes the rest
    GCR_CLUTCH_STIFFNESS = 724,
    GCR_GEAR_COUNT = GCR_GEARBOX0 + GCR_GB_COUNT,  // i32
    GCR_CLUTCH_RATE = 732,
    GCR_REVERSE = GCR_GEARBOX0 + GCR_GB_REVERSE,
    GCR_NEUTRAL = 740,
    GCR_RATIOS = GCR_GEARBOX0 + GCR_GB_RATIOS,
    GCR_IDLE = 768,  // rpm
    GCR_SHIFT = 772,
    GCR_REDLINE = 776,
    GCR_ENGINE_INERTIA = 780,
    GCR_TORQUE_A = 784,  // 9 knots
    GCR_TORQUE_B = 820,  // 9 knots
    GCR_ENGINE_BRAKE = 856,  // 3 knots
    GCR_DRAG = 880,
    GCR_DOWNFORCE_FRONT = 884,
    GCR_DOWNFORCE_REAR = 888,
    GCR_DOWNFORCE_LOAD = 892,  // downforce load scale of the wheel contacts
    GCR_STEERING = 896,
    GCR_BRAKE_SERVICE = 900,
    GCR_BRAKE_HAND = 904,
    GCR_BRAKE_REAR_SHARE = 908,
    GCR_SLIDE_GRIP_BASE = 912,
    GCR_SLIDE_GRIP_GAIN = 916,
    GCR_YAW_LIMIT = 920,  // yaw torque limit without the low-speed rule
    GCR_YAW_LIMIT_LOW_SPEED = 924,
    GCR_SPEED_LIMIT = 928,  // mph
    GCR_GEARBOX1 = 1120,
    GCR_GEARBOX2 = 1184,
    GCR_GEARBOX3 = 1248,
    GCR_TORQUE_ADD0 = 1328,  // levels 0..3, 9 knots each
    GCR_TORQUE_ADD_STRIDE = 64,
    GCR_CAMERA = 1824,  // camera block, to GCR_CAMERA_END
    GCR_CAMERA_PRIMARY_COUNT = GCR_CAMERA,  // u32, 0..6
    GCR_CAMERA_SECONDARY_COUNT = 1828,      // u32, 0..6
    GCR_CAMERA_PRIMARY = 1840,              // 6 mounts
    GCR_CAMERA_SECONDARY = 1936,            // 6 mounts
    GCR_CAMERA_END = 2032,
};

// Offset of the gearbox block of upgrade level 0..3 inside the record.
static inline int gcr_gearbox_offset(int level) {
    static const int k[4] = {GCR_GEARBOX0, GCR_GEARBOX1, GCR_GEARBOX2, GCR_GEARBOX3};
    return k[level < 0 ? 0 : level > 3 ? 3 : level];
}

// Offsets of the fields of a block: wheel 0..3, axle or suspension 0 front
// and 1 rear, camera mount slot 0..5 of set 0 (primary) or 1 (secondary).
static inline int gcr_wheel(int wheel, int field) { return GCR_WHEELS + GCR_WHEEL_STRIDE * wheel + field; }
static inline int gcr_axle(int axle, int field) { return GCR_AXLE_FRONT + GCR_AXLE_STRIDE * axle + field; }
static inline int gcr_susp(int axle, int field) { return GCR_SUSP_FRONT + GCR_SUSP_STRIDE * axle + field; }
static inline int gcr_mount(int set, int slot, int field) {
    return (set ? GCR_CAMERA_SECONDARY : GCR_CAMERA_PRIMARY) + GCR_MOUNT_SIZE * slot + field;
}

// Every wheel block's index equals its position (the record is inside its
// buffer: callers check the offset from kz_global_car_record first).
static inline bool gcr_wheel_indexes_ok(const uint8_t* record) {
    for (int i = 0; i < 4; i++)
        if (kz_rd_i32(record + gcr_wheel(i, GCR_WHEEL_INDEX)) != i) return false;
    return true;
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
