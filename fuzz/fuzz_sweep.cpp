// The engine-sweep reader over arbitrary bytes, its grain-speed table against
// the plain scan, then the mixer playing what it accepted, so hostile grain
// and rpm tables are played as well.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> buf(data, data + size);  // exact bounds for the sanitizer
    vrk_sweep s{};
    if (!vrk_parse(buf.empty() ? nullptr : buf.data(), (int64_t)size, &s)) return 0;
    // The tabled grain speeds are those the scan of the rpm points finds.
    if ((int64_t)s.n_grains * s.n_rpm <= 4000000) {
        for (int32_t g = 0; g < s.n_grains; g++) {
            float r = vrk_rpm_at(&s, ((float)s.grains[g] + (float)s.grains[g + 1]) * 0.5f);
            if (r < 1) r = s.rpm_min;
            if (memcmp(&r, &s.grain_rpms[g], 4) != 0) __builtin_trap();
        }
    }
    g_engine.sweep_on = s;
    g_engine.sweep_off = s;
    g_engine.sweep_off_shared = 1;
    for (vrk_play* p : {&g_engine.play_on, &g_engine.play_off}) {
        memset(p, 0, sizeof *p);
        p->pos = (float)s.grains[0];
        p->grain_rpm = vrk_rpm_at(&s, ((float)s.grains[0] + (float)s.grains[1]) * 0.5f);
        if (p->grain_rpm < 1) p->grain_rpm = s.rpm_min;
    }
    g_engine.sweeps_loaded = 1;
    unsigned char out[512];
    for (float rpm : {s.rpm_min, 0.5f * (s.rpm_min + s.rpm_max), s.rpm_max * 2, 3000.0f}) {
        g_engine.rpm = rpm;
        g_engine.target_rpm = rpm;
        g_engine.load = 0.5f;
        g_engine.master_volume = 1;
        audio_cb(nullptr, out, sizeof out);
    }
    audio_load_vrakel_sweeps(nullptr, nullptr);  // frees the sweep
    return 0;
}
