/*
 * Connects the running game to the player HUD. Once per frame hud_frame retries a missing HUD
 * object, ranks the player, draws the developer overlay if the HUD is hidden, serves a pending GPS
 * request, and then gathers plain values into one record for hud_draw. The steps share g_dbg, so
 * their order counts: standings writes the place and field that fill_in reads later, and
 * gps_request leaves the route there. A minimap click and the start-up destination just raise a
 * request flag, and the route search itself runs inside the frame. The race clock advances apart
 * from this, in fixed steps.
 */
#include "driver/main_hud_frame.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai.h"
#include "audio/audio.h"
#include "driver/main_debug.h"
#include "driver/main_hud.h"
#include "driver/main_hud_state.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_race.h"
#include "driver/main_state.h"
#include "driver/main_step_state.h"
#include "hud/hud.h"
#include "hud/hud_asset.h"
#include "hud/hud_race.h"
#include "render/render.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

// OVERLAY_ENTRIES is one player plus sixteen actors; it sizes the score and order arrays on the
// stack in overlay_bars, which clamps to it.
enum { ACTION_NITROUS = 6, RACE_MODE_DRIFT_SCORE = 4, OVERLAY_ENTRIES = 1 + 16 };

namespace {

// Null unless an event race is armed. Much of the code below uses this result to choose between
// event records and the loop racers' lap counters.
const race_event* armed(void) { return race_flow_event(&g_world); }

// Outside a race nitrous is allowed whatever race_mode still holds; in a race, drift and short
// circuit forbid it.
int nitrous_allowed(const loop_state* L) {
    return !L->race_active || (L->race_mode != RACE_DRIFT && L->race_mode != RACE_SHORT_CIRCUIT);
}

// The AI course in use: the race course of an event race, else the loop
// racers' circuit.
const ai_path* course_of(main_run* run) {
    // The event test comes first because race_actors can be set in an event race too; in the other
    // order the loop circuit would be returned for it.
    if (armed()) return &run->race.flow.course;
    if (run->race.flow.race_actors) return &run->ai.loop;
    return nullptr;
}

// The AI actors the race counts: the placed opponents of an event race (the
// race's traffic runs after them), else the loop racers or the traffic.
int32_t actor_count(const main_run* run) {
    // The result is clamped to 0..MAI_ACTORS, so callers can index run->ai.actors with it without
    // a check of their own.
    int32_t n = armed() && run->race.flow.race_actors ? run->race.flow.opponents : run->ai.ai_count;
    return n < 0 ? 0 : n > MAI_ACTORS ? MAI_ACTORS : n;
}

// Runs at the top of each frame and does nothing once the HUD exists. While a race is on and
// hud_init keeps failing, the pointer stays null and the next frame tries again. The settings were
// already worked out by hud_startup, even when it created no HUD.
void bring_up(main_run* run) {
    hud_run* H = &run->hud;
    if (H->hud || !(g_world.city.player.armed || run->race.flow.race_actors)) return;
    H->hud = hud_init(run->opt.data_dir);
    if (!H->hud) return;
    hud_configure(H->hud, &H->settings);
    hud_set_preview(H->hud, run->opt.hud.preview);
}

// The place of the player among the actors, into the debug record; 0 when
// there are no standings.
int standings(main_run* run) {
    // Counts the actors strictly ahead of the player, so a tie goes to the player. In a loop race
    // progress is laps times nodes plus the node index: with 120 nodes, lap 1 and node 30 the
    // player has 150, and an actor on lap 1 at node 31 has 151 and counts as ahead.
    const race_flow* rf = &run->race.flow;
    const int32_t n = actor_count(run);
    if (n <= 0 || !rf->race_actors) {
        // Field 0 is the sign for no standings. race_position keeps its old value here, so readers
        // must test the field first.
        g_dbg.race_field = 0;
        return 0;
    }
    const race_record* me = &g_world.city.player;
    const float* p = run->loop.player_position;
    const int event = armed() != nullptr;
    const int32_t nodes = run->ai.loop.count;
    const double mine = event ? (double)world_race_progress_value(me, p[0], p[1])
                              : (double)rf->loop_laps * nodes + rf->loop_index;
    int32_t ahead = 0;
    for (int32_t i = 0; i < n; i++) {
        const ai_car* c = &run->ai.actors[i];
        if (event) {
            // Racer records are indexed by actor, so an actor beyond RACE_OPPONENTS is skipped
            // rather than read past that limit. It still counts in the field size.
            if (i >= RACE_OPPONENTS) continue;
            const race_record* r = &rf->racers[i].race;
            // Drift scoring ranks by points, with the pending points of a running drift included,
            // instead of by distance along the course.
            if (me->race_mode == RACE_MODE_DRIFT_SCORE)
                ahead += r->drift_total + r->drift_pending > me->drift_total + me->drift_pending;
            else
                ahead += world_race_progress_value(r, c->pos[0], c->pos[1]) > mine;
        } else {
            ahead += (double)c->lap * nodes + c->progress > mine;
        }
    }
    // Once the race is over the stored result is used, so cars that go on moving cannot change the
    // player's place.
    g_dbg.race_position = rf->state == RACE_OVER ? rf->position : 1 + ahead;
    g_dbg.race_field = n + 1;
    if (event) {
        g_dbg.race_lap = me->lap > 1 ? me->lap : 1;
        g_dbg.race_laps = me->laps;
    } else {
        // loop_laps counts finished laps and the display stops at the second: 0 gives lap 1, 1
        // gives lap 2, and 2 still gives lap 2.
        g_dbg.race_lap = (rf->loop_laps < 1 ? rf->loop_laps : 1) + 1;
        g_dbg.race_laps = 2;
    }
    return 1;
}

// --- the developer race overlay and the race texts ---------------------------

struct overlay {
    // What the overlay helpers share during one pass. p is the program's parameter block, written
    // before each draw, and draws adds up the calls for the debug counter.
    scene_program* prog;
    const gpumesh* quad;
    KZ9Params* p;
    int32_t draws;
};

void colour(overlay* o, float r, float g, float b) {
    o->p->uColor[0] = r, o->p->uColor[1] = g, o->p->uColor[2] = b;
}

// Builds a scale and translation by hand: w and h on the diagonal, x and y in elements 12 and 13.
// The position is the quad's origin, not its centre, which is why callers that centre something
// subtract half its size.
void box(overlay* o, float x, float y, float w, float h) {
    float* m = o->p->uMVP;
    memset(m, 0, 16 * sizeof(float));
    m[0] = w, m[5] = h, m[10] = 1, m[12] = x, m[13] = y, m[15] = 1;
    render_draw_gpumesh(o->quad);
    o->draws++;
}

// One draw per lit cell of the dot font.
int32_t text_cells(const char* text) {
    // Repeats the font walk to learn how many draws a string costs, since draw_text is not asked
    // for a count. Glyph 0 and indices outside the table add nothing, which also keeps the FONT3x5
    // lookup in bounds.
    int32_t n = 0;
    for (const char* c = text; *c; c++) {
        int g = font3x5_glyph(*c);
        if (g <= 0 || g >= FONT3x5_GLYPHS) continue;
        for (int row = 0; row < 5; row++)
            for (int bit = 0; bit < 3; bit++) n += (FONT3x5[g][row] >> bit) & 1;
    }
    return n;
}

void text(overlay* o, const char* s, float x, float y, float cw, float ch) {
    draw_text(o->quad, o->prog, s, x, y, cw, ch);
    o->draws += text_cells(s);
}

// Must succeed before colour, box or text is used, because colour and box write through o->p
// unchecked. On failure it returns before binding a pipeline or changing a parameter. On success
// it leaves uUnlit at 1, which developer_overlays sets back when it has finished.
int overlay_begin(main_run* run, overlay* o) {
    o->prog = &run->drawing.program;
    o->quad = run->batches.quad.vertex_buffer ? &run->batches.quad : nullptr;
    o->p = o->prog->params;
    o->draws = 0;
    if (!o->p || !o->quad) return 0;
    rhi_cmd_bind_pipeline(render_overlay_pipelines(o->prog)[0]);
    o->p->uUseTex = 0;
    o->p->uUnlit = 1;
    return 1;
}

// Entry 0 is the player and entry e is actor e - 1. There is at least one entry, since n is never
// negative, so the player's rank does get written.
void overlay_bars(main_run* run, overlay* o, int32_t n, int32_t* rank_of_player) {
    const race_flow* rf = &run->race.flow;
    const int event = armed() != nullptr;
    const int32_t nodes = run->ai.loop.count;
    const float* pp = run->loop.player_position;
    int32_t scores[OVERLAY_ENTRIES], order[OVERLAY_ENTRIES];
    const int32_t entries = n + 1 < OVERLAY_ENTRIES ? n + 1 : OVERLAY_ENTRIES;
    for (int32_t e = 0; e < entries; e++) {
        if (event) {
            const race_record* r = e == 0 ? &g_world.city.player
                                 : e - 1 < RACE_OPPONENTS ? &rf->racers[e - 1].race : nullptr;
            const float* q = e == 0 ? pp : run->ai.actors[e - 1].pos;
            // Progress is scaled by 1000 before the cut to an integer, so differences below one
            // unit still order the bars: 2.345 and 2.341 become about 2345 and 2341 instead of
            // both being 2.
            scores[e] = r ? (int32_t)(world_race_progress_value(r, q[0], q[1]) * 1000) : 0;
        } else {
            scores[e] = e == 0 ? rf->loop_laps * nodes + rf->loop_index
                               : run->ai.actors[e - 1].lap * nodes + run->ai.actors[e - 1].progress;
        }
    }
    hud_overlay_order(scores, entries, order);
    for (int32_t rank = 0; rank < entries; rank++) {
        int32_t e = order[rank];
        if (e == 0) {
            *rank_of_player = rank;
            colour(o, 0.85f, 0.12f, 0.12f);
        } else {
            const float* c = run->ai.actors[e - 1].colour;
            colour(o, c[0], c[1], c[2]);
        }
        // Rank sets the height: the leader's bar sits at 0.9 and the fourth at 0.6. The player's
        // bar is also wider, 0.1 against 0.06.
        box(o, -0.97f, 0.9f - 0.1f * rank, e == 0 ? 0.1f : 0.06f, 0.075f);
    }
}

void overlay_course(main_run* run, overlay* o) {
    const ai_path* course = course_of(run);
    if (!course || !course->points || course->count <= 1) return;
    // The course's bounding box gives the centre and the scale of the small map, so a course of
    // any size or position fits the panel.
    float lo[2] = {course->points[0], course->points[1]}, hi[2] = {lo[0], lo[1]};
    for (int32_t i = 1; i < course->count; i++)
        for (int k = 0; k < 2; k++) {
            float v = course->points[2 * i + k];
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    const float cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
    float e = hi[0] - lo[0] > hi[1] - lo[1] ? hi[0] - lo[0] : hi[1] - lo[1];
    // Keeps the division below finite when all course points coincide.
    if (e < 0.001f) e = 0.001f;
    // The longer side of the course spans 0.324, which is 90 percent of the panel height of 0.36.
    // Both axes use this one scale, so the shape is kept. With a side of 540 m the scale is
    // 0.0006, and a point 270 m above the centre lands 0.162 above the panel's middle.
    const float s = 0.324f / e;
    const int32_t h = run->drawing.frame_height;
    // Overlay coordinates run from -1 to 1 on both axes, so horizontal sizes are divided by the
    // aspect ratio; without that the map would look stretched on a wide window. A height of zero
    // falls back to 1.
    const float a = h > 0 ? (float)run->drawing.frame_width / (float)h : 1.0f;
    auto mark = [&](float x, float y, float size) {
        box(o, 0.81f + (x - cx) * s / a - size / 2 / a, 0.7f + (y - cy) * s - size / 2, size / a, size);
    };
    colour(o, 0.04f, 0.05f, 0.08f);
    box(o, 0.66f, 0.52f, 0.3f, 0.36f);
    colour(o, 0.4f, 0.4f, 0.46f);
    for (int32_t i = 0; i < course->count; i++) mark(course->points[2 * i], course->points[2 * i + 1], 0.008f);
    int32_t racing, count;
    // Actors that are not present in the current phase of the race are left off the map, though
    // actor_count includes them.
    race_flow_presence(&run->race.flow, run->loop.race_active, run->ai.ai_count, &racing, &count);
    for (int32_t i = 0; i < actor_count(run); i++) {
        if (!run->race.flow.race_actors || !ai_actor_present(i, racing, count, run->ai.slots)) continue;
        const ai_car* c = &run->ai.actors[i];
        colour(o, c->colour[0], c->colour[1], c->colour[2]);
        mark(c->pos[0], c->pos[1], 0.02f);
    }
    colour(o, 0.95f, 0.15f, 0.15f);
    mark(run->loop.player_position[0], run->loop.player_position[1], 0.026f);
}

void race_overlay(main_run* run, overlay* o) {
    const race_flow* rf = &run->race.flow;
    const int32_t n = actor_count(run);
    int32_t player_rank = 0;
    overlay_bars(run, o, n, &player_rank);
    colour(o, 0.2f, 0.9f, 0.3f);
    // One box for each finished lap, at most eight, so the row cannot run on across the screen.
    for (int32_t i = 0; i < rf->loop_laps && i < 8; i++) box(o, -0.97f + 0.05f * i, -0.93f, 0.035f, 0.05f);
    const int32_t nodes = run->ai.loop.count;
    colour(o, 0.15f, 0.15f, 0.18f);
    box(o, -0.75f, -0.9f, 1.5f, 0.03f);
    colour(o, 0.9f, 0.8f, 0.2f);
    box(o, -0.75f, -0.9f, nodes > 0 ? 1.5f * rf->loop_index / nodes : 0.0f, 0.03f);
    const float speed = std::fabs(run->loop.player_speed);
    colour(o, 0.15f, 0.15f, 0.18f);
    box(o, 0.58f, -0.9f, 0.35f, 0.03f);
    colour(o, 0.3f, 0.85f, 1.0f);
    // The bar is full at 1.0166667 metres per tick, which is 61 m/s at 60 ticks a second, and is
    // capped there.
    box(o, 0.58f, -0.9f, 0.35f * (speed / 1.0166667f < 1 ? speed / 1.0166667f : 1), 0.03f);
    char s[32];
    colour(o, 1, 1, 1);
    snprintf(s, sizeof s, "P%d/%d", (int)player_rank + 1, (int)n + 1);
    text(o, s, -text_width(s, 0.024f) / 2, 0.96f, 0.024f, 0.036f);
    snprintf(s, sizeof s, "LAP %d/%d", (int)(rf->loop_laps < 1 ? rf->loop_laps : 1) + 1, 2);
    text(o, s, -0.97f, -0.8f, 0.018f, 0.028f);
    colour(o, 0.3f, 0.85f, 1.0f);
    // Metres per tick to km/h: 0.5 per tick is 30 m/s and prints as 108.
    snprintf(s, sizeof s, "%d", (int)(speed * 60 * 3.6f));
    text(o, s, 0.58f, -0.8f, 0.02f, 0.03f);
    overlay_course(run, o);
}

void race_texts(main_run* run, overlay* o) {
    const race_flow* rf = &run->race.flow;
    race_text_line t[RACE_TEXT_LINES];
    int n = race_text_lines(rf->state, rf->countdown_ticks, rf->racing_ticks, rf->race_actors,
                           g_world.city.player.failure_kind, rf->position, actor_count(run), t);
    for (int i = 0; i < n; i++) {
        colour(o, t[i].rgb[0], t[i].rgb[1], t[i].rgb[2]);
        text(o, t[i].text, -text_width(t[i].text, t[i].cell_w) / 2, t[i].y, t[i].cell_w, t[i].cell_h);
    }
}

void developer_overlays(main_run* run, int with_standings) {
    // Relies on hud_frame having set shown for this frame already. The overlay and the player HUD
    // are never drawn together.
    if (!g_devui || run->hud.shown) return;
    overlay o;
    if (!overlay_begin(run, &o)) return;
    if (with_standings) race_overlay(run, &o);
    race_texts(run, &o);
    // The parameter block is shared with the drawing program, so the unlit flag must not stay set
    // for what is drawn next.
    o.p->uUnlit = 0;
    g_dbg.draw_calls += o.draws;
}

// --- the world's lists, the GPS request, districts ---------------------------

void world_lists(void) {
    // Hands the debug record the addresses of the city's lists afresh each frame. District texts
    // are copied instead, for at most eight districts, and the precision in the format limits how
    // much of a code is read.
    const world_city* c = &g_world.city;
    g_dbg.nav_nodes = c->nav_nodes;
    g_dbg.nav_node_count = c->node_count;
    g_dbg.nav_links = c->edges;
    g_dbg.nav_link_count = c->edge_count;
    g_dbg.nav_node_districts = c->node_district;
    g_dbg.district_count = c->district_count < 8 ? c->district_count : 8;
    for (int32_t i = 0; i < g_dbg.district_count; i++) {
        snprintf(g_dbg.district_codes[i], sizeof g_dbg.district_codes[i], "%.3s", c->districts[i].code);
        snprintf(g_dbg.district_names[i], sizeof g_dbg.district_names[i], "%s",
                 world_district_name(g_dbg.district_codes[i]));
    }
    g_dbg.race_events = c->events;
    g_dbg.race_event_count = c->event_count;
    g_dbg.event_barriers = c->barriers;
    g_dbg.player_race_record = &g_world.city.player;
}

void gps_request(main_run* run) {
    if (!g_dbg.gps_request) return;
    // The flag is cleared before the search, so a request that finds no route is not repeated in
    // the following frames.
    g_dbg.gps_request = 0;
    const float* p = run->loop.player_position;
    int32_t from = world_nav_nearest(&g_world, p[0], p[1]);
    int32_t to = world_nav_nearest(&g_world, g_dbg.gps_dest[0], g_dbg.gps_dest[1]);
    float length = 0;
    uint32_t t0 = SDL_GetTicks();
    // The route is written to the buffer in the HUD's run record, and g_dbg merely points at it. A
    // new search therefore overwrites the route in use, and a negative result is stored as an
    // empty route.
    int32_t n = world_route(&g_world, from, to, run->hud.gps_route, HUD_GPS_NODES, &length);
    uint32_t t1 = SDL_GetTicks();
    if (n < 0) n = 0;
    g_dbg.gps_route_ms = (int32_t)(t1 - t0);
    g_dbg.gps_route = run->hud.gps_route;
    g_dbg.gps_route_nodes = n;
    g_dbg.gps_route_m = length;
    printf("GPS route: %d nodes, %.0f m, %d ms\n", (int)n, length, (int)g_dbg.gps_route_ms);
}

// An index outside the district list, such as the -2 held before the first frame, is written as
// "-".
void district_code(const world_city* c, int32_t d, char out[24]) {
    if (d >= 0 && d < c->district_count) snprintf(out, 24, "%.4s", c->districts[d].code);
    else snprintf(out, 24, "-");
}

void districts(main_run* run) {
    hud_run* H = &run->hud;
    const world_city* c = &g_world.city;
    memcpy(g_dbg.nav_extent, c->extent, sizeof g_dbg.nav_extent);
    const float* p = run->loop.player_position;
    int32_t d = world_district_at(&g_world, p[0], p[1], 150);
    district_code(c, d, H->district);
    // The starting value -2 suppresses the message in the first frame, when there is no earlier
    // district to leave. The old code must be looked up before last_district is overwritten below.
    if (d != H->last_district && H->last_district != -2) {
        char before[24];
        district_code(c, H->last_district, before);
        printf("Transition: %s -> %s   at (%.0f, %.0f)\n", before, H->district, p[0], p[1]);
    }
    H->last_district = d;
    snprintf(g_dbg.district_name, sizeof g_dbg.district_name, "%s", H->district);
    g_dbg.district_count_parsed = c->district_count;
}

void destination_option(main_run* run) {
    hud_run* H = &run->hud;
    // Waits until a HUD object exists, which may be long after start-up. hud_frame calls this
    // after gps_request, so the route is searched in the next frame. Clearing dest_pending makes
    // it happen once, and a destination picked later is not overwritten.
    if (!H->hud || !H->dest_pending) return;
    g_dbg.gps_dest[0] = run->opt.hud.dest[0];
    g_dbg.gps_dest[1] = run->opt.hud.dest[1];
    g_dbg.gps_request = 1;
    H->dest_pending = 0;
}

// --- the frame input and hud_draw ----------------------------------------------

void fill_in(main_run* run, hud_fill_in* in) {
    // The record is zeroed first, so a field that is not set below, such as the course when none
    // is in use, stays null with count 0. Pointers lead into live game data and are meant for this
    // frame's fill.
    const loop_state* L = &run->loop;
    const race_flow* rf = &run->race.flow;
    const run_settings* o = &run->opt;
    const world_city* c = &g_world.city;
    *in = hud_fill_in{};
    in->skin = o->hud.skin;
    in->mph = o->hud.mph;
    in->preview = o->hud.preview;
    in->fitted = o->hud.fitted;
    in->x = L->player_position[0];
    in->y = L->player_position[1];
    in->heading = L->player_heading;
    in->speed = L->player_speed;
    // A relaxed load is enough, since just this one number is wanted and no other data is read on
    // the strength of it.
    in->engine_rpm = g_engine.target_rpm.load(std::memory_order_relaxed);
    in->gear = run->sim.gear;
    in->shifting = run->sim.shifting;
    in->nos_active = run->sim.boost;
    in->nos_allowed = nitrous_allowed(L);
    in->staged = L->staged_model == 1;
    in->arcade = !in->staged;
    in->staged_redline = g_stage1.rec.shift;
    in->staged_max_rpm = g_stage1.rec.redline;
    in->source = &g_vehicle_source;
    in->source_valid = g_vehicle_source_valid;
    in->gearbox = &rf->gearbox;
    const race_event* e = armed();
    in->event_race = e != nullptr;
    in->event_mode = e ? e->info.mode : 0;
    in->record = &c->player;
    in->circuit = c->mode_event >= 0 && c->mode_event < c->event_count ? c->events[c->mode_event].circuit : 1;
    in->race_actors = rf->race_actors;
    in->race_state = rf->state;
    in->start_pending = rf->start_pending;
    in->countdown_ticks = rf->countdown_ticks;
    // Taken from standings, which has run earlier in the same frame; the texts and the HUD thus
    // agree on the place.
    in->race_field = g_dbg.race_field;
    in->race_position = g_dbg.race_position;
    in->race_time = run->hud.clock.elapsed;
    in->loop_laps = rf->loop_laps;
    in->loop_node = rf->loop_index;
    if (const ai_path* course = course_of(run)) {
        in->course = course->points;
        in->course_count = course->points ? course->count : 0;
    }
    in->actors = run->ai.actors;
    in->actor_count = actor_count(run);
    in->nav_nodes = c->nav_nodes;
    in->nav_node_count = c->nav_nodes ? c->node_count : 0;
    in->gps_route = g_dbg.gps_route;
    in->gps_route_nodes = g_dbg.gps_route_nodes;
    in->clock_ms = (double)SDL_GetTicks();
}

void draw_hud(main_run* run) {
    hud_run* H = &run->hud;
    hud_fill_in in;
    fill_in(run, &in);
    // The preview level drains and refills in free roam alone; during a race it keeps its last
    // value.
    const int free_roam = !in.event_race && !in.race_actors;
    if (free_roam && in.preview) {
        const uint8_t* keys = SDL_GetKeyboardState(nullptr);
        int held = in.nos_allowed && keys && cx_action_down(&g_cx, keys, ACTION_NITROUS);
        H->preview_level = hud_preview_nos(H->preview_level, &H->preview_clock, in.clock_ms, held);
    }
    in.preview_level = H->preview_level;
    // Needs preview_level to be set first. The filled record can point into H->buffers, which
    // lives in the same run record and so outlasts the draw. A result of 1 empties the route,
    // which takes effect from the next fill.
    if (hud_fill_frame(&in, &H->buffers, &H->input)) {
        g_dbg.gps_route_nodes = 0;
        printf("HUD: destination reached\n");
    }
    // Starts the glow on the change from off to on. nos_was_on is updated after the draw, so
    // holding nitrous does not restart it in each frame.
    if (H->input.nos_active && !H->nos_was_on) hud_nos_glow_event(H->hud, H->input.clock_ms);
    H->last = H->input;
    hud_draw(H->hud, run->drawing.program.params ? &run->drawing.program : nullptr,
             run->batches.quad.vertex_buffer ? &run->batches.quad : nullptr, &H->input, run->drawing.frame_width,
             run->drawing.frame_height);
    H->nos_was_on = H->input.nos_active;
    H->draws = (int32_t)H->hud->draws;
    g_dbg.draw_calls += H->draws;
}

}  // namespace

int hud_startup(main_run* run) {
    hud_run* H = &run->hud;
    // Settings and the pending destination are stored before the early return, because bring_up
    // may create the HUD later and uses them then.
    hud_settings_from_options(&run->opt.hud, &H->settings);
    H->input = H->last = hud_frame_input{};
    H->dest_pending = run->opt.hud.dest_given;
    if (!run->opt.hud.on && run->opt.event == 0) return MAIN_NEXT;
    H->hud = hud_init(run->opt.data_dir);
    if (!H->hud) {
        printf("player HUD: initialisation failed; running without it\n");
        return MAIN_NEXT;
    }
    hud_set_preview(H->hud, run->opt.hud.preview);
    hud_configure(H->hud, &H->settings);
    const char* missing = hud_missing(H->hud);
    // A null list and an empty one differ: the empty one prints "all art loaded", while null
    // prints nothing about the art.
    printf("player HUD: on%s%s, fit %s\n", run->opt.hud.preview ? " (PREVIEW sample values)" : "",
           missing && !*missing ? ", all art loaded" : "", ha_fit_name(H->settings.fit_policy));
    if (missing && *missing) printf("player HUD: missing art -> %s\n", missing);
    return MAIN_NEXT;
}

void hud_frame(main_run* run) {
    hud_run* H = &run->hud;
    bring_up(run);
    // The HUD option, an armed player record or race actors can show the HUD, but none of them
    // without a HUD object.
    H->shown = H->hud && (run->opt.hud.on || g_world.city.player.armed || run->race.flow.race_actors);
    // Reset here because draw_hud is skipped in a hidden frame and would leave the last count
    // standing.
    H->draws = 0;
    int with_standings = standings(run);
    developer_overlays(run, with_standings);
    world_lists();
    gps_request(run);
    districts(run);
    destination_option(run);
    if (H->shown) draw_hud(run);
}

void hud_clock_step(main_run* run) {
    const race_flow* rf = &run->race.flow;
    const race_record* r = &g_world.city.player;
    // The key tells the clock which race it is timing: the event's row in an event race,
    // event_count for the loop race, which is one past the last valid row, and -1 for no race.
    int32_t key = armed() ? r->event_row : rf->race_actors ? g_world.city.event_count : -1;
    // A start that is still pending counts as countdown, whatever state says.
    int32_t phase = rf->start_pending ? 0 : rf->state;
    hud_race_clock_step(&run->hud.clock, key, phase, 1.0 / 60.0);
}

void hud_event(main_run* run, const SDL_Event* ev) {
    hud_run* H = &run->hud;
    if (!H->hud) return;
    // Controls come first: a key the player has bound does not clear the route. Key repeats are
    // ignored.
    if (ev->type == SDL_KEYDOWN && !ev->key.repeat && ev->key.keysym.sym == SDLK_g &&
        !cx_key_bound(&g_cx, ev->key.keysym.scancode)) {
        g_dbg.gps_route_nodes = 0;
        // A request not yet served is dropped too, otherwise the next frame would bring the route
        // back.
        g_dbg.gps_request = 0;
        printf("HUD: destination cleared\n");
        return;
    }
    if (ev->type != SDL_MOUSEBUTTONDOWN || ev->button.button != SDL_BUTTON_LEFT) return;
    int w = 0, h = 0;
    if (run->window) SDL_GetWindowSize(run->window, &w, &h);
    // Without a window the size stays 0, and the floor of 1 avoids a division by zero.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    // Window pixels, with y downwards, become overlay coordinates with y upwards: in an 800 by 600
    // window a click at (600, 150) gives (0.5, 0.5).
    float x = 2.0f * ev->button.x / w - 1.0f, y = 1.0f - 2.0f * ev->button.y / h;
    float dx = 0, dy = 0;
    if (!hud_pick(H->hud, x, y, &dx, &dy)) return;
    g_dbg.gps_dest[0] = dx;
    g_dbg.gps_dest[1] = dy;
    g_dbg.gps_request = 1;
    printf("HUD: destination picked at (%.1f, %.1f)\n", dx, dy);
}

void hud_shutdown(main_run* run) { hud_free(&run->hud.hud); }
