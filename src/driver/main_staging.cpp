/*
 * Connects the player's car to the program's start-up, frame and shutdown by passing pieces of
 * main_run and the global car, world and rims state to the modules that do the work. Start-up
 * depends on order: car_startup sets the spawn and loads the car, car_startup_ai may move that
 * spawn, and car_startup_pose turns the result into the loop's position, heading and speed. Rims
 * and the AI's player model read g_car, so they too follow car_startup.
 */
#include "driver/main_staging.h"

#include "data/kz_car.h"
#include "driver/main_ai.h"
#include "driver/main_ai_visuals.h"
#include "driver/main_debug.h"
#include "driver/main_kits.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_pose.h"
#include "driver/main_race.h"
#include "driver/main_rims.h"
#include "driver/main_spawn.h"
#include "driver/main_state.h"
#include "driver/main_switch.h"
#include "driver/main_track.h"
#include "driver/main_vinyls.h"
#include "driver/main_world_start.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

// The result borrows pointers from the run and the global world, so it is built anew at each use
// instead of being stored. The initialiser is positional and must follow the field order of
// car_world.
car_world car_world_of(main_run* run) {
    neighborhood* nb = &g_world.neighborhood;
    car_world w = {&nb->scene, nb->mesh_bounds, run->wall_boxes, run->wall_bands, run->wall_meshes, run->wall_count,
                   !run->opt.legacy_world};
    return w;
}

int car_startup(main_run* run) {
    const run_settings* o = &run->opt;
    // The spawn support after the world load gives the open world's point.
    const world_start* ws = &run->wstart;
    spawn_initial(&run->spawn, !o->legacy_world, ws->spawn[0], ws->spawn[1], ws->spawn[2], o->heading_given,
                  ws->spawn_heading_deg, o->spawn_point);
    int st = car_bring_up(&g_car, o->data_dir, o->car, g_stage1_requested, o->vinyl);
    // A status of 0 or more ends start-up as the exit status; a negative one means carry on.
    if (st >= 0) return st;
    if (g_car.geometry) {
        car_world w = car_world_of(run);
        // Needs loaded geometry; without it the spawn from spawn_initial stands.
        spawn_choice(&run->spawn, &w, &g_car);
    }
    return MAIN_NEXT;
}

int car_startup_ai(main_run* run) {
    const run_settings* o = &run->opt;
    mai_inputs in = {};
    in.data_dir = o->data_dir;
    in.track = o->track;
    in.car = o->car;
    in.legacy_world = o->legacy_world;
    in.traffic_on = !o->legacy_world;
    in.static_shot = o->static_capture;
    in.follow_roam_ai = o->follow_roam_ai;
    // Null tells a circuit that was not given apart from one that was.
    in.circuit = o->circuit_given ? o->circuit : nullptr;
    in.w = &g_world;
    in.wall_boxes = run->wall_boxes;
    in.wall_bands = run->wall_bands;
    in.wall_meshes = run->wall_meshes;
    in.wall_count = run->wall_count;
    in.traffic_wanted = g_dbg.traffic_wanted;
    in.player = mai_model_of(&g_car.box, &g_car.stance, &g_car.profile, &g_vehicle_source, g_vehicle_source_valid);
    in.visuals = mai_load_visuals;
    in.visuals_user = (void*)o->data_dir;
    // mai_bringup gets copies of the spawn and may change them, so they are written back below for
    // car_startup_pose to use.
    float pos[3] = {run->spawn.x, run->spawn.y, run->spawn.z};
    float heading = run->spawn.heading;
    mai_bringup(&run->ai, &in, pos, &heading, &g_dbg);
    run->spawn.x = pos[0], run->spawn.y = pos[1], run->spawn.z = pos[2];
    run->spawn.heading = heading;
    // Without this the loop racers would stand: free roam steps traffic only.
    if (o->legacy_world) race_flow_loop_racers(&run->race.flow, run->ai.ai_count);
    return MAIN_NEXT;
}

int car_startup_rims(main_run* run) {
    rims_startup(&g_rims, run->opt.data_dir, g_car.profile.wheel_radius);
    return MAIN_NEXT;
}

int car_startup_pose(main_run* run) {
    loop_state* L = &run->loop;
    // A copy, so the ground height set for a static shot does not reach run->spawn.
    car_spawn spawn = run->spawn;
    // A static shot stands the car on the ground under the spawn.
    if (run->opt.static_capture) spawn.z = world_ground_z(&g_world.neighborhood.scene, spawn.x, spawn.y, spawn.z);
    pose_before_loop(&spawn, &g_car, L->player_position, &L->player_heading, &L->player_speed, L->player_velocity);
    return MAIN_NEXT;
}

void car_frame_requests(main_run* run) {
    loop_state* L = &run->loop;
    const char* dir = run->opt.data_dir;
    // Runs first so that the vinyl and kit requests below see g_car as the switch left it.
    car_switch_frame(&g_car, g_dbg.car_names, g_dbg.car_count, dir, g_stage1_requested, &L->player_speed,
                     L->player_velocity);
    track_switch_frame(run);
    vinyl_requests(dir, g_car.name);
    // Taken after track_switch_frame, so the kit clearance gets the run's current walls.
    car_world w = car_world_of(run);
    kit_requests(&g_car, &w, L->player_position, L->player_heading, L->player_speed, dir);
}

void car_frame_after_ui(main_run* run) {
    loop_state* L = &run->loop;
    rims_request(&g_rims, run->opt.data_dir, g_car.profile.wheel_radius);
    rims_inspector(&g_car, &g_rims, L->player_position, L->player_heading, L->player_speed);
}

void car_frame_end(main_run* run) {
    car_switch_take_request(g_dbg.car_count);
    track_take_request(run);
}

int car_key(main_run*, const SDL_Event* ev) {
    // Ignoring key repeat makes a held key act once.
    if (ev->type != SDL_KEYDOWN || ev->key.repeat) return 0;
    SDL_Keycode sym = ev->key.keysym.sym;
    if (sym == SDLK_F6 && g_car.geometry) {
        rims_cycle(&g_rims, g_car.profile.wheel_radius);
        return 1;
    }
    // K yields to a control bound to the same physical key, and it needs a second kit to switch
    // to. It only records a request in g_dbg; the kit is not changed here.
    if (sym == SDLK_k && !cx_key_bound(&g_cx, ev->key.keysym.scancode) && g_car.kit_count > 1) {
        g_dbg.kit_request = kit_next(&g_car);
        return 1;
    }
    return 0;
}

void car_shutdown(main_run*) {
    car_release(&g_car);
    rims_release(&g_rims);
}
