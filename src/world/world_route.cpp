// Routing over the navigation graph: the nearest node and A* within the
// race corridor.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "world/world.h"

// ---- routing ------------------------------------------------------------------------------

void heap_push(nav_heap_entry* heap, int32_t* size, nav_heap_entry entry) {
    // The caller guarantees room for one more entry, since nothing here knows the array's
    // capacity. Sifting up stops at a parent with an equal key.
    int32_t i = (*size)++;
    heap[i] = entry;
    while (i > 0 && heap[i].key < heap[(i - 1) / 2].key) {
        std::swap(heap[i], heap[(i - 1) / 2]);
        i = (i - 1) / 2;
    }
}

// Needs *size above 0, which the loop in world_route tests first. The last entry replaces the root
// and sinks while a child has a smaller key; popping the only entry leaves size 0 and ends the
// loop at once.
static nav_heap_entry heap_pop(nav_heap_entry* heap, int32_t* size) {
    nav_heap_entry top = heap[0];
    heap[0] = heap[--*size];
    for (int32_t i = 0;;) {
        int32_t l = 2 * i + 1, r = l + 1, s = l;
        if (l >= *size) break;
        if (r < *size && heap[r].key < heap[l].key) s = r;  // the left child on equal keys
        if (!(heap[s].key < heap[i].key)) break;
        std::swap(heap[s], heap[i]);
        i = s;
    }
    return top;
}

static float node_distance(const float* nodes, int32_t a, int32_t b) {
    float dx = nodes[2 * b] - nodes[2 * a], dy = nodes[2 * b + 1] - nodes[2 * a + 1];
    return std::sqrt(dx * dx + dy * dy);
}

// Compares squared distances, which order the nodes as the distances would and spare the root. The
// lower index wins a tie, and a missing graph or one without nodes gives -1.
int32_t world_nav_nearest(const world* w, float x, float y) {
    if (!w || !w->city.nav_nodes) return -1;
    const world_city* c = &w->city;
    int32_t best = -1;
    float best_d2 = INFINITY;
    for (int32_t i = 0; i < c->node_count; i++) {
        float dx = c->nav_nodes[2 * i] - x, dy = c->nav_nodes[2 * i + 1] - y, d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

// The longest predecessor chain a route may have.
static const int32_t ROUTE_MAX_CHAIN = 8192;

// From the goal back to the start, then copied start first. A chain longer
// than the limit is no route: a cut one would start mid-way.
static int32_t route_path(const int32_t* pred, int32_t from, int32_t to, int32_t* out, int32_t capacity) {
    std::vector<int32_t> chain;
    for (int32_t v = to; v >= 0; v = v == from ? -1 : pred[v]) {
        if ((int32_t)chain.size() == ROUTE_MAX_CHAIN) return 0;
        chain.push_back(v);
    }
    // The walk also ends at a node without a predecessor; only a chain that got back to the start
    // is a route.
    if (chain.back() != from) return 0;
    // A short buffer keeps the beginning of the route: a chain of 10 nodes with capacity 4 gives
    // the first four from the start, while world_route still reports the length of the whole
    // route.
    int32_t n = std::min((int32_t)chain.size(), capacity);
    for (int32_t i = 0; i < n; i++) out[i] = chain[chain.size() - 1 - i];
    return n;
}

int32_t world_route(const world* w, int32_t from, int32_t to, int32_t* out_nodes, int32_t capacity, float* out_length) {
    if (out_length) *out_length = 0.0f;
    if (!w || !out_nodes || capacity <= 0) return 0;
    const world_city* c = &w->city;
    const int32_t n = c->node_count;
    if (!c->adj_start || !c->adj_links || !c->nav_nodes || from < 0 || to < 0 || from >= n || to >= n) return 0;
    const uint8_t* corridor = c->mode == 1 ? c->corridor_mask : nullptr;
    if (corridor && (!corridor[from] || !corridor[to])) return 0;
    const float* xy = c->nav_nodes;
    int64_t heap_cap = (int64_t)c->link_count + 16;
    float* g = (float*)std::malloc((size_t)n * sizeof(float));
    int32_t* pred = (int32_t*)std::malloc((size_t)n * sizeof(int32_t));
    uint8_t* closed = (uint8_t*)std::calloc((size_t)n, 1);
    nav_heap_entry* heap = (nav_heap_entry*)std::malloc((size_t)heap_cap * sizeof(nav_heap_entry));
    int32_t written = 0;
    if (g && pred && closed && heap) {
        for (int32_t i = 0; i < n; i++) {
            g[i] = 1e30f;
            pred[i] = -1;
        }
        g[from] = 0.0f;
        int32_t size = 0;
        // The key is the length so far plus the straight line to the goal. Links cost the straight
        // line between their ends, so this never overestimates beyond rounding, and the goal's
        // first pop can end the search.
        heap_push(heap, &size, {node_distance(xy, from, to), from});
        bool reached = false;
        while (size > 0) {
            int32_t node = heap_pop(heap, &size).node;
            if (node == to) {
                reached = true;
                break;
            }
            // A node is pushed again when a shorter way to it turns up, and its older entries stay
            // in the heap; they are dropped here.
            if (closed[node]) continue;
            closed[node] = 1;
            for (int32_t k = c->adj_start[node]; k < c->adj_start[node + 1]; k++) {
                int32_t m = c->adj_links[k];
                if (closed[m] || (corridor && !corridor[m])) continue;
                float tentative = g[node] + node_distance(xy, node, m);
                if (g[m] <= tentative) continue;
                g[m] = tentative;
                pred[m] = node;
                // The push writes at heap[size], and the heap holds link_count + 16 entries, so
                // this test keeps the write inside it.
                if (size <= c->link_count + 14) heap_push(heap, &size, {tentative + node_distance(xy, m, to), m});
            }
        }
        if (reached) written = route_path(pred, from, to, out_nodes, capacity);
        if (written && out_length) *out_length = g[to];
    }
    std::free(g);
    std::free(pred);
    std::free(closed);
    std::free(heap);
    return written;
}
