// The baseline HUD's creation steps over one hostile texture file on the
// recording backend: the byte scan for packs, the candidate records of all
// 30 keys with their decode, the noise test, the upload and the arc fit; then
// a frame of the race branch, which places its dial and needles by the arcs
// found. Nothing may read outside the file, and every texture made is
// destroyed with the state.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hud/hud_baseline.h"
#include "render/render.h"
#include "rhi/rhi_record.h"

namespace {
scene_program g_prog;
gpumesh g_quad;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    render_program(&g_prog);
    make_quad(&g_quad);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    rhi_record_counts before = rhi_record_live();
    hud_baseline_state* s = hud_baseline_create();
    if (!s) return 0;
    hud_baseline_search(s, data, size);
    for (int i = 0; i < HUD_BASELINE_TEXTURES; i++) {
        const hud_baseline_texture* e = &s->tex[i];
        if (e->texture && (e->width < 1 || e->width > 4096 || e->height < 1 || e->height > 4096)) __builtin_trap();
        if (e->arc_valid && !(e->arc_radius >= 0.05f && e->arc_radius <= 4 && std::isfinite(e->arc_cx) &&
                              std::isfinite(e->arc_start) && std::isfinite(e->arc_end)))
            __builtin_trap();
    }
    hud_frame_input in;
    memset(&in, 0, sizeof in);
    in.race_active = 1;
    in.heat_meter_on = 1;
    in.nos_fitted = 1;
    in.rpm = 6000;
    in.redline_rpm = size % 2 ? 7000 : 9500;
    in.race_mode = (int32_t)(size % 5);
    in.gps_on = 1;
    rhi_record_clear_log();
    if (rhi_frame_begin(nullptr) == RHI_OK) {
        hud_baseline_draw(s, &g_prog, &g_quad, &in, 1280, 720);
        rhi_frame_end();
    }
    hud_baseline_free(&s);
    if (rhi_record_live().textures != before.textures) __builtin_trap();
    return 0;
}
