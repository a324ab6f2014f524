/*
 * Builds the resident world once through stream_startup, prints its size and timing in two lines,
 * and then takes everything down again. The release runs from the users of the data to its owners:
 * the physics wall index, the resident resources, the world and texture cache, the device, the
 * window and finally SDL. Without the option the step does nothing and start-up goes on.
 */
#include "driver/main_audit_resident.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "driver/main_options.h"
#include "driver/main_state.h"
#include "driver/main_stream.h"
#include "driver/main_stream_state.h"
#include "physics/physics.h"
#include "rhi/rhi.h"
#include "world/world.h"
#include "world/world_resident.h"

int audit_resident_step(main_run* run) {
    const run_settings* o = &run->opt;
    if (!o->resident_audit_given) return MAIN_NEXT;
    uint32_t start = SDL_GetTicks();
    int st = stream_startup(run);
    if (st != MAIN_NEXT) return st;  // its message is printed
    // The gpu figure is the elapsed time of the whole stream_startup call; the cpu figure is the
    // world_load_ms measured earlier.
    uint32_t ms = SDL_GetTicks() - start;
    world_resident* g = run->stream.current;
    const scene* sc = &g_world.neighborhood.scene;
    long triangles = 0;
    for (int32_t i = 0; i < sc->count; i++) triangles += sc->items[i].index_count / 3;
    printf("RESIDENT AUDIT track=%s center=(%.1f,%.1f) radius=%.1f cpu=%.1fms gpu=%.1fms\n", o->track,
           g ? g->centre_x : 0.0f, g ? g->centre_y : 0.0f, g ? g->radius : 0.0f, run->world_load_ms, (double)ms);
    printf("RESIDENT counts meshes=%d triangles=%ld batches=%d textures=%d lights=%d obstacles=%d support=%s z=%.3f\n",
           sc->count, triangles, g ? g->resources.world_batch_count : 0, g ? g->resources.texture_count : 0,
           g_world.neighborhood.light_count, g ? g->resources.wall_count : 0,
           run->wstart.support == WSURF_ROAD ? "ROAD" : "TERRAIN", run->wstart.spawn[2]);
    fflush(stdout);
    // The release in its order; the world record only mirrored the generation.
    phys_wall_index_build(nullptr, nullptr, 0);
    world_resident_free(g);
    run->stream.current = nullptr;
    run->wall_boxes = run->wall_bands = nullptr;
    run->wall_meshes = nullptr;
    run->wall_count = 0;
    memset(&g_world.neighborhood, 0, sizeof g_world.neighborhood);
    world_city_free(&g_world);
    world_texture_cache_clear();
    // GPU resources are gone by now, and the device goes before the window it was made for.
    rhi_device_destroy();
    run->device = 0;
    SDL_DestroyWindow(run->window);
    run->window = nullptr;
    SDL_Quit();
    run->sdl_started = 0;
    return 0;
}
