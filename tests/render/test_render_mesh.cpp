// GPU meshes and texture uploads on the recording backend: what each buffer
// and texture level holds, the tyre smoothing, area-weighted normals, the
// samplers and the tracked list, and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "fx_meshes.h"
#include "fx_render.h"
#include "fx_texture.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_record_view.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Frees the scene when the test leaves its scope. An ASSERT_ macro returns from the test body at
// once, so a plain kz_free_scene call at the end would be skipped on failure.
struct SceneGuard {
    scene sc{};
    ~SceneGuard() { kz_free_scene(&sc); }
};

// ---- normals -------------------------------------------------------------------

std::vector<float> normals_of(const scene_mesh* m) {
    // Every float starts at -99, so a vertex that mesh_normals failed to write would show up in
    // the comparisons. The buffer has one float per vertex more than the three that are read, and
    // the resize cuts that tail off.
    std::vector<float> n((size_t)m->vertex_count * 4, -99.0f);
    mesh_normals(m, n.data());
    n.resize((size_t)m->vertex_count * 3);
    return n;
}

TEST(MeshNormals, AreaWeightedSumsNormalised) {
    SceneGuard g;
    // Vertex 0 is shared by a large triangle facing +z (area 2) and a small
    // one facing +x (area 0.5): the sum weights them 4 : 1.
    const float xyz[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 1};
    const uint16_t idx[] = {0, 1, 2, 0, 3, 4};
    scene_mesh* m = fx_mesh_add(&g.sc, xyz, 5, idx, 6, "n", 0, MESH_SCENERY);
    auto n = normals_of(m);
    // The cross products are (0, 0, 4) and (1, 0, 0), each twice its triangle's area. Their sum
    // (1, 0, 4) has length sqrt(17), about 4.123, which gives a normal of roughly (0.243, 0,
    // 0.970).
    float l = std::sqrt(4.0f * 4.0f + 1.0f);
    EXPECT_NEAR(n[0], 1.0f / l, 1e-6);
    EXPECT_NEAR(n[1], 0.0f, 1e-6);
    EXPECT_NEAR(n[2], 4.0f / l, 1e-6);
    EXPECT_NEAR(n[3 * 1 + 2], 1.0f, 1e-6);  // only the +z triangle
    EXPECT_NEAR(n[3 * 3 + 0], 1.0f, 1e-6);  // only the +x triangle
}

TEST(MeshNormals, DegenerateBadIndicesAndStoredNormals) {
    SceneGuard g;
    // A degenerate triangle leaves its corners at zero, unnormalised; a
    // triangle with an index past the vertex count adds nothing; an unused
    // vertex stays zero.
    const float xyz[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 5, 5, 5};
    const uint16_t idx[] = {0, 1, 2, 0, 1, 9};
    scene_mesh* m = fx_mesh_add(&g.sc, xyz, 4, idx, 6, "d", 0, MESH_SCENERY);
    for (float v : normals_of(m)) EXPECT_EQ(v, 0.0f);

    // Stored normals (the block after the five-float vertices) win where
    // their squared length is finite and above 1e-12; they are normalised.
    const float quad[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint16_t qi[] = {0, 1, 2, 0, 2, 3};
    scene_mesh* q = fx_mesh_add(&g.sc, quad, 4, qi, 6, "q", 0, MESH_SCENERY);
    // Eight floats a vertex: 4 x 5 for the interleaved positions and uvs, then 4 x 3 for the
    // normals. If realloc fails, q->vertices still holds the old block and the guard frees that
    // one.
    float* v = (float*)realloc(q->vertices, sizeof(float) * 4 * 8);
    ASSERT_NE(v, nullptr);
    q->vertices = v;
    q->has_normals = 1;
    const float stored[12] = {3, 0, 0, 0, 0, 0, NAN, 0, 0, 0, 1e-7f, 0};
    // The normals begin at float 20, straight after 4 vertices of 5 floats.
    memcpy(v + 20, stored, sizeof stored);
    auto n = normals_of(q);
    // Vertex 0 keeps its stored (3, 0, 0), scaled to length 1. The zero vector, the one with a NaN
    // and the one of length 1e-7 (squared 1e-14, under the limit) fall back to the quad's
    // geometric normal, +z.
    const float want[12] = {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    for (int i = 0; i < 12; i++) EXPECT_NEAR(n[i], want[i], 1e-6) << i;
}

// ---- upload_scene --------------------------------------------------------------

TEST(UploadScene, BuffersHoldTheMeshAndItsKeys) {
    SceneGuard g;
    scene_mesh* a = fx_mesh_box(&g.sc, 0, 0, 0, 1, 2, 3, "box", SCEN_BUILDING);
    fx_mesh_uv_from_xy(a, 0.5f);
    ASSERT_TRUE(fx_mesh_fill_colors(a, 10, 20, 30, 40));
    a->category = CAR_BODY;
    // The two keys differ in every byte, so a swap of the fields in the upload would be noticed.
    a->texture_key = 0x11223344;
    a->material_key = 0x55667788;
    a->bumper_or_skirt = 1;
    scene_mesh* wall = fx_mesh_quad(&g.sc, 0, 0, 1, 0, 0, 1, "wall", SCEN_WALL);
    wall->category = MESH_WALL;
    fx_mesh_road(&g.sc, 0, 0, 4, 4, 0);
    // Counts are compared with this starting point, not with zero, so buffers that are alive for
    // other reasons do not matter.
    rhi_record_counts before = rhi_record_live();
    gpumesh* gm = upload_scene(&g.sc);
    ASSERT_NE(gm, nullptr);
    // The mesh is looked up by index once all meshes are added, which holds whether or not adding
    // a mesh moves the array that pointer a points into.
    const scene_mesh* m = &g.sc.items[0];
    auto verts = rhi_record_buffer_as<float>(gm[0].vertex_buffer);
    // Five floats a vertex: position, then uv. Normals and colours go into buffers of their own.
    ASSERT_EQ(verts.size(), (size_t)m->vertex_count * 5);
    EXPECT_EQ(0, memcmp(verts.data(), m->vertices, verts.size() * 4));
    auto normals = rhi_record_buffer_as<float>(gm[0].normal_buffer);
    EXPECT_EQ(normals, normals_of(m));
    auto colours = rhi_record_buffer_as<uint8_t>(gm[0].color_buffer);
    ASSERT_EQ(colours.size(), (size_t)m->vertex_count * 4);
    EXPECT_EQ(0, memcmp(colours.data(), m->colors, colours.size()));
    auto idx = rhi_record_buffer_as<uint16_t>(gm[0].index_buffer);
    ASSERT_EQ(idx.size(), (size_t)m->index_count);
    EXPECT_EQ(0, memcmp(idx.data(), m->indices, idx.size() * 2));
    EXPECT_EQ(gm[0].index_count, m->index_count);
    EXPECT_EQ(gm[0].category, CAR_BODY);
    EXPECT_EQ(gm[0].bumper_or_skirt, 1);
    EXPECT_EQ(gm[0].texture_key, 0x11223344u);
    EXPECT_EQ(gm[0].material_key, 0x55667788u);
    EXPECT_EQ(gm[0].draw_class, 0);
    // The collision wall stays a zero record; the road has no colour stream.
    gpumesh zero{};
    EXPECT_EQ(0, memcmp(&gm[1], &zero, sizeof zero));
    EXPECT_NE(gm[2].vertex_buffer, 0u);
    EXPECT_EQ(gm[2].color_buffer, 0u);
    // Four buffers for the coloured box (vertices, normals, colours, indices), three for the road
    // without colours, and none for the wall.
    EXPECT_EQ(rhi_record_live().buffers, before.buffers + 4 + 3);
    // The count is that of the scene, skipped wall included: records keep the index of their mesh,
    // which is why the road is gm[2].
    free_scene_gpu(gm, g.sc.count);
    EXPECT_EQ(rhi_record_live().buffers, before.buffers);
}

// Any buffer the device refuses leaves nothing of the scene on the GPU.
TEST(UploadScene, AllOrNothing) {
    SceneGuard g;
    for (int i = 0; i < 4; i++) fx_mesh_box(&g.sc, (float)i, 0, 0, i + 1.0f, 1, 1, "b", SCEN_BUILDING);
    ASSERT_TRUE(fx_mesh_fill_colors(&g.sc.items[2], 1, 2, 3, 4));
    rhi_record_counts before = rhi_record_live();
    // With 0 the very first buffer is refused. With the larger values the refusal comes after
    // others have been created, and those must be released again before upload_scene returns null.
    for (uint32_t after : {0u, 3u, 9u, 11u}) {  // 4 + 3 + 4 + 3 buffers in all
        rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, after, 1);
        std::string err = rhi_capture_stderr([&] { EXPECT_EQ(upload_scene(&g.sc), nullptr) << after; });
        EXPECT_NE(err.find("could not be allocated"), std::string::npos);
        EXPECT_EQ(rhi_record_live().buffers, before.buffers) << after;
    }
    // Disarms the injected failure so that it cannot hit the uploads that follow.
    rhi_record_fail(0, 0, 0);
    scene empty{};
    // The result for an empty scene may be null or not. What matters is that free_scene_gpu takes
    // it with a count of 0.
    gpumesh* e = upload_scene(&empty);
    free_scene_gpu(e, 0);
    EXPECT_EQ(upload_scene(nullptr), nullptr);
}

TEST(UploadScene, UnitQuad) {
    // The record is not initialised here, so the test relies on make_quad to write every field,
    // the zero colour handle included.
    gpumesh q;
    make_quad(&q);
    EXPECT_EQ(q.index_count, 6);
    EXPECT_EQ(q.color_buffer, 0u);
    // Rows of x, y, z, u, v for the corners (0,0), (1,0), (1,1) and (0,1); the uv equals the xy of
    // each corner.
    const std::vector<float> v = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    EXPECT_EQ(rhi_record_buffer_as<float>(q.vertex_buffer), v);
    EXPECT_EQ(rhi_record_buffer_as<float>(q.normal_buffer), std::vector<float>({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(rhi_record_buffer_as<uint16_t>(q.index_buffer), std::vector<uint16_t>({0, 1, 2, 0, 2, 3}));
    // free_scene_gpu is given a heap copy, the same form as the array that upload_scene returns,
    // because q itself lives on the stack.
    free_scene_gpu((gpumesh*)memcpy(malloc(sizeof q), &q, sizeof q), 1);
}

// ---- tyre smoothing ------------------------------------------------------------

struct uploaded {
    std::vector<float> v;
    std::vector<uint16_t> idx;
};

// Uploads a single mesh through a scene that only borrows it, so that scene must not be freed
// here. The buffers are copied out before the GPU side is released. A failed upload yields empty
// vectors, which the callers' size checks then catch.
uploaded upload_one(const scene_mesh* m) {
    scene one = {const_cast<scene_mesh*>(m), 1, 1};
    gpumesh* g = upload_scene(&one);
    uploaded u;
    if (!g) return u;
    u.v = rhi_record_buffer_as<float>(g[0].vertex_buffer);
    u.idx = rhi_record_buffer_as<uint16_t>(g[0].index_buffer);
    EXPECT_EQ(g[0].index_count, (int32_t)u.idx.size());
    free_scene_gpu(g, 1);
    return u;
}

// The sizes are tested first and && stops at a mismatch, so memcmp only runs over ranges of equal
// length. Contents are compared byte for byte, with no tolerance.
bool unchanged(const scene_mesh* m, const uploaded& u) {
    return u.v.size() == (size_t)m->vertex_count * 5 && u.idx.size() == (size_t)m->index_count &&
           memcmp(u.v.data(), m->vertices, u.v.size() * 4) == 0 &&
           memcmp(u.idx.data(), m->indices, u.idx.size() * 2) == 0;
}

// Triangle normal direction relative to the outward radial direction.
float facing(const float* a, const float* b, const float* c) {
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3];
    render_cross3(e1, e2, n);
    // The axle runs along y through the origin, so the x and z of the centroid are the outward
    // direction.
    float cx = (a[0] + b[0] + c[0]) / 3, cz = (a[2] + b[2] + c[2]) / 3;
    // Neither vector is normalised, so only the sign carries meaning: positive for outward,
    // negative for inward. A flat side wall has its normal along y and gives 0.
    return n[0] * cx + n[2] * cz;
}

TEST(TyreSmoothing, PassesQuadrupleTrianglesOnTheRoundSurface) {
    struct {
        uint32_t key;
        int side_walls;
        // Each pass splits a triangle into four, so two passes give 4 x 4 = 16 and three give 64.
        int tread_factor;
    } cases[] = {{TYRE_KEY_TWO_PASS, 0, 16}, {TYRE_KEY_THREE_PASS, 0, 64}, {TYRE_KEY_THREE_PASS, 1, 64}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.key);
        SceneGuard g;
        const int segs = 12;
        const float r = 0.33f;
        scene_mesh* m = fx_mesh_tyre(&g.sc, r, 0.1f, segs, c.key, c.side_walls);
        uploaded u = upload_one(m);
        // A segment has two tread triangles and, with side walls, four more. For 12 segments and
        // three passes with walls that makes 24 x 64 + 48 = 1584 triangles.
        int tread = segs * 2, walls = c.side_walls ? segs * 4 : 0;
        ASSERT_EQ(u.idx.size(), (size_t)(tread * c.tread_factor + walls) * 3);
        // The source's vertices come first, unchanged.
        EXPECT_EQ(0, memcmp(u.v.data(), m->vertices, (size_t)m->vertex_count * 20));
        // New vertices sit on the tread's circle, between its two rims.
        size_t nv = u.v.size() / 5;
        // Only the vertices added by the passes are checked here; they follow the source's own.
        for (size_t i = (size_t)m->vertex_count; i < nv; i++) {
            const float* p = &u.v[5 * i];
            // A midpoint left on the straight chord would fail: with 12 segments it lies at 0.33 x
            // cos(15 degrees), about 0.319, far outside the tolerance.
            EXPECT_NEAR(std::hypot(p[0], p[2]), r, 1e-5) << i;
            EXPECT_LE(std::fabs(p[1]), 0.1f + 1e-6f);
        }
        // Flat side walls of the three-pass kind are kept as they were: the
        // last triangles of the source appear unchanged in the output.
        size_t flat_kept = 0;
        for (size_t t = 0; t + 2 < u.idx.size(); t += 3) {
            const float *a = &u.v[5 * u.idx[t]], *b = &u.v[5 * u.idx[t + 1]], *cc = &u.v[5 * u.idx[t + 2]];
            // A side wall has all three corners at one height. A tread triangle reaches across the
            // width, and so do the pieces it is split into, so exact equality separates the two.
            bool flat = a[1] == b[1] && b[1] == cc[1];
            if (flat) flat_kept++;
            const float* src = m->vertices;
            // The source's first triangle sets the expected sign, so the check works for either
            // winding. It has to be a tread triangle, since a flat one would give 0 and the
            // product could never be positive.
            float want = facing(&src[5 * m->indices[0]], &src[5 * m->indices[1]], &src[5 * m->indices[2]]);
            if (!flat) {
                EXPECT_GT(facing(a, b, cc) * want, 0.0f) << "winding of triangle " << t / 3;
            }
        }
        if (c.side_walls) {
            // Had the walls been split as well, there would be 64 times as many flat triangles
            // instead of 48.
            EXPECT_EQ(flat_kept, (size_t)walls);
        }
    }
}

TEST(TyreSmoothing, MeshesLeftAsTheyAre) {
    struct tcase {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything. Each must add
        // exactly one mesh to the scene.
        void (*make)(scene* sc);
    };
    // Most rows start from a 12-segment tyre, whose 30-degree steps are smoothed in the test
    // above, and break one condition. Six segments give 360 / 6 = 60 degrees. For the size limits,
    // 8 x 8200 = 65600 and 30 x 2200 = 66000 both exceed the 65535 that a 16-bit index can hold,
    // while 8 x 2200 = 17600 does not.
    const tcase cases[] = {
        {"pure disc of the three-pass kind",
         [](scene* sc) {
             // All six vertices have y = 0, so every triangle is flat and there is no tread to
             // split, although role and key would qualify.
             const float xyz[] = {0.3f, 0, 0, 0, 0, 0.3f, -0.3f, 0, 0, 0, 0, -0.3f, 0.1f, 0, 0, 0, 0, 0.1f};
             const uint16_t idx[] = {0, 1, 4, 1, 5, 4, 1, 2, 5, 3, 0, 4};
             scene_mesh* m = fx_mesh_add(sc, xyz, 6, idx, 12, "disc", 0, CAR_TIRE);
             m->wheel_role = KZ_ROLE_WHEEL;
             m->material_key = TYRE_KEY_THREE_PASS;
         }},
        {"vertex on the axle",
         [](scene* sc) {
             // Vertex 0 has x = z = 0 and so no radial direction along which a new vertex could be
             // placed.
             const float xyz[] = {0, 0, 0, 0.3f, 0.1f, 0, 0.28f, -0.1f, 0.1f};
             const uint16_t idx[] = {0, 1, 2};
             scene_mesh* m = fx_mesh_add(sc, xyz, 3, idx, 3, "axle", 0, CAR_TIRE);
             m->wheel_role = KZ_ROLE_WHEEL;
             m->material_key = TYRE_KEY_TWO_PASS;
         }},
        {"60 degrees between radial directions",
         [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 6, TYRE_KEY_TWO_PASS, 0); }},
        {"colours", [](scene* sc) { fx_mesh_fill_colors(fx_mesh_tyre(sc, 0.3f, 0.1f, 12, TYRE_KEY_TWO_PASS, 0), 1, 1, 1, 1); }},
        {"brake role", [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 12, TYRE_KEY_TWO_PASS, 0)->wheel_role = KZ_ROLE_FRONT_BRAKE; }},
        {"other material", [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 12, 0x12345678u, 0); }},
        {"index past the vertices",
         [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 12, TYRE_KEY_TWO_PASS, 0)->indices[7] = 500; }},
        {"index count not a multiple of 3",
         [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 12, TYRE_KEY_TWO_PASS, 0)->index_count -= 1; }},
        // 8 x 8200 > 0xFFFF before the first pass.
        {"too big before any pass", [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 8200, TYRE_KEY_TWO_PASS, 0); }},
        // The first pass fits (8 x 2200); the second would not (30 x 2200).
        {"too big before the second pass",
         [](scene* sc) { fx_mesh_tyre(sc, 0.3f, 0.1f, 2200, TYRE_KEY_TWO_PASS, 0); }},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        SceneGuard g;
        c.make(&g.sc);
        ASSERT_EQ(g.sc.count, 1);
        uploaded u = upload_one(&g.sc.items[0]);
        // Smoothing is all or nothing: when the second pass would not fit, the source goes up as
        // it was, not the result of the first pass.
        EXPECT_TRUE(unchanged(&g.sc.items[0], u));
    }
}

// The smoothed copy's normals come from its geometry, not the source's
// stored normals.
TEST(TyreSmoothing, NormalsOfTheSmoothedCopyPointOutwards) {
    SceneGuard g;
    scene_mesh* m = fx_mesh_tyre(&g.sc, 0.3f, 0.1f, 16, TYRE_KEY_TWO_PASS, 0);
    scene one = {m, 1, 1};
    gpumesh* gm = upload_scene(&one);
    ASSERT_NE(gm, nullptr);
    auto v = rhi_record_buffer_as<float>(gm[0].vertex_buffer);
    auto n = rhi_record_buffer_as<float>(gm[0].normal_buffer);
    // One normal for each uploaded vertex, so the vertices added by smoothing are covered too.
    ASSERT_EQ(n.size(), v.size() / 5 * 3);
    for (size_t i = 0; i < n.size() / 3; i++) {
        float r = std::hypot(v[5 * i], v[5 * i + 2]);
        // The cosine between the normal and the radius, provided the normal has unit length. Above
        // 0.9 means within about 26 degrees of the radius.
        float radial = (n[3 * i] * v[5 * i] + n[3 * i + 2] * v[5 * i + 2]) / r;
        EXPECT_GT(std::fabs(radial), 0.9f) << i;  // along the radius (in or out by winding)
    }
    free_scene_gpu(gm, 1);
}

// ---- textures ------------------------------------------------------------------

struct TexGuard {
    decoded_texture t{};
    ~TexGuard() { fx_tex_free(&t); }
};

// A decoded texture with planes and, for format 1, 3 or 5, a DXT blob of
// blob_bytes random block bytes.
void make_texture(decoded_texture* t, uint32_t w, uint32_t h, int alpha, uint32_t blob_format, uint32_t blob_bytes) {
    // Clears the struct without freeing anything, so t must not own any planes yet. Planes that
    // are not requested stay null for fx_tex_free and for the code under test.
    memset(t, 0, sizeof(*t));
    t->width = w;
    t->height = h;
    // The seed comes from the size, so a run is repeatable while textures of different sizes get
    // different bytes.
    fx_bytes rgb = fx_random_bytes((size_t)w * h * 3, w * 7 + h);
    t->rgb = (uint8_t*)malloc(rgb.size());
    memcpy(t->rgb, rgb.data(), rgb.size());
    if (alpha) {
        fx_bytes a = fx_random_bytes((size_t)w * h, w + h * 3);
        t->alpha = (uint8_t*)malloc(a.size());
        memcpy(t->alpha, a.data(), a.size());
    }
    if (blob_format) {
        fx_bytes b = fx_random_bytes(blob_bytes, 99);
        // malloc(0) may return null, which would look like a missing blob, so at least one byte is
        // requested.
        t->blob = (uint8_t*)malloc(blob_bytes ? blob_bytes : 1);
        memcpy(t->blob, b.data(), blob_bytes);
        t->blob_bytes = blob_bytes;
        t->blob_format = blob_format;
    }
}

// Returns a copy, which stays valid after the texture is destroyed. A level that does not exist
// gives an empty vector, and the tests use that to find the end of a chain.
std::vector<uint8_t> level_of(rhi_handle tex, uint32_t level) {
    uint64_t n = 0;
    const uint8_t* p = rhi_record_texture_data(tex, 0, level, &n);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

const rhi_sampler_config* sampler_of(rhi_handle tex) { return rhi_sampler_desc(rhi_texture_sampler(tex)); }

bool tracked(rhi_handle tex) {
    for (int32_t i = 0; i < g_tex_all_n; i++)
        if (g_tex_all[i] == tex) return true;
    return false;
}

void expect_sampler(rhi_handle tex, uint32_t mip, uint32_t wrap, float aniso) {
    const rhi_sampler_config* s = sampler_of(tex);
    // ASSERT_ returns from this helper only; the calling test records the failure and carries on.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->min_filter, (uint32_t)RHI_FILTER_LINEAR);
    EXPECT_EQ(s->mag_filter, (uint32_t)RHI_FILTER_LINEAR);
    EXPECT_EQ(s->mip_mode, mip);
    EXPECT_EQ(s->wrap_u, wrap);
    EXPECT_EQ(s->wrap_v, wrap);
    EXPECT_EQ(s->max_anisotropy, aniso);
}

// Builds the tightly packed bytes expected in level 0: RGB, or RGBA when there is an alpha plane,
// with no padding between rows.
std::vector<uint8_t> interleaved(const decoded_texture* t) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < (size_t)t->width * t->height; i++) {
        v.insert(v.end(), t->rgb + 3 * i, t->rgb + 3 * i + 3);
        if (t->alpha) v.push_back(t->alpha[i]);
    }
    return v;
}

TEST(TextureUpload, DecodedPlanesWithMipsAndTrackedSampler) {
    // Must be set before the upload, because the sampler takes its anisotropy from this global at
    // that moment. It is put back to 1 below for the tests that follow.
    g_tex_aniso = 4.0f;
    for (int alpha : {0, 1}) {
        TexGuard g;
        make_texture(&g.t, 7, 5, alpha, 0, 0);
        rhi_handle tex = upload_tex(&g.t);
        ASSERT_NE(tex, 0u);
        // At 7 texels an RGB row is 21 bytes, not a multiple of 4, so any row padding in the
        // upload would shift the data and show here.
        EXPECT_EQ(level_of(tex, 0), interleaved(&g.t)) << alpha;
        expect_sampler(tex, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, 4.0f);
        EXPECT_TRUE(tracked(tex));
        rhi_texture_destroy(tex);
    }
    g_tex_aniso = 1.0f;
    decoded_texture none{};
    EXPECT_EQ(upload_tex(&none), 0u);
    EXPECT_EQ(upload_tex(nullptr), 0u);
}

// The chain below level 0 is built on the CPU: every level down to 1 x 1,
// each side halved (never below 1), and each texel the rounded mean of the
// 2 x 2 texels above it.
TEST(TextureUpload, MipChainHalvesToOneTexel) {
    struct {
        uint32_t w, h;
        std::vector<std::pair<uint32_t, uint32_t>> levels;  // sizes of levels 1 and down
    } cases[] = {
        {7, 5, {{3, 2}, {1, 1}}}, {8, 8, {{4, 4}, {2, 2}, {1, 1}}}, {4, 1, {{2, 1}, {1, 1}}},
        {1, 3, {{1, 1}}},         {1, 1, {}},
    };
    for (auto& c : cases)
        for (int alpha : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " alpha " + std::to_string(alpha));
            TexGuard g;
            make_texture(&g.t, c.w, c.h, alpha, 0, 0);
            rhi_handle tex = upload_tex(&g.t);
            ASSERT_NE(tex, 0u);
            size_t bpp = alpha ? 4 : 3;
            std::vector<uint8_t> above = interleaved(&g.t);
            uint32_t aw = c.w, ah = c.h;
            for (size_t l = 0; l < c.levels.size(); l++) {
                auto [w, h] = c.levels[l];
                std::vector<uint8_t> want(w * h * bpp);
                for (uint32_t y = 0; y < h; y++)
                    for (uint32_t x = 0; x < w; x++)
                        for (size_t k = 0; k < bpp; k++) {
                            // A side that is already 1 uses its single texel twice, so the mean is
                            // over two distinct texels. On an odd side the last one is dropped: 7
                            // columns become 3, built from columns 0 to 5.
                            uint32_t x0 = aw > 1 ? 2 * x : 0, x1 = aw > 1 ? x0 + 1 : x0;
                            uint32_t y0 = ah > 1 ? 2 * y : 0, y1 = ah > 1 ? y0 + 1 : y0;
                            auto at = [&](uint32_t xx, uint32_t yy) { return above[(yy * aw + xx) * bpp + k]; };
                            want[(y * w + x) * bpp + k] =
                                (uint8_t)((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                        }
                EXPECT_EQ(level_of(tex, (uint32_t)l + 1), want) << "level " << l + 1;
                // The next level is derived from this rounded one, not from level 0, so rounding
                // carries down the chain just as in the upload.
                above = want;
                aw = w;
                ah = h;
            }
            // The level after the 1 x 1 one must not exist.
            EXPECT_TRUE(level_of(tex, (uint32_t)c.levels.size() + 1).empty());
            rhi_texture_destroy(tex);
        }
    // Hand-worked: (10, 20, 30, 41) -> 25.25 rounds to 25; (0, 0, 1, 1) -> 0.5 rounds up.
    TexGuard g;
    make_texture(&g.t, 2, 2, 0, 0, 0);
    // The third channel sums to 1018; adding 2 and dividing by 4 gives 255, so the sum must be
    // held in more than 8 bits.
    const uint8_t texels[12] = {10, 0, 255, 20, 0, 255, 30, 1, 254, 41, 1, 254};
    memcpy(g.t.rgb, texels, sizeof texels);
    rhi_handle tex = upload_tex(&g.t);
    EXPECT_EQ(level_of(tex, 1), (std::vector<uint8_t>{25, 1, 255}));
    rhi_texture_destroy(tex);
}

TEST(TextureUpload, FailedUploadLeavesNothing) {
    TexGuard g;
    make_texture(&g.t, 4, 4, 1, 0, 0);
    uint32_t live = rhi_record_live().textures;
    // Here the texture has already been created when its data is refused, so it has to be
    // destroyed again. In the next case creation itself is refused.
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_UPLOAD, 0, 1);
    EXPECT_EQ(upload_tex(&g.t), 0u);
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 0, 1);
    std::string err = rhi_capture_stderr([&] { EXPECT_EQ(upload_tex(&g.t), 0u); });
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(rhi_record_live().textures, live);
}

// DXT levels go up as blocks: ceil(w/4) x ceil(h/4) of them a level, so a
// chain of sizes that are not multiples of 4 keeps every level.
TEST(TextureUpload, CompressedChains) {
    struct {
        uint32_t fmt, w, h, blob;
        // A block takes 8 bytes in format 1 and 16 in formats 3 and 5. A 10x10 level of format 5
        // is 3 x 3 blocks, so 144 bytes.
        std::vector<uint32_t> levels;  // bytes of each level uploaded
        // False when the blob ends before the 1 x 1 level. With 200 bytes at 10x10, the second
        // level would end at 144 + 64 = 208, so only the first goes up. Such a texture is sampled
        // without mips or anisotropy and is not tracked.
        bool full;
    } cases[] = {
        {1, 8, 4, 40, {16, 8, 8, 8}, true},     // 8x4 4x2 2x1 1x1
        {1, 8, 4, 39, {16, 8, 8}, false},       // one byte short of the 1x1 level
        {1, 6, 6, 48, {32, 8, 8}, true},        // 6x6 needs 2x2 blocks
        {5, 10, 10, 144 + 64 + 16 + 16, {144, 64, 16, 16}, true},  // 10 5 2 1: 3x3 2x2 1x1 1x1 blocks
        {5, 10, 10, 200, {144}, false},
        {3, 16, 16, 256 + 64 + 16 + 16 + 16, {256, 64, 16, 16, 16}, true},
        {3, 16, 16, 300, {256}, false},
    };
    g_tex_s3tc = 1;
    g_tex_aniso = 2.0f;
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " blob " + std::to_string(c.blob));
        TexGuard g;
        make_texture(&g.t, c.w, c.h, 0, c.fmt, c.blob);
        rhi_handle tex = upload_tpk_texture_to_gpu(&g.t);
        ASSERT_NE(tex, 0u);
        // Levels lie back to back in the blob, largest first, so each starts where the sizes
        // before it end.
        uint32_t off = 0;
        for (size_t l = 0; l < c.levels.size(); l++) {
            auto lv = level_of(tex, (uint32_t)l);
            ASSERT_EQ(lv.size(), c.levels[l]) << "level " << l;
            EXPECT_EQ(0, memcmp(lv.data(), g.t.blob + off, lv.size()));
            off += c.levels[l];
        }
        EXPECT_TRUE(level_of(tex, (uint32_t)c.levels.size()).empty());
        if (c.full) {
            expect_sampler(tex, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, 2.0f);
        } else {
            expect_sampler(tex, RHI_MIP_NONE, RHI_WRAP_REPEAT, 1.0f);
        }
        EXPECT_EQ(tracked(tex), c.full);
        rhi_texture_destroy(tex);
    }
    g_tex_s3tc = 0;
    g_tex_aniso = 1.0f;
}

// Without S3TC, without a blob, or when the device refuses the compressed
// texture, the decoded planes go up instead: the texture is never lost.
TEST(TextureUpload, CompressedFallsBackToDecodedPlanes) {
    struct {
        const char* what;
        int s3tc;
        uint32_t fail_ops;
        // A 6x6 texture of format 1 needs 32 + 8 + 8 = 48 bytes for the whole chain; 31 is one
        // short of level 0 alone.
        uint32_t blob;
    } cases[] = {
        {"no S3TC", 0, 0, 48},
        {"upload refused", 1, RHI_REC_FAIL_TEXTURE_UPLOAD, 48},
        {"texture refused", 1, RHI_REC_FAIL_TEXTURE_CREATE, 48},
        {"blob shorter than level 0", 1, 0, 31},
    };
    g_tex_aniso = 1.0f;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TexGuard g;
        make_texture(&g.t, 6, 6, 1, 1, c.blob);
        g_tex_s3tc = c.s3tc;
        uint32_t live = rhi_record_live().textures;
        // Only one operation is refused, so the compressed attempt fails and the fallback's own
        // creation and upload go through.
        rhi_record_fail(c.fail_ops, 0, 1);
        rhi_handle tex = 0;
        rhi_capture_stderr([&] { tex = upload_tpk_texture_to_gpu(&g.t); });
        rhi_record_fail(0, 0, 0);
        ASSERT_NE(tex, 0u);
        EXPECT_EQ(level_of(tex, 0), interleaved(&g.t));
        // Exactly one more texture is alive, so a refused compressed one has not been left behind.
        EXPECT_EQ(rhi_record_live().textures, live + 1);
        expect_sampler(tex, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, 1.0f);
        rhi_texture_destroy(tex);
    }
    g_tex_s3tc = 0;
}

TEST(TextureSamplers, FinishClampAndClampLinear) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED};
    rhi_handle a = rhi_texture_create(&d), b = rhi_texture_create(&d);
    g_tex_aniso = 3.0f;
    // The second argument selects the mipped setup: 1 gives linear mips, the current anisotropy
    // and a place in the tracked list; 0 gives no mips, anisotropy 1 and no tracking.
    render_tex_finish(a, 1);
    expect_sampler(a, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, 3.0f);
    EXPECT_TRUE(tracked(a));
    render_tex_finish(b, 0);
    expect_sampler(b, RHI_MIP_NONE, RHI_WRAP_REPEAT, 1.0f);
    EXPECT_FALSE(tracked(b));
    // Clamping changes the wrap mode alone and keeps mips and anisotropy. The linear variant below
    // also turns mips off, but still leaves the anisotropy at 3.
    EXPECT_EQ(render_texture_clamp(a), RHI_OK);
    expect_sampler(a, RHI_MIP_LINEAR, RHI_WRAP_CLAMP, 3.0f);
    EXPECT_EQ(render_texture_clamp_linear(a), RHI_OK);
    expect_sampler(a, RHI_MIP_NONE, RHI_WRAP_CLAMP, 3.0f);
    // A texture without a sampler (a stale handle) is left alone.
    rhi_texture_destroy(b);
    std::string err = rhi_capture_stderr([&] { EXPECT_EQ(render_texture_clamp(b), RHI_OK); });
    g_tex_aniso = 1.0f;
    rhi_texture_destroy(a);
}

TEST(TextureSamplers, DetailAppliesAnisotropyToLiveTrackedTextures) {
    // Destroying a texture does not take it off the list, so handles from earlier tests may still
    // be there. Starting empty makes the count below exact.
    g_tex_all_n = 0;
    g_tex_aniso = 1.0f;
    g_tex_aniso_max = 8;
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGB8, 2, 2, RHI_USAGE_SAMPLED};
    rhi_handle t[3];
    for (auto& h : t) {
        h = rhi_texture_create(&d);
        render_tex_finish(h, 1);
        // Clamped so that the checks below can tell whether a change of anisotropy preserves the
        // wrap mode.
        render_texture_clamp(h);
    }
    rhi_texture_destroy(t[1]);
    // Drops the commands of the setup, so the first and last entries belong to
    // render_texture_detail.
    rhi_record_clear_log();
    render_texture_detail(4.0f);
    EXPECT_EQ(g_tex_aniso, 4.0f);
    EXPECT_EQ(g_tex_all_n, 2);  // the destroyed one is dropped
    for (rhi_handle h : {t[0], t[2]}) expect_sampler(h, RHI_MIP_LINEAR, RHI_WRAP_CLAMP, 4.0f);
    // The interface state is saved and restored around the walk.
    ASSERT_GE(rhi_record_cmd_count(), 2u);
    EXPECT_EQ(rhi_record_cmd_at(0)->op, (uint32_t)RHI_REC_SAVE_STATE);
    EXPECT_EQ(rhi_record_cmd_at(rhi_record_cmd_count() - 1)->op, (uint32_t)RHI_REC_RESTORE_STATE);
    // A request above g_tex_aniso_max is cut down to it, here from 100 to 8.
    render_texture_detail(100.0f);
    EXPECT_EQ(g_tex_aniso, 8.0f);
    expect_sampler(t[0], RHI_MIP_LINEAR, RHI_WRAP_CLAMP, 8.0f);
    // Without anisotropic filtering: 1.0, and no texture is touched.
    g_tex_aniso_max = 1;
    rhi_record_clear_log();
    render_texture_detail(6.0f);
    EXPECT_EQ(g_tex_aniso, 1.0f);
    EXPECT_EQ(rhi_record_cmd_count(), 0u);
    // The sampler still has the 8 from the previous call, although the global is now 1.
    expect_sampler(t[0], RHI_MIP_LINEAR, RHI_WRAP_CLAMP, 8.0f);
    rhi_texture_destroy(t[0]);
    rhi_texture_destroy(t[2]);
}

TEST(TextureSamplers, TrackedListGrowsFrom256ByDoubling) {
    // Pointer, count and capacity are reset together, so the next tex_track has to allocate from
    // nothing.
    free(g_tex_all);
    g_tex_all = nullptr;
    g_tex_all_n = g_tex_all_cap = 0;
    // Handle 0 means no texture and is not added.
    tex_track(0);
    EXPECT_EQ(g_tex_all_n, 0);
    // The numbers are not real textures; tex_track just stores them. The first allocates 256 slots
    // and the 257th finds them full, which doubles the capacity to 512.
    for (uint32_t i = 1; i <= 257; i++) tex_track(i);
    EXPECT_EQ(g_tex_all_n, 257);
    EXPECT_EQ(g_tex_all_cap, 512);
    EXPECT_EQ(g_tex_all[256], 257u);
    // Empties the list of made-up handles so that no later walk over it meets them. The array and
    // its capacity stay.
    g_tex_all_n = 0;
}

}  // namespace
