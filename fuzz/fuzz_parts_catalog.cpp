// The aftermarket parts catalogue over arbitrary car geometry: the car's own
// walk and a library walk of the same bytes; every list keeps entry 0 first,
// ascending unique ids after it and at most 256 entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/kz_chunk.h"
#include "driver/main_parts.h"

static void check(const mod_catalog* c) {
    for (int s = 0; s < MOD_SLOT_COUNT; s++) {
        const mod_list* l = &c->slots[s];
        if (l->count < 1 || l->count > MOD_LIST_ENTRIES || l->entries[0].id != 0) __builtin_trap();
        for (int32_t i = 2; i < l->count; i++)
            if (!(l->entries[i - 1].id < l->entries[i].id)) __builtin_trap();
        for (int32_t i = 0; i < l->count; i++)
            if (l->entries[i].label[MOD_LABEL_LEN - 1] != 0) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data + 1, data + size);
    const uint8_t* geo = buf.empty() ? nullptr : buf.data();
    int32_t len = (int32_t)buf.size();
    scene car = {};
    kz_load_car_colored(geo, len, &car, nullptr, 0, nullptr, 0);
    kz_mod_catalog(nullptr, geo, len, &car);
    check(&modification);
    mod_catalog_walk w = {1 + data[0] % (MOD_LIBRARY_COUNT - 1), &modification};
    if (geo) asset_chunks_walk_depth(geo, 0, len, kz_mod_catalog_chunk, &w, 0);
    int slot = w.library <= 3 ? MOD_SPOILER : w.library == 4 ? MOD_EXHAUST : MOD_ROOF_SCOOP;
    const mod_list* l = &modification.slots[slot];
    if (l->count > MOD_LIST_ENTRIES) __builtin_trap();
    kz_free_scene(&car);
    return 0;
}
