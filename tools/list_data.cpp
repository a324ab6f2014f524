// Prints what a game data folder offers: region bundles, cars and circuits.
#include <cstdio>
#include <string>

#include "resource.h"

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : ".";
    std::string tracks = std::string(dir) + "/TRACKS";
    static char names[128][RES_NAME_LEN];
    int idx = -1;
    int n = res_list_tracks(tracks.c_str(), names, 128, "STREAML4RA", &idx);
    printf("tracks: %d\n", n);
    for (int i = 0; i < n; i++) printf("  %s%s\n", names[i], i == idx ? " (default)" : "");
    idx = -1;
    n = res_list_cars(dir, names, 128, "HUMMER", &idx);
    printf("cars: %d\n", n);
    for (int i = 0; i < n; i++) printf("  %s%s\n", names[i], i == idx ? " (default)" : "");
    static char circuits[24][RES_CIRCUIT_LEN];
    int c = res_list_circuits(tracks.c_str(), "STREAML4RA", circuits, 24);
    printf("circuits of STREAML4RA: %d\n", c);
    for (int i = 0; i < c; i++) printf("  %s\n", circuits[i]);
    return 0;
}
