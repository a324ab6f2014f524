// Model-object leaves and the scene mesh builder: filler take-back, vertex
// validation and repair, index lists, slots, submeshes, boxes and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "data/kz_mesh.h"
#include "fx_geometry.h"

namespace {

// The repair line is switched on for the whole run before the first mesh.
const int g_probe = setenv("TARVEX_REPAIR_PROBE", "1", 1);

// Both places are kept as a start and a length within file, not as pointers, so a Leaves can be
// returned or copied by value. They hold only while the bytes ahead of them keep their place.
struct Leaves {
    fx_bytes file;
    leaf_pair v, i;
};

// A vertex leaf and an index leaf in one buffer, located like the walker
// would hand them out.
Leaves make(const std::vector<fx_vertex>& vs, const std::vector<uint16_t>& idx, size_t vfill = 0, size_t ifill = 0) {
    Leaves l;
    fx_vertex_leaf(&l.file, vs, vfill);
    fx_index_leaf(&l.file, idx, ifill);
    leaf_pair pairs[2];
    int32_t n = 0;
    leaf_query q = {0x134B01, pairs, &n, 1};
    asset_chunks_walk(l.file.data(), 0, (int32_t)l.file.size(), &q);
    l.v = pairs[0];
    // The first result is already copied to l.v, so the count can go back to 0 and the second
    // walk, for the index leaf, can use pairs[0] again.
    n = 0;
    q.wanted = 0x134B03;
    asset_chunks_walk(l.file.data(), 0, (int32_t)l.file.size(), &q);
    l.i = pairs[0];
    return l;
}

// A unit square in the z = 0 plane. Only vertices 0 and 1 are given uv values here; the tests that
// check uv read vertex 1 or set their own.
std::vector<fx_vertex> quad() {
    return {fx_vtx(0, 0, 0, 0.1f, 0.2f), fx_vtx(1, 0, 0, 0.3f, 0.4f), fx_vtx(1, 1, 0), fx_vtx(0, 1, 0)};
}
// Two triangles sharing the edge 0-2. Vertex 1 belongs only to the first and vertex 3 only to the
// second, so a test can spoil one vertex and lose exactly one triangle.
const std::vector<uint16_t> kQuadIdx = {0, 1, 2, 0, 2, 3};

// Passes the car layout: a stride of 36 bytes with uv at byte 28 and, by default, the colour at
// byte 24. A color of -1 builds no colours, and a count of -1 takes the whole index list.
int build(const Leaves& l, scene* sc, int repair = 0, const float* m = nullptr, int32_t first = 0, int32_t count = -1,
          int32_t color = 24) {
    return kz_add_pair(l.file.data(), l.v, l.i, CAR_BODY, sc, 36, 28, color, repair, 0xABCD, m, first, count);
}

TEST(MeshBuilder, CarVerticesNormalsAndColours) {
    scene sc = {};
    Leaves l = make(quad(), kQuadIdx, 3);
    ASSERT_EQ(build(l, &sc), 1);
    ASSERT_EQ(sc.count, 1);
    const scene_mesh& m = sc.items[0];
    EXPECT_EQ(m.vertex_count, 4);
    EXPECT_EQ(m.index_count, 6);
    EXPECT_EQ(m.category, CAR_BODY);
    EXPECT_EQ(m.texture_key, 0xABCDu);
    EXPECT_EQ(m.has_normals, 1);
    // Built vertices are five floats each: x, y, z, u, v. The normals follow in the same array,
    // three floats each, so with 4 vertices normal 1 starts at 4 * 5 + 3 = 23.
    EXPECT_FLOAT_EQ(m.vertices[5 + 0], 1.0f);
    EXPECT_FLOAT_EQ(m.vertices[5 + 3], 0.3f);
    EXPECT_FLOAT_EQ(m.vertices[5 + 4], 0.4f);
    EXPECT_FLOAT_EQ(m.vertices[4 * 5 + 3 + 0], 1.0f);  // normal of vertex 1
    ASSERT_NE(m.colors, nullptr);
    EXPECT_EQ(m.colors[0], 30);  // stored R, G, B, A
    EXPECT_EQ(m.colors[1], 20);
    EXPECT_EQ(m.colors[2], 10);
    EXPECT_EQ(m.colors[3], 255);
    EXPECT_EQ(m.repaired, 0);
    EXPECT_EQ(m.serial, 0);
    kz_free_scene(&sc);
    EXPECT_EQ(sc.items, nullptr);
    EXPECT_EQ(sc.count, 0);
}

TEST(MeshBuilder, MatrixMovesPositionsAndDropsNormals) {
    scene sc = {};
    Leaves l = make(quad(), kQuadIdx);
    // Points are row vectors and the shift sits in elements 12 to 14. (1, 0, 0) picks up the first
    // row, (0, 1, 0), and then (10, 20, 30), which gives (10, 21, 30).
    float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};  // quarter turn and a shift
    ASSERT_EQ(build(l, &sc, 0, m, 0, -1, -1), 1);
    EXPECT_EQ(sc.items[0].has_normals, 0);
    EXPECT_EQ(sc.items[0].colors, nullptr);
    const float* v = sc.items[0].vertices + 5;  // (1, 0, 0)
    EXPECT_FLOAT_EQ(v[0], 10);
    EXPECT_FLOAT_EQ(v[1], 21);
    EXPECT_FLOAT_EQ(v[2], 30);
    kz_free_scene(&sc);
    // A world stride builds no normals either.
    fx_bytes f;
    fx_chunk(&f, 0x134B01, fx_bytes(24 * 3, 0));
    std::vector<uint16_t> idx = {0, 1, 2};
    fx_index_leaf(&f, idx);
    // Worked out by hand: 3 * 24 = 72 vertex bytes start after the 8-byte chunk header, and three
    // 2-byte indices start after a second header, at 8 + 72 + 8 = 88.
    leaf_pair vl = {8, 72}, il = {8 + 72 + 8, 6};
    ASSERT_EQ(kz_add_pair(f.data(), vl, il, MESH_ROAD, &sc, 24, 16, 12, 1, 0, nullptr, 0, -1), 1);
    EXPECT_EQ(sc.items[0].has_normals, 0);
    kz_free_scene(&sc);
}

// Vertex leaves whose filler and payload do or do not make whole vertices.
TEST(MeshBuilder, FillerTakeBack) {
    // A leading 0x11 may be filler or the start of a vertex, and the stride of 36 decides. With 2
    // filler and 34 stray bytes, 178 bytes follow the filler, 2 short of 5 * 36 = 180, so both are
    // taken back and 5 vertices result. With 1 filler byte only 179 can be reached, so there is no
    // mesh.
    struct Case {
        const char* what;
        size_t filler;
        size_t extra;  // junk bytes after the vertices
        bool first_byte_11;
        int vertices;
    };
    const Case cases[] = {
        {"3 filler bytes then whole vertices", 3, 0, false, 4},
        {"no filler", 0, 0, false, 4},
        {"first vertex byte 0x11 without filler", 0, 0, true, 4},
        {"first vertex byte 0x11 after 2 filler bytes", 2, 0, true, 4},
        {"two stray bytes after the vertices, 3 filler", 3, 2, false, 0},
        {"34 stray bytes: taken back from 2 filler", 2, 34, false, 5},
        {"34 stray bytes but 1 filler", 1, 34, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<fx_vertex> vs = quad();
        // Without filler the leaf then still begins with 0x11. Skipping that byte leaves 143, so
        // it has to be given back to reach 144 = 4 * 36.
        if (c.first_byte_11) {
            float x;
            uint32_t u = 0x3F800011u;  // 1.0000020 with 0x11 as its first byte
            memcpy(&x, &u, 4);
            vs[0].pos[0] = x;
        }
        Leaves l;
        size_t m = fx_chunk_begin(&l.file, 0x134B01);
        fx_put_filler(&l.file, c.filler);
        fx_bytes body;
        fx_vertex_leaf(&body, vs);
        // fx_vertex_leaf writes a chunk of its own; its 8 header bytes are skipped so that only
        // vertex bytes land behind the filler.
        fx_put_bytes(&l.file, body.data() + 8, body.size() - 8);
        fx_put_zeros(&l.file, c.extra);
        fx_chunk_end(&l.file, m);
        // The length spans filler, vertices and stray bytes, so it has to be taken before the
        // index leaf joins the same buffer.
        l.v = {8, (int32_t)(l.file.size() - 8)};
        size_t at = l.file.size();
        fx_index_leaf(&l.file, kQuadIdx);
        l.i = {(int32_t)at + 8, 12};
        scene sc = {};
        int made = build(l, &sc);
        EXPECT_EQ(made ? sc.items[0].vertex_count : 0, c.vertices) << c.what;
        kz_free_scene(&sc);
    }
    // Nothing but filler.
    fx_bytes f;
    // 36 filler bytes are as long as one whole vertex, yet the leaf counts as empty and adds
    // nothing to the scene.
    fx_chunk(&f, 0x134B01, nullptr, 0, 36);
    fx_index_leaf(&f, kQuadIdx);
    scene sc = {};
    EXPECT_EQ(kz_add_pair(f.data(), {8, 36}, {8 + 36 + 8, 12}, CAR_BODY, &sc, 36, 28, -1, 0, 0, nullptr, 0, -1), 0);
    EXPECT_EQ(sc.count, 0);
}

TEST(MeshBuilder, ValidationAndRepair) {
    // With x at 60000 and a shift of 59995 the other vertices lie at 59995 and 59996. The box is
    // only 5 wide, so the result depends on the coordinate limit and not on the box size.
    struct Case {
        const char* what;
        float x;
        float shift;  // of the other vertices, so the box stays small
        int repair;
        int index_count;  // kept
        int repaired;
    };
    const Case cases[] = {
        {"x 60000 is good", 60000.0f, 59995, 1, 6, 0},
        {"x -60000 is good", -60000.0f, -59995, 1, 6, 0},
        {"x 60000.5 is bad", 60000.5f, 59995, 1, 3, 1},  // drops the triangle that uses it
        {"NaN is bad", NAN, 0, 1, 3, 1},
        {"without repair nothing is bad", 60000.5f, 59995, 0, 6, 0},
    };
    for (const Case& c : cases) {
        std::vector<fx_vertex> vs = quad();
        for (fx_vertex& v : vs) v.pos[0] += c.shift;
        vs[3].pos[0] = c.x;  // only the second triangle uses vertex 3
        vs[3].uv[0] = 0.75f;
        Leaves l = make(vs, kQuadIdx);
        scene sc = {};
        // The repair line goes to stderr, so it is captured around the build alone; a mesh without
        // repairs must print nothing. The line depends on the environment variable set at the top.
        testing::internal::CaptureStderr();
        ASSERT_EQ(build(l, &sc, c.repair), 1) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        const scene_mesh& m = sc.items[0];
        EXPECT_EQ(m.index_count, c.index_count) << c.what;
        EXPECT_EQ(m.repaired, c.repaired) << c.what;
        if (c.repaired) {
            // The same text is expected for a shift of 59995 and of 0, so the printed position is
            // not that of vertex 0.
            EXPECT_EQ(err, "REPAIRED verts 4 bad 1 tris 1 at (0.0 0.0 0.0)\n");
            EXPECT_FLOAT_EQ(m.vertices[15 + 0], c.shift);  // moved onto vertex 0
            EXPECT_FLOAT_EQ(m.vertices[15 + 1], 0.0f);
            EXPECT_FLOAT_EQ(m.vertices[15 + 3], 0.75f);  // its uv stays
        } else {
            EXPECT_EQ(err, "");
        }
        kz_free_scene(&sc);
    }
    // All bad, or good vertices spread 60000 m apart: no mesh.
    std::vector<fx_vertex> all = quad();
    for (fx_vertex& v : all) v.pos[2] = 70000;
    std::vector<fx_vertex> wide = quad();
    // 60000 is still a good coordinate, so no single vertex is at fault here; the size of the box
    // rejects the mesh.
    wide[1].pos[0] = 60000;
    for (const auto& vs : {all, wide}) {
        scene sc = {};
        EXPECT_EQ(build(make(vs, kQuadIdx), &sc, 1), 0);
        EXPECT_EQ(sc.count, 0);
        kz_free_scene(&sc);
    }
}

TEST(MeshBuilder, IndexLists) {
    // first and count are in indices, not triangles. An index must be below the vertex count, here
    // 4, and a bad one drops its whole triangle: {0, 1, 9, 0, 2, 3} keeps 3 of 6. From first 3 a
    // count of 100 is cut to 6 - 3 = 3, while first 4 leaves 2 and no mesh.
    struct Case {
        const char* what;
        std::vector<uint16_t> idx;
        size_t filler;
        int32_t first, count;
        int indices;
    };
    const std::vector<uint16_t> two = {0, 1};
    const Case cases[] = {
        {"whole list", kQuadIdx, 0, 0, -1, 6},
        {"filler pairs skipped", kQuadIdx, 4, 0, -1, 6},
        {"two indices", two, 0, 0, -1, 0},
        {"range of the second triangle", kQuadIdx, 0, 3, 3, 3},
        {"count cut to what remains", kQuadIdx, 0, 3, 100, 3},
        {"first index at the list length", kQuadIdx, 0, 6, 3, 0},
        {"fewer than 3 remain", kQuadIdx, 0, 4, 3, 0},
        {"index beyond the vertices", {0, 1, 9, 0, 2, 3}, 0, 0, -1, 3},
        {"trailing partial triangle ignored", {0, 1, 2, 0, 2}, 0, 0, -1, 3},
        {"no triangle survives", {0, 1, 9}, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        Leaves l = make(quad(), c.idx, 0, c.filler);
        scene sc = {};
        int made = build(l, &sc, 0, nullptr, c.first, c.count);
        EXPECT_EQ(made ? sc.items[0].index_count : 0, c.indices) << c.what;
        kz_free_scene(&sc);
    }
    // An index leaf of 5 bytes holds two indices.
    Leaves l = make(quad(), kQuadIdx);
    // 5 / 2 rounds down to two whole indices, one short of a triangle.
    l.i.length = 5;
    scene sc = {};
    EXPECT_EQ(build(l, &sc), 0);
}

TEST(MeshScene, GrowsFrom64ByDoubling) {
    scene sc = {};
    Leaves l = make(quad(), kQuadIdx);
    // Fills the first allocation exactly: the capacity must still be 64 after this loop, and only
    // the 65th mesh may double it.
    for (int k = 0; k < 64; k++) ASSERT_EQ(build(l, &sc), 1);
    EXPECT_EQ(sc.capacity, 64);
    ASSERT_EQ(build(l, &sc), 1);
    EXPECT_EQ(sc.count, 65);
    EXPECT_EQ(sc.capacity, 128);
    kz_scene_remove(&sc, 0);
    EXPECT_EQ(sc.count, 64);
    kz_free_scene(&sc);
    EXPECT_EQ(sc.capacity, 0);
}

// The object header goes in ahead of the caller's leaves, so the readers under test have to get
// past it to reach them.
fx_bytes object_with(const std::function<void(fx_bytes*)>& leaves) {
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, 0x80134010);
    fx_object_header(&b, "OBJ_TEST_A", 4);
    leaves(&b);
    fx_chunk_end(&b, m);
    return b;
}

TEST(MeshSlots, TextureAndMaterialKeys) {
    fx_bytes b = object_with([](fx_bytes* o) {
        fx_slot_leaf(o, 0x134012, {0x11111111, 0x22222222});
        fx_slot_leaf(o, 0x134013, {0xAAAA0001});
        fx_slot_leaf(o, 0x134012, {0x33333333});
        fx_chunk(o, 0x134012, fx_bytes(7, 0x44));  // no whole entry
    });
    uint32_t keys[32];
    // Starting at 8 skips the container's own header, so the range covers just its contents.
    int32_t s = 8, e = (int32_t)b.size();
    ASSERT_EQ(kz_mesh_texslots(b.data(), s, e, keys, 8), 3);
    EXPECT_EQ(keys[0], 0x11111111u);
    EXPECT_EQ(keys[1], 0x22222222u);
    EXPECT_EQ(keys[2], 0x33333333u);
    EXPECT_EQ(kz_mesh_texslots(b.data(), s, e, keys, 2), 2);
    ASSERT_EQ(kz_mesh_matslots(b.data(), s, e, keys), 1);
    EXPECT_EQ(keys[0], 0xAAAA0001u);
    // With start and end swapped the range is empty, which gives no keys.
    EXPECT_EQ(kz_mesh_texslots(b.data(), e, s, keys, 8), 0);
}

TEST(MeshSlots, Submeshes) {
    std::vector<fx_submesh> two = {{0, 6, 1, 2}, {6, 3, 0, 1}};
    fx_bytes good = object_with([&](fx_bytes* o) { fx_submesh_leaf(o, two, 2); });
    kz_submesh out[4];
    ASSERT_EQ(kz_mesh_submeshes(good.data(), 8, (int32_t)good.size(), out, 4), 2);
    EXPECT_EQ(out[1].first_index, 6u);
    EXPECT_EQ(out[1].index_count, 3u);
    EXPECT_EQ(out[0].tex_slot, 1u);
    EXPECT_EQ(out[0].mat_slot, 2u);
    // Too many submeshes give 0, not a shortened list, unlike the texture slots above, which are
    // cut to the maximum.
    EXPECT_EQ(kz_mesh_submeshes(good.data(), 8, (int32_t)good.size(), out, 1), 0) << "more than max";

    struct Case {
        const char* what;
        std::function<void(fx_bytes*)> leaves;
    };
    // Each of these leaf sets must give no submeshes at all. A record takes 60 bytes, so 70 cannot
    // be whole records, and one byte of filler is refused where two were accepted above.
    const Case bad[] = {
        {"two leaves", [&](fx_bytes* o) { fx_submesh_leaf(o, two); fx_submesh_leaf(o, two); }},
        {"one byte", [](fx_bytes* o) { fx_chunk(o, 0x134B02, fx_bytes(1, 0)); }},
        {"odd filler", [&](fx_bytes* o) { fx_submesh_leaf(o, two, 1); }},
        {"not a multiple of 60", [](fx_bytes* o) { fx_chunk(o, 0x134B02, fx_bytes(70, 0)); }},
        {"none", [](fx_bytes*) {}},
    };
    for (const Case& c : bad) {
        fx_bytes b = object_with(c.leaves);
        EXPECT_EQ(kz_mesh_submeshes(b.data(), 8, (int32_t)b.size(), out, 4), 0) << c.what;
    }
}

TEST(MeshTransform, BoxTurnAndMirror) {
    float box[6];
    // The box holds a minimum and a maximum per axis. With no vertices it stays inside out, 1e30
    // and -1e30, so that a first ordinary vertex would replace both.
    kz_mesh_bbox(nullptr, 0, box);
    EXPECT_EQ(box[0], 1e30f);
    EXPECT_EQ(box[1], -1e30f);

    scene sc = {};
    Leaves l = make(quad(), kQuadIdx);
    ASSERT_EQ(build(l, &sc), 1);
    scene_mesh* m = &sc.items[0];
    kz_mesh_bbox(m->vertices, m->vertex_count, box);
    EXPECT_FLOAT_EQ(box[1], 1);
    EXPECT_FLOAT_EQ(box[3], 1);
    EXPECT_FLOAT_EQ(box[5], 0);

    // Quarter turn: (1, 0, 0) is taken as (0, 0, -1), then shifted.
    float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    // The last argument asks for the quarter turn, which comes before the matrix: (1, 0, 0)
    // becomes (0, 0, -1), and adding 5 to x gives (5, 0, -1).
    kz_car_transform(m, shift, 1);
    EXPECT_FLOAT_EQ(m->vertices[5 + 0], 5);
    EXPECT_FLOAT_EQ(m->vertices[5 + 2], -1);
    const float* n1 = m->vertices + 4 * 5 + 3;  // normal (1, 0, 0) turns, not shifted
    EXPECT_FLOAT_EQ(n1[0], 0);
    EXPECT_FLOAT_EQ(n1[2], -1);
    EXPECT_EQ(m->indices[1], 1);

    // A mirror keeps the faces outward by swapping the second and third index.
    float mirror[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Transforms change the mesh in place and add up, so the order of these calls matters. This
    // one starts from the turned mesh, where vertex 2 has y = 1.
    kz_car_transform(m, mirror, 0);
    const uint16_t want[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; i++) EXPECT_EQ(m->indices[i], want[i]);
    EXPECT_FLOAT_EQ(m->vertices[2 * 5 + 1], -1);

    // Normals take the rotation alone: a quarter turn about z with a shift.
    float rot[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 7, 7, 7, 1};
    const float* n2 = m->vertices + 4 * 5 + 2 * 3;  // (1, 1, 0) / sqrt 2, turned and mirrored
    const float s = (float)std::sqrt(0.5);
    EXPECT_NEAR(n2[1], -s, 1e-6);
    EXPECT_NEAR(n2[2], -s, 1e-6);
    // n2 still points at the live normal because the array is edited in place. From (0, -s, -s), x
    // takes -y and y takes x, which gives (s, 0, -s); the 7s of the shift do not enter.
    kz_car_transform(m, rot, 0);
    EXPECT_NEAR(n2[0], s, 1e-6);
    EXPECT_NEAR(n2[1], 0, 1e-6);
    EXPECT_NEAR(n2[2], -s, 1e-6);
    EXPECT_EQ(m->indices[1], 2);  // a rotation keeps the winding
    kz_free_scene(&sc);
}

}  // namespace
