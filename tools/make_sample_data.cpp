// Writes the sample data directory: a small game data folder of our own
// making, in the game's layout, that the game and its audits run on.
#include <cstdio>

#include "fx_registry.h"

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : "sample-data";
    if (argc > 2) {
        fprintf(stderr, "usage: make_sample_data [folder]\n");
        return 2;
    }
    if (!fx_sample_data_write(dir)) {
        fprintf(stderr, "make_sample_data: could not write %s\n", dir);
        return 1;
    }
    printf("sample data written to %s\n", dir);
    return 0;
}
