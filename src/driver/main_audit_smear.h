// The smear audit's target: the texture key its report follows and the
// prefix of its capture run's files, as the options gave them.
#pragma once
#include <cstdint>

struct run_settings;

struct smear_target {
    const char* prefix;  // null: no smear audit
    uint32_t key;
};

smear_target smear_target_of(const run_settings* opt);

// The pre-loop report of the key: how it resolves and its encoded mip chain.
struct neighborhood;
void smear_target_report(const neighborhood* nb, uint32_t key);
// After the world textures are bound: the key's slot in the bound list and
// its texture's native id (-1 and 0 when absent).
void smear_bound_report(uint32_t key, const uint32_t* keys, const uint32_t* handles, int32_t count);

// Encoded mip levels of a blob of format (1 DXT1, else 16-byte blocks) for a
// w x h texture within blob_bytes; complete gets whether the chain reaches 1x1.
int smear_mip_levels(int32_t format, int32_t w, int32_t h, int64_t blob_bytes, int* complete);
