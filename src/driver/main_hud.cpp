/*
 * Turns the state of the run into the input the HUD draws from, and works out the race texts and
 * the overlay order. hud_fill_frame clears the output and fills it group by group: car and engine
 * values, nitrous, race, route, navigation, then the preview values outside a race. The order
 * matters, since fill_race sets the race flag, the circuit flag and the empty marker that the
 * later steps read or replace. Routes and opponents are handed over as pointers into the caller's
 * buffers and inputs, so these must outlive the use of the output.
 */
#include "driver/main_hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "data/kz_cartable.h"
#include "data/resource.h"
#include "driver/main_options.h"
#include "driver/main_spawn.h"
#include "hud/hud.h"
#include "physics/physics.h"
#include "world/world.h"

enum { RACE_MODE_DRAG = 3 };

// Squared distances: route nodes this near the player only move the start of
// the remaining length; a destination this near is reached.
static const double k_gps_near_m2 = 324, k_gps_reached_m2 = 625;

static const double k_pi = 3.14159265358979323846;

// The shift point lies 500 rpm under the redline, so 7500 gives 7000. Redlines up to 1000 are
// returned whole, which keeps the result positive, and an unusable redline gives 0, which
// fill_free turns into an unlit shift light.
float hud_host_shift_rpm(float redline_rpm) {
    if (!std::isfinite(redline_rpm) || redline_rpm <= 0) return 0;
    if (redline_rpm <= 1000) return redline_rpm;
    return redline_rpm - 500;
}

void hud_settings_from_options(const run_hud* opt, hud_settings* out) {
    // The defaults come first, so settings that have no matching option keep theirs.
    hud_default_settings(out);
    if (!opt || !out) return;
    out->show_inferred_redline = opt->inferred_redline;
    out->show_shift_indicator = opt->shift_indicator;
    out->shift_flash = opt->shift_flash;
    out->show_nos_level = opt->nos_level;
    out->show_nos_glow = opt->nos_glow;
    // Just the value 1 picks the 4:3 fit; other values fall back to the wide one.
    out->fit_policy = opt->fit == 1 ? HA_FIT_4X3 : HA_FIT_WIDE;
    out->glyph_half_texel_inset = opt->glyph_half_texel_inset;
}

// ---------------------------------------------------------------------------
// The fill, one static function per group of fields

static int drag_with_source(const hud_fill_in* in) {
    // Callers read source and gearbox without further checks once this holds, so both pointers
    // must stay part of the test.
    return in->event_race && in->event_mode == RACE_MODE_DRAG && in->source_valid && in->source && in->gearbox;
}

// The engine values are written in layers, and later ones win: fixed defaults, then the drag
// gearbox and its source, then the staged limits. A staged car in a drag race thus keeps the
// gearbox's rpm and gear but shows the staged redline.
static void fill_free(const hud_fill_in* in, hud_frame_input* out) {
    out->skin = in->skin;
    out->map_rotation_set = 1;
    out->mph = in->mph ? 1 : 0;
    out->heat_meter_on = 1;
    out->redline_on = 1;
    out->heading = in->heading;
    // Speed is in metres per step: 0.5 times 60 steps is 30 m/s, times 3.6 is 108 km/h.
    out->speed_kmh = in->speed * 60.0f * 3.6f;
    out->car_x = in->x;
    out->car_y = in->y;
    // Heading and rotation add up to a quarter turn, so the direction of travel keeps pointing the
    // same way on the map while the map turns.
    out->map_rotation = k_pi / 2 - in->heading;
    out->rpm = in->engine_rpm;
    out->redline_rpm = 8000;
    out->max_rpm = 8000;
    out->shift_rpm = 6500;
    out->shift_mode = 2;
    out->gear = in->gear;
    if (drag_with_source(in)) {
        const float shift = in->source->v[VS_SHIFT];
        out->shift_rpm = std::isfinite(shift) ? (shift > 0 ? shift : 0) : 0;
        out->shift_mode = 1;
        out->rpm = in->gearbox->rpm;
        out->redline_rpm = shift;
        out->max_rpm = in->source->v[VS_REDLINE];
        out->gear = in->gearbox->gear;
    }
    if (in->staged) {
        out->redline_rpm = in->staged_redline;
        out->max_rpm = in->staged_max_rpm;
        out->shift_rpm = hud_host_shift_rpm(in->staged_redline);
        out->shift_mode = 2;
    }
    // This has to follow the overrides above, because each of them may change the shift point.
    out->shift_light_on = out->shift_rpm > 0;
    out->shifting = in->shifting ? 1 : 0;
}

static void fill_nitrous(const hud_fill_in* in, hud_frame_input* out) {
    out->nos_active = in->nos_active ? 1 : 0;
    out->clock_ms = in->clock_ms;
    // With a list of fitted parts the names in it decide; without one, nitrous is shown in arcade
    // mode alone and turbo not at all. In both cases nos_allowed can veto nitrous.
    if (in->fitted) {
        const int n = (int)strlen(in->fitted);
        out->nos_fitted = kz_icontains(in->fitted, n, "nos") && in->nos_allowed;
        out->turbo_fitted = kz_icontains(in->fitted, n, "turbo") ? 1 : 0;
    } else {
        out->nos_fitted = in->nos_allowed && in->arcade;
        out->turbo_fitted = 0;
    }
}

static float event_progress(const hud_fill_in* in) {
    const race_record* r = in->record;
    if (r->finished) return 1;
    if (r->gate_count <= 1) return 0;
    // Gates bound the legs, so there is one leg fewer than gates: with 5 gates a progress value of
    // 2 gives 2 / 4 = 0.5. The early return for one gate or none avoids dividing by zero.
    float p = world_race_progress_value(r, in->x, in->y) / (float)(r->gate_count - 1);
    return p < 1 ? p : 1;
}

static void fill_race(const hud_fill_in* in, hud_fill_buffers* buffers, hud_frame_input* out) {
    const int event = in->event_race && in->record;
    out->race_active = 1;
    out->circuit = in->circuit;
    if (event) {
        const race_record* r = in->record;
        out->race_mode = r->race_mode;
        out->drift_total = r->drift_total;
        out->drift_pending = r->drift_pending;
        out->slip_deg = r->drift_slip;
        // A lap or lap count below 1 is shown as 1.
        out->lap = r->lap > 1 ? r->lap : 1;
        out->laps = r->laps > 1 ? r->laps : 1;
        out->progress = event_progress(in);
        if (drag_with_source(in)) {
            out->heat = in->gearbox->overrev;
            out->over_redline = in->gearbox->rpm >= in->source->v[VS_SHIFT];
            out->engine_blown = r->failure_kind == 1;
        }
    } else {
        // Outside an event the race is shown as two laps: no finished lap gives lap 1, and one or
        // more give lap 2, so the display stays within the total.
        out->lap = (in->loop_laps < 1 ? in->loop_laps : 1) + 1;
        out->laps = 2;
        out->progress = in->course_count > 1 ? (float)in->loop_node / (float)(in->course_count - 1) : 0;
    }
    if (in->race_field > 0) {
        out->position = in->race_position;
        out->racers = in->race_field;
    } else {
        out->position = out->racers = 1;
    }
    const int failure = in->record ? in->record->failure_kind : 0;
    // Phase 1 is the countdown and 2 the race; a race that is over is 3 without a failure and 4
    // with one.
    out->phase = in->race_state == 0 ? 1 : in->race_state == 1 ? 2 : failure == 0 ? 3 : 4;
    out->race_info_valid = 1;
    out->race_time = in->race_time;
    // The countdown lasts 180 ticks at 60 per second: 0 ticks leave 3 s, 90 leave 1.5 s, and past
    // 180 it stays at 0. A pending start holds it at 3.
    double left = (180.0 - in->countdown_ticks) / 60.0;
    out->countdown_s = in->start_pending ? 3.0 : left > 0 ? left : 0.0;
    // The cleared output holds 0, which would mark the first route point, so -1 has to say that
    // there is no marker.
    out->next_marker = -1;
    if (in->race_actors && in->actors) {
        // Opponents beyond the buffer's size are left out, and a negative actor count ends up as
        // zero opponents.
        int32_t n = in->actor_count < HUD_OPPONENTS ? in->actor_count : HUD_OPPONENTS;
        for (int32_t i = 0; i < n; i++) {
            buffers->opponents[i][0] = in->actors[i].pos[0];
            buffers->opponents[i][1] = in->actors[i].pos[1];
        }
        out->opponents_xy = buffers->opponents;
        out->opponent_count = n > 0 ? n : 0;
    }
}

static void fill_route(const hud_fill_in* in, hud_fill_buffers* buffers, hud_frame_input* out) {
    const float(*course)[2] = (const float(*)[2])in->course;
    if (in->event_race && in->record) {
        const race_record* r = in->record;
        if (r->gate_count <= 1) return;
        int32_t n = r->gate_count < HUD_GATES ? r->gate_count : HUD_GATES;
        for (int32_t i = 0; i < n; i++) {
            buffers->gates[i][0] = r->gates[i].x;
            buffers->gates[i][1] = r->gates[i].y;
        }
        // Only a gate that was copied can be marked; an index beyond the copied gates leaves the
        // marker at -1.
        const int next = r->next_gate >= 0 && r->next_gate < n;
        out->route_is_circuit = out->circuit;
        if (in->course && in->course_count > 1 && in->actor_count > 0) {
            out->route = course;
            out->route_count = in->course_count;
            // The marker is an index into whichever route is shown, so on the course the gate has
            // to be translated to its nearest waypoint, while on the gate route its own index
            // serves.
            if (next)
                out->next_marker =
                    kz_nearest_wp(in->course, in->course_count, r->gates[r->next_gate].x, r->gates[r->next_gate].y);
        } else {
            out->route = buffers->gates;
            out->route_count = n;
            if (next) out->next_marker = r->next_gate;
        }
        return;
    }
    if (in->course && in->course_count > 1) {
        out->route = course;
        out->route_count = in->course_count;
    }
}

// Returns 1 when the destination is reached, and 0 both while guiding and when there is no usable
// route. In the latter case the output is left untouched.
int hud_gps_guidance(const float* nav_nodes, int32_t node_count, const int32_t* route, int32_t route_nodes, float x,
                     float y, hud_frame_input* out) {
    if (!nav_nodes || node_count <= 0 || !route || route_nodes <= 1) return 0;
    float prev_x = x, prev_y = y;
    double remaining = 0;
    int32_t aim = -1;
    for (int32_t i = 0; i < route_nodes; i++) {
        int32_t k = route[i];
        if (k < 0 || k >= node_count) continue;
        const float nx = nav_nodes[2 * k], ny = nav_nodes[2 * k + 1];
        if (aim < 0) {
            const double dx = nx - x, dy = ny - y;
            // The limits are 18 m here and 25 m for arrival, squared. For a player at (0,0) and
            // nodes at (10,0), (50,0) and (50,30), the first is near and becomes the start, the
            // second is the aim, and the remaining length is 40 + 30 = 70 m.
            if (dx * dx + dy * dy <= k_gps_near_m2) {
                prev_x = nx, prev_y = ny;
                continue;
            }
            aim = k;
        }
        remaining += std::hypot((double)nx - prev_x, (double)ny - prev_y);
        prev_x = nx, prev_y = ny;
    }
    const int32_t last = route[route_nodes - 1];
    // With every usable node near, the bearing falls back to the destination. That index hasn't
    // been checked yet, hence the range test that follows.
    if (aim < 0) aim = last;
    if (aim < 0 || aim >= node_count || last < 0 || last >= node_count) return 0;
    out->gps_on = 1;
    out->gps_bearing = std::atan2(nav_nodes[2 * aim + 1] - y, nav_nodes[2 * aim] - x);
    out->gps_dest_x = nav_nodes[2 * last];
    out->gps_dest_y = nav_nodes[2 * last + 1];
    out->gps_distance_m = (float)remaining;
    const double dx = out->gps_dest_x - x, dy = out->gps_dest_y - y;
    if (dx * dx + dy * dy < k_gps_reached_m2) {
        out->gps_on = 0;
        return 1;
    }
    return 0;
}

float hud_preview_nos(float level, double* clock, double clock_ms, int held) {
    // A clock of zero or less means no earlier call, so the first frame changes nothing and just
    // records the time.
    double dt = *clock > 0 ? (clock_ms - *clock) * 0.001 : 0;
    if (!std::isfinite(level)) level = 0.75f;
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // A long pause counts as a quarter second at most, so one call can't drain more than 0.0625 of
    // the level.
    if (dt > 0.25) dt = 0.25;
    // Holding empties a full level in 4 s and releasing refills it in 20 s: 0.75 held for 100 ms
    // becomes 0.725.
    double l = held ? level - 0.25 * dt : level + 0.05 * dt;
    level = (float)(l < 0 ? 0 : l > 1 ? 1 : l);
    *clock = clock_ms;
    return level;
}

int hud_fill_frame(const hud_fill_in* in, hud_fill_buffers* buffers, hud_frame_input* out) {
    *out = hud_frame_input{};
    fill_free(in, out);
    fill_nitrous(in, out);
    if (in->event_race || in->race_actors) {
        fill_race(in, buffers, out);
    } else {
        out->nav_nodes = (const float(*)[2])in->nav_nodes;
        out->nav_node_count = in->nav_nodes ? in->nav_node_count : 0;
    }
    if (out->race_active) fill_route(in, buffers, out);
    // Guidance runs during races too, although the nav nodes are passed on for drawing only
    // outside them.
    int reached = hud_gps_guidance(in->nav_nodes, in->nav_node_count, in->gps_route, in->gps_route_nodes, in->x,
                                   in->y, out);
    out->show_bank = out->race_active == 0;
    if (!out->race_active && in->preview) {
        out->show_bank = 1;
        out->cash_set = 1;
        out->cash = 250000;
        out->preview_widgets = 1;
        out->nos_level_set = 1;
        out->nos_level = in->preview_level;
    }
    return reached;
}

// ---------------------------------------------------------------------------
// The driver's race texts and overlay order

static void race_text(race_text_line* t, const char* text, float r, float g, float b, float cw, float ch, float y) {
    // Text longer than the line's buffer is cut off and still terminated.
    snprintf(t->text, sizeof t->text, "%s", text);
    t->rgb[0] = r, t->rgb[1] = g, t->rgb[2] = b;
    t->cell_w = cw, t->cell_h = ch;
    t->y = y;
}

// Returns how many entries of out were written; the rest keep their old contents, so the caller
// must stop at that count.
int race_text_lines(int32_t race_state, int32_t countdown_ticks, int32_t racing_ticks, int32_t race_actors,
                   int32_t failure_kind, int32_t position, int32_t actor_count, race_text_line out[RACE_TEXT_LINES]) {
    char digit[16];
    if (race_state == 0) {
        // Integer division cuts towards zero, so ticks 0 to 59 show 3, 60 to 119 show 2, and 120
        // to 179 show 1.
        snprintf(digit, sizeof digit, "%d", 3 + countdown_ticks / -60);
        race_text(&out[0], digit, 0.95f, 0.25f, 0.15f, 0.026f, 0.038f, 0.35f);
        return 1;
    }
    if (race_state == 1) {
        // GO stays up for racing ticks 0 to 23, which is 0.4 s at 60 ticks per second.
        if (!race_actors || racing_ticks > 23) return 0;
        race_text(&out[0], "GO", 0.2f, 0.95f, 0.3f, 0.026f, 0.038f, 0.35f);
        return 1;
    }
    if (race_state != 2) return 0;
    race_text(&out[0], "FINISH", 0.95f, 0.8f, 0.2f, 0.07f, 0.1f, 0.36f);
    char result[24];
    // A failure replaces the placing. The field includes the player besides the actors, so
    // position 2 with 5 actors reads P2/6.
    if (failure_kind == 1) snprintf(result, sizeof result, "ENGINE BLOWN");
    else if (failure_kind != 0) snprintf(result, sizeof result, "WRECKED");
    else snprintf(result, sizeof result, "P%d/%d", (int)position, (int)(actor_count + 1));
    race_text(&out[1], result, 1, 1, 1, 0.05f, 0.075f, 0.14f);
    return 2;
}

// Sorts indices and leaves the scores alone, highest first: scores 5, 9, 9 give the order 1, 2, 0.
// Each pass carries the best remaining entry to the front, so the work grows with the square of
// the count, and order needs room for count entries.
void hud_overlay_order(const int32_t* scores, int32_t count, int32_t* order) {
    for (int32_t i = 0; i < count; i++) order[i] = i;
    // Neighbours swap only on a strictly greater score, so equal scores
    // keep their entry order.
    for (int32_t pass = 1; pass < count; pass++)
        for (int32_t j = count - 1; j >= pass; j--)
            if (scores[order[j]] > scores[order[j - 1]]) {
                int32_t t = order[j];
                order[j] = order[j - 1];
                order[j - 1] = t;
            }
}
