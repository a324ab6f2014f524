// The glasswake program: no arguments, no data; its exit status is the
// verdict (0 SMOKE OK, 1 SMOKE FAILED, 2 no SDL, window or device).
#include <cstdio>

#include "glasswake/glasswake.h"

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    gw_run run = {0, stdout, stderr};
    return gw_main(&run);
}
