// Pack index over arbitrary bundles, then the key listing and a decode by
// key of every listed key (and one taken from the input's last bytes), by
// the scan and through the key table: both must give the same texture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"

static void release(decoded_texture* t) {
    free(t->rgb);
    free(t->alpha);
    free(t->blob);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    tpk_index idx;
    int32_t n = kz_tpk_open(&idx, b, (int32_t)size);
    for (int32_t i = 0; i < n; i++) {
        const tpk_index_entry& e = idx.entries[i];
        if (!kz_in_range(e.info_offset, e.info_size, (int64_t)size) || e.data_start < 0 || e.data_start > (int64_t)size)
            __builtin_trap();
    }
    uint32_t keys[16];
    int nk = kz_tpk_keys(b, idx.entries, idx.count, keys, 15);
    if (size >= 4) keys[nk++] = kz_rd_u32(data + size - 4);
    for (int k = 0; k < nk; k++) {
        decoded_texture t, u;
        int found = kz_tpk_decode(b, (int32_t)size, idx.entries, idx.count, keys[k], &t);
        if (found) {
            if (!t.rgb || t.width < 1 || t.width > 4096 || t.height < 1 || t.height > 4096) __builtin_trap();
            volatile uint8_t s = t.rgb[(size_t)t.width * t.height * 3 - 1];
            (void)s;
        }
        if (kz_tpk_decode_index(b, (int32_t)size, &idx, keys[k], &u) != found || u.width != t.width ||
            u.height != t.height || u.source_format != t.source_format || u.draw_usage != t.draw_usage ||
            (!t.alpha) != (!u.alpha) || (found && memcmp(t.rgb, u.rgb, (size_t)t.width * t.height * 3) != 0))
            __builtin_trap();
        release(&t);
        release(&u);
    }
    kz_tpk_lookup_free(&idx);
    free(idx.entries);
    return 0;
}
