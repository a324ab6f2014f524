// The instance world build for an event over files of arbitrary bytes: the
// input is the STREAM bundle and its companion at once, written to a folder
// of its own; the build runs for free roam, no event and an event taken
// from the input. A failed build leaves the scenes as they were; a
// successful one appends well-formed meshes counted in its summary.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kz_bytes.h"
#include "world.h"

static std::string folder() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz-instance-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp") + "/TRACKS";
    }();
    return dir;
}

static bool put(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    static bool made = [] {
        std::string d = folder();
        mkdir(d.substr(0, d.size() - 7).c_str(), 0700);
        return mkdir(d.c_str(), 0700) == 0 || true;
    }();
    (void)made;
    const std::string tracks = folder();
    if (!put(tracks + "/STREAMFUZZ.BUN", data, size) || !put(tracks + "/FUZZ.BUN", data, size)) return 0;
    float x = size >= 8 ? kz_rd_f32(data) : 0.0f, y = size >= 8 ? kz_rd_f32(data + 4) : 0.0f;
    int32_t event = size >= 12 ? (int32_t)(kz_rd_u32(data + 8) % 70000) - 2 : 0;
    const char* names[1] = {"STREAMFUZZ"};
    for (int32_t ev : {-1, 0, event}) {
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
    return 0;
}
