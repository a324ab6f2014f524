// Resident world streaming on the recording backend, with in-memory
// neighbourhoods: the policy and the next centre, the route point, the
// validation, the budgeted and the unlimited finish, failures that release
// everything, the swap and its generations, and the retirement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fx_meshes.h"
#include "fx_render.h"
#include "physics/physics.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"
#include "world/world.h"
#include "world/world_resident.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// A resident built in memory: a 600 m road sheet round the centre (the
// player's ground), a few hundred city meshes, a sky dome, a glow mesh and
// two vista meshes; bounds, ground grid and request as a load leaves them.
world_resident* mem_resident(float cx = 500, float cy = 500, float radius = 1400, int city = 300) {
    world_resident* r = (world_resident*)std::calloc(1, sizeof(world_resident));
    neighborhood* nb = &r->neighborhood;
    fx_mesh_grid(&nb->scene, cx - 300, cy - 300, 600, 6, 0.0f, 0.01f, MESH_ROAD, SCEN_NONE, "TRN_RDP_SHEET");
    fx_city(&nb->scene, city, 11, 1000, 6);
    scene_mesh* sky = fx_mesh_grid(&nb->scene, cx - 1000, cy - 1000, 2000, 2, 300, 0.001f, MESH_SKY, SCEN_NONE, "SKYDOME");
    sky->texture_key = WORLD_SKY_DOME_KEYS[0];
    scene_mesh* glow = fx_mesh_grid(&nb->scene, cx, cy, 2, 1, 7, 1, MESH_GLOW, SCEN_NONE, "XO_STREETLIGHT_GLOW");
    glow->texture_key = 0x600D;
    fx_mesh_grid(&nb->vista, cx - 900, cy + 900, 800, 2, 40, 0.01f, MESH_SCENERY, SCEN_NONE, "PAN_HILLS_NORTH");
    fx_mesh_grid(&nb->vista, cx + 900, cy - 900, 500, 1, 60, 0.01f, MESH_TERRAIN, SCEN_NONE, "TRN_PANARAMA_SKYLINE");
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    EXPECT_EQ(world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds), 1);
    nb->request_x = r->centre_x = cx;
    nb->request_y = r->centre_y = cy;
    nb->request_radius = r->radius = radius;
    return r;
}

int32_t batch_total(const world_resident* r) {
    const resident_resources& s = r->resources;
    return s.world_batch_count + s.sky_batch_count + s.glow_batch_count + s.vista_batch_count;
}

struct Slot {
    world_resident* r = nullptr;
    ~Slot() { world_resident_free(r); }
};

// ---- policy and centres ------------------------------------------------------------

TEST(ResidentPolicy, ValidOnlyWithRoomForReachStepAndMargin) {
    struct pcase {
        world_resident_policy p;
        int valid;
    };
    const pcase cases[] = {
        {{600, 300, 0, 300}, 1},  // 600 >= 600
        {{600, 300, 1, 300}, 0},
        {{1400, 933, 67, 400}, 1},  // the driver's
        {{1400, 933, 67.01f, 400}, 0},
        {{600, 0, 0, 300}, 0},      // reach must be positive
        {{600, 300, -1, 200}, 0},   // margin not negative
        {{600, 300, 0, 0}, 0},      // step positive
        {{600, 300, 0, -300}, 0},
        {{NaN, 300, 0, 300}, 0},
        {{Inf, 300, 0, 300}, 0},
        {{600, 300, NaN, 300}, 0},
        {{600, 300, 0, Inf}, 0},
    };
    for (const pcase& c : cases)
        EXPECT_EQ(world_resident_policy_valid(&c.p), c.valid)
            << c.p.radius << " " << c.p.reach << " " << c.p.margin << " " << c.p.step;
    EXPECT_EQ(world_resident_policy_valid(nullptr), 0);
}

TEST(ResidentPolicy, NextCentreOnTheStepGrid) {
    const world_resident_policy p = {1000, 250, 0, 250};
    struct tcase {
        float px, py, cx, cy;
        int proposed;
        float x, y;
    };
    const tcase cases[] = {
        {370, 10, 250, 0, 0, 0, 0},  // 120.4 m from the centre
        {510, 0, 250, 0, 1, 500, 0},
        {-126, 0, 125, 0, 1, -250, 0},
        {500, 0, 250, 0, 0, 0, 0},  // exactly one step away is still near
        {375, 0, 0, 0, 1, 500, 0},  // 1.5 steps round up
        {-375, 0, 0, 0, 1, -250, 0},  // and so do -1.5
        {760, 0, 500, 0, 1, 750, 0},
        {760, 0, 750, 260, 1, 750, 0},
        {1e6f, -1e6f, 0, 0, 1, 1e6f, -1e6f},
        {NaN, 0, 0, 0, 0, 0, 0},
        {0, Inf, 0, 0, 0, 0, 0},
        {600, 0, Inf, 0, 0, 0, 0},
    };
    for (const tcase& c : cases) {
        float out[2] = {-7, -7};
        EXPECT_EQ(world_resident_target(&p, c.px, c.py, c.cx, c.cy, out), c.proposed)
            << c.px << "," << c.py << " from " << c.cx << "," << c.cy;
        EXPECT_EQ(out[0], c.proposed ? c.x : -7) << c.px;
        EXPECT_EQ(out[1], c.proposed ? c.y : -7) << c.px;
    }
    float out[2];
    const world_resident_policy bad = {100, 250, 0, 250};
    EXPECT_EQ(world_resident_target(&bad, 760, 0, 0, 0, out), 0);
    EXPECT_EQ(world_resident_target(&p, 760, 0, 0, 0, nullptr), 0);
}

// The route point: nodes within reach, ahead of the travel, with a new
// centre and ground, road before terrain, then the nearest.
TEST(ResidentPolicy, RoutePointPicksTheNearestRoadAheadWithANewCentre) {
    Slot s;
    s.r = mem_resident(500, 500, 1400, 0);  // road sheet over 200..800
    neighborhood* nb = &s.r->neighborhood;
    fx_mesh_grid(&nb->scene, 800, 480, 40, 2, 0.0f, 0.1f, MESH_TERRAIN, SCEN_TERRAIN, "TRN_SH_GRASS");
    std::free(nb->mesh_bounds);
    world_ground_grid_free(&nb->grid);
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    ASSERT_EQ(world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds), 1);

    const world_resident_policy p = {600, 300, 0, 250};
    world_city city{};
    std::vector<float> nodes = {
        790, 500,  // 290 m east: centre (750, 500)
        500, 790,  // 290 m north: (500, 750)
        500, 220,  // 280 m south: (500, 250)
        300, 500,  // within a step of the centre: no proposal
        810, 500,  // beyond reach
        NaN, 500,
    };
    city.nav_nodes = nodes.data();
    city.node_count = (int32_t)nodes.size() / 2;
    struct rcase {
        const char* what;
        std::vector<float> visited;
        int found;
        float x, y, cx, cy;
    };
    const rcase cases[] = {
        {"nearest with a proposal", {}, 1, 500, 220, 500, 250},
        {"its centre visited: the first of two at 290 m", {500, 250}, 1, 790, 500, 750, 500},
        {"travelling north", {500, 0, 500, 500}, 1, 500, 790, 500, 750},
        {"travelling east", {0, 500, 500, 500}, 1, 790, 500, 750, 500},
        {"north, with its centre seen", {500, 750, 500, 0, 500, 500}, 0, 0, 0, 0, 0},
    };
    for (const rcase& c : cases) {
        SCOPED_TRACE(c.what);
        float pt[3] = {-1, -1, -1}, ce[2] = {-1, -1};
        ASSERT_EQ(world_resident_route_point(&p, s.r, &city, 500, 500, 1, c.visited.data(),
                                             (int32_t)c.visited.size() / 2, pt, ce),
                  c.found);
        if (!c.found) continue;
        EXPECT_EQ(pt[0], c.x);
        EXPECT_EQ(pt[1], c.y);
        EXPECT_NEAR(pt[2], 0.0f, 1e-4);
        EXPECT_EQ(ce[0], c.cx);
        EXPECT_EQ(ce[1], c.cy);
    }
    // Road before terrain: from (600, 500) the terrain node at 220 m loses to
    // the road node at 288 m; alone, it is taken.
    std::vector<float> two = {820, 500, 500, 230};
    city.nav_nodes = two.data();
    city.node_count = 2;
    float pt[3], ce[2];
    ASSERT_EQ(world_resident_route_point(&p, s.r, &city, 600, 500, 1, nullptr, 0, pt, ce), 1);
    EXPECT_EQ(pt[0], 500);
    EXPECT_EQ(ce[1], 250);
    city.node_count = 1;
    ASSERT_EQ(world_resident_route_point(&p, s.r, &city, 600, 500, 1, nullptr, 0, pt, ce), 1);
    EXPECT_EQ(pt[0], 820);
    EXPECT_EQ(ce[0], 750);
    EXPECT_EQ(world_resident_route_point(&p, s.r, &city, NaN, 500, 1, nullptr, 0, pt, ce), 0);
}

// ---- validation ------------------------------------------------------------------------

TEST(ResidentValidation, EveryConditionMustHold) {
    struct vcase {
        const char* what;
        void (*spoil)(world_resident* r, float player[3]);
    };
    static scene_mesh elsewhere[1];
    const vcase cases[] = {
        {"sound", [](world_resident*, float*) {}},
        {"player not finite", [](world_resident*, float* p) { p[0] = NaN; }},
        {"player height not finite", [](world_resident*, float* p) { p[2] = Inf; }},
        {"centre not finite", [](world_resident* r, float*) { r->centre_x = r->neighborhood.request_x = NaN; }},
        {"radius zero", [](world_resident* r, float*) { r->radius = r->neighborhood.request_radius = 0; }},
        {"radius not finite", [](world_resident* r, float*) { r->radius = r->neighborhood.request_radius = Inf; }},
        {"no meshes", [](world_resident* r, float*) { r->neighborhood.scene.count = 0; }},
        {"no mesh bounds", [](world_resident* r, float*) { r->neighborhood.mesh_bounds = nullptr; }},
        {"no ground grid", [](world_resident* r, float*) { r->neighborhood.grid.cell_start = nullptr; }},
        {"no grid list", [](world_resident* r, float*) { r->neighborhood.grid.list = nullptr; }},
        {"grid over another scene", [](world_resident* r, float*) { r->neighborhood.grid.meshes = elsewhere; }},
        {"grid without cells", [](world_resident* r, float*) { r->neighborhood.grid.cells_y = 0; }},
        {"instance placements rejected", [](world_resident* r, float*) { r->neighborhood.selection.rejected = 1; }},
        {"request centre differs",
         [](world_resident* r, float*) { r->neighborhood.request_x = std::nextafter(r->centre_x, 1e9f); }},
        {"request radius differs", [](world_resident* r, float*) { r->neighborhood.request_radius = 1399.0f; }},
        {"a mesh with a NaN vertex", [](world_resident* r, float*) { r->neighborhood.scene.items[5].vertices[7] = NaN; }},
        {"an index beyond the vertices",
         [](world_resident* r, float*) {
             scene_mesh* m = &r->neighborhood.scene.items[9];
             m->indices[1] = (uint16_t)m->vertex_count;
         }},
        {"a mesh without indices", [](world_resident* r, float*) { r->neighborhood.scene.items[3].index_count = 0; }},
        {"a mesh without vertices", [](world_resident* r, float*) { r->neighborhood.scene.items[4].vertex_count = 0; }},
        {"mesh bounds not finite", [](world_resident* r, float*) { r->neighborhood.mesh_bounds[4 * 2 + 3] = NaN; }},
        {"no ground mesh",
         [](world_resident* r, float*) {
             for (int32_t i = 0; i < r->neighborhood.scene.count; i++) {
                 scene_mesh* m = &r->neighborhood.scene.items[i];
                 if (m->category == MESH_ROAD || m->category == MESH_TERRAIN) m->category = MESH_SCENERY;
             }
         }},
        {"no ground under the player", [](world_resident*, float* p) { p[0] = p[1] = -5000; }},
    };
    // Each case twice: the validation scanning the meshes itself, and with
    // the per-mesh check made beforehand, as the prepare thread makes it.
    for (const vcase& c : cases)
        for (int checked : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (checked ? ", checked by the prepare" : ""));
            Slot s;
            s.r = mem_resident(500, 500, 1400, 60);
            neighborhood saved = s.r->neighborhood;  // what the free must see again
            float player[3] = {510, 490, 2};
            c.spoil(s.r, player);
            if (checked) world_resident_check_meshes(s.r);
            int want = std::strcmp(c.what, "sound") == 0;
            EXPECT_EQ(world_resident_validate_cpu(s.r, player[0], player[1], player[2]), want);
            s.r->neighborhood.scene.count = saved.scene.count;
            s.r->neighborhood.mesh_bounds = saved.mesh_bounds;
            s.r->neighborhood.grid = saved.grid;
            s.r->neighborhood.scene.items[4].vertex_count = saved.scene.items[4].vertex_count;
        }
    EXPECT_EQ(world_resident_validate_cpu(nullptr, 0, 0, 0), 0);
}

// ---- the finish -------------------------------------------------------------------------

// Budget 1: one step binds the textures (none here: no region data) and
// starts the upload, then one world batch a step; the last batch step
// also makes the vista and debug batches and the first wall slice; then 16
// meshes of walls a step. The walls equal one collection over the scene.
TEST(ResidentFinish, BudgetedStepsBuildEveryResource) {
    Slot s;
    s.r = mem_resident();
    world_resident* r = s.r;
    const float px = 510, py = 490, pz = 2;
    world_resident_timings t;
    memset(&t, 0xEE, sizeof t);
    t.prepare = 3;
    EXPECT_EQ(world_resident_finish_step(r, px, py, pz, 0, &t), -1);
    EXPECT_EQ(r->resources.texture_keys, nullptr) << "a bad budget does nothing";

    int steps = 0, st = 0;
    while ((st = world_resident_finish_step(r, px, py, pz, 1, &t)) == 0) {
        steps++;
        ASSERT_LT(steps, 10000);
    }
    ASSERT_EQ(st, 1);
    steps++;
    const resident_resources& rs = r->resources;
    const int32_t meshes = r->neighborhood.scene.count;
    EXPECT_EQ(rs.prepared_mesh_count, meshes);
    EXPECT_EQ(rs.texture_capacity, meshes + 2);  // no lights: no sprite entry
    EXPECT_EQ(rs.texture_count, 0);
    EXPECT_EQ(rs.cursor.pass, TEXBIND_DONE);
    ASSERT_GT(rs.world_batch_count, 1);
    EXPECT_EQ(rs.sky_batch_count, 1);
    EXPECT_EQ(rs.glow_batch_count, 1);
    ASSERT_EQ(rs.vista_batch_count, 2);
    EXPECT_EQ(rs.vista_batch_mesh[0], 0);
    EXPECT_EQ(rs.vista_batch_mesh[1], 1);
    ASSERT_NE(rs.debug_batches, nullptr);
    for (int32_t b = 0; b < rs.world_batch_count; b++) {
        EXPECT_EQ(rs.debug_batches[b].vertex_buffer, rs.world_batches[b].vertex_buffer);
        EXPECT_EQ(rs.debug_batches[b].index_buffer, rs.world_batches[b].index_buffer);
        EXPECT_EQ(rs.debug_batches[b].index_count, rs.world_batches[b].index_count);
        EXPECT_EQ(rs.debug_batches[b].tag, b);
        EXPECT_STREQ(rs.debug_batches[b].label, "");
    }
    int32_t batched = 0;
    for (int32_t i = 0; i < meshes; i++) {
        int32_t b = rs.batch_of_mesh[i];
        int cat = r->neighborhood.scene.items[i].category;
        if (cat == MESH_SKY || cat == MESH_GLOW)
            EXPECT_EQ(b, -1);
        else
            EXPECT_TRUE(b >= 0 && b < rs.world_batch_count) << i;
        batched += b >= 0;
    }
    EXPECT_EQ(batched, meshes - 2);

    // The walls match one collection over the whole scene.
    std::vector<float> boxes((size_t)meshes * 4), bands((size_t)meshes * 2);
    std::vector<int32_t> index((size_t)meshes);
    int32_t n = phys_collect_walls(&r->neighborhood.scene, boxes.data(), index.data(), bands.data(), meshes);
    ASSERT_GT(n, 20);
    ASSERT_EQ(rs.wall_count, n);
    EXPECT_EQ(rs.wall_meshes_done, meshes);
    EXPECT_EQ(0, memcmp(rs.wall_boxes, boxes.data(), (size_t)n * 16));
    EXPECT_EQ(0, memcmp(rs.wall_bands, bands.data(), (size_t)n * 8));
    EXPECT_EQ(0, memcmp(rs.wall_mesh_index, index.data(), (size_t)n * 4));

    // 1 texture step + one per world batch + the wall slices after the
    // first (which shares the last batch step).
    int wall_steps = (meshes + 15) / 16;
    EXPECT_EQ(steps, 1 + rs.world_batch_count + wall_steps - 1);
    EXPECT_EQ(t.prepare, 3u) << "the finish keeps the prepare's time";
    EXPECT_EQ(t.total, t.prepare + t.validate + t.textures + t.batches + t.collision);
}

// The whole finish at once builds the same as the budgeted steps.
TEST(ResidentFinish, UnlimitedFinishMatchesTheSteps) {
    Slot a, b;
    a.r = mem_resident();
    b.r = mem_resident();
    // Budget 3: walls go 48 meshes a step once they have started.
    int st;
    std::vector<int32_t> done;
    while ((st = world_resident_finish_step(a.r, 510, 490, 2, 3, nullptr)) == 0)
        if (a.r->resources.wall_meshes_done) done.push_back(a.r->resources.wall_meshes_done);
    ASSERT_EQ(st, 1);
    ASSERT_GE(done.size(), 2u);
    for (size_t k = 1; k < done.size(); k++) EXPECT_EQ(done[k] - done[k - 1], 48) << k;
    EXPECT_EQ(a.r->resources.wall_meshes_done, a.r->neighborhood.scene.count);
    // The largest budget: the textures in one step, everything else in the next.
    Slot m;
    m.r = mem_resident();
    EXPECT_EQ(world_resident_finish_step(m.r, 510, 490, 2, INT32_MAX, nullptr), 0);
    EXPECT_EQ(world_resident_finish_step(m.r, 510, 490, 2, INT32_MAX, nullptr), 1);
    world_resident_timings t{};
    ASSERT_EQ(world_resident_finish(b.r, 510, 490, 2, &t), 1);
    EXPECT_EQ(a.r->resources.world_batch_count, b.r->resources.world_batch_count);
    EXPECT_EQ(a.r->resources.wall_count, b.r->resources.wall_count);
    EXPECT_EQ(0, memcmp(a.r->resources.batch_of_mesh, b.r->resources.batch_of_mesh,
                        (size_t)a.r->neighborhood.scene.count * 4));
    EXPECT_EQ(t.total, t.validate + t.textures + t.batches + t.collision);
    // A second unlimited finish releases the first one's resources first.
    rhi_record_counts before = rhi_record_live();
    ASSERT_EQ(world_resident_finish(b.r, 510, 490, 2, &t), 1);
    EXPECT_EQ(rhi_record_live().buffers, before.buffers);
    // Invalid: nothing built.
    Slot c;
    c.r = mem_resident();
    EXPECT_EQ(world_resident_finish(c.r, -5000, -5000, 0, nullptr), 0);
    EXPECT_EQ(c.r->resources.texture_keys, nullptr);
}

// The bytes a batch array hands the device, buffer by buffer, with the
// batches' own fields.
std::vector<std::vector<uint8_t>> batch_bytes(const world_batch* b, int32_t n) {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < n; i++) {
        for (rhi_handle h : {b[i].vertex_buffer, b[i].index_buffer}) {
            uint64_t size = 0;
            const uint8_t* d = rhi_record_buffer_data(h, &size);
            out.emplace_back(d, d + size);
        }
        const uint8_t* f = (const uint8_t*)&b[i];
        out.emplace_back(f + offsetof(world_batch, index_count), f + offsetof(world_batch, props));
    }
    return out;
}

// What the prepare makes ahead (normals, batch plan) and walls collected
// ahead by the batch steps change nothing: the same steps, the same
// progress after each, the same batches, bytes, mesh map and walls.
TEST(ResidentFinish, WorkMadeAheadFinishesTheSame) {
    for (int32_t budget : {1, 16, 64, INT32_MAX}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        Slot own, ahead;
        own.r = mem_resident();
        ahead.r = mem_resident();
        world_resident_batches_ahead(ahead.r);
        ASSERT_NE(ahead.r->batch_plan.entries, nullptr);
        ASSERT_NE(ahead.r->normals.entry, nullptr);
        std::vector<int32_t> progress[2];
        world_resident* rs[2] = {own.r, ahead.r};
        for (int k = 0; k < 2; k++) {
            int st;
            while ((st = world_resident_finish_step(rs[k], 510, 490, 2, budget, nullptr)) == 0) {
                progress[k].push_back(rs[k]->resources.world_batch_count);
                progress[k].push_back(rs[k]->resources.wall_meshes_done);
                progress[k].push_back(rs[k]->resources.wall_count);
            }
            ASSERT_EQ(st, 1);
        }
        EXPECT_EQ(ahead.r->batch_plan.entries, nullptr) << "freed once the upload has it";
        EXPECT_EQ(progress[0], progress[1]);
        const resident_resources &a = own.r->resources, &b = ahead.r->resources;
        EXPECT_EQ(batch_bytes(a.world_batches, a.world_batch_count), batch_bytes(b.world_batches, b.world_batch_count));
        EXPECT_EQ(batch_bytes(a.sky_batches, a.sky_batch_count), batch_bytes(b.sky_batches, b.sky_batch_count));
        EXPECT_EQ(batch_bytes(a.glow_batches, a.glow_batch_count), batch_bytes(b.glow_batches, b.glow_batch_count));
        const int32_t meshes = own.r->neighborhood.scene.count;
        EXPECT_EQ(0, memcmp(a.batch_of_mesh, b.batch_of_mesh, (size_t)meshes * 4));
        ASSERT_EQ(a.wall_count, b.wall_count);
        ASSERT_GT(a.wall_count, 20);
        EXPECT_EQ(0, memcmp(a.wall_boxes, b.wall_boxes, (size_t)a.wall_count * 16));
        EXPECT_EQ(0, memcmp(a.wall_bands, b.wall_bands, (size_t)a.wall_count * 8));
        EXPECT_EQ(0, memcmp(a.wall_mesh_index, b.wall_mesh_index, (size_t)a.wall_count * 4));
    }
}

// A device that refuses buffers fails the step, and every resource made so
// far goes with it; the first step of an invalid resident fails too.
TEST(ResidentFinish, FailedStepsReleaseEverything) {
    struct fcase {
        const char* what;
        uint32_t after;  // buffer creations that still succeed
    };
    const fcase cases[] = {{"sky batches", 0}, {"glow batches", 2}, {"first world batch", 4}, {"a later world batch", 9}};
    for (const fcase& c : cases) {
        SCOPED_TRACE(c.what);
        Slot s;
        s.r = mem_resident();
        rhi_record_counts before = rhi_record_live();
        rhi_record_fail(RHI_REC_FAIL_BUFFER_CREATE, c.after, 1000);
        int st = 0;
        std::string err = rhi_capture_stderr([&] {
            while ((st = world_resident_finish_step(s.r, 510, 490, 2, 1, nullptr)) == 0) {
            }
        });
        rhi_record_fail(0, 0, 0);
        EXPECT_EQ(st, -1);
        EXPECT_EQ(rhi_record_live().buffers, before.buffers);
        const resident_resources& rs = s.r->resources;
        EXPECT_EQ(rs.texture_keys, nullptr);
        EXPECT_EQ(rs.world_batches, nullptr);
        EXPECT_EQ(rs.sky_batches, nullptr);
        EXPECT_EQ(rs.batch_upload, nullptr);
        EXPECT_EQ(rs.prepared_mesh_count, 0);
        // The device recovered: the same resident finishes from the start.
        while ((st = world_resident_finish_step(s.r, 510, 490, 2, 64, nullptr)) == 0) {
        }
        EXPECT_EQ(st, 1);
    }
    Slot bad;
    bad.r = mem_resident();
    bad.r->neighborhood.selection.rejected = 2;
    EXPECT_EQ(world_resident_finish_step(bad.r, 510, 490, 2, 1, nullptr), -1);
    EXPECT_EQ(bad.r->resources.texture_keys, nullptr);
    // The player's ground is checked again when the last step completes.
    Slot off;
    off.r = mem_resident();
    EXPECT_EQ(world_resident_finish_step(off.r, 510, 490, 2, 1, nullptr), 0);
    int st;
    while ((st = world_resident_finish_step(off.r, -5000, -5000, 2, 1, nullptr)) == 0) {
    }
    EXPECT_EQ(st, -1);
}

// ---- swap and retirement -----------------------------------------------------------------

TEST(ResidentSwap, GenerationsCountAndTheOldOneWaitsInTheNextSlot) {
    world_resident *current = nullptr, *next = mem_resident(500, 500), *second = mem_resident(900, 500);
    world_resident* first = next;
    world_resident_activate(&current, &next);
    EXPECT_EQ(current, first);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(current->generation, 1u);
    EXPECT_EQ(g_active_grid.load(), &first->neighborhood.grid);
    EXPECT_EQ(g_phys_prop_impact_hook, world_prop_impact);
    EXPECT_EQ(g_phys_wall_buried_hook, world_wall_buried);
    float z = -1;
    EXPECT_EQ(world_ground_at(&first->neighborhood.scene, 510, 490, 5, &z), WSURF_ROAD);

    world_resident_activate(&current, &next);  // nothing to swap in
    EXPECT_EQ(current, first);
    world_resident_activate(nullptr, &second);
    EXPECT_EQ(current->generation, 1u);

    next = second;
    world_resident_activate(&current, &next);
    EXPECT_EQ(current, second);
    EXPECT_EQ(next, first);
    EXPECT_EQ(current->generation, 2u);
    EXPECT_EQ(g_active_grid.load(), &second->neighborhood.grid);

    // Retiring the old generation leaves the active one alone; freeing the
    // active one clears the grid and the hooks.
    while (world_resident_retire_step(&next, 50) == 0) {
    }
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(g_active_grid.load(), &second->neighborhood.grid);
    world_resident_free(current);
    EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
    EXPECT_EQ(g_phys_prop_impact_hook, nullptr);
    EXPECT_EQ(g_phys_wall_buried_hook, nullptr);
}

// Budget 1 takes one call per batch and per mesh; the call that releases
// the last one frees the rest. Every buffer is gone after it.
TEST(ResidentSwap, RetirementReleasesOneItemPerUnitOfBudget) {
    rhi_record_counts base = rhi_record_live();
    world_resident* r = mem_resident(500, 500, 1400, 80);
    ASSERT_EQ(world_resident_finish(r, 510, 490, 2, nullptr), 1);
    int32_t items = batch_total(r) + r->neighborhood.scene.count + r->neighborhood.vista.count;
    ASSERT_GT(rhi_record_live().buffers, base.buffers);
    int calls = 0, st = 0;
    while ((st = world_resident_retire_step(&r, 1)) == 0) {
        calls++;
        ASSERT_LE(calls, items);
    }
    calls++;
    EXPECT_EQ(st, 1);
    EXPECT_EQ(calls, items);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(rhi_record_live().buffers, base.buffers);
    EXPECT_EQ(rhi_record_live().textures, base.textures);

    // Batches go first, world batches from the end.
    r = mem_resident(500, 500, 1400, 80);
    ASSERT_EQ(world_resident_finish(r, 510, 490, 2, nullptr), 1);
    int32_t wb = r->resources.world_batch_count, meshes = r->neighborhood.scene.count;
    rhi_handle last = r->resources.world_batches[wb - 1].vertex_buffer;
    EXPECT_EQ(world_resident_retire_step(&r, 1), 0);
    EXPECT_EQ(r->resources.world_batch_count, wb - 1);
    EXPECT_EQ(rhi_record_buffer_data(last, nullptr), nullptr);
    EXPECT_EQ(world_resident_retire_step(&r, 0), 0);
    EXPECT_EQ(world_resident_retire_step(&r, -3), 0);
    EXPECT_EQ(r->resources.world_batch_count, wb - 1);
    EXPECT_EQ(world_resident_retire_step(&r, batch_total(r) + 2), 0);
    EXPECT_EQ(batch_total(r), 0);
    EXPECT_EQ(r->neighborhood.scene.count, meshes - 2);
    EXPECT_EQ(world_resident_retire_step(&r, 1 << 30), 1);
    EXPECT_EQ(r, nullptr);

    // Nothing left: one call; an empty slot is done.
    world_resident* bare = (world_resident*)std::calloc(1, sizeof(world_resident));
    EXPECT_EQ(world_resident_retire_step(&bare, 1), 1);
    EXPECT_EQ(bare, nullptr);
    EXPECT_EQ(world_resident_retire_step(&bare, 1), 1);
    EXPECT_EQ(world_resident_retire_step(nullptr, 1), 1);
}

}  // namespace
