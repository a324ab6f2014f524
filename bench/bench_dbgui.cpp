// The developer inspector's cost. Per tab, a whole frame of the library
// (NewFrame, the inspector's build, Render) on the headless context over a
// record with full lists: 64 cars, 11 slots of 256 parts, 20,000 road edges
// and 256 heat cells; the goal is under 1 ms a tab. Then dbgui_render on
// llvmpipe (run under xvfb-run), with the driver's draws and with them
// dropped, which leaves our own and the library's CPU work.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <vector>

#include "dbgui_headless.h"
#include "fqui_gl_env.h"

namespace {
bool g_drop_driver;
}  // namespace

extern "C" void GLAPIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static auto real = (void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*))dlsym(RTLD_NEXT, "glDrawElements");
    if (!g_drop_driver) real(mode, count, type, indices);
}

namespace {

const char* const k_tabs[] = {"Race Log",        "Modification",     "Vehicle Diagnostics", "Lighting & Environment",
                              "World & Entities", "Placement Marks", "Engine Telemetry",    "Navigation & Races"};

enum { CARS = 64, EDGES = 20000 };

struct big_record {
    dbgui_full_record f;
    char cars[CARS][64];
    std::vector<float> nodes;
    std::vector<int32_t> links, districts;
    big_record() : nodes(2 * (EDGES + 1)), links(2 * EDGES), districts(EDGES + 1) {
        for (int i = 0; i < CARS; i++) snprintf(cars[i], sizeof cars[i], "CAR%02d", i);
        f.dbg.car_names = cars;
        f.dbg.car_count = CARS;
        for (mod_list& m : f.parts.slots) {
            m.count = MOD_LIST_ENTRIES;
            for (int i = 0; i < MOD_LIST_ENTRIES; i++) {
                m.entries[i].id = i;
                snprintf(m.entries[i].label, MOD_LABEL_LEN, "PART %03d", i);
            }
        }
        for (int i = 0; i <= EDGES; i++) {
            nodes[2 * i] = (float)(i % 200) * 5.0f;
            nodes[2 * i + 1] = (float)(i / 200) * 5.0f;
            districts[i] = (i / 50) % 8;
        }
        for (int i = 0; i < EDGES; i++) {
            links[2 * i] = i;
            links[2 * i + 1] = i + 1;
        }
        f.dbg.nav_nodes = nodes.data();
        f.dbg.nav_node_count = EDGES + 1;
        f.dbg.nav_links = links.data();
        f.dbg.nav_link_count = EDGES;
        f.dbg.nav_node_districts = districts.data();
        f.dbg.district_count = 8;
        f.dbg.nav_extent[1] = 1000;
        f.dbg.nav_extent[3] = 500;
        f.dbg.heat_layer = 3;
        f.dbg.heat_follow_player = 0;
        for (int i = 0; i < HEAT_CELLS; i++)
            f.dbg.heat.cells[i] = {1, 0, 0, 0, 0, 3, {(float)(i * 3), (float)(i * 2), 0}, (float)i, 1.0f, 0.0};
    }
};

void BM_dbgui_build_tab(benchmark::State& state) {
    dbgui_headless ui;
    static big_record r;
    const char* tab = k_tabs[state.range(0)];
    ui.open(&r.f.dbg, tab);
    for (auto _ : state) ui.frame(&r.f.dbg);
    state.SetLabel(tab);
}
BENCHMARK(BM_dbgui_build_tab)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_dbgui_render(benchmark::State& state) {
    fqui_gl_context gl;
    if (!fqui_gl_open(&gl) || !dbgui_init(gl.window, gl.context)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    static big_record r;
    g_drop_driver = state.range(0) != 0;
    dbgui_open_tab("Navigation & Races");
    for (auto _ : state) {
        dbgui_frame(&r.f.dbg);
        dbgui_render();
    }
    glFinish();
    g_drop_driver = false;
    state.SetLabel(state.range(0) ? "driver draws dropped" : "with the driver");
    dbgui_shutdown();
    fqui_gl_close(&gl);
}
BENCHMARK(BM_dbgui_render)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
