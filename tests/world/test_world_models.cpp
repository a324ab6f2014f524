// Instance world models and mesh placement: the name key, the collection of
// a STREAM bundle's model objects into model-space models, the copy of one
// mesh under a placement's matrix, and combining scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_world.h"
#include "world/world.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The probe switch is read once per process: set before any collection.
const int kProbeSet = setenv("TARVEX_SLOT_PROBE", "probed", 1);

// The values are compared as doubles so that integer limits and 1e8 fit one table; a double holds
// them exactly. The 28 name bytes are 27 characters and a terminator.
TEST(WorldModels, NumbersOfTheLayouts) {
    struct row {
        const char* name;
        double value, expected;
    } rows[] = {
        {"header key offset", WINST_HEADER_KEY_AT, 16},
        {"upper-cased name bytes", WINST_MODEL_KEY_NAME, 28},
        {"placed vertex limit", WINST_PLACE_LIMIT, 1e8},
        {"known keys", WINST_MAX_KNOWN_KEYS, 16384},
        {"nesting accepted", WINST_MAX_DEPTH, 64},
    };
    for (const row& r : rows) EXPECT_EQ(r.value, r.expected) << r.name;
}

TEST(WorldModels, NameKeyIsFnvOfTheUpperCasedFirst27Characters) {
    struct row {
        const char* name;
        const char* upper;
        uint32_t hash;
    } rows[] = {
        // Published FNV-1a vectors of text that upper-casing leaves alone.
        {"", "", 0x811C9DC5u},
        {"XO_FENCE_PICKET", "XO_FENCE_PICKET", 0x6449800Fu},
        {"xo_fence_picket", "XO_FENCE_PICKET", 0x6449800Fu},
        {"Xo_Fence_Picket", "XO_FENCE_PICKET", 0x6449800Fu},
        {"XO_STREETLIGHT_POLE_WITH_A_VERY_LONG", "XO_STREETLIGHT_POLE_WITH_A_", 0x34DCAAEBu},
    };
    // The three spellings of the fence name must share one hash, and the long name is hashed only
    // up to its 27th character, the underscore after A. Names that differ later than that get the
    // same key.
    for (const row& r : rows) {
        char up[WINST_MODEL_KEY_NAME];
        // The buffer is filled with a non-zero byte, so the string comparison succeeds only if the
        // function writes the terminator itself.
        std::memset(up, 0x7F, sizeof up);
        EXPECT_EQ(winst_name_key(r.name, up), r.hash) << r.name;
        EXPECT_STREQ(up, r.upper) << r.name;
    }
    // A null name counts as an empty one: the hash stays at its FNV start value and the old text
    // in the buffer is cleared.
    char up[WINST_MODEL_KEY_NAME] = "junk";
    EXPECT_EQ(winst_name_key(nullptr, up), 0x811C9DC5u);
    EXPECT_STREQ(up, "");
    // Only a to z change.
    EXPECT_EQ(winst_name_key("a-1_z", up), winst_name_key("A-1_Z", nullptr));
}

// A model object: a 2 m square at model height z, one slot key, an own matrix.
fx_wobject model_object(const std::string& name, uint32_t header_key, float tx = 0.0f) {
    fx_wobject o;
    o.name = name;
    o.texslots = {0x1234u};
    o.header_key = header_key;
    o.pairs.resize(1);
    fx_wflat(&o.pairs[0], -1.0f, -1.0f, 1.0f, 1.0f, 0.5f);
    // The move goes into the matrix alone and the vertices stay within 1 of the origin. A test can
    // tell from the coordinates whether the matrix was applied.
    fx_translate(o.matrix, tx, 0.0f, 0.0f);
    return o;
}

// Owns the collected models and frees them at the end of the scope. The bundle can be a temporary,
// as the first collection test passes one and reads the models afterwards.
struct Models {
    winst_models m = {};
    ~Models() { winst_free_models(&m); }
    // Walks the whole bundle from offset 0 to its end. The keys are the texture keys that count as
    // known; with none given, no slot resolves to a known texture.
    int collect(const fx_bytes& b, const std::vector<uint32_t>& keys = {}) {
        return winst_collect_models(&m, b.data(), 0, (int32_t)b.size(), keys.data(), (int32_t)keys.size());
    }
};

TEST(WorldModels, ObjectsBecomeModelsInTheirOwnSpace) {
    fx_wobject a = model_object("XB_office_a", 0xAAAA0001u, 500.0f);
    fx_wobject road = model_object("TRN_RDP_STRAIGHT", 0xAAAA0002u);
    fx_wobject bad = model_object("XB_NO_MATRIX", 0);
    bad.matrix[15] = 3.0f;  // outside [0.5, 1.5]: no own matrix
    // An object with a name, a key and a matrix but no geometry. It is left out of the result, so
    // the items are the office, the road, the one without a matrix and the short header, at
    // indices 0 to 3.
    fx_wobject empty = model_object("XB_EMPTY", 0xAAAA0003u);
    empty.pairs.clear();
    fx_wobject short_header = model_object("XB_SHORT", 0xAAAA0004u);
    short_header.header_matrix = false;  // the header is still 164 bytes: the key stays readable
    Models m;
    EXPECT_EQ(m.collect(fx_world_bundle({a, road, bad, empty, short_header}), {0x1234u}), 1);
    ASSERT_EQ(m.m.count, 4);  // the object without meshes is not a model
    const winst_model* x = &m.m.items[0];
    EXPECT_STREQ(x->name, "XB_OFFICE_A");
    EXPECT_EQ(x->name_hash, winst_name_key("XB_OFFICE_A", nullptr));
    EXPECT_EQ(x->header_key, 0xAAAA0001u);
    EXPECT_EQ(x->own_matrix, 1);
    EXPECT_EQ(x->matrix[12], 500.0f);
    EXPECT_EQ(x->vista, 0);
    EXPECT_EQ(x->instanced_ground, 0);
    ASSERT_EQ(x->sc.count, 1);
    const scene_mesh* mesh = &x->sc.items[0];
    // Model space: the matrix is not applied.
    for (int32_t v = 0; v < mesh->vertex_count; v++) {
        // Vertices are five floats apart, with x first and z third. Had the matrix been applied, x
        // would lie between 499 and 501 instead of between -1 and 1.
        EXPECT_LE(std::fabs(mesh->vertices[5 * v]), 1.0f);
        EXPECT_EQ(mesh->vertices[5 * v + 2], 0.5f);
    }
    EXPECT_EQ(mesh->name_keys[0], 0xAAAA0001u);
    EXPECT_EQ(mesh->scene_class, SCEN_BUILDING);
    // The mesh keeps the object name as written, while the model name checked above is
    // upper-cased. Comparisons between the two must allow for that.
    EXPECT_STREQ(mesh->object_name, "XB_office_a");
    EXPECT_EQ(mesh->texture_key, 0x1234u);
    EXPECT_EQ(mesh->placed, 0);
    EXPECT_EQ(m.m.items[1].sc.items[0].category, MESH_ROAD);
    EXPECT_EQ(m.m.items[2].own_matrix, 0);
    EXPECT_EQ(m.m.items[2].header_key, 0u);
    EXPECT_EQ(m.m.items[3].header_key, 0xAAAA0004u);
    EXPECT_EQ(m.m.items[3].own_matrix, 0);
}

TEST(WorldModels, HeaderKeyNeedsTwentyBytesAfterTheFiller) {
    // The key is four bytes at offset 16 after the filler, so it needs 16 + 4 = 20 bytes. With 19
    // the last byte of the key is absent and the key reads as 0, but the model is still collected.
    for (int extra : {19, 20}) {
        fx_bytes b;
        size_t o = fx_chunk_begin(&b, KZ_MODEL_OBJECT);
        fx_bytes head;
        fx_put_filler(&head, 3);
        // Byte 16 is the lowest byte of the little-endian key, so setting it alone to 0x5A makes
        // the whole key 0x5A.
        for (int i = 0; i < extra; i++) fx_put_u8(&head, (uint8_t)(i == 16 ? 0x5A : 0));
        fx_chunk(&b, KZ_OBJ_HEADER, head);
        // A complete object is written first and its leaves are copied behind the hand-made
        // header, so the two rounds differ in the header's length and nothing else.
        fx_wobject shape = model_object("", 0);
        fx_bytes rest;
        fx_world_object(&rest, shape);
        // Take the leaves of a written object after its own header.
        int32_t s = 8, e = (int32_t)rest.size();
        leaf_pair lp[8];
        int32_t n = 0;
        for (uint32_t id : {KZ_OBJ_TEXSLOTS, KZ_OBJ_VERTICES, KZ_OBJ_INDICES}) {
            leaf_query q = {id, lp, &n, 8};
            // The query counts its hits through the pointer to n, so n goes back to zero before
            // each walk, or the count of 1 expected below would include the previous leaf.
            n = 0;
            asset_chunks_walk(rest.data(), s, e, &q);
            ASSERT_EQ(n, 1);
            fx_chunk(&b, id, rest.data() + lp[0].offset, (size_t)lp[0].length);
        }
        fx_chunk_end(&b, o);
        Models m;
        m.collect(b);
        ASSERT_EQ(m.m.count, 1) << extra;
        EXPECT_EQ(m.m.items[0].header_key, extra == 20 ? 0x5Au : 0u) << extra;
    }
}

TEST(WorldModels, BackdropsBecomeVistaModelsInsteadOfBeingDropped) {
    fx_wobject tilted;
    tilted.name = "PAN_HILLS";
    tilted.texslots = {0x1u};
    tilted.pairs.resize(1);
    // The height rises by 0.3 per metre of y, to 300 at y = 1000, which makes this backdrop a
    // vista. The sheet below has the same name prefix but is flat, and is collected as an ordinary
    // model.
    fx_wgrid(&tilted.pairs[0], 0.0f, 0.0f, 2000.0f, 1000.0f, 2, 2, [](float, float y) { return y * 0.3f; });
    fx_wobject sheet = tilted;
    sheet.name = "PAN_SHEET";
    sheet.pairs[0] = {};
    fx_wgrid(&sheet.pairs[0], 0.0f, 0.0f, 2000.0f, 2000.0f, 2, 2, [](float, float) { return 0.0f; });
    // The name is that of a building, so here it is the texture key in the slot that makes the
    // object a vista.
    fx_wobject keyed = model_object("XB_SKYLINE", 1);
    keyed.texslots = {KZ_VISTA_TEXTURE_KEYS[2]};
    // A flat PAN sheet that names a vista key: the panel test decides it alone.
    fx_wobject sheet_keyed = sheet;
    sheet_keyed.name = "PAN_SHEET_KEYED";
    sheet_keyed.texslots = {KZ_VISTA_TEXTURE_KEYS[0]};
    Models m;
    m.collect(fx_world_bundle({tilted, sheet, keyed, sheet_keyed}));
    ASSERT_EQ(m.m.count, 4);
    // The items follow the order of the bundle: tilted, flat, keyed by texture, and flat with a
    // vista key. The last stays 0, so the key does not override the result for a flat PAN object.
    EXPECT_EQ(m.m.items[0].vista, 1);
    EXPECT_EQ(m.m.items[1].vista, 0);
    EXPECT_EQ(m.m.items[2].vista, 1);
    EXPECT_EQ(m.m.items[3].vista, 0);
    EXPECT_GT(m.m.items[0].sc.count, 0);
}

TEST(WorldModels, CollectionWalkFailsBeyond64Levels) {
    fx_bytes obj = fx_world_bundle({model_object("XB_DEEP", 7)});  // one container level already
    // With the one level already there, 63 wrappers give 64 levels, the most accepted, and 64
    // wrappers give 65. The second walk returns 0, and as the object lies below the refused level
    // no model is collected.
    for (int levels : {63, 64}) {
        fx_bytes b = obj;
        for (int i = 0; i < levels; i++) {
            fx_bytes outer;
            fx_chunk(&outer, 0x80000000u | (uint32_t)i, b);
            b = outer;
        }
        Models m;
        EXPECT_EQ(m.collect(b), levels == 63 ? 1 : 0) << levels;
        EXPECT_EQ(m.m.count, levels == 63 ? 1 : 0) << levels;
    }
    // A size past the range ends the walk quietly, keeping what came before.
    fx_bytes b = fx_world_bundle({model_object("XB_A", 1), model_object("XB_B", 2)});
    // Adds a chunk header that announces 0x7FFFFFF0 bytes with none behind it. The walk still
    // returns 1 and both models before it are kept, unlike the nesting failure above, which
    // returns 0.
    fx_put_u32(&b, 0x80000000u);
    fx_put_u32(&b, 0x7FFFFFF0u);
    Models m;
    EXPECT_EQ(m.collect(b), 1);
    EXPECT_EQ(m.m.count, 2);
    Models none;
    // A start behind the end and a negative start both count as an empty range: the call succeeds
    // and collects nothing.
    EXPECT_EQ(winst_collect_models(&none.m, b.data(), 10, 5, nullptr, 0), 1);
    EXPECT_EQ(winst_collect_models(&none.m, b.data(), -1, 5, nullptr, 0), 1);
    EXPECT_EQ(none.m.count, 0);
}

TEST(WorldModels, SlotProbeReportsBeforeTheMeshes) {
    fx_wobject o = model_object("XO_PROBED_SIGN", 3);
    // Only 0x2222 is passed as a known key below, so slot 0 resolves to 0 and slot 1 to itself.
    // The texture key in the report line is therefore 2222 although it is the second slot.
    o.texslots = {0x1111u, 0x2222u};
    fx_wflat(&o.pairs[0], 2.0f, 2.0f, 3.0f, 3.0f, 0.0f);
    // Each record gives the first index, the index count, the slot number and the material id. The
    // second record starts at index 6, the square added in the line above.
    o.submeshes = {{0, 6, 0, 5}, {6, 6, 1, 0x77}};
    fx_bytes b = fx_world_bundle({o, model_object("XO_OTHER", 4)});
    // Zero means the environment variable was set at program start. Reading the result here also
    // ties the test to that step, without which nothing would be printed.
    ASSERT_EQ(kProbeSet, 0);
    testing::internal::CaptureStderr();
    Models m;
    m.collect(b, {0x2222u});
    std::string err = testing::internal::GetCapturedStderr();
    char line[128];
    std::snprintf(line, sizeof line, "SLOTPROBE %-28s nslot=%d nsub=%d sub_ok=%d pairs=%d cat=%d texkey=%08x\n",
                  "XO_PROBED_SIGN", 2, 2, 1, 1, MESH_SCENERY, 0x2222u);
    // The whole output is compared, so the second object, whose name does not contain the probe
    // text, must print nothing. The match ignores case: the variable holds lower-case letters and
    // the object name upper-case ones.
    EXPECT_EQ(err, std::string(line) +
                       "SLOTPROBE   slot[0]=00001111 resolved=00000000\n"
                       "SLOTPROBE   slot[1]=00002222 resolved=00002222\n"
                       "SLOTPROBE   sub[0] start=0 count=6 mat=0 matid=00000005\n"
                       "SLOTPROBE   sub[1] start=6 count=6 mat=1 matid=00000077\n");
    ASSERT_EQ(m.m.count, 2);
    ASSERT_EQ(m.m.items[0].sc.count, 2);  // one mesh per submesh record
    // The first submesh uses slot 0, whose key is not known, and the second uses slot 1, which is.
    // The known flag belongs to each mesh and not to the model as a whole.
    EXPECT_EQ(m.m.items[0].sc.items[0].texture_known, 0);
    EXPECT_EQ(m.m.items[0].sc.items[1].texture_key, 0x2222u);
    EXPECT_EQ(m.m.items[0].sc.items[1].texture_known, 1);
}

// A model-space mesh: a unit square, optionally with colours.
struct mesh_holder {
    float v[20] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    uint8_t col[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The mesh points into the holder's own arrays, so it must not outlive the holder, and it must
    // never be put in a scene that is freed, since those arrays are not heap memory.
    scene_mesh m = {};
    explicit mesh_holder(bool colours) {
        m.vertices = v;
        m.vertex_count = 4;
        m.indices = idx;
        m.index_count = 6;
        m.colors = colours ? col : nullptr;
        m.category = MESH_SCENERY;
        m.texture_key = 0xBEEFu;
        m.name_keys[0] = 0x42u;
        // Set on the source so that the test can see the placed copy clear it.
        m.has_normals = 1;
        std::snprintf(m.object_name, sizeof m.object_name, "%s", "XO_SQUARE");
    }
};

void translate(float m[16], float x, float y, float z) {
    // The move sits in elements 12 to 14, the layout that placement reads, with the identity in
    // the rest.
    const float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(m, r, sizeof r);
}

TEST(WorldModels, PlacedMeshIsACopyUnderTheMatrix) {
    mesh_holder h(true);
    // A quarter turn about z, then a move.
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 200, 3, 1};
    scene sc = {};
    instance_selection s = {};
    // The count is read first because other tests may have left placements alive; the checks below
    // use only the difference.
    int32_t live = winst_test_placement_live_allocations();
    ASSERT_EQ(winst_place_mesh(&sc, &h.m, m, "A_MODEL_NAME_LONGER_THAN_TWENTY_SEVEN", &s), 1);
    // One allocation each for the vertices, the indices and the colours.
    EXPECT_EQ(winst_test_placement_live_allocations(), live + 3);
    ASSERT_EQ(sc.count, 1);
    EXPECT_EQ(sc.capacity, 64);
    const scene_mesh* c = &sc.items[0];
    EXPECT_NE(c->vertices, h.v);
    EXPECT_FLOAT_EQ(c->vertices[5 * 1 + 0], 100.0f);  // (1, 0) turns to (0, 1)
    // Vertex 1 is (1, 0, 0). The turn sends it to (0, 1, 0), and adding the move (100, 200, 3)
    // gives (100, 201, 3).
    EXPECT_FLOAT_EQ(c->vertices[5 * 1 + 1], 201.0f);
    EXPECT_FLOAT_EQ(c->vertices[5 * 1 + 2], 3.0f);
    EXPECT_EQ(c->vertices[5 * 2 + 3], 1.0f);  // uv copied
    EXPECT_EQ(std::memcmp(c->indices, h.idx, sizeof h.idx), 0);
    EXPECT_EQ(std::memcmp(c->colors, h.col, sizeof h.col), 0);
    EXPECT_EQ(c->has_normals, 0);
    EXPECT_EQ(c->placed, 1);
    // The model name is cut to 27 characters, the same length the name key uses, so a hash of the
    // cut name equals a hash of the full one.
    EXPECT_STREQ(c->model_name, "A_MODEL_NAME_LONGER_THAN_TW");
    EXPECT_EQ(c->texture_key, 0xBEEFu);
    EXPECT_EQ(c->name_keys[0], 0x42u);
    EXPECT_STREQ(c->object_name, "XO_SQUARE");
    EXPECT_EQ(s.meshes_placed, 1);
    EXPECT_EQ(s.rejected, 0);

    // Wall geometry is not the copy's: it would share the model's arrays.
    float wall[20] = {};
    uint16_t widx[6] = {0, 1, 2, 0, 2, 3};
    // The wall arrays are locals of this test. If the copy took over the pointers, freeing the
    // scene below would free memory that does not belong to it.
    h.m.wall_vertices = wall;
    h.m.wall_indices = widx;
    h.m.wall_vertex_count = 4;
    h.m.wall_index_count = 6;
    ASSERT_EQ(winst_place_mesh(&sc, &h.m, m, "W", nullptr), 1);
    EXPECT_EQ(sc.items[1].wall_vertices, nullptr);
    EXPECT_EQ(sc.items[1].wall_indices, nullptr);
    EXPECT_EQ(sc.items[1].wall_index_count, 0);
    h.m.wall_vertices = nullptr;
    h.m.wall_indices = nullptr;

    // Without colours and without a name.
    mesh_holder plain(false);
    ASSERT_EQ(winst_place_mesh(&sc, &plain.m, m, nullptr, nullptr), 1);
    EXPECT_EQ(sc.items[2].colors, nullptr);
    EXPECT_STREQ(sc.items[2].model_name, "");
    // Three allocations for each of the two coloured copies and two for the one without colours
    // make 8.
    EXPECT_EQ(winst_test_placement_live_allocations(), live + 8);  // placed meshes keep their arrays
    winst_free_scene(&sc);
    EXPECT_EQ(sc.items, nullptr);
    EXPECT_EQ(sc.count, 0);
}

TEST(WorldModels, PlacementsBeyondTheLimitOrNotFiniteAreRefused) {
    mesh_holder h(true);
    // Floats near 1e8 are 8 apart, so 1e8f - 1.0f is stored as 1e8, and adding the square's width
    // of 1 still rounds to 1e8 as a float. The first row thus shows that the limit itself is
    // accepted.
    struct row {
        const char* what;
        float tx;
        bool placed;
    } rows[] = {
        {"1e8 exactly", 1e8f - 1.0f, true},  // the square reaches 1e8 - 1 + 1
        {"2e8", 2e8f, false},
        {"-2e8", -2e8f, false},
        {"infinite", kInf, false},
        {"not a number", kNaN, false},
    };
    for (const row& r : rows) {
        float m[16];
        translate(m, r.tx, 0.0f, 0.0f);
        scene sc = {};
        instance_selection s = {};
        int32_t live = winst_test_placement_live_allocations();
        EXPECT_EQ(winst_place_mesh(&sc, &h.m, m, "M", &s), r.placed ? 1 : 0) << r.what;
        EXPECT_EQ(sc.count, r.placed ? 1 : 0) << r.what;
        EXPECT_EQ(s.rejected, r.placed ? 0 : 1) << r.what;
        EXPECT_EQ(s.meshes_placed, r.placed ? 1 : 0) << r.what;
        if (!r.placed) {
            // A refused placement must give back whatever it allocated before it found the bad
            // vertex.
            EXPECT_EQ(winst_test_placement_live_allocations(), live) << r.what;
        }
        winst_free_scene(&sc);
    }
    // Nothing to copy, or nothing to copy into.
    float m[16];
    translate(m, 0, 0, 0);
    instance_selection s = {};
    scene sc = {};
    mesh_holder none(false);
    none.m.index_count = 0;
    EXPECT_EQ(winst_place_mesh(&sc, &none.m, m, "M", &s), 0);
    // The count is restored so that the null vertices are the sole reason for the next refusal.
    none.m.index_count = 6;
    none.m.vertices = nullptr;
    EXPECT_EQ(winst_place_mesh(&sc, &none.m, m, "M", &s), 0);
    EXPECT_EQ(winst_place_mesh(nullptr, &h.m, m, "M", &s), 0);
    EXPECT_EQ(winst_place_mesh(&sc, &h.m, nullptr, "M", &s), 0);
    // Empty meshes and null arguments count as rejected too, including the call without a target
    // scene, so the four calls above give 4.
    EXPECT_EQ(s.rejected, 4);
}

TEST(WorldModels, ACopyTakesItsCountsOffTheBudgetOrIsRefused) {
    mesh_holder h(true);  // 4 vertices, 6 indices
    float m[16];
    translate(m, 0, 0, 0);
    struct row {
        const char* what;
        int64_t vertices, indices;
        int placed;
    } rows[] = {
        {"exactly enough", 4, 6, 1},
        {"room to spare", 5, 60, 1},
        {"one vertex short", 3, 6, 0},
        {"one index short", 4, 5, 0},
        {"spent", 0, 0, 0},
    };
    for (const row& r : rows) {
        scene sc = {};
        instance_selection s = {};
        winst_budget budget = {r.vertices, r.indices};
        int32_t live = winst_test_placement_live_allocations();
        EXPECT_EQ(winst_place_mesh_within(&sc, &h.m, m, "M", &s, &budget), r.placed) << r.what;
        EXPECT_EQ(sc.count, r.placed) << r.what;
        EXPECT_EQ(s.rejected, 1 - r.placed) << r.what;
        // The two counts are taken off together or not at all. With 4 vertices and 5 indices left,
        // the vertices alone would fit, but the copy is refused and both numbers stay as they
        // were.
        EXPECT_EQ(budget.vertices, r.vertices - (r.placed ? 4 : 0)) << r.what;
        EXPECT_EQ(budget.indices, r.indices - (r.placed ? 6 : 0)) << r.what;
        EXPECT_EQ(winst_test_placement_live_allocations(), live + (r.placed ? 3 : 0)) << r.what;
        winst_free_scene(&sc);
    }
    // A copy refused for its matrix takes nothing off.
    scene sc = {};
    winst_budget budget = {100, 100};
    // The budget of 100 would be enough, so the refusal can come only from the position of 2e8. A
    // caller can go on to the next placement with the full budget.
    translate(m, 2e8f, 0, 0);
    EXPECT_EQ(winst_place_mesh_within(&sc, &h.m, m, "M", nullptr, &budget), 0);
    EXPECT_EQ(budget.vertices, 100);
    EXPECT_EQ(budget.indices, 100);
}

TEST(WorldModels, CombiningScenesKeepsTheirOrderAndHandsTheArraysOver) {
    scene a = {}, b = {};
    // Both outputs start with values the call would not produce, so the null and the 0 below prove
    // it wrote them. Two empty scenes are a success with no array, which is why the return value
    // and not the pointer tells of failure.
    scene_mesh* out = (scene_mesh*)1;
    int32_t n = -1;
    ASSERT_EQ(winst_prepare_combined(&a, &b, &out, &n), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0);

    mesh_holder h(false);
    float m[16];
    for (int i = 0; i < 3; i++) {
        translate(m, (float)i, 0, 0);
        // The first two copies go to a and the third to b, so the combined array must hold A, A,
        // B.
        winst_place_mesh(i < 2 ? &a : &b, &h.m, m, i < 2 ? "A" : "B", nullptr);
    }
    ASSERT_EQ(winst_prepare_combined(&a, &b, &out, &n), 1);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(out[0].model_name, "A");
    EXPECT_STREQ(out[2].model_name, "B");
    EXPECT_EQ(out[1].vertices, a.items[1].vertices);  // the records, not copies of their arrays
    // Only the two item arrays are freed here. The mesh arrays now belong to the combined records,
    // and winst_free_scene on a or b would release them a second time when the combined scene is
    // freed.
    std::free(a.items);
    std::free(b.items);
    scene all = {out, n, n};
    winst_free_scene(&all);

    scene bad = {nullptr, -1, 0};
    EXPECT_EQ(winst_prepare_combined(&bad, &b, &out, &n), 0);
    EXPECT_EQ(winst_prepare_combined(nullptr, &b, &out, &n), 0);
    // INT32_MAX + 1 does not fit the 32-bit count, so the sum has to be checked before anything is
    // allocated or copied. Both item pointers are null, so reading a record would crash.
    scene huge = {nullptr, INT32_MAX, INT32_MAX}, one = {nullptr, 1, 1};
    EXPECT_EQ(winst_prepare_combined(&huge, &one, &out, &n), 0);
}

}  // namespace
