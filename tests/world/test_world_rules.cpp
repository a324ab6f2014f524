// Load-time deduplication, collision classification, the built-in rule set
// with its rule walls, and the content hash against a Python reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fx_chunk.h"
#include "fx_meshes.h"
#include "physics/physics.h"
#include "world/world.h"

namespace {

// A neighbourhood owning its scene; freed at the end.
struct hood {
    // Zero-initialised so that the scene, its counts and region 0's mesh0 start at zero; the tests
    // set only the fields they need, and the destructor has a consistent world to free.
    world w = {};
    neighborhood* nb() { return &w.neighborhood; }
    scene* sc() { return &w.neighborhood.scene; }
    ~hood() { world_neighborhood_free(&w); }
};

// Adds a right triangle with unit legs, lying flat at height z with its corner at (x, y). Vertices
// are stored five floats apart, position first and then uv, which is why the tests index with 5 *
// vertex + component. Callers change further fields on the returned mesh before they add the next
// one, and read the scene's items again afterwards.
scene_mesh* tri(scene* sc, float x, float y, float z, uint32_t key, const char* name = "XB_T") {
    const float v[9] = {x, y, z, x + 1, y, z, x, y + 1, z};
    const uint16_t i[3] = {0, 1, 2};
    scene_mesh* m = fx_mesh_add(sc, v, 3, i, 3, name, SCEN_PROP, MESH_SCENERY);
    m->texture_key = key;
    return m;
}

// The length is capped at 32 so that a name that fills its field without a terminator is still
// read within bounds.
std::string name_of(const scene_mesh& m) { return std::string(m.object_name, strnlen(m.object_name, 32)); }

// --- deduplication ------------------------------------------------------------------

TEST(WorldDedup, LaterCopiesGoAndRegionsStayContiguous) {
    hood h;
    tri(h.sc(), 0, 0, 0, 1, "A");
    tri(h.sc(), 5, 0, 0, 1, "B");
    tri(h.sc(), 0, 0, 0, 1, "A");  // region 1 repeats region 0's first mesh
    tri(h.sc(), 9, 0, 0, 1, "C");
    // Region ranges are half-open: region 0 owns meshes [0, 2) and region 1 owns [2, 4). Dropping
    // mesh 2 must move C down to index 2 and shrink region 1 to [2, 3), while region 0 stays as it
    // was.
    h.nb()->region_count = 2;
    h.nb()->rgn[0].mesh0 = 0;
    h.nb()->rgn[0].mesh1 = 2;
    h.nb()->rgn[1].mesh0 = 2;
    h.nb()->rgn[1].mesh1 = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_dedup(h.nb()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "dedup: 4 -> 3 meshes (dropped 1 duplicates, 1 triangles); residual coplanar duplicates: 0\n");
    ASSERT_EQ(h.sc()->count, 3);
    EXPECT_EQ(name_of(h.sc()->items[0]), "A");
    EXPECT_EQ(name_of(h.sc()->items[1]), "B");
    EXPECT_EQ(name_of(h.sc()->items[2]), "C");
    EXPECT_EQ(h.nb()->rgn[0].mesh0, 0);
    EXPECT_EQ(h.nb()->rgn[0].mesh1, 2);
    EXPECT_EQ(h.nb()->rgn[1].mesh0, 2);
    EXPECT_EQ(h.nb()->rgn[1].mesh1, 3);
}

TEST(WorldDedup, WhatKeepsTwoMeshesApart) {
    // A row alters one property of the second of two otherwise equal triangles, and that alone
    // must stop the merge. The index order row turns 0, 1, 2 into 0, 2, 1, so the same points
    // wound the other way count as a different mesh.
    struct {
        const char* what;
        void (*change)(scene_mesh*);
    } rows[] = {
        {"texture key", [](scene_mesh* m) { m->texture_key = 2; }},
        {"texture known", [](scene_mesh* m) { m->texture_known = 1; }},
        {"group key", [](scene_mesh* m) { m->group_key = 7; }},
        {"uv", [](scene_mesh* m) { m->vertices[3] = 0.5f; }},
        {"index order", [](scene_mesh* m) { std::swap(m->indices[1], m->indices[2]); }},
        {"colours", [](scene_mesh* m) { m->colors = (uint8_t*)std::calloc(12, 1); }},
        {"a NaN coordinate", [](scene_mesh* m) { m->vertices[2] = NAN; }},
    };
    for (const auto& r : rows) {
        // A new scene per row, so that a change made by one row cannot influence the next.
        hood h;
        tri(h.sc(), 0, 0, 0, 1);
        r.change(tri(h.sc(), 0, 0, 0, 1));
        testing::internal::CaptureStdout();
        EXPECT_EQ(world_dedup(h.nb()), 0) << r.what;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(h.sc()->count, 2) << r.what;
    }
    // Equal NaN meshes are not merged either, and names alone do not count.
    hood h;
    // Expected result: both ONE meshes stay because NaN never compares equal, and THREE goes
    // because it differs from TWO only in its name. Four meshes less one leaves three.
    tri(h.sc(), 0, 0, 0, 1, "ONE")->vertices[0] = NAN;
    tri(h.sc(), 0, 0, 0, 1, "ONE")->vertices[0] = NAN;
    tri(h.sc(), 3, 0, 0, 1, "TWO");
    tri(h.sc(), 3, 0, 0, 1, "THREE");
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_dedup(h.nb()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(h.sc()->count, 3);
}

TEST(WorldDedup, OneMeshIsLeftAloneSilently) {
    hood h;
    tri(h.sc(), 0, 0, 0, 1);
    // Output is captured to prove that the summary line, printed for four meshes above, does not
    // appear for a scene with nothing to compare.
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_dedup(h.nb()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(h.sc()->count, 1);
}

// Random scenes with many copies, NaN and signed-zero coordinates against a
// plain pairwise reference: the first of every set of equal meshes stays, in
// load order. The sort must hold up with NaN keys (checked under ASan).
TEST(WorldDedup, MatchesAPairwiseReference) {
    // The fixed seed, used with plain remainders instead of library distributions, gives the same
    // scenes on every platform, so a failing round can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        hood h;
        // Between 300 and 999 meshes drawn from 41 shapes and 3 keys, which is 123 combinations,
        // so copies are frequent.
        int n = 300 + (int)(rng() % 700);
        // (shape, key, nan); shape 40 is shape 20 at -0, whose box equals the
        // box at 0 while its bytes differ.
        std::vector<std::tuple<int, int, int>> made;
        for (int i = 0; i < n; i++) {
            int shape = (int)(rng() % 41), key = (int)(rng() % 3), nan = rng() % 10 == 0;
            // Shapes 0 to 39 map to x = -20 to 19, so shape 20 sits at +0. Shape 40 differs from
            // it only in the sign of zero, and the reference below treats the two as different
            // meshes, so the deduplication must not merge them.
            float x = shape == 40 ? -0.0f : (float)shape - 20.0f;
            scene_mesh* m = tri(h.sc(), x, 0, 0, (uint32_t)key);
            // Puts the NaN in the y of vertex shape % 3, so it does not always hit the same
            // vertex. Shape 20 gives vertex 2, float 11. The final loop reads the same slot to
            // confirm that the right mesh survived.
            if (nan) m->vertices[5 * (shape % 3) + 1] = NAN;
            made.emplace_back(shape, key, nan);
        }
        std::vector<int> keep;
        for (int i = 0; i < n; i++) {
            bool dup = false;
            // Comparing with the kept meshes is enough, because a dropped mesh always equals one
            // that was kept. A mesh with a NaN matches nothing, so it is always kept.
            for (int k : keep)
                dup = dup || (!std::get<2>(made[i]) && !std::get<2>(made[k]) &&
                              std::get<0>(made[i]) == std::get<0>(made[k]) && std::get<1>(made[i]) == std::get<1>(made[k]));
            if (!dup) keep.push_back(i);
        }
        h.nb()->region_count = 1;
        // One region spans the whole scene; its end must shrink to the number of survivors.
        h.nb()->rgn[0].mesh1 = n;
        testing::internal::CaptureStdout();
        EXPECT_EQ(world_dedup(h.nb()), n - (int)keep.size());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("residual coplanar duplicates: 0\n"), std::string::npos);
        ASSERT_EQ(h.sc()->count, (int32_t)keep.size());
        EXPECT_EQ(h.nb()->rgn[0].mesh1, (int32_t)keep.size());
        // Compares position by position, so a survivor in the wrong place fails as well as a wrong
        // total.
        for (size_t i = 0; i < keep.size(); i++) {
            const scene_mesh& m = h.sc()->items[i];
            EXPECT_EQ(m.texture_key, (uint32_t)std::get<1>(made[keep[i]]));
            EXPECT_EQ(std::isnan(m.vertices[5 * (std::get<0>(made[keep[i]]) % 3) + 1]), std::get<2>(made[keep[i]]) != 0);
        }
    }
}

// --- collision classification -----------------------------------------------------

struct mesh_case {
    // The first five fields are the input given to a mesh; mode, not_ground and height are the
    // values expected after classification. Mode is compared with the mesh's collision field.
    const char* name;
    int cls, category;
    int known;
    uint32_t key;
    int mode, not_ground;
    float height;
};

TEST(WorldCollision, ClassificationTable) {
    // The collision source is global state that outlives a test, so it is chosen here before
    // classifying and does not depend on which test ran earlier.
    ASSERT_TRUE(world_collision_init_source(WORLD_COLLISION_LEGACY));
    // Many rows are pairs that isolate one input. TRN_PLANTER yields mode 2 as MESH_GLOW but 0 as
    // MESH_TERRAIN, so category matters; XO_Planter_01 yields 2 where XO_BENCH, with the same
    // class and category, yields 1, so the name matters too. In this table mode 2 goes with height
    // 2.5 and the other modes with 0.
    const mesh_case rows[] = {
        {"TRN_WATERFRONT", SCEN_TERRAIN, MESH_ROAD, 0, 0, 1, 1, 0.0f},
        {"XO_ocean_buoy", SCEN_PROP, MESH_SCENERY, 0, 0, 1, 1, 0.0f},
        {"XB_SKIP_TEX", SCEN_BUILDING, MESH_SCENERY, 1, PHYS_WALL_SKIP_TEXTURE, 0, 1, 0.0f},  // solid again below
        {"XX_SKIP_TEX", SCEN_OTHER, MESH_SCENERY, 1, PHYS_WALL_SKIP_TEXTURE, 1, 0, 0.0f},
        {"TRN_SKIP_TEX", SCEN_TERRAIN, MESH_TERRAIN, 1, PHYS_WALL_SKIP_TEXTURE, 0, 0, 0.0f},
        {"XX_NOT_KNOWN", SCEN_OTHER, MESH_SCENERY, 0, PHYS_WALL_SKIP_TEXTURE, 1, 0, 0.0f},
        {"XO_TrackBarrier", SCEN_WALL, MESH_SCENERY, 0, 0, 1, 1, 0.0f},
        {"TRN_GTBARRIER", SCEN_TERRAIN, MESH_TERRAIN, 0, 0, 0, 0, 0.0f},
        {"XS_OVERHANG", SCEN_STRUCT, MESH_SCENERY, 0, 0, 1, 0, 0.0f},
        {"XW_FENCE", SCEN_WALL, MESH_SCENERY, 0, 0, 0, 1, 0.0f},
        {"XO_COLLIDER", SCEN_PROP, MESH_WALL, 0, 0, 2, 1, 2.5f},
        {"XS_COLLIDER", SCEN_STRUCT, MESH_WALL, 0, 0, 2, 0, 2.5f},
        {"XO_Planter_01", SCEN_PROP, MESH_SCENERY, 0, 0, 2, 1, 2.5f},
        {"TRN_PLANTER", SCEN_TERRAIN, MESH_GLOW, 0, 0, 2, 0, 2.5f},
        {"TRN_PLANTER", SCEN_TERRAIN, MESH_TERRAIN, 0, 0, 0, 0, 0.0f},
        {"TRN_SEAWALL", SCEN_TERRAIN, MESH_SCENERY, 0, 0, 2, 0, 2.5f},
        {"TRN_GUARD_A", SCEN_TERRAIN, MESH_TERRAIN, 0, 0, 0, 0, 0.0f},
        {"TRN_MEDIAN_01", SCEN_TERRAIN, MESH_TERRAIN, 0, 0, 0, 0, 0.0f},
        {"TRN_MEDIAN_01", SCEN_TERRAIN, MESH_SCENERY, 0, 0, 2, 0, 2.5f},
        {"TRN_ROCKS", SCEN_TERRAIN, MESH_SCENERY, 0, 0, 1, 0, 0.0f},
        {"TRN_GRASS", SCEN_TERRAIN, MESH_TERRAIN, 0, 0, 0, 0, 0.0f},
        {"XB_OFFICE", SCEN_BUILDING, MESH_SCENERY, 0, 0, 0, 1, 0.0f},  // the rule pass makes buildings solid
        {"XO_BENCH", SCEN_PROP, MESH_SCENERY, 0, 0, 1, 1, 0.0f},
        {"XT_PALM", SCEN_TREE, MESH_SCENERY, 0, 0, 1, 1, 0.0f},
        {"XS_BRIDGE", SCEN_STRUCT, MESH_ROAD, 0, 0, 0, 0, 0.0f},
        {"XS_BRIDGE", SCEN_STRUCT, MESH_SKY, 0, 0, 1, 0, 0.0f},
        {"", SCEN_NONE, MESH_SCENERY, 0, 0, 1, 0, 0.0f},
    };
    hood h;
    for (const mesh_case& r : rows) {
        scene_mesh* m = tri(h.sc(), 0, 0, 0, r.key, r.name);
        m->scene_class = (uint8_t)r.cls;
        m->category = r.category;
        m->texture_known = (uint8_t)r.known;
        m->collision = 2;  // whatever the walker left is replaced
        m->not_ground = 1;
        m->wall_height = 9.0f;
    }
    ASSERT_TRUE(world_collision_classify(h.nb(), "STREAMOTHER"));
    // Results are matched to rows by index, which holds only if classification neither adds nor
    // removes a mesh for this region.
    ASSERT_EQ(h.sc()->count, (int32_t)(sizeof rows / sizeof rows[0]));
    for (int32_t i = 0; i < h.sc()->count; i++) {
        const scene_mesh& m = h.sc()->items[i];
        EXPECT_EQ(m.collision, rows[i].mode) << i << " " << rows[i].name;
        EXPECT_EQ(m.not_ground, rows[i].not_ground) << i << " " << rows[i].name;
        EXPECT_EQ(m.wall_height, rows[i].height) << i << " " << rows[i].name;
    }
}

TEST(WorldCollision, SourceSelection) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(world_collision_init_source(0), 1);
    EXPECT_EQ(world_collision_source(), 0u);
    // An unknown source is refused with 0 and leaves the previous choice in force. It also prints
    // nothing: the expected text below has two lines, one for each of the two accepted selections.
    EXPECT_EQ(world_collision_init_source(2), 0);
    EXPECT_EQ(world_collision_source(), 0u);
    world_collision_init();
    EXPECT_EQ(world_collision_source(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "world collisions: driving ground, building facades and roadside walls; decorative scenery non-solid\n"
              "world collisions: BUN track walls, named race groups; source contact flags retained\n");
}

// Linear search that returns the first rule with the key, as a pointer into the global rule table,
// or nullptr if there is none.
const collision_rule* rule_with_key(uint64_t key) {
    for (int32_t r = 0; r < city_collision_edits.rule_count; r++)
        if (city_collision_edits.rules[r].key == key) return &city_collision_edits.rules[r];
    return nullptr;
}

TEST(WorldCollision, TheCityRuleSet) {
    EXPECT_STREQ(city_collision_edits.region, "STREAML4RA");
    ASSERT_EQ(city_collision_edits.rule_count, 75);
    int kinds[3] = {0, 0, 0}, walls8 = 0, walls12 = 0;
    for (int32_t r = 0; r < city_collision_edits.rule_count; r++) {
        const collision_rule& c = city_collision_edits.rules[r];
        // The kind is used directly as an index, so the table may hold only kinds 0, 1 and 2. The
        // totals checked below, 39 + 35 + 1, account for the 75 rules.
        kinds[c.kind]++;
        if (c.kind == 1 && c.height == 8.0f) {
            EXPECT_EQ(c.point_count, 5u);
            // Points are x, y, z triples, so the fifth point starts at float 12. Only x and y are
            // compared with the first point.
            EXPECT_EQ(c.points[0], c.points[12]);  // closed rectangles
            EXPECT_EQ(c.points[1], c.points[13]);
            walls8++;
        }
        if (c.height == 12.0f) walls12++;
        // Height 0 marks a rule that makes its mesh non-solid, so it has no wall to describe and
        // carries no points.
        if (c.kind == 1 && c.height == 0.0f) {
            EXPECT_EQ(c.point_count, 0u);
        }
    }
    EXPECT_EQ(kinds[0], 39);
    EXPECT_EQ(kinds[1], 35);
    EXPECT_EQ(kinds[2], 1);
    EXPECT_EQ(walls8, 12);
    EXPECT_EQ(walls12, 4);
    EXPECT_EQ(city_collision_edits.rules[5].key, 0x19FB2EB8u);
    EXPECT_EQ(city_collision_edits.rules[5].height, 8.0f);
    EXPECT_EQ(city_collision_edits.rules[39].kind, 2u);
    EXPECT_EQ(city_collision_edits.rules[39].points[0], -52.17f);
    EXPECT_EQ(rule_with_key(0x4152344C0712004Eull)->point_count, 21u);
    EXPECT_EQ(rule_with_key(0x4152344C02C50053ull)->point_count, 19u);
    // Float 4 is the y of the second point. The same rule supplies the 106.69 in the wall corners
    // checked in the next test.
    EXPECT_EQ(rule_with_key(0x4152344C02C500D9ull)->points[4], 106.69f);
    EXPECT_EQ(city_collision_edits.rules[74].key, 0x33668DCC71AA1B84ull);
}

TEST(WorldCollision, RulesByKeyAndTheirWalls) {
    ASSERT_TRUE(world_collision_init_source(WORLD_COLLISION_BUNDLE));
    struct {
        const char* region;
        bool matched;
    } regions[] = {{"STREAML4RA", true}, {"STREAML4RA.BUN", true}, {"STREAML4RB", false},
                   {"STREAML4R", false}, {"streaml4ra", false}, {"ALL", false}};
    // The region name matches with or without the .BUN ending, but it is case-sensitive and must
    // match in full: a different last letter or a missing one turns the instance rules off.
    for (const auto& rg : regions) {
        hood h;
        scene_mesh* a = tri(h.sc(), 0, 0, 0, 1, "XB_PILOT");  // a building the rule turns into a wall
        a->scene_class = SCEN_BUILDING;
        a->instance_key = 0x4152344C02C500D9ull;  // pilot_median_left: 2 points, 12 m
        // Shares its instance key with the mesh above, to show that both take the rule's mode
        // while the wall geometry is made once.
        tri(h.sc(), 5, 0, 0, 1, "XB_PILOT_TWIN")->instance_key = 0x4152344C02C500D9ull;
        tri(h.sc(), 9, 0, 0, 1, "XO_HOLE")->instance_key = 0x4152344C02C50051ull;  // height 0: non-solid
        scene_mesh* k0 = tri(h.sc(), 12, 0, 0, 1, "XO_NAMED");
        // The first name key is a filler and the second one matches a rule, while XO_NAMED2 below
        // matches through its first, so both slots are looked up.
        k0->name_keys[0] = 0x12345678;
        k0->name_keys[1] = 0x59D4D80D;  // kind 0, 8 m
        tri(h.sc(), 15, 0, 0, 1, "XO_NAMED2")->name_keys[0] = 0x00038DBA;  // kind 0, height 0
        ASSERT_TRUE(world_collision_classify(h.nb(), rg.region)) << rg.region;

        // Fetched after classification, because that step appends a mesh in the matching region.
        const scene_mesh* m = h.sc()->items;
        if (rg.matched) {
            EXPECT_EQ(m[0].collision, COLLISION_WALL);
            // The rule's 12 m is built into the wall's vertices instead of being stored here. By
            // contrast, the kind 0 rule on m[3] leaves its 8 in wall_height.
            EXPECT_EQ(m[0].wall_height, 0.0f);
            ASSERT_EQ(m[0].wall_vertex_count, 4);
            ASSERT_EQ(m[0].wall_index_count, 6);
            // Two points make one segment, hence 4 vertices and 6 indices. The order is first
            // point, second point, second raised, first raised: 23.38 + 12 = 35.38 and 23.62 + 12
            // = 35.62.
            const float want[4][3] = {{-184.69f, 96.70f, 23.62f}, {-184.07f, 106.69f, 23.38f},
                                      {-184.07f, 106.69f, 35.38f}, {-184.69f, 96.70f, 35.62f}};
            for (int v = 0; v < 4; v++)
                for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(m[0].wall_vertices[5 * v + c], want[v][c]);
            EXPECT_EQ(m[1].collision, COLLISION_WALL);
            EXPECT_EQ(m[1].wall_vertices, nullptr);  // only the first match gets the wall
            EXPECT_EQ(m[2].collision, COLLISION_NONSOLID);
            // The five meshes added above plus one wall mesh that classification appends at the
            // end for this region.
            ASSERT_EQ(h.sc()->count, 6);
            const scene_mesh& wall = m[5];
            EXPECT_EQ(name_of(wall), "LOCAL_COLLISION_WALL");
            EXPECT_EQ(wall.category, MESH_WALL);
            EXPECT_EQ(wall.scene_class, SCEN_WALL);
            EXPECT_EQ(wall.collision, COLLISION_SOLID);
            // Four segments of 4 vertices and 6 indices each. Vertex 2 is the raised end of the
            // first segment, 1.96 + 8 = 9.96, and index 6 opens the second segment's quad at
            // vertex 4.
            EXPECT_EQ(wall.vertex_count, 16);
            EXPECT_EQ(wall.index_count, 24);
            EXPECT_FLOAT_EQ(wall.vertices[5 * 2 + 2], 1.96f + 8.0f);
            EXPECT_EQ(wall.indices[6], 4);
        } else {
            // Without the instance rule the building falls back to the result for its class, and
            // no wall mesh is appended.
            EXPECT_EQ(m[0].collision, COLLISION_SOLID) << rg.region;
            EXPECT_EQ(m[0].wall_vertices, nullptr);
            EXPECT_EQ(m[2].collision, COLLISION_NONSOLID);  // a prop, by class
            EXPECT_EQ(h.sc()->count, 5) << rg.region;
        }
        // Rules by name key hold everywhere.
        EXPECT_EQ(m[3].collision, COLLISION_WALL) << rg.region;
        EXPECT_EQ(m[3].wall_height, 8.0f);
        EXPECT_EQ(m[4].collision, COLLISION_NONSOLID);
        EXPECT_EQ(m[4].wall_height, 0.0f);
    }
}

TEST(WorldCollision, WallsFromPointLists) {
    // Three points, (0, 0, 1), (4, 0, 1) and (4, 3, 2), give two segments and so 8 vertices and 12
    // indices. Vertex 6 is the last point raised by the height: 2 + 5 = 7, and 2 + 1 = 3 once the
    // height is lowered.
    const float pts[9] = {0, 0, 1, 4, 0, 1, 4, 3, 2};
    collision_rule r = {2, 0, 5.0f, 3, pts};
    scene_mesh m;
    // The wall builder releases arrays the mesh already has, so the pointers must start out null.
    std::memset(&m, 0, sizeof m);
    ASSERT_EQ(wce_wall(&m, &r, 0), 1);
    EXPECT_EQ(m.wall_vertex_count, 8);
    EXPECT_EQ(m.wall_index_count, 12);
    EXPECT_FLOAT_EQ(m.wall_vertices[5 * 6 + 2], 7.0f);  // segment 1, Q raised
    EXPECT_EQ(m.wall_indices[11], 7);
    r.height = 1.0f;
    ASSERT_EQ(wce_wall(&m, &r, 0), 1);  // the old arrays are released (ASan checks)
    EXPECT_FLOAT_EQ(m.wall_vertices[5 * 6 + 2], 3.0f);
    EXPECT_EQ(m.vertices, nullptr);
    collision_rule one = {2, 0, 5.0f, 1, pts};
    // A single point still returns 1: having nothing to build counts as success, not as failure.
    EXPECT_EQ(wce_wall(&m, &one, 1), 1);  // no segment: nothing made
    EXPECT_EQ(m.vertices, nullptr);
    // This mesh belongs to no scene, so no hood destructor releases its arrays.
    kz_free_mesh(&m);
}

// The content hash against a Python reference of the same definition.
TEST(WorldCollision, ContentHashMatchesPythonReference) {
    std::mt19937 rng(3);
    scene sc = {};
    for (int k = 0; k < 4; k++) {
        std::vector<float> xyz;
        std::vector<uint16_t> idx;
        // Meshes of 3, 8, 13 and 18 vertices, each triangulated as a fan around vertex 0, so the
        // hash is tried on different lengths. Dividing by 7 gives coordinates that mostly use the
        // full float mantissa.
        int nv = 3 + k * 5;
        for (int i = 0; i < nv * 3; i++) xyz.push_back((float)((int)(rng() % 20001) - 10000) / 7.0f);
        for (int i = 0; i + 2 < nv; i++) idx.insert(idx.end(), {(uint16_t)0, (uint16_t)(i + 1), (uint16_t)(i + 2)});
        // Includes an empty name and one of 31 characters, which with its terminator takes 32
        // bytes.
        const char* names[] = {"XB_HASHED", "TRN_ROAD_WITH_A_THIRTY_ONE_CHAR", "", "XO_A"};
        scene_mesh* m = fx_mesh_add(&sc, xyz.data(), nv, idx.data(), (int32_t)idx.size(), names[k], 0, 0);
        m->texture_key = rng();
        for (int i = 0; i < nv; i++) m->vertices[5 * i + 3] = (float)i * 0.125f;
    }
    // Root of the source tree, used to find the Python script; without the variable the current
    // directory is taken as the root.
    const char* src = std::getenv("TARVEX_SOURCE_DIR");
    std::string dir = fx_temp_dir("hash");
    for (int32_t k = 0; k < sc.count; k++) {
        const scene_mesh& m = sc.items[k];
        std::string in = dir + "/mesh.txt";
        FILE* f = std::fopen(in.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "%s\n%08x\n", m.object_name, m.texture_key);
        for (int i = 0; i < m.vertex_count; i++) {
            std::fprintf(f, "v");
            // Hexadecimal floats carry the exact bits across the text file. A rounded decimal
            // could change a coordinate and with it the hash.
            for (int c = 0; c < 5; c++) std::fprintf(f, " %a", (double)m.vertices[5 * i + c]);
            std::fprintf(f, "\n");
        }
        std::fprintf(f, "i");
        for (int i = 0; i < m.index_count; i++) std::fprintf(f, " %u", m.indices[i]);
        std::fprintf(f, "\n");
        // Must be closed before the script starts, or buffered text might not be in the file yet.
        std::fclose(f);
        std::string cmd = std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/mesh_hash.py " + in;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[64] = {0};
        ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
        ASSERT_EQ(pclose(p), 0);
        char want[32];
        // The expected text ends in a newline because fgets keeps the one the script prints.
        std::snprintf(want, sizeof want, "%016llx\n", (unsigned long long)world_mesh_content_hash(&m));
        EXPECT_STREQ(buf, want) << k;
    }
    fx_remove_tree(dir);
    kz_free_scene(&sc);
}

}  // namespace
