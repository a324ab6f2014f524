// glasswake: the smoke test of the Vulkan backend. It drives the rendering
// interface in a hidden window, reads the pictures back and checks them
// pixel by pixel; every failed check prints one line on standard error and
// the run goes on. Each check group is a drawing step that gathers what it
// read back and a judging step (gw_judge_*) that reports on it, so the
// judges can be tried on faulty pictures.
#pragma once
#include <cstdint>
#include <cstdio>

#include "rhi/rhi.h"

constexpr int GW_W = 256, GW_H = 192;
constexpr uint64_t GW_FRAME_BYTES = (uint64_t)GW_W * GW_H * 4;  // 196608
constexpr uint64_t GW_ARENA_DEFAULT = 0x100000;
extern const float GW_CLEAR[4];
extern const float GW_BLACK[4];

struct gw_run {
    uint32_t fails;
    FILE* out;  // progress lines
    FILE* err;  // failure lines
};

// A failed check: the text and a newline on the error stream, one more fail.
void gw_fail(gw_run* run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A progress line (the newline is added).
void gw_say(gw_run* run, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A failed check when ok is 0; returns ok.
int gw_check(gw_run* run, int ok, const char* text);

// Colour tests on 8-bit channels.
int gw_chan(float x);
int gw_near8(int a, int b);
int gw_is_red(const uint8_t* p);
int gw_is_green(const uint8_t* p);
int gw_is_blue(const uint8_t* p);
int gw_is_black(const uint8_t* p);
int gw_dom_red(const uint8_t* p);   // R >= 101, G and B <= 59
int gw_dom_blue(const uint8_t* p);  // B >= 101, R and G <= 59
int gw_dark(const uint8_t* p);      // R, G and B <= 11

// Pixel (x, y) of a full-frame read-back (top row first).
const uint8_t* gw_px(const uint8_t* frame, int x, int y);
// Texel (x, y) of a w-wide texture read-back (bottom row first).
const uint8_t* gw_texel(const uint8_t* texels, int w, int x, int y);

// Clip-space geometry shared by the drawing groups.
extern const float GW_TRI[6];
extern const float GW_BIG[6];
extern const float GW_CW[6];
extern const float GW_LEFT[12];
extern const float GW_RIGHT[12];
extern const float GW_QUADS[16];
extern const uint16_t GW_IDX_LEFT[6];
extern const uint16_t GW_IDX_RIGHT[6];
extern const float GW_SEG[4];
extern const float GW_POS[9];
extern const float GW_QUAD6[12];

// The plain "frontend" shader and its block.
struct gw_fe_params {
    float mvp[16];
    float color[4];
};
static_assert(sizeof(gw_fe_params) == 80, "the frontend block");
extern const rhi_param_layout GW_FE_LAYOUT;
rhi_handle gw_plain_shader(void);
gw_fe_params* gw_block(rhi_handle shader);
// The identity moved by (tx, ty), drawing (r, g, b, a).
void gw_set_block(gw_fe_params* p, float tx, float ty, float r, float g, float b, float a);
void gw_plain_pipeline_desc(rhi_pipeline_desc* d, rhi_handle shader);
rhi_handle gw_static_vb(const void* data, uint64_t bytes);
uint8_t* gw_frame_alloc(void);
int gw_read_frame(uint8_t* frame);  // 1 when the whole picture was read

// Set-up, the groups in their order, and the end: the program's exit status.
int gw_main(gw_run* run);

// The kz9 material of group 12, which group 13 draws with too.
struct gw_kz9 {
    rhi_handle shader;
    uint8_t* block;  // GW_KZ9_BYTES, written by offset
    uint32_t pipeline;
    rhi_handle vb;
    rhi_handle tex;   // uTex, 2D
    rhi_handle cube;  // uEnvCube
    rhi_handle b2;    // the blue 2D texture of the cube test
    uint8_t* frame;
};

// Words of the kz9 block by byte offset.
constexpr uint32_t GW_KZ9_BYTES = 828;
enum : uint32_t {
    KZ9_MVP = 0,
    KZ9_MODEL = 64,
    KZ9_COLOR = 576,
    KZ9_VCOLOR = 588,
    KZ9_LIGHT = 592,
    KZ9_USE_TEX = 604,
    KZ9_FOG_COLOR = 608,
    KZ9_CAM_POS = 624,
    KZ9_ENV_READY = 652,
    KZ9_ALPHA = 668,
    KZ9_AMBIENT = 720,
    KZ9_DIFFUSE = 724,
    KZ9_ENV = 728,
    KZ9_GLOSS = 736,
    KZ9_TEX = 804,
};
extern const rhi_param_layout GW_KZ9_LAYOUT;
void gw_kz9_f(uint8_t* block, uint32_t offset, float v);
void gw_kz9_v3(uint8_t* block, uint32_t offset, float x, float y, float z);
void gw_kz9_pipeline_desc(rhi_pipeline_desc* d, rhi_handle shader);
// Textures of one colour.
extern const uint8_t GW_GREY[4], GW_RED[4], GW_BLUE[4];
rhi_handle gw_rgba_texture(int w, int h, uint32_t usage, const uint8_t rgba[4]);
rhi_result gw_fill_upload(rhi_handle t, uint32_t face, int w, int h, const uint8_t rgba[4]);

// The groups, in their order.
void gw_group_clear(gw_run* run);
void gw_group_buffers(gw_run* run);
struct gw_textures {
    rhi_handle t1, t2, t3;
};
void gw_group_textures(gw_run* run, gw_textures* t);
void gw_group_samplers(gw_run* run, gw_textures* t);
void gw_group_texture_negatives(gw_run* run, gw_textures* t);
void gw_group_frontend_shader(gw_run* run, gw_textures* t);
void gw_group_orientation(gw_run* run);
void gw_group_culling(gw_run* run);
void gw_group_review(gw_run* run);  // groups 9 to 11
void gw_group_material(gw_run* run, gw_kz9* k);
void gw_group_passes(gw_run* run, gw_kz9* k);
void gw_kz9_free(gw_kz9* k);
void gw_group_stencil(gw_run* run);
void gw_group_wireframe(gw_run* run);
void gw_group_world_debug(gw_run* run);
void gw_group_streams(gw_run* run);
void gw_group_follow_ups(gw_run* run);
void gw_group_absent_stream(gw_run* run);
void gw_group_gate(gw_run* run);
void gw_group_sync(gw_run* run, int sync_on);
// The validation line and the verdict: 0 SMOKE OK, 1 SMOKE FAILED.
int gw_verdict(gw_run* run, uint32_t validation_messages);

// Judges.
void gw_judge_clear_corner(gw_run* run, const uint8_t* px16);  // 4 x 4 RGBA
void gw_judge_orientation(gw_run* run, const uint8_t* frame);
extern const char* const GW_CULL_LABELS[4];
void gw_judge_cull(gw_run* run, int which, const uint8_t* frame);
void gw_judge_multi_draw(gw_run* run, const uint8_t* frame);
void gw_judge_partial_read(gw_run* run, const uint8_t top[4], const uint8_t bottom[4]);
void gw_judge_partial_vp(gw_run* run, const uint8_t* frame);
void gw_judge_mid_flush(gw_run* run, uint32_t flushes, const uint8_t* frame);
// The first frame (INCR then EQUAL 0) and the second (EQUAL 0 alone); either may be null.
void gw_judge_stencil(gw_run* run, const uint8_t* first, const uint8_t* second);
// Stage 0 filled, 1 wireframe with the line, 2 filled again.
void gw_judge_wire(gw_run* run, int stage, const uint8_t* frame);
void gw_judge_world_debug(gw_run* run, int mode, const uint8_t* frame);
void gw_judge_gate(gw_run* run, const uint8_t* frame);
void gw_judge_sync(gw_run* run, uint32_t growth);
void gw_judge_no_cube(gw_run* run, uint32_t growth, const uint8_t* frame);
void gw_judge_kz9(gw_run* run, const uint8_t* frame);
void gw_judge_cube_vs_2d(gw_run* run, const uint8_t* frame);
void gw_judge_upload_after_use(gw_run* run, const uint8_t* frame);
void gw_judge_destroy_after_use(gw_run* run, const uint8_t* frame);
void gw_judge_snapshot(gw_run* run, int step, const uint8_t* frame);  // steps 1 to 3
void gw_judge_attr_default(gw_run* run, const uint8_t full[4], const uint8_t reduced[4], uint32_t growth);
void gw_judge_rt_zero(gw_run* run, int read, const uint8_t* texels256);
// Texture read-backs of group 13 (bottom row first): the 64 x 32 pass target,
// the six 16 x 16 cube faces (null: not read), the three 16 x 16 shared-depth
// shots, the 128 x 96 colour copy, its 20 x 10 level 1 and the 256 x 192 depth copy.
void gw_judge_pass_clear(gw_run* run, const uint8_t* target);
void gw_judge_pass_orient_texture(gw_run* run, const uint8_t* target);
void gw_judge_pass_orient_main(gw_run* run, const uint8_t* frame);
void gw_judge_pass_cube(gw_run* run, const uint8_t* const faces[6]);
void gw_judge_pass_depth(gw_run* run, const uint8_t* const shots[3]);
void gw_judge_pass_flush(gw_run* run, uint32_t flushes_before, uint32_t flushes_after, const uint8_t* target);
// A w x h texture read-back (bottom row first) against read_pixels of the
// same rectangle (top row first): 1 when every row matches.
int gw_rows_match(const uint8_t* texture, const uint8_t* read, int w, int h);
void gw_judge_copy_pattern(gw_run* run, const uint8_t* copy);
void gw_judge_copy_mips(gw_run* run, const uint8_t* level1);
void gw_judge_copy_depth(gw_run* run, const float* depth);
void gw_judge_stream_first(gw_run* run, const uint8_t* frame);
void gw_judge_stream_split(gw_run* run, const uint8_t* frame);
void gw_judge_stream_index(gw_run* run, const uint8_t* frame);
void gw_judge_stream_replace(gw_run* run, const uint8_t* frame);
void gw_judge_f3a(gw_run* run, const uint8_t* frame);
void gw_judge_f3b(gw_run* run, const uint8_t* frame);
void gw_judge_f4(gw_run* run, const uint8_t* frame, uint32_t growth);
void gw_judge_f2b(gw_run* run, uint64_t arena, const uint8_t* frame);
void gw_judge_absent_stream(gw_run* run, uint32_t stride0, uint32_t stride1, const uint8_t* frame, uint32_t growth);
void gw_judge_absent_offset(gw_run* run, uint32_t offset, uint32_t stride, uint32_t growth);
