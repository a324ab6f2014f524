// The frame's drawing on the recording backend: the pure rules of the frame
// and of the car drawing as tables, then whole frames of a small scene (a
// world with every kind of batch, the player's car, two AI cars, marks,
// streaks and smoke) whose draws are named by the pipeline and block state
// they saw, so each option set's pass order and draw counts read as one line.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/main_audit_geom.h"
#include "driver/main_batches.h"
#include "driver/main_capture.h"
#include "driver/main_cardraw.h"
#include "driver/main_debug.h"
#include "driver/main_decals.h"
#include "driver/main_draw.h"
#include "driver/main_world_gpu.h"
#include "fx_meshes.h"
#include "fx_render.h"
#include "physics/physics.h"
#include "render/render.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"
#include "world/world.h"
#include "world/world_mesh.h"
#include "world/world_resident.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// ---------------------------------------------------------------------------
// Pure rules

TEST(DrawRules, FarPlaneAndCutoffFollowTheFogAndTier) {
    // The expected distances scale with the inverse of the fog density: 2.145966 / 0.0023 =
    // 933.029 for the cutoff, and 1.2 times that, 1119.634, for the far plane. At density 0.01 the
    // far plane would be only 257.5 m, so the 500 m floor takes over while the cutoff stays at
    // 214.5966 m.
    struct row {
        float fog;
        int tier;
        float far, cutoff;
    } rows[] = {
        {0.0023f, 1, 1119.634f, 933.029f},  // the default fog
        {0.0023f, 2, 1119.634f, 933.029f},
        {0.0023f, 0, 1119.634f, 700.0f},    // baseline: 700 m whatever the fog
        {0.0f, 1, 2000.0f, 2000.0f},        // no fog: the view's own far distance, cutoff = far
        {0.00001f, 1, 2000.0f, 2000.0f},    // at the threshold: no fog
        {0.01f, 1, 500.0f, 214.5966f},      // dense fog: far at least 500 m
        {0.0f, 0, 2000.0f, 700.0f},
    };
    for (const row& r : rows) {
        // The far plane must be computed first because draw_cutoff takes it as an argument: in the
        // fogless tier 1 rows the cutoff is simply that distance, 2000 m.
        float far = draw_far_distance(r.fog, 2000.0f);
        EXPECT_NEAR(far, r.far, 0.01f) << r.fog;
        EXPECT_NEAR(draw_cutoff(r.tier, far, r.fog), r.cutoff, 0.01f) << r.fog << " tier " << r.tier;
    }
}

TEST(DrawRules, BoxDistancesAndFarFirstOrder) {
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    // Relative to the 10 m box, beside is 3 m and 4 m outside in x and y, so 9 + 16 = 25. The
    // point above is inside the footprint and 20 m over the top, so its planar distance is 0 and
    // its full distance is 400. Both functions return squares, so callers must compare them with
    // squared limits.
    const float inside[3] = {5, 5, 5}, beside[3] = {13, 14, 5}, above[3] = {5, 5, 30};
    EXPECT_EQ(draw_box_distance2(inside, lo, hi), 0.0f);
    EXPECT_EQ(draw_box_distance2_xy(beside, lo, hi), 25.0f);
    EXPECT_EQ(draw_box_distance2_xy(above, lo, hi), 0.0f);  // heights do not count for the world cutoff
    EXPECT_EQ(draw_box_distance2(above, lo, hi), 400.0f);

    // Distances are indexed by the item's value, not by its place in the list: items 1 and 4 have
    // 9, items 0, 2 and 5 have 4, and item 3 has 1.
    const float d2[6] = {4, 9, 4, 1, 9, 4};
    // The starting order is shuffled on purpose for the ties. A sort that only kept equal items in
    // arrival order would give 4, 1, 5, 0, 2, 3, so this input passes only if the index itself
    // breaks the tie.
    int32_t items[6] = {5, 0, 3, 2, 4, 1};
    draw_sort_far_first(items, 6, d2);
    const int32_t want[6] = {1, 4, 0, 2, 5, 3};  // ties keep the lower index first
    for (int i = 0; i < 6; i++) EXPECT_EQ(items[i], want[i]) << i;
}

TEST(DrawRules, PointToTriangle) {
    // A right triangle in the plane z = 0 with legs of 4 m, so each region of the closest-point
    // search can be worked out by hand. For (3, 3, 0) the hypotenuse x + y = 4 is 2 / sqrt(2)
    // away, squared 2; for (-1, 2, 2) the nearest point is (0, 2, 0), giving 1 + 4 = 5.
    const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    struct row {
        float p[3];
        float d2;
    } rows[] = {
        {{1, 1, 3}, 9},     // above the inside: the height squared
        {{2, 0, 0}, 0},     // on an edge
        {{4, 0, 0}, 0},     // on a vertex
        {{-3, -4, 0}, 25},  // beyond a
        {{6, -1, 0}, 5},    // beyond b
        {{2, -2, 0}, 4},    // beside edge ab
        {{3, 3, 0}, 2},     // beside edge bc
        {{-1, 2, 2}, 5},    // beside edge ca, raised
    };
    for (const row& r : rows) EXPECT_NEAR(pt_tri_d2(r.p, a, b, c), r.d2, 1e-5f) << r.p[0] << "," << r.p[1];
}

TEST(CarRules, LampVariantGain) {
    // The gain grows by 0.025 per variant above 1, so variant 2 gives 1.025 and variant 9 gives 1
    // + 8 * 0.025 = 1.2. Variant 10 stays at 1.2, values below 1 give 1, and 101 and 109 give the
    // same gains as 1 and 9.
    struct row {
        int32_t variant;
        float gain;
    } rows[] = {{-3, 1.0f}, {0, 1.0f}, {1, 1.0f}, {2, 1.025f}, {9, 1.2f}, {10, 1.2f}, {101, 1.0f}, {109, 1.2f}};
    for (const row& r : rows) EXPECT_FLOAT_EQ(light_variant_gain(r.variant), r.gain) << r.variant;
}

TEST(CarRules, ActorVisuals) {
    // In a race, slot 5 maps to visual 0 and slot 12 to 7 mod 4 = 3, so the traffic count starts
    // five slots in. Without racers there is no such shift: slot 7 maps straight to 7 mod 4 = 3,
    // while slot 4 keeps 4 instead of wrapping to 0.
    struct row {
        int32_t actor, racers, opponents, event;
        int32_t visual;
    } rows[] = {
        {0, 1, 3, 0, 0}, {1, 1, 3, 0, 1}, {2, 1, 3, 0, 2},  // race: the opponents' own
        {0, 1, 3, 1, 4}, {1, 1, 3, 1, 5}, {2, 1, 3, 1, 4},  // event race: 4 and 5 by parity
        {5, 1, 3, 0, 0},                                    // first traffic slot of a race
        {12, 1, 3, 0, 3},                                   // traffic 7 -> 7 mod 4
        {7, 0, 0, 0, 3},                                    // no racers: 7 mod 4
        {4, 0, 0, 0, 4}, {6, 1, 7, 0, 2},                   // opponent 6 of seven: 6 mod 4
    };
    for (const row& r : rows)
        EXPECT_EQ(ai_actor_visual(r.actor, r.racers, r.opponents, r.event), r.visual)
            << r.actor << " " << r.racers << " " << r.opponents << " " << r.event;
}

TEST(CarRules, ViewSphereAndFrustum) {
    const chassis_bounds box = {-2, -1, 0, 2, 1, 1.5f};
    const float at[3] = {10, 20, 1};
    float c[3];
    // The half extents are 2, 1 and 0.75, whose length is 2.359; the expected radius is 1 m more,
    // a margin that the chase camera test takes off again. The centre is the middle of the box
    // moved to the car: z = 1 + 0.75 = 1.75.
    EXPECT_NEAR(car_view_sphere(&box, at, 0.0f, c), 3.359f, 0.001f);
    EXPECT_NEAR(c[2], 1.75f, 1e-6f);
    const chassis_bounds front = {0, -1, 0, 4, 1, 1};  // centre 2 m ahead
    // A quarter turn carries the centre offset (2, 0) to (0, 2), so the sphere lands at (10, 22).
    // This catches a centre that ignores the heading or turns the wrong way.
    car_view_sphere(&front, at, 1.5707963f, c);
    EXPECT_NEAR(c[0], 10.0f, 1e-5f);
    EXPECT_NEAR(c[1], 22.0f, 1e-5f);

    // Against GLM's frustum of a camera at the origin looking along +x.
    glm::mat4 proj = glm::perspective(0.9f, 4.0f / 3.0f, 0.5f, 200.0f);
    // With a vertical angle of 0.9 and an aspect of 4:3, the view is about 32 m wide to each side
    // at x = 50. A centre at y = 40 is therefore some 6.6 m outside the side plane: radius 1
    // misses and radius 20 reaches in.
    glm::mat4 view = glm::lookAt(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 0, 1));
    glm::mat4 m = proj * view;
    struct row {
        float centre[3], radius;
        int in;
    } rows[] = {
        {{50, 0, 0}, 1, 1},    {{-5, 0, 0}, 1, 0},  // behind
        {{-1, 0, 0}, 2, 1},                          // behind but reaching the near plane
        {{50, 40, 0}, 1, 0},   {{50, 40, 0}, 20, 1},  // beside, then large enough to reach in
        {{250, 0, 0}, 1, 0},                          // beyond the far plane
    };
    for (const row& r : rows) EXPECT_EQ(sphere_in_view(glm::value_ptr(m), r.centre, r.radius), r.in) << r.centre[0];
    // An all-zero matrix yields planes without a direction. The sphere used here is the one behind
    // the camera, which the real matrix rejects, so a result of 1 shows that unusable planes never
    // reject anything and a bad matrix leads to drawing too much, not too little.
    const float zero[16] = {};
    EXPECT_EQ(sphere_in_view(zero, rows[1].centre, 1), 1);  // degenerate planes are skipped
}

TEST(CarRules, WheelFitAndMatrices) {
    wheel_config cfg = {};
    cfg.front_axle_x = 1.3f;
    cfg.rear_axle_x = -1.4f;
    cfg.front_track = 1.6f;
    cfg.rear_track = 1.7f;
    cfg.hub_height = 0.35f;
    // One unusable radius scale per wheel: not a number, infinite, zero and negative. Each has to
    // be replaced by 1, or the wheel would vanish, turn inside out or put non-finite values into
    // its matrix. The width scale beside it is valid and must still be applied.
    const float bad[4] = {NAN, INFINITY, 0.0f, -2.0f};
    for (int i = 0; i < 4; i++) {
        cfg.radius_scale[i] = bad[i];
        cfg.width_scale[i] = 1.5f;
        float m[16];
        // The fit scales the matrix it is handed, so it starts from the identity; the diagonal
        // elements 0, 5 and 10 then read directly as the x, y and z scales.
        memcpy(m, render_identity, sizeof m);
        wheel_visual_fit(&cfg, i, m);
        EXPECT_EQ(m[0], 1.0f) << i;   // radius unscaled
        EXPECT_EQ(m[10], 1.0f) << i;
        EXPECT_EQ(m[5], 1.5f) << i;   // the axle takes the width
    }
    for (int i = 0; i < 4; i++) cfg.radius_scale[i] = 1.0f, cfg.width_scale[i] = 1.0f;
    ride_state ride = {};
    // A different travel per wheel, 0.01 to 0.04 m, makes a mixed-up wheel index visible: the
    // expected heights are the hub height 0.35 plus the travel, so 0.36, 0.37, 0.38 and 0.39.
    for (int i = 0; i < 4; i++) ride.travel[i] = 0.01f * (i + 1);
    float wheels[4][16], hubs[4][16];
    ai_wheel_matrices(&cfg, 2.0f, 0.5f, 0.3f, &ride, wheels, hubs);
    // Wheels 0 and 1 are on the front axle and 2 and 3 on the rear one; even wheels sit at plus
    // half the track and odd ones at minus half. The rear track of 1.7 gives 0.85.
    const float want_pos[4][3] = {{1.3f, 0.8f, 0.36f}, {1.3f, -0.8f, 0.37f}, {-1.4f, 0.85f, 0.38f},
                                  {-1.4f, -0.85f, 0.39f}};
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) EXPECT_NEAR(wheels[i][12 + k], want_pos[i][k], 1e-6f) << i << k;
        // The reference turns in the order steer, spin, scale. Only the front pair steers. Odd
        // wheels get a negative y scale, which mirrors the mesh to the other side of the car, and
        // this also flips the triangle winding. Swapping steer and spin would tilt the steering
        // axis as the wheel rolls.
        glm::mat4 steer = glm::rotate(glm::mat4(1), i < 2 ? 0.3f : 0.0f, glm::vec3(0, 0, 1));
        glm::mat4 spin = glm::rotate(glm::mat4(1), 0.5f, glm::vec3(0, 1, 0));
        glm::mat4 w = steer * spin * glm::scale(glm::mat4(1), glm::vec3(2.0f, (i & 1) ? -2.0f : 2.0f, 2.0f));
        // Hubs carry the steering and the mirroring but not the spin, so parts mounted on them,
        // such as brakes, do not rotate with the wheel.
        glm::mat4 h = steer * glm::scale(glm::mat4(1), glm::vec3(2.0f, (i & 1) ? -2.0f : 2.0f, 2.0f));
        // Elements 0 to 11 are the three axis columns; the translation in 12 to 14 was compared
        // above for the wheels.
        for (int e = 0; e < 12; e++) {
            EXPECT_NEAR(wheels[i][e], glm::value_ptr(w)[e], 1e-5f) << "wheel " << i << " element " << e;
            EXPECT_NEAR(hubs[i][e], glm::value_ptr(h)[e], 1e-5f) << "hub " << i << " element " << e;
        }
    }
}

// Owns a scene and frees it when it goes out of scope. Meshes are addressed by the order in which
// they were added, which the tests rely on when they pass plain indices.
struct SceneHolder {
    scene sc{};
    ~SceneHolder() { kz_free_scene(&sc); }
    scene_mesh* add(int32_t category, uint32_t material, int32_t serial, float x = 0) {
        // A cube of 1 m centred on x and standing 0.2 m above the ground. Callers set further
        // fields through the returned pointer before they add the next part.
        scene_mesh* m = fx_mesh_box(&sc, x - 0.5f, -0.5f, 0.2f, x + 0.5f, 0.5f, 1.2f, "PART", 0);
        m->category = category;
        m->material_key = material;
        m->serial = serial;
        return m;
    }
};

TEST(CarRules, LensTrimAndEmitterKeys) {
    // The serial decides which parts belong to one object, and several answers depend on the
    // neighbours with the same serial. Parts 2 and 3 share serial 3, so the shared lens key gives
    // way to the proper tail lens; part 1 has the same key but no such neighbour and counts as a
    // lens.
    SceneHolder s;
    s.add(CAR_BRAKELIGHT, 0, 1);            // 0: key 0 is a lens
    s.add(CAR_BRAKELIGHT, 0xF7FC7674u, 2);  // 1: shared lens alone in its object
    s.add(CAR_BRAKELIGHT, 0xF7FC7674u, 3);  // 2: shared lens beside a tail lens
    s.add(CAR_BRAKELIGHT, 0x05BC3A3Cu, 3);  // 3
    s.add(CAR_BRAKELIGHT, 0x12345678u, 4);  // 4: some other key
    s.add(CAR_LIGHT, 0x9C645529u, 5);       // 5: the emitter key
    s.add(CAR_LIGHT, 0x11111111u, 5);       // 6: beside an emitter part
    s.add(CAR_LIGHT, 0x11111111u, 6);       // 7: alone
    s.add(CAR_LIGHT, 0xA6348EE3u, 7);       // 8: a lens, never an emitter
    s.add(CAR_BODY, 0x9C645529u, 8);        // 9: not a LIGHT part
    const int lens[] = {1, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    // Part 5 matches by its key. Part 6 has a neutral key and shares serial 5 with it, so it is no
    // emitter, while part 7, with the same key but alone in its object, becomes the emitter in
    // place of a missing one. Part 9 has the right key in the wrong category.
    const int emitter[] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(kz_car_tail_lens(&s.sc, i), lens[i]) << i;
        EXPECT_EQ(kz_headlight_emitter(&s.sc, i), emitter[i]) << i;
    }
    // Index 10 is one past the last part and -1 is before the first. Both must return 0 without
    // reading the scene's items.
    EXPECT_EQ(kz_car_tail_lens(&s.sc, 10), 0);
    EXPECT_EQ(kz_headlight_emitter(&s.sc, -1), 0);
    // The two trim lists may not overlap: each key is checked against both predicates, because a
    // key in both would make a part's material depend on which test runs first. Key 0, used by
    // parts without a material key, must not count as metal.
    for (uint32_t k : {0x0FEDEE40u, 0x12C9453Cu, 0x78743CA1u, 0x3ED70C43u}) {
        EXPECT_TRUE(kz_car_dark_trim(k));
        EXPECT_FALSE(kz_car_metal_trim(k));
    }
    for (uint32_t k : {0x54949AFDu, 0x2E65E067u, 0xFD102A92u, 0x22719FA9u}) {
        EXPECT_TRUE(kz_car_metal_trim(k));
        EXPECT_FALSE(kz_car_dark_trim(k));
    }
    EXPECT_FALSE(kz_car_metal_trim(0));
}

TEST(DecalRules, RainLensEasesAndTheExposureIsRetested) {
    // The time of the previous step is kept by the caller and updated through the pointer. Ten
    // steps of 0.1 s each multiply the remaining lens by exp(-0.3), which gives exp(-3), about
    // 0.05, after one second.
    double last = 0.0;
    float lens = 1.0f;
    for (int i = 1; i <= 10; i++) lens = decals_rain_lens(lens, 0, 0.1 * i, &last);
    EXPECT_NEAR(lens, std::exp(-3.0f), 1e-4f);  // one second under a roof
    // The previous step was at 1.0 s, so 4 s have passed. Limiting the step to 0.1 s gives 1 -
    // exp(-0.3), about 0.26; without the limit the lens would jump almost to 1 after a pause.
    lens = decals_rain_lens(0.0f, 1, 5.0, &last);  // a long frame counts as 0.1 s
    EXPECT_NEAR(lens, 1.0f - std::exp(-0.3f), 1e-5f);
    EXPECT_EQ(decals_rain_lens(0.5f, 1, 4.0, &last), 0.5f);  // time going back: no step

    // The exposure result is cached with the tick, the scene and the eye it was found for. Each of
    // these is changed alone below, starting from a state in which all three match and no new test
    // is needed.
    draw_state ds{};
    const float eye[3] = {1, 2, 3};
    int dummy = 0;
    EXPECT_TRUE(decals_rain_retest(&ds, 0, &dummy, eye));  // nothing cached yet
    ds.rain_tick_valid = 1;
    ds.rain_tick = 8;
    // The scene matters here as an address only: the int behind the pointer is not a scene and
    // could not be read as one.
    ds.rain_scene = (const scene*)(const void*)&dummy;
    memcpy(ds.rain_eye, eye, sizeof eye);
    EXPECT_FALSE(decals_rain_retest(&ds, 8, &dummy, eye));
    EXPECT_TRUE(decals_rain_retest(&ds, 9, &dummy, eye));      // the next quarter second
    EXPECT_TRUE(decals_rain_retest(&ds, 8, nullptr, eye));     // another scene
    // The movement is summed over the axes, not measured in a straight line: 1.5 + 1.5 + 1.2 = 4.2
    // triggers a new test and 1 + 1 + 1.9 = 3.9 does not. In a straight line both are about 2.4 m,
    // so the two cases would hardly differ.
    const float moved[3] = {2.5f, 3.5f, 4.2f};                  // 4.2 m summed
    const float near_by[3] = {2.0f, 3.0f, 4.9f};                // 3.9 m
    EXPECT_TRUE(decals_rain_retest(&ds, 8, &dummy, moved));
    EXPECT_FALSE(decals_rain_retest(&ds, 8, &dummy, near_by));
}


// ---------------------------------------------------------------------------
// Whole frames

rhi_handle texture() {
    // No pixel data is supplied, since the recording backend is only asked which handle a draw
    // used. A separate handle per purpose lets a test tell from the texture what was drawn.
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 2, 2, RHI_USAGE_SAMPLED};
    return rhi_texture_create(&d);
}

scene_mesh* box(scene* sc, float x0, float y0, float z0, float x1, float y1, float z1, const char* name,
                int32_t category) {
    scene_mesh* m = fx_mesh_box(sc, x0, y0, z0, x1, y1, z1, name, SCEN_BUILDING);
    m->category = category;
    fx_mesh_uv_from_xy(m, 0.25f);
    return m;
}

// Adapts the frustum test to the callback form used for tyre marks. The user pointer has to be a
// view-projection matrix of 16 floats.
int frustum(void* user, const float centre[3], float radius) {
    return sphere_in_view((const float*)user, centre, radius);
}

// A small town: a road, a cut-out building, three blended boxes (two at the
// same distance from the camera), an additive sign, a box whose texture is
// missing, one beyond the cutoff and one behind the camera, a sky dome and
// cap, a neon glow and two backdrops; the player's car on the road facing
// the camera, an AI car in view and one behind the camera, tyre marks, skid
// streaks, smoke, barriers and district lights.
struct Town {
    world w{};
    std::vector<uint32_t> textures;
    std::vector<uint8_t> classes;
    rhi_handle tex[12] = {};
    scene_batches batches{};
    SceneHolder car_scene;
    gpumesh* car_gpu = nullptr;
    car_shadow shadow{};
    gpumesh wheel{};
    uint32_t car_keys[1] = {0xB0D1u};
    rhi_handle car_handles[1] = {};
    uint8_t car_decal[1] = {0};
    uint8_t car_mode[1] = {0};
    draw_car car{};
    draw_actor actors[2] = {};
    nav_barrier barriers[2] = {};
    world_light lights[3] = {};
    draw_streak streaks[2] = {};
    draw_puff puffs[2] = {};
    // The pool is created without an initializer, so lay_marks calls tm_init before the first
    // trail is added.
    std::unique_ptr<tm_pool> marks{new tm_pool};
    rhi_handle mark_buffers[4] = {};
    rhi_handle mark_textures[4] = {};
    draw_state ds{};

    // These indices follow the order in which the constructor adds the meshes, and the texture and
    // class tables use the same order. A mesh added in the middle needs its entry in the enum and
    // in both tables, or the later meshes get their neighbour's texture and class.
    enum { ROAD, BUILDING, BLEND_A, BLEND_B, BLEND_FAR, ADD, MISSING, FAR, BEHIND, MID_FAR, DOME, CAP, GLOW, MESHES };

    Town() {
        for (rhi_handle& t : tex) t = texture();
        scene* sc = &w.neighborhood.scene;
        fx_mesh_grid(sc, -40, -40, 80, 8, 0, 0.1f, MESH_ROAD, SCEN_NONE, "ROAD");
        box(sc, 20, 10, 0, 26, 16, 8, "HOUSE", MESH_SCENERY);
        // GLASS_A and GLASS_B mirror each other across y = 0, where the camera stands. From the
        // eye at (15, 0, 3) both centres have the squared distance 256 + 36 + 4 = 296, an exact
        // tie for the far-first order; GLASS_FAR has 1936 + 4 = 1940.
        box(sc, -2, 5, 0, 0, 7, 2, "GLASS_A", MESH_SCENERY);
        box(sc, -2, -7, 0, 0, -5, 2, "GLASS_B", MESH_SCENERY);
        box(sc, -30, -1, 0, -28, 1, 2, "GLASS_FAR", MESH_SCENERY);
        box(sc, -5, 8, 0, -4, 9, 3, "SIGN", MESH_SCENERY);
        box(sc, 8, -20, 0, 9, -19, 2, "NO_TEXTURE", MESH_SCENERY);
        box(sc, -1500, 0, 0, -1490, 10, 5, "FAR_AWAY", MESH_SCENERY);
        box(sc, 100, 0, 0, 104, 4, 5, "BEHIND", MESH_SCENERY);
        // This box decides between the tiers. Its near face is 805 m from the eye, inside the 933
        // m cutoff of tier 1 but beyond the 700 m of the baseline, which is why the pass table
        // expects world*2 in one and world*1 in the other.
        box(sc, -800, -5, 0, -790, 5, 20, "MID_FAR", MESH_SCENERY);
        // The dome and the cap use the keys of sky 2, the same sky that bring_up asks for.
        box(sc, -900, -900, 50, 900, 900, 60, "SKYDOME", MESH_SKY)->texture_key = WORLD_SKY_DOME_KEYS[2];
        box(sc, -900, -900, 70, 900, 900, 80, "SKYCAP", MESH_SKY)->texture_key = WORLD_SKY_CAP_KEYS[2];
        box(sc, 10, 30, 0, 12, 31, 4, "NEON", MESH_GLOW);
        const rhi_handle per_mesh[MESHES] = {tex[0], tex[1], tex[2], tex[3], tex[4], tex[5], 0,
                                             tex[1], tex[1], tex[1], tex[6], tex[7], tex[8]};
        const uint8_t cls[MESHES] = {KZ_DRAW_OPAQUE, KZ_DRAW_CUTOUT, KZ_DRAW_BLEND, KZ_DRAW_BLEND, KZ_DRAW_BLEND,
                                     KZ_DRAW_ADD,    0,              0,             0,             0,
                                     0,              KZ_DRAW_BLEND, KZ_DRAW_ADD};
        for (int i = 0; i < MESHES; i++) {
            // The sky meshes keep the keys they were given; the others get one of their own, for
            // example 0x1006 for MISSING. The keys differ even where meshes share a texture
            // handle, and the ten world meshes end up as ten batches.
            sc->items[i].texture_key = sc->items[i].texture_key ? sc->items[i].texture_key : 0x1000u + i;
            textures.push_back(per_mesh[i]);
            classes.push_back(cls[i]);
        }
        // Bounds are built once, after the last mesh is added. Moving or adding a mesh later would
        // leave the culling with old boxes. The destructor releases this array with free.
        w.neighborhood.mesh_bounds = world_mesh_bounds_build(sc);
        // Two backdrops, one kept and one rejected: from the eye at x = 15 the face of HILLS is
        // 3015 m away and that of NEAR_HILL only 75 m.
        box(&w.neighborhood.vista, -3005, -50, 0, -3000, 50, 80, "HILLS", MESH_SCENERY);
        box(&w.neighborhood.vista, -65, -5, 0, -60, 5, 30, "NEAR_HILL", MESH_SCENERY);

        lay_marks();
        make_car();
        // Actor 0 stands in front of the camera; actor 1 at x = 60 is behind it, because the eye
        // is at x = 15 and looks toward negative x. Both are more than 3 m from the origin, which
        // role_of needs to tell AI wheels from the player's.
        actors[0] = {1, {5, 8, 0}, 0.0f, 0.3f, 0.1f, {0.2f, 0.3f, 0.8f}, 0, nullptr, 0};
        actors[1] = {1, {60, 0, 0}, 0.0f, 0.0f, 0.0f, {0.8f, 0.8f, 0.1f}, 0, nullptr, 0};
        // The first barrier is 10 m from the player's car at the origin; the second is 500 m away
        // and out of drawing range, so all the barrier draws of a frame belong to the first.
        barriers[0] = {0, 10, 1, 0, 0, 0};
        barriers[1] = {500, 0, 0, 1, 0, 0};
        lights[0] = {2, 4, 5, 1, 8, 0xFF80C0FFu};
        lights[1] = {-4, -4, 5, 1, 8, 0xFF80C0FFu};
        lights[2] = {8, 0, 5, 1, 8, 0xFF80C0FFu};
        streaks[0] = {{-3, 1, 0.02f}, {-1, 1.2f}, 0.8f};
        streaks[1] = {{-3, -1, 0.02f}, {-3, -1}, 0.8f};  // no length: not drawn
        puffs[0] = {{-2, 1, 0.4f}, 0.9f, 1.2f};
        puffs[1] = {{-2.5f, -1, 0.6f}, 0.5f, 1.6f};
        render_program(&ds.program);
        pipelines_of(&ds.program);
    }

    void lay_marks() {
        tm_init(marks.get(), 128);
        // The slot is carried from call to call, so the eight samples, 1.5 m apart from x = -12 to
        // x = -1.5, continue one strip. Resetting it inside the loop would start a new trail each
        // time, and the single mark draw expected by the tests depends on one strip.
        tm_strip* slot = nullptr;
        for (int i = 0; i < 8; i++) {
            tm_mark_sample s = {};
            s.pos[0] = -12.0f + 1.5f * (float)i;
            s.pos[1] = 2.0f;
            s.half_vec[1] = 0.1f;
            s.half = 0.1f;
            s.alignment = 1;
            s.opacity = 1;
            s.surface = 1;
            s.packed_half[1] = 6;
            s.packed_opacity = 200;
            const float ref[3] = {s.pos[0], s.pos[1], 0};
            tm_trail_add(marks.get(), &slot, ref, &s, 0, 7, nullptr);
        }
        static float normals[TM_MAX_VERTICES][3];
        static uint16_t indices[TM_MAX_VERTICES / 4 * 6];
        // Marks lie flat on the road, so one table with upward normals serves them all and never
        // has to be updated.
        for (auto& n : normals) n[0] = 0, n[1] = 0, n[2] = 1;
        for (int q = 0; q < TM_MAX_VERTICES / 4; q++) {
            const uint16_t corner[6] = {0, 1, 2, 0, 2, 3};
            // Each quad takes four vertices and two triangles: quad 1 gives 4, 5, 6 and 4, 6, 7.
            // The indices are 16 bits wide, so TM_MAX_VERTICES must not exceed 65536 or the cast
            // would wrap.
            for (int k = 0; k < 6; k++) indices[q * 6 + k] = (uint16_t)(corner[k] + 4 * q);
        }
        // Positions and colours change as marks are laid, so their buffers start empty and are
        // streamed; normals and indices are constant and uploaded here.
        rhi_buffer_desc stream = {RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0, nullptr};
        rhi_buffer_desc nd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof normals, normals};
        rhi_buffer_desc id = {RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof indices, indices};
        mark_buffers[DRAW_MARK_POSITIONS] = rhi_buffer_create(&stream);
        mark_buffers[DRAW_MARK_COLOURS] = rhi_buffer_create(&stream);
        mark_buffers[DRAW_MARK_NORMALS] = rhi_buffer_create(&nd);
        mark_buffers[DRAW_MARK_INDICES] = rhi_buffer_create(&id);
        // Entry 0 keeps the null handle. The samples above use surface 1, so the recorded mark
        // draw is expected to bind tex[9].
        for (int b = 1; b <= 3; b++) mark_textures[b] = tex[9];
    }

    // Body, glass, headlamp, tail lens, wheel, dark trim, a glass lens and a
    // front brake on the hubs.
    void make_car() {
        // The order of the parts is fixed by other code: wheel_part is 4, the glass test turns
        // part 5 into a pane, and the material test expects body, headlamp, tail lens and trim in
        // this order.
        SceneHolder& s = car_scene;
        s.add(CAR_BODY, 0, 1)->texture_key = car_keys[0];
        s.add(CAR_GLASS, 0, 2);
        s.add(CAR_LIGHT, CAR_KEY_EMITTER, 3, 1.8f);
        s.add(CAR_BRAKELIGHT, CAR_KEY_TAIL_LENS, 4, -1.8f);
        scene_mesh* tyre = s.add(CAR_TIRE, 0, 5);
        tyre->wheel_role = KZ_ROLE_WHEEL;
        s.add(CAR_MISC, 0x0FEDEE40u, 6);
        // Shares serial 3 with the headlamp, so both are parts of one lamp object. This one is a
        // translucent lens and shows up in the lens draws, not among the solid parts.
        s.add(CAR_LIGHT, CAR_KEY_GLASS_LIGHT_A, 3, 1.8f);
        // A front brake is drawn on the two front hubs only. That explains the wheel*2 before the
        // player's four tyres and the ai-wheel*6, which is four wheels and two brakes.
        s.add(CAR_MECH, 0, 7)->wheel_role = KZ_ROLE_FRONT_BRAKE;
        // Uploaded only when all parts are there: the GPU meshes go with the scene's parts by
        // index, and free_scene_gpu is later given the scene's count to release them.
        car_gpu = upload_scene(&s.sc);
        car_handles[0] = tex[10];
        make_wheel(&wheel, 0.35f, 0.12f);
        car.loaded = 1;
        car.tyre_radius = 0.35f;
        car.sc = &s.sc;
        car.gpu = car_gpu;
        car.wheel_part = 4;
        car.box = {-2, -1, 0, 2, 1, 1.5f};
        car.lamps[0] = {2, 0.6f, 0.6f, 1};
        car.lamps[1] = {2, -0.6f, 0.6f, 1};
        car.lamps[2] = {-2, 0.6f, 0.7f, 1};
        car.lamps[3] = {-2, -0.6f, 0.7f, 1};
        car.ride_height = 0.3f;
        car.clearance = 0.2f;
        car.stance = {1.3f, -1.3f, 1.6f, 1.6f, 0.35f, {1, 1, 1, 1}, {1, 1, 1, 1}};
        // Keys, handles, decal flags and modes are parallel arrays of tex_count entries. The one
        // key equals the body's texture key, so the body is the part that finds a texture here.
        car.tex_keys = car_keys;
        car.tex_handles = car_handles;
        car.tex_decal = car_decal;
        car.tex_mode = car_mode;
        car.tex_count = 1;
        car.shadow = &shadow;
        car.wheel = &wheel;
    }

    ~Town() {
        // The drawing state and the batches go first, then the buffers, and the textures they
        // refer to last. free_scene_gpu still needs the part count, which is available because the
        // member car_scene is destroyed only after this body has run.
        draw_shutdown(&ds);
        batches_release(&batches);
        free_scene_gpu(car_gpu, car_scene.sc.count);
        free_car_shadow(&shadow);
        for (rhi_handle b : {wheel.vertex_buffer, wheel.normal_buffer, wheel.index_buffer}) rhi_buffer_destroy(b);
        for (rhi_handle b : mark_buffers) rhi_buffer_destroy(b);
        for (rhi_handle t : tex) rhi_texture_destroy(t);
        free(w.neighborhood.mesh_bounds);
        kz_free_scene(&w.neighborhood.scene);
        kz_free_scene(&w.neighborhood.vista);
    }

    // A fresh drawing state: the cube starts again at its first face.
    void restart() {
        // Shutting down before the assignment matters: overwriting the state first would lose the
        // handles it holds. The program and its pipelines then have to be set up again, as in the
        // constructor.
        draw_shutdown(&ds);
        ds = draw_state{};
        render_program(&ds.program);
        pipelines_of(&ds.program);
    }

    void bring_up(int tier, int mark_repaired = 0) {
        // Earlier batches are released first, so the same town can be brought up again for another
        // tier without leaking them.
        batches_release(&batches);
        batches_inputs bi = {};
        // No such files: the debug view's built-in shader texts.
        bi.debug_vertex = "no/such/world_debug.vert";
        bi.debug_fragment = "no/such/world_debug.frag";
        bi.w = &w;
        bi.textures = textures.data();
        bi.draw_classes = classes.data();
        bi.sky = 2;
        bi.tier = tier;
        bi.mark_repaired = mark_repaired;
        // Both output streams are captured. The text on stdout is kept for tests that compare the
        // printed lines, while stderr, where the missing shader files may be reported, is dropped.
        testing::internal::CaptureStdout();
        rhi_capture_stderr([&] { batches_bring_up(&batches, &bi); });
        bring_up_lines = testing::internal::GetCapturedStdout();
    }
    std::string bring_up_lines;

    // Builds the default frame: the camera at (15, 0, 3) looks at (0, 0, 1), and culling,
    // headlights and nitrous are on. The struct points into the town, so the town must outlive it,
    // and a change made later to an actor or a batch is seen by the next frame.
    draw_frame_input input(int tier) {
        draw_frame_input in{};
        // No field of view is set here; the matrices checked in the sky test show that the frame
        // then uses 0.9 radians.
        in.camera.eye[0] = 15, in.camera.eye[2] = 3;
        in.camera.target[2] = 1;
        in.camera.up[2] = 1;
        in.camera.near_z = 0.1f;
        in.batches = &batches;
        in.world.sc = &w.neighborhood.scene;
        in.world.mesh_bounds = w.neighborhood.mesh_bounds;
        in.world.lights = lights;
        in.world.light_count = 3;
        in.world.flare_texture = tex[11];
        in.world.barriers = barriers;
        in.world.barrier_count = 2;
        in.world.event_mode = 1;
        draw_player* pl = &in.player;
        pl->car = &car;
        pl->shown = 1;
        pl->simulated = 1;
        pl->body_up[2] = 1;
        pl->ride_height = 0.3f;
        pl->ride_unlowered = 0.3f;
        pl->paint[0] = 0.7f;
        pl->headlights = 1;
        pl->nitrous = 1;
        pl->nitrous_level = 0.5f;
        pl->wheel_texture = tex[10];
        pl->contact_mask = 15;
        in.actors.slots = actors;
        in.actors.count = 2;
        in.streaks = streaks;
        in.streak_count = 2;
        in.puffs = puffs;
        in.puff_count = 2;
        in.marks = marks.get();
        in.mark_buffers = mark_buffers;
        in.mark_textures = mark_textures;
        in.mark_frustum = frustum;
        in.tier = tier;
        in.world_cull = 1;
        // A range of -1 puts no limit on the batches of a static pass; the "opaque batch 1" row
        // sets both ends to 1 to draw that batch alone.
        in.pass_first = in.pass_last = -1;
        // The time is the same for each frame built here. The first frame of a fresh state sees a
        // jump of one second, which the rain lens limits to 0.1 s.
        in.time = 1.0;
        in.tick = 1.0f;
        return in;
    }
};

// The stance is part of the global debug state, so it has to be set again after each reset of
// g_dbg. Radius scales of 1 keep the published wheel radius equal to the tyre radius.
void stance() {
    g_dbg.wheel_stance.front_axle_x = 1.3f;
    g_dbg.wheel_stance.rear_axle_x = -1.3f;
    g_dbg.wheel_stance.front_track = 1.6f;
    g_dbg.wheel_stance.rear_track = 1.6f;
    g_dbg.wheel_stance.hub_height = 0.35f;
    for (int i = 0; i < 4; i++) g_dbg.wheel_stance.radius_scale[i] = g_dbg.wheel_stance.width_scale[i] = 1.0f;
}

float close_to(const float* v, float x, float y, float z) {
    // Compares three components with a tolerance of 1e-4, wide enough for rounding and narrow
    // enough to keep the material colours in role_of apart.
    return std::fabs(v[0] - x) < 1e-4f && std::fabs(v[1] - y) < 1e-4f && std::fabs(v[2] - z) < 1e-4f;
}

// The name of what a recorded draw drew, from its pipeline's description
// (pipelines of equal descriptions share one id) and its block.
std::string role_of(const Town& t, uint32_t i) {
    // The checks run from the most specific to the most general and their order matters, since
    // later ones assume what earlier ones have ruled out. It also reads the current g_dbg and the
    // actors' positions, so a log must be named before either is changed.
    const rhi_record_draw* d = rhi_record_draw_at(i);
    const char* label = rhi_record_shader_label(d->shader);
    // Must come before the parameters are read: debug draws carry a WorldDebugParams block, and
    // reading it as KZ9Params would give meaningless fields.
    if (d->shader == t.batches.debug_shader) return "debugview";
    // The remaining draws with another shader than the scene program are told apart by the
    // shader's label alone. The label may be null, so it is tested before strcmp.
    if (d->shader != t.ds.program.shader) return label && strcmp(label, "kz9") == 0 ? "env" : "hshadow";
    const KZ9Params& p = *(const KZ9Params*)rhi_record_draw_params(i, 0);
    const rhi_pipeline_desc* pd = rhi_record_pipeline(d->pipeline);
    if (!pd) return "?";
    int additive = pd->blend && pd->dst_color == RHI_BLEND_ONE;
    // The vertex stride separates world batches from car and effect meshes. The same fields mean
    // different things on the two sides: uVista is 1 for a backdrop here and 2 for a tyre mark
    // further down.
    if (pd->stride[0] == WORLD_VERTEX_BYTES) {
        if (p.uVista == 1.0f) return "vista";
        // Sky draws are emissive and free of fog. Blending tells the cap, which lies over the
        // dome, from the dome itself.
        if (p.uEmissiveTex == 1.0f && p.uFogDensity == 0.0f) return pd->blend ? "skycap" : "sky";
        // An equal depth test can only hit surfaces already in the depth buffer, which marks the
        // reflection pass that draws the road a second time. It is checked before the blend rules
        // because those would otherwise claim the draw.
        if (pd->depth_compare == RHI_COMPARE_EQUAL) return "reflect";
        // Additive draws use black fog, so distance fades them to nothing and does not add the fog
        // colour to the picture.
        if (additive && p.uFogColor[0] == 0.0f && p.uFogColor[2] == 0.0f) return "glow";
        if (p.uUnlit == 1.0f && close_to(p.uColor, 1.0f, 0.15f, 0.85f)) return "highlight";
        if (p.uTextureAlpha == 1.0f) return additive ? "add" : "blend";
        return "world";
    }
    // Twelve bytes are three floats: a stream of positions only, as the shadow volumes or
    // silhouettes need no other attribute.
    if (pd->stride[0] == 12) return "shadow";
    if (pd->stride[0] == RAIN_VERTEX_BYTES) return "rain";
    if (!pd->depth_test) return "vignette";
    if (p.uVista == 2.0f) return "mark";
    if (additive) {
        if (close_to(p.uColor, 1.0f, 0.1f, 0.03f)) return "barrier";
        if (p.uEmissiveTex == 1.0f) return "district";
        // The neon colour comes from the debug state, so it is compared with the current setting
        // and not with a constant. Whatever additive draw is left after this is a lamp flare.
        if (close_to(p.uColor, g_dbg.neon_colour[0], g_dbg.neon_colour[1], g_dbg.neon_colour[2])) return "neon";
        return "flare";
    }
    if (pd->blend) {
        if (close_to(p.uColor, 0, 0, 0) && p.uAlpha == 0.5f) return "blob";
        if (close_to(p.uColor, 0.04f, 0.04f, 0.05f)) return "streak";
        if (close_to(p.uColor, 0.78f, 0.78f, 0.8f)) return "smoke";
        if (close_to(p.uColor, 0.02f, 0.024f, 0.032f)) return "glass";
        if (close_to(p.uColor, 0.3f, 0.32f, 0.34f)) return "lens";
    }
    // A body part sits at its car's origin, a wheel or hub beside it.
    const float* at = p.uModel + 12;
    if (std::fabs(at[0]) < 0.01f && std::fabs(at[1]) < 0.01f) return "part";
    for (const draw_actor& a : t.actors)
        if (std::fabs(at[0] - a.pos[0]) < 0.01f && std::fabs(at[1] - a.pos[1]) < 0.01f) return "ai-part";
    return std::fabs(at[0]) < 3.0f && std::fabs(at[1]) < 3.0f ? "wheel" : "ai-wheel";
}

// Runs of equal names as "name*count", in order.
std::string frame_roles(Town& t, const draw_frame_input& in, draw_stats* stats = nullptr) {
    // Callers that do not need the statistics share this one object. It is cleared before the
    // frame, like one passed in, so no counts carry over.
    static draw_stats local;
    draw_stats* st = stats ? stats : &local;
    draw_stats_clear(st);
    // The log is cleared here and not afterwards, so it still holds this frame when the function
    // returns; draws_of and the checks in the tests read it from there.
    rhi_record_clear_log();
    EXPECT_EQ(draw_frame(&t.ds, &in, st), 1);
    std::string out, last;
    int run = 0;
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
        std::string r = role_of(t, i);
        // Setting DRAW_DEBUG in the environment lists each draw with its name and model position,
        // which helps to find the one behind a changed line.
        if (getenv("DRAW_DEBUG")) {
            const KZ9Params& p = *(const KZ9Params*)rhi_record_draw_params(i, 0);
            printf("  %3u %-10s model at (%.2f %.2f %.2f)\n", i, r.c_str(), p.uModel[12], p.uModel[13], p.uModel[14]);
        }
        // Draws named sky, world, world become "sky*1 world*2". No name is empty, so the first
        // draw always opens a run, and the test of run keeps that first change from writing an
        // empty entry. The last run is written after the loop.
        if (r == last) {
            run++;
            continue;
        }
        if (run) out += last + "*" + std::to_string(run) + " ";
        last = r;
        run = 1;
    }
    if (run) out += last + "*" + std::to_string(run);
    return out;
}

struct DrawFrame : ::testing::Test {
    void SetUp() override {
        // The debug state is global and outlives a test, so each test starts from the defaults and
        // the stance is filled in afterwards.
        g_dbg = dbg_state{};
        stance();
    }
};

TEST_F(DrawFrame, PassOrderAndDrawCountsPerOptionSet) {
    Town t;
    // Each row differs from the default by a few options, so the text that changes in its line
    // shows what the options control. For example, switching the world cull off raises world*2 to
    // world*4, since batches outside the view are then drawn too, and the full tier adds one
    // vista.
    struct row {
        const char* what;
        int tier;
        void (*options)(draw_frame_input*);
        const char* roles;
    } rows[] = {
        {"default", 1, [](draw_frame_input*) {}, 
         "env*5 hshadow*3 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"baseline", 0, [](draw_frame_input*) {}, 
         "env*5 hshadow*3 sky*1 skycap*1 world*1 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"full", 2, [](draw_frame_input*) {}, 
         "env*5 hshadow*3 sky*1 skycap*1 vista*1 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"world cull off", 1, [](draw_frame_input* in) { in->world_cull = 0; }, 
         "env*5 hshadow*3 sky*1 skycap*1 world*4 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"rain", 1, [](draw_frame_input*) { g_dbg.rain_intensity = 1.0f; }, 
         "env*5 hshadow*3 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1 rain*1"},
        {"road reflections", 1,
         [](draw_frame_input*) {
             // Reflections also get a wet road here. The row gains one reflect at the end of the
             // frame: only the road is drawn again.
             g_dbg.road_reflections = 1;
             g_dbg.road_wetness = 0.6f;
         },
         
         "env*5 hshadow*3 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1 reflect*1"},
        {"daylight", 1, [](draw_frame_input* in) {
             // Day removes the three district lights and the flares of the AI car, whose lamps do
             // not depend on the player's switch. The player's headlights are turned off
             // separately, which removes the headlight shadows and the other pair of flares.
             g_dbg.night_mode = 0;
             in->player.headlights = 0;
         }, 
         "env*5 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 wheel*4 vignette*8 smoke*2 glow*1"},
        {"vehicle low", 1, [](draw_frame_input*) { g_dbg.vehicle_detail = 0; }, 
         "hshadow*3 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 blob*2 mark*1 streak*1 part*4 wheel*2 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"vehicle high, neon", 1,
         [](draw_frame_input*) {
             // High detail keeps the draws of the default and the neon adds one. The low row above
             // differs more: the environment draws are gone and two blobs replace the ten car
             // shadow draws.
             g_dbg.vehicle_detail = 2;
             g_dbg.neon_on = 1;
         },
         
         "env*5 hshadow*3 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 neon*1 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"static opaque", 1, [](draw_frame_input* in) { in->static_pass = DRAW_PASS_OPAQUE; }, 
         "env*5 hshadow*3 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2"},
        {"static glow", 1, [](draw_frame_input* in) { in->static_pass = DRAW_PASS_GLOW; }, 
         "env*5 hshadow*3 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"static sky", 1, [](draw_frame_input* in) { in->static_pass = DRAW_PASS_SKY; }, 
         "env*5 hshadow*3 sky*1 skycap*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2"},
        {"opaque batch 1", 1,
         [](draw_frame_input* in) {
             // Static passes restrict the world's own drawing only; cars, barriers, marks and
             // smoke remain in each of these rows. With the range set as well, the blended and
             // additive batches also drop out and a single world draw is left.
             in->static_pass = DRAW_PASS_OPAQUE;
             in->pass_first = in->pass_last = 1;
         },
         
         "env*5 hshadow*3 world*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2"},
        {"no track", 1, [](draw_frame_input*) { g_dbg.show_track = 0; }, 
         "hshadow*3 sky*1 skycap*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2"},
        // The debug view draws every world batch in place of the world,
        // translucent, environment, reflection and rain passes.
        {"render mode wireframe", 1, [](draw_frame_input* in) { in->debug_view = 3; }, "hshadow*3 sky*1 skycap*1 debugview*10 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"render mode prelight, rain, reflections", 1,
         [](draw_frame_input* in) {
             // Rain and reflections are switched on to show that the debug view suppresses them:
             // the line equals that of the wireframe row.
             in->debug_view = 1;
             g_dbg.rain_intensity = 1.0f;
             g_dbg.road_reflections = 1;
             g_dbg.road_wetness = 0.6f;
         },
         "hshadow*3 sky*1 skycap*1 debugview*10 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2 district*3 glow*1"},
        {"render mode normals, no track", 1,
         [](draw_frame_input* in) {
             // Hiding the track takes precedence over the debug view, so no debug batch is drawn
             // either.
             in->debug_view = 2;
             g_dbg.show_track = 0;
         },
         "hshadow*3 sky*1 skycap*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 flare*2 wheel*4 flare*2 vignette*8 smoke*2"},
        {"beam off, no nitrous", 1,
         [](draw_frame_input* in) {
             // At night with the beam off, the headlight shadows and the player's two flares go,
             // but the AI car keeps its own pair. Without nitrous the eight vignette draws go as
             // well.
             in->player.headlights = 0;
             in->player.nitrous = 0;
             in->player.nitrous_level = 0;
         },
         
         "env*5 sky*1 skycap*1 world*2 blend*3 add*1 barrier*7 mark*1 streak*1 shadow*5 part*4 wheel*2 shadow*5 ai-part*4 ai-wheel*6 glass*1 lens*1 glass*1 lens*1 wheel*4 flare*2 smoke*2 district*3 glow*1"},
    };
    for (const row& r : rows) {
        // The order is fixed: the defaults and the stance first, then the batches for the tier,
        // then a fresh drawing state so that the environment cube does not depend on earlier rows.
        // The options run last because they change both g_dbg and the finished input.
        g_dbg = dbg_state{};
        stance();
        t.bring_up(r.tier);
        t.restart();
        draw_frame_input in = t.input(r.tier);
        r.options(&in);
        EXPECT_EQ(frame_roles(t, in), r.roles) << r.what;
        // Every draw of the frame is counted once, but for the sky in the
        // environment cube, which the cube's own count leaves out.
        int32_t cube_sky = 0;
        for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
            const rhi_record_draw* d = rhi_record_draw_at(i);
            // A non-zero colour target means the draw went into a texture and not to the screen.
            // Together with the dome's or the cap's texture this picks out the sky inside the
            // cube.
            cube_sky += d->target_color != 0 && (d->textures[0] == t.tex[6] || d->textures[0] == t.tex[7]);
        }
        EXPECT_EQ(g_dbg.draw_calls, (int32_t)rhi_record_draw_count() - cube_sky) << r.what;
    }
}


// The draws of one role in a frame, with the block each saw.
std::vector<const KZ9Params*> draws_of(const Town& t, const char* role) {
    // Keeps the order of the log, so index 0 is the first draw of that role. The log is that of
    // the latest frame, and the names depend on g_dbg, so call this before changing options or
    // drawing again.
    std::vector<const KZ9Params*> out;
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++)
        if (role_of(t, i) == role) out.push_back((const KZ9Params*)rhi_record_draw_params(i, 0));
    return out;
}

TEST_F(DrawFrame, SkyVistaAndWorldBatchesSeeTheirFields) {
    Town t;
    t.bring_up(2);
    EXPECT_NE(t.bring_up_lines.find("sky: 2 batch(es), neon/glow: 1 batch(es)\n"), std::string::npos);
    // Two boxes of 12 triangles make 24. The far plane fits 2.5 times the largest coordinate of
    // the backdrops: 2.5 * 3005 = 7512.5, printed as 7512.
    EXPECT_NE(t.bring_up_lines.find("vista batched: 2 meshes (24 tris, 0 textured) -> 2 batches, far plane 7512 m\n"),
              std::string::npos)
        << t.bring_up_lines;
    EXPECT_NE(t.bring_up_lines.find("world batched: 13 meshes -> "), std::string::npos) << t.bring_up_lines;
    g_dbg.road_wetness = 0.4f;
    draw_frame_input in = t.input(2);
    static draw_stats st;
    frame_roles(t, in, &st);
    // Rebuilt with GLM from the camera that input() sets, so the frame's matrices are compared
    // with an independent calculation. The passes differ in the far plane alone: 30000 m for the
    // sky, the vista's own, and the fog's for the world.
    glm::mat4 view = glm::lookAt(glm::vec3(15, 0, 3), glm::vec3(0, 0, 1), glm::vec3(0, 0, 1));
    float aspect = (float)RHI_TEST_W / (float)RHI_TEST_H;
    // The tolerance grows with the size of the element, since a far plane of 30000 m and one of
    // 1119 m give elements of very different rounding error.
    auto near_mat = [](const glm::mat4& a, const float* b) {
        for (int e = 0; e < 16; e++)
            if (std::fabs(glm::value_ptr(a)[e] - b[e]) > 1e-3f * (1.0f + std::fabs(b[e]))) return false;
        return true;
    };
    // The sky: far plane 30000 m, no fog, emissive texture.
    auto sky = draws_of(t, "sky");
    ASSERT_EQ(sky.size(), 1u);
    EXPECT_TRUE(near_mat(glm::perspective(0.9f, aspect, 0.1f, 30000.0f) * view, sky[0]->uMVP));
    EXPECT_EQ(sky[0]->uUseTex, 1.0f);
    // The vista: its own far plane, fog from it, vertex colours on.
    auto vista = draws_of(t, "vista");
    ASSERT_EQ(vista.size(), 1u);
    // The backdrop is far beyond the reach of the world's fog, so its density is derived from its
    // own far plane: 1.0246083 / 7512.5 is about 0.000136, against 0.0023 for the world.
    EXPECT_NEAR(vista[0]->uFogDensity, 1.0246083f / t.batches.vista_far, 1e-9f);
    EXPECT_TRUE(near_mat(glm::perspective(0.9f, aspect, 0.1f, t.batches.vista_far) * view, vista[0]->uMVP));
    EXPECT_EQ(vista[0]->uVColor, 1.0f);
    EXPECT_EQ(st.vista_batches_drawn, 1);
    EXPECT_EQ(st.vista_skipped_batches, 1);
    EXPECT_NEAR(st.vista_nearest_rejected, 75.0f, 0.01f);  // NEAR_HILL's face at x = -60 from x = 15
    EXPECT_NEAR(st.vista_nearest_drawn, 3015.0f, 0.01f);
    // The world pass: the road wet, the cut-out house tested, fog restored.
    auto world = draws_of(t, "world");
    ASSERT_EQ(world.size(), 2u);
    for (const KZ9Params* p : world) {
        EXPECT_EQ(p->uFogDensity, g_dbg.fog_density);
        EXPECT_TRUE(near_mat(glm::perspective(0.9f, aspect, 0.1f, draw_far_distance(0.0023f, 2000)) * view, p->uMVP));
        EXPECT_EQ(p->uVColor, g_dbg.vertex_colour_weight);
    }
    int wet = 0;
    for (const KZ9Params* p : world) wet += p->uWetness == 0.4f;
    EXPECT_EQ(wet, 1);  // the road only
    EXPECT_NEAR(st.far_distance, 1119.634f, 0.01f);
    EXPECT_NEAR(st.cutoff, 933.029f, 0.01f);
    EXPECT_EQ(st.map_rejected_batches, 1);  // FAR_AWAY beyond the cutoff
    // Deferred: blended batches far first, equal distances by index, then the additive one.
    auto blend = draws_of(t, "blend");
    ASSERT_EQ(blend.size(), 3u);
    for (const KZ9Params* p : blend) EXPECT_EQ(p->uTextureAlpha, 1.0f);
    // Two world draws, three blended and one additive. The indices 2 to 5 used below rest on this
    // layout, hence the ASSERT: with fewer entries they would read the wrong batches.
    ASSERT_EQ(st.drawn_count, 6);
    const world_batch* b = t.batches.world;
    // Squared distance from the eye to the centre of the batch's box, the measure by which the
    // blended batches are compared here.
    auto d2 = [&](int32_t k) {
        const world_batch& w = b[st.drawn[k]];
        float s = 0;
        for (int a = 0; a < 3; a++) {
            float c = 0.5f * (w.bounds_min[a] + w.bounds_max[a]) - in.camera.eye[a];
            s += c * c;
        }
        return s;
    };
    // Blended surfaces have to go from far to near to mix correctly: 1940 for GLASS_FAR against
    // 296 for the pair. The tie is settled by batch index so that the order does not flicker
    // between frames.
    EXPECT_GT(d2(2), d2(3));  // GLASS_FAR first
    EXPECT_FLOAT_EQ(d2(3), d2(4));
    EXPECT_LT(st.drawn[3], st.drawn[4]);
    EXPECT_EQ(b[st.drawn[5]].draw_class, KZ_DRAW_ADD);
    // The block is left as the frame found it between passes.
    EXPECT_EQ(t.ds.program.params->uTextureAlpha, 0.0f);
    EXPECT_EQ(t.ds.program.params->uVista, 0.0f);
}

TEST_F(DrawFrame, CarMaterialsFollowTheRules) {
    Town t;
    t.bring_up(1);
    // Not 1 on purpose: a material that takes the lamp intensity can be told from one that ignores
    // it, as the AI car's emitter does below.
    g_dbg.lamp_intensity = 0.9f;
    draw_frame_input in = t.input(1);
    frame_roles(t, in);
    auto parts = draws_of(t, "part");
    ASSERT_EQ(parts.size(), 4u);  // body, headlamp, tail lens, trim; glass, lens and wheel elsewhere
    // Body: the car's paint, its texture bound, medium quality highlights.
    EXPECT_TRUE(close_to(parts[0]->uColor, 0.7f, 0, 0));
    EXPECT_EQ(parts[0]->uUseTex, 1.0f);
    EXPECT_FLOAT_EQ(parts[0]->uSpec, 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(parts[0]->uGloss, 20.0f);
    EXPECT_FLOAT_EQ(parts[0]->uClearcoat, 0.7f);
    EXPECT_FLOAT_EQ(parts[0]->uEnv, 0.85f);
    // Headlamp: an emitter at low beam, 0.78 of the lamp intensity.
    float g = 0.9f * 0.78f;
    EXPECT_TRUE(close_to(parts[1]->uColor, 0.1f, 0.098f, 0.09f));
    EXPECT_TRUE(close_to(parts[1]->uEmissive, g, 0.94f * g, 0.82f * g));
    // Tail lens: the renderer's lamp, lit at night and bright with nitrous.
    EXPECT_TRUE(close_to(parts[2]->uEmissive, 1.0f, 0.16f, 0.1f));
    // Dark trim on MISC.
    EXPECT_TRUE(close_to(parts[3]->uColor, 0.03f, 0.032f, 0.035f));
    EXPECT_FLOAT_EQ(parts[3]->uSpec, 0.06f);
    EXPECT_FLOAT_EQ(parts[3]->uGloss, 12.0f);
    EXPECT_FLOAT_EQ(parts[3]->uEnv, 0.04f);
    EXPECT_EQ(parts[3]->uClearcoat, 0.0f);
    // The AI car: its own paint, one gloss for every part, the emitter at full gain.
    auto ai = draws_of(t, "ai-part");
    ASSERT_EQ(ai.size(), 4u);
    EXPECT_TRUE(close_to(ai[0]->uColor, 0.2f, 0.3f, 0.8f));
    EXPECT_FLOAT_EQ(ai[1]->uGloss, 20.0f);
    EXPECT_TRUE(close_to(ai[1]->uEmissive, 1.0f, 0.94f, 0.82f));
    EXPECT_FLOAT_EQ(ai[1]->uEnv, 0.55f);
    // Glass and lens, then the flares facing the camera.
    auto glass = draws_of(t, "glass");
    auto lens = draws_of(t, "lens");
    // Glass and lens alternate car by car, so each list has one entry for the player and one for
    // the visible AI car.
    ASSERT_EQ(glass.size(), 2u);
    ASSERT_EQ(lens.size(), 2u);
    EXPECT_FLOAT_EQ(glass[1]->uAlpha, 0.46f);
    EXPECT_FLOAT_EQ(glass[1]->uSpec, 0.85f);
    EXPECT_FLOAT_EQ(lens[1]->uAlpha, g_dbg.lens_opacity);
    EXPECT_EQ(glass[1]->uFresnel, 1.0f);
    auto flares = draws_of(t, "flare");
    ASSERT_EQ(flares.size(), 4u);  // the player's two headlamps, then the AI car's
    // The player's car faces the camera along its axis: |cos| = 1 for a lamp
    // 0.6 m off the axis seen from 13 m: cos = 13 / hypot(13, 0.6).
    float c = 13.0f / std::hypot(13.0f, 0.6f);
    EXPECT_NEAR(flares[0]->uAlpha, 0.55f * c * c, 1e-4f);
    // The flare's tint times the lamp intensity 0.9 times 0.72 for the player's low beam, so red
    // is 0.583. The AI car's flare has the plain tint, as its lamps run at full gain.
    EXPECT_TRUE(close_to(flares[0]->uColor, 0.9f * 0.9f * 0.72f, 0.82f * 0.9f * 0.72f, 0.55f * 0.9f * 0.72f));
    EXPECT_TRUE(close_to(flares[2]->uColor, 0.9f, 0.82f, 0.55f));
    // Published wheel values: at rest, the scale 1, the tyre radius.
    EXPECT_FLOAT_EQ(g_dbg.wheel_radius, 0.35f);
    EXPECT_EQ(g_dbg.wheel_rpm, 0.0f);
    // After the cars the block is reset.
    const KZ9Params* end = t.ds.program.params;
    // A value left behind here would tint whatever is drawn after the cars, because later passes
    // share the same block.
    EXPECT_EQ(end->uRimTint, 0.0f);
    EXPECT_EQ(end->uPaintLights, 0.0f);
    EXPECT_TRUE(close_to(end->uEmissive, 0, 0, 0));
}

TEST_F(DrawFrame, EffectsSeeTheirFields) {
    Town t;
    t.bring_up(1);
    g_dbg.rain_intensity = 0.8f;
    draw_frame_input in = t.input(1);
    frame_roles(t, in);
    auto streaks = draws_of(t, "streak");
    ASSERT_EQ(streaks.size(), 1u);
    EXPECT_FLOAT_EQ(streaks[0]->uAlpha, 0.4f * 0.8f);
    auto smoke = draws_of(t, "smoke");
    ASSERT_EQ(smoke.size(), 2u);
    // Smoke fades with the square of the puff's second field: 0.9 gives 0.81 * 0.22 = 0.178 and
    // 0.5 gives 0.055. The draws keep the order of the array.
    EXPECT_FLOAT_EQ(smoke[0]->uAlpha, 0.9f * 0.9f * 0.22f);
    EXPECT_FLOAT_EQ(smoke[1]->uAlpha, 0.5f * 0.5f * 0.22f);
    auto vignette = draws_of(t, "vignette");
    ASSERT_EQ(vignette.size(), 8u);
    // Four corners with two layers each. The outer layer covers 0.28 of the clip space units and
    // the inner 0.46, placed at -1 or at 1 - w so that the quad ends exactly at the screen edge,
    // for example from 0.72 to 1. The last factor 0.5 is the nitrous level.
    for (int k = 0; k < 8; k++) {
        int layer = k & 1, corner = k / 2;
        float w = 0.28f + 0.18f * layer;
        EXPECT_FLOAT_EQ(vignette[k]->uAlpha, (0.055f - 0.018f * layer) * 0.5f) << k;
        EXPECT_FLOAT_EQ(vignette[k]->uMVP[0], w);
        EXPECT_FLOAT_EQ(vignette[k]->uMVP[12], corner & 1 ? 1.0f - w : -1.0f) << k;
        EXPECT_FLOAT_EQ(vignette[k]->uMVP[13], corner & 2 ? 1.0f - w : -1.0f) << k;
    }
    // The lens eased for 0.1 s toward open sky (nothing above the camera).
    EXPECT_NEAR(t.ds.rain_lens, 1.0f - std::exp(-0.3f), 1e-5f);
    EXPECT_EQ(t.ds.rain_exposed, 1);
    auto barrier = draws_of(t, "barrier");
    ASSERT_EQ(barrier.size(), 7u);  // only the barrier within 180 m of the car
    for (const KZ9Params* p : barrier) EXPECT_FLOAT_EQ(p->uAlpha, 0.78f);
    auto mark = draws_of(t, "mark");
    ASSERT_EQ(mark.size(), 1u);
    const rhi_record_draw* d = nullptr;
    // The draw record itself is needed here for the index count and the texture, which the
    // parameter block does not hold. Six indices make one quad, so the count must be a multiple of
    // six.
    for (uint32_t i = 0; i < rhi_record_draw_count(); i++)
        if (role_of(t, i) == "mark") d = rhi_record_draw_at(i);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->count, 0u);  // quads of the strip
    EXPECT_EQ(d->count % 6, 0u);
    EXPECT_EQ(d->textures[0], t.tex[9]);
}

// Each render mode draws every world batch once through the debug shader,
// in mode - 1 and with the frame's view-projection.
TEST_F(DrawFrame, DebugViewDrawsEveryWorldBatchInItsMode) {
    Town t;
    t.bring_up(1);
    // The shader files named in bring_up do not exist, so a valid shader here shows that the
    // built-in texts were used.
    ASSERT_NE(t.batches.debug_shader, 0u);
    ASSERT_EQ(t.batches.debug_count, t.batches.world_count);
    for (int mode = 1; mode <= 3; mode++) {
        // Each mode starts from a fresh state, so nothing cached by the mode before can influence
        // the next.
        t.restart();
        draw_frame_input in = t.input(1);
        in.debug_view = mode;
        frame_roles(t, in);
        int32_t seen = 0;
        for (uint32_t i = 0; i < rhi_record_draw_count(); i++) {
            if (role_of(t, i) != "debugview") continue;
            const WorldDebugParams& p = *(const WorldDebugParams*)rhi_record_draw_params(i, 0);
            EXPECT_EQ(p.u_DebugMode, mode - 1);
            EXPECT_EQ(memcmp(p.u_MVP, t.ds.view_projection, sizeof p.u_MVP), 0);
            // The debug draws follow the order of the world batches without culling: even the
            // batches beyond the cutoff and behind the camera appear, so the count of draws
            // matches the batch count.
            EXPECT_EQ(rhi_record_draw_at(i)->index_buffer, t.batches.world[seen].index_buffer) << seen;
            seen++;
        }
        EXPECT_EQ(seen, t.batches.world_count) << mode;
    }
}

TEST_F(DrawFrame, AiCarsOutOfViewAreNeitherDrawnNorCounted) {
    Town t;
    t.bring_up(1);
    draw_frame_input in = t.input(1);
    frame_roles(t, in);
    // The frame writes the visible flag back into the caller's actors, which is why the town's own
    // array can be read after it.
    EXPECT_EQ(t.actors[0].visible, 1);
    EXPECT_EQ(t.actors[1].visible, 0);
    EXPECT_EQ(g_dbg.traffic_on_screen, 1);
    size_t parts = draws_of(t, "ai-part").size();
    // With this option the frustum no longer decides, so the car behind the camera is drawn and
    // counted and the AI parts double.
    g_dbg.show_offscreen_traffic = 1;
    frame_roles(t, in);
    EXPECT_EQ(t.actors[1].visible, 1);
    EXPECT_EQ(g_dbg.traffic_on_screen, 2);
    EXPECT_EQ(draws_of(t, "ai-part").size(), 2 * parts);
    t.actors[1].present = 0;  // an absent actor is flagged but neither drawn nor counted
    frame_roles(t, in);
    EXPECT_EQ(g_dbg.traffic_on_screen, 1);
    EXPECT_EQ(draws_of(t, "ai-part").size(), parts);
    t.actors[1].present = 1;
}

// The glass parts of a car are found once: a car reloaded into the same
// scene (new GPU meshes) has its new glass drawn.
TEST_F(DrawFrame, GlassFollowsACarReloadedInPlace) {
    Town t;
    t.bring_up(1);
    draw_frame_input in = t.input(1);
    frame_roles(t, in);
    size_t glass = draws_of(t, "glass").size();
    ASSERT_GT(glass, 0u);
    // The same frame again must give the same number, so whatever was remembered from the first
    // one still yields the full set of panes.
    frame_roles(t, in);
    EXPECT_EQ(draws_of(t, "glass").size(), glass);
    // The old GPU meshes are released while the part count still matches them, and only then is
    // the scene changed and uploaded again. The scene's address and its count stay the same, so a
    // list remembered by those alone would miss the new pane; only the GPU pointer differs.
    free_scene_gpu(t.car_gpu, t.car_scene.sc.count);
    t.car_scene.sc.items[5].category = CAR_GLASS;  // the trim becomes a second pane
    t.car_gpu = upload_scene(&t.car_scene.sc);
    t.car.gpu = t.car_gpu;
    frame_roles(t, in);
    // Both the player and the visible AI car use this model, so two panes per car make four draws
    // instead of two.
    EXPECT_EQ(draws_of(t, "glass").size(), 2 * glass);
}

TEST_F(DrawFrame, ChaseCameraRisesOverNearbyCars) {
    Town t;
    t.bring_up(1);
    draw_frame_input in = t.input(1);
    in.camera.game = 1;
    in.camera.chase = 1;
    in.camera.fov = 10000;
    // The eye is put inside the AI car's sphere, 1 m beside its centre line and 1 m above the
    // ground, so the camera has to move.
    memcpy(in.camera.eye, t.actors[0].pos, sizeof in.camera.eye);
    in.camera.eye[0] += 1.0f;
    in.camera.eye[2] = 1.0f;
    frame_roles(t, in);
    float c[3];
    float r = car_view_sphere(&t.car.box, t.actors[0].pos, 0.0f, c);
    float dx = t.ds.eye[0] - c[0], dy = t.ds.eye[1] - c[1];
    // The camera rises straight up to a sphere 0.1 m larger than the car's, with the 1 m view
    // margin removed: radius 2.459, 1 m off centre, so sqrt(6.044 - 1) = 2.246 above the centre at
    // 0.75, about 2.996 m.
    EXPECT_NEAR(t.ds.eye[2], c[2] + std::sqrt((r - 1.0f + 0.1f) * (r - 1.0f + 0.1f) - dx * dx - dy * dy), 1e-3f);
    in.camera.pose_override = 1;  // a capture pose keeps its eye
    frame_roles(t, in);
    EXPECT_EQ(t.ds.eye[2], 1.0f);
}

TEST_F(DrawFrame, VistaEnvironmentSwitches) {
    Town t;
    t.bring_up(2);
    setenv("TARVEX_VISTA_LIST", "", 1);
    // Set to 0 and still active, as the two vista draws below show: it is the presence of the
    // variable that counts, not its value.
    setenv("TARVEX_VISTA_NOCLIP", "0", 1);
    draw_frame_input in = t.input(2);
    testing::internal::CaptureStdout();
    frame_roles(t, in);
    std::string out = testing::internal::GetCapturedStdout();
    // Environment variables belong to the whole process, so they are removed before anything is
    // checked; a failed expectation cannot leave them set.
    unsetenv("TARVEX_VISTA_LIST");
    unsetenv("TARVEX_VISTA_NOCLIP");
    EXPECT_EQ(draws_of(t, "vista").size(), 2u);  // the rejected hill drawn anyway
    EXPECT_NE(out.find("VDRAW HILLS                        tris    12  nearest   3015.0 m  top z     80.0 (camera z 3.0)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("VDRAW NEAR_HILL"), std::string::npos) << out;
    // Read once: unsetting them later changes nothing for this run.
    testing::internal::CaptureStdout();
    frame_roles(t, in);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("VDRAW"), std::string::npos);
}

TEST_F(DrawFrame, FailedPropUpdateIsToldOnceAndRetried) {
    Town t;
    t.bring_up(1);
    world_batch* w = &t.batches.world[0];
    w->props = (world_batch_prop*)calloc(1, sizeof(world_batch_prop));
    // The town has 13 meshes, so this index makes the update fail each time it is tried.
    w->props[0].mesh = 9999;  // outside the scene
    w->prop_count = 1;
    draw_frame_input in = t.input(1);
    in.world.city = 1;
    std::string err = rhi_capture_stderr([&] {
        frame_roles(t, in);
        frame_roles(t, in);
    });
    // Two frames ran, and the comparison covers all of the captured text, so a second message
    // would fail the test.
    EXPECT_EQ(err, "prop rendering: pending panel update failed; will retry\n");
}

TEST_F(DrawFrame, WithoutSceneProgramTheFrameIsTheClearedFrame) {
    // Everything is zero: there is no program, and the batches and the player's car are null
    // pointers. The frame must return before it uses them, but after it has taken the target's
    // size, and still report success.
    draw_state ds{};
    draw_frame_input in{};
    static draw_stats st;
    draw_stats_clear(&st);
    rhi_record_clear_log();
    EXPECT_EQ(draw_frame(&ds, &in, &st), 1);
    EXPECT_EQ(rhi_record_draw_count(), 0u);
    EXPECT_EQ(ds.frame_width, RHI_TEST_W);
    EXPECT_EQ(ds.frame_height, RHI_TEST_H);
}

TEST(SceneBatches, BringUpLinesAndAudit) {
    world* w = new world{};
    fx_mesh_grid(&w->neighborhood.scene, 0, 0, 10, 2, 0, 0.1f, MESH_ROAD, SCEN_NONE, "ROAD");
    // The box's centre is at (31, 1) and the road ends at x = 10, which gives the 21.0 m to the
    // nearest road in the repaired-mesh line further down.
    scene_mesh* r = fx_mesh_box(&w->neighborhood.scene, 30, 0, 0, 32, 2, 2, "KERB_STONE", SCEN_PROP);
    r->repaired = 1;
    w->neighborhood.mesh_bounds = world_mesh_bounds_build(&w->neighborhood.scene);
    fx_mesh_box(&w->neighborhood.vista, 2000, -3000, 0, 2010, -2990, 50, "HILL", SCEN_NONE);
    batches_inputs in = {};
    // Textures and draw classes stay null; bring-up has to work without them.
    in.w = w;
    in.tier = 1;
    scene_batches b{};
    testing::internal::CaptureStdout();
    // The result -1 tells the caller to go on. A batch audit ends the run instead, and its result,
    // 0 below, is the exit status.
    EXPECT_EQ(batches_bring_up(&b, &in), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "sky: 0 batch(es) (no SKYDOME mesh found in this region set), neon/glow: 0 batch(es)\n"
              "world batched: 2 meshes -> 2 batches\n");
    // Without vistas the far plane falls back to 2000 m, the same distance the rules use for a
    // view without fog.
    EXPECT_EQ(b.vista_far, 2000.0f);  // no vistas without the full tier
    EXPECT_EQ(b.vista_count, 0);
    EXPECT_NE(b.quad.vertex_buffer, 0u);
    batches_release(&b);

    in.tier = 2;
    in.mark_repaired = 1;
    // There are only two batches, 0 and 1, so this index takes the error path. The audit still
    // ends the run with 0.
    in.batch_audit = "#7";
    testing::internal::CaptureStdout();
    std::string err = rhi_capture_stderr([&] { EXPECT_EQ(batches_bring_up(&b, &in), 0); });
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "sky: 0 batch(es) (no SKYDOME mesh found in this region set), neon/glow: 0 batch(es)\n"
              "vista: EXPERIMENTAL tier requested (--tier full); known opaque-sheet artifacts remain\n"
              "vista batched: 1 meshes (12 tris, 0 textured) -> 1 batches, far plane 7500 m\n"
              "mark-repaired: 1 repaired meshes -> 1 batches\n"
              "REPAIRMESH KERB_STONE                     xy(31.0 1.0) tris 12  nearest road 21.0 m\n"
              "world batched: 2 meshes -> 2 batches\n");
    EXPECT_EQ(err, "batch audit: #7 out of range (0..1)\n");
    // 2.5 times the largest coordinate of the hill, 3000.
    EXPECT_EQ(b.vista_far, 7500.0f);
    EXPECT_EQ(b.vista_mesh[0], 0);
    EXPECT_EQ(b.repaired_count, 1);
    EXPECT_EQ(b.quad.vertex_buffer, 0u);  // the audit run ends before the quad
    batches_release(&b);

    // A vista whose box reaches infinity leaves the far plane finite, in the
    // legacy bring-up as in a generation taken over.
    scene_mesh* far = fx_mesh_box(&w->neighborhood.vista, 0, 0, 0, 10, 10, 10, "SKYWARD", SCEN_NONE);
    // One infinite coordinate would make the far plane infinite and spoil the projection of each
    // backdrop. The batch is still built, so the count is 2, but the far plane remains the 7500 m
    // of the finite hill.
    far->vertices[0] = INFINITY;
    in.batch_audit = nullptr;
    in.mark_repaired = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(batches_bring_up(&b, &in), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.vista_count, 2);
    EXPECT_EQ(b.vista_far, 7500.0f);
    resident_resources g = {};
    // The generation only borrows the batches of b, and taken then refers to them as well. Only b
    // is released at the end; releasing taken too would free the same batches twice.
    g.vista_batches = b.vista;
    g.vista_batch_count = b.vista_count;
    scene_batches taken{};
    batches_take_generation(&taken, &g, 2);
    EXPECT_EQ(taken.vista_far, 7500.0f);
    batches_release(&b);
    free(w->neighborhood.mesh_bounds);
    kz_free_scene(&w->neighborhood.scene);
    kz_free_scene(&w->neighborhood.vista);
    delete w;
}

// The data's own sky keys are the sunrise ones; the chosen sky replaces them
// on sky meshes only, and a sky outside 0..2 keeps them.
TEST(SceneBatches, SkyKeysFollowTheChosenSky) {
    // Skies 3 and -1 lie just outside the valid range on either side and must not index the key
    // tables; their expected keys equal those of sky 0.
    const struct {
        int32_t sky;
        uint32_t dome, cap;
    } cases[] = {
        {0, 0x2414A01Eu, 0x5FB8BCD1u},
        {1, 0x27F186B7u, 0x3E6947EAu},
        {2, 0x8A9A05CFu, 0xB0EB9302u},
        {3, 0x2414A01Eu, 0x5FB8BCD1u},
        {-1, 0x2414A01Eu, 0x5FB8BCD1u},
    };
    for (const auto& c : cases) {
        scene sc = {};
        fx_mesh_box(&sc, 0, 0, 0, 1, 1, 1, "SKYDOME", SCEN_NONE)->category = MESH_SKY;
        fx_mesh_box(&sc, 0, 0, 0, 1, 1, 1, "SKYCAP", SCEN_NONE)->category = MESH_SKY;
        fx_mesh_box(&sc, 0, 0, 0, 1, 1, 1, "WALL", SCEN_NONE);
        fx_mesh_box(&sc, 0, 0, 0, 1, 1, 1, "OTHER_SKY", SCEN_NONE)->category = MESH_SKY;
        sc.items[0].texture_key = 0x2414A01Eu;
        sc.items[1].texture_key = 0x5FB8BCD1u;
        // The wall has the dome's key but is no sky mesh, and the fourth mesh is a sky mesh with a
        // foreign key. Neither may change, so a replacement needs both the category and a known
        // key.
        sc.items[2].texture_key = 0x2414A01Eu;  // not a sky mesh
        sc.items[3].texture_key = 0x12345678u;
        world_resident_set_sky(&sc, c.sky);
        EXPECT_EQ(sc.items[0].texture_key, c.dome) << c.sky;
        EXPECT_EQ(sc.items[1].texture_key, c.cap) << c.sky;
        EXPECT_EQ(sc.items[2].texture_key, 0x2414A01Eu) << c.sky;
        EXPECT_EQ(sc.items[3].texture_key, 0x12345678u) << c.sky;
        kz_free_scene(&sc);
    }
    // Without meshes nothing is bound and nothing printed.
    world* w = new world{};
    world_textures t;
    testing::internal::CaptureStdout();
    // An empty world counts as success and leaves no texture table behind, so releasing it
    // afterwards has to cope with a null pointer.
    EXPECT_EQ(world_gpu_bind(&t, w, 0, 2), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.mesh_textures, nullptr);
    world_gpu_release(&t);
    delete w;
}

}  // namespace
