// The widget root over a full screen: 56 widgets (buttons, sliders,
// switchers, labels, a grid, a scroll bar, stat bars, a busy indicator) on
// the sample front end's skin and face, updated and drawn with the hint bar
// once per frame. Goal: under 0.1 ms a frame. And the pad-mode hint-bar
// layout of 12 hints, in microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "fx_fqui_widgets.h"
#include "fx_registry.h"
#include "ui/fqui_assets.h"
#include "ui/fqui_hintbar.h"
#include "ui/fqui_kit.h"
#include "ui/fqui_root.h"
#include "ui/fqui_text.h"

namespace {

struct Sample {
    fq_assets assets{};
    fq_skin skin{};
    bool ok = false;
    Sample() {
        std::string dir = fx_temp_dir("bench_fqui_root");
        char err[128];
        ok = fx_sample_data_write(dir) && fq_assets_open(&assets, dir.c_str(), nullptr, err, sizeof err);
        fx_remove_tree(dir);
        if (!ok) return;
        fq_skin_resolve(&skin, &assets);
        fq_kit_set_skin(&skin);
        fq_text_set_face(fq_assets_main_face(&assets));
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

const char* const CAPTIONS[] = {"CITY", "TRACK", "DRAG"};
const char* const LABELS[] = {"SPEED", "GRIP", "NOS"};

// The basic screen's 14 widgets and 42 more: 14 rows of a button, a
// slider and a switcher.
struct Full {
    fx_basic_screen basic;
    fq_button buttons[14];
    fq_slider sliders[14];
    fq_switcher switchers[14];
    Full() {
        fx_basic_screen_init(&basic);
        fx_basic_screen_stats(&basic);
        for (int i = 0; i < 14; i++) {
            float y = -200 + 28.0f * (float)i;
            std::string name = "ROW " + std::to_string(i);
            fq_button_init(&buttons[i], 100 + i, FQ_BUTTON_TEXT, fq_rect{-300, y, 100, 24}, name.c_str());
            fq_slider_init(&sliders[i], 200 + i, fq_rect{-180, y, 160, 20}, (float)i / 14);
            fq_switcher_init(&switchers[i], 300 + i, 100, y + 12, 180, CAPTIONS, 3);
            fq_screen_add(&basic.screen, &buttons[i].base);
            fq_screen_add(&basic.screen, &sliders[i].base);
            fq_screen_add(&basic.screen, &switchers[i].base);
        }
    }
    ~Full() { fx_basic_screen_free(&basic); }
};

void BM_RootFrame56(benchmark::State& state) {
    if (!sample().ok) {
        state.SkipWithError("sample front end");
        return;
    }
    fq_ui ui;
    fq_ui_init(&ui);
    ui.ctx.strtab = &sample().assets.strings;
    Full full;
    if (full.basic.screen.count != FQ_SCREEN_WIDGETS) state.SkipWithError("not a full screen");
    fq_ui_push(&ui, &full.basic.screen);
    for (int i = 0; i < 20; i++) fq_ui_update(&ui, 20);
    int n = 0;
    for (auto _ : state) {
        // The focus walks the screen so that focus tweens keep playing.
        if (++n % 30 == 0) fq_ui_action(&ui, n % 60 ? FQ_ACTION_DOWN : FQ_ACTION_UP);
        fq_ui_update(&ui, 16.7f);
        fq_ui_draw(&ui);
        benchmark::DoNotOptimize(ui.canvas.count);
    }
    state.counters["widgets"] = full.basic.screen.count;
    state.counters["vertices"] = ui.canvas.count;
    fq_ui_free(&ui);
}
BENCHMARK(BM_RootFrame56)->Unit(benchmark::kMicrosecond);

void BM_HintbarPadLayout12(benchmark::State& state) {
    if (!sample().ok) {
        state.SkipWithError("sample front end");
        return;
    }
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    fq_hints hints;
    fq_hints_clear(&hints);
    const uint32_t actions[12] = {1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 12; i++)
        fq_hints_add(&hints, actions[i], ("Hint number " + std::to_string(i)).c_str(), 90 - i * 5);
    fq_hintbar bar;
    fq_hintbar_init(&bar);
    bar.mode = FQ_HINTBAR_MODE_PAD;
    bar.opacity = 1;
    fq_hintbar_set(&bar, &hints);
    for (auto _ : state) {
        fq_hintbar_layout(&bar, &ctx);
        benchmark::DoNotOptimize(bar.visible);
    }
    state.counters["shown"] = bar.visible;
    fq_hintbar_free(&bar);
}
BENCHMARK(BM_HintbarPadLayout12)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
