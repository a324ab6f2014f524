// The front-end resource set: the sample front end loads whole, names
// resolve without case, the file table's order and its first-wins rules,
// the log of what could not be read, and the skin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx_compress.h"
#include "fx_fqui.h"
#include "fx_registry.h"
#include "fx_texture.h"
#include "sample_layout.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

// Opens a set for one scope and closes it on leaving, also after a failed open, so a test can look
// at what a failure left behind. Copying one would close the same set twice.
struct opened {
    fq_assets a;
    int ok;
    // The error buffer is filled on success too: it then holds the summary of screens, textures,
    // fonts and strings.
    std::string msg;
    opened(const std::string& dir, bool ingame = true, const char* lang = nullptr) {
        char err[512] = "";
        ok = ingame ? fq_assets_open_ingame(&a, dir.c_str(), lang, err, sizeof err)
                    : fq_assets_open(&a, dir.c_str(), lang, err, sizeof err);
        msg = err;
    }
    ~opened() { fq_assets_close(&a); }
    std::string log() const { return a.log; }
};

// A temporary folder that removes itself. Declare it ahead of the opened that reads it, so that
// the set is closed before its files go.
struct folder {
    std::string dir = fx_temp_dir("fqui");
    ~folder() { fx_remove_tree(dir); }
    // A failed ASSERT returns from put alone; the test is marked as failed but runs on.
    void put(const std::string& rel, const fx_bytes& data) { ASSERT_TRUE(fx_write_file(dir + "/" + rel, data)); }
};

fx_bytes package(const char* name, int objects = 1) {
    // The number of objects tells packages of one name apart, so a test can see from object_count
    // which copy was kept.
    fx_vrn_package p;
    p.name = name;
    p.file = "x.fng";
    for (int i = 0; i < objects; i++) {
        fx_vrn_object o;
        o.guid = (uint32_t)i + 1;
        p.objects.push_back(o);
    }
    return fx_vrn_package_chunk(fx_vrn_root(p), true, 0);
}

fx_bytes face_chunk(const char* name, const char* texture) {
    // Face and texture have separate names, as a face finds its image by the texture name stored
    // in it.
    fx_font f;
    f.name = name;
    f.texture = texture;
    fx_bytes c;
    fx_chunk(&c, 0x00030201u, fx_font_payload(f));
    return c;
}

struct SampleFrontEnd : ::testing::Test {
    // Shared by the whole suite, as the sample is written only once. Tests read from it and make a
    // folder of their own when they need other files.
    static std::string dir;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("sample_fe");
        ASSERT_TRUE(fx_sample_data_write(dir));
    }
    static void TearDownTestSuite() { fx_remove_tree(dir); }
};
std::string SampleFrontEnd::dir;

TEST_F(SampleFrontEnd, LoadsWholeThroughTheResourceSet) {
    opened o(dir);
    ASSERT_TRUE(o.ok) << o.msg;
    // GLOBALA.BUN holds three of the HUD's images; InGameCommon.lzc the
    // seven menu screens, their icons and the row arrow.
    EXPECT_EQ(o.msg, "13 screens, 41 textures, 1 fonts, 104 strings (English)");
    // An empty log means that each file looked for was found and each chunk in it was readable.
    EXPECT_EQ(o.log(), "");
    EXPECT_EQ(o.a.bundle_count, 6);  // FrontB, GLOBALB.BUN, GLOBALA.BUN, English.bin, LanguageTextures.bin, InGameCommon.lzc
    EXPECT_STREQ(o.a.bundle_names[5], "GLOBAL/InGameCommon.lzc");
    EXPECT_STREQ(o.a.bundle_names[0], "FRONTEND/FrontB.lzc");
    // The two counts split the 41 textures of the summary by origin: 22 + 19.
    EXPECT_EQ(o.a.textures_frontend, 22);
    EXPECT_EQ(o.a.textures_other, 19);
    for (const std::string& n : fx_sample_frontend_textures())
        EXPECT_GE(fq_assets_texture_by_name(&o.a, n.c_str()), 0) << n;

    // The main face, with its texture and the size the chunk gives.
    fq_face* face = fq_assets_main_face(&o.a);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->name, FQ_MAIN_FACE);
    EXPECT_GT(face->texture, 0);
    EXPECT_EQ(face->tex_width, 256);
    EXPECT_EQ(face->ascent, 17);
    EXPECT_NE(fq_face_glyph(face, 'T'), nullptr);
    EXPECT_NE(fq_face_glyph(face, 't'), nullptr);
    EXPECT_EQ(fq_face_kern(face, fq_face_glyph(face, 'A'), 'V'), -2);
    // Texture numbers on a face count from 1, with 0 for none, so the array index is one less.
    const fq_texture& atlas = o.a.textures.textures[face->texture - 1];
    EXPECT_EQ(std::string(atlas.path), dir + "/FRONTEND/FrontB.lzc");

    // The screen package: a flat image, a textured image and a string node.
    fq_package_entry* e = fq_assets_package(&o.a, "ui_sample.VRN");
    ASSERT_NE(e, nullptr);
    // Bundle numbers index bundle_names, so 0 is the front-end bundle, the first one loaded.
    EXPECT_EQ(e->bundle, 0);
    fq_package p;
    char err[160];
    ASSERT_TRUE(fq_vrn_parse(e->bytes, e->len, &p, err, sizeof err)) << err;
    ASSERT_EQ(p.object_count, 3);
    ASSERT_EQ(p.resource_count, 3u);
    const fq_object& flat = p.objects[0];
    EXPECT_EQ(flat.type, 1u);
    // Only the first 11 characters are compared, the length of "(Untextured"; an image without a
    // texture is known by this start of its resource name.
    EXPECT_EQ(strncmp(p.resources[flat.resource].name, "(Untextured", 11), 0);
    const fq_object& image = p.objects[1];
    EXPECT_GE(fq_assets_texture_for(&o.a, p.resources[image.resource].name), 0);
    const fq_object& text = p.objects[2];
    EXPECT_EQ(text.type, 2u);
    EXPECT_EQ(p.resources[text.resource].type, 2u);
    EXPECT_EQ(fq_assets_face(&o.a, p.resources[text.resource].name), face);
    EXPECT_STREQ(fq_strtab_get(&o.a.strings, text.string_key), "TARVEX");
    EXPECT_EQ(text.script_count, 1);
    fq_vrn_free(&p);

    fq_skin skin;
    // The return value is the number of roles that found a texture, so the sample has to provide
    // for each of them.
    EXPECT_EQ(fq_skin_resolve(&skin, &o.a), FQ_SKIN_ROLES);
    for (int i = 0; i < FQ_SKIN_ROLES; i++) EXPECT_GT(skin.slots[i], 0) << FQ_SKIN_NAMES[i];
    EXPECT_LT(skin.slider_centroid, 0.0f);  // the groove's alpha sits below the middle
    // The expected text is UTF-8: E2 80 99 is the curly apostrophe and C3 A9 the accented e, so
    // the table's text has been converted by the time it is read.
    EXPECT_STREQ(fq_strtab_or(&o.a.strings, fq_hash_upper("FE_SAMPLE_NOTE"), ""), "DRIVER\xE2\x80\x99S CAR: CAF\xC3\xA9");

    // The front-end set without the in-game bundle.
    opened plain(dir, false);
    // Leaving out the in-game bundle is not a gap worth a log line, because this way of opening
    // does not look for it.
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.log(), "");
}

// The same files under lower-case names, as a copy from a case-insensitive
// system may leave them.
TEST_F(SampleFrontEnd, LowerCaseCopiesResolve) {
    folder f;
    f.put("frontend/frontb.lzc", fx_read_file(dir + "/FRONTEND/FrontB.lzc"));
    f.put("languages/english.bin", fx_read_file(dir + "/LANGUAGES/English.bin"));
    f.put("languages/languagetextures.bin", fx_read_file(dir + "/LANGUAGES/LanguageTextures.bin"));
    opened o(f.dir);
    ASSERT_TRUE(o.ok) << o.msg;
    // Only three of the files are copied, so the totals are smaller than for the whole sample. The
    // missing global bundles do not make the open fail.
    EXPECT_EQ(o.msg, "6 screens, 24 textures, 1 fonts, 104 strings (English)");
    EXPECT_NE(fq_assets_main_face(&o.a), nullptr);
    // With two spellings in one folder, the one equal with case wins.
    f.put("frontend/FrontB.lzc", fx_jdlz_encode(package("UI_Other.vrn")));
    // A second open, as the first set was loaded before the new file existed. Only the exactly
    // spelled bundle is read; the two are not merged, so the sample screen is gone.
    opened both(f.dir);
    EXPECT_NE(fq_assets_package(&both.a, "UI_Other.vrn"), nullptr);
    EXPECT_EQ(fq_assets_package(&both.a, FX_SAMPLE_SCREEN), nullptr);
    char out[1024];
    // No spelling equal with case: the first in byte order.
    ASSERT_TRUE(resolve_ci(f.dir.c_str(), "FRONTEND//frontb.LZC", out, sizeof out));
    // Upper case sorts before lower case in bytes, so FrontB.lzc comes ahead of frontb.lzc. The
    // folder name is matched without case as well, and the doubled slash counts as one.
    EXPECT_EQ(std::string(out), f.dir + "/frontend/FrontB.lzc");
    // A leading slash does not make the path absolute; it is still looked up below the given
    // folder.
    ASSERT_TRUE(resolve_ci(f.dir.c_str(), "/FRONTEND/frontb.lzc", out, sizeof out));
    EXPECT_EQ(std::string(out), f.dir + "/frontend/frontb.lzc");
    ASSERT_TRUE(resolve_ci(f.dir.c_str(), "FRONTEND/FrontB.lzc", out, sizeof out));
    EXPECT_EQ(std::string(out), f.dir + "/frontend/FrontB.lzc");
}

TEST(FqAssets, FileTableOrderAndFirstWins) {
    folder f;
    // The same package name in the front-end and the global bundle: the
    // front-end one (earlier step) stays. The .bacc copy is tried first.
    fx_bytes front = package("UI_Same.vrn", 1);
    // Same name in other case but five objects instead of one, and in a bundle that is loaded
    // later.
    fx_bytes global = package("ui_same.vrn", 5);
    // Each call builds its own package with equal bytes, and both temporaries live to the end of
    // the statement, so data() stays valid while it is copied.
    fx_put_bytes(&global, package("UI_Global.vrn").data(), package("UI_Global.vrn").size());
    f.put("FRONTEND/FRONTB.LZC.bacc", fx_huff_encode(front));
    f.put("FRONTEND/FrontB.lzc", fx_bytes(40, 0xEE));  // never read
    f.put("GLOBAL/GLOBALB.BUN", global);
    // Two string tables: the language file's is the one kept.
    f.put("LANGUAGES/German.bin", fx_strtab_chunk({{"WHO", "language file"}}));
    // This file is read after the language file and carries a table with the same key, so a lookup
    // that returned this text would show that the later table had replaced the first.
    fx_bytes lt = fx_strtab_chunk({{"WHO", "language textures"}});
    fx_put_bytes(&lt, face_chunk("Face_A", "FaceTex").data(), face_chunk("Face_A", "FaceTex").size());
    fx_put_bytes(&lt, face_chunk("face_a", "Other").data(), face_chunk("face_a", "Other").size());
    fx_fq_texpack(&lt, {fx_fq_bgra_tex("FaceTex", 8, 4, fx_test_rgba(8, 4, 0))});
    f.put("LANGUAGES/LanguageTextures.bin", lt);
    f.put("GLOBAL/InGameCommon.bun", package("UI_InGame.vrn"));
    opened o(f.dir, true, "German");
    ASSERT_TRUE(o.ok) << o.msg;
    EXPECT_EQ(o.msg, "3 screens, 1 textures, 1 fonts, 1 strings (German)");
    // One missing bundle is a note, not a failure. The garbage under FrontB.lzc would have added a
    // warning here had it been read.
    EXPECT_EQ(o.log(), "note: GLOBAL/GLOBALA.BUN not found\n");
    EXPECT_STREQ(o.a.bundle_names[0], "FRONTEND/FRONTB.LZC.bacc");
    fq_package_entry* same = fq_assets_package(&o.a, "UI_SAME.vrn");
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->bundle, 0);
    // The kept entry also keeps its own spelling, whatever case the lookup used.
    EXPECT_STREQ(same->name, "UI_Same.vrn");
    // Sorted by name without case.
    ASSERT_EQ(fq_assets_package_count(&o.a), 3);
    EXPECT_STREQ(fq_assets_package_at(&o.a, 0)->name, "UI_Global.vrn");
    EXPECT_STREQ(fq_assets_package_at(&o.a, 1)->name, "UI_InGame.vrn");
    EXPECT_STREQ(fq_assets_package_at(&o.a, 2)->name, "UI_Same.vrn");
    // One past the last entry gives null instead of an error.
    EXPECT_EQ(fq_assets_package_at(&o.a, 3), nullptr);
    // A package's key is the hash of its upper-cased name, so the lookup by key ignores case too.
    EXPECT_EQ(fq_assets_package_by_key(&o.a, fq_hash_upper("ui_global.vrn")), fq_assets_package_at(&o.a, 0));
    EXPECT_STREQ(fq_strtab_get(&o.a.strings, fq_hash_upper("WHO")), "language file");
    // The first face of a name wins and takes its texture's size.
    ASSERT_EQ(o.a.face_count, 1);
    EXPECT_STREQ(o.a.faces[0].texture_name, "FaceTex");
    EXPECT_EQ(o.a.faces[0].tex_width, 8);
    // Faces were loaded, but none has the name of the main face, and no other one takes its place.
    EXPECT_EQ(fq_assets_main_face(&o.a), nullptr);
    // Faces by path: base name, lower-cased, cut at its first dot.
    EXPECT_EQ(fq_assets_face(&o.a, "C:\\Fonts\\FACE_A.FNT.bak"), &o.a.faces[0]);
    EXPECT_EQ(fq_assets_face(&o.a, "fonts/face_a"), &o.a.faces[0]);
    EXPECT_EQ(fq_assets_face(&o.a, "fonts/face_b.fnt"), nullptr);
}

TEST(FqAssets, NestingDepthOfTheWalk) {
    folder f;
    // Packages inside 12 and 13 containers: depth 12 is visited (not
    // entered), depth 13 never reached.
    auto nest = [](fx_bytes inner, int levels) {
        // Each round wraps the bytes so far in one more container, so levels is the depth at which
        // the innermost chunk sits. The ids differ from level to level and all have the top bit
        // set.
        for (int i = 0; i < levels; i++) {
            fx_bytes outer;
            fx_chunk(&outer, 0x80000000u + (uint32_t)i, inner);
            inner = outer;
        }
        return inner;
    };
    fx_bytes b = nest(package("UI_Depth12.vrn"), 12);
    fx_bytes deeper = nest(package("UI_Depth13.vrn"), 13);
    // Both nests lie side by side in one bundle, so a walk that went one level too deep would find
    // the second package.
    fx_put_bytes(&b, deeper.data(), deeper.size());
    fx_chunk(&b, 0, fx_bytes(4, 0));  // id 0 is skipped
    f.put("FRONTEND/FrontB.lzc", b);
    opened o(f.dir);
    EXPECT_TRUE(o.ok) << o.msg;
    EXPECT_NE(fq_assets_package(&o.a, "UI_Depth12.vrn"), nullptr);
    EXPECT_EQ(fq_assets_package(&o.a, "UI_Depth13.vrn"), nullptr);
}

TEST(FqAssets, BadFilesBecomeLogLines) {
    folder f;
    // Announces 100 decoded bytes but holds a single literal, so decoding runs out of input.
    fx_bytes broken_jdlz = fx_jdlz_build({{FX_JDLZ_LITERAL, 1, 0, 0}}, 100);
    f.put("FRONTEND/FrontB.lzc", broken_jdlz);
    fx_bytes g;
    fx_chunk(&g, 0x00030201u, fx_bytes(100, 0));         // font too small
    fx_chunk(&g, 0x00030203u, fx_bytes(30, 0));          // package without a root
    fx_chunk(&g, 0x00039000u, fx_bytes(20, 0));          // string table too small
    fx_chunk(&g, 0xB3300000u, fx_bytes());               // pack with nothing
    // Placed after four bad chunks to show that a bad chunk costs only itself and the walk goes on
    // to the next.
    fx_put_bytes(&g, package("UI_Good.vrn").data(), package("UI_Good.vrn").size());
    // Three bytes are too few for a chunk header, so the next chunk cannot be located. What the
    // walk has read up to here is kept.
    fx_put_bytes(&g, "\x01\x02\x03", 3);                 // the walk stops here
    f.put("GLOBAL/GlobalB.lzc", g);
    opened o(f.dir, false, "../../etc/passwd");
    EXPECT_TRUE(o.ok) << o.msg;
    // The order of the lines follows the order of the work. A front-end bundle that does not
    // decode gives two lines, the reason and then that none was found. There is no line for the
    // in-game bundle, as this open does not ask for it.
    EXPECT_EQ(o.log(),
              "warning: FRONTEND/FrontB.lzc: jdlz: input ends before decoded size is reached\n"
              "note: FRONTEND/FrontB.lzc not found\n"
              "warning: font: font: chunk too small\n"
              "warning: unreadable package chunk: bundle: package has no readable header\n"
              "warning: string table: string table: payload too small\n"
              "warning: texture pack: texpack: pack has neither records nor slots\n"
              "warning: bundle walk stopped early: bundle: truncated chunk header\n"
              "note: GLOBAL/GLOBALA.BUN not found\n"
              "note: LANGUAGES/../../etc/passwd.bin not found\n"
              "note: LANGUAGES/LanguageTextures.bin not found\n");
    EXPECT_NE(fq_assets_package(&o.a, "UI_Good.vrn"), nullptr);
}

TEST(FqAssets, LogIsBoundedToWholeLines) {
    folder f;
    fx_bytes g;
    // A zero-filled font of 100 bytes is already too small in the test above, so these shorter
    // ones are refused as well. At 37 characters a line they would need 3700, far beyond the log's
    // room.
    for (int i = 0; i < 100; i++) fx_chunk(&g, 0x00030201u, fx_bytes((size_t)i, 0));
    f.put("GLOBAL/GLOBALB.BUN", g);
    opened o(f.dir);
    // The bundle was read, but a set without a single screen package counts as failed.
    EXPECT_FALSE(o.ok);
    std::string log = o.log();
    EXPECT_LT(log.size(), 1024u);
    EXPECT_GT(log.size(), 900u);
    // A line that does not fit is left out whole and not cut, so the log still ends in a newline.
    EXPECT_EQ(log.back(), '\n');
    EXPECT_EQ(log.find("note: LANGUAGES"), std::string::npos);  // later lines found no room
}

TEST(FqAssets, NoPackagesStillHoldsWhatLoaded) {
    folder f;
    fx_bytes b = face_chunk(FQ_MAIN_FACE, FQ_MAIN_FACE);
    fx_fq_texpack(&b, {fx_fq_bgra_tex(FQ_MAIN_FACE, 4, 4, fx_test_rgba(4, 4, 1))});
    f.put("FRONTEND/FrontB.lzc", b);
    f.put("LANGUAGES/English.bin", fx_strtab_chunk({{"A", "a"}}));
    opened o(f.dir, false, "");
    EXPECT_FALSE(o.ok);
    // The failure names the folder and still gives the counts, which shows what was loaded in
    // spite of it.
    EXPECT_EQ(o.msg, "no screen packages found under " + f.dir + " (0 screens, 1 textures, 1 fonts, 1 strings (English))");
    EXPECT_NE(fq_assets_main_face(&o.a), nullptr);
    EXPECT_EQ(o.a.textures.count, 1);
    EXPECT_EQ(o.a.strings.count, 1);
    // With a folder that does not exist the open fails, but the set is still filled in far enough
    // to be read and closed.
    opened empty(f.dir + "/nothing-here");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.a.bundle_count, 0);
}

// Many names, each given three times across two bundles: the first of each
// is the one kept and the one every look-up finds.
TEST(FqAssets, ManyNamesKeepTheFirstOfEach) {
    const int names = 600;
    folder f;
    fx_bytes front, global;
    for (int copy = 0; copy < 3; copy++)
        for (int i = 0; i < names; i++) {
            // Copies 0 and 1 go to the front-end bundle and copy 2 to the global one, so
            // duplicates occur both inside a bundle and across two.
            fx_bytes* b = copy == 2 ? &global : &front;
            // The texture name ends in the copy's number, so the face that was kept can be told by
            // its "_0".
            std::string face = "face_" + std::to_string(i), tex = "tex_" + std::to_string(i) + "_" + std::to_string(copy);
            fx_bytes c = face_chunk(face.c_str(), tex.c_str());
            fx_put_bytes(b, c.data(), c.size());
            // Each copy spells the name in a different case, which a comparison that respects case
            // would take for three packages.
            std::string pkg = (copy == 1 ? "ui_" : copy == 2 ? "UI_" : "Ui_") + std::to_string(i) + ".vrn";
            c = package(pkg.c_str(), 1 + copy);
            fx_put_bytes(b, c.data(), c.size());
        }
    // Textures for the even faces' first texture names only.
    std::vector<fx_fq_tex> texs;
    for (int i = 0; i < names; i += 2) texs.push_back(fx_fq_bgra_tex("tex_" + std::to_string(i) + "_0", 2, 2, fx_bytes(16, 1)));
    fx_fq_texpack(&front, texs);
    f.put("FRONTEND/FrontB.lzc", front);
    f.put("GLOBAL/GLOBALB.BUN", global);
    opened o(f.dir);
    ASSERT_TRUE(o.ok) << o.msg;
    ASSERT_EQ(o.a.face_count, names);
    ASSERT_EQ(fq_assets_package_count(&o.a), names);
    for (int i = 0; i < names; i++) {
        std::string n = std::to_string(i);
        EXPECT_STREQ(o.a.faces[i].name, ("face_" + n).c_str());
        EXPECT_STREQ(o.a.faces[i].texture_name, ("tex_" + n + "_0").c_str());
        fq_face* face = fq_assets_face(&o.a, ("fonts/FACE_" + n + ".fnt").c_str());
        // A face without its texture stays in the list, but the lookup by path does not return it.
        // Only even numbers have a texture, so odd ones give null here although faces[i] holds
        // them.
        EXPECT_EQ(face, i % 2 == 0 ? &o.a.faces[i] : nullptr) << n;
        fq_package_entry* e = fq_assets_package(&o.a, ("UI_" + n + ".VRN").c_str());
        ASSERT_NE(e, nullptr) << n;
        EXPECT_STREQ(e->name, ("Ui_" + n + ".vrn").c_str());
        EXPECT_EQ(e->bundle, 0);
        fq_package p;
        char err[160];
        ASSERT_TRUE(fq_vrn_parse(e->bytes, e->len, &p, err, sizeof err)) << err;
        EXPECT_EQ(p.object_count, 1) << n;
        fq_vrn_free(&p);
    }
    // Numbers run from 0 to 599, so 600 is the first name that does not exist.
    EXPECT_EQ(fq_assets_package(&o.a, "UI_600.vrn"), nullptr);
    EXPECT_EQ(fq_assets_package_by_key(&o.a, 0), nullptr);
    EXPECT_EQ(fq_assets_face(&o.a, "face_600"), nullptr);
    EXPECT_EQ(fq_assets_face(&o.a, ""), nullptr);
}

// A package chunk of a few hundred bytes that decodes to total bytes.
fx_bytes squeezed_package(const char* name, uint32_t total) {
    fx_vrn_package p;
    p.name = name;
    p.file = "x.fng";
    fx_bytes c;
    // The payload is small when packed and announces total as its decoded size, so a test can ask
    // for hundreds of MiB without writing them.
    fx_chunk(&c, FQ_VRN_PACKAGE_CHUNK, fx_huff_padded(fx_vrn_root(p), total));
    return c;
}

fx_bytes joined(const std::vector<fx_bytes>& parts) {
    fx_bytes b;
    for (const fx_bytes& p : parts) fx_put_bytes(&b, p.data(), p.size());
    return b;
}

// Bundles and package chunks decode to FQ_ASSETS_MAX_DECODED in all, the
// dropped duplicates included; past it the open refuses before decoding,
// keeps nothing and says so in one line.
TEST(FqAssets, DecodedBytesAreBoundedForTheWholeSet) {
    const uint32_t mib = 1u << 20;
    // The cases place the limit between 200 and 300 MiB: 100 + 100 loads, while 150 + 150 is
    // refused, even when the second package is a duplicate that would have been dropped.
    const std::string limit = std::to_string(FQ_ASSETS_MAX_DECODED);
    struct {
        const char* what;
        fx_bytes front, global;
        const char* past;  // the file named in the failure, or null when it loads
    } cases[] = {
        {"four packages of 100 MiB",
         joined({squeezed_package("UI_A.vrn", 100 * mib), squeezed_package("UI_B.vrn", 100 * mib),
                 squeezed_package("UI_C.vrn", 100 * mib), squeezed_package("UI_D.vrn", 100 * mib)}),
         package("UI_Global.vrn"), "FRONTEND/FrontB.lzc"},
        {"a duplicate counts as decoded",
         joined({squeezed_package("UI_A.vrn", 150 * mib), squeezed_package("ui_a.vrn", 150 * mib)}), {},
         "FRONTEND/FrontB.lzc"},
        {"the total spans the bundles", squeezed_package("UI_A.vrn", 150 * mib), squeezed_package("UI_B.vrn", 150 * mib),
         "GLOBAL/GlobalB.lzc"},
        {"a bundle announcing more than the limit", fx_huff_padded(package("UI_A.vrn"), 300 * mib), {},
         "FRONTEND/FrontB.lzc"},
        {"within the limit", squeezed_package("UI_A.vrn", 100 * mib), squeezed_package("UI_B.vrn", 100 * mib), nullptr},
    };
    for (const auto& c : cases) {
        folder f;
        // Makes sure the input itself is tiny, so that it is the announced size that gets refused
        // and not the size of the file.
        EXPECT_LT(c.front.size(), 2048u) << c.what;
        f.put("FRONTEND/FrontB.lzc", c.front);
        fx_bytes global = c.global;
        // A face, a texture and later a string table are added so that a failed open has loadable
        // content of each kind, and the zero counts below mean something.
        fx_put_bytes(&global, face_chunk("Face_A", "FaceTex").data(), face_chunk("Face_A", "FaceTex").size());
        fx_fq_texpack(&global, {fx_fq_bgra_tex("FaceTex", 8, 4, fx_test_rgba(8, 4, 0))});
        f.put("GLOBAL/GlobalB.lzc", global);
        f.put("LANGUAGES/English.bin", fx_strtab_chunk({{"A", "a"}}));
        opened o(f.dir);
        if (!c.past) {
            EXPECT_TRUE(o.ok) << c.what << ": " << o.msg;
            EXPECT_EQ(o.msg, "2 screens, 1 textures, 1 fonts, 1 strings (English)") << c.what;
            continue;
        }
        // The line names the file at which the total went past the limit, which is not always the
        // largest one.
        std::string line = std::string(c.past) + ": the front end decodes to more than " + limit + " bytes; nothing kept";
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.msg, line) << c.what;
        EXPECT_EQ(o.log(), "error: " + line + "\n") << c.what;
        EXPECT_EQ(o.a.bundle_count, 0) << c.what;
        EXPECT_EQ(o.a.package_count, 0) << c.what;
        EXPECT_EQ(o.a.face_count, 0) << c.what;
        EXPECT_EQ(o.a.textures.count, 0) << c.what;
        EXPECT_EQ(o.a.strings.count, 0) << c.what;
        EXPECT_EQ(o.a.main_face, -1) << c.what;
        // The folder is the one thing still recorded after the refusal.
        EXPECT_EQ(std::string(o.a.dir), f.dir) << c.what;
    }
}

TEST(FqAssets, SkinCentroidAndPrefixListing) {
    folder f;
    // Alpha only in the bottom row of a 4-row groove: centroid 3.5, so
    // (2 - 3.5) / 4 below the middle.
    fx_bytes groove(4 * 4 * 4, 0);
    // Four bytes a pixel with alpha last: (3 * 4 + x) * 4 + 3 is the alpha of column x in row 3.
    // That row spans 3 to 4, which puts its middle at 3.5.
    for (int x = 0; x < 4; x++) groove[(3 * 4 + x) * 4 + 3] = 200;
    fx_bytes b = package("UI_X.vrn");
    fx_fq_texpack(&b, {fx_fq_bgra_tex("K9_temp_sliderBG", 4, 4, groove), fx_fq_bgra_tex("k9_menu_box", 2, 2, fx_bytes(16, 1)),
                       fx_fq_bgra_tex("K9_Menu_Arrow", 2, 2, fx_bytes(16, 1)), fx_fq_bgra_tex("k9_Menu_Arrow_White", 2, 2, fx_bytes(16, 1)),
                       fx_fq_bgra_tex("OTHER", 2, 2, fx_bytes(16, 1))});
    f.put("FRONTEND/FrontB.lzc", b);
    opened o(f.dir);
    ASSERT_TRUE(o.ok) << o.msg;
    fq_skin skin;
    // Five textures are packed but only four roles find one. A role without a texture keeps 0, as
    // the cursor does below.
    EXPECT_EQ(fq_skin_resolve(&skin, &o.a), 4);
    EXPECT_FLOAT_EQ(skin.slider_centroid, -0.375f);
    EXPECT_GT(skin.slots[FQ_SKIN_MENU_BOX], 0);
    EXPECT_EQ(skin.slots[FQ_SKIN_CURSOR], 0);
    int out[8];
    // The prefix is matched without case and the results are sorted by name, also without case:
    // "_Arrow" comes before "_box" and after neither. The numbers written to out count from 1.
    ASSERT_EQ(fq_assets_textures_with_prefix(&o.a, "K9_MENU", out, 8), 3);
    EXPECT_STREQ(o.a.textures.textures[out[0] - 1].name, "K9_Menu_Arrow");
    EXPECT_STREQ(o.a.textures.textures[out[1] - 1].name, "k9_Menu_Arrow_White");
    EXPECT_STREQ(o.a.textures.textures[out[2] - 1].name, "k9_menu_box");
    // Four names begin with k9 but there is room for two; the return value is the number written,
    // not the number that matched.
    EXPECT_EQ(fq_assets_textures_with_prefix(&o.a, "k9", out, 2), 2);
    // Folder and extension are cut off and case is ignored before the name is looked up.
    EXPECT_EQ(fq_assets_texture_for(&o.a, "art\\K9_MENU_BOX.tga"), fq_texlib_find(&o.a.textures, fq_hash_upper("k9_menu_box")));
    EXPECT_EQ(fq_assets_texture_for(&o.a, "missing.tga"), -1);
}

TEST(FqAssets, PathResolutionLimitsAndDataFolderSearch) {
    folder f;
    f.put("GLOBAL/x.bin", fx_bytes(1, 0));
    char out[1024];
    // One path part of 256 characters is refused.
    EXPECT_FALSE(resolve_ci(f.dir.c_str(), (std::string(256, 'a') + "/x").c_str(), out, sizeof out));
    EXPECT_FALSE(resolve_ci(f.dir.c_str(), "GLOBAL/missing", out, sizeof out));
    std::string deep;
    // Makes 1200 characters of path, past the limit, although the folder it leads to exists.
    for (int i = 0; i < 600; i++) deep += "./";
    EXPECT_FALSE(resolve_ci(f.dir.c_str(), (deep + "GLOBAL").c_str(), out, sizeof out));  // past 1024 characters
    ASSERT_TRUE(resolve_ci(f.dir.c_str(), "global/X.BIN", out, sizeof out));
    EXPECT_EQ(std::string(out), f.dir + "/GLOBAL/x.bin");
    char small[8];
    // Success is reported even when the result had to be cut to 7 characters and the terminator,
    // so a caller has to pass enough room to get a usable path.
    EXPECT_TRUE(resolve_ci(f.dir.c_str(), "global", small, sizeof small));
    EXPECT_EQ(strlen(small), 7u);  // cut to the output

    char found[512];
    // Returns the caller's own buffer on success. A folder holding only GLOBAL is enough to be
    // accepted.
    EXPECT_EQ(fq_assets_find_dir(f.dir.c_str(), found, sizeof found), found);
    EXPECT_EQ(std::string(found), f.dir);
    setenv("FQUI_DATA", f.dir.c_str(), 1);
    // The folder passed in does not exist, so the search falls back to the environment variable.
    EXPECT_EQ(fq_assets_find_dir("/nonexistent-folder", found, sizeof found), found);
    EXPECT_EQ(std::string(found), f.dir);
    // Cleared before the next variable is set, so that each fallback is tested by itself and later
    // tests in the process do not see it.
    unsetenv("FQUI_DATA");
    setenv("RKPZ9_DATA", f.dir.c_str(), 1);
    EXPECT_EQ(fq_assets_find_dir("", found, sizeof found), found);
    EXPECT_EQ(std::string(found), f.dir);
    unsetenv("RKPZ9_DATA");
}

}  // namespace
