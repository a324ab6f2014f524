/*
 * Draws the inspector's navigation tab: collision wall options, a heatmap panel, a clickable city
 * map and the race manager. dbg_state is both source and sink: the sections read world data from
 * it, edit settings in place and raise request flags for heat clearing, GPS, mode changes and race
 * start or stop, none of which is carried out here. For the map, nav_map_view fixes one square
 * world window per frame, and every map layer as well as the right-click conversion goes through
 * that same view. The race manager works from the selected event row, which also decides the
 * opponent setups on offer.
 */
#include "devui/dbgui_nav.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/kz_raceai.h"
#include "devui/dbgui_internal.h"
#include "devui/dbgui_shim.h"
#include "world/world.h"

namespace {

const ImU32 k_district_colours[8] = {
    IM_COL32(90, 190, 255, 200), IM_COL32(255, 150, 60, 200), IM_COL32(120, 255, 120, 200),
    IM_COL32(255, 90, 200, 200), IM_COL32(255, 230, 80, 200), IM_COL32(160, 140, 255, 200),
    IM_COL32(60, 255, 230, 200), IM_COL32(255, 120, 120, 200),
};

// Indexed by race mode, so the order must agree with the RACE_MODE_ values: 1 is Circuit, 3 Drag,
// 4 Drift and 6 KZC.
const char* const k_race_names[] = {"Unknown", "Circuit", "Sprint", "Drag", "Drift", "Short Circuit", "KZC"};
// The position in this list is the heat_layer value that the heat section and the map drawing
// test, so entries cannot be reordered on their own.
const char* const k_heat_layers[] = {"Off", "Current occupancy", "Stationary vehicles", "World corrections",
                                     "Vehicle corrections"};
const char* const k_difficulty[] = {"Easy", "Medium", "Hard"};

enum { RACE_MODE_CIRCUIT = 1, RACE_MODE_DRAG = 3, RACE_MODE_DRIFT = 4, RACE_MODE_KZC = 6, HEAT_CAPACITY = 256 };

int32_t g_race_filter = 0;
// Scratch polyline shared by the road, event and GPS drawing. Each clears it before filling it,
// and AddPolyline turns the points into vertices during the call, so reuse within a frame is fine
// and the capacity carries over between frames.
std::vector<ImVec2> g_points;

// The remainder of a negative number is negative in C++, so 8 is added before the second
// remainder: district -3 gives -3, then 5, and the index stays within 0 to 7.
ImU32 district_colour(int32_t district) { return k_district_colours[((district % 8) + 8) % 8]; }

// Without a district table each node counts as district 0. The node index is not checked here;
// callers must have passed it through valid_node.
int32_t node_district(const dbg_state* dbg, int32_t node) {
    return dbg->nav_node_districts ? dbg->nav_node_districts[node] : 0;
}

int valid_node(const dbg_state* dbg, int32_t node) { return node >= 0 && node < dbg->nav_node_count; }

// Null when no events are loaded or the row lies outside the list, so callers have to test the
// result before using it.
const race_event* selected_event(const dbg_state* dbg) {
    if (!dbg->race_events || dbg->event_row < 0 || dbg->event_row >= dbg->race_event_count) return nullptr;
    return &dbg->race_events[dbg->event_row];
}

// Distance from p to the segment, not to the endless line: t is the projection along a to b,
// clamped to the ends. With a (0,0), b (10,0) and p (13,4), t is 1.3, becomes 1, and the distance
// to b is 5. A segment of zero length uses t = 0, the distance to a.
float seg_distance(ImVec2 p, ImVec2 a, ImVec2 b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len2 = dx * dx + dy * dy;
    float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    float ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

void dbgui_nav_reset(void) {
    g_race_filter = 0;
    // Swapping with an empty temporary releases the memory; clear() alone would keep the capacity.
    std::vector<ImVec2>().swap(g_points);
}

uint32_t heat_colour(float value) {
    float v = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    // NaN fails both comparisons above and would pass through the clamp, so it is mapped to the
    // cold end here. The hue then runs from 0.66 (blue) at 0 down to 0 (red) at 1.
    if (std::isnan(value)) v = 0.0f;
    float r, g, b;
    ImGui::ColorConvertHSVtoRGB((1.0f - v) * 0.66f, 0.9f, 1.0f, r, g, b);
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, 0.95f));
}

const char* nav_race_name(int32_t mode) {
    return mode >= 0 && mode < (int32_t)IM_ARRAYSIZE(k_race_names) ? k_race_names[mode] : "Unknown";
}

float nav_map_size(float avail_w, float avail_h, int heat_layer_on) {
    float s = avail_w < avail_h ? avail_w : avail_h;
    float top = heat_layer_on ? 450.0f : 300.0f;
    // Written as a negated comparison so that NaN also ends up at 80. The result lies between 80
    // and the cap: 1000 by 400 available gives 300 without a heat layer and 400 with one. A size
    // above zero also keeps the division in nav_to_world valid.
    if (!(s >= 80.0f)) s = 80.0f;
    return s > top ? top : s;
}

nav_view nav_map_view(const dbg_state* dbg, float left, float top, float size) {
    nav_view v;
    v.left = left;
    v.top = top;
    v.size = size;
    v.origin_x = dbg->nav_extent[0];
    v.origin_y = dbg->nav_extent[2];
    float ex = dbg->nav_extent[1] - dbg->nav_extent[0], ey = dbg->nav_extent[3] - dbg->nav_extent[2];
    // The longer side sets the span for both axes, which keeps the scale equal on a square map. An
    // extent of 4000 by 3000 gets a span of 4000, so at 300 pixels the top 75 stay empty. The
    // minimum of 1 prevents division by zero for an empty extent.
    v.span = ex > ey ? ex : ey;
    if (!(v.span >= 1.0f)) v.span = 1.0f;
    // Following the player replaces the whole-city window, but only while a heat layer is shown.
    // The car sits in the centre: with a width of 500 and the car at x 1000, the origin is 750.
    if (dbg->heat_layer != 0 && dbg->heat_follow_player) {
        v.span = dbg->heat_map_width > 100.0f ? dbg->heat_map_width : 100.0f;
        v.origin_x = dbg->car_pos[0] - v.span * 0.5f;
        v.origin_y = dbg->car_pos[1] - v.span * 0.5f;
    }
    return v;
}

void nav_to_screen(const nav_view* v, float x, float y, float out[2]) {
    out[0] = v->left + (x - v->origin_x) / v->span * v->size;
    // World y grows upwards and screen y downwards, so y is measured from the bottom edge of the
    // map. nav_to_world is the exact inverse; a change to one must be made in both.
    out[1] = v->top + v->size - (y - v->origin_y) / v->span * v->size;
}

void nav_to_world(const nav_view* v, float sx, float sy, float out[2]) {
    out[0] = v->origin_x + (sx - v->left) / v->size * v->span;
    out[1] = v->origin_y + (v->top + v->size - sy) / v->size * v->span;
}

// Joins links into longer roads so that each can be drawn as one polyline. Only links that follow
// each other in the table are joined, and a road is stored as its first link and a link count.
// Links (3,4), (4,5), (5,6), (9,10) in one district become two roads: first 0 with count 3, and
// first 3 with count 1. Returns the number written and stops early when max roads are full.
int nav_join_roads(const dbg_state* dbg, nav_road* out, int max) {
    if (!dbg->nav_links || !dbg->nav_nodes) return 0;
    int n = 0;
    nav_road* cur = nullptr;
    int32_t last_node = -1, points = 0;
    for (int32_t e = 0; e < dbg->nav_link_count; e++) {
        int32_t a = dbg->nav_links[2 * e], b = dbg->nav_links[2 * e + 1];
        if (!valid_node(dbg, a) || !valid_node(dbg, b)) {
            // A link with a bad node index ends the current road, so no road ever spans one and
            // the drawing code can use its nodes unchecked.
            cur = nullptr;
            continue;
        }
        int32_t d = node_district(dbg, a);
        // The district is that of the link's start node. At a border the next road starts on the
        // node where the last one ended, so the drawn line has no gap. The point limit splits long
        // roads in the same way.
        if (cur && a == last_node && d == cur->district && points < NAV_ROAD_POINTS) {
            cur->count++;
            points++;
        } else {
            if (n >= max) return n;
            cur = &out[n++];
            *cur = {e, 1, d};
            // A first link brings two points, each further one adds a single point.
            points = 2;
        }
        last_node = b;
    }
    return n;
}

int nav_setup_matches(const race_ai_config* setup, const race_event* event) {
    if (!setup || !event) return 0;
    // A setup fits an event only if its field size is right, 5 opponents for KZC and 3 for other
    // modes, and it lists the event's id.
    int racers = event->info.mode == RACE_MODE_KZC ? 5 : 3;
    if (setup->opponent_count != racers) return 0;
    for (uint16_t id : setup->event_ids)
        if (id == event->id) return 1;
    return 0;
}

// Guards the loops over configs: a missing source or a count outside 1 to RACE_AI_MAX_CONFIGS is
// treated as having no setups at all.
static int setups_searchable(const race_ai_source* src) {
    return src && src->config_count >= 1 && src->config_count <= RACE_AI_MAX_CONFIGS;
}

static const char* setup_name(const race_ai_config* c) {
    // One static buffer, overwritten by the next call, so the returned name has to be used before
    // then. The precision bounds the read if the stored name has no terminator.
    static char name[RACE_AI_NAME_LEN];
    snprintf(name, sizeof name, "%.*s", RACE_AI_NAME_LEN - 1, c->name);
    return name;
}

const char* nav_setup_preview(const dbg_state* dbg) {
    const race_ai_source* src = dbg->race_ai_settings;
    const race_event* ev = selected_event(dbg);
    if (setups_searchable(src) && ev) {
        // Entry -1 means automatic and shows the first matching setup in source order. A chosen
        // entry that does not match the selected event is not replaced by an automatic pick; the
        // fallback text appears instead.
        if (dbg->race_ai_entry == -1) {
            for (int32_t i = 0; i < src->config_count; i++)
                if (nav_setup_matches(&src->configs[i], ev)) return setup_name(&src->configs[i]);
        } else if (dbg->race_ai_entry >= 0 && dbg->race_ai_entry < src->config_count &&
                   nav_setup_matches(&src->configs[dbg->race_ai_entry], ev)) {
            return setup_name(&src->configs[dbg->race_ai_entry]);
        }
    }
    return "No matching source setup";
}

// ---------------------------------------------------------------------------
// The tab's sections

static void walls_section(dbg_state* dbg) {
    dbgui_separator_text("Collision walls (3D)");
    dbgui_check("Show collision walls", &dbg->collision_walls);
    if (!dbg->collision_walls) return;
    dbgui_slider("Wall radius", &dbg->wall_radius, 25.0f, 200.0f, "%.0f m");
    dbgui_check("Show through scenery", &dbg->wall_draw_mode);
    dbgui_check("Walls near player height (+/-4 m)", &dbg->wall_height_filter);
    ImGui::TextWrapped("Cyan: object walls (%d faces). Orange: road/terrain walls (%d). Pink: generated "
                       "barrier/planter boundaries (%d).",
                       dbg->wall_faces[0], dbg->wall_faces[1], dbg->wall_faces[2]);
    ImGui::TextWrapped("Candidate faces at their current heights. Body height, buried faces and contact span determine "
                       "actual collisions. This view does not change physics.");
    if (dbg->wall_overflow) dbgui_text_coloured(1.0f, 0.6f, 0.1f, "Face limit reached; reduce the radius.");
}

static void heat_section(dbg_state* dbg) {
    dbgui_separator_text("Traffic / collision heatmap");
    dbgui_check("Record diagnostics", &dbg->heat_tracking);
    ImGui::SameLine();
    // Raises a request only; the collected data is not touched here.
    if (dbgui_button("Clear heatmap")) dbg->heat_clear_request = 1;
    dbgui_combo_list("Layer", &dbg->heat_layer, k_heat_layers, 5);
    // The recording switch and the clear button come before this return, so they stay usable with
    // the layer off.
    if (dbg->heat_layer == 0) return;
    dbgui_check("Follow player", &dbg->heat_follow_player);
    ImGui::SameLine();
    dbgui_check("Near player height (+/-4 m)", &dbg->heat_near_height);
    if (dbg->heat_follow_player) dbgui_slider("Map width", &dbg->heat_map_width, 100.0f, 1500.0f, "%.0f m");
    dbgui_check("Include racers in traffic layers", &dbg->heat_include_racers);
    ImGui::Text("%s | %.1f s collected | 4 Hz traffic snapshots", dbg->heat_tracking ? "Recording" : "Paused",
                dbg->heat.clock);
    switch (dbg->heat_layer) {
        case 1: ImGui::TextWrapped("Blue: 1 vehicle; red: 4+ per directed segment. Hover for speed and count."); break;
        case 2:
            ImGui::TextWrapped("Red: all vehicles stationary for 3+ seconds. Queues can be legitimate; this is not proof "
                               "of stuck AI.");
            break;
        case 3:
        case 4:
            ImGui::TextWrapped("Blue to red: correction distance, relative to the hottest bin. 10 s decay; expires after "
                               "60 s. Points mark vehicle positions in 8 m bins, not exact surface contacts.");
            break;
        default: break;
    }
    if (dbg->heat.evictions)
        ImGui::Text("Oldest correction bins replaced: %u (capacity %d)", (unsigned)dbg->heat.evictions, HEAT_CAPACITY);
}

static ImVec2 screen(const nav_view* v, float x, float y) {
    float p[2];
    nav_to_screen(v, x, y, p);
    return ImVec2(p[0], p[1]);
}

static void draw_roads(const dbg_state* dbg, const nav_view* v, ImDrawList* dl) {
    static std::vector<nav_road> roads;
    // Every road holds at least one link, so room for one road per link can never run out and no
    // road is dropped.
    roads.resize(dbg->nav_link_count > 0 ? (size_t)dbg->nav_link_count : 0);
    int n = nav_join_roads(dbg, roads.data(), (int)roads.size());
    for (int r = 0; r < n; r++) {
        const nav_road* road = &roads[r];
        g_points.clear();
        int32_t a = dbg->nav_links[2 * road->first];
        g_points.push_back(screen(v, dbg->nav_nodes[2 * a], dbg->nav_nodes[2 * a + 1]));
        for (int32_t e = road->first; e < road->first + road->count; e++) {
            int32_t b = dbg->nav_links[2 * e + 1];
            g_points.push_back(screen(v, dbg->nav_nodes[2 * b], dbg->nav_nodes[2 * b + 1]));
        }
        // With a heat layer on, all roads turn a dull grey so that district colours cannot be
        // mistaken for heat values. Otherwise a negative district is grey and the rest take their
        // palette colour.
        ImU32 col = dbg->heat_layer != 0 ? IM_COL32(65, 70, 80, 160)
                    : road->district < 0 ? IM_COL32(130, 130, 130, 160)
                                         : district_colour(road->district);
        dl->AddPolyline(g_points.data(), (int)g_points.size(), col, false, 1.0f);
    }
}

static void draw_event(const dbg_state* dbg, const nav_view* v, ImDrawList* dl) {
    const race_event* ev = selected_event(dbg);
    if (dbg->event_mode != 1 || !ev) return;
    g_points.clear();
    // Clamped to 33 points before indexing the outline, whatever count the event carries.
    int32_t n = ev->outline_count < 0 ? 0 : ev->outline_count > 33 ? 33 : ev->outline_count;
    for (int32_t i = 0; i < n; i++) g_points.push_back(screen(v, ev->outline[i][0], ev->outline[i][1]));
    if (n >= 2) dl->AddPolyline(g_points.data(), n, IM_COL32(255, 255, 255, 230), false, 2.5f);
    for (int32_t i = 0; dbg->event_barriers && i < dbg->event_barrier_count; i++) {
        const nav_barrier* b = &dbg->event_barriers[i];
        ImVec2 c = screen(v, b->x, b->y);
        // Across the barrier's direction, north up on screen.
        float ax = -b->dir_y, ay = -b->dir_x;
        float len = std::sqrt(ax * ax + ay * ay);
        // A barrier without a direction has no line to draw, and dividing by its zero length would
        // give NaN. The others get a line of 12 pixels, whatever the map scale.
        if (!(len > 0.0f)) continue;
        ax = ax / len * 6.0f;
        ay = ay / len * 6.0f;
        dl->AddLine(ImVec2(c.x - ax, c.y - ay), ImVec2(c.x + ax, c.y + ay), IM_COL32(255, 50, 50, 255), 3.0f);
    }
}

static void draw_gates(const dbg_state* dbg, const nav_view* v, ImDrawList* dl) {
    const race_record* r = dbg->player_race_record;
    if (!r) return;
    int32_t n = r->gate_count < 0 ? 0 : r->gate_count > RACE_MAX_GATES ? RACE_MAX_GATES : r->gate_count;
    for (int32_t i = 0; i < n; i++) {
        const race_gate* g = &r->gates[i];
        ImVec2 a = screen(v, g->x + g->dir_x * g->half_width, g->y + g->dir_y * g->half_width);
        ImVec2 b = screen(v, g->x - g->dir_x * g->half_width, g->y - g->dir_y * g->half_width);
        if (i == r->next_gate) {
            dl->AddLine(a, b, IM_COL32(255, 225, 60, 255), 3.0f);
            dl->AddCircle(screen(v, g->x, g->y), 6.0f, IM_COL32(255, 225, 60, 255));
            continue;
        }
        // Once the next gate is 0, the rest of the lap is behind the car and the other gates are
        // grey. With next gate 3, gate 0 is white, 1 and 2 are grey as passed, 3 was drawn yellow
        // above, and 4 onwards are dim.
        ImU32 col = r->next_gate == 0 ? IM_COL32(130, 130, 130, 190)
                    : i == 0          ? IM_COL32(255, 255, 255, 200)
                    : i < r->next_gate ? IM_COL32(130, 130, 130, 190)
                                       : IM_COL32(90, 90, 110, 150);
        dl->AddLine(a, b, col, 1.5f);
    }
    int32_t slots = r->slot_count < 0 ? 0 : r->slot_count > RACE_MAX_SLOTS ? RACE_MAX_SLOTS : r->slot_count;
    for (int32_t i = 0; i < slots; i++)
        dl->AddCircleFilled(screen(v, r->grid[i].x, r->grid[i].y), 2.0f, IM_COL32(120, 200, 255, 220));
}

static void draw_gps(const dbg_state* dbg, const nav_view* v, ImDrawList* dl) {
    if (!dbg->gps_route || dbg->gps_route_nodes < 2) return;
    g_points.clear();
    // The limit counts points kept, not nodes read, so skipped invalid nodes use up none of it.
    // The dot drawn below marks the last point kept.
    for (int32_t i = 0; i < dbg->gps_route_nodes && (int)g_points.size() < NAV_GPS_POINTS; i++) {
        int32_t node = dbg->gps_route[i];
        if (!valid_node(dbg, node)) continue;
        g_points.push_back(screen(v, dbg->nav_nodes[2 * node], dbg->nav_nodes[2 * node + 1]));
    }
    if (g_points.size() < 2) return;
    dl->AddPolyline(g_points.data(), (int)g_points.size(), IM_COL32(80, 255, 170, 255), false, 3.0f);
    dl->AddCircleFilled(g_points.back(), 5.0f, IM_COL32(80, 255, 170, 255));
}

static int near_height(const dbg_state* dbg, float z) {
    return !dbg->heat_near_height || std::fabs(z - dbg->car_pos[2]) <= 4.0f;
}

static void draw_heat_cells(const dbg_state* dbg, const nav_view* v, ImDrawList* dl, int hovered) {
    // Layer 3 shows cells of kind 0, layer 4 those of kind 1.
    int kind = dbg->heat_layer == 3 ? 0 : 1;
    // The hottest visible cell sets the scale, so colours are relative and shift as the filters
    // change. The small starting value keeps the division below valid when no cell has heat.
    float top = 0.0001f;
    for (const heat_cell& c : dbg->heat.cells)
        if (c.used && c.kind == kind && near_height(dbg, c.first[2]) && c.heat > top) top = c.heat;
    ImVec2 mouse = ImGui::GetIO().MousePos;
    const heat_cell* best = nullptr;
    float best_d = 8.0f;
    for (const heat_cell& c : dbg->heat.cells) {
        if (!c.used || c.kind != kind || !near_height(dbg, c.first[2])) continue;
        float ratio = c.heat / top;
        // The square root lifts weak cells: a quarter of the peak heat gives 0.5, hence a radius
        // of 6.5 pixels and a mid-scale colour.
        float s = ratio > 0.0f ? std::sqrt(ratio) : 0.0f;
        ImVec2 p = screen(v, c.first[0], c.first[1]);
        dl->AddCircleFilled(p, 4.0f + 5.0f * s, heat_colour(s));
        float d = std::hypot(p.x - mouse.x, p.y - mouse.y);
        // The nearest cell within 8 pixels of the mouse supplies the tooltip; on a tie the later
        // one wins.
        if (d <= best_d) {
            best_d = d;
            best = &c;
        }
    }
    if (hovered && best)
        ImGui::SetTooltip("Vehicle position %.1f, %.1f, %.1f\n%u solver corrections (not crashes)\nDecayed distance %.3f "
                          "m; peak single correction %.3f m\nLast seen %.1f s ago",
                          best->first[0], best->first[1], best->first[2], (unsigned)best->count, best->heat,
                          best->largest, dbg->heat.clock - best->last_time);
}

static void draw_heat_segments(const dbg_state* dbg, const nav_view* v, ImDrawList* dl, int hovered) {
    ImVec2 mouse = ImGui::GetIO().MousePos;
    const stuck_cell* best = nullptr;
    float best_d = 8.0f;
    int32_t n = dbg->heat.stuck_count < 0 ? 0 : dbg->heat.stuck_count > HEAT_STUCK_CELLS ? HEAT_STUCK_CELLS
                                                                                         : dbg->heat.stuck_count;
    for (int32_t i = 0; i < n; i++) {
        const stuck_cell* s = &dbg->heat.stuck[i];
        if (s->context && !dbg->heat_include_racers) continue;
        if (!near_height(dbg, s->z)) continue;
        ImVec2 a = screen(v, s->a[0], s->a[1]), b = screen(v, s->b[0], s->b[1]);
        float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        // Layer 1 colours by vehicle count: 1 gives 0 (blue), 2 gives 0.33, and 4 or more reach 1
        // (red) through the clamp in heat_colour. Layer 2 uses the stationary share, so 2 of 4
        // gives 0.5, and a segment without samples gives 0.
        float value = dbg->heat_layer == 1 ? (s->samples - 1) / 3.0f
                      : s->samples > 0     ? (float)s->stuck_samples / (float)s->samples
                                           : 0.0f;
        ImU32 col = heat_colour(value);
        // Under one pixel the direction is meaningless and the division below could fail, so a dot
        // stands in for the arrow.
        if (!(len >= 1.0f)) {
            dl->AddCircleFilled(a, 5.0f, col);
        } else {
            float ux = dx / len, uy = dy / len;
            // Sideways so that the two directions of one road lie apart.
            ImVec2 side(-uy * 3.0f, ux * 3.0f);
            a = ImVec2(a.x + side.x, a.y + side.y);
            b = ImVec2(b.x + side.x, b.y + side.y);
            dl->AddLine(a, b, col, 4.0f);
            ImVec2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
            dl->AddTriangleFilled(ImVec2(m.x + ux * 5.0f, m.y + uy * 5.0f),
                                  ImVec2(m.x - ux * 4.0f - uy * 4.0f, m.y - uy * 4.0f + ux * 4.0f),
                                  ImVec2(m.x - ux * 4.0f + uy * 4.0f, m.y - uy * 4.0f - ux * 4.0f), col);
        }
        float d = seg_distance(mouse, a, b);
        if (d <= best_d) {
            best_d = d;
            best = s;
        }
    }
    if (hovered && best)
        ImGui::SetTooltip("%s | edge %d -> %d | Z %.1f m\n%d vehicles, %d stationary >=3 s\nMean speed %.1f km/h",
                          best->context ? "Racers" : "Traffic", best->key_a, best->key_b, best->z, best->samples,
                          best->stuck_samples, best->mean_speed * 3.6f);
}

static void draw_car(const dbg_state* dbg, const nav_view* v, ImDrawList* dl) {
    ImVec2 c = screen(v, dbg->car_pos[0], dbg->car_pos[1]);
    dl->AddCircleFilled(c, 4.0f, IM_COL32(255, 80, 60, 255));
    // The sine is subtracted because screen y points down: heading 0 points right, and a quarter
    // turn points up.
    ImVec2 h(c.x + std::cos(dbg->car_heading) * 11.0f, c.y - std::sin(dbg->car_heading) * 11.0f);
    dl->AddLine(c, h, IM_COL32(255, 220, 90, 255), 2.0f);
}

static void map_footer(const dbg_state* dbg, const nav_view* v) {
    int32_t codes = dbg->district_count < 0 ? 0 : dbg->district_count > 8 ? 8 : dbg->district_count;
    for (int32_t i = 0; i < codes; i++) {
        if (i) ImGui::SameLine();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(district_colour(i)), "%.3s", dbg->district_codes[i]);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.3s = %.23s", dbg->district_codes[i], dbg->district_names[i]);
    }
    ImGui::Text("X[%.0f..%.0f] Y[%.0f..%.0f]  car (%.0f, %.0f)", v->origin_x, dbg->nav_extent[1], v->origin_y,
                dbg->nav_extent[3], dbg->car_pos[0], dbg->car_pos[1]);
    if (dbg->gps_route_nodes > 0)
        ImGui::Text("GPS: %d nodes, %.0f m, %d ms", dbg->gps_route_nodes, dbg->gps_route_m, dbg->gps_route_ms);
    else ImGui::Text("right-click the map to set a GPS destination");
}

static void map_section(dbg_state* dbg) {
    ImGui::Text("%d nodes, %d edges, %d districts", dbg->nav_node_count, dbg->nav_link_count, dbg->district_count);
    ImGui::Text("district %.23s", dbg->district_name[0] ? dbg->district_name : "-");
    if (dbg->nav_node_count < 2 || !dbg->nav_nodes) {
        ImGui::Text("no navigation data loaded");
        return;
    }
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float size = nav_map_size(avail.x, avail.y, dbg->heat_layer != 0);
    // Must be read before the invisible button, which moves the layout cursor past the map. The
    // button reserves the square and catches the mouse; the drawing then goes over the same area.
    ImVec2 tl = ImGui::GetCursorScreenPos();
    nav_view v = nav_map_view(dbg, tl.x, tl.y, size);
    ImGui::InvisibleButton("navmap", ImVec2(size, size), ImGuiButtonFlags_MouseButtonRight);
    dbgui_note("navmap");
    int hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        ImVec2 m = ImGui::GetIO().MousePos;
        // Converts with the view used for drawing, so the destination is the spot under the mouse
        // even in follow mode. The request is raised after the coordinates are in place.
        nav_to_world(&v, m.x, m.y, dbg->gps_dest);
        dbg->gps_request = 1;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 br(tl.x + size, tl.y + size);
    dl->AddRectFilled(tl, br, IM_COL32(12, 14, 20, 255));
    // In follow mode much of the city lies outside the window, and this clip keeps it from being
    // drawn over the rest of the tab. Later layers cover earlier ones, so the car ends up on top.
    dl->PushClipRect(tl, br, true);
    draw_roads(dbg, &v, dl);
    draw_event(dbg, &v, dl);
    draw_gates(dbg, &v, dl);
    draw_gps(dbg, &v, dl);
    if (dbg->heat_layer == 3 || dbg->heat_layer == 4) draw_heat_cells(dbg, &v, dl, hovered);
    if (dbg->heat_layer == 1 || dbg->heat_layer == 2) draw_heat_segments(dbg, &v, dl, hovered);
    draw_car(dbg, &v, dl);
    dl->PopClipRect();
    map_footer(dbg, &v);
}

// ---------------------------------------------------------------------------
// Race & Track Manager

static void setup_combo(dbg_state* dbg) {
    const race_ai_source* src = dbg->race_ai_settings;
    const race_event* ev = selected_event(dbg);
    if (!dbgui_begin_combo("Opponent setup", nav_setup_preview(dbg))) return;
    if (dbgui_selectable("Automatic (source order)", dbg->race_ai_entry == -1)) dbg->race_ai_entry = -1;
    for (int32_t i = 0; setups_searchable(src) && ev && i < src->config_count; i++) {
        if (!nav_setup_matches(&src->configs[i], ev)) continue;
        char name[RACE_AI_NAME_LEN];
        snprintf(name, sizeof name, "%.*s", RACE_AI_NAME_LEN - 1, src->configs[i].name);
        // The row index serves as the id because two setups may carry the same name, which would
        // otherwise clash in ImGui.
        ImGui::PushID((int)i);
        if (dbgui_selectable(name, dbg->race_ai_entry == i)) dbg->race_ai_entry = i;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

static void racer_settings(dbg_state* dbg) {
    const race_ai_source* src = dbg->race_ai_settings;
    if (!src) {
        ImGui::TextWrapped("GLOBALB racer settings unavailable; existing pace is active.");
        return;
    }
    int running = dbg->player_race_record != nullptr;
    // Settings are locked while a race record exists, since setup changes take effect at race
    // start. The flag is held in a local, so begin and end agree.
    ImGui::BeginDisabled(running);
    dbgui_check("GLOBALB racer settings", &dbg->race_ai_use);
    dbgui_combo_list("AI difficulty", &dbg->race_ai_difficulty, k_difficulty, 3);
    setup_combo(dbg);
    ImGui::TextWrapped("Source values adapted to Tarvex. Setup changes apply at race start.");
    int32_t active = dbg->race_ai_entry_used;
    // The entry in use is checked against both the source's count and the array limit before it
    // indexes configs.
    if (running && active >= 0 && active < src->config_count && active < RACE_AI_MAX_CONFIGS) {
        const race_ai_config* c = &src->configs[active];
        ImGui::Text("Active: %.*s", RACE_AI_NAME_LEN - 1, c->name);
        int32_t n = c->opponent_count < 0 ? 0 : c->opponent_count > 5 ? 5 : c->opponent_count;
        for (int32_t i = 0; i < n; i++)
            ImGui::Text("%.*s: skill %d, pace x%.2f, catch-up %s, %.0f km/h intent", RACE_AI_OPPONENT_NAME_LEN - 1,
                        c->opponents[i].name, dbg->opponent_skill[i], dbg->opponent_pace_scale[i],
                        dbg->opponent_catch_up[i] ? "on" : "off", dbg->opponent_pace_kmh[i]);
    }
    ImGui::EndDisabled();
}

static void race_status(dbg_state* dbg, const race_event* ev) {
    const race_record* r = dbg->player_race_record;
    if (r) {
        int32_t gates = r->gate_count;
        // Gate 0 is the start/finish line and is left out of the checkpoint total: 9 gates show as
        // 8 checkpoints. A lap below 1 is shown as 1.
        dbgui_text_coloured(1.0f, 0.88f, 0.25f, "Lap: %d/%d      Checkpoints Cleared: %d/%d", r->lap < 1 ? 1 : r->lap,
                            r->laps, r->gates_cleared, gates - 1);
        ImGui::Text("next gate: %s%d of %d   |   %d start-grid slots", r->next_gate == 0 ? "START/FINISH #" : "checkpoint #",
                    r->next_gate, gates, r->slot_count);
        if (r->race_mode == RACE_MODE_DRIFT) ImGui::Text("Drift score: %.0f  chain: +%.0f", r->drift_total, r->drift_pending);
        if (r->race_mode == RACE_MODE_DRAG)
            dbgui_text_disabled("W/S throttle/brake, A/D or arrows change one lane, E/Q shift up/down");
        if (r->finished)
            dbgui_text_coloured(0.4f, 1.0f, 0.5f, "%s", r->failure_kind == 1   ? "ENGINE BLOWN"
                                                         : r->failure_kind == 2 ? "WRECKED"
                                                                                : "RACE FINISHED");
        if (dbgui_button("Stop race")) dbg->race_stop_request = 1;
        ImGui::SameLine();
        if (dbgui_button("Restart")) dbg->race_start_request = 1;
    } else if (dbg->event_mode == 1) {
        if (dbgui_button("Start race")) dbg->race_start_request = 1;
        if (ev && ev->info.mode == RACE_MODE_CIRCUIT) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(110);
            dbgui_slider_int("laps", &dbg->race_laps_wanted, 1, 8, "%d");
        }
    }
}

static void event_list(dbg_state* dbg) {
    // Positions equal race modes, with 0 taken over by "All", so the chosen index can be compared
    // with an event's mode directly.
    static const char* const k_filter[] = {"All", "Circuit", "Sprint", "Drag", "Drift", "Short Circuit", "KZC"};
    dbgui_combo_list("Race type", &g_race_filter, k_filter, 7);
    if (!ImGui::BeginListBox("##events", ImVec2(-1.0f, 180.0f))) return;
    for (int32_t i = 0; dbg->race_events && i < dbg->race_event_count; i++) {
        const race_event* ev = &dbg->race_events[i];
        if (g_race_filter != 0 && ev->info.mode != g_race_filter) continue;
        char line[128];
        // Length is stored in hundreds of metres and printed with two zeros appended: 42 reads as
        // ~4200 m.
        snprintf(line, sizeof line, "%d  %-4.63s  %-7s  ~%d00 m  (%d nodes)", ev->id, ev->info.name, nav_race_name(ev->info.mode),
                 ev->length, ev->outline_count);
        ImGui::PushID((int)i);
        if (dbgui_selectable(line, dbg->event_mode == 1 && dbg->event_row == i)) {
            dbg->mode_request_mode = 1;
            // The row is the index in the full event table, not in the filtered view, so changing
            // the filter does not change what is selected. The click only files a request; the
            // highlight moves when event_mode and event_row change.
            dbg->mode_request_row = i;
            dbg->race_mode_request = 1;
        }
        ImGui::PopID();
    }
    ImGui::EndListBox();
}

static void race_manager(dbg_state* dbg) {
    if (!dbgui_section("Race & Track Manager", true)) return;
    // The sign of opponent_pace doubles as the mode: negative means pace from car physics,
    // otherwise it is a speed in km/h. Switching physics off starts again at 110, since the
    // earlier speed is not kept.
    int32_t physics = dbg->opponent_pace < 0.0f;
    if (dbgui_check("Opponent pace from car physics", &physics)) dbg->opponent_pace = physics ? -1.0f : 110.0f;
    if (physics) ImGui::Text("Each opponent drives at its own car's flat-out speed.");
    else dbgui_slider("Opponent pace", &dbg->opponent_pace, 40.0f, 180.0f, "%.0f km/h");
    ImGui::TextWrapped("Corners, braking reach, traffic and vehicle limits reduce this pace.");
    racer_settings(dbg);

    const race_event* ev = selected_event(dbg);
    if (dbgui_radio("Freeroam Mode", dbg->event_mode == 0)) {
        dbg->mode_request_mode = 0;
        dbg->mode_request_row = -1;
        dbg->race_mode_request = 1;
    }
    ImGui::SameLine();
    // The group makes the lines that follow stay together as one block beside the radio button.
    ImGui::BeginGroup();
    if (dbg->event_mode == 1) {
        ImGui::Text("race event active");
        ImGui::Text("%d race layouts in this region", dbg->race_event_count);
        if (dbg->race_status[0]) ImGui::TextWrapped("%.159s", dbg->race_status);
        if (ev)
            dbgui_text_coloured(1.0f, 0.85f, 0.3f, "event %d  %.63s  %s  ~%d00 m  |  %d barriers, %d links masked", ev->id,
                                ev->info.name, nav_race_name(ev->info.mode), ev->length, dbg->event_barrier_count,
                                dbg->event_masked_links);
    } else {
        ImGui::Text("whole city drivable, no barriers");
        ImGui::Text("%d race layouts in this region", dbg->race_event_count);
        if (dbg->race_status[0]) ImGui::TextWrapped("%.159s", dbg->race_status);
    }
    ImGui::EndGroup();
    race_status(dbg, ev);
    event_list(dbg);
}

void dbgui_tab_navigation(dbg_state* dbg) {
    walls_section(dbg);
    // Runs before the map so that a layer or follow change made here already shapes the map drawn
    // in the same frame.
    heat_section(dbg);
    map_section(dbg);
    race_manager(dbg);
}
