/*
 * Copies or links the state of the run, the car and the world into the debug record, so that the
 * inspector can read it without knowing the driver's types. devui_publish runs the steps in order;
 * the car comes first because the scenery, probe and city steps use the position it stores. Large
 * tables are passed as pointers, so their owners must outlive the record's use of them, while
 * names are copied and cut to the record's fields.
 */
#include "driver/main_devui_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/main_car.h"
#include "driver/main_debug.h"
#include "driver/main_loop_state.h"
#include "driver/main_state.h"
#include "world/world.h"

namespace {

// Indexed by class minus one, because class 0 is not listed; class 1 is TERRAIN and class 7 OTHER.
const char* const k_scenery_names[] = {"TERRAIN", "BUILDING", "PROP", "TREE", "WALL", "STRUCT", "OTHER"};

// Static storage because the record keeps pointers to these arrays after publish_car has returned.
int32_t g_part_categories[DEVUI_PART_LIST];
int32_t g_part_vertices[DEVUI_PART_LIST];

// Horizontal distance from (x, y) to a box {min x, min y, max x, max y}; 0
// inside.
float box_distance(const float* b, float x, float y) {
    // Per axis the gap to the nearer side, or 0 between the sides. For the box {0, 0, 10, 10} the
    // point (13, 14) has gaps 3 and 4, so the distance is 5.
    float dx = x < b[0] ? b[0] - x : x > b[2] ? x - b[2] : 0.0f;
    float dy = y < b[1] ? b[1] - y : y > b[3] ? y - b[3] : 0.0f;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void devui_scenery(const scene* sc, const float* mesh_bounds, float x, float y, dbg_state* dbg) {
    memset(dbg->scenery_class_counts, 0, sizeof dbg->scenery_class_counts);
    dbg->nearby_count = 0;
    for (int32_t i = 0; sc && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        int cls = (int)m->scene_class;
        // Counted before the filters below, so the totals cover the whole scene even when the line
        // list is full or there are no bounds.
        if (cls >= 0 && cls < 8) dbg->scenery_class_counts[cls]++;
        if (cls == 0 || !m->object_name[0] || !mesh_bounds || dbg->nearby_count >= DEVUI_NEARBY_LINES) continue;
        float d = box_distance(mesh_bounds + 4 * i, x, y);
        // The negated test also drops a NaN distance.
        if (!(d <= (float)DEVUI_NEARBY_RANGE)) continue;
        char line[96];
        // The name is padded to 24 characters and cut at 31, then the finished line is cut again
        // to 39, so a long name can push out the distance.
        snprintf(line, sizeof line, "%-24.31s %-8s %4.0fm", m->object_name, cls <= 7 ? k_scenery_names[cls - 1] : "?", d);
        snprintf(dbg->nearby_lines[dbg->nearby_count++], sizeof dbg->nearby_lines[0], "%.39s", line);
    }
}

void devui_city(const world* w, float x, float y, dbg_state* dbg) {
    const world_city* c = &w->city;
    dbg->nav_nodes = c->nav_nodes;
    // A missing table gets count 0, so pointer and count agree.
    dbg->nav_node_count = c->nav_nodes ? c->node_count : 0;
    dbg->nav_links = c->edges;
    dbg->nav_link_count = c->edges ? c->edge_count : 0;
    dbg->nav_node_districts = c->node_district;
    dbg->district_count = c->district_count;
    dbg->district_count_parsed = c->district_count;
    // The slots past the last district are written as empty strings, which removes names left by
    // an earlier world.
    for (int i = 0; i < 8; i++) {
        const char* code = i < c->district_count ? c->districts[i].code : "";
        snprintf(dbg->district_codes[i], sizeof dbg->district_codes[i], "%.3s", code);
        const char* name = *code ? world_district_name(code) : "";
        snprintf(dbg->district_names[i], sizeof dbg->district_names[i], "%.23s", name ? name : "");
    }
    memcpy(dbg->nav_extent, c->extent, sizeof dbg->nav_extent);
    dbg->race_events = c->events;
    dbg->race_event_count = c->event_count;
    dbg->event_mode = c->mode;
    dbg->event_row = c->mode_event;
    // Barriers and corridor mask are handed out only while an event mode is set; in mode 0 they
    // are cleared.
    dbg->event_barriers = c->mode ? c->barriers : nullptr;
    dbg->event_barrier_count = c->mode ? c->barrier_count : 0;
    dbg->event_corridor_mask = c->mode ? c->corridor_mask : nullptr;
    dbg->event_masked_links = c->masked_links;
    // An index outside the district list, such as a negative one, shows as "-".
    int32_t d = world_district_at(w, x, y, DEVUI_DISTRICT_RADIUS);
    snprintf(dbg->district_name, sizeof dbg->district_name, "%.3s", d >= 0 && d < c->district_count ? c->districts[d].code : "-");
}

static void publish_car(main_run* run, dbg_state* dbg) {
    const loop_state* L = &run->loop;
    const scene* car = &g_car.sc;
    // The full number of parts; inspect_part_count below is the number that fits the two arrays.
    dbg->car_part_count = car->count;
    int32_t n = car->count < DEVUI_PART_LIST ? car->count : DEVUI_PART_LIST;
    for (int32_t i = 0; i < n; i++) {
        g_part_categories[i] = (int32_t)car->items[i].category;
        g_part_vertices[i] = car->items[i].vertex_count;
    }
    dbg->inspect_part_count = n;
    dbg->inspect_categories = g_part_categories;
    dbg->inspect_vertex_counts = g_part_vertices;
    memcpy(dbg->camera_pos, L->camera_pose.eye, sizeof dbg->camera_pos);
    memcpy(dbg->car_pos, L->player_position, sizeof dbg->car_pos);
    dbg->car_heading = L->player_heading;
    // The speed is a distance per 1/60 s step: 0.5 m becomes 30 m/s and then 108 km/h.
    dbg->car_speed_kmh = L->player_speed * 60.0f * 3.6f;
    snprintf(dbg->car_name, sizeof dbg->car_name, "%.31s", g_car.name[0] ? g_car.name : run->opt.car);
}

static void publish_lists(main_run* run, dbg_state* dbg) {
    const main_ai* ai = &run->ai;
    snprintf(dbg->track_name, sizeof dbg->track_name, "%.63s", run->track.name[0] ? run->track.name : run->opt.track);
    // The list positions: the car switch keeps the car's, the list its
    // first one; without lists what the record holds stays.
    if (ai->car_count > 0) {
        // Must be tested before car_names is replaced. The index is taken over just when the list
        // itself changes, so a choice made in the inspector survives the following frames.
        if (dbg->car_names != ai->cars) dbg->car_index = ai->car_index;
        dbg->car_names = ai->cars;
        dbg->car_count = ai->car_count;
    }
    if (ai->track_count > 0) {
        dbg->track_names = ai->tracks;
        dbg->track_count = ai->track_count;
        dbg->track_index = ai->track_index;
    }
    dbg->circuit_index = ai->circuit_index;
    dbg->circuit_count = ai->circuit_count;
    dbg->entity_defs = run->track.def_count > 0 ? run->track.defs : nullptr;
    dbg->entity_def_count = run->track.def_count;
}

static void publish_probe(dbg_state* dbg) {
    ground_hit hit;
    const scene* sc = &g_world.neighborhood.scene;
    dbg->probe_kind = world_ground_hit(sc, dbg->car_pos[0], dbg->car_pos[1], dbg->car_pos[2], &hit);
    memcpy(dbg->probe_pos, dbg->car_pos, sizeof dbg->probe_pos);
    // Without ground the car's own height is shown in place of a hit height.
    dbg->probe_ground_z = dbg->probe_kind != WSURF_NONE ? hit.z : dbg->car_pos[2];
    const char* asset = hit.mesh >= 0 && hit.mesh < sc->count ? sc->items[hit.mesh].object_name : "";
    snprintf(dbg->probe_asset, sizeof dbg->probe_asset, "%.31s", asset);
}

void devui_publish(main_run* run, dbg_state* dbg) {
    publish_car(run, dbg);
    publish_lists(run, dbg);
    dbg->track_mesh_count = g_world.neighborhood.scene.count;
    devui_scenery(&g_world.neighborhood.scene, g_world.neighborhood.mesh_bounds, dbg->car_pos[0], dbg->car_pos[1], dbg);
    publish_probe(dbg);
    devui_city(&g_world, dbg->car_pos[0], dbg->car_pos[1], dbg);
    // Null outside a race, so the record does not expose a race state that is not running.
    dbg->player_race_record = run->loop.race_active ? &g_world.city.player : nullptr;
}
