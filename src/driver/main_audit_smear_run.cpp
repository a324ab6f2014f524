/*
 * Changes the sampler of one world texture on fixed audit ticks and captures the frame one tick
 * after each change. smear_frame_end drives it: the tick picks a variant to apply or capture, and
 * two bit masks in g_smear keep a repeated tick from doing either twice. Descriptions are derived
 * from the texture's current sampler, so the restore at the last tick needs no saved copy.
 */
#include "driver/main_audit_smear_run.h"

#include <cmath>
#include <cstdio>

#include "driver/main_audit_state.h"
#include "driver/main_capture.h"
#include "driver/main_state.h"

smear_run_state g_smear;

static const char* const k_variant_names[SMEAR_VARIANTS] = {"0_genmips_trilinear", "1_base_linear",
                                                           "2_genmips_aniso", "3_tpk_chain"};

const char* smear_variant_name(int32_t v) { return v >= 0 && v < SMEAR_VARIANTS ? k_variant_names[v] : nullptr; }

// Ticks 101, 111, 121 and 131 give variants 0 to 3; 105 is off the step, and 141 gives index 4, so
// both return -1.
int32_t smear_variant_at(int32_t t) {
    int32_t r = t - SMEAR_FIRST_TICK;
    if (r < 0 || r % SMEAR_TICK_STEP != 0 || r / SMEAR_TICK_STEP >= SMEAR_VARIANTS) return -1;
    return r / SMEAR_TICK_STEP;
}

int32_t smear_capture_at(int32_t t) { return smear_variant_at(t - 1); }

// Only the mip mode and anisotropy are overwritten; the other fields come from the base. Variant 2
// therefore gets linear mips back after variant 1 switched them off.
rhi_sampler_config smear_production(const rhi_sampler_config* base) {
    rhi_sampler_config d = *base;
    d.mip_mode = RHI_MIP_LINEAR;
    d.max_anisotropy = 1.0f;
    return d;
}

rhi_sampler_config smear_variant_desc(const rhi_sampler_config* base, int32_t v, float device_max_anisotropy) {
    rhi_sampler_config d = smear_production(base);
    if (v == 1) d.mip_mode = RHI_MIP_NONE;
    if (v == 2) d.max_anisotropy = std::fmax(1.0f, device_max_anisotropy);
    return d;
}

// The last bound world texture of the key, 0 when none.
static rhi_handle target_texture(const main_run* run) {
    const world_textures* t = &run->world_tex;
    rhi_handle found = 0;
    for (int32_t i = 0; i < t->count; i++)
        if (t->keys[i] == run->opt.smear_key) found = t->handles[i];
    return found;
}

static void set_sampler(rhi_handle tex, const rhi_sampler_config* d) {
    // A zero id means no sampler was made, and the texture then keeps the one it has.
    uint32_t id = rhi_sampler_create(d);
    if (id) rhi_texture_set_sampler(tex, id);
}

static void apply_variant(main_run* run, int32_t v) {
    // Marked before the work, so a missing texture or sampler is not tried again on the same tick.
    g_smear.done |= 1u << v;
    const rhi_device_caps* caps = rhi_caps();
    float device_max = caps ? caps->max_anisotropy : 1.0f;
    if (v == 2) printf("SM max anisotropy reported: %.1f\n", device_max);
    if (v == 3)
        printf("SM variant 3 (original TPK mip chain): NOT CAPTURED -- the world path never retains an encoded chain "
               "for this key (see inventory above); repeating variant 0\n");
    rhi_handle tex = target_texture(run);
    const rhi_sampler_config* base = tex ? rhi_sampler_desc(rhi_texture_sampler(tex)) : nullptr;
    if (!base) return;
    // Variant 3 takes the description of variant 0, which also drops the anisotropy left by
    // variant 2.
    rhi_sampler_config d = smear_variant_desc(base, v == 3 ? 0 : v, device_max);
    set_sampler(tex, &d);
}

static void capture_variant(main_run* run, int32_t v, int32_t t) {
    const loop_state* L = &run->loop;
    char path[1100];
    snprintf(path, sizeof path, "%s_%s.png", run->opt.smear_audit, smear_variant_name(v));
    if (!capture_frame_png(path, L->frame_width, L->frame_height)) {
        run->status = 1;
        return;
    }
    // The printed frame is the tick the variant was applied on: the capture at tick 112 reports
    // 111.
    printf("SM captured %s (frame %ld, car stationary during countdown)\n", path, (long)(t - 1));
}

static void restore(main_run* run) {
    rhi_handle tex = target_texture(run);
    const rhi_sampler_config* base = tex ? rhi_sampler_desc(rhi_texture_sampler(tex)) : nullptr;
    if (base) {
        rhi_sampler_config d = smear_production(base);
        set_sampler(tex, &d);
    }
    printf("SM sampler state restored to the production default\n");
}

void smear_run_start(main_run*) { g_smear = smear_run_state{}; }

int smear_frame_end(main_run* run) {
    int32_t t = g_audit.step_tick;
    int32_t v = smear_variant_at(t);
    if (v >= 0 && !(g_smear.done & (1u << v))) apply_variant(run, v);
    int32_t c = smear_capture_at(t);
    if (c >= 0 && !(g_smear.captured & (1u << c))) {
        g_smear.captured |= 1u << c;
        capture_variant(run, c, t);
    }
    // The last capture falls on tick 132, so the restore at 133 cannot disturb it.
    if (t != SMEAR_RESTORE_TICK) return 0;
    restore(run);
    run->loop.running = 0;
    return 1;
}
