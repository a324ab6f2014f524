// A front-end screen as the menus run it: 150 nodes (groups, images, texts,
// gradients) of which 40 play looping scripts, advanced, laid out and drawn
// into a canvas once per frame. Goal: under 0.2 ms a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "fx_fqui.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_util.h"
#include "ui/fqui_vrn.h"

namespace {

const int NODES = 150, ANIMATED = 40;

// Everything about an object follows from its index, so each call builds the same package: 10
// groups, 40 texts, 14 objects of type 9 and 86 of type 1.
fx_vrn_package screen() {
    fx_vrn_package p;
    p.name = "UI_Bench.vrn";
    p.file = "UI_Bench.fng";
    p.resources = {{1, "(Untextured)", 1}, {2, "Bench.tga", 1}, {3, "bench.fnt", 2}};
    int animated = 0;
    for (int i = 0; i < NODES; i++) {
        fx_vrn_object o;
        o.guid = 0x100 + (uint32_t)i;
        o.name_hash = fq_hash_upper(("Node" + std::to_string(i)).c_str());
        // A group every 15 nodes holds the 14 after it.
        o.type = i % 15 == 0 ? 5 : i % 3 == 0 ? 2 : i % 7 == 0 ? 9 : 1;
        if (i % 15) o.parent = 0x100 + (uint32_t)(i - i % 15);
        o.resource = o.type == 2 ? 2 : i % 2;
        // Fifteen columns 20 apart and ten rows 40 apart: node 37 gets x = 7 * 20 - 140 = 0, y = 2
        // * 40 - 200 = -120 and z = 2.
        o.position[0] = (float)(i % 15) * 20 - 140;
        o.position[1] = (float)(i / 15) * 40 - 200;
        o.position[2] = (float)(i % 5);
        o.size[0] = o.type == 2 ? 1.0f : 30.0f, o.size[1] = 20;
        if (o.type == 2) o.text = "OPTION " + std::to_string(i);
        o.flags = o.type == 1 ? 0x10000000u : 0;
        o.responses.push_back({0xABC08912u, {{0, 0x51, 0, ""}}});
        // Groups are passed over, so the 40 scripts go to nodes 1-14, 16-29 and 31-42, all within
        // the first three groups.
        if (o.type != 5 && animated < ANIMATED) {
            animated++;
            fx_vrn_script s;
            s.id = 0x001744B3u;
            s.length = 1000;
            s.flags = 1;
            fx_vrn_track c;
            c.type = 6;
            // In both tracks the last key equals the first, so the script can repeat without a
            // jump.
            c.keys = {{0, {255, 255, 255, 255}}, {500, {128, 200, 255, 120}}, {1000, {255, 255, 255, 255}}};
            fx_vrn_track pos;
            pos.type = 4;
            pos.prop = 7;
            pos.has_base = true;
            pos.base[0] = o.position[0], pos.base[1] = o.position[1];
            pos.keys = {{0, {0, 0, 0}}, {500, {4, 8, 0}}, {1000, {0, 0, 0}}};
            s.tracks = {c, pos};
            o.scripts.push_back(s);
        }
        p.objects.push_back(o);
    }
    return p;
}

void BM_SceneFrame(benchmark::State& state) {
    fx_bytes bytes = fx_vrn_root(screen());
    fq_package pkg;
    char err[160];
    if (!fq_vrn_parse(bytes.data(), bytes.size(), &pkg, err, sizeof err)) {
        state.SkipWithError(err);
        return;
    }
    static fq_glyph glyphs[128];
    // Characters 32 to 127 fill entries 0 to 95, which is why glyph_count is 96: 'A' (65) lands in
    // entry 33 with 65 % 16 * 12 = 12 and 65 / 16 * 16 = 64.
    for (int c = 32; c < 128; c++) glyphs[c - 32] = {(uint32_t)c, 10, 14, (uint16_t)(c % 16 * 12), (uint16_t)(c / 16 * 16), 1, 3, 0, 0, 12};
    fq_face face{};
    strcpy(face.name, "bench");
    face.line_height = 20;
    face.tex_width = 256, face.tex_height = 128;
    face.glyphs = glyphs;
    face.glyph_count = 96;
    face.texture = 2;
    fq_scene s;
    fq_scene_init(&s, &pkg, nullptr);
    fq_scene_set_assets(&s, nullptr);
    // The scene was given no assets, so faces and textures are filled in by hand. Nodes point at
    // the local face, which must outlive the last draw.
    for (int i = 0; i < s.count; i++) {
        if (s.nodes[i].object->type == FQ_OBJ_TEXT) s.nodes[i].face = &face;
        if (s.nodes[i].object->type == FQ_OBJ_IMAGE && !s.nodes[i].untextured) s.nodes[i].texture = 1;
    }
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    fq_canvas cv;
    fq_cv_init(&cv);
    int vertices = 0;
    for (auto _ : state) {
        // A fixed step, not measured time, keeps the animation the same on a fast or slow machine;
        // about 60 steps span one script.
        fq_scene_update(&s, 16.666f);
        // Clearing first keeps the vertex count to a single frame.
        fq_cv_clear(&cv);
        fq_scene_draw(&s, &ctx, &cv);
        vertices = cv.count;
        benchmark::DoNotOptimize(cv.vertices);
    }
    state.counters["nodes"] = s.count;
    state.counters["vertices"] = vertices;
    fq_cv_free(&cv);
    fq_scene_free(&s);
    fq_vrn_free(&pkg);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
