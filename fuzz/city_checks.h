// Checks shared by the city fuzz targets: what the readers and the city
// build leave behind must be well formed, and every route and race answer
// must agree with the graph it came from.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "world/world.h"

#define CITY_CHECK(c) \
    do {              \
        if (!(c)) __builtin_trap(); \
    } while (0)

static void city_check_events(const world_city* c) {
    CITY_CHECK(c->event_count >= 0 && c->event_count <= WORLD_MAX_EVENTS);
    for (int32_t i = 0; i < c->event_count; i++) {
        const race_event* e = &c->events[i];
        CITY_CHECK(e->id >= WORLD_ROUTE_FIRST && e->id <= 0xFFFF);
        CITY_CHECK(e->outline_count >= WORLD_OUTLINE_MIN_POINTS && e->outline_count <= WORLD_OUTLINE_MAX_POINTS);
        CITY_CHECK(memchr(e->reg, 0, sizeof e->reg) && memchr(e->info.name, 0, sizeof e->info.name));
        CITY_CHECK(e->info.mode >= RACE_UNKNOWN && e->info.mode <= RACE_KZC);
        CITY_CHECK(e->info.value <= (uint32_t)WORLD_EVENT_INFO_MAX_VALUE);
        CITY_CHECK(e->node0 >= 0 && e->node0 <= e->node1 && e->node1 <= c->node_count);
    }
}

static void city_check_graph(const world_city* c) {
    CITY_CHECK(c->node_count >= 0);
    for (int32_t i = 0; i < 2 * c->node_count; i++)
        CITY_CHECK(std::fabs(c->nav_nodes[i]) <= WORLD_ROUTE_COORD_LIMIT);
    for (int32_t e = 0; e < c->edge_count; e++) {
        int32_t a = c->edges[2 * e], b = c->edges[2 * e + 1];
        CITY_CHECK(a >= 0 && b == a + 1 && b < c->node_count);
    }
    if (!c->adj_start) return;
    CITY_CHECK(c->adj_start[0] == 0 && c->adj_start[c->node_count] == c->link_count);
    for (int32_t i = 0; i < c->node_count; i++) {
        CITY_CHECK(c->adj_start[i] <= c->adj_start[i + 1]);
        for (int32_t k = c->adj_start[i]; k < c->adj_start[i + 1]; k++) {
            int32_t o = c->adj_links[k];
            CITY_CHECK(o >= 0 && o < c->node_count && o != i);
            float dx = c->nav_nodes[2 * o] - c->nav_nodes[2 * i], dy = c->nav_nodes[2 * o + 1] - c->nav_nodes[2 * i + 1];
            CITY_CHECK(dx * dx + dy * dy <= WORLD_ROUTE_JOIN * WORLD_ROUTE_JOIN);
        }
    }
}

static bool city_linked(const world_city* c, int32_t a, int32_t b) {
    for (int32_t k = c->adj_start[a]; k < c->adj_start[a + 1]; k++)
        if (c->adj_links[k] == b) return true;
    return false;
}

// A route between two nodes: from the start to the goal over linked nodes,
// inside the corridor while one is armed.
static void city_check_route(const world* w, int32_t from, int32_t to, int32_t* nodes, int32_t capacity) {
    const world_city* c = &w->city;
    float len = -1.0f;
    int32_t n = world_route(w, from, to, nodes, capacity, &len);
    CITY_CHECK(n >= 0 && n <= capacity);
    if (n == 0) {
        CITY_CHECK(len == 0.0f);
        return;
    }
    CITY_CHECK(nodes[0] == from && len >= 0.0f && std::isfinite(len));
    if (n < capacity) CITY_CHECK(nodes[n - 1] == to);  // a whole route ends at the goal
    for (int32_t i = 0; i < n; i++) {
        CITY_CHECK(nodes[i] >= 0 && nodes[i] < c->node_count);
        if (c->mode == 1) CITY_CHECK(c->corridor_mask[nodes[i]]);
        if (i > 0) CITY_CHECK(city_linked(c, nodes[i - 1], nodes[i]));
    }
}
