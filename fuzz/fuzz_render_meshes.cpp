// The renderer's geometry paths over hostile meshes, on the recording
// backend: GPU meshes with the tyre smoothing and normals, world and
// category batches (whole, stepwise, cancelled) with their audits, prop
// rewrites and culling must neither crash nor read outside the mesh arrays,
// whatever the vertices, normals, colours and indices hold. Input layout:
// fixtures/fx_render.h (FXR_*).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fx_render.h"
#include "render/render.h"
#include "rhi/rhi_record.h"

namespace {

// A cursor over the input. A take succeeds in full or changes nothing, and comparing k with the
// bytes left avoids forming a pointer past the end.
struct reader {
    const uint8_t* p;
    size_t n;
    bool take(void* out, size_t k) {
        if (k > n) return false;
        if (out) std::memcpy(out, p, k);
        p += k;
        n -= k;
        return true;
    }
};

// Only slots 1 to 3 are ever filled; slot 0 stays zero, so meshes with no texture handle occur
// too.
rhi_handle g_tex[4];

// Moves every vertex a little and bumps the counter, as a falling prop does.
int nudge(scene_mesh* m) {
    // Positions and the rest of the base vertex take 5 floats, so element 2 of each is the third
    // coordinate.
    for (int32_t i = 0; i < m->vertex_count; i++) m->vertices[5 * i + 2] += 0.25f;
    m->mesh_version++;
    return 1;
}

// On success the caller owns the mesh arrays; on failure nothing is left to free.
bool read_mesh(reader* r, scene_mesh* m) {
    uint8_t head[7];
    char name[FXR_NAME_BYTES];
    if (!r->take(head, 7) || !r->take(name, FXR_NAME_BYTES)) return false;
    // Cleared before the first allocation, so that kz_free_mesh sees null for arrays not yet made.
    std::memset(m, 0, sizeof *m);
    int32_t nv = head[0], nt = head[1];
    uint8_t flags = head[3];
    // Normals follow the base data as a block of their own. Four vertices take floats 0 to 19,
    // their normals 20 to 31, 32 in all.
    size_t floats = (size_t)nv * ((flags & FXR_NORMALS) ? 8 : 5);
    // The spare bytes keep the request above zero when a mesh has no vertices or triangles, as
    // malloc(0) may return null and look like a failure.
    m->vertices = (float*)std::malloc(floats * sizeof(float) + 4);
    m->indices = (uint16_t*)std::malloc((size_t)nt * 6 + 2);
    if (flags & FXR_COLORS) m->colors = (uint8_t*)std::malloc((size_t)nv * 4 + 1);
    bool ok = m->vertices && m->indices && (!(flags & FXR_COLORS) || m->colors);
    ok = ok && r->take(m->vertices, (size_t)nv * 5 * sizeof(float));
    if (ok && (flags & FXR_NORMALS)) ok = r->take(m->vertices + 5 * (size_t)nv, (size_t)nv * 3 * sizeof(float));
    if (ok && (flags & FXR_COLORS)) ok = r->take(m->colors, (size_t)nv * 4);
    ok = ok && r->take(m->indices, (size_t)nt * 6);
    if (!ok) {
        kz_free_mesh(m);
        return false;
    }
    // Indices are deliberately not compared with the vertex count: out-of-range ones are part of
    // what the renderer must withstand.
    m->vertex_count = nv;
    m->index_count = nt * 3;
    m->category = head[2] % 20;
    m->has_normals = (flags & FXR_NORMALS) ? 1 : 0;
    m->wheel_role = (flags & FXR_WHEEL) ? KZ_ROLE_WHEEL : 0;
    // When both tyre flags are set, the two-pass key wins.
    m->material_key = (flags & FXR_TYRE2) ? TYRE_KEY_TWO_PASS : (flags & FXR_TYRE3) ? TYRE_KEY_THREE_PASS : 0;
    m->group_key = (flags & FXR_PROP) ? 1 : 0;
    m->texture_known = (flags & FXR_KNOWN) ? 1 : 0;
    m->texture_key = head[6];
    m->scene_class = head[4];
    std::memcpy(m->object_name, name, FXR_NAME_BYTES);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The audits print their tables; keep the fuzzer's output readable.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    // Made before any input runs, so these textures are shared by all inputs and are not freed per
    // input.
    for (int i = 1; i < 4; i++) {
        rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED};
        g_tex[i] = rhi_texture_create(&d);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    reader r = {data + 1, size - 1};
    uint8_t options = data[0];
    scene sc{};
    std::vector<uint32_t> textures;
    std::vector<uint8_t> classes;
    for (int k = 0; k < 24; k++) {
        scene_mesh m;
        // Remembers where the mesh head starts, because read_mesh moves the cursor past it. Bytes
        // 5 and 6 are read only after it succeeds, when they are known to exist.
        const uint8_t* at = r.p;
        if (!read_mesh(&r, &m)) break;
        uint8_t tex = at[6] % 4, draw_class = at[5];
        // A successful push hands the arrays to the scene, which frees them at the end; after a
        // failed push they are still ours to free.
        if (!kz_scene_push(&sc, &m)) {
            kz_free_mesh(&m);
            break;
        }
        // Filled only after the push, so entry i of both lists belongs to sc.items[i].
        textures.push_back(g_tex[tex]);
        classes.push_back(draw_class);
    }
    rhi_record_counts before = rhi_record_live();

    gpumesh* g = upload_scene(&sc);
    free_scene_gpu(g, sc.count);

    // Four floats per mesh, with four spare so that the pointer is valid for an empty scene.
    std::vector<float> bounds((size_t)sc.count * 4 + 4);
    fx_scene_bounds(&sc, (float(*)[4])bounds.data());
    // One byte longer than the name and zeroed, so the text is terminated whatever the input
    // holds.
    char name[FXR_NAME_BYTES + 1] = {};
    if (sc.count) std::memcpy(name, sc.items[0].object_name, FXR_NAME_BYTES);
    const char* audits[4] = {nullptr, "#0", "#1", name};
    const char* audit = audits[options & FXR_OPT_AUDIT_MASK];
    std::vector<int32_t> map((size_t)sc.count + 1);
    world_batch* b = nullptr;
    int32_t n = 0;
    const float(*bp)[4] = (const float(*)[4])bounds.data();
    if (options & FXR_OPT_STEPWISE) {
        world_batch_upload* s = upload_world_batches_begin(&sc, bp, textures.data(), g_tex[1], audit, classes.data());
        int steps = 0, rc = 0;
        // A step returns 0 while work remains and 1 when done. Cancelling after the second
        // unfinished step relies on the call clearing s to end the loop; rc is then still 0, so n
        // becomes 0 and the batch checks are skipped.
        while (s && (rc = upload_world_batches_step(&s, 1, &b, &n, map.data())) == 0) {
            if ((options & FXR_OPT_CANCEL) && ++steps == 2) upload_world_batches_cancel(&s);
        }
        if (rc != 1) n = 0;
    } else {
        n = upload_world_batches(&sc, bp, textures.data(), g_tex[1], &b, audit, map.data(), classes.data());
    }
    if (n > 0) {
        // Each mesh maps to a batch index below n, or to -1 for none.
        for (int32_t i = 0; i < sc.count; i++)
            if (map[(size_t)i] < -1 || map[(size_t)i] >= n) __builtin_trap();
        // nudge edits the scene's own vertices, so the category upload below works from the moved
        // positions.
        render_world_prop_updates(&sc, b, n, nudge);
        float clip[16];
        mat_persp(0.9f, 1.5f, 0.5f, 2000.0f, clip);
        for (int32_t i = 0; i < n; i++) render_batch_in_view(&b[i], clip);
    }
    // An empty result is released as well; only a negative count is left alone.
    if (n >= 0) render_batch_array_free(&b, &n);
    world_batch* cat = nullptr;
    int32_t cn = upload_cat_batches(&sc, MESH_SKY, textures.data(), &cat, classes.data());
    if (cn >= 0) render_batch_array_free(&cat, &cn);

    // Nothing made here may outlive the calls.
    rhi_record_counts after = rhi_record_live();
    if (after.buffers != before.buffers) __builtin_trap();
    kz_free_scene(&sc);
    return 0;
}
