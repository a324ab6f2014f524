// The texts of a frame (speed, gear, units, the race texts and the bank)
// and a text line drawn glyph by glyph in the object's font.
#include <cstdio>
#include <cstring>

#include "hud/hud.h"
#include "hud/hud_draw_internal.h"
#include "hud/hud_race.h"

// Absent objects are marked by a negative index, which is turned away before the cast to unsigned.
static int have(const hud_state* hud, int object) {
    return object >= 0 && (uint64_t)object < hud->package.object_count;
}

// Two passes over the loaded slots: first the font the resource names, then one fixed substitute.
// Slots without a texture are skipped in both, and null means the caller must draw nothing.
static const hud_font_slot* font_for(hud_state* hud, const char* resource) {
    for (uint64_t i = 0; i < hud->font_count && i < HUD_FONT_MAX; i++)
        if (hud->fonts[i].texture && equalfont(resource, &hud->fonts[i].font)) return &hud->fonts[i];
    diagnostic(hud, "requested original font missing; trying original 21i");
    for (uint64_t i = 0; i < hud->font_count && i < HUD_FONT_MAX; i++)
        if (hud->fonts[i].texture && equalfont("conduitmditc_tt21i", &hud->fonts[i].font)) return &hud->fonts[i];
    diagnostic(hud, "no original font available; text omitted");
    return nullptr;
}

// The glyph a character draws with, or -1.
static int64_t glyph_of(const hud_font* font, uint8_t c) {
    // An exact code returns at once. A question mark is only remembered on the way, so it is used
    // after the whole table has been searched; -1 means the font has neither.
    int64_t question = -1;
    for (uint64_t i = 0; i < font->glyph_count; i++) {
        if (font->glyphs[i].code == c) return (int64_t)i;
        if (font->glyphs[i].code == '?') question = (int64_t)i;
    }
    return question;
}

// Measures the line first, then draws it, because justification needs the full width before the
// first glyph is placed. The string is read byte by byte, so a multi-byte UTF-8 character looks up
// one glyph per byte.
void text(hud_state* hud, int object, const char* characters, int width, int height) {
    if (!hud || !characters || !have(hud, object)) return;
    const hud_package_object* o = &hud->package.objects[object];
    if (!o->valid || !o->has_placement) return;
    const hud_resource* r =
        o->resource_index < hud->package.resource_count ? &hud->package.resources[o->resource_index] : nullptr;
    if (!r || r->type != HA_TYPE_TEXT || !r->name) {
        diagnostic(hud, "unresolved text resource; text omitted");
        return;
    }
    const hud_font_slot* slot = font_for(hud, r->name);
    if (!slot) return;
    const hud_font* font = &slot->font;
    // Advance for a character that has no glyph. Both passes use it, so the measured width and the
    // pen's path agree.
    double fallback = font->line_height;

    // The width is summed in the font's unscaled units, while the pen moves in units scaled by
    // size[0]. Three advances of 0.5 give w = 1.5, and at a size of 20 the pen travels 30.
    double w = 0;
    for (const char* c = characters; *c; c++) {
        int64_t g = glyph_of(font, (uint8_t)*c);
        w += g >= 0 ? font->glyphs[g].advance : fallback;
    }
    double pen = ha_text_start(0, o->size[0], o->justification, w);
    const hud_resource_texture tex = {slot->texture, slot->atlas_width, slot->atlas_height};
    for (const char* c = characters; *c; c++) {
        int64_t g = glyph_of(font, (uint8_t)*c);
        if (g < 0) {
            diagnostic(hud, "missing font character; advance only");
            pen += fallback * o->size[0];
            continue;
        }
        // Works on a copy, because the atlas position may be replaced below and the font's own
        // table must stay as loaded.
        hud_glyph copy = font->glyphs[g];
        int inside;
        // With a places table, the glyph's position comes from there, under the same index as in
        // the font, and its placed flag decides. Otherwise the glyph's box must fit the atlas: in
        // one 256 wide, x 250 with width 6 just fits and width 7 does not. The sum is widened to
        // 64 bits so it cannot wrap.
        if (slot->places) {
            inside = slot->places[g].placed;
            copy.atlas_x = slot->places[g].x;
            copy.atlas_y = slot->places[g].y;
        } else {
            inside = (uint64_t)copy.atlas_x + copy.width <= slot->atlas_width &&
                     (uint64_t)copy.atlas_y + copy.height <= slot->atlas_height;
        }
        if (!inside) {
            diagnostic(hud, "glyph outside resolved atlas");
        } else {
            hud_glyph_quad gq;
            if (ha_glyph_quad(&copy, slot->tex_scale_x, slot->tex_scale_y, pen, 0, o->size[0], o->size[1],
                              hud->settings.glyph_half_texel_inset, &gq)) {
                const float rect[4] = {(float)gq.x0, (float)gq.y0, (float)gq.x1, (float)gq.y1};
                const float tr[4] = {(float)gq.u0, (float)gq.v0, (float)gq.u1, (float)gq.v1};
                quad(hud, object, rect, tr, tex, 0.0, width, height, 0, 0, nullptr, 0.0);
            }
        }
        // Runs for skipped glyphs too, so one that cannot be drawn leaves a gap and the rest of
        // the line stays in place.
        pen += (double)copy.advance * o->size[0];
    }
}

// --- the frame's texts ---------------------------------------------------------

static void colour_override(hud_state* hud, const uint8_t c[4]) {
    hud->tint_override = 1;
    hud->override_red = c[0];
    hud->override_green = c[1];
    hud->override_blue = c[2];
    hud->override_alpha = c[3];
}

// Speed, gear and units are independent: a value that cannot be formatted is reported and the
// following ones are still handled.
static void gauge_texts(hud_state* hud, const hud_frame& f) {
    const hud_frame_input* in = f.in;
    char buf[HA_TEXT_BUF];
    // The input is in km/h and is passed on in metres per second: 90 / 3.6 = 25. The second
    // argument is the metric flag, hence the negated mph.
    if (!ha_speed(in->speed_kmh / 3.6, !in->mph, buf))
        diagnostic(hud, "speed suppressed: invalid or outside 0..INT_MAX");
    else if (hud->speed_text >= 0 && buf[0])
        text(hud, hud->speed_text, buf, f.width, f.height);

    if (!ha_gear(in->gear, buf)) diagnostic(hud, "unsupported gear state");
    if (have(hud, hud->gear_text)) {
        const hud_package_object* o = &hud->package.objects[hud->gear_text];
        const uint8_t colour[4] = {o->red, o->green, o->blue, o->alpha};
        uint8_t tint[4];
        // The tint is worked out from the object's own colour, the gear colour setting, the gear,
        // the shifting flag and the speed in metres per second.
        ha_text_tint(1, in->gear, in->shifting, in->speed_kmh / 3.6, hud->settings.first_gear_speed, colour,
                     hud->settings.gear_rgb, tint);
        colour_override(hud, tint);
        if (buf[0]) text(hud, hud->gear_text, buf, f.width, f.height);
        // Must be cleared before the units text, which would otherwise take on the gear's tint.
        hud->tint_override = 0;
    }
    if (hud->units_text >= 0) text(hud, hud->units_text, in->mph ? "MPH" : "KM/H", f.width, f.height);
}

// Runs the object's local zero point through ha_point, so that origins of objects with different
// parents can be compared.
static void origin_of(const hud_state* hud, int object, float out[3]) {
    const float origin[3] = {0, 0, 0};
    ha_point(&hud->package, object, origin, out, 0.0);
}

// The position line sits right-aligned against the time (or laps) text, a
// quarter of the backing's height above its origin.
static void position_text(hud_state* hud, const hud_frame& f, int object, char* buf) {
    char suffix[HUD_RACE_TEXT], racers[HUD_RACE_TEXT];
    hud_race_text(f.in, RACE_TEXT_SUFFIX, suffix);
    hud_race_text(f.in, RACE_TEXT_RACERS, racers);
    // Overwrites the caller's buffer with the joined line, so buf must hold HUD_RACE_TEXT bytes.
    // The suffix is cut to two characters and the racers part to sixteen.
    snprintf(buf, HUD_RACE_TEXT, "%d%.2s %.16s", f.in->position, suffix, racers);
    int backing = node_resource(hud, f.layout == HUD_LAYOUT_DRAG ? "Drag_Position_Backing_01.tga"
                                                                 : "3rdperson_BoxCorner.tga");
    // The time text is preferred as the anchor and the laps text stands in when there is none.
    // Without an anchor or a backing, the joined line is still drawn, at the object's own place
    // and justification.
    int anchor = hud->race_texts[RACE_TEXT_TIME] >= 0 ? hud->race_texts[RACE_TEXT_TIME]
                                                      : hud->race_texts[RACE_TEXT_LAPS];
    if (backing < 0 || anchor < 0) return;
    float a[3], b[3], t[3];
    origin_of(hud, anchor, a);
    origin_of(hud, backing, b);
    origin_of(hud, object, t);
    // The offsets are differences from the text's own origin. With the anchor at x 300 and the
    // text at 280, x shifts by 20; with the backing at y 100 and 40 high, and the text at 85, y
    // shifts by 100 - 10 - 85 = 5.
    hud->text_offset_x = a[0] - t[0];
    hud->text_offset_y = b[1] - 0.25f * hud->package.objects[backing].size[1] - t[1];
    hud->package.objects[object].justification = 2;
}

static void race_texts(hud_state* hud, const hud_frame& f) {
    for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++) {
        // These two have no line of their own here; position_text joins them to the position.
        if (r == RACE_TEXT_SUFFIX || r == RACE_TEXT_RACERS) continue;
        int object = hud->race_texts[r];
        if (!have(hud, object)) continue;
        char buf[HUD_RACE_TEXT];
        if (!hud_race_text(f.in, r, buf)) continue;
        hud_package_object* o = &hud->package.objects[object];
        // Saved before position_text can overwrite it in the package, and put back after the draw,
        // so the change lasts for one text only.
        uint16_t justification = o->justification;
        if (r == RACE_TEXT_POSITION) position_text(hud, f, object, buf);
        if (r == RACE_TEXT_STATUS) {
            const uint8_t white[4] = {255, 255, 255, 255};
            colour_override(hud, white);
        }
        text(hud, object, buf, f.width, f.height);
        o->justification = justification;
        // Offsets and tint are shared state that text draws with, so they are reset after each
        // line, or the next one would be moved or coloured too.
        hud->text_offset_x = hud->text_offset_y = 0;
        hud->tint_override = 0;
    }
}

// Starts from a neutral state, so nothing left from the image drawing clips, tints or shifts the
// texts. The bank label is drawn even when bank_text is empty; only the value is left out.
void hud_draw_texts(hud_state* hud, const hud_frame& f) {
    hud->tint_override = 0;
    hud->dial_mode = 0;
    hud->text_offset_x = hud->text_offset_y = 0;
    if (!f.in->gauges_off) gauge_texts(hud, f);
    if (f.in->race_active) race_texts(hud, f);
    if (f.bank) {
        if (hud->bank_label >= 0) text(hud, hud->bank_label, "Bank:", f.width, f.height);
        if (hud->bank_value >= 0 && f.bank_text[0]) text(hud, hud->bank_value, f.bank_text, f.width, f.height);
    }
}
