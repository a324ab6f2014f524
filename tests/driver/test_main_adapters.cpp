// The vehicle-world adapters as pure functions over small in-memory worlds:
// the track-collision polygon pick, the frustum test, the Stage-5 wheel
// query, the tyre-mark ground and wheel inputs, the ride gather and the
// arcade ground sweep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/main_adapters.h"
#include "driver/main_debug.h"
#include "driver/main_state.h"
#include "fx_meshes.h"

namespace {

tc_polygon quad(float x0, float y0, float x1, float y1, float z0, float z1 = NAN, uint8_t surface = 8) {
    if (std::isnan(z1)) z1 = z0;
    tc_polygon p = {};
    const float c[4][3] = {{x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}};  // z rises along x
    memcpy(p.corners, c, sizeof c);
    p.surface_id = surface;
    return p;
}

struct pick {
    int32_t found = 0;
    float best = 1e30f;
    int32_t surface = 0;
};

void select(const tc_polygon& p, float x, float y, float z, pick* s, float reach = 0.5f) {
    kz9_tc_polygon_select(&p, x, y, z, reach, &s->found, &s->best, &s->surface);
}

TEST(Adapters, PolygonPickEdgesAndScores) {
    // Tolerance of 1 % outside the edges: 0.01 m outside a 1 m quad selects,
    // 0.011 m does not.
    const struct {
        float x;
        int found;
    } edge[] = {{0.5f, 1}, {1.0f, 1}, {1.0099f, 1}, {1.011f, 0}, {-0.0099f, 1}, {-0.011f, 0}};
    for (const auto& e : edge) {
        pick s;
        select(quad(0, 0, 1, 1, 0.0f), e.x, 0.5f, 0.1f, &s);
        EXPECT_EQ(s.found, e.found) << e.x;
    }
    // The height window: up to 0.25 m above the point, reach below it.
    const struct {
        float ground;
        int found;
    } window[] = {{0.25f, 1}, {0.26f, 0}, {-0.5f, 1}, {-0.51f, 0}};
    for (const auto& w : window) {
        pick s;
        select(quad(0, 0, 1, 1, w.ground), 0.5f, 0.5f, 0.0f, &s);
        EXPECT_EQ(s.found, w.found) << w.ground;
    }
    // A sloped polygon 0.1 m above the point (strictly inside) beats a flat one
    // 0.05 m below: scores -0.1 against 0.05.
    pick s;
    select(quad(0, 0, 2, 2, -0.05f, -0.05f, 3), 1.0f, 1.0f, 0.0f, &s);
    select(quad(0, 0, 2, 2, 0.0f, 0.2f, 11), 1.0f, 1.0f, 0.0f, &s);
    EXPECT_EQ(s.surface, 11);
    EXPECT_NEAR(s.best, -0.1f, 1e-6f);
    // A flat polygon above the point scores by distance only: the nearer one below wins.
    pick t;
    select(quad(0, 0, 2, 2, -0.05f, -0.05f, 3), 1.0f, 1.0f, 0.0f, &t);
    select(quad(0, 0, 2, 2, 0.1f, 0.1f, 12), 1.0f, 1.0f, 0.0f, &t);
    EXPECT_EQ(t.surface, 3);
    // On the shared diagonal both triangles tie: the first one keeps it.
    tc_polygon split = quad(0, 0, 1, 1, 0.0f, 0.0f, 4);
    pick d;
    select(split, 0.5f, 0.5f, 0.05f, &d);
    EXPECT_EQ(d.found, 1);
    EXPECT_FLOAT_EQ(d.best, 0.05f);
    // Steeper than 72.5 degrees, or degenerate: skipped.
    tc_polygon wall = {};
    const float wc[4][3] = {{0, 0, 0}, {0.1f, 0, 1}, {0.1f, 1, 1}, {0, 1, 0}};
    memcpy(wall.corners, wc, sizeof wc);
    pick w;
    select(wall, 0.05f, 0.5f, 0.5f, &w);
    EXPECT_EQ(w.found, 0);
    tc_polygon flat_line = quad(0, 0, 1, 0, 0.0f);
    pick f;
    select(flat_line, 0.5f, 0.0f, 0.0f, &f);
    EXPECT_EQ(f.found, 0);
}

TEST(Adapters, FrustumPlanes) {
    // Orthographic box -1..1 on every axis: the identity view-projection.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const struct {
        float c[3];
        float r;
        int in;
    } cases[] = {
        {{0, 0, 0}, 0.0f, 1},     {{1, 0, 0}, 0.0f, 1},       // on the plane with radius 0
        {{1.5f, 0, 0}, 0.4f, 0},  {{1.5f, 0, 0}, 0.5f, 1},    // out by more / exactly its radius
        {{0, -1.2f, 0}, 0.1f, 0}, {{0, 0, 1.3f}, 0.2f, 0}, {{0, 0, -1.3f}, 0.31f, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tm_mvp_frustum(m, c.c, c.r), c.in) << c.c[0] << " " << c.c[1] << " " << c.c[2];
    float zero[16] = {};
    const float far[3] = {1e6f, 0, 0};
    EXPECT_EQ(tm_mvp_frustum(zero, far, 0.0f), 1);  // no usable plane
    // Back to the first matrix: its planes, not the last matrix's.
    EXPECT_EQ(tm_mvp_frustum(m, far, 0.0f), 0);
    m[12] = -1e6f;  // the same array, the box moved onto the point: its contents count
    EXPECT_EQ(tm_mvp_frustum(m, far, 0.0f), 1);
}

struct Ground {
    scene sc = {};
    ~Ground() { kz_free_scene(&sc); }
};

void reset_player() {
    memset(&g_stage1, 0, sizeof g_stage1);
    memset(&g_ride, 0, sizeof g_ride);
    g_ride_ready = 0;
}

TEST(Adapters, Stage5QuerySurfaceAndReach) {
    reset_player();
    Ground g;
    fx_mesh_road(&g.sc, -50, -50, 50, 50, 1.0f);
    for (int w = 0; w < 4; w++) g_stage1.s5.ct.geo.radius[w] = 0.3f;
    g_stage1.s5.ct.geo.susp[1][CT_LOWER] = -0.4f;  // rear axle reaches 0.4 m

    tc_polygon polys[3] = {quad(0, 0, 10, 10, 1.0f, 1.0f, 9), quad(40, 0, 48, 10, 1.0f, 1.0f, 40),
                           quad(-10, -10, 0, 0, 1.0f, 1.0f, 15)};
    track_collision tc = {};
    tc.polygons = polys;
    tc.local_count = 3;
    stage5_world_ctx ctx = {&g.sc, &tc};

    struct row {
        float x, y, z;
        int32_t wheel;
        int hit;
        int32_t surface;
    };
    const row scan[] = {
        {5, 5, 1.35f, 0, 1, 9},     // the wheel point lies a radius above the ground
        {44, 5, 1.35f, 0, 1, 1},    // surface 40 is not one: ROAD
        {-5, -5, 1.3f, 1, 1, 15},
        {20, 20, 1.3f, 0, 1, 1},    // ground without a polygon
        {5, 5, 1.75f, 0, 0, 1},     // 0.45 m over the ground: out of a front wheel's reach
        {5, 5, 1.65f, 3, 1, 9},     // a rear wheel reaches 0.4 m
        {5, 5, 1.75f, 3, 0, 1},
        {80, 0, 1.3f, 0, 0, 1},     // off the world
    };
    for (const row& r : scan) {
        wheel_ground_hit out;
        memset(&out, 0x5A, sizeof out);
        const float p[3] = {r.x, r.y, r.z};
        ASSERT_EQ(stage5_world_query(&out, &ctx, p, r.wheel), &out);
        EXPECT_EQ(out.hit, r.hit) << r.x << "," << r.y << " z " << r.z;
        EXPECT_EQ(out.surface_id, r.surface) << r.x << "," << r.y;
        EXPECT_EQ(out.offset, 0.0f);
        EXPECT_EQ(out.fallback, 0);
        if (r.hit) {
            EXPECT_FLOAT_EQ(out.z, 1.0f);
            EXPECT_FLOAT_EQ(out.normal[2], 1.0f);
        } else {
            EXPECT_EQ(out.z, 0.0f);
            EXPECT_EQ(out.normal[2], 1.0f);
        }
    }

    // The 32 m cell index: only the polygons listed for the point's cell are
    // tried (cell 0 lists polygon 2 only here, so (5, 5) finds none).
    int32_t starts[3] = {0, 1, 3};
    int32_t items[3] = {2, 1, 7};  // 7 is past the polygon count: skipped
    tc.cell_starts = starts;
    tc.cell_polygons = items;
    tc.grid_origin_x = -20;
    tc.grid_origin_y = -20;
    tc.grid_columns = 2;
    tc.grid_rows = 1;
    const row grid[] = {
        {-5, -5, 1.3f, 0, 1, 15}, {5, 5, 1.3f, 0, 1, 1}, {44, 5, 1.3f, 0, 1, 1}, {-500, 0, 1.3f, 0, 1, 1},
    };
    for (const row& r : grid) {
        wheel_ground_hit out;
        const float p[3] = {r.x, r.y, r.z};
        stage5_world_query(&out, &ctx, p, r.wheel);
        EXPECT_EQ(out.surface_id, r.surface) << r.x << "," << r.y;
    }
    // A falling ride reaches further: 0.18 - vz / 60.
    g_ride_ready = 1;
    g_ride.vz = -30.0f;
    wheel_ground_hit out;
    const float p[3] = {20, 20, 1.9f};  // 0.6 m over the ground at the query height
    stage5_world_query(&out, &ctx, p, 0);
    EXPECT_EQ(out.hit, 1);
    reset_player();
}

TEST(Adapters, TyreMarkGroundAndInputs) {
    reset_player();
    Ground g;
    fx_mesh_road(&g.sc, -50, -50, 50, 50, 2.0f);
    g_stage1.s5.ct.geo.radius[2] = 0.25f;
    g_stage1.s5.ct.geo.susp[0][CT_LOWER] = -0.1f;
    g_stage1.s5.ct.geo.susp[1][CT_LOWER] = -0.5f;
    float z = -7;
    EXPECT_EQ(tm_world_ground(&g.sc, 0, 3, 3, 2.15f, &z), 1);
    EXPECT_FLOAT_EQ(z, 2.0f);
    z = -7;
    EXPECT_EQ(tm_world_ground(&g.sc, 0, 3, 3, 2.2f, &z), 0);  // front reach stays 0.18
    EXPECT_FLOAT_EQ(z, -7.0f);
    EXPECT_EQ(tm_world_ground(&g.sc, 2, 3, 3, 2.7f, &z), 1);  // rear: 0.45 below after its offset
    EXPECT_EQ(tm_world_ground(&g.sc, 2, 3, 3, 3.0f, &z), 0);
    EXPECT_EQ(tm_world_ground(&g.sc, 0, 3, 3, 1.8f, &z), 1);  // 0.2 above still counts
    EXPECT_EQ(tm_world_ground(&g.sc, 0, 3, 3, 1.7f, &z), 0);

    // Wheel inputs from the staged state.
    stage5_block* s5 = &g_stage1.s5;
    const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // heading +y
    memcpy(s5->pose.rows, rows, sizeof rows);
    const float origin[3] = {10, 20, 1};
    memcpy(s5->pose.position, origin, sizeof origin);
    const float vel[3] = {0, 5, 0}, ang[3] = {0, 0, 2};
    memcpy(s5->pose.velocity, vel, sizeof vel);
    memcpy(s5->pose.angular, ang, sizeof ang);
    const float com[3] = {0.5f, 0.1f, 0.2f};
    memcpy(s5->ct.geo.ref, com, sizeof com);
    for (int i = 0; i < 4; i++) {
        s5->ct.wheel[i].in_contact = i != 3;
        s5->ct.wheel[i].load = 3.0f + i;
        s5->ct.wheel[i].surface_id = 10 + i;
        const float pt[3] = {origin[0] + 1.0f * i, origin[1] + 1.0f, 0.6f};
        memcpy(s5->ct.wheel[i].point, pt, sizeof pt);
        g_stage1.wheel[i].slip = 0.5f * i;
        g_stage1.wheel[i].force_active = i != 1;
        g_tm_width[i] = 0.2f + 0.01f * i;
    }
    g_stage1.s4.angle[0] = 0.3f;
    tm_wheel_input in[4];
    float ref[3];
    tm_drive_inputs(in, ref);
    EXPECT_FLOAT_EQ(ref[0], 10.0f + 0.1f);  // origin - forward*0.5 - left*0.1 - up*0.2
    EXPECT_FLOAT_EQ(ref[1], 20.0f - 0.5f);
    EXPECT_FLOAT_EQ(ref[2], 0.8f);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(in[i].contact, i != 3);
        EXPECT_EQ(in[i].suppress, 0);
        EXPECT_EQ(in[i].locked, i == 1);
        EXPECT_FLOAT_EQ(in[i].load, 3.0f + i);
        EXPECT_FLOAT_EQ(in[i].slip, 0.5f * i);
        EXPECT_EQ(in[i].surface_id, 10 + i);
        EXPECT_FLOAT_EQ(in[i].tyre_width, 0.2f + 0.01f * i);
        EXPECT_FLOAT_EQ(in[i].pos[0], origin[0] + i);
        // v + w x arm, arm = (i, 1, -0.4): (0 - 2, 5 + 2i, 0)
        EXPECT_FLOAT_EQ(in[i].vel[0], -2.0f);
        EXPECT_FLOAT_EQ(in[i].vel[1], 5.0f + 2.0f * i);
        EXPECT_FLOAT_EQ(in[i].vel[2], 0.0f);
    }
    // The lateral axis of a steered wheel: left' = left cos a - forward sin a.
    EXPECT_NEAR(in[0].axle[0], -std::cos(0.3f), 1e-6f);
    EXPECT_NEAR(in[0].axle[1], -std::sin(0.3f), 1e-6f);
    EXPECT_NEAR(in[1].axle[0], -1.0f, 1e-6f);
    reset_player();
}

TEST(Adapters, RideGatherFootprintAndStatistics) {
    reset_player();
    Ground g;
    fx_mesh_road(&g.sc, 0, -5, 20, 5, 0.0f);
    g_dbg.wheel_stance = {};
    g_dbg.wheel_stance.front_axle_x = 1.4f;
    g_dbg.wheel_stance.rear_axle_x = -1.3f;
    g_dbg.wheel_stance.front_track = 1.6f;
    g_dbg.wheel_stance.rear_track = 1.5f;
    g_ride_rejhigh = g_ride_rejlow = g_ride_nocover = 0;
    const float pos[3] = {1.0f, 0.0f, 0.05f};
    const float vel[2] = {0, 0};
    ride_gather(&g.sc, pos, 0.0f, vel, 0.0f);
    EXPECT_FLOAT_EQ(g_sup.off_x[0], 1.4f);
    EXPECT_FLOAT_EQ(g_sup.off_x[3], -1.3f);
    EXPECT_FLOAT_EQ(g_sup.off_y[1], -0.8f);
    EXPECT_FLOAT_EQ(g_sup.off_y[2], 0.75f);
    // The rear wheels stand off the road's end (x = -0.3).
    EXPECT_EQ(g_sup.contact[0] + g_sup.contact[1], 2);
    EXPECT_EQ(g_sup.contact[2] + g_sup.contact[3], 0);
    EXPECT_EQ(g_ride_nocover, 2);
    EXPECT_EQ(ride_reason[2], RIDE_NOTHING);

    // A zero footprint samples one point with all four wheels.
    g_dbg.wheel_stance = {};
    ride_gather(&g.sc, pos, 0.0f, vel, 0.0f);
    for (int w = 0; w < 4; w++) {
        EXPECT_EQ(g_sup.off_x[w], 0.0f);
        EXPECT_EQ(g_sup.off_y[w], 0.0f);
        EXPECT_EQ(g_sup.contact[w], 1);
    }
    reset_player();
}

TEST(Adapters, GroundSweepKeepsWheelsOutOfTheGround) {
    reset_player();
    memset(&g_sup, 0, sizeof g_sup);  // all wheels at the car point, 0.25 m above the ride plane
    Ground g;
    fx_mesh_road(&g.sc, -10, -10, 10, 10, 0.0f);
    // Clear motion: nothing changes, bit for bit.
    {
        const float prev[2] = {0, 0};
        float pos[2] = {0.7f, 0.1f}, heading = 0.3f, vel[2] = {0.7f, 0.1f};
        float p0[2], h0 = heading, v0[2];
        memcpy(p0, pos, sizeof pos);
        memcpy(v0, vel, sizeof vel);
        EXPECT_EQ(ground_motion_limit(&g.sc, prev, 0.1f, pos, &heading, vel, nullptr), 1.0f);
        EXPECT_EQ(memcmp(pos, p0, sizeof pos), 0);
        EXPECT_EQ(memcmp(vel, v0, sizeof vel), 0);
        EXPECT_EQ(memcmp(&heading, &h0, sizeof heading), 0);
    }
    // A slope rising 2 m per metre from x = 1 crosses the sweep height 0.25 at
    // x = 1.125.
    const float ramp[12] = {1, -10, 0, 2, -10, 2, 2, 10, 2, 1, 10, 0};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(&g.sc, ramp, 4, idx, 6, "RAMP", 0, MESH_TERRAIN);
    {
        const float prev[2] = {0, 0};
        float pos[2] = {3, 0}, heading = 0, vel[2] = {3, 0};
        ground_hit hit;
        float t = ground_motion_limit(&g.sc, prev, 0.0f, pos, &heading, vel, &hit);
        EXPECT_NEAR(t, 0.375f - 0.002f / 3.0f, 1e-4f);
        EXPECT_NEAR(pos[0], 1.123f, 1e-3f);
        EXPECT_EQ(hit.mesh, 1);
        EXPECT_NEAR(vel[0], 0.0f, 1e-5f);  // straight into the slope: nothing tangential is left
    }
    {
        // Starting 1 mm short of the slope: no fraction is free; the previous
        // pose stays and only the velocity along the slope remains.
        const float prev[2] = {1.1245f, 0};
        float pos[2] = {2.5f, 1.0f}, heading = 0.4f, vel[2] = {1.0f, 0.5f};
        float t = ground_motion_limit(&g.sc, prev, 0.1f, pos, &heading, vel, nullptr);
        EXPECT_EQ(t, 0.0f);
        EXPECT_EQ(pos[0], prev[0]);
        EXPECT_EQ(pos[1], prev[1]);
        EXPECT_FLOAT_EQ(heading, 0.1f);
        EXPECT_NEAR(vel[0], 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(vel[1], 0.5f);
    }
}

}  // namespace
