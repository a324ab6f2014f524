// Wall queries over the ground meshes (body walls, the point push with its
// rail census, the clear test, the ground-step hook), the camera clip, and
// knocked-down props alone and through the physics' wall resolver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_car.h"
#include "fx_meshes.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// A scene with a grid over it, made active for the test's lifetime; the
// physics hooks stay off unless a test sets them.
struct gridded {
    scene sc = {};
    ground_grid grid = {};
    float* bounds = nullptr;
    bool build() {
        std::free(bounds);
        bounds = world_mesh_bounds_build(&sc);
        if (!world_ground_grid_build(&grid, &sc, bounds)) return false;
        g_active_grid.store(&grid);
        g_phys_prop_impact_hook = nullptr;
        g_phys_wall_buried_hook = nullptr;
        return true;
    }
    ~gridded() {
        world_ground_grid_free(&grid);
        std::free(bounds);
        kz_free_scene(&sc);
        g_phys_prop_impact_hook = nullptr;
        g_phys_wall_buried_hook = nullptr;
    }
};

scene_mesh* road(scene* sc, float x0, float y0, float x1, float y1, float z, int category = MESH_ROAD) {
    scene_mesh* m = fx_mesh_road(sc, x0, y0, x1, y1, z);
    if (m) m->category = category;
    return m;
}

// A vertical face of a ground mesh, from (ax, ay) to (bx, by).
scene_mesh* ground_face(scene* sc, float ax, float ay, float bx, float by, float z0, float z1,
                        int category = MESH_TERRAIN) {
    scene_mesh* m = fx_mesh_quad(sc, ax, ay, bx, by, z0, z1, "TRN_XX_FACE", SCEN_TERRAIN);
    if (m) m->category = category;
    return m;
}

// --- body walls --------------------------------------------------------------------

// A TERRAIN face along x = 10 (y -20..20, 2 m tall) and flat road west of it;
// the body is the 1.3 m circle of a car without bounds.
struct wall_at_ten : gridded {
    void SetUp() {
        road(&sc, -20, -20, 10, 20, 0);
        ground_face(&sc, 10, -20, 10, 20, 0, 2);
        ASSERT_TRUE(build());
    }
};

TEST(BodyWalls, StepsOfAQuarterMetreEachPushAgainstTheWall) {
    struct {
        float start, target;
        int32_t pushes;
    } cases[] = {
        {8.7f, 9.71f, 5},  // 1.01 m: ceil(4.04) = 5 steps, each pushed back
        {9.0f, 9.0f, 1},   // no move: one step, still resolved
        {5.0f, 7.0f, 0},   // clear of the wall
    };
    for (const auto& c : cases) {
        wall_at_ten w;
        w.SetUp();
        float start[2] = {c.start, 0.0f}, pos[3] = {c.target, 0.0f, 0.0f}, vel[2] = {0.0f, 0.0f};
        int32_t pushes = -1;
        wall_probe probe = {-1, -1, 0, 0, 0, 0};
        EXPECT_EQ(world_body_walls_move(&w.sc, start, pos, vel, 0.0f, nullptr, 0.2f, 1.5f, 0.0f, nullptr, nullptr, 0,
                                        nullptr, nullptr, 0, &probe, &pushes),
                  0);
        EXPECT_EQ(pushes, c.pushes) << c.start;
        if (c.pushes) {
            EXPECT_NEAR(pos[0], 8.7f, 1e-4f);
            EXPECT_EQ(probe.mesh, 1);
            EXPECT_NEAR(probe.normal_z, 0.0f, 1e-6f);
            EXPECT_EQ(probe.zmin, 0.0f);
            EXPECT_EQ(probe.zmax, 2.0f);
        } else {
            EXPECT_FLOAT_EQ(pos[0], c.target);
            EXPECT_EQ(probe.mesh, -1);
        }
    }
}

TEST(BodyWalls, AMoveAtFortyFiveDegreesKeepsItsAlongWallPart) {
    wall_at_ten w;
    w.SetUp();
    float start[2] = {8.7f, 0.0f}, pos[3] = {10.7f, 2.0f, 0.0f}, vel[2] = {0.5f, 0.5f};
    int32_t pushes = 0;
    world_body_walls_move(&w.sc, start, pos, vel, 0.0f, nullptr, 0.2f, 1.5f, 0.0f, nullptr, nullptr, 0, nullptr,
                          nullptr, 0, nullptr, &pushes);
    EXPECT_EQ(pushes, 1);  // after the first push the rest of the move runs along the wall
    EXPECT_NEAR(pos[0], 8.7f, 1e-4f);
    EXPECT_NEAR(pos[1], 2.0f, 1e-4f);
    EXPECT_NEAR(vel[0], 0.0f, 1e-6f);
    EXPECT_NEAR(vel[1], 0.5f, 1e-6f);
}

TEST(BodyWalls, TheBandDecidesWhichFacesCountAndTheVerticalMoveWidensIt) {
    wall_at_ten w;
    w.SetUp();
    float pos[3] = {9.0f, 0.0f, 0.0f}, vel[2] = {0.0f, 0.0f};
    EXPECT_EQ(world_body_wall_push(&w.sc, pos, vel, 0.0f, nullptr, 2.5f, 4.0f, nullptr), 0);  // above the face
    // Moving down 1 m over the step reaches the face's top.
    float start[2] = {9.0f, 0.0f};
    int32_t pushes = 0;
    world_body_walls_move(&w.sc, start, pos, vel, 0.0f, nullptr, 2.5f, 4.0f, -1.0f, nullptr, nullptr, 0, nullptr,
                          nullptr, 0, nullptr, &pushes);
    EXPECT_EQ(pushes, 1);
}

TEST(BodyWalls, OnlyTheActiveGridsSceneIsAsked) {
    wall_at_ten w;
    w.SetUp();
    scene other = w.sc;  // the same meshes, but not the grid's item array
    std::vector<scene_mesh> copy(w.sc.items, w.sc.items + w.sc.count);
    other.items = copy.data();
    float pos[3] = {9.0f, 0.0f, 0.0f}, vel[2] = {0.0f, 0.0f};
    EXPECT_EQ(world_body_wall_push(&other, pos, vel, 0.0f, nullptr, 0.2f, 1.5f, nullptr), 0);
    EXPECT_EQ(world_body_wall_push(&w.sc, pos, vel, 0.0f, nullptr, 0.2f, 1.5f, nullptr), 1);
    float nan_pos[3] = {NAN, 0.0f, 0.0f};
    EXPECT_EQ(world_body_wall_push(&w.sc, nan_pos, vel, 0.0f, nullptr, 0.2f, 1.5f, nullptr), 0);
    // A hostile target is cut into a bounded number of steps.
    float start[2] = {0.0f, 0.0f}, far[3] = {1e30f, 0.0f, 0.0f};
    int32_t pushes = 0;
    world_body_walls_move(&w.sc, start, far, vel, 0.0f, nullptr, 0.2f, 1.5f, 0.0f, nullptr, nullptr, 0, nullptr,
                          nullptr, 0, nullptr, &pushes);
    EXPECT_LE(pushes, 4096);
}

TEST(BodyWalls, ObstacleWallsAreResolvedInEveryStepAndCounted) {
    // A building's face (an obstacle of the physics) across the path at x = 5.
    gridded g;
    road(&g.sc, -20, -20, 20, 20, 0);
    fx_mesh_quad(&g.sc, 5, -20, 5, 20, 0, 3, "XB_FACE", SCEN_BUILDING);
    ASSERT_TRUE(g.build());
    std::vector<float> boxes(8), bands(4);
    std::vector<int32_t> meshes(2);
    int32_t n = phys_collect_walls(&g.sc, boxes.data(), meshes.data(), bands.data(), 2);
    ASSERT_EQ(n, 1);
    phys_wall_index_build(boxes.data(), bands.data(), n);
    float start[2] = {2.0f, 0.0f}, pos[3] = {6.0f, 0.0f, 0.0f}, vel[2] = {0.2f, 0.0f};
    wall_contact contacts[2];
    int32_t pushes = -1;
    int32_t hits = world_body_walls_move(&g.sc, start, pos, vel, 0.0f, nullptr, 0.2f, 1.5f, 0.0f, boxes.data(),
                                         bands.data(), n, meshes.data(), contacts, 2, nullptr, &pushes);
    EXPECT_GE(hits, 1);
    EXPECT_EQ(pushes, 0);  // the building is no ground mesh
    EXPECT_NEAR(pos[0], 5.0f - 1.3f, 1e-3f);
    EXPECT_EQ(contacts[0].mesh, 1);
}

TEST(ClearTest, FarFromWallsIsClearAndAPointOnARailIsNot) {
    wall_at_ten w;
    w.SetUp();
    EXPECT_EQ(world_wall_clear_at(&w.sc, 0.0f, 0.0f, 0.5f, 2.0f), 1);
    EXPECT_EQ(world_wall_clear_at(&w.sc, 10.0f, 0.0f, 0.5f, 0.0f), 0);
    EXPECT_EQ(world_wall_clear_at(&w.sc, 8.0f, 0.0f, 0.5f, 2.5f), 0);   // the footprint reaches the face
    EXPECT_EQ(world_wall_clear_at(&w.sc, 10.0f, 0.0f, 5.0f, 0.0f), 1);  // well above it
}

// --- the point push and the rail census --------------------------------------------

void census_reset() {
    std::memset(world_rc_cand, 0, sizeof world_rc_cand);
    std::memset(world_rc_push, 0, sizeof world_rc_push);
    world_rc_min[0] = world_rc_min[1] = 1e30f;
    world_rc_max[0] = world_rc_max[1] = -1e30f;
}

TEST(PointPush, ARailOfCarHeightPushesToTheRadiusALowOneOnlyCounts) {
    gridded g;
    road(&g.sc, -10, -10, 10, 10, 0);
    ground_face(&g.sc, -4, 0, 0, 0, 0, 0.6f);  // a low face, 4 m long, on y = 0
    ground_face(&g.sc, 2, 0, 6, 0, 0, 1.2f);   // a rail of car height
    ASSERT_TRUE(g.build());
    census_reset();
    world_rail_census = 1;
    float low[3] = {-2.0f, 0.3f, 0.3f};
    wall_probe p = {-1, -1, 0, 0, 0, 0};
    EXPECT_EQ(world_wall_push(&g.sc, low, 0.5f, &p), 0);
    EXPECT_EQ(low[1], 0.3f);
    float pt[3] = {4.0f, 0.3f, 0.5f};
    EXPECT_EQ(world_wall_push(&g.sc, pt, 0.5f, &p), 1);
    world_rail_census = 0;
    EXPECT_FLOAT_EQ(pt[0], 4.0f);
    EXPECT_FLOAT_EQ(pt[1], 0.5f);
    EXPECT_EQ(p.mesh, 2);
    EXPECT_EQ(p.triangle, 0);
    EXPECT_FLOAT_EQ(p.distance, 0.3f);
    EXPECT_EQ(p.zmax, 1.2f);
    // Two triangles per face; each call counted its faces in the TERRAIN row.
    EXPECT_EQ(world_rc_cand[1][1], 4);  // the 0.6 m face, seen by both calls
    EXPECT_EQ(world_rc_cand[1][2], 4);  // the 1.2 m face
    EXPECT_EQ(world_rc_push[1][1], 0);
    EXPECT_GE(world_rc_push[1][2], 1);
    EXPECT_FLOAT_EQ(world_rc_min[1], 0.6f);
    EXPECT_FLOAT_EQ(world_rc_max[1], 1.2f);
    EXPECT_EQ(world_rc_cand[0][1] + world_rc_cand[0][2], 0);
}

TEST(PointPush, NoCensusWhileOffAndNoPushOutsideTheGrid) {
    gridded g;
    road(&g.sc, -10, -10, 10, 10, 0);
    ground_face(&g.sc, 2, 0, 6, 0, 0, 1.2f, MESH_ROAD);
    ASSERT_TRUE(g.build());
    census_reset();
    float pt[3] = {4.0f, -0.2f, 0.5f};
    EXPECT_EQ(world_wall_push(&g.sc, pt, 0.5f, nullptr), 1);
    EXPECT_FLOAT_EQ(pt[1], -0.5f);  // pushed to its own side
    EXPECT_EQ(world_rc_cand[0][2], 0);
    float outside[3] = {500.0f, 0.0f, 0.5f};
    EXPECT_EQ(world_wall_push(&g.sc, outside, 0.5f, nullptr), 0);
    float high[3] = {4.0f, -0.2f, 2.0f};  // more than 0.5 m above the face
    EXPECT_EQ(world_wall_push(&g.sc, high, 0.5f, nullptr), 0);
}

// --- the ground-step hook --------------------------------------------------------------

TEST(GroundStep, AKerbIsBuriedAWallIsNot) {
    gridded g;
    road(&g.sc, -10, -10, 0, 10, 0);
    // A kerb: a 0.15 m face, then its top; and a 1 m face further on.
    ground_face(&g.sc, 0, -10, 0, 10, 0, 0.15f);
    road(&g.sc, 0, -10, 5, 10, 0.15f, MESH_TERRAIN);
    ground_face(&g.sc, 5, -10, 5, 10, 0.15f, 1.15f);
    ASSERT_TRUE(g.build());
    EXPECT_EQ(world_wall_buried(&g.sc, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.15f), 1);
    EXPECT_EQ(world_wall_buried(&g.sc, 4.0f, 0.0f, 0.15f, 5.0f, 0.0f, 1.15f), 0);
    EXPECT_EQ(world_wall_buried(&g.sc, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.15f), 0);  // not standing on the ground
    EXPECT_EQ(world_wall_buried(&g.sc, -1.0f, 0.0f, 0.0f, 1e30f, 0.0f, 0.15f), 0);  // a walk without end
    scene other = g.sc;
    std::vector<scene_mesh> copy(g.sc.items, g.sc.items + g.sc.count);
    other.items = copy.data();
    EXPECT_EQ(world_wall_buried(&other, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.15f), 0);
}

TEST(GroundStep, GroundTiltedBeyondTheLimitIsNoStep) {
    gridded g;
    // z = 1.1 x: normal z 0.67.
    const float v[12] = {-10, -10, -11, 10, -10, 11, 10, 10, 11, -10, 10, -11};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(&g.sc, v, 4, idx, 6, "TRN_SLOPE", SCEN_TERRAIN, MESH_TERRAIN);
    ASSERT_TRUE(g.build());
    EXPECT_EQ(world_wall_buried(&g.sc, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.6f), 0);
}

// --- camera clip -------------------------------------------------------------------------

TEST(CameraClip, AWallHalfWayPullsTheEyeInByTheRadius) {
    scene sc = {};
    fx_mesh_quad(&sc, -5, -20, -5, 20, -1, 10, "XW_WALL", SCEN_WALL);
    sc.items[0].collision = COLLISION_WALL;  // own faces still count for a WALL-class scenery mesh
    float* bounds = world_mesh_bounds_build(&sc);
    for (const float* b : {(const float*)nullptr, (const float*)bounds}) {
        float target[3] = {0, 0, 1.5f}, eye[3] = {-10, 0, 1.5f};
        float f = world_camera_clip(&sc, b, target, eye, 0.3f);
        EXPECT_NEAR(f, 0.47f, 1e-3f);
        EXPECT_NEAR(eye[0], -4.7f, 1e-2f);
        EXPECT_FLOAT_EQ(eye[2], 1.5f);
    }
    std::free(bounds);
    kz_free_scene(&sc);
}

TEST(CameraClip, NothingInTheWayLeavesTheEye) {
    struct {
        int category;
        uint8_t cls;
        uint8_t collision;
        uint32_t texture;
    } cases[] = {
        {MESH_GLOW, SCEN_PROP, COLLISION_SOLID, 0},
        {MESH_SKY, SCEN_OTHER, COLLISION_SOLID, 0},
        {MESH_SCENERY, SCEN_PROP, COLLISION_NONSOLID, 0},   // a non-solid prop
        {MESH_SCENERY, SCEN_BUILDING, COLLISION_SOLID, PHYS_WALL_SKIP_TEXTURE},  // the barrier texture
    };
    for (const auto& c : cases) {
        scene sc = {};
        scene_mesh* m = fx_mesh_quad(&sc, -5, -20, -5, 20, -1, 10, "X", c.cls);
        m->category = c.category;
        m->collision = c.collision;
        m->texture_key = c.texture;
        m->texture_known = c.texture ? 1 : 0;
        float target[3] = {0, 0, 1.5f}, eye[3] = {-10, 0, 1.5f};
        EXPECT_EQ(world_camera_clip(&sc, nullptr, target, eye, 0.3f), 1.0f) << c.category;
        EXPECT_EQ(eye[0], -10.0f);
        kz_free_scene(&sc);
    }
    scene empty = {};
    float target[3] = {0, 0, 1}, eye[3] = {-10, 0, 1};
    EXPECT_EQ(world_camera_clip(&empty, nullptr, target, eye, 0.3f), 1.0f);
    float same[3] = {0, 0, 1};
    scene sc = {};
    fx_mesh_quad(&sc, -5, -20, -5, 20, -1, 10, "XW", SCEN_WALL);
    EXPECT_EQ(world_camera_clip(&sc, nullptr, target, same, 0.3f), 1.0f);
    EXPECT_EQ(world_camera_clip(&sc, nullptr, target, eye, 0.0f), 1.0f);
    EXPECT_EQ(world_camera_clip(&sc, nullptr, target, eye, NAN), 1.0f);
    kz_free_scene(&sc);
}

TEST(CameraClip, AMeshsWallGeometryCountsUnlessItIsNonSolid) {
    for (uint8_t mode : {COLLISION_WALL, COLLISION_NONSOLID}) {
        scene sc = {};
        // A decorative prop (own faces never count) carrying a rule wall.
        scene_mesh* m = fx_mesh_quad(&sc, 50, 50, 51, 50, 0, 1, "XO_PROP", SCEN_PROP);
        m->collision = mode;
        const float wall[20] = {-5, -20, -1, 0, 0, -5, 20, -1, 0, 0, -5, 20, 10, 0, 0, -5, -20, 10, 0, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        m->wall_vertices = (float*)std::malloc(sizeof wall);
        m->wall_indices = (uint16_t*)std::malloc(sizeof idx);
        std::memcpy(m->wall_vertices, wall, sizeof wall);
        std::memcpy(m->wall_indices, idx, sizeof idx);
        m->wall_vertex_count = 4;
        m->wall_index_count = 6;
        float target[3] = {0, 0, 1.5f}, eye[3] = {-10, 0, 1.5f};
        float f = world_camera_clip(&sc, nullptr, target, eye, 0.3f);
        if (mode == COLLISION_WALL) {
            EXPECT_NEAR(f, 0.47f, 1e-3f);
        } else {
            EXPECT_EQ(f, 1.0f);
        }
        kz_free_scene(&sc);
    }
}

// A block of buildings over several index cells, a ground plate too large to
// grid, a mesh whose bounds are no number and one without vertices: the
// indexed clip must answer every path exactly as the walk of every mesh.
TEST(CameraClip, TheIndexAnswersAsTheWalkOfEveryMesh) {
    scene sc = {};
    for (int i = 0; i < 12; i++)
        for (int j = 0; j < 12; j++) {
            float x = -300.0f + 50.0f * i + 7.0f * (j % 3), y = -300.0f + 50.0f * j;
            fx_mesh_box(&sc, x, y, 0, x + 12.0f + 3.0f * (i % 4), y + 20.0f, 8.0f + (float)(i + j), "XB",
                        SCEN_BUILDING);
        }
    fx_mesh_quad(&sc, -40, -35, 90, 60, -1, 6, "XW_LONG", SCEN_WALL);
    // A rolling ground of many triangles: most of its runs lie off any path.
    std::vector<float> hill;
    std::vector<uint16_t> hill_idx;
    for (int y = 0; y <= 40; y++)
        for (int x = 0; x <= 40; x++)
            hill.insert(hill.end(),
                        {-100.0f + 5.0f * x, -100.0f + 5.0f * y, 2.0f * std::sin(0.3f * x) * std::cos(0.2f * y)});
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++) {
            uint16_t a = (uint16_t)(41 * y + x);
            hill_idx.insert(hill_idx.end(),
                            {a, (uint16_t)(a + 1), (uint16_t)(a + 42), a, (uint16_t)(a + 42), (uint16_t)(a + 41)});
        }
    hill_idx.push_back(0);  // a stray index after the last triangle
    fx_mesh_add(&sc, hill.data(), 41 * 41, hill_idx.data(), (int32_t)hill_idx.size(), "TRN_HILL", SCEN_TERRAIN,
                MESH_TERRAIN);
    fx_mesh_road(&sc, -6000, -6000, 6000, 6000, -0.5f);  // reaches too many cells: listed apart
    fx_mesh_box(&sc, 3, 3, 0, 5, 5, 4, "XB_ODD", SCEN_BUILDING);
    fx_mesh_box(&sc, 300, 300, 0, 301, 301, 4, "XB_EMPTY", SCEN_BUILDING);
    float* bounds = world_mesh_bounds_build(&sc);
    ASSERT_NE(bounds, nullptr);
    int32_t odd = sc.count - 2, empty = sc.count - 1;
    bounds[4 * odd] = NAN;  // placed nowhere: every clip tries it
    const float no_box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    std::memcpy(bounds + 4 * empty, no_box, sizeof no_box);
    camera_clip_index ix = {};
    ASSERT_EQ(world_camera_clip_index_build(&ix, &sc, bounds), 1);
    EXPECT_GT(ix.cells_x, 4);
    EXPECT_GT(ix.cells_y, 4);
    EXPECT_EQ(ix.loose_count, 2);  // the plate and the odd box
    uint32_t seed = 12345;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
    };
    int moved = 0;
    for (int k = 0; k < 3000; k++) {
        float target[3] = {next(-320, 320), next(-320, 320), next(0.5f, 12)};
        float a = next(0, 6.2831853f), len = k % 50 == 0 ? next(200, 900) : next(0.5f, 40);
        float eye[3] = {target[0] + len * std::cos(a), target[1] + len * std::sin(a), target[2] + next(-4, 6)};
        float plain[3] = {eye[0], eye[1], eye[2]};
        float r = next(0.1f, 1.5f);
        float f = world_camera_clip_indexed(&sc, bounds, &ix, target, eye, r);
        float g = world_camera_clip(&sc, bounds, target, plain, r);
        ASSERT_EQ(std::memcmp(&f, &g, sizeof f), 0) << k;
        ASSERT_EQ(std::memcmp(eye, plain, sizeof eye), 0) << k;
        moved += f < 1.0f;
    }
    EXPECT_GT(moved, 300);  // the paths do run into the buildings
    // A building knocked over after the build (its vertices moved, its
    // version on): read triangle by triangle, it still stops the eye.
    scene_mesh* fallen = &sc.items[5];
    for (int32_t v = 0; v < fallen->vertex_count; v++) fallen->vertices[5 * v + 2] += 30.0f;
    fallen->mesh_version++;
    const float* fb = bounds + 4 * 5;
    for (int k = 0; k < 200; k++) {
        float target[3] = {next(fb[0] - 20, fb[2] + 20), next(fb[1] - 20, fb[3] + 20), next(25, 50)};
        float eye[3] = {next(fb[0] - 20, fb[2] + 20), next(fb[1] - 20, fb[3] + 20), next(25, 50)};
        float plain[3] = {eye[0], eye[1], eye[2]};
        float f = world_camera_clip_indexed(&sc, bounds, &ix, target, eye, 0.5f);
        float g = world_camera_clip(&sc, bounds, target, plain, 0.5f);
        ASSERT_EQ(std::memcmp(&f, &g, sizeof f), 0) << k;
        ASSERT_EQ(std::memcmp(eye, plain, sizeof eye), 0) << k;
        moved += f < 1.0f;
    }
    // An index of other bounds, of another scene or none: every mesh is read.
    camera_clip_index other = {};
    scene small = {};
    fx_mesh_quad(&small, -5, -20, -5, 20, -1, 10, "XW", SCEN_WALL);
    float* small_bounds = world_mesh_bounds_build(&small);
    ASSERT_EQ(world_camera_clip_index_build(&other, &small, small_bounds), 1);
    for (const camera_clip_index* wrong : {(const camera_clip_index*)&other, (const camera_clip_index*)nullptr}) {
        float target[3] = {30, 5, 2}, eye[3] = {30, 5, -3};  // down through the plate
        EXPECT_NEAR(world_camera_clip_indexed(&sc, bounds, wrong, target, eye, 0.3f), 0.44f, 0.01f);
    }
    float target[3] = {0, 0, 1.5f}, eye[3] = {-10, 0, 1.5f};
    EXPECT_NEAR(world_camera_clip_indexed(&small, small_bounds, &ix, target, eye, 0.3f), 0.47f, 1e-3f);
    // Without bounds or scene the index is empty and valid.
    EXPECT_EQ(world_camera_clip_index_build(&other, &small, nullptr), 1);
    EXPECT_EQ(other.cell_start, nullptr);
    EXPECT_EQ(world_camera_clip_index_build(nullptr, &small, small_bounds), 0);
    world_camera_clip_index_free(&other);
    world_camera_clip_index_free(&ix);
    world_camera_clip_index_free(nullptr);
    std::free(small_bounds);
    std::free(bounds);
    kz_free_scene(&small);
    kz_free_scene(&sc);
}

// --- knocked-down props ------------------------------------------------------------------

// A square pole of the given half thickness and height at (x, y), its -x face
// first, as one mesh of group key.
scene_mesh* pole(scene* sc, float x, float y, float half, float height, uint64_t key) {
    float x0 = x - half, x1 = x + half, y0 = y - half, y1 = y + half;
    const float v[24] = {x0, y1, 0, x0, y0, 0, x0, y0, height, x0, y1, height,
                         x1, y0, 0, x1, y1, 0, x1, y1, height, x1, y0, height};
    const uint16_t idx[24] = {0, 1, 2, 0, 2, 3,   // -x
                              4, 5, 6, 4, 6, 7,   // +x
                              1, 4, 7, 1, 7, 2,   // -y
                              5, 0, 3, 5, 3, 6};  // +y
    scene_mesh* m = fx_mesh_add(sc, v, 8, idx, 24, "XO_SIGNPOST", SCEN_PROP, MESH_SCENERY);
    if (m) m->group_key = key;
    return m;
}

struct Props : ::testing::Test {
    scene sc = {};
    void TearDown() override {
        world_props_reset();
        kz_free_scene(&sc);
    }
};

TEST_F(Props, TwelveKmhKnocksAGroupDownAndLaterHitsAreIgnored) {
    pole(&sc, 0, 0, 0.05f, 4, 7);
    pole(&sc, 0, 3, 0.05f, 4, 7);  // the same group
    pole(&sc, 0, 6, 0.05f, 4, 8);
    fx_mesh_box(&sc, 10, 10, 0, 12, 12, 3, "XB", SCEN_BUILDING);  // key 0: no group
    EXPECT_EQ(world_prop_impact(&sc, 0, 3.3f, -1, 0), 0);  // 11.88 km/h
    EXPECT_EQ(world_props_count(), 0);
    EXPECT_EQ(sc.items[0].knocked, 0);
    EXPECT_EQ(world_prop_impact(&sc, 0, 3.34f, -1, 0), 1);
    EXPECT_EQ(world_props_count(), 1);
    EXPECT_EQ(sc.items[0].knocked + sc.items[1].knocked + sc.items[2].knocked, 2);
    EXPECT_EQ(world_prop_impact(&sc, 1, 0.0f, -1, 0), 2);
    EXPECT_EQ(world_prop_impact(&sc, 3, 50.0f, -1, 0), 0);
    EXPECT_EQ(world_prop_impact(&sc, 2, NAN, -1, 0), 0);
    EXPECT_EQ(world_prop_impact(&sc, 2, 20.0f, INFINITY, 0), 0);
    EXPECT_EQ(world_prop_impact(&sc, 99, 20.0f, -1, 0), 0);
    EXPECT_EQ(world_prop_impact(&sc, 2, -20.0f, -1, 0), 0);
    EXPECT_EQ(world_props_count(), 1);
    // A threshold that is no number knocks nothing down.
    float keep = g_world_prop_impact_kmh;
    g_world_prop_impact_kmh = NAN;
    EXPECT_EQ(world_prop_impact(&sc, 2, 20.0f, -1, 0), 0);
    g_world_prop_impact_kmh = keep;
    EXPECT_EQ(world_prop_impact(&sc, 2, 20.0f, -1, 0), 1);
    world_props_reset();
    EXPECT_EQ(world_props_count(), 0);
    EXPECT_EQ(world_props_get(0), nullptr);
}

TEST_F(Props, TheFallRunsAwayFromTheCarAlongTheLargestSteepFace) {
    // A sign panel facing +-y, hit from +y: it falls toward -y.
    const float panel[12] = {-1, 0, 1, 1, 0, 1, 1, 0, 2, -1, 0, 2};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(&sc, panel, 4, idx, 6, "XO_SIGN", SCEN_PROP, MESH_SCENERY)->group_key = 3;
    // A flat plate has no steep face: it falls along the reverse contact normal.
    const float plate[12] = {5, 5, 0, 6, 5, 0, 6, 6, 0, 5, 6, 0};
    fx_mesh_add(&sc, plate, 4, idx, 6, "XO_PLATE", SCEN_PROP, MESH_SCENERY)->group_key = 4;
    ASSERT_EQ(world_prop_impact(&sc, 0, 10.0f, 0.0f, 1.0f), 1);
    ASSERT_EQ(world_prop_impact(&sc, 1, 10.0f, 0.6f, 0.8f), 1);
    const knockdown* sign = world_props_get(0);
    EXPECT_EQ(sign->group_key, 3u);
    EXPECT_FLOAT_EQ(sign->dir_x, 0.0f);
    EXPECT_FLOAT_EQ(sign->dir_y, -1.0f);
    EXPECT_FLOAT_EQ(sign->pivot_x, 0.0f);
    EXPECT_FLOAT_EQ(sign->pivot_y, 0.0f);
    EXPECT_FLOAT_EQ(sign->pivot_z, 1.0f);  // lowest point, the panel having no depth along the fall
    const knockdown* plate_k = world_props_get(1);
    EXPECT_FLOAT_EQ(plate_k->dir_x, -0.6f);
    EXPECT_FLOAT_EQ(plate_k->dir_y, -0.8f);
    EXPECT_EQ(plate_k->angle, 0.0f);
}

TEST_F(Props, TheAngleReachesItsCapOnTheNineteenthStep) {
    pole(&sc, 0, 0, 0.05f, 4, 9);
    ASSERT_EQ(world_prop_impact(&sc, 0, 5.0f, -1, 0), 1);
    for (int i = 0; i < 18; i++) world_props_step(1.0f / 60.0f);
    EXPECT_LT(world_props_get(0)->angle, 1.5707964f);
    world_props_step(1.0f / 60.0f);
    EXPECT_EQ(world_props_get(0)->angle, 1.5707964f);
    world_props_step(1.0f / 60.0f);
    EXPECT_EQ(world_props_get(0)->angle, 1.5707964f);
    for (float dt : {0.0f, -1.0f, NAN, INFINITY}) world_props_step(dt);
    EXPECT_EQ(world_props_get(0)->angle, 1.5707964f);
}

TEST_F(Props, APoleKnockedTowardPlusXEndsLyingAlongIt) {
    pole(&sc, 0, 0, 0.05f, 4, 11);
    ASSERT_EQ(world_prop_impact(&sc, 0, 5.0f, -1, 0), 1);  // the car came from -x
    const knockdown* k = world_props_get(0);
    EXPECT_FLOAT_EQ(k->dir_x, 1.0f);
    EXPECT_FLOAT_EQ(k->pivot_z, 0.05f);
    scene_mesh* m = &sc.items[0];
    std::vector<float> before(m->vertices, m->vertices + 5 * m->vertex_count);
    EXPECT_EQ(world_prop_update_mesh(m), 1);  // the first call only bumps the version
    EXPECT_EQ(m->mesh_version, 1);
    EXPECT_EQ(std::vector<float>(m->vertices, m->vertices + 5 * m->vertex_count), before);
    EXPECT_EQ(world_prop_update_mesh(m), 0);
    world_props_step(0.1f);
    EXPECT_EQ(world_prop_update_mesh(m), 1);
    EXPECT_EQ(world_prop_update_mesh(m), 0);  // twice in a frame rewrites once
    for (int i = 0; i < 20; i++) world_props_step(1.0f / 60.0f);
    EXPECT_EQ(world_prop_update_mesh(m), 1);  // on from where it was shown
    EXPECT_EQ(m->mesh_version, 3);
    EXPECT_EQ(m->fall_angle, 1.5707964f);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int32_t v = 0; v < m->vertex_count; v++)
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], m->vertices[5 * v + a]);
            hi[a] = std::max(hi[a], m->vertices[5 * v + a]);
        }
    EXPECT_NEAR(lo[0], -0.05f, 1e-5f);
    EXPECT_NEAR(hi[0], 3.95f, 1e-5f);
    EXPECT_NEAR(lo[2], 0.0f, 1e-5f);
    EXPECT_NEAR(hi[2], 0.1f, 1e-5f);
    EXPECT_NEAR((lo[2] + hi[2]) * 0.5f, 0.05f, 1e-5f);  // the axis
    EXPECT_NEAR(lo[1], -0.05f, 1e-6f);
    scene_mesh none = {};
    EXPECT_EQ(world_prop_update_mesh(&none), 0);
    EXPECT_EQ(world_prop_update_mesh(nullptr), 0);
}

TEST_F(Props, TheWallResolverLetsAKnockedFencePostThrough) {
    pole(&sc, 0, 0, 0.05f, 1, 21)->scene_class = SCEN_WALL;
    std::vector<float> boxes(4), bands(2);
    std::vector<int32_t> meshes(1);
    int32_t n = phys_collect_walls(&sc, boxes.data(), meshes.data(), bands.data(), 1);
    ASSERT_EQ(n, 1);
    g_phys_prop_impact_hook = world_prop_impact;
    // 0.07 m a tick is 15 km/h, toward the pole from the west.
    float pos[2] = {-1.3f, 0.0f}, vel[2] = {0.07f, 0.0f};
    wall_contact c[2];
    EXPECT_EQ(collide_walls(pos, vel, boxes.data(), bands.data(), n, 1.3f, 0.0f, 1.0f, &sc, meshes.data(), c, 2), 1);
    EXPECT_EQ(world_props_count(), 1);
    EXPECT_EQ(sc.items[0].knocked, 1);
    EXPECT_NEAR(vel[0], 0.063f, 1e-6f);  // slowed, not stopped
    EXPECT_EQ(collide_walls(pos, vel, boxes.data(), bands.data(), n, 1.3f, 0.0f, 1.0f, &sc, meshes.data(), c, 2), 0);
    g_phys_prop_impact_hook = nullptr;
}

}  // namespace
