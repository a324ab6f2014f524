// Group 12: the game's material shader "kz9" with its 2D texture on unit 0
// and its cube on unit 5: the dummy cube, the cube kept against a 2D
// texture, uploads and destroys during a frame, state snapshots, an absent
// attribute and fresh render targets. The material lives on into group 13.
#include <cstdlib>
#include <cstring>

#include "glasswake/glasswake.h"
#include "rhi/rhi_vk.h"

// Exercises one textured material from set-up through a series of frames that change its textures,
// parameters and state. All tests share the gw_kz9 passed in: kz9_set_up fills it, the tests edit
// its parameter block and reuse its frame buffer, and gw_kz9_free releases it later. The block
// keeps its values between frames, so the order in gw_group_material matters and a test inherits
// what the one before left behind. The judge functions see only pixels and counters.
#define RGBA4(p) (p)[0], (p)[1], (p)[2], (p)[3]
#define RGB3(p) (p)[0], (p)[1], (p)[2]

// Name, type, byte offset and count of the fields declared to the shader. The first matrix fills
// bytes 0 to 63 and the second starts right after it. Other parameters are written through the
// KZ9_ offsets and have no entry here.
static const rhi_param_field KZ9_FIELDS[3] = {
    {"uMVP", RHI_PARAM_MAT4, 0, 1},
    {"uModel", RHI_PARAM_MAT4, 64, 1},
    {"uTex", RHI_PARAM_INT, 804, 1},
};
const rhi_param_layout GW_KZ9_LAYOUT = {KZ9_FIELDS, 3, GW_KZ9_BYTES, "KZ9Params"};

// Offsets are in bytes, and the caller must keep offset + 4 within GW_KZ9_BYTES. A null block is
// ignored, so the setters can be called after a failed set-up.
void gw_kz9_f(uint8_t* block, uint32_t offset, float v) {
    if (block) memcpy(block + offset, &v, 4);
}

void gw_kz9_v3(uint8_t* block, uint32_t offset, float x, float y, float z) {
    gw_kz9_f(block, offset, x);
    gw_kz9_f(block, offset + 4, y);
    gw_kz9_f(block, offset + 8, z);
}

// Zeroes the block first, which also turns off the switches for texture, environment and vertex
// colour until a test sets them. The block must not be null here, unlike in gw_kz9_f.
static void base_material(uint8_t* b) {
    memset(b, 0, GW_KZ9_BYTES);
    for (int i = 0; i < 4; i++) {
        // Element (i, i) of a 4 by 4 float matrix lies at 16 * i + 4 * i = 20 * i bytes, so
        // offsets 0, 20, 40 and 60 make an identity matrix.
        gw_kz9_f(b, KZ9_MVP + 20 * i, 1.0f);
        gw_kz9_f(b, KZ9_MODEL + 20 * i, 1.0f);
    }
    gw_kz9_v3(b, KZ9_COLOR, 0.8f, 0.2f, 0.1f);
    gw_kz9_v3(b, KZ9_LIGHT, 0, 0, 1);
    gw_kz9_v3(b, KZ9_FOG_COLOR, 0.06f, 0.07f, 0.11f);
    gw_kz9_v3(b, KZ9_CAM_POS, 0, 0, 10);
    gw_kz9_f(b, KZ9_ALPHA, 1);
    gw_kz9_f(b, KZ9_AMBIENT, 0.3f);
    gw_kz9_f(b, KZ9_DIFFUSE, 0.7f);
    gw_kz9_f(b, KZ9_ENV, 0.2f);
    gw_kz9_f(b, KZ9_GLOSS, 20);
}

// Returns a texture the caller must destroy, or 0. If the fill fails the new texture is destroyed
// first, so no half-made one leaks. A null rgba skips the fill and leaves the contents to the
// caller.
rhi_handle gw_rgba_texture(int w, int h, uint32_t usage, const uint8_t rgba[4]) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, w, h, (rhi_usage)usage};
    rhi_handle t = rhi_texture_create(&d);
    if (t && rgba && gw_fill_upload(t, 0, w, h, rgba) != RHI_OK) {
        rhi_texture_destroy(t);
        return 0;
    }
    return t;
}

// Fills one face at mip level 0 with a single colour; a 4 by 4 face takes 16 texels or 64 bytes.
// The temporary texels are freed as soon as the upload returns.
rhi_result gw_fill_upload(rhi_handle t, uint32_t face, int w, int h, const uint8_t rgba[4]) {
    size_t n = (size_t)w * h;
    uint8_t* texels = (uint8_t*)malloc(n * 4);
    if (!texels) return RHI_ERR_OUT_OF_MEMORY;
    for (size_t i = 0; i < n; i++) memcpy(texels + 4 * i, rgba, 4);
    rhi_result r = rhi_texture_upload(t, face, 0, texels, n * 4);
    free(texels);
    return r;
}

const uint8_t GW_GREY[4] = {180, 180, 180, 255};
const uint8_t GW_RED[4] = {255, 0, 0, 255};
const uint8_t GW_BLUE[4] = {0, 0, 255, 255};

// Describes a 36-byte vertex: position at 0, texture coordinate at 12, normal at 20, colour at 32.
// Colour comes last so that attr_default can drop it by lowering attribute_count to 3 and still
// use the same buffer and stride.
void gw_kz9_pipeline_desc(rhi_pipeline_desc* d, rhi_handle shader) {
    rhi_pipeline_desc_init(d);
    d->shader = shader;
    d->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d->attributes[1] = {1, 0, 12, RHI_VERTEX_FLOAT2};
    d->attributes[2] = {2, 0, 20, RHI_VERTEX_FLOAT3};
    d->attributes[3] = {3, 0, 32, RHI_VERTEX_UBYTE4};
    d->attribute_count = 4;
    d->stride[0] = 36;
    // Depth testing with LESS and writing means a second draw at the same depth over the same
    // pixels is rejected. Tests that draw more than once in a frame therefore use separate
    // viewports or clear in between.
    d->depth_test = 1;
    d->depth_compare = RHI_COMPARE_LESS;
    d->depth_write = 1;
}

// Creates all shared resources and reports each failure without stopping. Callers must still check
// frame and block before relying on them.
static void kz9_set_up(gw_run* run, gw_kz9* k) {
    gw_check(run, rhi_param_layout_check(&GW_KZ9_LAYOUT) == RHI_OK, "FAIL: kz9 layout check");
    static const char* const attrs[4] = {"aPos", "aUV", "aNor", "aColor"};
    static const rhi_param_layout* const blocks[1] = {&GW_KZ9_LAYOUT};
    rhi_shader_desc sd = {"", "", attrs, 4, "kz9", blocks, 1};
    k->shader = rhi_shader_create(&sd);
    if (!k->shader) gw_fail(run, "FAIL: kz9 shader_create");
    if (!rhi_shader_native_program(k->shader)) gw_fail(run, "FAIL: kz9 native program nonzero");
    k->block = k->shader ? (uint8_t*)rhi_shader_params(k->shader, 0) : nullptr;
    if (!k->block)
        gw_fail(run, "FAIL: kz9 shader_params block 0");
    else
        base_material(k->block);
    rhi_pipeline_desc d;
    gw_kz9_pipeline_desc(&d, k->shader);
    k->pipeline = rhi_pipeline_create(&d);
    if (!k->pipeline) gw_fail(run, "FAIL: kz9 pipeline_create");
    uint8_t verts[108] = {};
    for (int i = 0; i < 3; i++) {
        float x = GW_BIG[2 * i], y = GW_BIG[2 * i + 1];
        // Eight floats make the first 32 bytes of a vertex: position, texture coordinate and a
        // normal facing +z. The coordinate maps -1..1 to 0..1, so x = -1 gives 0 and x = 1 gives
        // 1. The four bytes after them are set to 255, a white colour.
        const float v[8] = {x, y, 0, (x + 1) / 2, (y + 1) / 2, 0, 0, 1};
        memcpy(verts + 36 * i, v, sizeof v);
        memset(verts + 36 * i + 32, 255, 4);
    }
    k->vb = gw_static_vb(verts, sizeof verts);
    if (!k->vb) gw_fail(run, "FAIL: kz9 vertex buffer_create");
    rhi_texture_desc td = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, RHI_USAGE_SAMPLED};
    k->tex = rhi_texture_create(&td);
    if (!k->tex) gw_fail(run, "FAIL: kz9 uTex (2D) create");
    gw_check(run, gw_fill_upload(k->tex, 0, 4, 4, GW_GREY) == RHI_OK, "FAIL: kz9 uTex upload");
    td.type = RHI_TEXTURE_CUBE;
    k->cube = rhi_texture_create(&td);
    if (!k->cube) gw_fail(run, "FAIL: kz9 uEnvCube (CUBE) create");
    int faces_ok = 1;
    // The &= does not short-circuit, so all six faces are attempted even after one fails, and a
    // single message covers them.
    for (uint32_t f = 0; f < 6; f++) faces_ok &= gw_fill_upload(k->cube, f, 4, 4, GW_GREY) == RHI_OK;
    gw_check(run, faces_ok, "FAIL: kz9 uEnvCube face upload");
    k->frame = gw_frame_alloc();
    if (!k->frame) gw_fail(run, "FAIL: kz9 frame alloc");
}

// Alpha is left out because the opaque black of a clear has a non-zero alpha and would otherwise
// count as drawn.
static int all_zero_rgb(const uint8_t* p) { return !p[0] && !p[1] && !p[2]; }

void gw_judge_no_cube(gw_run* run, uint32_t growth, const uint8_t* f) {
    if (growth) gw_fail(run, "FAIL: kz9 draw without a cube bound raised %u validation message(s)", growth);
    if (all_zero_rgb(gw_px(f, 128, 96))) gw_fail(run, "FAIL: no-cube draw must still be non-black");
    gw_say(run, "NO-CUBE: kz9 draw with samplerCube unbound -> cube dummy, 0 new validation messages");
}

void gw_judge_kz9(gw_run* run, const uint8_t* f) {
    const uint8_t* c = gw_px(f, 128, 96);
    gw_say(run, "KZ9 centre pixel RGBA = %u,%u,%u,%u", RGBA4(c));
    int lit = 0;
    for (int i = 0; i < GW_W * GW_H; i++) lit += !all_zero_rgb(f + 4 * i);
    gw_say(run, "KZ9 non-black pixels = %d / %d", lit, GW_W * GW_H);
    if (!lit) gw_fail(run, "FAIL: kz9 draw must produce SOME non-black output");
    if (all_zero_rgb(c)) gw_fail(run, "FAIL: kz9 centre pixel must be non-black, got %u,%u,%u,%u", RGBA4(c));
    gw_say(run, "KZ9 material: 6-binding pipeline (UBO + uTex + uEnvCube) drew non-black, validation below");
}

// The base colour is an even grey and the 2D texture on the same unit is blue, so an excess of red
// can come only from the cube. The margin of 8 is small because the reflection merely tints the
// shaded result.
void gw_judge_cube_vs_2d(gw_run* run, const uint8_t* f) {
    const uint8_t* c = gw_px(f, 128, 96);
    gw_say(run, "CUBE-vs-2D centre RGBA = %u,%u,%u,%u", RGBA4(c));
    if (!(c[0] > c[2] + 8)) gw_fail(run, "FAIL: cube (red) must win slot 5 over the 2D (blue): got %u,%u,%u", RGB3(c));
}

// The probes are the middles of the left and right halves, each 128 pixels wide. Left was drawn
// before the upload and right after it, so one picture holds both the old and the new contents.
void gw_judge_upload_after_use(gw_run* run, const uint8_t* f) {
    const uint8_t *l = gw_px(f, 64, 96), *r = gw_px(f, 192, 96);
    gw_say(run, "UPLOAD-AFTER-USE left=%u,%u,%u right=%u,%u,%u", RGB3(l), RGB3(r));
    if (!(l[0] > l[2] + 100)) gw_fail(run, "FAIL: draw before the upload must see the OLD (red) texture");
    if (!(r[2] > r[0] + 100)) gw_fail(run, "FAIL: draw after the upload must see the NEW (blue) texture");
    gw_say(run, "UPLOAD-AFTER-USE: earlier draw saw the old contents, later draw the new");
}

void gw_judge_destroy_after_use(gw_run* run, const uint8_t* f) {
    const uint8_t* c = gw_px(f, 128, 96);
    if (!(c[2] > c[0] + 100)) gw_fail(run, "FAIL: draw before destroy must still show the texture (blue), got %u,%u,%u", RGB3(c));
    gw_say(run, "DESTROY-AFTER-USE: same-frame destroy deferred, draw intact");
}

// Step 1 expects red after a plain restore, step 2 still red after the refused cube, step 3 blue
// from the edited snapshot. Steps 1 and 3 also want a black right half, which shows the viewport
// came back along with the texture.
void gw_judge_snapshot(gw_run* run, int step, const uint8_t* f) {
    const uint8_t *l = gw_px(f, 64, 96), *r = gw_px(f, 192, 96);
    if (step == 1) {
        gw_say(run, "SNAPSHOT left=%u,%u,%u right=%u,%u,%u", RGB3(l), RGB3(r));
        if (!(l[0] > l[2] + 100)) gw_fail(run, "FAIL: restored texR draw must be red on the left");
        if (!gw_is_black(r)) gw_fail(run, "FAIL: right half must stay untouched (restore put the viewport back)");
    } else if (step == 2) {
        if (!(l[0] > l[2] + 100)) gw_fail(run, "FAIL: set_texture(cube) must be ignored (still red)");
    } else {
        if (!(l[2] > l[0] + 100)) gw_fail(run, "FAIL: restored set_texture(blue) draw must be blue on the left");
        if (!gw_is_black(r)) gw_fail(run, "FAIL: right half must stay untouched (3)");
    }
}

// With white vertex colour the centre must be bright; with the attribute missing it must fall to
// black. Colour is allowed up to 7, but alpha must be exactly 255, which separates the default
// (0,0,0,1) from all zeros.
void gw_judge_attr_default(gw_run* run, const uint8_t full[4], const uint8_t reduced[4], uint32_t growth) {
    gw_say(run, "ATTR-DEFAULT full-layout=%u,%u,%u,%u  no-aColor=%u,%u,%u,%u", RGBA4(full), RGBA4(reduced));
    if (full[0] <= 40) gw_fail(run, "FAIL: full layout (white aColor) must be bright");
    if (reduced[0] > 7 || reduced[1] > 7 || reduced[2] > 7 || reduced[3] != 255)
        gw_fail(run, "FAIL: absent aColor must read (0,0,0,1) -> black, alpha 1");
    if (growth) gw_fail(run, "FAIL: absent-attribute pipeline raised validation messages");
}

// One frame: begin, clear black, the material with the given textures on
// units 0 and 5 (0 leaves a unit alone), draw 3, read the picture.
static int kz9_frame(gw_run* run, gw_kz9* k, uint32_t pipeline, rhi_handle unit0, rhi_handle unit5, const char* begin,
                     const char* clear, const char* read, const char* end) {
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, begin);
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, clear);
    rhi_cmd_bind_pipeline(pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    if (unit0) rhi_cmd_bind_texture(0, unit0);
    if (unit5) rhi_cmd_bind_texture(5, unit5);
    rhi_cmd_draw(3, 0);
    // A missing buffer or a failed read gives 0, but the frame is ended either way so that the
    // next test can begin one.
    int ok = k->frame && gw_check(run, gw_read_frame(k->frame), read);
    gw_check(run, rhi_frame_end() == RHI_OK, end);
    return ok;
}

// Makes the cube red and binds a blue 2D texture to the same unit after it. The cube stays red for
// later tests, and the grey KZ9_COLOR set here is not put back either, so red and blue textures
// are compared under a neutral colour from now on.
static void cube_vs_2d(gw_run* run, gw_kz9* k) {
    int ok = 1;
    for (uint32_t f = 0; f < 6; f++) ok &= gw_fill_upload(k->cube, f, 4, 4, GW_RED) == RHI_OK;
    gw_check(run, ok, "FAIL: red cube face upload");
    rhi_handle b2 = gw_rgba_texture(4, 4, RHI_USAGE_SAMPLED, GW_BLUE);
    if (!b2) gw_fail(run, "FAIL: blue 2D");
    gw_kz9_v3(k->block, KZ9_COLOR, 0.5f, 0.5f, 0.5f);
    gw_kz9_f(k->block, KZ9_ENV_READY, 1);
    gw_kz9_f(k->block, KZ9_ENV, 1);
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: cube/2D frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: cube/2D clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(5, k->cube);
    // The order is the point of the test. The 2D texture is bound last, and it must not push out
    // the cube that the shader samples on this unit.
    rhi_cmd_bind_texture(5, b2);
    rhi_cmd_draw(3, 0);
    int read = gw_check(run, gw_read_frame(k->frame), "FAIL: cube/2D read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: cube/2D frame_end");
    if (read) gw_judge_cube_vs_2d(run, k->frame);
    // Puts the environment values back to those of base_material, since the block is shared with
    // the tests that follow.
    gw_kz9_f(k->block, KZ9_ENV_READY, 0);
    gw_kz9_f(k->block, KZ9_ENV, 0.2f);
    gw_say(run, "CUBE-vs-2D: red cube + blue 2D on slot 5 -> red-shifted (cube binding kept, 2D ignored)");
    // Ownership passes to k. snapshots destroys the texture and zeroes the field, and gw_kz9_free
    // covers the case where that never ran.
    k->b2 = b2;
}

// The first frame changes a texture between two draws, the second destroys it after a draw. Both
// ask whether a recorded draw still sees what it was given. Texture use is switched on here and
// stays on for snapshots, which turns it off.
static void upload_and_destroy(gw_run* run, gw_kz9* k) {
    gw_kz9_f(k->block, KZ9_USE_TEX, 1);
    rhi_handle a = gw_rgba_texture(4, 4, RHI_USAGE_SAMPLED, GW_RED);
    if (!a) gw_fail(run, "FAIL: texA red");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: upload-after-use frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: upload-after-use clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, a);
    gw_check(run, rhi_cmd_set_viewport(0, 0, 128, 192) == RHI_OK, "FAIL: left viewport");
    rhi_cmd_draw(3, 0);
    // The left draw is recorded but not yet read back, so the upload must not reach it. The
    // texture is not bound again afterwards: the existing binding has to show the new blue
    // contents in the right half.
    gw_check(run, gw_fill_upload(a, 0, 4, 4, GW_BLUE) == RHI_OK, "FAIL: mid-frame upload");
    gw_check(run, rhi_cmd_set_viewport(128, 0, 128, 192) == RHI_OK, "FAIL: right viewport");
    rhi_cmd_draw(3, 0);
    int read = gw_check(run, gw_read_frame(k->frame), "FAIL: upload-after-use read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: upload-after-use frame_end");
    if (read) gw_judge_upload_after_use(run, k->frame);

    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: destroy-after-use frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: destroy-after-use clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, a);
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: full viewport");
    rhi_cmd_draw(3, 0);
    // The handle must be dead at once, as the next check demands, while the texture itself has to
    // last until the recorded draw has run. Releasing it immediately would spoil the picture read
    // below.
    rhi_texture_destroy(a);
    gw_check(run, !rhi_texture_is_live(a), "FAIL: texA destroyed");
    read = gw_check(run, gw_read_frame(k->frame), "FAIL: destroy-after-use read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: destroy-after-use frame_end");
    if (read) gw_judge_destroy_after_use(run, k->frame);
}

// Saves the state, disturbs it, restores it and draws, three times in one frame with a read after
// each. The clears between steps remove the previous picture and reset the depth that LESS would
// otherwise test against.
static void snapshots(gw_run* run, gw_kz9* k) {
    rhi_handle tr = gw_rgba_texture(4, 4, RHI_USAGE_SAMPLED, GW_RED);
    if (!tr) gw_fail(run, "FAIL: texR");
    rhi_handle tb = gw_rgba_texture(4, 4, RHI_USAGE_SAMPLED, GW_BLUE);
    if (!tb) gw_fail(run, "FAIL: texB");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: snapshot frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: snapshot clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, tr);
    gw_check(run, rhi_cmd_set_viewport(0, 0, 128, 192) == RHI_OK, "FAIL: snapshot left viewport");
    rhi_state_snapshot s = {};
    rhi_cmd_save_state(&s);
    rhi_cmd_bind_texture(0, tb);
    // Texture, pipeline and viewport are all changed after the save. If the restore missed the
    // pipeline nothing would be drawn, and if it missed the viewport the picture would land on the
    // right.
    rhi_cmd_bind_pipeline(0);
    gw_check(run, rhi_cmd_set_viewport(128, 0, 128, 192) == RHI_OK, "FAIL: snapshot right viewport");
    rhi_cmd_restore_state(&s);
    int32_t vp[4];
    rhi_viewport(vp);
    if (vp[0] != 0 || vp[1] != 0 || vp[2] != 128 || vp[3] != 192)
        gw_fail(run, "FAIL: restore must bring the viewport back, got %d,%d,%d,%d", vp[0], vp[1], vp[2], vp[3]);
    rhi_cmd_draw(3, 0);
    if (gw_check(run, gw_read_frame(k->frame), "FAIL: snapshot read 1")) gw_judge_snapshot(run, 1, k->frame);

    // The copy is made before either snapshot is edited. s2 gets the cube for step 2 and s the
    // blue texture for step 3, and neither edit touches the current state until that snapshot is
    // restored.
    rhi_state_snapshot s2 = s;
    rhi_state_set_texture(&s2, 0, k->cube);
    rhi_state_set_texture(&s, 0, tb);
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: snapshot clear 2");
    rhi_cmd_bind_texture(0, tr);
    gw_check(run, rhi_cmd_set_viewport(128, 0, 128, 192) == RHI_OK, "FAIL: snapshot right viewport 2");
    rhi_cmd_restore_state(&s2);
    rhi_cmd_draw(3, 0);
    if (gw_check(run, gw_read_frame(k->frame), "FAIL: snapshot read 2")) gw_judge_snapshot(run, 2, k->frame);

    // The same snapshot is restored on both sides of the clear, so it must stay usable after its
    // first restore.
    rhi_cmd_restore_state(&s);
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: snapshot clear 3");
    rhi_cmd_restore_state(&s);
    rhi_cmd_draw(3, 0);
    int read = gw_check(run, gw_read_frame(k->frame), "FAIL: snapshot read 3");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: snapshot frame_end");
    if (read) gw_judge_snapshot(run, 3, k->frame);

    // A zeroed snapshot was never filled by a save, and restoring it must do nothing. The width is
    // still 128 from the last real restore, so any other value shows that the state was touched.
    rhi_state_snapshot never = {};
    rhi_cmd_restore_state(&never);
    rhi_viewport(vp);
    if (vp[2] != 128) gw_fail(run, "FAIL: restoring a never-saved snapshot must not change state");
    gw_say(run, "SNAPSHOT: save/restore round trip (pipeline, viewport, 2D textures) + set_texture OK");
    // The viewport outlasts the frame, so the full one is put back for the tests that follow.
    rhi_cmd_set_viewport(0, 0, 256, 192);
    rhi_texture_destroy(tr);
    rhi_texture_destroy(tb);
    gw_kz9_f(k->block, KZ9_USE_TEX, 0);
    rhi_texture_destroy(k->b2);
    k->b2 = 0;
}

// Draws the material once with all four attributes and once without the colour, then compares the
// centre pixels. The shader and vertex buffer are the same in both frames, so the difference comes
// from the missing attribute.
static void attr_default(gw_run* run, gw_kz9* k) {
    rhi_pipeline_desc d;
    gw_kz9_pipeline_desc(&d, k->shader);
    d.attribute_count = 3;
    uint32_t before = rhi_vk_validation_messages;
    uint32_t p3 = rhi_pipeline_create(&d);
    if (!p3 || p3 == k->pipeline) gw_fail(run, "FAIL: pipeline without aColor");
    if (rhi_pipeline_create(&d) != p3) gw_fail(run, "FAIL: dedup still works for the reduced layout");
    gw_kz9_f(k->block, KZ9_ALPHA, 1);
    gw_kz9_f(k->block, KZ9_LIGHT, 0);
    gw_kz9_f(k->block, KZ9_USE_TEX, 0);
    gw_kz9_f(k->block, KZ9_VCOLOR, 2);
    // Zero also stands for a failed read and passes neither check: red 0 is not above 40 for the
    // full layout, and alpha 0 is not 255 for the reduced one.
    uint8_t centre[2][4] = {};
    const uint32_t pipes[2] = {k->pipeline, p3};
    for (int i = 0; i < 2; i++) {
        if (kz9_frame(run, k, pipes[i], 0, 0, "FAIL: attr-default frame_begin", "FAIL: attr-default clear",
                      "FAIL: attr-default read", "FAIL: attr-default frame_end"))
            memcpy(centre[i], gw_px(k->frame, 128, 96), 4);
    }
    gw_judge_attr_default(run, centre[0], centre[1], rhi_vk_validation_messages - before);
    gw_kz9_f(k->block, KZ9_VCOLOR, 0);
    gw_say(run, "ATTR-DEFAULT: attribute absent from layout reads (0,0,0,1), 0 validation messages");
}

// The 256 bytes are 8 by 8 texels of 4 bytes. It stops at the first non-zero byte so that a dirty
// texture gives one message and not hundreds.
void gw_judge_rt_zero(gw_run* run, int read, const uint8_t* texels256) {
    if (!read) {
        gw_fail(run, "FAIL: render target readback");
        return;
    }
    for (int i = 0; i < 256; i++)
        if (texels256[i]) {
            gw_fail(run, "FAIL: a fresh SAMPLED|COLOR_TARGET texture must read back zero");
            return;
        }
}

static void render_target_init(gw_run* run, gw_kz9* k) {
    rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 8, 8, (rhi_usage)(RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET)};
    rhi_handle rt = rhi_texture_create(&d);
    uint8_t texels[256];
    // Filled with a non-zero value so that a readback which reports success but writes nothing
    // cannot pass for a zeroed texture.
    memset(texels, 127, sizeof texels);
    int read = rt && rhi_vk_texture_readback(rt, 0, 0, texels);
    gw_judge_rt_zero(run, read, texels);
    rhi_texture_desc dd = {RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 16, 16, (rhi_usage)(RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST)};
    rhi_handle dt = rhi_texture_create(&dd);
    if (!dt) gw_fail(run, "FAIL: RHI_FORMAT_DEPTH texture create");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: rt frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: rt clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    // The target is sampled on two units although nothing was ever rendered into it. Both units
    // are emptied after the frame, before the texture is destroyed, so no binding to it remains.
    rhi_cmd_bind_texture(0, rt);
    rhi_cmd_bind_texture(4, rt);
    rhi_cmd_draw(3, 0);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: rt frame_end");
    rhi_cmd_bind_texture(0, 0);
    rhi_cmd_bind_texture(4, 0);
    rhi_texture_destroy(rt);
    rhi_texture_destroy(dt);
    gw_say(run, "RENDER-TARGET-INIT: colour target reads zero; depth texture created; sampling before first render is clean");
}

// The frame without a cube must be the first. kz9_frame leaves a unit alone when given 0, so after
// a cube has been bound the empty unit could no longer be tested. The message counter is read
// after set-up, so the growth covers that frame alone.
void gw_group_material(gw_run* run, gw_kz9* k) {
    kz9_set_up(run, k);
    uint32_t before = rhi_vk_validation_messages;
    if (kz9_frame(run, k, k->pipeline, k->tex, 0, "FAIL: no-cube frame_begin", "FAIL: no-cube clear",
                  "FAIL: no-cube read_pixels", "FAIL: no-cube frame_end"))
        gw_judge_no_cube(run, rhi_vk_validation_messages - before, k->frame);
    if (kz9_frame(run, k, k->pipeline, k->tex, k->cube, "FAIL: kz9 frame_begin", "FAIL: kz9 clear black",
                  "FAIL: kz9 read_pixels", "FAIL: kz9 frame_end"))
        gw_judge_kz9(run, k->frame);
    if (k->frame && k->block) {
        cube_vs_2d(run, k);
        upload_and_destroy(run, k);
        snapshots(run, k);
        attr_default(run, k);
    }
    render_target_init(run, k);
}

// Releases what the struct owns; the block is obtained from the shader and is not freed
// separately. Zeroing the struct at the end leaves no stale handle or pointer behind for a later
// use.
void gw_kz9_free(gw_kz9* k) {
    free(k->frame);
    rhi_texture_destroy(k->tex);
    rhi_texture_destroy(k->cube);
    rhi_texture_destroy(k->b2);
    rhi_buffer_destroy(k->vb);
    rhi_shader_destroy(k->shader);
    memset(k, 0, sizeof *k);
}
