// The car information report run as the program: part lines in file order,
// the brake and wheel centre lines, counts per category, the production
// load, the texture list (DXT1, DXT5, RGB, a failed decode, more than 512
// slots), the material dump, filler before the data, and the failures, each
// with its exact output and exit status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/kz_mesh.h"
#include "data/kz_texture.h"
#include "fx_chunk.h"
#include "fx_geometry.h"
#include "fx_texture.h"
#include "main_exec.h"

namespace {

// One run of the program. The two output strings are compared whole, so a changed space or a
// missing newline fails the case. Whether env is empty also decides how KZ_MATDUMP is handled in
// expect().
struct run_case {
    std::string what;
    std::vector<std::string> args;  // after the program and --path DIR
    std::vector<std::string> env;
    std::string out, err;
    int status;
};

// Owns a temporary directory for the length of one test. The destructor removes the tree, so paths
// from path() are useful only while the object lives.
struct Data {
    std::string dir = fx_temp_dir("carinfo");
    ~Data() { fx_remove_tree(dir); }
    // ASSERT_TRUE needs a void function, and on failure it returns from this helper alone. The
    // test is marked failed, but its body goes on without the file.
    void file(const std::string& rel, const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    std::string path(const std::string& rel) const { return dir + "/" + rel; }

    void expect(const std::vector<run_case>& cases) const {
        for (const run_case& c : cases) {
            std::vector<std::string> argv = {TARVEX_EXE, "--path", dir};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            std::vector<std::string> env = c.env;
            std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY"};
            // Drops a KZ_MATDUMP inherited from the shell running the tests, which would add dump
            // lines to the plain cases. A case that sets its own passes a non-empty env and keeps
            // it.
            if (env.empty()) unset.push_back("KZ_MATDUMP");
            // Added after the emptiness check above. Added earlier, it would make env non-empty in
            // each case and the variable would never be unset.
            env.push_back("SDL_VIDEODRIVER=dummy");
            exec_child r = exec_run(argv, env, unset);
            // EXPECT rather than ASSERT, so a mismatch in one stream still shows the other stream
            // and the status, and the later cases still run.
            EXPECT_EQ(r.out, c.out) << c.what;
            EXPECT_EQ(r.err, c.err) << c.what;
            EXPECT_EQ(r.status, c.status) << c.what;
        }
    }
};

// A model object whose header holds a placement matrix (translation t).
void placed_object(fx_bytes* b, const fx_object& o, float tx, float ty, float tz) {
    // The mark returned here goes to fx_chunk_end() once the leaves are written, so header, slots,
    // vertices and indices must be appended between the two calls.
    size_t m = fx_chunk_begin(b, KZ_MODEL_OBJECT);
    // The translation sits in the last four floats (indices 12 to 14), after an identity rotation.
    float mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
    uint8_t head[164] = {};
    // The matrix takes bytes 64 to 127 of the 164-byte header block, and the rest stays zero.
    memcpy(head + 64, mat, sizeof mat);
    fx_object_header(b, o.name.c_str(), 0, head);
    if (!o.texslots.empty()) fx_slot_leaf(b, KZ_OBJ_TEXSLOTS, o.texslots);
    fx_vertex_leaf(b, o.vertices, o.vertex_filler);
    fx_index_leaf(b, o.indices, o.index_filler);
    fx_chunk_end(b, m);
}

// h is the half extent on each axis: centre z 0.5 with h 1.0 spans -0.5 to 1.5, as the material
// dump shows. A box has 8 vertices and 12 triangles.
fx_object box_object(const char* name, float cx, float cy, float cz, float h) {
    fx_object o;
    o.name = name;
    fx_add_box(&o, cx, cy, cz, h, h, h);
    return o;
}

// The car of most cases: objects at the top, in a nested container and
// after a chunk that is not one, then a chunk whose size runs past the end.
fx_bytes tiny_geometry() {
    fx_bytes b;
    size_t top = fx_chunk_begin(&b, 0x80134000);
    fx_object body = box_object("TINY_BASE_KIT00_BODY_A", 0, 0, 0.5f, 1.0f);
    // Filler goes ahead of the vertex and index data. The report must step over it to get the 8
    // vertices and 13 triangles expected in k_parts.
    body.vertex_filler = 5;
    body.index_filler = 4;
    body.texslots = {0x36FF49D2u, 0x12345678u};
    // A submesh's material id indexes this list: id 1 gives bbbb0002, while id 7 is past its two
    // entries and is printed as 00000000.
    body.matslots = {0xAAAA0001u, 0xBBBB0002u};
    // Two submeshes: the second one's last index names a vertex past the
    // leaf, so only the first box's corners bound it.
    for (int i = 0; i < 3; i++) body.indices.push_back(40);
    // Each entry starts with first index, index count and material id. The box has 36 indices and
    // three 40s follow, so 39 / 3 gives tris=13. The second range, 30 to 38, covers the box's last
    // face (x = +1) and the three bad indices, which must not widen its bounds.
    body.submeshes = {{0, 6, 1, 0}, {30, 9, 7, 0}};
    fx_model_object(&b, body);
    fx_model_object(&b, box_object("TINY_KIT01_FRONT_BUMPER_A", 2, 0, 0.3f, 0.25f));
    fx_chunk(&b, 0x00034000, fx_bytes(16, 0x11));  // not a container: skipped
    size_t inner = fx_chunk_begin(&b, 0x80000001);
    // The box centre and the translation differ on purpose: the part line prints t from the
    // matrix, while the centre line prints the centre of the stored vertices, (0.1, 0.5, 0.3),
    // without the translation added.
    placed_object(&b, box_object("TINY_FRONT_BRAKE_A", 0.1f, 0.5f, 0.3f, 0.2f), 1.5f, -2.25f, 0.75f);
    // The name contains BRAKE too, yet it must be classed as BRAKELIGHT and get no centre line.
    fx_model_object(&b, box_object("TINY_BRAKELIGHT_A", -2, 0, 0.8f, 0.1f));
    fx_chunk_end(&b, inner);
    fx_object nameless;
    fx_add_box(&nameless, 0, 0, 1, 0.5f, 0.5f, 0.5f);
    nameless.header_filler = 0;
    fx_model_object(&b, nameless);
    fx_object wheel;
    // Without vertices the part is still listed, with zero counts and a centre of zero, but the
    // production load has no TIRE entry for it.
    wheel.name = "TINY_WHEEL_FRONT";  // no vertex leaf
    fx_model_object(&b, wheel);
    fx_chunk_end(&b, top);
    // Only 8 bytes follow this header, which claims 0x1000. The walk must stop here without
    // counting a seventh object or losing the six before it.
    fx_put_u32(&b, KZ_MODEL_OBJECT);
    fx_put_u32(&b, 0x1000);  // runs past the end of the file
    fx_put_zeros(&b, 8);
    return b;
}

fx_tex tex(const char* name, uint8_t format, int w, int h, int pattern) {
    return fx_tex_from_rgba(name, format, w, h, fx_test_rgba(w, h, pattern), false);
}

// DXT1, DXT5, RGB and one row whose payload lies outside the file.
fx_bytes tiny_pack() {
    fx_bytes p = fx_tpk_slotted("TINY", {{tex("TINY_SKIN1", KZ_TEX_FMT_DXT1, 16, 8, 0), FX_SLOT_JDLZ, nullptr},
                                         {tex("TINY_WINDOW", KZ_TEX_FMT_DXT5, 8, 8, 3), FX_SLOT_JDLZ, nullptr},
                                         {tex("TINY_BADGE", 0x20, 4, 4, 0), FX_SLOT_JDLZ, nullptr},
                                         {tex("TINY_BROKEN", KZ_TEX_FMT_DXT1, 8, 8, 0), FX_SLOT_JDLZ, nullptr}});
    int32_t size = 0;
    // The result points into p, so the subtraction below turns it into a file offset.
    const uint8_t* slots = kz_tpk_slots(p.data(), (int32_t)p.size(), &size);
    // A fourth row must exist before it is patched. ASSERT cannot be used here because the
    // function returns a value.
    EXPECT_GE(size, 4 * KZ_TPK_SLOT_SIZE);
    // Row 3 is TINY_BROKEN. Its key stays intact, so the report still lists it, with "(decode
    // failed)". The offset is so near the signed 32-bit limit that adding 16 would already
    // overflow.
    if (slots) fx_patch_u32(&p, (size_t)(slots - p.data()) + 3 * KZ_TPK_SLOT_SIZE + KZ_SLOT_OFFSET, 0x7FFFFFF0u);
    return p;
}

// Integer division rounds down, so a file under 1024 bytes shows as 0 KB.
std::string kb(const fx_bytes& b) { return std::to_string(b.size() / 1024); }

// The report prints the key and not the name, so the key is computed from the name here rather
// than written out by hand.
std::string key_line(const char* name, const char* rest) {
    char t[96];
    snprintf(t, sizeof t, "  key=0x%08X  %s\n", fx_tex_key(name), rest);
    return t;
}

// Lines follow file order, nested objects included. The category totals add up to the six objects:
// 2 + 1 + 2 + 1.
const char* const k_parts =
    "  TINY_BASE_KIT00_BODY_A             BODY       verts=8     tris=13     mat=0 t=(+0.000 +0.000 +0.000)  "
    "slots=2 [36ff49d2 12345678 ]\n"
    "  TINY_KIT01_FRONT_BUMPER_A          BODY       verts=8     tris=12     mat=0 t=(+0.000 +0.000 +0.000)  "
    "slots=0 []\n"
    "  TINY_FRONT_BRAKE_A                 MISC       verts=8     tris=12     mat=1 t=(+1.500 -2.250 +0.750)  "
    "slots=0 []\n"
    "      bbox centre (+0.100 +0.500 +0.300)  <- at origin: no axle offset stored\n"
    "  TINY_BRAKELIGHT_A                  BRAKELIGHT verts=8     tris=12     mat=0 t=(+0.000 +0.000 +0.000)  "
    "slots=0 []\n"
    "  (noname)                           MISC       verts=8     tris=12     mat=0 t=(+0.000 +0.000 +0.000)  "
    "slots=0 []\n"
    "  TINY_WHEEL_FRONT                   TIRE       verts=0     tris=0      mat=0 t=(+0.000 +0.000 +0.000)  "
    "slots=0 []\n"
    "      bbox centre (+0.000 +0.000 +0.000)  <- at origin: no axle offset stored\n"
    "  6 part objects.  by category: BODY=2 TIRE=1 MISC=2 BRAKELIGHT=1\n\n";

// The lines that KZ_MATDUMP adds beneath the body's part line. The bounds follow from the submesh
// ranges: the first six indices are the flat face at z = -0.5.
const char* const k_matdump =
    "      matslots 2: [0]aaaa0001 [1]bbbb0002\n"
    "      sub0  matid 1 -> bbbb0002      6 idx  x[-1.00 +1.00] y[-1.00 +1.00] z[-0.50 -0.50]\n"
    "      sub1  matid 7 -> 00000000      9 idx  x[+1.00 +1.00] y[-1.00 +1.00] z[-0.50 +1.50]\n";

TEST(CarInfoReport, Runs) {
    Data d;
    fx_bytes geo = tiny_geometry(), pack = tiny_pack();
    d.file("CARS/TINY/GEOMETRY.BIN", geo);
    d.file("CARS/TINY/TEXTURES.BIN", pack);
    d.file("CARS/NOPACK/GEOMETRY.BIN", geo);
    fx_bytes empty = fx_geometry_file({});
    d.file("CARS/EMPTY/GEOMETRY.BIN", empty);
    d.file("CARS/EMPTY/TEXTURES.BIN", fx_tpk_slotted_raw("EMPTY", {}));
    // A file of zero bytes counts as readable: the run reports no objects and exits with 0, unlike
    // the missing file of the GHOST case, which exits with 1.
    d.file("CARS/ZERO/GEOMETRY.BIN", fx_bytes());

    const std::string tiny_head = "=== " + d.path("CARS/TINY/GEOMETRY.BIN") + " (" + kb(geo) + " KB) : vehicle parts ===\n";
    // The load differs from the part lines: it counts one BODY where they have two, leaves out the
    // wheel, and puts one of the two MISC parts under MECH.
    const std::string production = "  production KIT00 load: 4 meshes BODY=1 MISC=1 BRAKELIGHT=1 MECH=1; optional kits: KIT00 KIT01\n";
    const std::string textures = "=== " + d.path("CARS/TINY/TEXTURES.BIN") + " (" + kb(pack) + " KB) : 4 car textures ===\n" +
                                 key_line("TINY_SKIN1", "  16x8     DXT1") +
                                 key_line("TINY_WINDOW", "   8x8     DXT5 (alpha)") +
                                 key_line("TINY_BADGE", "   4x4     decoded RGB (alpha)") +
                                 key_line("TINY_BROKEN", "(decode failed)");
    std::string body_lines = k_parts;
    std::string dumped = body_lines;
    // The search text includes the two leading spaces, so the dump lands at the start of the
    // second part's line, right after the body's own.
    dumped.insert(dumped.find("  TINY_KIT01"), k_matdump);
    const std::string nopack = d.path("CARS/NOPACK/TEXTURES.BIN");
    // A missing texture pack is reported on stderr but still exits with 0 after the geometry part.
    // Missing geometry prints nothing on stdout and exits with 1.
    d.expect({
        {"a whole car", {"--carinfo", "TINY"}, {}, tiny_head + body_lines + production + textures, "", 0},
        {"the material dump of the objects named", {"--carinfo", "TINY"}, {"KZ_MATDUMP=BODY_A"},
         tiny_head + dumped + production + textures, "", 0},
        {"a dump name no object holds", {"--carinfo", "TINY"}, {"KZ_MATDUMP=ROOF"},
         tiny_head + body_lines + production + textures, "", 0},
        {"no texture pack",
         {"--carinfo", "NOPACK"},
         {},
         "=== " + d.path("CARS/NOPACK/GEOMETRY.BIN") + " (" + kb(geo) + " KB) : vehicle parts ===\n" + body_lines +
             production,
         "--carinfo: cannot read " + nopack + "\n",
         0},
        {"no model objects, no slot table",
         {"--carinfo", "EMPTY"},
         {},
         "=== " + d.path("CARS/EMPTY/GEOMETRY.BIN") + " (0 KB) : vehicle parts ===\n"
             "  0 part objects.  by category:\n\n"
             "  production KIT00 load: 0 meshes; optional kits:\n"
             "=== " + d.path("CARS/EMPTY/TEXTURES.BIN") + " (0 KB) : 0 car textures ===\n",
         "",
         0},
        {"an empty geometry file",
         {"--carinfo", "ZERO"},
         {},
         "=== " + d.path("CARS/ZERO/GEOMETRY.BIN") + " (0 KB) : vehicle parts ===\n"
             "  0 part objects.  by category:\n\n"
             "  production KIT00 load: 0 meshes; optional kits:\n",
         "--carinfo: cannot read " + d.path("CARS/ZERO/TEXTURES.BIN") + "\n",
         0},
        {"no geometry", {"--carinfo", "GHOST"}, {}, "",
         "--carinfo: cannot read " + d.path("CARS/GHOST/GEOMETRY.BIN") + "\n", 1},
    });
}

// More than 512 slots: only the first 512 keys are listed (and looked up).
TEST(CarInfoReport, AtMost512Textures) {
    Data d;
    std::vector<fx_slot_raw> rows;
    for (uint32_t i = 0; i < 530; i++) {
        fx_slot_raw r;
        // Consecutive keys make the expected lines computable and show which rows were cut off.
        r.key = 0x10000000u + i;
        r.unpacked = fx_bytes(8, 0);  // too short for any texture
        rows.push_back(r);
    }
    fx_bytes pack = fx_tpk_slotted_raw("MANY", rows);
    fx_bytes geo = fx_geometry_file({});
    d.file("CARS/MANY/GEOMETRY.BIN", geo);
    d.file("CARS/MANY/TEXTURES.BIN", pack);
    std::string out = "=== " + d.path("CARS/MANY/GEOMETRY.BIN") + " (0 KB) : vehicle parts ===\n"
                      "  0 part objects.  by category:\n\n"
                      "  production KIT00 load: 0 meshes; optional kits:\n"
                      "=== " + d.path("CARS/MANY/TEXTURES.BIN") + " (" + kb(pack) + " KB) : 512 car textures ===\n";
    // Keys run from 0x10000000 to 0x100001FF. The last 18 of the 530 rows must not appear, and the
    // heading also says 512.
    for (uint32_t i = 0; i < 512; i++) {
        char t[64];
        snprintf(t, sizeof t, "  key=0x%08X  (decode failed)\n", 0x10000000u + i);
        out += t;
    }
    d.expect({{"530 slots", {"--carinfo", "MANY"}, {}, out, "", 0}});
}

}  // namespace
