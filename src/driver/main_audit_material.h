// How one world object gets its texture slots and submesh materials, and
// every raw texture record that carries one key in the packs the world
// uses, with PNG previews. Pure reports over the loaded neighbourhood's
// bundles; main thread only.
#pragma once
#include <cstdint>

struct neighborhood;
struct tpk_index;

enum {
    MM_NAME_LEN = 40,        // an object header's name
    MM_MAX_TEXSLOT_LEAVES = 4,
    MM_MAX_GEOMETRY_LEAVES = 8,
    MM_MAX_SUBMESHES = 64,
    MM_MAX_CANDIDATES = 64,
    MM_KEYS = 16384,
    MM_SLOT_ENTRY = 8,       // u32 key, u32 pad
    MM_WALK_DEPTH = 64,
    // A raw texture record as the scan finds it, from its name field: at
    // least this many bytes must remain.
    TR_SCAN_BYTES = 64,
    TR_NAME = 0,
    TR_NAME_LEN = 24,
    TR_KEY = 0x18,
    TR_OFFSET = 0x24,
    TR_PALETTE_OFFSET = 0x28,
    TR_SIZE = 0x2c,
    TR_PALETTE_SIZE = 0x30,
    TR_WIDTH = 0x38,   // u16
    TR_HEIGHT = 0x3a,  // u16
    TR_STEP = 124,     // the scan resumes this far past a record
    TR_PALETTE_BYTES = 1024,
};

// Walks the chunks of [pos, end) (containers recursively) for the model
// object whose header name equals name: 1 with its payload offset and size.
// A name beginning with "*" lists every object whose name holds the rest
// ("  [obj] NAME") and finds nothing. objects gets the number of model
// objects met.
int m100_find(const uint8_t* data, int64_t pos, int64_t end, const char* name, int64_t* payload_pos,
              uint32_t* payload_size, int32_t* objects);

// The material dump of one object of a bundle whose texture packs are tpk;
// previews go to "PREFIX_NAME_slotN_KEY_WxH.png". The packs' key table is
// built on the first lookup (kz_tpk_decode_index).
void mm_material_dump(const uint8_t* bundle, int32_t size, tpk_index* tpk, const char* region,
                      const char* prefix, const char* name);

// One source of the raw record scan.
struct tr_source {
    const char* label;      // the source as printed
    const char* missing;    // the line when it is not loaded
    const uint8_t* data;    // null: not loaded
    int32_t size;
    const tpk_index* tpk;   // its packs
    int slotted;            // decoded through its slot table
};

// The raw record report of key over the sources in order; the first
// record's P8 plane is written as "PREFIX_KEY_WxH.png".
void tr_records(const tr_source* sources, int32_t count, const char* prefix, uint32_t key);

// The sources of a loaded neighbourhood: its first region's packs, then
// LOC4DYNTEX, the master pack and the common bundle. label_room holds the
// region's label. Returns the count (4), or 0 with no region.
int32_t tr_world_sources(const neighborhood* nb, tpk_index* loc4_index, tr_source out[4], char* label_room,
                         int32_t label_size);
