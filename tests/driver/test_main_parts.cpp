// The aftermarket parts catalogue and the attachment of library parts, from
// car and library geometry files written into temporary data folders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/kz_car.h"
#include "driver/main_parts.h"
#include "fx_geometry.h"

namespace {

// Makes a single box with the same extent h on all three axes. The name matters first, because the
// catalogue and the attachment choose pieces by it.
fx_object box(const std::string& name, float cx = 0, float cy = 0, float cz = 0, float h = 0.2f) {
    fx_object o;
    o.name = name;
    fx_add_box(&o, cx, cy, cz, h, h, h);
    return o;
}

// A body carrying the given sockets, plus the extra objects.
std::vector<fx_object> car_with(const std::vector<fx_socket>& sockets, const std::vector<fx_object>& extra = {}) {
    fx_object body = box("CAR_BASE_KIT00_BODY_A", 0, 0, 0.5f, 1.0f);
    body.sockets = sockets;
    std::vector<fx_object> objs = {body};
    objs.insert(objs.end(), extra.begin(), extra.end());
    return objs;
}

// Owns one temporary data root for the length of a test; the destructor removes the whole tree,
// also when a fatal assertion ends the test early. Libraries go to the paths that the calls under
// test open from this root.
struct Folder {
    std::string dir = fx_temp_dir("parts");
    ~Folder() { fx_remove_tree(dir); }
    void library(const char* lib, const std::vector<fx_object>& objs) const {
        ASSERT_TRUE(fx_write_file(dir + "/CARS/" + lib + "/GEOMETRY.BIN", fx_geometry_file(objs)));
    }
};

// Keeps the raw file bytes beside the scene loaded from them, because the calls under test take
// both. Attached parts join the same scene and are freed with it. Build a Car in place and do not
// copy it, or both copies would free the same items.
struct Car {
    fx_bytes geo;
    scene sc = {};
    explicit Car(const std::vector<fx_object>& objs) {
        geo = fx_geometry_file(objs);
        kz_load_car_colored(geo.data(), (int32_t)geo.size(), &sc, nullptr, 0, nullptr, 0);
    }
    ~Car() { kz_free_scene(&sc); }
    int32_t len() const { return (int32_t)geo.size(); }
};

// Copies one slot out of the global modification table, so it shows the latest kz_mod_catalog call
// and must run before the next one replaces the lists. Pairs let a whole list, order included, be
// compared in one expectation.
std::vector<std::pair<int, std::string>> list_of(int slot) {
    std::vector<std::pair<int, std::string>> out;
    const mod_list& l = modification.slots[slot];
    for (int32_t i = 0; i < l.count; i++) out.push_back({l.entries[i].id, l.entries[i].label});
    return out;
}

using entries = std::vector<std::pair<int, std::string>>;

const fx_socket k_spoiler = fx_socket_at(KZ_SOCKET_SPOILER, -2.0f, 0, 1.2f);
// The two exhaust sockets differ only in the sign of y, 0.5 against -0.5, so a part placed at the
// wrong one is off by a full unit.
const fx_socket k_exhaust_a = fx_socket_at(KZ_SOCKET_EXHAUST_A, -2.2f, 0.5f, 0.2f);
const fx_socket k_exhaust_b = fx_socket_at(KZ_SOCKET_EXHAUST_B, -2.2f, -0.5f, 0.2f);
const fx_socket k_roof = fx_socket_at(KZ_SOCKET_ROOF, 0.3f, 0, 1.5f);

// --- catalogue -------------------------------------------------------------------

TEST(PartsCatalog, OwnGeometryListsKitAndStylePieces) {
    Folder f;
    // The ids follow from the names: kit n becomes n + 1, so KIT00 is 1 and KIT01 is 2, and style
    // n becomes 101 + n, so STYLE03 is 104. Kits 2, 4 and 5 appear only in excluded spellings, so
    // a wrongly accepted name would show up as an extra entry.
    Car car(car_with({}, {box("CAR_KIT00_FRONT_BUMPER_A", 2), box("CAR_KIT01_FRONT_BUMPER_A", 2),
                          box("CAR_KIT01_FRONT_BUMPER_B", 2), box("CAR_STYLE03_FRONT_BUMPER_A", 2),
                          box("CAR_KIT02_FRONT_BUMPER_WIDE_A", 2), box("CAR_KITW04_FRONT_BUMPER_A", 2),
                          box("CAR_KIT05_FRONT_BUMPER_CF_A", 2), box("CAR_FRONT_BUMPER_PLAIN", 2),
                          box("CAR_KIT00_SPOILER_A", -2), box("CAR_STYLE02_EXHAUST_A", -2),
                          box("CAR_KIT07_ROOF_SCOOP_A", 0, 0, 1.4f)}));
    kz_mod_catalog(f.dir.c_str(), car.geo.data(), car.len(), &car.sc);
    // Two objects of kit 1 give one entry; WIDE, KITW, _CF and unvaried names
    // are never listed; entries follow entry 0 in ascending id.
    EXPECT_EQ(list_of(MOD_FRONT_BUMPER),
              (entries{{0, "Follow kit preset"}, {1, "Stock"}, {2, "Kit 01"}, {104, "Style 03"}}));
    // No sockets: the library lists hold only what the car carries itself.
    EXPECT_EQ(list_of(MOD_SPOILER), (entries{{0, "Stock / none"}, {1, "Stock"}}));
    EXPECT_EQ(list_of(MOD_EXHAUST), (entries{{0, "Stock / none"}, {103, "Style 02"}}));
    EXPECT_EQ(list_of(MOD_ROOF_SCOOP), (entries{{0, "Stock / none"}}));
    for (int s : {MOD_REAR_BUMPER, MOD_HOOD, MOD_TRUNK_AUDIO})
        EXPECT_EQ(list_of(s), (entries{{0, "Follow kit preset"}}));
    EXPECT_TRUE(kz_mod_catalog_has(&modification, MOD_FRONT_BUMPER, 104));
    EXPECT_FALSE(kz_mod_catalog_has(&modification, MOD_FRONT_BUMPER, 3));
    // Slots outside the table answer false even for id 0, which the lists above all start with, so
    // the slot alone is the ground for refusal.
    EXPECT_FALSE(kz_mod_catalog_has(&modification, 11, 0));
    EXPECT_FALSE(kz_mod_catalog_has(&modification, -1, 0));
}

TEST(PartsCatalog, LibrariesBehindTheirSockets) {
    Folder f;
    // Library ids are library * 1000 + variant * 100 + style, with DUAL as variant 1 and OFFSET as
    // variant 2. SPOILER is library 1, so STYLE02_DUAL gives 1000 + 100 + 2 = 1102; SPOILER_SUV is
    // library 3, so STYLE05_OFFSET gives 3205.
    f.library("SPOILER", {box("SPOILER_STYLE01_A"), box("SPOILER_STYLE02_DUAL_A"), box("SPOILER_STYLE01_CF_A")});
    f.library("SPOILER_HATCH", {box("HATCH_STYLE04_A")});
    f.library("SPOILER_SUV", {box("SUV_STYLE05_OFFSET_A")});
    // The A and B pieces of style 3 fold into the one entry 4003, and a name with neither a kit
    // nor a style number gives none.
    f.library("EXHAUST", {box("TIP_STYLE03_A"), box("TIP_STYLE03_B"), box("TIP_KIT02_A"), box("TIP_PLAIN_A")});
    f.library("ROOF", {box("ROOF_STYLE01_A"), box("ROOF_STYLE01_DUAL_A"), box("ROOF_STYLE01_OFFSET_A"),
                       box("ROOF_STYLE02_WIDE_A")});
    Car car(car_with({k_spoiler, k_exhaust_b, k_roof}));
    kz_mod_catalog(f.dir.c_str(), car.geo.data(), car.len(), &car.sc);
    EXPECT_EQ(list_of(MOD_SPOILER), (entries{{0, "Stock / none"},
                                             {1001, "Style 01 (Coupe)"},
                                             {1102, "Style 02 (Coupe)"},
                                             {2004, "Style 04 (Hatch)"},
                                             {3205, "Style 05 (SUV)"}}));
    // The second exhaust socket alone opens the library; a kit piece there
    // is numbered as a style.
    EXPECT_EQ(list_of(MOD_EXHAUST), (entries{{0, "Stock / none"}, {4002, "Style 02 (Tip)"}, {4003, "Style 03 (Tip)"}}));
    EXPECT_EQ(list_of(MOD_ROOF_SCOOP),
              (entries{{0, "Stock / none"}, {5001, "Style 01 (Single)"}, {5101, "Style 01 (Dual)"},
                       {5201, "Style 01 (Offset)"}}));

    // Without the sockets the same folder gives nothing; a missing library is
    // no error; a malformed socket chunk opens nothing.
    Car bare(car_with({}));
    // Each call rebuilds the lists: the entries found for the previous car must be gone here,
    // though the folder is the same.
    kz_mod_catalog(f.dir.c_str(), bare.geo.data(), bare.len(), &bare.sc);
    for (int s = MOD_SPOILER; s <= MOD_ROOF_SCOOP; s++) EXPECT_EQ(list_of(s), (entries{{0, "Stock / none"}}));
    Folder empty;
    kz_mod_catalog(empty.dir.c_str(), car.geo.data(), car.len(), &car.sc);
    EXPECT_EQ(list_of(MOD_SPOILER).size(), 1u);
    fx_socket broken = k_spoiler;
    broken.m[15] = 2.0f;  // not a rigid placement
    Car bad(car_with({broken}));
    kz_mod_catalog(f.dir.c_str(), bad.geo.data(), bad.len(), &bad.sc);
    EXPECT_EQ(list_of(MOD_SPOILER).size(), 1u);
}

TEST(PartsCatalog, AListHoldsAtMost256Entries) {
    Folder f;
    std::vector<fx_object> roofs;
    // One hundred numbers in three variants make 300 names. Even if style 0 does not count, 297
    // remain, more than the list can hold, so the cap is reached either way.
    for (int n = 0; n < 100; n++)
        for (const char* v : {"", "_DUAL", "_OFFSET"}) {
            char name[40];
            snprintf(name, sizeof name, "ROOF_STYLE%02d%s_A", n, v);
            roofs.push_back(box(name, 0, 0, 0, 0.05f));
        }
    f.library("ROOF", roofs);
    Car car(car_with({k_roof}));
    kz_mod_catalog(f.dir.c_str(), car.geo.data(), car.len(), &car.sc);
    const mod_list& l = modification.slots[MOD_ROOF_SCOOP];
    ASSERT_EQ(l.count, MOD_LIST_ENTRIES);
    // Starts at 2 so that the first comparison is between entries 1 and 2; entry 0 is checked on
    // its own below. The strict order also rules out duplicate ids.
    for (int32_t i = 2; i < l.count; i++) EXPECT_LT(l.entries[i - 1].id, l.entries[i].id);
    EXPECT_EQ(l.entries[0].id, 0);
}

TEST(PartsCatalog, NoGeometryLeavesEntryZeroEverywhere) {
    // A null car of length 0 with a null scene is accepted and resets the lists: each slot keeps
    // exactly its entry 0, whatever an earlier call put in the global table.
    kz_mod_catalog("/nonexistent", nullptr, 0, nullptr);
    for (int s = 0; s < MOD_SLOT_COUNT; s++) {
        ASSERT_EQ(modification.slots[s].count, 1);
        EXPECT_EQ(modification.slots[s].entries[0].id, 0);
    }
    EXPECT_STREQ(modification.slots[7].entries[0].label, "Follow kit preset");
    EXPECT_STREQ(modification.slots[8].entries[0].label, "Stock / none");
}

// --- attachment ------------------------------------------------------------------

TEST(PartsAttach, RefusedIdsAndSlots) {
    Folder f;
    // Every library exists with a style 1 in every variant, so only the rules refuse.
    std::vector<fx_object> objs = {box("LIB_STYLE01_A"), box("LIB_STYLE01_DUAL_A"), box("LIB_STYLE01_OFFSET_A")};
    for (const char* lib : {"SPOILER", "SPOILER_HATCH", "SPOILER_SUV", "EXHAUST", "ROOF"}) f.library(lib, objs);
    ASSERT_TRUE(fx_write_file(f.dir + "/CARS/GEOMETRY.BIN", fx_geometry_file(objs)));  // what "CARS//" would open
    Car car(car_with({k_spoiler, k_exhaust_a, k_roof}));
    // An id splits into library, variant and style: 5201 is library 5, variant 2, style 1.
    // Libraries 1 to 3 belong to the spoiler slot, 4 to the exhaust and 5 to the roof; a pair that
    // crosses these is refused even though the file and the piece exist.
    const struct {
        int32_t slot, id;
        int ok;
    } cases[] = {
        {MOD_SPOILER, 1001, 1}, {MOD_SPOILER, 2001, 1}, {MOD_SPOILER, 3001, 1}, {MOD_EXHAUST, 4001, 1},
        {MOD_ROOF_SCOOP, 5001, 1}, {MOD_ROOF_SCOOP, 5101, 1}, {MOD_ROOF_SCOOP, 5201, 1},
        {MOD_SPOILER, 1, 0},     // library 0 would read CARS//GEOMETRY.BIN
        {MOD_SPOILER, 501, 0},   {MOD_SPOILER, 999, 0}, {MOD_SPOILER, -5, 0}, {MOD_SPOILER, 0, 0},
        {MOD_SPOILER, 1000, 0},  // style 0
        {MOD_SPOILER, 1301, 0},  // variant 3
        {MOD_ROOF_SCOOP, 6001, 0}, {MOD_SPOILER, 1101, 0},  // only roof parts come in variants
        {MOD_EXHAUST, 1001, 0}, {MOD_SPOILER, 4001, 0}, {MOD_SPOILER, 5001, 0}, {MOD_EXHAUST, 5001, 0},
        {MOD_HOOD, 1001, 0},    {MOD_EXHAUST, 4101, 0}, {MOD_ROOF_SCOOP, 1001, 0},
    };
    // Every case loads a fresh scene, so the count taken before the call cannot include a part
    // attached by an earlier case.
    for (const auto& c : cases) {
        scene sc = {};
        kz_load_car_colored(car.geo.data(), car.len(), &sc, nullptr, 0, nullptr, 0);
        int32_t before = sc.count;
        EXPECT_EQ(kz_mod_attach(f.dir.c_str(), car.geo.data(), car.len(), c.slot, c.id, &sc), c.ok)
            << c.slot << " " << c.id;
        if (c.ok) {
            EXPECT_GT(sc.count, before) << c.id;
        }
        kz_free_scene(&sc);
    }
    scene sc = {};
    kz_load_car_colored(car.geo.data(), car.len(), &sc, nullptr, 0, nullptr, 0);
    // Id 1001 was accepted for the spoiler slot above, so the null argument is the only ground for
    // refusal in these two calls.
    EXPECT_EQ(kz_mod_attach(nullptr, car.geo.data(), car.len(), MOD_SPOILER, 1001, &sc), 0);
    EXPECT_EQ(kz_mod_attach(f.dir.c_str(), car.geo.data(), car.len(), MOD_SPOILER, 1001, nullptr), 0);
    EXPECT_EQ(kz_mod_attach(f.dir.c_str(), car.geo.data(), car.len(), MOD_SPOILER, 1002, &sc), 0);  // no style 2
    kz_free_scene(&sc);
}

TEST(PartsAttach, ExhaustAtOneOrTwoSocketsWithTurnedAxes) {
    Folder f;
    fx_object tip;
    tip.name = "TIP_STYLE03_A";
    fx_add_box(&tip, 0.1f, 0.02f, 0.03f, 0.05f, 0.05f, 0.05f);
    f.library("EXHAUST", {tip, box("TIP_STYLE03_CF_A"), box("TIP_STYLE04_A")});
    for (int sockets = 1; sockets <= 2; sockets++) {
        Car car(sockets == 2 ? car_with({k_exhaust_a, k_exhaust_b}) : car_with({k_exhaust_b}));
        int32_t before = car.sc.count;
        ASSERT_EQ(kz_mod_attach(f.dir.c_str(), car.geo.data(), car.len(), MOD_EXHAUST, 4003, &car.sc), 1);
        ASSERT_EQ(car.sc.count, before + sockets);  // the _CF piece and style 4 stay out
        for (int k = 0; k < sockets; k++) {
            // New meshes are appended after the car's own, the copy for socket A before the one
            // for B, hence the index before + k.
            const scene_mesh* m = &car.sc.items[before + k];
            const fx_socket& s = sockets == 2 && k == 0 ? k_exhaust_a : k_exhaust_b;
            EXPECT_EQ(m->mod_slot1, MOD_EXHAUST + 1);
            EXPECT_EQ(m->base_hash, 0u);
            EXPECT_EQ(m->source_offset, 0);
            float b[6];
            // The bounds come as minimum and maximum per axis, so half their sum is the centre. At
            // socket A that must be -2.2 + 0.03 = -2.17, 0.5 + 0.02 = 0.52 and 0.2 - 0.1 = 0.1.
            kz_mesh_bbox(m->vertices, m->vertex_count, b);
            // Local (x, y, z) is placed as (z, y, -x): the box centre
            // (0.1, 0.02, 0.03) lands at socket + (0.03, 0.02, -0.1).
            EXPECT_NEAR((b[0] + b[1]) / 2, s.m[12] + 0.03f, 1e-5f);
            EXPECT_NEAR((b[2] + b[3]) / 2, s.m[13] + 0.02f, 1e-5f);
            EXPECT_NEAR((b[4] + b[5]) / 2, s.m[14] - 0.1f, 1e-5f);
        }
        if (sockets == 2) {  // each copy owns its arrays
            EXPECT_NE(car.sc.items[before].vertices, car.sc.items[before + 1].vertices);
            EXPECT_NE(car.sc.items[before].indices, car.sc.items[before + 1].indices);
        }
    }
}

TEST(PartsAttach, SocketsDecideAndMirrorsReverseWinding) {
    Folder f;
    f.library("SPOILER", {box("WING_STYLE01_A", 0, 0, 0, 0.3f)});
    f.library("ROOF", {box("ROOF_STYLE02_DUAL_A"), box("ROOF_STYLE02_A")});

    Car plain(car_with({k_spoiler}));
    ASSERT_EQ(kz_mod_attach(f.dir.c_str(), plain.geo.data(), plain.len(), MOD_SPOILER, 1001, &plain.sc), 1);
    // Taken after the attachment, which puts the part last; a pointer from before could be stale
    // once the item array has grown.
    const scene_mesh* a = &plain.sc.items[plain.sc.count - 1];
    fx_socket mirror = k_spoiler;
    mirror.m[5] = -1.0f;  // y mirrored: a rigid matrix with a negative determinant
    Car mirrored(car_with({mirror}));
    ASSERT_EQ(kz_mod_attach(f.dir.c_str(), mirrored.geo.data(), mirrored.len(), MOD_SPOILER, 1001, &mirrored.sc), 1);
    const scene_mesh* b = &mirrored.sc.items[mirrored.sc.count - 1];
    ASSERT_EQ(a->index_count, b->index_count);
    // A reflection turns each triangle's facing round, so the attachment makes up for it by
    // swapping the last two indices: (0, 1, 2) becomes (0, 2, 1), and the first index stays.
    for (int32_t t = 0; t < a->index_count; t += 3) {
        EXPECT_EQ(a->indices[t], b->indices[t]);
        EXPECT_EQ(a->indices[t + 1], b->indices[t + 2]);
        EXPECT_EQ(a->indices[t + 2], b->indices[t + 1]);
    }

    // The roof's dual variant takes the dual piece only.
    Car roofed(car_with({k_roof}));
    int32_t before = roofed.sc.count;
    // 5102 is library 5, variant 1, style 2. The plain ROOF_STYLE02_A has the same style number,
    // so only the variant keeps it out.
    ASSERT_EQ(kz_mod_attach(f.dir.c_str(), roofed.geo.data(), roofed.len(), MOD_ROOF_SCOOP, 5102, &roofed.sc), 1);
    EXPECT_EQ(roofed.sc.count, before + 1);
    EXPECT_EQ(roofed.sc.items[before].mod_slot1, MOD_ROOF_SCOOP + 1);

    // No socket, a malformed socket, or no library file: refused.
    Car none(car_with({}));
    EXPECT_EQ(kz_mod_attach(f.dir.c_str(), none.geo.data(), none.len(), MOD_SPOILER, 1001, &none.sc), 0);
    fx_socket bent = k_spoiler;
    // Halving this element leaves the x axis shorter than unit length. The mirror above keeps its
    // lengths and is accepted; a scaled socket is not.
    bent.m[0] = 0.5f;
    Car bad(car_with({bent}));
    EXPECT_EQ(kz_mod_attach(f.dir.c_str(), bad.geo.data(), bad.len(), MOD_SPOILER, 1001, &bad.sc), 0);
    // The socket is present and valid, but 2001 asks for SPOILER_HATCH, which this folder lacks.
    EXPECT_EQ(kz_mod_attach(f.dir.c_str(), plain.geo.data(), plain.len(), MOD_SPOILER, 2001, &plain.sc), 0);
}

}  // namespace
