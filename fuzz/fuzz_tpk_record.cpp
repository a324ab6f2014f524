// Texture packs from arbitrary bytes through the raw record scan and the
// first record's palette expansion (first four bytes: the key): no crash,
// no read outside the data, no allocation beyond the data's own size. The
// plane goes to a folder that does not exist.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"
#include "driver/main_audit_material.h"
#include "quiet_stderr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FILE* quiet = freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 4 || size > 1 << 20) return 0;
    uint32_t key = kz_rd_u32(data);
    std::vector<uint8_t> pack(data + 4, data + size);
    tpk_index tpk = {};
    kz_tpk_open(&tpk, pack.data(), (int32_t)pack.size());
    tr_source src[2] = {
        {"STREAMFUZZ.BUN local TPK", "", pack.data(), (int32_t)pack.size(), &tpk, 0},
        {"LOC4DYNTEX.BIN", "[LOC4 fallback: not present]", pack.data(), (int32_t)pack.size(), &tpk, 1},
    };
    {
        quiet_stderr q;
        tr_records(src, 2, "/nonexistent-fuzz-folder/tp", key);
    }
    free(tpk.entries);
    kz_tpk_lookup_free(&tpk);
    return 0;
}
