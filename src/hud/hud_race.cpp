/*
 * Finds a named HUD package in a chunked data file and turns race state into texts, a clock, a
 * needle angle and map points. hud_race_package_read() walks the chunks with package_chunk(),
 * which checks, unpacks and selects through unwrap() and unwrap_select(); they share one
 * hud_race_search, whose failed flag is never cleared during the walk. hud_race_text() empties the
 * buffer and lets role_text() and its helpers write only when there is something to show, so an
 * empty string means nothing to draw. The race clock is the only state kept between calls, and it
 * belongs to the caller.
 */
#include "hud/hud_race.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "ui/fqui_codec.h"

// ---------------------------------------------------------------------------
// Package choice and search

const char* hud_race_package(int choice) {
    switch (choice) {
    case HUD_RACE_DRIFT: return "HUD_Drift.vrn";
    case HUD_RACE_SHORT_TRACK: return "HUD_Short_Track.vrn";
    case HUD_RACE_DRAG: return "HUD_Drag.vrn";
    // Covers HUD_RACE_SINGLE as well as every unknown choice.
    default: return "HUD_SingleRace.vrn";
    }
}

// Stores the low byte first whatever the host's byte order: 0x00030203 becomes 03 02 03 00.
static void wr_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t be24(const uint8_t* p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }

// The announced sizes of a compressed payload, checked before anything is
// unpacked so that a hostile header cannot ask for a large buffer.
static bool codec_sizes_ok(const uint8_t* p, size_t len, int codec) {
    // Other formats announce no size that is checked here; unwrap_select() still limits the length
    // of what comes out.
    if (codec != FQ_CODEC_JDLZ && codec != FQ_CODEC_HUFF) return true;
    if (kz_rd_u32(p + FQ_CODEC_OFF_DECODED) > HUD_RACE_PACKAGE_MAX) return false;
    if (codec != FQ_CODEC_HUFF) return true;
    // The size occupies bytes 18 to 20, so at least 21 bytes are needed; the alternative place,
    // bytes 21 to 23, needs 24.
    if (len <= 20) return false;
    size_t at = HUD_RACE_HUFF_SIZE;
    if (p[HUD_RACE_HUFF_FLAGS] & 1) {
        if (len <= 23) return false;
        at = HUD_RACE_HUFF_SIZE_ALT;
    }
    return be24(p + at) <= HUD_RACE_PACKAGE_MAX;
}

// Reads the package from one package chunk's (unpacked) bytes.
static bool unwrap_select(const uint8_t* bytes, size_t len, hud_race_search* s) {
    // The upper limit also keeps len + 8 from overflowing and lets the length fit the 32-bit
    // header field.
    if (len < HUD_RACE_PACKAGE_MIN || len > HUD_RACE_PACKAGE_MAX) return false;
    // The selector is given a whole chunk, so an 8-byte header of id and length is put back in
    // front of the payload. A prefixed or compressed package thus looks like a plain one.
    uint8_t* copy = (uint8_t*)malloc(len + 8);
    if (!copy) return false;
    wr_u32(copy, HUD_RACE_CHUNK_PLAIN);
    wr_u32(copy + 4, (uint32_t)len);
    memcpy(copy + 8, bytes, len);
    hud_package pkg;
    int got = ha_package_select(copy, len + 8, s->wanted, &pkg);
    free(copy);
    // Finding no package of the wanted name in this chunk is no failure; the search goes on with
    // the next.
    if (!got) return true;
    if (s->found) {
        // A second package of the wanted name: which one is meant is unknown.
        ha_free(&pkg);
        return false;
    }
    // Ownership passes to the search with this plain struct copy, so pkg must not be freed here.
    s->package = pkg;
    s->found = 1;
    return true;
}

static bool unwrap(const uint8_t* data, uint32_t id, int32_t start, int32_t end, hud_race_search* s) {
    const uint8_t* p = data + start;
    size_t len = (size_t)(end - start);
    if (id == HUD_RACE_CHUNK_PREFIXED) {
        if (len < HUD_RACE_PREFIX) return false;
        p += HUD_RACE_PREFIX;
        len -= HUD_RACE_PREFIX;
    }
    // Has to run before fq_decompress(), and on the payload without its prefix, since the header
    // offsets count from there.
    if (!codec_sizes_ok(p, len, fq_codec_detect(p, len))) return false;
    uint8_t* unpacked = nullptr;
    size_t unpacked_len = 0;
    char err[HUD_RACE_CODEC_ERR];
    int r = fq_decompress(p, len, &unpacked, &unpacked_len, err, sizeof err);
    if (r == 0) return false;
    // 1 means that unpacked holds the result; other non-zero results mean the bytes were not
    // compressed and are used as they stand. In that case unpacked is still null, which free()
    // accepts.
    bool ok = r == 1 ? unwrap_select(unpacked, unpacked_len, s) : unwrap_select(p, len, s);
    free(unpacked);
    return ok;
}

int package_chunk(const uint8_t* data, uint32_t id, int32_t start, int32_t end, void* state) {
    hud_race_search* s = (hud_race_search*)state;
    if (id != HUD_RACE_CHUNK_PLAIN && id != HUD_RACE_CHUNK_PREFIXED) return (id & HUD_RACE_CONTAINER_BIT) ? 1 : 0;
    // After the first failure no further chunk is unpacked, and the whole read fails even if a
    // package had already been found.
    if (!s->failed && !unwrap(data, id, start, end, s)) s->failed = 1;
    return 0;
}

int hud_race_package_read(const uint8_t* data, uint64_t size, const char* name, hud_package* out) {
    if (!out) return 0;
    memset(out, 0, sizeof *out);
    // Chunk offsets are int32_t, hence the upper limit on the size.
    if (!data || !name || size < 1 || size > 2147483647u) return 0;
    hud_race_search s;
    // The failure path frees s.package even when nothing was found, so it must start out zeroed.
    memset(&s, 0, sizeof s);
    s.wanted = name;
    int walked = asset_chunks_walk_depth(data, 0, (int32_t)size, package_chunk, &s, 0);
    if (!walked || s.failed || !s.found) {
        // A package may be held here, for instance when a second one of the same name turned up
        // after it.
        ha_free(&s.package);
        return 0;
    }
    *out = s.package;
    return 1;
}

// ---------------------------------------------------------------------------
// Race texts

static const uint32_t RACE_TEXT_KEYS[RACE_TEXT_ROLES] = {
    0x9C183BF8u, 0x44F24239u, 0x3BBD6268u, 0x8B7E6EA1u, 0x57F0E3A5u, 0xF2685238u, 0x05092833u,
    0x30D9802Eu, 0xA7806DDBu, 0x6A4BEEF0u, 0x39DFBEBDu, 0x576E3EEDu, 0xB5C6103Bu,
};
static const uint32_t DRAG_TIME_KEY = 0x657CB989u;

// The role is the index into RACE_TEXT_KEYS, so the table must keep the order of race_text_role.
uint32_t hud_race_field_key(int choice, int role) {
    if (role < 0 || role >= RACE_TEXT_ROLES) return 0;
    // The drag package differs in the time field alone; its other roles use the common keys.
    if (choice == HUD_RACE_DRAG && role == RACE_TEXT_TIME) return DRAG_TIME_KEY;
    return RACE_TEXT_KEYS[role];
}

static const char* position_suffix(int position) {
    int h = position % 100;
    // Must come before the last-digit test: 11 and 112 take "th", while 21 takes "st".
    if (h == 11 || h == 12 || h == 13) return "th";
    switch (position % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// Leaves out alone when there is nothing to say, relying on the caller having emptied it. The
// phases here are the frame input's; race_clock has its own numbering, in which 2 means finished.
static void status_text(const hud_frame_input* in, char* out) {
    switch (in->phase) {
    case 1:
        // Rounding up shows 2.3 seconds as "3" and 0.1 as "1"; above 3 seconds nothing is shown.
        if (std::isfinite(in->countdown_s) && in->countdown_s > 0 && in->countdown_s <= 3)
            snprintf(out, HUD_RACE_TEXT, "%d", (int)ceil(in->countdown_s));
        break;
    case 2:
        if (in->race_info_valid && in->race_time >= 0 && in->race_time < 0.4) snprintf(out, HUD_RACE_TEXT, "GO!");
        break;
    case 3:
        snprintf(out, HUD_RACE_TEXT, "%s", in->position == 1 && in->position <= in->racers ? "WINNER" : "FINISHED");
        break;
    case 4: snprintf(out, HUD_RACE_TEXT, "%s", in->engine_blown ? "ENGINE BLOWN" : "RACE OVER"); break;
    default: break;
    }
}

static void lap_value_text(const hud_frame_input* in, char* out) {
    if (in->circuit) {
        // Both numbers are raised to at least 1 and the lap is capped at the total, so lap 4 of 3
        // shows "3" and lap 0 shows "1".
        int lap = in->lap < 1 ? 1 : in->lap, laps = in->laps < 1 ? 1 : in->laps;
        snprintf(out, HUD_RACE_TEXT, "%d", lap < laps ? lap : laps);
        return;
    }
    if (!std::isfinite(in->progress)) return;
    // Clamped, then cut rather than rounded: 0.999 shows "99%".
    float p = in->progress < 0 ? 0 : in->progress > 1 ? 1 : in->progress;
    snprintf(out, HUD_RACE_TEXT, "%d%%", (int)(p * 100));
}

static void role_text(const hud_frame_input* in, int role, char* out) {
    // Position, suffix and field size appear together or not at all; with no racers no position
    // qualifies.
    const bool placed = in->position >= 1 && in->position <= in->racers;
    const bool drag = in->race_mode == HUD_RACE_MODE_DRAG, drift = in->race_mode == HUD_RACE_MODE_DRIFT;
    switch (role) {
    case RACE_TEXT_POSITION:
        if (placed) snprintf(out, HUD_RACE_TEXT, "%d", in->position);
        break;
    case RACE_TEXT_SUFFIX:
        if (placed) snprintf(out, HUD_RACE_TEXT, "%s", position_suffix(in->position));
        break;
    case RACE_TEXT_RACERS:
        if (placed) snprintf(out, HUD_RACE_TEXT, "/%d", in->racers);
        break;
    case RACE_TEXT_LAP_LABEL:
        if (!drag) snprintf(out, HUD_RACE_TEXT, "%s", in->circuit ? "Laps" : "Complete");
        break;
    case RACE_TEXT_LAP_VALUE:
        if (!drag) lap_value_text(in, out);
        break;
    case RACE_TEXT_LAPS:
        if (in->circuit && in->laps >= 1 && !drag) snprintf(out, HUD_RACE_TEXT, "/%d", in->laps);
        break;
    case RACE_TEXT_TIME_LABEL:
        if (in->race_info_valid && !drift) snprintf(out, HUD_RACE_TEXT, "Time:");
        break;
    case RACE_TEXT_TIME:
        if (in->race_info_valid && !drift) hud_race_time(in->race_time, out);
        break;
    case RACE_TEXT_STATUS: status_text(in, out); break;
    case RACE_TEXT_DRIFT_POINTS:
        // Pending points disappear at zero, while the total score below still shows "0". The cap
        // of 1e9 bounds the length of the text.
        if (drift && std::isfinite(in->drift_pending) && in->drift_pending > 0)
            snprintf(out, HUD_RACE_TEXT, "%.0f", fmin((double)in->drift_pending, 1e9));
        break;
    case RACE_TEXT_DRIFT_SCORE:
        if (drift && std::isfinite(in->drift_total) && in->drift_total >= 0)
            snprintf(out, HUD_RACE_TEXT, "%.0f", fmin((double)in->drift_total, 1e9));
        break;
    case RACE_TEXT_TOTAL_LABEL:
        if (drift) snprintf(out, HUD_RACE_TEXT, "Total:");
        break;
    case RACE_TEXT_DRIFT_ANGLE:
        // The sign is dropped and the value capped at 180: -35.4 shows "35".
        if (drift && std::isfinite(in->slip_deg))
            snprintf(out, HUD_RACE_TEXT, "%.0f", fmin(fabs((double)in->slip_deg), 180.0));
        break;
    default: break;
    }
}

int hud_race_text(const hud_frame_input* input, int role, char* out) {
    if (!out) return 0;
    out[0] = 0;
    if (!input || !input->race_active) return 0;
    role_text(input, role, out);
    return out[0] != 0;
}

int hud_race_time(double seconds, char* out) {
    if (!out) return 0;
    out[0] = 0;
    // The limit is 100 hours, beyond which two digits for the hours would not do.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 360000) return 0;
    // The small addend makes up for binary fractions: 1.15 * 100 comes out just below 115 and
    // would otherwise lose a hundredth.
    uint64_t c = (uint64_t)floor(seconds * 100 + 1e-6);
    // 360000 hundredths are one hour. 3725.5 seconds give c = 372550 and "01:02:05.50"; 61.25
    // seconds give "01:01.25".
    if (c >= 360000)
        snprintf(out, HUD_RACE_TEXT, "%02u:%02u:%02u.%02u", (unsigned)(c / 360000), (unsigned)(c / 6000 % 60),
                 (unsigned)(c / 100 % 60), (unsigned)(c % 100));
    else
        snprintf(out, HUD_RACE_TEXT, "%02u:%02u.%02u", (unsigned)(c / 6000), (unsigned)(c / 100 % 60),
                 (unsigned)(c % 100));
    return 1;
}

// ---------------------------------------------------------------------------
// Race clock and drag needle

static void clock_restart(race_clock* c, int32_t id) {
    c->race_id = id;
    c->elapsed = 0;
    c->valid = 1;
}

race_clock* hud_race_clock_step(race_clock* clock, int32_t race_id, int32_t phase, double dt) {
    if (!clock) return nullptr;
    // Clearing also drops valid, so the next usable step starts afresh even with the same race id.
    if (race_id < 0 || phase < 0 || phase > 2) {
        memset(clock, 0, sizeof *clock);
        return clock;
    }
    if (clock->valid && clock->race_id == race_id) {
        if (phase == 0) {
            // Going back to phase 0 within the same race is a restart; staying in phase 0 changes
            // nothing.
            if (clock->last_phase != 0) clock_restart(clock, race_id);
            clock->last_phase = 0;
            return clock;
        }
        if (phase == 2) {
            clock->last_phase = 2;
            return clock;
        }
        // Running again after the finish counts from zero, and this step's dt is then added to it.
        if (clock->last_phase == 2) clock_restart(clock, race_id);
    } else {
        clock_restart(clock, race_id);
        // A new race first seen while running counts its first dt at once; in the other phases it
        // waits at zero.
        if (phase != 1) {
            clock->last_phase = phase;
            return clock;
        }
    }
    // A step that is not finite, not positive or longer than one second adds nothing at all; it is
    // not shortened to one second.
    if (std::isfinite(dt) && dt > 0 && dt <= 1) clock->elapsed += dt;
    clock->last_phase = 1;
    return clock;
}

float hud_race_drag_angle(const hud_package_object* needle, float rpm) {
    if (!needle) return 0;
    // Twice atan2(z, w) is the angle of a quaternion that turns about the z axis.
    double a = 2.0 * atan2((double)needle->rotation[2], (double)needle->rotation[3]);
    double f = -2;
    if (std::isfinite(rpm)) {
        double r = rpm < 0 ? 0 : rpm > 10000 ? 10000 : rpm;
        // The factor runs from -2 at 0 rpm to 0 at 10000, so the authored pose is the full
        // reading. For a needle authored at 90 degrees, 5000 rpm turns it back by 90 and 0 rpm by
        // 180; a non-finite rpm counts as 0.
        f = r / 10000 * 2 - 2;
    }
    return (float)(f * a);
}

// Follows the same steps as project() in the minimap code as far as the canvas point, but needs no
// mask. The two must agree, or points placed with one will not match the other's overlays.
int hud_race_map_point(const hud_map_view* view, double world_x, double world_y, double* out_x, double* out_y) {
    if (!view || !out_x || !out_y || !view->valid) return 0;
    if (!std::isfinite(world_x) || !std::isfinite(world_y) || !std::isfinite(view->angle) ||
        !std::isfinite(view->range) || !(view->range > 0) || !(view->width > 0) || !(view->height > 0))
        return 0;
    double c = cos(view->angle), n = sin(view->angle);
    double dx = world_x - view->world_x, dy = view->world_y - world_y;
    // With angle 0, range 500 and width 100, a point 50 units along world x gives a = 10 before
    // the view's axes are applied.
    double a = (c * dx + n * dy) / view->range * view->width;
    double b = (c * dy - n * dx) / view->range * view->height;
    double x = view->m00 * a + view->centre_x + view->m10 * b;
    double y = view->m01 * a + view->centre_y + view->m11 * b;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    *out_x = x;
    *out_y = y;
    return 1;
}
