// The engine sample-bank reader over arbitrary bytes, then the mixer playing
// the loops of a bank it accepted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);
    if (audio_parse_engine_bank(buf.empty() ? nullptr : buf.data(), (int64_t)size) == 7) {
        unsigned char out[512];
        for (float rpm : {800.0f, 1800.0f, 5000.0f, 9000.0f}) {
            g_engine.rpm = rpm;
            g_engine.target_rpm = rpm;
            g_engine.load = 0.5f;
            g_engine.master_volume = 1;
            audio_cb(nullptr, out, sizeof out);
        }
    }
    audio_parse_engine_bank(nullptr, 0);  // frees the loops
    return 0;
}
