// A STREAM bundle of arbitrary bytes through the instance world's models:
// the model collection (known keys from the input's first words), mesh
// placement under matrices taken from the input (huge and NaN values
// included), the ground marking and placement callbacks over the input's
// own sections, and combining the results. Placed vertices must be finite
// and within the limit; nothing may read outside its arrays.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "world/world.h"

static void check_scene(const scene* sc, bool placed) {
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh& m = sc->items[i];
        if (m.index_count <= 0 || !m.vertices || !m.indices || m.vertex_count <= 0) __builtin_trap();
        for (int32_t k = 0; k < m.index_count; k++)
            if (m.indices[k] >= m.vertex_count) __builtin_trap();
        if (!placed) continue;
        for (int32_t v = 0; v < 3 * m.vertex_count; v++) {
            float c = m.vertices[5 * (v / 3) + v % 3];
            if (!std::isfinite(c) || std::fabs(c) > WINST_PLACE_LIMIT) __builtin_trap();
        }
        if (m.placed != 1 || strnlen(m.model_name, 28) > 27) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* b = buf.empty() ? nullptr : buf.data();
    const int32_t n = (int32_t)size;
    uint32_t keys[8];
    int nk = 0;
    for (size_t o = 0; o + 4 <= size && nk < 8; o += 4) keys[nk++] = kz_rd_u32(data + o);

    winst_models models = {};
    winst_collect_models(&models, b, 0, n, keys, nk);
    for (int32_t i = 0; i < models.count; i++) {
        const winst_model& m = models.items[i];
        if (m.sc.count <= 0 || strnlen(m.name, WINST_MODEL_KEY_NAME) >= WINST_MODEL_KEY_NAME) __builtin_trap();
        if (m.name_hash != winst_name_key(m.name, nullptr)) __builtin_trap();
        check_scene(&m.sc, false);
    }

    // Placements under matrices read from the input.
    scene main = {}, vista = {};
    instance_selection s = {};
    for (int32_t i = 0; i < models.count && i < 16; i++) {
        float mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int k = 0; k < 16; k++) {
            size_t at = ((size_t)i * 64 + (size_t)k * 4) % (size > 4 ? size - 4 : 1);
            if (size >= 8 && (k % 4 != 3)) mat[k] = kz_rd_f32(data + at);
        }
        for (int32_t k = 0; k < models.items[i].sc.count; k++) winst_place_mesh(i & 1 ? &vista : &main, &models.items[i].sc.items[k], mat, models.items[i].name, &s);
    }
    check_scene(&main, true);
    check_scene(&vista, true);
    if (s.meshes_placed != main.count + vista.count) __builtin_trap();

    // The build's callbacks over the input's own sections.
    winst_lookup lookup;
    if (winst_lookup_build(&models, &lookup)) {
        std::vector<uint32_t> ground;
        for (int32_t i = 0; i < models.count; i++)
            if (models.items[i].header_key) ground.push_back(models.items[i].header_key);
        std::sort(ground.begin(), ground.end());
        winst_mark_user mu = {&models, ground.data(), (int32_t)ground.size(), &lookup};
        winst_walk w = {};
        w.focus_id = -1;
        w.radius = 1e8f;
        w.callback = winst_mark_instanced;
        w.user = &mu;
        if (b) winst_walk_sections(b, 0, n, &w);
        winst_budget budget = {WINST_BUILD_MAX_VERTICES, WINST_BUILD_MAX_INDICES};
        winst_build_user bu = {&models, &main, &vista, &s, winst_region_code("STREAMFUZZ"), &lookup, &budget};
        winst_walk_counts counts = {};
        winst_walk p = {};
        p.focus_id = 1;
        p.radius = 1e9f;
        p.callback = winst_build_visit;
        p.user = &bu;
        p.counts = &counts;
        if (b) winst_walk_sections(b, 0, n, &p);
        check_scene(&main, true);
        winst_lookup_free(&lookup);
    }
    scene_mesh* all = nullptr;
    int32_t count = 0;
    if (winst_prepare_combined(&main, &vista, &all, &count)) {
        if (count != main.count + vista.count) __builtin_trap();
        free(main.items);
        free(vista.items);
        scene combined = {all, count, count};
        winst_free_scene(&combined);
    } else {
        winst_free_scene(&main);
        winst_free_scene(&vista);
    }
    winst_free_models(&models);
    return 0;
}
