// The scene renderer's car, lighting, road, weather and effect passes on the
// recording backend: the pure parts as functions (shadow projection, wheel
// geometry and rim picture, orders, wet-light slots, rain drops, open-sky and
// receiver tests) and each pass by what it binds, draws and leaves in the
// parameter block. Pixels are the llvmpipe suite's business.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_meshes.h"
#include "fx_render.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_record_view.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Built on the first call and kept for the whole run, so it needs the device that the test
// environment sets up. Its parameter block is shared by the tests, which means that a field one
// test leaves changed is what the next one starts with.
scene_program& prog() {
    static scene_program p = [] {
        scene_program s;
        render_program(&s);
        return s;
    }();
    return p;
}

// The block as draw i saw it.
const KZ9Params& seen(uint32_t i) { return *(const KZ9Params*)rhi_record_draw_params(i, 0); }

// Frees the scene in the destructor, so a failed ASSERT that returns early from a test does not
// leak its meshes.
struct SceneGuard {
    scene sc{};
    ~SceneGuard() { kz_free_scene(&sc); }
};

void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// A batch with a three-vertex buffer over the given box.
struct test_batch {
    // Owns the two buffers, while copies of b share their handles. Lists of world_batch made from
    // these objects are usable only as long as the objects live. The vertices are all zero: the
    // tests care about the box, the class and the handles, not about the shape.
    world_batch b{};
    test_batch(glm::vec3 lo, glm::vec3 hi, uint8_t draw_class = 0, rhi_handle tex = 0, uint8_t road = 0) {
        std::vector<uint8_t> v(3 * WORLD_VERTEX_BYTES, 0);
        const uint16_t idx[3] = {0, 1, 2};
        rhi_buffer_desc vd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, v.size(), v.data()};
        rhi_buffer_desc id = {RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof idx, idx};
        b.vertex_buffer = rhi_buffer_create(&vd);
        b.index_buffer = rhi_buffer_create(&id);
        b.index_count = 3;
        b.draw_class = draw_class;
        b.texture = tex;
        b.road = road;
        memcpy(b.bounds_min, &lo[0], 12);
        memcpy(b.bounds_max, &hi[0], 12);
    }
    ~test_batch() {
        rhi_buffer_destroy(b.vertex_buffer);
        rhi_buffer_destroy(b.index_buffer);
    }
};

// The caller destroys the texture. No pixels are given, since the tests only compare its handle.
rhi_handle small_texture() {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED};
    return rhi_texture_create(&d);
}

// Commands of one kind in the log, in order.
std::vector<const rhi_record_cmd*> cmds(uint32_t op) {
    std::vector<const rhi_record_cmd*> v;
    for (uint32_t i = 0; i < rhi_record_cmd_count(); i++)
        if (rhi_record_cmd_at(i)->op == op) v.push_back(rhi_record_cmd_at(i));
    return v;
}

// Destroys the buffers of one gpumesh held by value.
void free_gpumesh_copy(const gpumesh* g) { free_scene_gpu((gpumesh*)memcpy(malloc(sizeof *g), g, sizeof *g), 1); }

glm::vec4 apply(const float m[16], glm::vec4 p) { return glm::make_mat4(m) * p; }

// Runs fn inside a frame with a clean log and a known pipeline bound, and
// checks that the pipeline after fn is that one again.
template <class F>
void in_frame(F fn) {
    // Clearing first lets fn count its own draws from 0. The log is cleared again before the
    // probe, so checks on what fn recorded have to be made inside fn. An ASSERT inside fn leaves
    // only the lambda, and the pipeline check still runs.
    rhi_record_clear_log();
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    const float black[4] = {0, 0, 0, 1};
    rhi_cmd_clear_main(black, 1.0f);
    // The pipeline a world pass would have bound. A pass under test must bind this one again
    // before it returns.
    uint32_t before = pipelines_of(&prog())->ids[PSET_WORLD + 3];
    rhi_cmd_bind_pipeline(before);
    fn();
    rhi_record_clear_log();
    test_batch probe({0, 0, 0}, {1, 1, 1});
    // The bound pipeline is read through a draw: the record of the probe's draw names the pipeline
    // that was in force when it was issued.
    render_draw_batch(&probe.b);
    ASSERT_EQ(rhi_record_draw_count(), 1u);
    EXPECT_EQ(rhi_record_draw_at(0)->pipeline, before) << "the pass left its pipeline bound";
    rhi_frame_end();
}

// ---- car shadow ------------------------------------------------------------------

TEST(GroundShadow, ProjectsAlongTheLightOntoThePlaneAboveTheGround) {
    struct {
        glm::vec3 n, p, light;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 0}, {0.4f, 0.7f, 0.6f}},
        {{0, 0, 1}, {3, -2, 5}, {0.4f, 0.7f, 0.6f}},
        {glm::normalize(glm::vec3(0.1f, 0.2f, 1)), {1, 1, 1}, {0.4f, 0.7f, 0.6f}},
        // n . L = 0.1 < 0.15: straight down the normal.
        {glm::normalize(glm::vec3(-0.7f, 0.3f, 0.5889f)), {0, 0, 0}, {}},
    };
    for (auto& c : cases) {
        float m[16];
        mat_ground_shadow(&c.p[0], &c.n[0], m);
        glm::vec3 l = glm::dot(c.n, glm::vec3(0.4f, 0.7f, 0.6f)) < 0.15f ? c.n : c.light;
        for (glm::vec3 x : {glm::vec3(0, 0, 2), glm::vec3(5, -3, 1.2f), glm::vec3(-1, 4, 0.3f)}) {
            glm::vec4 q = apply(m, glm::vec4(x, 1));
            EXPECT_FLOAT_EQ(q.w, 1.0f);
            // The target plane lies 0.025 above the ground along the normal. In the first case the
            // point (0, 0, 2) has to drop 1.975, which is 3.29 times the light vector, and lands
            // at about (-1.32, -2.30, 0.025).
            EXPECT_NEAR(glm::dot(c.n, glm::vec3(q)), glm::dot(c.n, c.p) + 0.025f, 1e-5f);
            glm::vec3 moved = glm::vec3(q) - x;
            // A zero cross product means the point moved parallel to l. The sign does not matter,
            // so points below the plane would pass as well.
            EXPECT_NEAR(glm::length(glm::cross(moved, l)), 0.0f, 1e-5f);
        }
    }
}

// A car: body parts (two, one with a bad triangle), the wheel parts of two
// model objects, a brake part; and a rim scene.
struct car_fixture {
    SceneGuard car, rim;
    car_fixture() {
        const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // The mesh has three vertices, so index 7 spoils the second triangle of "bad". The first
        // triangle of the same mesh must still be used.
        const uint16_t one[3] = {0, 1, 2}, bad[6] = {0, 1, 2, 0, 1, 7};
        fx_mesh_add(&car.sc, tri, 3, one, 3, "body", 0, CAR_BODY);
        scene_mesh* b2 = fx_mesh_add(&car.sc, tri, 3, bad, 6, "door", 0, CAR_BODY);
        // Vertices are five floats apart, three for position and two for texture coordinates. k /
        // 3 picks the vertex and k % 3 the axis, so the door moves by 10 on each axis and can be
        // told from the body.
        for (int k = 0; k < 9; k++) b2->vertices[5 * (k / 3) + k % 3] += 10;
        for (int s = 0; s < 2; s++) {
            scene_mesh* w = fx_mesh_add(&car.sc, tri, 3, one, 3, "wheel", 0, CAR_TIRE);
            w->wheel_role = KZ_ROLE_WHEEL;
            // The two wheel parts differ in serial, 40 and 41, and in the x of their first vertex,
            // 100 and 101. The x value later tells which part went into a buffer.
            w->serial = 40 + s;
            w->vertices[0] = 100.0f + s;
        }
        scene_mesh* br = fx_mesh_add(&car.sc, tri, 3, one, 3, "brake", 0, CAR_MECH);
        br->wheel_role = KZ_ROLE_FRONT_BRAKE;
        // Rim meshes are marked the same way, with 200 and 201, so that a buffer made from the rim
        // cannot be mistaken for one made from the car's own wheels.
        for (int r = 0; r < 2; r++) fx_mesh_add(&rim.sc, tri, 3, one, 3, "rim", 0, CAR_TIRE)->vertices[0] = 200.0f + r;
    }
};

std::vector<float> buffer_floats(rhi_handle b) { return rhi_record_buffer_as<float>(b); }

TEST(CarShadow, VerticesOfBodyAndWheelSources) {
    car_fixture f;
    rhi_handle buf = 0;
    int32_t n = -1;
    ASSERT_EQ(shadow_vertices(&f.car.sc, 2, nullptr, 0, &buf, &n), 1);
    EXPECT_EQ(n, 6);  // both body triangles that are whole; not wheels or brakes
    std::vector<float> v = buffer_floats(buf);
    ASSERT_EQ(v.size(), 18u);
    // The output is packed to three floats per vertex, so float 9 is the x of the fourth vertex,
    // the first one of the door.
    EXPECT_EQ(v[9], 10.0f);
    rhi_buffer_destroy(buf);

    // The second argument is a mesh index, not a serial. The scene holds body, door, wheel 40,
    // wheel 41 and brake, so index 3 selects serial 41, and its first x is 101.
    ASSERT_EQ(shadow_vertices(&f.car.sc, 3, nullptr, 1, &buf, &n), 1);
    ASSERT_EQ(n, 3);  // the wheel part of serial 41 only
    EXPECT_EQ(buffer_floats(buf)[0], 101.0f);
    rhi_buffer_destroy(buf);

    // With a rim scene the car's own wheel part is ignored. Two meshes of three vertices give 6,
    // and float 9 is the first x of the second rim mesh.
    ASSERT_EQ(shadow_vertices(&f.car.sc, 3, &f.rim.sc, 1, &buf, &n), 1);
    ASSERT_EQ(n, 6);  // every rim mesh
    EXPECT_EQ(buffer_floats(buf)[9], 201.0f);
    rhi_buffer_destroy(buf);

    // Having no wheel is a success with nothing in it: the result is 1, the count 0 and the handle
    // 0. buf still held the destroyed handle before the call, so the zero shows that the output is
    // written in this case too.
    ASSERT_EQ(shadow_vertices(&f.car.sc, -1, nullptr, 1, &buf, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buf, 0u);
    ASSERT_EQ(shadow_vertices(&f.car.sc, 99, nullptr, 1, &buf, &n), 1);  // past the parts: no wheel
    EXPECT_EQ(n, 0);
}

TEST(CarShadow, DrawsBodyAndFourWheelsOncePerCarKind) {
    car_fixture f;
    gpumesh* gpu = upload_scene(&f.car.sc);
    gpumesh* rim_gpu = upload_scene(&f.rim.sc);
    ASSERT_TRUE(gpu && rim_gpu);
    car_shadow s{};
    float model[16], wheels[4][16], vp[16];
    mat_trans(1, 2, 0, model);
    for (int w = 0; w < 4; w++) mat_trans((float)w, 0, 0.3f, wheels[w]);
    mat_persp(1.0f, 1.5f, 0.1f, 100.0f, vp);
    const float ground[3] = {0, 0, 0.5f}, up[3] = {0, 0, 1};
    KZ9Params* p = prog().params;
    // A value the shadow must not be drawn with. The pass sets it to 0 and does not put the 2
    // back, while uUnlit and uAlpha return to their neutral 0 and 1.
    p->uSoft = 2;
    in_frame([&] {
        // Without a wheel part or a rim only the body is drawn, as 6 vertices. The two whole
        // triangles come from two meshes but go out in one draw.
        EXPECT_EQ(render_car_shadow(&prog(), &s, &f.car.sc, gpu, -1, nullptr, nullptr, model, wheels, vp, ground, up, 1),
                  1);
        ASSERT_EQ(rhi_record_draw_count(), 1u);
        EXPECT_EQ(rhi_record_draw_at(0)->pipeline, pipelines_of(&prog())->ids[PSET_EFFECT]);
        EXPECT_EQ(rhi_record_draw_at(0)->count, 6u);
        const KZ9Params& k = seen(0);
        EXPECT_EQ(k.uUnlit, 1);
        EXPECT_EQ(k.uUseTex, 0);
        EXPECT_EQ(k.uSoft, 0);
        EXPECT_FLOAT_EQ(k.uAlpha, 0.48f);
        float shadow[16], want[16];
        mat_ground_shadow(ground, up, shadow);
        // Read from the right: the model matrix takes the car into the world, the shadow matrix
        // flattens it onto the ground, and the view projection comes last. Flattening before the
        // model matrix would use the world's light and ground in car space.
        glm::mat4 w = glm::make_mat4(vp) * glm::make_mat4(shadow) * glm::make_mat4(model);
        memcpy(want, glm::value_ptr(w), 64);
        for (int i = 0; i < 16; i++) EXPECT_NEAR(k.uMVP[i], want[i], 1e-5f) << i;
    });
    EXPECT_EQ(p->uUnlit, 0);
    EXPECT_EQ(p->uAlpha, 1);
    EXPECT_EQ(p->uSoft, 0);  // left as set

    // With the rim: the body and four wheels; rebuilt because the wheel key changed.
    rhi_handle old_body = s.body_buffer;
    in_frame([&] {
        EXPECT_EQ(render_car_shadow(&prog(), &s, &f.car.sc, gpu, 2, &f.rim.sc, rim_gpu, model, wheels, vp, ground, up, 1),
                  5);
        ASSERT_EQ(rhi_record_draw_count(), 5u);
        // The four wheels share one vertex buffer and differ only in their matrices, so draws 1 to
        // 4 all name wheel_buffer.
        for (uint32_t d = 1; d < 5; d++) EXPECT_EQ(rhi_record_draw_at(d)->vertex_buffers[0], s.wheel_buffer);
    });
    EXPECT_NE(s.body_buffer, old_body);
    // The cached buffers are tied to the meshes they were made from, and the wheel side is known
    // by the first rim mesh's vertex buffer. Changing the rim changes the key, and the body is
    // then rebuilt along with the wheels.
    EXPECT_EQ(s.wheel_key, rim_gpu[0].vertex_buffer);
    // Same meshes again: nothing is rebuilt.
    rhi_record_counts before = rhi_record_live();
    rhi_handle body = s.body_buffer;
    in_frame([&] {
        render_car_shadow(&prog(), &s, &f.car.sc, gpu, 2, &f.rim.sc, rim_gpu, model, wheels, vp, ground, up, 1);
    });
    // The handle shows that the body was not made again, and the live buffer count shows that no
    // second set was added beside it.
    EXPECT_EQ(s.body_buffer, body);
    EXPECT_EQ(rhi_record_live().buffers, before.buffers);
    EXPECT_EQ(render_car_shadow(&prog(), &s, &f.car.sc, gpu, 2, &f.rim.sc, rim_gpu, model, wheels, vp, ground, up, 0),
              0);
    scene empty{};
    EXPECT_EQ(render_car_shadow(&prog(), &s, &empty, gpu, 2, nullptr, nullptr, model, wheels, vp, ground, up, 1), 0);
    free_car_shadow(&s);
    EXPECT_EQ(s.body_buffer, 0u);
    // A device that cannot make the buffers: nothing to draw, and no error.
    rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, 0, 2);
    in_frame([&] {
        EXPECT_EQ(render_car_shadow(&prog(), &s, &f.car.sc, gpu, 2, nullptr, nullptr, model, wheels, vp, ground, up, 1),
                  0);
    });
    rhi_record_fail(0, 0, 0);
    free_car_shadow(&s);
    free_scene_gpu(gpu, f.car.sc.count);
    free_scene_gpu(rim_gpu, f.rim.sc.count);
}

// ---- wheel and rim -----------------------------------------------------------------

TEST(Wheel, MeshOfFiftyVerticesWithOutwardFaces) {
    const float r = 0.35f, w = 0.12f;
    gpumesh g;
    make_wheel(&g, r, w);
    ASSERT_NE(g.vertex_buffer, 0u);
    // 24 segments with a vertex on each side make 48, and the two side centres make 50. Each
    // segment has two tread triangles and one on each side, so there are 24 x 4 x 3 = 288 indices.
    EXPECT_EQ(g.index_count, 288);
    EXPECT_EQ(g.category, CAR_TIRE);
    EXPECT_EQ(g.color_buffer, 0u);
    std::vector<float> v = rhi_record_buffer_as<float>(g.vertex_buffer);
    std::vector<float> n = rhi_record_buffer_as<float>(g.normal_buffer);
    std::vector<uint16_t> idx = rhi_record_buffer_as<uint16_t>(g.index_buffer);
    ASSERT_EQ(v.size(), 50u * 5);
    ASSERT_EQ(n.size(), 50u * 3);
    ASSERT_EQ(idx.size(), 288u);
    // Vertices go round in steps of 15 degrees, 0 to 23 on the +y side and 24 to 47 on the other.
    // Vertex 6 is at 90 degrees, at (0, w, r), with texture coordinates (0.5, 1). Vertex 30 is its
    // partner across the tread, and 48 and 49 are the centres.
    struct {
        int i;
        float x, y, z, u, vv;
    } corners[] = {
        {0, r, w, 0, 1, 0.5f},   {6, 0, w, r, 0.5f, 1},     {12, -r, w, 0, 0, 0.5f},
        {30, 0, -w, r, 0.5f, 1}, {48, 0, w, 0, 0.5f, 0.5f}, {49, 0, -w, 0, 0.5f, 0.5f},
    };
    for (auto& c : corners) {
        const float* p = &v[5 * c.i];
        EXPECT_NEAR(p[0], c.x, 1e-6f) << c.i;
        EXPECT_NEAR(p[1], c.y, 1e-6f) << c.i;
        EXPECT_NEAR(p[2], c.z, 1e-6f) << c.i;
        EXPECT_NEAR(p[3], c.u, 1e-6f) << c.i;
        EXPECT_NEAR(p[4], c.vv, 1e-6f) << c.i;
    }
    EXPECT_NEAR(n[3 * 48 + 1], 1.0f, 1e-5f);
    EXPECT_NEAR(n[3 * 49 + 1], -1.0f, 1e-5f);
    // Every face points away from the wheel's centre.
    for (int t = 0; t < 96; t++) {
        glm::vec3 a = glm::make_vec3(&v[5 * idx[3 * t]]), b = glm::make_vec3(&v[5 * idx[3 * t + 1]]),
                  c = glm::make_vec3(&v[5 * idx[3 * t + 2]]);
        // The wheel is closed around the origin, so the centre of a face also points outwards from
        // it. A positive product with the face normal proves the winding, and one swapped index
        // pair would turn its sign.
        EXPECT_GT(glm::dot(glm::cross(b - a, c - a), (a + b + c) / 3.0f), 0.0f) << t;
    }
    EXPECT_EQ(idx[0], 0);  // segment 0: (0, 1, 25), (0, 25, 24), (48, 1, 0), (49, 24, 25)
    const uint16_t first[12] = {0, 1, 25, 0, 25, 24, 48, 1, 0, 49, 24, 25};
    EXPECT_EQ(memcmp(idx.data(), first, sizeof first), 0);
    const uint16_t last[3] = {23, 0, 24};  // segment 23 wraps to 0
    // Twelve indices per segment put segment 23 at index 276. Its next vertex is (23 + 1) mod 24 =
    // 0. Without the wrap it would be 24, which already belongs to the other side.
    EXPECT_EQ(memcmp(&idx[12 * 23], last, sizeof last), 0);
    free_gpumesh_copy(&g);

    // One buffer is made and the next one fails. The mesh must then come back all zero, not half
    // filled. g still held the handles freed above, so the comparison also shows that the old
    // contents were overwritten.
    rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, 1, 1);
    make_wheel(&g, r, w);
    rhi_record_fail(0, 0, 0);
    gpumesh zero{};
    EXPECT_EQ(memcmp(&g, &zero, sizeof g), 0);
}

TEST(Wheel, RimPictureMatchesItsFormula) {
    std::vector<uint8_t> img(64 * 64 * 3);
    render_rim_image(img.data());
    struct {
        int col, row;
        uint8_t rgb[3];
    } px[] = {
        {32, 32, {150, 150, 159}},  // hub cap
        {0, 0, {14, 14, 14}},       // tyre in every corner
        {63, 0, {14, 14, 14}},
        {63, 63, {14, 14, 14}},
        {36, 32, {105, 105, 111}},  // between hub and spokes
        {48, 32, {107, 107, 113}},  // on a spoke: e = 0.9943, g = 107
    };
    for (auto& c : px) {
        // Pixels are stored by rows with three bytes each: column 36 of row 32 starts at 3 x (32 x
        // 64 + 36) = 6252.
        const uint8_t* g = &img[3 * (c.row * 64 + c.col)];
        EXPECT_EQ(g[0], c.rgb[0]) << c.col << "," << c.row;
        EXPECT_EQ(g[1], c.rgb[1]) << c.col << "," << c.row;
        EXPECT_EQ(g[2], c.rgb[2]) << c.col << "," << c.row;
    }
    // The whole picture against numpy's reading of the formula.
    const char* src = getenv("TARVEX_SOURCE_DIR");
    std::string dir = fx_temp_dir("rim"), out = dir + "/rim.rgb";
    ASSERT_EQ(system(("/usr/bin/python3 " + std::string(src ? src : ".") + "/tests/rim_image.py " + out).c_str()), 0);
    std::vector<uint8_t> ref(img.size());
    FILE* f = fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fread(ref.data(), 1, ref.size(), f), ref.size());
    fclose(f);
    fx_remove_tree(dir);
    // Equality is exact, so a different rounding in either program changes the result. The chosen
    // pixels above make it easier to see which zone of the picture is off.
    EXPECT_EQ(img, ref);

    rhi_handle t = make_wheel_tex();
    ASSERT_NE(t, 0u);
    uint64_t n = 0;
    const uint8_t* up = rhi_record_texture_data(t, 0, 0, &n);
    ASSERT_EQ(n, img.size());
    // The upload has to hold the very bytes of render_rim_image. The sampler is checked next
    // because the picture is meant to end at its border and not repeat.
    EXPECT_EQ(memcmp(up, img.data(), n), 0);
    const rhi_sampler_config* s = rhi_sampler_desc(rhi_texture_sampler(t));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wrap_u, RHI_WRAP_CLAMP);
    EXPECT_EQ(s->wrap_v, RHI_WRAP_CLAMP);
    rhi_texture_destroy(t);
}

TEST(Wheel, MaterialRulesOfOnePart) {
    // Each row names a part, the fields expected in its draw and the pipeline index: 9 for the
    // opaque draws and 12 for the blended ones. The spec value stands for uSpec, uEnv and
    // uClearcoat, which keep or lose their 0.4 together.
    struct {
        const char* what;
        uint8_t mesh_class;
        int32_t default_class;
        bool textured, colours;
        uint32_t key;
        float alpha_test, texture_alpha, rim_tint, spec;
        int slot;
    } cases[] = {
        {"cut-out rubber without colours: no alpha test", 0, KZ_DRAW_CUTOUT, true, false, CAR_KEY_RUBBER_A, 0, 0, 0, 0, 9},
        {"cut-out rubber with colours", 0, KZ_DRAW_CUTOUT, true, true, CAR_KEY_RUBBER_A, 1, 0, 0, 0, 9},
        {"cut-out other rubber keeps the alpha test", 0, KZ_DRAW_CUTOUT, true, false, CAR_KEY_RUBBER_B, 1, 0, 0, 0, 9},
        {"textured metal rim keeps tint and shine", 0, KZ_DRAW_OPAQUE, true, false, CAR_KEY_RIM_METAL_A, 0, 0, 0.7f,
         0.4f, 9},
        {"untextured metal rim loses its tint", 0, KZ_DRAW_OPAQUE, false, false, CAR_KEY_RIM_METAL_B, 0, 0, 0, 0.4f, 9},
        {"blended textured part", 0, KZ_DRAW_BLEND, true, false, 0x1234, 0, 1, 0, 0.4f, 12},
        {"blended untextured part draws opaque", 0, KZ_DRAW_BLEND, false, false, 0x1234, 0, 0, 0, 0.4f, 9},
        {"the mesh's own class wins", KZ_DRAW_BLEND, KZ_DRAW_OPAQUE, true, false, 0x1234, 0, 1, 0, 0.4f, 12},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneGuard g;
        const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const uint16_t one[3] = {0, 1, 2};
        scene_mesh* m = fx_mesh_add(&g.sc, tri, 3, one, 3, "part", 0, CAR_TIRE);
        m->material_key = c.key;
        if (c.colours) fx_mesh_fill_colors(m, 9, 9, 9, 255);
        gpumesh* gm = upload_scene(&g.sc);
        ASSERT_NE(gm, nullptr);
        // A class set on the mesh takes precedence over the default class passed to
        // render_wheel_mesh, and 0 leaves the choice to the default. The last row has blend on the
        // mesh and opaque as default, and expects blend.
        gm->draw_class = c.mesh_class;
        rhi_handle tex = c.textured ? small_texture() : 0;
        KZ9Params* p = prog().params;
        // None of these values is neutral. A field that the draw should reset shows up when it
        // keeps its old value, and the comparison at the end shows whether it was put back.
        p->uRimTint = 0.7f;
        p->uSpec = p->uEnv = p->uClearcoat = 0.4f;
        p->uAlpha = 0.3f;
        p->uDecal = 1;
        p->uVColor = 1;
        const KZ9Params before = *p;
        in_frame([&] {
            render_wheel_mesh(&prog(), gm, tex, c.default_class);
            ASSERT_EQ(rhi_record_draw_count(), 1u);
            const KZ9Params& k = seen(0);
            EXPECT_EQ(k.uAlphaTest, c.alpha_test);
            EXPECT_EQ(k.uTextureAlpha, c.texture_alpha);
            EXPECT_FLOAT_EQ(k.uRimTint, c.rim_tint);
            EXPECT_FLOAT_EQ(k.uSpec, c.spec);
            EXPECT_FLOAT_EQ(k.uEnv, c.spec);
            EXPECT_FLOAT_EQ(k.uClearcoat, c.spec);
            EXPECT_EQ(k.uUseTex, c.textured ? 1 : 0);
            // A part with a colour buffer is drawn with mode 2 and one without it with 0. The 1
            // set before the call must not reach the draw in either case.
            EXPECT_EQ(k.uVColor, c.colours ? 2 : 0);
            EXPECT_EQ(k.uAlpha, 1);
            EXPECT_EQ(k.uDecal, 0);
            EXPECT_EQ(rhi_record_draw_at(0)->pipeline, pipelines_of(&prog())->ids[c.slot]);
            EXPECT_EQ(rhi_record_draw_at(0)->textures[0], tex);
        });
        EXPECT_EQ(memcmp(p, &before, sizeof before), 0) << "fields not restored";
        rhi_texture_destroy(tex);
        free_scene_gpu(gm, 1);
    }
}

// ---- orders ----------------------------------------------------------------------

TEST(Orders, BackToFrontInsertionSort) {
    // Depths are looked up by item number, not by position. In the first row items 1, 3, 2 and 0
    // have depths 4, 3, 2 and 1, which gives the order. The equal depths in the second row must
    // give the same result whatever order the items arrive in, so that the picture does not
    // flicker.
    struct {
        std::vector<int32_t> items;
        std::vector<float> depth;
        std::vector<int32_t> want;
    } cases[] = {
        {{0, 1, 2, 3}, {1, 4, 2, 3}, {1, 3, 2, 0}},
        {{3, 2, 1, 0}, {5, 5, 5, 5}, {0, 1, 2, 3}},  // equal depths: smaller item first
        {{2, 0, 1}, {7, 7, 9}, {2, 0, 1}},
        {{0}, {1}, {0}},
        {{1, 0}, {NAN, 3}, {1, 0}},  // NaN compares with nothing: stays, and the sort ends
    };
    for (auto& c : cases) {
        std::vector<int32_t> v = c.items;
        kz_sort_back_to_front(v.data(), (int32_t)v.size(), c.depth.data());
        EXPECT_EQ(v, c.want);
    }
    int32_t two[2] = {1, 0};
    const float d[2] = {9, 1};
    // Item 0 is deeper, so a sort of both items would swap them. With a count of 1 the array has
    // to stay as it is.
    kz_sort_back_to_front(two, 1, d);  // counts below 2 leave the items
    EXPECT_EQ(two[0], 1);
}

TEST(Orders, IndexedCentreUsesOnlyIndexedVertices) {
    SceneGuard g;
    // Only vertices 0 to 2 count: their box is 2 by 4 by 6 from the origin, so its centre is (1,
    // 2, 3). Taking in vertex 3 would move the centre to (50, 50, 50).
    const float xyz[15] = {0, 0, 0, 2, 0, 0, 0, 4, 6, 100, 100, 100, 1, 1, 1};
    const uint16_t idx[6] = {0, 1, 2, 0, 1, 9};  // vertex 3 unused, 9 out of range
    scene_mesh* m = fx_mesh_add(&g.sc, xyz, 5, idx, 6, "m", 0, CAR_GLASS);
    float c[3];
    mesh_indexed_center(m, c);
    EXPECT_EQ(glm::make_vec3(c), glm::vec3(1, 2, 3));
    m->index_count = 0;
    mesh_indexed_center(m, c);
    EXPECT_EQ(glm::make_vec3(c), glm::vec3(0));
}

// The centre is libm's fmin and fmax over the indexed corners, bit for bit:
// signed zeros (libm keeps the later of equals), quiet and signalling NaNs.
// libm is called through pointers: the compiler takes fmin and fmax as
// commutative and may swap their arguments where it calls them itself.
float (*volatile g_libm_fmin)(float, float) = fminf;
// volatile makes the program load the pointer for each call, so the compiler cannot turn the call
// back into its own form of the function.
float (*volatile g_libm_fmax)(float, float) = fmaxf;

TEST(Orders, IndexedCentreAsLibmMinAndMax) {
    SceneGuard g;
    uint32_t snan_bits = 0x7fa00000u, qnan_bits = 0x7fc00001u;
    float snan, qnan;
    // The bits are copied, not computed: arithmetic on a signalling NaN may turn it into a quiet
    // one. 0x7fa00000 has the top fraction bit clear, which marks it as signalling.
    std::memcpy(&snan, &snan_bits, 4);
    std::memcpy(&qnan, &qnan_bits, 4);
    const std::vector<std::vector<float>> corners = {
        {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f},
        {-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f},
        {1.0f, qnan, 2.0f, -3.0f, 4.0f, 5.0f},
        {qnan, 1.0f, 2.0f, -3.0f, 4.0f, 5.0f},
        {1.0f, snan, 2.0f, -3.0f, 4.0f, 5.0f},
        {snan, -1.0f, 2.0f, 3.0f, 1e31f, -1e31f},
    };
    for (const auto& c : corners) {
        std::vector<float> xyz;
        // Each number gives a vertex (v, -v, v / 2), so one row tests both signs and two
        // magnitudes at once. The last row goes beyond the starting bounds of 1e30 in both
        // directions.
        for (float v : c) xyz.insert(xyz.end(), {v, -v, 0.5f * v});
        std::vector<uint16_t> idx;
        for (uint16_t i = 0; i < (uint16_t)c.size(); i++) idx.push_back(i);
        scene_mesh* m = fx_mesh_add(&g.sc, xyz.data(), (int32_t)c.size(), idx.data(), (int32_t)idx.size(), "m", 0,
                                    CAR_GLASS);
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (uint16_t i : idx)
            for (int k = 0; k < 3; k++) {
                // The running bound is the first argument and the new coordinate the second. The
                // order matters for equal zeros and NaNs, so swapping the arguments would change
                // the expected bits.
                lo[k] = g_libm_fmin(lo[k], m->vertices[5 * i + k]);
                hi[k] = g_libm_fmax(hi[k], m->vertices[5 * i + k]);
            }
        float want[3], got[3];
        for (int k = 0; k < 3; k++) want[k] = 0.5f * (lo[k] + hi[k]);
        mesh_indexed_center(m, got);
        // Bytes are compared because == calls 0.0 and -0.0 equal and finds a NaN unequal to
        // itself.
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << c[0] << " " << c[1];
    }
}

TEST(Orders, GlassPartsBackToFront) {
    SceneGuard g;
    // The key counts only together with the category. CAR_KEY_GLASS_LIGHT_A makes a light glass
    // but not a brake light, and CAR_KEY_GLASS_SHARED does nothing for a body part. A wheel role
    // rules a part out even when its category is glass.
    struct {
        int32_t category;
        uint32_t key;
        uint8_t role;
        float x;  // distance along the view
        bool glass;
    } parts[] = {
        {CAR_GLASS, 0, 0, 5, true},
        {CAR_LIGHT, CAR_KEY_GLASS_LIGHT_A, 0, 9, true},
        {CAR_LIGHT, 0x1, 0, 9, false},
        {CAR_BRAKELIGHT, CAR_KEY_GLASS_BRAKE, 0, 5, true},  // as deep as part 0: scene order kept
        {CAR_BRAKELIGHT, CAR_KEY_GLASS_LIGHT_A, 0, 20, false},
        {CAR_LIGHT, CAR_KEY_GLASS_SHARED, 0, 2, true},
        {CAR_GLASS, 0, KZ_ROLE_WHEEL, 30, false},
        {CAR_BODY, CAR_KEY_GLASS_SHARED, 0, 30, false},
    };
    for (auto& p : parts) {
        const float xyz[9] = {p.x, 0, 0, p.x, 1, 0, p.x, 0, 1};
        const uint16_t one[3] = {0, 1, 2};
        scene_mesh* m = fx_mesh_add(&g.sc, xyz, 3, one, 3, "p", 0, p.category);
        m->material_key = p.key;
        m->wheel_role = p.role;
        EXPECT_EQ(render_car_part_is_glass(m), p.glass ? 1 : 0);
    }
    // The camera stands at x = -10 and looks along +x, so the depth of a part is its x plus 10.
    // The glass parts 1, 0, 3 and 5 lie at 19, 15, 15 and 12.
    glm::mat4 view = glm::lookAt(glm::vec3(-10, 0.5f, 0.5f), glm::vec3(0, 0.5f, 0.5f), glm::vec3(0, 0, 1));
    glm::mat4 clip = glm::perspective(1.0f, 1.0f, 0.1f, 100.0f) * view;
    int32_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(render_car_glass_order(&g.sc, glm::value_ptr(clip), out), 4);
    const int32_t want[4] = {1, 0, 3, 5};
    EXPECT_EQ(memcmp(out, want, sizeof want), 0) << out[0] << out[1] << out[2] << out[3];
    EXPECT_EQ(render_car_glass_order(nullptr, glm::value_ptr(clip), out), 0);

    // The uploaded meshes keep each part's centre: the same order from them.
    gpumesh* gpu = upload_scene(&g.sc);
    ASSERT_NE(gpu, nullptr);
    for (int32_t i = 0; i < g.sc.count; i++) {
        float c[3];
        mesh_indexed_center(&g.sc.items[i], c);
        // The centres must agree to the bit. A small difference could break the tie between parts
        // 0 and 3, and the two ways of ordering would no longer agree.
        EXPECT_EQ(memcmp(gpu[i].center, c, sizeof c), 0) << i;
    }
    int32_t kept[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(render_car_glass_order_kept(&g.sc, gpu, glm::value_ptr(clip), kept), 4);
    EXPECT_EQ(memcmp(kept, want, sizeof want), 0) << kept[0] << kept[1] << kept[2] << kept[3];
    free_scene_gpu(gpu, g.sc.count);
}

TEST(Orders, WheelPartsOfFourWheelsBackToFront) {
    SceneGuard g;
    const uint16_t one[3] = {0, 1, 2};
    for (float y : {0.0f, 0.3f}) {  // two parts of the wheel, the second further out along y
        const float xyz[9] = {0, y, 0, 0.1f, y, 0, 0, y, 0.1f};
        fx_mesh_add(&g.sc, xyz, 3, one, 3, "w", 0, CAR_TIRE);
    }
    // Wheel w sits 10 * (w + 1) metres ahead along -y of the camera's view.
    glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, 1));
    glm::mat4 proj = glm::perspective(1.0f, 1.0f, 0.1f, 200.0f);
    float clip[4][16];
    // The wheels are deliberately not in order of distance. Wheel 1 at 40 is the furthest, then
    // come 3, 2 and 0, so the pairs of items run 2 3, 6 7, 4 5, 0 1.
    const float ahead[4] = {10, 40, 20, 30};
    for (int w = 0; w < 4; w++) {
        glm::mat4 m = proj * view * glm::translate(glm::mat4(1), glm::vec3(0, -ahead[w], 0));
        memcpy(clip[w], glm::value_ptr(m), 64);
    }
    int32_t out[8];
    // The camera looks along -y, so the part at y = 0.3 is the nearer one: for wheel 1 the depths
    // are 40 for item 2 and 39.7 for item 3. Parts are sorted across all four wheels by such
    // depths.
    render_wheel_order(&g.sc, clip, out);
    // Items i + 2 w; far wheel first, and within a wheel its part further away.
    const int32_t want[8] = {2, 3, 6, 7, 4, 5, 0, 1};
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], want[i]) << i;
}

// The glow is a colour times the gain. A lamp that is just on uses (0.62, 0.05, 0.04), so gain 2
// gives 1.24, 0.1 and 0.08. Braking, or bright while on, uses (1, 0.16, 0.1). Bright alone gives
// none, and a negative gain counts as 0.
TEST(TailLamp, LensSettings) {
    struct {
        int on, braking, bright;
        float gain;
        float emissive[3];
    } cases[] = {
        {1, 0, 0, 2, {1.24f, 0.1f, 0.08f}},
        {0, 1, 0, 2, {2, 0.32f, 0.2f}},
        {1, 0, 1, 1, {1, 0.16f, 0.1f}},
        {0, 0, 1, 3, {0, 0, 0}},  // bright but off
        {1, 1, 0, -4, {0, 0, 0}},
    };
    for (auto& c : cases) {
        KZ9Params* p = prog().params;
        rhi_handle tex = c.on ? small_texture() : 0;
        render_tail_lamp(&prog(), tex, c.on, c.braking, c.bright, c.gain);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p->uEmissive[k], c.emissive[k], 1e-6f);
        EXPECT_EQ(glm::make_vec3(p->uColor), glm::vec3(0.17f, 0.02f, 0.016f));
        EXPECT_FLOAT_EQ(p->uSpec, 0.26f);
        EXPECT_FLOAT_EQ(p->uEnv, 0.16f);
        EXPECT_EQ(p->uGloss, 20);
        EXPECT_EQ(p->uUseTex, tex ? 1 : 0);
        rhi_texture_destroy(tex);
    }
    // The lamp's settings stay in the shared block after the call, so the glow is cleared here.
    // Otherwise later draws would start with it.
    set3(prog().params->uEmissive, 0, 0, 0);
}

// ---- environment cube ------------------------------------------------------------

struct EnvWorld {
    // Declared first because members are built in order and the batches below take this handle in
    // their initialisers.
    rhi_handle tex = small_texture();
    // Around the origin: an opaque batch on each side, a cut-out, an
    // additive and a blended one, a texture-missing one, and one far away.
    test_batch east{{20, -5, -5}, {30, 5, 5}}, west{{-30, -5, -5}, {-20, 5, 5}, 0, tex};
    test_batch cut{{-5, 20, -5}, {5, 30, 5}, KZ_DRAW_CUTOUT, tex}, add{{-5, -30, -5}, {5, -20, 5}, KZ_DRAW_ADD, tex};
    test_batch blend{{-5, -5, 20}, {5, 5, 30}, KZ_DRAW_BLEND, tex}, gone{{20, -5, -5}, {30, 5, 5}};
    test_batch far{{500, -5, -5}, {510, 5, 5}}, edge{{330, -5, -5}, {340, 5, 5}, 0, tex};  // edge: inside 350 m
    test_batch sky_tex{{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}, 0, tex}, sky_bare{{-1e4f, -1e4f, -1e4f}, {1e4f, 1e4f, 1e4f}};
    std::vector<world_batch> world, sky;
    EnvWorld() {
        // The vectors hold copies of the batches, so the flag has to be set before the copying.
        // gone has the same box as east, and only the flag can keep it out of the cube.
        gone.b.texture_missing = 1;
        for (test_batch* b : {&east, &west, &cut, &add, &blend, &gone, &far, &edge}) world.push_back(b->b);
        sky = {sky_tex.b, sky_bare.b};
    }
    ~EnvWorld() { rhi_texture_destroy(tex); }
};

TEST(Environment, SixFacesMakeACubeThatSwapsIn) {
    EnvWorld w;
    car_environment env{};
    KZ9Params* p = prog().params;
    set3(p->uFogColor, 0.1f, 0.2f, 0.3f);
    p->uFogDensity = 0.004f;
    p->uAmbient = 0.25f;
    const float cam0[3] = {1, 2, 3};
    // No world batches, or quality 0, means no work: the result is 0, no cube is sized and the
    // shader is told that none is ready.
    EXPECT_EQ(render_car_environment(&prog(), &env, w.world.data(), 0, nullptr, 0, cam0, 2), 0);
    EXPECT_EQ(render_car_environment(&prog(), &env, w.world.data(), 7, nullptr, 0, cam0, 0), 0);
    EXPECT_EQ(env.size, 0);
    EXPECT_EQ(p->uEnvReady, 0);

    int faces_drawn = 0;
    for (int call = 0; call < 6; call++) {
        // The camera moves by a metre on each call, yet all six faces have to be seen from one
        // point or their edges would not meet. The checks on uCamPos and uEnvOrigin therefore
        // expect the position of the first call.
        const float cam[3] = {1.0f + call, 2, 3};  // only the first call's position counts
        in_frame([&] {
            int n = render_car_environment(&prog(), &env, w.world.data(), (int32_t)w.world.size(), w.sky.data(), 2,
                                           cam, 2);
            auto passes = cmds(RHI_REC_BEGIN_PASS);
            ASSERT_EQ(passes.size(), 1u);
            // There are two cubes: one is on show while the other is filled, one face per call.
            // They change roles after the sixth face, so a half-finished cube is never on show.
            EXPECT_EQ(passes[0]->a[0], env.cubes[1]) << "drawn into the cube not shown";
            EXPECT_EQ(passes[0]->a[1], (uint32_t)call);
            EXPECT_EQ(glm::make_vec4(passes[0]->color), glm::vec4(0.1f, 0.2f, 0.3f, 1));
            uint32_t draws = rhi_record_draw_count();
            // The sky draw is not part of the returned number. Of the two sky batches only the one
            // with a texture is drawn, always first and without fog, so the world covers it.
            ASSERT_EQ(draws, 1u + (uint32_t)n);  // the sky batch with a texture, then the world
            EXPECT_EQ(rhi_record_draw_at(0)->pipeline, env.blended);
            const KZ9Params& sky = seen(0);
            EXPECT_EQ(sky.uEmissiveTex, 1);
            EXPECT_EQ(sky.uFogDensity, 0);
            for (uint32_t d = 1; d < draws; d++) {
                const rhi_record_draw* r = rhi_record_draw_at(d);
                const KZ9Params& k = seen(d);
                EXPECT_EQ(r->shader, env.program.shader);
                EXPECT_EQ(r->target_color, env.cubes[1]);
                EXPECT_FLOAT_EQ(k.uFogDensity, 0.004f);
                EXPECT_FLOAT_EQ(k.uAmbient, 0.25f);
                EXPECT_EQ(glm::make_vec3(k.uCamPos), glm::make_vec3(cam0));
                EXPECT_EQ(k.uVColor, 1);
                EXPECT_EQ(glm::make_vec3(k.uColor), glm::vec3(0.28f, 0.29f, 0.31f));
                // Which batch: by its vertex buffer.
                rhi_handle vb = r->vertex_buffers[0];
                EXPECT_NE(vb, w.blend.b.vertex_buffer);
                EXPECT_NE(vb, w.gone.b.vertex_buffer);
                EXPECT_NE(vb, w.far.b.vertex_buffer);
                EXPECT_EQ(r->pipeline, vb == w.add.b.vertex_buffer ? env.additive : env.opaque);
                EXPECT_EQ(k.uTextureAlpha, vb == w.add.b.vertex_buffer ? 1 : 0);
                EXPECT_EQ(k.uAlphaTest, vb == w.cut.b.vertex_buffer ? 1 : 0);
                EXPECT_EQ(k.uUseTex, vb == w.east.b.vertex_buffer ? 0 : 1);
                // The face looks at the batch it draws.
                const world_batch* b = nullptr;
                for (auto& wb : w.world)
                    if (wb.vertex_buffer == vb) b = &wb;
                ASSERT_NE(b, nullptr);
                // With a field of view of 90 degrees a face sees exactly the points whose x / w
                // and y / w lie within 1 and whose w is positive. The batch's centre passes only
                // on the face that looks its way.
                glm::vec3 centre = (glm::make_vec3(b->bounds_min) + glm::make_vec3(b->bounds_max)) * 0.5f;
                glm::vec4 c = apply(k.uMVP, glm::vec4(centre, 1));
                EXPECT_GT(c.w, 0);
                EXPECT_LT(std::fabs(c.x / c.w), 1.0f);
                EXPECT_LT(std::fabs(c.y / c.w), 1.0f);
            }
            faces_drawn += n;
        });
        EXPECT_EQ(p->uEnvReady, call == 5 ? 1 : 0) << call;
    }
    // The +z face has only the blended batch in front of it, which is left out, and the -z face
    // has nothing. These two draw the sky alone.
    EXPECT_EQ(faces_drawn, 5);  // east and edge, west, cut-out and additive, each in its own face
    EXPECT_EQ(glm::make_vec3(p->uEnvOrigin), glm::make_vec3(cam0));
    EXPECT_EQ(env.current, 1);
    // The main block kept its own fields.
    EXPECT_FLOAT_EQ(p->uAmbient, 0.25f);
    EXPECT_EQ(p->uEmissiveTex, 0);

    // Face orientation: each face's camera looks along its axis with its up.
    const glm::vec3 dir[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const glm::vec3 up[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    const float cam7[3] = {-4, 0, 1};
    for (int face = 0; face < 6; face++) {
        in_frame([&] {
            render_car_environment(&prog(), &env, w.world.data(), (int32_t)w.world.size(), w.sky.data(), 2, cam7, 2);
            ASSERT_GE(rhi_record_draw_count(), 1u);
            const KZ9Params& k = seen(0);
            glm::mat4 want = glm::perspective((float)M_PI / 2, 1.0f, 0.15f, 30000.0f) *
                             glm::lookAt(glm::make_vec3(cam7), glm::make_vec3(cam7) + dir[face], up[face]);
            for (int i = 0; i < 16; i++) EXPECT_NEAR(k.uMVP[i], glm::value_ptr(want)[i], 1e-4f) << face << " " << i;
            EXPECT_EQ(cmds(RHI_REC_BEGIN_PASS)[0]->a[0], env.cubes[0]);
        });
        if (face < 5) {
            // The origin goes with the cube on show and not with the one being drawn. Were it
            // updated early, reflections would be computed around a point the shown cube was not
            // taken from.
            EXPECT_EQ(glm::make_vec3(p->uEnvOrigin), glm::make_vec3(cam0)) << "the first cube is still shown";
        }
    }
    EXPECT_EQ(glm::make_vec3(p->uEnvOrigin), glm::make_vec3(cam7));

    // Quality 2 -> 1: a 64-pixel record, no cube until six new faces.
    for (int call = 0; call < 6; call++) {
        // The new quality needs another cube size, so the old cubes cannot stay on show. uEnvReady
        // drops to 0 on the first call and returns with the sixth face.
        render_car_environment(&prog(), &env, w.world.data(), (int32_t)w.world.size(), nullptr, 0, cam0, 1);
        EXPECT_EQ(p->uEnvReady, call == 5 ? 1 : 0);
    }
    int32_t ws = 0, hs = 0;
    rhi_record_texture_size(env.cubes[0], &ws, &hs);
    EXPECT_EQ(ws, 64);
    // Then every second call only publishes.
    rhi_record_clear_log();
    for (int call = 0; call < 4; call++) {
        render_car_environment(&prog(), &env, w.world.data(), (int32_t)w.world.size(), nullptr, 0, cam0, 1);
        EXPECT_EQ(p->uEnvReady, 1);
    }
    // Four calls record two passes, so a face is drawn on every other call. The finished cube
    // stays published on the calls between.
    EXPECT_EQ(cmds(RHI_REC_BEGIN_PASS).size(), 2u);
    free_car_environment(&env);
    EXPECT_EQ(env.cubes[0], 0u);
}

TEST(Environment, FailureKeepsThePassOff) {
    EnvWorld w;
    car_environment env{};
    const float cam[3] = {0, 0, 0};
    rhi_record_counts before = rhi_record_live();
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 1, 1);  // the second cube
    EXPECT_EQ(render_car_environment(&prog(), &env, w.world.data(), (int32_t)w.world.size(), nullptr, 0, cam, 2), -1);
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(env.failed, 1);
    EXPECT_EQ(prog().params->uEnvReady, 0);
    // The first cube had already been made when the second failed. Equal counts show that it was
    // released, and the shader count is held to the same rule.
    EXPECT_EQ(rhi_record_live().textures, before.textures);
    EXPECT_EQ(rhi_record_live().shaders, before.shaders);
    // The injected fault is over, so creation would work now. The result is 0 because the failed
    // flag stops the pass before it tries, and free_car_environment clears that flag.
    EXPECT_EQ(render_car_environment(&prog(), &env, w.world.data(), (int32_t)w.world.size(), nullptr, 0, cam, 2), 0);
    free_car_environment(&env);
    EXPECT_EQ(env.failed, 0);
}

// ---- headlights ------------------------------------------------------------------

TEST(Headlights, FieldsFromTheCarMatrix) {
    float car[16];
    const float pos[3] = {10, 20, 0}, up[3] = {0, 0, 1};
    mat_car(pos, 0.5f, up, 0.0f, car);
    // The first three numbers are the lamp's place in car space. The fourth is its on or off state
    // and passes unchanged into the w of uHeadPos.
    const float lamps[2][4] = {{2, 0.7f, 0.6f, 1}, {2, -0.7f, 0.6f, 0}};
    KZ9Params* p = prog().params;
    // Flag 0 gives uHeadLow 1 and the wide shape 0.38 by 0.12. Flag 1 below gives uHeadLow 0 and
    // 0.2 by 0.095. The tilt is given in degrees and stored as a tangent, so 3 degrees becomes
    // about 0.0524.
    render_headlights(&prog(), car, lamps, 0, 3.0f, 40.0f, 1.5f);
    for (int h = 0; h < 2; h++) {
        glm::vec4 want = glm::make_mat4(car) * glm::vec4(glm::make_vec3(lamps[h]), 1);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(p->uHeadPos[h][k], want[k], 1e-5f);
        EXPECT_EQ(p->uHeadPos[h][3], lamps[h][3]);
    }
    // The beam's axes are the first three columns of the car matrix, at floats 0, 4 and 8. They
    // turn with the car, so no separate heading is needed.
    EXPECT_EQ(glm::make_vec3(p->uHeadForward), glm::make_vec3(car));
    EXPECT_EQ(glm::make_vec3(p->uHeadRight), glm::make_vec3(car + 4));
    EXPECT_EQ(glm::make_vec3(p->uHeadUp), glm::make_vec3(car + 8));
    EXPECT_FLOAT_EQ(p->uHeadShape[0], 0.38f);
    EXPECT_FLOAT_EQ(p->uHeadShape[1], 0.12f);
    EXPECT_NEAR(p->uHeadShape[2], std::tan(3.0 * M_PI / 180), 1e-7);
    EXPECT_EQ(p->uHeadShape[3], 40);
    EXPECT_EQ(p->uHeadGain, 1.5f);
    EXPECT_EQ(p->uHeadLow, 1);
    // Out-of-range settings are limited: a range of 0.2 is raised to 1 and a gain of -1 to 0. The
    // limit keeps a division by the range well away from zero.
    render_headlights(&prog(), car, lamps, 1, 0.0f, 0.2f, -1.0f);
    EXPECT_FLOAT_EQ(p->uHeadShape[0], 0.2f);
    EXPECT_FLOAT_EQ(p->uHeadShape[1], 0.095f);
    EXPECT_EQ(p->uHeadShape[3], 1);
    EXPECT_EQ(p->uHeadGain, 0);
    EXPECT_EQ(p->uHeadLow, 0);
    EXPECT_EQ(p->uHeadShadow, 0);
}

TEST(Headlights, ShadowMapsOfOpaqueAndCutOutBatchesInTheBeams) {
    rhi_handle tex = small_texture();
    // Ahead of the car (x forward): an opaque untextured batch, a cut-out, a
    // blended one (never in a map); one behind the car.
    test_batch opaque{{8, -1, 0}, {9, 1, 1}}, cut{{12, -1, 0}, {13, 1, 1}, KZ_DRAW_CUTOUT, tex},
        blend{{15, -1, 0}, {16, 1, 1}, KZ_DRAW_BLEND, tex}, behind{{-20, -1, 0}, {-19, 1, 1}};
    std::vector<world_batch> batches = {opaque.b, cut.b, blend.b, behind.b};
    headlight_shadows hs{};
    float car[16];
    const float pos[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    mat_car(pos, 0.0f, up, 0.0f, car);
    const float lamps[2][4] = {{1, 0.6f, 0.7f, 1}, {1, -0.6f, 0.7f, 0}};  // the second lamp is off
    render_headlights(&prog(), car, lamps, 0, 2.0f, 50.0f, 0.0f);
    // With no gain there is no light to shadow, so the call returns before it creates anything.
    // The shader handle still being 0 shows this.
    EXPECT_EQ(render_headlight_shadows(&prog(), &hs, batches.data(), 4), 0);  // no gain: nothing made
    EXPECT_EQ(hs.shader, 0u);
    render_headlights(&prog(), car, lamps, 0, 2.0f, 50.0f, 1.0f);
    KZ9Params* p = prog().params;
    in_frame([&] {
        EXPECT_EQ(render_headlight_shadows(&prog(), &hs, batches.data(), 4), 2);
        auto passes = cmds(RHI_REC_BEGIN_PASS);
        ASSERT_EQ(passes.size(), 2u);
        for (int h = 0; h < 2; h++) {
            // Both maps get a pass although the second lamp is off. Its map is only cleared to 1,
            // the far end, so it holds no shadow from an earlier frame.
            EXPECT_EQ(passes[h]->a[0], hs.maps[h]);
            EXPECT_EQ(glm::make_vec4(passes[h]->color), glm::vec4(1));
            EXPECT_EQ(passes[h]->depth, 1.0f);
        }
        ASSERT_EQ(rhi_record_draw_count(), 2u);
        // Both draws go into the first map, the opaque batch before the cut-out one. The opaque
        // batch binds a white texture, so the one shader always has something in slot 0, and
        // uCutout tells it whether to use the texture's holes.
        for (uint32_t d = 0; d < 2; d++) {
            const rhi_record_draw* r = rhi_record_draw_at(d);
            EXPECT_EQ(r->shader, hs.shader);
            EXPECT_EQ(r->target_color, hs.maps[0]);
            const HeadlightShadowParams* k = (const HeadlightShadowParams*)rhi_record_draw_params(d, 0);
            EXPECT_EQ(k->uRange, 50);
            EXPECT_EQ(k->uCutout, d == 1 ? 1 : 0);
            EXPECT_EQ(r->textures[0], d == 1 ? tex : hs.white);
        }
        EXPECT_EQ(rhi_record_draw_at(0)->vertex_buffers[0], opaque.b.vertex_buffer);
    });
    EXPECT_EQ(p->uHeadShadow, 1);
    // These are texture slots. They have to match the slots 1 and 2 in which the maps are found
    // bound further down.
    EXPECT_EQ(p->uHeadShadowMap0, 1);
    EXPECT_EQ(p->uHeadShadowMap1, 2);
    // The lamp's matrix: a point straight down the tilted beam lands in the
    // middle of the map at its view depth.
    float slope = p->uHeadShape[2];
    // A tilt of 2 degrees gives a slope of about 0.035, so the beam falls 3.5 cm per metre. The w
    // of the projected point is its view depth, and 10 m along the beam must therefore give 10.
    glm::vec3 lamp = glm::make_vec3(p->uHeadPos[0]), beam = glm::normalize(glm::vec3(1, 0, -slope));
    glm::vec4 c = apply(p->uHeadShadowMVP[0], glm::vec4(lamp + 10.0f * beam, 1));
    EXPECT_NEAR(c.w, 10.0f, 1e-4f);
    EXPECT_NEAR(c.x / c.w, 0.0f, 1e-5f);
    EXPECT_NEAR(c.y / c.w, 0.0f, 1e-5f);
    // The map covers 1.15 times the beam's spread, a margin around the lit cone. At 10 m that is
    // 1.15 x 0.38 x 10 = 4.37 m to the side, which must land on the edge, at 1.
    glm::vec4 side = apply(p->uHeadShadowMVP[0], glm::vec4(lamp + 10.0f * beam + glm::vec3(0, 1.15f * 0.38f * 10, 0), 1));
    EXPECT_NEAR(std::fabs(side.x / side.w), 1.0f, 1e-4f);  // the spread at the map's edge
    // Depth from 5 cm in front of the lamp to its range.
    for (auto at : {std::make_pair(0.05f, -1.0f), std::make_pair(50.0f, 1.0f)}) {
        glm::vec4 z = apply(p->uHeadShadowMVP[0], glm::vec4(lamp + at.first * beam, 1));
        EXPECT_NEAR(z.z / z.w, at.second, 1e-3f) << at.first;
    }
    // The maps stay bound for the world draw that follows.
    in_frame([&] {
        rhi_record_clear_log();
        // This is a new frame, and render_draw_batch does not bind the maps itself in this test.
        // They show up in the record because the bindings outlast the shadow pass.
        render_draw_batch(&opaque.b);
        EXPECT_EQ(rhi_record_draw_at(0)->textures[1], hs.maps[0]);
        EXPECT_EQ(rhi_record_draw_at(0)->textures[2], hs.maps[1]);
    });
    free_headlight_shadows(&hs);

    // Failure: one line, -1, then -1 at once.
    std::string err = rhi_capture_stderr([&] {
        rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 0, 1);
        EXPECT_EQ(render_headlight_shadows(&prog(), &hs, batches.data(), 4), -1);
        rhi_record_fail(0, 0, 0);
        EXPECT_EQ(render_headlight_shadows(&prog(), &hs, batches.data(), 4), -1);
    });
    EXPECT_NE(err.find("Headlight shadows unavailable; retaining unshadowed beams.\n"), std::string::npos);
    // The second search starts behind the first message, so it finds a repeat only. The pass runs
    // each frame, and a message on every failed call would flood the log.
    EXPECT_EQ(err.find("Headlight shadows unavailable", err.find("retaining") + 1), std::string::npos);
    EXPECT_EQ(p->uHeadShadow, 0);
    free_headlight_shadows(&hs);
    EXPECT_EQ(hs.failed, 0);
    // The gain is in the shared block. Left at 1 it would light the draws of later tests.
    p->uHeadGain = 0;
    rhi_texture_destroy(tex);
}

// ---- wet lights ------------------------------------------------------------------

TEST(WetLights, NearestSlotsWithTheirFade) {
    std::vector<world_light> lights;
    // The lights are stored from far to near, so filling the slots in list order would give the
    // wrong result. The low byte of the colour word is red: for i = 1 the word 0x80010203 has red
    // 3, green 2, blue 1 and strength 128.
    for (int i = 9; i >= 1; i--)  // 90, 80, ..., 10 m along x
        lights.push_back({10.0f * i, 0, 0, 1, 13.0f * i, 0x80000000u | (uint32_t)(i * 0x010203)});
    lights.push_back({1, 0, 0, 1, 5, 0x00FFFFFFu});  // no strength: never enters
    const float cam[3] = {0, 0, 0};
    KZ9Params* p = prog().params;
    for (int quality : {2, 1}) {
        SCOPED_TRACE(quality);
        render_wet_lights(&prog(), lights.data(), (int32_t)lights.size(), cam, quality, 2.0f);
        // Quality 1 has room for four lights. Quality 2 has all eight slots, but only the lights
        // at 10 to 50 m are near enough, since the one at 60 m sits on the limit and stays out.
        // Unused slots are zeroed, so no light of an earlier frame remains.
        int filled = quality == 1 ? 4 : 5;
        for (int s = 0; s < 8; s++) {
            if (s >= filled) {
                EXPECT_EQ(glm::make_vec4(p->uWetLightPos[s]), glm::vec4(0)) << s;
                EXPECT_EQ(glm::make_vec4(p->uWetLightColor[s]), glm::vec4(0)) << s;
                continue;
            }
            int i = s + 1;  // slot s holds the light at 10 (s + 1) m
            EXPECT_EQ(p->uWetLightPos[s][0], 10.0f * i);
            EXPECT_EQ(p->uWetLightPos[s][3], std::fmin(13.0f * i, 60.0f));  // 65 m at 50 m: 60
            uint32_t c = (uint32_t)(i * 0x010203);
            EXPECT_FLOAT_EQ(p->uWetLightColor[s][0], (c & 0xFF) / 255.0f);
            EXPECT_FLOAT_EQ(p->uWetLightColor[s][1], ((c >> 8) & 0xFF) / 255.0f);
            EXPECT_FLOAT_EQ(p->uWetLightColor[s][2], ((c >> 16) & 0xFF) / 255.0f);
            EXPECT_FLOAT_EQ(p->uWetLightColor[s][3], 128 / 255.0f * 2.0f);  // the fade begins past 50 m
        }
    }
    // The last 10 m fade out; 60 m never enters.
    const world_light fading[3] = {{55, 0, 0, 1, 5, 0xFF000000u}, {0, 58, 0, 1, 5, 0xFF000000u}, {0, 0, 60, 1, 5, 0xFF000000u}};
    render_wet_lights(&prog(), fading, 3, cam, 2, 1.0f);
    // The fade is (60 - distance) / 10 beyond 50 m: 55 m gives 0.5 and 58 m gives 0.2.
    EXPECT_NEAR(p->uWetLightColor[0][3], 0.5f, 1e-5f);
    EXPECT_NEAR(p->uWetLightColor[1][3], 0.2f, 1e-5f);
    EXPECT_EQ(p->uWetLightColor[2][3], 0);
    for (auto off : {std::make_pair(0, 1.0f), std::make_pair(2, 0.0f)}) {
        // The slots were filled by the call before. Quality 0 and a strength of 0 must empty them,
        // not just skip the update.
        render_wet_lights(&prog(), fading, 3, cam, off.first, off.second);
        EXPECT_EQ(p->uWetLightColor[0][3], 0);
    }
}

// ---- district lights and glows ----------------------------------------------------

TEST(DistrictLights, CameraFacingSpritesFadingAtTheirRange) {
    gpumesh quad;
    make_quad(&quad);
    rhi_handle tex = small_texture();
    // The forward vector has length 2 on purpose. The sprites must still sit 2 cm in front of
    // their lights, so the pass may not use it unscaled.
    const float cam[3] = {0, 0, 0}, fwd[3] = {0, 2, 0};
    float vp[16];
    mat_persp(1.2f, 1.0f, 0.1f, 500.0f, vp);
    const float range = 100;
    // At the range (skipped), at 0.75 of it (full), at 0.875 (half), a big
    // lamp near by, one without strength, one beyond, and one so close to the
    // range that its alpha (0.0016) is below the 0.002 that draws.
    const world_light lights[7] = {{0, 100, 0, 0, 1, 0xFF0000FFu}, {0, 75, 0, 0, 1, 0x80336699u},
                                   {0, 87.5f, 0, 0, 1, 0xFF00FF00u}, {0, 10, 2, 8, 1, 0xFFFFFFFFu},
                                   {0, 20, 0, 0, 1, 0x00FFFFFFu},   {0, 150, 0, 0, 1, 0xFFFFFFFFu},
                                   {0, 99.96f, 0, 0, 1, 0xFFFFFFFFu}};
    KZ9Params* p = prog().params;
    // A fog colour that the draws must replace with black and the pass must put back. The
    // comparison of the whole block at the end covers this field and all others.
    p->uFogColor[0] = 0.5f;
    const KZ9Params before = *p;
    in_frame([&] {
        // Full strength lasts to 0.75 of the range and then falls evenly to 0: at 87.5 m it is
        // 12.5 / 25 = 0.5, at 99.96 m 0.04 / 25 = 0.0016. Three of the seven lights remain, and
        // they are drawn in list order.
        EXPECT_EQ(render_district_lights(&prog(), &quad, tex, lights, 7, cam, fwd, vp, range, 1.0f, 1.0f), 3);
        ASSERT_EQ(rhi_record_draw_count(), 3u);
        EXPECT_EQ(rhi_record_draw_at(0)->pipeline, pipelines_of(&prog())->ids[PSET_CAR + 5]);
        EXPECT_EQ(rhi_record_draw_at(0)->textures[0], tex);
        const KZ9Params& a = seen(0);
        EXPECT_NEAR(a.uAlpha, 128 / 255.0f, 1e-6f);
        EXPECT_EQ(glm::make_vec3(a.uColor), glm::vec3(0x99, 0x66, 0x33) / 255.0f);
        EXPECT_EQ(glm::make_vec3(a.uFogColor), glm::vec3(0));
        EXPECT_EQ(a.uEmissiveTex, 1);
        EXPECT_NEAR(seen(1).uAlpha, 0.5f, 1e-5f);
        // The quad's centre sits on the light, 2 cm towards the camera;
        // size: min(3.5, 0.07 x 75 m) for the far one, min(0.35 x 8, 0.07 x its distance) for the big one.
        struct {
            uint32_t draw;
            glm::vec3 light;
            float size;
        } q[2] = {{0, {0, 75, 0}, 3.5f}, {2, {0, 10, 2}, 0.07f * std::sqrt(104.0f)}};
        for (auto& s : q) {
            glm::mat4 inv = glm::inverse(glm::make_mat4(vp));
            // uMVP is the view projection times the sprite's model matrix, so multiplying by the
            // inverse from the left leaves the model matrix. The quad runs from 0 to 1, which puts
            // its centre at (0.5, 0.5).
            glm::mat4 model = inv * glm::make_mat4(seen(s.draw).uMVP);
            glm::vec3 centre = glm::vec3(model * glm::vec4(0.5f, 0.5f, 0, 1));
            EXPECT_NEAR(glm::distance(centre, s.light - glm::vec3(0, 0.02f, 0)), 0.0f, 1e-3f);
            EXPECT_NEAR(glm::length(glm::vec3(model[0])), s.size, 1e-3f);
            EXPECT_NEAR(glm::dot(glm::vec3(model[0]), glm::vec3(0, 1, 0)), 0.0f, 1e-3f);  // facing the camera
            EXPECT_NEAR(glm::dot(glm::vec3(model[1]), glm::vec3(0, 0, 1)), s.size, 1e-3f);
        }
    });
    EXPECT_EQ(memcmp(p, &before, sizeof before), 0) << "fields not restored";
    // Sets the shared fog colour back to a plain value, because the test itself had changed it
    // before taking its copy.
    p->uFogColor[0] = 0.06f;
    rhi_texture_destroy(tex);
    free_gpumesh_copy(&quad);
}

TEST(Glows, TexturedGlowInItsColoursUntexturedWarm) {
    rhi_handle tex = small_texture();
    test_batch a{{0, 0, 0}, {1, 1, 1}, KZ_DRAW_ADD, tex}, b{{0, 0, 0}, {1, 1, 1}}, gone{{0, 0, 0}, {1, 1, 1}};
    gone.b.texture_missing = 1;
    const world_batch glows[3] = {a.b, gone.b, b.b};
    float vp[16];
    mat_persp(1, 1, 0.1f, 100, vp);
    KZ9Params* p = prog().params;
    const float fog[3] = {p->uFogColor[0], p->uFogColor[1], p->uFogColor[2]};
    in_frame([&] {
        // The batch whose texture is missing is skipped, while one that never had a texture is
        // drawn in a plain warm colour. Only texture_missing tells these two apart.
        EXPECT_EQ(render_world_glows(&prog(), glows, 3, vp), 2);
        ASSERT_EQ(rhi_record_draw_count(), 2u);
        EXPECT_EQ(rhi_record_draw_at(0)->pipeline, pipelines_of(&prog())->ids[PSET_WORLD + 5]);
        const KZ9Params &t = seen(0), &u = seen(1);
        EXPECT_EQ(t.uEmissiveTex, 1);
        EXPECT_EQ(t.uUnlit, 0);
        EXPECT_EQ(glm::make_vec3(t.uColor), glm::vec3(1));
        EXPECT_EQ(u.uUnlit, 1);
        EXPECT_EQ(u.uUseTex, 0);
        EXPECT_EQ(glm::make_vec3(u.uColor), glm::vec3(1, 0.85f, 0.5f));
        EXPECT_EQ(glm::make_vec3(u.uFogColor), glm::vec3(0));
        EXPECT_EQ(memcmp(u.uMVP, vp, 64), 0);
    });
    EXPECT_EQ(glm::make_vec3(p->uFogColor), glm::make_vec3(fog));
    EXPECT_EQ(p->uEmissiveTex, 0);
    EXPECT_EQ(p->uUnlit, 0);
    rhi_texture_destroy(tex);
}

// ---- road reflections ------------------------------------------------------------

TEST(RoadReflections, ReceiverWithinEightyMetres) {
    test_batch b{{0, 0, 0}, {10, 10, 0}};
    // The distance is taken to the nearest point of the box, in three dimensions. From x = 89 it
    // is 79 and from 91 it is 81. Diagonally, 56 on both axes gives 79.2 and 57 gives 80.6, so a
    // test on each axis alone would wrongly accept the last case.
    struct {
        glm::vec3 cam;
        int want;
    } cases[] = {{{5, 5, 2}, 1}, {{89, 5, 0}, 1}, {{91, 5, 0}, 0}, {{-79, 5, 0}, 1}, {{5, 5, 81}, 0},
                 {{10 + 56, 10 + 56, 0}, 1}, {{10 + 57, 10 + 57, 0}, 0}};
    for (auto& c : cases) EXPECT_EQ(road_reflection_receiver(&b.b, &c.cam[0]), c.want) << c.cam.x << "," << c.cam.z;
}

TEST(RoadReflections, CopiesTheFrameAndDrawsNearRoadOnly) {
    rhi_handle tex = small_texture();
    test_batch near{{0, 0, 0}, {10, 10, 0}, 0, tex, 1}, cut{{0, 20, 0}, {10, 30, 0}, KZ_DRAW_CUTOUT, tex, 1},
        far{{81, 0, 0}, {90, 10, 0}, 0, tex, 1}, building{{0, 0, 0}, {5, 5, 9}, 0, tex, 0},
        blended{{0, 0, 0}, {5, 5, 0}, KZ_DRAW_BLEND, tex, 1}, missing{{0, 0, 0}, {5, 5, 0}, 0, 0, 1};
    missing.b.texture_missing = 1;
    std::vector<world_batch> batches = {near.b, cut.b, far.b, building.b, blended.b, missing.b};
    const float cam[3] = {0, 0, 2};
    float proj[16], vp[16];
    mat_persp(1, 1.5f, 0.1f, 1000, proj);
    memcpy(vp, proj, 64);
    road_reflections rr{};
    KZ9Params* p = prog().params;
    in_frame([&] {
        // Three reasons to do nothing: no wetness, quality 0, or no road within reach. None of
        // them may copy the frame or create a texture, because the copies are the costly part.
        EXPECT_EQ(render_road_reflections(&prog(), &rr, batches.data(), 6, cam, vp, proj, 0.0f, 2), 0);
        EXPECT_EQ(render_road_reflections(&prog(), &rr, batches.data(), 6, cam, vp, proj, 1.0f, 0), 0);
        EXPECT_EQ(render_road_reflections(&prog(), &rr, &far.b, 1, cam, vp, proj, 1.0f, 2), 0);
        EXPECT_EQ(cmds(RHI_REC_COPY_MAIN).size(), 0u);
        EXPECT_EQ(rr.color, 0u);
    });
    const KZ9Params before = *p;
    in_frame([&] {
        // The copies take their size from the viewport in force, here 40 by 30, so it has to be
        // set before the pass is called.
        rhi_cmd_set_viewport(0, 0, 40, 30);
        EXPECT_EQ(render_road_reflections(&prog(), &rr, batches.data(), 6, cam, vp, proj, 0.7f, 1), 2);
        auto copies = cmds(RHI_REC_COPY_MAIN);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0]->a[0], rr.color);
        EXPECT_EQ(copies[1]->a[0], rr.depth);
        EXPECT_EQ(copies[1]->a[3], 40u);
        EXPECT_EQ(copies[1]->a[4], 30u);
        EXPECT_EQ(rr.width, 40);
        // Only near and cut pass. The others are too far away, not road, blended, or lacking their
        // texture. The two that pass keep their list order.
        ASSERT_EQ(rhi_record_draw_count(), 2u);
        for (uint32_t d = 0; d < 2; d++) {
            const rhi_record_draw* r = rhi_record_draw_at(d);
            const KZ9Params& k = seen(d);
            EXPECT_EQ(r->pipeline, pipelines_of(&prog())->ids[PSET_WORLD + 6]);
            EXPECT_EQ(r->textures[0], tex);
            EXPECT_EQ(r->textures[3], rr.color);
            EXPECT_EQ(r->textures[4], rr.depth);
            EXPECT_EQ(k.uRoadReflection, 1);
            EXPECT_FLOAT_EQ(k.uWetness, 0.7f);
            EXPECT_EQ(k.uAlphaTest, d == 1 ? 1 : 0);
            // The two projection entries are the ones that turn a stored depth back into a
            // distance from the camera. The third number is the count of steps, 16 at quality 1
            // and 32 at quality 2.
            EXPECT_EQ(glm::make_vec4(k.uReflectionParams), glm::vec4(proj[10], proj[14], 16, 0));
            EXPECT_EQ(memcmp(k.uModel, render_identity, 64), 0);
        }
        EXPECT_EQ(rhi_record_draw_at(1)->vertex_buffers[0], cut.b.vertex_buffer);
    });
    EXPECT_EQ(memcmp(p, &before, sizeof before), 0) << "fields not restored";
    int32_t w = 0, h = 0;
    rhi_record_texture_size(rr.color, &w, &h);
    EXPECT_EQ(w, 40);
    in_frame([&] {
        rhi_cmd_set_viewport(0, 0, 40, 30);
        EXPECT_EQ(render_road_reflections(&prog(), &rr, batches.data(), 6, cam, vp, proj, 0.7f, 2), 2);
        EXPECT_EQ(seen(0).uReflectionParams[2], 32);  // steps above quality 1
    });
    // Copies that cannot be made: nothing is left, and the pass stays off.
    free_road_reflections(&rr);
    rhi_record_counts live = rhi_record_live();
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 1, 1);  // the depth copy
    // The colour copy succeeds and the depth copy fails. The colour copy has to be released again,
    // which the unchanged texture count and the zero handle show.
    in_frame([&] { EXPECT_EQ(render_road_reflections(&prog(), &rr, batches.data(), 6, cam, vp, proj, 0.7f, 2), -1); });
    rhi_record_fail(0, 0, 0);
    EXPECT_EQ(rhi_record_live().textures, live.textures);
    EXPECT_EQ(rr.color, 0u);
    EXPECT_EQ(rr.failed, 1);
    // The fault is gone but the failed flag holds, so the result is -1 again without another try.
    // Only free_road_reflections resets it.
    in_frame([&] { EXPECT_EQ(render_road_reflections(&prog(), &rr, batches.data(), 6, cam, vp, proj, 0.7f, 2), -1); });
    free_road_reflections(&rr);
    free_road_reflections(nullptr);
    EXPECT_EQ(rr.failed, 0);
    rhi_texture_destroy(tex);
}

// ---- rain ------------------------------------------------------------------------

std::vector<rain_vertex> rain(float time, float intensity, int quality, float aspect) {
    // The output array must have room for RAIN_MAX_VERTICES before the call, since the function
    // gets no size. It is cut to the returned count afterwards.
    std::vector<rain_vertex> v(RAIN_MAX_VERTICES);
    v.resize((size_t)render_rain_vertices(time, intensity, quality, aspect, v.data()));
    return v;
}

TEST(Rain, DropsFollowTheirHashAndTheArguments) {
    // The drops against numpy's reading of the hash and the formulas.
    const char* src = getenv("TARVEX_SOURCE_DIR");
    // The cases reach past the normal ranges: a time large enough to strain float precision, an
    // intensity above 1, a quality above 2 and a screen taller than wide.
    struct {
        float time, intensity;
        int quality;
        float aspect;
    } cases[] = {{0, 0.5f, 0, 1.5f}, {7.25f, 1, 2, 16.0f / 9}, {123456.75f, 0.8f, 1, 1}, {3, 2, 5, 0.5f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.time);
        char cmd[512];
        // Nine significant digits are enough for a float to survive the way through text
        // unchanged. With fewer the script would compute its drops from other arguments.
        snprintf(cmd, sizeof cmd, "/usr/bin/python3 %s/tests/rain_reference.py %.9g %.9g %d %.9g", src ? src : ".",
                 c.time, c.intensity, c.quality, c.aspect);
        FILE* f = popen(cmd, "r");
        ASSERT_NE(f, nullptr);
        std::vector<rain_vertex> ref;
        rain_vertex r;
        while (fscanf(f, "%f %f %f %f %f %f", &r.x, &r.y, &r.z, &r.u, &r.v, &r.alpha) == 6) ref.push_back(r);
        EXPECT_EQ(pclose(f), 0);
        std::vector<rain_vertex> got = rain(c.time, c.intensity, c.quality, c.aspect);
        ASSERT_EQ(got.size(), ref.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].x, ref[i].x, 1e-5f) << i;
            EXPECT_NEAR(got[i].y, ref[i].y, 1e-5f) << i;
            EXPECT_EQ(got[i].z, 0);
            EXPECT_EQ(got[i].u, ref[i].u);
            EXPECT_EQ(got[i].v, ref[i].v);
            EXPECT_NEAR(got[i].alpha, ref[i].alpha, 1e-5f) << i;
        }
    }
    // Intensity 0.5 at quality 0 keeps the six drops whose first number is
    // at most 0.5; intensity 2 keeps every drop.
    EXPECT_EQ(rain(0, 0.5f, 0, 1).size(), 36u);
    // A drop is two triangles, six vertices, so 288 is 48 drops at the top quality and 72 is 12 at
    // the lowest.
    EXPECT_EQ(rain(0, 2, 2, 1).size(), 288u);
    EXPECT_EQ(rain(0, 2, 0, 1).size(), 72u);
    // Quality past the ends behaves as the ends.
    auto same = [](const std::vector<rain_vertex>& a, const std::vector<rain_vertex>& b) {
        return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
    };
    EXPECT_TRUE(same(rain(4, 1, 5, 1.3f), rain(4, 1, 2, 1.3f)));
    EXPECT_TRUE(same(rain(4, 1, -1, 1.3f), rain(4, 1, 0, 1.3f)));
    EXPECT_TRUE(same(rain(9.5f, 0.7f, 1, 2), rain(9.5f, 0.7f, 1, 2)));
    // A quarter of a second must move the drops, while the line above shows that equal arguments
    // give equal bytes. The drops depend on the arguments alone, with no state kept between calls.
    EXPECT_FALSE(same(rain(9.5f, 0.7f, 1, 2), rain(9.75f, 0.7f, 1, 2)));
    // Bad arguments draw nothing.
    for (auto bad : {rain(-1, 1, 2, 1), rain(NAN, 1, 2, 1), rain(INFINITY, 1, 2, 1), rain(1, 0, 2, 1),
                     rain(1, NAN, 2, 1), rain(1, 1, 2, 0), rain(1, 1, 2, -2), rain(1, 1, 2, INFINITY)})
        EXPECT_TRUE(bad.empty());
    // Without an output array the count is 0, so a caller that draws by the count draws nothing.
    EXPECT_EQ(render_rain_vertices(1, 1, 2, 1, nullptr), 0);
}

TEST(Rain, PassDrawsTheDropsOverEverything) {
    KZ9Params* p = prog().params;
    rhi_handle buf = 0;
    const KZ9Params before = *p;
    in_frame([&] {
        EXPECT_EQ(render_rain(&prog(), &buf, 2.0f, 0.0f, 2, 1.5f), 0);
        // At intensity 0 the pass returns before it makes the buffer, so dry weather costs no
        // memory.
        EXPECT_EQ(buf, 0u);
        EXPECT_EQ(render_rain(&prog(), &buf, 2.0f, 0.6f, 2, 1.5f), 1);
        ASSERT_EQ(rhi_record_draw_count(), 1u);
        std::vector<rain_vertex> want = rain(2.0f, 0.6f, 2, 1.5f);
        const rhi_record_draw* r = rhi_record_draw_at(0);
        EXPECT_EQ(r->pipeline, pipelines_of(&prog())->ids[PSET_EFFECT + 5]);
        EXPECT_EQ(r->count, want.size());
        std::vector<rain_vertex> data = rhi_record_buffer_as<rain_vertex>(buf);
        ASSERT_EQ(data.size(), want.size());
        EXPECT_EQ(memcmp(data.data(), want.data(), data.size() * sizeof want[0]), 0);
        const KZ9Params& k = seen(0);
        EXPECT_EQ(k.uSoft, 3);
        EXPECT_EQ(k.uUnlit, 1);
        EXPECT_FLOAT_EQ(k.uAlpha, 0.48f);
        // The drops are computed for the screen from the aspect ratio, without a camera, so the
        // identity matrix passes them through as they are.
        EXPECT_EQ(memcmp(k.uMVP, render_identity, 64), 0);
    });
    rhi_handle first = buf;
    in_frame([&] { EXPECT_EQ(render_rain(&prog(), &buf, 3.0f, 5.0f, 0, 1.5f), 1); });
    // The first call creates the buffer through the pointer and later ones refill it, even with
    // fewer drops. The caller owns the handle and destroys it.
    EXPECT_EQ(buf, first);
    EXPECT_EQ(memcmp(p, &before, sizeof before), 0) << "fields not restored";
    // A buffer that can no longer be filled: nothing drawn, and 0 says so.
    rhi_buffer_destroy(buf);
    in_frame([&] {
        rhi_capture_stderr([&] { EXPECT_EQ(render_rain(&prog(), &buf, 3.0f, 1.0f, 2, 1.5f), 0); });
        EXPECT_EQ(rhi_record_draw_count(), 0u);
    });
    EXPECT_EQ(memcmp(p, &before, sizeof before), 0);
}

TEST(Rain, OpenSkyUnlessSomethingIsOverhead) {
    SceneGuard g;
    fx_mesh_road(&g.sc, -10, -10, 10, 10, 3.0f);                   // 0: a roof 3 m up
    fx_mesh_road(&g.sc, 100, -10, 120, 10, 8.0f);                   // 1: a bridge deck 8 m up
    fx_mesh_road(&g.sc, 200, -10, 220, 10, 50.0f)->category = MESH_SKY;  // 2
    fx_mesh_road(&g.sc, 300, -10, 320, 10, 50.0f)->category = MESH_GLOW;  // 3
    fx_mesh_road(&g.sc, 400, -10, 420, 10, 2.0f);                   // 4: for the bounds test
    // 5: a triangle with one high corner over (500, 0) whose surface there is low.
    const float slope[9] = {495, -5, 0.5f, 505, -5, 0.5f, 495, 5, 30};
    const uint16_t one[3] = {0, 1, 2};
    fx_mesh_add(&g.sc, slope, 3, one, 3, "slope", 0, MESH_SCENERY);
    // The legs are 2 cm long, so twice the area is just 0.0004. A limit for degenerate triangles
    // has to be smaller than that.
    const float tiny[9] = {600, 0, 5, 600.02f, 0, 5, 600, 0.02f, 5};  // 6
    fx_mesh_add(&g.sc, tiny, 3, one, 3, "tiny", 0, MESH_SCENERY);
    // A surface covers the camera only when it is more than 0.1 m above it. Under the roof at 3 m,
    // heights of 2.95 and 2.92 leave 0.05 and 0.08 and count as open, while 2.85 leaves 0.15 and
    // is covered.
    struct {
        glm::vec3 cam;
        int want;
    } cases[] = {
        {{0, 0, 2.95f}, 1},   // 0.05 m below the roof: the roof must be more than 0.1 m up
        {{0, 0, 2.92f}, 1},
        {{0, 0, 2.85f}, 0},
        {{0, 0, 3.5f}, 1},    // on the roof
        {{103, 2, 3}, 0},     // 5 m under the deck
        {{130, 2, 3}, 1},
        {{210, 0, 0}, 1},     // under the sky dome
        {{310, 0, 0}, 1},     // under a glow
        {{10, 10, 1}, 0},     // on the roof's corner
        {{503, -4, 5}, 1},   // under the high corner, above the surface there
        {{496, -4, 0.2f}, 0},
        {{600.005f, 0.005f, 0}, 0},  // under a 2 cm roof triangle: small, but not degenerate
    };
    for (auto& c : cases) EXPECT_EQ(render_rain_exposed(&g.sc, nullptr, &c.cam[0]), c.want) << c.cam.x << "," << c.cam.z;
    // With bounds, only the meshes whose rectangle holds the camera count.
    std::vector<float> b(4 * (size_t)g.sc.count, 0.0f);
    float (*bounds)[4] = (float (*)[4])b.data();
    const float cam[3] = {405, 0, 1};
    // The bounds are trusted over the geometry: mesh 4 does lie over the camera, but its rectangle
    // does not contain it, so its triangles are not considered. Filling in the true rectangle, as
    // min x, min y, max x, max y, changes the answer.
    EXPECT_EQ(render_rain_exposed(&g.sc, bounds, cam), 1);  // every rectangle a point at 0, 0
    const float r4[4] = {400, -10, 420, 10};
    memcpy(bounds[4], r4, sizeof r4);
    EXPECT_EQ(render_rain_exposed(&g.sc, bounds, cam), 0);
    // No scene and an empty scene both count as open sky.
    EXPECT_EQ(render_rain_exposed(nullptr, nullptr, cam), 1);
    scene empty{};
    EXPECT_EQ(render_rain_exposed(&empty, nullptr, cam), 1);
}

// ---- tyre marks and walls ----------------------------------------------------------

TEST(TyreMarks, StateSwitchAndBack) {
    KZ9Params* p = prog().params;
    // Most of these values differ from what the pass sets, so a field that is not put back would
    // be noticed.
    p->uUnlit = 1;
    p->uUseTex = 0;
    p->uAlpha = 0.4f;
    p->uVColor = 1;
    p->uVista = 0;
    float m[16];
    mat_trans(1, 2, 3, m);
    render_model(&prog(), m);
    // Carries the old field values from render_mark_begin to render_mark_end. The two calls have
    // to be paired and given the same array.
    float saved[5];
    gpumesh strip;
    make_quad(&strip);
    in_frame([&] {
        render_mark_begin(&prog(), saved);
        render_draw_gpumesh(&strip);
        const KZ9Params& k = seen(0);
        EXPECT_EQ(rhi_record_draw_at(0)->pipeline, pipelines_of(&prog())->ids[PSET_CAR + 3]);
        EXPECT_EQ(k.uVista, 2);
        EXPECT_EQ(k.uUnlit, 0);
        EXPECT_EQ(k.uVColor, 0);
        EXPECT_EQ(k.uUseTex, 1);
        EXPECT_EQ(k.uAlpha, 1);
        EXPECT_EQ(memcmp(k.uModel, render_identity, 64), 0);
        render_mark_end(&prog(), saved);
        // render_mark_end restores the fields but not the pipeline. in_frame would report that, so
        // the test binds the next pipeline itself, as a caller must.
        rhi_cmd_bind_pipeline(pipelines_of(&prog())->ids[PSET_WORLD + 3]);  // the driver's next bind
    });
    EXPECT_EQ(p->uUnlit, 1);
    EXPECT_EQ(p->uUseTex, 0);
    EXPECT_FLOAT_EQ(p->uAlpha, 0.4f);
    EXPECT_EQ(p->uVColor, 1);
    EXPECT_EQ(p->uVista, 0);
    p->uUnlit = 0;
    p->uAlpha = 1;
    p->uVColor = 0;
    free_gpumesh_copy(&strip);
}

TEST(CollisionWalls, TrianglesThenEdgesWithinTheCap) {
    // One triangle more than the cap of 4096. Each float holds its own index, so a value found in
    // the buffer tells where it came from.
    std::vector<float> tris(9 * 4097);
    for (size_t i = 0; i < tris.size(); i++) tris[i] = (float)i;
    const float (*t)[9] = (const float (*)[9])tris.data();
    const float colour[3] = {1, 0.2f, 0.1f};
    float clip[16];
    mat_persp(1, 1, 0.1f, 100, clip);
    rhi_handle buf = 0;
    KZ9Params* p = prog().params;
    const KZ9Params before = *p;
    in_frame([&] {
        // Too many triangles are refused as a whole, with result 0, and not cut down to the cap.
        EXPECT_EQ(render_collision_walls(&prog(), &buf, t, 4097, colour, clip, 0), 0);
        EXPECT_EQ(render_collision_walls(&prog(), &buf, t, 0, colour, clip, 0), 0);
        EXPECT_EQ(render_collision_walls(&prog(), &buf, nullptr, 2, colour, clip, 0), 0);
        EXPECT_EQ(rhi_record_draw_count(), 0u);
        for (int through : {0, 1}) {
            rhi_record_clear_log();
            EXPECT_EQ(render_collision_walls(&prog(), &buf, t, 2, colour, clip, through), 2);
            ASSERT_EQ(rhi_record_draw_count(), 2u);
            const uint32_t* ids = pipelines_of(&prog())->ids;
            const rhi_record_draw *fill = rhi_record_draw_at(0), *lines = rhi_record_draw_at(1);
            // Drawing through other geometry uses pipelines 16 and 17, the normal way 18 and 19.
            // In both pairs the fill comes before the lines.
            EXPECT_EQ(fill->pipeline, ids[through ? 16 : 18]);
            EXPECT_EQ(lines->pipeline, ids[through ? 17 : 19]);
            EXPECT_EQ(fill->count, 6u);
            EXPECT_EQ(fill->first, 0u);
            // Both draws read one buffer. Two triangles fill vertices 0 to 5, and their six edges,
            // with two ends each, follow as vertices 6 to 17.
            EXPECT_EQ(lines->count, 12u);
            EXPECT_EQ(lines->first, 6u);
            EXPECT_FLOAT_EQ(seen(0).uAlpha, 0.1f);
            EXPECT_FLOAT_EQ(seen(1).uAlpha, 0.85f);
            EXPECT_EQ(glm::make_vec3(seen(0).uColor), glm::make_vec3(colour));
            EXPECT_EQ(memcmp(seen(1).uMVP, clip, 64), 0);
            EXPECT_EQ(seen(0).uUnlit, 1);
        }
        std::vector<float> data = rhi_record_buffer_as<float>(buf);
        // A triangle takes 27 floats: 9 for its corners and 18 for the ends of its three edges.
        ASSERT_EQ(data.size(), 2u * 27);
        EXPECT_EQ(memcmp(data.data(), tris.data(), 18 * sizeof(float)), 0);
        // Edges of triangle 1: (a, b), (b, c), (c, a).
        const float* e = &data[18 + 18];
        const int corner[6] = {0, 1, 1, 2, 2, 0};
        for (int k = 0; k < 6; k++)
            for (int c = 0; c < 3; c++) EXPECT_EQ(e[3 * k + c], tris[9 + 3 * corner[k] + c]);
        // Exactly 4096 is still accepted. The result counts draws, not triangles, and so stays at
        // 2.
        EXPECT_EQ(render_collision_walls(&prog(), &buf, t, 4096, colour, clip, 1), 2);
        EXPECT_EQ(rhi_record_buffer_as<float>(buf).size(), 4096u * 27);
        // The stream buffer refuses the bytes: nothing drawn, and 0 says so.
        rhi_record_clear_log();
        // The buffer exists and only its update fails. Drawing anyway would show the walls of the
        // call before.
        rhi_record_fail(RHI_REC_FAIL_BUFFER_UPDATE, 0, 1);
        EXPECT_EQ(render_collision_walls(&prog(), &buf, t, 2, colour, clip, 1), 0);
        rhi_record_fail(0, 0, 0);
        EXPECT_EQ(rhi_record_draw_count(), 0u);
    });
    EXPECT_EQ(memcmp(p, &before, sizeof before), 0) << "fields not restored";
    rhi_buffer_destroy(buf);
}

}  // namespace
