// Wall faces, obstacle collection, boundary walls, the wall grid and wall
// collision, on small in-memory meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "data/kz_car.h"
#include "fx_meshes.h"
#include "physics/physics.h"

namespace {

// Owns a scene and releases it when the test ends, including arrays a test attaches to a mesh. The
// overloaded & gives the inner scene, so &s can go straight to the physics calls. Pass a holder by
// reference or pointer, since a copy would release the same arrays again.
struct scene_holder {
    scene sc = {};
    ~scene_holder() { kz_free_scene(&sc); }
    scene* operator&() { return &sc; }
    scene_mesh& operator[](int i) { return sc.items[i]; }
};

// The wall grid and the hooks are globals, so each test has to start and finish with them cleared
// or it would change the next one's results.
class Walls : public ::testing::Test {
  protected:
    void SetUp() override {
        // Building from nothing drops the grid, and collision then tests every obstacle.
        phys_wall_index_build(nullptr, nullptr, 0);
        g_phys_prop_impact_hook = nullptr;
        g_phys_wall_buried_hook = nullptr;
    }
    // Needed as well as SetUp: the grid and its arrays are often built from a test's local
    // vectors, which are gone once the test returns.
    void TearDown() override { SetUp(); }
};

// ---- wall faces ----------------------------------------------------------------

TEST_F(Walls, WallFaceTest) {
    const float qa[3] = {0, 0, 0}, qb[3] = {2, 0, 0}, qc[3] = {2, 0, 2};
    // A face is a wall when its unit normal has a z part below 0.3, its height lies within the
    // given limits and its area is not zero. The tilted rows sit on either side of that slope: a
    // lean of 0.3 fails and 0.29 passes.
    struct row {
        const char* what;
        float a[3], b[3], c[3];
        float min_h, max_h;
        int wall;
    } rows[] = {
        {"vertical", {0, 0, 0}, {2, 0, 0}, {2, 0, 2}, 0, INFINITY, 1},
        // Normal (0, -0.953939, 0.3) in length: exactly at the limit fails.
        {"tilted to the limit", {0, 0, 0}, {1, 0, 0}, {0, 0.3f, 0.953939f}, 0, INFINITY, 0},
        {"just under the limit", {0, 0, 0}, {1, 0, 0}, {0, 0.29f, 0.95702f}, 0, INFINITY, 1},
        {"0.2 m high, 0.3 m minimum", {0, 0, 0}, {2, 0, 0}, {2, 0, 0.2f}, 0.3f, INFINITY, 0},
        {"0.2 m high, no minimum", {0, 0, 0}, {2, 0, 0}, {2, 0, 0.2f}, 0, INFINITY, 1},
        {"taller than the maximum", {0, 0, 0}, {2, 0, 0}, {2, 0, 3}, 0, 2.5f, 0},
        {"degenerate", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0, INFINITY, 0},
        {"not finite", {0, 0, NAN}, {1, 0, 0}, {1, 0, 1}, 0, INFINITY, 0},
    };
    for (const row& r : rows) {
        float n[3], z0, z1;
        EXPECT_EQ(wall_face_geometry(r.a, r.b, r.c, r.min_h, r.max_h, n, &z0, &z1), r.wall) << r.what;
    }
    float n[3], z0, z1;
    ASSERT_EQ(wall_face_geometry(qa, qb, qc, 0, INFINITY, n, &z0, &z1), 1);
    EXPECT_EQ(z0, 0.0f);
    EXPECT_EQ(z1, 2.0f);
    EXPECT_EQ(n[2], 0.0f);
    // The test leaves the sign open, since it depends on the winding of the triangle.
    EXPECT_NE(n[1], 0.0f);
}

// The height is measured from the longest edge as seen from above to the remaining corner. In the
// second row that edge rises from 0 to 2, is at 1 below the apex, and the apex at 3 gives 2.
TEST_F(Walls, FaceHeightAboveTheLongestHorizontalEdge) {
    struct row {
        float a[3], b[3], c[3];
        float h;
    } rows[] = {
        {{0, 0, 0}, {4, 0, 0}, {2, 0, 1.5f}, 1.5f},       // apex over the base
        {{0, 0, 0}, {4, 0, 2}, {2, 0, 3}, 2.0f},          // sloping base edge
        {{2, 0, 1.5f}, {0, 0, 0}, {4, 0, 0}, 1.5f},       // longest edge is the second one
        {{1, 1, 0}, {1, 1, 5}, {1, 1, 2}, 0.0f},          // no horizontal extent at all
        {{0, 0, 0}, {2, 0, 0}, {0, 2, 1}, 0.5f},          // equal edges: the first wins
    };
    for (const row& r : rows) EXPECT_NEAR(phys_wall_face_height(r.a, r.b, r.c), r.h, 1e-6f);
}

// ---- obstacle collection -----------------------------------------------------------

TEST_F(Walls, CollectTakesMeshesByClassAndFilters) {
    // Each class has its own filter. Scenery without a class must be higher than 2 m, not too wide
    // and not road. Terrain counts for its props, XS structs and props must not be thin, props
    // must not be low, and trees are left out. An unknown class is taken.
    struct row {
        const char* what;
        uint8_t cls;
        int32_t category;
        const char* name;
        float sx, sy, h;  // box size
        int taken;
    } rows[] = {
        {"building", SCEN_BUILDING, MESH_SCENERY, "BLD_A", 1, 1, 1, 1},
        {"wall class", SCEN_WALL, MESH_SCENERY, "WALL_A", 0.2f, 10, 1, 1},
        {"no class scenery", SCEN_NONE, MESH_SCENERY, "X", 5, 5, 3, 1},
        {"no class but road", SCEN_NONE, MESH_ROAD, "X", 5, 5, 3, 0},
        {"no class too low", SCEN_NONE, MESH_SCENERY, "X", 5, 5, 2, 0},
        {"no class too wide", SCEN_NONE, MESH_SCENERY, "X", 301, 5, 3, 0},
        {"terrain props", SCEN_TERRAIN, MESH_TERRAIN, "TRN_A_PROPS", 5, 5, 0.5f, 1},
        {"terrain props too wide", SCEN_TERRAIN, MESH_TERRAIN, "TRN_A_PROPS", 5, 400, 0.5f, 0},
        {"plain terrain", SCEN_TERRAIN, MESH_TERRAIN, "TRN_HILL", 5, 5, 5, 0},
        {"struct", SCEN_STRUCT, MESH_SCENERY, "BRIDGE", 1, 1, 1, 1},
        {"thin XS struct", SCEN_STRUCT, MESH_SCENERY, "XS_RAIL", 1, 10, 3, 0},
        {"wide XS struct", SCEN_STRUCT, MESH_SCENERY, "XS_BLOCK", 4, 10, 3, 1},
        {"prop", SCEN_PROP, MESH_SCENERY, "KIOSK", 4, 4, 3, 1},
        {"thin prop", SCEN_PROP, MESH_SCENERY, "POLE", 0.3f, 0.3f, 6, 0},
        {"low prop", SCEN_PROP, MESH_SCENERY, "BENCH", 4, 4, 1, 0},
        {"tree", SCEN_TREE, MESH_SCENERY, "TREE", 2, 2, 8, 0},
        {"other class", 9, MESH_SCENERY, "ODD", 4, 4, 3, 1},
    };
    for (const row& r : rows) {
        scene_holder s;
        scene_mesh* m = fx_mesh_box(&s, 10, 20, 1, 10 + r.sx, 20 + r.sy, 1 + r.h, r.name, r.cls);
        m->category = r.category;
        float boxes[8], bands[4];
        int32_t idx[2] = {-1, -1};
        int32_t n = phys_collect_walls(&s, boxes, idx, bands, 2);
        EXPECT_EQ(n, r.taken) << r.what;
        if (n == 1) {
            // An obstacle box is stored as min x, min y, max x, max y, and its band as low z, high
            // z. The index leads back to the mesh in the scene.
            EXPECT_EQ(boxes[0], 10.0f);
            EXPECT_EQ(boxes[1], 20.0f);
            EXPECT_EQ(boxes[2], 10.0f + r.sx);
            EXPECT_EQ(bands[0], 1.0f);
            EXPECT_EQ(bands[1], 1.0f + r.h);
            EXPECT_EQ(idx[0], 0);
        }
    }
}

TEST_F(Walls, CollectSkipsAndWallGeometry) {
    scene_holder s;
    fx_mesh_box(&s, 0, 0, 0, 5, 5, 5, "SKIPPED", SCEN_BUILDING)->collision = COLLISION_NONSOLID;
    scene_mesh* tex = fx_mesh_box(&s, 0, 0, 0, 5, 5, 5, "SKIPTEX", SCEN_BUILDING);
    // The skip texture counts once texture_known is set as well, which the OTHERTEX mesh below
    // checks with the key alone.
    tex->texture_known = 1;
    tex->texture_key = PHYS_WALL_SKIP_TEXTURE;
    fx_mesh_box(&s, 0, 0, 0, 5, 5, 5, "WALLMODE", SCEN_BUILDING)->collision = COLLISION_WALL;  // no geometry
    scene_mesh* known = fx_mesh_box(&s, 0, 0, 0, 5, 5, 5, "OTHERTEX", SCEN_BUILDING);
    known->texture_key = PHYS_WALL_SKIP_TEXTURE;  // key alone, texture not known: taken
    fx_mesh_box(&s, 0, 0, 0, 5, 5, 5, "PLANTER", SCEN_PROP);
    // Extra wall geometry replaces the mesh's own box, with no filter.
    scene_mesh* w = &s[4];
    // Wall vertices have five floats each, with x, y and z first, so two vertices need ten.
    w->wall_vertices = (float*)calloc(10, sizeof(float));
    w->wall_indices = (uint16_t*)calloc(3, sizeof(uint16_t));
    w->wall_vertex_count = 2;
    w->wall_index_count = 3;
    const float wv[10] = {100, 200, 3, 0, 0, 101, 205, 4, 0, 0};
    memcpy(w->wall_vertices, wv, sizeof wv);
    // An empty wall geometry gives the empty box.
    scene_mesh* e = fx_mesh_box(&s, 0, 0, 0, 5, 5, 5, "EMPTYWALL", SCEN_BUILDING);
    // A non-null index array counts as wall geometry even with no vertices. The box then keeps its
    // inverted starting limits of 1e30 and -1e30, which overlap nothing.
    e->wall_indices = (uint16_t*)calloc(1, sizeof(uint16_t));

    float boxes[4 * 8], bands[2 * 8];
    int32_t idx[8];
    // Of the six meshes, numbers 3, 4 and 5 are taken. The obstacle numbers therefore differ from
    // the mesh numbers, and callers have to go through idx.
    ASSERT_EQ(phys_collect_walls(&s, boxes, idx, bands, 8), 3);
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(idx[1], 4);
    EXPECT_EQ(boxes[4], 100.0f);
    EXPECT_EQ(boxes[7], 205.0f);
    EXPECT_EQ(bands[2], 3.0f);
    EXPECT_EQ(bands[3], 4.0f);
    EXPECT_EQ(idx[2], 5);
    EXPECT_EQ(boxes[8], 1e30f);
    EXPECT_EQ(boxes[10], -1e30f);
    // Capacity and optional outputs.
    EXPECT_EQ(phys_collect_walls(&s, boxes, nullptr, nullptr, 1), 1);
    EXPECT_EQ(phys_collect_walls(&s, boxes, nullptr, nullptr, 0), 0);
    EXPECT_EQ(phys_collect_walls(nullptr, boxes, nullptr, nullptr, 8), 0);
}

// ---- the wall grid ---------------------------------------------------------------------

TEST_F(Walls, GridSizeAndCellCover) {
    std::vector<float> b = {0, 0, 10, 10, 3990, 3990, 4000, 4000};
    phys_wall_index_build(b.data(), nullptr, 2);
    // Cells are 32 m wide: an extent of 4000 m gives 4000 / 32 = 125, plus one for the far edge.
    EXPECT_EQ(g_cwi.columns, 126);
    EXPECT_EQ(g_cwi.rows, 126);
    EXPECT_EQ(g_cwi.always_count, 0);

    std::vector<float> huge = {0, 0, 1, 1, 70000, 70000, 70001, 70001};
    phys_wall_index_build(huge.data(), nullptr, 2);
    EXPECT_EQ(g_cwi.cell_start, nullptr);  // refused: every obstacle is tested
    // The extent overflows a float here, so the size has to be checked before it is turned into a
    // cell count.
    std::vector<float> astronomic = {-3e38f, -3e38f, 0, 0, 0, 0, 3e38f, 3e38f};
    phys_wall_index_build(astronomic.data(), nullptr, 2);
    EXPECT_EQ(g_cwi.cell_start, nullptr);

    // A 40 m box covers two or three cells; a 9 x 9 cell box is always tested.
    std::vector<float> c = {0, 0, 1, 1, 10, 0, 50, 5, 0, 40, 40, 80, 0, 100, 288, 388, 500, 500, 501, 501};
    phys_wall_index_build(c.data(), nullptr, 5);
    ASSERT_NE(g_cwi.cell_start, nullptr);
    EXPECT_EQ(g_cwi.always_count, 1);
    // The large box goes on a separate list that every query tests, so it does not have to be
    // entered in a great many cells.
    EXPECT_EQ(g_cwi.always[0], 3);
    int cells_of[5] = {};
    // The items of a cell run from its own start up to the start of the next cell, so cell_start
    // needs one entry more than there are cells.
    for (int32_t cell = 0; cell < g_cwi.columns * g_cwi.rows; cell++)
        for (int32_t k = g_cwi.cell_start[cell]; k < g_cwi.cell_start[cell + 1]; k++) cells_of[g_cwi.cell_items[k]]++;
    EXPECT_EQ(cells_of[0], 1);
    EXPECT_EQ(cells_of[1], 2);
    EXPECT_EQ(cells_of[2], 4);  // 40 x 40 m from (0, 40): columns 0-1, rows 1-2
    // The always-tested box is in no cell, otherwise a query would meet it twice.
    EXPECT_EQ(cells_of[3], 0);
    EXPECT_EQ(cells_of[4], 1);

    struct bad {
        const char* what;
        std::vector<float> boxes;
    } bads[] = {{"inverted", {0, 0, 10, 10, 5, 5, 4, 6}},
                {"not finite", {0, 0, 10, 10, NAN, 5, 6, 6}},
                {"infinite", {0, 0, 10, 10, 0, 0, INFINITY, 6}}};
    // One unusable box refuses the whole grid, including the sound box beside it, and leaves the
    // count at 0. Queries then fall back to testing every obstacle.
    for (const bad& x : bads) {
        phys_wall_index_build(x.boxes.data(), nullptr, 2);
        EXPECT_EQ(g_cwi.cell_start, nullptr) << x.what;
        EXPECT_EQ(g_cwi.count, 0) << x.what;
    }
    phys_wall_index_build(c.data(), nullptr, 0);
    EXPECT_EQ(g_cwi.cell_start, nullptr);
}

// ---- box walls ----------------------------------------------------------------------------

TEST_F(Walls, BoxWallsAndBands) {
    // The obstacle stands from z = 204.4 to 210.5. Calls without a band array ignore height
    // altogether.
    float obst[4] = {0, 0, 10, 10}, obz[2] = {204.4f, 210.5f};
    float p[2] = {5, 5}, v[2] = {1, 1};
    EXPECT_EQ(collide_walls(p, v, obst, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(p[0] <= 0 || p[0] >= 10 || p[1] <= 0 || p[1] >= 10);

    float p2[2] = {0.5f, 5}, v2[2] = {2, 0};
    collide_walls(p2, v2, obst, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0);
    // The left side is nearest, so the circle is put one radius outside it, at 0 - 1 = -1.
    EXPECT_NEAR(p2[0], -1.0f, 1e-4f);
    EXPECT_EQ(v2[0], 0.0f);

    // The push goes out through the nearest side to one radius beyond it, so 10 + 1 = 11 on the
    // right. The velocity loses its part into the box and keeps everything else.
    struct side {
        float x, y, vx, vy;
        float wx, wy, wvx, wvy;
    } sides[] = {
        {9.5f, 5, -1, 1, 11, 5, 0, 1},    // right: inward x velocity stops
        {9.5f, 5, 1, 1, 11, 5, 1, 1},     // right: outward velocity kept
        {5, 0.2f, 1, 1, 5, -1, 1, 0},     // bottom
        {5, 9.9f, 1, -1, 5, 11, 1, 0},    // top
        {5, 5, 0, 0, -1, 5, 0, 0},        // centre: ties prefer the left side
    };
    for (const side& s : sides) {
        float q[2] = {s.x, s.y}, qv[2] = {s.vx, s.vy};
        EXPECT_EQ(collide_walls(q, qv, obst, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_FLOAT_EQ(q[0], s.wx);
        EXPECT_FLOAT_EQ(q[1], s.wy);
        EXPECT_EQ(qv[0], s.wvx);
        EXPECT_EQ(qv[1], s.wvy);
    }

    // Bands that just touch count as overlapping: a body reaching exactly up to 204.4 or standing
    // at exactly 210.5 is hit. In the plane it is the other way round, and mere contact is no hit.
    struct band_row {
        float zlo, zhi;
        int hits;
    } band_rows[] = {{199.08f, 200.55f, 0}, {215, 216.5f, 0}, {206, 207.5f, 1}, {202.9f, 204.4f, 1}, {210.5f, 212, 1}};
    for (const band_row& r : band_rows) {
        float q[2] = {5, 5}, qv[2] = {1, 1};
        EXPECT_EQ(collide_walls(q, qv, obst, obz, 1, 1.0f, r.zlo, r.zhi, nullptr, nullptr, nullptr, 0), r.hits);
        // A miss must leave position and velocity as they were.
        if (!r.hits) {
            EXPECT_EQ(q[0], 5.0f);
            EXPECT_EQ(qv[1], 1.0f);
        }
    }
    // Touching in the plane is no overlap; far away is nothing.
    float t[2] = {-1, 5}, tv[2] = {1, 0};
    EXPECT_EQ(collide_walls(t, tv, obst, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0), 0);
    float f[2] = {100, 100}, fv[2] = {1, 0};
    EXPECT_EQ(collide_walls(f, fv, obst, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0), 0);
    float nan[2] = {NAN, 5}, nv[2] = {1, 0};
    // A NaN position reports no hit, and so does a missing obstacle array in the next check.
    EXPECT_EQ(collide_walls(nan, nv, obst, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(collide_walls(p, v, nullptr, nullptr, 1, 1.0f, 0, 0, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(Walls, SelfTestsPass) {
    collide_walls_selftest();
    phys_selftest();
    // The self-tests use the same global grid, so they must leave none behind for the tests that
    // follow.
    EXPECT_EQ(g_cwi.cell_start, nullptr);
}

TEST_F(Walls, FailedSelfTestPrintsItsCondition) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The threadsafe style runs the statement in a separate process, so the changed tuning values
    // never reach the other tests. The expected text is a regular expression that repeats the
    // assertion's source, spacing included, so rewording that assertion means changing it here
    // too.
    EXPECT_DEATH(
        {
            g_phys_tune.top_kmh = 120.0f;
            phys_selftest();
        },
        "Assertion `PHYS_KMH\\(spd\\) > 200\\.0f && PHYS_KMH\\(spd\\) < 232\\.0f' failed");
    EXPECT_DEATH(
        {
            g_phys_tune.brake = 0.5f;
            phys_selftest();
        },
        "Assertion `fabsf\\(phys_vehicle_brake_decel\\(NULL\\)\\*PHYS_TICKRATE\\*PHYS_TICKRATE-10\\.5f\\)<\\.01f' "
        "failed");
}

// ---- mesh walls ----------------------------------------------------------------------------

// A wall along x = 10 from y -20 to 20, 3 m high, as a scene with its obstacle.
struct quad_world {
    scene_holder s;
    float boxes[4];
    float bands[2];
    int32_t map[1];
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    explicit quad_world(float z0 = 0, float z1 = 3) {
        fx_mesh_quad(&s, 10, -20, 10, 20, z0, z1, "BLD_WALL", SCEN_BUILDING);
        EXPECT_EQ(phys_collect_walls(&s, boxes, map, bands, 1), 1);
    }
    // Every call uses the same body band, 0.2 to 1.6 m above the ground, and passes the map from
    // obstacle to mesh, so the triangles are tested and not just the box.
    int32_t hit(float* p, float* v, float heading, const chassis_bounds* b, wall_contact* c = nullptr, int cap = 0) {
        return collide_body_walls(p, v, heading, b, boxes, bands, 1, 0.2f, 1.6f, &s, map, c, cap);
    }
};

TEST_F(Walls, CapsuleIsPushedOutOfAVerticalQuad) {
    quad_world w;
    // The box is 4.4 m long and 1.8 m wide, which gives a radius of 0.9 and end points 2.2 - 0.9 =
    // 1.3 m from the centre.
    chassis_bounds car = {-2.2f, -0.9f, 0, 2.2f, 0.9f, 1.4f};
    // Nose into the wall: heading 0, centre 8 m, the capsule front end at 9.3.
    float p[2] = {8.0f, 0}, v[2] = {0.3f, 0.05f};
    wall_contact c[2];
    ASSERT_EQ(w.hit(p, v, 0, &car, c, 2), 1);
    EXPECT_NEAR(p[0], 8.0f - 0.2f, 1e-4f);  // front end 9.3 + 0.9 reached 10.2
    EXPECT_EQ(v[0], 0.0f);
    // The part of the velocity along the wall is kept, so the car slides and does not stick.
    EXPECT_FLOAT_EQ(v[1], 0.05f);
    EXPECT_EQ(c[0].mesh, 0);
    EXPECT_FLOAT_EQ(c[0].nx, -1.0f);
    EXPECT_NEAR(c[0].penetration, 0.2f, 1e-4f);
    EXPECT_NEAR(c[0].span, 3.0f, 1e-6f);
    EXPECT_NEAR(c[0].x, 10.0f, 1e-6f);
    // Sideways to the wall the capsule's half width counts, not its length.
    float q[2] = {9.2f, 0}, qv[2] = {0.1f, 0};
    ASSERT_EQ(w.hit(q, qv, 1.5707964f, &car, c, 2), 1);
    // Turned by 90 degrees the car reaches 0.9 m towards the wall: 9.2 + 0.9 = 10.1, so it is
    // pushed back by 0.1.
    EXPECT_NEAR(q[0], 9.1f, 1e-4f);
    // Moving away and not overlapping: nothing.
    float r[2] = {7.0f, 0}, rv[2] = {-0.3f, 0};
    EXPECT_EQ(w.hit(r, rv, 0, &car), 0);
    // Without bounds the body is a 1.3 m circle.
    float u[2] = {9.0f, 0}, uv[2] = {0.1f, 0};
    ASSERT_EQ(w.hit(u, uv, 0, nullptr), 1);
    // The default circle reaches 9.0 + 1.3 = 10.3, so it is pushed back by 0.3.
    EXPECT_NEAR(u[0], 8.7f, 1e-4f);
}

TEST_F(Walls, CrossingTheWallPushesBackToTheNearSide) {
    quad_world w;
    chassis_bounds car = {-2.2f, -0.9f, 0, 2.2f, 0.9f, 1.4f};
    // The segment pokes through the wall: the push faces the body's middle.
    float p[2] = {9.0f, 0}, v[2] = {0.2f, 0};
    wall_contact c;
    ASSERT_EQ(w.hit(p, v, 0, &car, &c, 1), 1);
    // The capsule's middle line runs from 7.7 to 10.3 and cuts the wall, so the distance is 0 and
    // gives no direction for the push. The side on which the body's middle lies decides it.
    EXPECT_EQ(c.distance, 0.0f);
    EXPECT_FLOAT_EQ(c.nx, -1.0f);
    // The front end has to come back to 10 - 0.9 = 9.1, and the centre sits another 1.3 m behind
    // it, at 7.8.
    EXPECT_NEAR(p[0], 10.0f - 0.9f - 1.3f, 1e-4f);
}

// A face blocks when it is at least 0.3 m high and its band meets the body's. Its whole height
// counts for the first condition, not the part the body can reach.
TEST_F(Walls, LowOrOutOfBandFacesNeverBlock) {
    struct row {
        const char* what;
        float z0, z1, zlo, zhi;
        int hits;
    } rows[] = {
        {"kerb 0.2 m", 0, 0.2f, 0, 1.6f, 0},
        {"0.3 m step", 0, 0.3f, 0, 1.6f, 1},
        {"over the body", 2, 4, 0.2f, 1.6f, 0},
        {"under the body", -3, -0.5f, 0.2f, 1.6f, 0},
        {"reachable part is short", 1.5f, 5, 0.2f, 1.6f, 1},  // whole faces count for the span
    };
    for (const row& r : rows) {
        quad_world w(r.z0, r.z1);
        float p[2] = {9.0f, 0}, v[2] = {0.1f, 0};
        EXPECT_EQ(collide_walls(p, v, w.boxes, w.bands, 1, 1.3f, r.zlo, r.zhi, &w.s, w.map, nullptr, 0), r.hits)
            << r.what;
    }
}

// The hook is a plain function pointer and cannot capture anything, so the test sets its answer
// and reads back its calls through these globals.
int g_prop_answer;
int g_prop_calls;
float g_prop_speed;
int prop_hook(scene*, int32_t, float speed, float, float) {
    g_prop_calls++;
    g_prop_speed = speed;
    return g_prop_answer;
}
// Declares every wall edge buried, which makes collision ignore the contact.
int buried_everything(const scene*, float, float, float, float, float, float) { return 1; }

// Answer 0 treats the mesh as solid, so the body is pushed. Answer 1 lets it through with a tenth
// of its speed lost but still reports a contact. Answer 2 lets it through with no effect at all.
TEST_F(Walls, PropHookDecidesKnockableMeshes) {
    struct row {
        int answer;
        int hits;
        bool moved;
        bool slowed;
    } rows[] = {{0, 1, true, false}, {1, 1, false, true}, {2, 0, false, false}};
    for (const row& r : rows) {
        quad_world w;
        // A group key other than 0 marks the mesh as one that can be knocked over, so the hook is
        // asked about it.
        w.s[0].group_key = 77;
        g_phys_prop_impact_hook = prop_hook;
        g_prop_answer = r.answer;
        g_prop_calls = 0;
        float p[2] = {9.0f, 0}, v[2] = {0.2f, 0.1f};
        wall_contact c[1] = {};
        EXPECT_EQ(collide_walls(p, v, w.boxes, w.bands, 1, 1.3f, 0.2f, 1.6f, &w.s, w.map, c, 1), r.hits);
        EXPECT_EQ(g_prop_calls, 1);
        // The hook gets metres per second: 0.2 m per tick at 60 ticks a second is 12. The part
        // along the wall, 0.1, does not count.
        EXPECT_NEAR(g_prop_speed, 12.0f, 1e-4f);  // 0.2 m per tick into the wall
        EXPECT_EQ(p[0] != 9.0f, r.moved) << r.answer;
        if (r.slowed) {
            // Both parts of the velocity are scaled by 0.9, not just the one into the wall.
            EXPECT_FLOAT_EQ(v[0], 0.18f);
            EXPECT_FLOAT_EQ(v[1], 0.09f);
            EXPECT_EQ(c[0].mesh, 0);
        }
        if (r.answer == 2) {
            EXPECT_EQ(v[0], 0.2f);
            EXPECT_EQ(v[1], 0.1f);
        }
        // Preview skips knockable meshes altogether and asks nothing.
        float q[2] = {9.0f, 0}, qv[2] = {0.2f, 0};
        g_prop_calls = 0;
        // A preview must not change the world or ask a hook that might, so it passes over such a
        // mesh even with the hook set.
        EXPECT_EQ(collide_body_walls_preview(q, qv, 0, nullptr, w.boxes, w.bands, 1, 0.2f, 1.6f, &w.s, w.map), 0);
        EXPECT_EQ(g_prop_calls, 0);
        g_phys_prop_impact_hook = nullptr;
    }
    // Preview on a solid mesh pushes like the real thing.
    quad_world w;
    float q[2] = {9.0f, 0}, qv[2] = {0.2f, 0};
    EXPECT_EQ(collide_body_walls_preview(q, qv, 0, nullptr, w.boxes, w.bands, 1, 0.2f, 1.6f, &w.s, w.map), 1);
    EXPECT_NEAR(q[0], 8.7f, 1e-4f);
}

TEST_F(Walls, IneligibleMeshesAndBuriedEdges) {
    struct row {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and can sit in
        // the table.
        void (*spoil)(scene_mesh*);
    } rows[] = {
        {"knocked down", [](scene_mesh* m) { m->knocked = 1; }},
        {"non-solid", [](scene_mesh* m) { m->collision = COLLISION_NONSOLID; }},
        {"skip texture",
         [](scene_mesh* m) {
             m->texture_known = 1;
             m->texture_key = PHYS_WALL_SKIP_TEXTURE;
         }},
        {"wall mode without walls", [](scene_mesh* m) { m->collision = COLLISION_WALL; }},
    };
    for (const row& r : rows) {
        quad_world w;
        r.spoil(&w.s[0]);
        float p[2] = {9.0f, 0}, v[2] = {0.1f, 0};
        EXPECT_EQ(collide_walls(p, v, w.boxes, w.bands, 1, 1.3f, 0.2f, 1.6f, &w.s, w.map, nullptr, 0), 0) << r.what;
        // The probe has to apply the same rules as the collision itself, or callers would be told
        // of contacts that never push.
        EXPECT_EQ(cw_probe_contact(&w.s, 0, 9.0f, 0, 1.3f, 0.2f, 1.6f), 0) << r.what;
    }
    quad_world w;
    g_phys_wall_buried_hook = buried_everything;
    float p[2] = {9.0f, 0}, v[2] = {0.1f, 0};
    EXPECT_EQ(collide_walls(p, v, w.boxes, w.bands, 1, 1.3f, 0.2f, 1.6f, &w.s, w.map, nullptr, 0), 0);
    // A preview asks no hook, so the edge still counts there.
    float pp[2] = {9.0f, 0}, pv[2] = {0.1f, 0};
    EXPECT_EQ(collide_body_walls_preview(pp, pv, 0, nullptr, w.boxes, w.bands, 1, 0.2f, 1.6f, &w.s, w.map), 1);
    g_phys_wall_buried_hook = nullptr;
    // The buried call above left the body in place, so the same p and v can be used again, and
    // without the hook the wall blocks.
    EXPECT_EQ(collide_walls(p, v, w.boxes, w.bands, 1, 1.3f, 0.2f, 1.6f, &w.s, w.map, nullptr, 0), 1);
    // A mesh index outside the scene is skipped.
    int32_t bad[1] = {5};
    EXPECT_EQ(collide_walls(p, v, w.boxes, w.bands, 1, 1.3f, 0.2f, 1.6f, &w.s, bad, nullptr, 0), 0);
    // Triangles whose indices run past the vertices are passed over.
    w.s[0].indices[4] = 60000;
    float q[2] = {9.0f, 0}, qv[2] = {0.1f, 0};
    EXPECT_LE(collide_walls(q, qv, w.boxes, w.bands, 1, 1.3f, 0.2f, 1.6f, &w.s, w.map, nullptr, 0), 1);
}

TEST_F(Walls, SingleMeshPushAndFeatureQueries) {
    quad_world w;
    chassis_bounds car = {-2.2f, -0.9f, 0, 2.2f, 0.9f, 1.4f};
    float p[2] = {8.0f, 0}, v[2] = {0.3f, 0};
    wall_contact c;
    // The arguments after the scene are the mesh number and the lowest and highest face height
    // accepted. No obstacle box or band array takes part.
    EXPECT_EQ(collide_body_mesh_wall(p, v, 0, &car, 0.2f, 1.6f, &w.s, 0, 0, INFINITY, &c), 1);
    EXPECT_NEAR(p[0], 7.8f, 1e-4f);
    EXPECT_EQ(v[0], 0.0f);
    // The shape known beforehand gives the same push, bit for bit.
    for (float heading : {0.0f, 0.4f, -2.9f}) {
        float a[2] = {8.0f, 0.5f}, av[2] = {0.3f, -0.1f}, b[2] = {8.0f, 0.5f}, bv[2] = {0.3f, -0.1f};
        // Both contacts start out zeroed, so fields that neither call writes compare equal in the
        // memcmp below.
        wall_contact ca = {}, cb = {};
        // A caller testing many meshes at one heading can work out the shape once. That holds only
        // if it gives exactly the result of the call that derives it itself.
        cw_shape shape = cw_body_shape(heading, &car);
        int ra = collide_body_mesh_wall(a, av, heading, &car, 0.2f, 1.6f, &w.s, 0, 0, INFINITY, &ca);
        int rb = collide_shape_mesh_wall(b, bv, &shape, 0.2f, 1.6f, &w.s, 0, 0, INFINITY, &cb);
        EXPECT_EQ(ra, rb) << heading;
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << heading;
        EXPECT_EQ(std::memcmp(av, bv, sizeof av), 0) << heading;
        EXPECT_EQ(std::memcmp(&ca, &cb, sizeof ca), 0) << heading;
    }
    float n[2] = {8.0f, 0}, nv[2] = {0.3f, 0};
    // A missing shape means no contact here; it does not fall back to the default circle as
    // missing bounds do.
    EXPECT_EQ(collide_shape_mesh_wall(n, nv, nullptr, 0.2f, 1.6f, &w.s, 0, 0, INFINITY, &c), 0);
    // Height limits of the faces.
    float q[2] = {8.0f, 0}, qv[2] = {0.3f, 0};
    // The wall is 3 m high, so a minimum of 3.5 and a maximum of 2 each rule it out. Mesh numbers
    // 3 and -1 lie outside the scene and give 0.
    EXPECT_EQ(collide_body_mesh_wall(q, qv, 0, &car, 0.2f, 1.6f, &w.s, 0, 3.5f, INFINITY, &c), 0);
    EXPECT_EQ(collide_body_mesh_wall(q, qv, 0, &car, 0.2f, 1.6f, &w.s, 0, 0, 2.0f, &c), 0);
    EXPECT_EQ(collide_body_mesh_wall(q, qv, 0, &car, 0.2f, 1.6f, &w.s, 3, 0, INFINITY, &c), 0);
    EXPECT_EQ(collide_body_mesh_wall(q, qv, 0, &car, 0.2f, 1.6f, &w.s, -1, 0, INFINITY, &c), 0);

    ASSERT_EQ(cw_mesh_feature(&w.s, 0, 9.5f, 3.0f, 1.0f, 0, 2, &c), 1);
    // The nearest point on the wall is (10, 3), half a metre from the query point and within the 1
    // m radius. From x = 8.5 the distance is 1.5 and nothing is found.
    EXPECT_NEAR(c.distance, 0.5f, 1e-5f);
    EXPECT_NEAR(c.y, 3.0f, 1e-5f);
    EXPECT_NEAR(c.nx, -1.0f, 1e-6f);
    EXPECT_EQ(cw_mesh_feature(&w.s, 0, 8.5f, 3.0f, 1.0f, 0, 2, &c), 0);
    EXPECT_EQ(cw_probe_contact(&w.s, 0, 9.5f, 3.0f, 1.0f, 0, 2), 1);
    EXPECT_EQ(cw_probe_contact(&w.s, 1, 9.5f, 3.0f, 1.0f, 0, 2), 0);

    float corners[9];
    // Faces are counted in triangles, so the quad has faces 0 and 1, and both 2 and -1 are out of
    // range.
    EXPECT_EQ(phys_wall_debug_face(&w.s[0], 0, 0, corners), 1);
    EXPECT_EQ(corners[0], 10.0f);
    EXPECT_EQ(phys_wall_debug_face(&w.s[0], 1, 3.5f, corners), 0);
    EXPECT_EQ(phys_wall_debug_face(&w.s[0], 2, 0, corners), 0);
    EXPECT_EQ(phys_wall_debug_face(&w.s[0], -1, 0, corners), 0);
    scene_holder t;
    fx_mesh_quad(&t, 0, 0, 2, 0, 0, 0.2f, "TRN_X_PROPS", SCEN_TERRAIN);
    EXPECT_EQ(phys_wall_debug_face(&t[0], 0, 0, corners), 0);  // props terrain needs 0.3 m
}

TEST_F(Walls, BodyShape) {
    // These bounds are off centre. The width of 1.6 gives a radius of 0.8, the middle line lies at
    // y = -0.2, and its ends are at -2 + 0.8 = -1.2 and 3 - 0.8 = 2.2.
    chassis_bounds car = {-2.0f, -1.0f, 0, 3.0f, 0.6f, 1.4f};
    cw_shape s = cw_body_shape(0, &car);
    ASSERT_EQ(s.capsule, 1);
    EXPECT_FLOAT_EQ(s.radius, 0.8f);
    EXPECT_FLOAT_EQ(s.rear[0], -1.2f);
    EXPECT_FLOAT_EQ(s.front[0], 2.2f);
    EXPECT_FLOAT_EQ(s.rear[1], -0.2f);
    cw_shape t = cw_body_shape(1.5707964f, &car);
    EXPECT_NEAR(t.front[1], 2.2f, 1e-5f);
    // Turning the front end (2.2, -0.2) by 90 degrees gives (0.2, 2.2), so the sideways offset
    // turns with the body.
    EXPECT_NEAR(t.front[0], 0.2f, 1e-5f);
    chassis_bounds round = {-0.5f, -1.0f, 0, 0.5f, 1.0f, 1};  // shorter than wide: one point
    cw_shape r = cw_body_shape(0, &round);
    EXPECT_EQ(r.rear[0], r.front[0]);
    // Bounds with no length, with their sides swapped or with a NaN all fall back to the 1.3 m
    // circle.
    chassis_bounds bad[] = {{0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1}, {NAN, 0, 0, 1, 1, 1}};
    for (const chassis_bounds& b : bad) {
        cw_shape x = cw_body_shape(0, &b);
        EXPECT_EQ(x.capsule, 0);
        EXPECT_EQ(x.radius, 1.3f);
    }
    EXPECT_EQ(cw_body_shape(0, nullptr).capsule, 0);

    // Asked again after the same bounds changed in place, or with the
    // pointer gone, the shape follows the question, not the last answer.
    chassis_bounds edited = car;
    EXPECT_FLOAT_EQ(cw_body_shape(0, &edited).front[0], 2.2f);
    // The length changes behind the same address: 4 - 0.8 = 3.2. A result remembered by pointer
    // alone would still say 2.2.
    edited.x1 = 4.0f;
    EXPECT_FLOAT_EQ(cw_body_shape(0, &edited).front[0], 3.2f);
    EXPECT_EQ(cw_body_shape(0, nullptr).capsule, 0);
    EXPECT_EQ(cw_body_shape(0, &edited).capsule, 1);
    EXPECT_NEAR(cw_body_shape(1.5707964f, &edited).front[1], 3.2f, 1e-5f);
    EXPECT_NEAR(cw_body_shape(0, &edited).front[1], -0.2f, 1e-5f);
}

// ---- the grid gives the same answers as testing every obstacle ---------------------------

struct city {
    scene_holder s;
    std::vector<float> boxes, bands;
    std::vector<int32_t> map;
    explicit city(int n, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(0, 600), size(0.5f, 30), z(-2, 2);
        for (int i = 0; i < n; i++) {
            float x = pos(rng), y = pos(rng), sx = size(rng), sy = size(rng), z0 = z(rng);
            // Every seventh obstacle is a slanted single wall, whose box is mostly empty, so a box
            // hit without a mesh hit occurs too.
            if (i % 7 == 0)
                fx_mesh_quad(&s, x, y, x + sx, y + sy * 0.3f, z0, z0 + 3, "BLD_Q", SCEN_BUILDING);
            else
                fx_mesh_box(&s, x, y, z0, x + sx, y + sy, z0 + 5, "BLD_B", SCEN_BUILDING);
        }
        // One block spanning many cells: always tested.
        fx_mesh_box(&s, 100, 100, -1, 400, 130, 6, "BLD_LONG", SCEN_BUILDING);
        // The scene's mesh count is an upper bound for the obstacles. The arrays are cut down to
        // the number collected afterwards, and map.size() then serves as the obstacle count.
        boxes.resize(4 * (size_t)s.sc.count);
        bands.resize(2 * (size_t)s.sc.count);
        map.resize((size_t)s.sc.count);
        int32_t got = phys_collect_walls(&s, boxes.data(), map.data(), bands.data(), s.sc.count);
        boxes.resize(4 * (size_t)got);
        bands.resize(2 * (size_t)got);
        map.resize((size_t)got);
    }
};

struct outcome {
    float p[2], v[2];
    int32_t hits;
    std::vector<int32_t> meshes;
};

// Runs one body on copies of its position and velocity and gathers everything that could differ.
// Kind 0 is a circle, 1 a capsule and 2 the preview, which reports no contacts.
outcome run_body(city* c, float x, float y, float vx, float vy, float heading, bool meshes, int kind) {
    outcome o = {{x, y}, {vx, vy}, 0, {}};
    wall_contact contacts[16];
    chassis_bounds car = {-2.2f, -0.9f, 0, 2.2f, 0.9f, 1.4f};
    // A null scene and map make the collision use the plain boxes.
    scene* sc = meshes ? &c->s.sc : nullptr;
    const int32_t* map = meshes ? c->map.data() : nullptr;
    int32_t n = (int32_t)c->map.size();
    if (kind == 0)
        o.hits = collide_walls(o.p, o.v, c->boxes.data(), c->bands.data(), n, 1.3f, 0.2f, 1.6f, sc, map, contacts, 16);
    else if (kind == 1)
        o.hits = collide_body_walls(o.p, o.v, heading, &car, c->boxes.data(), c->bands.data(), n, 0.2f, 1.6f, sc, map,
                                    contacts, 16);
    else
        o.hits = collide_body_walls_preview(o.p, o.v, heading, &car, c->boxes.data(), c->bands.data(), n, 0.2f, 1.6f,
                                            sc, map);
    // The number of hits may exceed the 16 contacts there is room for, so the loop is bounded by
    // both.
    if (kind != 2 && meshes)
        for (int32_t i = 0; i < o.hits && i < 16; i++) o.meshes.push_back(contacts[i].mesh);
    return o;
}

// The grid is a shortcut and must not change a single bit of the result. Each body is run once
// without a grid and once with it.
TEST_F(Walls, GridAndFullScanAgree) {
    city c(400, 7);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-20, 620), vel(-0.6f, 0.6f), head(-3.14159f, 3.14159f);
    int total_hits = 0, far_pushes = 0;
    for (int i = 0; i < 1500; i++) {
        float x = pos(rng), y = pos(rng), vx = vel(rng), vy = vel(rng), h = head(rng);
        bool meshes = (i % 3) != 0;
        // Of every three bodies, the first is a circle against plain boxes, the second a capsule
        // against meshes, and the third meets meshes as a circle or a capsule in turn.
        int kind = i % 3 == 2 ? (i % 2) : (i % 3);
        phys_wall_index_build(nullptr, nullptr, 0);
        outcome full = run_body(&c, x, y, vx, vy, h, meshes, kind);
        phys_wall_index_build(c.boxes.data(), c.bands.data(), (int32_t)c.map.size());
        ASSERT_NE(g_cwi.cell_start, nullptr);
        outcome grid = run_body(&c, x, y, vx, vy, h, meshes, kind);
        ASSERT_EQ(full.hits, grid.hits) << i;
        // Compared exactly, without tolerance. Each push moves the body before the next obstacle
        // is tested, so the grid has to deliver its obstacles in the same order as the full scan.
        ASSERT_EQ(full.p[0], grid.p[0]) << i;
        ASSERT_EQ(full.p[1], grid.p[1]) << i;
        ASSERT_EQ(full.v[0], grid.v[0]) << i;
        ASSERT_EQ(full.v[1], grid.v[1]) << i;
        ASSERT_EQ(full.meshes, grid.meshes) << i;
        total_hits += full.hits;
        // A body pushed this far may leave the cells that were gathered for its starting place, so
        // obstacles near its new place have to be found as well.
        if (fabsf(full.p[0] - x) >= 4 || fabsf(full.p[1] - y) >= 4) far_pushes++;
    }
    // Without a minimum number of hits the comparison could pass on bodies that touch nothing.
    EXPECT_GT(total_hits, 200);
    EXPECT_GT(far_pushes, 10);  // the hand-over to the full scan was exercised
    // A grid built for other arrays is not used, and gives the same answers too.
    std::vector<float> copy = c.boxes;
    phys_wall_index_build(copy.data(), c.bands.data(), (int32_t)c.map.size());
    // The point (300, 115) lies inside the long block from (100, 100) to (400, 130), so there is a
    // contact to compare.
    outcome a = run_body(&c, 300, 115, 0.3f, 0, 0, true, 1);
    phys_wall_index_build(nullptr, nullptr, 0);
    outcome b = run_body(&c, 300, 115, 0.3f, 0, 0, true, 1);
    EXPECT_EQ(a.p[0], b.p[0]);
    EXPECT_EQ(a.hits, b.hits);
}

// The address and count of the arrays do not show that their contents have changed. A generation
// number does: the collector advances it, and code that edits boxes directly has to call
// phys_walls_changed.
TEST_F(Walls, ObstaclesRebuiltInPlaceAreNotAnsweredByTheOldGrid) {
    // Two layouts of two obstacles: the second moves the far block from
    // 200 m to 100 m, where the first layout's grid has nothing.
    scene_holder first, second;
    fx_mesh_box(&first, 0, 0, 0, 4, 4, 3, "A", SCEN_BUILDING);
    fx_mesh_box(&first, 200, 0, 0, 204, 4, 3, "B", SCEN_BUILDING);
    fx_mesh_box(&second, 0, 0, 0, 4, 4, 3, "A", SCEN_BUILDING);
    fx_mesh_box(&second, 100, 0, 0, 104, 4, 3, "C", SCEN_BUILDING);
    float boxes[8], bands[4];
    int32_t map[2];
    // Resets the body on each call. At 99.5 with a radius of 1 it reaches 0.5 m into C's box and
    // is pushed back to 99.
    auto drive_into_c = [&](float* p) {
        float v[2] = {0.5f, 0};
        p[0] = 99.5f;
        p[1] = 2;
        return collide_walls(p, v, boxes, bands, 2, 1.0f, 0.5f, 1.5f, &second, map, nullptr, 0);
    };
    ASSERT_EQ(phys_collect_walls(&first, boxes, map, bands, 2), 2);
    phys_wall_index_build(boxes, bands, 2);
    ASSERT_NE(g_cwi.cell_start, nullptr);

    // Refilled by the collector at the same address and count.
    ASSERT_EQ(phys_collect_walls(&second, boxes, map, bands, 2), 2);
    float p[2];
    // The grid still describes the first layout, but its generation is out of date, so every
    // obstacle is tested and C is found.
    EXPECT_EQ(drive_into_c(p), 1);
    EXPECT_NEAR(p[0], 99.0f, 1e-4f);

    // Rebuilt by hand (as the world's streaming does): the same once announced.
    phys_wall_index_build(boxes, bands, 2);
    EXPECT_EQ(g_cwi.generation, phys_walls_generation());
    EXPECT_EQ(drive_into_c(p), 1);  // the grid answers again, now for C
    const float c_box[4] = {boxes[4], boxes[5], boxes[6], boxes[7]}, elsewhere[4] = {150, 0, 154, 4};
    memcpy(boxes + 4, elsewhere, sizeof elsewhere);
    phys_walls_changed();
    // C's mesh still stands at 100 m. Its box is tested first and no longer covers the car, so the
    // mesh is never reached.
    EXPECT_EQ(drive_into_c(p), 0);  // C's box is no longer where the car is
    memcpy(boxes + 4, c_box, sizeof c_box);
    phys_walls_changed();
    // The announcement has to come before the rebuild, so that the new grid records the new
    // generation.
    phys_wall_index_build(boxes, bands, 2);
    EXPECT_EQ(drive_into_c(p), 1);
    EXPECT_NE(g_cwi.cell_start, nullptr);
}

TEST_F(Walls, StampWrapClearsTheStamps) {
    city c(50, 3);
    phys_wall_index_build(c.boxes.data(), c.bands.data(), (int32_t)c.map.size());
    g_cwi.stamp = 0xFFFFFFFFu;
    // A query marks each obstacle it has met with its own stamp, so one that spans several cells
    // is tested once. After the wrap the next query's stamp is 1, and marks left at 1 would look
    // like obstacles already met.
    for (int32_t i = 0; i < g_cwi.count; i++) g_cwi.stamps[i] = 1;  // would hide every obstacle
    outcome grid = run_body(&c, 300, 115, 0.3f, 0, 0, false, 0);
    EXPECT_EQ(g_cwi.stamp, 1u);
    phys_wall_index_build(nullptr, nullptr, 0);
    outcome full = run_body(&c, 300, 115, 0.3f, 0, 0, false, 0);
    EXPECT_EQ(grid.hits, full.hits);
    // Rules out that both runs agree merely because neither hits anything.
    EXPECT_GT(full.hits, 0);
}

// ---- boundary walls -------------------------------------------------------------------------

int quads(const scene_mesh& m) { return m.wall_index_count / 6; }

// A hedge whose sides are too sloped to be walls gets a fence round its outline instead, from its
// base to 2.5 m above it.
TEST_F(Walls, HedgeWithoutSteepFacesGetsAHullFence) {
    scene_holder s;
    fx_mesh_hedge(&s, 50, 20, 3, 1.5f, 1.0f, 0.5f, "TRN_HEDGE_01");
    ASSERT_EQ(phys_prepare_boundaries(&s), 1);
    ASSERT_EQ(quads(s[0]), 4);  // the four low corners
    EXPECT_EQ(s[0].wall_vertex_count, 16);
    for (int i = 0; i < s[0].wall_vertex_count; i++) {
        // Wall vertices are five floats apart, and z is the third.
        float z = s[0].wall_vertices[5 * i + 2];
        EXPECT_TRUE(z == 1.0f || z == 3.5f) << z;  // base, base + 2.5
    }
    // The fence now blocks a car driving into the hedge.
    float boxes[4], bands[2];
    int32_t map[1];
    ASSERT_EQ(phys_collect_walls(&s, boxes, map, bands, 1), 1);
    float p[2] = {46.5f, 20}, v[2] = {0.2f, 0};
    EXPECT_EQ(collide_walls(p, v, boxes, bands, 1, 1.0f, 1.2f, 2.6f, &s, map, nullptr, 0), 1);
    // The fence stands at x = 50 - 3 = 47, so a circle with a radius of 1 is pushed back to 46.
    EXPECT_NEAR(p[0], 46.0f, 1e-4f);
    // Running it again replaces the walls instead of adding to them.
    ASSERT_EQ(phys_prepare_boundaries(&s), 1);
    // Running twice has to give the same walls, because a scene may be prepared again.
    EXPECT_EQ(quads(s[0]), 4);
}

// Where the sides are steep enough, walls are built along their lower edges and no outline is
// needed. Four sides of two triangles each give the eight quads below.
TEST_F(Walls, PlanterWithSteepSidesGetsEdgeWalls) {
    scene_holder s;
    fx_mesh_box(&s, 0, 0, 0, 4, 2, 0.8f, "PLANTER_A", SCEN_PROP);
    ASSERT_EQ(phys_prepare_boundaries(&s), 1);
    // Each side face has two triangles, each contributing its lowest long edge.
    EXPECT_EQ(quads(s[0]), 8);
    for (int i = 0; i < s[0].wall_vertex_count; i += 4) EXPECT_EQ(s[0].wall_vertices[5 * i + 2], 0.0f);
    // With a wall height the quads take it.
    scene_holder t;
    scene_mesh* m = fx_mesh_box(&t, 0, 0, 0, 4, 2, 0.8f, "SHOPFRONT", SCEN_BUILDING);
    // SHOPFRONT is not among the names that get walls, so here the height alone selects the mesh.
    m->wall_height = 1.2f;
    ASSERT_EQ(phys_prepare_boundaries(&t), 1);
    ASSERT_GT(quads(t[0]), 0);
    // In each quad the vertices 1 and 2 are the bottom and top of the same end, so their
    // difference in z is the wall's height.
    EXPECT_FLOAT_EQ(t[0].wall_vertices[5 * 2 + 2] - t[0].wall_vertices[5 * 1 + 2], 1.2f);
}

TEST_F(Walls, BoundaryMeshSelection) {
    // A mesh is chosen by a part of its name or by a wall height above 0. OVERHANG in the name
    // rules it out, and so does non-solid collision. In wall mode the name is not enough and a
    // height is needed.
    struct row {
        const char* name;
        uint8_t collision;
        float wall_height;
        bool walls;
    } rows[] = {
        {"HEDGE_A", COLLISION_SOLID, 0, true},        {"FLOWERS_B", COLLISION_SOLID, 0, true},
        {"TRN_MEDIAN_1", COLLISION_SOLID, 0, true},   {"XGREENBARRIER", COLLISION_SOLID, 0, true},
        {"BUSHBOTTOMWALL2", COLLISION_SOLID, 0, true}, {"HEDGE_OVERHANG", COLLISION_SOLID, 0, false},
        {"LAMP", COLLISION_SOLID, 0, false},          {"LAMP", COLLISION_SOLID, 1.0f, true},
        {"HEDGE_A", COLLISION_NONSOLID, 0, false},    {"HEDGE_A", COLLISION_WALL, 0, false},
        {"HEDGE_A", COLLISION_WALL, 1.0f, true},
    };
    for (const row& r : rows) {
        scene_holder s;
        scene_mesh* m = fx_mesh_hedge(&s, 0, 0, 3, 1.5f, 0, 0.5f, r.name);
        m->collision = r.collision;
        m->wall_height = r.wall_height;
        // Success does not mean that walls were made: the call returns 1 for the rows without any
        // too.
        ASSERT_EQ(phys_prepare_boundaries(&s), 1);
        EXPECT_EQ(s[0].wall_index_count > 0, r.walls) << r.name << " " << (int)r.collision;
    }
}

// A hostile vertex that is not a number makes the mesh's bounds unsound: that
// mesh gets no walls (its points could not be ordered for the hull or the
// edge search), and the meshes beside it keep theirs.
TEST_F(Walls, BoundaryMeshWithANanVertexGetsNoWalls) {
    struct row {
        const char* name;
        int axis;
    } rows[] = {{"HEDGE_A", 0}, {"HEDGE_A", 1}, {"HEDGE_A", 2}, {"PATHGUARD_A", 0}, {"PLANTER_A", 1}};
    for (const row& r : rows) {
        scene_holder s;
        scene_mesh* m = std::strncmp(r.name, "PATHGUARD", 9) == 0 ? fx_mesh_post(&s, 0, 0, 0, 0.1f, 1.0f, r.name)
                        : r.name[0] == 'P' ? fx_mesh_box(&s, 0, 0, 0, 4, 2, 0.8f, r.name, SCEN_PROP)
                                           : fx_mesh_hedge(&s, 0, 0, 3, 1.5f, 0, 0.5f, r.name);
        ASSERT_NE(m, nullptr);
        m->vertices[r.axis] = NAN;  // the first vertex is a low one in every builder
        fx_mesh_hedge(&s, 40, 0, 3, 1.5f, 0, 0.5f, "HEDGE_B");
        ASSERT_EQ(phys_prepare_boundaries(&s), 1);
        EXPECT_EQ(s[0].wall_index_count, 0) << r.name << " axis " << r.axis;
        // The array must be null and not merely empty, as the collector looks for wall arrays when
        // it chooses which geometry to use.
        EXPECT_EQ(s[0].wall_vertices, nullptr) << r.name;
        EXPECT_GT(quads(s[1]), 0) << r.name;
    }
}

// Copies of a mesh in the same place with the same name get one set of walls, on the first of
// them. Two instance keys tell copies apart only when both are set, so a mesh without a key
// matches any.
TEST_F(Walls, DuplicatePropsGetWallsOnce) {
    scene_holder s;
    fx_mesh_hedge(&s, 10, 10, 3, 1.5f, 0, 0.5f, "HEDGE_A");
    fx_mesh_hedge(&s, 10, 10, 3, 1.5f, 0, 0.5f, "HEDGE_A");  // same spot, same name
    fx_mesh_hedge(&s, 10, 10, 3, 1.5f, 0, 0.5f, "HEDGE_B");  // another name
    scene_mesh* k = fx_mesh_hedge(&s, 10, 10, 3, 1.5f, 0, 0.5f, "HEDGE_A");
    k->instance_key = 5;
    scene_mesh* k2 = fx_mesh_hedge(&s, 10, 10, 3, 1.5f, 0, 0.5f, "HEDGE_A");
    k2->instance_key = 6;  // differs from the keyed one, but joins the unkeyed first
    ASSERT_EQ(phys_prepare_boundaries(&s), 1);
    EXPECT_GT(quads(s[0]), 0);
    EXPECT_EQ(quads(s[1]), 0);
    EXPECT_GT(quads(s[2]), 0);
    EXPECT_EQ(quads(s[3]), 0);
    EXPECT_EQ(quads(s[4]), 0);
}

// Each post gets its own outline of four quads, plus one quad for each link to the nearest post of
// the same name on either side within 3.5 m.
TEST_F(Walls, PathGuardPostsLinkToTheirNeighbours) {
    scene_holder s;
    fx_mesh_post(&s, 0, 0, 0, 0.1f, 1.0f, "PATHGUARD_A");
    fx_mesh_post(&s, 2, 0, 0, 0.1f, 1.0f, "PATHGUARD_A");
    fx_mesh_post(&s, -2, 0, 0, 0.1f, 1.0f, "PATHGUARD_A");
    fx_mesh_post(&s, 0, 1.5f, 0, 0.1f, 1.0f, "PATHGUARD_B");  // another name: not linked
    fx_mesh_post(&s, 8, 0, 0, 0.1f, 1.0f, "PATHGUARD_A");     // too far
    ASSERT_EQ(phys_prepare_boundaries(&s), 1);
    EXPECT_EQ(quads(s[0]), 4 + 2);  // its hull and both neighbours
    // The post at x = 2 is 4 m from the one at -2 and 6 m from the one at 8, so the middle post is
    // its single neighbour.
    EXPECT_EQ(quads(s[1]), 4 + 1);  // the middle post; the far side has nothing within 3.5 m
    EXPECT_EQ(quads(s[2]), 4 + 1);
    EXPECT_EQ(quads(s[3]), 4);
    EXPECT_EQ(quads(s[4]), 4);
    // The middle post's links run to (2, 0) and (-2, 0).
    const scene_mesh& m = s[0];
    float ends[2];
    // The outline takes the first 16 vertices and each link the next four. Vertex 1 of a link is
    // its far end, and the first float there is x.
    for (int l = 0; l < 2; l++) ends[l] = m.wall_vertices[5 * (16 + 4 * l + 1)];
    // Sorted by min and max because the order of the two links is not part of what is tested.
    EXPECT_FLOAT_EQ(std::min(ends[0], ends[1]), -2.0f);
    EXPECT_FLOAT_EQ(std::max(ends[0], ends[1]), 2.0f);
    // Two neighbours on the same side: only the nearest is linked.
    scene_holder t;
    fx_mesh_post(&t, 0, 0, 0, 0.1f, 1.0f, "PATHGUARD_A");
    fx_mesh_post(&t, 1, 0, 0, 0.1f, 1.0f, "PATHGUARD_A");
    fx_mesh_post(&t, 2, 0.2f, 0, 0.1f, 1.0f, "PATHGUARD_A");
    ASSERT_EQ(phys_prepare_boundaries(&t), 1);
    // The posts at (1, 0) and (2, 0.2) both lie towards +x, so the nearer one is linked: 4 + 1
    // quads.
    EXPECT_EQ(quads(t[0]), 5);
}

}  // namespace
