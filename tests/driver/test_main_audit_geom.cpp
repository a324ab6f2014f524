// The report modes' geometry helpers against plain brute force: triangle and
// segment distances (degenerate triangles included), the names, the box
// text, the per-mesh bounds, the nearest covering surface and the sort
// orders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "driver/main_audit_geom.h"

namespace {

// Distance from p to segment ab in double precision.
double seg_d2_ref(const double p[3], const double a[3], const double b[3]) {
    double ab[3], ap[3];
    for (int i = 0; i < 3; i++) ab[i] = b[i] - a[i], ap[i] = p[i] - a[i];
    double len = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    // A segment of zero length would divide by zero, so t stays 0 and the distance is measured to
    // a.
    double t = len > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len : 0;
    // Clamping t keeps the foot on the segment: past b it would exceed 1, before a it would be
    // negative.
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    double d = 0;
    for (int i = 0; i < 3; i++) {
        double e = p[i] - (a[i] + ab[i] * t);
        d += e * e;
    }
    return d;
}

// Brute force: the plane foot when it lies inside (barycentric test in
// double), else the nearest edge.
double tri_d2_ref(const float pf[3], const float af[3], const float bf[3], const float cf[3]) {
    double p[3], a[3], b[3], c[3];
    for (int i = 0; i < 3; i++) p[i] = pf[i], a[i] = af[i], b[i] = bf[i], c[i] = cf[i];
    // The nearest edge gives the answer whenever the foot of the perpendicular falls outside the
    // triangle, so it is worked out first and the plane distance can only lower it.
    double best = std::min(seg_d2_ref(p, a, b), std::min(seg_d2_ref(p, b, c), seg_d2_ref(p, c, a)));
    double u[3], v[3], w[3];
    for (int i = 0; i < 3; i++) u[i] = b[i] - a[i], v[i] = c[i] - a[i], w[i] = p[i] - a[i];
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // A triangle without area has a zero normal. The edges already cover it, and returning here
    // keeps nn and den out of the divisions below.
    if (nn <= 0) return best;
    double h = (w[0] * n[0] + w[1] * n[1] + w[2] * n[2]);
    double f[3];
    // n is not normalised, so h is the plane distance times the length of n. Dividing by nn
    // instead of a square root gives the foot, and h * h / nn below is the squared plane distance.
    for (int i = 0; i < 3; i++) f[i] = w[i] - n[i] * h / nn;  // foot relative to a
    double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    double fu = f[0] * u[0] + f[1] * u[1] + f[2] * u[2], fv = f[0] * v[0] + f[1] * v[1] + f[2] * v[2];
    // Solves f = s * u + t * v by Cramer's rule. In exact arithmetic den equals nn, which is above
    // zero once the early return has been passed.
    double den = uu * vv - uv * uv;
    double s = (fu * vv - fv * uv) / den, t = (fv * uu - fu * uv) / den;
    if (s >= 0 && t >= 0 && s + t <= 1) best = std::min(best, h * h / nn);
    return best;
}

TEST(AuditGeom, TriangleDistanceAgainstBruteForce) {
    // The seed is fixed, so each run tests the same triangles and the k printed on a failure can
    // be reached again.
    std::mt19937 rng(39);
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    for (int k = 0; k < 20000; k++) {
        float a[3], b[3], c[3], p[3];
        for (int i = 0; i < 3; i++) a[i] = coord(rng), b[i] = coord(rng), c[i] = coord(rng), p[i] = coord(rng);
        float got = pt_tri_d2(p, a, b, c);
        double want = tri_d2_ref(p, a, b, c);
        // The tolerance is absolute near zero and relative further out: a squared distance of 100
        // may be off by 0.101.
        ASSERT_NEAR(got, want, 1e-3 * (1.0 + want)) << k;
    }
}

TEST(AuditGeom, DegenerateTrianglesMeasureToTheirEdges) {
    // The expected values are squared distances worked by hand. For "collinear" the nearest point
    // to (3, 4, 0) is the end (2, 0, 0), which gives 1 + 16 = 17.
    struct row {
        const char* what;
        float a[3], b[3], c[3], p[3];
        float d2;
    } rows[] = {
        {"a = b", {0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {2, 3, 0}, 9},
        {"b = c", {0, 0, 0}, {4, 0, 0}, {4, 0, 0}, {5, 0, 0}, 1},
        {"c = a", {1, 1, 1}, {1, 1, 5}, {1, 1, 1}, {1, 4, 3}, 9},
        {"all one point", {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 5}, 9},
        {"collinear", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 4, 0}, 17},
        {"collinear, point on it", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1.5f, 0, 0}, 0},
    };
    for (const row& r : rows) {
        float d = pt_tri_d2(r.p, r.a, r.b, r.c);
        // A zero normal can turn into 0 / 0. This check names that failure plainly before the
        // value is compared.
        EXPECT_TRUE(std::isfinite(d)) << r.what;
        EXPECT_NEAR(d, r.d2, 1e-5f) << r.what;
        EXPECT_NEAR(d, tri_d2_ref(r.p, r.a, r.b, r.c), 1e-5) << r.what;
    }
}

TEST(AuditGeom, TriangleEdgeCases) {
    const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 4, 0};
    // These rows compare exactly: a point over the inside, one on an edge, one on a corner, one on
    // the slanted edge, and one below the plane, which must measure like one above it.
    struct row {
        float p[3];
        float d2;
    } rows[] = {
        {{1, 1, 3}, 9}, {{2, 0, 0}, 0}, {{0, 4, 0}, 0}, {{2, 2, 0}, 0}, {{1, 1, -2}, 4},
    };
    for (const row& r : rows) EXPECT_EQ(pt_tri_d2(r.p, a, b, c), r.d2) << r.p[0] << "," << r.p[1];
}

TEST(AuditGeom, SegmentDistance) {
    struct row {
        float p[2], a[2], b[2];
        float d2, qx, qy;
    } rows[] = {
        {{1, 1}, {0, 0}, {2, 0}, 1, 1, 0},    // beside the middle
        {{-3, 4}, {0, 0}, {2, 0}, 25, 0, 0},  // before a
        {{5, 4}, {0, 0}, {2, 0}, 25, 2, 0},   // past b
        {{3, 4}, {1, 1}, {1, 1}, 13, 1, 1},   // zero length: the first endpoint
        {{1, 0}, {0, 0}, {2, 0}, 0, 1, 0},    // on it
    };
    for (const row& r : rows) {
        // No row expects -7, so an output the function leaves unwritten fails the checks below.
        float qx = -7, qy = -7;
        EXPECT_FLOAT_EQ(seg_d2_m112(r.p[0], r.p[1], r.a[0], r.a[1], r.b[0], r.b[1], &qx, &qy), r.d2);
        EXPECT_FLOAT_EQ(qx, r.qx);
        EXPECT_FLOAT_EQ(qy, r.qy);
    }
    std::mt19937 rng(112);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    for (int k = 0; k < 5000; k++) {
        float p[2] = {coord(rng), coord(rng)}, a[2] = {coord(rng), coord(rng)}, b[2] = {coord(rng), coord(rng)};
        float qx, qy;
        float got = seg_d2_m112(p[0], p[1], a[0], a[1], b[0], b[1], &qx, &qy);
        // Brute force: the nearest of 20001 points along the segment.
        double best = 1e30;
        // The longest possible segment is about 141.4, so samples lie at most 0.0071 apart and the
        // best one exceeds the true squared distance by no more than about 0.00002. The tolerance
        // below therefore mostly covers float rounding.
        for (int s = 0; s <= 20000; s++) {
            double t = s / 20000.0, x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t;
            best = std::min(best, (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y));
        }
        ASSERT_NEAR(got, best, 0.02 + 1e-4 * best) << k;
        // The returned point must belong to the returned distance; a right distance with a wrong
        // foot would pass the check above.
        ASSERT_NEAR(got, (p[0] - qx) * (p[0] - qx) + (p[1] - qy) * (p[1] - qy), 1e-3 * (1 + got)) << k;
    }
}

TEST(AuditGeom, Names) {
    // One number is read in two separate ways: 2 is category OTHER but class BUILDING, and 3 is
    // SKY but PROP. Values outside the tables, such as -1, 8 and 255, give OTHER and "?".
    struct row {
        int v;
        const char* cat;
        const char* cls;
    } rows[] = {
        {-1, "OTHER", "?"},   {0, "ROAD", "-"},      {1, "TERRAIN", "TERRAIN"}, {2, "OTHER", "BUILDING"},
        {3, "SKY", "PROP"},   {4, "GLOW", "TREE"},   {5, "OTHER", "WALL"},      {6, "OTHER", "STRUCT"},
        {7, "OTHER", "OTHER"}, {8, "OTHER", "?"},   {255, "OTHER", "?"},
    };
    for (const row& r : rows) {
        EXPECT_STREQ(bc_cat(r.v), r.cat) << r.v;
        EXPECT_STREQ(bc_class_name(r.v), r.cls) << r.v;
    }
}

TEST(AuditGeom, BoxText) {
    const float box[6] = {-10.4f, 20.6f, 3.0f, 4.0f, -1.25f, 7.04f};
    char t[BC_BOX_TEXT];
    // The first two pairs print as whole numbers, the last with one decimal. -1.25 is exact in
    // binary, so it is a tie and rounds to the even digit, -1.2.
    bc_box_text(box, t, sizeof t);
    EXPECT_STREQ(t, "[-10 21][3 4][-1.2 7.0]");
    // Huge values are cut to the buffer, never past it.
    const float huge[6] = {-1e30f, 1e30f, -1e30f, 1e30f, -1e30f, 1e30f};
    char w[BC_BOX_TEXT_WIDE];
    // The fill leaves no stray zero byte in the buffer, so a length of size - 1 means that the
    // text reached the end and was terminated there.
    memset(w, 'x', sizeof w);
    bc_box_text(huge, w, sizeof w);
    EXPECT_EQ(strlen(w), sizeof w - 1);
}

// A scene of flat square meshes: each {category, z, x0, y0, size}; one more
// mesh without vertices.
struct square_scene {
    std::vector<std::vector<float>> verts;
    std::vector<std::vector<uint16_t>> idx;
    std::vector<scene_mesh> meshes;
    bc_entry entry{};

    void add(int cat, float z, float x0, float y0, float size) {
        // Each vertex is five floats: position, then two texture coordinates. The four corners go
        // round the square, so the indices 0 1 2 and 0 2 3 split it along one diagonal.
        verts.push_back({x0, y0, z, 0, 0, x0 + size, y0, z, 1, 0, x0 + size, y0 + size, z, 1, 1, x0, y0 + size, z, 0, 1});
        idx.push_back({0, 1, 2, 0, 2, 3});
        scene_mesh m{};
        m.category = (mesh_category)cat;
        meshes.push_back(m);
    }
    void add_empty(int cat) {
        // The three vectors are parallel, so an empty mesh still takes a place in each of them.
        verts.push_back({});
        idx.push_back({});
        scene_mesh m{};
        m.category = (mesh_category)cat;
        meshes.push_back(m);
    }
    // Call this once, after the last add: it hands out pointers into the vectors, and a later
    // push_back could move the meshes away from under entry.sc.items.
    void finish() {
        for (size_t i = 0; i < meshes.size(); i++) {
            meshes[i].vertices = verts[i].empty() ? nullptr : verts[i].data();
            // 20 floats make 4 vertices.
            meshes[i].vertex_count = (int32_t)(verts[i].size() / 5);
            meshes[i].indices = idx[i].empty() ? nullptr : idx[i].data();
            meshes[i].index_count = (int32_t)idx[i].size();
        }
        entry.sc.items = meshes.data();
        entry.sc.count = (int32_t)meshes.size();
        entry.sc.capacity = entry.sc.count;
        bc_bounds(&entry);
    }
    // Only the bounds array comes from the heap through bc_bounds; the meshes and their data
    // belong to the vectors and must not be freed here.
    ~square_scene() { free(entry.bounds); }
};

TEST(AuditGeom, BoundsPerMesh) {
    square_scene s;
    s.add(0, 1, -5, 2, 3);
    s.add_empty(0);
    s.add(1, 4, 10, -20, 1);
    s.finish();
    ASSERT_NE(s.entry.bounds, nullptr);
    // Four floats per mesh: least x, least y, greatest x, greatest y. The empty mesh keeps an
    // inverted box, least above greatest, which contains no point.
    const float want[12] = {-5, 2, -2, 5, 1e30f, 1e30f, -1e30f, -1e30f, 10, -20, 11, -19};
    for (int i = 0; i < 12; i++) EXPECT_EQ(s.entry.bounds[i], want[i]) << i;
    // A second call replaces the array.
    float* again = bc_bounds(&s.entry);
    EXPECT_EQ(again, s.entry.bounds);
    bc_entry none{};
    EXPECT_EQ(bc_bounds(&none), nullptr);
}

TEST(AuditGeom, NearestSurfaceOfAKind) {
    square_scene s;
    s.add(0, 0, 0, 0, 10);   // road at 0
    s.add(0, 6, 0, 0, 10);   // road at 6
    s.add(1, 2, 0, 0, 10);   // terrain at 2
    s.add(2, 3, 0, 0, 10);   // a building: never a surface
    s.add(0, 50, 20, 20, 5);  // road elsewhere
    s.add_empty(1);
    s.finish();
    // The surface nearest in height to z_ref wins, above or below: from 4 the road at 6 is 2 away
    // and the one at 0 is 4 away. A point outside the squares of its kind gives BC_NONE, and so
    // does kind 2 even at the building's own height.
    struct row {
        int kind;
        float x, y, z_ref, want;
    } rows[] = {
        {0, 5, 5, 1, 0},   {0, 5, 5, 4, 6},    {0, 5, 5, 3, 0},  // a tie: the lower wins
        {1, 5, 5, 100, 2}, {0, 22, 22, 0, 50}, {1, 22, 22, 0, BC_NONE},
        {0, -1, 5, 0, BC_NONE}, {2, 5, 5, 3, BC_NONE},
    };
    for (const row& r : rows)
        EXPECT_EQ(bc_surface(&s.entry, r.kind, r.x, r.y, r.z_ref), r.want) << r.kind << " " << r.x << " " << r.z_ref;
    // Only sky and glow under the point: nothing of either kind.
    square_scene sky;
    sky.add(3, 0, 0, 0, 10);
    sky.add(4, 1, 0, 0, 10);
    sky.finish();
    EXPECT_GT(bc_surface(&sky.entry, 0, 5, 5, 0), 1e29f);
    EXPECT_GT(bc_surface(&sky.entry, 1, 5, 5, 0), 1e29f);
}

TEST(AuditGeom, SortOrders) {
    std::vector<float> f = {3, -1, 2, 2, -7, 0};
    qsort(f.data(), f.size(), sizeof(float), gc_cmp_f);
    EXPECT_EQ(f, (std::vector<float>{-7, -1, 0, 2, 2, 3}));
    std::vector<gc_sample> s(4);
    const float dz[4] = {0.5f, 3.0f, 0.5f, 9.0f};
    // src_mesh keeps the place before sorting, so the checks can tell which sample moved where.
    for (int i = 0; i < 4; i++) s[i].dz = dz[i], s[i].src_mesh = i;
    // Samples sort with the largest dz first, the reverse of gc_cmp_f.
    qsort(s.data(), s.size(), sizeof(gc_sample), gc_cmp_dz);
    EXPECT_EQ(s[0].src_mesh, 3);
    EXPECT_EQ(s[1].src_mesh, 1);
    // qsort does not keep the order of equal elements, so the two samples at 0.5 are checked by
    // value and not by src_mesh.
    EXPECT_EQ(s[2].dz, 0.5f);
    EXPECT_EQ(s[3].dz, 0.5f);
    float x = 1, y = 1;
    EXPECT_EQ(gc_cmp_f(&x, &y), 0);
}

}  // namespace
