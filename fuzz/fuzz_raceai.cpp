// A global bundle of arbitrary bytes through the race-AI reader and the
// string lookup.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "data/kz_raceai.h"

// The source record is static and reused, so after a refused read it may hold an earlier input's
// data; it is checked only when the read succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFF) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    static std::unique_ptr<race_ai_source> src(new race_ai_source());
    int ok = race_ai_source_read(b, (int32_t)size, src.get());
    if (ok) {
        if (src->config_count < 1 || src->config_count > RACE_AI_MAX_CONFIGS) __builtin_trap();
        for (int i = 0; i < src->config_count; i++)
            if (strnlen(src->configs[i].name, RACE_AI_NAME_LEN) >= RACE_AI_NAME_LEN) __builtin_trap();
    }
    if (b && size >= 2) {
        char out[32];
        // Offsets run from -16 to 65519, so they fall before, inside and past the data. The low
        // byte also sets the capacity, 0 to 32, never more than out holds.
        int32_t off = (int32_t)(data[0] | data[1] << 8) - 16;
        race_ai_source_string(b, 2, (int32_t)size, off, out, (int)(data[0] % 33));
    }
    return 0;
}
