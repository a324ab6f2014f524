// The driver's shared state: the run record that start-up builds and the
// loop and shutdown use, handed by pointer between the driver's files, and
// the driver globals that several of its files read. The records the run
// holds come from headers below this one that never need the run; the
// functions that act on the whole run sit in the modules above it.
#pragma once
#include <SDL.h>

#include <cstdint>

#include "data/kz_cartable.h"
#include "driver/main_ai.h"
#include "driver/main_audit_stream_state.h"
#include "driver/main_batches.h"
#include "driver/main_camera.h"
#include "driver/main_capture.h"
#include "driver/main_draw_state.h"
#include "driver/main_hud_state.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_pause_state.h"
#include "driver/main_race.h"
#include "driver/main_racelog.h"
#include "driver/main_spawn.h"
#include "driver/main_step_state.h"
#include "driver/main_stream_state.h"
#include "driver/main_world_gpu.h"
#include "driver/main_world_start.h"
#include "physics/drivetrain.h"
#include "physics/physics.h"
#include "physics/tire_marks.h"
#include "rhi/rhi.h"
#include "world/world.h"

// Developer UI on: written by the options and the key "1"; read by the loop.
extern int32_t g_devui;
// 1 while the developer inspector runs (never in a build without it).
extern int32_t g_devui_live;
// Staged drivetrain requested: written by the options; read by the start-up
// drivetrain check and the loop's model choice.
extern int32_t g_stage1_requested;
// The player's staged drivetrain: written by the car bring-up and the
// simulation step; read by the start-up check and the model choice.
extern drive_state g_stage1;
// Tyre-mark pool: started by the start-up, written by the simulation step,
// read by the drawing.
extern tm_pool g_tm;
// The player's ride, valid once g_ride_ready is set: written by the
// simulation step, cleared by a car switch; read by the adapters.
extern ride_state g_ride;
extern int32_t g_ride_ready;
// The arcade ratios and the tuning source of the player's car: written by
// the car bring-up and car switches; read by the simulation step.
extern vehicle_ratios g_vehicle;
extern vehicle_source g_vehicle_source;
extern int32_t g_vehicle_source_valid;
// The world record: loaded by the start-up (main_world.cpp), released at
// shutdown; queried by the car's placement, the simulation and everything
// that draws the city.
extern world g_world;

enum { TM_BUFFER_POSITIONS = 0, TM_BUFFER_COLOURS = 1, TM_BUFFER_NORMALS = 2, TM_BUFFER_INDICES = 3 };
enum { TM_MESH_QUADS = 896 };

// Start-up and shutdown step results: go on, or end the program with the
// status.
enum { MAIN_NEXT = -1 };

struct main_run {
    int argc;
    char** argv;
    run_settings opt;
    int32_t status;  // exit status of a run that reached the loop
    int32_t sdl_started;
    SDL_Window* window;
    int32_t device;  // the rendering device exists
    int32_t drawable_w, drawable_h;
    int32_t audio_device;  // 0: none opened
    SDL_GameController* controller;
    rhi_handle tm_buffers[4];
    gamecam cam;
    loop_state loop;
    capture_state capture;
    draw_stats draw;  // of the frame being drawn
    race_log_state racelog;
    draw_state drawing;
    scene_batches batches;
    world_textures world_tex;  // the world's bound textures and per-mesh handles
    float world_focus[2];  // the centre the open world was loaded around
    double world_load_ms;  // process clock
    int32_t world_meshes;
    world_start wstart;  // spawn support, dense centre, legacy obstacles
    car_spawn spawn;
    // The run's wall obstacles (boxes x0, y0, x1, y1; bands zmin, zmax; mesh
    // indices), owned by whoever builds them from the world.
    float* wall_boxes;
    float* wall_bands;
    int32_t* wall_meshes;
    int32_t wall_count;
    main_ai ai;
    sim_state sim;          // the fixed step's state between steps
    frame_present present;  // what the frame draws of the last two steps
    stream_state stream;    // the resident generations of an open world
    astream_state astream;  // the resident streaming audits
    track_state track;      // the current track and a pending switch
    race_loop race;         // the race flow and what it works on
    hud_run hud;            // the player HUD and its hand-off
    pause_host pause;       // the pause menu, once built
};
