// The car, lighting, road, weather and effect passes on llvmpipe: each pass
// switched on changes the picture where it should and nowhere else, read
// back from the main frame (no golden pictures of whole frames).
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fx_meshes.h"
#include "fx_render.h"
#include "render/render.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const int W = RHI_TEST_W, H = RHI_TEST_H;
const float CLEAR[4] = {0.1f, 0.1f, 0.12f, 1};

// The render program is built once and shared by the tests, while its parameter block is mutable
// state that the tests write freely. The copy in defaults is taken straight after creation, before
// a test has touched the block, and is what each test is reset to.
struct Fixture {
    scene_program prog{};
    KZ9Params defaults{};
    Fixture() {
        render_program(&prog);
        defaults = *prog.params;
    }
};
Fixture& fx() {
    // Built on the first call, which comes from SetUp. By then the global environment has run its
    // own setup; a namespace-scope object would be constructed before main, ahead of that.
    static Fixture f;
    return f;
}

// Base for the tests: hands out the shared program and its parameters, and restores the defaults
// both before and after each test so that uniforms set in one cannot leak into the next.
struct Passes : ::testing::Test {
    scene_program* prog = nullptr;
    KZ9Params* p = nullptr;
    std::vector<rhi_handle> textures;
    void SetUp() override {
        prog = &fx().prog;
        ASSERT_NE(prog->shader, 0u);
        p = prog->params;
        *p = fx().defaults;
    }
    void TearDown() override {
        for (rhi_handle t : textures) rhi_texture_destroy(t);
        *p = fx().defaults;
    }
    // Makes a one-texel texture, so the sampled colour does not depend on the mesh's texture
    // coordinates. The handle is recorded in textures and destroyed in TearDown, so tests must not
    // destroy it themselves.
    rhi_handle colour(uint8_t r, uint8_t g, uint8_t b) {
        uint8_t rgb[3] = {r, g, b};
        decoded_texture t{};
        t.width = t.height = 1;
        t.rgb = rgb;
        rhi_handle h = upload_tex(&t);
        textures.push_back(h);
        return h;
    }
    // 64 bytes are the 16 floats of a column-major 4x4 matrix, the layout glm keeps in memory.
    void mvp(const glm::mat4& m) { memcpy(p->uMVP, glm::value_ptr(m), 64); }
};

// One frame: cleared, drawn, read back as top-down RGB rows.
std::vector<uint8_t> frame(const std::function<void()>& draw) {
    std::vector<uint8_t> px((size_t)W * H * 3);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns the pixels.
    EXPECT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_cmd_clear_main(CLEAR, 1.0f);
    draw();
    // The readback has to come after the draw and before the frame ends, while the main target
    // still belongs to this frame.
    EXPECT_EQ(render_read_rgb(W, H, px.data()), 1);
    rhi_frame_end();
    return px;
}

// Pixel (x, y) with y counted from the bottom, as in GL.
const uint8_t* at(const std::vector<uint8_t>& px, int x, int y_up) {
    // Coordinates are clamped, so a probe that lands just past the border reads the nearest edge
    // pixel instead of leaving the buffer. It also means that a probe far off screen still returns
    // a colour, so probe points must be chosen inside the view.
    x = std::min(std::max(x, 0), W - 1);
    y_up = std::min(std::max(y_up, 0), H - 1);
    // Rows are stored top first, so y_up = 0 selects the last row, H - 1, and y_up = H - 1 selects
    // row 0.
    return &px[((size_t)(H - 1 - y_up) * W + x) * 3];
}

// The pixel a world point lands on.
glm::ivec2 pixel_of(const glm::mat4& m, glm::vec3 p) {
    // Perspective divide, then -1..1 is mapped to 0..W and 0..H. A point at the centre of the view
    // has c.x / c.w = 0 and gives W / 2. The point must lie in front of the camera, since w is not
    // checked.
    glm::vec4 c = m * glm::vec4(p, 1);
    return {(int)std::floor((c.x / c.w + 1) * 0.5f * W), (int)std::floor((c.y / c.w + 1) * 0.5f * H)};
}

// Frees the scene on every way out of a test, including the early return of a failed ASSERT.
struct SceneGuard {
    scene sc{};
    ~SceneGuard() { kz_free_scene(&sc); }
};

// The clear colour as the frame holds it.
const uint8_t* clear_rgb() {
    // Rendered once and kept, so the returned pointer stays valid between calls. The first call
    // runs a whole frame of its own, so it must not be made from inside a draw callback. Comparing
    // with a pixel read back, not with CLEAR itself, leaves out the rounding to 8 bits.
    static std::vector<uint8_t> blank;
    if (blank.empty()) blank = frame([] {});
    return &blank[0];
}

// Largest difference over the three channels. The bytes are promoted to int before subtracting, so
// a darker second pixel gives a negative number and not a wrapped one.
int diff(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int k = 0; k < 3; k++) d = std::max(d, std::abs(a[k] - b[k]));
    return d;
}

// Owns a scene together with the batches uploaded from it. Fill sc with meshes first, then call
// one of the upload methods once; b and n are set together and released together.
struct Batches {
    scene sc{};
    world_batch* b = nullptr;
    int32_t n = 0;
    ~Batches() {
        render_batch_array_free(&b, &n);
        kz_free_scene(&sc);
    }
    // One batch per mesh texture (each mesh's own texture, 0 for none).
    void upload(const std::vector<rhi_handle>& tex, const uint8_t* classes = nullptr) {
        // Four floats per mesh, held flat and viewed as rows of four for the calls below. The tex
        // vector is indexed by mesh in the order the meshes were added, so it needs one entry for
        // each.
        std::vector<float> bounds((size_t)sc.count * 4);
        fx_scene_bounds(&sc, (float(*)[4])bounds.data());
        n = upload_world_batches(&sc, (const float(*)[4])bounds.data(), tex.data(), 0, &b, nullptr, nullptr, classes);
        ASSERT_GT(n, 0);
    }
    // The batches of one category, as glows and sky are kept.
    void upload_category(int32_t category, const std::vector<rhi_handle>& tex) {
        n = upload_cat_batches(&sc, category, tex.data(), &b, nullptr);
        ASSERT_GT(n, 0);
    }
};

// Draws the batches with the opaque world variant.
void draw_world(scene_program* prog, const Batches& w) {
    rhi_cmd_bind_pipeline(pipelines_of(prog)->ids[PSET_WORLD + 3]);
    for (int32_t i = 0; i < w.n; i++) {
        // Set again for each batch because textured and untextured ones can be mixed. With 0 the
        // colour comes from uColor instead, which is how the headlight test gives its ground a
        // plain grey.
        prog->params->uUseTex = w.b[i].texture ? 1.0f : 0.0f;
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, w.b[i].texture);
        render_draw_batch(&w.b[i]);
    }
}

// Texel colours as they are: the emissive path with a white tint.
void emissive(KZ9Params* p) {
    // Takes lighting out of the picture, so that a texel of 153 is read back as 153 and the tests
    // can compare exact values. It must follow any reset of the parameters to their defaults.
    p->uEmissiveTex = 1;
    p->uColor[0] = p->uColor[1] = p->uColor[2] = 1;
    p->uAlpha = 1;
}

// ---- car shadow ------------------------------------------------------------------

TEST_F(Passes, CarShadowDarkensTheGroundOnceWhereItsPartsOverlap) {
    Batches ground;
    fx_mesh_road(&ground.sc, -20, -20, 20, 20, 0);
    ground.upload({colour(153, 153, 153)});
    // Two body boxes overlapping in x 0..1, and a wheel part of one object.
    SceneGuard car;
    fx_mesh_box(&car.sc, -2, -1, 0.5f, 1, 1, 1.5f, "body", 0)->category = CAR_BODY;
    fx_mesh_box(&car.sc, 0, -1, 0.5f, 3, 1, 1.5f, "hood", 0)->category = CAR_BODY;
    scene_mesh* wheel = fx_mesh_box(&car.sc, -0.3f, -0.1f, -0.3f, 0.3f, 0.1f, 0.3f, "wheel", 0);
    wheel->category = CAR_TIRE;
    wheel->wheel_role = KZ_ROLE_WHEEL;
    gpumesh* gpu = upload_scene(&car.sc);
    ASSERT_NE(gpu, nullptr);
    // With no view matrix the camera looks down -z, so this is a plan of the ground 16 units wide
    // and 12 high, with higher things nearer to the eye.
    glm::mat4 vp = glm::ortho(-8.0f, 8.0f, -6.0f, 6.0f, -50.0f, 50.0f);
    float wheels[4][16];
    const glm::vec3 wheel_at[4] = {{-1.5f, 1.6f, 0.35f}, {-1.5f, -1.6f, 0.35f}, {2.2f, 1.6f, 0.35f}, {2.2f, -1.6f, 0.35f}};
    for (int i = 0; i < 4; i++) memcpy(wheels[i], glm::value_ptr(glm::translate(glm::mat4(1), wheel_at[i])), 64);
    const float ground_point[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    car_shadow s{};
    // Both frames go through the same reset and ground draw, so any pixel that differs between
    // them was changed by the shadow pass.
    auto scene_draw = [&](bool shadow) {
        return frame([&] {
            *p = fx().defaults;
            emissive(p);
            mvp(vp);
            draw_world(prog, ground);
            if (shadow) {
                EXPECT_EQ(render_car_shadow(prog, &s, &car.sc, gpu, 2, nullptr, nullptr, render_identity, wheels,
                                            glm::value_ptr(vp), ground_point, up, 1),
                          5);
            }
        });
    };
    std::vector<uint8_t> plain = scene_draw(false), shaded = scene_draw(true);
    int dark = 0, other = 0;
    // One darkening takes 153 to 153 * 0.52 = 79.56, rounded to 80. A second one over the same
    // pixel would give about 41, well outside the tolerance of 2, and would be counted in other.
    const int once = (int)std::lround(153 * 0.52);
    for (size_t i = 0; i < plain.size(); i += 3) {
        if (diff(&plain[i], &shaded[i]) <= 1) continue;
        if (std::abs(shaded[i] - once) <= 2) dark++;
        else other++;
    }
    // Guards against an empty pass: with no shadow drawn at all, other would also be 0.
    EXPECT_GT(dark, 150);
    EXPECT_EQ(other, 0) << "a shadow pixel darkened twice, or something else changed";
    // Where the two body boxes' shadows overlap, and under a wheel.
    float m[16];
    // The same ground projection, applied on the CPU, tells where a point of the car casts its
    // shadow. The point (0.5, 0, 1) lies inside both body boxes, since they share x 0..1, so it is
    // where a double darkening would show.
    mat_ground_shadow(ground_point, up, m);
    glm::mat4 proj = vp * glm::make_mat4(m);
    for (glm::vec3 pt : {glm::vec3(0.5f, 0, 1.0f), wheel_at[3]}) {
        glm::ivec2 q = pixel_of(proj, pt);
        EXPECT_NEAR(at(shaded, q.x, q.y)[0], once, 2) << pt.x;
    }
    // Far to the side of the car, whose boxes span x -2..3 and y -1..1, so the ground must keep
    // its exact colour.
    glm::ivec2 far = pixel_of(vp, {-7, 5, 0});
    EXPECT_EQ(at(shaded, far.x, far.y)[0], 153);
    free_car_shadow(&s);
    free_scene_gpu(gpu, car.sc.count);
}

// ---- wheel -----------------------------------------------------------------------

TEST_F(Passes, ProceduralWheelShowsItsRimPicture) {
    gpumesh wheel;
    make_wheel(&wheel, 0.35f, 0.1f);
    rhi_handle rim = make_wheel_tex();
    ASSERT_NE(rim, 0u);
    textures.push_back(rim);
    // Face-on from +y: the outer disc fills the middle of the frame.
    glm::mat4 vp = glm::ortho(-0.4f * 4 / 3, 0.4f * 4 / 3, -0.4f, 0.4f, 0.1f, 20.0f) *
                   glm::lookAt(glm::vec3(0, 5, 0), glm::vec3(0), glm::vec3(0, 0, 1));
    std::vector<uint8_t> px = frame([&] {
        emissive(p);
        mvp(vp);
        render_wheel_mesh(prog, &wheel, rim, KZ_DRAW_OPAQUE);
    });
    // Expected colours in the wheel picture. The view runs along y, so only x and z of a probe
    // matter: the centre is hub, radii 0.315 and 0.32 are tyre near the 0.35 rim, and (0.48, 0.3)
    // has radius 0.57, off the disc but still within the view.
    const uint8_t hub[3] = {150, 150, 159}, tyre[3] = {14, 14, 14};
    const uint8_t* clear = clear_rgb();
    struct {
        glm::vec3 p;
        const uint8_t* want;
        int tol;
    } probes[] = {
        {{0, 0.1f, 0}, hub, 4},
        {{0.315f, 0.1f, 0}, tyre, 4},
        {{0, 0.1f, -0.32f}, tyre, 4},
        {{0.48f, 0.1f, 0.3f}, clear, 1},
    };
    for (auto& q : probes) {
        glm::ivec2 xy = pixel_of(vp, q.p);
        EXPECT_LE(diff(at(px, xy.x, xy.y), q.want), q.tol) << q.p.x << "," << q.p.z;
    }
    // free_scene_gpu takes over a heap array of meshes, as upload_scene returns one, so the local
    // mesh is copied into a block of one element and not freed here again.
    gpumesh* g = (gpumesh*)malloc(sizeof wheel);
    *g = wheel;
    free_scene_gpu(g, 1);
}

// ---- environment cube --------------------------------------------------------------

TEST_F(Passes, EnvironmentCubeReflectsWhatIsBehindTheCamera) {
    Batches world;
    // The camera looks along +x from the origin, with green behind it and red ahead. A view ray
    // (1, 0, 0) reflected by the mirror becomes (-1, 0, 0) and meets green; a lookup that failed
    // to reflect would find red.
    fx_mesh_box(&world.sc, -30, -15, -15, -20, 15, 15, "behind", 0);
    fx_mesh_box(&world.sc, 40, -15, -15, 50, 15, 15, "ahead", 0);
    world.upload({colour(0, 200, 0), colour(200, 0, 0)});
    // A mirror across the view at x = 5, black and unlit but for the cube.
    SceneGuard mirror;
    fx_mesh_quad(&mirror.sc, 5, -1.5f, 5, 1.5f, -1.0f, 1.0f, "mirror", 0);
    gpumesh* gm = upload_scene(&mirror.sc);
    ASSERT_NE(gm, nullptr);
    glm::mat4 vp = glm::perspective(1.0f, 4.0f / 3, 0.1f, 200.0f) *
                   glm::lookAt(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1));
    car_environment env{};
    const float cam[3] = {0, 0, 0};
    auto mirror_frame = [&](int quality) {
        p->uAmbient = 1;  // the cube sees the boxes in their full colours
        p->uDiffuse = 0;
        // The pass runs over six separate frames before the picture is taken, so that a cube
        // filled over several calls has time to become ready. The environment env is kept between
        // them.
        for (int i = 0; i < 6; i++)
            frame([&] {
                int n = render_car_environment(prog, &env, world.b, world.n, nullptr, 0, cam, quality);
                EXPECT_GE(n, 0);
            });
        return frame([&] {
            mvp(vp);
            render_model(prog, nullptr);
            // Colour, ambient and diffuse are all zero here, leaving the cube as the source of the
            // mirror's green. These values are undone at the next mirror_frame call only as far as
            // ambient and diffuse go, and the rest are set again.
            p->uUseTex = 0;
            p->uColor[0] = p->uColor[1] = p->uColor[2] = 0;
            p->uAmbient = p->uDiffuse = 0;
            p->uEnv = 5;
            rhi_cmd_bind_pipeline(pipelines_of(prog)->ids[PSET_CAR]);
            // The pass left the shown cube bound at its unit.
            render_draw_gpumesh(gm);
        });
    };
    // The quality 0 run comes first, while no cube has been built, and gives the reference picture
    // that the second run is compared with.
    std::vector<uint8_t> dull = mirror_frame(0);
    EXPECT_EQ(p->uEnvReady, 0);
    std::vector<uint8_t> shiny = mirror_frame(2);
    EXPECT_EQ(p->uEnvReady, 1);
    glm::ivec2 c = pixel_of(vp, {5, 0, 0});
    const uint8_t* m = at(shiny, c.x, c.y);
    EXPECT_NEAR(m[1], 0.85 * 255, 4);  // green from behind
    EXPECT_LE(m[0], 4);
    EXPECT_LT(at(dull, c.x, c.y)[1], 60);
    // Both points are in the mirror's plane and inside the view, but past its edges at y 1.5 and z
    // 1, so switching the reflection on must not alter them at all.
    for (glm::vec3 off : {glm::vec3(5, 3.5f, 0), glm::vec3(5, 0, 2.5f)}) {
        glm::ivec2 q = pixel_of(vp, off);
        EXPECT_LE(diff(at(shiny, q.x, q.y), at(dull, q.x, q.y)), 0) << "outside the mirror";
    }
    free_car_environment(&env);
    free_scene_gpu(gm, mirror.sc.count);
}

// ---- headlight shadows -------------------------------------------------------------

TEST_F(Passes, HeadlightShadowsDarkenTheGroundBehindAnOccluder) {
    Batches ground, occluder;
    fx_mesh_road(&ground.sc, -10, -20, 60, 20, 0);
    ground.upload({0});
    fx_mesh_box(&occluder.sc, 6, -0.6f, 0, 7, 0.6f, 2, "post", 0);
    occluder.upload({0});
    // These are plain copies of the batch structs; ground and occluder still own what they refer
    // to and must outlive the calls that use the list.
    std::vector<world_batch> casters = {ground.b[0], occluder.b[0]};
    glm::mat4 vp = glm::ortho(0.0f, 32.0f, -12.0f, 12.0f, -50.0f, 50.0f);
    float car[16];
    const float pos[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    mat_car(pos, 0.0f, up, 0.0f, car);
    const float lamps[2][4] = {{1, 0.6f, 0.7f, 1}, {1, -0.6f, 0.7f, 1}};
    headlight_shadows hs{};
    auto lit = [&](bool shadows) {
        return frame([&] {
            *p = fx().defaults;
            mvp(vp);
            p->uColor[0] = p->uColor[1] = p->uColor[2] = 0.5f;
            p->uAmbient = 0.1f;
            p->uDiffuse = 0;
            const float eye[3] = {16, 0, 30};
            memcpy(p->uCamPos, eye, 12);
            // Order matters: the headlights set up the beams, the shadow pass works from them, and
            // only then is the ground drawn with both in effect.
            render_headlights(prog, car, lamps, 0, 3.0f, 40.0f, 3.0f);
            if (shadows) {
                EXPECT_GT(render_headlight_shadows(prog, &hs, casters.data(), 2), 0);
            }
            draw_world(prog, ground);
        });
    };
    // A ray from the lamp at (1, 0.6, 0.7) to the ground at (12, 0) crosses x = 6 at y 0.33 and
    // height 0.38, inside the post. One from (1, -0.6) to (12, 2.8) crosses there at y 0.95, clear
    // of its 0.6 half width, so that point stays lit.
    std::vector<uint8_t> open = lit(false), shaded = lit(true);
    auto px_at = [&](const std::vector<uint8_t>& f, float x, float y) {
        glm::ivec2 q = pixel_of(vp, {x, y, 0});
        return at(f, q.x, q.y);
    };
    // Behind the post, from both lamps: darker by most of the beam.
    for (float x : {10.0f, 12.0f, 14.0f}) {
        // Brightness in the beam minus brightness at the same x but 10 units aside, which leaves
        // the beam's own share without the ambient part. The check for more than 20 makes sure
        // there is a beam to lose.
        int beam = px_at(open, x, 0)[0] - px_at(open, x, 10)[0];
        EXPECT_GT(beam, 20) << x;
        EXPECT_LT(px_at(shaded, x, 0)[0], px_at(open, x, 0)[0] - beam / 2) << x;
    }
    // Lit where no lamp's ray meets the post; dark outside the beams.
    for (glm::vec2 q : {glm::vec2(4, 0), glm::vec2(12, 2.8f), glm::vec2(12, -2.8f), glm::vec2(12, 10), glm::vec2(28, 7)})
        EXPECT_LE(diff(px_at(shaded, q.x, q.y), px_at(open, q.x, q.y)), 3) << q.x << "," << q.y;
    free_headlight_shadows(&hs);
}

// ---- district lights and glows ----------------------------------------------------

TEST_F(Passes, DistrictSpritesAndGlowsAddLightWhereTheyAre) {
    gpumesh quad;
    make_quad(&quad);
    rhi_handle white = colour(255, 255, 255);
    glm::mat4 vp = glm::perspective(1.0f, 4.0f / 3, 0.1f, 500.0f) *
                   glm::lookAt(glm::vec3(0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    // Colours are packed with red in the lowest byte: 0xFF40C0FF is red FF, green C0, blue 40, as
    // the checks below expect.
    const world_light lights[2] = {{-3, 20, 0, 0, 5, 0xFF40C0FFu}, {0, 0, -1, 0, 5, 0xFFFFFFFFu}};  // one behind
    const float cam[3] = {0, 0, 0}, fwd[3] = {0, 1, 0};
    Batches glow;
    fx_mesh_quad(&glow.sc, 2, 30, 6, 30, -1, 3, "neon", 0)->category = MESH_GLOW;
    glow.upload_category(MESH_GLOW, {0});
    std::vector<uint8_t> base = frame([] {});
    std::vector<uint8_t> lit = frame([&] {
        EXPECT_EQ(render_district_lights(prog, &quad, white, lights, 2, cam, fwd, glm::value_ptr(vp), 100, 1, 1), 2);
        EXPECT_EQ(render_world_glows(prog, glow.b, glow.n, glm::value_ptr(vp)), 1);
    });
    glm::ivec2 sprite = pixel_of(vp, {-3, 20, 0}), neon = pixel_of(vp, {4, 30, 1});
    const uint8_t* s = at(lit, sprite.x, sprite.y);
    EXPECT_GE(s[0], 250);  // the light's colour added over the dark clear
    const uint8_t* bg = clear_rgb();
    // Blending is additive, so green and blue are the background plus the light's own value, while
    // red, at full strength, runs into the 255 limit and is only checked from below.
    EXPECT_NEAR(s[1], bg[1] + 0xC0, 3);
    EXPECT_NEAR(s[2], bg[2] + 0x40, 3);
    const uint8_t* n = at(lit, neon.x, neon.y);
    EXPECT_GE(n[0], 250);
    EXPECT_NEAR(n[1], bg[1] + 0.85 * 255, 3);
    EXPECT_NEAR(n[2], bg[2] + 0.5 * 255, 3);
    int changed = 0;
    for (size_t i = 0; i < base.size(); i += 3) changed += diff(&base[i], &lit[i]) > 0;
    EXPECT_LT(changed, W * H / 6) << "light reached far beyond its sprite and glow";
    // Near the top left corner, as y counts upwards, and away from both the sprite and the glow.
    glm::ivec2 corner = {2, H - 3};
    EXPECT_EQ(diff(at(lit, corner.x, corner.y), at(base, corner.x, corner.y)), 0);
    gpumesh* g = (gpumesh*)malloc(sizeof quad);
    *g = quad;
    free_scene_gpu(g, 1);
}

// ---- road reflections ------------------------------------------------------------

TEST_F(Passes, RoadReflectionsAppearOnTheRoadOnly) {
    Batches world;
    fx_mesh_road(&world.sc, -10, 0, 10, 70, 0);
    fx_mesh_box(&world.sc, -1.5f, 14, 0, 1.5f, 16, 5, "tower", SCEN_BUILDING);
    world.upload({colour(70, 70, 75), colour(230, 30, 20)});
    // The road and the tower must stay in separate batches, because the frames below pick them
    // apart by the batch's road flag.
    ASSERT_EQ(world.n, 2);
    const glm::vec3 eye(0, 0, 1.2f);
    glm::mat4 proj = glm::perspective(0.9f, 4.0f / 3, 0.1f, 300.0f);
    glm::mat4 vp = proj * glm::lookAt(eye, eye + glm::vec3(0, 1, -0.12f), glm::vec3(0, 0, 1));
    road_reflections rr{};
    // A starting value that matches neither expected result, so a wet frame that never stored its
    // count would fail.
    int drawn = -9;
    // The cam argument moves only the eye position given to the shader and the reflection pass; vp
    // stays that of the first eye. Frames for different eyes thus show the same geometry, and only
    // the distance to the road changes.
    auto scene_frame = [&](bool wet, const glm::vec3& cam, int only) {
        return frame([&] {
            *p = fx().defaults;
            emissive(p);
            mvp(vp);
            memcpy(p->uCamPos, &cam[0], 12);
            Batches* w = &world;
            rhi_cmd_bind_pipeline(pipelines_of(prog)->ids[PSET_WORLD + 3]);
            for (int32_t i = 0; i < w->n; i++) {
                // Both sides are reduced to 0 or 1 and compared: only = 1 keeps road batches, 0
                // keeps the others, and -1 draws everything.
                if (only >= 0 && !w->b[i].road != !only) continue;
                rhi_cmd_bind_texture(0, w->b[i].texture);
                render_draw_batch(&w->b[i]);
            }
            *p = fx().defaults;
            memcpy(p->uCamPos, &cam[0], 12);
            if (wet)
                drawn = render_road_reflections(prog, &rr, world.b, world.n, &cam[0], glm::value_ptr(vp),
                                                glm::value_ptr(proj), 1.0f, 2);
        });
    };
    std::vector<uint8_t> road_only = scene_frame(false, eye, 1), dry = scene_frame(false, eye, -1),
                         wet = scene_frame(true, eye, -1);
    EXPECT_EQ(drawn, 1);
    int reddened = 0, off_road = 0;
    for (size_t i = 0; i < dry.size(); i += 3) {
        // Road pixels come from a frame with the road alone, where they are those that differ from
        // the clear colour. That mask also covers road hidden behind the tower, so tower pixels
        // are told apart by red: 230 against 70 for the road.
        bool road = diff(&road_only[i], clear_rgb()) > 0;
        bool tower = dry[i] > 150;
        if (diff(&dry[i], &wet[i]) == 0) continue;
        if (!road || tower) off_road++;
        // The tower is much redder than the road, so its reflection shows as a rise in red; less
        // than 6 is not counted.
        if (road && wet[i] >= dry[i] + 6) reddened++;
    }
    EXPECT_EQ(off_road, 0) << "the reflection reached pixels that are not road";
    EXPECT_GT(reddened, 10) << "no reflection of the tower on the wet road";

    // The same road more than 80 m away receives nothing.
    const glm::vec3 far_eye(0, -85, 1.2f);
    std::vector<uint8_t> a = scene_frame(false, far_eye, -1), b = scene_frame(true, far_eye, -1);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(a, b);
    free_road_reflections(&rr);
}

// ---- rain ------------------------------------------------------------------------

TEST_F(Passes, RainDropsStayInsideTheirQuads) {
    rhi_handle buffer = 0;
    const float time = 1.3f, aspect = (float)W / H;
    std::vector<uint8_t> dry = frame([] {}), rain = frame([&] { EXPECT_EQ(render_rain(prog, &buffer, time, 1, 2, aspect), 1); });
    std::vector<rain_vertex> v(RAIN_MAX_VERTICES);
    // The same time and settings as in the drawn frame, so these are the quads the pass drew, in
    // -1..1 screen coordinates.
    int32_t n = render_rain_vertices(time, 1, 2, aspect, v.data());
    ASSERT_GT(n, 0);
    // Mask of pixels that a drop may touch, with rows counted from the bottom to match at().
    std::vector<uint8_t> inside((size_t)W * H, 0);
    // Each drop is two triangles, six vertices. An x of 0 maps to W / 2; the loops clamp to the
    // frame, since a quad may reach past its border.
    for (int32_t d = 0; d < n; d += 6) {
        // Corners 0 and 2 are opposite; one pixel of margin for rasterisation.
        float x0 = (v[d].x + 1) / 2 * W - 1, x1 = (v[d + 2].x + 1) / 2 * W + 1;
        float y0 = (v[d].y + 1) / 2 * H - 1, y1 = (v[d + 2].y + 1) / 2 * H + 1;
        for (int y = std::max(0, (int)y0); y < std::min(H, (int)std::ceil(y1)); y++)
            for (int x = std::max(0, (int)x0); x < std::min(W, (int)std::ceil(x1)); x++) inside[(size_t)y * W + x] = 1;
    }
    int changed = 0, outside = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (diff(at(dry, x, y), at(rain, x, y)) == 0) continue;
            changed++;
            outside += !inside[(size_t)y * W + x];
        }
    // Without this, a pass that drew nothing would satisfy the outside check.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(outside, 0);
    // The pass received the handle by address, starting from 0, and the test releases it.
    rhi_buffer_destroy(buffer);
}

// ---- collision walls ---------------------------------------------------------------

TEST_F(Passes, CollisionWallsDepthTestedOrThroughWalls) {
    glm::mat4 vp = glm::ortho(-8.0f, 8.0f, -6.0f, 6.0f, -50.0f, 50.0f);
    Batches cover;  // hides the left half of the wall triangle, 5 m above it
    fx_mesh_road(&cover.sc, -8, -6, 0, 6, 5);
    cover.upload({colour(90, 90, 90)});
    const float tri[1][9] = {{-5, -4, 0, 5, -4, 0, 0, 4, 0}};
    const float red[3] = {1, 0, 0};
    rhi_handle buffer = 0;
    // Mode -1 draws the cover alone as reference, 0 tests the walls against depth, and 1 shows
    // them through what is in front.
    auto walls = [&](int mode) {
        return frame([&] {
            *p = fx().defaults;
            emissive(p);
            mvp(vp);
            draw_world(prog, cover);
            if (mode >= 0) {
                EXPECT_EQ(render_collision_walls(prog, &buffer, tri, 1, red, glm::value_ptr(vp), mode), 2);
            }
        });
    };
    std::vector<uint8_t> none = walls(-1), tested = walls(0), through = walls(1);
    // At y = -2 the triangle reaches from x -3.75 to 3.75, so left and right are both inside it,
    // left under the cover and right in the open. The point (6, 4) is outside.
    glm::ivec2 left = pixel_of(vp, {-1.5f, -2, 0}), right = pixel_of(vp, {1.5f, -2, 0}), out = pixel_of(vp, {6, 4, 0});
    EXPECT_EQ(diff(at(tested, left.x, left.y), at(none, left.x, left.y)), 0) << "hidden by the cover";
    EXPECT_GT(diff(at(through, left.x, left.y), at(none, left.x, left.y)), 10);
    const uint8_t* bg = clear_rgb();
    EXPECT_NEAR(at(tested, right.x, right.y)[0], bg[0] + 0.1 * (255 - bg[0]), 3);  // the fill at alpha 0.1
    EXPECT_EQ(diff(at(tested, out.x, out.y), at(none, out.x, out.y)), 0);
    EXPECT_EQ(diff(at(through, out.x, out.y), at(none, out.x, out.y)), 0);
    // An edge line at alpha 0.85.
    glm::ivec2 edge = pixel_of(vp, {2, -4, 0});
    int best = 0;
    // Rasterisation may put a thin line one row above or below the computed pixel, so the
    // brightest of three rows is taken. Red at 0.85 over the dark clear gives about 220, while the
    // fill alone stays near 49.
    for (int dy = -1; dy <= 1; dy++) best = std::max(best, (int)at(tested, edge.x, edge.y + dy)[0]);
    EXPECT_GT(best, 200);
    rhi_buffer_destroy(buffer);
}

}  // namespace
