/*
 * Holds the single audit record and the side-effect-free rules that turn ticks and poses into
 * yes-or-no decisions, name suffixes and status bits.
 */
#include "driver/main_audit_state.h"

#include <cmath>

audit_state g_audit;

// ---------------------------------------------------------------------------
// Pure rules

int audit_da_due(int32_t f) {
    if (f % 30 == 0) return 1;
    switch (f) {
        case 119: case 120: case 719: case 720: case 1919: case 1920: case 2219: return 1;
        default: return 0;
    }
}

const char* audit_frame_suffix(int32_t n, int32_t m107, int32_t start_tick, int32_t step_tick, int32_t summary_done) {
    if (n == 2 && !m107) return "_menu";
    // With start_tick 300 this matches step_tick 301 alone; the unset value -1 fails the first
    // test.
    if (start_tick >= 0 && start_tick == step_tick - 1) return "_startline";
    if (summary_done) return "_end";
    return nullptr;
}

int audit_summary_due(int32_t step_tick, int32_t start_tick) {
    // Widened so the difference cannot overflow; start 100 is first due at step 2200.
    return start_tick >= 0 && (int64_t)step_tick - start_tick > 2099;
}

uint32_t audit_status_bits(const float p[3], const float v[2], float speed) {
    uint32_t bits = 0;
    bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(v[0]) &&
                  std::isfinite(v[1]) && std::isfinite(speed);
    if (!finite) bits |= 1;
    // Written as a negated range so that NaN sets the bit too.
    if (!(p[2] >= -500.0f && p[2] <= 500.0f)) bits |= 2;
    if (!(p[0] >= -8000.0f && p[0] <= 8000.0f && p[1] >= -8000.0f && p[1] <= 8000.0f)) bits |= 4;
    return bits;
}

