// The city's buffer readers over arbitrary bytes, as a route file, a marker
// file and a global bundle at once: event outlines, route points, event
// infos and start markers, then welding and the routing adjacency over the
// nodes read, and routes over them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "city_checks.h"
#include "data/kz_bytes.h"

static void check_grid(const race_grid_read* g) {
    CITY_CHECK(g->count >= 0 && g->count <= RACE_MAX_SLOTS && std::isfinite(g->heading));
    for (int32_t i = 0; i < g->count; i++) {
        CITY_CHECK(std::isfinite(g->slots[i].x) && std::isfinite(g->slots[i].y) && std::isfinite(g->slots[i].z));
        if (g->sorted) CITY_CHECK(g->slot_index[i] < RACE_MAX_SLOTS && (i == 0 || g->slot_index[i] > g->slot_index[i - 1]));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static bool quiet = [] {
        std::freopen("/dev/null", "w", stdout);  // the link pass's line
        return true;
    }();
    (void)quiet;
    // A private copy, so reads past the input are caught exactly.
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    const int32_t len = (int32_t)size;

    world* w = new world();
    world_city* c = &w->city;
    int32_t added = world_read_outlines(w, b, len, "FZ");
    added += world_read_outlines(w, b, len, "FZ");
    CITY_CHECK(added == c->event_count);
    for (int32_t i = 0; i < c->event_count; i++) {
        event_info info = {};
        if (kz_event_info(b, len, c->events[i].id, &info)) c->events[i].info = info;
    }
    city_check_events(c);

    int32_t nodes = world_read_route_points(w, b, len);
    CITY_CHECK(nodes == c->node_count);
    city_check_graph(c);
    world_city_link(w);
    city_check_graph(c);
    std::vector<int32_t> route(256);
    for (int32_t q = 0; q < 4 && c->node_count > 0; q++) {
        int32_t from = size > (size_t)q ? data[q] % c->node_count : 0;
        city_check_route(w, from, c->node_count - 1 - (q % c->node_count), route.data(), (int32_t)route.size());
    }
    if (c->node_count > 0) {
        int32_t n = world_nav_nearest(w, c->nav_nodes[0] + 1.0f, c->nav_nodes[1]);
        CITY_CHECK(n >= 0 && n < c->node_count);
    }

    uint32_t ids[3] = {0, c->event_count ? (uint32_t)c->events[0].id : 4000u, size >= 32 ? kz_rd_u32(b + 28) : 1u};
    for (uint32_t id : ids)
        for (int sorted = 0; sorted < 2; sorted++) {
            race_grid_read g = {};
            g.event_id = (int32_t)id;
            g.sorted = sorted;
            race_read_markers(&g, b, len);
            race_read_markers(&g, b, len);
            check_grid(&g);
        }
    world_city_free(w);
    delete w;
    return 0;
}
