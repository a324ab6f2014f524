// The pause menu on the sample screens. One open frame, its update and the
// canvas drawn, on the pause screen, the hub and the two list screens (goal
// under 0.5 ms CPU); a screen change's load and bind of each package (goal
// under 5 ms); a 60,000 ms scripted replay.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_quiet.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "menu/pause_menu.h"
#include "menu/pause_menu_internal.h"
#include "settings/controls_menu.h"
#include "settings/controls_sdl.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_text.h"

namespace {

// The same for standard error: the menu's compatibility and summary lines.
struct quiet_stderr {
    int saved = -1;
    quiet_stderr() {
        std::fflush(stderr);
        saved = dup(2);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2), close(null);
    }
    ~quiet_stderr() {
        std::fflush(stderr);
        if (saved >= 0) dup2(saved, 2), close(saved);
    }
};

// The sample data and a menu on it, made once.
struct Sample {
    std::string dir;
    gfx_settings g;
    gfx_caps caps;
    Sample() {
        dir = fx_temp_dir("bench_pause");
        quiet_stdout quiet;
        fx_sample_data_write(dir);
        st_gfx_defaults(&g);
        st_gfx_caps_full(&caps, 1);
    }
    ~Sample() { fx_remove_tree(dir); }
    pause_menu* menu() {
        pause_menu* m;
        {
            quiet_stderr quiet;  // the compatibility line: no renderer here
            m = pause_menu_create(dir.c_str());
        }
        pause_menu_set_options(m, &g, &caps, nullptr);
        return m;
    }
};
Sample& sample() {
    static Sample s;
    return s;
}

void run(pause_menu* m, int ms) {
    for (int t = 0; t < ms; t += 10) pause_menu_update(m, 0.01f);
}

// The menu on one of its screens: 0 pause, 1 hub, 2 Display, 3 Customize.
void go(pause_menu* m, int screen) {
    pause_menu_open(m);
    run(m, 20);
    if (screen >= 1) pause_key(m, MK_RIGHT), pause_key(m, MK_ACCEPT), run(m, 400);
    if (screen >= 2) pause_key(m, MK_RIGHT), pause_key(m, MK_ACCEPT), run(m, 400);
    if (screen >= 3) pause_key(m, MK_DOWN), pause_key(m, MK_DOWN), pause_key(m, MK_ACCEPT), run(m, 400);
}

void BM_OpenFrame(benchmark::State& state) {
    pause_menu* m = sample().menu();
    go(m, (int)state.range(0));
    if (!m->bound) state.SkipWithError(m->status);
    fq_text_set_face(fq_assets_main_face(&m->assets));
    fq_kit_set_skin(&m->skin);
    for (auto _ : state) {
        pause_menu_update(m, 1.0f / 60);
        fq_cv_clear(&m->canvas);
        gv_screen_draw(&m->view, &m->ctx, &m->canvas);
        benchmark::DoNotOptimize(m->canvas.count);
    }
    state.SetLabel(m->view.name);
    fq_kit_set_skin(nullptr);
    fq_text_set_face(nullptr);
    pause_menu_destroy(m);
}
BENCHMARK(BM_OpenFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ScreenChange(benchmark::State& state) {
    pause_menu* m = sample().menu();
    static const char* const names[] = {"UI_pause.vrn", "UI_PauseOptionsMain.vrn", "UI_PauseOptions.vrn",
                                        "UI_Options_PC_Controller.vrn"};
    int k = (int)state.range(0);
    options_config c;
    om_config_default(&c, 1);
    om_open(&m->options, &c, &sample().g, &sample().caps, nullptr);
    controls_state* cx = (controls_state*)calloc(1, sizeof(controls_state));
    cb_bindings_defaults(cx);
    controls_model* model = (controls_model*)calloc(1, sizeof(controls_model));
    cm_open(model, cx, nullptr);
    gv_screen* s = (gv_screen*)calloc(1, sizeof(gv_screen));
    for (auto _ : state) {
        int ok = gv_screen_load(s, &m->assets, names[k]);
        if (k <= 1) ok = ok && gv_carousel_bind(&m->carousel, s, &m->screen.carousel);
        else if (k == 2) ok = ok && gv_list_bind(&m->list, s, &m->options);
        else ok = ok && gv_controls_bind(&m->controls_bind, s, model);
        if (!ok) state.SkipWithError(s->error);
        gv_screen_free(s);
    }
    state.SetLabel(names[k]);
    free(s);
    cm_close(model);
    free(model);
    free(cx);
    pause_menu_destroy(m);
}
BENCHMARK(BM_ScreenChange)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Replay60s(benchmark::State& state) {
    pause_menu* m = sample().menu();
    const char* script = "0:open,100:Right,400:Enter,800:Right,1200:Enter,1600:Down,2000:Right,2400:Back,3000:Back";
    for (auto _ : state) {
        int ok;
        {
            quiet_stderr quiet;  // the summary line
            ok = pause_menu_capture_replay(m, script, 60000, 1280, 720);
        }
        if (!ok) state.SkipWithError("replay failed");
        m->open = 0;
    }
    pause_menu_destroy(m);
}
BENCHMARK(BM_Replay60s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
