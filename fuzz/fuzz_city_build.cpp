// A region's first route file, a second route file, its start markers and
// the global bundle, cut from arbitrary bytes, through the whole city build
// (events and their modes, the navigation graph, welding, districts), then
// the corridor and a scripted race of the first events, course binding,
// start slot ground and routes over what was built.
//
// Input: three u16 lengths (the first route file, the second, the markers),
// then those parts, then the global bundle; an empty part is a missing file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "city_checks.h"
#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "fx_meshes.h"

static std::string folder;

static void put(const std::string& path, const uint8_t* p, size_t n) {
    if (n == 0) {
        std::remove(path.c_str());
        return;
    }
    fx_write_file(path, p, n);
}

static void check_city(const world_city* c) {
    city_check_events(c);
    city_check_graph(c);
    CITY_CHECK(c->district_count >= 0 && c->district_count <= WORLD_MAX_DISTRICTS);
    for (int32_t i = 0; i < c->node_count; i++) {
        CITY_CHECK(c->node_event[i] >= -1 && c->node_event[i] < c->event_count);
        CITY_CHECK(c->corridor_mask[i] == 1);
        if (c->node_district) CITY_CHECK(c->node_district[i] >= -1 && c->node_district[i] < c->district_count);
    }
}

static void check_record(const race_record* r) {
    CITY_CHECK(r->gate_count >= 0 && r->gate_count <= RACE_MAX_GATES);
    CITY_CHECK(r->slot_count >= 0 && r->slot_count <= RACE_MAX_SLOTS);
    CITY_CHECK(r->lap >= 0 && r->lap <= r->laps && r->laps >= 1);
    CITY_CHECK(r->gates_cleared >= 0 && r->gates_cleared < RACE_MAX_GATES);
    CITY_CHECK(r->gate_count == 0 || (r->next_gate >= 0 && r->next_gate < r->gate_count));
    float p = world_race_progress_value(r, r->last_x, r->last_y);
    CITY_CHECK(p >= 0.0f && p <= (float)(r->gate_count * r->laps));
}

// The player drives through the gate centres twice, an opponent the same on
// its copy bound to a course through them.
static void race_event_row(world* w, int32_t row) {
    world_city* c = &w->city;
    int32_t gates = world_race_start(w, (folder + "/TRACKS").c_str(), row, 0);
    race_record* r = &c->player;
    CITY_CHECK(gates == r->gate_count && r->armed == (gates > 0));
    check_record(r);
    for (int32_t b = 0; b < c->barrier_count; b++) CITY_CHECK(c->barriers[b].inside_node != c->barriers[b].outside_node);
    for (int32_t s = 0; s < r->slot_count; s++) {
        float z = 0.0f;
        world_race_grid_ground(&w->neighborhood.scene, &c->events[row], &r->grid[s], &z);
    }
    race_record opponent = *r;
    std::vector<float> course;
    for (int32_t g = 0; g < r->gate_count; g++) course.insert(course.end(), {r->gates[g].x, r->gates[g].y});
    ai_path path = {course.data(), (int32_t)course.size() / 2};
    if (world_race_bind_course(&opponent, &path, 8.0f)) CITY_CHECK(opponent.gate_count >= 2);
    check_record(&opponent);
    world_race_begin(r, r->gate_count ? r->gates[0].x - 5.0f : 0.0f, 0.0f);
    world_race_begin(&opponent, 0.0f, 0.0f);
    for (int lap = 0; lap < 2; lap++)
        for (int32_t g = 0; g <= r->gate_count; g++) {
            const race_gate& at = r->gates[g % std::max(r->gate_count, 1)];
            for (float t : {-3.0f, 3.0f}) {
                world_race_update(w, at.x + t * at.dir_x, at.y + t * at.dir_y);
                world_race_progress_update(&opponent, c->events[row].circuit, at.x + t * at.dir_x,
                                           at.y + t * at.dir_y);
                check_record(r);
                check_record(&opponent);
            }
        }
    world_race_stop(w);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20 || size < 6) return 0;
    static bool ready = [] {
        std::freopen("/dev/null", "w", stdout);  // the build's and the races' lines
        folder = fx_temp_dir("fuzz-city");
        std::atexit([] { fx_remove_tree(folder); });
        return true;
    }();
    (void)ready;
    size_t lens[3] = {kz_rd_u16(data), kz_rd_u16(data + 2), kz_rd_u16(data + 4)};
    size_t at = 6;
    const std::string routes = folder + "/TRACKS/ROUTESFZ";
    const char* names[3] = {"/Paths4000.bin", "/Paths4001.bin", "/TrackPosMarkersAll.bin"};
    for (int k = 0; k < 3; k++) {
        size_t n = std::min(lens[k], size - at);
        put(routes + names[k], data + at, n);
        at += n;
    }
    put(folder + "/GLOBAL/GLOBALB.BUN", data + at, size - at);

    world* w = new world();
    w->neighborhood.region_count = 1;
    std::snprintf(w->neighborhood.rgn[0].name, WORLD_REGION_NAME, "%s", "STREAMFZ");
    scene* sc = &w->neighborhood.scene;
    fx_mesh_road(sc, -500, -500, 500, 500, 0);
    const float v[12] = {0, 0, 0, 10, 0, 0, 10, 10, 1, 0, 10, 1};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(sc, v, 4, idx, 6, "TRN_SH_FUZZ", SCEN_TERRAIN, MESH_TERRAIN);
    fx_mesh_add(sc, v, 4, idx, 6, "TRN_CN_FUZZ", SCEN_TERRAIN, MESH_TERRAIN)->vertices[0] = 400.0f;

    int32_t n = world_city_load(&w->city, w, (folder + "/TRACKS").c_str(), "STREAMFZ");
    world_city* c = &w->city;
    CITY_CHECK(n == c->node_count);
    check_city(c);
    for (int32_t row = 0; row < c->event_count && row < 3; row++) race_event_row(w, row);
    std::vector<int32_t> route(512);
    for (size_t q = 0; q < 4 && c->node_count > 0; q++) {
        int32_t from = (int32_t)(data[q] % c->node_count), to = (int32_t)(data[q + 1] * 7 % c->node_count);
        city_check_route(w, from, to, route.data(), (int32_t)route.size());
    }
    world_set_mode(w, 0, -1);
    if (c->node_count > 0) {
        int32_t d = world_district_at(w, c->nav_nodes[0], c->nav_nodes[1], 50.0f);
        CITY_CHECK(d >= -1 && d < c->district_count);
    }
    world_city_free(w);
    kz_free_scene(sc);
    delete w;
    return 0;
}
