// The program's start-up in its fixed order and its shutdown in its fixed
// order. Each step is one function; a step that ends the program returns its
// exit status, every other step MAIN_NEXT. Main thread only.
#include "driver/main_startup.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "driver/main_adapters.h"
#include "driver/main_audit_ai.h"
#include "driver/main_audit_census.h"
#include "driver/main_audit_instance.h"
#include "driver/main_audit_probes.h"
#include "driver/main_audit_resident.h"
#include "driver/main_audit_showcase.h"
#include "driver/main_audit_spawn.h"
#include "driver/main_audit_texprobes.h"
#include "driver/main_audit_stream.h"
#include "driver/main_ai_visuals.h"
#include "driver/main_batches.h"
#include "driver/main_camera.h"
#include "driver/main_capture_run.h"
#include "driver/main_debug.h"
#include "driver/main_devui.h"
#include "driver/main_draw.h"
#include "driver/main_hud_frame.h"
#include "driver/main_loop.h"
#include "driver/main_loop_state.h"
#include "driver/main_options.h"
#include "driver/main_pause.h"
#include "driver/main_perf.h"
#include "driver/main_racelog.h"
#include "driver/main_raceloop.h"
#include "driver/main_report_bundles.h"
#include "driver/main_report_car.h"
#include "driver/main_report_coverage.h"
#include "driver/main_report_events.h"
#include "driver/main_report_export.h"
#include "driver/main_report_fleet.h"
#include "driver/main_report_objects.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "driver/main_stream.h"
#include "driver/main_stream_state.h"
#include "driver/main_trace.h"
#include "driver/main_track.h"
#include "driver/main_vinyls.h"
#include "driver/main_world.h"
#include "driver/main_world_gpu.h"
#include "physics/drivetrain.h"
#include "physics/physics.h"
#include "physics/tire_marks.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/tex_override.h"
#include "rhi/rhi.h"
#include "settings/controls_sdl.h"
#include "world/world.h"
#include "world/world_mesh.h"
#include "world/world_resident.h"

// The backend the window and device steps open: the program's own.
static rhi_backend g_startup_backend = RHI_BACKEND_GL;

// ---------------------------------------------------------------------------
// Start-up steps

static int step_selftests(main_run*) {
    collide_walls_selftest();
    phys_selftest();
    world_ground_selftest();
    audio_selftest();
    return MAIN_NEXT;
}

// The defaults are the initial values of the run settings and of g_dbg.
static int step_options(main_run* run) {
    int st = opt_parse(run->argc, run->argv, &run->opt, &g_dbg);
    if (st == OPT_CONTINUE) st = opt_check(&run->opt);
    if (st == OPT_CONTINUE) st = ai_audit_load_route(&run->opt);
    if (st != OPT_CONTINUE) return st;
    g_devui = run->opt.devui;
    g_stage1_requested = run->opt.stage1_requested;
    return MAIN_NEXT;
}

static int option_given(const main_run* run, const char* name) {
    int i = opt_index(name);
    return i >= 0 && run->opt.given[i];
}

static int step_carinfo(main_run* run) {
    if (!run->opt.carinfo) return MAIN_NEXT;
    return dump_car_info(run->opt.data_dir, run->opt.carinfo);
}

static int step_vehicle_compare(main_run* run) {
    if (!option_given(run, "--vehicle-compare")) return MAIN_NEXT;
    return vehicle_compare(run->opt.data_dir, run->opt.compare[0], run->opt.compare[1]);
}

static int step_fleet_census(main_run* run) {
    if (!option_given(run, "--fleet-census")) return MAIN_NEXT;
    return fleet_census(run->opt.data_dir);
}

static int step_bundle_census(main_run* run) {
    if (!option_given(run, "--bundle-census")) return MAIN_NEXT;
    return bundle_census(run->opt.data_dir);
}

static int step_ground_conflict(main_run* run) {
    if (!option_given(run, "--ground-conflict")) return MAIN_NEXT;
    return ground_conflict(run->opt.data_dir);
}

static int step_pair_overlap(main_run* run) {
    if (!option_given(run, "--pair-overlap")) return MAIN_NEXT;
    return pair_overlap(run->opt.data_dir);
}

static int step_event_refs(main_run* run) {
    if (!option_given(run, "--event-refs")) return MAIN_NEXT;
    return event_refs(run->opt.data_dir);
}

static int step_vista_census(main_run* run) {
    if (!option_given(run, "--vista-census")) return MAIN_NEXT;
    return vista_census(run->opt.data_dir, run->opt.vista_distance);
}

static int step_transform_audit(main_run* run) {
    if (!run->opt.transform_bundle) return MAIN_NEXT;
    return transform_audit(run->opt.data_dir, run->opt.transform_bundle);
}

// The instance audit, when given, reports here first and ends the run.
static int step_objdump(main_run* run) {
    if (!run->opt.objdump || option_given(run, "--instance-audit")) return MAIN_NEXT;
    return export_scene_mode(&g_world.neighborhood.scene, run->opt.objdump, run->opt.track);
}

static int step_sdl(main_run* run) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    run->sdl_started = 1;
    return MAIN_NEXT;
}

static int step_engine_sound(main_run* run) {
    const char* dir = run->opt.data_dir;
    const char* car = run->opt.car;
    int sweeps = audio_load_vrakel_sweeps(dir, car);
    if (sweeps > 0) {
        run->audio_device = audio_init();
        printf("engine audio: %s (%s)\n", run->audio_device ? "on" : "unavailable", "Vrak20 sweeps");
        printf("engine sweeps: %d for %s (%.0f-%.0f rpm)\n", sweeps, car, g_engine.sweep_on.rpm_min,
               g_engine.sweep_on.rpm_max);
        return MAIN_NEXT;
    }
    int bank = audio_bank_for_car(car);
    int loops = audio_load_engine_bank(dir, bank);
    if (loops == 0 && bank != 0) {
        bank = 0;
        loops = audio_load_engine_bank(dir, bank);
    }
    run->audio_device = audio_init();
    const char* state = run->audio_device ? "on" : "unavailable";
    if (loops > 0) {
        printf("engine audio: %s (%s)\n", state, "game sample bank");
        printf("engine bank: CAR_%02d for %s (%d loops incl idle)\n", bank, car, loops);
    } else {
        printf("engine audio: %s (%s)\n", state, "procedural synth");
    }
    return MAIN_NEXT;
}

static int step_window(main_run* run) {
    if (rhi_prepare_window(g_startup_backend) != RHI_OK) {
        fprintf(stderr, "render backend: not available in this build\n");
        return 1;
    }
    uint32_t flags = rhi_window_flags(g_startup_backend);
    // The Vulkan backend draws off-screen and presents nothing: no surface.
    if (g_startup_backend == RHI_BACKEND_VULKAN) flags &= ~(uint32_t)SDL_WINDOW_VULKAN;
    flags |= run->opt.capture_run ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE;
    run->window = SDL_CreateWindow("Tarvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, run->opt.width,
                                   run->opt.height, flags);
    if (!run->window) {
        fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    rhi_device_desc desc = {g_startup_backend, run->opt.display_sync ? 1u : 0u, run->window};
    if (rhi_device_create(&desc) != RHI_OK) return 1;
    run->device = 1;
    rhi_drawable_size(&run->drawable_w, &run->drawable_h);
    return MAIN_NEXT;
}

static int step_render_size(main_run* run) {
    const rhi_device_caps* caps = rhi_caps();
    int w = run->opt.width, h = run->opt.height;
    printf("render size: requested %dx%d, drawable %dx%d (%s)\n", w, h, run->drawable_w, run->drawable_h,
           run->opt.capture_run ? "capture" : "interactive");
    if (run->opt.capture_run && (run->drawable_w != w || run->drawable_h != h || w > caps->max_viewport_w ||
                                 h > caps->max_viewport_h)) {
        fprintf(stderr, "Cannot capture the requested resolution on this display/GL backend\n");
        rhi_device_destroy();
        SDL_DestroyWindow(run->window);
        SDL_Quit();
        return 1;
    }
    return MAIN_NEXT;
}

static int step_controllers(main_run* run) {
    for (int i = 0, n = SDL_NumJoysticks(); i < n; i++) {
        if (!SDL_IsGameController(i)) continue;
        run->controller = SDL_GameControllerOpen(i);
        break;
    }
    cx_init(&g_cx);
    return MAIN_NEXT;
}

static int step_textures(main_run*) {
    const rhi_device_caps* caps = rhi_caps();
    g_tex_s3tc = caps->bc1 ? 1 : 0;
    printf("texture path: %s\n", caps->bc1 ? "S3TC direct (glCompressedTexImage2D)" : "CPU DXT decode (no s3tc extension)");
    float device_max = caps->max_anisotropy;
    int max = device_max > 1.0f ? (device_max < 1024.0f ? (int)device_max : 1024) : 1;
    float detail = g_dbg.anisotropy;
    if (!(detail >= 1.0f)) detail = 1.0f;  // also a NaN from the command line
    if (detail > (float)max) detail = (float)max;
    g_dbg.anisotropy = detail;
    printf("texture detail: %.0fx anisotropic (max %dx)%s\n", detail, max, max == 1 ? " -- extension absent" : "");
    return MAIN_NEXT;
}

static int step_tex_overrides(main_run* run) {
    if (run->opt.tex_overrides && !run->opt.no_tex_overrides)
        tex_override_init(run->opt.tex_overrides, run->opt.tex_override_budget);
    return MAIN_NEXT;
}

// The developer inspector on the window's OpenGL context; without it the
// program runs on.
static int step_devui(main_run* run) {
    g_devui_live = devui_start(run->window);
    return MAIN_NEXT;
}

// The scene program and the world, car and overlay pipelines; the pass
// records start empty.
static int step_render_pipelines(main_run* run) {
    draw_start(&run->drawing);
    return MAIN_NEXT;
}

// The world's GPU side: the open world's first generation, or the legacy
// world's textures; each mesh's texture handle and draw class.
static int step_world_textures(main_run* run) { return world_gpu_start(run); }

// Sky, glow, vista, repaired-mesh and world batches, and the unit quad of the
// sprites and overlays; --batch-audit ends the run after the world batches.
static int step_scene_batches(main_run* run) {
    const run_settings* o = &run->opt;
    const world_textures* t = &run->world_tex;
    batches_inputs in = {};
    in.w = &g_world;
    in.textures = t->mesh_textures;
    in.draw_classes = t->mesh_classes;
    in.bound_keys = t->keys;
    in.bound_handles = t->handles;
    in.bound_count = t->count;
    if (g_world.neighborhood.ground_texture_present) in.extra = &g_world.neighborhood.ground_texture;
    in.sky = o->sky;
    in.tier = o->tier;
    in.mark_repaired = o->mark_repaired;
    in.batch_audit = o->batch_selector;
    in.generation = run->stream.current ? &run->stream.current->resources : nullptr;
    in.debug_vertex = WORLD_DEBUG_VERTEX_FILE;
    in.debug_fragment = WORLD_DEBUG_FRAGMENT_FILE;
    return batches_bring_up(&run->batches, &in) == 0 ? 0 : MAIN_NEXT;
}

static int step_ai(main_run* run) { return car_startup_ai(run); }

static int step_drivetrain_check(main_run*) {
    if (g_stage1_requested && !g_stage1.initialised) {
        fprintf(stderr, "--drivetrain requires a loaded car with valid stock tuning\n");
        return 2;
    }
    return MAIN_NEXT;
}

static int step_tyre_marks(main_run* run) {
    tm_init(&g_tm, 128);
    tm_set_frame(&g_tm, 0);
    tm_load_textures(run->opt.data_dir);
    static float normals[TM_MESH_QUADS * 4][3];
    static uint16_t indices[TM_MESH_QUADS * 6];
    for (auto& n : normals) n[0] = 0.0f, n[1] = 0.0f, n[2] = 1.0f;
    for (int q = 0; q < TM_MESH_QUADS; q++) {
        static const uint16_t corner[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; k++) indices[q * 6 + k] = (uint16_t)(corner[k] + 4 * q);
    }
    rhi_buffer_desc stream = {RHI_BUFFER_VERTEX, RHI_BUFFER_STREAM, 0, nullptr};
    rhi_buffer_desc n = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, sizeof normals, normals};
    rhi_buffer_desc ix = {RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, sizeof indices, indices};
    run->tm_buffers[TM_BUFFER_POSITIONS] = rhi_buffer_create(&stream);
    run->tm_buffers[TM_BUFFER_COLOURS] = rhi_buffer_create(&stream);
    run->tm_buffers[TM_BUFFER_NORMALS] = rhi_buffer_create(&n);
    run->tm_buffers[TM_BUFFER_INDICES] = rhi_buffer_create(&ix);
    return MAIN_NEXT;
}

static int step_loop_timing(main_run* run) {
    run->loop.frequency = (double)SDL_GetPerformanceFrequency();
    run->loop.last_counter = SDL_GetPerformanceCounter();
    return MAIN_NEXT;
}

static int step_camera(main_run* run) {
    gamecam_start(&run->cam);
    if (run->opt.camera >= 0) {
        run->cam.settings.option_p1 = run->opt.camera;
        gamecam_apply_option(&run->cam);
    }
    return MAIN_NEXT;
}

// The logs go beside the program.
static int step_race_log(main_run* run) {
    char* base = SDL_GetBasePath();
    race_log_startup(&run->racelog, &g_dbg, base);
    SDL_free(base);
    return MAIN_NEXT;
}

static int step_loop_state(main_run* run) {
    loop_init(run);
    race_loop_start(run);
    return MAIN_NEXT;
}

// The Stage-5 world context is pointed at the world once: both pointers are
// fields of g_world, so a resident swap keeps them valid.
static int step_world_summary(main_run* run) {
    g_stage5_world = {&g_world.neighborhood.scene, &g_world.neighborhood.track};
    return main_world_summary(run);
}

static int step_player_car(main_run* run) { return car_startup(run); }
static int step_rims(main_run* run) { return car_startup_rims(run); }
static int step_start_pose(main_run* run) { return car_startup_pose(run); }

static int step_simulation(main_run* run) {
    sim_start(run);
    track_start(run);
    return MAIN_NEXT;
}

static int step_captures(main_run* run) {
    capture_start(run);
    return MAIN_NEXT;
}

struct main_step {
    const char* name;
    int (*run)(main_run*);
};

// The start-up order. The steps of the parts still to come have their place
// marked where they join.
static const main_step k_startup[] = {
    {"self-tests", step_selftests},
    {"options", step_options},
    {"car information", step_carinfo},
    // report modes without a world
    {"vehicle comparison", step_vehicle_compare},
    {"fleet census", step_fleet_census},
    {"bundle census", step_bundle_census},
    {"ground coverage census", step_ground_conflict},
    {"pair overlap", step_pair_overlap},
    {"event references", step_event_refs},
    {"object census", step_vista_census},
    {"transform audit", step_transform_audit},
    {"collision source", main_world_collision},
    {"authored start region", main_world_region},
    {"world load", main_world_load},
    {"spawn support", main_world_spawn},
    {"instance audit", audit_instance_step},  // ends the run
    {"scene export", step_objdump},
    // world audits
    {"world summary", step_world_summary},
    {"dense build-up centre", main_world_dense_centre},
    {"legacy collision obstacles", main_world_legacy_walls},
    {"face census", audit_face_census_step},  // with the texture audit switch
    {"SDL", step_sdl},
    {"engine sound", step_engine_sound},
    {"window and device", step_window},
    {"render size", step_render_size},
    {"controllers", step_controllers},
    {"performance CSV", perf_startup},
    {"textures", step_textures},
    {"texture overrides", step_tex_overrides},
    {"developer UI", step_devui},
    {"render pipelines", step_render_pipelines},
    {"texture probes", audit_texprobes_step},  // the smear target, emission census, layout probe, material, raw records
    {"world textures", step_world_textures},  // a legacy world's textures; the sky keys
    {"resident audit", audit_resident_step},  // ends the run
    {"world GPU side", stream_startup},       // the open world's first resident generation
    {"smear target slot", audit_texprobes_bound_step},
    {"GPS self-test", main_world_gps},
    {"race event", race_loop_startup},  // --event armed, --race-trace
    {"scripted entities", main_world_scripted},
    {"censuses", audit_censuses_step},  // --nan-sweep, --lod-census, --tex-audit, --map-audit
    {"player car", step_player_car},  // with its drivetrain, vinyl, kits and the spawn choice
    {"static spawn search", audit_static_spawn_step},  // static shots, --static-spawn-audit, --surface-stack
    {"AI", step_ai},  // lists, race-AI settings, AI roads, traffic and racers
    {"probes", audit_probes_step},  // --rail-band, then the grid audit, --wall-probe, --cover-probe
    {"showcase pose", audit_showcase_step},  // the selection; --startline-audit ends the run
    {"rims", step_rims},
    {"scene batches", step_scene_batches},  // sky, glow, vistas, world batches, debug shader, quad
    {"player HUD", hud_startup},
    {"start pose", step_start_pose},
    {"drivetrain check", step_drivetrain_check},
    {"drivetrain trace", trace_startup},
    {"tyre marks", step_tyre_marks},
    {"resident audits", audit_stream_startup},  // free roam without traffic; the drive audit's route
    {"loop timing", step_loop_timing},
    {"camera", step_camera},
    {"race log", step_race_log},
    {"loop state", step_loop_state},  // race state
    {"simulation", step_simulation},  // the step's state from the start pose
    {"captures", step_captures},
};

// ---------------------------------------------------------------------------
// Shutdown steps, after the loop

static void shut_race_log(main_run* run) { race_log_shutdown(&run->racelog, &g_dbg); }
static void shut_player_car(main_run* run) { car_shutdown(run); }
static void shut_devui(main_run*) { devui_stop(); }

static void shut_tyre_marks(main_run* run) {
    for (rhi_handle& b : run->tm_buffers) {
        rhi_buffer_destroy(b);
        b = 0;
    }
    for (rhi_handle& t : g_tm_tex) {
        rhi_texture_destroy(t);
        t = 0;
    }
}

static void shut_scene_batches(main_run* run) {
    batches_release(&run->batches);
    world_gpu_shutdown(run);  // the generation, the walls and the texture cache
}

static void shut_ai(main_run* run) { mai_shutdown(&run->ai); }
static void shut_streaming(main_run* run) { stream_shutdown(run); }

static void shut_devices(main_run* run) {
    audio_shutdown();
    run->audio_device = 0;
    cx_shutdown(&g_cx);
    if (run->controller) SDL_GameControllerClose(run->controller);
    run->controller = nullptr;
}

static void shut_window(main_run* run) {
    draw_shutdown(&run->drawing);  // reflections, environment, shadows
    clear_car_vinyl();
    tex_override_shutdown();
    rhi_device_destroy();
    run->device = 0;
    if (run->window) SDL_DestroyWindow(run->window);
    run->window = nullptr;
    SDL_Quit();
    run->sdl_started = 0;
}

struct main_shutdown_step {
    const char* name;
    void (*run)(main_run*);
};

static const main_shutdown_step k_shutdown[] = {
    {"race log", shut_race_log},
    {"drivetrain trace", trace_shutdown},
    {"pause menu", pause_shutdown},  // with the settings store it opened
    {"developer UI", shut_devui},
    {"player HUD", hud_shutdown},
    {"player car", shut_player_car},  // its GPU meshes, textures and rims
    {"tyre marks", shut_tyre_marks},  // with the kit buffers and the switch slots
    {"race", race_loop_shutdown},  // the opponents' end lines, the course
    {"AI", shut_ai},  // the AI hook and roads, the traffic visuals
    {"streaming", shut_streaming},  // the job and every resident generation
    {"scene batches", shut_scene_batches},  // the debug shader, a legacy world's batches and textures
    {"AI drive audit summary", ai_audit_shutdown},  // ABORTED when it never completed
    {"legacy obstacles", main_world_release_walls},
    {"world", main_world_shutdown},  // neighbourhood, city and props; then routes
    {"devices", shut_devices},  // audio, controls, controller; then the world texture cache and render targets
    {"performance CSV", perf_shutdown},  // its timers before the device
    {"window", shut_window},    // with the texture overrides before the device
};

int main_startup_step_count(void) { return (int)(sizeof k_startup / sizeof k_startup[0]); }

const char* main_startup_step_name(int i) {
    return i >= 0 && i < main_startup_step_count() ? k_startup[i].name : nullptr;
}

int main_startup_step(main_run* run, rhi_backend backend, int i) {
    g_startup_backend = backend;
    return k_startup[i].run(run);
}

int main_startup(main_run* run, rhi_backend backend) {
    for (int i = 0; i < main_startup_step_count(); i++) {
        int st = main_startup_step(run, backend, i);
        if (st != MAIN_NEXT) return st;
    }
    return MAIN_NEXT;
}

void main_shutdown(main_run* run) {
    for (const main_shutdown_step& step : k_shutdown) step.run(run);
}
