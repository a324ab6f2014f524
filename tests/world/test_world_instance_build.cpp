// The instance world build for an event: outlines and the home region, the
// home bundle, the scenery selection by event, known texture keys, ground
// marking and direct ground placement, the placement pass with its look-ups
// and keys, and the all-or-nothing append, on small regions of our own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_instance.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "world/world.h"

namespace {

// Used as a build centre that no outline can contain, since each ordered comparison with NaN is
// false.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Most of these values serve twice, as the header key of an object in the bundle and as a model
// key in a section's table. A shared value is what makes a look-up by key succeed.
enum : uint32_t {
    K_ROAD = 0x1001u,
    K_MOVED = 0x1002u,
    K_STILL = 0x1003u,
    K_BOX = 0x2001u,
    K_LAMP = 0x2002u,
    K_BENCH = 0x2003u,
    K_BARRIER = 0x2004u,
    K_FENCE = 0x2005u,
    K_DYN = 0x3001u,  // slot key only the dynamic pack holds
};

// A model object: a 2 m square at model height z, in model space unless moved.
fx_wobject square(const std::string& name, uint32_t header_key, uint32_t slot = 0x77u, float z = 0.0f) {
    fx_wobject o;
    o.name = name;
    o.texslots = {slot};
    o.header_key = header_key;
    // One pair carries the whole mesh. The square is centred on the origin, so the mean of its
    // vertices after placement equals the placement's translation, which a later test relies on.
    o.pairs.resize(1);
    fx_wflat(&o.pairs[0], -1.0f, -1.0f, 1.0f, 1.0f, z);
    return o;
}

fx_placement_rec at(float x, float y, uint16_t model, uint16_t key) { return fx_placement_at(x, y, 0.0f, 1.0f, model, key); }

// Placement indexes of the home section, by role.
enum {
    // The order matters. P_B4101 to P_B77_PROPS must stay contiguous because one loop fills them
    // all, and P_COUNT must stay last because it sizes the table. The values also come back as the
    // low 16 bits of a mesh's instance key.
    P_BOX, P_BOX_FAR, P_LAMP2, P_LAMP3, P_BENCH, P_NOMODEL_NAME, P_NOMODEL_KEY, P_BAD_INDEX, P_MOVED_A, P_MOVED_B,
    P_STILL, P_B4101, P_B77, P_BDEMO, P_BCAREER, P_BPLAYER, P_B77_PROPS, P_FENCE0, P_FENCE1, P_COUNT
};

// A temporary game directory with two neighbouring regions, 5 and 6. The constructor only fills
// the records in memory, so a test may change r or objects first and then call write(). The
// directory member must stay ahead of tracks, whose initialiser reads it.
struct Region {
    std::string dir = fx_temp_dir("wibuild");
    std::string tracks = dir + "/TRACKS";
    fx_instance_region r;
    std::vector<fx_wobject> objects;
    ~Region() { fx_remove_tree(dir); }

    Region() {
        fx_wobject road;
        road.name = "TRN_RDP_GROUND";
        road.texslots = {0x77u};
        road.header_key = K_ROAD;
        road.pairs.resize(1);
        // A flat ground grid around the origin. The road is in no section's model table and has no
        // placement, so it can reach the scene only by direct ground placement.
        fx_wgrid(&road.pairs[0], -100.0f, -100.0f, 100.0f, 100.0f, 2, 2, [](float, float) { return 0.0f; });
        objects = {road,
                   square("TRN_SH_GRASS_MOVED", K_MOVED),
                   square("TRN_SH_GRASS_STILL", K_STILL),
                   square("XB_BOX", K_BOX),
                   square("XO_LAMP", K_LAMP),
                   square("XO_BENCH", K_BENCH),
                   square("XO_BARRIER_A", K_BARRIER),
                   square("XO_FENCE_WOOD", K_FENCE)};
        objects[2].header_key = K_STILL;
        fx_section_rec s;
        s.id = 5;
        // Each entry carries a name and three keys, and is set up for one way of being found or
        // missed: index 0 by its first key, 1 by its second, 2 by its third, 3 by name because its
        // keys are zero, 4 by neither, and 5 with a key no object has. Placements refer to these
        // entries by position, so inserting one in the middle shifts the model numbers used below.
        s.models = {{"XB_BOX", {K_BOX, 0, 0}},          {"XO_LAMP", {0, K_LAMP, 0}},
                    {"XO_LAMP", {0, 0, K_LAMP}},        {"xo_bench", {0, 0, 0}},
                    {"XO_NOTHERE", {0, 0, 0}},          {"XO_NOKEY", {0xDEADu, 0, 0}},
                    {"TRN_SH_GRASS_MOVED", {K_MOVED, 0, 0}}, {"TRN_SH_GRASS_STILL", {K_STILL, 0, 0}},
                    {"XO_BARRIER_A", {0, 0, 0}},        {"XO_FENCE_WOOD", {0, 0, 0}}};
        s.placements.resize(P_COUNT);
        s.placements[P_BOX] = at(10, 10, 0, 100);
        // Far beyond the default build radius of 200, so this placement is seen but not in range.
        s.placements[P_BOX_FAR] = at(5000, 0, 0, 101);
        s.placements[P_LAMP2] = at(20, 0, 1, 102);
        s.placements[P_LAMP3] = at(22, 0, 2, 103);
        s.placements[P_BENCH] = at(30, 0, 3, 104);
        s.placements[P_NOMODEL_NAME] = at(31, 0, 4, 105);
        s.placements[P_NOMODEL_KEY] = at(32, 0, 5, 106);
        // The table has ten models, so index 99 is out of bounds and must be counted as rejected.
        s.placements[P_BAD_INDEX] = at(33, 0, 99, 107);
        s.placements[P_MOVED_A] = at(40, 0, 6, 108);
        s.placements[P_MOVED_B] = at(44, 0, 6, 109);
        s.placements[P_STILL] = at(0, 0, 7, 110);  // leaves the model where it is
        s.placements[P_STILL].translation[0] = 0.0f;
        s.placements[P_STILL].translation[1] = 0.0f;
        // Six barriers, all of model 8. With i from 11 to 16 they stand at x = 83 to 98 and get
        // keys 122 to 127, which keeps them in range and clear of the fence keys 130 and 131.
        for (int i = P_B4101; i <= P_B77_PROPS; i++) s.placements[i] = at(50.0f + 3.0f * i, 5, 8, (uint16_t)(111 + i));
        s.placements[P_FENCE0] = at(60, -5, 9, 130);
        s.placements[P_FENCE1] = at(63, -5, 9, 131);
        fx_section_rec other;
        other.id = 6;
        other.models = {{"XB_BOX", {K_BOX, 0, 0}}};
        // At x = 150 this box lies inside region 6 yet within 200 of the origin, so a build around
        // the origin takes it in along with the home section's placements.
        other.placements = {at(150, 0, 0, 200)};
        r.sections = {s, other};
        // The two outlines share the edge x = 120. Region 5 covers 240 by 240 and region 6 covers
        // 180 by 240, so region 6 is the smaller one when a point lies on that edge.
        r.outlines = {fx_region(5, {-120, -120, 120, -120, 120, 120, -120, 120}),
                      fx_region(6, {120, -120, 300, -120, 300, 120, 120, 120})};
        // Appends a scenery record for placement p of section 5 and returns its position, which is
        // how groups refer to members. It copies the placement's key, so the placements must be
        // filled in before it runs.
        auto member = [&](int p) {
            r.members.push_back({5, (uint16_t)p, s.placements[(size_t)p].key, 0});
            return (uint16_t)(r.members.size() - 1);
        };
        uint16_t b4101 = member(P_B4101), b77 = member(P_B77), demo = member(P_BDEMO), career = member(P_BCAREER),
                 player = member(P_BPLAYER), b77p = member(P_B77_PROPS), f0 = member(P_FENCE0), f1 = member(P_FENCE1);
        // The record b77p is listed twice, by an event group and by the ordinary group PROPS,
        // which is what keeps it standing in every mode. PROPS must stay at position 5, because
        // the table checks further down add members to groups[5].
        r.groups = {{"BARRIERS_4101", {b4101}},   {"BARRIERS_77", {b77, b77p}},  {"BARRIERS_DEMO", {demo}},
                    {"BARRIERS_CAREER3", {career}}, {"PLAYER_BARRIERS_4101", {player}}, {"PROPS", {b77p}},
                    {"SMOKEABLE", {f0, f1}}};
    }
    // Writes the pair of files a build reads: the bundle with the objects and section data, and
    // the companion with the outlines and scenery table, whose name lacks the STREAM prefix. A
    // failed assertion here returns from this method alone, not from the calling test.
    void write(const std::string& stream = "STREAMT1AA", const std::string& companion = "T1AA") {
        fx_bytes b = fx_world_bundle(objects);
        fx_instance_stream(&b, r);
        ASSERT_TRUE(fx_write_file(tracks + "/" + stream + ".BUN", b));
        fx_bytes c;
        fx_instance_companion(&c, r);
        ASSERT_TRUE(fx_write_file(tracks + "/" + companion + ".BUN", c));
    }
};

// Holds one build's output and frees both scenes at the end of its scope. ok starts at -1, so a
// build that has not run cannot pass for a failure (0) or a success (1).
struct Built {
    scene main = {}, vista = {};
    instance_selection s = {};
    int ok = -1;
    ~Built() {
        winst_free_scene(&main);
        winst_free_scene(&vista);
    }
    // Compares names with case and looks at the main scene alone, so "xo_bench" and "XO_BENCH"
    // count as different models.
    int count(const char* model_name) const {
        int n = 0;
        for (int32_t i = 0; i < main.count; i++) n += std::strcmp(main.items[i].model_name, model_name) == 0;
        return n;
    }
    const scene_mesh* first(const char* model_name) const {
        for (int32_t i = 0; i < main.count; i++)
            if (std::strcmp(main.items[i].model_name, model_name) == 0) return &main.items[i];
        return nullptr;
    }
};

// Runs one build with defaults that put the centre in region 5 and bring region 6 into range.
// Without a dynamic pack it passes a null pointer and length 0.
void build(Built* out, const Region& g, int32_t event, float x = 0.0f, float y = 0.0f, float radius = 200.0f,
           std::vector<const char*> names = {"STREAMT1AA"}, const fx_bytes* dynamic = nullptr) {
    out->ok = world_instance_build_for_event(&out->main, &out->vista, g.tracks.c_str(), names.data(), (int32_t)names.size(),
                                             x, y, radius, dynamic ? dynamic->data() : nullptr,
                                             dynamic ? (int32_t)dynamic->size() : 0, &out->s, event);
}

TEST(InstanceBuild, ScenerySelectionByEvent) {
    Region g;
    g.write();
    struct row {
        int32_t event;
        int32_t mode;
        std::vector<int> hidden;  // barrier placements left out
    } rows[] = {
        {-1, -1, {P_B4101, P_B77, P_BPLAYER}},  // every event barrier hidden, the demo and career ones shown
        {0, 0, {}},
        {4101, 4101, {P_B77, P_BDEMO, P_BCAREER}},
        {77, 77, {P_B4101, P_BDEMO, P_BCAREER, P_BPLAYER}},
        {9999, 0, {}},  // no group of that event: unfiltered
    };
    // Six placements use the barrier model. For event 4101 three are hidden, which leaves 3: its
    // own barrier, the player barrier and the one PROPS also lists. For event 77 four are hidden,
    // which leaves 2.
    for (const row& r : rows) {
        Built b;
        build(&b, g, r.event);
        ASSERT_EQ(b.ok, 1) << r.event;
        EXPECT_EQ(b.s.selection_mode, r.mode) << r.event;
        EXPECT_EQ(b.s.hidden, (int32_t)r.hidden.size()) << r.event;
        // The barrier listed also by an ordinary group stands in every mode.
        EXPECT_EQ(b.count("XO_BARRIER_A"), 6 - (int)r.hidden.size()) << r.event;
        for (int32_t i = 0; i < b.main.count; i++) {
            const scene_mesh* m = &b.main.items[i];
            if (std::strcmp(m->model_name, "XO_BARRIER_A") != 0) continue;
            // The low half of the key is the section times 65536 plus the placement index. For
            // section 5 and P_B4101 that is 0x5000B, and the mask gives back 11.
            int p = (int)(m->instance_key & 0xFFFF);
            for (int h : r.hidden) EXPECT_NE(p, h) << r.event;
        }
        // Smokeable pieces of a fence share their placement's group key in every mode.
        int fences = 0;
        for (int32_t i = 0; i < b.main.count; i++) {
            const scene_mesh* m = &b.main.items[i];
            if (std::strcmp(m->model_name, "XO_FENCE_WOOD") != 0) continue;
            fences++;
            // A group key equal to the mesh's own instance key ties a fence piece to its
            // placement, so the two fences do not end up in one group.
            EXPECT_EQ(m->group_key, m->instance_key) << r.event;
            EXPECT_NE(m->group_key, 0u);
        }
        EXPECT_EQ(fences, 2) << r.event;
        // The box is not listed under SMOKEABLE, so it gets no group key.
        EXPECT_EQ(b.first("XB_BOX")->group_key, 0u);
    }
}

TEST(InstanceBuild, LooksUpModelsByKeyThenByName) {
    Region g;
    g.write();
    Built b;
    build(&b, g, 0);
    ASSERT_EQ(b.ok, 1);
    const instance_selection& s = b.s;
    // The 19 placements of section 5 plus the one of section 6.
    EXPECT_EQ(s.placements_seen, P_COUNT + 1);
    EXPECT_EQ(s.placements_in_range, P_COUNT - 1 + 1);  // one box stands 5 km away; section 6's is near
    EXPECT_EQ(s.rejected, 1);                           // the model index 99
    // Key 1: two boxes, two moved grasses, the still grass; keys 2 and 3: the lamps.
    EXPECT_EQ(s.matched_by_key, 2 + 2 + 1 + 2);
    // These two are already part of the seven matched by key; they are the lamps whose first key
    // is zero.
    EXPECT_EQ(s.matched_by_later_key, 2);
    EXPECT_EQ(s.matched_by_name, 1 + 6 + 2);  // the bench (in lower case), the barriers, the fence
    // With this the counters add up to the 19 placements in range: 7 by key, 9 by name, 2 without
    // a model and 1 rejected.
    EXPECT_EQ(s.placements_without_model, 2);
    EXPECT_EQ(b.count("XO_LAMP"), 2);
    EXPECT_EQ(b.count("xo_bench"), 1);
    EXPECT_EQ(b.count("XO_NOTHERE"), 0);
    EXPECT_EQ(b.count("XB_BOX"), 2);
    // Second name keys: the key that named the model, or its header key by name.
    EXPECT_EQ(b.first("XO_LAMP")->name_keys[1], K_LAMP);
    EXPECT_EQ(b.first("XO_LAMP")->name_keys[0], K_LAMP);
    // All keys of this table entry are zero, so the value can only come from the object that was
    // found by name.
    EXPECT_EQ(b.first("xo_bench")->name_keys[1], K_BENCH);
    // The placement's matrix: the box at (10, 10).
    const scene_mesh* box = b.first("XB_BOX");
    float sx = 0, sy = 0;
    // A vertex takes five floats, with x and y first. The model is symmetric about its origin, so
    // the averages give the placement's position.
    for (int32_t v = 0; v < box->vertex_count; v++) sx += box->vertices[5 * v], sy += box->vertices[5 * v + 1];
    EXPECT_FLOAT_EQ(sx / (float)box->vertex_count, 10.0f);
    EXPECT_FLOAT_EQ(sy / (float)box->vertex_count, 10.0f);
    EXPECT_EQ(box->placed, 1);
    EXPECT_EQ(s.meshes_placed, b.main.count + b.vista.count);
    EXPECT_EQ(s.region_count, 2);
    // Region 6 begins 120 from the centre, inside the radius of 200.
    EXPECT_EQ(s.regions_in_range, 2);
    EXPECT_EQ(s.home_region, 5);
    EXPECT_STREQ(s.home_bundle, "STREAMT1AA");
}

TEST(InstanceBuild, GroundModelsStandOnceDirectlyOrOncePerMovedPlacement) {
    Region g;
    g.write();
    Built b;
    build(&b, g, 0);
    ASSERT_EQ(b.ok, 1);
    // The road and the still grass are placed directly with their own matrix,
    // under the model's upper-cased name; the moved grass once per placement.
    EXPECT_EQ(b.count("TRN_RDP_GROUND"), 1);
    EXPECT_EQ(b.count("TRN_SH_GRASS_STILL"), 1);
    EXPECT_EQ(b.count("TRN_SH_GRASS_MOVED"), 2);
    EXPECT_EQ(b.s.ground_own_matrix, 2);
    EXPECT_EQ(b.s.ground_placed, 2);
    // The still grass does have a placement in the table, but it stands as a direct copy, so it
    // carries no placement's key.
    EXPECT_EQ(b.first("TRN_SH_GRASS_STILL")->instance_key, 0u);
    const scene_mesh* moved = b.first("TRN_SH_GRASS_MOVED");
    // The square's left edge at -1 moved by the placement's 40 gives 39.
    EXPECT_NEAR(moved->vertices[0], 39.0f, 1e-5f);
    // The high half is the region code of T1AA with its first character in the lowest byte: T is
    // 0x54, 1 is 0x31, A is 0x41. The low half is 5 * 65536 + 8, or 0x50008.
    EXPECT_EQ(moved->instance_key, (uint64_t)0x41413154u << 32 | (5u * 65536u + P_MOVED_A));
}

// The code packs four upper-cased characters, first one lowest, and the STREAM prefix may be
// absent. Any other length gives 0, including one caused by a file extension. The second half
// shows that a bundle without a code still builds, but its meshes get instance key 0.
TEST(InstanceBuild, RegionCodeNeedsFourCharactersAfterStream) {
    struct row {
        const char* bundle;
        uint32_t code;
    } rows[] = {
        {"STREAML4RA", 0x4152344Cu}, {"STREAMt1aa", 0x41413154u}, {"L4RA", 0x4152344Cu},
        {"STREAML4RAB", 0},          {"STREAML4R", 0},            {"STREAM", 0},
        {"STREAML4RA.BUN", 0},       {nullptr, 0},
    };
    for (const row& r : rows) EXPECT_EQ(winst_region_code(r.bundle), r.code) << (r.bundle ? r.bundle : "null");

    Region g;
    g.write("STREAMT1AAB", "T1AAB");
    Built b;
    build(&b, g, 0, 0, 0, 200, {"STREAMT1AAB"});
    ASSERT_EQ(b.ok, 1);
    for (int32_t i = 0; i < b.main.count; i++) EXPECT_EQ(b.main.items[i].instance_key, 0u);
    // A fence's group key is still the placement's value, now without a region code.
    ASSERT_NE(b.first("XO_FENCE_WOOD"), nullptr);
    EXPECT_EQ(b.first("XO_FENCE_WOOD")->group_key, 5u * 65536u + P_FENCE0);
}

TEST(InstanceBuild, HomeRegionOnItsOutlineAndHomeBundleBySection) {
    Region g;
    g.write();
    // A second bundle whose companion outlines the same region but holds no section 5.
    Region other;
    // Section 5 goes while both outlines stay, so this bundle's companion can name region 5 as
    // home although the bundle has no data for it.
    other.r.sections.erase(other.r.sections.begin());
    fx_bytes b2 = fx_world_bundle({square("XB_BOX", K_BOX)});
    fx_instance_stream(&b2, other.r);
    ASSERT_TRUE(fx_write_file(g.tracks + "/STREAMT2BB.BUN", b2));
    fx_bytes c2;
    fx_instance_companion(&c2, other.r);
    ASSERT_TRUE(fx_write_file(g.tracks + "/T2BB.BUN", c2));
    struct row {
        float x, y;
        int32_t home;
    } rows[] = {
        {-120.0f, 0.0f, 5},   // on the edge
        {-120.0f, -120.0f, 5}, // on a vertex
        {120.0f, 0.0f, 6},    // on the shared edge: both hold it, the smaller one wins
        {200.0f, 0.0f, 6},
    };
    for (const row& r : rows) {
        Built b;
        // STREAMT2BB comes first on purpose. For home region 5 it has to be passed over in favour
        // of the second bundle; for region 6 both qualify and the first wins.
        build(&b, g, 0, r.x, r.y, 10.0f, {"STREAMT2BB", "STREAMT1AA"});
        EXPECT_EQ(b.s.home_region, r.home) << r.x << "," << r.y;
        // The first bundle that holds the home section is the home bundle.
        EXPECT_EQ(b.ok, 1) << r.x;
        EXPECT_STREQ(b.s.home_bundle, r.home == 5 ? "STREAMT1AA" : "STREAMT2BB") << r.x;
        // Each companion contributes two outlines, and the repeated regions are counted again.
        EXPECT_EQ(b.s.region_count, 4);
    }
}

TEST(InstanceBuild, FailuresLeaveTheScenesAsTheyWere) {
    Region g;
    g.write();
    scene_mesh keep = {};
    keep.vertex_count = 1;
    struct row {
        const char* what;
        float x, y, radius;
        int32_t event;
        std::vector<const char*> names;
        int32_t home;
    } rows[] = {
        {"outside every outline", 900, 900, 10, 0, {"STREAMT1AA"}, -1},
        {"no such bundle", 0, 0, 10, 0, {"STREAMNONE"}, -1},
        {"ALL", 0, 0, 10, 0, {"ALL"}, -1},
        {"empty name", 0, 0, 10, 0, {""}, -1},
        {"null name", 0, 0, 10, 0, {nullptr}, -1},
        {"NaN centre", kNaN, 0, 10, 0, {"STREAMT1AA"}, -1},
        {"negative radius", 0, 0, -1, 0, {"STREAMT1AA"}, -1},
        {"event below -1", 0, 0, 10, -2, {"STREAMT1AA"}, -1},
        {"event past 65535", 0, 0, 10, 65536, {"STREAMT1AA"}, -1},
    };
    for (const row& r : rows) {
        Built b;
        scene_mesh* items = (scene_mesh*)std::malloc(sizeof(scene_mesh));
        *items = keep;
        // One record in an array with room for one: an append would have to grow it, so an
        // unchanged pointer and count show that nothing was added.
        b.main = {items, 1, 1};
        // A stale value that differs from -1, so the check below proves that the build resets the
        // selection even when it refuses its arguments.
        b.s.home_region = 77;
        build(&b, g, r.event, r.x, r.y, r.radius, r.names);
        EXPECT_EQ(b.ok, 0) << r.what;
        EXPECT_EQ(b.main.items, items) << r.what;
        EXPECT_EQ(b.main.count, 1) << r.what;
        EXPECT_EQ(b.vista.count, 0) << r.what;
        EXPECT_EQ(b.s.home_region, r.home) << r.what;  // written zeroed with -1 at the start
        b.main.count = 0;  // the record is not ours to free
    }
    scene sc = {};
    const char* name = "STREAMT1AA";
    // One bad argument per call: no main scene, no bundle names, a negative pack length, and no
    // tracks directory. The selection pointer is null in all four.
    EXPECT_EQ(world_instance_build_for_event(nullptr, &sc, g.tracks.c_str(), &name, 1, 0, 0, 1, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(world_instance_build_for_event(&sc, &sc, g.tracks.c_str(), &name, 0, 0, 0, 1, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(world_instance_build_for_event(&sc, &sc, g.tracks.c_str(), &name, 1, 0, 0, 1, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(world_instance_build(&sc, &sc, nullptr, &name, 1, 0, 0, 1, nullptr, 0, nullptr), 0);
}

// Restores the build limits however a test ends.
struct LimitGuard {
    // Runs on an early return from a failed assertion too, so a tiny limit cannot leak into the
    // tests that follow.
    ~LimitGuard() { winst_test_limit_build(0, 0); }
};

TEST(InstanceBuild, PlacingPastTheBuildLimitFailsTheBuildAndFreesEverything) {
    Region g;
    // A vista model placed once, so that the limit is seen to span both scenes.
    g.objects.push_back(square("PAN_HILLS", 0x4001u));
    g.r.sections[0].models.push_back({"PAN_HILLS", {0x4001u, 0, 0}});
    // The model number is the position of the entry just pushed, 10, so the push must come first.
    g.r.sections[0].placements.push_back(at(70, 0, (uint16_t)(g.r.sections[0].models.size() - 1), 140));
    g.write();
    Built whole;
    build(&whole, g, 0);
    ASSERT_EQ(whole.ok, 1);
    ASSERT_GT(whole.vista.count, 0);
    // The totals of an unlimited build over both scenes give the exact limit. Leaving out the
    // vista scene would set it too low and make the first row fail.
    int64_t vertices = 0, indices = 0;
    for (const scene* sc : {&whole.main, &whole.vista})
        for (int32_t i = 0; i < sc->count; i++) {
            vertices += sc->items[i].vertex_count;
            indices += sc->items[i].index_count;
        }

    LimitGuard guard;
    struct row {
        const char* what;
        int64_t vertices, indices;
        int ok;
        int32_t rejected;  // the refused copy, after the bad model index when the pass got that far
    } rows[] = {
        {"just up to the limit", vertices, indices, 1, 1},
        {"one vertex past it", vertices - 1, indices, 0, 2},  // at the last copy
        {"one index past it", vertices, indices - 1, 0, 2},
        {"at the first direct ground copy", 1, indices, 0, 1},
    };
    for (const row& r : rows) {
        // Set after the unlimited reference build and again for each row, as the limit stays in
        // force from one build to the next.
        winst_test_limit_build(r.vertices, r.indices);
        Built b;
        scene_mesh* items = (scene_mesh*)std::malloc(sizeof(scene_mesh));
        *items = {};
        b.main = {items, 1, 1};
        build(&b, g, 0);
        EXPECT_EQ(b.ok, r.ok) << r.what;
        EXPECT_EQ(b.s.rejected, r.rejected) << r.what;
        if (r.ok) {
            // Nothing changes under the limit.
            EXPECT_EQ(b.main.count, whole.main.count + 1) << r.what;
            EXPECT_EQ(b.vista.count, whole.vista.count) << r.what;
            EXPECT_EQ(b.s.meshes_placed, whole.s.meshes_placed) << r.what;
        } else {
            // As on a failed allocation: the scenes as they were (and the copies
            // made so far freed, which the leak checker of the sanitizer build sees).
            EXPECT_EQ(b.main.items, items) << r.what;
            EXPECT_EQ(b.main.count, 1) << r.what;
            EXPECT_EQ(b.vista.items, nullptr) << r.what;
            EXPECT_EQ(b.vista.count, 0) << r.what;
        }
    }
}

TEST(InstanceBuild, AppendsAfterTheScenesOwnMeshes) {
    Region g;
    g.write();
    Built b;
    float v[5] = {1, 2, 3, 0, 0};
    uint16_t idx[3] = {0, 0, 0};
    scene_mesh own = {};
    // Allocated on the heap because the mesh goes into b.main, whose contents are released with
    // the scene when Built is destroyed.
    own.vertices = (float*)std::malloc(sizeof v);
    std::memcpy(own.vertices, v, sizeof v);
    own.vertex_count = 1;
    own.indices = (uint16_t*)std::malloc(sizeof idx);
    std::memcpy(own.indices, idx, sizeof idx);
    own.index_count = 3;
    std::snprintf(own.model_name, sizeof own.model_name, "%s", "MINE");
    kz_scene_push(&b.main, &own);
    build(&b, g, 0);
    ASSERT_EQ(b.ok, 1);
    EXPECT_STREQ(b.main.items[0].model_name, "MINE");
    // This region has no vista model, so all placed meshes land in the main scene behind the one
    // pushed here.
    EXPECT_EQ(b.main.count, b.s.meshes_placed + 1);
    // The array ends up with exactly the size needed, with no spare room.
    EXPECT_EQ(b.main.capacity, b.main.count);
}

TEST(InstanceBuild, ABrokenSceneryTableIsNoErrorOnlyWithoutAnEvent) {
    Region g;
    g.write();
    // One more listing than groups list: the whole table is refused.
    fx_bytes c;
    fx_region_outlines(&c, g.r.outlines);
    std::vector<fx_member_rec> members = g.r.members;
    // Fills in how many groups list each record. The increment that follows must come after it, or
    // the count would be put right again.
    fx_count_listings(&members, g.r.groups);
    members[0].groups++;
    size_t m = fx_chunk_begin(&c, 0x80034000u);
    fx_scenery_members(&c, members);
    fx_scenery_groups(&c, g.r.groups);
    fx_chunk_end(&c, m);
    ASSERT_TRUE(fx_write_file(g.tracks + "/T1AA.BUN", c));
    // Event 0 asks for no selection, so the build can go on without the table. Both -1 and 4101
    // depend on it and must fail.
    for (int32_t event : {0, -1, 4101}) {
        Built b;
        build(&b, g, event);
        EXPECT_EQ(b.ok, event == 0 ? 1 : 0) << event;
        if (event != 0) continue;
        EXPECT_EQ(b.s.selection_mode, 0);
        EXPECT_EQ(b.s.hidden, 0);
        EXPECT_EQ(b.count("XO_BARRIER_A"), 6);
        EXPECT_EQ(b.first("XO_FENCE_WOOD")->group_key, 0u);  // no selection, no smokeable fence
    }
}

TEST(InstanceBuild, SceneryTableChecks) {
    struct row {
        const char* what;
        // Spoils the region's groups, the member records, or both, after the listing counts are
        // set, so each row breaks the one rule it names.
        std::function<void(fx_instance_region*, std::vector<fx_member_rec>*)> spoil;
    } rows[] = {
        {"a placement key that differs", [](fx_instance_region*, std::vector<fx_member_rec>* m) { (*m)[0].key++; }},
        {"a placement index past the table", [](fx_instance_region*, std::vector<fx_member_rec>* m) { (*m)[0].index = 900; }},
        {"two records of one placement",
         [](fx_instance_region* r, std::vector<fx_member_rec>* m) {
             // The table has eight records, so the copy of record 0 lands at position 8. It is
             // listed in PROPS and given a count of 1 so that its listings agree and the repeated
             // placement is the sole fault.
             m->push_back((*m)[0]);
             r->groups[5].members.push_back((uint16_t)(m->size() - 1));
             (*m).back().groups = 1;
         }},
        {"a member index past the table",
         [](fx_instance_region* r, std::vector<fx_member_rec>*) { r->groups[5].members.push_back(500); }},
    };
    for (const row& r : rows) {
        Region g;
        // Writes a valid pair of files first; only the companion is replaced below, so the bundle
        // itself stays intact.
        g.write();
        std::vector<fx_member_rec> members = g.r.members;
        fx_count_listings(&members, g.r.groups);
        r.spoil(&g.r, &members);
        fx_bytes c;
        fx_region_outlines(&c, g.r.outlines);
        size_t m = fx_chunk_begin(&c, 0x80034000u);
        fx_scenery_members(&c, members);
        fx_scenery_groups(&c, g.r.groups);
        fx_chunk_end(&c, m);
        ASSERT_TRUE(fx_write_file(g.tracks + "/T1AA.BUN", c));
        Built with, without;
        build(&with, g, 4101);
        build(&without, g, 0);
        EXPECT_EQ(with.ok, 0) << r.what;
        EXPECT_EQ(without.ok, 1) << r.what;
    }
}

TEST(InstanceBuild, KnownKeysComeFromTheBundleTheDynamicPackAndTheCommonBundle) {
    Region g;
    // Two submeshes with their own keys: a mesh is texture-known when its key is known.
    fx_wobject o = square("XB_TWO_KEYS", K_BOX, K_DYN);
    o.texslots = {K_DYN, fx_tex_key("COMMON_ONLY")};
    fx_wflat(&o.pairs[0], 2.0f, 2.0f, 3.0f, 3.0f, 0.0f);
    // Two runs of six indices, one per square, each using its own texture slot, so the model
    // yields two meshes that can differ in whether their texture is known.
    o.submeshes = {{0, 6, 0, 0}, {6, 6, 1, 0}};
    // Replaces the plain box but keeps its header key. The section's table still names XB_BOX, so
    // the match is made by key and the test has to filter on the object's own name.
    g.objects[3] = o;
    g.write();
    fx_tex t;
    t.name = "DYN";
    t.key = K_DYN;
    t.width = t.height = 4;
    t.format = 0x22;
    fx_bytes rgba = fx_test_rgba(4, 4, 0);
    t.pixels = fx_dxt_encode(1, rgba.data(), 4, 4);
    fx_bytes dynamic = fx_tpk_slotted("LOC4DYNTEX", {{t, FX_SLOT_JDLZ, nullptr}});
    // Builds anew and returns the texture flags of the box near the origin, one per submesh. The
    // limit on x drops the copy from section 6, which stands around x = 150.
    auto known = [&](const fx_bytes* dyn) {
        Built b;
        build(&b, g, 0, 0, 0, 200, {"STREAMT1AA"}, dyn);
        EXPECT_EQ(b.ok, 1);
        std::vector<int> k;
        for (int32_t i = 0; i < b.main.count; i++)
            if (std::strcmp(b.main.items[i].object_name, "XB_TWO_KEYS") == 0 && b.main.items[i].vertices[0] < 20.0f)
                k.push_back(b.main.items[i].texture_known);
        return k;
    };
    EXPECT_EQ(known(nullptr), (std::vector<int>{0, 0}));
    // The pack supplies the first submesh's key; the second one's key is in neither the bundle nor
    // the pack.
    EXPECT_EQ(known(&dynamic), (std::vector<int>{1, 0}));
    fx_tex c = t;
    c.name = "COMMON_ONLY";
    // Clears the key copied from the other texture, so that this one does not go in under K_DYN;
    // the second submesh asks for the key made from its name.
    c.key = 0;
    fx_bytes common;
    fx_tpk_indexed(&common, "INGAMECOMMON", {c});
    // The common bundle lies in GLOBAL next to TRACKS. The build is given the tracks path alone
    // and must find this file from there.
    ASSERT_TRUE(fx_write_file(g.dir + "/GLOBAL/InGameCommon.bun", common));
    EXPECT_EQ(known(&dynamic), (std::vector<int>{1, 1}));
}

}  // namespace
