/*
 * Draws the recurring pieces of the menus by turning a rect, a colour and a skin texture into
 * canvas calls. Textured pieces look up their texture word in the skin held by the canvas layer;
 * where a needed one is missing they set the canvas's visual_status and draw nothing. Panels and
 * capped boxes are assembled from several images, so they check their textures first and are not
 * left half drawn. Text goes through thin wrappers that add the glyph profile of the context,
 * while pills, tracks and frames are plain shapes that need no skin.
 */
#include "ui/fqui_kit.h"

#include "ui/fqui_assets.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"

namespace {

const float PI = 3.14159265358979f;
// Indexed by direction & 3. Entry 1, right, is zero because the arrow texture points right as it
// stands; up is a negative quarter turn since y grows downwards.
const float BADGE_ROT[4] = {PI, 0.0f, -PI / 2, PI / 2};
const uint32_t SLIDER_TRACK = 0x28FFFFFF;

// The slot's texture word, 0 when missing; a miss marks the canvas.
int32_t slot(fq_canvas* cv, int s) {
    const fq_skin* skin = fq_cv_skin();
    int32_t k = skin ? skin->slots[s] : 0;
    if (k <= 0) {
        cv->visual_status = 1;
        return 0;
    }
    return k;
}

// Unlike slot(), this leaves the canvas unmarked, so a piece made of several textures can test
// them together and mark it once.
int has(int s) {
    const fq_skin* skin = fq_cv_skin();
    return skin && skin->slots[s] > 0;
}

// A null context is allowed and selects glyph profile 0.
uint32_t profile(const fq_ctx* ctx) { return ctx ? ctx->glyph_profile : 0; }

// White or black at 255 x alpha.
uint32_t white_black(int white, float alpha) {
    return (white ? 0xFFFFFFu : 0u) | (uint32_t)fq_clamp8(255.0f * alpha) << 24;
}

}  // namespace

int fq_kit_set_skin(const fq_skin* skin) { return fq_cv_set_skin(skin); }

const fq_skin* fq_kit_skin() { return fq_cv_skin(); }

uint32_t fq_kit_alpha_boost(uint32_t rgba) {
    uint32_t a = rgba >> 24;
    // The limit keeps the product within a byte: 153 * 5 / 3 is 255, while 154 would give 256 and
    // spill out of the alpha bits. An alpha of 90 becomes 150.
    uint32_t boosted = a < 154 ? a * 5 / 3 : 255;
    return (rgba & 0xFFFFFFu) | boosted << 24;
}

void fq_kit_text(const fq_ctx* ctx, fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba,
                 uint32_t flags) {
    fq_text_draw(cv, text, x, y, scale, rgba, flags, 0.0f, 0.0f, profile(ctx));
}

void fq_kit_textw(const fq_ctx* ctx, fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba,
                  uint32_t flags, float wrap) {
    fq_text_draw(cv, text, x, y, scale, rgba, flags, wrap, 0.0f, profile(ctx));
}

void fq_kit_title(const fq_ctx* ctx, fq_canvas* cv, const char* text) {
    fq_text_draw(cv, text, -288.5f, -206.0f, 0.8f, FQ_KIT_HIGHLIGHT, FQ_TEXT_CENTRE_Y, 0.0f, 0.0f, profile(ctx));
}

void fq_kit_flat(fq_canvas* cv, fq_rect r, uint32_t rgba) { fq_cv_flat_rect(cv, r, rgba); }

void fq_kit_corner(fq_canvas* cv, float cx, float cy, float w, float h, uint32_t rgba) {
    int32_t k = slot(cv, FQ_SKIN_CORNER_WHITE);
    if (!k) return;
    fq_cv_image(cv, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, 0, 0, 1, 1, k, fq_kit_alpha_boost(rgba));
}

void fq_kit_box(fq_canvas* cv, fq_rect r, int white, float alpha) {
    int32_t k = slot(cv, FQ_SKIN_MENU_BOX_WHITE);
    if (k) fq_cv_image_rect(cv, r, k, white_black(white, alpha));
}

void fq_kit_panel(fq_canvas* cv, fq_rect r, int white, float alpha) {
    if (!has(FQ_SKIN_MENU_BOX_WHITE) || !has(FQ_SKIN_CORNER_WHITE)) {
        cv->visual_status = 1;
        return;
    }
    uint32_t c = white_black(white, alpha);
    const float b = FQ_KIT_BORDER;
    // Below 32 in either direction two 16-unit borders do not fit, so one corner image stretched
    // over the rect stands in for the nine pieces.
    if (r.w < 2 * b || r.h < 2 * b) {
        fq_kit_corner(cv, r.x + r.w / 2, r.y + r.h / 2, r.w, r.h, fq_kit_alpha_boost(fq_color_alpha(c, 0.6f)));
        return;
    }
    int32_t box = fq_cv_skin()->slots[FQ_SKIN_MENU_BOX_WHITE];
    int32_t corner = fq_cv_skin()->slots[FQ_SKIN_CORNER_WHITE];
    float x = r.x, y = r.y, w = r.w, h = r.h;
    // The centre and four edges meet without overlapping, so a translucent colour is not blended
    // twice along the seams. A 100 x 60 panel gets a 68 x 28 centre.
    fq_cv_image_rect(cv, fq_rect{x + b, y + b, w - 2 * b, h - 2 * b}, box, c);
    fq_cv_image_rect(cv, fq_rect{x + b, y, w - 2 * b, b}, box, c);
    fq_cv_image_rect(cv, fq_rect{x + b, y + h - b, w - 2 * b, b}, box, c);
    fq_cv_image_rect(cv, fq_rect{x, y + b, b, h - 2 * b}, box, c);
    fq_cv_image_rect(cv, fq_rect{x + w - b, y + b, b, h - 2 * b}, box, c);
    // The corner texture is drawn as the bottom-right corner; the others mirror it.
    fq_cv_image(cv, x + b, y + b, x, y, 0, 0, 1, 1, corner, c);
    fq_cv_image(cv, x + w - b, y + b, x + w, y, 0, 0, 1, 1, corner, c);
    fq_cv_image(cv, x + w - b, y + h - b, x + w, y + h, 0, 0, 1, 1, corner, c);
    fq_cv_image(cv, x + b, y + h - b, x, y + h, 0, 0, 1, 1, corner, c);
}

void fq_kit_pill_pc(fq_canvas* cv, fq_rect r, uint32_t rgba) {
    int32_t k = slot(cv, FQ_SKIN_BUTTON);
    if (k) fq_cv_image_rect(cv, r, k, rgba);
}

void fq_kit_pill_glow(fq_canvas* cv, fq_rect r, uint32_t rgba) {
    int32_t k = slot(cv, FQ_SKIN_BUTTON_GLOW);
    if (k) fq_cv_image_rect(cv, r, k, rgba);
}

void fq_kit_cap_box(fq_canvas* cv, fq_rect r, float cap, uint32_t rgba) {
    if (!has(FQ_SKIN_TEXT_CORNER) || !has(FQ_SKIN_MENU_BOX)) {
        cv->visual_status = 1;
        return;
    }
    int32_t caps = fq_cv_skin()->slots[FQ_SKIN_TEXT_CORNER];
    int32_t mid = fq_cv_skin()->slots[FQ_SKIN_MENU_BOX];
    // The left cap passes its inner x before its outer x, which mirrors the texture; the right cap
    // uses it unflipped.
    fq_cv_image(cv, r.x + cap, r.y, r.x, r.y + r.h, 0, 0, 1, 1, caps, rgba);
    fq_cv_image(cv, r.x + r.w - cap, r.y, r.x + r.w, r.y + r.h, 0, 0, 1, 1, caps, rgba);
    fq_cv_image_rect(cv, fq_rect{r.x + cap, r.y, r.w - 2 * cap, r.h}, mid, rgba);
}

void fq_kit_pill(fq_canvas* cv, fq_rect r, uint32_t fill, uint32_t outline, float thickness) {
    // A radius of half the height rounds the ends into semicircles.
    fq_cv_fill(cv, r, fill, r.h / 2);
    if (thickness > 0) fq_cv_outline(cv, r, outline, r.h / 2, thickness);
}

void fq_kit_slider_track(fq_canvas* cv, fq_rect r) {
    fq_cv_fill(cv, r, SLIDER_TRACK, 0.3f * r.h);
    fq_cv_outline(cv, r, SLIDER_TRACK, 0.3f * r.h, 1.0f);
}

void fq_kit_badge(fq_canvas* cv, float x, float y, float size, int direction, uint32_t rgba, int white) {
    int32_t k = slot(cv, white ? FQ_SKIN_ARROW_WHITE : FQ_SKIN_ARROW);
    if (!k) return;
    fq_cv_push(cv);
    // The move comes before the turn, so the arrow spins about its own centre and the rect can be
    // given around the origin.
    fq_cv_translate(cv, x, y);
    // The unsigned mask keeps the index within the four entries for odd input too: -1 becomes 3,
    // down.
    fq_cv_rotate(cv, BADGE_ROT[(unsigned)direction & 3]);
    fq_cv_image_rect(cv, fq_rect{-size / 2, -size / 2, size, size}, k, rgba);
    fq_cv_pop(cv);
}

void fq_kit_frame(fq_canvas* cv, fq_rect r, uint32_t rgba, float alpha) {
    // The soft ring goes down first at 55% of the alpha, so the crisp outline lies on top of its
    // glow.
    fq_cv_softring(cv, r, fq_color_alpha(rgba, 0.55f * alpha), 6.0f, 2.0f);
    fq_cv_outline(cv, r, fq_color_alpha(rgba, alpha), 6.0f, 2.0f);
}

void fq_kit_lock(fq_canvas* cv, float x, float y) { cv->visual_status = 1; }

void fq_kit_symbol(fq_canvas* cv, float x, float y, float size) { cv->visual_status = 1; }

void fq_kit_cursor(fq_canvas* cv, float x, float y) {
    const float s = FQ_KIT_CURSOR;
    // x and y are the cursor's top-left corner and the origin is mid-screen. A cursor wholly
    // outside returns before the texture lookup, so it cannot mark the canvas.
    if (x >= FQ_VIRTUAL_W / 2 || y >= FQ_VIRTUAL_H / 2 || x + s <= -FQ_VIRTUAL_W / 2 || y + s <= -FQ_VIRTUAL_H / 2)
        return;
    int32_t k = slot(cv, FQ_SKIN_CURSOR);
    if (k) fq_cv_image_rect(cv, fq_rect{x, y, s, s}, k, 0xFFFFFFFF);
}
