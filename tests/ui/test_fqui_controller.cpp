// Controller icons: the icon packs' strict checks, the PS2 texel layout,
// disc images (ISO 9660 written by xorriso, XDVDFS by our writer), action
// bindings and tokens, and the test icon folder index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "fx_fqui.h"
#include "fx_texture.h"
#include "ui/fqui_controller.h"
#include "ui/fqui_glyph_folder.h"
#include "ui/fqui_tex.h"
#include "ui/fqui_util.h"

namespace {

// Pairs a controller with the texture library its icons go into. The controller keeps a pointer to
// the library after a load, so the two share one lifetime here and the destructor frees the
// textures. Tests build a fresh pair wherever an earlier load must not leak into the next check.
struct icons {
    fq_controller ctl;
    fq_texlib lib;
    icons() {
        fq_controller_init(&ctl);
        fq_texlib_init(&lib);
    }
    ~icons() { fq_texlib_free(&lib); }
    // Both helpers feed a pack from memory and return 1 when icons were added and 0 when the pack
    // was refused.
    int ps2(const fx_bytes& pack) { return fq_controller_load_pack(&ctl, &lib, pack.data(), pack.size()); }
    int xbox(const fx_bytes& pack) { return fq_controller_load_xbox_pack(&ctl, &lib, pack.data(), pack.size()); }
};

TEST(FqController, InitSelectAndTables) {
    icons c;
    EXPECT_EQ(c.ctl.family, FQ_FAMILY_PC);
    EXPECT_STREQ(c.ctl.status, "PC text-only pills; original shared UI resources required");
    // Selecting returns 1 when the family has no icons to show and 0 when it can be used. The
    // status text is rewritten either way, which is why each call is followed by a check of it.
    EXPECT_EQ(fq_controller_select(&c.ctl, 0), 1);
    EXPECT_STREQ(c.ctl.status, "PS2 source unavailable (provide --ps2-iso)");
    EXPECT_EQ(fq_controller_select(&c.ctl, 1), 1);
    EXPECT_STREQ(c.ctl.status, "Xbox source unavailable (provide --xbox-iso)");
    // A family number out of range is treated as PS2, as the PS2 status text shows.
    EXPECT_EQ(fq_controller_select(&c.ctl, 7), 1);
    EXPECT_STREQ(c.ctl.status, "PS2 source unavailable (provide --ps2-iso)");
    EXPECT_EQ(fq_controller_select(&c.ctl, 2), 0);

    // Family 0 is PS2, 1 is Xbox and 2 is PC. PC has no icon table, so its count is 0, yet it
    // counts as available further down because its pills are plain text.
    EXPECT_EQ(fq_controller_family_icon_count(0), 19);
    EXPECT_EQ(fq_controller_family_icon_count(1), 47);
    EXPECT_EQ(fq_controller_family_icon_count(2), 0);
    EXPECT_STREQ(fq_controller_icon_name(0), "PS2_TRIANGLE");
    EXPECT_EQ(fq_controller_icon_key(18), fq_hash_upper("PS2_SQUARE"));
    // The PS2 table ends at index 18. One past the end gives a null name and a zero key instead of
    // reading beyond the table.
    EXPECT_EQ(fq_controller_icon_name(19), nullptr);
    EXPECT_EQ(fq_controller_icon_key(19), 0u);
    EXPECT_STREQ(fq_controller_family_icon_name(1, 7), "left trigger");
    EXPECT_EQ(fq_controller_family_icon_key(1, 7), 0x68FDF2FDu);
    EXPECT_STREQ(fq_controller_family_icon_name(1, 23), "french 1c4bc1c4");
    EXPECT_EQ(fq_controller_family_icon_key(1, 46), 0xF74D0529u);
    EXPECT_EQ(fq_controller_family_icon_name(1, 47), nullptr);
    EXPECT_EQ(fq_controller_family_icon_key(2, 0), 0u);
    EXPECT_EQ(fq_controller_family_available(&c.ctl, 2), 1);
    EXPECT_EQ(fq_controller_family_available(&c.ctl, 0), 0);
    EXPECT_EQ(fq_controller_family_available(&c.ctl, 3), 0);
}

TEST(FqController, Ps2TexelAddresses) {
    struct {
        // Texels are not stored row by row: one step right moves 4 places, one step down moves 64,
        // and two steps down lands on 17.
        int x, y, addr;
    } cases[] = {{0, 0, 0}, {1, 0, 4}, {0, 1, 64}, {0, 2, 17}, {31, 31, 1023}};
    for (const auto& c : cases) EXPECT_EQ(fq_ps2_icon_address(c.x, c.y), c.addr) << c.x << "," << c.y;
    // Counts how often each address is produced. 32 x 32 texels onto 1024 addresses with each
    // count exactly 1 means no texel is lost and no two share a place, which the few sample points
    // above can't show.
    std::vector<int> seen(1024, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            int a = fq_ps2_icon_address(x, y);
            ASSERT_GE(a, 0);
            ASSERT_LT(a, 1024);
            seen[(size_t)a]++;
        }
    for (int a = 0; a < 1024; a++) EXPECT_EQ(seen[(size_t)a], 1) << a;
}

TEST(FqController, Ps2PackLoadsAndDecodes) {
    icons c;
    fx_icon_pack pack = fx_ps2_icon_pack(3);
    // Another texture in the library first: icons are appended after it.
    fq_texture* other = fq_texlib_append(&c.lib);
    // Gives the earlier texture a key of its own so that it can't be taken for an icon when
    // textures are looked up by key.
    other->key = 1;
    ASSERT_EQ(c.ps2(fx_icon_pack_write(pack)), 1);
    EXPECT_EQ(c.ctl.ps2_loaded, 1);
    EXPECT_EQ(c.ctl.lib, &c.lib);
    // One texture that was already there plus the 19 icons.
    ASSERT_EQ(c.lib.count, 20);
    for (int i = 0; i < 19; i++) {
        int slot = c.ctl.ps2_slots[i];
        // A slot is the library index plus one, which leaves 0 free to mean "no icon". With the
        // other texture at index 0, icon 0 sits at index 1 and has slot 2, and icon 18 has slot
        // 20. The lookups below subtract one for the same reason.
        ASSERT_EQ(slot, i + 2);
        const fq_texture& t = c.lib.textures[slot - 1];
        EXPECT_EQ(t.key, fq_controller_icon_key(i));
        EXPECT_STREQ(t.name, fq_controller_icon_name(i));
        EXPECT_EQ(t.width, 32);
        EXPECT_EQ(t.format, 4u);
        EXPECT_EQ(t.byte78, 1);
        EXPECT_STREQ(t.path, "synthetic-test:RKPZONES/ZZDATA1.BIN");
        // The wanted pixels come from the test helper's own conversion of the source icon, so both
        // the texel order and the palette handling of the loader are compared with a second
        // computation.
        fx_bytes want = fx_ps2_icon_expected(pack.icons[(size_t)i]);
        EXPECT_EQ(memcmp(fq_texlib_pixels(&c.lib, slot - 1), want.data(), want.size()), 0) << i;
        EXPECT_EQ(fq_texlib_find(&c.lib, t.key), slot - 1);  // the index was rebuilt
    }
    // Loading a pack doesn't change the selected family, so the PC text stays until the PS2 family
    // is selected.
    EXPECT_STREQ(c.ctl.status, "PC text-only pills; original shared UI resources required");
    EXPECT_EQ(fq_controller_select(&c.ctl, 0), 0);
    EXPECT_STREQ(c.ctl.status, "PS2 original icons available; action map is demo configuration");
}

TEST(FqController, Ps2PackRejections) {
    // Starts from a pack that would load, applies one change and serialises the result, so a
    // refusal can be put down to that change alone.
    auto with = [](auto change) {
        fx_icon_pack p = fx_ps2_icon_pack(1);
        change(&p);
        return fx_icon_pack_write(p);
    };
    fx_bytes longer = fx_icon_pack_write(fx_ps2_icon_pack(1));
    // The container's size field still gives the old length, so one byte is left over behind it.
    longer.push_back(0);
    fx_bytes key_mismatch = fx_icon_pack_write(fx_ps2_icon_pack(1));
    // Looks for the key list chunk by its id, one byte at a time so that no alignment is assumed.
    // Past the 8 header bytes the entries are 8 bytes each, so entry 3 starts at 8 + 24 = 32 bytes
    // from the id. If the id were not found the pack would stay valid, and its case below would
    // fail rather than pass unnoticed.
    for (size_t i = 0; i + 8 <= key_mismatch.size(); i++)
        if (kz_rd_u32(&key_mismatch[i]) == 0x33310002u) {
            key_mismatch[i + 8 + 8 * 3] ^= 1;  // the fourth key list entry
            break;
        }
    struct {
        const char* name;
        fx_bytes pack;
    } cases[] = {
        {"header text differs in one letter", with([](fx_icon_pack* p) { p->header_text[7] = 'g'; })},
        {"18 of 19 icons", with([](fx_icon_pack* p) { p->icons.pop_back(); })},
        {"header of 120 bytes", with([](fx_icon_pack* p) { p->header_size = 120; })},
        {"two key lists", with([](fx_icon_pack* p) { p->two_key_lists = true; })},
        {"version 4", with([](fx_icon_pack* p) { p->version = 4; })},
        {"table rows of 60", with([](fx_icon_pack* p) { p->row = 60; })},
        {"one icon twice", with([](fx_icon_pack* p) { p->icons.push_back(p->icons[3]); })},
        {"width 16", with([](fx_icon_pack* p) { p->icons[5].width = 16; })},
        {"format 8", with([](fx_icon_pack* p) { p->icons[5].format = 8; })},
        {"byte 78 not 1", with([](fx_icon_pack* p) { p->icons[0].byte78 = 0; })},
        {"511 stored bytes", with([](fx_icon_pack* p) { p->icons[2].stored = 511; })},
        {"palette of 1024", with([](fx_icon_pack* p) { p->icons[2].palette_bytes = 1024; })},
        {"pixels past the data", with([](fx_icon_pack* p) { p->icons[18].pixels.resize(300); })},
        {"container size not the rest", longer},
        {"record key and key list differ", key_mismatch},
        {"empty", fx_bytes()},
    };
    // A PS2 pack is taken whole or not at all. Even when the fault is in the last icon, as with
    // the cut pixels of icon 18, none of the icons before it may stay in the library.
    for (const auto& k : cases) {
        icons c;
        EXPECT_EQ(c.ps2(k.pack), 0) << k.name;
        EXPECT_EQ(c.lib.count, 0) << k.name;
        EXPECT_EQ(c.ctl.ps2_loaded, 0) << k.name;
    }
    // Extra records of other keys and unknown chunks are fine.
    icons c;
    // The added record has a width that would be refused on a real icon. The pack still loads with
    // 19 textures, so the size rules apply only to records whose key is in the icon table, and the
    // others are not added.
    fx_icon_pack p = fx_ps2_icon_pack(2);
    fx_icon extra = p.icons[0];
    extra.key = 0x12345678;
    extra.width = 7;
    p.icons.insert(p.icons.begin() + 4, extra);
    EXPECT_EQ(c.ps2(fx_icon_pack_write(p)), 1);
    EXPECT_EQ(c.lib.count, 19);
}

TEST(FqController, XboxPackKeepsTheIconsThatPass) {
    icons c;
    fx_icon_pack p = fx_xbox_icon_pack(4);
    ASSERT_EQ(c.xbox(fx_icon_pack_write(p)), 1);
    // The helper's pack holds the first 23 of the 47 Xbox icons.
    ASSERT_EQ(c.lib.count, 23);
    for (int i = 0; i < 23; i++) {
        int slot = c.ctl.xbox_slots[i];
        ASSERT_GT(slot, 0) << i;
        const fq_texture& t = c.lib.textures[slot - 1];
        // The expected format depends on the table position: index 7, the left trigger, has one of
        // its own.
        EXPECT_EQ(t.format, i == 7 ? 0x22u : 0x24u);
        fx_bytes want(32 * 32 * 4);
        // These formats carry their colours in the pixel blocks, so no palette is passed. The
        // result is 4 bytes per texel, 4096 bytes for one icon.
        ASSERT_TRUE(fq_tex_decode(t.format, 32, 32, p.icons[(size_t)i].pixels.data(), p.icons[(size_t)i].pixels.size(), nullptr, want.data()));
        EXPECT_EQ(memcmp(fq_texlib_pixels(&c.lib, slot - 1), want.data(), want.size()), 0) << i;
        EXPECT_STREQ(t.path, "synthetic-test:RKPZONES/ZZDATA5.BIN");
    }
    for (int i = 23; i < 47; i++) EXPECT_EQ(c.ctl.xbox_slots[i], 0);
    // Half of the slots are empty and the family can still be selected, so an incomplete Xbox set
    // counts as available.
    EXPECT_EQ(fq_controller_select(&c.ctl, 1), 0);

    // 22 of 23, and icons failing their own checks, are left out.
    icons d;
    fx_icon_pack q = fx_xbox_icon_pack(5);
    // Removing the record at index 2 leaves the first two records in place, so the next two lines
    // still change the icons of table positions 0 and 1.
    q.icons.erase(q.icons.begin() + 2);
    q.icons[0].byte77 = 1;
    q.icons[1].format = 0x22;  // only the left trigger is DXT1
    q.icons[6].pixel_offset = q.icons[5].pixel_offset >= 0 ? q.icons[5].pixel_offset : -1;
    ASSERT_EQ(d.xbox(fx_icon_pack_write(q)), 1);
    // 23 icons less the one removed and the two that fail their checks. Unlike a PS2 pack, one bad
    // icon here costs only itself.
    EXPECT_EQ(d.lib.count, 20);
    EXPECT_EQ(d.ctl.xbox_slots[0], 0);
    EXPECT_EQ(d.ctl.xbox_slots[1], 0);
    EXPECT_EQ(d.ctl.xbox_slots[2], 0);
    // Slots follow the icon table and not the order of records in the pack, so the gap at position
    // 2 doesn't shift the later icons down.
    EXPECT_GT(d.ctl.xbox_slots[3], 0);
    // None passes: nothing is added.
    icons e;
    fx_icon_pack none = fx_xbox_icon_pack(6);
    for (fx_icon& ic : none.icons) ic.byte78 = 0;
    EXPECT_EQ(e.xbox(fx_icon_pack_write(none)), 0);
    EXPECT_EQ(e.lib.count, 0);
    // A PS2 pack is no Xbox pack (table rows of 84).
    EXPECT_EQ(e.xbox(fx_icon_pack_write(fx_ps2_icon_pack(1))), 0);
}

// --- disc images ----------------------------------------------------------------

bool have_xorriso() { return system("command -v xorriso >/dev/null 2>&1") == 0; }

// The game's data file: filler, then the icon pack across the scanner's
// first window boundary, then more filler.
fx_bytes zzdata(const fx_bytes& pack, size_t at) {
    // The pack will start at offset "at". The decoy written at bytes 100 to 107 must fit into this
    // filler, so "at" has to be 108 or more.
    fx_bytes d = fx_random_bytes(at, 11);
    // A decoy: a container id with an absurd size.
    fx_patch_u32(&d, 100, 0xB3300000u);
    // The claimed size is close to 2 GiB, far more than the file holds. The search has to pass
    // over this container and go on to the real one.
    fx_patch_u32(&d, 104, 0x7FFFFFF0u);
    fx_put_bytes(&d, pack.data(), pack.size());
    // With bytes following the pack, its end can only be taken from the container's own size and
    // not from the end of the file.
    fx_bytes tail = fx_random_bytes(5000, 12);
    fx_put_bytes(&d, tail.data(), tail.size());
    return d;
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. Each
// call needs its own directory: files from an earlier call would still be in the tree and end up
// in the new image, which would spoil the case where ZZDATA1.BIN must be absent.
std::string make_iso(const std::string& dir, const std::string& file, const fx_bytes& data) {
    std::string tree = dir + "/tree", iso = dir + "/game.iso";
    EXPECT_TRUE(fx_write_file(tree + "/RKPZONES/" + file, data));
    // This file is also used on its own later as an input that opens but, at 40 bytes, is far too
    // short to be an ISO image.
    EXPECT_TRUE(fx_write_file(tree + "/SYSTEM.CNF", fx_bytes(40, 'x')));
    std::string cmd = "xorriso -as mkisofs -quiet -o " + iso + " " + tree + " >/dev/null 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return iso;
}

TEST(FqController, Ps2DiscImageWrittenByXorriso) {
    if (!have_xorriso()) GTEST_SKIP() << "xorriso is not installed (scripts/setup installs it)";
    std::string dir = fx_temp_dir("iso");
    fx_bytes pack = fx_icon_pack_write(fx_ps2_icon_pack(7));
    // 65540 is 4 bytes past a multiple of the 2048-byte sector size, so checking only the starts
    // of sectors would miss the pack.
    std::string iso = make_iso(dir, "ZZDATA1.BIN", zzdata(pack, 65540));
    icons c;
    ASSERT_EQ(fq_controller_load_ps2(&c.ctl, &c.lib, iso.c_str()), 1) << c.ctl.status;
    EXPECT_EQ(c.lib.count, 19);
    // The texture path records where an icon came from: the image path, a colon and the file
    // inside the image. Packs loaded from memory have "synthetic-test" in place of the image path.
    EXPECT_EQ(std::string(c.lib.textures[0].path), iso + ":RKPZONES/ZZDATA1.BIN");
    EXPECT_EQ(std::string(c.ctl.ps2_path), iso);

    // An image whose data file holds no valid pack, one without the file,
    // a path that is no file, and an image that is no ISO at all.
    fx_bytes bad = fx_icon_pack_write(fx_ps2_icon_pack(7));
    bad[bad.size() / 2] ^= 0xFF;
    // One icon short, so the container is found on the disc but fails the same strict check as a
    // pack from memory.
    fx_icon_pack broken = fx_ps2_icon_pack(7);
    broken.icons.pop_back();
    std::string no_pack = make_iso(dir + "/b", "ZZDATA1.BIN", zzdata(fx_icon_pack_write(broken), 3000));
    std::string no_file = make_iso(dir + "/c", "ZZDATA2.BIN", zzdata(pack, 3000));
    // All three inputs can be opened, so they share one status text. It doesn't tell a missing
    // data file from a bad pack or from something that is no ISO.
    for (const std::string& img : {no_pack, no_file, dir + "/b/tree/SYSTEM.CNF"}) {
        icons d;
        EXPECT_EQ(fq_controller_load_ps2(&d.ctl, &d.lib, img.c_str()), 0) << img;
        EXPECT_STREQ(d.ctl.status, "PS2 ISO unavailable: no validated original controller pack in RKPZONES/ZZDATA1.BIN");
        EXPECT_EQ(d.lib.count, 0);
    }
    icons e;
    EXPECT_EQ(fq_controller_load_ps2(&e.ctl, &e.lib, (dir + "/missing.iso").c_str()), 0);
    EXPECT_STREQ(e.ctl.status, "PS2 ISO unavailable: cannot open supplied path");
    // A folder exists but is reported like a missing file, not like an image without a pack.
    EXPECT_EQ(fq_controller_load_ps2(&e.ctl, &e.lib, dir.c_str()), 0);  // a folder
    EXPECT_STREQ(e.ctl.status, "PS2 ISO unavailable: cannot open supplied path");
    fx_remove_tree(dir);
}

// The small ISO writer of the fuzz seeds makes images the loader reads too.
TEST(FqController, Ps2DiscImageOfTheSeedWriter) {
    std::string dir = fx_temp_dir("iso2");
    fx_bytes pack = fx_icon_pack_write(fx_ps2_icon_pack(2));
    // The names are given in lower case, and the loader still finds the file.
    ASSERT_TRUE(fx_write_file(dir + "/seed.iso", fx_iso9660_image("rkpzones", {{"zzdata1.bin", zzdata(pack, 4096)}})));
    icons c;
    EXPECT_EQ(fq_controller_load_ps2(&c.ctl, &c.lib, (dir + "/seed.iso").c_str()), 1) << c.ctl.status;
    EXPECT_EQ(c.lib.count, 19);
    fx_remove_tree(dir);
}

TEST(FqController, XdvdfsSearchAndXboxImage) {
    fx_bytes pack = fx_icon_pack_write(fx_xbox_icon_pack(8));
    // The third entry holds the pack and is looked up below as files[2]. The others give the
    // directory search neighbours with similar names, a nested folder and a file at the root.
    std::vector<fx_disc_file> files = {{"default.xbe", fx_bytes(3000, 1)}, {"RKPZONES/ZZDATA4.BIN", fx_bytes(10, 4)},
                                       {"RKPZONES/ZZDATA5.BIN", zzdata(pack, 70000)}, {"RKPZONES/a.bin", fx_bytes(5, 2)},
                                       {"Media/Sub/deep.bin", fx_bytes(7, 3)}, {"zzz", fx_bytes(1, 9)}};
    fx_bytes img = fx_xdvdfs_image(files);
    uint64_t off = 0, size = 0;
    // Repeated leading slashes and a different letter case must not matter. The offset returned is
    // in bytes from the start of the image, as the comparison below relies on.
    ASSERT_TRUE(fq_xdvdfs_find(img.data(), img.size(), "//rkpzones/zzdata5.bin", &off, &size));
    EXPECT_EQ(size, files[2].data.size());
    EXPECT_EQ(memcmp(&img[off], files[2].data.data(), size), 0);
    ASSERT_TRUE(fq_xdvdfs_find(img.data(), img.size(), "MEDIA/SUB/DEEP.BIN", &off, &size));
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(fq_xdvdfs_find(img.data(), img.size(), "/RKPZONES/ZZDATA6.BIN", &off, &size));
    EXPECT_FALSE(fq_xdvdfs_find(img.data(), img.size(), "/RKPZONES", &off, &size));  // a folder, not a file
    // A file in the middle of a path can't be entered like a folder.
    EXPECT_FALSE(fq_xdvdfs_find(img.data(), img.size(), "/default.xbe/x", &off, &size));
    // A directory entry stores its name length in one byte, so 255 is the longest name there can
    // be and 256 letters can't match anything.
    EXPECT_FALSE(fq_xdvdfs_find(img.data(), img.size(), ("/" + std::string(256, 'a')).c_str(), &off, &size));
    // The volume descriptor is a 2048-byte sector at 0x10000. Passing a size that ends 100 bytes
    // into it must fail even though the buffer itself goes on.
    EXPECT_FALSE(fq_xdvdfs_find(img.data(), 0x10000 + 100, "/zzz", &off, &size));

    std::string dir = fx_temp_dir("xiso");
    ASSERT_TRUE(fx_write_file(dir + "/game.iso", img));
    icons c;
    ASSERT_EQ(fq_controller_load_xbox(&c.ctl, &c.lib, (dir + "/game.iso").c_str()), 1) << c.ctl.status;
    EXPECT_EQ(c.lib.count, 23);
    EXPECT_EQ(std::string(c.lib.textures[0].path), dir + "/game.iso:RKPZONES/ZZDATA5.BIN");
    icons d;
    EXPECT_EQ(fq_controller_load_xbox(&d.ctl, &d.lib, (dir + "/none.iso").c_str()), 0);
    EXPECT_STREQ(d.ctl.status, "Xbox ISO unavailable: cannot open supplied path");
    // A well-formed image whose data file is found but holds only zeros, so the failure comes from
    // the search for the pack and not from the disc layout.
    ASSERT_TRUE(fx_write_file(dir + "/empty.iso", fx_xdvdfs_image({{"RKPZONES/ZZDATA5.BIN", fx_bytes(100, 0)}})));
    EXPECT_EQ(fq_controller_load_xbox(&d.ctl, &d.lib, (dir + "/empty.iso").c_str()), 0);
    EXPECT_STREQ(d.ctl.status, "Xbox ISO unavailable: no validated controller pack in RKPZONES/ZZDATA5.BIN");
    fx_remove_tree(dir);
}

// Directory trees that point back at themselves, twice-named entries and
// data outside the image.
TEST(FqController, HostileXdvdfsTrees) {
    fx_bytes img = fx_xdvdfs_image({{"A/B", fx_bytes(10, 1)}, {"C", fx_bytes(4, 2)}});
    // The volume descriptor holds the root directory's sector number at byte 20. Multiplied by
    // 2048 it gives the byte offset.
    uint32_t root = kz_rd_u32(&img[0x10000 + 20]);
    uint8_t* r = &img[(size_t)root * 2048];
    // The root directory's entries for A and C.
    auto entry = [&](const char* name) -> uint8_t* {
        // Entries start on 4-byte boundaries, with the name length at byte 13 and the name from
        // byte 14. The loop bound keeps the length byte inside the sector.
        for (size_t at = 0; at + 14 < 2048; at += 4)
            if (r[at + 13] == strlen(name) && memcmp(r + at + 14, name, strlen(name)) == 0) return r + at;
        return nullptr;
    };
    // Both pointers refer to the unchanged image. The blocks below work on copies and use only the
    // distances a - r and c - r to find the same entries there.
    uint8_t* a = entry("A");
    uint8_t* c = entry("C");
    ASSERT_TRUE(a && c);
    uint64_t off, size;
    {
        // A directory whose entry names the root's own sector: entering it
        // again on the path is refused.
        fx_bytes cyc = img;
        uint8_t* ea = &cyc[(size_t)root * 2048] + (a - r);
        // Bytes 4 to 7 of an entry hold the start sector of its data.
        fx_patch_u32(&cyc, (size_t)(ea - cyc.data()) + 4, root);
        EXPECT_FALSE(fq_xdvdfs_find(cyc.data(), cyc.size(), "A/A/A/C", &off, &size));
        EXPECT_FALSE(fq_xdvdfs_find(cyc.data(), cyc.size(), "A/C", &off, &size));
        // The loop harms only paths that go through A. The root itself can still be searched.
        EXPECT_TRUE(fq_xdvdfs_find(cyc.data(), cyc.size(), "C", &off, &size));
        EXPECT_TRUE(fq_xdvdfs_find(img.data(), img.size(), "A/B", &off, &size));
    }
    {
        // Two entries of one name: ambiguous, refused.
        fx_bytes dup = img;
        uint8_t* ea = &dup[(size_t)root * 2048] + (a - r);
        uint8_t* ec = &dup[(size_t)root * 2048] + (c - r);
        ea[14] = 'C';
        // Copies the attribute byte too, so both entries are plain files named C and the choice
        // can't be settled by one of them being a folder.
        ea[12] = ec[12];
        EXPECT_FALSE(fq_xdvdfs_find(dup.data(), dup.size(), "C", &off, &size));
    }
    {
        // A file whose data lies past the image.
        fx_bytes far = img;
        uint8_t* ec = &far[(size_t)root * 2048] + (c - r);
        // Sector 0x00FFFFFF times 2048 is about 32 GiB, far beyond the end of this small image.
        fx_patch_u32(&far, (size_t)(ec - far.data()) + 4, 0x00FFFFFFu);
        EXPECT_FALSE(fq_xdvdfs_find(far.data(), far.size(), "C", &off, &size));
    }
    {
        // Every entry's children pointing at each other and at themselves:
        // each entry is visited once, so the search ends.
        fx_bytes mesh = img;
        uint8_t* e = &mesh[(size_t)root * 2048];
        for (uint8_t* x : {e + (a - r), e + (c - r)}) {
            // Bytes 0 and 2 start the left and right child offsets, counted in units of 4 bytes,
            // so an entry at byte 16 is written as 4. Both entries now have A on the left and C on
            // the right, and each therefore points at itself once.
            x[0] = (uint8_t)((a - r) / 4);
            x[2] = (uint8_t)((c - r) / 4);
        }
        // C can be reached over more than one link but is still a single entry, so it must not be
        // refused as a name that occurs twice.
        EXPECT_TRUE(fq_xdvdfs_find(mesh.data(), mesh.size(), "C", &off, &size));
        EXPECT_EQ(size, 4u);
    }
    // More than 64 levels.
    std::string deep;
    for (int i = 0; i < 65; i++) deep += "D/";
    fx_bytes tall = fx_xdvdfs_image({{deep + "f", fx_bytes(1, 1)}});
    EXPECT_FALSE(fq_xdvdfs_find(tall.data(), tall.size(), (deep + "f").c_str(), &off, &size));
    std::string ok_depth;
    // 63 folders and the file name make 64 path parts, which still resolve, while the 65 folders
    // above are refused.
    for (int i = 0; i < 63; i++) ok_depth += "D/";
    fx_bytes fine = fx_xdvdfs_image({{ok_depth + "f", fx_bytes(1, 1)}});
    EXPECT_TRUE(fq_xdvdfs_find(fine.data(), fine.size(), (ok_depth + "f").c_str(), &off, &size));
}

// --- bindings --------------------------------------------------------------------

TEST(FqController, BindingsAndTokens) {
    icons c;
    uint32_t cross = fq_hash_upper("PS2_CROSS");
    // The action name is normalised before it is stored: the JOY_EVENT_VORN_ prefix goes and
    // SELECT becomes ACCEPT. Binding returns 0 for a key in the family's icon table, 1 for a key
    // that is stored but unknown there, and 2 when nothing is stored. No icons need to be loaded
    // for this.
    EXPECT_EQ(fq_controller_bind(&c.ctl, "JOY_EVENT_VORN_SELECT", cross), 0);
    EXPECT_STREQ(c.ctl.bindings[0].action, "ACCEPT");
    EXPECT_EQ(c.ctl.bindings[0].family, FQ_FAMILY_PS2);  // PC binds for PS2
    EXPECT_EQ(fq_controller_bind(&c.ctl, "BACK", 0x1234), 1);  // stored though no icon has that key
    EXPECT_EQ(c.ctl.binding_count, 2);
    EXPECT_EQ(fq_controller_bind(&c.ctl, "ACCEPT", fq_hash_upper("PS2_CIRCLE")), 0);  // replaces
    EXPECT_EQ(c.ctl.binding_count, 2);
    EXPECT_EQ(fq_controller_bind(nullptr, "X", 1), 2);
    EXPECT_EQ(fq_controller_bind(&c.ctl, nullptr, 1), 2);
    EXPECT_EQ(fq_controller_bind(&c.ctl, "", 1), 2);
    // An action name may have up to 39 characters, which with the terminator makes 40 bytes.
    // Longer names are refused and not cut.
    EXPECT_EQ(fq_controller_bind(&c.ctl, std::string(40, 'A').c_str(), 1), 2);
    EXPECT_EQ(fq_controller_bind(&c.ctl, std::string(39, 'A').c_str(), 1), 1);
    // Three bindings exist by now, so this adds ACT3 to ACT31 and brings the table to its limit of
    // 32.
    for (int i = c.ctl.binding_count; i < 32; i++) EXPECT_NE(fq_controller_bind(&c.ctl, ("ACT" + std::to_string(i)).c_str(), 1), 2);
    EXPECT_EQ(fq_controller_bind(&c.ctl, "ACT_33", 1), 2);
    EXPECT_EQ(fq_controller_bind(&c.ctl, "BACK", 5), 1);  // a known action still rebinds

    // Starts at a value no lookup here returns, so the check for 0 shows that the slot is written
    // even when there is no icon.
    int slot = 99;
    // A token lookup returns 0 with a slot when an icon can be drawn, 1 when the action is known
    // but has no icon for the selected family, and 2 when the action is unknown or an argument is
    // null.
    EXPECT_EQ(fq_controller_token(&c.ctl, "ACCEPT", &slot), 1);  // PC is selected
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(fq_controller_token(&c.ctl, "NOT_BOUND", &slot), 2);
    EXPECT_EQ(fq_controller_token(&c.ctl, nullptr, &slot), 2);
    EXPECT_EQ(fq_controller_token(nullptr, "ACCEPT", &slot), 2);
    fq_controller_select(&c.ctl, 0);
    EXPECT_EQ(fq_controller_token(&c.ctl, "JOY_EVENT_VORN_ACCEPT", &slot), 1);  // icons not loaded
    ASSERT_EQ(c.ps2(fx_icon_pack_write(fx_ps2_icon_pack(1))), 1);
    // Lookups normalise names as binding does, so SELECT finds the ACCEPT binding, which was
    // changed from the cross to the circle above. The library was empty before the load, so icon
    // 10 has slot 11.
    EXPECT_EQ(fq_controller_token(&c.ctl, "SELECT", &slot), 0);
    EXPECT_EQ(slot, c.ctl.ps2_slots[10]);  // PS2_CIRCLE
    EXPECT_EQ(fq_controller_token(&c.ctl, "BACK", &slot), 1);  // bound to a key no icon has
    fq_controller_select(&c.ctl, 1);
    EXPECT_EQ(fq_controller_token(&c.ctl, "ACCEPT", &slot), 1);  // bound for PS2 only
    // A binding for the Xbox family is a new one, and the table is full.
    EXPECT_EQ(fq_controller_bind(&c.ctl, "ACCEPT", 0x8522E0A0u), 2);

    icons x;
    fq_controller_select(&x.ctl, 1);
    EXPECT_EQ(fq_controller_bind(&x.ctl, "ACCEPT", 0x8522E0A0u), 0);  // the Xbox "A"
    // The binding takes the family selected at the time of the call. The same action can thus be
    // bound once for each family.
    EXPECT_EQ(x.ctl.bindings[0].family, FQ_FAMILY_XBOX);
    // A key is checked only against the table of the selected family, so a valid PS2 key is still
    // an unknown one here.
    EXPECT_EQ(fq_controller_bind(&x.ctl, "BACK", fq_hash_upper("PS2_CROSS")), 1);  // no Xbox icon
    ASSERT_EQ(x.xbox(fx_icon_pack_write(fx_xbox_icon_pack(2))), 1);
    EXPECT_EQ(fq_controller_token(&x.ctl, "ACCEPT", &slot), 0);
    EXPECT_EQ(slot, x.ctl.xbox_slots[10]);
}

// --- the test icon folder ---------------------------------------------------------------

TEST(FqGlyphFolder, BuiltInIndexValidatesAndLoadsNothing) {
    int n = 0;
    const fq_glyph_folder_entry* idx = fq_glyph_folder_index(&n);
    // One entry for each icon of the two families, 19 + 47.
    ASSERT_EQ(n, 66);
    // The paths repeat the keys of the icon tables, in the tables' own order
    // of keys.
    int ps2 = 0, xbox = 0;
    for (int i = 0; i < n; i++) {
        if (idx[i].family == 0) {
            // The count of PS2 entries so far doubles as the next table index, which makes this a
            // check of order as well. The Xbox keys below only have to occur somewhere in their
            // table.
            EXPECT_EQ(idx[i].key, fq_controller_icon_key(ps2)) << idx[i].path;
            ps2++;
        } else {
            bool known = false;
            for (int k = 0; k < 47; k++) known |= fq_controller_family_icon_key(1, k) == idx[i].key;
            EXPECT_TRUE(known) << idx[i].path;
            xbox++;
        }
        EXPECT_EQ(strlen(idx[i].digest[0]), 64u);
    }
    EXPECT_EQ(ps2, 19);
    EXPECT_EQ(xbox, 47);
    EXPECT_STREQ(idx[21].kind, "localized");
    EXPECT_STREQ(idx[21].language, "french");

    icons c;
    EXPECT_EQ(fq_controller_load_folder(&c.ctl, &c.lib, "/some/folder"), 0);
    // The return value counts no icons, but the index was accepted: test mode is on and each entry
    // has its own result, here status 7 for all of them.
    EXPECT_EQ(c.ctl.test_mode, 1);
    EXPECT_EQ(c.ctl.index_failure, 0);
    ASSERT_EQ(c.ctl.test_count, 66);
    for (int i = 0; i < 66; i++) EXPECT_EQ(c.ctl.tests[i].status, 7);
    EXPECT_STREQ(c.ctl.status, "TEST-ONLY PNG folder: unsupported on Windows");
    EXPECT_STREQ(c.ctl.test_folder, "/some/folder");
    EXPECT_EQ(c.lib.count, 0);
    EXPECT_EQ(fq_controller_select(&c.ctl, 0), 1);
    // In test mode the status is made from the number of icons available in the selected family,
    // so it differs from the text for a missing disc image.
    EXPECT_STREQ(c.ctl.status, "PS2 TEST-ONLY PNG folder: 0 / 19 available; source unavailable");
    fq_controller_select(&c.ctl, 1);
    EXPECT_STREQ(c.ctl.status, "Xbox TEST-ONLY PNG folder: 0 / 47 available; source unavailable");
    EXPECT_STREQ(fq_glyph_folder_status(7), "folder source unsupported on Windows");
    EXPECT_STREQ(fq_glyph_folder_status(0), "available");
    EXPECT_STREQ(fq_glyph_folder_status(11), "index configuration failure");
    // Status 11 is the last with a text. Numbers on either side of the range give "unknown"
    // instead of reading outside the table.
    EXPECT_STREQ(fq_glyph_folder_status(12), "unknown");
    EXPECT_STREQ(fq_glyph_folder_status(-1), "unknown");
}

TEST(FqGlyphFolder, BadIndexesFail) {
    int n = 0;
    const fq_glyph_folder_entry* builtin = fq_glyph_folder_index(&n);
    // Copies the built-in index, makes one change and loads it into a new controller. It returns
    // true only if the failure flag, the status text and an empty result list all agree, so a
    // half-finished refusal counts as a failure of the test.
    auto bad = [&](auto change) {
        std::vector<fq_glyph_folder_entry> idx(builtin, builtin + n);
        change(&idx);
        icons c;
        fq_controller_load_folder_index(&c.ctl, &c.lib, "f", idx.data(), (int)idx.size());
        return c.ctl.index_failure == 1 && strcmp(c.ctl.status, "TEST-ONLY PNG folder: index configuration failure") == 0 &&
               c.ctl.test_count == 0;
    };
    using v = std::vector<fq_glyph_folder_entry>;
    // An entry's path must be relative, split by single forward slashes, with no "." or ".." parts
    // and a file name at the end.
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[3].path, "ps2/../ps2_l1__739d7070.png"); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[3].path, "ps2/./x.png"); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[3].path, "/ps2/x.png"); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[3].path, "ps2//x.png"); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[3].path, "ps2\\x.png"); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[3].path, "ps2/"); }));
    // Fills 160 bytes with letters and leaves no terminator among them, so the path check must not
    // run on in search of one.
    EXPECT_TRUE(bad([](v* i) { memset((*i)[3].path, 'a', 160); }));
    // Digests must be exactly 64 lower-case hex digits. This case changes the entry's second
    // digest, and the next one ends the first digest after 63 characters.
    EXPECT_TRUE(bad([](v* i) { (*i)[5].digest[1][10] = 'A'; }));
    EXPECT_TRUE(bad([](v* i) { (*i)[5].digest[0][63] = 0; }));
    EXPECT_TRUE(bad([](v* i) { i->push_back((*i)[0]); }));  // 67 entries
    EXPECT_TRUE(bad([](v* i) { i->clear(); }));
    EXPECT_TRUE(bad([](v* i) { (*i)[7].width = 31; }));
    EXPECT_TRUE(bad([](v* i) { (*i)[7].family = 2; }));
    EXPECT_TRUE(bad([](v* i) { (*i)[7].key = 0; }));
    // Keys and paths must each be unique within the index, otherwise two entries would compete for
    // one icon or one file.
    EXPECT_TRUE(bad([](v* i) { (*i)[8].key = (*i)[7].key; }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[8].path, (*i)[7].path); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[2].kind, "localized"); }));     // PS2 has none
    // A language that is not accepted fails the whole index, even on an entry that is rightly
    // marked as localized.
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[21].language, "german"); }));
    EXPECT_TRUE(bad([](v* i) { strcpy((*i)[19].language, "french"); }));  // a base icon with a language
    EXPECT_FALSE(bad([](v* i) { i->resize(1); }));                       // one entry is a valid index
    icons c;
    // A null controller or library gives 0, the same value as an accepted index with no icons
    // loaded. The unchanged test_mode shows that the second call stopped before touching the
    // controller.
    EXPECT_EQ(fq_controller_load_folder_index(nullptr, &c.lib, "f", builtin, n), 0);
    EXPECT_EQ(fq_controller_load_folder_index(&c.ctl, nullptr, "f", builtin, n), 0);
    EXPECT_EQ(c.ctl.test_mode, 0);
}

}  // namespace
