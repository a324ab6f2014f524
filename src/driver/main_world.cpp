// The world's place in the start-up: collision source, authored start region,
// the load and its failure messages; and its release at shutdown.
#include "driver/main_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "data/resource.h"
#include "world/world.h"
#include "world/world_instance.h"

const world_resident_policy main_resident_policy = {1400.0f, 933.0f, 67.0f, 400.0f};

static std::string tracks_folder(const main_run* run) { return std::string(run->opt.data_dir) + "/TRACKS"; }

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
    if (!o.legacy_world)
        fprintf(stderr,
                "open-world load failed for %s at requested focus (%.3f, %.3f); exiting before SDL/GL initialization\n",
                o.track, req.centre_x, req.centre_y);
    else
        fprintf(stderr, "no track data\n  (pass your RKPZ9 data dir: tarvex /path/to/data)\n");
    return 1;
}

void main_world_shutdown(main_run*) {
    world_neighborhood_free(&g_world);
    world_city_free(&g_world);
    world_props_reset();
}
