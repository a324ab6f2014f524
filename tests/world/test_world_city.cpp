// The sample city, read from the written sample data through the walker,
// deduplication, terrain lowering, collision rules, mesh bounds and ground
// grid, in the order a neighbourhood load runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "data/resource.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// The city is loaded once for the whole suite and shared through static members, so a test must
// leave the world as it found it. The one test that switches the active grid puts it back before
// its next assertion.
struct City : ::testing::Test {
    static std::string dir;
    static world* w;
    static int32_t walked;
    // The walker's counters are read on both sides of the walk and only their differences are
    // tested, so counts left by earlier walks in the same process do no harm.
    static kz_walk_counts before, after;
    static int32_t dropped;

    static void SetUpTestSuite() {
        dir = fx_temp_dir("city");
        ASSERT_TRUE(fx_sample_data_write(dir));
        // Zeroed memory gives the walk an empty scene and an empty vista list to append to.
        w = (world*)std::calloc(1, sizeof(world));
        neighborhood* nb = &w->neighborhood;
        world_region* r = &nb->rgn[0];
        std::snprintf(r->name, sizeof r->name, "%s", "STREAML4RA");
        r->data = kz_read_file((dir + "/TRACKS/STREAML4RA.BUN").c_str(), &r->size);
        ASSERT_NE(r->data, nullptr);
        nb->region_count = 1;
        kz_tpk_open(&r->tpk, r->data, r->size);
        // Static because 16384 keys of four bytes are 64 KiB, a lot for a stack frame. The walker
        // gets the keys of the region's own texture pack together with the region's data.
        static uint32_t keys[16384];
        int nk = kz_tpk_keys(r->data, r->tpk.entries, r->tpk.count, keys, 16384);
        before = world_walk_counts();
        walked = world_walk_region(r->data, r->size, &nb->scene, &nb->vista, keys, nk);
        after = world_walk_counts();
        // The region's mesh range ends at the count the walk left, noted before deduplication
        // takes meshes out of the list.
        r->mesh1 = nb->scene.count;
        dropped = world_dedup(nb);
        // A vertex is five floats with its height third, so vertex 3 has its height at float 17.
        // The lowering has to come before the bounds and the grid are built, since both are
        // derived from these positions.
        for (int32_t i = 0; i < nb->scene.count; i++) {
            scene_mesh* m = &nb->scene.items[i];
            if (m->category != MESH_TERRAIN) continue;
            for (int32_t v = 0; v < m->vertex_count; v++) m->vertices[5 * v + 2] -= 0.05f;
        }
        // Classification comes before the bounds and the grid because the free-standing rule wall
        // joins the scene after the walk, and a grid built earlier would not know that mesh.
        ASSERT_TRUE(world_collision_init_source(WORLD_COLLISION_BUNDLE));
        ASSERT_TRUE(world_collision_classify(nb, "STREAML4RA"));
        nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
        ASSERT_TRUE(world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds));
        // The queries that take only a scene go through the active grid. It is stored directly
        // here instead of through world_ground_grid_activate, so this step installs no physics
        // hooks.
        g_active_grid.store(&nb->grid);
    }
    // Only the neighbourhood was loaded, so there is no city part to free. The neighbourhood goes
    // before the record that contains it.
    static void TearDownTestSuite() {
        world_neighborhood_free(w);
        std::free(w);
        fx_remove_tree(dir);
    }
    static const scene* sc() { return &w->neighborhood.scene; }
};
std::string City::dir;
world* City::w;
int32_t City::walked;
kz_walk_counts City::before, City::after;
int32_t City::dropped;

// The name field holds 32 bytes and may fill them without a terminator, so the length is bounded
// before the string is made.
std::string name_of(const scene_mesh& m) { return std::string(m.object_name, strnlen(m.object_name, 32)); }

TEST_F(City, EveryObjectBecomesWhatItWasMadeAs) {
    std::vector<fx_wobject> objs = fx_sample_city();
    struct want {
        int category, cls, meshes;
    };
    // Several objects can share a name, so expectations are summed per name: two objects of one
    // and two meshes make three. Their categories must agree, because a mesh can be traced back
    // only by its name.
    std::map<std::string, want> by_name;
    int meshes = 0, vista = 0, pan = 0, dups = 0;
    for (const fx_wobject& o : objs) {
        // emplace keeps an entry that is already there, so the zero mesh count is set only the
        // first time a name turns up.
        auto it = by_name.emplace(o.name, want{o.expect_category, o.expect_class, 0}).first;
        EXPECT_EQ(it->second.category, o.expect_category) << o.name;
        it->second.meshes += o.expect_meshes;
        meshes += o.expect_meshes;
        // Any nonzero expect_vista counts as a vista object and exactly 1 as a pan. The remainder,
        // vista minus pan, is what the family counter must show.
        vista += o.expect_vista ? 1 : 0;
        pan += o.expect_vista == 1 ? 1 : 0;
        dups += o.expect_duplicate ? 1 : 0;
    }
    EXPECT_EQ(dropped, dups);
    std::map<std::string, int> got;
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh& m = sc()->items[i];
        std::string n = name_of(m);
        // The wall is absent from the sample's object list, so looking it up would fail. It is the
        // one extra mesh in the total checked below.
        if (n == "LOCAL_COLLISION_WALL") continue;  // the city's free-standing rule wall
        auto it = by_name.find(n);
        ASSERT_NE(it, by_name.end()) << n;
        EXPECT_EQ(m.category, it->second.category) << n;
        EXPECT_EQ(m.scene_class, it->second.cls) << n;
        got[n]++;
    }
    // Walks the expected names, not the found ones, so an object that produced no mesh at all is
    // caught: got[n] then creates a zero that differs from the wanted count.
    for (const auto& [n, wnt] : by_name) EXPECT_EQ(got[n], wnt.meshes) << n;
    EXPECT_EQ(sc()->count, meshes + 1);

    // The walker's books close: one object emitted nothing (a bare header).
    EXPECT_EQ(after.seen - before.seen, (int64_t)objs.size() + 1);
    EXPECT_EQ(after.vista - before.vista, vista);
    EXPECT_EQ(after.vista_pan - before.vista_pan, pan);
    EXPECT_EQ(after.vista_family - before.vista_family, vista - pan);
    EXPECT_EQ(after.nothing - before.nothing, 1);
    EXPECT_EQ(after.no_pair - before.no_pair, 1);
    // Each object seen must end in exactly one of three ways: emitted, sent to the vista or
    // nothing. no_pair stays out of this sum.
    EXPECT_EQ(after.seen - before.seen,
              (after.emitted - before.emitted) + (after.vista - before.vista) + (after.nothing - before.nothing));
    EXPECT_EQ(w->neighborhood.vista.count, vista);
    // The walk reports its meshes before deduplication, so the duplicates dropped later are still
    // in this number.
    EXPECT_EQ(walked, meshes + dups);
}

TEST_F(City, TexturesResolveFromTheRegionPacks) {
    std::map<uint32_t, int> used;
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh& m = sc()->items[i];
        if (name_of(m) == "LOCAL_COLLISION_WALL") continue;
        EXPECT_EQ(m.texture_known, 1) << name_of(m);
        used[m.texture_key]++;
    }
    // Reading a key that no mesh used creates a zero entry, so a texture of the sample that never
    // reached the scene fails here.
    for (const std::string& t : fx_sample_city_texture_names()) EXPECT_GT(used[fx_tex_key(t.c_str())], 0) << t;
}

TEST_F(City, CollisionModesFollowTheRules) {
    // Being solid and being ground are separate answers: the office is solid but not ground, while
    // the avenue is both.
    struct row {
        const char* name;
        int mode, not_ground;
        bool walls;  // boundary or rule walls made
    } rows[] = {
        {"TRN_RDP_AVENUE_0_0", COLLISION_SOLID, 0, false},  {"TRN_SH_GRASS_B00", COLLISION_SOLID, 0, false},
        {"XB_SH_OFFICE_00", COLLISION_SOLID, 1, false},     {"XO_STREETLIGHT_POLE", COLLISION_NONSOLID, 1, false},
        {"XO_GUARDRAIL_S0", COLLISION_SOLID, 1, false},     {"XW_SH_BRICKWALL", COLLISION_SOLID, 1, false},
        {"TRN_SH_WATER_POND", COLLISION_NONSOLID, 1, false}, {"XO_PLANTER_HEDGE", COLLISION_WALL, 1, true},
        {"XO_PATHGUARD_POST", COLLISION_SOLID, 1, true},    {"XO_GASSTATION_KIOSK", COLLISION_SOLID, 1, false},
        {"LOCAL_COLLISION_WALL", COLLISION_SOLID, 0, false},
    };
    for (const row& r : rows) {
        // A name can cover several meshes and all of them must follow the row. The flag keeps a
        // row whose name has vanished from passing without a single comparison.
        bool found = false;
        for (int32_t i = 0; i < sc()->count; i++) {
            const scene_mesh& m = sc()->items[i];
            if (name_of(m) != r.name) continue;
            found = true;
            EXPECT_EQ(m.collision, r.mode) << r.name;
            EXPECT_EQ(m.not_ground, r.not_ground) << r.name;
            EXPECT_EQ(m.wall_vertices != nullptr, r.walls) << r.name;
        }
        EXPECT_TRUE(found) << r.name;
    }
}

TEST_F(City, GroundHeightsAcrossTheCity) {
    // Only meshes of the terrain category were lowered, so the grass and outer sheet rows subtract
    // this, while the avenue and parking lot rows, being road, do not.
    const float lower = 0.05f;  // terrain sits 5 cm below its file position
    // ref is the height the query is made from, a little above the surface expected: 14 for the
    // crossing at 12. The pond's water is marked as not ground, so its row expects the terrain.
    struct row {
        float x, y, ref;
        wsurf_kind kind;
        float z;
    } rows[] = {
        {100.0f, 1.0f, 3.0f, WSURF_ROAD, fx_city_ground_z(100.0f, 1.0f)},      // main avenue
        {600.0f, 0.0f, 14.0f, WSURF_ROAD, 12.0f},                              // crossing at the slope's top
        {900.0f, 200.0f, 12.0f, WSURF_ROAD, fx_city_ground_z(900.0f, 200.0f)},  // falling east
        {1000.0f, 300.0f, 12.0f, WSURF_ROAD, fx_city_ground_z(1000.0f, 300.0f)},
        {100.0f, 100.0f, 5.0f, WSURF_TERRAIN, fx_city_ground_z(100.0f, 100.0f) + FX_CITY_KERB_HEIGHT - lower},
        {300.0f, 100.0f, 9.0f, WSURF_TERRAIN, fx_city_ground_z(300.0f, 100.0f) + FX_CITY_KERB_HEIGHT - lower},  // pond
        {500.0f, 100.0f, 13.0f, WSURF_ROAD, fx_city_ground_z(500.0f, 100.0f) + FX_CITY_KERB_HEIGHT},  // parking lot
        {1200.0f, 900.0f, 0.0f, WSURF_TERRAIN, -FX_CITY_SHEET_DEPTH - lower},  // the sheet outside
    };
    for (const row& r : rows) {
        ground_hit h;
        EXPECT_EQ(world_ground_hit(sc(), r.x, r.y, r.ref, &h), r.kind) << r.x << "," << r.y;
        EXPECT_NEAR(h.z, r.z, 2e-3f) << r.x << "," << r.y;
        EXPECT_GT(h.normal[2], 0.99f);
    }
    // Far above, with no reference, the highest ground wins: the road, not the sheet.
    EXPECT_EQ(world_ground_at(sc(), 100.0f, 1.0f, 9000.0f, nullptr), WSURF_ROAD);
    // Left unset on purpose: outside the map the query must return no surface and still write 0 to
    // the height.
    float z;
    EXPECT_EQ(world_ground_at(sc(), 5000.0f, 5000.0f, 0.0f, &z), WSURF_NONE);
    EXPECT_EQ(z, 0.0f);
}

TEST_F(City, AKerbCarriesAWheelThatReachedIt) {
    // The chamfer of block (0, 0) rises from y = 8 to 8.15; a wheel at road
    // level whose point is on it climbs it.
    float x = 100.0f, y = 8.1f, road = fx_city_ground_z(x, y);
    // The reason starts at -1 so that the check below shows the call wrote it. The wheel's height
    // is that of the road, so the kerb has to be found above it.
    ground_hit sup, near;
    int32_t why = -1;
    EXPECT_EQ(world_wheel_support(sc(), x, y, road, 0.25f, 0.18f, &sup, &near, &why), WSURF_TERRAIN);
    EXPECT_EQ(why, WHEEL_SUPPORTED);
    // The support's mesh is an index into the scene's list. The first eleven characters are the
    // kerb prefix, which leaves the piece's own suffix out of the comparison.
    EXPECT_EQ(name_of(sc()->items[sup.mesh]).substr(0, 11), "TRN_SH_KERB");
    EXPECT_GT(sup.z, road);
    // An upward part below 0.9 means a tilt of more than 25 degrees, so neither the nearly level
    // road nor a flat top can pass for the chamfer.
    EXPECT_LT(sup.normal[2], 0.9f);
}

TEST_F(City, ACarOnTheAvenueStandsOnFourWheels) {
    wheel_support s = {};
    // The wheels sit 1.3 m ahead and behind and 0.8 m to each side. With a heading of 0 these
    // offsets add straight to the body's x and y, which is how the expected heights below are
    // worked out.
    const float ox[4] = {1.3f, 1.3f, -1.3f, -1.3f}, oy[4] = {0.8f, -0.8f, 0.8f, -0.8f};
    for (int i = 0; i < 4; i++) s.off_x[i] = ox[i], s.off_y[i] = oy[i];
    float body[3] = {300.0f, -2.0f, fx_city_ground_z(300.0f, -2.0f) + 0.05f};
    float disp[2] = {0.0f, 0.0f};
    int32_t reasons[4];
    EXPECT_EQ(world_ride_gather(sc(), body, 0.0f, disp, 0.0f, nullptr, &s, nullptr, nullptr, reasons), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(reasons[i], WHEEL_SUPPORTED);
        EXPECT_NEAR(s.ground_z[i], fx_city_ground_z(300.0f + ox[i], -2.0f + oy[i]), 2e-3f);
    }
    // Read as slopes, 0.02 over the 2.6 m between the axles is 5.2 cm, and 0.01 over the 1.6 m
    // between the sides is 1.6 cm.
    EXPECT_NEAR(s.pitch_limit, 0.02f, 1e-3f);
    EXPECT_NEAR(s.roll_limit, 0.01f, 1e-3f);

    // Driving down onto the avenue from above stops at its surface.
    float from[3] = {300.0f, -2.0f, 20.0f}, to[3] = {300.0f, -2.0f, -20.0f};
    ground_hit h;
    // The sweep returns the fraction of the path travelled before the hit. On this 40 m drop a
    // surface at height 4 would give 0.4, since 20 - 40 * 0.4 = 4.
    float f = world_ground_sweep(sc(), from, to, &h);
    EXPECT_NEAR(from[2] + (to[2] - from[2]) * f, fx_city_ground_z(300.0f, -2.0f), 1e-3f);
    EXPECT_EQ(h.kind, WSURF_ROAD);
}

// Every asphalt triangle of an avenue or street has its longest edge along
// the road, read the way it grows (east, north), but for the half triangle
// at each end of each of the four lanes; every crossing triangle's lies
// along one road or the other.
TEST_F(City, AsphaltTrianglesLieAlongTheirRoad) {
    int pieces = 0, crossings = 0;
    for (int32_t i = 0; i < sc()->count; i++) {
        const scene_mesh& m = sc()->items[i];
        std::string n = name_of(m);
        bool avenue = n.rfind("TRN_RDP_AVENUE_", 0) == 0, street = n.rfind("TRN_RDP_STREET_", 0) == 0;
        bool cross = n.rfind("TRN_RDP_CROSS_", 0) == 0;
        if (!avenue && !street && !cross) continue;
        if (m.texture_key != fx_tex_key("SAMPLE_ROAD_ASPHALT")) continue;  // the lane lines
        int along = 0, across = 0, other = 0;
        for (int32_t t = 0; t + 3 <= m.index_count; t += 3) {
            const float* v[3] = {m.vertices + 5 * m.indices[t], m.vertices + 5 * m.indices[t + 1],
                                 m.vertices + 5 * m.indices[t + 2]};
            // The three edges are each read from the earlier corner to the later one, so the test
            // also fixes the order in which a triangle lists its corners, not just its shape.
            const int from[3] = {0, 0, 1}, to[3] = {1, 2, 2};
            int best = 0;
            double best_len = -1.0;
            for (int e = 0; e < 3; e++) {
                double dx = v[to[e]][0] - v[from[e]][0], dy = v[to[e]][1] - v[from[e]][1];
                // Lengths are squared and taken in plan, without height. The strict comparison
                // keeps the first of two equal edges.
                if (dx * dx + dy * dy > best_len) best = e, best_len = dx * dx + dy * dy;
            }
            double dx = v[to[best]][0] - v[from[best]][0], dy = v[to[best]][1] - v[from[best]][1];
            // Swaps the axes for streets, which run north, so one test serves both directions. A
            // crossing is read as an avenue first and is tried northward only if that fails.
            double sx = (avenue || cross) ? dx : dy, sy = (avenue || cross) ? dy : dx;
            // The edge must point forward and may drift sideways by less than a ten-thousandth of
            // its length, under 1 mm in 10 m. An edge of no length fails too.
            if (sx > 0.0 && std::fabs(sy) < 1e-4 * sx)
                along++;
            else if (cross && dy > 0.0 && std::fabs(dx) < 1e-4 * dy)
                across++;
            else
                other++;
            // Counter-clockwise from above, as the grid it replaced.
            double cz = (double)(v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (double)(v[1][1] - v[0][1]) * (v[2][0] - v[0][0]);
            // The cross product is twice the signed area, so a triangle squashed to a line fails
            // along with one that faces down.
            EXPECT_GT(cz, 0.0) << n << " triangle " << t / 3;
        }
        if (cross) {
            crossings++;
            EXPECT_EQ(other, 0) << n;
            // Together with the total of 64 this asks for 32 triangles along each of the two
            // roads.
            EXPECT_EQ(along, across) << n;
            EXPECT_EQ(along + across, 64) << n;
        } else {
            pieces++;
            EXPECT_EQ(other, 8) << n;  // two per lane
            // Each lane has 45 triangles along the road and two end halves, so a piece has 4 * 47
            // = 188 in all.
            EXPECT_EQ(along, 4 * (23 + 22)) << n;
        }
    }
    // Three avenues and six streets meet in 18 crossings, which cut each avenue into five pieces
    // and each street into two: 15 + 12 = 27.
    EXPECT_EQ(pieces, 3 * 5 + 6 * 2);
    EXPECT_EQ(crossings, 3 * 6);
}

// The road surface has no holes: on every road the ground 10 cm inside its
// edges (clear of the kerbs' tolerance at the block corners) and everywhere
// between, crossings included, is road at
// road level (the seams between lanes, pieces and crossings too), or a lane
// line 1 cm above it.
TEST_F(City, TheAsphaltCoversEveryRoad) {
    const float H = FX_CITY_ROAD_HALF, e = 0.1f;
    // Asks from half a metre above the road and returns false after recording a failure that does
    // not end the test, so the loops can count bad places and go on.
    auto probe = [&](float x, float y) {
        ground_hit h;
        float z = fx_city_ground_z(x, y);
        wsurf_kind k = world_ground_hit(sc(), x, y, z + 0.5f, &h);
        // The kind is tested first, so the height decides only when road was found. The window
        // runs from 2 mm below road level to 12 mm above, which lets in the raised lane lines.
        if (k != WSURF_ROAD || !(h.z - z > -2e-3f && h.z - z < 0.012f)) {
            ADD_FAILURE() << "no road at " << x << "," << y << ": kind " << k << " z " << h.z << " want " << z;
            return false;
        }
        return true;
    };
    // The loops stop once five places have failed, so one missing piece does not flood the log
    // with thousands of messages.
    int bad = 0;
    for (float y : FX_CITY_AVENUE_Y)
        for (float x = -H + e; x <= 1000.0f + H - e && bad < 5; x += 0.5f)
            for (float across = -H + e; across <= H - e && bad < 5; across += 0.25f) bad += !probe(x, y + across);
    for (float x : FX_CITY_STREET_X)
        for (float y = -H + e; y <= 400.0f + H - e && bad < 5; y += 0.5f)
            for (float across = -H + e; across <= H - e && bad < 5; across += 0.25f) bad += !probe(x + across, y);
    // A finer pass, every 12.5 cm along both edges of the avenues. Both sides are probed before
    // the count is tested again, so it can end at six.
    for (float y : FX_CITY_AVENUE_Y)  // right at the edges
        for (float x = 0.0f; x <= 1000.0f && bad < 5; x += 0.125f) bad += !probe(x, y - H + e) + !probe(x, y + H - e);
    EXPECT_EQ(bad, 0);
}

// Random queries over the whole city, on its triangles, just past their
// edges and between them, at references around the ground and far above:
// through the triangle index the height pick, the wheel support and the
// ground sweep answer as the same grid's mesh lists do, field for field.
TEST_F(City, TheTriangleIndexAnswersAsTheMeshLists) {
    ground_grid* grid = &w->neighborhood.grid;
    // Without an index the grid would be compared with itself and the test would prove nothing.
    ASSERT_GT(grid->tri_split, 0);
    // Clearing the index fields of this copy sends its queries to the mesh lists, while all the
    // other data stays the same as the grid's.
    ground_grid lists = *grid;  // shares the arrays; never freed
    lists.tri_split = 0;
    lists.tri_start = nullptr;
    lists.tri = nullptr;
    lists.tri_box = nullptr;
    // The fixed seed repeats the same queries on each run, so a failure can be reproduced.
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const scene* s = sc();
    int found = 0, swept = 0;
    for (int q = 0; q < 20000; q++) {
        float x = u(rng) * 1040.0f - 20.0f, y = u(rng) * 440.0f - 20.0f;
        // Even queries fall anywhere in the city with a 20 m margin, and odd ones are moved onto a
        // randomly chosen triangle, where the two methods are likeliest to disagree.
        if (q % 2) {
            const scene_mesh& m = s->items[rng() % (uint32_t)s->count];
            if (m.index_count < 3 || !m.vertices) continue;
            int t = (int)(rng() % (uint32_t)(m.index_count / 3));
            const float* p0 = m.vertices + 5 * m.indices[3 * t];
            const float* p1 = m.vertices + 5 * m.indices[3 * t + 1];
            const float* p2 = m.vertices + 5 * m.indices[3 * t + 2];
            // The weights add up to 1. Every third value of q gives w0 from -0.03 to 0.97, across
            // the triangle; the others stay between -0.03 and 0.02, hugging the edge opposite p0.
            // A negative w0 lies just past that edge.
            float w0 = -0.03f + (q % 3 ? 0.05f : 1.0f) * u(rng), w1 = u(rng) * (1.0f - w0), w2 = 1.0f - w0 - w1;
            x = w0 * p0[0] + w1 * p1[0] + w2 * p2[0];
            y = w0 * p0[1] + w1 * p1[1] + w2 * p2[1];
        }
        // Every eleventh query has a reference far above everything. The others start between 1 m
        // below the ground and 2 m above it.
        float ref = q % 11 == 0 ? 1e31f : fx_city_ground_z(x, y) + 3.0f * u(rng) - 1.0f;
        ground_hit a, b;
        wsurf_kind ka = world_ground_hit_on(grid, s, x, y, ref, &a);
        wsurf_kind kb = world_ground_hit_on(&lists, s, x, y, ref, &b);
        ASSERT_EQ(ka, kb) << x << "," << y << "," << ref;
        // Bytes are compared, so the heights must match to the last bit, and the pick has to fill
        // the whole record even when it finds nothing.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x << "," << y << "," << ref;
        found += ka != WSURF_NONE;
        ground_hit sa, sb, na, nb;
        int32_t ra, rb;
        wsurf_kind wa = world_wheel_support(s, x, y, ref, 0.25f, 0.4f, &sa, &na, &ra);
        // The wheel support and the sweep take no grid, so the active one is switched to the lists
        // for their second answers. It is restored before any assertion, because a failed one
        // returns at once and would leave the global pointing at a local variable.
        g_active_grid.store(&lists);
        wsurf_kind wb = world_wheel_support(s, x, y, ref, 0.25f, 0.4f, &sb, &nb, &rb);
        // Every fifth sweep may run up to 20 m sideways, while the rest stay within 0.6 m. All of
        // them start above the ground of their first point and end below that height.
        float len = q % 5 == 0 ? 20.0f * u(rng) : 0.6f * u(rng), dir = 6.2831853f * u(rng);
        float z = fx_city_ground_z(x, y);
        const float from[3] = {x, y, z + 0.5f + u(rng)}, to[3] = {x + len * std::cos(dir), y + len * std::sin(dir),
                                                                 z - 0.5f - u(rng)};
        ground_hit ha, hb;
        float fb = world_ground_sweep(s, from, to, &hb);
        g_active_grid.store(grid);
        float fa = world_ground_sweep(s, from, to, &ha);
        ASSERT_EQ(wa, wb);
        ASSERT_EQ(ra, rb);
        ASSERT_EQ(std::memcmp(&sa, &sb, sizeof sa), 0) << x << "," << y;
        ASSERT_EQ(std::memcmp(&na, &nb, sizeof na), 0) << x << "," << y;
        ASSERT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << x << "," << y;
        ASSERT_EQ(std::memcmp(&ha, &hb, sizeof ha), 0) << x << "," << y;
        // A fraction below 1 means the sweep was stopped on its way.
        swept += fa < 1.0f;
    }
    // Two methods that both found nothing would agree as well, so these floors make sure that most
    // of the queries met ground and that many sweeps hit it.
    EXPECT_GT(found, 15000);
    EXPECT_GT(swept, 10000);
}

}  // namespace
