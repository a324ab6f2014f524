// The smear audit's capture run: one world texture sampled four ways while
// the car stands still, each frame captured a tick later, and the sampler
// put back to the production default. Main thread only.
#pragma once
#include <cstdint>

#include "rhi/rhi.h"

struct main_run;

enum { SMEAR_VARIANTS = 4, SMEAR_FIRST_TICK = 101, SMEAR_TICK_STEP = 10, SMEAR_RESTORE_TICK = 133 };

struct smear_run_state {
    uint32_t done;      // bit v: variant v applied
    uint32_t captured;  // bit v: variant v captured
};
extern smear_run_state g_smear;

// The capture name of variant v.
const char* smear_variant_name(int32_t v);
// The variant applied at audit step tick t, or -1.
int32_t smear_variant_at(int32_t t);
// The variant captured at audit step tick t (a tick after it was applied), or -1.
int32_t smear_capture_at(int32_t t);
// The production default of a sampler description: trilinear mips without
// anisotropy.
rhi_sampler_config smear_production(const rhi_sampler_config* base);
// The description of variant v from the texture's current one, with the
// device's reported maximum anisotropy (a maximum below 1 keeps 1).
rhi_sampler_config smear_variant_desc(const rhi_sampler_config* base, int32_t v, float device_max_anisotropy);

// Start of the loop: nothing applied yet.
void smear_run_start(main_run* run);
// The frame end of a smear run by the audit step tick: variants, captures,
// the restore. 1 when it ended the loop.
int smear_frame_end(main_run* run);
