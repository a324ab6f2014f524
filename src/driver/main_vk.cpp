// The game program on the Vulkan backend: the same start-up, frame loop and
// shutdown as tarvex, without the developer inspector; its frames stay in
// the backend's off-screen target and leave it only through captures.
#include <cstdio>

#include "driver/main_loop.h"
#include "driver/main_startup.h"
#include "driver/main_state.h"
#include "rhi/rhi.h"

int main(int argc, char** argv) {
    // Progress lines show as they happen, also when the output is a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    static main_run run;
    run.argc = argc;
    run.argv = argv;
    int st = main_startup(&run, RHI_BACKEND_VULKAN);
    if (st != MAIN_NEXT) return st;
    loop_run(&run);
    main_shutdown(&run);
    return run.status;
}
