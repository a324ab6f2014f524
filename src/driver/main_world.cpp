// The world's place in the start-up: collision source, authored start region,
// the load and its failure messages, the steps that read the loaded world
// and a legacy world's GPU side; and their release at shutdown.
#include "driver/main_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "data/kz_mesh.h"
#include "data/resource.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "driver/main_world_gpu.h"
#include "driver/main_world_start.h"
#include "physics/physics.h"
#include "world/world.h"
#include "world/world_instance.h"

const world_resident_policy main_resident_policy = {1400.0f, 933.0f, 67.0f, 400.0f};

static std::string tracks_folder(const main_run* run) { return std::string(run->opt.data_dir) + "/TRACKS"; }

static bool option_given(const run_settings& o, const char* name) {
    int i = opt_index(name);
    return i >= 0 && o.given[i];
}

int main_world_collision(main_run* run) {
    if (!world_collision_init_source((uint32_t)run->opt.collision_source)) return 1;
    return MAIN_NEXT;
}

int main_region_focus(const char* tracks, const char* track, float* x, float* y) {
    std::string t = tracks, name = track;
    std::string companion = t + "/" + (name.rfind("STREAM", 0) == 0 ? name.substr(6) : name) + ".BUN";
    std::string stream = t + "/" + name + (name.find(".BUN") == std::string::npos ? ".BUN" : "");
    int32_t cn = 0, sn = 0;
    uint8_t* c = kz_read_file(companion.c_str(), &cn);
    uint8_t* s = c ? kz_read_file(stream.c_str(), &sn) : nullptr;
    int found = c && s && winst_default_focus(c, cn, s, sn, x, y);
    std::free(c);
    std::free(s);
    return found;
}

// An open world without a start point begins at the authored focus of its
// region bundle and the companion bundle beside it.
int main_world_region(main_run* run) {
    const run_settings& o = run->opt;
    if (o.legacy_world || o.spawn_point) return MAIN_NEXT;
    float x = 0.0f, y = 0.0f;
    if (!main_region_focus(tracks_folder(run).c_str(), o.track, &x, &y)) {
        fprintf(stderr, "cannot derive an authored start region for %s\n", o.track);
        return 1;
    }
    run->world_focus[0] = x;
    run->world_focus[1] = y;
    printf("open world: %s authored focus (%.3f, %.3f)\n", o.track, x, y);
    return MAIN_NEXT;
}

int main_world_load(main_run* run) {
    const run_settings& o = run->opt;
    std::string tracks = tracks_folder(run);
    clock_t start = clock();
    world_rail_census = o.rail_census ? 1 : 0;  // counted while loading and pushing
    int32_t meshes;
    world_load_request req = {1, run->world_focus[0], run->world_focus[1], main_resident_policy.radius, o.scene_event};
    if (o.legacy_world) {
        meshes = world_load(&g_world, tracks.c_str(), o.track);
    } else {
        if (o.resident_audit_given) {  // radius, x, y
            req.radius = o.resident_audit[0];
            req.centre_x = o.resident_audit[1];
            req.centre_y = o.resident_audit[2];
        } else if (o.spawn_point) {
            req.centre_x = o.spawn[0];
            req.centre_y = o.spawn[1];
        }
        run->world_focus[0] = req.centre_x;
        run->world_focus[1] = req.centre_y;
        meshes = world_load_ex(&g_world, tracks.c_str(), o.track, &req);
    }
    run->world_load_ms = (double)(clock() - start) * 1000.0 / CLOCKS_PER_SEC;
    run->world_meshes = meshes;
    if (meshes > 0) return MAIN_NEXT;
    if (o.legacy_world && o.objdump) return MAIN_NEXT;  // the export writes the empty scene
    if (!o.legacy_world)
        fprintf(stderr,
                "open-world load failed for %s at requested focus (%.3f, %.3f); exiting before SDL/GL initialization\n",
                o.track, req.centre_x, req.centre_y);
    else
        fprintf(stderr, "no track data\n  (pass your RKPZ9 data dir: tarvex /path/to/data)\n");
    return 1;
}

// ---------------------------------------------------------------------------
// The loaded world

// A legacy world has no support step: its spawn is the run's start point.
int main_world_spawn(main_run* run) {
    const run_settings& o = run->opt;
    world_start* ws = &run->wstart;
    if (o.legacy_world) return MAIN_NEXT;
    // An explicit point is the load centre: the --resident-audit point, else
    // the --spawn point. Without one the centre is the authored focus.
    int explicit_point = o.spawn_point || o.resident_audit_given;
    spawn_support s;
    wstart_spawn_support(&g_world.neighborhood.scene, run->world_focus[0], run->world_focus[1], explicit_point, &s);
    if (s.kind == WSURF_NONE) {
        if (!option_given(o, "--instance-audit")) {
            fprintf(stderr,
                    "open-world spawn (%.3f, %.3f) has no ROAD/TERRAIN support near the authored layer reference %.3f\n",
                    s.x, s.y, s.reference);
            return 1;
        }
        s.z = 0.0f;  // the instance audit reports at height 0
    }
    ws->spawn[0] = s.x;
    ws->spawn[1] = s.y;
    ws->spawn[2] = s.z;
    ws->support = s.kind;
    ws->spawn_heading_deg = o.heading_given ? o.heading_deg
                            : s.heading_found ? s.heading * 180.0f / 3.1415927f
                                              : 0.0f;
    return MAIN_NEXT;
}

int main_world_summary(main_run* run) {
    world_resident_set_sky(&g_world.neighborhood.scene, run->opt.sky);
    wstart_print_summary(&g_world);
    return MAIN_NEXT;
}

int main_world_dense_centre(main_run* run) {
    float* c = run->wstart.dense_centre;
    wstart_dense_centre(&g_world.neighborhood.scene, c);
    printf("dense build-up centre: (%.0f,%.0f)\n", c[0], c[1]);
    return MAIN_NEXT;
}

// Only the legacy world (or the face census) takes this path; the open world
// gets its obstacles with its resident world.
int main_world_legacy_walls(main_run* run) {
    if (!run->opt.legacy_world && !option_given(run->opt, "--face-census")) return MAIN_NEXT;
    world_start* ws = &run->wstart;
    const scene* sc = &g_world.neighborhood.scene;
    if (!wstart_legacy_walls(ws, sc)) {
        fprintf(stderr, "collision obstacles: out of memory for %d meshes\n", sc->count);
        return 1;
    }
    run->wall_boxes = ws->wall_boxes;
    run->wall_bands = ws->wall_bands;
    run->wall_meshes = ws->wall_meshes;
    run->wall_count = ws->wall_count;
    printf("collision obstacles: %d buildings (legacy collision path)\n", ws->wall_count);
    return MAIN_NEXT;
}

int main_world_gps(main_run*) {
    wstart_gps_test(&g_world);
    return MAIN_NEXT;
}

int main_world_scripted(main_run* run) {
    std::string tracks = std::string(run->opt.data_dir) + "/TRACKS";
    wstart_print_scripted(&g_world, tracks.c_str());
    return MAIN_NEXT;
}

// ---------------------------------------------------------------------------
// A legacy world's GPU side

int world_gpu_start(main_run* run) {
    world_textures* t = &run->world_tex;
    *t = world_textures{};
    if (g_world.neighborhood.scene.count <= 0) return MAIN_NEXT;
    if (!run->opt.legacy_world) return MAIN_NEXT;  // the streaming builds the first generation next
    return world_gpu_bind(t, &g_world, 1, run->opt.sky) ? MAIN_NEXT : 1;
}

// ---------------------------------------------------------------------------
// Shutdown

void world_gpu_shutdown(main_run* run) {
    run->wall_boxes = run->wall_bands = nullptr;
    run->wall_meshes = nullptr;
    run->wall_count = 0;
    phys_wall_index_build(nullptr, nullptr, 0);
    world_gpu_release(&run->world_tex);
}

void main_world_release_walls(main_run* run) {
    if (run->wall_boxes == run->wstart.wall_boxes) {
        run->wall_boxes = run->wall_bands = nullptr;
        run->wall_meshes = nullptr;
        run->wall_count = 0;
    }
    wstart_release(&run->wstart);
}

void main_world_shutdown(main_run*) {
    world_neighborhood_free(&g_world);
    world_city_free(&g_world);
    world_props_reset();
}
