// A resident world built from arbitrary bytes, on the recording backend: the
// input is the region bundle, its companion and LOC4DYNTEX.BIN at once; its
// first bytes also choose the collision source, the sky, the centre and the
// player's position. A build either fails and leaves the resident zeroed, or
// yields a resident that validates, whose batches, mesh maps and walls point
// inside the neighbourhood, and whose retirement releases every buffer and
// texture it made.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "rhi/rhi_record.h"
#include "world/world.h"
#include "world/world_resident.h"

namespace {

// A folder of the process's own, removed when it ends.
std::string folder() {
    static const struct owned {
        std::string root = fx_temp_dir("fuzz-resident");
        ~owned() { fx_remove_tree(root); }
    } dir;
    return dir.root + "/TRACKS";
}

float coord(const uint8_t* data, size_t size, size_t at, float limit) {
    if (size < at + 4) return 0.0f;
    float v = kz_rd_f32(data + at);
    return std::isfinite(v) ? std::fmax(-limit, std::fmin(limit, v)) : 0.0f;
}

void check(const world_resident* r, float px, float py, float pz) {
    const neighborhood* nb = &r->neighborhood;
    const resident_resources* rs = &r->resources;
    if (world_resident_validate_cpu(r, px, py, pz) != 1) __builtin_trap();
    if (rs->world_batch_count <= 0 || !rs->world_batches || !rs->debug_batches) __builtin_trap();
    if (rs->prepared_mesh_count != nb->scene.count) __builtin_trap();
    if (rs->texture_count < 0 || rs->texture_count > rs->texture_capacity) __builtin_trap();
    for (int32_t i = 0; i < nb->scene.count; i++)
        if (rs->batch_of_mesh[i] < -1 || rs->batch_of_mesh[i] >= rs->world_batch_count) __builtin_trap();
    if (rs->wall_count < 0 || rs->wall_count > nb->scene.count || rs->wall_meshes_done != nb->scene.count)
        __builtin_trap();
    for (int32_t w = 0; w < rs->wall_count; w++) {
        if (rs->wall_mesh_index[w] < 0 || rs->wall_mesh_index[w] >= nb->scene.count) __builtin_trap();
        if (w > 0 && rs->wall_mesh_index[w] <= rs->wall_mesh_index[w - 1]) __builtin_trap();
    }
    for (int32_t b = 0; b < rs->vista_batch_count; b++)
        if (rs->vista_batch_mesh[b] < 0 || rs->vista_batch_mesh[b] >= nb->vista.count) __builtin_trap();
    for (int32_t b = 0; b < rs->world_batch_count; b++)
        if (rs->debug_batches[b].vertex_buffer != rs->world_batches[b].vertex_buffer || rs->debug_batches[b].tag != b)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader's progress lines; keep the fuzzer's output readable (its
    // failure lines stay on standard error, before any crash report).
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    const std::string tracks = folder();
    if (!fx_write_file(tracks + "/STREAMFZ01.BUN", data, size) || !fx_write_file(tracks + "/FZ01.BUN", data, size) ||
        !fx_write_file(tracks + "/LOC4DYNTEX.BIN", data, size))
        return 0;
    world_collision_init_source(data[0] & 1 ? WORLD_COLLISION_BUNDLE : WORLD_COLLISION_LEGACY);
    float cx = coord(data, size, 4, 1e5f), cy = coord(data, size, 8, 1e5f);
    float px = cx + coord(data, size, 12, 50.0f), py = cy + coord(data, size, 16, 50.0f);
    float pz = coord(data, size, 20, 500.0f);
    world_resident_request q = {tracks.c_str(), "STREAMFZ01", (data[1] & 1) ? 4101 : -1, (int32_t)(data[1] >> 1) % 4,
                                {600.0f, 300.0f, 0.0f, 300.0f}};
    rhi_record_counts before = rhi_record_live();
    world_resident* r = (world_resident*)std::calloc(1, sizeof(world_resident));
    if (!r) return 0;
    world_resident_timings t;
    if (world_resident_build(r, &q, cx, cy, px, py, pz, &t)) {
        check(r, px, py, pz);
        int64_t items = (int64_t)r->resources.world_batch_count + r->resources.sky_batch_count +
                        r->resources.glow_batch_count + r->resources.vista_batch_count + r->neighborhood.scene.count +
                        r->neighborhood.vista.count;
        int64_t calls = 0;
        while (!world_resident_retire_step(&r, 3))
            if (++calls > items) __builtin_trap();
    } else {
        if (r->neighborhood.scene.count != 0 || r->resources.texture_keys || r->resources.world_batches)
            __builtin_trap();
        world_resident_free(r);
    }
    world_texture_cache_clear();
    rhi_record_counts after = rhi_record_live();
    if (after.buffers != before.buffers || after.textures != before.textures) __builtin_trap();
    return 0;
}
