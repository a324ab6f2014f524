// The driver's side of the package HUD: its settings and their defaults,
// preview, the N2O glow trigger, the slot-table test and the audit figures.
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "hud/hud.h"
#include "hud/hud_baseline.h"

// Zeroing first decides each setting not assigned below: show_nos_glow, for one, stays 0 until
// hud_configure brings in other settings. Fields added to the struct later also default to 0
// unless set here.
void hud_default_settings(hud_settings* s) {
    if (!s) return;
    memset(s, 0, sizeof *s);
    const uint8_t gear[3] = {255, 128, 64}, pad[4] = {255, 190, 50, 255};
    memcpy(s->gear_rgb, gear, 3);
    memcpy(s->pad_rgba, pad, 4);
    // The colour call is given a four-byte array, while shift_rgb takes three bytes, so the fourth
    // is dropped here instead of being written past the field.
    uint8_t shift[4] = {0, 0, 0, 0};
    ha_shift_default_colour(shift);
    memcpy(s->shift_rgb, shift, 3);
    s->show_shift_indicator = 1;
    s->shift_flash = 1;
    s->allow_host_shift = 1;
    s->nos_arc_start_deg = 91;
    s->nos_arc_end_deg = 239;
    s->first_gear_speed = 0.5;
    s->time_unit_ms = 0.82;
    s->fit_policy = HA_FIT_WIDE;
}

// Copies the settings by value, so a later change to the caller's struct has no effect until this
// is called again. A null argument leaves the old settings in place.
void hud_configure(hud_state* hud, const hud_settings* settings) {
    if (!hud || !settings) return;
    hud->settings = *settings;
    // Any value other than HA_FIT_4X3 becomes HA_FIT_WIDE, so the stored policy is one of these
    // two. The baseline gets the corrected copy, not the caller's raw value, which keeps both HUDs
    // on the same fit.
    if (hud->settings.fit_policy != HA_FIT_4X3) hud->settings.fit_policy = HA_FIT_WIDE;
    hud_baseline_set_fit_policy(hud->baseline, hud->settings.fit_policy);
}

void hud_set_preview(hud_state* hud, int on) {
    if (!hud) return;
    hud->preview = on ? 1 : 0;
    hud_baseline_set_preview(hud->baseline, hud->preview);
}

int hud_preview(const hud_state* hud) { return hud ? hud->preview : 0; }

// Returns 1 only when ha_glow_trigger accepts the event. A refused event leaves glow_running and
// glow_start as they were, so it does not restart the timing of a glow in progress. now_ms is
// compared with a start time stored by an earlier call, so callers must keep to one clock.
int hud_nos_glow_event(hud_state* hud, double now_ms) {
    if (!hud) return 0;
    if (!ha_glow_trigger(hud->settings.show_nos_glow, now_ms, hud->glow_running, hud->glow_start,
                         hud->settings.time_unit_ms))
        return 0;
    hud->glow_running = 1;
    hud->glow_start = now_ms;
    return 1;
}

// Builds a temporary catalog of the data and compares the key field of the slots; nothing is
// decoded, so a hit says the key is listed, not that its texture loads.
int hud_catalog_has(const uint8_t* data, uint64_t size, uint32_t key) {
    if (!data) return 0;
    hud_file f = {};
    catalog(&f, data, size, 0);
    int has = 0;
    // Both loop conditions test has, so the first match ends the whole search. The size test
    // admits complete slots only: a table of two and a half slots has two compared.
    for (uint64_t t = 0; t < f.slot_table_count && !has; t++)
        for (uint32_t r = 0; r + KZ_TPK_SLOT_SIZE <= f.slot_tables[t].size && !has; r += KZ_TPK_SLOT_SIZE)
            has = kz_rd_u32(f.slot_tables[t].start + r + KZ_SLOT_KEY) == key;
    free(f.slot_tables);
    return has;
}

// Clears the output before looking at hud, so a null HUD yields zeros and not stale figures. The
// caller's array must hold HUD_AUDIT_COUNT entries.
void hud_audit(const hud_state* hud, uint32_t out[HUD_AUDIT_COUNT]) {
    if (!out) return;
    memset(out, 0, HUD_AUDIT_COUNT * sizeof *out);
    if (!hud) return;
    const hud_package* p = &hud->package;
    out[HUD_AUDIT_OBJECTS] = (uint32_t)p->object_count;
    for (uint64_t i = 0; i < p->object_count; i++) {
        uint32_t t = p->objects[i].type;
        // A comparison is worth 0 or 1, so an object raises the counter of its own type and adds
        // nothing to the others.
        out[HUD_AUDIT_IMAGES] += t == HA_TYPE_IMAGE;
        out[HUD_AUDIT_TEXTS] += t == HA_TYPE_TEXT;
        out[HUD_AUDIT_GROUPS] += t == HA_TYPE_GROUP;
    }
    out[HUD_AUDIT_RESOURCES] = (uint32_t)p->resource_count;
    out[HUD_AUDIT_FONTS] = (uint32_t)hud->font_count;
    for (uint64_t i = 0; i < hud->font_count; i++) out[HUD_AUDIT_FONT_TEXTURES] += hud->fonts[i].texture != 0;
    // This is a flag, not a count: it is 1 only when the four object indices are all non-negative.
    // The map flag below works the same way over five.
    out[HUD_AUDIT_GAUGE_TEXTS] =
        hud->speed_text >= 0 && hud->gear_text >= 0 && hud->needle >= 0 && hud->units_text >= 0;
    out[HUD_AUDIT_MAP_PARTS] =
        hud->map >= 0 && hud->map_mask >= 0 && hud->north >= 0 && hud->player >= 0 && hud->target_ring >= 0;
    out[HUD_AUDIT_CITY_VALID] = hud->city_valid ? 1 : 0;
    out[HUD_AUDIT_FEATURES_ATTEMPTED] = hud->features_attempted;
    out[HUD_AUDIT_FEATURES_DRAWN] = hud->features_drawn;
}

// --- the baseline's functions under the package HUD's names ------------------

float hud_angle_delta(float a, float b) { return hud_baseline_angle_delta(a, b); }
// Like the forwards below, this passes its arguments on unchanged and needs no hud_state. A change
// in behaviour belongs in the baseline function, where callers of either name pick it up.
int hud_speed_value(float kmh, int miles) { return hud_baseline_speed_value(kmh, miles); }
float hud_tach_fraction(const hud_frame_input* input, float scale) { return hud_baseline_tach_fraction(input, scale); }
void hud_map_project(float world_x, float world_y, float centre_x, float centre_y, float range, float angle,
                     float* out_x, float* out_y) {
    hud_baseline_map_project(world_x, world_y, centre_x, centre_y, range, angle, out_x, out_y);
}
int hud_status_text(const hud_frame_input* input, char* buffer, size_t size) {
    return hud_baseline_status_text(input, buffer, size);
}
int hud_shows_nos(const hud_frame_input* input) { return hud_baseline_shows_nos(input); }
int hud_shows_money(const hud_frame_input* input) { return hud_baseline_shows_money(input); }
double hud_art_run_fraction(const uint8_t* rgb, uint32_t width, uint32_t height) {
    return hud_baseline_art_run_fraction(rgb, width, height);
}
void hud_place(float a, float b, float c, float d, float e, float* out_x, float* out_y) {
    hud_baseline_place(a, b, c, d, e, out_x, out_y);
}
int hud_map_pick(float click_x, float click_y, int width, int height, const hud_frame_input* input, float* out_x,
                 float* out_y) {
    return hud_baseline_map_pick(click_x, click_y, width, height, input, out_x, out_y);
}
