// The package HUD's layouts and textures on the recording backend: texture
// keys through the three sources of a file, the layouts' packages with their
// images and key objects, switching layouts, skin images and their cache,
// the group centres and the predicates that sort objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fx_texture.h"
#include "hud/hud.h"
#include "hud/hud_internal.h"
#include "hud/hud_race.h"
#include "hud/hud_texture.h"
#include "hud_folder.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Name hashes given straight to object(), where the other parts go through named() with a readable
// name. The HUD resolves tach_group and units_text from the objects built with these two.
const uint32_t TACH = 0x5164D4EAu, UNITS = 0xC3383B63u;

// Substring search in the joined diagnostics text, so a caller may pass just a part of a message
// such as "rejected". An expected absence should therefore use a fragment that no other message
// contains.
bool has(const hud_state* h, const std::string& message) {
    return std::string(hud_missing(h)).find(message) != std::string::npos;
}

// The free-roam package: a tach group with the needle, dial and skin
// images, the gauge texts, the minimap parts and a target ring.
hud_pkg_builder gauge_package(const char* name, bool needle_turned = false) {
    hud_pkg_builder b(name);
    uint32_t tach = b.object(TACH, HA_TYPE_GROUP, -1, "", 200, 150, 1, 1);
    b.named("3rdPersonNeedle", HA_TYPE_IMAGE, tach, "Needle.tga", 0, 0, 8, 64);
    if (needle_turned) {
        // Four equal halves make a unit quaternion (4 x 0.25 = 1) that turns 120 degrees about the
        // (1, 1, 1) diagonal. That tips the image out of the screen plane, so no single in-plane
        // angle can describe it.
        float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        // back() is the needle only until the next object is added, so the rotation has to be
        // patched in here.
        memcpy(b.p.objects.back().rotation, q, sizeof q);
    }
    b.named("Lines", HA_TYPE_IMAGE, tach, "3rdperson_10500lines.tga", 0, 0, 64, 64);
    b.named("Fill", HA_TYPE_IMAGE, tach, "Tach_Fill.tga", 0, 0, 64, 64);
    b.named("3rdPersonSpeed", HA_TYPE_TEXT, tach, "conduitmditc_tt21i.ffn", -10, 0);
    b.named("3rdPersonGear", HA_TYPE_TEXT, tach, "conduitmditc_tt21i.ffn", 10, 0);
    b.object(UNITS, HA_TYPE_TEXT, tach, "conduitmditc_tt21i.ffn", 0, 20);
    b.named("Map", HA_TYPE_IMAGE, -1, "Track4000_map.tga", -240, 180, 96, 96);
    b.named("Mask", HA_TYPE_IMAGE, -1, "Minimap_Mask.tga", -240, 180, 96, 96);
    b.named("North", HA_TYPE_IMAGE, -1, "Minimap_North_indicator.tga", -240, 130, 8, 8);
    b.named("PLAYERCARINDICATOR_1", HA_TYPE_IMAGE, -1, "Player.tga", -240, 180, 8, 8);
    uint32_t ring = b.named("TrackMapTargetRing", HA_TYPE_GROUP, -1, "", -240, 180, 1, 1);
    // Positions of children are relative to their parent, so this part at 0, 0 lies on the ring's
    // own spot over the map.
    b.named("RingPart", HA_TYPE_IMAGE, ring, "Ring.tga", 0, 0, 8, 8);
    // Belongs to no group and to none of the key objects. The tests use it as the case that counts
    // for nothing: no feature bit and no group centre.
    b.named("Loose", HA_TYPE_IMAGE, -1, "Loose.tga", 0, 0, 8, 8);
    return b;
}

// Strict textures for every image resource of a package, colour by index.
fx_bytes images_of(const hud_pkg_builder& b, fx_bytes file, const std::vector<std::string>& skip = {}) {
    std::vector<fx_hud_tex> texs;
    for (const fx_vrn_resource& r : b.p.resources) {
        // Only resources of type 1 get a texture here; the package lists other resources in the
        // same table, and they must not receive image data.
        if (r.type != 1) continue;
        bool skipped = false;
        for (const std::string& s : skip) skipped |= s == r.name;
        if (skipped) continue;
        // The stem is just the label inside the pack: "Ring.tga" becomes "RING". The key that
        // lookups go by is hashed from the full name in its original case, so changing the label
        // does not change what is found.
        std::string stem = r.name.substr(0, r.name.find('.'));
        for (char& c : stem) c = (char)toupper(c);
        // The colour value starts at 40 and grows by one with each texture added, so neighbouring
        // images differ. Skipped images do not use up a value.
        texs.push_back(hud_flat_tex(stem, ha_texture_hash(r.name.c_str()), 8, 8, (uint8_t)(40 + texs.size())));
    }
    // The pack is appended behind the package bytes, so one file carries both the layout and its
    // images. When everything was skipped the file stays as it came, without an empty pack.
    if (!texs.empty()) fx_hud_texpack(&file, texs);
    return file;
}

// Ties a data folder and the HUD made from it to one test. The files must be written before
// init(), because hud_init reads them from disk. The destructor also runs when an ASSERT leaves
// the test early, and with h still null the release does nothing.
struct folder {
    std::string root;
    hud_state* h = nullptr;
    std::string err;
    explicit folder(const char* tag) : root(hud_folder_new(tag)) {}
    void write(int file, const fx_bytes& bytes) {
        char rel[64];
        hud_folder_write(root, hud_file_path(file, rel, sizeof rel), bytes);
    }
    // Standard error is captured during creation, which keeps the HUD's messages out of the test
    // log and leaves them in err for a test that wants them.
    void init() { err = rhi_capture_stderr([&] { h = hud_init(root.c_str()); }); }
    ~folder() { hud_free(&h); }
};

TEST(HudLayout, FreeRoamLayoutFindsItsKeyObjectsAndImages) {
    folder f("hud_free_roam");
    hud_pkg_builder b = gauge_package("HUD_SingleRace.vrn");
    f.write(HUD_FILE_FREE_ROAM, images_of(b, b.file()));
    f.init();
    hud_state* h = f.h;
    // Nobody asked for a layout here: hud_init itself chooses free roam and loads it.
    ASSERT_EQ(h->layout, HUD_LAYOUT_FREE_ROAM);
    ASSERT_EQ(h->layout_loaded, 1) << hud_missing(h);
    // The expected numbers are positions in gauge_package's order of calls, not handles or guids.
    // An object that was not resolved would read -1, as the race texts do below.
    EXPECT_EQ(h->tach_group, 0);
    EXPECT_EQ(h->needle, 1);
    EXPECT_EQ(h->speed_text, 4);
    EXPECT_EQ(h->gear_text, 5);
    EXPECT_EQ(h->units_text, 6);
    EXPECT_EQ(h->map, 7);
    EXPECT_EQ(h->map_mask, 8);
    EXPECT_EQ(h->north, 9);
    EXPECT_EQ(h->player, 10);
    EXPECT_EQ(h->target_ring, 11);
    for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++) EXPECT_EQ(h->race_texts[r], -1) << "free roam has no race texts";
    EXPECT_FALSE(has(h, "unresolved package image"));
    EXPECT_FALSE(has(h, "rejected"));
    for (uint64_t i = 0; i < h->package.resource_count; i++)
        if (h->package.resources[i].type == 1) {
            EXPECT_NE(h->resource_textures[i].texture, 0u) << i;
        }
    // This needs a pointer check before the element check further down, since the alpha is a
    // separate buffer that stays beside the uploaded texture. Its width of 8 comes from the 8 by 8
    // images that images_of makes.
    ASSERT_NE(h->map_mask_alpha, nullptr) << "the mask's alpha is kept for the minimap";
    EXPECT_EQ(h->map_mask_width, 8u);
    EXPECT_EQ(h->map_mask_alpha[0], 255);
    uint32_t audit[HUD_AUDIT_COUNT];
    hud_audit(h, audit);
    // The three kinds add up to the whole package: 9 images, 3 texts and 2 groups are 14 objects.
    EXPECT_EQ(audit[HUD_AUDIT_OBJECTS], 14u);
    EXPECT_EQ(audit[HUD_AUDIT_IMAGES], 9u);
    EXPECT_EQ(audit[HUD_AUDIT_TEXTS], 3u);
    EXPECT_EQ(audit[HUD_AUDIT_GROUPS], 2u);
    EXPECT_EQ(audit[HUD_AUDIT_RESOURCES], h->package.resource_count);
    // This and the next entry read 1 although the gauge has three texts (speed, gear, units) and
    // the map several parts, so they cannot be taken as counts.
    EXPECT_EQ(audit[HUD_AUDIT_GAUGE_TEXTS], 1u);
    EXPECT_EQ(audit[HUD_AUDIT_MAP_PARTS], 1u);
    // Group centres: the tach group's counting parts lie around x = 200;
    // an image that counts for nothing leaves its group without a centre.
    ASSERT_NE(h->group_centres, nullptr);
    // The table is indexed by object, and the needle at index 1 reports the centre of its group.
    // The offsets inside the tach group are symmetric, 0 for the images and -10 and +10 for the
    // two texts, so they leave the centre at the group's own x of 200.
    EXPECT_NEAR(h->group_centres[1], 200.0, 1e-3);
    EXPECT_NEAR(h->group_centres[0], 200.0, 1e-3);
    // The map has no parent group, so its centre is its own x.
    EXPECT_NEAR(h->group_centres[7], -240.0, 1e-3);
    // NaN marks "no centre". It compares unequal to every number including itself, so it has to be
    // tested with isnan.
    EXPECT_TRUE(std::isnan(h->group_centres[13]));
}

TEST(HudLayout, ImagesAreLookedUpInTheSharedFilesAndReportedWhenMissing) {
    folder f("hud_images");
    hud_pkg_builder b = gauge_package("HUD_SingleRace.vrn");
    // These three images are left out of the layout's own file. The ring is then put in the common
    // file, the player in GLOBALA and the loose image nowhere, which gives one case for each
    // outcome of the search.
    f.write(HUD_FILE_FREE_ROAM, images_of(b, b.file(), {"Ring.tga", "Loose.tga", "Player.tga"}));
    fx_bytes common;
    fx_hud_texpack(&common, {hud_flat_tex("RING", ha_texture_hash("Ring.tga"))});
    f.write(HUD_FILE_COMMON, common);
    fx_bytes globala;
    fx_hud_texpack(&globala, {hud_flat_tex("PLAYER", ha_texture_hash("Player.tga"))});
    f.write(HUD_FILE_GLOBALA, globala);
    f.init();
    // An image that cannot be found does not fail the layout; it costs just that image and a
    // message.
    ASSERT_EQ(f.h->layout_loaded, 1);
    // Textures are stored by resource index, not by object index, so each object has to be
    // translated through its resource_index first.
    int ring = f.h->package.objects[12].resource_index, loose = f.h->package.objects[13].resource_index,
        player = f.h->package.objects[10].resource_index;
    EXPECT_NE(f.h->resource_textures[ring].texture, 0u) << "file 18 is the last place looked";
    EXPECT_NE(f.h->resource_textures[player].texture, 0u) << "files 0 to 6";
    EXPECT_EQ(f.h->resource_textures[loose].texture, 0u);
    EXPECT_TRUE(has(f.h, "unresolved package image"));
}

TEST(HudLayout, NeedleTheGaugeCannotTurnIsOmitted) {
    folder f("hud_needle");
    hud_pkg_builder b = gauge_package("HUD_SingleRace.vrn", true);
    f.write(HUD_FILE_FREE_ROAM, images_of(b, b.file()));
    f.init();
    ASSERT_EQ(f.h->layout_loaded, 1);
    // The needle is still found as a key object. What leaves it out is the cleared has_placement
    // flag, so code that draws must look at the flag and not at the index alone.
    ASSERT_EQ(f.h->needle, 1);
    EXPECT_EQ(f.h->package.objects[1].has_placement, 0u);
    EXPECT_TRUE(has(f.h, "unsupported needle quaternion decomposition; needle omitted"));
}

// A single-race package in file 19 with its race texts, a drag package in
// file 20 with the drag NOS parts, nothing for drift.
void race_files(folder* f) {
    hud_pkg_builder single = gauge_package("HUD_SingleRace.vrn");
    // The race texts follow the fourteen gauge objects, so the gauge indices stay the same as in
    // free roam. Each key depends on both the race kind and the field, which is why the drag
    // package below asks with its own kind.
    for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++)
        single.object(hud_race_field_key(HUD_RACE_SINGLE, r), HA_TYPE_TEXT, -1, "conduitmditc_tt21i.ffn");
    // The same package name is used in the free-roam file and the race file. The two differ by the
    // race texts alone, so a test can tell from race_texts which of them was loaded.
    hud_pkg_builder free_roam = gauge_package("HUD_SingleRace.vrn");
    f->write(HUD_FILE_FREE_ROAM, images_of(free_roam, free_roam.file()));
    f->write(HUD_FILE_RACE, images_of(single, single.file()));
    // Indices again follow the calls: tach 0, needle 1, dial 2, NOS backing 3, NOS fill 4, shift
    // icon 5, position backing 6, time text 7. The switching test checks against these numbers.
    hud_pkg_builder drag("HUD_Drag.vrn");
    uint32_t tach = drag.object(TACH, HA_TYPE_GROUP, -1, "", 200, 150, 1, 1);
    drag.named("3rdPersonNeedle", HA_TYPE_IMAGE, tach, "Drag_RPM_Needle.tga");
    drag.named("Dial", HA_TYPE_IMAGE, tach, "Drag_RPM_Backing.tga");
    drag.named("NosBack", HA_TYPE_IMAGE, -1, "Drag_NOS_Backing.tga");
    drag.object(0x11495CD6u, HA_TYPE_IMAGE, -1, "Drag_NOS_Fill.tga");
    drag.object(0x25CF2F74u, HA_TYPE_IMAGE, -1, "Drag_Shift.tga");
    drag.named("PosBack", HA_TYPE_IMAGE, -1, "Drag_Position_Backing_01.tga");
    drag.object(hud_race_field_key(HUD_RACE_DRAG, RACE_TEXT_TIME), HA_TYPE_TEXT, -1, "conduitmditc_tt21i.ffn");
    f->write(HUD_FILE_DRAG, images_of(drag, drag.file()));
}

// Collects the handles a layout switch has to release: the package images that have a texture and
// whatever the skin cache holds. Resources without a texture have handle 0 and are left out. Font
// atlases are not part of it, as they belong to the HUD and not to a layout.
std::vector<uint32_t> layout_textures(const hud_state* h) {
    std::vector<uint32_t> v;
    for (uint64_t i = 0; i < h->package.resource_count; i++)
        if (h->resource_textures[i].texture) v.push_back(h->resource_textures[i].texture);
    for (uint64_t i = 0; i < h->skin_count; i++) v.push_back(h->skins[i].texture);
    return v;
}

TEST(HudLayout, SwitchingLayoutsReleasesTheOldOneFirst) {
    folder f("hud_switch");
    race_files(&f);
    f.init();
    hud_state* h = f.h;
    ASSERT_EQ(h->layout_loaded, 1);
    std::vector<uint32_t> free_roam = layout_textures(h);
    ASSERT_FALSE(free_roam.empty());

    // The old handles were copied before this call, because the switch drops the table they were
    // read from.
    ASSERT_EQ(load_layout(h, HUD_LAYOUT_SINGLE), 1) << hud_missing(h);
    for (uint32_t t : free_roam) EXPECT_FALSE(rhi_texture_is_live(t));
    for (int r = 0; r < HUD_RACE_TEXT_COUNT; r++) EXPECT_GE(h->race_texts[r], 0) << r;
    std::vector<uint32_t> single = layout_textures(h);
    int owned = 0;
    // A skin request can add a texture to the cache, and cached skins have to go with the layout
    // too. The list is therefore taken again afterwards, before the live count is noted.
    hud_resource_texture skin = image_texture(h, h->needle, 0, 10500, &owned);
    (void)skin;
    single = layout_textures(h);
    uint32_t before = rhi_record_live().textures;

    ASSERT_EQ(load_layout(h, HUD_LAYOUT_DRAG), 1) << hud_missing(h);
    for (uint32_t t : single) EXPECT_FALSE(rhi_texture_is_live(t));
    EXPECT_EQ(h->skin_count, 0u);
    std::vector<uint32_t> drag = layout_textures(h);
    // Checks the balance over the whole device, so a texture leaked outside the two lists would
    // show as well. If nine textures leave and six arrive, the live count must fall by exactly
    // three.
    EXPECT_EQ(rhi_record_live().textures, before - single.size() + drag.size());
    // Freed handle slots are taken again last freed first: the drag images
    // sit in the slots the single race gave back, so those were free before
    // the first drag image was uploaded.
    ASSERT_LE(drag.size(), single.size());
    std::set<uint32_t> freed;
    // The low 24 bits of a handle are its slot, and the bits above tell successive users of a slot
    // apart. For example 0x02000005 and 0x03000005 share slot 5. That is why a reused slot can
    // hold a live drag image while the old handle is still reported dead.
    for (uint32_t t : single) freed.insert(t & 0xFFFFFFu);
    for (uint32_t t : drag) EXPECT_EQ(freed.count(t & 0xFFFFFFu), 1u) << std::hex << t;
    EXPECT_EQ(h->nos_backing, 3);
    EXPECT_EQ(h->nos_alpha, 4);
    EXPECT_EQ(h->shift_icon, 5);
    EXPECT_EQ(h->race_texts[RACE_TEXT_TIME], 7);
    // Needle and dial hang under the tach group and count as gauge parts. Object 3, the NOS
    // backing, stands at the top level and does not.
    EXPECT_TRUE(drag_gauge(h, 1));
    EXPECT_TRUE(drag_gauge(h, 2));
    EXPECT_FALSE(drag_gauge(h, 3));
    EXPECT_TRUE(race_image(h, 6));

    // A layout whose package is missing: released, reported once, not retried.
    std::string err = rhi_capture_stderr([&] {
        // Two calls share one capture, so the single expected line proves that the second call
        // stayed silent.
        EXPECT_EQ(load_layout(h, HUD_LAYOUT_DRIFT), 0);
        EXPECT_EQ(load_layout(h, HUD_LAYOUT_DRIFT), 0);
    });
    EXPECT_EQ(err, "HUD: requested driving HUD package unavailable\n");
    // The old layout is gone even though the new one could not be loaded: a failed switch does not
    // fall back to the previous layout. The key objects are reset to -1 and the tables to null, so
    // later code finds nothing rather than stale indices.
    for (uint32_t t : drag) EXPECT_FALSE(rhi_texture_is_live(t));
    EXPECT_EQ(h->layout, HUD_LAYOUT_DRIFT);
    EXPECT_EQ(h->layout_loaded, 0);
    EXPECT_EQ(h->needle, -1);
    EXPECT_EQ(h->resource_textures, nullptr);
    EXPECT_EQ(h->group_centres, nullptr);
    // The layout's own loaded flag when asked again.
    ASSERT_EQ(load_layout(h, HUD_LAYOUT_SINGLE), 1);
    EXPECT_EQ(load_layout(h, HUD_LAYOUT_SINGLE), 1);
}

TEST(HudLayout, RejectedObjectsAreReported) {
    folder f("hud_rejected");
    hud_pkg_builder b = gauge_package("HUD_SingleRace.vrn");
    b.p.objects[12].guid = b.p.objects[11].guid;  // a duplicate guid invalidates both
    f.write(HUD_FILE_FREE_ROAM, images_of(b, b.file()));
    f.init();
    // Two refused objects do not fail the layout; the remaining objects are still used.
    ASSERT_EQ(f.h->layout_loaded, 1);
    EXPECT_TRUE(has(f.h, "rejected package objects or references"));
}

// --- texture keys --------------------------------------------------------------

TEST(HudLayout, DecodeKeyTriesStrictPacksSlotTablesAndRecords) {
    // Small distinct keys instead of name hashes. Each one stands for a different route through
    // decode_key, so a wrong result points at one route.
    const uint32_t strict = 0x1001, slotted = 0x1002, scanned = 0x1003, unsupported = 0x1004;
    folder f("hud_keys");
    fx_bytes a;
    // Width and height differ on purpose, so swapped dimensions would be noticed.
    fx_hud_texpack(&a, {hud_flat_tex("STRICT", strict, 8, 4, 10)});
    // A pack whose format row names another code: the strict reader gives
    // up on the file at once.
    fx_hud_tex dxt5 = hud_flat_tex("ODD", unsupported);
    dxt5.code = 0x35545844u;
    // Appended behind the good pack in the same file. The strict key is thus met before the pack
    // with the other code, and can still be decoded.
    fx_hud_texpack(&a, {dxt5});
    f.write(HUD_FILE_FREE_ROAM, a);
    fx_tex slot;
    slot.name = "SLOTTED";
    slot.key = slotted;
    slot.width = 4;
    slot.height = 4;
    slot.format = 0x22;
    fx_bytes rgba = hud_flat_rgba(4, 4, 0, 255, 0);
    slot.pixels = fx_dxt_encode(1, rgba.data(), 4, 4);
    f.write(HUD_FILE_ENGLISH, fx_tpk_slotted("slots", {{slot, FX_SLOT_JDLZ, "DXT1"}}));
    // Without format rows the strict reader skips the pack; the record scan
    // still finds it.
    fx_bytes c;
    fx_hud_pack_opts no_rows;
    no_rows.format_rows_less = 1;
    fx_hud_texpack(&c, {hud_flat_tex("SCANNED", scanned, 4, 4, 30)}, no_rows);
    f.write(HUD_FILE_LANGUAGE_TEXTURES, c);
    f.init();
    decoded_texture t;
    // The two numbers are a half-open range of files: 0, 7 searches files 0 to 6. The same holds
    // for lookup below, where 0, 1 means file 0 alone.
    ASSERT_EQ(decode_key(f.h, strict, 0, 7, &t), 1);
    EXPECT_EQ(t.width, 8u);
    EXPECT_EQ(t.height, 4u);
    ASSERT_NE(t.alpha, nullptr) << "kept even when opaque";
    EXPECT_EQ(t.alpha[0], 255);
    // Compares the upper five bits only, which allows for loss in the compressed colour: 10 >> 3
    // is 1, so any red from 8 to 15 passes.
    EXPECT_EQ(t.rgb[0] >> 3, 10 >> 3);
    kz_tex_free(&t);
    // File 0 is searched before the file that has the slotted key, and its strict reading gives up
    // there. The text is kept to show that such a miss is not reported when a later file delivers.
    std::string before = hud_missing(f.h);
    ASSERT_EQ(decode_key(f.h, slotted, 0, 7, &t), 1) << "file 1's slot table";
    EXPECT_EQ(t.blob, nullptr);
    EXPECT_EQ(t.width, 4u);
    EXPECT_GT(t.rgb[1], 200);
    kz_tex_free(&t);
    EXPECT_EQ(std::string(hud_missing(f.h)), before) << "found, so nothing reported";
    ASSERT_EQ(decode_key(f.h, scanned, 0, 7, &t), 1);
    EXPECT_EQ(t.width, 4u);
    kz_tex_free(&t);
    // The same key was found a moment ago with the wider range, so only the limit of files 0 and 1
    // can explain the miss.
    EXPECT_EQ(decode_key(f.h, scanned, 0, 2, &t), 0) << "only the files asked for";
    // A failed decode leaves the output empty, so nothing has to be freed after it.
    EXPECT_EQ(t.rgb, nullptr);
    EXPECT_FALSE(has(f.h, "texture catalog entry present but decode unsupported or failed")) << "nothing met";
    // The counterpart to the silent miss above: this key is listed in file 0 but cannot be
    // decoded, and that is worth a message.
    EXPECT_EQ(decode_key(f.h, unsupported, 0, 1, &t), 0);
    EXPECT_TRUE(has(f.h, "texture catalog entry present but decode unsupported or failed"));
    EXPECT_EQ(decode_key(nullptr, strict, 0, 7, &t), 0);
    // A slot row of the key whose payload does not unpack to a texture.
    const uint32_t broken = 0x1005;
    fx_slot_raw raw;
    raw.key = broken;
    raw.unpacked = fx_bytes(40, 0x33);
    fx_bytes bad = fx_tpk_slotted_raw("broken", {raw});
    // Uses a file entry that found nothing on disk. The buffer comes from malloc like those of
    // readfile, and it belongs to the HUD from here on.
    hud_file* spare = &f.h->files[HUD_FILE_TRACKMAP];
    ASSERT_EQ(spare->data, nullptr);
    spare->data = (uint8_t*)malloc(bad.size());
    memcpy(spare->data, bad.data(), bad.size());
    spare->size = bad.size();
    // Must follow the filling of data: the slot tables point into that buffer instead of copying
    // the rows.
    catalog(spare, spare->data, spare->size, 0);
    ASSERT_EQ(spare->slot_table_count, 1u);
    EXPECT_EQ(hud_catalog_has(spare->data, spare->size, broken), 1);
    hud_image none_strict = {};
    ASSERT_EQ(ha_texture_find(spare->data, spare->size, broken, &none_strict), 0) << "only the slot row holds it";
    // The same message was already raised for the unsupported key, and each message is recorded
    // once. Without emptying the text, this failure would leave no trace to check.
    f.h->diagnostics[0] = 0;
    EXPECT_EQ(decode_key(f.h, broken, HUD_FILE_TRACKMAP, HUD_FILE_TRACKMAP + 1, &t), 0);
    EXPECT_STREQ(f.h->diagnostics, "texture catalog entry present but decode unsupported or failed");
    // The range starts behind the only file with this key and ends beyond the file table; the
    // answer is simply not found.
    EXPECT_EQ(decode_key(f.h, strict, 5, 99, &t), 0);
    hud_resource_texture none = lookup(f.h, 0xDEAD, 0, HUD_FILE_COUNT);
    EXPECT_EQ(none.texture, 0u);
    // lookup uploads a new texture and hands it to the caller, so the test has to destroy it. A
    // miss returns handle 0, which needs no release.
    hud_resource_texture up = lookup(f.h, strict, 0, 1);
    ASSERT_NE(up.texture, 0u);
    EXPECT_EQ(up.width, 8u);
    rhi_texture_destroy(up.texture);
}

// --- skins -----------------------------------------------------------------------

TEST(HudLayout, SkinImagesFallBackAndAreCached) {
    folder f("hud_skins");
    hud_pkg_builder b = gauge_package("HUD_SingleRace.vrn");
    f.write(HUD_FILE_FREE_ROAM, images_of(b, b.file()));
    fx_bytes all;
    // Skin textures are keyed by the hash of the bare upper-case name, not by the file-name hash
    // that the package images use.
    auto skin = [](const char* name, uint8_t red) { return hud_flat_tex(name, ha_hash(name), 8, 8, red); };
    fx_hud_texpack(&all, {skin("3RDPERSON_RPMDIAL_CUSTOM_00", 1), skin("3RDPERSON_10500LINES_CUSTOM_00", 2)});
    f.write(HUD_FILE_CUSTOM_ALL, all);
    fx_bytes skin3;
    fx_hud_texpack(&skin3, {hud_flat_tex("TACH_FILL_CUSTOM_03", ha_hash("TACH_FILL_CUSTOM_03"), 8, 8, 3)});
    f.write(HUD_FILE_SKIN_FIRST + 3, skin3);
    f.init();
    hud_state* h = f.h;
    ASSERT_EQ(h->layout_loaded, 1);
    // Object indices from gauge_package's order of calls.
    const int needle = 1, lines = 2, fill = 3, map = 7;
    // Starts with a value that is neither 0 nor 1, so the check for 0 proves that the call wrote
    // it.
    int owned = 9;
    // The needle object is served with the dial skin, although its own image is called Needle.tga.
    // Owned is 0 because the cache keeps the texture, and the caller must not destroy it.
    hud_resource_texture dial = image_texture(h, needle, 0, 10500, &owned);
    EXPECT_NE(dial.texture, 0u);
    EXPECT_EQ(owned, 0);
    ASSERT_EQ(h->skin_count, 1u);
    EXPECT_EQ(image_texture(h, needle, 0, 10500, &owned).texture, dial.texture) << "cached";
    EXPECT_EQ(h->skin_count, 1u);

    std::string err = rhi_capture_stderr([&] {
        // The fill's skin name contains no rev limit, so 7500 does not matter here. It is found
        // under its own number 03 and prints nothing, which leaves the one captured line to the
        // next request.
        hud_resource_texture t = image_texture(h, fill, 3, 7500, &owned);  // in skin 3's own file
        EXPECT_NE(t.texture, 0u);
        t = image_texture(h, lines, 3, 10500, &owned);  // only the 00 form exists
        EXPECT_NE(t.texture, 0u);
    });
    EXPECT_EQ(err, "HUD: skin resource fallback to 00\n");
    EXPECT_EQ(h->skin_count, 3u);

    err = rhi_capture_stderr([&] {
        // The rev limit asked for goes into the name of the lines image, so 9500 does not find the
        // 10500 skin. The authored image is returned instead, and as it already belongs to the
        // layout it takes no cache entry.
        hud_resource_texture t = image_texture(h, lines, 0, 9500, &owned);  // no 9500 lines at all
        int r = h->package.objects[lines].resource_index;
        EXPECT_EQ(t.texture, h->resource_textures[r].texture) << "the authored image";
    });
    EXPECT_EQ(err, "HUD: skin resource fallback to authored image\n");
    EXPECT_EQ(h->skin_count, 3u);
    hud_resource_texture m = image_texture(h, map, 4, 10500, &owned);
    EXPECT_EQ(m.texture, h->resource_textures[h->package.objects[map].resource_index].texture) << "no skin";
    EXPECT_EQ(image_texture(h, -1, 0, 10500, &owned).texture, 0u);

    // A full cache hands the texture over each time.
    uint64_t held = h->skin_count;
    // Fills the free places with entries for object -7, which no request can match. The true count
    // is kept in held and put back at the end, so these entries are never treated as cached skins.
    for (uint64_t i = held; i < HUD_SKIN_CACHE_MAX; i++) h->skins[i] = {-7, 0, 0, 0, 0, 0};
    h->skin_count = HUD_SKIN_CACHE_MAX;
    uint32_t live = rhi_record_live().textures;
    // The cached dial was requested with 10500, so 8500 misses although the dial's name has no
    // number in it. With no free place the new texture goes to the caller, and owned becomes 1 to
    // say that the caller must destroy it.
    hud_resource_texture a = image_texture(h, needle, 0, 8500, &owned);
    ASSERT_NE(a.texture, 0u);
    EXPECT_EQ(owned, 1);
    rhi_texture_destroy(a.texture);
    // Asking again loads a second copy, because the first was not remembered. The live count below
    // returns to its start only if both copies were destroyed.
    hud_resource_texture again = image_texture(h, needle, 0, 8500, &owned);
    EXPECT_EQ(owned, 1);
    rhi_texture_destroy(again.texture);
    EXPECT_EQ(rhi_record_live().textures, live);
    h->skin_count = held;
}

// --- predicates ------------------------------------------------------------------

TEST(HudLayout, SkinResourceNames) {
    struct row {
        const char* name;
        int want;
    };
    // The lines image needs at least one digit and nothing but digits between "3rdperson_" and
    // "lines.tga". Case matters throughout, and null is answered with 0.
    const row rows[] = {
        {"Tach_Fill.tga", 1},
        {"3rdperson_10500lines.tga", 1},
        {"3rdperson_7lines.tga", 1},
        {"3rdperson_lines.tga", 0},
        {"3rdperson_10500lines.TGA", 0},
        {"3rdperson_105x00lines.tga", 0},
        {"tach_fill.tga", 0},
        {"3rdperson_rpmdial.tga", 0},
        {nullptr, 0},
    };
    for (const row& r : rows) EXPECT_EQ(skin_resource(r.name), r.want) << (r.name ? r.name : "null");
}

TEST(HudLayout, FontNamesMatchWithoutCaseAndExtension) {
    hud_font f = {};
    struct row {
        const char* font;
        const char* requested;
        int want;
    };
    // Case is ignored in the face name but not in the extension: ".ffn" is dropped on either side,
    // ".FFN" is not. An empty face never matches, so a font without a name is not chosen by
    // accident.
    const row rows[] = {
        {"conduitmditc_tt21i", "ConduitMdITC_TT21i.ffn", 1},
        {"conduitmditc_tt21i.ffn", "CONDUITMDITC_TT21I", 1},
        {"conduitmditc_tt21i", "conduitmditc_tt21", 0},
        {"", ".ffn", 0},
        {"a", "a.ffn", 1},
        {"face", "face.FFN", 0},
    };
    for (const row& r : rows) {
        snprintf(f.name, sizeof f.name, "%s", r.font);
        EXPECT_EQ(equalfont(r.requested, &f), r.want) << r.font << " / " << r.requested;
    }
    EXPECT_EQ(equalfont(nullptr, &f), 0);
}

TEST(HudLayout, NodeKeyWantsTheOnlyAcceptedObjectOfItsType) {
    hud_package_object o[4] = {};
    const uint32_t rows[4][3] = {{2, 5, 1}, {1, 6, 1}, {1, 6, 1}, {2, 7, 0}};  // type, hash, accepted
    for (int i = 0; i < 4; i++) {
        o[i].type = rows[i][0];
        o[i].name_hash = rows[i][1];
        o[i].valid = rows[i][2];
    }
    // The arguments after the count are hash and type. Objects 1 and 2 share hash 6, are both
    // accepted and still give -1: an ambiguous key is refused instead of taking the first match.
    EXPECT_EQ(node_key(o, 4, 5, 2), 0);
    EXPECT_EQ(node_key(o, 4, 5, 1), -1) << "type";
    EXPECT_EQ(node_key(o, 4, 6, 1), -1) << "two of them";
    EXPECT_EQ(node_key(o, 4, 7, 2), -1) << "not accepted";
    EXPECT_EQ(node_key(o, 4, 8, 2), -1);
    EXPECT_EQ(node_key(nullptr, 0, 5, 2), -1);
}

TEST(HudLayout, FeatureBitsFollowTheirOrder) {
    folder f("hud_features");
    hud_pkg_builder b = gauge_package("HUD_SingleRace.vrn");
    f.write(HUD_FILE_FREE_ROAM, images_of(b, b.file()));
    f.init();
    const hud_state* h = f.h;
    ASSERT_EQ(h->layout_loaded, 1);
    // Needle, lines and fill all hang under the tach group, yet each gets its own bit. Object 12
    // has no bit of its own and takes that of the ring above it.
    EXPECT_EQ(feature(h, 1), HUD_FEATURE_NEEDLE);
    EXPECT_EQ(feature(h, 2), HUD_FEATURE_LINES);
    EXPECT_EQ(feature(h, 3), HUD_FEATURE_TACH_FILL);
    EXPECT_EQ(feature(h, 4), HUD_FEATURE_TEXT);
    EXPECT_EQ(feature(h, 7), HUD_FEATURE_MAP);
    EXPECT_EQ(feature(h, 8), HUD_FEATURE_MAP_MASK);
    EXPECT_EQ(feature(h, 9), HUD_FEATURE_NORTH);
    EXPECT_EQ(feature(h, 10), HUD_FEATURE_PLAYER);
    EXPECT_EQ(feature(h, 11), HUD_FEATURE_TARGET_RING);
    EXPECT_EQ(feature(h, 12), HUD_FEATURE_TARGET_RING) << "under the ring";
    EXPECT_EQ(feature(h, 13), 0u);
    EXPECT_EQ(feature(h, -1), 0u);
    // Searches by the resource's name and returns the object that uses it, here the mask at index
    // 8, not the resource index.
    EXPECT_EQ(node_resource(h, "Minimap_Mask.tga"), 8);
    EXPECT_EQ(node_resource(h, "minimap_mask.tga"), -1) << "case counts";
    EXPECT_EQ(hud_under(h, 1, 0), 1);
    EXPECT_EQ(hud_under(h, 7, 0), 0);
    EXPECT_EQ(race_image(h, 1), 0);
}

}  // namespace
