// Object classification, the world's object walker and the driver's audit
// reader with its emission census, on bundles written by the fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "fx_world.h"
#include "world/kz_audit_mesh.h"
#include "world/world.h"

namespace {

// A flat square object of side s at height z, in one pair.
fx_wobject square(const std::string& name, float s = 10.0f, float z = 0.0f, std::vector<uint32_t> slots = {0x1111}) {
    // One cell of grid gives 4 vertices and 6 indices. Tests that need more geometry append it to
    // pairs[0] afterwards, so the square's own vertices keep indices 0 to 3 and can be edited by
    // number.
    fx_wobject o;
    o.name = name;
    o.texslots = std::move(slots);
    o.pairs.resize(1);
    fx_wgrid(&o.pairs[0], 0.0f, 0.0f, s, s, 1, 1, [z](float, float) { return z; });
    return o;
}

// The payload range of the first model object in b.
void first_object(const fx_bytes& b, int32_t* start, int32_t* end) {
    // The results go through out parameters because ASSERT_EQ needs a function returning void. A
    // failed assertion leaves only this function, and the caller carries on with whatever start
    // and end held before the call.
    leaf_pair p[1];
    int32_t n = 0;
    leaf_query q = {KZ_MODEL_OBJECT, p, &n, 1};
    asset_chunks_walk(b.data(), 0, (int32_t)b.size(), &q);
    ASSERT_EQ(n, 1);
    *start = p[0].offset;
    *end = p[0].offset + p[0].length;
}

// The object's bundle with a header leaf of arbitrary bytes (no name).
fx_bytes raw_header_object(const std::vector<std::string>& payloads) {
    // Each payload becomes a header leaf of its own, so a list of two strings gives one object
    // with two headers. The object's own chunk header is 8 bytes at the start of the bundle, which
    // is why callers pass 8 as the start of the payload.
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, KZ_MODEL_OBJECT);
    for (const std::string& p : payloads) fx_chunk(&b, KZ_OBJ_HEADER, p.data(), p.size());
    fx_chunk_end(&b, m);
    return b;
}

// The name is written into a real object chunk and read back from its bytes, so this covers the
// search for the name in the header as well as the rules applied to it.
int category_of_name(const char* name) {
    fx_bytes b;
    fx_world_object(&b, square(name));
    // These zeros matter when first_object fails its assertion: the lookup below then gets an
    // empty range instead of uninitialised offsets.
    int32_t s = 0, e = 0;
    first_object(b, &s, &e);
    return kz_mesh_category(b.data(), s, e);
}

// The rows pin the order of the rules as well as the words. XO_WALL_08 is a wall, but
// XOSTREETLIGHTWALL ends in the same word and stays a prop, and a lone X with no second letter
// falls through to OTHER. The empty name has a class of its own, distinct from OTHER.
TEST(WorldClassify, SceneryClassByName) {
    struct {
        const char* name;
        int cls;
    } rows[] = {
        {"", SCEN_NONE},
        {"TRN_SH_DRIFTMARKER_01", SCEN_OTHER},
        {"TRN_GRASS_01", SCEN_TERRAIN},
        {"TRNX", SCEN_TERRAIN},
        {"PAN_HILLS", SCEN_TERRAIN},
        {"SKYDOME", SCEN_OTHER},
        {"X", SCEN_OTHER},
        {"XB_OFFICE", SCEN_BUILDING},
        {"XO_gasstation_02", SCEN_BUILDING},
        {"XO_IndustrialShed", SCEN_BUILDING},
        {"XOGUARDRAIL", SCEN_WALL},
        {"XO_FENCE_A", SCEN_WALL},
        {"XO_RAILING", SCEN_WALL},
        {"XO_BARRIER", SCEN_WALL},
        {"XOSTREETLIGHTWALL", SCEN_PROP},
        {"XO_WALL_08", SCEN_WALL},
        {"XO_wall_08", SCEN_PROP},  // the four word tests keep case
        {"XO_BENCH", SCEN_PROP},
        {"XT_PALM", SCEN_TREE},
        {"XW_BRICK", SCEN_WALL},
        {"XS_BRIDGE", SCEN_STRUCT},
        {"XV_SIGN", SCEN_STRUCT},
        {"XQ_THING", SCEN_OTHER},
    };
    for (const auto& r : rows) EXPECT_EQ(kz_scen_class(r.name), r.cls) << r.name;
    EXPECT_STREQ(kz_scen_class_name(SCEN_WALL), "WALL");
    EXPECT_STREQ(kz_scen_class_name(SCEN_NONE), "-");
}

// Several rows exist only to fix precedence between words that both occur in a name. ROAD counts
// after XS but not after XT, and SKYDOME has to match as a whole, since SKYDOMES is plain scenery
// while SKY_CLOUDS is still sky.
TEST(WorldClassify, CategoryByName) {
    struct {
        const char* name;
        int category;
    } rows[] = {
        {"TRN_CONCRETE_01", MESH_ROAD},   {"TRN_GRASS_01", MESH_TERRAIN},   {"XOGUARDRAIL", MESH_SCENERY},
        {"XOSTREETLIGHTWALL", MESH_SCENERY}, {"SKYDOME", MESH_SKY},        {"SKY_CLOUDS", MESH_SKY},
        {"SKYDOMES", MESH_SCENERY},       {"NEON_SIGN", MESH_GLOW},        {"XO_LAMP_bulb", MESH_GLOW},
        {"TRN_RDP_A", MESH_ROAD},         {"TRN_PARKINGLOT_A", MESH_ROAD}, {"XT_ROADTREE", MESH_SCENERY},
        {"XS_ROADSIGN", MESH_ROAD},       {"TRNAB", MESH_TERRAIN},         {"XBABC", MESH_SCENERY},
        {"TRN_SH_HILL", MESH_TERRAIN},    {"XS_TERRAIN_CAP", MESH_TERRAIN}, {"PAN_SHEET", MESH_TERRAIN},
        {"XB_OFFICE", MESH_SCENERY},      {"TRN_CONCRETE", MESH_ROAD},     {"TRN_PARKINGLOT_", MESH_ROAD},
        // Tokens are cut to 39 characters: ROAD at 31 counts, at 39 it does not.
        {"XS_AAAAAAAAAAAAAAAAAAAAAAAAAAAAROAD", MESH_ROAD},
        {"XS_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAROAD", MESH_SCENERY},
    };
    for (const auto& r : rows) EXPECT_EQ(category_of_name(r.name), r.category) << r.name;
}

// Here the category has to come from loose text in the header bytes. The rows built with an
// explicit length need it: without the 13, the string would stop at the zero byte after ABCD and
// the TRN_RDPQ behind it would never reach the reader.
TEST(WorldClassify, CategoryFromHeadersWithoutNames) {
    struct {
        std::vector<std::string> headers;
        int category;
    } rows[] = {
        {{}, MESH_SCENERY},
        {{std::string("\x11\x11 ab TRN_GRASS_9 ", 18)}, MESH_TERRAIN},
        {{"xx lamp FLARE"}, MESH_GLOW},
        {{"abc TRN x", "ROADWAY"}, MESH_ROAD},  // the first header has no long token
        {{"TRN_GRASS_9", "NEON"}, MESH_TERRAIN},  // the first header with a token decides
        {{std::string("ABCD\0TRN_RDPQ", 13)}, MESH_ROAD},
        {{"lowercase only"}, MESH_SCENERY},
    };
    for (const auto& r : rows) {
        fx_bytes b = raw_header_object(r.headers);
        EXPECT_EQ(kz_mesh_category(b.data(), 8, (int32_t)b.size()), r.category) << (r.headers.empty() ? "" : r.headers[0]);
    }
    // Both calls pass a range that cannot be read, first one that starts at 4 and ends at 2, then
    // a null buffer with a length of 10. The default category must come back without touching
    // memory.
    uint8_t byte = 0;
    EXPECT_EQ(kz_mesh_category(&byte, 4, 2), MESH_SCENERY);
    EXPECT_EQ(kz_mesh_category(nullptr, 0, 10), MESH_SCENERY);
}

// The name is cut to fit the caller's buffer, terminator included: a size of 40 keeps 39
// characters and a size of 6 keeps five.
TEST(WorldClassify, ObjectNames) {
    char out[40];
    fx_bytes b;
    fx_world_object(&b, square("XB_A_VERY_LONG_NAME_OF_FORTY_ONE_CHARS_XYZ"));
    kz_mesh_name(b.data(), 8, (int32_t)b.size(), out, sizeof out);
    EXPECT_STREQ(out, "XB_A_VERY_LONG_NAME_OF_FORTY_ONE_CHARS_");
    kz_mesh_name(b.data(), 8, (int32_t)b.size(), out, 6);
    EXPECT_STREQ(out, "XB_A_");

    // The reader has to pass over 1abc, which starts with a digit, and the four-letter word tiny
    // before it takes lower_Case9. Lower case is accepted in a name.
    fx_bytes raw = raw_header_object({"  1abc tiny  lower_Case9 more"});
    kz_mesh_name(raw.data(), 8, (int32_t)raw.size(), out, sizeof out);
    EXPECT_STREQ(out, "lower_Case9");
    // With no usable word the result is an empty string, not what the previous call left in out.
    fx_bytes none = raw_header_object({"ab cd"});
    kz_mesh_name(none.data(), 8, (int32_t)none.size(), out, sizeof out);
    EXPECT_STREQ(out, "");
}

// The spelling PANARAMA is the one that matches, and PANORAMA does not. The other pattern includes
// its leading underscore, so WORLD_LOD alone fails while _WORLD_LOD passes.
TEST(WorldClassify, VistaFamily) {
    EXPECT_EQ(kz_vista_family("TRN_PANARAMA_01"), 1);
    EXPECT_EQ(kz_vista_family("CITY_WORLD_LOD"), 1);
    EXPECT_EQ(kz_vista_family("_WORLD_LOD"), 1);
    EXPECT_EQ(kz_vista_family("WORLD_LOD"), 0);
    EXPECT_EQ(kz_vista_family("TRN_PANORAMA"), 0);
    EXPECT_EQ(kz_vista_family(""), 0);
}

TEST(WorldClassify, HeaderMatrix) {
    fx_wobject o = square("XB_M");
    fx_rotate_z(o.matrix, 0.5f, 10.0f, 20.0f, 30.0f);
    // Filler ahead of the header's data moves the matrix, so the exact comparison below passes
    // only if the reader skips the filler first.
    o.header_filler = 7;
    fx_bytes b;
    fx_world_object(&b, o);
    float m[16];
    EXPECT_EQ(kz_obj_matrix(b.data(), 8, (int32_t)b.size(), m), 1);
    EXPECT_EQ(std::memcmp(m, o.matrix, sizeof m), 0);

    // The last matrix element decides whether the 16 floats are believed. On the first pass m
    // still holds the rotated and moved matrix from the read above, so the checks on its elements
    // prove that a rejected header overwrites m with the identity. NAN is in the list because it
    // fails every ordered comparison, and a test written as two rejections would let it through.
    for (float w : {0.49f, 1.51f, NAN}) {
        o.matrix[15] = w;
        fx_bytes bad;
        fx_world_object(&bad, o);
        EXPECT_EQ(kz_obj_matrix(bad.data(), 8, (int32_t)bad.size(), m), 0);
        EXPECT_EQ(m[0], 1.0f);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
    // Fewer than 128 bytes after the filler: no matrix.
    fx_bytes shorty = raw_header_object({std::string(16, '\x11') + std::string(127, 'A')});
    EXPECT_EQ(kz_obj_matrix(shorty.data(), 8, (int32_t)shorty.size(), m), 0);
}

// The extent is the longer side of the box and not its diagonal: a 20 by 20 sheet gives 20, not
// 28.3. Its two triangles of 200 each make the area of 400.
TEST(WorldClassify, GeometryMetrics) {
    fx_bytes b;
    fx_wobject o = square("PAN_A", 20.0f, 3.0f);
    fx_world_object(&b, o);
    float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    kz_obj_metrics g;
    ASSERT_EQ(kz_obj_geom(b.data(), 8, (int32_t)b.size(), ident, &g), 1);
    EXPECT_FLOAT_EQ(g.extent, 20.0f);
    EXPECT_FLOAT_EQ(g.z_span, 0.0f);
    EXPECT_EQ(g.triangles, 2);
    EXPECT_FLOAT_EQ(g.area, 400.0f);
    EXPECT_FLOAT_EQ(g.planarity, 1.0f);
    EXPECT_FLOAT_EQ(g.normal[2], 1.0f);

    // Two faces at right angles: planarity sqrt(2)/2, the mean normal between them.
    fx_wobject v = square("PAN_B", 10.0f);
    // The wall stands on the square's edge at y = 10 and has the same area, 100. Adding the two
    // area vectors gives a length of sqrt(100 * 100 + 100 * 100) = 141.4, and dividing by the
    // total area of 200 gives the planarity 0.707. The z part of the mean normal is 100 / 141.4,
    // the same number.
    fx_wwall(&v.pairs[0], 0.0f, 10.0f, 0.0f, 10.0f, 10.0f, 0.0f, 10.0f);
    fx_bytes vb;
    fx_world_object(&vb, v);
    // A null matrix is accepted here in place of the identity passed above.
    ASSERT_EQ(kz_obj_geom(vb.data(), 8, (int32_t)vb.size(), nullptr, &g), 1);
    EXPECT_NEAR(g.planarity, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(g.normal[2], std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(g.z_span, 10.0f);

    fx_bytes empty = raw_header_object({"PAN_EMPTY"});
    EXPECT_EQ(kz_obj_geom(empty.data(), 8, (int32_t)empty.size(), ident, &g), 0);
    fx_wobject degenerate = square("PAN_C");
    for (fx_wvertex& x : degenerate.pairs[0].vertices) x.y = 0.0f;  // no area
    fx_bytes db;
    fx_world_object(&db, degenerate);
    EXPECT_EQ(kz_obj_geom(db.data(), 8, (int32_t)db.size(), ident, &g), 0);
}

TEST(WorldClassify, FallbackTextureKey) {
    fx_bytes b;
    fx_wobject o = square("XB_K", 1.0f, 0.0f, {0xA, 0xB, 0xC});  // words A 0 B 0 C 0
    fx_world_object(&b, o);
    // Only 0xB is both in the object's slots and in the set. Scenery therefore picks it, while
    // terrain ignores the set and takes the last nonzero word, 0xC. An object without slots yields
    // 0.
    const uint32_t set[] = {0xB, 0x77};
    EXPECT_EQ(kz_mesh_texkey_cat(b.data(), 8, (int32_t)b.size(), MESH_SCENERY, set, 2), 0xBu);
    EXPECT_EQ(kz_mesh_texkey_cat(b.data(), 8, (int32_t)b.size(), MESH_TERRAIN, set, 2), 0xCu);
    EXPECT_EQ(kz_mesh_texkey_cat(b.data(), 8, (int32_t)b.size(), MESH_SKY, nullptr, 0), 0xCu);
    fx_bytes none;
    fx_world_object(&none, square("XB_N", 1.0f, 0.0f, {}));
    EXPECT_EQ(kz_mesh_texkey_cat(none.data(), 8, (int32_t)none.size(), MESH_SCENERY, set, 2), 0u);
}

// --- the walker -----------------------------------------------------------------

struct walked {
    // The scenes must start zeroed, and the destructor releases both, so a test that leaves early
    // through an ASSERT still frees its meshes.
    scene sc = {};
    scene vista = {};
    kz_walk_counts d = {};
    ~walked() {
        kz_free_scene(&sc);
        kz_free_scene(&vista);
    }
};

void walk(const fx_bytes& b, walked* out, bool with_vista, std::vector<uint32_t> keys = {}) {
    // The walker's counters are global and keep growing from test to test, so the call is measured
    // as the difference between two snapshots.
    kz_walk_counts before = world_walk_counts();
    world_walk_region(b.data(), (int32_t)b.size(), &out->sc, with_vista ? &out->vista : nullptr, keys.data(),
                      (int32_t)keys.size());
    kz_walk_counts after = world_walk_counts();
    // The values are matched to the fields of kz_walk_counts by position. Reordering that struct
    // without reordering this list would put the differences under the wrong names.
    out->d = {after.seen - before.seen,         after.emitted - before.emitted,
              after.vista - before.vista,       after.nothing - before.nothing,
              after.no_pair - before.no_pair,   after.vista_objects - before.vista_objects,
              after.vista_pan - before.vista_pan, after.vista_family - before.vista_family};
}

TEST(WorldWalk, PanelsStayOnlyAsLargeFlatGround) {
    struct {
        float tilt;  // dz per metre along y
        // Without a vista scene the panel is still counted as vista but its mesh goes nowhere, so
        // vista is 1 while vista_objects stays 0.
        bool vista_scene;
        int scene_meshes, vista_meshes, vista_count, vista_objects;
    } rows[] = {
        {0.0f, true, 1, 0, 0, 0},
        {0.2032f, true, 0, 1, 1, 1},  // normal z 0.98
        {0.2032f, false, 0, 0, 1, 0},
    };
    for (const auto& r : rows) {
        // 2000 m wide, 200 m deep: only the tilt can fail the flat-ground test
        // (a z span of 40.6 m is allowed).
        fx_wobject o = square("PAN_FLAT_SHEET", 200.0f);
        for (fx_wvertex& v : o.pairs[0].vertices) {
            v.x *= 10.0f;
            v.z = v.y * r.tilt;
        }
        walked w;
        walk(fx_world_bundle({o}), &w, r.vista_scene);
        EXPECT_EQ(w.sc.count, r.scene_meshes) << r.tilt;
        EXPECT_EQ(w.vista.count, r.vista_meshes) << r.tilt;
        EXPECT_EQ(w.d.vista, r.vista_count);
        EXPECT_EQ(w.d.vista_objects, r.vista_objects);
        EXPECT_EQ(w.d.vista_pan, r.vista_objects);
        EXPECT_EQ(w.d.seen, 1);
        // An object ends in exactly one of these three outcomes, so their sum must equal the
        // number seen.
        EXPECT_EQ(w.d.seen, w.d.emitted + w.d.vista + w.d.nothing);
    }
    // The flat-ground test's extent (1000 m) and z span (50 m) at their edges:
    // sheets ten times as wide as deep, tilted along their depth.
    struct {
        float depth, tilt;
        bool stays;
    } edges[] = {{101.0f, 0.0f, true}, {99.0f, 0.0f, false}, {400.0f, 0.12f, true}, {400.0f, 0.13f, false}};
    // The widths are 1010 m and 990 m for the first two sheets. The last two are 4000 m wide and
    // rise 400 * 0.12 = 48 m and 400 * 0.13 = 52 m, which lie on either side of the 50 m limit.
    for (const auto& e : edges) {
        fx_wobject o = square("PAN_FLAT_SHEET", e.depth);
        for (fx_wvertex& v : o.pairs[0].vertices) {
            v.x *= 10.0f;
            v.z = v.y * e.tilt;
        }
        walked w;
        walk(fx_world_bundle({o}), &w, true);
        EXPECT_EQ(w.sc.count, e.stays ? 1 : 0) << e.depth << " " << e.tilt;
    }
}

TEST(WorldWalk, VistaByTextureKeyAndByFamilyGeometry) {
    // The vista key sits in the second slot behind an ordinary one, so the walker has to look past
    // the first slot. Neither the name nor the 10 m size of this object would make it vista.
    fx_wobject keyed = square("XB_FAR_HOUSE", 10.0f, 0.0f, {0x1234, KZ_VISTA_TEXTURE_KEYS[3]});
    fx_wobject family = square("CITY_WORLD_LOD", 10.0f);
    fx_wwall(&family.pairs[0], -2000.0f, 50.0f, 0.0f, 2000.0f, 50.0f, 0.0f, 320.0f);  // 4 km wide, 320 m tall
    fx_wobject small_family = square("TRN_PANARAMA_LOW", 10.0f);
    fx_wwall(&small_family.pairs[0], -2000.0f, 50.0f, 0.0f, 2000.0f, 50.0f, 0.0f, 200.0f);  // too low
    walked w;
    walk(fx_world_bundle({keyed, family, small_family}), &w, true);
    EXPECT_EQ(w.vista.count, 2);
    EXPECT_EQ(w.sc.count, 1);
    EXPECT_STREQ(w.sc.items[0].object_name, "TRN_PANARAMA_LOW");
    EXPECT_EQ(w.d.vista_family, 2);
    EXPECT_EQ(w.d.vista_pan, 0);
    // The family's geometry at its edges: 3000 m wide, 300 m tall.
    struct {
        float half_width, height;
        bool vista;
    } edges[] = {{1510.0f, 310.0f, true}, {1490.0f, 310.0f, false}, {1510.0f, 290.0f, false}};
    for (const auto& e : edges) {
        fx_wobject f = square("CITY_WORLD_LOD", 10.0f);
        // The wall alone sets the width and height measured, because the 10 m square lies within
        // its x range and at its base height. Half widths of 1510 and 1490 give 3020 m and 2980 m,
        // and the last row is wide enough but only 290 m tall.
        fx_wwall(&f.pairs[0], -e.half_width, 50.0f, 0.0f, e.half_width, 50.0f, 0.0f, e.height);
        walked v;
        walk(fx_world_bundle({f}), &v, true);
        EXPECT_EQ(v.vista.count, e.vista ? 1 : 0) << e.half_width << " " << e.height;
    }
}

TEST(WorldWalk, BuildsMeshesInTheWorldLayout) {
    fx_wobject o = square("XB_A_BUILDING_WITH_A_NAME_LONGER_THAN_31", 4.0f, 1.0f, {0x50});
    o.pairs[0].vertices[1].bgra[0] = 1;  // vertex 1 is the corner (4, 0)
    o.pairs[0].vertices[1].bgra[1] = 2;
    o.pairs[0].vertices[1].bgra[2] = 3;
    o.pairs[0].vertices[1].bgra[3] = 4;
    o.pairs[0].vertices[1].u = 0.25f;
    fx_translate(o.matrix, 100.0f, 200.0f, 5.0f);
    // Filler in the vertex and index leaves shifts where their data begins. If it were not
    // skipped, the positions and counts checked below would be wrong.
    o.vertex_filler = 3;
    o.index_filler = 2;
    walked w;
    walk(fx_world_bundle({o}), &w, true);
    ASSERT_EQ(w.sc.count, 1);
    const scene_mesh& m = w.sc.items[0];
    EXPECT_EQ(m.vertex_count, 4);
    EXPECT_EQ(m.index_count, 6);
    // A vertex takes five floats, x, y, z, u and v, so vertex 1 starts at 5. Its corner (4, 0, 1)
    // moved by (100, 200, 5) becomes (104, 200, 6), which shows that the object's matrix is
    // already applied to the stored mesh.
    EXPECT_FLOAT_EQ(m.vertices[5 + 0], 104.0f);
    EXPECT_FLOAT_EQ(m.vertices[5 + 1], 200.0f);
    EXPECT_FLOAT_EQ(m.vertices[5 + 2], 6.0f);
    EXPECT_FLOAT_EQ(m.vertices[5 + 3], 0.25f);
    ASSERT_NE(m.colors, nullptr);
    EXPECT_EQ(m.colors[4], 3);  // stored R, G, B, A
    EXPECT_EQ(m.colors[5], 2);
    EXPECT_EQ(m.colors[6], 1);
    EXPECT_EQ(m.colors[7], 4);
    EXPECT_EQ(m.category, MESH_SCENERY);
    EXPECT_EQ(m.scene_class, SCEN_BUILDING);
    // The scene keeps 31 characters of the name, fewer than the 39 that classification works with.
    EXPECT_EQ(std::string(m.object_name), "XB_A_BUILDING_WITH_A_NAME_LONGE");
    EXPECT_EQ(m.texture_key, 0x50u);
    EXPECT_EQ(m.texture_known, 1);  // a single nonzero slot
    EXPECT_EQ(m.has_normals, 0);
    EXPECT_EQ(m.collision, 0);
    EXPECT_EQ(m.not_ground, 0);
}

// A road object of one pair with two 6-index submeshes over slots.
fx_wobject two_part_road(std::vector<uint32_t> slots, std::vector<fx_submesh> subs) {
    fx_wobject o = square("TRN_RDP_TWO", 10.0f, 0.0f, std::move(slots));
    // The second cell is appended to the same pair, giving 12 indices: 0 to 5 belong to the first
    // cell and 6 to 11 to the second. A submesh record starts with its first index, its index
    // count and its slot, so {6, 6, 1, 0} draws the second cell with slot 1.
    fx_wgrid(&o.pairs[0], 20.0f, 0.0f, 30.0f, 10.0f, 1, 1, [](float, float) { return 0.0f; });
    o.submeshes = std::move(subs);
    return o;
}

// Two kinds of trouble are kept apart. An unknown or skipped key affects only its own record,
// whereas a record that breaks the layout or names an unusable slot cancels the whole split, and
// the object becomes one mesh of 12 indices with the fallback key. That key is the last nonzero
// slot word, and the mesh is flagged unknown even when the key is in the list passed in.
TEST(WorldWalk, SubmeshEmission) {
    const uint32_t A = 0xA0, B = 0xB0, F = 0xF0;
    struct {
        const char* what;
        std::vector<uint32_t> slots;
        std::vector<fx_submesh> subs;
        std::vector<uint32_t> keys;         // the meshes' texture keys
        std::vector<int> known;             // and their known flags
        std::vector<int32_t> index_counts;
    } rows[] = {
        {"both records", {A, B, F}, {{0, 6, 0, 0}, {6, 6, 1, 0}}, {A, B}, {1, 1}, {6, 6}},
        {"unknown key takes the fallback", {A, 0x999, F}, {{0, 6, 0, 0}, {6, 6, 1, 0}}, {A, F}, {1, 0}, {6, 6}},
        {"skipped key", {A, KZ_SKIPPED_TEXTURE_KEY, F}, {{0, 6, 0, 0}, {6, 6, 1, 0}}, {A}, {1}, {6}},
        {"a gap", {A, B, F}, {{0, 3, 0, 0}, {6, 6, 1, 0}}, {F}, {0}, {12}},
        {"empty slot", {A, 0, F}, {{0, 6, 0, 0}, {6, 6, 1, 0}}, {F}, {0}, {12}},
        {"slot out of range", {A, B}, {{0, 6, 0, 0}, {6, 6, 3, 0}}, {B}, {0}, {12}},
        {"short of the index count", {A, B, F}, {{0, 6, 0, 0}}, {F}, {0}, {12}},
        {"fewer than 3 indices", {A, B, F}, {{0, 2, 0, 0}, {2, 10, 1, 0}}, {F}, {0}, {12}},
        {"past the index count", {A, B, F}, {{0, 6, 0, 0}, {6, 9, 1, 0}}, {F}, {0}, {12}},
    };
    // In the gap row indices 3 to 5 belong to no record, and in the last row 6 + 9 = 15 runs past
    // 12. The row with counts 2 and 10 does add up to 12, so only the minimum of one triangle per
    // record can reject it.
    for (const auto& r : rows) {
        walked w;
        walk(fx_world_bundle({two_part_road(r.slots, r.subs)}), &w, true, {A, B, F});
        // The count is asserted, not just expected, because the loop below uses it to index the
        // row's lists.
        ASSERT_EQ(w.sc.count, (int32_t)r.keys.size()) << r.what;
        for (int32_t i = 0; i < w.sc.count; i++) {
            EXPECT_EQ(w.sc.items[i].texture_key, r.keys[i]) << r.what;
            EXPECT_EQ(w.sc.items[i].texture_known, r.known[i]) << r.what;
            EXPECT_EQ(w.sc.items[i].index_count, r.index_counts[i]) << r.what;
        }
    }
}

TEST(WorldWalk, SkyKeepsItsOwnKeysAndGlowNeverSplits) {
    fx_wobject sky = two_part_road({0x51, 0x52}, {{0, 6, 0, 0}, {6, 6, 1, 0}});
    // Renaming is enough to change the category, since it is derived from the name. The geometry
    // and records stay those of the road helper.
    sky.name = "SKYDOME";
    fx_wobject glow = two_part_road({0x51, 0x52}, {{0, 6, 0, 0}, {6, 6, 1, 0}});
    glow.name = "XO_GLOW_STRIP";
    walked w;
    walk(fx_world_bundle({sky, glow}), &w, true);  // no known keys at all
    ASSERT_EQ(w.sc.count, 3);
    // A road record with an unlisted key would take the fallback key. The sky keeps 0x51 and
    // counts it as known although the list of keys is empty.
    EXPECT_EQ(w.sc.items[0].texture_key, 0x51u);
    EXPECT_EQ(w.sc.items[0].texture_known, 1);
    EXPECT_EQ(w.sc.items[1].texture_key, 0x52u);
    EXPECT_EQ(w.sc.items[2].category, MESH_GLOW);
    EXPECT_EQ(w.sc.items[2].index_count, 12);
    EXPECT_EQ(w.sc.items[2].texture_key, 0x52u);  // the last nonzero word
    EXPECT_EQ(w.sc.items[2].texture_known, 0);    // two slots
}

TEST(WorldWalk, BadVerticesAreRepairedExceptInTheSky) {
    for (const char* name : {"TRN_GRASS_BAD", "SKYDOME"}) {
        fx_wobject o = square(name, 10.0f);
        // A second cell makes 12 indices in all. Vertex 1 belongs to a single triangle of the
        // first cell, so dropping that triangle leaves 9.
        fx_wgrid(&o.pairs[0], 0.0f, 20.0f, 10.0f, 30.0f, 1, 1, [](float, float) { return 0.0f; });
        o.pairs[0].vertices[1].x = 60000.5f;
        walked w;
        walk(fx_world_bundle({o}), &w, true);
        ASSERT_EQ(w.sc.count, 1) << name;
        const scene_mesh& m = w.sc.items[0];
        bool sky = std::string(name) == "SKYDOME";
        EXPECT_EQ(m.repaired, sky ? 0 : 1) << name;
        EXPECT_EQ(m.index_count, sky ? 12 : 9) << name;  // its one triangle is dropped
        // Offset 5 is the x of vertex 1. Repair replaces the bad coordinate with 0 but keeps the
        // vertex in place, so the remaining indices need no renumbering.
        EXPECT_FLOAT_EQ(m.vertices[5], sky ? 60000.5f : 0.0f) << name;
    }
}

TEST(WorldWalk, CountsObjectsThatEmitNothing) {
    fx_bytes b;
    size_t top = fx_chunk_begin(&b, 0x80134000);
    fx_world_object(&b, square("XB_OK"));
    // This object has a header but no vertex and index data, so it counts under both nothing and
    // no_pair.
    size_t o = fx_chunk_begin(&b, KZ_MODEL_OBJECT);
    fx_object_header(&b, "XB_HEADER_ONLY");
    fx_chunk_end(&b, o);
    fx_wobject bad = square("XB_BAD_INDICES");
    // The square has only 4 vertices, so 99 points outside them and no triangle survives. The pair
    // itself exists, which is why this object raises nothing but not no_pair.
    for (uint16_t& i : bad.pairs[0].indices) i = 99;
    fx_world_object(&b, bad);
    fx_chunk_end(&b, top);
    walked w;
    walk(b, &w, true);
    EXPECT_EQ(w.sc.count, 1);
    EXPECT_EQ(w.d.seen, 3);
    EXPECT_EQ(w.d.emitted, 1);
    EXPECT_EQ(w.d.nothing, 2);
    EXPECT_EQ(w.d.no_pair, 1);
}

// Objects wrapped in n containers.
fx_bytes nested(int n) {
    fx_bytes b;
    std::vector<size_t> marks;
    // The high bit marks a chunk as a container, and the loop number only varies the rest of the
    // id. The walker descends into a chunk only if that bit is set.
    for (int i = 0; i < n; i++) marks.push_back(fx_chunk_begin(&b, 0x80000000u | (uint32_t)i));
    fx_world_object(&b, square("XB_DEEP"));
    // Containers are closed from the innermost outwards, so that each size covers everything
    // nested inside it. The decrement sits in the test because i is unsigned and would wrap if it
    // were lowered past zero.
    for (size_t i = marks.size(); i-- > 0;) fx_chunk_end(&b, marks[i]);
    return b;
}

TEST(WorldWalk, NestingIsBoundedLikeTheChunkWalker) {
    walked ok;
    // With 63 containers around it the object is still reached, and one more hides it. Too deep an
    // object is dropped silently, with no mesh and no failure.
    walk(nested(63), &ok, true);
    EXPECT_EQ(ok.sc.count, 1);
    walked deep;
    walk(nested(64), &deep, true);
    EXPECT_EQ(deep.sc.count, 0);
    walked very;  // would overflow the stack without the limit
    walk(nested(200000), &very, true);
    EXPECT_EQ(very.sc.count, 0);
}

TEST(WorldWalk, AnOverrunningChunkEndsItsLevel) {
    fx_bytes b;
    size_t top = fx_chunk_begin(&b, 0x80134000);
    fx_world_object(&b, square("XB_FIRST"));
    size_t inner = fx_chunk_begin(&b, 0x80000001);
    fx_put_u32(&b, 0x1234);
    // The bad size ends the walk of the inner container only. The outer level steps on by the
    // container's own valid size and finds the next object.
    fx_put_u32(&b, 0x7FFFFFF0);  // runs past its container
    fx_chunk_end(&b, inner);
    fx_world_object(&b, square("XB_AFTER_THE_BAD_CONTAINER"));
    fx_chunk_end(&b, top);
    fx_put_u32(&b, 0x80134010);
    // As a signed 32-bit number this size is -1, so a bounds check done in signed arithmetic could
    // wrongly accept it. The objects read before it must be kept.
    fx_put_u32(&b, 0xFFFFFFFFu);  // runs past the file
    walked w;
    walk(b, &w, true);
    ASSERT_EQ(w.sc.count, 2);
    EXPECT_STREQ(w.sc.items[1].object_name, "XB_AFTER_THE_BAD_CONTAINER");
}

TEST(WorldWalk, KnownKeysAreCappedAt16384) {
    std::vector<uint32_t> keys(20000);
    // The key at position i is 0x100000 + i, so a slot's key tells directly which place in the
    // list it has.
    for (size_t i = 0; i < keys.size(); i++) keys[i] = 0x100000 + (uint32_t)i;
    fx_wobject lo = two_part_road({0x100000 + 5, 0x100000 + 6, 0x99}, {{0, 6, 0, 0}, {6, 6, 1, 0}});
    // Position 16384 is the first one beyond the cap, while position 6 is within it for both
    // roads. Both still split in two, giving four meshes, and item 2 is the first part of this
    // road.
    fx_wobject hi = two_part_road({0x100000 + 16384, 0x100000 + 6, 0x99}, {{0, 6, 0, 0}, {6, 6, 1, 0}});
    walked w;
    walk(fx_world_bundle({lo, hi}), &w, true, keys);
    ASSERT_EQ(w.sc.count, 4);
    EXPECT_EQ(w.sc.items[0].texture_known, 1);
    EXPECT_EQ(w.sc.items[2].texture_known, 0);  // key 16385 is past the list
}

// --- the audit reader ------------------------------------------------------------

struct census_scope {
    // The census collects into globals while kz_m102 is set. Clearing the totals and rows first
    // keeps entries from earlier walks out of the exact counts checked later.
    census_scope() {
        kz_m102 = 1;
        std::memset(&kz_m102_totals, 0, sizeof kz_m102_totals);
        std::memset(kz_m102_s, 0, sizeof kz_m102_s);
    }
    // Switching the census off again keeps later tests from collecting, also when this one stops
    // at an ASSERT.
    ~census_scope() { kz_m102 = 0; }
};

TEST(AuditReader, DropsVistaObjectsAndKeepsItsOwnCounters) {
    fx_wobject panel = square("PAN_HUGE_TILTED", 200.0f);
    for (fx_wvertex& v : panel.pairs[0].vertices) {
        v.x *= 10.0f;
        // Over a depth of 200 m this slope rises 100 m, so the panel cannot pass as flat ground
        // and is treated as vista.
        v.z = v.y * 0.5f;
    }
    fx_bytes b = fx_world_bundle({panel, square("XB_STAYS")});
    kz_walk_counts wb = world_walk_counts(), ab = kz_audit_counts();
    scene sc = {};
    // The audit reader is given no scene for vista objects, so the panel shows up in its vista
    // count but not in vista_objects.
    kz_walk_meshes(b.data(), 0, (int32_t)b.size(), &sc, nullptr, 0);
    kz_walk_counts wa = world_walk_counts(), aa = kz_audit_counts();
    ASSERT_EQ(sc.count, 1);
    EXPECT_STREQ(sc.items[0].object_name, "XB_STAYS");
    EXPECT_EQ(aa.vista - ab.vista, 1);
    EXPECT_EQ(aa.vista_objects - ab.vista_objects, 0);
    EXPECT_EQ(aa.seen - ab.seen, 2);
    EXPECT_EQ(wa.seen, wb.seen);  // the world's counters did not move
    kz_free_scene(&sc);
}

TEST(AuditReader, EmissionCensusClasses) {
    const uint32_t A = 0xA0, B = 0xB0;
    census_scope census;
    fx_wobject two_pairs = square("TRN_RDP_PAIRS", 10.0f, 0.0f, {A});
    // Only the pair is taken from the second square, so this remains one object with one name but
    // two pairs of 6 indices.
    two_pairs.pairs.push_back(square("X", 5.0f).pairs[0]);
    fx_wobject slot3 = two_part_road({A, B}, {{0, 6, 0, 0}, {6, 6, 3, 0}});
    fx_wobject empty_slot = two_part_road({A, 0}, {{0, 6, 0, 0}, {6, 6, 1, 0}});
    fx_wobject good = two_part_road({A, B}, {{0, 6, 0, 0}, {6, 6, 1, 0}});
    good.name = "TRN_GRASS_GOOD";
    fx_wobject gap = two_part_road({A, B}, {{0, 3, 0, 0}, {6, 6, 1, 0}});
    fx_wobject no_leaf = square("TRN_RDP_NO_LEAF", 10.0f, 0.0f, {A, B});
    fx_wobject house = square("XB_HOUSE", 10.0f, 0.0f, {A});  // not ROAD or TERRAIN: no census entry
    fx_bytes b = fx_world_bundle({two_pairs, slot3, empty_slot, good, gap, no_leaf, house});
    scene sc = {};
    const uint32_t keys[] = {A};
    kz_walk_meshes(b.data(), 0, (int32_t)b.size(), &sc, keys, 1);

    // Meshes are emitted as without the census.
    ASSERT_EQ(sc.count, 2 + 1 + 1 + 2 + 1 + 1 + 1);
    EXPECT_EQ(sc.items[2].texture_key, B);  // slot 3 of two: one mesh, the fallback key
    EXPECT_EQ(sc.items[2].index_count, 12);

    const kz_census_totals& t = kz_m102_totals;
    // The six road and terrain objects add up to 1 + 1 + 1 + 1 + 2. The house is walked and
    // emitted but never enters the census.
    int64_t want_objects[KZ_CENSUS_CLASSES] = {1, 1, 1, 1, 2};
    for (int c = 0; c < KZ_CENSUS_CLASSES; c++) EXPECT_EQ(t.cls[c].objects, want_objects[c]) << c;
    EXPECT_EQ(t.bad_slot_range, 1);
    EXPECT_EQ(t.bad_slot_empty, 1);
    EXPECT_EQ(t.cls[KZ_SUBMESH_MULTI].indices, 12);  // two pairs of 6
    EXPECT_EQ(t.cls[KZ_SUBMESH_USED].indices, 12);
    EXPECT_EQ(t.cls[KZ_SUBMESH_USED].triangles, 4);
    EXPECT_EQ(t.ranges_resolved, 1);  // the good road's first record; its second key B is not known
    EXPECT_EQ(t.ranges_fallback, 1);
    // Several slots and a fallback key (the last word, B) other than slot 0.
    EXPECT_EQ(t.cls[KZ_SUBMESH_BAD_SLOT].risk_objects, 1);
    // The object without a submesh leaf has slots A and B and falls back to B, so it is at risk
    // too. The object with the empty slot is not: its only nonzero word is A, which is also slot
    // 0.
    EXPECT_EQ(t.cls[KZ_SUBMESH_NO_LEAF].risk_objects, 1);

    // Rows are stored per class, and only one object ended in this class, so its row is the first.
    const kz_census_row& row = kz_m102_s[KZ_SUBMESH_USED][0];
    EXPECT_EQ(t.cls[KZ_SUBMESH_USED].row_count, 1);
    EXPECT_STREQ(row.name, "TRN_GRASS_GOOD");
    EXPECT_EQ(row.category, MESH_TERRAIN);
    EXPECT_EQ(row.slot_count, 2);
    EXPECT_EQ(row.records, 2);
    EXPECT_EQ(row.pairs, 1);
    EXPECT_EQ(row.triangles, 4);
    EXPECT_EQ(row.fallback_key, B);
    EXPECT_EQ(row.first_slot_key, A);
    EXPECT_EQ(row.slot_keys[1], B);
    EXPECT_FLOAT_EQ(row.x_min, 0.0f);
    EXPECT_FLOAT_EQ(row.x_max, 30.0f);
    EXPECT_EQ(row.index_count, 12);
    EXPECT_EQ(row.submesh_size, 4 + 120);
    EXPECT_GT(row.submesh_offset, 0);
    // An offset of -1 means the object has no submesh leaf, so it cannot be confused with a real
    // position in the bundle.
    EXPECT_EQ(kz_m102_s[KZ_SUBMESH_NO_LEAF][0].submesh_offset, -1);
    kz_free_scene(&sc);
}

}  // namespace
