// Prints what a game data folder offers: region bundles, cars and circuits,
// the front end's resource set, and for each car the engine, torque and gearbox values of its global-table
// row. The start-up self-tests run first, as the game runs them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio.h"
#include "data/kz_cartable.h"
#include "data/resource.h"
#include "physics/physics.h"
#include "ui/fqui_assets.h"
#include "world/world.h"

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : ".";
    collide_walls_selftest();
    phys_selftest();
    world_ground_selftest();
    audio_selftest();
    printf("self-tests passed\n");

    std::string tracks = std::string(dir) + "/TRACKS";
    static char names[128][RES_NAME_LEN];
    int idx = -1;
    int n = res_list_tracks(tracks.c_str(), names, 128, "STREAML4RA", &idx);
    printf("tracks: %d\n", n);
    for (int i = 0; i < n; i++) printf("  %s%s\n", names[i], i == idx ? " (default)" : "");
    static char circuits[24][RES_CIRCUIT_LEN];
    int c = res_list_circuits(tracks.c_str(), "STREAML4RA", circuits, 24);
    printf("circuits of STREAML4RA: %d\n", c);
    for (int i = 0; i < c; i++) printf("  %s\n", circuits[i]);

    idx = -1;
    n = res_list_cars(dir, names, 128, "HUMMER", &idx);
    printf("cars: %d\n", n);
    for (int i = 0; i < n; i++) printf("  %s%s\n", names[i], i == idx ? " (default)" : "");
    fq_assets fe;
    char summary[256];
    fq_assets_open_ingame(&fe, dir, nullptr, summary, sizeof summary);
    printf("front end: %s\n%s", summary, fe.log);
    fq_assets_close(&fe);

    int32_t len = 0;
    uint8_t* global = load_global_car_data(dir, &len);
    if (!global) {
        fprintf(stderr, "list_data: no global bundle in %s/GLOBAL\n", dir);
        return 1;
    }
    int status = 0;
    for (int i = 0; i < n; i++) {
        printf("\n");
        if (!print_car_source(global, len, names[i])) status = 1;
    }
    free(global);
    return status;
}
