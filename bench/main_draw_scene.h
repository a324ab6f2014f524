// The scene of the frame-drawing benchmarks: the sample city loaded from a
// freshly written sample data folder with its textures and batches, the
// sample HUMMER as the player's car at a street of the city, and 24 AI cars
// around it, seen from a chase camera behind the car. Needs a device.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fx_registry.h"
#include "resource.h"
#include "main_batches.h"
#include "main_capture.h"
#include "main_cardraw.h"
#include "main_debug.h"
#include "main_draw.h"
#include "render.h"
#include "world.h"

// Call load() once, draw with ds and in, then call release(); there is no destructor to do it.
// Keep the object where it is: car, visuals and in hold pointers to its own members, which a copy
// would still aim at the old object.
struct draw_bench_scene {
    enum { CARS = 24 };
    std::string dir;
    world* w = new world{};
    std::vector<uint32_t> keys, handles, mesh_textures;
    std::vector<uint8_t> classes, mesh_classes;
    scene_batches batches{};
    scene car_scene{};
    gpumesh* car_gpu = nullptr;
    gpumesh wheel{};
    // Slot 0 goes to the player's car and slot 1 to the visual of the AI cars.
    car_shadow shadows[CARS + 1] = {};
    draw_car car{};
    draw_car visuals[1] = {};
    draw_actor actors[CARS] = {};
    draw_state ds{};
    draw_frame_input in{};
    int ok = 0;

    // Stops with 0 at the first step that fails. The order follows the data: the textures bound
    // feed the per-mesh tables, those feed the batches, and place() needs the loaded world for its
    // road and ground height.
    int load() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tarvex-bench-draw-XXXXXX";
        if (!mkdtemp(tmpl)) return 0;
        dir = tmpl;
        if (!fx_sample_data_write(dir)) return 0;
        std::string tracks = dir + "/TRACKS";
        if (world_neighborhood_load(w, tracks.c_str(), "STREAML4RA", nullptr) <= 0) return 0;
        g_active_grid.store(&w->neighborhood.grid);  // as the world's activation leaves it
        // Room for the bind call, not the number bound. The vectors keep this size, so the valid
        // part is given by bound, which has to be passed along with them.
        size_t cap = 4096;
        keys.resize(cap);
        handles.resize(cap);
        classes.resize(cap);
        int32_t bound = world_bind_textures(&w->neighborhood, keys.data(), handles.data(), classes.data(), (int32_t)cap);
        if (bound < 0) return 0;
        const scene* sc = &w->neighborhood.scene;
        mesh_textures.resize((size_t)sc->count + 1);
        mesh_classes.resize((size_t)sc->count + 1);
        batches_mesh_textures(sc, keys.data(), handles.data(), classes.data(), bound, mesh_textures.data(),
                              mesh_classes.data());
        batches_inputs bi = {};
        bi.w = w;
        bi.textures = mesh_textures.data();
        bi.draw_classes = mesh_classes.data();
        bi.tier = 1;
        bi.sky = 2;
        // bi was zeroed, so extra stays null when the city has no ground texture.
        if (w->neighborhood.ground_texture_present) bi.extra = &w->neighborhood.ground_texture;
        batches_bring_up(&batches, &bi);
        if (!load_car()) return 0;
        place();
        render_program(&ds.program);
        pipelines_of(&ds.program);
        ok = batches.world_count > 0;
        return ok;
    }

    int load_car() {
        std::string path = dir + "/CARS/HUMMER/GEOMETRY.BIN";
        int32_t n = 0;
        uint8_t* g = kz_read_file(path.c_str(), &n);
        if (!g) return 0;
        part_selection sel = {};
        kz_load_car_colored(g, n, &car_scene, nullptr, 0, &sel, 0);
        free(g);
        // Comes before the metrics and the upload, so both work on the scene as the wheel
        // preparation leaves it.
        car.wheel_part = kz_car_prepare_wheels(&car_scene);
        if (!car_body_metrics(&car_scene, &car.box, car.lamps)) return 0;
        car_gpu = upload_scene(&car_scene);
        make_wheel(&wheel, 0.4f, 0.14f);
        car.loaded = 1;
        car.tyre_radius = 0.4f;
        car.sc = &car_scene;
        car.gpu = car_gpu;
        car.ride_height = 0.35f;
        car.clearance = 0.25f;
        // Insets each wheel 0.15 from the side of the box: a box 2.2 wide gives 1.1 - 0.15 = 0.95,
        // so 2 * half is 1.9.
        float half = 0.5f * (car.box.y1 - car.box.y0) - 0.15f;
        car.stance = {0.36f * car.box.x1, 0.36f * car.box.x0, 2 * half, 2 * half, 0.4f, {1, 1, 1, 1}, {1, 1, 1, 1}};
        car.shadow = &shadows[0];
        car.wheel = &wheel;
        // Copied only once car is complete, since fields set later would not reach it. The copy
        // shares the GPU meshes, scene and wheel with the player's car; just the shadow is its
        // own.
        visuals[0] = car;
        visuals[0].shadow = &shadows[1];
        return car_gpu != nullptr;
    }

    // The player on the first road of the city, the camera behind, the AI
    // cars in two columns ahead and behind.
    void place() {
        // Without a road mesh, x and y stay 0 and everything is placed around the origin.
        const scene* sc = &w->neighborhood.scene;
        float x = 0, y = 0;
        for (int32_t i = 0; i < sc->count; i++)
            if (sc->items[i].category == MESH_ROAD) {
                // Four floats per mesh, x in slots 0 and 2, y in slots 1 and 3, so the averages
                // give the middle of the road's bounds.
                const float* b = w->neighborhood.mesh_bounds + 4 * i;
                x = 0.5f * (b[0] + b[2]);
                y = 0.5f * (b[1] + b[3]);
                break;
            }
        float z = world_ground_z(sc, x, y, 50.0f);
        draw_frame_input& f = in;
        f = draw_frame_input{};
        f.camera.game = 0;
        // The eye is 7 behind and 2.6 above the car, looking at a point 4 ahead, so the view runs
        // along +x.
        const float eye[3] = {x - 7.0f, y, z + 2.6f}, target[3] = {x + 4.0f, y, z + 1.0f};
        memcpy(f.camera.eye, eye, sizeof eye);
        memcpy(f.camera.target, target, sizeof target);
        f.camera.up[2] = 1;
        f.batches = &batches;
        f.world.sc = &w->neighborhood.scene;
        f.world.mesh_bounds = w->neighborhood.mesh_bounds;
        f.world.lights = w->neighborhood.lights;
        f.world.light_count = w->neighborhood.light_count;
        f.world.flare_texture = handles.empty() ? 0 : handles[0];
        draw_player* p = &f.player;
        p->car = &car;
        p->shown = 1;
        p->simulated = 1;
        p->pos[0] = x, p->pos[1] = y, p->pos[2] = z;
        p->body_up[2] = 1;
        p->ride_height = p->ride_unlowered = 0.35f;
        p->paint[0] = 0.6f;
        p->headlights = 1;
        p->contact_mask = 15;
        for (int a = 0; a < CARS; a++) {
            draw_actor& d = actors[a];
            d.present = 1;
            // Pairs share a row 7 apart, and every fourth car is moved back 40. Car 6 stands 8 +
            // 21 = 29 ahead, car 7 at 29 - 40 = -11. Only cars 3 and 7 end up behind the player;
            // car 11 is 3 ahead.
            d.pos[0] = x + 8.0f + 7.0f * (float)(a / 2) - (a % 4 == 3 ? 40.0f : 0.0f);
            d.pos[1] = y + (a % 2 ? 3.5f : -3.5f);
            d.pos[2] = world_ground_z(sc, d.pos[0], d.pos[1], z + 2.0f);
            // Odd cars, in the column at y + 3.5, face the other way, like oncoming traffic.
            d.heading = a % 2 ? 3.14159f : 0.0f;
            d.colour[0] = 0.2f + 0.03f * (float)a, d.colour[1] = 0.3f, d.colour[2] = 0.6f;
        }
        f.actors.slots = actors;
        f.actors.count = CARS;
        f.actors.visuals = visuals;
        f.actors.visual_count = 1;
        f.tier = 1;
        f.world_cull = 1;
        f.pass_first = f.pass_last = -1;
        f.time = 3.0;
        f.tick = 1.0f;
    }

    // GPU objects go before the data they were made from. free_scene_gpu needs car_scene.count, so
    // it has to run before kz_free_scene, and the neighbourhood is freed before the world that
    // holds it.
    void release() {
        draw_shutdown(&ds);
        batches_release(&batches);
        free_scene_gpu(car_gpu, car_scene.count);
        for (car_shadow& s : shadows) free_car_shadow(&s);
        kz_free_scene(&car_scene);
        world_texture_cache_clear();
        world_neighborhood_free(w);
        delete w;
        // dir is still empty if the temporary folder was never made, and then there is nothing to
        // remove. A failed removal is only reported.
        if (!dir.empty()) {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0) fprintf(stderr, "bench: could not remove %s\n", dir.c_str());
        }
    }
};
