/*
 * Builds two overlay screens, a message dialog and a help page, inside structs supplied by the
 * caller. Each init lays out its panel around the origin, adds its buttons and hangs its draw and
 * action callbacks on the screen, whose owner pointer leads those callbacks back to the struct.
 * Neither callback closes anything itself: it plays a cue and posts a close event carrying the
 * caller's id.
 */
#include "ui/fqui_w_dialog.h"

#include <cstring>

#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"
#include "ui/fqui_ui.h"

const fq_dlg_style DLG_GEOM[FQ_DIALOG_STYLES] = {
    {{-297, -91, 594, 198}, {-290, -49.4f, 580, 148}, {-297, -91.6f, 595, 200.6f}, 73.7f, -3},
    {{-297, -144, 594, 284}, {-290, -105.4f, 580, 238}, {-297.5f, -144.4f, 595.3f, 285.6f}, 107, -16},
    {{-297, -214, 594, 413}, {-290, -173.4f, 580, 364}, {-298, -214.2f, 595.6f, 413.6f}, 165.1f, -33},
};

namespace {

const uint32_t HIGHLIGHT = 0xFF8AF4CA;
const uint32_t OUTLINE = 0xFFA5DAC5;
const uint32_t MESSAGE = 0xFFE6E6E6;
const fq_rect VEIL = {-535, -325, 1070, 650};  // larger than the screen
const uint32_t VEIL_COLOUR = 0x99000000;
const float BUTTON_H = 41.4f;
const float TITLE_INSET = 23.5f;
const char BACK_CAPTION[] = "$JOY_EVENT_VORN_CANCEL$ Back";

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void copy_text(char* dst, size_t cap, const char* src) {
    size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// Button row: one wide button, two wide ones apart, or three narrow ones.
void button_rects(int count, float row_y, fq_rect* out) {
    // The first index is count - 1, so count must already be 1 to 3. Two buttons centred at
    // -150.25 and 150.25, each 269.5 wide, span -285 to -15.5 and 15.5 to 285, which leaves a gap
    // of 31; three of width 170 stand 10 apart.
    static const float CENTRES[3][3] = {{0, 0, 0}, {-150.25f, 150.25f, 0}, {-180, 0, 180}};
    float w = count == 3 ? 170.0f : 269.5f;
    for (int i = 0; i < count; i++)
        out[i] = fq_rect{CENTRES[count - 1][i] - w / 2, row_y - BUTTON_H / 2, w, BUTTON_H};
}

int dialog_action(fq_screen* screen, fq_ctx* ctx, uint32_t action) {
    fq_dialog* d = (fq_dialog*)screen->owner;
    switch (action) {
    case FQ_ACTION_BACK:
        fq_cue(ctx, FQ_CUE_BACK);
        // Back reports the index stored in cancel, the same numbering the buttons got as their ids
        // in fq_dialog_init.
        fq_post(ctx, FQ_EV_CLOSE, d->dialog_id, d->cancel, 0);
        return 1;
    case FQ_ACTION_LEFT:
    case FQ_ACTION_RIGHT: {
        int from = screen->focus, to = from + (action == FQ_ACTION_LEFT ? -1 : 1);
        // Focus is treated as a button index. Testing both ends keeps an unset or foreign focus
        // from being moved and stops the row from wrapping.
        if (from >= 0 && from < d->count && to >= 0 && to < d->count) fq_screen_set_focus(screen, ctx, to);
        return 1;  // also at the row's ends
    }
    default: return 0;
    }
}

void dialog_bg(fq_screen* screen, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_dialog* d = (const fq_dialog*)screen->owner;
    fq_dlg_geom g;
    // Geometry is worked out again on each draw, so an icon set after fq_dialog_init still shifts
    // the title.
    fq_dialog_geom(d->style, d->count, d->icon >= 0, &g);
    fq_kit_flat(cv, VEIL, VEIL_COLOUR);
    // Four translucent layers stack to nearly opaque.
    for (int i = 0; i < 4; i++) fq_kit_panel(cv, g.outer, 0, 0.98f);
    fq_kit_panel(cv, g.inner, 1, 0.75f);
    fq_cv_outline_centered(cv, g.outline, OUTLINE, 16, 2);
    // An empty title suppresses the icon too, whatever number is set.
    if (d->title[0]) {
        if (d->icon >= 0) fq_kit_symbol(cv, g.icon_x, g.icon_y, 28);
        fq_kit_text(ctx, cv, d->title, g.title_x, g.title_y, 0.75f, HIGHLIGHT, FQ_TEXT_CENTRE_Y);
    }
    fq_text_draw(cv, d->message, g.message_x, g.message_y, 0.75f, MESSAGE, FQ_TEXT_CENTRE_X | FQ_TEXT_CENTRE_Y, 720,
                 2, ctx ? ctx->glyph_profile : 0);
}

int help_action(fq_screen* screen, fq_ctx* ctx, uint32_t action) {
    fq_help* h = (fq_help*)screen->owner;
    if (action == FQ_ACTION_ACCEPT || action == FQ_ACTION_BACK) {
        fq_cue(ctx, FQ_CUE_BACK);
        // The help id has no field of its own; it is read from the back button, so both ways of
        // closing name the same source.
        fq_post(ctx, FQ_EV_CLOSE, h->back.post_source, 0, 0);
    }
    return 1;  // nothing else happens while help is on top
}

void help_bg(fq_screen* screen, const fq_ctx* ctx, fq_canvas* cv) {
    const fq_help* h = (const fq_help*)screen->owner;
    const fq_rect p = h->panel;
    fq_kit_flat(cv, VEIL, VEIL_COLOUR);
    fq_kit_panel(cv, p, 0, 0.98f);
    fq_cv_outline(cv, p, OUTLINE, 16, 2);
    fq_kit_text(ctx, cv, "Help", p.x + 24, p.y + 22, 0.85f, HIGHLIGHT, FQ_TEXT_CENTRE_Y);
    fq_kit_box(cv, fq_rect{p.x + 14, p.y + 44, p.w - 28, p.h - 90}, 1, 0.12f);
    // A null entry draws nothing but keeps its 25 unit slot, so the lines below it don't move up.
    for (int i = 0; i < h->count; i++)
        if (h->lines[i]) fq_kit_text(ctx, cv, h->lines[i], p.x + 34, p.y + 62 + 25.0f * i, 0.7f, MESSAGE, FQ_TEXT_CENTRE_Y);
}

}  // namespace

void fq_dialog_geom(int32_t style, int32_t count, int has_icon, fq_dlg_geom* out) {
    memset(out, 0, sizeof(*out));
    // Style and count are clamped here as well as in fq_dialog_init, since callers can reach this
    // function directly and both values index fixed tables.
    const fq_dlg_style& s = DLG_GEOM[clampi(style, 0, FQ_DIALOG_STYLES - 1)];
    out->count = clampi(count, 1, FQ_DIALOG_BUTTONS);
    out->outer = s.outer;
    out->inner = s.inner;
    out->outline = s.outline;
    out->row_y = s.row_y;
    button_rects(out->count, s.row_y, out->buttons);
    out->message_x = 0;
    out->message_y = s.message_y;
    out->title_x = has_icon ? -259.0f : -289.0f;
    out->title_y = s.outer.y + TITLE_INSET;
    out->icon_x = -273.0f;
    out->icon_y = s.outer.y + TITLE_INSET;
}

void fq_dialog_init(fq_dialog* dialog, int32_t dialog_id, int32_t style, const char* title, const char* message,
                    const char* const* labels, int32_t count) {
    memset(dialog, 0, sizeof(*dialog));
    dialog->style = clampi(style, 0, FQ_DIALOG_STYLES - 1);
    dialog->count = clampi(count, 1, FQ_DIALOG_BUTTONS);
    // With three buttons this is 2, with a single one 0. The default focus below is set to the
    // same button.
    dialog->cancel = dialog->count - 1;
    dialog->dialog_id = dialog_id;
    dialog->icon = -1;
    copy_text(dialog->title, sizeof dialog->title, title);
    copy_text(dialog->message, sizeof dialog->message, message);
    fq_screen_init(&dialog->screen, dialog->title, FQ_SCREEN_OVERLAY);
    // The screen now points back into this struct, as do the added buttons, so the dialog must
    // stay at the same address while the screen is in use.
    dialog->screen.owner = dialog;
    dialog->screen.draw = dialog_bg;
    dialog->screen.action = dialog_action;
    fq_dlg_geom g;
    fq_dialog_geom(dialog->style, dialog->count, 0, &g);
    dialog->outer = g.outer;
    for (int i = 0; i < dialog->count; i++) {
        fq_button* b = &dialog->buttons[i];
        // Fewer labels than buttons (count clamped up from 0) leave captions empty.
        const char* caption = labels && i < count ? labels[i] : nullptr;
        fq_button_init(b, i, FQ_BUTTON_MENU, g.buttons[i], caption ? caption : "");
        b->post_type = FQ_EV_CLOSE;
        b->post_source = dialog_id;
        fq_screen_add(&dialog->screen, &b->base);
    }
    dialog->screen.default_focus = dialog->count - 1;
}

void fq_help_init(fq_help* help, int32_t help_id, const char* const* lines, int32_t count) {
    memset(help, 0, sizeof(*help));
    help->count = clampi(count, 0, FQ_HELP_LINES);
    for (int i = 0; i < help->count; i++) help->lines[i] = lines ? lines[i] : nullptr;
    // Each line takes 25 and the frame 114: four lines give a height of 214 with the top at -107,
    // centred on the origin.
    float h = 25.0f * help->count + 114;
    help->panel = fq_rect{-281, -h / 2, 562, h};
    fq_screen_init(&help->screen, "Help", FQ_SCREEN_OVERLAY);
    help->screen.owner = help;
    help->screen.draw = help_bg;
    help->screen.action = help_action;
    fq_button_init(&help->back, 0, FQ_BUTTON_TEXT,
                   fq_rect{161, help->panel.y + help->panel.h - 34, 100, 24}, BACK_CAPTION);
    help->back.post_type = FQ_EV_CLOSE;
    help->back.post_source = help_id;
    fq_screen_add(&help->screen, &help->back.base);
}
