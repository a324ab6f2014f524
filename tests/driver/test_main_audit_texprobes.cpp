// The start-up's texture and material probes over a small region bundle of
// our own (objects on every emission path, packs with palette, DXT1 and
// DXT3 textures, a slot-table LOC4DYNTEX), and on the sample city in a run
// that goes on to its capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/kz_texture.h"
#include "driver/main_audit_emission.h"
#include "driver/main_audit_material.h"
#include "driver/main_audit_smear.h"
#include "fx_chunk.h"
#include "fx_materials.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "fx_world.h"
#include "main_program_env.h"
#include "world/kz_audit_mesh.h"
#include "world/world.h"

namespace {

// Runs f with standard output captured and returns what it printed. googletest allows one capture
// of standard output at a time, so f must not call out_of itself. An EXPECT that fails inside f
// may print into the captured text, and then the comparison of that text fails too.
template <class F>
std::string out_of(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Returns the raw status from system(), with both output streams thrown away. The callers compare
// it with 0 and nothing else; a non-zero value is a wait status and not the command's exit code.
int run_cmd(const std::string& c) { return system((c + " > /dev/null 2>&1").c_str()); }

// The expected texts below spell these keys out as numbers: 767308f7 is PROBE_DXT1, 767308f9 is
// PROBE_DXT3 and 76793aab is PROBE_PAL8. Renaming a texture changes its key and so every text that
// holds it.
const uint32_t K_DXT1 = fx_tex_key("PROBE_DXT1"), K_DXT3 = fx_tex_key("PROBE_DXT3"), K_P8 = fx_tex_key("PROBE_PAL8");
// A key that no pack here holds; the tests use it for the not-found paths.
const uint32_t K_NONE = 0xDEADBEEFu;

// Each call returns bytes of its own. The bundle holds eight objects; seven are ROAD or TERRAIN
// and appear in the census, the eighth shows only in the object counts of the material dump.
fx_bytes probe_bundle() { return fx_material_bundle(); }

// A loaded neighbourhood of one region over a bundle (and optional
// LOC4DYNTEX bytes).
struct Region {
    // These vectors own the bytes that the neighbourhood points into with raw pointers, so they
    // must not be resized while nb is in use. A Region can be neither copied nor moved (the
    // unique_ptr member and the declared destructor see to that), so the pointers stay good for
    // its whole life.
    fx_bytes bundle, loc4;
    // The empty parentheses value-initialise the struct. The constructor then sets only the few
    // fields the probes need.
    std::unique_ptr<neighborhood> nb{new neighborhood()};
    // The parameters are moved into the members first, and the pointers are taken from the members
    // afterwards; taken from b or l they would not refer to the storage that this object keeps.
    // The name set here comes back in the reports as the source label "STREAMPROBE.BUN local TPK".
    explicit Region(fx_bytes b, fx_bytes l = {}) : bundle(std::move(b)), loc4(std::move(l)) {
        world_region* g = &nb->rgn[0];
        snprintf(g->name, sizeof g->name, "STREAMPROBE");
        g->data = bundle.data();
        g->size = (int32_t)bundle.size();
        // Indexes the bundle's texture pack. The index has its own allocations, which the
        // destructor releases, and its offsets refer to g->data, so data and size have to be set
        // before this call.
        kz_tpk_open(&g->tpk, g->data, g->size);
        nb->region_count = 1;
        // Without LOC4DYNTEX bytes both fields are left alone, and the record probe then prints
        // "[LOC4 fallback: not present]".
        if (!loc4.empty()) {
            nb->loc4dyntex = loc4.data();
            nb->loc4dyntex_size = (int32_t)loc4.size();
        }
    }
    // The index allocations are not owned by any destructor of the structs, so they are released
    // by hand. This body runs before the members are destroyed, so nb can still be read here.
    ~Region() {
        free(nb->rgn[0].tpk.entries);
        kz_tpk_lookup_free(&nb->rgn[0].tpk);
    }
};

// Eight lower-case digits with leading zeros, the form the probes use in their texts and file
// names: 0x0d74ad7b gives "0d74ad7b". Without the padding such a key would name a file that does
// not exist.
std::string hex(uint32_t k) {
    char b[16];
    snprintf(b, sizeof b, "%08x", k);
    return b;
}

// The RGB plane of a PNG file as Pillow reads it, after pngcheck accepts it.
std::string png_rgb(const std::string& png, const std::string& tmp) {
    // A failure is returned as words in place of pixels. They differ from the "no decode" of
    // decoded_rgb, so a comparison of the two cannot pass because both sides failed.
    if (run_cmd("pngcheck -q '" + png + "'") != 0) return "pngcheck failed";
    // The same scratch file is overwritten by each call with this tmp, so the plane is read back
    // into a string before the function returns.
    std::string raw = tmp + "/plane.rgb";
    // The assert rejects a palette or alpha image, so the bytes written are three per pixel, row
    // after row without padding. The paths stand in single quotes for the shell and must not
    // contain one themselves.
    if (run_cmd("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                "assert im.mode == 'RGB'; open(sys.argv[2], 'wb').write(im.tobytes())\" '" +
                png + "' '" + raw + "'") != 0)
        return "Pillow failed";
    std::ifstream f(raw, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// What a preview should contain: the region's own decode of the key, taken from its local pack
// only, so a key that exists just in LOC4DYNTEX gives "no decode".
std::string decoded_rgb(const Region& r, uint32_t key) {
    decoded_texture t;
    const world_region* g = &r.nb->rgn[0];
    if (!kz_tpk_decode(g->data, g->size, g->tpk.entries, g->tpk.count, key, &t)) return "no decode";
    // Width is widened to size_t before the multiplication, so the byte count is not formed in a
    // narrower type; an 8 x 4 texture gives 96 bytes. The copy has to come before kz_tex_free,
    // which releases the plane it reads from.
    std::string s((const char*)t.rgb, (size_t)t.width * t.height * 3);
    kz_tex_free(&t);
    return s;
}

// ---------------------------------------------------------------------------
// Emission census

TEST(EmissionCensus, EveryPathWithItsRows) {
    // The region must outlive the rewalk and the print. The counts themselves are not kept in it:
    // em_census_print takes only the track name and reads what em_census_rewalk left behind, so
    // the walk has to come first.
    Region r(probe_bundle());
    ASSERT_EQ(em_first_region(r.nb.get()), 0);
    ASSERT_EQ(em_census_rewalk(r.nb.get()), 1);
    EXPECT_EQ(kz_m102, 0);  // left as it was
    std::string out = out_of([] { em_census_print("STREAMPROBE"); });
    // Worked through: 78 indices are 26 triangles, so a category with 4 has 4/26 = 15.38%, and one
    // object of seven is 14.29%. The two emitted ranges are the two records of TRN_RDP_GOOD, which
    // passes validation and therefore has no row in the fallback lists. TRN_RDP_MULTI is marked
    // because its fallback key 767308f9 differs from slot 0's 767308f7; an object with a single
    // slot cannot differ in that way.
    EXPECT_EQ(out, "\n"
              "MILESTONE: 102  ROAD/TERRAIN emission census  track=STREAMPROBE\n"
              "category                                            objects     obj%    indices     tris     tri%\n"
              "1 validated per-submesh                                   1   14.29%         12        4   15.38%\n"
              "2 fallback: no 0x134B02                                   1   14.29%          6        2    7.69%\n"
              "3 fallback: multi-leaf                                    2   28.57%         24        8   30.77%\n"
              "4 fallback: malformed/non-contiguous                      2   28.57%         24        8   30.77%\n"
              "5 fallback: bad mat_id / empty or unresolved slot         1   14.29%         12        4   15.38%\n"
              "TOTAL                                                     7  100.00%         78       26  100.00%\n"
              "\n"
              "category 5 split: mat_id out of range 1, empty slot 0, slot key unresolved in this region's TPK set "
              "0\n"
              "emitted submesh ranges: 2 with their own resolved slot key, 0 falling back to the object's `last` ke"
              "y (0.000% of ranges)\n"
              "\n"
              "multi-slot fallback objects where `last` != slot 0 (the only immediate wrong-material candidates):\n"
              "  2 fallback: no 0x134B02                             0 of    1 objects,      0 tris (0.000% of all "
              "ROAD/TERRAIN tris)\n"
              "  3 fallback: multi-leaf                              1 of    2 objects,      4 tris (15.385% of all"
              " ROAD/TERRAIN tris)\n"
              "  4 fallback: malformed/non-contiguous                1 of    2 objects,      4 tris (15.385% of all"
              " ROAD/TERRAIN tris)\n"
              "  5 fallback: bad mat_id / empty or unresolved slot    1 of    1 objects,      4 tris (15.385% of al"
              "l ROAD/TERRAIN tris)\n"
              "\n"
              "2 fallback: no 0x134B02 -- first 1 objects in load order:\n"
              "  asset name                     cat      slots  recs leaves  fallback    slot 0 world XY / Z bounds"
              "                tris\n"
              "  TRN_RDP_SINGLE                 ROAD         1     0      1  767308f7  767308f7 [0 10][0 10][0.0 0."
              "0]                   2\n"
              "\n"
              "\n"
              "3 fallback: multi-leaf -- first 2 objects in load order:\n"
              "  asset name                     cat      slots  recs leaves  fallback    slot 0 world XY / Z bounds"
              "                tris\n"
              "  TRN_RDP_MULTI                  ROAD         2     0      2  767308f9  767308f7 [0 10][0 10][0.0 0."
              "0]                   4  <-- multi-slot, last != slot0\n"
              "  TRN_RDP_TWOLEAF                ROAD         1     0      1  767308f7  767308f7 [0 30][0 10][0.0 0."
              "0]                   4\n"
              "\n"
              "\n"
              "4 fallback: malformed/non-contiguous -- first 2 objects in load order:\n"
              "  asset name                     cat      slots  recs leaves  fallback    slot 0 world XY / Z bounds"
              "                tris\n"
              "  TRN_RDP_GAP                    ROAD         2     2      1  767308f9  767308f7 [0 30][0 10][0.0 0."
              "0]                   4  <-- multi-slot, last != slot0\n"
              "  TRN_RDP_SHORT                  ROAD         1     0      1  767308f7  767308f7 [0 30][0 10][0.0 0."
              "0]                   4\n"
              "\n"
              "\n"
              "5 fallback: bad mat_id / empty or unresolved slot -- first 1 objects in load order:\n"
              "  asset name                     cat      slots  recs leaves  fallback    slot 0 world XY / Z bounds"
              "                tris\n"
              "  TRN_RDP_BADMAT                 ROAD         2     2      1  767308f9  767308f7 [0 30][0 10][0.0 0."
              "0]                   4  <-- multi-slot, last != slot0\n"
              "\n");
    // The census outlives this test's Region, so it is cleared here and not left for whichever
    // test runs next.
    kz_m102_reset();
}

// The layout search: an operand that matches nothing prints the compact
// lines only; a matching one prints its bases, chain, hits and mat_id
// candidates.
TEST(B02Probe, CompactAndVerboseObjects) {
    Region r(probe_bundle());
    // em_b02_probe is given bytes and a name but no list of objects; the compact lines follow the
    // census, seven objects without the bundle's eighth. So the walk has to come first here too.
    ASSERT_EQ(em_census_rewalk(r.nb.get()), 1);
    const uint8_t* b = r.bundle.data();
    int64_t n = (int64_t)r.bundle.size();
    std::string none = out_of([&] { em_b02_probe(b, n, "NO_SUCH_OBJECT", "STREAMPROBE"); });
    // TRN_RDP_GOOD has a body of 120 = 2 x 60 bytes, and its records (0,6) and (6,6) fill 0..12
    // exactly. TRN_RDP_GAP has the same size but no field pair without a hole. TRN_RDP_BADMAT
    // still scores a hit, because the search looks at the index partition and not at mat_id.
    // TRN_RDP_SHORT has 50 bytes, which no multiple of 4 divides, so no stride is tried at all.
    EXPECT_EQ(none, "\n"
              "MILESTONE: 104  0x134B02 stride/field probe  track=STREAMPROBE\n"
              "method: every 4-aligned stride that divides the body exactly is tried; at each stride every 4-aligne"
              "d\n"
              "        (start, count) pair of u32 fields; a hit needs a complete contiguous partition of the paired"
              "\n"
              "        usable index span, every count a positive multiple of 3; nothing is inferred from names or\n"
              "        textures\n"
              "   TRN_RDP_GOOD                   base +4   60B: VALID   chain 12 / avail 12 (whole tris 12, pad 0) "
              " COVERS EVERY WHOLE TRIANGLE\n"
              "TRN_RDP_GOOD                   body   120  avail    12  hits  1  first: stride 60 n 2 start@+52 coun"
              "t@+12\n"
              "TRN_RDP_SINGLE                 no B02 leaf\n"
              "TRN_RDP_MULTI                  no B02 leaf\n"
              "TRN_RDP_GAP                    body   120  avail    12  hits  0\n"
              "TRN_RDP_BADMAT                 body   120  avail    12  hits  1  first: stride 60 n 2 start@+52 coun"
              "t@+12\n"
              "   TRN_RDP_TWOLEAF                base +4   60B: VALID   chain 12 / avail 12 (whole tris 12, pad 0) "
              " COVERS EVERY WHOLE TRIANGLE\n"
              "TRN_RDP_TWOLEAF                body    60  avail    12  hits  3  first: stride 60 n 1 start@+28 coun"
              "t@+12\n"
              "TRN_RDP_SHORT                  body    50  avail    12  hits  0\n"
              "\n"
              "working 60-byte sibling for comparison:\n");
    // The operand must be the whole object name. The matched object gets the long block in its
    // place in the list and the others keep their compact lines, so both forms are checked in one
    // text.
    std::string good = out_of([&] { em_b02_probe(b, n, "TRN_RDP_GOOD", "STREAMPROBE"); });
    // The leaf has 124 bytes. After the 4 bytes of filler 120 remain, which are two whole records;
    // from base +0 the remainder is 124 % 60 = 4, which shows that the filler must be skipped. The
    // fields at +28 and +32 are both named as mat_id candidates, since in both records each holds
    // a value below the slot count 2; the search does not choose between them.
    EXPECT_EQ(good, "\n"
              "MILESTONE: 104  0x134B02 stride/field probe  track=STREAMPROBE\n"
              "method: every 4-aligned stride that divides the body exactly is tried; at each stride every 4-aligne"
              "d\n"
              "        (start, count) pair of u32 fields; a hit needs a complete contiguous partition of the paired"
              "\n"
              "        usable index span, every count a positive multiple of 3; nothing is inferred from names or\n"
              "        textures\n"
              "   base +4   (byte-filler skip) body  120  body%60 = 0  -> 2 records\n"
              "   TRN_RDP_GOOD                   base +4   60B: VALID   chain 12 / avail 12 (whole tris 12, pad 0) "
              " COVERS EVERY WHOLE TRIANGLE\n"
              "       rec 0  start 0 count 6 mat_id 0\n"
              "       rec 1  start 6 count 6 mat_id 1\n"
              "   base +0   (no skip) body  124  body%60 = 4  -> 2 records\n"
              "== TRN_RDP_GOOD  cat ROAD  slots 2  B02 size 124 filler 4 body 120  B03 usable 12 indices (4 tris, r"
              "emainder 0)\n"
              "   HIT stride  60  n   2  start@+52  count@+12   partition 0..12 exact\n"
              "   total field-layout hits: 1\n"
              "   mat_id candidates at stride 60 (all values < 2): +28 +32\n"
              "TRN_RDP_SINGLE                 no B02 leaf\n"
              "TRN_RDP_MULTI                  no B02 leaf\n"
              "TRN_RDP_GAP                    body   120  avail    12  hits  0\n"
              "TRN_RDP_BADMAT                 body   120  avail    12  hits  1  first: stride 60 n 2 start@+52 coun"
              "t@+12\n"
              "   TRN_RDP_TWOLEAF                base +4   60B: VALID   chain 12 / avail 12 (whole tris 12, pad 0) "
              " COVERS EVERY WHOLE TRIANGLE\n"
              "TRN_RDP_TWOLEAF                body    60  avail    12  hits  3  first: stride 60 n 1 start@+28 coun"
              "t@+12\n"
              "TRN_RDP_SHORT                  body    50  avail    12  hits  0\n"
              "\n"
              "working 60-byte sibling for comparison:\n");
    // As in the census test, the walk's result is shared state and is cleared before the next
    // test.
    kz_m102_reset();
}

// ---------------------------------------------------------------------------
// Material dump

TEST(MaterialDump, FindsCountsAndSearches) {
    // The three results start at values the first search must overwrite: a match has to move pos
    // from -1 to a place inside the bundle. The same variables are then reused by the later
    // searches, so the order of the checks matters.
    fx_bytes b = probe_bundle();
    int64_t pos = -1;
    uint32_t size = 0;
    int32_t objects = 0;
    // Returns 1 on a match. The object count includes the match itself: TRN_RDP_GOOD,
    // TRN_RDP_SINGLE, TRN_RDP_MULTI, then TRN_RDP_GAP as the fourth.
    EXPECT_EQ(m100_find(b.data(), 0, (int64_t)b.size(), "TRN_RDP_GAP", &pos, &size, &objects), 1);
    EXPECT_GT(pos, 0);
    EXPECT_EQ(objects, 4);  // stops at the match
    // A mere prefix of a name is no match, so this search walks on to the end and counts all eight
    // objects.
    EXPECT_EQ(m100_find(b.data(), 0, (int64_t)b.size(), "TRN_RDP", &pos, &size, &objects), 0);
    EXPECT_EQ(objects, 8);
    std::string listed;
    // A leading star turns the search into a listing: names that contain the rest, here "_G", are
    // printed, the walk does not stop at them and the result is 0. The check sits inside the
    // lambda because out_of hands back only the printed text.
    listed = out_of([&] { EXPECT_EQ(m100_find(b.data(), 0, (int64_t)b.size(), "*_G", &pos, &size, &objects), 0); });
    EXPECT_EQ(listed, "  [obj] TRN_RDP_GOOD\n  [obj] TRN_RDP_GAP\n");
    EXPECT_EQ(objects, 8);
    // Truncated and hostile chunk sizes end the walk.
    for (size_t cut : {(size_t)0, (size_t)7, b.size() / 2}) {
        // Lengths 0 and 7 are too short for a chunk's id and size of four bytes each; half the
        // bundle ends with chunks that claim more bytes than are left. The copy makes the data end
        // where the vector ends, so a walk that went too far would leave the vector and not just
        // read on in the bundle. No result is checked, since the point is that the call returns.
        fx_bytes t(b.begin(), b.begin() + (long)cut);
        m100_find(t.data(), 0, (int64_t)t.size(), "TRN_RDP_GAP", &pos, &size, &objects);
    }
}

TEST(MaterialDump, SlotsLeavesSubmeshesAndPreviews) {
    Region r(probe_bundle());
    std::string tmp = fx_temp_dir("material");
    std::string prefix = tmp + "/mm";
    std::string out = out_of([&] {
        mm_material_dump(r.bundle.data(), (int32_t)r.bundle.size(), &r.nb->rgn[0].tpk, "STREAMPROBE", prefix.c_str(),
                         "TRN_RDP_GOOD");
    });
    // The offsets fit together: the object's payload starts at 16 and the slot leaf's lies 197
    // bytes into it, hence @213. The second entry follows 8 bytes later at +205. The leaf's four
    // words are key, 0, key, 0, so the last non-zero one is slot 1's 76793aab, and that is the key
    // selected for a ROAD object. 192 bytes at 24 each are 8 vertices, and 24 bytes of u16 are 12
    // indices.
    EXPECT_EQ(out, "MILESTONE: 100  object material dump  TRN_RDP_GOOD in STREAMPROBE\n"
              "\n"
              "object chunk 0x80134010 payload@16 size 577  name \"TRN_RDP_GOOD\"  cat ROAD\n"
              "\n"
              "0x134012 leaves: 1\n"
              "  leaf 0 @213 size 16  (stride-8 entries: 2)\n"
              "    slot 0  payload@+197    key 767308f7 pad 00000000  PROBE_DXT1               16 x 16\n"
              "    slot 1  payload@+205    key 76793aab pad 00000000  PROBE_PAL8               8 x 4\n"
              "\n"
              "kz_mesh_texkey_cat selects: 76793aab\n"
              "  rule: cat is ROAD -> returns `last`, the LAST non-zero u32\n"
              "        scanned at stride 4 over every 0x134012 leaf\n"
              "        (resolvability is NOT consulted for ROAD/TERRAIN)\n"
              "\n"
              "0x134B01 vertex leaves: 1, 0x134B03 index leaves: 1, 0x134B02 submesh leaves: 1\n"
              "  0x134B01[0] @237 size 192  filler 0  -> 8 verts @24B\n"
              "  0x134B03[0] @569 size 24  filler 0  -> 12 u16 indices\n"
              "  0x134B02[0] @437 size 124  filler 4  body 120  body%60 = 0\n"
              "kz_mesh_submeshes decoded: 2 record(s)\n"
              "  sub 0  start 0 count 6 mat_id 0\n"
              "  sub 1  start 6 count 6 mat_id 1\n"
              "\n"
              "candidate previews (1x nearest, no rescale):\n"
              "  767308f7 16x16 -> " + prefix + "_TRN_RDP_GOOD_slot0_767308f7_16x16.png\n"
              "  76793aab 8x4 -> " + prefix + "_TRN_RDP_GOOD_slot1_76793aab_8x4.png\n"
              "\n");
    // The text above only shows that files were announced. Here each one is opened and its pixels
    // compared with the region's decode, 768 bytes for the 16 x 16 slot and 96 for the 8 x 4 one.
    for (int i = 0; i < 2; i++) {
        uint32_t key = i == 0 ? K_DXT1 : K_P8;
        std::string png = prefix + "_TRN_RDP_GOOD_slot" + std::to_string(i) + "_" + hex(key) +
                          (i == 0 ? "_16x16.png" : "_8x4.png");
        EXPECT_EQ(png_rgb(png, tmp), decoded_rgb(r, key)) << png;
    }
    // A missing object still prints the heading, then the number of objects looked at, so a
    // misspelt name can be told from a bundle without objects. No preview section follows.
    std::string missing = out_of([&] {
        mm_material_dump(r.bundle.data(), (int32_t)r.bundle.size(), &r.nb->rgn[0].tpk, "STREAMPROBE", prefix.c_str(),
                         "TRN_NOWHERE");
    });
    EXPECT_EQ(missing, "MILESTONE: 100  object material dump  TRN_NOWHERE in STREAMPROBE\n\n"
                       "object \"TRN_NOWHERE\" not found in STREAMPROBE (8 objects scanned)\n\n");
}

// A preview that cannot be written is not announced: one line on standard
// error names the file and the reason, and the dump goes on.
TEST(MaterialDump, UnwritablePreviewIsReported) {
    Region r(probe_bundle());
    // Only the temporary folder exists, not the folders below it, so opening the file fails
    // whatever user runs the test. That would not hold for a folder that is merely
    // write-protected.
    std::string prefix = fx_temp_dir("material") + "/no/such/folder/mm";
    // Standard error has a capture of its own, so it may stay open around the out_of call, which
    // captures standard output.
    testing::internal::CaptureStderr();
    std::string out = out_of([&] {
        mm_material_dump(r.bundle.data(), (int32_t)r.bundle.size(), &r.nb->rgn[0].tpk, "STREAMPROBE", prefix.c_str(),
                         "TRN_RDP_SINGLE");
    });
    std::string err = testing::internal::GetCapturedStderr();
    // The empty line right after the section's heading proves that no row was printed for the
    // failed file and that the dump still reached its end.
    EXPECT_NE(out.find("\ncandidate previews (1x nearest, no rescale):\n\n"), std::string::npos) << out;
    // The whole of standard error is compared, so the one slot of TRN_RDP_SINGLE gives one message
    // and nothing else is reported.
    EXPECT_EQ(err, "mesh-material: cannot write " + prefix + "_TRN_RDP_SINGLE_slot0_" + hex(K_DXT1) +
                       "_16x16.png: No such file or directory\n");
}

// ---------------------------------------------------------------------------
// Raw texture records

struct Sources {
    // Storage that tr_world_sources fills: the LOC4DYNTEX index, the list of sources and the label
    // text. They are members so that they live as long as the list is used. The list also draws on
    // the Region, which must outlive this object; the tests declare the Region first, so it is
    // destroyed last.
    tpk_index loc4 = {};
    tr_source src[4];
    char label[96];
    int32_t n = 0;
    explicit Sources(const Region& r) { n = tr_world_sources(r.nb.get(), &loc4, src, label, (int32_t)sizeof label); }
    // Only the LOC4DYNTEX index belongs to this struct. The region's own index is released by
    // Region, and freeing it here as well would free it twice.
    ~Sources() {
        free(loc4.entries);
        kz_tpk_lookup_free(&loc4);
    }
};

TEST(TpkRecord, ClassesAndTheP8Plane) {
    Region r(probe_bundle());
    Sources s(r);
    // Four entries come back even though this region has no LOC4DYNTEX, master or common pack. The
    // absent ones stay in the list and are printed as "not present".
    ASSERT_EQ(s.n, 4);
    std::string tmp = fx_temp_dir("tpk");
    std::string prefix = tmp + "/tp";
    std::string p8 = out_of([&] { tr_records(s.src, s.n, prefix.c_str(), K_P8); });
    // The ranges worked through: the index plane ends at 4736 + 256 + 32 = 5024, and the palette
    // at 4736 + 384 + 1024 = 6144, exactly the length of the data, so an end equal to the length
    // counts as valid. With 32 bytes for 8 x 4 texels the plane has one byte a texel. There is no
    // alpha plane, hence the empty range [256..-1], whose lower bound lies above its upper one.
    EXPECT_EQ(p8, "MILESTONE: 99  raw TPK records for key 76793aab\n"
              "  record layout: name +0x00 (24 bytes), key +0x18, Offset +0x24, PaletteOffset +0x28, Size +0x2c, Pa"
              "letteSize +0x30, W +0x38 (u16), H +0x3a (u16)\n"
              "record 0\n"
              "  source file/block     STREAMPROBE.BUN local TPK, block 0 (hdr@4012 size 648, dbase 4736)\n"
              "  24-byte name          \"PROBE_PAL8\"\n"
              "  key                   76793aab\n"
              "  Offset / PaletteOffset 256 / 384\n"
              "  Size / PaletteSize     32 / 1024\n"
              "  W / H raw u16          8 x 4\n"
              "  classification         P8 (PaletteSize >= 1024)\n"
              "  W*H                    32  (Size 32 -> EXACTLY W*H (1 byte/texel index plane))\n"
              "  pixel range valid      yes (dbase+Offset+W*H = 5024 vs len 6144)\n"
              "  palette range valid    yes (dbase+PaletteOffset+1024 = 6144)\n"
              "[LOC4 fallback: not present]\n"
              "[master fallback: not present]\n"
              "[common fallback: not present]\n"
              "\n"
              "total raw records with this key: 1\n"
              "world_bind_textures resolves FIRST: STREAMPROBE.BUN local TPK, block 0  ->  raw W/H 8 x 4\n"
              "kz_tpk_decode returns:            ok  8 x 4   -> raw==decoded: YES\n"
              "authored draw bytes (order,usage,blend,wz) = (0,0,0,0) -> kz_tex_mode=0   alpha NULL(opaque) [256..-"
              "1]\n"
              "wrote 1x nearest PNG (no rescale, no filter): " + prefix + "_76793aab_8x4.png\n"
              "index plane: 32 bytes read, 3 distinct palette entries used\n"
              "\n");
    EXPECT_EQ(png_rgb(prefix + "_" + hex(K_P8) + "_8x4.png", tmp), decoded_rgb(r, K_P8));
    // The compressed records are told apart by size, as neither has a palette. DXT3 stores a byte
    // per texel, so the 8 x 8 texture's 64 bytes lie above 0.9 x 64 = 57.6; DXT1 stores half a
    // byte and stays below the limit.
    std::string dxt1 = out_of([&] { tr_records(s.src, s.n, prefix.c_str(), K_DXT1); });
    EXPECT_NE(dxt1.find("  classification         DXT1\n"), std::string::npos) << dxt1;
    std::string dxt3 = out_of([&] { tr_records(s.src, s.n, prefix.c_str(), K_DXT3); });
    EXPECT_NE(dxt3.find("  classification         DXT3 (Size > W*H*0.9)\n"), std::string::npos) << dxt3;
    // A key in no pack: the count, then only the line break.
    std::string none = out_of([&] { tr_records(s.src, s.n, prefix.c_str(), K_NONE); });
    // With no record there is no first source to name and nothing to decode, so those lines are
    // left out altogether and are not printed with empty values.
    EXPECT_EQ(none, "MILESTONE: 99  raw TPK records for key deadbeef\n"
              "  record layout: name +0x00 (24 bytes), key +0x18, Offset +0x24, PaletteOffset +0x28, Size +0x2c, Pa"
              "letteSize +0x30, W +0x38 (u16), H +0x3a (u16)\n"
              "[LOC4 fallback: not present]\n"
              "[master fallback: not present]\n"
              "[common fallback: not present]\n"
              "\n"
              "total raw records with this key: 0\n"
              "\n");
}

// The palette past the end of the source's data: the range check says so,
// the decode fails and no plane is written.
TEST(TpkRecord, PaletteOutOfRange) {
    Region r(probe_bundle());
    Sources s(r);
    // A copy of the entry, so that the shortened size does not touch the list in s. The bytes
    // behind it are all still there; only the stated length changes.
    tr_source cut = s.src[0];
    cut.size = 5100;  // the index plane ends at 5024, the palette at 6144
    std::string prefix = fx_temp_dir("tpk") + "/tp";
    // The list is this one entry, so the texts for the absent fallback packs do not appear.
    std::string out = out_of([&] { tr_records(&cut, 1, prefix.c_str(), K_P8); });
    EXPECT_NE(out.find("  pixel range valid      yes (dbase+Offset+W*H = 5024 vs len 5100)\n"
                       "  palette range valid    NO (dbase+PaletteOffset+1024 = 6144)\n"),
              std::string::npos)
        << out;
    // A failed decode reports 0 x 0, which can never equal the raw 8 x 4, so the comparison on the
    // same line must say NO.
    EXPECT_NE(out.find("kz_tpk_decode returns:            FAILED  0 x 0   -> raw==decoded: NO\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("wrote "), std::string::npos) << out;
    EXPECT_EQ(out.find("index plane:"), std::string::npos) << out;
}

// The palette plane that cannot be written is not announced either.
TEST(TpkRecord, UnwritablePlaneIsReported) {
    Region r(probe_bundle());
    Sources s(r);
    std::string prefix = fx_temp_dir("tpk") + "/no/such/folder/tp";
    testing::internal::CaptureStderr();
    std::string out = out_of([&] { tr_records(s.src, s.n, prefix.c_str(), K_P8); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("wrote "), std::string::npos) << out;
    // The count of palette entries comes from the pack's bytes and not from the image file, so it
    // is still printed when the file could not be written.
    EXPECT_NE(out.find("\nindex plane: 32 bytes read, 3 distinct palette entries used\n\n"), std::string::npos) << out;
    EXPECT_EQ(err, "tpk-record: cannot write " + prefix + "_" + hex(K_P8) + "_8x4.png: No such file or directory\n");
}

// A record in LOC4DYNTEX's slot-table pack is found there and decoded
// through its slot table.
TEST(TpkRecord, Loc4Source) {
    fx_slot_tex t;
    // A DXT1 texture of 8 x 8 without further mip levels: four blocks of 8 bytes, the Size 32 in
    // the report. Its name occurs in no other pack, so the lookup has to go past the region's.
    t.tex = fx_tex_from_rgba("LOC4_ONLY", KZ_TEX_FMT_DXT1, 8, 8, fx_test_rgba(8, 8, 1), false);
    Region r(probe_bundle(), fx_tpk_slotted("LOC4DYNTEX", {t}));
    Sources s(r);
    // The prefix is never used here, because the raw plane is written for palette records and this
    // one is DXT1; no file appears in the working folder.
    std::string out = out_of([&] { tr_records(s.src, s.n, "unused", fx_tex_key("LOC4_ONLY")); });
    // The LOC4 line "not present" is gone, since the pack now exists. The pixel check adds W*H, so
    // 384 + 0 + 64 = 448 against 472. A record with PaletteSize 0 gets "n/a": the sum 1408 lies
    // past the end, but it is not judged. The region's pack was searched as well and adds no line,
    // as it has no such key.
    EXPECT_EQ(out, "MILESTONE: 99  raw TPK records for key 1ee59392\n"
              "  record layout: name +0x00 (24 bytes), key +0x18, Offset +0x24, PaletteOffset +0x28, Size +0x2c, Pa"
              "letteSize +0x30, W +0x38 (u16), H +0x3a (u16)\n"
              "record 0\n"
              "  source file/block     LOC4DYNTEX.BIN, block 0 (hdr@8 size 312, dbase 384)\n"
              "  24-byte name          \"LOC4_ONLY\"\n"
              "  key                   1ee59392\n"
              "  Offset / PaletteOffset 0 / 0\n"
              "  Size / PaletteSize     32 / 0\n"
              "  W / H raw u16          8 x 8\n"
              "  classification         DXT1\n"
              "  W*H                    64  (Size 32 -> smaller than W*H)\n"
              "  pixel range valid      yes (dbase+Offset+W*H = 448 vs len 472)\n"
              "  palette range valid    n/a (dbase+PaletteOffset+1024 = 1408)\n"
              "[master fallback: not present]\n"
              "[common fallback: not present]\n"
              "\n"
              "total raw records with this key: 1\n"
              "world_bind_textures resolves FIRST: LOC4DYNTEX.BIN, block 0  ->  raw W/H 8 x 8\n"
              "kz_tpk_decode returns:            ok  8 x 8   -> raw==decoded: YES\n"
              "authored draw bytes (order,usage,blend,wz) = (0,0,0,0) -> kz_tex_mode=0   alpha present [0..255]\n"
              "\n");
}

// ---------------------------------------------------------------------------
// The smear audit's target

TEST(SmearTarget, MipChainCount) {
    // A level takes whole 4 x 4 blocks, 8 bytes each for format 1 and 16 for format 3, and at
    // least one block. So 16 x 16 in format 1 needs 128 + 32 + 8 + 8 + 8 = 184 bytes for five
    // levels. One byte less leaves four whole levels and an incomplete chain, and 63 bytes cannot
    // hold even the first level of 8 x 8 in format 3. In 32 x 4 the short side stays at 1 while
    // the long one goes on halving.
    const struct {
        int32_t format, w, h;
        int64_t bytes;
        int levels, complete;
    } rows[] = {
        {1, 16, 16, 128 + 32 + 8 + 8 + 8, 5, 1},  // 16, 8, 4, 2, 1
        {1, 16, 16, 128 + 32 + 8 + 8 + 7, 4, 0},
        {1, 16, 16, 128, 1, 0},
        {3, 8, 8, 64 + 16 + 16 + 16, 4, 1},
        {3, 8, 8, 63, 0, 0},
        {1, 32, 4, 64 + 32 + 16 + 8 + 8 + 8, 6, 1},  // 32x4, 16x2, 8x1, 4x1, 2x1, 1x1
        {1, 1, 1, 8, 1, 1},
    };
    for (const auto& c : rows) {
        // Starts at a value that is in no row, so a call that leaves it unset fails the second
        // check.
        int complete = -1;
        EXPECT_EQ(smear_mip_levels(c.format, c.w, c.h, c.bytes, &complete), c.levels) << c.w << "x" << c.h << " " << c.bytes;
        EXPECT_EQ(complete, c.complete) << c.w << "x" << c.h << " " << c.bytes;
    }
}

TEST(SmearTarget, ResolvesThroughRegionLoc4AndNothing) {
    fx_slot_tex mipped;
    // The last argument asks for the mip chain: 184 bytes for 16 x 16 in DXT1, the dxtlen that the
    // LOC4 report must show.
    mipped.tex = fx_tex_from_rgba("LOC4_MIPPED", KZ_TEX_FMT_DXT1, 16, 16, fx_test_rgba(16, 16, 2), true);
    Region r(probe_bundle(), fx_tpk_slotted("LOC4DYNTEX", {mipped}));
    // The region is tried before LOC4DYNTEX. This path yields decoded pixels only, so there is no
    // compressed blob and no encoded level to count, whatever the pack contains.
    std::string region = out_of([&] { smear_target_report(r.nb.get(), K_DXT3); });
    EXPECT_EQ(region, "\n"
              "MILESTONE: 98  target texture 767308f9\n"
              "  resolved via          region STREAM TPK (kz_tpk_decode)\n"
              "  dimensions            8 x 8\n"
              "  decoded surface       RGB + alpha plane\n"
              "  raw S3TC blob         ABSENT  dxtfmt 0  dxtlen 0\n"
              "  encoded mip levels    0  (world path decodes to RGB and calls glGenerateMipmap; the TPK chain is n"
              "ever retained)\n"
              "\n");
    // Not in the region's pack, so LOC4DYNTEX answers. This loader keeps the compressed blob, and
    // its 184 bytes give five levels down to 1 x 1.
    std::string loc4 = out_of([&] { smear_target_report(r.nb.get(), fx_tex_key("LOC4_MIPPED")); });
    EXPECT_EQ(loc4, "\n"
              "MILESTONE: 98  target texture 699608af\n"
              "  resolved via          LOC4DYNTEX (kz_load_car_tex_by_key)\n"
              "  dimensions            16 x 16\n"
              "  decoded surface       RGB\n"
              "  raw S3TC blob         present  dxtfmt 1  dxtlen 184\n"
              "  encoded mip levels    5  chain complete to 1x1: YES\n"
              "\n");
    // Neither pack knows the key, so the report stops after one failure line and prints no
    // dimensions.
    std::string none = out_of([&] { smear_target_report(r.nb.get(), K_NONE); });
    EXPECT_EQ(none, "\nMILESTONE: 98  target texture deadbeef\n  DECODE FAILED (region buffers already freed after "
                    "bind)\n\n");
    // The slot reported is the position in this array, so the target sits at 1 between two other
    // keys. All handles are 0, which lets the report run without a GL context.
    const uint32_t keys[] = {1, K_DXT3, 3};
    const uint32_t handles[] = {0, 0, 0};
    EXPECT_EQ(out_of([&] { smear_bound_report(K_DXT3, keys, handles, 3); }),
              "M98 target " + hex(K_DXT3) + " -> bound slot 1, GL id 0\n\n");
    // Slot -1 is what tells a miss from a hit here, since the GL id is 0 in both cases.
    EXPECT_EQ(out_of([&] { smear_bound_report(K_NONE, keys, handles, 3); }),
              "M98 target deadbeef -> bound slot -1, GL id 0\n\n");
}

// ---------------------------------------------------------------------------
// The sample city: each probe's lines, in their place in the start-up, and
// the run goes on to its capture.

struct Program : program_env {};

// The whole census of the sample city: 27 + 41 = 68 objects and 69156 / 3 = 23052 triangles. The
// 27 validated objects emit 55 ranges, so at least one has more than two. The detail list stops at
// 16 of the 41 rows, and the categories without objects get no list. Changing the sample's roads
// changes these figures as well as the offsets in the texts below.
const char* const k_sample_census =
    "\n"
    "MILESTONE: 102  ROAD/TERRAIN emission census  track=STREAML4RA\n"
    "category                                            objects     obj%    indices     tris     tri%\n"
    "1 validated per-submesh                                  27   39.71%      22680     7560   32.80%\n"
    "2 fallback: no 0x134B02                                  41   60.29%      46476    15492   67.20%\n"
    "3 fallback: multi-leaf                                    0    0.00%          0        0    0.00%\n"
    "4 fallback: malformed/non-contiguous                      0    0.00%          0        0    0.00%\n"
    "5 fallback: bad mat_id / empty or unresolved slot         0    0.00%          0        0    0.00%\n"
    "TOTAL                                                    68  100.00%      69156    23052  100.00%\n"
    "\n"
    "category 5 split: mat_id out of range 0, empty slot 0, slot key unresolved in this region's TPK set 0\n"
    "emitted submesh ranges: 55 with their own resolved slot key, 0 falling back to the object's `last` key (0.000% of ranges)\n"
    "\n"
    "multi-slot fallback objects where `last` != slot 0 (the only immediate wrong-material candidates):\n"
    "  2 fallback: no 0x134B02                             0 of   41 objects,      0 tris (0.000% of all ROAD/TERRAIN tris)\n"
    "\n"
    "2 fallback: no 0x134B02 -- first 16 objects in load order:\n"
    "  asset name                     cat      slots  recs leaves  fallback    slot 0 world XY / Z bounds                tris\n"
    "  TRN_RDP_CROSS_0_0              ROAD         1     0      1  ace4a8f2  ace4a8f2 [-8 8][-8 8][-0.2 0.2]                 64\n"
    "  TRN_RDP_CROSS_1_0              ROAD         1     0      1  ace4a8f2  ace4a8f2 [192 208][-8 8][3.8 4.2]               64\n"
    "  TRN_RDP_CROSS_2_0              ROAD         1     0      1  ace4a8f2  ace4a8f2 [392 408][-8 8][7.8 8.2]               64\n"
    "  TRN_RDP_CROSS_3_0              ROAD         1     0      1  ace4a8f2  ace4a8f2 [592 608][-8 8][11.8 12.1]             64\n"
    "  TRN_RDP_CROSS_4_0              ROAD         1     0      1  ace4a8f2  ace4a8f2 [792 808][-8 8][9.8 10.2]              64\n"
    "  TRN_RDP_CROSS_5_0              ROAD         1     0      1  ace4a8f2  ace4a8f2 [992 1008][-8 8][7.8 8.2]              64\n"
    "  TRN_RDP_CROSS_0_1              ROAD         1     0      1  ace4a8f2  ace4a8f2 [-8 8][192 208][1.8 2.2]               64\n"
    "  TRN_RDP_CROSS_1_1              ROAD         1     0      1  ace4a8f2  ace4a8f2 [192 208][192 208][5.8 6.2]            64\n"
    "  TRN_RDP_CROSS_2_1              ROAD         1     0      1  ace4a8f2  ace4a8f2 [392 408][192 208][9.8 10.2]           64\n"
    "  TRN_RDP_CROSS_3_1              ROAD         1     0      1  ace4a8f2  ace4a8f2 [592 608][192 208][13.8 14.1]          64\n"
    "  TRN_RDP_CROSS_4_1              ROAD         1     0      1  ace4a8f2  ace4a8f2 [792 808][192 208][11.8 12.2]          64\n"
    "  TRN_RDP_CROSS_5_1              ROAD         1     0      1  ace4a8f2  ace4a8f2 [992 1008][192 208][9.8 10.2]          64\n"
    "  TRN_RDP_CROSS_0_2              ROAD         1     0      1  ace4a8f2  ace4a8f2 [-8 8][392 408][3.8 4.2]               64\n"
    "  TRN_RDP_CROSS_1_2              ROAD         1     0      1  ace4a8f2  ace4a8f2 [192 208][392 408][7.8 8.2]            64\n"
    "  TRN_RDP_CROSS_2_2              ROAD         1     0      1  ace4a8f2  ace4a8f2 [392 408][392 408][11.8 12.2]          64\n"
    "  TRN_RDP_CROSS_3_2              ROAD         1     0      1  ace4a8f2  ace4a8f2 [592 608][392 408][15.8 16.1]          64\n"
    "\n";

// The two records join without a hole, 0 + 564 and 564 + 276 = 840, which is 280 triangles and the
// whole index leaf.
const char* const k_sample_b02_verbose =
    "   base +4   (byte-filler skip) body  120  body%60 = 0  -> 2 records\n"
    "   TRN_RDP_AVENUE_0_1             base +4   60B: VALID   chain 840 / avail 840 (whole tris 840, pad 0)  COVERS EVERY WHOLE TRIANGLE\n"
    "       rec 0  start 0 count 564 mat_id 0\n"
    "       rec 1  start 564 count 276 mat_id 1\n"
    "   base +0   (no skip) body  124  body%60 = 4  -> 2 records\n"
    "== TRN_RDP_AVENUE_0_1  cat ROAD  slots 2  B02 size 124 filler 4 body 120  B03 usable 840 indices (280 tris, remainder 0)\n"
    "   HIT stride  60  n   2  start@+52  count@+12   partition 0..840 exact\n"
    "   total field-layout hits: 1\n"
    "   mat_id candidates at stride 60 (all values < 2): +28 +32\n";

// Takes the preview prefix because it lies in the run's temporary folder; everything else is fixed
// by the sample. The figures agree with each other: 22233 + 203 = 22436 for the slot leaf, 7344 /
// 24 = 306 vertices and 1680 / 2 = 840 indices. Slot 1's lane paint is selected, being the last
// non-zero key.
std::string sample_m100(const std::string& mm) {
    return "MILESTONE: 100  object material dump  TRN_RDP_AVENUE_0_1 in STREAML4RA\n"
           "\n"
           "object chunk 0x80134010 payload@22233 size 9391  name \"TRN_RDP_AVENUE_0_1\"  cat ROAD\n"
           "\n"
           "0x134012 leaves: 1\n"
           "  leaf 0 @22436 size 16  (stride-8 entries: 2)\n"
           "    slot 0  payload@+203    key ace4a8f2 pad 00000000  SAMPLE_ROAD_ASPHALT      64 x 64\n"
           "    slot 1  payload@+211    key 0d74ad7b pad 00000000  SAMPLE_LANE_PAINT        8 x 32\n"
           "\n"
           "kz_mesh_texkey_cat selects: 0d74ad7b\n"
           "  rule: cat is ROAD -> returns `last`, the LAST non-zero u32\n"
           "        scanned at stride 4 over every 0x134012 leaf\n"
           "        (resolvability is NOT consulted for ROAD/TERRAIN)\n"
           "\n"
           "0x134B01 vertex leaves: 1, 0x134B03 index leaves: 1, 0x134B02 submesh leaves: 1\n"
           "  0x134B01[0] @22460 size 7344  filler 0  -> 306 verts @24B\n"
           "  0x134B03[0] @29944 size 1680  filler 0  -> 840 u16 indices\n"
           "  0x134B02[0] @29812 size 124  filler 4  body 120  body%60 = 0\n"
           "kz_mesh_submeshes decoded: 2 record(s)\n"
           "  sub 0  start 0 count 564 mat_id 0\n"
           "  sub 1  start 564 count 276 mat_id 1\n"
           "\n"
           "candidate previews (1x nearest, no rescale):\n"
           "  ace4a8f2 64x64 -> " + mm + "_TRN_RDP_AVENUE_0_1_slot0_ace4a8f2_64x64.png\n"
           "  0d74ad7b 8x32 -> " + mm + "_TRN_RDP_AVENUE_0_1_slot1_0d74ad7b_8x32.png\n"
           "\n";
}

// The pixel check is 1122432 + 2048 + 4096 = 1128576. Only the master pack is reported as absent:
// the sample has LOC4 and common packs, which are searched without a match and so print nothing.
// The texture is DXT1, so no plane is written and the prefix does not occur in the text.
std::string sample_m99(const std::string& tp) {
    return "MILESTONE: 99  raw TPK records for key 6ffcd374\n"
           "  record layout: name +0x00 (24 bytes), key +0x18, Offset +0x24, PaletteOffset +0x28, Size +0x2c, PaletteSize +0x30, W +0x38 (u16), H +0x3a (u16)\n"
           "record 0\n"
           "  source file/block     STREAML4RA.BUN local TPK, block 0 (hdr@1120832 size 1468, dbase 1122432)\n"
           "  24-byte name          \"SAMPLE_TERRAIN_GRASS\"\n"
           "  key                   6ffcd374\n"
           "  Offset / PaletteOffset 2048 / 0\n"
           "  Size / PaletteSize     2048 / 0\n"
           "  W / H raw u16          64 x 64\n"
           "  classification         DXT1\n"
           "  W*H                    4096  (Size 2048 -> smaller than W*H)\n"
           "  pixel range valid      yes (dbase+Offset+W*H = 1128576 vs len 1134848)\n"
           "  palette range valid    n/a (dbase+PaletteOffset+1024 = 1123456)\n"
           "[master fallback: not present]\n"
           "\n"
           "total raw records with this key: 1\n"
           "world_bind_textures resolves FIRST: STREAML4RA.BUN local TPK, block 0  ->  raw W/H 64 x 64\n"
           "kz_tpk_decode returns:            ok  64 x 64   -> raw==decoded: YES\n"
           "authored draw bytes (order,usage,blend,wz) = (0,0,0,0) -> kz_tex_mode=0   alpha NULL(opaque) [256..-1]\n"
           "\n";
}

TEST_F(Program, SampleProbesPrintAndTheRunGoesOn) {
    // The sample city is written into this test's own folder, so the run and the comparison at the
    // end read the same bundle.
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::string png = tmp + "/probe.png", mm = tmp + "/mm", tp = tmp + "/tp";
    // All three probes in one run. --mesh-material and --tpk-record each take a file prefix first
    // and then the object name or the key. --frames and --shot let the program go on past the
    // probes to a normal end.
    exec_child c = run_capture({"--path", data, "--resolution", "320x240", "--frames", "2", "--fallback-census",
                                "--b02-probe", "TRN_RDP_AVENUE_0_1", "--mesh-material", mm, "TRN_RDP_AVENUE_0_1",
                                "--tpk-record", tp, "6ffcd374", "--shot", png});
    EXPECT_EQ(c.status, 0) << c.err;
    // The probes report files they cannot write on standard error, so an empty text also means
    // that both previews were written.
    EXPECT_EQ(c.err, "");
    size_t detail = c.out.find("\ntexture detail: "), census = c.out.find(k_sample_census),
           b02 = c.out.find("\nMILESTONE: 104  0x134B02 stride/field probe  track=STREAML4RA\n"),
           verbose = c.out.find(k_sample_b02_verbose), m100 = c.out.find(sample_m100(mm)),
           m99 = c.out.find(sample_m99(tp)), bound = c.out.find("\ntrack textures bound: "),
           wrote = c.out.find("\nwrote " + png);
    // npos is the largest size_t, so a missing text could pass as the right-hand side of a "less
    // than" below. These checks rule that out before the order is compared.
    EXPECT_NE(census, std::string::npos) << c.out;
    EXPECT_NE(verbose, std::string::npos) << c.out;
    EXPECT_NE(m100, std::string::npos) << c.out;
    EXPECT_NE(m99, std::string::npos) << c.out;
    // The order is part of what is tested: the probes read the region's bytes, which are freed
    // after the textures are bound, so their output has to come before the "track textures bound"
    // line.
    EXPECT_LT(detail, census);
    EXPECT_LT(census, b02);
    EXPECT_LT(b02, verbose);
    EXPECT_LT(verbose, m100);
    EXPECT_LT(m100, m99);
    EXPECT_LT(m99, bound);
    EXPECT_NE(wrote, std::string::npos) << c.out;
    // One compact line for each other census object.
    EXPECT_NE(c.out.find("\nTRN_RDP_STREET_1_0             body   120  avail   840  hits  1  first: stride 60 n 2 "
                         "start@+52 count@+12\n"),
              std::string::npos);
    EXPECT_NE(c.out.find("\nTRN_CS_PAVEMENT_B30            no B02 leaf\n"), std::string::npos);
    // The last object's line, the empty line and the closing heading are matched as one piece, so
    // nothing may be printed between them.
    EXPECT_NE(c.out.find("\nPAN_GROUND_SHEET               no B02 leaf\n\nworking 60-byte sibling for comparison:\n"),
              std::string::npos);

    // The previews hold the region's decoded textures.
    std::ifstream f(data + "/TRACKS/STREAML4RA.BUN", std::ios::binary);
    fx_bytes bundle((std::istreambuf_iterator<char>(f)), {});
    // Stops the test here, since without the bundle the region would have no pack and the
    // comparisons below would say nothing about the previews.
    ASSERT_FALSE(bundle.empty());
    // Rebuilds the region from the file in this process, independent of the child program that
    // wrote the previews, and decodes the same two keys from it.
    Region r(bundle);
    EXPECT_EQ(png_rgb(mm + "_TRN_RDP_AVENUE_0_1_slot0_ace4a8f2_64x64.png", tmp), decoded_rgb(r, 0xace4a8f2u));
    EXPECT_EQ(png_rgb(mm + "_TRN_RDP_AVENUE_0_1_slot1_0d74ad7b_8x32.png", tmp), decoded_rgb(r, 0x0d74ad7bu));
    // The smear audit's target report (the mode itself waits for its capture
    // run) on the sample city's asphalt.
    EXPECT_EQ(out_of([&] { smear_target_report(r.nb.get(), 0xace4a8f2u); }),
              "\nMILESTONE: 98  target texture ace4a8f2\n"
              "  resolved via          region STREAM TPK (kz_tpk_decode)\n"
              "  dimensions            64 x 64\n"
              "  decoded surface       RGB\n"
              "  raw S3TC blob         ABSENT  dxtfmt 0  dxtlen 0\n"
              "  encoded mip levels    0  (world path decodes to RGB and calls glGenerateMipmap; the TPK chain is "
              "never retained)\n"
              "\n");
}

}  // namespace
