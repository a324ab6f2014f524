// Screen packages of any bytes run as scenes: after the control block that
// picks the calls, the input is a package; an accepted one is instantiated
// and driven by hostile frame times, posted and input messages, pointer
// events, application writes and draws, each call in bounded work.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_scene.h"
#include "ui/fqui_strtab.h"
#include "ui/fqui_ui.h"
#include "ui/fqui_vrn.h"

namespace {

// The leading control bytes are copied out as twelve 32-bit words, and the rest is parsed as a
// package. The first byte sets the scene's options; words 1 to 11 then make one step each, with
// the low three bits choosing the call and the following word serving as its argument. After each
// step the dispatch counters must be back at rest and the messages for the application are
// drained.
const size_t CONTROL = 48;  // 12 calls of 4 bytes

// Sorted by code, as the binary search for glyphs needs.
const fq_glyph GLYPHS[] = {{' ', 0, 0, 0, 0, 0, 0, 0, 0, 4}, {'A', 4, 6, 0, 0, 0, 1, 1, 0, 5},
                           {'B', 4, 6, 4, 0, 1, 1, 0, 0, 5}};
const fq_kern KERNS[] = {{'B', -1}};

fq_face make_face() {
    fq_face f{};
    strcpy(f.name, "fuzz");
    f.line_height = 10;
    f.ascent = 8;
    f.cap_height = 6;
    f.tex_width = f.tex_height = 16;
    // The cast only drops const. The face borrows static tables, so it must not be given to
    // fq_face_free.
    f.glyphs = (fq_glyph*)GLYPHS;
    f.glyph_count = 3;
    f.kerns = (fq_kern*)KERNS;
    f.kern_count = 1;
    f.texture = 1;
    return f;
}

// The index wraps at 12, so the last step, k = 11, gets word 0 as its argument.
uint32_t word(const uint8_t* c, size_t i) {
    uint32_t v;
    memcpy(&v, c + (i % (CONTROL / 4)) * 4, 4);
    return v;
}

// A message some handler of the package answers, or the raw value.
uint32_t message(const fq_package* p, uint32_t v) {
    // The whole value picks the object and the bits from 8 up pick the response. With 3 objects, v
    // = 0x0205 (517) gives object 1, and if that has 2 responses, 2 % 2 gives response 0. An
    // object without responses falls through to the package's own list.
    if (p->object_count > 0) {
        const fq_object& o = p->objects[v % (uint32_t)p->object_count];
        if (o.response_count > 0) return o.responses[(v >> 8) % (uint32_t)o.response_count].message;
    }
    if (p->response_count > 0) return p->responses[(v >> 8) % (uint32_t)p->response_count].message;
    return v;
}

// The low two bits choose the kind of target, the rest an object: v = 14 is kind 2 with index 3,
// so object 3 of 5. Kind 3 passes the raw value, which need not match any object.
uint32_t target(const fq_package* p, uint32_t v) {
    switch (v & 3) {
    case 0: return FQ_TARGET_APP;
    case 1: return FQ_TARGET_ALL;
    case 2: return p->object_count > 0 ? p->objects[(v >> 2) % (uint32_t)p->object_count].guid : 0;
    default: return v;
    }
}

void draw(fq_scene* s, const fq_ctx* ctx, fq_canvas* cv) {
    fq_cv_clear(cv);
    fq_scene_draw(s, ctx, cv);
    if (cv->depth != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < CONTROL) return 0;
    uint8_t c[CONTROL];
    memcpy(c, data, CONTROL);
    std::vector<uint8_t> in(data + CONTROL, data + size);
    fq_package pkg;
    char err[64];
    if (!fq_vrn_parse(in.empty() ? nullptr : in.data(), in.size(), &pkg, err, sizeof err)) return 0;

    static fq_face face = make_face();
    fq_strtab tab;
    fq_strtab_init(&tab);
    fq_strtab_add(&tab, "KEY", "A B\nAB $ICON_SPACER$ B");
    fq_scene s;
    if (!fq_scene_init(&s, &pkg, (c[0] & 1) ? &tab : nullptr)) __builtin_trap();
    fq_scene_set_assets(&s, nullptr);
    // Only text nodes at odd indices get the face; the others keep what the scene gave them.
    for (int i = 0; i < s.count; i++)
        if (s.nodes[i].object->type == FQ_OBJ_TEXT && (i & 1)) s.nodes[i].face = &face;
    s.hide_bottom_strip = c[0] >> 1 & 1;
    s.show_optional = c[0] >> 2 & 1;
    fq_ctx ctx;
    fq_ctx_init(&ctx);
    fq_canvas cv;
    fq_cv_init(&cv);

    for (size_t k = 1; k < CONTROL / 4; k++) {
        uint32_t w = word(c, k), v = word(c, k + 1);
        // Runs from -1 to s.count, so with 4 nodes both -1 and 4 can occur, one step outside each
        // end. Calls that take a node must cope with these; code that indexes nodes here tests the
        // range first.
        int node = s.count > 0 ? (int)((w >> 8) % (uint32_t)(s.count + 1)) - (w >> 31 ? 1 : 0) : -1;
        float f;
        // The same word serves as integer and as float bits, so NaN and infinities occur.
        memcpy(&f, &v, 4);
        switch (w & 7) {
        case 0: fq_scene_update(&s, f); break;
        case 1: fq_scene_post(&s, message(&pkg, v), target(&pkg, w >> 3)); break;
        case 2: fq_scene_input_msg(&s, message(&pkg, v)); break;
        case 3: {
            // Each half of v is a signed 16-bit number scaled by 0.02, which keeps positions
            // within about -655 to 655. The top byte of w is the wheel, -128 to 127.
            fq_pointer_event e{(w >> 3) & 3, (float)(int16_t)v * 0.02f, (float)(int16_t)(v >> 16) * 0.02f,
                               (w >> 5) & 3, (int32_t)(int8_t)(w >> 24)};
            fq_scene_pointer(&s, &e);
            break;
        }
        case 4: {
            float vals[8] = {f, -f, f * 0.5f, 1.0f, 0.0f, f, 255.0f, -1e30f};
            // The argument after the node runs from -8 to 55, so negative values are passed too.
            // The next one is at most 7, within the eight floats of vals.
            fq_scene_app_write(&s, node, (int)((w >> 3) & 63) - 8, (int)((w >> 9) & 7), vals);
            if (w & 0x10000) fq_scene_app_set_world_pos(&s, node, f, -f);
            if (w & 0x20000) fq_scene_app_set_alpha(&s, node, f);
            break;
        }
        case 5: fq_scene_input(&s, (w >> 3) % 24); break;
        case 6:
            if (w & 8) fq_scene_set_focus(&s, node);
            else fq_scene_refocus(&s);
            if (node >= 0 && node < s.count && s.nodes[node].object->script_count > 0)
                fq_scene_start_script(&s, node, s.nodes[node].object->scripts[v % (uint32_t)s.nodes[node].object->script_count].id);
            break;
        default:
            if (node >= 0 && node < s.count) s.nodes[node].text_override = (w & 8) ? "BA AB" : nullptr;
            draw(&s, &ctx, &cv);
            break;
        }
        // A finished call must have unwound fully, whatever chain of messages it set off.
        if (s.dispatch_depth != 0 || s.calls != 0) __builtin_trap();
        if (s.deliveries > (uint32_t)FQ_SCENE_DELIVERY_BUDGET) __builtin_trap();
        uint32_t m;
        while (fq_scene_poll_app(&s, &m)) {
        }
    }
    draw(&s, &ctx, &cv);
    fq_scene_pick(&s, 0, 0);
    fq_scene_has_bottom_strip(&s);
    fq_scene_missing_textures(&s);
    fq_cv_free(&cv);
    // Freed before the string table and the package it was built on.
    fq_scene_free(&s);
    fq_strtab_free(&tab);
    fq_vrn_free(&pkg);
    return 0;
}
