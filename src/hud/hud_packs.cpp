#include "hud/hud_packs.h"

#include <cstdlib>
#include <cstring>

// The index and the candidate search are the game-data reader's: the HUD
// indexes its files exactly as the texture-pack readers do, and that reader
// already tries every candidate position once, so overlapping packs in a
// hostile file cost no more than one pass over it.

uint32_t hud_packs_scan(const uint8_t* data, uint64_t size, hud_pack_entry** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!data || size > HUD_PACKS_MAX_FILE) return 0;
    tpk_index idx;
    int32_t n = kz_tpk_open(&idx, data, (int32_t)size);
    if (n <= 0) {
        free(idx.entries);
        return 0;
    }
    *out = idx.entries;
    return (uint32_t)n;
}

int hud_packs_decode(const uint8_t* data, uint64_t size, const hud_pack_entry* packs, uint32_t count, uint32_t key,
                     decoded_texture* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    if (!data || !packs || size > HUD_PACKS_MAX_FILE) return 0;
    int32_t n = count > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)count;
    return kz_tpk_decode(data, (int32_t)size, packs, n, key, out);
}
