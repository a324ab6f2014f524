// The object census and the transform audit run as the program on bundles
// written for them: flat, tilted and family panels, an atlas-keyed object, a
// box under a matrix, an object with no geometry; translated, rotated and
// failed-check matrices, an object without vertices before the quota's last
// place, a header without a matrix and a nested object. Each with its exact
// lines and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "data/kz_mesh.h"
#include "data/resource.h"
#include "fx_chunk.h"
#include "fx_world.h"
#include "main_exec.h"
#include "world/world_object.h"

namespace {

// Declared separately because GCC does not accept the attribute in this position on a definition.
// It lets the compiler check each call's arguments against the format string.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters would be cut, so longer blocks such as detail() are joined from
// several calls.
std::string fmt(const char* f, ...) {
    char b[512];
    va_list a;
    va_start(a, f);
    vsnprintf(b, sizeof b, f, a);
    va_end(a);
    return b;
}

// An object with one horizontal rectangle at height z: four vertices and two triangles facing up,
// so its dominant normal is (0, 0, 1) and its planarity 1.
fx_wobject flat(const std::string& name, float x0, float y0, float x1, float y1, float z) {
    fx_wobject o;
    o.name = name;
    fx_wpair p;
    fx_wflat(&p, x0, y0, x1, y1, z);
    o.pairs.push_back(p);
    return o;
}

// An upright rectangle that runs along x from the origin, rises to h and faces -y, which is why
// its census rows carry the normal (0, -1, 0).
fx_wobject wall(const std::string& name, float length, float h) {
    fx_wobject o;
    o.name = name;
    fx_wpair p;
    fx_wwall(&p, 0, 0, 0, length, 0, 0, h);
    o.pairs.push_back(p);
    return o;
}

// A game folder for one test, removed by the destructor even when an ASSERT ends the test early.
// run() starts the program on it without a display and returns its streams and status.
struct Data {
    std::string dir = fx_temp_dir("objects");
    ~Data() { fx_remove_tree(dir); }
    void file(const std::string& rel, const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    // Asks the track listing for the order instead of assuming one, since the order of the
    // messages depends on it. At most 16 names are returned.
    std::vector<std::string> order() const {
        char names[16][RES_NAME_LEN];
        int n = res_list_tracks((dir + "/TRACKS").c_str(), names, 16, nullptr, nullptr);
        return std::vector<std::string>(names, names + n);
    }
    exec_child run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", dir};
        argv.insert(argv.end(), args.begin(), args.end());
        return exec_run(argv, {"SDL_VIDEODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"});
    }
};

// Uses the same column widths as census_row, so a width must be changed in both or the expected
// table no longer lines up.
std::string census_head() {
    return fmt("%-11s %-28s %-7s %-8s %8s %8s %7s  %-24s %-12s %s\n", "region", "asset name", "cat", "class", "XYspan",
               "Zspan", "tris", "dominant normal", "planarity", "verdict");
}

// The region is fixed to STREAMV1, because that is the only readable bundle and therefore the only
// one that yields rows.
std::string census_row(const char* name, const char* cat, const char* cls, float extent, float z, long tris, float nx,
                       float ny, float nz, float planar, const char* verdict) {
    return fmt("%-11s %-28s %-7s %-8s %8.0f %8.0f %7ld  dom(%5.2f %5.2f %5.2f) planar %.3f  %s\n", "STREAMV1", name, cat,
               cls, extent, z, tris, nx, ny, nz, planar, verdict);
}

// Writes eight objects whose spans lie on both sides of the limits used below: 10 m, several
// between 1000 and 3000, and two of exactly 3500. The object without geometry has no span and is
// only counted.
void write_vista(const Data& d) {
    fx_wobject atlas = flat("XB_ATLAS", 0, 0, 1200, 10, 0);
    // The texture slots are what earns this object the atlas verdict; the large box, also XB_ and
    // over the limit but without them, is retained.
    atlas.texslots = {0x12345678u, 0x531CD2DBu};
    fx_wobject big;
    big.name = "XB_BIG_BOX";
    fx_wpair p;
    fx_wbox(&p, 0, 0, 0, 1100, 1100, 10);
    big.pairs.push_back(p);
    // Moving the box changes neither its span nor its normals, so its row must still show 1100 by
    // 10.
    fx_translate(big.matrix, 500, 0, 0);
    fx_wobject empty;
    empty.name = "XB_EMPTY";
    d.file("TRACKS/STREAMV1.BUN",
           fx_world_bundle({flat("PAN_GROUND_BIG", -1000, -1000, 1000, 1000, 0), wall("PAN_TILTED", 1500, 20), atlas,
                            wall("TRN_PANARAMA_A", 3500, 400), flat("TRN_PANARAMA_B", 0, 0, 3500, 10, 0),
                            flat("TRN_SMALL", 0, 0, 10, 10, 0), big, empty}));
}

TEST(VistaCensus, VerdictsThresholdsAndUnreadableBundles) {
    Data d;
    write_vista(d);
    // A listed bundle that cannot be read is skipped with its message.
    ASSERT_EQ(mkdir((d.dir + "/TRACKS/STREAMBAD.BUN").c_str(), 0755), 0);
    std::vector<std::string> order = d.order();
    // The folder must appear in the listing too; otherwise the unreadable case below would not be
    // exercised.
    ASSERT_EQ(order.size(), 2u);
    const std::string bad = "vista-census: cannot read " + d.dir + "/TRACKS/STREAMBAD.BUN\n";
    const std::string all = census_row("PAN_GROUND_BIG", "TERRAIN", "TERRAIN", 2000, 0, 2, 0, 0, 1, 1,
                                       "PAN_ ground sheet (retained)") +
                            census_row("PAN_TILTED", "TERRAIN", "TERRAIN", 1500, 20, 2, 0, -1, 0, 1,
                                       "PAN_ (culled by prefix)") +
                            census_row("XB_ATLAS", "OTHER", "BUILDING", 1200, 0, 2, 0, 0, 1, 1,
                                       "IMPOSTOR (atlas, culled)");
    const std::string family =
        census_row("TRN_PANARAMA_A", "TERRAIN", "TERRAIN", 3500, 400, 2, 0, -1, 0, 1, "IMPOSTOR (culled)") +
        census_row("TRN_PANARAMA_B", "TERRAIN", "TERRAIN", 3500, 0, 2, 0, 0, 1, 1, "family, geometry-failed");
    // The box: its walls cancel, its top is 1100^2 of 1100^2 + 4 x 11000.
    const std::string box =
        census_row("XB_BIG_BOX", "OTHER", "BUILDING", 1100, 10, 10, 0, 0, 1, 1210000.0f / 1254000.0f, "retained");
    // The limit may be given or left out, in which case it is 3000. The limit of 3500 still lists
    // the two objects of exactly that span, so the comparison includes equality although the line
    // says "over".
    struct run_case {
        std::vector<std::string> args;
        std::string rows, tail;
    } cases[] = {
        {{"--vista-census", "1000"}, all + family + box, "  STREAMV1: 8 objects, 6 over 1000 m\n"},
        {{"--vista-census"}, family, "  STREAMV1: 8 objects, 2 over 3000 m\n"},
        // A word that is no number stays for the option parser.
        {{"--vista-census", "--frames", "1"}, family, "  STREAMV1: 8 objects, 2 over 3000 m\n"},
        {{"--vista-census", "3500"}, family, "  STREAMV1: 8 objects, 2 over 3500 m\n"},
    };
    for (const run_case& c : cases) {
        exec_child r = d.run(c.args);
        EXPECT_EQ(r.out, census_head() + c.rows) << c.args[0];
        // Standard error carries one line per bundle in listing order: the object count for the
        // readable one, the message for the other. The unreadable one does not change the exit
        // status.
        EXPECT_EQ(r.err, order[0] == "STREAMBAD" ? bad + c.tail : c.tail + bad);
        EXPECT_EQ(r.status, 0);
    }
    // With no tracks to list, not even the column header is printed, and the status is still 0.
    Data none;
    exec_child r = none.run({"--vista-census"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// ---- transform audit -------------------------------------------------------------------

fx_bytes transform_bundle() {
    // The order of the objects matters: the test addresses them by position, with TRN_A at 0,
    // TRN_D at 1, TRN_B at 2, TRN_C at 3, TRN_F at 4, XB_HOUSE at 5, XO_POST at 6 and XO_NESTER at
    // 7.
    std::vector<fx_wobject> objs;
    objs.push_back(flat("TRN_A", 0, 0, 10, 20, 1));
    fx_translate(objs.back().matrix, 100, 200, 5);
    fx_wobject d;  // no vertices: counted, never shown
    d.name = "TRN_D";
    objs.push_back(d);
    objs.push_back(flat("TRN_B", 0, 0, 10, 20, 1));
    // With the translation in elements 12 to 14, a point (x, y) goes to (10 - y, x), so (0, 20)
    // lands on (-10, 0).
    float rot[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};  // a quarter turn, then x + 10
    std::copy(rot, rot + 16, objs.back().matrix);
    objs.push_back(flat("TRN_C", 0, 0, 2, 2, 0));
    fx_translate(objs.back().matrix, 50, 0, 0);
    // The last element must be 1 for the matrix to count. Here it is not, so the shift by 50 must
    // have no effect and the world bounds must equal the local ones.
    objs.back().matrix[15] = 0;  // fails the check: absent, identity
    // Three objects per class are shown in detail. TRN_A, TRN_B and TRN_C take the places, which
    // also proves that the vertexless TRN_D did not use one up.
    objs.push_back(flat("TRN_F", 0, 0, 1, 1, 0));  // past the quota
    fx_wobject house;
    house.name = "XB_HOUSE";
    // The header is written without a matrix, which the audit has to treat like a failed one: not
    // present, identity in its place.
    house.header_matrix = false;
    fx_wpair p;
    fx_wbox(&p, 0, 0, 0, 4, 4, 3);
    house.pairs.push_back(p);
    objs.push_back(house);
    objs.push_back(flat("XO_POST", 0, 0, 1, 1, 0));
    fx_translate(objs.back().matrix, 0, 0, 7);
    objs.back().vertex_filler = 3;
    fx_bytes b;
    // Chunks are closed in the reverse order of opening, because each end completes the chunk
    // around all that was written since its begin.
    size_t top = fx_chunk_begin(&b, 0x80134000u);
    for (const fx_wobject& o : objs) fx_world_object(&b, o);
    // An object holding another inside a container, without geometry.
    size_t m = fx_chunk_begin(&b, KZ_MODEL_OBJECT);
    fx_object_header(&b, "XO_NESTER");
    // XO_INNER is not counted among the eight objects but as the one nested object, and its header
    // leaf is added to that of XO_NESTER, which gives the single object with two such leaves.
    size_t inner = fx_chunk_begin(&b, 0x80134000u);
    fx_wobject in;
    in.name = "XO_INNER";
    fx_world_object(&b, in);
    fx_chunk_end(&b, inner);
    fx_chunk_end(&b, m);
    fx_chunk_end(&b, top);
    return b;
}

// The file offsets of each object chunk and of its first vertex leaf's data.
struct offsets {
    // Two parallel lists in file order, one entry per object, with -1 in vertices where an object
    // has no vertex data.
    std::vector<long> object, vertices;
};
offsets offsets_of(const fx_bytes& b) {
    offsets o;
    leaf_pair objs[16];
    int32_t n = kz_obj_leaves(b.data(), 0, (int32_t)b.size(), KZ_MODEL_OBJECT, objs, 16);
    for (int32_t i = 0; i < n; i++) {
        // The leaf's offset points at the chunk's contents, while the audit prints where its
        // 8-byte header starts.
        o.object.push_back(objs[i].offset - 8);
        leaf_pair v;
        int32_t vs = -1, count = 0;
        // With room for one result only the first vertex leaf is taken. The span then gives the
        // offset at which the vertices themselves begin, which is what the audit prints.
        if (kz_obj_leaves(b.data(), objs[i].offset, objs[i].offset + objs[i].length, KZ_OBJ_VERTICES, &v, 1) == 1)
            kz_vertex_span(b.data(), v, KZ_WORLD_VERTEX_STRIDE, &vs, &count);
        o.vertices.push_back(vs);
    }
    return o;
}

// Builds the block printed for one sampled object. The second and third leaf counts are fixed at 1
// and the nested count at 0, so it suits only objects with one leaf of each kind and nothing
// inside. cur and tr are the world bounds with the matrix read in its stored layout and
// transposed.
std::string detail(const char* name, const char* cls, long obj, long vtx, int nvert, int heads, const float local[6],
                   int present, const float m[16], const float cur[6], const float tr[6]) {
    return fmt("\n%-28s %-8s objoff=0x%08lx vtxoff=0x%08lx nvert=%d leaves(11/4B01/4B03)=%d/%d/%d nested=%d\n", name,
               cls, obj, vtx, nvert, heads, 1, 1, 0) +
           fmt("  local   AABB   x[%9.2f %9.2f] y[%9.2f %9.2f] z[%9.2f %9.2f]\n", local[0], local[1], local[2],
               local[3], local[4], local[5]) +
           fmt("  matrix present=%d   m[12..14]=(%10.2f %10.2f %10.2f)  m[3,7,11]=(%10.2f %10.2f %10.2f)\n", present,
               m[12], m[13], m[14], m[3], m[7], m[11]) +
           fmt("  world(current) x[%9.2f %9.2f] y[%9.2f %9.2f] z[%9.2f %9.2f]\n", cur[0], cur[1], cur[2], cur[3], cur[4],
               cur[5]) +
           fmt("  world(transp)  x[%9.2f %9.2f] y[%9.2f %9.2f] z[%9.2f %9.2f]\n", tr[0], tr[1], tr[2], tr[3], tr[4],
               tr[5]);
}

// Compares the complete output, so each sample, its place in the order and all counters are
// checked together.
TEST(TransformAudit, CountersSamplesBothConventionsAndSummary) {
    Data d;
    fx_bytes b = transform_bundle();
    d.file("TRACKS/STREAMT1.BUN", b);
    offsets at = offsets_of(b);
    ASSERT_EQ(at.object.size(), 8u);
    exec_child r = d.run({"--transform-audit", "STREAMT1"});
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float ta[16], tb[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}, tp[16];
    std::copy(id, id + 16, ta);
    ta[12] = 100, ta[13] = 200, ta[14] = 5;
    std::copy(id, id + 16, tp);
    tp[14] = 7;
    // TRN_A moved by (100, 200, 5): x 0..10 becomes 100..110, y 0..20 becomes 200..220 and z 1
    // becomes 6.
    const float la[6] = {0, 10, 0, 20, 1, 1}, ca[6] = {100, 110, 200, 220, 6, 6};
    // TRN_B under both readings. As stored, x is 10 - y and so -10..10, and y is 0..10.
    // Transposed, x is the old y, 0..20, and y is -x, -10..0; the shift by 10 drops out because it
    // is not in elements 3, 7 and 11.
    const float cb[6] = {-10, 10, 0, 10, 1, 1}, rb[6] = {0, 20, -10, 0, 1, 1};
    const float lc[6] = {0, 2, 0, 2, 0, 0}, lh[6] = {0, 4, 0, 4, 0, 3}, lp[6] = {0, 1, 0, 1, 0, 0},
                cp[6] = {0, 1, 0, 1, 7, 7};
    std::string want = "transform-audit: STREAMT1 (0 MB)\n";
    // Where the matrix is a pure translation, the transposed reading finds no shift in elements 3,
    // 7 and 11, so those bounds equal the local ones.
    want += detail("TRN_A", "TERRAIN", at.object[0], at.vertices[0], 4, 1, la, 1, ta, ca, la);
    want += detail("TRN_B", "TERRAIN", at.object[2], at.vertices[2], 4, 1, la, 1, tb, cb, rb);
    want += detail("TRN_C", "TERRAIN", at.object[3], at.vertices[3], 4, 1, lc, 0, id, lc, lc);
    // Five faces of four vertices each make 20. The positions used skip 1 and 4, the object
    // without vertices and the one past the quota.
    want += detail("XB_HOUSE", "BUILDING", at.object[5], at.vertices[5], 20, 1, lh, 0, id, lh, lh);
    want += detail("XO_POST", "PROP", at.object[6], at.vertices[6], 4, 1, lp, 1, tp, cp, lp);
    // Five of eight matrices pass: TRN_A, TRN_D, TRN_B, TRN_F and XO_POST. The full identities are
    // TRN_D and TRN_F plus the three objects whose absent matrix counts as identity, TRN_C,
    // XB_HOUSE and XO_NESTER.
    want += "\n-- summary --------------------------------------------------\n"
            "objects=8  matrix-passed-w-check=5 (62.5%)  nested 0x80134010=1\n"
            "0x134011 leaves per object: 0=0 1=7 2=1 3=0 4+=0\n"
            "3x3: rotated/scaled=1  translation-only=2  full identity=5  max det=1.0000\n" +
            fmt("  %-9s objects=%5d  with matrix=%5d (%.1f%%)\n", "TERRAIN", 5, 4, 80.0) +
            fmt("  %-9s objects=%5d  with matrix=%5d (%.1f%%)\n", "BUILDING", 1, 0, 0.0) +
            fmt("  %-9s objects=%5d  with matrix=%5d (%.1f%%)\n", "PROP", 2, 1, 50.0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // A bundle named on the command line is required: if it cannot be read the status is 1 and
    // nothing goes to standard output, unlike the census, which skips such a bundle.
    exec_child bad = d.run({"--transform-audit", "STREAMNONE"});
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "transform-audit: cannot read " + d.dir + "/TRACKS/STREAMNONE.BUN\n");
    EXPECT_EQ(bad.status, 1);
}

// An empty bundle, and one whose only object's size runs past the file.
TEST(TransformAudit, EmptyAndCutBundles) {
    Data d;
    fx_bytes cut = transform_bundle();
    // All objects lie inside one outer chunk, whose stated size now exceeds the file, so not a
    // single object is counted.
    cut.resize(cut.size() / 2);
    d.file("TRACKS/STREAMCUT.BUN", cut);
    d.file("TRACKS/STREAMNIL.BUN", fx_bytes{});
    // With no objects the percentages are 0.0 rather than a division by zero, and the lines per
    // class are left out.
    const std::string summary0 = "\n-- summary --------------------------------------------------\n"
                                 "objects=0  matrix-passed-w-check=0 (0.0%)  nested 0x80134010=0\n"
                                 "0x134011 leaves per object: 0=0 1=0 2=0 3=0 4+=0\n"
                                 "3x3: rotated/scaled=0  translation-only=0  full identity=0  max det=0.0000\n";
    exec_child r = d.run({"--transform-audit", "STREAMCUT"});
    EXPECT_EQ(r.out, "transform-audit: STREAMCUT (0 MB)\n" + summary0);
    EXPECT_EQ(r.status, 0);
    // An empty file can still be read, so it gives the zero summary and status 0, not the error of
    // a missing bundle.
    exec_child n = d.run({"--transform-audit", "STREAMNIL"});
    EXPECT_EQ(n.out, "transform-audit: STREAMNIL (0 MB)\n" + summary0);
    EXPECT_EQ(n.err, "");
    EXPECT_EQ(n.status, 0);
}

}  // namespace
