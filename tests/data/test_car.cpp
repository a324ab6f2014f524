// Car model assembly from GEOMETRY.BIN and the wheel and body measures of
// the assembled parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <string>

#include "data/kz_car.h"
#include "data/kz_cartable.h"
#include "data/resource.h"
#include "fx_geometry.h"
#include "fx_global.h"
#include "fx_registry.h"
#include "render/camera.h"
#include "sample_layout.h"

namespace {

// Builds small car geometry files in memory, runs them through the loader and checks which parts
// survive, how they are labelled and where they end up. The assembly tests describe objects as
// fx_object values; load turns them into file bytes and then a scene, and names_of reads part
// names back out of those same bytes. The wheel and body tests skip the file and push hand-made
// meshes straight into a scene. The last test runs the whole chain on the sample cars: load,
// prepare the wheels, measure the body, build the profile, then fit the wheel table.
fx_object box_object(const std::string& name, float cx = 0, float cy = 0, float cz = 0, float h = 0.5f) {
    fx_object o;
    o.name = name;
    fx_add_box(&o, cx, cy, cz, h, h, h);
    return o;
}

// Holds the file bytes beside the scene built from them, because names and sockets are looked up
// in geo through each part's source offset. The destructor frees the scene, so pass a Car by
// pointer or reference: a copy would free the same scene again.
struct Car {
    fx_bytes geo;
    scene sc = {};
    int count = 0;
    ~Car() { kz_free_scene(&sc); }
};

// Meant to be called once per Car, since it builds straight into c->sc. An empty key list goes in
// as null with count 0, and a null sel means no selection at all, which is not the same argument
// as a zeroed part_selection.
void load(Car* c, const std::vector<fx_object>& objs, const part_selection* sel = nullptr,
          const std::vector<uint32_t>& keys = {}) {
    c->geo = fx_geometry_file(objs);
    c->count = kz_load_car_colored(c->geo.data(), (int32_t)c->geo.size(), &c->sc, keys.empty() ? nullptr : keys.data(),
                                   (int32_t)keys.size(), sel, 0);
}

// Returns the names in scene order, so a test that compares the whole list also fixes the order of
// the parts. Each name is read from the file bytes through the part, so it fails if a part points
// at the wrong object.
std::vector<std::string> names_of(const Car& c) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < c.sc.count; i++) {
        char n[KZ_CAR_NAME_LEN];
        kz_car_source_name(c.geo.data(), (int32_t)c.geo.size(), &c.sc.items[i], n);
        out.push_back(n);
    }
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// --- names ---------------------------------------------------------------------

TEST(CarNames, SlotsCategoriesAndVariants) {
    // A token needs its underscore in front: CAR_HOOD_UNDER gives 3 but CARHOOD gives -1. Where a
    // name holds two tokens one of them wins, as CAR_SPOILER_EXHAUST gives 9 and not the 8 of
    // CAR_SPOILER. A roof scoop has a label further down, yet its name gives no slot.
    const struct {
        const char* name;
        int slot;
    } slots[] = {{"CAR_KIT00_FRONT_BUMPER_A", 0}, {"CAR_REAR_BUMPER", 1}, {"CAR_SKIRT_L", 2},
                 {"CAR_HOOD_UNDER", 3},           {"CAR_HEADLIGHT_GLASS", 4}, {"CAR_BRAKELIGHT", 5},
                 {"CAR_ENGINE_COVER", 6},          {"CAR_TRUNK_AUDIO_A", 7},   {"CAR_SPOILER_EXHAUST", 9},
                 {"CAR_SPOILER", 8},               {"CAR_ROOF_SCOOP", -1},     {"CARHOOD", -1}};
    for (const auto& s : slots) EXPECT_EQ(kz_car_part(s.name), s.slot) << s.name;
    EXPECT_EQ(kz_car_part(nullptr), -1);

    // Numbers outside 10 to 17, here 0 and 99, fall back to BODY, so the caller gets a printable
    // name for them too.
    const struct {
        int cat;
        const char* name;
    } cats[] = {{10, "BODY"},     {11, "GLASS"}, {12, "LIGHT"},    {13, "TIRE"},       {14, "MISC"},
                {15, "BRAKELIGHT"}, {16, "MECH"}, {17, "INTERIOR"}, {0, "BODY"},       {99, "BODY"}};
    for (const auto& c : cats) EXPECT_STREQ(car_cat_name(c.cat), c.name);
    EXPECT_STREQ(kz_part_labels[MOD_ROOF_SCOOP], "Roof scoop");
    EXPECT_STREQ(kz_part_labels[MOD_SPOILER], "Spoiler");

    // Kind 1 is a kit and 2 a style; start and len mark the token inside the name. In
    // CAR_STYLE01_KIT02_A the kit wins although the style comes first: CAR_ and STYLE01_ take 12
    // characters, so KIT02 starts at 12 with length 5. A token needs two digits, which is why
    // KITA1, STYLE5 and KIT0 count as no variant.
    const struct {
        const char* name;
        int kind, number, start, len;
    } vars[] = {{"CAR_KIT03_BODY_A", 1, 3, 4, 5},   {"CAR_STYLE12_HOOD_A", 2, 12, 4, 7},
                {"CAR_STYLE01_KIT02_A", 1, 2, 12, 5}, {"CAR_KITA1_STYLE5_A", 0, 0, -1, 0},
                {"KIT0", 0, 0, -1, 0},               {"KIT01", 1, 1, 0, 5}};
    for (const auto& v : vars) {
        // The outputs start at -5, a value no row expects, so a name without a variant must still
        // write 0, -1 and 0 itself.
        int n = -5, s = -5, l = -5;
        EXPECT_EQ(kz_name_variant(v.name, (int)strlen(v.name), &n, &s, &l), v.kind) << v.name;
        EXPECT_EQ(n, v.number) << v.name;
        EXPECT_EQ(s, v.start) << v.name;
        EXPECT_EQ(l, v.len) << v.name;
    }
}

TEST(CarNames, VariantNumbersOnOffer) {
    // Numbers come back ascending and once each: KIT05 stands twice and before KIT01, yet the kit
    // list is 1, 5. KIT9 has a single digit and is passed over, and KIT07 is not counted because
    // nothing follows it within the given length.
    const char text[] = "xxKIT05_..KIT01.KIT05 STYLE03 STYLE01_KIT9 KIT07";  // KIT07 ends the buffer
    int n[8];
    ASSERT_EQ(kz_car_variant_numbers((const uint8_t*)text, (int32_t)strlen(text), 1, n, 8), 2);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 5);
    ASSERT_EQ(kz_car_variant_numbers((const uint8_t*)text, (int32_t)strlen(text), 2, n, 8), 2);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 3);
    // With room for one number the result is 1, not 2: the return value is how many were written,
    // not how many the text holds.
    EXPECT_EQ(kz_car_variant_numbers((const uint8_t*)text, (int32_t)strlen(text), 1, n, 1), 1);
    EXPECT_EQ(kz_car_variant_numbers(nullptr, 10, 1, n, 8), 0);
    EXPECT_EQ(kz_car_variant_numbers((const uint8_t*)text, 0, 1, n, 8), 0);
}

TEST(CarNames, CategoryOfAnObject) {
    // Unlike the slot lookup, a bare EXHAUST with no underscore in front still matches. Matching
    // is case sensitive, so car_window_lower falls to 14 while CAR_WINDOW_REAR gives 11. A name
    // with no known token, such as CAR_MIRROR, also ends at 14.
    const struct {
        const char* name;
        int cat;
    } cases[] = {{"CAR_WINDOW_REAR", 11},   {"CAR_BRAKE_LIGHT", 15}, {"CAR_BRAKELIGHT_L", 15},
                 {"CAR_HEADLAMP", 12},      {"CAR_TIRE_FRONT", 13},  {"CAR_WHEEL_CAP", 13},
                 {"CAR_ENGINE_BAY", 16},    {"EXHAUST", 16},         {"CAR_BASE_DOOR", 10},
                 {"CAR_STYLE01_HOOD", 10},  {"CAR_MIRROR", 14},      {"car_window_lower", 14}};
    for (const auto& c : cases) {
        fx_bytes b;
        fx_object_header(&b, c.name, 4);
        EXPECT_EQ(kz_car_category(b.data(), 0, (int32_t)b.size()), c.cat) << c.name;
    }
    EXPECT_EQ(kz_car_category(nullptr, 0, 10), 14);
    fx_bytes empty;
    fx_chunk(&empty, 0x134011, "ABCDE", 5);  // 5 bytes: skipped
    EXPECT_EQ(kz_car_category(empty.data(), 0, (int32_t)empty.size()), 14);
    fx_bytes short_glass;
    fx_chunk(&short_glass, 0x134011, "GLASS", 5);  // skipped too: a later leaf decides
    fx_object_header(&short_glass, "CAR_TIRE_A", 4);
    // Reading the short leaf would have given 11 for GLASS, so 13 shows that it was skipped
    // without ending the walk.
    EXPECT_EQ(kz_car_category(short_glass.data(), 0, (int32_t)short_glass.size()), 13);
}

// The part name is the first long run holding a '_', cut to 63 characters.
TEST(CarNames, PartNameOfAnObject) {
    // 4 + 70 makes 74 characters, so the cut to 63 drops the last 11.
    const std::string long_name = "CAR_" + std::string(70, 'X');
    // A zero byte added to the string splits the header into runs. A_B holds an underscore but is
    // too short to qualify, and CARBODY is long enough but has no underscore, so in both cases the
    // search goes on to the next run.
    const struct {
        const char* what;
        std::string header, name;
    } cases[] = {
        {"plain", "CAR_BODY_A", "CAR_BODY_A"},
        {"a long run without '_' comes first", std::string("CARBODY") + '\0' + "CAR_BODY_A", "CAR_BODY_A"},
        {"short runs are passed over", std::string("A_B") + '\0' + "CAR_DOOR_A", "CAR_DOOR_A"},
        {"cut to 63 characters", long_name, long_name.substr(0, 63)},
        {"nothing that qualifies", "CARBODY", ""},
    };
    for (const auto& k : cases) {
        fx_bytes b;
        // The extra byte takes in the terminating zero, so the last run ends inside the leaf.
        fx_chunk(&b, 0x134011, k.header.data(), k.header.size() + 1);
        char out[KZ_CAR_NAME_LEN];
        // The buffer is filled with a nonzero byte first, so a missing terminator shows up, and
        // the case where nothing qualifies must write an empty string and not leave the buffer
        // alone.
        memset(out, 0x5A, sizeof(out));
        kz_car_mesh_name(b.data(), 0, (int32_t)b.size(), out);
        EXPECT_EQ(std::string(out), k.name) << k.what;
    }
}

// --- selection and replacement --------------------------------------------------

TEST(CarAssembly, KitSelectionAndReplacement) {
    // With kit 3 chosen, the KIT03 body replaces the KIT00 one and the KIT05 body is dropped. The
    // door exists only as KIT00, so it stays: a missing kit part falls back to the stock part
    // instead of leaving a hole.
    part_selection sel = {};
    sel.kit = 3;
    Car c;
    load(&c, {box_object("CAR_KIT00_BODY_A"), box_object("CAR_KIT03_BODY_A", 0.01f),
              box_object("CAR_KIT05_BODY_A", 0.02f), box_object("CAR_KIT00_DOOR_A", 3)},
         &sel);
    std::vector<std::string> n = names_of(c);
    EXPECT_EQ(c.count, 2);
    EXPECT_TRUE(has(n, "CAR_KIT03_BODY_A"));
    EXPECT_TRUE(has(n, "CAR_KIT00_DOOR_A"));
    EXPECT_EQ(c.sc.items[0].variant_kind, KZ_VARIANT_KIT);
}

// Slot ids pick the variant: (id - 1) / 100 + 1 is the kind, (id - 1) % 100 the number.
TEST(CarAssembly, SlotIdsPickVariants) {
    std::vector<fx_object> objs = {box_object("CAR_KIT00_REAR_BUMPER_A"), box_object("CAR_KIT02_REAR_BUMPER_A", 0.01f),
                                   box_object("CAR_STYLE04_REAR_BUMPER_A", 0.02f),
                                   box_object("CAR_STYLE05_REAR_BUMPER_A", 0.03f), box_object("CAR_REAR_BUMPER_LIP_A", 2)};
    // Id 3 gives 2 / 100 + 1 = 1 and 2 % 100 = 2, so kit 02. Id 105 gives 104 / 100 + 1 = 2 and
    // 104 % 100 = 4, so style 04. The lip carries no variant number and stays beside these
    // choices, but 1000 and 1001 empty the whole slot, lip included.
    const struct {
        int32_t id;
        std::vector<std::string> kept;
    } cases[] = {
        {0, {"CAR_KIT00_REAR_BUMPER_A", "CAR_REAR_BUMPER_LIP_A"}},
        {3, {"CAR_KIT02_REAR_BUMPER_A", "CAR_REAR_BUMPER_LIP_A"}},
        {105, {"CAR_STYLE04_REAR_BUMPER_A", "CAR_REAR_BUMPER_LIP_A"}},
        {106, {"CAR_STYLE05_REAR_BUMPER_A", "CAR_REAR_BUMPER_LIP_A"}},
        {1000, {}},
        {1001, {}},
    };
    for (const auto& k : cases) {
        part_selection sel = {};
        sel.slot_id[MOD_REAR_BUMPER] = k.id;
        Car c;
        load(&c, objs, &sel);
        std::vector<std::string> n = names_of(c);
        EXPECT_EQ(n, k.kept) << k.id;
        // mod_slot1 stores the slot plus one, so take one off before using it as a slot index.
        for (int32_t i = 0; i < c.sc.count; i++) EXPECT_EQ(c.sc.items[i].mod_slot1, MOD_REAR_BUMPER + 1);
    }
}

TEST(CarAssembly, StylesOnlyForSlotlessPartsAndTheHood) {
    // The style number reaches the roof, which has no slot, and the hood, whose styled part pushes
    // out the KIT00 one. The skirt has a slot of its own, so its STYLE01 part is dropped even
    // though the number matches, and the STYLE02 roof is dropped because the number differs.
    part_selection sel = {};
    sel.style = 1;
    Car c;
    load(&c, {box_object("CAR_KIT00_HOOD_A"), box_object("CAR_STYLE01_HOOD_A", 0.01f),
              box_object("CAR_STYLE01_SKIRT_A", 2), box_object("CAR_STYLE01_ROOF_A", 4),
              box_object("CAR_STYLE02_ROOF_A", 4.01f)},
         &sel);
    std::vector<std::string> n = names_of(c);
    EXPECT_EQ(n, (std::vector<std::string>{"CAR_STYLE01_HOOD_A", "CAR_STYLE01_ROOF_A"}));
}

TEST(CarAssembly, LampsReplaceTheirSlotWhateverTheName) {
    part_selection sel = {};
    // The chosen lamp has an extra LED in its name, so it would not match the stock lamp by name
    // alone. The stock lamp goes all the same because both sit in the headlight slot.
    sel.slot_id[MOD_HEADLIGHTS] = 2;  // kit 01
    Car c;
    load(&c, {box_object("CAR_KIT00_HEADLIGHT_A"), box_object("CAR_KIT01_HEADLIGHT_LED_A", 0.01f),
              box_object("CAR_KIT00_HOOD_UNDER_A", 3)},
         &sel);
    std::vector<std::string> n = names_of(c);
    EXPECT_EQ(n, (std::vector<std::string>{"CAR_KIT01_HEADLIGHT_LED_A", "CAR_KIT00_HOOD_UNDER_A"}));
    EXPECT_EQ(c.sc.items[1].under_hood, 1);
}

// Taillights and the hood give way by slot, whatever the name; parts under
// the hood never take part in the hood's slot rule.
TEST(CarAssembly, SlotWideReplacement) {
    // Id 2 is kit 01 in each row. The two rows that keep everything mark the limits of the rule: a
    // variant under the hood does not push out the hood itself, and a bumper with a different name
    // is treated as an addition, not as a replacement.
    const struct {
        const char* what;
        int slot;
        int32_t id;
        std::vector<std::string> objects, kept;
    } cases[] = {
        {"taillights", MOD_TAILLIGHTS, 2,
         {"CAR_KIT00_BRAKELIGHT_A", "CAR_KIT01_BRAKELIGHT_LED_A"},
         {"CAR_KIT01_BRAKELIGHT_LED_A"}},
        {"hood", MOD_HOOD, 2,
         {"CAR_KIT00_HOOD_A", "CAR_KIT01_HOOD_CARBON_A", "CAR_KIT00_HOOD_UNDER_A"},
         {"CAR_KIT01_HOOD_CARBON_A", "CAR_KIT00_HOOD_UNDER_A"}},
        {"a hood variant under the hood", MOD_HOOD, 2,
         {"CAR_KIT00_HOOD_A", "CAR_KIT01_HOOD_UNDER_VENT_A"},
         {"CAR_KIT00_HOOD_A", "CAR_KIT01_HOOD_UNDER_VENT_A"}},
        {"bumpers go by name only", MOD_FRONT_BUMPER, 2,
         {"CAR_KIT00_FRONT_BUMPER_A", "CAR_KIT01_FRONT_BUMPER_LIP_A"},
         {"CAR_KIT00_FRONT_BUMPER_A", "CAR_KIT01_FRONT_BUMPER_LIP_A"}},
    };
    for (const auto& k : cases) {
        std::vector<fx_object> objs;
        // The boxes have a half size of 0.5 and stand 3 apart, so they never overlap and a part
        // can only disappear through the slot or name rules.
        for (size_t i = 0; i < k.objects.size(); i++) objs.push_back(box_object(k.objects[i], 3.0f * (float)i));
        part_selection sel = {};
        sel.slot_id[k.slot] = k.id;
        Car c;
        load(&c, objs, &sel);
        EXPECT_EQ(names_of(c), k.kept) << k.what;
    }
}

TEST(CarAssembly, SkippedObjectsAndCategoryRules) {
    Car c;
    load(&c, {box_object("CAR_KITW_BODY_A"), box_object("CAR_WIDE_FENDER_A"), box_object("CAR_DECAL_A"),
              box_object("CAR_HEADLIGHT_GLASS_A"), box_object("CAR_FRONT_BRAKE_A", 2), box_object("CAR_REAR_BRAKE_A", 4),
              box_object("CAR_TIRE_A", 6), box_object("CAR_KIT00_FRONT_BUMPER_A", 8)});
    // Eight objects go in; the KITW, WIDE and DECAL ones are skipped, which leaves five. The
    // indices below follow the order of the remaining objects.
    ASSERT_EQ(c.count, 5);
    const scene_mesh* m = c.sc.items;
    EXPECT_EQ(m[0].category, CAR_LIGHT);  // the slot rule wins over GLASS
    EXPECT_EQ(m[0].mod_slot1, MOD_HEADLIGHTS + 1);
    EXPECT_EQ(m[1].category, CAR_MECH);
    EXPECT_EQ(m[1].wheel_role, KZ_ROLE_FRONT_BRAKE);
    EXPECT_EQ(m[2].wheel_role, KZ_ROLE_REAR_BRAKE);
    EXPECT_EQ(m[3].category, CAR_TIRE);
    EXPECT_EQ(m[3].wheel_role, KZ_ROLE_WHEEL);
    EXPECT_EQ(m[4].bumper_or_skirt, 1);
    EXPECT_EQ(m[4].category, CAR_BODY);
    EXPECT_EQ(m[0].bumper_or_skirt, 0);
    // Serial numbers count objects, source offsets point at them.
    EXPECT_GT(m[4].serial, m[0].serial);
    EXPECT_GT(m[4].source_offset, m[0].source_offset);
    char name[KZ_CAR_NAME_LEN];
    kz_car_source_name(c.geo.data(), (int32_t)c.geo.size(), &m[4], name);
    EXPECT_STREQ(name, "CAR_KIT00_FRONT_BUMPER_A");
    // The group hash covers the name without its level suffix: CAR_KIT00_FRONT_BUMPER is 22
    // characters. Levels _A to _D of one part therefore share it.
    EXPECT_EQ(m[4].group_hash, kz_car_hash("CAR_KIT00_FRONT_BUMPER", 22));
    // The base hash also leaves out the variant token but keeps both underscores around it, which
    // gives the double underscore and 17 characters. Parts that differ only in kit or style hash
    // alike.
    EXPECT_EQ(m[4].base_hash, kz_car_hash("CAR__FRONT_BUMPER", 17));

    // A taillight token makes a brake light whatever else the name says;
    // only body parts carry the bumper flag; only _A to _D end a level.
    Car d;
    load(&d, {box_object("CAR_BRAKELIG_TIRE_A"), box_object("CAR_FRONT_BUMPER_LIGHT_A", 2),
              box_object("CAR_BASE_DOOR_E", 4)});
    ASSERT_EQ(d.count, 3);
    EXPECT_EQ(d.sc.items[0].category, CAR_BRAKELIGHT);
    EXPECT_EQ(d.sc.items[0].wheel_role, KZ_ROLE_NONE);
    EXPECT_EQ(d.sc.items[1].category, CAR_LIGHT);
    EXPECT_EQ(d.sc.items[1].bumper_or_skirt, 0);
    EXPECT_EQ(d.sc.items[2].group_hash, kz_car_hash("CAR_BASE_DOOR_E", 15));
}

TEST(CarAssembly, TextureKeysFromTheCarsPack) {
    fx_object o = box_object("CAR_BASE_BODY_A");
    o.texslots = {0x111, 0x222, 0x333};  // entries (key, 0x5A5A0000)
    Car with;
    // The object's slot order decides, not the order of the list: 0x111 is not listed, 0x222 is,
    // and so it wins although 0x333 stands earlier in the list.
    load(&with, {o}, nullptr, {0x999, 0x333, 0x222});
    EXPECT_EQ(with.sc.items[0].texture_key, 0x222u);  // first word of the slots in the list
    // Either word of a slot entry may match. Here only the second word is listed, and that word
    // then becomes the key.
    Car second_word;
    load(&second_word, {o}, nullptr, {0x5A5A0000u});
    EXPECT_EQ(second_word.sc.items[0].texture_key, 0x5A5A0000u);
    Car without;
    load(&without, {o});
    EXPECT_EQ(without.sc.items[0].texture_key, 0u);
}

TEST(CarAssembly, BrakeTextureFromItsSubmeshes) {
    fx_object brake;
    brake.name = "CAR_FRONT_BRAKE_A";
    // One box is 12 triangles, 36 indices, which the two submeshes below split into 18 and 18.
    // Both name texture slot 1, so 0x52 is expected and not the 0x51 of slot 0.
    fx_add_box(&brake, 0, 0, 0, 0.15f, 0.02f, 0.15f);
    brake.texslots = {0x51, 0x52};
    brake.matslots = {0x7};
    brake.submeshes = {{0, 18, 1, 0}, {18, 18, 1, 0}};
    Car shared;
    load(&shared, {brake});
    ASSERT_EQ(shared.count, 1);
    EXPECT_EQ(shared.sc.items[0].texture_key, 0x52u);  // even without the pack's keys
    EXPECT_EQ(shared.sc.items[0].material_key, 0x7u);
    brake.submeshes[1].tex_slot = 0;  // the submeshes disagree: split, each with its own key
    Car split;
    load(&split, {brake});
    ASSERT_EQ(split.count, 2);
    EXPECT_EQ(split.sc.items[0].texture_key, 0x52u);
    EXPECT_EQ(split.sc.items[1].texture_key, 0x51u);
    // Each piece keeps the role of the object it was cut from; losing it would leave half the
    // brake out of the wheel handling.
    EXPECT_EQ(split.sc.items[1].wheel_role, KZ_ROLE_FRONT_BRAKE);
    // A body part keeps the key from the pack's list (none here).
    brake.name = "CAR_BASE_PANEL_A";
    // Both submeshes name slot 1 again, so the part stays whole and only its name differs from the
    // first case.
    brake.submeshes[1].tex_slot = 1;
    Car body;
    load(&body, {brake});
    EXPECT_EQ(body.sc.items[0].texture_key, 0u);
}

// One vertex and index pair with three chained submeshes.
fx_object chained(uint32_t m0, uint32_t m1, uint32_t m2) {
    fx_object o;
    o.name = "CAR_BASE_BODY_A";
    fx_add_box(&o, 0, 0, 0, 1, 1, 1);
    fx_add_box(&o, 3, 0, 0, 1, 1, 1);
    fx_add_box(&o, 6, 0, 0, 1, 1, 1);
    // Three boxes give 108 indices. Cutting the list to 90 leaves 36, 36 and 18.
    o.indices.resize(36 + 36 + 18);  // the last submesh is six triangles
    o.texslots = {0xA, 0xB, 0xC};
    o.matslots = {m0, m1, m2};
    // Each submesh starts where the one before it ends, 0 + 36 and 36 + 36, and the last ends at
    // 72 + 18 = 90, the end of the list. Submesh i uses texture slot i and material slot i.
    o.submeshes = {{0, 36, 0, 0}, {36, 36, 1, 1}, {72, 18, 2, 2}};
    return o;
}

TEST(CarAssembly, ChainedSubmeshes) {
    Car split;
    // The material is judged per submesh: all three share one body name, but the first one's
    // material alone turns its part into glass.
    load(&split, {chained(0x471A1DCAu, 0x2, 0x3)});
    ASSERT_EQ(split.count, 3);
    EXPECT_EQ(split.sc.items[0].category, CAR_GLASS);
    EXPECT_EQ(split.sc.items[1].category, CAR_BODY);
    EXPECT_EQ(split.sc.items[0].material_key, 0x471A1DCAu);
    EXPECT_EQ(split.sc.items[2].material_key, 0x3u);
    EXPECT_EQ(split.sc.items[1].texture_key, 0xBu);
    EXPECT_EQ(split.sc.items[2].index_count, 18);
    uint32_t g = kz_car_hash("CAR_BASE_BODY", 13);
    // With 36, 36 and 18 indices the first piece keeps the plain name hash. The others mix in
    // their position plus one, 2 and 3, so pieces of one object do not share a group.
    EXPECT_EQ(split.sc.items[0].group_hash, g);  // the largest (first among equals)
    EXPECT_EQ(split.sc.items[1].group_hash, g ^ (2u * 0x9E3779B9u));
    EXPECT_EQ(split.sc.items[2].group_hash, g ^ (3u * 0x9E3779B9u));
    EXPECT_EQ(split.sc.items[0].serial, split.sc.items[2].serial);

    // The three submeshes still name material slots 0, 1 and 2, but each slot holds 0x7. The part
    // stays whole, so it is the keys that are compared and not the slot numbers.
    fx_object one_texture = chained(0x7, 0x7, 0x7);
    for (fx_submesh& m : one_texture.submeshes) m.tex_slot = 1;
    Car same;
    load(&same, {one_texture});
    ASSERT_EQ(same.count, 1);
    EXPECT_EQ(same.sc.items[0].material_key, 0x7u);
    EXPECT_EQ(same.sc.items[0].index_count, 90);

    // A broken chain (a gap) keeps one part; its materials differ, so none is kept.
    fx_object gap = chained(0x1, 0x2, 0x3);
    // The first submesh ends at 36, so starting at 39 leaves one triangle that no submesh covers.
    // The loader then gives up the split and keeps all indices in one part.
    gap.submeshes[1].first = 39;
    Car broken;
    load(&broken, {gap});
    ASSERT_EQ(broken.count, 1);
    EXPECT_EQ(broken.sc.items[0].material_key, 0u);
}

// A submesh naming a slot the object does not have gets key 0.
TEST(CarAssembly, SubmeshSlotsOutOfRange) {
    fx_object o = chained(0x1, 0x2, 0x3);
    // Valid slots are 0 to 2, so 3 is the first one out of range. The chain itself is sound and
    // the object still splits into three.
    o.submeshes[1].tex_slot = 3;  // three texture slots
    o.submeshes[2].mat_slot = 9;  // three material slots
    Car c;
    load(&c, {o});
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.sc.items[0].texture_key, 0xAu);
    EXPECT_EQ(c.sc.items[1].texture_key, 0u);
    EXPECT_EQ(c.sc.items[2].material_key, 0u);
    // Only the key with the bad slot becomes 0; the texture key of the same piece is still found.
    EXPECT_EQ(c.sc.items[2].texture_key, 0xCu);
}

// A chain must use the index list up to fewer than 3 indices.
TEST(CarAssembly, ChainLeftOver) {
    // The last submesh starts at 72. With 18 indices it ends at 90, and a list of 92 leaves 2,
    // less than a triangle, so the split goes ahead. With 15 it ends at 87 and leaves a whole
    // triangle undrawn, and with 21 it would reach 93 in a list of 90; both keep one part.
    const struct {
        const char* what;
        uint32_t last_count;
        size_t list;
        int parts;
    } cases[] = {
        {"ends at the list end", 18, 90, 3},
        {"2 indices left over", 18, 92, 3},
        {"3 indices left over", 15, 90, 1},
        {"runs past the list", 21, 90, 1},
    };
    for (const auto& k : cases) {
        fx_object o = chained(0x1, 0x2, 0x3);
        o.indices.resize(k.list);
        o.submeshes[2].count = k.last_count;
        Car c;
        load(&c, {o});
        EXPECT_EQ(c.count, k.parts) << k.what;
    }
}

TEST(CarAssembly, SeveralPairsMakeSeveralParts) {
    fx_object o = box_object("CAR_BASE_BODY_A");
    // The object holds its own vertex and index pair and two more. Each pair becomes a part, and
    // all three carry the serial of the one object.
    fx_mesh_pair p;
    p.vertices = o.vertices;
    p.indices = o.indices;
    o.more = {p, p};
    Car c;
    load(&c, {o, fx_object{}});  // an object with no leaves adds nothing
    ASSERT_EQ(c.count, 3);
    EXPECT_EQ(c.sc.items[0].serial, c.sc.items[2].serial);
}

// --- sockets -----------------------------------------------------------------

TEST(CarSockets, LookupAndValidation) {
    auto car_with = [](const std::vector<fx_socket>& s) {
        fx_object o = box_object("CAR_BASE_BODY_A");
        o.sockets = s;
        return o;
    };
    // Elements 12 to 14 hold the position. Each bad socket below starts from this one and changes
    // a single element, so a failure points to one check: axis length, right angle, last row or
    // finite value.
    fx_socket good = fx_socket_at(KZ_SOCKET_SPOILER, 1, 2, 3);
    fx_socket scaled = good;
    scaled.m[5] = 1.01f;
    fx_socket shear = good;
    shear.m[4] = 0.1f;
    fx_socket row = good;
    row.m[3] = 0.001f;
    fx_socket nan = good;
    nan.m[13] = NAN;
    fx_socket other = good;
    other.m[12] = 1.5f;
    fx_socket near_copy = good;
    // A shift of 5e-6 counts as the same mount, while the 0.5 between good and other is a
    // contradiction.
    near_copy.m[12] += 5e-6f;
    fx_socket unrelated = fx_socket_at(0x1234, 0, 0, 0);
    unrelated.m[0] = 7;  // not our key: never checked
    // The lookup has three answers: 1 for a usable mount, 0 for none, and -1 for one that is
    // malformed or contradicts another copy. The matrix is read only after a 1.
    const struct {
        const char* what;
        std::vector<fx_socket> sockets;
        int result;
    } cases[] = {
        {"sound", {unrelated, good}, 1},
        {"absent", {unrelated}, 0},
        {"scale 1.01", {scaled}, -1},
        {"shear", {shear}, -1},
        {"last row", {row}, -1},
        {"NaN", {nan}, -1},
        {"two copies that agree", {good, near_copy}, 1},
        {"two copies that disagree", {good, other}, -1},
    };
    for (const auto& k : cases) {
        Car c;
        load(&c, {car_with(k.sockets)});
        float m[16] = {};
        EXPECT_EQ(kz_car_socket(c.geo.data(), (int32_t)c.geo.size(), &c.sc, KZ_SOCKET_SPOILER, m), k.result) << k.what;
        if (k.result == 1) {
            EXPECT_FLOAT_EQ(m[12], 1);
            EXPECT_FLOAT_EQ(m[14], 3);
        }
    }
    // A socket leaf that is not whole records.
    fx_bytes b;
    // This file is built chunk by chunk because the helpers used elsewhere write whole socket
    // records. The inner chunk must be closed before the outer one.
    size_t m0 = fx_chunk_begin(&b, 0x80134000);
    size_t m1 = fx_chunk_begin(&b, 0x80134010);
    fx_object_header(&b, "CAR_BASE_BODY_A", 4);
    fx_chunk(&b, 0x13401A, fx_bytes(81, 0));
    fx_object o = box_object("X");
    fx_vertex_leaf(&b, o.vertices);
    fx_index_leaf(&b, o.indices);
    fx_chunk_end(&b, m1);
    fx_chunk_end(&b, m0);
    scene sc = {};
    // The odd socket leaf does not stop the part from loading; only the socket lookup reports it.
    ASSERT_EQ(kz_load_car_colored(b.data(), (int32_t)b.size(), &sc, nullptr, 0, nullptr, 0), 1);
    float m[16];
    EXPECT_EQ(kz_car_socket(b.data(), (int32_t)b.size(), &sc, KZ_SOCKET_SPOILER, m), -1);
    // A part whose source offset points past the file.
    sc.items[0].source_offset = (int32_t)b.size() - 2;
    // Two bytes before the end there is no room for a chunk header, so the offset is refused with
    // -1 and is not treated as a car without a mount.
    EXPECT_EQ(kz_car_socket(b.data(), (int32_t)b.size(), &sc, KZ_SOCKET_SPOILER, m), -1);
    kz_free_scene(&sc);
}

TEST(CarSockets, SpoilerAndExhaustMoveOntoTheirMounts) {
    fx_object body = box_object("CAR_BASE_BODY_A", 0, 0, 0, 2);
    body.sockets = {fx_socket_at(KZ_SOCKET_SPOILER, -2, 0, 1), fx_socket_at(KZ_SOCKET_EXHAUST_A, -2, 0.5f, -1),
                    fx_socket_at(KZ_SOCKET_EXHAUST_B, -2, -0.5f, -1)};
    fx_object spoiler = box_object("CAR_KIT00_SPOILER_A", 0, 0, 0, 0.1f);
    fx_object exhaust;
    exhaust.name = "CAR_KIT00_EXHAUST_A";
    exhaust.vertices = {fx_vtx(1, 0, 0), fx_vtx(0, 1, 0), fx_vtx(0, 0, 1)};
    exhaust.indices = {0, 1, 2};
    Car c;
    // Standard error is captured because the loader reports mounts it cannot use there. An empty
    // capture shows that both the spoiler and the exhaust found theirs.
    testing::internal::CaptureStderr();
    load(&c, {body, spoiler, exhaust});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Three objects become four parts: the exhaust is drawn once per mount.
    ASSERT_EQ(c.count, 4);
    float b[6];
    // The box is ordered min x, max x, min y, max y, min z, max z. The spoiler has a half size of
    // 0.1 around the origin, so on its mount it reaches x = -2 - 0.1 and z = 1 + 0.1.
    kz_mesh_bbox(c.sc.items[1].vertices, c.sc.items[1].vertex_count, b);
    EXPECT_NEAR(b[0], -2.1f, 1e-5);
    EXPECT_NEAR(b[5], 1.1f, 1e-5);
    // The first mount's copy takes the source's place, the second is appended.
    // (1, 0, 0) is taken as (0, 0, -1) before the mount's matrix.
    const float* e1 = c.sc.items[2].vertices;
    // The turned point (0, 0, -1) plus the mount at (-2, 0.5, -1) gives (-2, 0.5, -2).
    EXPECT_FLOAT_EQ(e1[0], -2);
    EXPECT_FLOAT_EQ(e1[1], 0.5f);
    EXPECT_FLOAT_EQ(e1[2], -2);
    const float* e2 = c.sc.items[3].vertices;
    EXPECT_FLOAT_EQ(e2[1], -0.5f);
    // The appended copy must carry the source's labels and normals too, not just its moved
    // vertices.
    EXPECT_EQ(c.sc.items[3].mod_slot1, MOD_EXHAUST + 1);
    EXPECT_EQ(c.sc.items[3].has_normals, 1);

    // Only the second mount: its copy takes the source's place.
    {
        fx_object b_only = body;
        b_only.sockets = {fx_socket_at(KZ_SOCKET_EXHAUST_B, -2, -0.5f, -1)};
        Car d;
        testing::internal::CaptureStderr();
        load(&d, {b_only, exhaust});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(d.count, 2);
        EXPECT_FLOAT_EQ(d.sc.items[1].vertices[0], -2);
        EXPECT_FLOAT_EQ(d.sc.items[1].vertices[1], -0.5f);
        EXPECT_FLOAT_EQ(d.sc.items[1].vertices[2], -2);
    }
    // Without a mount, with exhaust parts from two objects, or with one mount
    // malformed while the other is sound, nothing moves.
    fx_object plain = box_object("CAR_BASE_BODY_A", 0, 0, 0, 2);
    fx_object exhaust2 = exhaust;
    exhaust2.name = "CAR_KIT00_EXHAUST_TIP_A";
    fx_object bent = body;
    // Entry 2 is the second exhaust mount; the first one stays sound, yet neither is used.
    bent.sockets[2].m[0] = 1.01f;
    for (const auto& objs : {std::vector<fx_object>{plain, exhaust}, std::vector<fx_object>{body, exhaust, exhaust2},
                             std::vector<fx_object>{bent, exhaust}}) {
        Car d;
        testing::internal::CaptureStderr();
        load(&d, objs);
        // The whole text is compared, so the warning must come exactly once per load and with
        // nothing beside it.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "car exhaust: unresolved attachment; keeping source geometry\n");
        // No copy is added, and the first exhaust vertex still has x = 1, the position from the
        // file.
        EXPECT_EQ(d.count, (int)objs.size());
        EXPECT_FLOAT_EQ(d.sc.items[1].vertices[0], 1);
    }
}

// --- detail levels --------------------------------------------------------------

fx_object lod_object(const char* name, float x0, float x1, int triangles) {
    fx_object o;
    o.name = name;
    for (int i = 0; i < 8; i++)
        o.vertices.push_back(fx_vtx(i & 1 ? x1 : x0, i & 2 ? 1.0f : 0.0f, i & 4 ? 1.0f : 0.0f));
    for (int t = 0; t < triangles; t++) {
        // The triangles only set the index count and need not form a surface. t % 6 runs over 0 to
        // 5, so from six triangles on all eight corners are used and the box stays the same
        // whatever the count.
        uint16_t q[3] = {(uint16_t)(t % 6), (uint16_t)(t % 6 + 1), 7};
        o.indices.insert(o.indices.end(), q, q + 3);
    }
    return o;
}

TEST(CarLod, OverlapDecidesDuplicates) {
    // The first box spans x 0 to 5, and y and z are the same for both. Starting at 3.05 leaves
    // 1.95 of 5 shared, 39%, and both stay; starting at 3.0 leaves 2 of 5, 40%, which is enough to
    // make them levels of one part.
    const struct {
        float b0;
        int kept;
    } cases[] = {{3.05f, 2}, {3.0f, 1}};  // overlap 39% and 40% of the smaller box
    for (const auto& k : cases) {
        Car c;
        load(&c, {lod_object("CAR_BASE_BODY_A", 0, 5, 24), lod_object("CAR_BASE_BODY_B", k.b0, k.b0 + 5, 12)});
        ASSERT_EQ(c.count, k.kept) << k.b0;
        EXPECT_EQ(c.sc.items[0].index_count, 72);
    }
    // The later group wins when it has more indices; equal counts keep the first.
    Car later;
    load(&later, {lod_object("CAR_BASE_BODY_B", 0, 5, 12), lod_object("CAR_BASE_BODY_A", 0, 5, 24)});
    ASSERT_EQ(later.count, 1);
    EXPECT_EQ(later.sc.items[0].index_count, 72);
    Car equal;
    load(&equal, {lod_object("CAR_BASE_BODY_A", 0, 5, 12), lod_object("CAR_BASE_BODY_B", 0, 5, 12)});
    ASSERT_EQ(equal.count, 1);
    EXPECT_EQ(names_of(equal)[0], "CAR_BASE_BODY_A");
    // Different names never collapse.
    Car other;
    load(&other, {lod_object("CAR_BASE_BODY_A", 0, 5, 12), lod_object("CAR_BASE_DOOR_A", 0, 5, 12)});
    EXPECT_EQ(other.count, 2);
}

TEST(CarLod, ThreeLevelsLeaveTheFinest) {
    Car c;
    // The finest level stands in the middle so that neither first nor last wins by position. The
    // _B box is shorter but lies fully inside the _A box, so it still counts as a duplicate. 4000
    // triangles make the 12000 indices expected below.
    load(&c, {lod_object("CAR_BASE_BODY_C", 0, 5, 1000), lod_object("CAR_BASE_BODY_A", 0, 5, 4000),
              lod_object("CAR_BASE_BODY_B", 0.5f, 5, 266)});
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.sc.items[0].index_count, 12000);
    // A later level is weighed against the current keeper, not the first group.
    Car k;
    // _A with 1000 triangles takes over from _C with 266. _B with 600 would beat _C but not _A, so
    // it must lose.
    load(&k, {lod_object("CAR_BASE_BODY_C", 0, 5, 266), lod_object("CAR_BASE_BODY_A", 0, 5, 1000),
              lod_object("CAR_BASE_BODY_B", 0, 5, 600)});
    ASSERT_EQ(k.count, 1);
    EXPECT_EQ(names_of(k)[0], "CAR_BASE_BODY_A");
}

TEST(CarAssembly, FullRoofGivesWayToASeparateRoof) {
    Car c;
    load(&c, {box_object("CAR_KIT00_FULLROOF_TOP_A"), box_object("CAR_KIT00_ROOF_TOP_A", 5),
              box_object("CAR_KIT00_FULLROOF_GLASS_A", 10)});
    // Both FULLROOF parts go, though only the top has a ROOF part of the same name, and the boxes
    // are 5 apart. The rule works by name and not by overlap.
    EXPECT_EQ(names_of(c), (std::vector<std::string>{"CAR_KIT00_ROOF_TOP_A"}));
    Car alone;
    load(&alone, {box_object("CAR_KIT00_FULLROOF_TOP_A")});
    EXPECT_EQ(alone.count, 1);
    // A roof of another kit leaves the full roof alone.
    part_selection sel = {};
    sel.kit = 1;
    Car other;
    load(&other, {box_object("CAR_KIT00_FULLROOF_TOP_A"), box_object("CAR_KIT01_ROOF_SCOOP_A", 5)}, &sel);
    EXPECT_EQ(other.count, 2);
}

TEST(CarAssembly, BadInputGivesNoParts) {
    scene sc = {};
    EXPECT_EQ(kz_load_car_colored(nullptr, 10, &sc, nullptr, 0, nullptr, 0), 0);
    fx_bytes g = fx_sample_car("HUMMER", 4.7f, 2.2f, 1.9f);
    // The cuts leave 7 bytes, half the file, and all but the last byte. How many parts remain is
    // left open; what must hold is that the return value and the scene's count agree, so the scene
    // can be freed as usual.
    for (size_t cut : {size_t(7), g.size() / 2, g.size() - 1}) {
        int n = kz_load_car_colored(g.data(), (int32_t)cut, &sc, nullptr, 0, nullptr, 1);
        EXPECT_EQ(n, sc.count);
        kz_free_scene(&sc);
    }
    EXPECT_EQ(kz_load_car_colored(g.data(), (int32_t)g.size(), nullptr, nullptr, 0, nullptr, 0), 0);
}

// --- wheels and body measures ---------------------------------------------------

scene_mesh mesh_of(const fx_object& o, int category, int role = 0, uint32_t material = 0, bool normals = true) {
    scene_mesh m = {};
    size_t n = o.vertices.size();
    // Vertices are stored as n blocks of five floats, position then uv, followed by n blocks of
    // three for the normals. With three vertices the normals start at float 15. The buffers are
    // allocated with malloc and then handed to the scene, whose kz_free_scene call ends the test.
    m.vertices = (float*)malloc(n * (normals ? 8 : 5) * sizeof(float));
    for (size_t i = 0; i < n; i++) {
        const fx_vertex& v = o.vertices[i];
        float* p = m.vertices + i * 5;
        p[0] = v.pos[0];
        p[1] = v.pos[1];
        p[2] = v.pos[2];
        p[3] = v.uv[0];
        p[4] = v.uv[1];
        if (normals) memcpy(m.vertices + n * 5 + i * 3, v.nrm, 12);
    }
    m.has_normals = normals;
    m.vertex_count = (int32_t)n;
    m.indices = (uint16_t*)malloc(o.indices.size() * 2);
    memcpy(m.indices, o.indices.data(), o.indices.size() * 2);
    m.index_count = (int32_t)o.indices.size();
    m.category = category;
    m.wheel_role = (uint8_t)role;
    m.material_key = material;
    return m;
}

// ASSERT_EQ returns from the function it stands in, so this helper must be void, and a failure
// leaves push but does not stop the calling test.
void push(scene* sc, const scene_mesh& m) { ASSERT_EQ(kz_scene_push(sc, &m), 1); }

TEST(CarWheels, PreparationIsAHalfTurnAboutTheCentre) {
    fx_object o;
    // y runs from 0.7 to 0.9, so the centre is 0.8 and a point goes to (-x, 0.8 - y, z). The
    // second vertex gives 0.8 - 0.9 = -0.1.
    o.vertices = {fx_vtx(0.3f, 0.7f, 0.1f), fx_vtx(-0.2f, 0.9f, 0.2f), fx_vtx(0.1f, 0.8f, -0.3f)};
    o.indices = {0, 1, 2};
    scene sc = {};
    push(&sc, mesh_of(o, CAR_TIRE, KZ_ROLE_WHEEL));
    push(&sc, mesh_of(o, CAR_BODY));
    // The result is the index of the chosen wheel, 0 here, so success must be tested with >= 0. A
    // scene without wheels gives -1.
    EXPECT_EQ(kz_car_prepare_wheels(&sc), 0);
    const float* v = sc.items[0].vertices;
    EXPECT_FLOAT_EQ(v[0], -0.3f);
    EXPECT_NEAR(v[1], 0.1f, 1e-6);  // 0.8 - 0.7
    EXPECT_FLOAT_EQ(v[2], 0.1f);
    EXPECT_NEAR(v[5 + 1], -0.1f, 1e-6);
    // Three vertices of five floats come first, so the normals start at 15. They turn with the
    // mesh: x and y change sign and z stays. A half turn is no mirror image, which is why the
    // index order can stay as it is.
    const float* n = v + 15;
    EXPECT_FLOAT_EQ(n[0], -o.vertices[0].nrm[0]);
    EXPECT_FLOAT_EQ(n[1], -o.vertices[0].nrm[1]);
    EXPECT_FLOAT_EQ(n[2], o.vertices[0].nrm[2]);
    EXPECT_EQ(sc.items[0].indices[1], 1);  // winding unchanged
    EXPECT_FLOAT_EQ(sc.items[1].vertices[0], 0.3f);  // not a wheel
    kz_free_scene(&sc);
    scene none = {};
    EXPECT_EQ(kz_car_prepare_wheels(&none), -1);
}

// A rim ring (radii 0.10 .. 0.26) and a backing plate of half size h.
void open_wheel(scene* sc, float h) {
    fx_object rim, plate;
    fx_add_ring(&rim, 0.1f, 0.10f, 0.26f, 16);
    fx_add_square(&plate, 0.0f, h);
    fx_add_box(&plate, 0, 0.1f, 0, 0.05f, 0.05f, 0.05f);  // a hub that stays
    scene_mesh r = mesh_of(rim, CAR_TIRE, KZ_ROLE_WHEEL, KZ_MAT_RIM);
    scene_mesh p = mesh_of(plate, CAR_INTERIOR, KZ_ROLE_WHEEL, KZ_MAT_INTERIOR_A);
    // Equal serials and offsets mark the two parts as pieces of one object. The plate is matched
    // to its rim this way, and the end of the next test breaks the match by changing one serial.
    r.serial = p.serial = 7;
    r.source_offset = p.source_offset = 100;
    push(sc, r);
    push(sc, p);
}

TEST(CarWheels, BackingPlateBecomesARing) {
    scene sc = {};
    open_wheel(&sc, 0.27f);
    // The square has 4 vertices and 6 indices, the hub box 8 and 36, so the plate starts with 12
    // and 42.
    const int32_t nv = sc.items[1].vertex_count, ni = sc.items[1].index_count;
    ASSERT_EQ(kz_open_wheel_backing(&sc, 1), 1);
    const scene_mesh& p = sc.items[1];
    // The ring has 64 steps with one inner and one outer vertex each, which makes 128. Its 64 x 6
    // = 384 indices replace the square's 6, a gain of 378. The square's vertices stay in the
    // buffer unused.
    EXPECT_EQ(p.vertex_count, nv + 128);
    EXPECT_EQ(p.index_count, ni + 378);
    EXPECT_EQ(p.has_normals, 0);
    // The new vertices follow the old ones as inner and outer pairs.
    const float* inner = p.vertices + (size_t)nv * 5;
    const float* outer = inner + 5;
    // 0.99879545 is cos(pi / 64). Dividing by it pushes the corners out so that the middle of each
    // straight inner edge lies at 0.10, and the ring does not reach into the rim's opening.
    EXPECT_NEAR(std::hypot(inner[0], inner[2]), 0.10 / 0.99879545, 1e-5);
    EXPECT_NEAR(std::hypot(outer[0], outer[2]), 0.26, 1e-5);  // min(square, rim outer)
    // The first point lies on the x axis, so u is (0.26 + 0.27) / 0.54, about 0.981, and v is the
    // middle of the square.
    EXPECT_NEAR(outer[3], (0.26 + 0.27) / 0.54, 1e-5);      // u across the square
    EXPECT_NEAR(outer[4], 0.5, 1e-5);
    // The hub's triangles are kept first, the square's are gone.
    EXPECT_EQ(p.indices[0], 4);
    // Every ring triangle faces the way the square did (positive in x-z).
    for (int32_t t = ni - 6; t < p.index_count; t += 3) {
        const float *a = p.vertices + p.indices[t] * 5, *b = p.vertices + p.indices[t + 1] * 5,
                    *c = p.vertices + p.indices[t + 2] * 5;
        double cross = (b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0]);
        EXPECT_GT(cross, 0) << t;
    }
    EXPECT_EQ(kz_open_wheel_backing(&sc, 0), 0);  // the rim is no plate
    kz_free_scene(&sc);

    // A half size of 0.221 does not reach the rim's outer radius of 0.26, so the plate is left
    // alone, with its 12 vertices unchanged.
    const struct {
        const char* what;
        float h;
    } small[] = {{"square 1.7 x the rim across", 0.26f * 0.85f}};
    for (const auto& k : small) {
        scene s = {};
        open_wheel(&s, k.h);
        EXPECT_EQ(kz_open_wheel_backing(&s, 1), 0) << k.what;
        EXPECT_EQ(s.items[1].vertex_count, 12) << k.what;
        kz_free_scene(&s);
    }
    // A square wound the other way gets a ring wound the other way too.
    {
        scene s = {};
        open_wheel(&s, 0.27f);
        scene_mesh& q = s.items[1];
        // Swapping two corners of a triangle turns its face round; both triangles of the square
        // are turned.
        for (int t = 0; t < 6; t += 3) std::swap(q.indices[t + 1], q.indices[t + 2]);
        // These counts are taken before the call, because q refers to the part that the call
        // changes.
        const int32_t base = q.vertex_count, kept = q.index_count - 6;
        ASSERT_EQ(kz_open_wheel_backing(&s, 1), 1);
        for (int32_t t = kept; t < q.index_count; t += 3) {
            const float *a = q.vertices + q.indices[t] * 5, *b = q.vertices + q.indices[t + 1] * 5,
                        *c = q.vertices + q.indices[t + 2] * 5;
            double cross = (b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0]);
            EXPECT_LT(cross, 0) << t;
            // The ring may use only the vertices added for it.
            for (int k = 0; k < 3; k++) EXPECT_GE(q.indices[t + k], base) << t;
        }
        kz_free_scene(&s);
    }
    // No rim part of the same object.
    scene s = {};
    open_wheel(&s, 0.27f);
    s.items[0].serial = 8;
    EXPECT_EQ(kz_open_wheel_backing(&s, 1), 0);
    kz_free_scene(&s);
}

// Which plates are the flat backing of an open wheel. The plate holds the
// square (vertices 0..3, indices 0..5) and a hub above it.
TEST(CarWheels, WhichBackingsOpen) {
    // Adds one triangle at height y with its right angle at (x0, z0) and two sides of the given
    // size, on vertices of its own.
    auto flat = [](fx_object* p, float y, float x0, float z0, float size) {
        uint16_t b = (uint16_t)p->vertices.size();
        p->vertices.push_back(fx_vtx(x0, y, z0));
        p->vertices.push_back(fx_vtx(x0 + size, y, z0));
        p->vertices.push_back(fx_vtx(x0, y, z0 + size));
        p->indices.insert(p->indices.end(), {b, (uint16_t)(b + 1), (uint16_t)(b + 2)});
    };
    // The square again from six vertices of its own (corner 0 twice).
    auto unshared = [](fx_object* p, float u0) {
        const float h = 0.27f;
        // The four corners are written anew with known texture coordinates, so only the added copy
        // of corner 0 can differ. With u0 = 0 it equals the original and the square is still
        // recognised; with 0.5 the position matches but the texture does not, and the plate stays
        // closed.
        p->vertices[0] = fx_vtx(-h, 0, -h, 0, 0);
        p->vertices[1] = fx_vtx(h, 0, -h, 1, 0);
        p->vertices[2] = fx_vtx(-h, 0, h, 0, 1);
        p->vertices[3] = fx_vtx(h, 0, h, 1, 1);
        uint16_t b = (uint16_t)p->vertices.size();
        p->vertices.push_back(fx_vtx(-h, 0, -h, u0, 0));
        p->indices[3] = b;  // second triangle (0', 3, 2)
    };
    // plate edits the geometry before the mesh is made, and part edits the finished mesh, since
    // colours and the material key exist only there. A null entry means no edit, so the first row
    // is the unchanged wheel.
    const struct {
        const char* what;
        std::function<void(fx_object*)> plate;
        std::function<void(scene_mesh*)> part;
        int opened;
    } cases[] = {
        {"sound", nullptr, nullptr, 1},
        {"square off the axle", [](fx_object* p) { for (int v = 0; v < 4; v++) p->vertices[v].pos[0] += 0.02f; },
         nullptr, 0},
        {"square above the inner face", [](fx_object* p) { for (int v = 0; v < 4; v++) p->vertices[v].pos[1] = 0.1f; },
         nullptr, 0},
        {"triangles share an edge, not a diagonal",
         [](fx_object* p) { p->indices[3] = 0, p->indices[4] = 1, p->indices[5] = 2; }, nullptr, 0},
        {"a third large flat triangle", [&](fx_object* p) { flat(p, 0, -0.27f, -0.27f, 0.54f); }, nullptr, 0},
        {"a small flat triangle at the inner face is no candidate",
         [&](fx_object* p) { flat(p, 0, 0.2f, 0.2f, 0.01f); }, nullptr, 1},
        {"corners of their own with equal coordinates", [&](fx_object* p) { unshared(p, 0); }, nullptr, 1},
        {"a shared corner with other texture coordinates", [&](fx_object* p) { unshared(p, 0.5f); }, nullptr, 0},
        {"vertex colours",
         nullptr, [](scene_mesh* m) { m->colors = (uint8_t*)calloc((size_t)m->vertex_count, 4); }, 0},
        {"another material", nullptr, [](scene_mesh* m) { m->material_key = KZ_MAT_INTERIOR_B; }, 0},
    };
    for (const auto& k : cases) {
        fx_object rim, plate;
        fx_add_ring(&rim, 0.1f, 0.10f, 0.26f, 16);
        fx_add_square(&plate, 0.0f, 0.27f);
        fx_add_box(&plate, 0, 0.1f, 0, 0.05f, 0.05f, 0.05f);
        if (k.plate) k.plate(&plate);
        scene sc = {};
        scene_mesh r = mesh_of(rim, CAR_TIRE, KZ_ROLE_WHEEL, KZ_MAT_RIM);
        scene_mesh p = mesh_of(plate, CAR_INTERIOR, KZ_ROLE_WHEEL, KZ_MAT_INTERIOR_A);
        r.serial = p.serial = 7;
        r.source_offset = p.source_offset = 100;
        if (k.part) k.part(&p);
        push(&sc, r);
        push(&sc, p);
        // Counted after the edits, because some rows add vertices to the plate.
        const int32_t nv = sc.items[1].vertex_count;
        EXPECT_EQ(kz_open_wheel_backing(&sc, 1), k.opened) << k.what;
        EXPECT_EQ(sc.items[1].vertex_count, nv + (k.opened ? 128 : 0)) << k.what;
        kz_free_scene(&sc);
    }
}

// Lamp lenses count alone whichever part comes first; the floor leaves out
// tyres, wheels and brakes; a car sitting low gets a wheel reaching the ground.
TEST(CarBody, LensOrderFloorAndLowCars) {
    fx_object body, head, lens, brake;
    fx_add_box(&body, 0, 0, 0.5f, 2, 0.9f, 0.5f);
    fx_add_box(&head, 1.9f, 0.6f, 0.6f, 0.05f, 0.1f, 0.05f);
    fx_add_box(&lens, 1.97f, 0.5f, 0.7f, 0.01f, 0.05f, 0.02f);
    fx_add_cylinder(&brake, 1.4f, -0.1f, 0.7f, 0.74f, 0.15f, 8);  // below the body
    scene sc = {};
    push(&sc, mesh_of(body, CAR_BODY));
    // The lens is pushed before the lamp housing here and after it in the next test. The anchor
    // must come out the same, at the lens.
    push(&sc, mesh_of(lens, CAR_LIGHT, 0, KZ_MAT_LAMP_LENS));
    push(&sc, mesh_of(head, CAR_LIGHT));
    push(&sc, mesh_of(brake, CAR_MECH, KZ_ROLE_FRONT_BRAKE));
    chassis_bounds b;
    lamp_anchor l[4];
    ASSERT_EQ(car_body_metrics(&sc, &b, l), 1);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_LEFT].x, 1.98f + 0.015f);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_LEFT].y, 0.5f);
    // The brake reaches below the body, but the floor stays at 0, the underside of the body box.
    EXPECT_FLOAT_EQ(car_body_floor(sc.items, sc.count, -9), 0);

    scene low = {};
    fx_object deep;
    fx_add_box(&deep, 0, 0, 0.2f, 2, 0.9f, 0.7f);  // z -0.5 .. 0.9
    push(&low, mesh_of(deep, CAR_BODY));
    car_profile p;
    kz_car_profile(&low, "LOW", 0.15f, &p);
    // The radius from the brake would be 2.087 x 0.15, about 0.313, which hangs short of the
    // ground under a body this low, so the larger 0.52 is used. The ride height is floor plus
    // radius, -0.5 + 0.52 = 0.02.
    EXPECT_NEAR(p.wheel_radius, 0.52, 1e-5);  // 0.02 - (-0.5), above 2.087 x 0.15
    EXPECT_NEAR(p.ride_height, 0.02, 1e-5);
    kz_free_scene(&low);
    kz_free_scene(&sc);
}

TEST(CarBody, BoxAndLampAnchors) {
    scene sc = {};
    fx_object body, tyre, head, lens, brake;
    fx_add_box(&body, 0, 0, 0.5f, 2, 0.9f, 0.5f);
    fx_add_box(&tyre, 1.4f, 0.8f, 0, 0.35f, 0.15f, 0.35f);  // sticks out, not counted
    fx_add_box(&head, 1.9f, 0.6f, 0.6f, 0.05f, 0.1f, 0.05f);
    fx_add_box(&head, 1.9f, -0.6f, 0.6f, 0.05f, 0.1f, 0.05f);
    fx_add_box(&lens, 1.97f, 0.5f, 0.7f, 0.01f, 0.05f, 0.02f);  // lens on the y >= 0 side only
    fx_add_box(&brake, -1.95f, 0.7f, 0.7f, 0.02f, 0.1f, 0.05f);
    push(&sc, mesh_of(body, CAR_BODY));
    push(&sc, mesh_of(tyre, CAR_TIRE, KZ_ROLE_WHEEL));
    push(&sc, mesh_of(head, CAR_LIGHT));
    push(&sc, mesh_of(lens, CAR_LIGHT, 0, KZ_MAT_LAMP_LENS));
    push(&sc, mesh_of(brake, CAR_BRAKELIGHT));
    chassis_bounds b;
    lamp_anchor l[4];
    ASSERT_EQ(car_body_metrics(&sc, &b, l), 1);
    EXPECT_FLOAT_EQ(b.x0, -2);
    EXPECT_FLOAT_EQ(b.x1, 2);
    // The tyre reaches y = 0.95, so 0.9 shows that the box is taken from the body.
    EXPECT_FLOAT_EQ(b.y1, 0.9f);
    EXPECT_FLOAT_EQ(b.z0, 0);
    EXPECT_FLOAT_EQ(b.z1, 1);
    // Left headlight from the lens alone, right one from the plain lamp.
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_LEFT].x, 1.98f + 0.015f);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_LEFT].y, 0.5f);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_LEFT].z, 0.7f);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_LEFT].present, 1);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_RIGHT].x, 1.95f + 0.015f);
    EXPECT_FLOAT_EQ(l[LAMP_HEAD_RIGHT].y, -0.6f);
    EXPECT_FLOAT_EQ(l[LAMP_BRAKE_LEFT].x, -1.97f - 0.015f);
    // No brake light on the right side: an all-zero record.
    EXPECT_EQ(l[LAMP_BRAKE_RIGHT].x, 0);
    EXPECT_EQ(l[LAMP_BRAKE_RIGHT].present, 0);
    EXPECT_FLOAT_EQ(car_body_floor(sc.items, sc.count, -9), 0);
    // Only the tyre is passed here, nothing counts towards the floor, and the last argument comes
    // back as the default.
    EXPECT_FLOAT_EQ(car_body_floor(sc.items + 1, 1, -9), -9);

    // Unsound parts fail the measure.
    const struct {
        const char* what;
        std::function<void(scene_mesh*)> edit;
    } bad[] = {
        {"index beyond the vertices", [](scene_mesh* m) { m->indices[4] = (uint16_t)m->vertex_count; }},
        {"index count not a multiple of 3", [](scene_mesh* m) { m->index_count = 4; }},
        {"NaN uv", [](scene_mesh* m) { m->vertices[4] = NAN; }},
        {"no vertices", [](scene_mesh* m) { m->vertex_count = 0; }},
    };
    for (const auto& k : bad) {
        scene s = {};
        push(&s, mesh_of(body, CAR_BODY));
        push(&s, mesh_of(head, CAR_LIGHT));
        // The edit is made on the lamp after pushing, so mesh_of and kz_scene_push still work on
        // sound data and only the measure meets the bad value.
        k.edit(&s.items[1]);
        EXPECT_EQ(car_body_metrics(&s, &b, l), 0) << k.what;
        kz_free_scene(&s);
    }
    // A flat body has no size.
    scene flat = {};
    fx_object f;
    // The half height of 0.004 makes the box 0.008 thick, too little to count as a body.
    fx_add_box(&f, 0, 0, 0, 2, 1, 0.004f);
    push(&flat, mesh_of(f, CAR_BODY));
    EXPECT_EQ(car_body_metrics(&flat, &b, l), 0);
    kz_free_scene(&flat);
    kz_free_scene(&sc);
}

TEST(CarBody, ProfileAndWheelConfig) {
    scene sc = {};
    fx_object body;
    fx_add_box(&body, -0.1f, 0, 0.5f, 2.2f, 0.9f, 0.7f);  // x -2.3 .. 2.1, y +-0.9, z -0.2 .. 1.2
    push(&sc, mesh_of(body, CAR_BODY));
    car_profile p;
    // Without tyres the wheel is estimated from the brake radius: 2.087 x 0.15 is about 0.313. A
    // missing name becomes a question mark.
    kz_car_profile(&sc, nullptr, 0.15f, &p);
    EXPECT_STREQ(p.name, "?");
    EXPECT_EQ(p.has_tyres, 0);
    EXPECT_NEAR(p.wheel_radius, 2.087 * 0.15, 1e-5);
    EXPECT_FLOAT_EQ(p.tyre_width, 0.62f * p.wheel_radius);
    EXPECT_FLOAT_EQ(p.ride_height, -0.2f + p.wheel_radius);
    // The axles sit at fixed shares of the body's overhang from the origin: 0.639 of the 2.1 in
    // front and 0.597 of the 2.3 behind, 1.3419 + 1.3731 = 2.715.
    EXPECT_NEAR(p.wheelbase, 0.639 * 2.1 + 0.597 * 2.3, 1e-5);
    kz_car_profile(&sc, "RX8", 0, &p);
    // With a brake radius of 0 the body length takes over: 0.0726 x 4.4 is about 0.319.
    EXPECT_NEAR(p.wheel_radius, 0.0726 * 4.4, 1e-5);  // from the body length
    EXPECT_STREQ(p.name, "RX8");

    // No usable table row: axles from the body.
    wheel_config w;
    // Starts at a value that is neither 0 nor 1, so the call must set it.
    int from = 7;
    EXPECT_EQ(wheel_config_for(&w, "RX8", &p, nullptr, 0, &from), &w);
    EXPECT_EQ(from, 0);
    EXPECT_NEAR(w.front_axle_x, 1.3419, 1e-5);
    EXPECT_NEAR(w.rear_axle_x, -1.3731, 1e-5);
    EXPECT_NEAR(w.front_track, 1.368, 1e-5);
    // Without a table row there is nothing to scale the wheels to, so they keep their own size.
    EXPECT_EQ(w.radius_scale[2], 1);

    // With tyres the profile measures them.
    fx_object tyre;
    fx_add_cylinder(&tyre, 0, 0, -0.125f, 0.125f, 0.36f, 32);
    push(&sc, mesh_of(tyre, CAR_TIRE, KZ_ROLE_WHEEL));
    kz_car_profile(&sc, "RX8", 0, &p);
    EXPECT_EQ(p.has_tyres, 1);
    // The tyre now decides the size: radius 0.36, and width 0.25 from y -0.125 to 0.125. The round
    // outline is made of 32 steps, and the tolerance is wider than for the width.
    EXPECT_NEAR(p.wheel_radius, 0.36, 1e-3);
    EXPECT_NEAR(p.tyre_width, 0.25, 1e-5);
    EXPECT_NEAR(p.hub_height, 0, 1e-5);
    EXPECT_FLOAT_EQ(p.radius, p.wheel_radius);

    // A sound table row gives the axles and the scales.
    fx_bytes g = fx_global_bundle({fx_car_record("RX8")}, {});
    EXPECT_EQ(wheel_config_for(&w, "RX8", &p, g.data(), (int32_t)g.size(), &from), &w);
    EXPECT_EQ(from, 1);
    EXPECT_FLOAT_EQ(w.front_axle_x, 1.40f);
    EXPECT_FLOAT_EQ(w.rear_track, 1.62f);
    // The scales bring the measured tyre to the table's size: the width scale is 0.28 / 0.25 =
    // 1.12.
    EXPECT_NEAR(w.radius_scale[0], 0.36 / p.wheel_radius, 1e-5);
    EXPECT_NEAR(w.width_scale[3], 0.28 / p.tyre_width, 1e-5);
    // Wheels 0 and 1 apart by 0.002: the axles fall back, the scales stay.
    fx_bytes row = fx_car_record("RX8");
    fx_rec_f32(&row, 288 + 48, 1.402f);
    g = fx_global_bundle({row}, {});
    wheel_config_for(&w, "RX8", &p, g.data(), (int32_t)g.size(), &from);
    // from tells only where the axles came from. It is 0 here although the scales below still come
    // from the table.
    EXPECT_EQ(from, 0);
    EXPECT_NEAR(w.front_axle_x, 0.639 * 2.1, 1e-5);
    EXPECT_NEAR(w.radius_scale[0], 0.36 / p.wheel_radius, 1e-5);
    kz_free_scene(&sc);
}

TEST(CarBody, BrakeRadiusFromTheGeometry) {
    // This name also contains BRAKE, and with a half size of 1 the box would give a radius far
    // above 0.15 if it were measured.
    fx_object light = box_object("CAR_BRAKELIGHT_A", 0, 0, 0, 1);
    fx_object brake;
    brake.name = "CAR_FRONT_BRAKE_A";
    fx_add_cylinder(&brake, 0, 0, 0, 0.04f, 0.15f, 16);
    brake.vertex_filler = 3;
    fx_bytes g = fx_geometry_file({light, brake});
    EXPECT_NEAR(kz_car_brake_radius(g.data(), 0, (int32_t)g.size()), 0.15, 1e-4);
    // Whole vertices whose first byte happens to be 0x11: the byte is taken back.
    fx_object tight = brake;
    tight.vertex_filler = 0;
    // In little-endian order the low byte 0x11 comes first in memory, where it looks like one more
    // byte of the filler in front of the vertices. Skipping it would shift all the floats that
    // follow.
    uint32_t u = 0x3E1A0011u;  // about 0.15, low byte 0x11
    memcpy(&tight.vertices[0].pos[0], &u, 4);
    fx_bytes t = fx_geometry_file({tight});
    EXPECT_NEAR(kz_car_brake_radius(t.data(), 0, (int32_t)t.size()), 0.15, 1e-3);
    fx_bytes none = fx_geometry_file({light});
    EXPECT_EQ(kz_car_brake_radius(none.data(), 0, (int32_t)none.size()), 0);
    EXPECT_EQ(kz_car_brake_radius(g.data(), 0, (int32_t)g.size() - 1), 0);  // overrun: the walk stops
}

// --- the sample cars ------------------------------------------------------------

// Every sample car assembles from the sample data folder with its prepared
// wheels, body box, lamp anchors, profile and table-fitted wheels.
TEST(SampleCars, AssembleFromTheSampleData) {
    std::string dir = fx_temp_dir("samplecars");
    ASSERT_TRUE(fx_sample_data_write(dir));
    int32_t glen = 0;
    uint8_t* global = load_global_car_data(dir.c_str(), &glen);
    ASSERT_NE(global, nullptr);
    for (const std::string& car : fx_sample_car_names()) {
        SCOPED_TRACE(car);
        int32_t len = 0;
        uint8_t* g = kz_read_file((dir + "/CARS/" + car + "/GEOMETRY.BIN").c_str(), &len);
        ASSERT_NE(g, nullptr);
        scene sc = {};
        part_selection sel = {};
        int n = kz_load_car_colored(g, len, &sc, nullptr, 0, &sel, 0);
        // An assertion, since the checks below index into the parts.
        ASSERT_GT(n, 10);
        int wheels = 0;
        int32_t plate = -1;
        for (int32_t i = 0; i < sc.count; i++) {
            wheels += sc.items[i].wheel_role == KZ_ROLE_WHEEL;
            if (sc.items[i].material_key == KZ_MAT_INTERIOR_A) plate = i;
        }
        EXPECT_EQ(wheels, 4);
        ASSERT_GE(plate, 0);
        // Read before the wheels are prepared, because that step opens the plate and adds the
        // ring.
        int32_t plate_vertices = sc.items[plate].vertex_count;

        int best = kz_car_prepare_wheels(&sc);
        ASSERT_GE(best, 0);
        EXPECT_EQ(sc.items[best].wheel_role, KZ_ROLE_WHEEL);
        EXPECT_EQ(sc.items[plate].vertex_count, plate_vertices + 128);  // the open wheel's ring
        float tyre[6];
        // The wheel's box is taken after preparation, so the hub parts below are compared with the
        // wheel as it will be drawn.
        kz_mesh_bbox(sc.items[best].vertices, sc.items[best].vertex_count, tyre);
        for (int32_t i = 0; i < sc.count; i++) {
            const scene_mesh* m = &sc.items[i];
            if (m->wheel_role == KZ_ROLE_NONE) continue;
            float b[6];
            kz_mesh_bbox(m->vertices, m->vertex_count, b);
            if (m->wheel_role == KZ_ROLE_WHEEL) {
                // Entries 2 and 3 are the least and greatest y, so each wheel part must be centred
                // on the hub across its width.
                EXPECT_NEAR((b[2] + b[3]) / 2, 0, 1e-5) << i;
                EXPECT_EQ(m->serial, sc.items[best].serial) << i;  // one wheel object, drawn whole
            } else {
                // Hub parts are drawn where they stand at the hub: within the wheel.
                for (int k = 0; k < 3; k++) {
                    EXPECT_GE(b[2 * k], tyre[2 * k]) << i << " axis " << k;
                    EXPECT_LE(b[2 * k + 1], tyre[2 * k + 1]) << i << " axis " << k;
                }
            }
        }

        chassis_bounds box;
        lamp_anchor lamps[4];
        ASSERT_EQ(car_body_metrics(&sc, &box, lamps), 1);
        EXPECT_GT(box.x1 - box.x0, 4.0f);
        // Each sample car has lamps at all four corners, so no anchor may be the all-zero record.
        for (int k = 0; k < 4; k++) EXPECT_EQ(lamps[k].present, 1.0f) << k;
        EXPECT_GT(lamps[LAMP_HEAD_LEFT].x, 2.0f);
        EXPECT_LT(lamps[LAMP_BRAKE_RIGHT].x, -2.0f);
        EXPECT_GT(lamps[LAMP_HEAD_LEFT].y, 0);
        EXPECT_LT(lamps[LAMP_HEAD_RIGHT].y, 0);

        // Read from the raw file and not from the scene, then handed to the profile as its
        // estimate for cars without tyres.
        float brake = kz_car_brake_radius(g, 0, len);
        EXPECT_NEAR(brake, 0.15, 1e-3);
        car_profile p;
        kz_car_profile(&sc, car.c_str(), brake, &p);
        EXPECT_STREQ(p.name, car.c_str());
        EXPECT_EQ(p.has_tyres, 1);
        EXPECT_GT(p.wheelbase, 2.0f);
        wheel_config w;
        int from = 0;
        wheel_config_for(&w, car.c_str(), &p, global, glen, &from);
        // 1 means the table's axles were accepted; a 0 would mean they were guessed from the body.
        EXPECT_EQ(from, 1);
        // The table's wheels are the geometry's: drawn at their own size
        // they meet the ground where the ride height puts it.
        for (int k = 0; k < 4; k++) EXPECT_NEAR(w.radius_scale[k], 1.0f, 0.03f) << k;
        EXPECT_GT(w.front_axle_x, 1.0f);
        vehicle_source v;
        EXPECT_EQ(kz_global_physics_attr(global, glen, car.c_str(), &v), 1);
        // The row's own camera mounts, one per view in both sets.
        cam_car_data cam = {};
        ASSERT_EQ(cam_car_data_load(global, glen, car.c_str(), &cam), 1);
        EXPECT_EQ(cam.from_table, 1);
        for (int set = 0; set < 2; set++)
            for (int view = 0; view < 6; view++) {
                const cam_mount* m = cam_car_entry(&cam, set, (cam_view)view);
                ASSERT_NE(m, nullptr) << set << " " << view;
                EXPECT_GT(m->height, 0.5f) << set << " " << view;
            }
        EXPECT_LT(cam_car_entry(&cam, 0, (cam_view)0)->forward, -4.0f);  // the far chase sits behind the car

        // The LOD copy of the body and the decal are gone, the preset bumper stays.
        std::vector<std::string> names;
        for (int32_t i = 0; i < sc.count; i++) {
            char nm[KZ_CAR_NAME_LEN];
            kz_car_source_name(g, len, &sc.items[i], nm);
            names.push_back(nm);
        }
        EXPECT_TRUE(has(names, car + "_BASE_KIT00_BODY_A"));
        EXPECT_FALSE(has(names, car + "_BASE_KIT00_BODY_B"));
        EXPECT_FALSE(has(names, car + "_DECAL_FRONT_A"));
        EXPECT_TRUE(has(names, car + "_KIT00_FRONT_BUMPER_A"));
        EXPECT_FALSE(has(names, car + "_KIT01_FRONT_BUMPER_A"));
        int kits[8];
        // The count covers the kits in the file, not those in the scene, so the dropped KIT01
        // parts still show up here.
        EXPECT_EQ(kz_car_variant_numbers(g, len, KZ_VARIANT_KIT, kits, 8), 3);  // 00, 01, 02
        // The same scene variable is loaded again below, so the first set of parts has to be
        // released here.
        kz_free_scene(&sc);

        // The kit of the selection replaces the preset bumper.
        sel.kit = 1;
        kz_load_car_colored(g, len, &sc, nullptr, 0, &sel, 1);
        // Without this the names of the first load would still be found, and the check that the
        // KIT00 bumper is gone would fail.
        names.clear();
        for (int32_t i = 0; i < sc.count; i++) {
            char nm[KZ_CAR_NAME_LEN];
            kz_car_source_name(g, len, &sc.items[i], nm);
            names.push_back(nm);
        }
        EXPECT_TRUE(has(names, car + "_KIT01_FRONT_BUMPER_A"));
        EXPECT_FALSE(has(names, car + "_KIT00_FRONT_BUMPER_A"));
        kz_free_scene(&sc);
        // The bytes are freed last, because reading the part names needs them.
        free(g);
    }
    free(global);
    fx_remove_tree(dir);
}

}  // namespace
