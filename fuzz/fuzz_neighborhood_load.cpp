// A neighbourhood load of arbitrary bytes: the input is the region bundle,
// its companion and LOC4DYNTEX.BIN at once, loaded by the object walker
// with the track collision and as an instance world. Every load must leave a
// neighbourhood that frees cleanly, with mesh ranges inside the scene.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "world/world.h"

// A folder of the process's own, removed when it ends.
static std::string folder() {
    static const struct owned {
        std::string root = fx_temp_dir("fuzz-load");
        ~owned() { fx_remove_tree(root); }
    } dir;
    return dir.root + "/TRACKS";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static bool quiet = [] {
        std::freopen("/dev/null", "w", stdout);
        world_collision_init_source(WORLD_COLLISION_BUNDLE);
        return true;
    }();
    (void)quiet;
    const std::string tracks = folder();
    if (!fx_write_file(tracks + "/STREAMFZ01.BUN", data, size) || !fx_write_file(tracks + "/FZ01.BUN", data, size) ||
        !fx_write_file(tracks + "/LOC4DYNTEX.BIN", data, size))
        return 0;
    float x = size >= 8 ? kz_rd_f32(data) : 0.0f;
    world_load_request reqs[2] = {{0, 0, 0, 0, 0}, {1, x == x ? x : 0.0f, 0.0f, 400.0f, 4101}};
    for (int i = 0; i < 3; i++) {
        world* w = new world();
        int32_t n = world_neighborhood_load(w, tracks.c_str(), "STREAMFZ01", i == 0 ? nullptr : &reqs[i - 1]);
        const neighborhood* nb = &w->neighborhood;
        if (n != 0 && n != nb->scene.count) __builtin_trap();
        for (int32_t r = 0; r < nb->region_count; r++)
            if (nb->rgn[r].mesh0 < 0 || nb->rgn[r].mesh0 > nb->rgn[r].mesh1 || nb->rgn[r].mesh1 > nb->scene.count)
                __builtin_trap();
        if (nb->light_count > nb->light_capacity) __builtin_trap();
        world_neighborhood_free(w);
        delete w;
    }
    return 0;
}
