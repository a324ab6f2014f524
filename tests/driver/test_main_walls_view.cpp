// The collision wall view: its radius, the class of a mesh's faces, the
// faces kept around the centre (radius, height filter, the per-class cap and
// its overflow) on small scenes of upright wall quads, and on the recording
// backend what a frame draws in which colour and adds to the draw count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "data/kz_mesh.h"
#include "devui/dbg_state.h"
#include "driver/main_walls_view.h"
#include "render/render.h"
#include "render/render_params.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// An upright wall along x from (x, y) over len metres, between two heights,
// as two triangles; or the same triangle n times.
struct wall_mesh {
    std::vector<float> v;
    std::vector<uint16_t> idx;
};

wall_mesh quad(float x, float y, float len, float z0, float z1) {
    wall_mesh w;
    w.v = {x, y, z0, 0, 0, x + len, y, z0, 0, 0, x + len, y, z1, 0, 0, x, y, z1, 0, 0};
    w.idx = {0, 1, 2, 0, 2, 3};
    return w;
}

wall_mesh repeated(int32_t faces, float x, float y) {
    wall_mesh w = quad(x, y, 2.0f, 0.0f, 2.0f);
    w.idx.clear();
    for (int32_t i = 0; i < faces; i++) w.idx.insert(w.idx.end(), {0, 1, 2});
    return w;
}

struct test_scene {
    std::vector<std::unique_ptr<wall_mesh>> geometry;
    std::vector<scene_mesh> meshes;
    std::vector<float> bounds;
    scene sc{};

    // own_walls: the geometry is the mesh's wall geometry (its wall index)
    // rather than its drawn triangles.
    void add(wall_mesh w, uint8_t mode, bool own_walls = false) {
        geometry.emplace_back(new wall_mesh(std::move(w)));
        wall_mesh* g = geometry.back().get();
        scene_mesh m{};
        m.collision = mode;
        m.scene_class = SCEN_BUILDING;
        float* v = g->v.data();
        int32_t vc = (int32_t)g->v.size() / 5, ic = (int32_t)g->idx.size();
        if (own_walls) {
            m.wall_vertices = v, m.wall_vertex_count = vc, m.wall_indices = g->idx.data(), m.wall_index_count = ic;
        } else {
            m.vertices = v, m.vertex_count = vc, m.indices = g->idx.data(), m.index_count = ic;
        }
        meshes.push_back(m);
        float b[4] = {1e30f, 1e30f, -1e30f, -1e30f};
        for (int32_t i = 0; i < vc; i++) {
            b[0] = std::fmin(b[0], v[5 * i]), b[1] = std::fmin(b[1], v[5 * i + 1]);
            b[2] = std::fmax(b[2], v[5 * i]), b[3] = std::fmax(b[3], v[5 * i + 1]);
        }
        bounds.insert(bounds.end(), b, b + 4);
        sc.items = meshes.data();
        sc.count = sc.capacity = (int32_t)meshes.size();
    }
};

struct faces_guard {
    walls_view_state st{};
    ~faces_guard() { walls_view_release(&st); }
};

TEST(WallsView, RadiusIsClampedTo25To200) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct row {
        float in, out;
    } rows[] = {{500, 200}, {10, 25}, {60, 60}, {25, 25}, {200, 200}, {-3, 25}, {nan, 25}, {inf, 200}, {-inf, 25}};
    for (const row& r : rows) EXPECT_EQ(walls_view_radius(r.in), r.out) << r.in;
}

TEST(WallsView, ClassOfAMesh) {
    struct row {
        uint8_t mode;
        bool own_walls;
        int32_t listed;
        int32_t cls;
    } rows[] = {
        {COLLISION_SOLID, false, 0, WALLS_CLASS_GROUND},   {COLLISION_NONSOLID, false, 0, WALLS_CLASS_GROUND},
        {COLLISION_SOLID, true, 0, WALLS_CLASS_BOUNDARY},  {COLLISION_WALL, true, 1, WALLS_CLASS_BOUNDARY},
        {COLLISION_WALL, false, 1, WALLS_CLASS_OBJECT},    {COLLISION_WALL, true, 0, -1},
        {COLLISION_WALL + 1, false, 1, WALLS_CLASS_OBJECT}, {COLLISION_WALL + 1, false, 0, -1},
    };
    for (const row& r : rows) {
        scene_mesh m{};
        m.collision = r.mode;
        float v[5] = {};
        uint16_t i[3] = {};
        if (r.own_walls) m.wall_vertices = v, m.wall_indices = i;
        EXPECT_EQ(walls_view_class(&m, r.listed), r.cls) << (int)r.mode << " " << r.own_walls << " " << r.listed;
    }
    EXPECT_EQ(walls_view_class(nullptr, 1), -1);
}

// Faces per class of a scene around the centre.
struct collected {
    int32_t count[3];
    int32_t overflow;
};

collected collect(const test_scene& t, const std::vector<int32_t>& walls, const float centre[3], float radius,
                  int32_t height_filter, walls_view_state* st) {
    walls_view_input in = {&t.sc, t.bounds.data(), walls.data(), (int32_t)walls.size(), {}};
    memcpy(in.centre, centre, sizeof in.centre);
    EXPECT_EQ(walls_view_collect(&in, walls.data(), walls_view_radius(radius), height_filter, &st->collected), 1);
    collected c;
    memcpy(c.count, st->collected.count, sizeof c.count);
    c.overflow = st->collected.overflow;
    return c;
}

TEST(WallsView, FacesWithinTheRadiusAndTheListedWallMeshes) {
    test_scene t;
    t.add(quad(10, 5, 4, 0, 2), COLLISION_SOLID);            // 0: ground class, 10 m away
    t.add(quad(100, 0, 4, 0, 2), COLLISION_SOLID);           // 1: 100 m away
    t.add(quad(-30, 0, 4, 0, 2), COLLISION_WALL, true);      // 2: listed boundary
    t.add(quad(-20, 0, 4, 0, 2), COLLISION_WALL, true);      // 3: not listed
    t.add(quad(0, 20, 4, 0, 0.2f), COLLISION_SOLID);         // 4: too low for a solid mesh
    t.add(quad(0, -20, 4, 0, 0.2f), COLLISION_WALL, true);   // 5: listed, no thickness asked
    t.add(quad(0, 240, 4, 0, 2), COLLISION_SOLID);           // 6: beyond 200 m
    std::vector<int32_t> walls = {2, 2, 5};  // one entry per obstacle
    const float centre[3] = {0, 0, 0};
    faces_guard g;
    collected c = collect(t, walls, centre, 60, 1, &g.st);
    EXPECT_EQ(c.count[WALLS_CLASS_OBJECT], 0);
    EXPECT_EQ(c.count[WALLS_CLASS_GROUND], 2);
    EXPECT_EQ(c.count[WALLS_CLASS_BOUNDARY], 4);
    EXPECT_EQ(c.overflow, 0);
    EXPECT_FLOAT_EQ(g.st.collected.faces[WALLS_CLASS_GROUND][0][0], 10.0f);
    // 500 m is 200 m: the far quad joins, the one at 240 m does not.
    c = collect(t, walls, centre, 500, 1, &g.st);
    EXPECT_EQ(c.count[WALLS_CLASS_GROUND], 4);
    // 10 m is 25 m: still the near quad (its face box 10..14, 5 m aside).
    c = collect(t, walls, centre, 10, 1, &g.st);
    EXPECT_EQ(c.count[WALLS_CLASS_GROUND], 2);
    const float aside[3] = {12, 31, 0};  // 26 m from the near quad
    c = collect(t, walls, aside, 10, 1, &g.st);
    EXPECT_EQ(c.count[WALLS_CLASS_GROUND], 0);
    // No list: no listed wall meshes.
    c = collect(t, {}, centre, 60, 1, &g.st);
    EXPECT_EQ(c.count[WALLS_CLASS_BOUNDARY], 0);
}

TEST(WallsView, HeightFilterKeepsFourMetresAboveAndBelow) {
    struct row {
        float z0, z1;
        int32_t kept;  // with the filter on
    } rows[] = {
        {0, 2, 1}, {4, 6, 1}, {4.01f, 6, 0}, {-6, -4, 1}, {-6, -4.01f, 0}, {-20, 20, 1}, {30, 33, 0},
    };
    for (const row& r : rows) {
        test_scene t;
        t.add(quad(5, 5, 4, r.z0, r.z1), COLLISION_SOLID);
        const float centre[3] = {0, 0, 0};
        faces_guard g;
        EXPECT_EQ(collect(t, {}, centre, 60, 1, &g.st).count[WALLS_CLASS_GROUND], 2 * r.kept) << r.z0 << ".." << r.z1;
        EXPECT_EQ(collect(t, {}, centre, 60, 0, &g.st).count[WALLS_CLASS_GROUND], 2) << r.z0 << ".." << r.z1;
    }
}

TEST(WallsView, AtMost4096FacesPerClassAndTheOverflow) {
    struct row {
        int32_t ground, boundary;
        int32_t kept_ground, kept_boundary, overflow;
    } rows[] = {
        {4096, 0, 4096, 0, 0},
        {4097, 0, 4096, 0, 1},
        {3000, 4096, 3000, 4096, 0},
        {4000, 4100, 4000, 4096, 1},
    };
    for (const row& r : rows) {
        test_scene t;
        // Two meshes per class, so the cap holds across meshes.
        t.add(repeated(r.ground / 2, 3, 3), COLLISION_SOLID);
        t.add(repeated(r.ground - r.ground / 2, 3, -3), COLLISION_SOLID);
        if (r.boundary) t.add(repeated(r.boundary, -3, 3), COLLISION_SOLID, true);
        const float centre[3] = {0, 0, 0};
        faces_guard g;
        collected c = collect(t, {}, centre, 60, 1, &g.st);
        EXPECT_EQ(c.count[WALLS_CLASS_GROUND], r.kept_ground) << r.ground;
        EXPECT_EQ(c.count[WALLS_CLASS_BOUNDARY], r.kept_boundary) << r.boundary;
        EXPECT_EQ(c.overflow, r.overflow) << r.ground << " " << r.boundary;
    }
}

// --- a frame on the recording backend ------------------------------------------------

scene_program& prog() {
    static scene_program p = [] {
        scene_program s;
        render_program(&s);
        return s;
    }();
    return p;
}

const KZ9Params& seen(uint32_t i) { return *(const KZ9Params*)rhi_record_draw_params(i, 0); }

TEST(WallsView, AFrameDrawsEachClassInItsColourAndCountsTheDraws) {
    test_scene t;
    t.add(quad(8, 0, 4, 0, 2), COLLISION_WALL + 1);       // object wall (listed)
    t.add(quad(0, 8, 4, 0, 2), COLLISION_SOLID);          // road or terrain
    t.add(quad(-8, 0, 4, 0, 2), COLLISION_WALL, true);    // generated boundary (listed)
    t.add(quad(0, -90, 4, 0, 2), COLLISION_SOLID);        // beyond the radius
    std::vector<int32_t> walls = {2, 0};  // unsorted: the view sorts a copy
    walls_view_input in = {&t.sc, t.bounds.data(), walls.data(), (int32_t)walls.size(), {0, 0, 1}};
    float vp[16];
    mat_persp(1, 1, 0.1f, 500, vp);
    faces_guard g;
    std::unique_ptr<dbg_state> dbg(new dbg_state());
    const uint32_t* ids = pipelines_of(&prog())->ids;
    for (int32_t mode : {0, 1}) {
        dbg->collision_walls = 1;
        dbg->wall_draw_mode = mode;
        dbg->draw_calls = 5;
        ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
        rhi_record_clear_log();
        EXPECT_EQ(collision_debug_draw(&g.st, &prog(), dbg.get(), &in, vp), 6);
        rhi_frame_end();
        EXPECT_EQ(dbg->draw_calls, 11);
        ASSERT_EQ(rhi_record_draw_count(), 6u);
        for (uint32_t k = 0; k < 3; k++) {
            for (uint32_t d = 2 * k; d < 2 * k + 2; d++) {
                for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(seen(d).uColor[c], k_walls_view_colours[k][c]) << k;
                EXPECT_EQ(memcmp(seen(d).uMVP, vp, sizeof vp), 0);
            }
            EXPECT_EQ(rhi_record_draw_at(2 * k)->count, 6u);  // two faces
            EXPECT_EQ(rhi_record_draw_at(2 * k)->pipeline, ids[PSET_EFFECT + (mode ? 1 : 3)]);
            EXPECT_EQ(dbg->wall_faces[k], 2);
        }
        EXPECT_EQ(dbg->wall_overflow, 0);
    }
    const float cyan[3] = {0.1f, 0.85f, 1.0f}, orange[3] = {1.0f, 0.55f, 0.08f}, pink[3] = {1.0f, 0.15f, 0.75f};
    EXPECT_EQ(memcmp(k_walls_view_colours[0], cyan, sizeof cyan), 0);
    EXPECT_EQ(memcmp(k_walls_view_colours[1], orange, sizeof orange), 0);
    EXPECT_EQ(memcmp(k_walls_view_colours[2], pink, sizeof pink), 0);

    // A class without faces draws nothing: 10 m is 25 m, and only the
    // boundary lies that close to (-30, 0).
    in.centre[0] = -30;
    dbg->draw_calls = 0;
    dbg->wall_radius = 10;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_record_clear_log();
    EXPECT_EQ(collision_debug_draw(&g.st, &prog(), dbg.get(), &in, vp), 2);
    rhi_frame_end();
    EXPECT_EQ(rhi_record_draw_count(), 2u);
    EXPECT_FLOAT_EQ(seen(0).uColor[0], pink[0]);
    EXPECT_EQ(dbg->wall_faces[0], 0);
    EXPECT_EQ(dbg->wall_faces[1], 0);
    EXPECT_EQ(dbg->wall_faces[2], 2);
    EXPECT_EQ(dbg->draw_calls, 2);

    // Switched off: the counts and the overflow flag are cleared and nothing
    // is drawn.
    dbg->collision_walls = 0;
    dbg->wall_overflow = 1;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    rhi_record_clear_log();
    EXPECT_EQ(collision_debug_draw(&g.st, &prog(), dbg.get(), &in, vp), 0);
    rhi_frame_end();
    EXPECT_EQ(rhi_record_draw_count(), 0u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(dbg->wall_faces[k], 0);
    EXPECT_EQ(dbg->wall_overflow, 0);
    EXPECT_EQ(dbg->draw_calls, 2);
}

TEST(WallsView, OverflowIsPublished) {
    test_scene t;
    t.add(repeated(4097, 3, 3), COLLISION_SOLID);
    walls_view_input in = {&t.sc, t.bounds.data(), nullptr, 0, {0, 0, 0}};
    float vp[16];
    mat_persp(1, 1, 0.1f, 500, vp);
    faces_guard g;
    std::unique_ptr<dbg_state> dbg(new dbg_state());
    dbg->collision_walls = 1;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    EXPECT_EQ(collision_debug_draw(&g.st, &prog(), dbg.get(), &in, vp), 2);
    rhi_frame_end();
    EXPECT_EQ(dbg->wall_faces[WALLS_CLASS_GROUND], 4096);
    EXPECT_EQ(dbg->wall_overflow, 1);
}

}  // namespace
