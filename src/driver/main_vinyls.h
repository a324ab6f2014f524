// Vinyls: a car folder's pack of decal designs ("VINYLS.BIN") read into a
// catalogue of named designs, one of which is the car's vinyl texture. The
// catalogue is published through the shared debug record. Main thread only.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

enum {
    VINYL_MAX = 4096,
    VINYL_NAME_LEN = 32,
    // Each design unpacks to its pixels and a 156-byte trailer holding the
    // design's texture record: its name at 12 (24 bytes), its key at 36.
    VINYL_TRAILER = 156,
    VINYL_TRAILER_NAME = 12,
    VINYL_TRAILER_NAME_LEN = 24,
    VINYL_TRAILER_KEY = 36,
    VINYL_MIN_PACKED = 20,  // "HUFF" and the 16-byte blob header, then the stream
    VINYL_HUFF_HEADER = 16,
};

extern uint8_t* g_vinyl_data;  // the whole pack, null when none
extern int32_t g_vinyl_len;
extern uint32_t g_vinyl_keys[VINYL_MAX];
extern char g_vinyl_names[VINYL_MAX][VINYL_NAME_LEN];
extern rhi_handle g_car_vinyl_tex;  // 0: no vinyl

// Reads "%s/CARS/%s/VINYLS.BIN" and lists the designs that pass every check;
// always leaves the catalogue loaded and the request cleared.
void load_vinyl_catalog(const char* data_dir, const char* car);
// The same over a pack already read (malloc'ed; the catalogue takes it).
void vinyl_catalog_take(uint8_t* data, int32_t len);
// 0 removes the vinyl (always 1); 1..count makes that design the vinyl (1 on
// success; on failure the previous design stays and the status says so);
// anything else returns 0 and changes nothing.
int select_car_vinyl(int32_t n);
// Destroys the vinyl texture, frees the pack and empties the catalogue.
void clear_car_vinyl(void);
// The start-up option: "list" prints the catalogue and returns 1 (the run
// ends with status 0); any other operand selects the first design whose name
// holds it in any case. Returns 0 when the run goes on.
int vinyl_startup(const char* data_dir, const char* car, const char* operand);
// The developer UI's catalogue and design requests, once per frame.
void vinyl_requests(const char* data_dir, const char* car);
