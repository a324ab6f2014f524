// The chunk container every data file of the game is made of, and its walker.
#pragma once
#include <cstdint>

// Called for every chunk met; a nonzero result asks the walker to enter the
// payload [start, end).
typedef int (*chunk_visitor)(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);

struct leaf_pair {
    int32_t offset;  // payload start (filler not skipped)
    int32_t length;  // payload length
};

// Collects every chunk of one id, in file order, without entering it.
struct leaf_query {
    uint32_t wanted;
    leaf_pair* pairs;
    int32_t* count;  // caller sets it to 0 first
    int32_t max;
};

enum { KZ_CHUNK_MAX_DEPTH = 64 };

static inline bool kz_chunk_is_container(uint32_t id) { return (id >> 28) == 0x8; }

int asset_chunks_walk_depth(const uint8_t* base, int32_t start, int32_t end, chunk_visitor visitor, void* user,
                            int depth);
void asset_chunks_walk(const uint8_t* base, int32_t start, int32_t end, leaf_query* query);
int kz_leaf_chunk(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);
const char* kz_header_name(const uint8_t* payload, int32_t length, int32_t* out_len);
