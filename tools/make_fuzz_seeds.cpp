// Writes the seed corpus of every fuzz target, from the fixtures' writers.
#include <cstdio>

#include "fx_registry.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_fuzz_seeds folder\n");
        return 2;
    }
    int n = fx_fuzz_seeds_write(argv[1]);
    printf("%d fuzz seeds written to %s\n", n, argv[1]);
    return n > 0 ? 0 : 1;
}
