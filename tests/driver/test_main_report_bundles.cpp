// The bundle census, the ground coverage census and the pair overlap run as
// the program on TRACKS folders of a few bundles with road planes at known
// heights, family meshes and vertical-only roads, each with its exact lines
// and exit status. The folder lists its bundles in no fixed order, so the
// expected text follows the order the listing gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/resource.h"
#include "fx_chunk.h"
#include "fx_world.h"
#include "main_exec.h"

namespace {

// The attribute sits on a separate declaration so that the compiler checks arguments against the
// format. Text past 511 characters is cut, so longer expected text has to be joined from several
// calls.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char b[512];
    va_list a;
    va_start(a, f);
    vsnprintf(b, sizeof b, f, a);
    va_end(a);
    return b;
}

// Corners come as x0, y0, x1, y1, then one height for the whole sheet. The census test expects
// such a mesh to count 2 triangles.
fx_wobject flat(const std::string& name, float x0, float y0, float x1, float y1, float z) {
    fx_wobject o;
    o.name = name;
    fx_wpair p;
    fx_wflat(&p, x0, y0, x1, y1, z);
    o.pairs.push_back(p);
    return o;
}

// Both ends stand on the same z and rise by h, so in XY each triangle shrinks to a line. That is
// what makes a road of this shape a source without an XY-valid triangle.
fx_wobject wall(const std::string& name, float ax, float ay, float bx, float by, float z, float h) {
    fx_wobject o;
    o.name = name;
    fx_wpair p;
    fx_wwall(&p, ax, ay, z, bx, by, z, h);
    o.pairs.push_back(p);
    return o;
}

// The corners are two full points, x0 y0 z0 and x1 y1 z1. The census test expects 10 triangles
// from one box.
fx_wobject box(const std::string& name, float x0, float y0, float z0, float x1, float y1, float z1) {
    fx_wobject o;
    o.name = name;
    fx_wpair p;
    fx_wbox(&p, x0, y0, z0, x1, y1, z1);
    o.pairs.push_back(p);
    return o;
}

// Owns one temporary folder for the length of a test. Pass it by reference, as write_coverage
// does: a copy would hold the same dir, and the destructor of whichever goes first would remove
// the tree under the other.
struct Data {
    std::string dir = fx_temp_dir("bundles");
    ~Data() { fx_remove_tree(dir); }
    // ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling
    // test goes on and then fails on its own comparisons.
    void bundle(const std::string& name, const std::vector<fx_wobject>& objects) const {
        ASSERT_TRUE(fx_write_file(dir + "/TRACKS/" + name + ".BUN", fx_world_bundle(objects)));
    }
    void raw(const std::string& rel, const fx_bytes& b) const { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    // The bundles in the order the program lists them.
    std::vector<std::string> order() const {
        // Sixteen slots are enough, as the tests that call order() write two or three bundles.
        char names[16][RES_NAME_LEN];
        int n = res_list_tracks((dir + "/TRACKS").c_str(), names, 16, nullptr, nullptr);
        // The names must match the bare names given to bundle(), without folder or extension,
        // because the expected-text helpers compare them with strings such as STREAMX1.
        return std::vector<std::string>(names, names + n);
    }
    // Runs the real executable on this folder, with the options after --path. SDL's dummy video
    // driver opens no window, so no display is needed.
    exec_child run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {TARVEX_EXE, "--path", dir};
        argv.insert(argv.end(), args.begin(), args.end());
        return exec_run(argv, {"SDL_VIDEODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"});
    }
};

// ---- coverage -----------------------------------------------------------------------
//
// X1: a road at z 0 over [0,10]^2 and one far away that nothing covers.
// X2: a road at 0.5 and a terrain sheet at 3 over [-5,15]^2.
// L4RC: a temporary road at 30, terrain at -60, a vertical-only road
// (skipped) and a normal road at 29, all over [-5,15]^2 but the wall.
// A first triangle's centroid of [x0,x1]x[y0,y1] is (x0 + 2w/3, y0 + h/3), so
// every probe but the far road's lands inside every other bundle's sheets.

void write_coverage(const Data& d) {
    // The first road is probed at (6.67, 3.33), inside the [-5,15]^2 sheets of the other two
    // bundles. The far one is probed at (106.67, 103.33), where nothing else lies, and supplies
    // the no-ground counts.
    d.bundle("STREAMX1", {flat("TRN_ROAD_X1", 0, 0, 10, 10, 0), flat("TRN_ROAD_FAR", 100, 100, 110, 110, 0)});
    // Two sheets over one area test the choice of the nearest height: a probe from z 0 must pick
    // 0.5, one from 29 or 30 must pick 3. The road itself is probed at (8.33, 1.67), still inside
    // X1's [0,10]^2.
    d.bundle("STREAMX2", {flat("TRN_ROAD_X2", -5, -5, 15, 15, 0.5f), flat("TRN_TERRAIN_X2", -5, -5, 15, 15, 3)});
    // The heights 30, 29 and -60 make the normal road the nearest sheet for probes from below:
    // from 0.5 the distances are 29.5, 28.5 and 60.5. All three sheets cover such a probe, which
    // gives the deepest stack of 3.
    d.bundle("STREAML4RC", {flat("TEMP_ROAD01_C", -5, -5, 15, 15, 30), flat("TRN_TERRAIN_C", -5, -5, 15, 15, -60),
                            wall("TRN_ROAD_WALL", 0, 0, 10, 0, 0, 5), flat("TRN_ROAD_C", -5, -5, 15, 15, 29)});
}

// One expected probe: the source road with its height, and the covering mesh kept in the other
// bundle. The tables below fill it by position, so the field order has to stay as it is.
struct probe {
    std::string src, src_mesh;
    float src_z;
    std::string other, other_mesh;
    float other_z;
    // The distance has no sign, so a pair gives the same dZ whichever bundle is the source.
    float dz() const { return src_z > other_z ? src_z - other_z : other_z - src_z; }
};

// The covered probes of each cohort in source order (bundle by listing, mesh,
// other bundle by listing).
std::vector<probe> covered(const std::vector<std::string>& order, bool temp) {
    std::vector<probe> all;
    if (temp) {
        // The temporary road at 30 meets both sheets of X2, and the terrain at 3 is nearer than
        // the road at 0.5. X1 has only its road at 0 there.
        all = {{"STREAML4RC", "TEMP_ROAD01_C", 30, "STREAMX1", "TRN_ROAD_X1", 0},
               {"STREAML4RC", "TEMP_ROAD01_C", 30, "STREAMX2", "TRN_TERRAIN_X2", 3}};
    } else {
        // Three roads that each find ground in both other bundles give six entries. TRN_ROAD_FAR
        // and the vertical wall are absent because neither yields a covered probe.
        all = {{"STREAMX1", "TRN_ROAD_X1", 0, "STREAMX2", "TRN_ROAD_X2", 0.5f},
               {"STREAMX1", "TRN_ROAD_X1", 0, "STREAML4RC", "TRN_ROAD_C", 29},
               {"STREAMX2", "TRN_ROAD_X2", 0.5f, "STREAMX1", "TRN_ROAD_X1", 0},
               {"STREAMX2", "TRN_ROAD_X2", 0.5f, "STREAML4RC", "TRN_ROAD_C", 29},
               {"STREAML4RC", "TRN_ROAD_C", 29, "STREAMX1", "TRN_ROAD_X1", 0},
               {"STREAML4RC", "TRN_ROAD_C", 29, "STREAMX2", "TRN_TERRAIN_X2", 3}};
    }
    // The position in the listing is the sort key, so the table above may be written in any order.
    // A name that is not listed would rank last.
    auto rank = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    // Each source and other pair occurs once per cohort, so these two keys settle the order
    // completely.
    std::stable_sort(all.begin(), all.end(), [&](const probe& a, const probe& b) {
        return rank(a.src) != rank(b.src) ? rank(a.src) < rank(b.src) : rank(a.other) < rank(b.other);
    });
    return all;
}

// Meshes sampled per bundle and the probes that found no ground.
int sampled_in(const std::string& b, bool temp) {
    // Only STREAML4RC holds a temporary road, so in that cohort the other bundles count as having
    // no source at all.
    if (temp) return b == "STREAML4RC" ? 1 : 0;
    // X1 has the near and the far road. L4RC has two normal roads as well, but its wall cannot be
    // sampled, which leaves 1.
    return b == "STREAMX1" ? 2 : 1;
}
// TRN_ROAD_FAR misses every bundle but its own, so X1 has one miss against each other bundle and
// no other source has any.
int no_ground(const std::string& a, const std::string& b, bool temp) {
    return !temp && a == "STREAMX1" && b != "STREAMX1" ? 1 : 0;
}

// A null label gives the plain four-space indent of the disagreement list; a label such as "min"
// adds a three-wide column for the example lines.
std::string probe_line(const char* label, const probe& p) {
    std::string head = label ? fmt("    %-3s ", label) : "    ";
    return head + fmt("%-11s %-28s %9.3f  ->  %-11s %-28s %9.3f   dZ %9.3f\n", p.src.c_str(), p.src_mesh.c_str(),
                      p.src_z, p.other.c_str(), p.other_mesh.c_str(), p.other_z, p.dz());
}

// Builds one table row from the dZ values of a pair or of the pool. v must hold at least one
// value, since the row reads v[0] and v[n - 1]; it is taken by value, so sorting it leaves the
// caller's order alone.
std::string figures(const char* a, const char* b, const char* c, const char* d, std::vector<float> v) {
    std::sort(v.begin(), v.end());
    int n = (int)v.size();
    auto pct = [&](float q) {
        // Nearest rank, counted from 0. The six pooled normal-road values sort to 0.5, 0.5, 26,
        // 28.5, 29, 29: p50 takes index ceil(3) - 1 = 2, which is 26, and p90 takes ceil(5.4) - 1
        // = 5, which is 29.
        int i = (int)std::ceil(q * (float)n) - 1;
        return v[std::clamp(i, 0, n - 1)];
    };
    int w1 = 0, w5 = 0, w20 = 0;
    // These counts are cumulative, unlike the disjoint bins of the pair matrix: a dZ of 0.5 raises
    // all three.
    for (float x : v) w1 += x <= 1, w5 += x <= 5, w20 += x <= 20;
    return fmt("  %-11s %-11s %8s %8s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %8d %8d %8d\n", a, b, c, d, v[0], pct(0.5f),
               pct(0.9f), pct(0.95f), pct(0.99f), v[n - 1], w1, w5, w20);
}

// Expected section for one cohort: a row per ordered pair, the pooled row, the stack depth and the
// disagreement list, closed by a blank line.
std::string distribution(const std::vector<std::string>& order, bool temp) {
    std::vector<probe> s = covered(order, temp);
    std::string out = temp ? "TEMP-ROAD DISTRIBUTION:\n" : "NORMAL-ROAD DISTRIBUTION:\n";
    // The five normal sources are two in X1, one in X2 and two in L4RC, the wall being the skipped
    // one. Four sampled roads against two other bundles make eight tries, but the probe figure
    // counts only the six that found ground.
    out += temp ? "  source meshes 1 (sampled 1, skipped 0 with no XY-valid triangle), cross-bundle probes 2\n"
                : "  source meshes 5 (sampled 4, skipped 1 with no XY-valid triangle), cross-bundle probes 6\n";
    out += fmt("  %-11s %-11s %8s %8s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "source", "other", "samples", "no-grnd",
               "min", "p50", "p90", "p95", "p99", "max", "<=1m", "<=5m", "<=20m");
    std::vector<float> pooled;
    for (const std::string& a : order) {
        if (!sampled_in(a, temp)) continue;
        for (const std::string& b : order) {
            if (a == b) continue;
            std::vector<float> v;
            for (const probe& p : s)
                if (p.src == a && p.other == b) v.push_back(p.dz());
            // figures() cannot take an empty list, so a pair without a covered probe gets no row.
            if (v.empty()) continue;
            out += figures(a.c_str(), b.c_str(), std::to_string(sampled_in(a, temp)).c_str(),
                           std::to_string(no_ground(a, b, temp)).c_str(), v);
        }
    }
    // Pooling goes over the probes themselves and not over the pair rows, so each probe weighs the
    // same.
    for (const probe& p : s) pooled.push_back(p.dz());
    out += figures("POOLED", "*", "-", "-", pooled);
    // The same 3 is expected under both cohorts, although the temporary road meets at most two
    // sheets in another bundle. The figure therefore spans both cohorts and comes from normal-road
    // probes into L4RC.
    out += "  deepest covering stack in any probe: 3 triangles (cap 8192)\n";
    out += "  largest disagreements (up to 10):\n";
    // The sort must be stable: X1 to L4RC and L4RC to X1 both have dZ 29, and such ties keep the
    // source order from covered(). With six and two probes the limit of 10 cuts nothing off.
    std::stable_sort(s.begin(), s.end(), [](const probe& a, const probe& b) { return a.dz() > b.dz(); });
    for (const probe& p : s) out += probe_line(nullptr, p);
    return out + "\n";
}

// This text is itself passed to fmt as the format, so %d takes the bundle count and any literal
// percent sign added here would have to be doubled.
const char* const k_conflict_head =
    "MILESTONE: 85\n"
    "(Raw parser output: no dedup, no textures. Each source road mesh is probed once, at the\n"
    " centroid of its first triangle that is not degenerate in XY. Every other bundle's ROAD and\n"
    " TERRAIN triangles are tested for exact barycentric coverage of that point, after a broad\n"
    " phase on their XY bounds, and the covering height nearest the centroid's is kept. |dZ| is\n"
    " in metres; percentiles are nearest-rank. %d bundles.)\n\n";

// Close to the ground-conflict head but not the same: the milestone differs and the remark on
// percentiles is absent. A change to one wording does not carry over to the other.
const char* const k_overlap_head =
    "MILESTONE: 86\n"
    "(Raw parser output: no dedup, no textures. Each source road mesh is probed once, at the\n"
    " centroid of its first triangle that is not degenerate in XY. Every other bundle's ROAD and\n"
    " TERRAIN triangles are tested for exact barycentric coverage of that point, after a broad\n"
    " phase on their XY bounds, and the covering height nearest the centroid's is kept. |dZ| is\n"
    " in metres. %d bundles.)\n\n";

// The lines with 'cover%' are joined as plain strings and kept out of fmt, where a bare percent
// sign would start a conversion. The column title reaches fmt as an argument for the same reason.
std::string matrix_head(const char* title, int taken, int sampled, int skipped, int probes) {
    return fmt("%s:\n", title) +
           fmt("  source meshes %d (sampled %d, skipped %d), cross-bundle probes %d\n", taken, sampled, skipped,
               probes) +
           "  counts are RAW sample counts; 'cover%' is a percentage of source samples.\n"
           "  bins are disjoint and partition the covered samples: [0,1] (1,5] (5,20] (20,50] (50,inf)\n" +
           fmt("  %-11s %-11s %8s %8s %7s | %7s %7s %7s %7s %7s | %7s %9s\n", "source", "other", "samples", "covers",
               "cover%", "<=1m", "1-5m", "5-20m", "20-50m", ">50m", "no-cov", "p50|dZ|");
}

const char* const k_symmetric =
    "SYMMETRIC PAIR EVIDENCE (normal-road cohort):\n"
    "  Only the numbers are printed here; what they mean for a pair is for the written report.\n"
    "  Each way: the share of source samples the other bundle covers, the median |dZ| of\n"
    "  the covered samples, and the share of those within 1 m.\n";

// The titles with percent signs go in as arguments, not as format text. The last two are 10
// characters wide and overflow their %9s, which matches the rows, where %9.1f plus the sign also
// takes 10.
std::string symmetric_head() {
    return k_symmetric + fmt("  %-25s %9s %9s %9s %9s %9s %9s\n", "pair", "A->B cov%", "B->A cov%", "A->B p50",
                             "B->A p50", "A->B <=1m%", "B->A <=1m%");
}

// One cell of the pair matrix as the fixture gives it.
struct cell {
    // covers and no_cover add up to samples, and the bins add up to covers. A cell left at zero
    // means that the pair has no source samples or is a bundle against itself.
    int samples = 0, covers = 0, no_cover = 0, bins[5] = {};
    float median = 0;
};

// For X1 against L4RC in the normal cohort this gives 2 samples, 1 covered, 1 without cover, a dZ
// of 29 in the fourth bin and a median of 29.
cell cell_of(const std::vector<std::string>& order, const std::string& a, const std::string& b, bool temp) {
    cell c;
    if (a == b || !sampled_in(a, temp)) return c;
    c.samples = sampled_in(a, temp);
    c.no_cover = no_ground(a, b, temp);
    std::vector<float> v;
    for (const probe& p : covered(order, temp))
        if (p.src == a && p.other == b) v.push_back(p.dz());
    c.covers = (int)v.size();
    // Each bin includes its upper edge, so exactly 1 falls in the first bin and exactly 5 in the
    // second.
    for (float x : v) c.bins[x <= 1 ? 0 : x <= 5 ? 1 : x <= 20 ? 2 : x <= 50 ? 3 : 4]++;
    if (!v.empty()) c.median = v[0];  // one probe per pair here
    return c;
}

std::string matrix(const std::vector<std::string>& order, bool temp) {
    std::string out = temp ? matrix_head("TEMP-ROAD PAIR MATRIX", 1, 1, 0, 2)
                           : matrix_head("NORMAL-ROAD PAIR MATRIX", 5, 4, 1, 6);
    for (const std::string& a : order)
        for (const std::string& b : order) {
            cell c = cell_of(order, a, b, temp);
            // Drops a bundle against itself and sources without samples. It also guards the
            // percentage below, since a cell that passes has samples above 0.
            if (!c.covers && !c.no_cover) continue;
            out += fmt("  %-11s %-11s %8d %8d %6.1f%% | %7d %7d %7d %7d %7d | %7d ", a.c_str(), b.c_str(), c.samples,
                       c.covers, 100.0f * c.covers / c.samples, c.bins[0], c.bins[1], c.bins[2], c.bins[3], c.bins[4],
                       c.no_cover);
            // Without a covered sample there is no median, and a dash fills the column at the same
            // width.
            out += c.covers ? fmt("%9.3f\n", c.median) : fmt("%9s\n", "-");
        }
    return out + "\n";
}

TEST(GroundCoverage, DistributionPerPairPooledAndDisagreements) {
    Data d;
    write_coverage(d);
    std::vector<std::string> order = d.order();
    // Stops the test here if the listing is short, because every expected row is built from this
    // order.
    ASSERT_EQ(order.size(), 3u);
    exec_child r = d.run({"--ground-conflict"});
    // The whole output is compared, normal roads first, then temporary ones, so an extra or
    // missing line also fails.
    EXPECT_EQ(r.out, fmt(k_conflict_head, 3) + distribution(order, false) + distribution(order, true));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(PairOverlap, MatricesSymmetricEvidenceAndExamples) {
    Data d;
    write_coverage(d);
    std::vector<std::string> order = d.order();
    ASSERT_EQ(order.size(), 3u);
    exec_child r = d.run({"--pair-overlap"});
    std::string want = fmt(k_overlap_head, 3) + matrix(order, false) + matrix(order, true) + symmetric_head();
    // Each unordered pair appears once, named with the earlier listed bundle first. The matrix
    // above has both directions as separate rows.
    for (size_t a = 0; a < order.size(); a++)
        for (size_t b = a + 1; b < order.size(); b++) {
            // Coverage need not be equal both ways. X1 to X2 is 1 of 2 samples, 50%, because of
            // the far road, while X2 to X1 is 100%; the median is 0.5 in both.
            cell ab = cell_of(order, order[a], order[b], false), ba = cell_of(order, order[b], order[a], false);
            auto pct = [](const cell& c) { return c.samples ? 100.0f * c.covers / c.samples : 0.0f; };
            // The share within 1 m is taken of the covered samples, not of all samples, so X1 to
            // X2 still gives 100%.
            auto near = [](const cell& c) { return c.covers ? 100.0f * c.bins[0] / c.covers : 0.0f; };
            want += fmt("  %-25s %8.1f%% %8.1f%% %9.3f %9.3f %9.1f%% %9.1f%%\n",
                        (order[a] + "/" + order[b]).c_str(), pct(ab), pct(ba), ab.median, ba.median, near(ab),
                        near(ba));
        }
    want += "\nEXAMPLES (five deterministic quantiles of the pair's |dZ|):\n";
    // coverage / (1 + p50) is highest for X2 -> X1 (1 / 1.5), coverage x p50
    // for L4RC -> X1 (29); L4RC's temporary road covers X1 and X2 fully,
    // the first of the two in listing order wins.
    want += "  1. strongest near-identical pair  STREAMX2 -> STREAMX1  (rank score coverage/(1+p50) = 0.6667)\n";
    // The reverse direction has the same dZ of 0.5 but only half the coverage, so it scores 0.5 /
    // 1.5 = 0.3333 and loses to 0.6667.
    want += probe_line("min", {"STREAMX2", "TRN_ROAD_X2", 0.5f, "STREAMX1", "TRN_ROAD_X1", 0});
    // The runners-up are X2 to L4RC with 1 x 28.5, L4RC to X2 with 1 x 26 and X1 to L4RC with 0.5
    // x 29 = 14.5.
    want += "  2. strongest overlapping-but-disagreeing pair  STREAML4RC -> STREAMX1  (rank score coverage*p50 = "
            "29.000)\n";
    want += probe_line("min", {"STREAML4RC", "TRN_ROAD_C", 29, "STREAMX1", "TRN_ROAD_X1", 0});
    // The first listed bundle other than the source, which is the second entry when L4RC itself
    // heads the listing.
    std::string first = order[0] == "STREAML4RC" ? order[1] : order[0];
    want += "  3. L4RC TEMP_ROAD01_ pair with greatest coverage  STREAML4RC -> " + first + "  (coverage 100.0%)\n";
    // This example draws on the temporary cohort, unlike the two before it, so its probe starts
    // from the road at 30.
    for (const probe& p : covered(order, true))
        if (p.other == first) want += probe_line("min", p);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(GroundCoverage, EmptyAndUnreadableFolders) {
    Data d;
    // A listed bundle that cannot be read is left out with its message.
    ASSERT_EQ(mkdir((d.dir + "/TRACKS").c_str(), 0755), 0);
    // A directory with a bundle's name is listed like a file but cannot be read as one, so the
    // failure needs no change of file permissions.
    ASSERT_EQ(mkdir((d.dir + "/TRACKS/STREAMDIR.BUN").c_str(), 0755), 0);
    std::string cannot = d.dir + "/TRACKS/STREAMDIR.BUN\n";
    // Both options face the same folder. The heads expect 0 bundles, so the listed but unreadable
    // one is not counted, and only the prefix of the error message differs.
    struct run_case {
        const char* option;
        std::string out, err;
    } cases[] = {
        {"--ground-conflict",
         fmt(k_conflict_head, 0) +
             "NORMAL-ROAD DISTRIBUTION:\n"
             "  source meshes 0 (sampled 0, skipped 0 with no XY-valid triangle), cross-bundle probes 0\n"
             "  (no samples)\n"
             "TEMP-ROAD DISTRIBUTION:\n"
             "  source meshes 0 (sampled 0, skipped 0 with no XY-valid triangle), cross-bundle probes 0\n"
             "  (no samples)\n",
         "ground-conflict: cannot read " + cannot},
        {"--pair-overlap",
         fmt(k_overlap_head, 0) + matrix_head("NORMAL-ROAD PAIR MATRIX", 0, 0, 0, 0) + "\n" +
             matrix_head("TEMP-ROAD PAIR MATRIX", 0, 0, 0, 0) + "\n" + symmetric_head() +
             "\nEXAMPLES (five deterministic quantiles of the pair's |dZ|):\n",
         "pair-overlap: cannot read " + cannot},
    };
    for (const run_case& c : cases) {
        exec_child r = d.run({c.option});
        EXPECT_EQ(r.out, c.out) << c.option;
        EXPECT_EQ(r.err, c.err) << c.option;
        // An unreadable bundle is reported on stderr but does not change the exit status.
        EXPECT_EQ(r.status, 0) << c.option;
    }
}

// Two bundles where each covers one probe of the other, with a single
// sample per pair: every percentile is that sample, and its examples list
// only the min line. No STREAML4RC: the temporary cohort has no sources.
TEST(GroundCoverage, SingleSamplePairs) {
    Data d;
    // Heights 1 and 8 over the same square give a dZ of 7 both ways.
    d.bundle("STREAMP1", {flat("TRN_ROAD_P1", 0, 0, 10, 10, 1)});
    d.bundle("STREAMP2", {flat("TRN_ROAD_P2", 0, 0, 10, 10, 8)});
    exec_child r = d.run({"--ground-conflict"});
    std::vector<std::string> order = d.order();
    std::string want = fmt(k_conflict_head, 2) + "NORMAL-ROAD DISTRIBUTION:\n" +
                       "  source meshes 2 (sampled 2, skipped 0 with no XY-valid triangle), cross-bundle probes 2\n" +
                       fmt("  %-11s %-11s %8s %8s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "source", "other",
                           "samples", "no-grnd", "min", "p50", "p90", "p95", "p99", "max", "<=1m", "<=5m", "<=20m");
    want += figures(order[0].c_str(), order[1].c_str(), "1", "0", {7});
    want += figures(order[1].c_str(), order[0].c_str(), "1", "0", {7});
    // The pool holds both directions, so its counts are 2 where each pair row has 1. A dZ of 7
    // enters only the 20 m count.
    want += figures("POOLED", "*", "-", "-", {7, 7});
    want += "  deepest covering stack in any probe: 1 triangles (cap 8192)\n  largest disagreements (up to 10):\n";
    // Builds the probe whose source is the bundle at listing position a, with the other one as its
    // target, so the expected text holds for either listing order.
    auto line = [&](int a) {
        bool first = order[a] == "STREAMP1";
        return probe({order[a], first ? "TRN_ROAD_P1" : "TRN_ROAD_P2", first ? 1.0f : 8.0f, order[1 - a],
                      first ? "TRN_ROAD_P2" : "TRN_ROAD_P1", first ? 8.0f : 1.0f});
    };
    // Both dZ values are 7, so the list keeps the source order.
    want += probe_line(nullptr, line(0)) + probe_line(nullptr, line(1)) + "\n";
    want += "TEMP-ROAD DISTRIBUTION:\n"
            "  source meshes 0 (sampled 0, skipped 0 with no XY-valid triangle), cross-bundle probes 0\n"
            "  (no samples)\n";
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.status, 0);
    exec_child o = d.run({"--pair-overlap"});
    // The score is 1 / (1 + 7) = 0.1250 in both directions, and the tie goes to the source listed
    // first.
    std::string ex = "  1. strongest near-identical pair  " + order[0] + " -> " + order[1] +
                     "  (rank score coverage/(1+p50) = 0.1250)\n" + probe_line("min", line(0));
    EXPECT_NE(o.out.find(ex), std::string::npos) << o.out;
    EXPECT_EQ(o.status, 0);
}

// ---- bundle census --------------------------------------------------------------------
//
// STREAML4RA: a road at 5 and terrain at 4 over [1280,1300]x[0,20], a
// temporary venue road at 5.2 over [1282,1298]x[2,18] (the first candidate,
// probed), a start-finish sign that is no road, and a condo base.
// STREAMQ2: terrain at 3 and a tower over the same ground.
// STREAMQ3: five temporary roads stacked far away (candidates 2..6: only the
// fifth overall is probed).

std::string box_text(float x0, float x1, float y0, float y1, float z0, float z1) {
    // The arguments run as min and max per axis, x0 x1 y0 y1, unlike flat() and box(), which take
    // corner points. XY is rounded to whole units and Z to one decimal.
    return fmt("[%.0f %.0f][%.0f %.0f][%.1f %.1f]", x0, x1, y0, y1, z0, z1);
}

TEST(BundleCensus, FamiliesSummaryVenuesFootprintsAndCondoStack) {
    Data d;
    // The order of the meshes matters: the condo section below prints their positions in this
    // list, with the base road as mesh 0, terrain 1, venue road 2 and the condo 4.
    d.bundle("STREAML4RA",
             {flat("TRN_ROAD_BASE", 1280, 0, 1300, 20, 5), flat("TRN_TERRAIN_L4RA", 1280, 0, 1300, 20, 4),
              flat("TEMP_ROAD01_V", 1282, 2, 1298, 18, 5.2f), flat("STARTFINGRAPHIC_A", 1290, 0, 1291, 1, 6),
              box("XB_UC_SMALLCONDOBBASE_1", 1285, 5, 5, 1292, 12, 15)});
    // Both meshes lie over the venue road's centre (1290, 10), one as terrain at 3, the other as a
    // building box from 0 to 40.
    d.bundle("STREAMQ2", {flat("TRN_TERRAIN_Q2", 1200, -50, 1400, 50, 3), box("XB_TOWER", 1280, 0, 0, 1300, 20, 40)});
    std::vector<fx_wobject> q3;
    for (int k = 0; k < 5; k++) q3.push_back(flat("TEMP_ROAD_Q3_" + std::to_string(k), 0, 0, 10, 10, (float)k));
    d.bundle("STREAMQ3", q3);
    std::vector<std::string> order = d.order();
    ASSERT_EQ(order.size(), 3u);
    exec_child r = d.run({"--bundle-census"});

    // The pieces are stored by bundle name and joined later in listing order. A bundle with
    // nothing to show, such as STREAMQ2 among the members, has no entry, and operator[] then gives
    // an empty string.
    std::map<std::string, std::string> members, summary, venues, prints;
    members["STREAML4RA"] =
        fmt("%-11s %-30s %-9s %-8s %-34s %8d\n", "STREAML4RA", "TEMP_ROAD01_V", "OTHER", "ROAD",
            box_text(1282, 1298, 2, 18, 5.2f, 5.2f).c_str(), 2) +
        fmt("%-11s %-30s %-9s %-8s %-34s %8d\n", "STREAML4RA", "STARTFINGRAPHIC_A", "OTHER", "OTHER",
            box_text(1290, 1291, 0, 1, 6, 6).c_str(), 2);
    std::string q3m;
    for (int k = 0; k < 5; k++)
        q3m += fmt("%-11s %-30s %-9s %-8s %-34s %8d\n", "STREAMQ3", ("TEMP_ROAD_Q3_" + std::to_string(k)).c_str(),
                   "OTHER", "ROAD", box_text(0, 10, 0, 10, (float)k, (float)k).c_str(), 2);
    members["STREAMQ3"] = q3m;
    // Counts one TEMP_ mesh, one START mesh, five meshes in all, two roads, one terrain and one
    // building. The extent joins the venue road and the sign only: the sign pulls Y down to 0 and
    // Z up to 6.
    summary["STREAML4RA"] = fmt("%-11s %6d %6d %8d %8d %8d %8d  %s\n", "STREAML4RA", 1, 1, 5, 2, 1, 1,
                                box_text(1282, 1298, 0, 18, 5.2f, 6).c_str());
    // With no family member in the bundle there is no combined extent, and a dash stands in its
    // place.
    summary["STREAMQ2"] = fmt("%-11s %6d %6d %8d %8d %8d %8d  %s\n", "STREAMQ2", 0, 0, 2, 0, 1, 1, "-");
    summary["STREAMQ3"] =
        fmt("%-11s %6d %6d %8d %8d %8d %8d  %s\n", "STREAMQ3", 5, 0, 5, 5, 0, 0, box_text(0, 10, 0, 10, 0, 4).c_str());
    // The venue road stands on itself (5.2 is the road height nearest its
    // centre); the same bundle's terrain is 1.2 below; STREAMQ2 has terrain
    // and the tower's box there.
    venues["STREAML4RA"] = "\nSTREAML4RA  TEMP_ROAD01_V  at (1290.0, 10.0)\n"
                           "   supporting road Z            5.200\n"
                           "   terrain in SAME bundle       yes, nearest Z 4.000 (-1.200)\n"
                           "   other bundle STREAMQ2    TERRAIN 3.000 (-2.200)  BUILDING x1 bbox z[0.0 40.0] "
                           "(-5.200)\n";
    // Each Q3 road is covered by itself and the others in its bundle: the
    // one nearest its centre is its own height; no other bundle is there.
    auto q3venue = [](int k) {
        return fmt("\nSTREAMQ3  TEMP_ROAD_Q3_%d  at (5.0, 5.0)\n   supporting road Z            %.3f\n"
                   "   terrain in SAME bundle       NO\n",
                   k, (float)k);
    };
    // The only other-bundle terrain is STREAMQ2's at 3, so 3 - 5.2 = -2.20 is both ends of the
    // range.
    prints["STREAML4RA"] = "STREAML4RA  1 footprints: same-bundle terrain 1, other-bundle terrain 1, other-bundle "
                           "terrain dZ range -2.20 .. -2.20 m\n";
    prints["STREAMQ3"] = "STREAMQ3    5 footprints: same-bundle terrain 0, other-bundle terrain 0, other-bundle "
                         "terrain dZ range +1000000015047466219876688855040.00 .. "
                         "-1000000015047466219876688855040.00 m\n";
    // Candidates run over the bundles in order: the one of L4RA and the five
    // of Q3; a candidate is probed when the count before it is 0, 4, 8 ...
    int seen = 0;
    // With L4RA listed before Q3, its road is candidate 0 and Q3's k = 3 is candidate 4. With Q3
    // first, k = 0 and k = 4 are probed and L4RA's road, at count 5, is not. STREAMQ2 has no
    // candidate, so its place does not matter.
    std::string venue_text;
    for (const std::string& b : order) {
        if (b == "STREAML4RA") {
            if (seen % 4 == 0) venue_text += venues[b];
            seen++;
        }
        if (b == "STREAMQ3")
            for (int k = 0; k < 5; k++, seen++)
                if (seen % 4 == 0) venue_text += q3venue(k);
    }
    std::string want = "MILESTONE: 84  bundle-census  (raw parser output: no dedup, no textures)\n\n"
                       "== family members ==\n" +
                       fmt("%-11s %-30s %-9s %-8s %-34s %8s\n", "bundle", "name", "class", "category",
                           "XY / Z bounds", "tris");
    for (const std::string& b : order) want += members[b];
    want += "\n== per-bundle summary ==\n" + fmt("%-11s %6s %6s %8s %8s %8s %8s  %s\n", "bundle", "TEMP_", "START",
                                                 "meshes", "ROAD", "TERRAIN", "BUILD",
                                                 "family combined XY / Z extent");
    for (const std::string& b : order) want += summary[b];
    want += "\n== venue footprint vs the rest of the world ==\n"
            "(ROAD/TERRAIN by exact barycentric coverage; BUILDING presence by XY bbox,\n"
            " labelled as such -- a building is not a ground surface)\n" +
            venue_text;
    want += "\n== all family road footprints: same-bundle terrain? ==\n";
    for (const std::string& b : order) want += prints[b];
    // STREAMQ2's terrain at 3 covers this point too, but the stack looks at L4RA alone, hence 3
    // triangles. They are listed from the lowest up: 4, 5, 5.2.
    want += "\n== L4RA condo stack at (1288.592, 9.076), L4RA ALONE ==\n"
            "3 covering ROAD/TERRAIN triangle(s)\n";
    // (1288.592, 9.076) lies in the upper-left triangle (index 1) of each quad.
    want += fmt("  %10.3f %-8s %-30s mesh %5d tri %5d  n(%5.2f %5.2f %5.2f)  src %s\n", 4.0f, "TERRAIN",
                "TRN_TERRAIN_L4RA", 1, 1, 0.0f, 0.0f, 1.0f, box_text(1280, 1300, 0, 20, 4, 4).c_str());
    // From this quad's corner the point is at (8.592, 9.076). Y is larger than X, so it falls
    // above the diagonal of the square, in triangle 1.
    want += fmt("  %10.3f %-8s %-30s mesh %5d tri %5d  n(%5.2f %5.2f %5.2f)  src %s\n", 5.0f, "ROAD", "TRN_ROAD_BASE",
                0, 1, 0.0f, 0.0f, 1.0f, box_text(1280, 1300, 0, 20, 5, 5).c_str());
    want += fmt("  %10.3f %-8s %-30s mesh %5d tri %5d  n(%5.2f %5.2f %5.2f)  src %s\n", 5.2f, "ROAD", "TEMP_ROAD01_V",
                2, 1, 0.0f, 0.0f, 1.0f, box_text(1282, 1298, 2, 18, 5.2f, 5.2f).c_str());
    // The condo has its own line because the stack holds ROAD and TERRAIN only; the point is
    // inside its XY box [1285,1292]x[5,12].
    want += fmt("  condo mesh %5d %-30s %s %d tris\n", 4, "XB_UC_SMALLCONDOBBASE_1",
                box_text(1285, 1292, 5, 12, 5, 15).c_str(), 10);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Past the 16th candidate the venue section stops; a TRACKS folder without
// STREAML4RA prints the condo title and nothing under it; no bundle at all
// prints the titles and headers only.
TEST(BundleCensus, CandidateStopNoCondoAndEmpty) {
    Data d;
    std::vector<fx_wobject> many;
    // Twenty stacked roads give more candidates than the limit, each at its own height, so a
    // printed height tells which one was probed.
    for (int k = 0; k < 20; k++) many.push_back(flat("TEMP_ROAD_M" + std::to_string(k), 0, 0, 10, 10, (float)k));
    d.bundle("STREAMMANY", many);
    exec_child r = d.run({"--bundle-census"});
    std::string venues;
    // Every fourth candidate below 16 is probed. Number 16 would be the next in step, and its
    // absence shows the stop.
    for (int k : {0, 4, 8, 12})
        venues += fmt("\nSTREAMMANY  TEMP_ROAD_M%d  at (5.0, 5.0)\n   supporting road Z            %.3f\n"
                      "   terrain in SAME bundle       NO\n",
                      k, (float)k);
    size_t at = r.out.find("== venue footprint");
    // The search includes the blank line before the next title, so the cut section ends right
    // after the last venue line.
    size_t end = r.out.find("\n== all family road footprints");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.out.substr(at, end - at),
              "== venue footprint vs the rest of the world ==\n"
              "(ROAD/TERRAIN by exact barycentric coverage; BUILDING presence by XY bbox,\n"
              " labelled as such -- a building is not a ground surface)\n" +
                  venues);
    const std::string condo = "\n== L4RA condo stack at (1288.592, 9.076), L4RA ALONE ==\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap round.
    ASSERT_GT(r.out.size(), condo.size());
    // Comparing the tail shows that nothing follows the condo title.
    EXPECT_EQ(r.out.substr(r.out.size() - condo.size()), condo);
    EXPECT_EQ(r.status, 0);

    // No bundle is written, so the folder has no TRACKS directory at all; the run still succeeds
    // and prints no error.
    Data empty;
    exec_child e = empty.run({"--bundle-census"});
    EXPECT_EQ(e.out, "MILESTONE: 84  bundle-census  (raw parser output: no dedup, no textures)\n\n"
                     "== family members ==\n" +
                         fmt("%-11s %-30s %-9s %-8s %-34s %8s\n", "bundle", "name", "class", "category",
                             "XY / Z bounds", "tris") +
                         "\n== per-bundle summary ==\n" +
                         fmt("%-11s %6s %6s %8s %8s %8s %8s  %s\n", "bundle", "TEMP_", "START", "meshes", "ROAD",
                             "TERRAIN", "BUILD", "family combined XY / Z extent") +
                         "\n== venue footprint vs the rest of the world ==\n"
                         "(ROAD/TERRAIN by exact barycentric coverage; BUILDING presence by XY bbox,\n"
                         " labelled as such -- a building is not a ground surface)\n"
                         "\n== all family road footprints: same-bundle terrain? ==\n"
                         "\n== L4RA condo stack at (1288.592, 9.076), L4RA ALONE ==\n");
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.status, 0);
}

// A family road whose box centre has no road under it (a ring of two strips
// leaves the centre open) is neither probed nor a footprint.
TEST(BundleCensus, FamilyRoadWithoutSupportUnderItsCentre) {
    Data d;
    fx_wobject ring;
    ring.name = "TEMP_ROAD_RING";
    fx_wpair p;
    // Both strips go into the same pair and so form one mesh, whose box is [0,10]x[0,10]. Its
    // centre (5, 5) lies in the gap between y 2 and y 8.
    fx_wflat(&p, 0, 0, 10, 2, 0);
    fx_wflat(&p, 0, 8, 10, 10, 0);
    ring.pairs.push_back(p);
    d.bundle("STREAMRING", {ring});
    exec_child r = d.run({"--bundle-census"});
    // The road is still listed as a family member; only the venue and footprint sections leave it
    // out.
    EXPECT_NE(r.out.find("TEMP_ROAD_RING"), std::string::npos);
    EXPECT_EQ(r.out.find("STREAMRING  TEMP_ROAD_RING  at"), std::string::npos) << r.out;
    // The bundle has no terrain, so a counted footprint would have printed exactly this text.
    EXPECT_EQ(r.out.find(" footprints: same-bundle terrain 0"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

}  // namespace
