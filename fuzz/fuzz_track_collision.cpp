// The bundle track collision over arbitrary bytes: the input's first u32
// splits it into the companion's collision groups and the region bundle's
// polygon containers (the groups are also walked on their own). The track
// collision runs for free roam, an event and a clipped instance request;
// every kept polygon must lie in its grid cells, every wall mesh be a quad.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "world/world.h"

// A folder of the process's own, removed when it ends.
static std::string folder() {
    static const struct owned {
        std::string root = fx_temp_dir("fuzz-track");
        ~owned() { fx_remove_tree(root); }
    } dir;
    return dir.root;
}

static void check(const neighborhood* nb) {
    const track_collision& tc = nb->track;
    if (!tc.polygons) return;
    int64_t cells = (int64_t)tc.grid_columns * tc.grid_rows;
    if (tc.local_count > 0 && (!tc.cell_starts || cells <= 0)) __builtin_trap();
    for (int64_t c = 0; tc.cell_starts && c < cells; c++) {
        if (tc.cell_starts[c] > tc.cell_starts[c + 1]) __builtin_trap();
        for (int32_t e = tc.cell_starts[c]; e < tc.cell_starts[c + 1]; e++)
            if (tc.cell_polygons[e] < 0 || (uint64_t)tc.cell_polygons[e] >= tc.local_count) __builtin_trap();
    }
    for (int32_t i = 0; i < nb->scene.count; i++) {
        const scene_mesh& m = nb->scene.items[i];
        if (m.vertex_count != 4 || m.index_count != 6 || m.category != MESH_WALL || m.instance_key == 0) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 20) return 0;
    static bool quiet = [] {
        std::freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)quiet;
    size_t split = 4 + kz_rd_u32(data) % (size - 3);
    std::vector<uint8_t> groups(data + 4, data + split), region(data + split, data + size);

    kz9_tc_group_state* gs = (kz9_tc_group_state*)std::calloc(1, sizeof(kz9_tc_group_state));
    gs->ok = 1;
    if (!groups.empty()) asset_chunks_walk_depth(groups.data(), 0, (int32_t)groups.size(), kz9_tc_groups_visit, gs, 0);
    if (gs->group_count > KZ9_TC_MAX_GROUPS) __builtin_trap();
    std::free(gs);

    const std::string tracks = folder();
    if (!fx_write_file(tracks + "/FUZZ.BUN", groups)) return 0;
    world_load_request reqs[3] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1234}, {1, 10.0f, -20.0f, 300.0f, 0}};
    for (const world_load_request& r : reqs) {
        world* w = new world();
        neighborhood* nb = &w->neighborhood;
        std::snprintf(nb->rgn[0].name, sizeof nb->rgn[0].name, "%s", "STREAMFUZZ");
        nb->rgn[0].size = (int32_t)region.size();
        nb->rgn[0].data = (uint8_t*)std::malloc(region.size() + 1);
        if (!region.empty()) std::memcpy(nb->rgn[0].data, region.data(), region.size());
        nb->region_count = 1;
        nb->selection.selection_mode = -1;
        int ok = world_track_collision(nb, tracks.c_str(), "STREAMFUZZ", &r);
        if (!ok && (nb->track.polygons || nb->track.cell_starts || nb->scene.count)) __builtin_trap();
        check(nb);
        world_neighborhood_free(w);
        delete w;
    }
    return 0;
}
