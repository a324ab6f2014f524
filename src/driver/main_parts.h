// Aftermarket parts: the per-car catalogue of installable parts in the eleven
// slots (kit and style pieces of the car's own geometry, spoilers, exhausts
// and roof scoops from the shared part libraries) and the attachment of one
// library part at the car's sockets. Main thread only; nothing here prints.
#pragma once
#include <cstdint>

#include "data/kz_car.h"
#include "devui/dbg_state.h"

enum { MOD_LIBRARY_COUNT = 6 };  // index 0 stands for the car's own geometry

// Part ids of part_selection slots: 1..100 kit pieces, 101..200 style
// pieces, 1000 x library + 100 x variant + style for library parts.
enum {
    PART_ID_STYLE = 101,
    PART_VARIANT_DUAL = 1,
    PART_VARIANT_OFFSET = 2,
};

enum : uint32_t { KZ_SOCKET_ROOF = 0x90C81258u };

// Library folders under CARS, by library index.
extern const char* const kz_mod_libraries[MOD_LIBRARY_COUNT];

// The catalogue of the current car, published to the part selector.
extern mod_catalog modification;

// Context of kz_mod_catalog_chunk.
struct mod_catalog_walk {
    int32_t library;  // 0: the car's own geometry
    mod_catalog* catalog;
};

// Clears the catalogue and fills it for the car; scene is the car as loaded
// (its records' source offsets let the socket reader find the sockets).
void kz_mod_catalog(const char* data_dir, const uint8_t* geometry, int32_t length, const scene* car);
// The chunk visitor of the catalogue walks: enters containers, lists model
// objects, never enters them.
int kz_mod_catalog_chunk(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user);
// 1 when the part id is in the slot's list.
int kz_mod_catalog_has(const mod_catalog* catalog, int32_t slot, int32_t id);

// Appends the parts of one library part, placed at the car's sockets.
// 1 on success; 0 on refusal or failure, when the scene may hold appended
// records (the caller releases it).
int kz_mod_attach(const char* data_dir, const uint8_t* geometry, int32_t length, int32_t slot, int32_t id,
                  scene* sc);
