/*
 * Maps token names to glyph numbers through one file-wide controller profile and draws icon glyphs
 * as textured squares. The profile is a borrowed pointer, so it has to outlive every lookup made
 * while it is set.
 */
#include "ui/fqui_glyph.h"

#include <cstring>

#include "ui/fqui_canvas.h"
#include "ui/fqui_controller.h"

// Nothing in the programs sets a profile, so tokens stay gaps.
static const fq_controller* g_profile = nullptr;

int fq_glyph_for_token(const char* name, uint32_t profile, fq_glyph_token* out) {
    (void)profile;
    out->glyph = FQ_GLYPH_NONE;
    out->flag = 0;
    if (!name) return 1;
    if (strcmp(name, "ICON_SPACER") == 0) {
        out->glyph = FQ_GLYPH_SPACER;
        return 1;
    }
    int icon = 0;
    // A return of 0 means found; icon 1 becomes glyph 25, and fq_glyph_draw subtracts the base to
    // get 1 back.
    if (g_profile && fq_controller_token(g_profile, name, &icon) == 0) out->glyph = icon + FQ_GLYPH_ICON_BASE;
    return 1;
}

void fq_glyph_draw(fq_canvas* cv, int32_t glyph, float cx, float cy, float size, uint32_t rgba) {
    if (glyph < FQ_GLYPH_FIRST_ICON) return;
    fq_cv_image_rect(cv, fq_rect{cx - size * 0.5f, cy - size * 0.5f, size, size}, glyph - FQ_GLYPH_ICON_BASE, rgba);
}

void fq_glyph_set_controller(const fq_controller* profile) { g_profile = profile; }

const fq_controller* fq_glyph_controller() { return g_profile; }

const char* fq_glyph_name(int flag) { return flag ? "original-resource" : "unbound"; }
