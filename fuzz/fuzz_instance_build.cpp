// The instance world build for an event over files of arbitrary bytes: the
// input is the STREAM bundle and its companion at once, written to a folder
// of its own; the build runs for free roam, no event and an event taken
// from the input, then once more under a build limit taken from the input.
// A failed build leaves the scenes as they were; a
// successful one appends well-formed meshes counted in its summary.
#include <cmath>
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
        std::string root = fx_temp_dir("fuzz-instance");
        ~owned() { fx_remove_tree(root); }
    } dir;
    return dir.root + "/TRACKS";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string tracks = folder();
    if (!fx_write_file(tracks + "/STREAMFUZZ.BUN", data, size) || !fx_write_file(tracks + "/FUZZ.BUN", data, size)) return 0;
    float x = size >= 8 ? kz_rd_f32(data) : 0.0f, y = size >= 8 ? kz_rd_f32(data + 4) : 0.0f;
    int32_t event = size >= 12 ? (int32_t)(kz_rd_u32(data + 8) % 70000) - 2 : 0;
    const char* names[1] = {"STREAMFUZZ"};
    for (int pass = 0; pass < 4; pass++) {
        const int32_t ev = pass == 0 ? -1 : pass == 2 ? event : 0;
        if (pass == 3 && size >= 16)
            winst_test_limit_build(1 + kz_rd_u16(data + 12) % 4096, 1 + kz_rd_u16(data + 14) % 16384);
        scene main = {}, vista = {};
        instance_selection s;
        int ok = world_instance_build_for_event(&main, &vista, tracks.c_str(), names, 1, std::isfinite(x) ? x : 0.0f,
                                                std::isfinite(y) ? y : 0.0f, 500.0f, data, (int32_t)size, &s, ev);
        if (!ok && (main.count || vista.count || main.items || vista.items)) __builtin_trap();
        if (ok && s.meshes_placed != main.count + vista.count) __builtin_trap();
        for (int32_t i = 0; i < main.count; i++) {
            const scene_mesh& m = main.items[i];
            for (int32_t k = 0; k < m.index_count; k++)
                if (m.indices[k] >= m.vertex_count) __builtin_trap();
        }
        winst_free_scene(&main);
        winst_free_scene(&vista);
    }
    winst_test_limit_build(0, 0);
    return 0;
}
