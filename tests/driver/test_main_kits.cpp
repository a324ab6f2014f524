// Body kits and part requests on a car brought up from a temporary data
// folder, with uploads on the recording backend: the seven messages, the
// staging rules, the clearance test and the texture table that only grows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/main_car.h"
#include "driver/main_debug.h"
#include "driver/main_kits.h"
#include "driver/main_parts.h"
#include "fx_geometry.h"
#include "fx_meshes.h"
#include "fx_parts.h"
#include "fx_texture.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"
#include "world/world.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

uint32_t kit_key(int kit, int part, int slice) { return 0x4B000000u + (uint32_t)(kit * 256 + part * 16 + slice); }

// A kit piece of 16 triangles, each its own submesh with its own texture.
fx_object piece(const char* name, int kit, int part, float x) {
    fx_object o;
    o.name = name;
    for (int t = 0; t < 16; t++) {
        float y = -0.8f + 0.1f * (float)t;
        o.vertices.push_back(fx_vtx(x, y, 0.1f));
        o.vertices.push_back(fx_vtx(x + 0.1f, y, 0.1f));
        o.vertices.push_back(fx_vtx(x, y + 0.05f, 0.3f));
        for (int k = 0; k < 3; k++) o.indices.push_back((uint16_t)(3 * t + k));
        o.texslots.push_back(kit_key(kit, part, t));
        o.submeshes.push_back({(uint32_t)(3 * t), 3, (uint32_t)t, 0});
    }
    o.matslots = {0x0BADF00Du};
    return o;
}

// KIT00 to KIT04 front and rear bumpers with 32 textures per kit, a body
// with a spoiler socket, and the pack holding every texture.
struct KitCar {
    std::string dir = fx_temp_dir("kits");
    player_car* car = new player_car();
    KitCar() {
        std::vector<fx_object> objs;
        fx_object body = fx_part_box("KITCAR_BASE_KIT00_BODY_A", 0, 0, 0.5f, 2.0f, 0.9f, 0.5f);
        body.texslots = {0x0B0D0000u};
        body.sockets = {fx_socket_at(KZ_SOCKET_SPOILER, -1.8f, 0, 1.0f)};
        objs.push_back(body);
        std::vector<fx_slot_tex> texs;
        auto add_tex = [&](uint32_t key) {
            fx_tex t;
            t.name = "T";
            t.key = key;
            t.width = t.height = 4;
            t.format = KZ_TEX_FMT_DXT1;
            fx_bytes rgba = fx_test_rgba(4, 4, 0);
            t.pixels = fx_dxt_encode(1, rgba.data(), 4, 4);
            texs.push_back({t, FX_SLOT_JDLZ, nullptr});
        };
        add_tex(0x0B0D0000u);
        for (int k = 0; k <= 4; k++) {
            char front[40], rear[40];
            snprintf(front, sizeof front, "KITCAR_KIT%02d_FRONT_BUMPER_A", k);
            snprintf(rear, sizeof rear, "KITCAR_KIT%02d_REAR_BUMPER_A", k);
            objs.push_back(piece(front, k, 0, 1.9f));
            objs.push_back(piece(rear, k, 1, -2.0f));
            for (int p = 0; p < 2; p++)
                for (int t = 0; t < 16; t++) add_tex(kit_key(k, p, t));
        }
        EXPECT_TRUE(fx_write_file(dir + "/CARS/KITCAR/GEOMETRY.BIN", fx_geometry_file(objs)));
        EXPECT_TRUE(fx_write_file(dir + "/CARS/KITCAR/TEXTURES.BIN", fx_tpk_slotted("KITCAR", texs)));
        EXPECT_TRUE(fx_write_file(dir + "/CARS/SPOILER/GEOMETRY.BIN",
                                  fx_geometry_file({fx_part_box("WING_STYLE01_A", 0, 0, 0.05f, 0.2f, 0.8f, 0.03f)})));
        testing::internal::CaptureStdout();
        EXPECT_EQ(car_bring_up(car, dir.c_str(), "KITCAR", 0, nullptr), -1);
        testing::internal::GetCapturedStdout();
        g_dbg.wheel_scale = 1.0f;
        g_dbg.body_lowering = 0.0f;
    }
    ~KitCar() {
        car_release(car);
        delete car;
        fx_remove_tree(dir);
    }
    std::string request(int32_t kit, int32_t slot = -1, int32_t id = 0, float speed = 0.0f,
                        const car_world* w = nullptr) {
        g_dbg.kit_request = kit;
        g_dbg.part_slot_request = slot;
        g_dbg.part_id_request = id;
        const float pos[3] = {0, 0, 0};
        testing::internal::CaptureStdout();
        kit_requests(car, w, pos, 0.0f, speed, dir.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_dbg.kit_request, -1);
        EXPECT_EQ(g_dbg.part_slot_request, -1);
        EXPECT_EQ(out, std::string("body kit: ") + g_dbg.kit_status + "\n");
        return g_dbg.kit_status;
    }
};

TEST(BodyKits, MessagesOfRefusedRequests) {
    KitCar c;
    ASSERT_EQ(c.car->kit_count, 5);
    rhi_record_counts before = rhi_record_live();
    const scene_mesh* items = c.car->sc.items;
    const struct {
        int32_t kit, slot, id;
        float kmh;
        const char* message;
    } cases[] = {
        {0, -1, 0, 0.0f, "KIT00 preset installed."},  // worn already: nothing is built
        {7, -1, 0, 0.0f, "That kit is not available for this car."},
        {-1, 0, 99, 0.0f, "That part is not available for this car."},
        {-1, 11, 0, 0.0f, "That part is not available for this car."},
        {-1, MOD_SPOILER, 1001, 2.0f, "Stop the car before changing parts."},
        {-1, 0, 99, 2.0f, "Stop the car before changing parts."},  // wins over the catalogue
        {1, -1, 0, 2.0f, "Stop the car before changing parts."},
        {-1, MOD_SPOILER, 0, 0.5f, "Spoiler installed."},  // the part worn already, 0.5 km/h is standing
    };
    for (const auto& r : cases) {
        EXPECT_EQ(c.request(r.kit, r.slot, r.id, r.kmh / 216.0f), r.message) << r.kit << " " << r.slot << " " << r.id;
        EXPECT_EQ(c.car->sc.items, items);
    }
    rhi_record_counts after = rhi_record_live();
    EXPECT_EQ(after.buffers, before.buffers);
    EXPECT_EQ(after.textures, before.textures);
    // A part request drops a kit request of the same frame.
    EXPECT_EQ(c.request(3, 0, 99), "That part is not available for this car.");
    EXPECT_EQ(c.car->parts.kit, 0);
}

TEST(BodyKits, KitsAndPartsInstall) {
    KitCar c;
    gpumesh* startup = c.car->startup_gpu;
    uint32_t base_buffers = rhi_record_live().buffers;
    g_dbg.inspect_mesh = 2;
    EXPECT_EQ(c.request(1), "KIT01 preset installed.");
    EXPECT_EQ(c.car->parts.kit, 1);
    EXPECT_EQ(g_dbg.kit_current, 1);
    EXPECT_EQ(g_dbg.installed_parts.kit, 1);
    EXPECT_EQ(c.car->kit_index, 1);
    EXPECT_EQ(g_dbg.inspect_mesh, -1);
    EXPECT_NE(c.car->gpu, startup);
    EXPECT_EQ(c.car->tex.count, 1 + 32 + 32);  // appended to the start-up table
    for (int32_t i = 0; i < c.car->sc.count; i++) {
        const scene_mesh* m = &c.car->sc.items[i];
        if (m->mod_slot1 == MOD_FRONT_BUMPER + 1 || m->mod_slot1 == MOD_REAR_BUMPER + 1) {
            EXPECT_EQ(m->variant_number, 1);  // the bumpers of kit 1 replaced the preset ones
        }
    }
    uint32_t one_set = rhi_record_live().buffers;
    EXPECT_GT(one_set, base_buffers);  // the start-up set stays alive beside the new one

    // A spoiler from the library: kept by the next kit preset.
    EXPECT_EQ(c.request(-1, MOD_SPOILER, 1001), "Spoiler installed.");
    EXPECT_EQ(c.car->parts.slot_id[MOD_SPOILER], 1001);
    EXPECT_EQ(rhi_record_live().buffers, one_set + 3);  // the previous set went, one more mesh came
    int spoilers = 0;
    for (int32_t i = 0; i < c.car->sc.count; i++) spoilers += c.car->sc.items[i].mod_slot1 == MOD_SPOILER + 1;
    EXPECT_EQ(spoilers, 1);
    EXPECT_EQ(c.request(kit_next(c.car)), "KIT02 preset installed.");
    EXPECT_EQ(c.car->parts.slot_id[MOD_SPOILER], 1001);
    EXPECT_EQ(c.car->kit_index, 2);

    // Back to the stock kit keeps the spoiler and wraps with the K key.
    EXPECT_EQ(c.request(0), "KIT00 preset installed.");
    EXPECT_EQ(c.car->parts.slot_id[MOD_SPOILER], 1001);
    c.car->kit_index = 4;
    EXPECT_EQ(kit_next(c.car), 0);
}

TEST(BodyKits, TheTextureTableOnlyGrows) {
    KitCar c;
    // Each kit brings 32 new textures and the table keeps the old ones: the
    // start-up car holds 33, two kit changes make 97, and a third kit would
    // need a 129th.
    EXPECT_EQ(c.request(1), "KIT01 preset installed.");
    EXPECT_EQ(c.request(2), "KIT02 preset installed.");
    EXPECT_EQ(c.car->tex.count, 1 + 3 * 32);
    uint32_t textures = rhi_record_live().textures;
    const scene_mesh* items = c.car->sc.items;
    EXPECT_EQ(c.request(3), "Part could not be loaded or attached. Current parts kept.");
    EXPECT_EQ(c.request(4), "Part could not be loaded or attached. Current parts kept.");
    EXPECT_EQ(c.car->parts.kit, 2);
    EXPECT_EQ(c.car->sc.items, items);
    EXPECT_EQ(c.car->tex.count, 1 + 3 * 32);
    EXPECT_EQ(rhi_record_live().textures, textures);  // what the failed staging made is gone
    // Kits whose textures the table holds still install.
    EXPECT_EQ(c.request(1), "KIT01 preset installed.");
    EXPECT_EQ(c.request(0), "KIT00 preset installed.");
    EXPECT_EQ(c.car->tex.count, 1 + 3 * 32);
}

TEST(BodyKits, NoRoomUnderALowCeiling) {
    KitCar c;
    scene world = {};
    fx_mesh_road(&world, -50, -50, 50, 50, 0.0f);
    const float deck[12] = {-10, -10, 1.1f, 10, -10, 1.1f, 10, 10, 1.1f, -10, 10, 1.1f};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    fx_mesh_add(&world, deck, 4, idx, 6, "DECK", 0, MESH_ROAD);  // below the roof of the body
    float* bounds = world_mesh_bounds_build(&world);
    car_world w = {&world, bounds, nullptr, nullptr, nullptr, 0, 1};
    const scene_mesh* items = c.car->sc.items;
    EXPECT_EQ(c.request(1, -1, 0, 0.0f, &w), "Not enough clearance here. Current parts kept.");
    EXPECT_EQ(c.car->sc.items, items);
    EXPECT_EQ(c.car->parts.kit, 0);
    // A wall box around the car pushes the body: no room either.
    world.items[1].vertices[2] = world.items[1].vertices[7] = world.items[1].vertices[12] =
        world.items[1].vertices[17] = 30.0f;
    free(bounds);
    bounds = world_mesh_bounds_build(&world);
    w.bounds = bounds;
    scene_mesh* wall = fx_mesh_box(&world, -0.5f, 0.5f, 0.0f, 3.0f, 1.2f, 2.0f, "WALL", SCEN_BUILDING);
    ASSERT_NE(wall, nullptr);
    float boxes[4] = {-0.5f, 0.5f, 3.0f, 1.2f}, bands[2] = {0.0f, 2.0f};
    int32_t meshes[1] = {2};
    free(bounds);
    bounds = world_mesh_bounds_build(&world);
    w = {&world, bounds, boxes, bands, meshes, 1, 1};
    EXPECT_EQ(c.request(1, -1, 0, 0.0f, &w), "Not enough clearance here. Current parts kept.");
    // The deck high above: room enough.
    w.wall_count = 0;
    EXPECT_EQ(c.request(1, -1, 0, 0.0f, &w), "KIT01 preset installed.");
    free(bounds);
    kz_free_scene(&world);

    // A steep ground face through the body, on the active ground grid.
    scene ground = {};
    fx_mesh_road(&ground, -50, -50, 50, 50, 0.0f);
    scene_mesh* face = fx_mesh_quad(&ground, -5, 0.6f, 5, 0.6f, 0.0f, 2.0f, "TRN_XX_FACE", SCEN_TERRAIN);
    ASSERT_NE(face, nullptr);
    face->category = MESH_TERRAIN;
    bounds = world_mesh_bounds_build(&ground);
    ground_grid grid = {};
    ASSERT_TRUE(world_ground_grid_build(&grid, &ground, bounds));
    g_active_grid.store(&grid);
    car_world g = {&ground, bounds, nullptr, nullptr, nullptr, 0, 1};
    EXPECT_EQ(c.request(2, -1, 0, 0.0f, &g), "Not enough clearance here. Current parts kept.");
    EXPECT_EQ(c.car->parts.kit, 1);
    g_active_grid.store(&g_empty_grid);
    world_ground_grid_free(&grid);
    free(bounds);
    kz_free_scene(&ground);
}

TEST(BodyKits, StagingRefusalsAndRelease) {
    KitCar c;
    body_kit kit;
    memset(&kit, 0, sizeof kit);
    body_kit_release(&kit);  // a cleared record
    EXPECT_EQ(kit.wheel_part, -1);
    part_selection sel = {};
    uint32_t live[CAR_TEXTURE_MAX + 1] = {};
    const player_car* car = c.car;
    // Too many live keys, no geometry, a kit the geometry lacks, a slot id that
    // names no piece, an id between the ranges.
    EXPECT_EQ(prepare_body_kit(&kit, car->geometry, car->geometry_len, car->keys, car->key_count, &sel, car->pack,
                               car->pack_len, &car->sc, live, CAR_TEXTURE_MAX + 1, c.dir.c_str()),
              0);
    EXPECT_EQ(prepare_body_kit(&kit, nullptr, 10, car->keys, car->key_count, &sel, car->pack, car->pack_len, &car->sc,
                               car->tex.keys, car->tex.count, c.dir.c_str()),
              0);
    sel.kit = 9;
    EXPECT_EQ(prepare_body_kit(&kit, car->geometry, car->geometry_len, car->keys, car->key_count, &sel, car->pack,
                               car->pack_len, &car->sc, car->tex.keys, car->tex.count, c.dir.c_str()),
              0);
    for (int32_t id : {105, 500, -3, 1002}) {
        sel = {};
        sel.slot_id[MOD_FRONT_BUMPER] = id;
        EXPECT_EQ(prepare_body_kit(&kit, car->geometry, car->geometry_len, car->keys, car->key_count, &sel, car->pack,
                                   car->pack_len, &car->sc, car->tex.keys, car->tex.count, c.dir.c_str()),
                  0)
            << id;
    }
    uint32_t buffers = rhi_record_live().buffers;
    sel = {};
    sel.slot_id[MOD_FRONT_BUMPER] = 3;  // KIT02's bumper on the stock kit
    ASSERT_NE(prepare_body_kit(&kit, car->geometry, car->geometry_len, car->keys, car->key_count, &sel, car->pack,
                               car->pack_len, &car->sc, car->tex.keys, car->tex.count, c.dir.c_str()),
              0);
    EXPECT_EQ(kit.tex.count, 16);
    EXPECT_GT(rhi_record_live().buffers, buffers);
    body_kit_release(&kit);
    EXPECT_EQ(rhi_record_live().buffers, buffers);
}

}  // namespace
