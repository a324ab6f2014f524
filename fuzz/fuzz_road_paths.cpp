// The path reader, the road-path reader (as for race lane files, with values
// and width) and the free-roam file step over arbitrary bytes, then the road
// index over what they accepted; every index answer is checked against the
// network it was built from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ai/ai.h"

// Feeds one buffer to three readers in turn and traps as soon as a result breaks a rule. The path
// and the lane are read, checked and freed separately, while the network is built by adding the
// same bytes twice to one ai_roads with shared caps. check_network vets the arrays before
// ai_roads_index derives its tables from them, and check_index then compares those tables with the
// links, points and joins.
#define CHECK(c) \
    do {         \
        if (!(c)) __builtin_trap(); \
    } while (0)

static void check_network(const ai_roads* r, int32_t cap) {
    CHECK(r->node_count >= 0 && r->node_count <= cap);
    for (int32_t i = 0; i < r->node_count; i++) {
        CHECK(r->next[i] == -1 || r->next[i] == i + 1);
        CHECK(std::fabs(r->points[2 * i]) <= AI_ROAD_COORD_LIMIT);
        CHECK(r->half_widths[i] >= 0.0f && r->half_widths[i] < 256.0f);
    }
    // The last node must end its chain, or its link would name node_count, one past the arrays.
    if (r->node_count) CHECK(r->next[r->node_count - 1] == -1);
}

static void check_index(const ai_roads* r) {
    const int32_t n = r->node_count;
    CHECK(r->pred_offsets && r->preds && r->cell_offsets && r->cell_nodes);
    // A node has at most one successor, so n nodes give at most n predecessor entries; chain ends
    // add none.
    CHECK(r->pred_offsets[0] == 0 && r->pred_offsets[n] <= n);
    for (int32_t i = 0; i < n; i++) {
        CHECK(r->pred_offsets[i] <= r->pred_offsets[i + 1]);
        for (int32_t k = r->pred_offsets[i]; k < r->pred_offsets[i + 1]; k++) CHECK(r->next[r->preds[k]] == i);
    }
    const int32_t gx = r->grid_size[0], gy = r->grid_size[1];
    CHECK(gx >= 1 && gy >= 1 && (int64_t)gx * gy <= AI_ROAD_MAX_CELLS);
    CHECK(r->cell_offsets[0] == 0 && r->cell_offsets[gx * gy] == n);
    for (int32_t c = 0; c < gx * gy; c++) {
        CHECK(r->cell_offsets[c] <= r->cell_offsets[c + 1]);
        for (int32_t k = r->cell_offsets[c]; k < r->cell_offsets[c + 1]; k++) {
            int32_t node = r->cell_nodes[k];
            CHECK(node >= 0 && node < n);
            // Strictly rising numbers also rule out a node listed twice in one cell.
            if (k > r->cell_offsets[c]) CHECK(node > r->cell_nodes[k - 1]);
            float dx = r->points[2 * node] - r->grid_origin[0], dy = r->points[2 * node + 1] - r->grid_origin[1];
            // The casts below truncate toward zero, so a slightly negative offset would pass for
            // column or row 0 if it were not ruled out here.
            CHECK(dx >= 0 && dy >= 0);
            // Cells are stored row by row: with gx = 5, cell 13 is column 3, row 2.
            CHECK((int32_t)(dx / AI_ROAD_CELL) == c % gx && (int32_t)(dy / AI_ROAD_CELL) == c / gx);
        }
    }
    if (r->has_joins && r->first_join) {
        CHECK(r->first_join[0] == 0 && r->first_join[n] == r->join_count);
        // Joins are pairs of nodes, grouped so that the range for i holds just the pairs whose
        // first node is i.
        for (int32_t i = 0; i < n; i++)
            for (int32_t k = r->first_join[i]; k < r->first_join[i + 1]; k++) CHECK(r->joins[2 * k] == i);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    // A private copy, so reads past the input are caught exactly.
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* base = buf.empty() ? nullptr : buf.data();
    const int32_t len = (int32_t)size;

    ai_path path = {};
    int32_t n = kz_load_path(base, len, &path);
    CHECK(n == path.count && (n == 0) == (path.points == nullptr));
    for (int32_t i = 0; i < 2 * n; i++) CHECK(std::fabs(path.points[i]) < AI_PATH_COORD_LIMIT);
    ai_drive_route_valid(&path);
    free(path.points);

    ai_roads lane = {};
    int32_t cap = 0;
    ai_values values = {};
    float width = 0;
    if (ai_roads_read(&lane, base, len, &cap, &values, &width)) {
        check_network(&lane, cap);
        CHECK(values.count == lane.node_count);
        for (int32_t i = 0; i < values.count; i++) CHECK(std::fabs(values.data[i]) <= AI_ROAD_VALUE_LIMIT);
        CHECK(width >= 0 && width <= AI_ROAD_WIDTH_LIMIT);
    } else {
        CHECK(lane.node_count == 0 && values.count == 0 && width == 0);
    }
    ai_roads_free(&lane);
    free(values.data);

    // The file twice, as two ROUTES folders would give it.
    ai_roads net = {};
    ai_roads_caps caps = {};
    int32_t taken = ai_roads_add_file(&net, &caps, base, len);
    int32_t first = net.node_count, first_joins = net.join_count;
    int32_t again = ai_roads_add_file(&net, &caps, base, len);
    CHECK(taken == again);
    // A file that adds 10 nodes must leave 20 after the second pass.
    CHECK(net.node_count == 2 * first && net.join_count == 2 * first_joins);
    if (taken) {
        check_network(&net, caps.nodes);
        for (int32_t i = 0; i < 2 * net.join_count; i++) CHECK(net.joins[i] >= 0 && net.joins[i] < net.node_count);
        for (int32_t i = 0; i < net.node_count; i++) CHECK(net.authored[i] == net.has_joins);
        if (ai_roads_index(&net)) check_index(&net);
    }
    ai_roads_free(&net);
    return 0;
}
