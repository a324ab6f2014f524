// Slot-table load over arbitrary pack files: the table, its key listing and
// a decode of every listed key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/kz_texture.h"

// Finds the slot table, lists up to 8 keys from the same bytes and decodes each one. The table
// must lie inside the buffer, and a successful decode must have planes as large as its dimensions
// claim.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    int32_t tsize = 0;
    const uint8_t* table = kz_tpk_slots(b, (int32_t)size, &tsize);
    if (table && (tsize < 0 || table < b || table + tsize > b + size)) __builtin_trap();
    uint32_t keys[8];
    int nk = kz_car_tex_keys(b, (int32_t)size, keys, 8);
    for (int k = 0; k < nk; k++) {
        decoded_texture t;
        if (kz_load_car_tex_by_key(b, (int32_t)size, keys[k], &t)) {
            if (!t.rgb || t.width < 1 || t.height < 1) __builtin_trap();
            // Touching the last byte exposes a plane that is too short: 2 by 2 pixels reads index
            // 11. The volatile target keeps the read from being optimised away.
            volatile uint8_t s = t.rgb[(size_t)t.width * t.height * 3 - 1];
            if (t.alpha) s = t.alpha[(size_t)t.width * t.height - 1];
            if (t.blob && t.blob_bytes) s = t.blob[t.blob_bytes - 1];
            (void)s;
        }
        free(t.rgb);
        free(t.alpha);
        free(t.blob);
    }
    return 0;
}
