// The per-frame work of the toolkit below the scene: 40 animated property
// blocks advanced by their players, 40 tweens, and a screen's worth of
// strings laid out, measured and drawn into a canvas with a parsed face.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "fx_fqui.h"
#include "ui/fqui_anim.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_text.h"

namespace {

// A looping script like a screen's idle animations: colour, position and
// rotation tracks with a handful of keys, and two events.
struct screen_scripts {
    // The script points into tracks and events, and each track points into keys. A copied struct
    // would still point into the original's vectors, so it is built and used in place.
    std::vector<fq_key> keys;
    std::vector<fq_track> tracks;
    std::vector<fq_script_event> events;
    fq_script script;
    screen_scripts() {
        const int types[3] = {FQ_TYPE_COLOR, FQ_TYPE_VEC3, FQ_TYPE_QUAT};
        const uint32_t props[3] = {FQ_PROP_COLOR, FQ_PROP_POSITION, FQ_PROP_ROTATION};
        // Sized once before any track takes an address: growing the vector later could move the
        // keys and leave tr.keys dangling.
        keys.resize(3 * 5);
        for (int t = 0; t < 3; t++) {
            // Each track owns five consecutive keys, 300 apart. Key 3 of any track is at 900 with
            // values 3, 6, 0.5 and 1; the last is at 1200, leaving 300 before the script's end.
            for (int k = 0; k < 5; k++) keys[t * 5 + k] = fq_key{k * 300, {(float)k, (float)(k * 2), 0.5f, 1}};
            fq_track tr;
            memset(&tr, 0, sizeof tr);
            tr.value_type = (uint8_t)types[t];
            // Size in bytes, at four per float component: three components make 12.
            tr.value_size = (uint8_t)(4 * fq_type_ncomp(types[t]));
            tr.interp = 1;
            tr.flags = 1;
            tr.length = 1500;
            tr.prop = props[t];
            tr.has_base = 1;
            tr.base = fq_key{-1, {100, 100, 100, 1}};
            tr.keys = &keys[t * 5];
            tr.key_count = 5;
            tracks.push_back(tr);
        }
        events = {{1, 0xFFFFFFFFu, 500}, {2, 0xFFFFFFFFu, 1200}};
        memset(&script, 0, sizeof script);
        script.id = 1;
        script.length = 1500;
        script.flags = 1;
        // Taken only after the last push_back, since a reallocation would invalidate the pointer.
        script.tracks = tracks.data();
        script.track_count = 3;
        script.events = events.data();
        script.event_count = 2;
    }
};

// The user pointer must be the uint32_t handed to fq_player_init. Message values are summed there,
// not calls counted.
void on_event(void* user, const fq_script_event* e) { *(uint32_t*)user += e->message; }

void BM_Players40(benchmark::State& state) {
    screen_scripts s;
    std::vector<fq_player> players(40);
    // One flat array shared out in blocks: player i works on the FQ_VRN_PROPS floats starting at i
    // * FQ_VRN_PROPS, so no two players write the same block.
    std::vector<float> props(40 * FQ_VRN_PROPS, 0.0f);
    uint32_t fired = 0;
    for (int i = 0; i < 40; i++) {
        fq_player_init(&players[i], &s.script, 1, on_event, &fired);
        fq_player_start(&players[i], 1, &props[i * FQ_VRN_PROPS]);
        // Staggers the players along the script, so that they do not all cross a key or an event
        // in the same frame. The last one starts at 39 * 37 = 1443, still inside the length of
        // 1500.
        fq_player_update(&players[i], (float)(i * 37), &props[i * FQ_VRN_PROPS]);
    }
    for (auto _ : state) {
        for (int i = 0; i < 40; i++) fq_player_update(&players[i], 16.667f, &props[i * FQ_VRN_PROPS]);
        benchmark::DoNotOptimize(props.data());
    }
    state.counters["events"] = benchmark::Counter((double)fired, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Players40)->Unit(benchmark::kMicrosecond);

void BM_Tweens40(benchmark::State& state) {
    std::vector<fq_anim> tweens(40);
    for (int i = 0; i < 40; i++) {
        fq_anim_init(&tweens[i], 0xFFC0C0C0u, 100, 30);
        // The arguments vary with i to keep the tweens from running in step: tween 13 gets 4 + 13
        // % 8 = 9 and 13.
        fq_anim_play(&tweens[i], 4 + i % 8, i);
    }
    for (auto _ : state) {
        // Folding the colours into one value makes the result of every tween count, so a single
        // DoNotOptimize covers all 40.
        uint32_t c = 0;
        for (auto& t : tweens) {
            fq_anim_update(&t, 16.667f);
            c ^= fq_anim_color(&t);
        }
        benchmark::DoNotOptimize(c);
    }
    for (auto& t : tweens) fq_anim_free(&t);
}
BENCHMARK(BM_Tweens40)->Unit(benchmark::kMicrosecond);

// Builds a font, writes it out as a payload and reads that back, so the benchmark uses a face made
// by the real parser. The caller releases it with fq_face_free.
fq_face parsed_face() {
    fx_font f;
    f.name = "BenchFace";
    f.texture = "BenchFace";
    f.tex_w = 512;
    f.tex_h = 256;
    f.kerning = true;
    f.kerns = {{'A', -1}, {'T', -2}};
    for (uint16_t c = 32; c < 127; c++) {
        fx_glyph g;
        g.code = c;
        g.w = c == ' ' ? 0 : 9;
        g.h = 14;
        // Cells are 12 by 16, 32 to a row: 'V' (86) sits at x = 22 * 12 = 264, y = 2 * 16 = 32.
        g.x = (uint16_t)((c % 32) * 12);
        g.y = (uint16_t)((c / 32) * 16);
        g.advance = 10;
        // Two is the number of entries in f.kerns, so the count must change with that list.
        if (c == 'V' || c == 'Y') g.kern_count = 2;
        f.glyphs.push_back(g);
    }
    fx_bytes payload = fx_font_payload(f);
    fq_face face;
    fq_face_parse(&face, payload.data(), payload.size(), nullptr, 0);
    face.texture = 1;
    return face;
}

// 30 strings of a menu screen: titles, captions, a wrapped help text, tokens.
void BM_ScreenText(benchmark::State& state) {
    fq_face face = parsed_face();
    fq_text_set_face(&face);
    std::vector<std::string> texts;
    for (int i = 0; i < 30; i++) {
        if (i % 10 == 0)
            texts.push_back("PRESS $ICON_SPACER$ TO CONTINUE, OR VISIT THE OPTIONS TO CHANGE YOUR VIDEO AND AUDIO SETTINGS");
        else
            texts.push_back("OPTION " + std::to_string(i) + ": AVAILABLE TODAY");
    }
    fq_canvas cv;
    fq_cv_init(&cv);
    int64_t vertices = 0;
    for (auto _ : state) {
        fq_cv_clear(&cv);
        float total = 0;
        for (size_t i = 0; i < texts.size(); i++) {
            float w, h;
            fq_text_measure(texts[i].c_str(), 0.8f, 0, 0, 0, &w, &h);
            // Summing the widths gives the measuring a result that is used after the loop.
            total += w;
            // Rows are 14 apart, from -200 to 206. String 10 is one of the three long ones: it is
            // drawn at y = -60 with 10 % 3 = 1 and 300, where the short ones pass 0.
            fq_text_draw(&cv, texts[i].c_str(), -300, -200 + 14.0f * (float)i, 0.8f, 0xFFFFFFFFu, (uint32_t)(i % 3),
                         i % 10 == 0 ? 300.0f : 0.0f, 2, 0);
        }
        vertices = cv.count;
        benchmark::DoNotOptimize(total);
    }
    state.counters["vertices"] = (double)vertices;
    fq_cv_free(&cv);
    // The draw calls take no face, they use the one set here; it is unset before the local face is
    // freed so that no later text call can reach it.
    fq_text_set_face(nullptr);
    fq_face_free(&face);
}
BENCHMARK(BM_ScreenText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
