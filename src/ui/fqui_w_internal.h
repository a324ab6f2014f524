// What the widget kinds' files share: clamping that keeps hostile floats
// away from integers, skin look-ups, centred images and the canvas level
// saved by value.
#pragma once
#include <cstdint>

#include "ui/fqui_assets.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_kit.h"

// NaN counts as the low end.
inline float fqw_clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The installed skin's texture for a role (library index + 1), 0 without.
inline int32_t fqw_skin_slot(int role) {
    const fq_skin* skin = fq_kit_skin();
    return skin && skin->slots[role] > 0 ? skin->slots[role] : 0;
}

inline void fqw_centred_image(fq_canvas* cv, int32_t tex, float cx, float cy, float w, float h, uint32_t rgba) {
    fq_cv_image_rect(cv, fq_rect{cx - w / 2, cy - h / 2, w, h}, tex, rgba);
}

// A push at the canvas's deepest level does not nest, so the level is kept
// by value and put back as it was.
struct fqw_saved {
    int32_t depth;
    fq_xform level;
};

inline fqw_saved fqw_save(fq_canvas* cv, float alpha) {
    fqw_saved s{cv->depth, cv->stack[cv->depth]};
    fq_cv_push(cv);
    fq_cv_mul_alpha(cv, alpha);
    return s;
}

inline void fqw_restore(fq_canvas* cv, const fqw_saved& s) {
    cv->depth = s.depth;
    cv->stack[s.depth] = s.level;
}
