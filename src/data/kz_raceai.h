// The race-AI settings of the global bundle: the catch-up curve with its pace
// levels, and the career race configurations with their opponents, whose
// names live in the global string table.
#pragma once
#include <cstdint>

enum : uint32_t {
    RACE_AI_BLOCK = 0x34B00u,
    RACE_AI_CONTAINER = 0x80034A10u,
    RACE_AI_STRINGS = 0x34A11u,
    RACE_AI_RECORDS = 0x34A1Du,
};

enum {
    RACE_AI_BLOCK_SIZE = 2784,
    RACE_AI_CURVE_POINTS = 11,
    RACE_AI_PACE_LEVELS = 10,
    RACE_AI_PACE_OFFSET = 1336,
    RACE_AI_PACE_STRIDE = 104,
    RACE_AI_RECORD_SIZE = 136,
    RACE_AI_MAX_CONFIGS = 256,
    RACE_AI_MAX_OPPONENTS = 5,
    RACE_AI_NAME_LEN = 64,
    RACE_AI_OPPONENT_NAME_LEN = 32,
};

struct race_ai_opponent {
    char name[RACE_AI_OPPONENT_NAME_LEN];
    uint16_t value16;
    uint32_t value32;
    uint8_t skill[3];  // per difficulty 0..2, at most 9
    uint8_t catch_up;  // 0 or 1
};

struct race_ai_config {
    char name[RACE_AI_NAME_LEN];
    uint32_t name_hash;
    uint16_t event_ids[4];
    int32_t opponent_count;
    race_ai_opponent opponents[RACE_AI_MAX_OPPONENTS];
};

struct race_ai_source {
    float curve[RACE_AI_CURVE_POINTS][2];  // (x, y)
    float pace[RACE_AI_PACE_LEVELS];
    race_ai_config configs[RACE_AI_MAX_CONFIGS];
    int32_t config_count;
};

// Walk state of race_ai_source_visit; the caller sets src and valid = 1.
struct race_ai_walk {
    race_ai_source* src;
    int32_t valid;
    int32_t blocks;      // 0x34B00 blocks met
    int32_t containers;  // 0x80034A10 containers met
};

// Work record of race_ai_source_parts; zero it before the walk.
struct race_ai_parts {
    int32_t strings;  // 0x34A11 chunks met
    int32_t records;  // 0x34A1D chunks met
    int32_t string_start, string_end;
    int32_t record_start, record_end;
};

int race_ai_source_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);
int race_ai_source_parts(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);
int race_ai_source_string(const uint8_t* base, int32_t table_start, int32_t table_end, int32_t offset, char* out,
                          int capacity);
// The name hash of a configuration: h = 0xFFFFFFFF, h = h * 33 + byte.
uint32_t race_ai_name_hash(const char* name);

// Walks a whole global bundle and keeps the record only when it is sound:
// 1 with *out filled, else 0.
int race_ai_source_read(const uint8_t* bundle, int32_t length, race_ai_source* out);
