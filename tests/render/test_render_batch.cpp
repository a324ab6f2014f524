// World batches on the recording backend, from in-memory scenes: grouping by
// cell, texture, draw class and texture-known flag; the vertex limit; the
// interleaved vertices; stepwise upload and cancel; culling; prop rewrites;
// and the audit texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fx_meshes.h"
#include "fx_render.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_record_view.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Gives a test a distinct handle and native id at the cost of one texel. The caller destroys it;
// World and Batches do not.
rhi_handle new_texture() {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 1, 1, RHI_USAGE_SAMPLED};
    return rhi_texture_create(&d);
}

// A scene with the inputs the batch builder takes.
struct World {
    // textures, classes and bounds run parallel to sc.items, one entry per mesh, and the upload
    // reads them by mesh index. The struct frees the scene but not the texture handles.
    scene sc{};
    std::vector<uint32_t> textures;
    std::vector<uint8_t> classes;
    std::vector<std::array<float, 4>> bounds;
    ~World() { kz_free_scene(&sc); }
    // Call after the meshes are added; textures[i] default 0.
    void finish() {
        // resize keeps the entries already there, so a test may add a mesh and call this again:
        // earlier textures and classes stay and the new mesh gets 0. The boxes are computed
        // afresh.
        textures.resize((size_t)sc.count, 0);
        classes.resize((size_t)sc.count, 0);
        bounds.resize((size_t)sc.count);
        fx_scene_bounds(&sc, (float(*)[4])bounds.data());
    }
    const float (*b() const)[4] { return (const float(*)[4])bounds.data(); }
    // Returns the batch count, or -1 when a buffer cannot be created. finish has to run first,
    // since the pointers passed here come from the three vectors; map, when given, needs room for
    // one entry per mesh.
    int32_t upload(world_batch** out, const char* audit = nullptr, int32_t* map = nullptr, uint32_t fallback = 0) {
        return upload_world_batches(&sc, b(), textures.data(), fallback, out, audit, map, classes.data());
    }
};

struct Batches {
    world_batch* b = nullptr;
    int32_t n = 0;
    // Releases the device buffers of n batches along with the array, so a test must store the
    // upload's return value in n.
    ~Batches() { render_batch_array_free(&b, &n); }
};

TEST(WorldBatches, InterleavedVerticesIndicesAndFields) {
    World w;
    scene_mesh* a = fx_mesh_grid(&w.sc, 0, 0, 10, 2, 1.0f, 0.1f, MESH_TERRAIN, SCEN_TERRAIN, "A");
    a->texture_key = 0x1234;
    scene_mesh* c = fx_mesh_box(&w.sc, 2, 2, 0, 3, 3, 4, "B", SCEN_BUILDING);
    ASSERT_TRUE(fx_mesh_fill_colors(c, 1, 2, 3, 4));
    c->texture_key = 0x5678;
    c->group_key = 77;
    c->mesh_version = 5;
    w.finish();
    rhi_handle tex = new_texture();
    w.textures = {tex, tex};
    w.classes = {KZ_DRAW_CUTOUT, KZ_DRAW_CUTOUT};
    Batches bt;
    bt.n = w.upload(&bt.b);
    ASSERT_EQ(bt.n, 1);
    const world_batch& b = bt.b[0];
    auto v = rhi_record_buffer_as<uint8_t>(b.vertex_buffer);
    auto idx = rhi_record_buffer_as<uint16_t>(b.index_buffer);
    // The 2 x 2 grid has 9 vertices and 8 triangles (24 indices), the box 8 vertices and 12
    // triangles (36 indices). Sharing one cell, texture and class, they make a single batch of 17
    // vertices and 60 indices.
    ASSERT_EQ(v.size(), (size_t)(9 + 8) * WORLD_VERTEX_BYTES);
    ASSERT_EQ(idx.size(), (size_t)(24 + 36));
    ASSERT_EQ(b.index_count, 60);
    int32_t off = 0;
    for (int mi = 0; mi < 2; mi++) {
        const scene_mesh* m = &w.sc.items[mi];
        std::vector<float> n((size_t)m->vertex_count * 4);
        mesh_normals(m, n.data());
        for (int32_t i = 0; i < m->vertex_count; i++) {
            // Position and texture coordinates are the mesh's own five floats, copied as 20 bytes;
            // the normal and the colour follow at bytes 20 and 32 of a 36-byte vertex. A mesh
            // without colours is given opaque white.
            const uint8_t* o = &v[(size_t)(off + i) * WORLD_VERTEX_BYTES];
            EXPECT_EQ(0, memcmp(o, m->vertices + 5 * i, 20)) << mi << " " << i;
            EXPECT_EQ(0, memcmp(o + WORLD_VERTEX_NORMAL, &n[3 * (size_t)i], 12)) << mi << " " << i;
            const uint8_t white[4] = {255, 255, 255, 255};
            EXPECT_EQ(0, memcmp(o + WORLD_VERTEX_COLOR, m->colors ? m->colors + 4 * i : white, 4));
        }
        // Indices move by the number of vertices placed before their mesh: the grid's stay as they
        // are and the box's, from slot 24 on, gain 9.
        for (int32_t k = 0; k < m->index_count; k++)
            EXPECT_EQ(idx[(size_t)(mi ? 24 : 0) + k], m->indices[k] + off);
        off += m->vertex_count;
    }
    EXPECT_EQ(b.texture, tex);
    // The two meshes have different keys and the batch reports the first one's. They can still
    // share a batch because grouping goes by texture handle, not by key.
    EXPECT_EQ(b.texture_key, 0x1234u);
    EXPECT_EQ(b.texture_missing, 0);
    EXPECT_EQ(b.road, 0);
    EXPECT_EQ(b.mesh_count, 2);
    EXPECT_EQ(b.class_counts[SCEN_TERRAIN], 1);
    EXPECT_EQ(b.class_counts[SCEN_BUILDING], 1);
    EXPECT_EQ(b.batch_index, 0u);
    EXPECT_EQ(b.draw_class, KZ_DRAW_CUTOUT);
    const float mn[3] = {0, 0, 0}, mx[3] = {10, 10, 4};
    EXPECT_EQ(0, memcmp(b.bounds_min, mn, 12));
    EXPECT_EQ(0, memcmp(b.bounds_max, mx, 12));
    // The box is listed because its group_key is not zero. The entry records where its vertices
    // start (9, after the grid) and the mesh version they were written from, which
    // render_world_prop_updates later compares with the mesh.
    ASSERT_EQ(b.prop_count, 1);
    EXPECT_EQ(b.props[0].mesh, 1);
    EXPECT_EQ(b.props[0].first_vertex, 9);
    EXPECT_EQ(b.props[0].version, 5);
    rhi_texture_destroy(tex);
}

// Which meshes share a batch: one per cell, texture, draw class, road flag
// and texture-known flag.
TEST(WorldBatches, GroupingRules) {
    struct gcase {
        const char* what;
        float x1;       // second mesh's x
        int tex1;       // 0 same texture as the first, 1 another
        uint8_t dc1;    // second mesh's draw class
        uint8_t known1; // second mesh's texture-known flag
        int32_t cat1;
        int batches;
    };
    // Cells are counted from the scene's lowest corner, here x = 10. A box at 100 has its centre
    // at 101, and 91 / 256 is cell 0; one at 300 has its centre at 301, and 291 / 256 is cell 1.
    // The rows after that change one property of the second mesh each.
    const gcase cases[] = {
        {"same cell, texture, class", 100, 0, 0, 0, MESH_SCENERY, 1},
        {"next 256 m cell", 300, 0, 0, 0, MESH_SCENERY, 2},
        {"other texture", 100, 1, 0, 0, MESH_SCENERY, 2},
        {"other draw class", 100, 0, KZ_DRAW_BLEND, 0, MESH_SCENERY, 2},
        {"texture known", 100, 0, 0, 1, MESH_SCENERY, 2},
        {"road beside scenery", 100, 0, 0, 0, MESH_ROAD, 2},
        {"sky is not batched", 100, 0, 0, 0, MESH_SKY, 1},
    };
    rhi_handle t0 = new_texture(), t1 = new_texture();
    for (const gcase& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        fx_mesh_box(&w.sc, 10, 10, 0, 12, 12, 2, "a", SCEN_BUILDING);
        scene_mesh* m = fx_mesh_box(&w.sc, c.x1, 10, 0, c.x1 + 2, 12, 2, "b", SCEN_BUILDING);
        m->texture_known = c.known1;
        m->category = c.cat1;
        w.finish();
        w.textures = {t0, c.tex1 ? t1 : t0};
        w.classes = {0, c.dc1};
        Batches bt;
        // 99 can be neither a batch index here nor the -1 of a mesh left out, so an entry the
        // upload did not write would show.
        std::vector<int32_t> map(2, 99);
        bt.n = w.upload(&bt.b, nullptr, map.data());
        EXPECT_EQ(bt.n, c.batches);
        EXPECT_EQ(map[0] >= 0 && map[0] < bt.n, true);
        if (c.cat1 == MESH_SKY) {
            EXPECT_EQ(map[1], -1);
        } else {
            EXPECT_EQ(map[1] == map[0], c.batches == 1);
        }
    }
    rhi_texture_destroy(t0);
    rhi_texture_destroy(t1);
}

// Many meshes over a few cells, textures, draw classes and flags, in no
// order: each batch holds exactly one group's meshes, and the batches come
// by texture, then cell, then road, draw class and texture-known flag, as
// a plain sort of the groups puts them.
TEST(WorldBatches, ManyGroupsInTheirOrder) {
    rhi_handle tex[3] = {new_texture(), new_texture(), new_texture()};
    World w;
    std::mt19937 rng(7);
    struct group {
        uint32_t tex_id, row, col, flags;
        // Sorts by texture id first, then row before column, then flags, which is the batch order
        // the upload must follow. operator== is derived from it, so the two cannot disagree.
        bool operator<(const group& o) const {
            return std::tie(tex_id, row, col, flags) < std::tie(o.tex_id, o.row, o.col, o.flags);
        }
        bool operator==(const group& o) const { return !(*this < o) && !(o < *this); }
    };
    const int n = 600;
    // The seed is fixed, so a failure repeats. Boxes over 1000 x 700 m fall in up to 4 x 3 cells,
    // and 600 boxes of 8 vertices are 4,800 in total, far below the vertex limit, so no group is
    // split and batches match groups one to one.
    for (int i = 0; i < n; i++) {
        float x = (float)(rng() % 1000), y = (float)(rng() % 700);
        scene_mesh* m = fx_mesh_box(&w.sc, x, y, 0, x + 1, y + 1, 1, "m", SCEN_BUILDING);
        m->texture_known = rng() % 2;
        if (rng() % 5 == 0) m->category = MESH_ROAD;
    }
    w.finish();
    float min_x = 1e9f, min_y = 1e9f;
    for (auto& b : w.bounds) min_x = std::min(min_x, b[0]), min_y = std::min(min_y, b[1]);
    std::vector<group> of(n);
    for (int i = 0; i < n; i++) {
        w.textures[i] = tex[rng() % 3];
        w.classes[i] = (uint8_t)(rng() % 3);
        const auto& b = w.bounds[i];
        const scene_mesh* m = &w.sc.items[i];
        // The flags put road above draw class above the known bit, so comparing the numbers
        // compares them in that order: a road with class 2 and a known texture is 128 + 4 + 1 =
        // 133. The cell comes from the centre of the mesh's box relative to the scene's minimum,
        // cut to a whole number.
        of[i] = {rhi_texture_native_id(w.textures[i]),
                 (uint32_t)((((double)b[1] + b[3]) * 0.5 - min_y) / (double)WORLD_BATCH_CELL_METRES),
                 (uint32_t)((((double)b[0] + b[2]) * 0.5 - min_x) / (double)WORLD_BATCH_CELL_METRES),
                 (uint32_t)((m->category == MESH_ROAD) << 7 | w.classes[i] << 1 | m->texture_known)};
    }
    // Sorted and with duplicates removed, position k in this list is the group that batch k must
    // hold, which is what map is checked against.
    std::vector<group> order = of;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    Batches bt;
    std::vector<int32_t> map(n, -1);
    bt.n = w.upload(&bt.b, nullptr, map.data());
    ASSERT_EQ(bt.n, (int32_t)order.size());
    for (int i = 0; i < n; i++) {
        ASSERT_GE(map[i], 0);
        EXPECT_TRUE(order[(size_t)map[i]] == of[i]) << "mesh " << i << " in batch " << map[i];
    }
    // Within a batch the meshes keep their scene order: its vertices are
    // theirs one after the other.
    for (int32_t b = 0; b < bt.n; b++) {
        std::vector<float> want;
        for (int i = 0; i < n; i++)
            if (map[i] == b)
                for (int32_t v = 0; v < w.sc.items[i].vertex_count; v++) want.push_back(w.sc.items[i].vertices[5 * v]);
        uint64_t size = 0;
        const uint8_t* data = rhi_record_buffer_data(bt.b[b].vertex_buffer, &size);
        ASSERT_EQ(size, want.size() * WORLD_VERTEX_BYTES);
        for (size_t v = 0; v < want.size(); v++) {
            float x;
            memcpy(&x, data + v * WORLD_VERTEX_BYTES, sizeof x);
            ASSERT_EQ(x, want[v]) << "batch " << b << " vertex " << v;
        }
    }
    for (rhi_handle t : tex) rhi_texture_destroy(t);
}

// Normals and boxes made ahead give the batches byte for byte what the
// upload makes itself (vertices and bounds), also for meshes changed since (a prop moved in place with its
// version raised, a vertex array replaced), which are made again.
TEST(WorldBatches, NormalsMadeAheadGiveTheSameBatches) {
    rhi_handle tex = new_texture();
    World w;
    fx_city(&w.sc, 300, 3, 800.0f, 4);
    fx_mesh_box(&w.sc, 0, 0, 0, 900, 900, 300, "sky", SCEN_OTHER)->category = MESH_SKY;
    w.finish();
    for (auto& t : w.textures) t = tex;
    mesh_normal_cache cache;
    ASSERT_EQ(mesh_normal_cache_build(&cache, &w.sc), 1);
    EXPECT_EQ(cache.count, w.sc.count);
    EXPECT_EQ(cache.entry[w.sc.count - 1].first, -1) << "the sky is not world-batched";
    // Edited after the cache was built. Vertices rise by 0, 0.3 or 0.6, since an equal lift would
    // leave the normals unchanged and stale ones unnoticed. The raised mesh_version marks the
    // cached entry as out of date.
    scene_mesh* moved = &w.sc.items[3];
    for (int32_t v = 0; v < moved->vertex_count; v++) moved->vertices[5 * v + 2] += 0.3f * (float)(v % 3);
    moved->mesh_version++;
    // Here the version stays the same and the array pointer changes. The new array is allocated
    // while the old one still exists, so the two addresses must differ; freeing first could hand
    // back the same address.
    scene_mesh* replaced = &w.sc.items[5];
    size_t floats = (size_t)replaced->vertex_count * 5;
    float* fresh = (float*)malloc(floats * sizeof(float));
    memcpy(fresh, replaced->vertices, floats * sizeof(float));
    for (size_t k = 0; k < floats; k += 5) fresh[k] *= 1.01f;
    free(replaced->vertices);
    replaced->vertices = fresh;
    // A budget of INT32_MAX finishes in one step, which returns 1 and hands over the batches. A
    // null cache makes the upload compute the normals itself, giving the reference result.
    auto upload = [&](const mesh_normal_cache* c, Batches* out) {
        world_batch_upload* s =
            upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, w.classes.data());
        ASSERT_NE(s, nullptr);
        upload_world_batches_use_normals(s, c);
        ASSERT_EQ(upload_world_batches_step(&s, INT32_MAX, &out->b, &out->n, nullptr), 1);
    };
    // w.bounds still has the boxes from before the edits. Both uploads are given the same ones, so
    // their grouping agrees and a stale cache entry would show in the vertices or the batch
    // bounds.
    Batches ahead, own;
    upload(&cache, &ahead);
    upload(nullptr, &own);
    ASSERT_EQ(ahead.n, own.n);
    ASSERT_GT(ahead.n, 1);
    for (int32_t b = 0; b < own.n; b++) {
        uint64_t na = 0, no = 0;
        const uint8_t* a = rhi_record_buffer_data(ahead.b[b].vertex_buffer, &na);
        const uint8_t* o = rhi_record_buffer_data(own.b[b].vertex_buffer, &no);
        ASSERT_EQ(na, no) << b;
        EXPECT_EQ(memcmp(a, o, (size_t)na), 0) << b;
        EXPECT_EQ(memcmp(ahead.b[b].bounds_min, own.b[b].bounds_min, sizeof own.b[b].bounds_min), 0) << b;
        EXPECT_EQ(memcmp(ahead.b[b].bounds_max, own.b[b].bounds_max, sizeof own.b[b].bounds_max), 0) << b;
    }
    mesh_normal_cache_free(&cache);
    EXPECT_EQ(cache.normals, nullptr);
    scene none{};
    EXPECT_EQ(mesh_normal_cache_build(&cache, &none), 0);
    rhi_texture_destroy(tex);
}

// Sky, glow and collision walls stay out; untextured terrain takes the
// fallback and batches with its other users; batches come sorted by their
// texture's native id.
TEST(WorldBatches, FallbackMapAndTextureOrder) {
    World w;
    const int32_t cats[] = {MESH_TERRAIN, MESH_SCENERY, MESH_SKY, MESH_GLOW, MESH_WALL, MESH_SCENERY, MESH_SCENERY,
                            MESH_SCENERY};
    for (int32_t cat : cats) fx_mesh_box(&w.sc, 5, 5, 0, 6, 6, 1, "m", SCEN_OTHER)->category = cat;
    w.finish();
    rhi_handle fallback = new_texture(), t_hi = new_texture(), late = new_texture();
    // Mesh 0 is terrain without a texture and joins mesh 1 on the fallback. Meshes 2, 3 and 4 are
    // sky, glow and wall and are left out although they have a texture. Meshes 5 and 6 have
    // textures of their own, and mesh 7, untextured scenery, stays on 0. That makes four batches.
    w.textures = {0, fallback, late, late, late, late, t_hi, 0};
    std::vector<int32_t> map(8, 99);
    Batches bt;
    bt.n = w.upload(&bt.b, nullptr, map.data(), fallback);
    ASSERT_EQ(bt.n, 4);
    EXPECT_EQ(bt.b[map[7]].texture, 0u);  // only terrain takes the fallback
    for (int32_t i = 1; i < bt.n; i++)
        EXPECT_LE(rhi_texture_native_id(bt.b[i - 1].texture), rhi_texture_native_id(bt.b[i].texture));
    EXPECT_EQ(map[0], map[1]);  // terrain on the fallback with the scenery that uses it
    EXPECT_EQ(bt.b[map[0]].texture, fallback);
    EXPECT_EQ(bt.b[map[0]].mesh_count, 2);
    EXPECT_EQ(map[2], -1);
    EXPECT_EQ(map[3], -1);
    EXPECT_EQ(map[4], -1);
    EXPECT_EQ(bt.b[map[5]].texture, late);
    EXPECT_EQ(bt.b[map[6]].texture, t_hi);
    // batch_index keeps the position at creation.
    std::vector<uint32_t> seen;
    for (int32_t i = 0; i < bt.n; i++) seen.push_back(bt.b[i].batch_index);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, std::vector<uint32_t>({0, 1, 2, 3}));
    rhi_texture_destroy(fallback);
    rhi_texture_destroy(t_hi);
    rhi_texture_destroy(late);
}

TEST(WorldBatches, TextureMissingMark) {
    // The mark needs two things: no texture, and a key on both meshes. In the second case one mesh
    // has key 0, and in the third the batch has a texture, so neither is marked.
    struct {
        int textured;
        uint32_t key0, key1;
        uint8_t missing;
    } cases[] = {{0, 1, 2, 1}, {0, 1, 0, 0}, {1, 1, 2, 0}};
    rhi_handle t = new_texture();
    for (auto& c : cases) {
        World w;
        fx_mesh_box(&w.sc, 0, 0, 0, 1, 1, 1, "a", 0)->texture_key = c.key0;
        fx_mesh_box(&w.sc, 2, 0, 0, 3, 1, 1, "b", 0)->texture_key = c.key1;
        w.finish();
        w.textures = {c.textured ? t : 0, c.textured ? t : 0};
        Batches bt;
        bt.n = w.upload(&bt.b);
        ASSERT_EQ(bt.n, 1);
        EXPECT_EQ(bt.b[0].texture_missing, c.missing);
    }
    rhi_texture_destroy(t);
}

// At most 65,535 vertices a batch; the first mesh is always taken, so a
// bigger mesh is a batch of its own.
TEST(WorldBatches, VertexLimit) {
    struct vcase {
        int n0, n1;  // grid cells a side: (n + 1)^2 vertices
        int batches;
    };
    // 254 -> 65,025 vertices; 21 -> 484 (65,509 in all); 22 -> 529 (65,554).
    const vcase cases[] = {{254, 21, 1}, {254, 22, 2}, {256, 1, 2}, {1, 256, 2}};
    // A grid of 256 cells a side has 257 * 257 = 66,049 vertices, over the limit alone. Nothing
    // joins such a mesh, whether it comes first or follows a grid of 4 vertices, so both orders
    // give two batches.
    for (const vcase& c : cases) {
        SCOPED_TRACE(std::to_string(c.n0) + " + " + std::to_string(c.n1));
        World w;
        fx_mesh_grid(&w.sc, 0, 0, 50, c.n0, 0, 0.1f, MESH_SCENERY, SCEN_OTHER, "g0");
        fx_mesh_grid(&w.sc, 0, 0, 50, c.n1, 1, 0.1f, MESH_SCENERY, SCEN_OTHER, "g1");
        w.finish();
        Batches bt;
        bt.n = w.upload(&bt.b);
        ASSERT_EQ(bt.n, c.batches);
        for (int32_t i = 0; i < bt.n; i++) {
            uint64_t bytes = 0;
            rhi_record_buffer_data(bt.b[i].vertex_buffer, &bytes);
            int32_t verts = (int32_t)(bytes / WORLD_VERTEX_BYTES);
            // A batch of one mesh is exempt, as it may be a mesh that exceeds the limit by itself.
            if (bt.b[i].mesh_count > 1) {
                EXPECT_LE(verts, 0xFFFF);
            }
        }
    }
    // Exactly 65,535 vertices share a batch, one more does not, for the world
    // and the category builders alike.
    for (int extra : {510, 511}) {
        SCOPED_TRACE(extra);
        World w;
        fx_mesh_grid(&w.sc, 0, 0, 50, 254, 0, 0.1f, MESH_SKY, SCEN_OTHER, "g");
        std::vector<float> xyz(3 * (size_t)extra, 1.0f);
        const uint16_t tri[3] = {0, 1, 2};
        fx_mesh_add(&w.sc, xyz.data(), extra, tri, 3, "pad", 0, MESH_SKY);
        w.finish();
        Batches cat;
        cat.n = upload_cat_batches(&w.sc, MESH_SKY, w.textures.data(), &cat.b, nullptr);
        EXPECT_EQ(cat.n, extra == 510 ? 1 : 2);
        // The meshes were sky for the category builder. The world builder skips sky, so they turn
        // into scenery before it is given the same geometry.
        for (int32_t i = 0; i < w.sc.count; i++) w.sc.items[i].category = MESH_SCENERY;
        Batches bt;
        bt.n = w.upload(&bt.b);
        EXPECT_EQ(bt.n, extra == 510 ? 1 : 2);
    }
    // A mesh above the limit keeps its 16-bit indices as they are (they wrap
    // for any vertex past 65,535).
    World w;
    scene_mesh* big = fx_mesh_grid(&w.sc, 0, 0, 50, 256, 0, 0.1f, MESH_SCENERY, SCEN_OTHER, "big");
    w.finish();
    Batches bt;
    bt.n = w.upload(&bt.b);
    ASSERT_EQ(bt.n, 1);
    auto idx = rhi_record_buffer_as<uint16_t>(bt.b[0].index_buffer);
    ASSERT_EQ(idx.size(), (size_t)big->index_count);
    EXPECT_EQ(0, memcmp(idx.data(), big->indices, idx.size() * 2));
}

TEST(WorldBatches, StepwiseUploadMatchesTheWholeCall) {
    World w;
    fx_city(&w.sc, 300, 7, 1500.0f, 5);
    w.finish();
    std::vector<rhi_handle> texs;
    for (int k = 0; k < 5; k++) texs.push_back(new_texture());
    for (int32_t i = 0; i < w.sc.count; i++) {
        w.textures[(size_t)i] = texs[(w.sc.items[i].texture_key - 0x1000u) % 5];
        w.classes[(size_t)i] = (uint8_t)(i % 3 == 0 ? KZ_DRAW_ADD : KZ_DRAW_OPAQUE);
    }
    std::vector<int32_t> map_whole(300), map_steps(300);
    Batches whole;
    whole.n = w.upload(&whole.b, nullptr, map_whole.data());
    ASSERT_GT(whole.n, 20);

    world_batch_upload* s = upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, w.classes.data());
    ASSERT_NE(s, nullptr);
    Batches steps;
    // A budget of 0 makes no batch and returns 0, meaning more to do, with the upload still valid.
    EXPECT_EQ(upload_world_batches_step(&s, 0, &steps.b, &steps.n, map_steps.data()), 0);
    int calls = 0, r;
    while ((r = upload_world_batches_step(&s, 3, &steps.b, &steps.n, map_steps.data())) == 0) calls++;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(s, nullptr);
    // Counts the steps that returned 0. The step that makes the last batch returns 1 instead, so
    // 21 batches at 3 a step take 7 calls, 6 of them counted: (21 - 1) / 3 = 6. With 22 batches
    // there are 8 calls and 7 counted.
    EXPECT_EQ(calls, (whole.n - 1) / 3);
    ASSERT_EQ(steps.n, whole.n);
    EXPECT_EQ(map_steps, map_whole);
    for (int32_t i = 0; i < whole.n; i++) {
        EXPECT_EQ(rhi_record_buffer_as<uint8_t>(steps.b[i].vertex_buffer), rhi_record_buffer_as<uint8_t>(whole.b[i].vertex_buffer));
        EXPECT_EQ(rhi_record_buffer_as<uint8_t>(steps.b[i].index_buffer), rhi_record_buffer_as<uint8_t>(whole.b[i].index_buffer));
        EXPECT_EQ(steps.b[i].mesh_count, whole.b[i].mesh_count);
        EXPECT_EQ(steps.b[i].texture, whole.b[i].texture);
    }
    // Every batched mesh is in the batch the map names, exactly once.
    std::vector<int32_t> counted((size_t)whole.n, 0);
    // Tallies the map's entries per batch; meshes left out carry -1 and are skipped. Tallies equal
    // to the mesh counts mean that no batch holds a mesh the map does not account for.
    for (int32_t i = 0; i < w.sc.count; i++)
        if (map_whole[(size_t)i] >= 0) counted[(size_t)map_whole[(size_t)i]]++;
    for (int32_t i = 0; i < whole.n; i++) EXPECT_EQ(counted[(size_t)i], whole.b[i].mesh_count);
    for (rhi_handle t : texs) rhi_texture_destroy(t);
}

// Two uploads' batches equal field for field and byte for byte.
void expect_same_batches(const Batches& a, const Batches& b, const std::string& what) {
    // A fatal check in a helper ends the helper, not the test that called it. It has to stop here
    // on unequal counts, because the loop indexes both arrays up to a.n; the prop_count check
    // guards the inner loop the same way.
    ASSERT_EQ(a.n, b.n) << what;
    for (int32_t i = 0; i < a.n; i++) {
        const world_batch &x = a.b[i], &y = b.b[i];
        SCOPED_TRACE(what + " batch " + std::to_string(i));
        EXPECT_EQ(rhi_record_buffer_as<uint8_t>(x.vertex_buffer), rhi_record_buffer_as<uint8_t>(y.vertex_buffer));
        EXPECT_EQ(rhi_record_buffer_as<uint8_t>(x.index_buffer), rhi_record_buffer_as<uint8_t>(y.index_buffer));
        EXPECT_EQ(x.index_count, y.index_count);
        EXPECT_EQ(x.texture_key, y.texture_key);
        EXPECT_EQ(x.texture_missing, y.texture_missing);
        EXPECT_EQ(x.texture, y.texture);
        EXPECT_EQ(x.road, y.road);
        EXPECT_EQ(x.mesh_count, y.mesh_count);
        EXPECT_EQ(memcmp(x.class_counts, y.class_counts, sizeof x.class_counts), 0);
        EXPECT_EQ(x.batch_index, y.batch_index);
        EXPECT_EQ(memcmp(x.bounds_min, y.bounds_min, sizeof x.bounds_min), 0);
        EXPECT_EQ(memcmp(x.bounds_max, y.bounds_max, sizeof x.bounds_max), 0);
        EXPECT_EQ(x.draw_class, y.draw_class);
        ASSERT_EQ(x.prop_count, y.prop_count);
        for (int32_t p = 0; p < x.prop_count; p++) {
            EXPECT_EQ(x.props[p].mesh, y.props[p].mesh);
            EXPECT_EQ(x.props[p].first_vertex, y.props[p].first_vertex);
            EXPECT_EQ(x.props[p].version, y.props[p].version);
        }
    }
}

// Sets the upload's worker count for one scope.
struct Workers {
    // The member initialiser runs before the constructor body, so was holds the count from before
    // the change. The destructor puts it back, also when a fatal check returns early.
    int32_t was = g_batch_build_workers.load();
    explicit Workers(int32_t n) { g_batch_build_workers = n; }
    ~Workers() { g_batch_build_workers = was; }
};

// A plan made ahead gives the uploads what they make without one: the same
// world and category batches and mesh map, with untextured terrain on the
// fallback, roads, texture-known flags, draw classes and the meshes the
// world batches leave out. A plan of another scene is not used.
TEST(WorldBatches, PlanMadeAheadGivesTheSameBatches) {
    World w;
    fx_city(&w.sc, 600, 7, 1500.0f, 5);
    const int32_t cats[] = {MESH_TERRAIN, MESH_ROAD, MESH_SKY, MESH_GLOW, MESH_WALL, MESH_SKY, MESH_GLOW};
    // Three copies of seven meshes: terrain and road go to the world batches, while two sky, two
    // glow and one wall a round make the 15 meshes the plan counts apart.
    for (int32_t k = 0; k < 3; k++)
        for (int32_t cat : cats) fx_mesh_box(&w.sc, 40.0f * k, 7, 0, 40.0f * k + 9, 12, 3, "m", SCEN_OTHER)->category = cat;
    w.finish();
    std::vector<rhi_handle> texs;
    for (int k = 0; k < 3; k++) texs.push_back(new_texture());
    for (int32_t i = 0; i < w.sc.count; i++) {
        scene_mesh* m = &w.sc.items[i];
        // Every 11th mesh has no texture and every 13th city mesh becomes terrain, so mesh 143,
        // for one, is both and must take the fallback. Categories have to be set before the plan
        // is built, because the plan divides the meshes by them.
        w.textures[(size_t)i] = i % 11 == 0 ? 0 : texs[(size_t)(i % 3)];
        w.classes[(size_t)i] = (uint8_t)(i % 5 == 0 ? KZ_DRAW_CUTOUT : KZ_DRAW_OPAQUE);
        m->texture_known = i % 7 != 0;
        if (i % 13 == 0 && i < 600) m->category = MESH_TERRAIN;
    }
    rhi_handle fallback = new_texture();
    world_batch_plan plan;
    ASSERT_EQ(world_batch_plan_build(&plan, &w.sc, w.b()), 1);
    EXPECT_EQ(plan.entry_count + plan.other_count, w.sc.count);
    EXPECT_EQ(plan.other_count, 15) << "sky, glow and wall meshes";
    scene other{};
    fx_mesh_box(&other, 0, 0, 0, 1, 1, 1, "x", SCEN_OTHER);
    world_batch_plan foreign;
    // A valid plan, but of a scene with one mesh. Passing it along with w's scene checks that the
    // upload notices the mismatch and works out the groups itself.
    ASSERT_EQ(world_batch_plan_build(&foreign, &other, w.b()), 1);
    auto upload = [&](const world_batch_plan* p, Batches* out, std::vector<int32_t>* map, Batches* sky,
                      Batches* glow) {
        map->assign((size_t)w.sc.count, -2);
        world_batch_upload* s = upload_world_batches_begin_planned(&w.sc, w.b(), p, w.textures.data(), fallback,
                                                                   nullptr, w.classes.data());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(upload_world_batches_step(&s, INT32_MAX, &out->b, &out->n, map->data()), 1);
        sky->n = upload_cat_batches_planned(&w.sc, p, MESH_SKY, w.textures.data(), &sky->b, w.classes.data());
        glow->n = upload_cat_batches_planned(&w.sc, p, MESH_GLOW, w.textures.data(), &glow->b, w.classes.data());
    };
    Batches own, own_sky, own_glow;
    std::vector<int32_t> own_map;
    upload(nullptr, &own, &own_map, &own_sky, &own_glow);
    ASSERT_GT(own.n, 20);
    ASSERT_GT(own_sky.n, 1);
    ASSERT_GT(own_glow.n, 1);
    for (const world_batch_plan* p : {&plan, &foreign}) {
        Batches b, sky, glow;
        std::vector<int32_t> map;
        upload(p, &b, &map, &sky, &glow);
        std::string what = p == &plan ? "plan" : "foreign plan";
        expect_same_batches(b, own, what);
        expect_same_batches(sky, own_sky, what + " sky");
        expect_same_batches(glow, own_glow, what + " glow");
        EXPECT_EQ(map, own_map) << what;
    }
    // A category the world batches take is never looked for in the plan.
    Batches roads_own, roads_plan;
    roads_own.n = upload_cat_batches(&w.sc, MESH_ROAD, w.textures.data(), &roads_own.b, w.classes.data());
    roads_plan.n =
        upload_cat_batches_planned(&w.sc, &plan, MESH_ROAD, w.textures.data(), &roads_plan.b, w.classes.data());
    ASSERT_GT(roads_own.n, 0);
    expect_same_batches(roads_plan, roads_own, "roads");
    world_batch_plan_free(&plan);
    world_batch_plan_free(&foreign);
    EXPECT_EQ(plan.entries, nullptr);
    scene none{};
    EXPECT_EQ(world_batch_plan_build(&plan, &none, w.b()), 0);
    kz_free_scene(&other);
    rhi_texture_destroy(fallback);
    for (rhi_handle t : texs) rhi_texture_destroy(t);
}

// A city large enough for several rounds, each filled by several threads:
// whatever the number of threads, the step budgets (a step that ends on its
// budget leaves the next step's round filling, which a smaller budget then
// takes in part) and where the normals come from, the batches and the mesh
// map are those one thread makes.
TEST(WorldBatches, ThreadsBuildWhatOneThreadBuilds) {
    World w;
    fx_city(&w.sc, 7000, 13, 3000.0f, 6);
    w.finish();
    std::vector<rhi_handle> texs;
    for (int k = 0; k < 6; k++) texs.push_back(new_texture());
    for (int32_t i = 0; i < w.sc.count; i++) {
        w.textures[(size_t)i] = texs[(w.sc.items[i].texture_key - 0x1000u) % 6];
        w.classes[(size_t)i] = (uint8_t)(i % 4 == 0 ? KZ_DRAW_CUTOUT : KZ_DRAW_OPAQUE);
    }
    mesh_normal_cache cache;
    ASSERT_EQ(mesh_normal_cache_build(&cache, &w.sc), 1);
    // budgets: each step's in turn, the last for the rest.
    auto upload = [&](int32_t workers, std::vector<int32_t> budgets, const mesh_normal_cache* c, Batches* out,
                      std::vector<int32_t>* map, bool ahead_first = false) {
        // The worker count is global, so this guard covers begin and the steps alike and restores
        // the count when the upload is done.
        Workers scope(workers);
        map->assign((size_t)w.sc.count, -2);
        world_batch_upload* s =
            upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, w.classes.data());
        ASSERT_NE(s, nullptr);
        upload_world_batches_use_normals(s, c);
        if (ahead_first) upload_world_batches_fill_ahead(s, budgets[0]);
        int r;
        size_t step = 0;
        // Past the end of the list the last budget repeats, so {300, 5, 1, 700, 40, 128} continues
        // in steps of 128 until the upload returns 1. When filling starts ahead, it has already
        // been given the first budget.
        while ((r = upload_world_batches_step(&s, budgets[std::min(step, budgets.size() - 1)], &out->b, &out->n,
                                              map->data())) == 0)
            step++;
        ASSERT_EQ(r, 1);
    };
    Batches one;
    std::vector<int32_t> one_map;
    upload(1, {INT32_MAX}, nullptr, &one, &one_map);
    ASSERT_GT(one.n, 200);
    uint64_t bytes = 0;
    // Adds up the vertex data and requires more than 8 MiB. With rounds of about 4 MB this makes
    // sure that the cases below cross from one round to the next.
    for (int32_t i = 0; i < one.n; i++) bytes += rhi_record_buffer_as<uint8_t>(one.b[i].vertex_buffer).size();
    ASSERT_GT(bytes, (uint64_t)8 << 20) << "a round holds about 4 MB: the city must need several";
    // The cases vary the thread count, the budgets, the source of the normals and whether filling
    // starts before the first step. The reference is one thread with one unlimited step, so a
    // difference points to how the work was divided rather than to the scene.
    const struct {
        int32_t workers;
        std::vector<int32_t> budgets;
        bool normals, ahead_first;
    } cases[] = {{4, {INT32_MAX}, false, false},     {4, {INT32_MAX}, true, true},
                 {3, {128}, true, false},            {4, {128}, true, true},
                 {8, {7}, false, false},             {2, {1000}, true, false},
                 {4, {300, 5, 1, 700, 40, 128}, true, true}, {3, {128, 1, 2, 3, 1000, 64}, false, false}};
    for (const auto& c : cases) {
        Batches many;
        std::vector<int32_t> map;
        upload(c.workers, c.budgets, c.normals ? &cache : nullptr, &many, &map, c.ahead_first);
        std::string what = std::to_string(c.workers) + " threads, budgets";
        for (int32_t b : c.budgets) what += " " + std::to_string(b);
        expect_same_batches(many, one, what);
        EXPECT_EQ(map, one_map) << what;
    }
    // A step makes no more batches than its budget, the batches filled
    // ahead included, and the buffers come in batch order.
    {
        Workers scope(4);
        world_batch_upload* s =
            upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, w.classes.data());
        upload_world_batches_fill_ahead(s, 500);
        // Taken with the fill already started. Filling prepares data but creates no device
        // buffers; those appear in the steps, two a batch: 3 batches make 6, and another 100 bring
        // the total to 206.
        uint32_t before = rhi_record_live().buffers;
        Batches bt;
        ASSERT_EQ(upload_world_batches_step(&s, 3, &bt.b, &bt.n, nullptr), 0);
        EXPECT_EQ(rhi_record_live().buffers, before + 6) << "3 batches of two buffers each";
        ASSERT_EQ(upload_world_batches_step(&s, 100, &bt.b, &bt.n, nullptr), 0);
        EXPECT_EQ(rhi_record_live().buffers, before + 206);
        upload_world_batches_cancel(&s);
        EXPECT_EQ(rhi_record_live().buffers, before);
    }
    // Cancelled while the threads fill ahead, or between the steps that
    // take such a round: nothing left (the props of the batches filled and
    // not handed over included, which the leak check sees).
    for (int32_t steps : {0, 1, 2}) {
        Workers scope(4);
        uint32_t before = rhi_record_live().buffers;
        world_batch_upload* s =
            upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, w.classes.data());
        upload_world_batches_fill_ahead(s, 128);
        Batches bt;
        // 128 batches are filled ahead and taken 64 at a time: with no step the cancel meets the
        // fill itself, one step leaves half the round untaken, and two use it up. The city has
        // more than 200 batches, so none of these steps is the last and each returns 0.
        for (int32_t k = 0; k < steps; k++) ASSERT_EQ(upload_world_batches_step(&s, 64, &bt.b, &bt.n, nullptr), 0);
        upload_world_batches_cancel(&s);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(rhi_record_live().buffers, before) << steps;
    }
    // A buffer the device refuses while the other threads still fill: -1,
    // nothing left behind (the props of batches filled but not handed over
    // included, which the leak check sees).
    uint32_t live = rhi_record_live().buffers;
    for (int32_t budget : {INT32_MAX, 128}) {
        // after is the number of creations let through before one is refused. With two buffers a
        // batch, 301 falls in the 151st batch, so at a budget of 128 the first step succeeds with
        // 256 buffers and the second one fails.
        for (uint32_t after : {0u, 3u, 301u}) {
            Workers scope(4);
            world_batch_upload* s =
                upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, w.classes.data());
            upload_world_batches_fill_ahead(s, budget);
            Batches bt;
            rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, after, 1);
            int r;
            rhi_capture_stderr([&] {
                while ((r = upload_world_batches_step(&s, budget, &bt.b, &bt.n, nullptr)) == 0) {
                }
            });
            // Clears the fault so that a refusal still pending cannot hit a later upload.
            rhi_record_fail(0, 0, 0);
            EXPECT_EQ(r, -1);
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(rhi_record_live().buffers, live) << after;
        }
    }
    mesh_normal_cache_free(&cache);
    for (rhi_handle t : texs) rhi_texture_destroy(t);
}

TEST(WorldBatches, CancelAndFailuresLeaveNoBuffers) {
    World w;
    fx_city(&w.sc, 200, 3, 2000.0f, 3);
    w.finish();
    uint32_t live = rhi_record_live().buffers;
    world_batch_upload* s = upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, nullptr);
    Batches bt;
    ASSERT_EQ(upload_world_batches_step(&s, 4, &bt.b, &bt.n, nullptr), 0);
    // Batches made by an unfinished upload belong to it and not yet to bt, so cancelling is what
    // releases them.
    EXPECT_GT(rhi_record_live().buffers, live);
    upload_world_batches_cancel(&s);
    EXPECT_EQ(s, nullptr);
    upload_world_batches_cancel(&s);  // null is ignored
    EXPECT_EQ(rhi_record_live().buffers, live);
    // A buffer the device refuses part-way: -1, the state freed, nothing left.
    for (uint32_t after : {0u, 1u, 9u}) {
        s = upload_world_batches_begin(&w.sc, w.b(), w.textures.data(), 0, nullptr, nullptr);
        rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, after, 1);
        // The budget of 1000 lets one call run as far as the refused buffer. No cancel follows,
        // since the failing step has already set s to null.
        std::string err = rhi_capture_stderr([&] {
            EXPECT_EQ(upload_world_batches_step(&s, 1000, &bt.b, &bt.n, nullptr), -1);
        });
        rhi_record_fail(0, 0, 0);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(rhi_record_live().buffers, live) << after;
    }
    // The whole-world call and the category call fail the same way.
    rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, 5, 1);
    rhi_capture_stderr([&] { EXPECT_EQ(w.upload(&bt.b), -1); });
    rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, 1, 1);
    rhi_capture_stderr([&] { EXPECT_EQ(upload_cat_batches(&w.sc, MESH_ROAD, w.textures.data(), &bt.b, nullptr), -1); });
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(rhi_record_live().buffers, live);
    // Bad calls.
    scene neg = {nullptr, -1, 0};
    EXPECT_EQ(upload_world_batches_begin(&neg, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
    // With meshes in the scene, both the boxes and the textures are required. An empty scene needs
    // neither and gives 0 batches rather than an error.
    EXPECT_EQ(upload_world_batches_begin(&w.sc, nullptr, w.textures.data(), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(upload_world_batches_begin(&w.sc, w.b(), nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(upload_world_batches_step(nullptr, 1, &bt.b, &bt.n, nullptr), -1);
    scene empty{};
    EXPECT_EQ(upload_world_batches(&empty, nullptr, nullptr, 0, &bt.b, nullptr, nullptr, nullptr), 0);
    render_batch_array_free(&bt.b, &bt.n);
}

TEST(CategoryBatches, KeyedByTextureOnly) {
    World w;
    rhi_handle t = new_texture(), u = new_texture();
    fx_mesh_box(&w.sc, 0, 0, 0, 1, 1, 1, "s0", 0)->category = MESH_SKY;
    fx_mesh_box(&w.sc, 5000, 0, 0, 5001, 1, 1, "s1", 0)->category = MESH_SKY;  // far apart, one batch
    fx_mesh_box(&w.sc, 0, 0, 0, 1, 1, 1, "s2", 0)->category = MESH_SKY;
    fx_mesh_box(&w.sc, 0, 0, 0, 1, 1, 1, "road", 0)->category = MESH_ROAD;
    w.finish();
    w.textures = {t, t, u, t};
    Batches bt;
    bt.n = upload_cat_batches(&w.sc, MESH_SKY, w.textures.data(), &bt.b, nullptr);
    ASSERT_EQ(bt.n, 2);
    // Batch order follows the textures' native ids, which the test does not fix, so the batch with
    // t is looked up.
    int32_t with_t = bt.b[0].texture == t ? 0 : 1;
    EXPECT_EQ(bt.b[with_t].mesh_count, 2);
    EXPECT_EQ(bt.b[1 - with_t].mesh_count, 1);
    Batches none;
    EXPECT_EQ(upload_cat_batches(&w.sc, MESH_GLOW, w.textures.data(), &none.b, nullptr), 0);
    // Below 0x10000 vertices a batch: 65,025 + 484 fit, + 529 does not.
    World big;
    fx_mesh_grid(&big.sc, 0, 0, 10, 254, 0, 0.1f, MESH_SKY, 0, "a");
    fx_mesh_grid(&big.sc, 0, 0, 10, 21, 0, 0.1f, MESH_SKY, 0, "b");
    fx_mesh_grid(&big.sc, 0, 0, 10, 22, 0, 0.1f, MESH_SKY, 0, "c");
    big.finish();
    Batches bb;
    bb.n = upload_cat_batches(&big.sc, MESH_SKY, big.textures.data(), &bb.b, nullptr);
    // The first two grids total 65,509 vertices; the third would bring the batch to 66,038, so it
    // starts the second.
    ASSERT_EQ(bb.n, 2);
    EXPECT_EQ(bb.b[0].mesh_count, 2);
    rhi_texture_destroy(t);
    rhi_texture_destroy(u);
}

TEST(WorldBatches, DrawBindsAndDrawsEveryIndex) {
    scene_program p;
    render_program(&p);
    World w;
    fx_mesh_box(&w.sc, 0, 0, 0, 1, 1, 1, "a", 0);
    w.finish();
    Batches bt;
    bt.n = w.upload(&bt.b);
    ASSERT_EQ(bt.n, 1);
    // render_draw_batch is called with a pipeline already bound, and the log is cleared after the
    // bind, so what remains to inspect is the one draw the call makes.
    rhi_cmd_bind_pipeline(pipelines_of(&p)->ids[PSET_WORLD + 3]);
    rhi_record_clear_log();
    render_draw_batch(&bt.b[0]);
    ASSERT_EQ(rhi_record_draw_count(), 1u);
    const rhi_record_draw* d = rhi_record_draw_at(0);
    EXPECT_EQ(d->vertex_buffers[0], bt.b[0].vertex_buffer);
    EXPECT_EQ(d->index_buffer, bt.b[0].index_buffer);
    EXPECT_EQ(d->count, 36u);
    EXPECT_EQ(d->first, 0u);
    // Freeing with a null count frees only the array.
    world_batch* copy = (world_batch*)malloc(sizeof(world_batch));
    *copy = bt.b[0];
    // The copy shares its buffer handles with bt, so the call must leave them alive: bt still owns
    // them and destroys them at the end.
    render_batch_array_free(&copy, nullptr);
    EXPECT_EQ(copy, nullptr);
    EXPECT_NE(rhi_record_buffer_data(bt.b[0].vertex_buffer, nullptr), nullptr);
    rhi_shader_destroy(p.shader);
}

// ---- culling -------------------------------------------------------------------

world_batch box(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Fills in the bounds and leaves the rest zero. The batch has no buffers, so it suits
    // functions that read bounds and needs no freeing.
    world_batch b{};
    b.bounds_min[0] = x0, b.bounds_min[1] = y0, b.bounds_min[2] = z0;
    b.bounds_max[0] = x1, b.bounds_max[1] = y1, b.bounds_max[2] = z1;
    return b;
}

// The vista pass's far plane: 2.5 x the largest finite |x| or |y| bound, at
// least 2000 m; a bound at infinity or NaN is left out.
TEST(VistaFarPlane, LargestFiniteHorizontalBound) {
    // The floor applies to the reach before the factor: 1900 is raised to 2000 and gives 5000, as
    // do bounds with nothing finite in them. 3000 gives 7500, 2400 gives 6000 and 2100 gives 5250.
    // With no batches the result is 2000 itself, without the factor.
    const float inf = INFINITY, nan = NAN;
    const struct {
        const char* what;
        std::vector<std::array<float, 6>> boxes;  // min x y z, max x y z
        float far;
    } cases[] = {
        {"no batches", {}, 2000.0f},
        {"within 2000 m", {{-100, 0, 0, 0, 1900, 0}}, 5000.0f},
        {"heights do not count", {{-100, 0, 0, 0, 1900, 0}, {0, -3000, -9000, 0, 0, 0}}, 7500.0f},
        {"a box reaching infinity", {{-inf, 0, 0, 0, 2400, 0}}, 6000.0f},
        {"only infinite bounds", {{-inf, -inf, 0, inf, inf, 0}}, 5000.0f},
        {"NaN bounds", {{nan, nan, 0, 2100, nan, 0}}, 5250.0f},
    };
    for (const auto& c : cases) {
        // One spare element keeps the vector from being empty; the case without boxes passes a
        // null pointer and a count of 0.
        std::vector<world_batch> b(c.boxes.size() + 1);
        for (size_t i = 0; i < c.boxes.size(); i++)
            for (int k = 0; k < 3; k++) {
                b[i].bounds_min[k] = c.boxes[i][k];
                b[i].bounds_max[k] = c.boxes[i][3 + k];
            }
        float far = render_vista_far(c.boxes.empty() ? nullptr : b.data(), (int32_t)c.boxes.size());
        EXPECT_TRUE(std::isfinite(far)) << c.what;
        EXPECT_FLOAT_EQ(far, c.far) << c.what;
    }
}

TEST(BatchCulling, SixPlanesWithTolerance) {
    struct {
        world_batch b;
        int in;
    } cases[] = {
        {box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), 1},
        {box(1.005f, 0, 0, 2, 1, 1), 1},      // 0.005 outside x+: within tolerance
        {box(1.02f, 0, 0, 2, 1, 1), 0},       // 0.02 outside x+
        {box(-3, -3, -3, -1.02f, 3, 3), 0},   // x-
        {box(0, 1.02f, 0, 1, 2, 1), 0},       // y+
        {box(0, -2, 0, 1, -1.005f, 1), 1},
        {box(0, 0, 1.02f, 1, 1, 2), 0},       // z+
        {box(0, 0, -2, 1, 1, -1.02f), 0},     // z-
        {box(-9, -9, -9, 9, 9, 9), 1},        // encloses the view
    };
    // Under the identity matrix clip coordinates equal world coordinates with w = 1, so the view
    // is the cube from -1 to 1 and the distances in the table can be read off directly. The
    // enclosing box has no corner inside, yet no single plane has the whole box beyond it, so it
    // must be kept.
    float id[16];
    mat_trans(0, 0, 0, id);
    for (auto& c : cases) EXPECT_EQ(render_batch_in_view(&c.b, id), c.in);
}

// Against a plain test of all eight corners per plane under perspective views.
TEST(BatchCulling, AgreesWithTheCornerTest) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-200, 200), size(0.1f, 30), ang(-3.1f, 3.1f);
    int inside = 0, outside = 0;
    for (int v = 0; v < 20; v++) {
        float proj[16], view[16], clip[16];
        mat_persp(0.9f, 16.0f / 9.0f, 0.5f, 300.0f, proj);
        // Cosine and sine use two separately drawn angles, so the direction is not of unit length
        // in general; mat_lookat normalises it.
        float eye[3] = {pos(rng) * 0.2f, pos(rng) * 0.2f, 2}, dir[3] = {std::cos(ang(rng)), std::sin(ang(rng)), -0.1f};
        mat_lookat(eye, dir, view);
        mat_mul(proj, view, clip);
        for (int i = 0; i < 500; i++) {
            float x = pos(rng), y = pos(rng), z = pos(rng) * 0.1f;
            world_batch b = box(x, y, z, x + size(rng), y + size(rng), z + size(rng));
            // For clip axis r and sign s the distance to the plane is w + s * coordinate, built
            // from the matrix elements clip[4 * a + 3] and clip[4 * a + r]. best is the largest of
            // the eight corner distances: if even that is negative, the whole box lies beyond the
            // plane.
            int corner_out = 0;
            for (int r = 0; r < 3 && !corner_out; r++)
                for (int s = -1; s <= 1 && !corner_out; s += 2) {
                    double best = -1e30;
                    for (int k = 0; k < 8; k++) {
                        double c[3] = {(k & 1) ? b.bounds_max[0] : b.bounds_min[0], (k & 2) ? b.bounds_max[1] : b.bounds_min[1],
                                       (k & 4) ? b.bounds_max[2] : b.bounds_min[2]};
                        double d = clip[15] + s * clip[12 + r];
                        for (int a = 0; a < 3; a++) d += (clip[4 * a + 3] + s * clip[4 * a + r]) * c[a];
                        if (d > best) best = d;
                    }
                    // The culling allows 0.01; the further 0.001 leaves room for rounding
                    // differences between the two computations, so a box in that narrow band is
                    // not counted as outside.
                    if (best < -0.01 - 1e-3) corner_out = 1;
                }
            int in = render_batch_in_view(&b, clip);
            // A box beyond a plane must be rejected. The counts after the loops require over 100
            // boxes of each answer, so a function that gave the same answer throughout would fail.
            if (corner_out) {
                EXPECT_EQ(in, 0);
            }
            in ? inside++ : outside++;
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

// ---- props ---------------------------------------------------------------------

int lift_prop(scene_mesh* m) {
    // fall_angle serves as a mark that the prop has been lifted, so a second call changes nothing
    // and returns 0. Raising mesh_version is what tells the update that the vertices in the batch
    // are out of date.
    if (m->fall_angle >= 1.0f) return 0;
    for (int32_t i = 0; i < m->vertex_count; i++) m->vertices[5 * i + 2] += 10.0f;
    m->fall_angle = 1.0f;
    m->mesh_version++;
    return 1;
}

TEST(PropUpdates, RewriteMovedPropsInPlace) {
    World w;
    fx_mesh_box(&w.sc, 0, 0, 0, 4, 4, 1, "ground", 0);
    scene_mesh* prop = fx_mesh_post(&w.sc, 2, 2, 0, 0.1f, 3, "post");
    prop->group_key = 9;
    w.finish();
    Batches bt;
    bt.n = w.upload(&bt.b);
    ASSERT_EQ(bt.n, 1);
    ASSERT_EQ(bt.b[0].prop_count, 1);
    EXPECT_EQ(render_world_prop_updates(&w.sc, bt.b, bt.n, nullptr), 0);  // nothing moved
    auto before = rhi_record_buffer_as<uint8_t>(bt.b[0].vertex_buffer);
    // A failed write leaves the version, so the next call retries.
    rhi_record_fail(RHI_REC_FAIL_BUFFER_UPDATE, 0, 1);
    EXPECT_EQ(render_world_prop_updates(&w.sc, bt.b, bt.n, lift_prop), -1);
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(bt.b[0].props[0].version, 0);
    // lift_prop now returns 0, as the lift was done during the failed call. The rewrite still
    // happens because the mesh is at version 1 while the batch entry says 0.
    EXPECT_EQ(render_world_prop_updates(&w.sc, bt.b, bt.n, lift_prop), 1);
    EXPECT_EQ(bt.b[0].props[0].version, 1);
    auto after = rhi_record_buffer_as<uint8_t>(bt.b[0].vertex_buffer);
    // The ground box supplies vertices 0 to 7, so the post starts at 8 and the bytes before it
    // must be unchanged. The z coordinate is the third float of a vertex, at byte 8.
    int32_t first = bt.b[0].props[0].first_vertex;
    EXPECT_EQ(first, 8);
    EXPECT_EQ(0, memcmp(before.data(), after.data(), (size_t)first * WORLD_VERTEX_BYTES));  // the ground kept
    for (int32_t i = 0; i < prop->vertex_count; i++) {
        float z;
        memcpy(&z, &after[(size_t)(first + i) * WORLD_VERTEX_BYTES + 8], 4);
        EXPECT_EQ(z, prop->vertices[5 * i + 2]);
    }
    // The post was 3 m high and rose by 10, hence 13. The batch box is extended to take in the new
    // position and keeps its old extent.
    EXPECT_EQ(bt.b[0].bounds_max[2], 13.0f);  // widened
    EXPECT_EQ(bt.b[0].bounds_min[2], 0.0f);   // never shrinks
    EXPECT_EQ(render_world_prop_updates(&w.sc, bt.b, bt.n, lift_prop), 0);
    // A prop list naming a mesh outside the scene.
    bt.b[0].props[0].mesh = 5;
    EXPECT_EQ(render_world_prop_updates(&w.sc, bt.b, bt.n, lift_prop), -1);
}

// ---- audits --------------------------------------------------------------------

// A plaza (terrain) and a sign (scenery) sharing a texture and a cell.
void audit_world(World* w, rhi_handle tex) {
    fx_mesh_grid(&w->sc, 0, 0, 2, 1, 0, 0.5f, MESH_TERRAIN, SCEN_TERRAIN, "PLAZA");
    w->sc.items[0].vertices[5 * 1 + 1] = 0;  // a 2 x 1 rectangle
    w->sc.items[0].vertices[5 * 2 + 0] = 0, w->sc.items[0].vertices[5 * 2 + 1] = 1;
    w->sc.items[0].vertices[5 * 3 + 0] = 2, w->sc.items[0].vertices[5 * 3 + 1] = 1;
    // The sign stands at x = 1, from y = 0 to 1 and z = 0 to 2. Taking u from y and v from half of
    // z makes both run from 0 to 1, the figures the audit prints.
    scene_mesh* s = fx_mesh_quad(&w->sc, 1, 0, 1, 1, 0, 2, "SIGN", SCEN_PROP);
    for (int32_t i = 0; i < s->vertex_count; i++) {
        s->vertices[5 * i + 3] = s->vertices[5 * i + 1];
        s->vertices[5 * i + 4] = s->vertices[5 * i + 2] * 0.5f;
    }
    w->sc.items[0].texture_key = w->sc.items[1].texture_key = 0xABC;
    w->finish();
    w->textures = {tex, tex};
}

TEST(BatchAudits, MeshAuditText) {
    World w;
    rhi_handle tex = new_texture();
    audit_world(&w, tex);
    Batches bt;
    ::testing::internal::CaptureStdout();
    // The audit argument names a mesh. SIGN is mesh 1 and follows the plaza's 4 vertices, so its
    // offset is 4, its indices 0 1 2 become 4 5 6 and its largest, 3, becomes 7. Its X span is 0,
    // and the u ratio against it is printed as 0 rather than infinity.
    bt.n = w.upload(&bt.b, "SIGN");
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(bt.n, 1);
    EXPECT_EQ(out,
              "MILESTONE: 75\n"
              "mesh name                        SIGN\n"
              "source mesh index                1\n"
              "source vertex count / index count 4 / 6\n"
              "source first 3 position vertices (1.0000 0.0000 0.0000) (1.0000 1.0000 0.0000) (1.0000 1.0000 2.0000) \n"
              "source first 3 indices           0 1 2 \n"
              "selected batch index             0\n"
              "batch source-mesh count          2\n"
              "batched vertex offset            4\n"
              "batched first 3 corresponding position vertices (1.0000 0.0000 0.0000) (1.0000 1.0000 0.0000) "
              "(1.0000 1.0000 2.0000) \n"
              "batched remapped first 3 indices 4 5 6 \n"
              "vertex layout   pos@0 uv@12 normal@20 col@32 stride 36\n"
              "texkey                           00000abc\n"
              "source UV  min/max               u[0.0000 1.0000] v[0.0000 1.0000]  span 1.000 x 1.000\n"
              "batched UV min/max               u[0.0000 1.0000] v[0.0000 1.0000]\n"
              "world span                       X 0.000 Y 1.000 Z 2.000  (m)\n"
              "texels per metre (u,v vs X,Y)    0.0000 / 1.0000  [UV span / world span]\n"
              "UVs mismatched                   0/4\n"
              "positions mismatched 0/4   indices mismatched 0/6\n"
              "max remapped index 7 vs batch vertex ceiling 65535\n"
              "RESULT: MATCH\n");
    // A name no mesh has prints nothing.
    Batches none;
    ::testing::internal::CaptureStdout();
    none.n = w.upload(&none.b, "NOSUCH");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    rhi_texture_destroy(tex);
}

// A mesh above the vertex limit is a batch of its own at offset 0: nothing
// mismatches, and the ceiling line names its largest index.
TEST(BatchAudits, MeshAuditOfALargeMesh) {
    World w;
    fx_mesh_grid(&w.sc, 0, 0, 50, 256, 0, 0.1f, MESH_SCENERY, SCEN_OTHER, "BIG");
    w.finish();
    Batches bt;
    ::testing::internal::CaptureStdout();
    bt.n = w.upload(&bt.b, "BIG");
    std::string out = ::testing::internal::GetCapturedStdout();
    // The grid has 66,049 vertices, more than a 16-bit index can address, so the largest stored
    // value is 65535.
    EXPECT_NE(out.find("max remapped index 65535 vs batch vertex ceiling 65535\n"), std::string::npos) << out;
    EXPECT_NE(out.find("RESULT: MATCH\n"), std::string::npos);
}

TEST(BatchAudits, BatchAuditTableAndRange) {
    World w;
    rhi_handle tex = new_texture();
    audit_world(&w, tex);
    // An unnamed mesh of an unknown class in the same batch.
    const float xyz[3] = {0, 0, 0};
    const uint16_t none[1] = {0};
    // One vertex and no triangles, with class 9 and no name: the table has to show (unnamed), ?
    // and 0 triangles for it. It lies in the same cell as the other two, so with the same texture
    // it joins their batch.
    fx_mesh_add(&w.sc, xyz, 1, none, 0, nullptr, 9, MESH_SCENERY)->texture_key = 0xABC;
    // The second finish extends the arrays and keeps the two textures set before; the new last
    // entry is then given the same texture.
    w.finish();
    w.textures.back() = tex;
    Batches bt;
    ::testing::internal::CaptureStdout();
    // A leading # selects a batch by index, where other text names a mesh.
    bt.n = w.upload(&bt.b, "#0");
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(bt.n, 1);
    char line[128];
    snprintf(line, sizeof line, "texkey        00000abc   gl_tex %u   nmesh 3\n", rhi_texture_native_id(tex));
    EXPECT_EQ(out, std::string("MILESTONE: 79\n"
                               "batch index   0\n") +
                       line +
                       "bounds        x[0.0 2.0] y[0.0 1.0] z[0.0 2.0]\n"
                       " mesh  asset name                     class     bounds x/y/z                                     tris\n"
                       "    0  PLAZA                          TERRAIN   [0 2][0 1][0.0 0.0]                                 2\n"
                       "    1  SIGN                           PROP      [1 1][0 1][0.0 2.0]                                 2\n"
                       "    2  (unnamed)                      ?         [0 0][0 0][0.0 0.0]                                 0\n");
    // "#5" with 5 batches: the range line, no table.
    World five;
    // At 300 m apart the boxes fall in five different 256 m cells: the last has its centre at
    // 1200.5, and 1200.5 / 256 is cell 4.
    for (int i = 0; i < 5; i++) fx_mesh_box(&five.sc, 300.0f * i, 0, 0, 300.0f * i + 1, 1, 1, "b", 0);
    five.finish();
    Batches b5;
    std::string err;
    ::testing::internal::CaptureStdout();
    err = rhi_capture_stderr([&] { b5.n = five.upload(&b5.b, "#5"); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // A batch number out of range affects the audit alone: the message goes to stderr, stdout
    // stays empty, and the upload still returns its 5 batches.
    EXPECT_EQ(b5.n, 5);
    EXPECT_EQ(err, "batch audit: #5 out of range (0..4)\n");
    rhi_texture_destroy(tex);
}

}  // namespace
