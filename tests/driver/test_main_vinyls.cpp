// The vinyl catalogue and selection over vinyl packs written into temporary
// car folders; textures go to the recording backend.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_texture.h"
#include "driver/main_debug.h"
#include "driver/main_vinyls.h"
#include "fx_parts.h"
#include "fx_texture.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Gives a test its own car folder, which it owns until it goes out of scope. The catalogue, the
// selection and the texture handle are globals shared by the tests of this program, so declare a
// Folder first in each test that touches them.
struct Folder {
    std::string dir = fx_temp_dir("vinyls");
    ~Folder() {
        // Resets the globals even when an ASSERT leaves the test early, so the next test starts
        // with no design and no catalogue.
        clear_car_vinyl();
        fx_remove_tree(dir);
    }
    // Writes the file for the car named "CAR", the name the tests must also pass to the loader. A
    // failed ASSERT returns only from this helper, so the test itself runs on.
    void pack(const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/CARS/CAR/VINYLS.BIN", b)); }
};

// Copies the catalogue as strings, so a mismatch in count, order or text shows in one comparison.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < g_dbg.vinyl_count; i++) out.push_back(g_vinyl_names[i]);
    return out;
}

// Patches a u32 field of slot row r.
void patch_row(fx_bytes* b, int r, int field, uint32_t v) {
    int32_t size = 0;
    // The returned pointer lies inside the pack's own buffer, so subtracting data() gives a file
    // offset. Row 5 is then patched at that offset + 5 * KZ_TPK_SLOT_SIZE + field.
    const uint8_t* slots = kz_tpk_slots(b->data(), (int32_t)b->size(), &size);
    ASSERT_NE(slots, nullptr);
    fx_patch_u32(b, (size_t)(slots - b->data()) + (size_t)r * KZ_TPK_SLOT_SIZE + field, v);
}

// Builds a design whose slot key is the hash of its name. A trailer_key of 0 repeats that key in
// the trailer; another value makes the two disagree.
fx_slot_raw design(const char* name, uint32_t trailer_key = 0) {
    fx_slot_raw r;
    r.key = fx_tex_key(name);
    r.unpacked = fx_vinyl_design(name, trailer_key ? trailer_key : r.key, 16, 1);
    r.tail = 256;
    r.huff = true;
    return r;
}

TEST(Vinyls, NoPackMeansAnEmptyCatalogue) {
    Folder f;
    g_dbg.vinyl_catalogue_request = 1;
    load_vinyl_catalog(f.dir.c_str(), "CAR");
    EXPECT_EQ(g_dbg.vinyl_count, 0);
    // Loaded means that the search has been done, not that it found something.
    EXPECT_EQ(g_dbg.vinyl_catalogue_loaded, 1);
    EXPECT_EQ(g_dbg.vinyl_catalogue_request, 0);
    EXPECT_STREQ(g_dbg.vinyl_status, "No vinyl designs are available for this car.");
    EXPECT_EQ(select_car_vinyl(1), 0);  // nothing to select
    clear_car_vinyl();
    EXPECT_EQ(g_dbg.vinyl_catalogue_loaded, 0);
    EXPECT_STREQ(g_dbg.vinyl_status, "");
    // Idle is -1 because 0 is a real request: remove the design.
    EXPECT_EQ(g_dbg.vinyl_request, -1);
    EXPECT_EQ(g_dbg.vinyl_names, g_vinyl_names);
}

TEST(Vinyls, OnlyDesignsThatPassEveryCheck) {
    Folder f;
    // Rows 0, 2 and 8 must survive; each of the others breaks one check. Patches below address
    // rows by their index here, so keep the order.
    std::vector<fx_slot_raw> rows = {design("RED FLAMES"), design("WRONG KEY", 0x12345678u), design("BLUE\x01STRIPE"),
                                     design("\x02HIDDEN"), design("NOT HUFF"), design("CUT SHORT"),
                                     design("TOO SMALL"), design("PAST THE END"), design("TRIBAL")};
    rows[4].huff = false;                  // a JDLZ payload is no design
    rows[6].unpacked.resize(150);          // fewer bytes than the trailer holds
    fx_bytes pack = fx_tpk_slotted_raw("VINYLS", rows);
    patch_row(&pack, 5, KZ_SLOT_UNPACKED, (uint32_t)rows[5].unpacked.size() + 1);  // unpacks short
    // The slot's size agrees with the shortened payload, so the row has to fail on its missing
    // trailer bytes.
    patch_row(&pack, 6, KZ_SLOT_UNPACKED, 150);
    // 0x7FFFFFF0 is 15 below the largest int32, so adding an offset of 16 or more in signed 32
    // bits would overflow.
    patch_row(&pack, 7, KZ_SLOT_PACKED, 0x7FFFFFF0u);  // offset + size past the file, even in 32 bits wrapped
    pack.push_back(0);
    f.pack(pack);
    load_vinyl_catalog(f.dir.c_str(), "CAR");
    // The name stops at the first byte outside 32..126; an empty name drops
    // the design; a later design still loads after a broken one.
    EXPECT_EQ(names(), (std::vector<std::string>{"RED FLAMES", "BLUE", "TRIBAL"}));
    EXPECT_EQ(g_vinyl_keys[0], fx_tex_key("RED FLAMES"));
    // The key covers the whole raw name, though the name shown is cut to "BLUE".
    EXPECT_EQ(g_vinyl_keys[1], fx_tex_key("BLUE\x01STRIPE"));
    EXPECT_EQ(g_vinyl_keys[2], fx_tex_key("TRIBAL"));
    EXPECT_STREQ(g_dbg.vinyl_status, "");

    // A negative payload offset.
    fx_bytes neg = fx_tpk_slotted_raw("VINYLS", {design("RED FLAMES")});
    // Read as int32 this is -16.
    patch_row(&neg, 0, KZ_SLOT_OFFSET, 0xFFFFFFF0u);
    f.pack(neg);
    clear_car_vinyl();
    load_vinyl_catalog(f.dir.c_str(), "CAR");
    EXPECT_EQ(g_dbg.vinyl_count, 0);
}

TEST(Vinyls, SelectionReplacesRemovesAndKeeps) {
    Folder f;
    f.pack(fx_vinyl_pack({{"RED FLAMES"}, {"BLUE STRIPES", 0, 2}}));
    load_vinyl_catalog(f.dir.c_str(), "CAR");
    ASSERT_EQ(g_dbg.vinyl_count, 2);
    // Taken after the catalogue load, so later differences count only the selected design's
    // texture.
    uint32_t base = rhi_record_live().textures;
    // Selections count from 1: selection 1 is g_vinyl_names[0], and 0 means no design.
    ASSERT_EQ(select_car_vinyl(1), 1);
    rhi_handle first = g_car_vinyl_tex;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(g_dbg.vinyl_selected, 1);
    EXPECT_EQ(rhi_record_live().textures, base + 1);
    int32_t w = 0, h = 0;
    rhi_record_texture_size(first, &w, &h);
    EXPECT_EQ(w, 16);
    ASSERT_EQ(select_car_vinyl(2), 1);
    EXPECT_NE(g_car_vinyl_tex, first);
    EXPECT_EQ(rhi_record_live().textures, base + 1);  // the old design is destroyed
    EXPECT_EQ(select_car_vinyl(3), 0);                // past the count: nothing changes
    EXPECT_EQ(select_car_vinyl(-1), 0);
    EXPECT_EQ(g_dbg.vinyl_selected, 2);

    // An upload that fails keeps the design and says so.
    rhi_handle kept = g_car_vinyl_tex;
    rhi_record_fail(RHI_REC_FAIL_TEXTURE_CREATE, 0, 1);
    EXPECT_EQ(select_car_vinyl(1), 0);
    rhi_record_fail(0, 0, 0);
    // The old texture may go only once its replacement exists; destroying it first would leave
    // nothing to keep here.
    EXPECT_EQ(g_car_vinyl_tex, kept);
    EXPECT_EQ(g_dbg.vinyl_selected, 2);
    EXPECT_STREQ(g_dbg.vinyl_status, "Could not load this vinyl. The current design was kept.");

    EXPECT_EQ(select_car_vinyl(0), 1);
    EXPECT_EQ(g_car_vinyl_tex, 0u);
    EXPECT_EQ(g_dbg.vinyl_selected, 0);
    EXPECT_STREQ(g_dbg.vinyl_status, "");
    EXPECT_EQ(rhi_record_live().textures, base);
    EXPECT_EQ(select_car_vinyl(0), 1);  // also with none selected
}

TEST(Vinyls, StartupOptionListsOrPicks) {
    Folder f;
    f.pack(fx_vinyl_pack({{"TRIBAL"}, {"Dark Red Flames"}, {"RED STRIPE"}}));
    testing::internal::CaptureStdout();
    // Returns 1 when the program should end after the list, 0 when it should go on, even if no
    // design matched.
    EXPECT_EQ(vinyl_startup(f.dir.c_str(), "CAR", "list"), 1);
    std::string out = testing::internal::GetCapturedStdout();
    char line[64];
    snprintf(line, sizeof line, "  %08x  Dark Red Flames\n", fx_tex_key("Dark Red Flames"));
    EXPECT_EQ(out.find("vinyl catalogue for CAR (3 entries):\n"), 0u) << out;
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(g_dbg.vinyl_catalogue_loaded, 0);  // the state is cleared for the exit

    testing::internal::CaptureStdout();
    // Matching ignores case and accepts part of a name. "red" fits entries 2 and 3, and the first
    // in catalogue order wins.
    EXPECT_EQ(vinyl_startup(f.dir.c_str(), "CAR", "red"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vinyl: Dark Red Flames over the paint\n");
    EXPECT_EQ(g_dbg.vinyl_selected, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vinyl_startup(f.dir.c_str(), "CAR", "gold"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vinyl: could not load \"gold\" (try --vinyl list)\n");
    EXPECT_EQ(g_dbg.vinyl_selected, 2);
}

TEST(Vinyls, RequestsOfTheDeveloperUi) {
    Folder f;
    f.pack(fx_vinyl_pack({{"TRIBAL"}, {"RED STRIPE"}}));
    vinyl_requests(f.dir.c_str(), "CAR");  // nothing asked
    EXPECT_EQ(g_dbg.vinyl_catalogue_loaded, 0);
    g_dbg.vinyl_catalogue_request = 1;
    // Both requests are served in one call, which works only if the catalogue is loaded before the
    // selection: with a count of 0, selection 2 would be refused.
    g_dbg.vinyl_request = 2;
    vinyl_requests(f.dir.c_str(), "CAR");
    EXPECT_EQ(g_dbg.vinyl_count, 2);
    EXPECT_EQ(g_dbg.vinyl_catalogue_request, 0);
    EXPECT_EQ(g_dbg.vinyl_request, -1);
    EXPECT_EQ(g_dbg.vinyl_selected, 2);
    g_dbg.vinyl_request = 0;
    vinyl_requests(f.dir.c_str(), "CAR");
    EXPECT_EQ(g_dbg.vinyl_selected, 0);
}

}  // namespace
