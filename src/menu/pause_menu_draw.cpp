// The pause menu's picture: the bound screen, an open dialog and the two PC
// pills with captions fitted by their ink, rendered over the window only
// when no authored piece is missing.
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_gl.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_text.h"
#include "ui/fqui_util.h"

namespace {

// rect is the pill's body; box_x and box_w are the span its caption's ink must fit across, in the
// same canvas units. The vertical span is shared by both pills.
struct pill {
    fq_rect rect;
    const char* caption;
    float box_x, box_w;
};
// pause_menu_input.cpp holds the same rectangles as hit zones, so a pill that moves here has to
// move there too.
const pill k_pills[2] = {
    {{30.7f, 291.1f, 146.6f, 21.8f}, "Back", 94.2f, 21.4f},
    {{466.7f, 291.1f, 146.6f, 21.8f}, "Continue", 520.9f, 40.9f},
};
constexpr float k_caption_y = 296.0f, k_caption_h = 8.9f;
constexpr uint32_t k_pill_colour = 0x96FFFFFFu, k_caption_colour = 0xFFFFFFFFu;

// Collects the ink bounds of a whole caption over the glyph callbacks. The four bounds mean
// nothing until any is true.
struct ink_scan {
    const fq_face* face;
    const uint8_t* rgba;
    int w, h;
    float x0, y0, x1, y1;
    bool any;
};

// The rectangle of a glyph's texels with ink (alpha not zero), placed where
// the glyph is laid out.
void ink_extent(void* user, const fq_text_quad* q) {
    ink_scan* s = (ink_scan*)user;
    const fq_glyph* g = fq_face_glyph(s->face, q->code);
    if (!g) return;
    int gx0 = g->tex_x, gy0 = g->tex_y, gx1 = gx0 + g->width, gy1 = gy0 + g->height;
    // Cuts the glyph at the texture's right and bottom edges, so the loop does not read past the
    // pixels.
    if (gx1 > s->w) gx1 = s->w;
    if (gy1 > s->h) gy1 = s->h;
    // Starts inside out, so the first texel with ink sets all four limits. A blank glyph leaves
    // ix1 at -1 and adds nothing.
    int ix0 = INT32_MAX, iy0 = INT32_MAX, ix1 = -1, iy1 = -1;
    for (int y = gy0; y < gy1; y++)
        for (int x = gx0; x < gx1; x++)
            if (s->rgba[((size_t)y * s->w + x) * 4 + 3]) {
                if (x < ix0) ix0 = x;
                if (y < iy0) iy0 = y;
                if (x > ix1) ix1 = x;
                if (y > iy1) iy1 = y;
            }
    if (ix1 < 0) return;
    // The limits are whole texels, so the far edge is one past the last. With q->x0 at 10, gx0 at
    // 100 and ink in columns 102 to 105, the ink runs from 12 to 16, four units wide.
    float x0 = q->x0 + (float)(ix0 - gx0), y0 = q->y0 + (float)(iy0 - gy0);
    float x1 = q->x0 + (float)(ix1 + 1 - gx0), y1 = q->y0 + (float)(iy1 + 1 - gy0);
    if (!s->any || x0 < s->x0) s->x0 = x0;
    if (!s->any || y0 < s->y0) s->y0 = y0;
    if (!s->any || x1 > s->x1) s->x1 = x1;
    if (!s->any || y1 > s->y1) s->y1 = y1;
    s->any = true;
}

// The caption's ink at scale 1; false without a face texture or ink.
bool measure_ink(pause_menu* m, const char* text, ink_scan* s) {
    memset(s, 0, sizeof *s);
    s->face = fq_text_face();
    fq_texlib* lib = &m->assets.textures;
    // Valid texture numbers run from 1 to lib->count; the array index is one less.
    if (!s->face || s->face->texture <= 0 || s->face->texture > lib->count) return false;
    int index = s->face->texture - 1;
    s->rgba = fq_texlib_pixels(lib, index);
    s->w = lib->textures[index].width;
    s->h = lib->textures[index].height;
    if (!s->rgba || s->w <= 0 || s->h <= 0) return false;
    // Scale 1 makes one texel one unit, which is what ink_extent assumes when it adds texel
    // offsets to the quad's corner.
    fq_text_quads(s->face, text, 1.0f, ink_extent, s, nullptr);
    return s->any && s->x1 > s->x0 && s->y1 > s->y0;
}

void draw_pill(pause_menu* m, int i, float factor) {
    fq_canvas* cv = &m->canvas;
    const pill& p = k_pills[i];
    bool hovered = m->pill_hover == i;
    uint32_t colour = hovered && m->tweens_ready ? fq_anim_color(&m->pill_colour) : k_pill_colour;
    // The glow is drawn before the body so that it lies beneath it.
    if (hovered && m->tweens_ready) {
        uint32_t glow = fq_anim_color(&m->pill_glow);
        fq_kit_pill_glow(cv, p.rect, fq_color_alpha(glow, factor));
    }
    fq_kit_pill_pc(cv, p.rect, fq_color_alpha(colour, factor));
    uint32_t caption = fq_color_alpha(hovered ? FQ_KIT_HIGHLIGHT : k_caption_colour, factor);
    ink_scan ink;
    if (!measure_ink(m, p.caption, &ink)) {
        // A caption that cannot be measured marks the canvas as incomplete, and pause_menu_draw
        // then shows none of it, not just this pill.
        cv->visual_status = 1;
        return;
    }
    float iw = ink.x1 - ink.x0, ih = ink.y1 - ink.y0;
    // The scale is 0.45 unless the ink would be too wide, then too high. Ink 60 wide in the Back
    // box gives 27 at 0.45, over 21.4, so t is 0.357. If it is 30 high, 10.7 exceeds 8.9 and u
    // drops to 0.297.
    float t = p.box_w < 0.45f * iw ? p.box_w / iw : 0.45f;
    float u = ih * t > k_caption_h ? k_caption_h / ih : t;
    // Centres the ink, not the text origin, so the ink's own offset is taken off. For Back with
    // ink 60 wide from 2 at scale 0.3, the margin is 1.7 and x is 95.3, so the ink starts at 95.9.
    float x = p.box_x + (p.box_w - iw * u) / 2 - ink.x0 * u;
    float y = k_caption_y + (k_caption_h - ih * u) / 2 - ink.y0 * u;
    fq_text_draw_ink(cv, p.caption, x, y, u, caption, 0, m->ctx.glyph_profile);
}

void draw_pills(pause_menu* m) {
    float factor = 1.0f;
    // The pills fade with the alpha of their scene node: 128 gives about 0.5. With no valid node
    // they are drawn at full strength.
    if (m->pill_group >= 0 && m->pill_group < m->view.scene.count)
        factor = m->view.scene.nodes[m->pill_group].world_color[3] / 255.0f;
    for (int i = 0; i < 2; i++) draw_pill(m, i, factor);
}

// The screen and what lies over it; false when the screen could not be drawn.
void draw_canvas(pause_menu* m) {
    fq_canvas* cv = &m->canvas;
    if (!m->bound || !m->view.scene_present) {
        cv->visual_status = 1;
        return;
    }
    if (!gv_screen_draw(&m->view, &m->ctx, cv)) {
        // Clearing bound stops later frames at the test above until the screen is bound again, so
        // the error is not printed on each frame. The canvas is cleared to drop what was already
        // drawn.
        m->bound = 0;
        snprintf(m->status, sizeof m->status, "%s", m->view.error);
        fprintf(stderr, "pause: %s\n", m->status);
        fq_cv_clear(cv);
        cv->visual_status = 1;
        return;
    }
    if (m->dialog_bound && pause_relevant_dialog_open(m) && !gv_screen_draw(&m->dialog.screen, &m->ctx, cv)) {
        // Unlike a failed screen, a failed dialog does not unbind or clear anything here.
        snprintf(m->dialog_status, sizeof m->dialog_status, "%s", m->dialog.screen.error);
        // Once per opening of the dialog, not on every frame.
        if (!m->dialog_draw_reported) fprintf(stderr, "pause: %s\n", m->dialog_status);
        m->dialog_draw_reported = 1;
    }
    // The pills are placed from the canvas's top left corner, while the screen has its origin at
    // the centre. The shift turns x 30.7 into -289.3.
    fq_cv_translate(cv, -320, -240);
    if (m->bound_kind == PM_PAUSE && !om_is_open(&m->options) && !ps_dialog_open(&m->screen) &&
        m->view.scene_present)
        draw_pills(m);
}

}  // namespace

void pause_menu_draw(pause_menu* m, int32_t w, int32_t h) {
    if (!m || !m->open || !m->renderer || !m->presentation || w <= 0 || h <= 0) return;
    // Face and skin are shared by the other users of the text and kit code, so both are kept and
    // put back after the menu is drawn.
    const fq_face* saved_face = fq_text_face();
    const fq_skin* current = fq_kit_skin();
    fq_skin saved_skin;
    bool had_skin = current != nullptr;
    if (had_skin) saved_skin = *current;
    fq_text_set_face(fq_assets_main_face(&m->assets));
    fq_kit_set_skin(&m->skin);
    fq_cv_clear(&m->canvas);
    draw_canvas(m);
    if (fq_cv_visual_status(&m->canvas) == 0) fq_gl_render_overlay(m->renderer, &m->canvas, w, h);
    fq_text_set_face(saved_face);
    fq_kit_set_skin(had_skin ? &saved_skin : nullptr);
}
