// The event reference audit: which route catalogue each region's event
// loader opens, every event with its raw record fields and the bundle its
// folder resolves to, and the record fields nothing uses.
#pragma once
#include <cstdint>

// Records of a route file's outline chunks (at most 4 leaves, size / 272
// each); first_leaf gets the first leaf's offset, -1 without one.
int32_t er_catalog_count(const uint8_t* data, int32_t size, int32_t* first_leaf);
// 1 when both files hold the same outline ids record by record (equal
// counts, the catalog has a leaf).
int er_same_ids(const uint8_t* cat, int32_t cat_size, const uint8_t* next, int32_t next_size);
// The unused bytes of the record at offset: the u8 at +4 and the u16 at +6.
// 1 when all 272 bytes lie inside data and +0 holds id; else 0 and both 0.
int er_raw_fields(const uint8_t* data, int32_t size, int32_t offset, int32_t id, uint32_t* b4, uint32_t* w6);

// --event-refs: the exit status (0).
int event_refs(const char* data_dir);
