// The smoke test's frame: reporting, the colour tests, the shared geometry
// and plain shader, the set-up, the groups in their order and the verdict.
#include "glasswake/glasswake.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "rhi/rhi_vk.h"

// Runs the smoke test from SDL start-up to exit status. gw_main opens the window and device
// through set_up, calls the groups in a fixed order, closes everything and lets gw_verdict turn
// the fail count into the result. The helpers in between give the groups their colour tests,
// geometry, plain shader and read-back. State is shared through gw_run, with its two streams and
// fail count, and through the backend's global count of validation messages. A failed check only
// raises the count; failing to start SDL or to create the window or device ends the run with 2.
const float GW_CLEAR[4] = {0.25f, 0.5f, 0.75f, 1.0f};
const float GW_BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};

void gw_fail(gw_run* run, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(run->err, fmt, ap);
    va_end(ap);
    fputc('\n', run->err);
    // Written out at once, so the line is not lost if a later group crashes.
    fflush(run->err);
    run->fails++;
}

void gw_say(gw_run* run, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(run->out, fmt, ap);
    va_end(ap);
    fputc('\n', run->out);
}

int gw_check(gw_run* run, int ok, const char* text) {
    // The text goes through "%s", so a percent sign in it is printed and not read as a format.
    if (!ok) gw_fail(run, "%s", text);
    return ok;
}

int gw_chan(float x) {
    double v = trunc(0.5 + 255.0 * (double)x);
    // Written as a negated test so that NaN gives 0 as well as negative values.
    if (!(v >= 0)) return 0;
    return v > 255 ? 255 : (int)v;
}

// One step of difference is accepted, which leaves room for rounding on the way through the
// device.
int gw_near8(int a, int b) { return abs(a - b) <= 1; }

// An exact match that also wants full alpha; the dominance and darkness tests below ignore alpha.
static int is_rgba(const uint8_t* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b && p[3] == 255; }
int gw_is_red(const uint8_t* p) { return is_rgba(p, 255, 0, 0); }
int gw_is_green(const uint8_t* p) { return is_rgba(p, 0, 255, 0); }
int gw_is_blue(const uint8_t* p) { return is_rgba(p, 0, 0, 255); }
int gw_is_black(const uint8_t* p) { return is_rgba(p, 0, 0, 0); }
int gw_dom_red(const uint8_t* p) { return p[0] >= 101 && p[1] <= 59 && p[2] <= 59; }
int gw_dom_blue(const uint8_t* p) { return p[2] >= 101 && p[0] <= 59 && p[1] <= 59; }
int gw_dark(const uint8_t* p) { return p[0] <= 11 && p[1] <= 11 && p[2] <= 11; }

// Pixel (1, 2) starts at byte (2 * 256 + 1) * 4 = 2052. The caller keeps x and y inside the frame,
// as nothing is checked.
const uint8_t* gw_px(const uint8_t* frame, int x, int y) { return frame + ((size_t)y * GW_W + (size_t)x) * 4; }
const uint8_t* gw_texel(const uint8_t* texels, int w, int x, int y) {
    return texels + ((size_t)y * (size_t)w + (size_t)x) * 4;
}

const float GW_TRI[6] = {-1, 1, 0, 1, -1, 0};
// The long edge runs along x + y = 2 and passes through (1, 1), so this single triangle covers the
// whole clip square.
const float GW_BIG[6] = {-1, -1, 3, -1, -1, 3};
// The corners of GW_BIG in the opposite order: the same coverage with the winding reversed.
const float GW_CW[6] = {-1, -1, -1, 3, 3, -1};
const float GW_LEFT[12] = {-1, -1, 0, -1, -1, 1, -1, 1, 0, -1, 0, 1};
const float GW_RIGHT[12] = {0, -1, 1, -1, 0, 1, 0, 1, 1, -1, 1, 1};
// Vertices 0 to 3 are the left half and 4 to 7 the right half, so the two index lists below each
// draw one half from the same buffer.
const float GW_QUADS[16] = {-1, -1, 0, -1, -1, 1, 0, 1, 0, -1, 1, -1, 0, 1, 1, 1};
const uint16_t GW_IDX_LEFT[6] = {0, 1, 2, 2, 1, 3};
const uint16_t GW_IDX_RIGHT[6] = {4, 5, 6, 6, 5, 7};
const float GW_SEG[4] = {-0.8f, 0.5f, 0.8f, 0.5f};
// GW_BIG again with three floats per vertex and z at 0, so it needs a stride of 12 and not the
// plain pipeline's 8.
const float GW_POS[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
const float GW_QUAD6[12] = {-0.7f, -0.7f, 0.7f, -0.7f, 0.7f, 0.7f, -0.7f, -0.7f, 0.7f, 0.7f, -0.7f, 0.7f};

static const rhi_param_field FE_FIELDS[2] = {
    {"uMVP", RHI_PARAM_MAT4, 0, 1},
    {"uColor", RHI_PARAM_VEC4, 64, 1},
};
// The colour follows the 64 bytes of the matrix, which makes 80 in all; offsets and size must stay
// in step with gw_fe_params, which is written straight into the block.
const rhi_param_layout GW_FE_LAYOUT = {FE_FIELDS, 2, 80, "FeParams"};
static const rhi_param_layout* const FE_BLOCKS[1] = {&GW_FE_LAYOUT};
static const char* const FE_ATTRS[1] = {"aPos"};

rhi_handle gw_plain_shader(void) {
    rhi_shader_desc d = {"", "", FE_ATTRS, 1, "frontend", FE_BLOCKS, 1};
    return rhi_shader_create(&d);
}

// A zero handle gives null, which gw_set_block ignores, so a shader that failed to build does not
// stop the run here.
gw_fe_params* gw_block(rhi_handle shader) { return shader ? (gw_fe_params*)rhi_shader_params(shader, 0) : nullptr; }

void gw_set_block(gw_fe_params* p, float tx, float ty, float r, float g, float b, float a) {
    if (!p) return;
    memset(p, 0, sizeof *p);
    p->mvp[0] = p->mvp[5] = p->mvp[10] = p->mvp[15] = 1.0f;
    // Elements 12 and 13 hold the translation of a column-major matrix. A tx of 0.5 shifts the
    // picture by a quarter of the viewport, 64 pixels at a width of 256.
    p->mvp[12] = tx;
    p->mvp[13] = ty;
    p->color[0] = r;
    p->color[1] = g;
    p->color[2] = b;
    p->color[3] = a;
}

void gw_plain_pipeline_desc(rhi_pipeline_desc* d, rhi_handle shader) {
    // Must come first, as the lines after it replace some of the values it sets.
    rhi_pipeline_desc_init(d);
    d->shader = shader;
    d->attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT2};
    d->attribute_count = 1;
    d->stride[0] = 8;
}

rhi_handle gw_static_vb(const void* data, uint64_t bytes) {
    rhi_buffer_desc d = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, bytes, data};
    return rhi_buffer_create(&d);
}

// Zero-filled, so a judge given a frame that was never read sees defined bytes. It may return
// null, which gw_read_frame reports as 0; the memory is released with free.
uint8_t* gw_frame_alloc(void) { return (uint8_t*)calloc(1, GW_FRAME_BYTES); }

int gw_read_frame(uint8_t* frame) { return frame && rhi_read_pixels(0, 0, GW_W, GW_H, 2, frame, 0) == RHI_OK; }

void gw_judge_sync(gw_run* run, uint32_t growth) {
    gw_say(run, "SYNC-VALIDATION: deliberate WAW hazard produced %u message(s)", growth);
    // The sense is reversed here: silence is the failure, because it shows that the validation
    // would miss real hazards too.
    if (!growth) gw_fail(run, "FAIL: synchronization validation did not report a deliberate hazard (layer inactive)");
}

void gw_group_sync(gw_run* run, int sync_on) {
    if (!sync_on) {
        gw_say(run, "SYNC-VALIDATION: off (set RHI_VK_SYNC_VALIDATION=1 to enable)");
        return;
    }
    // The counter may already hold messages from earlier groups, so the growth is measured from
    // this value: 3 before and 5 after give 2.
    uint32_t before = rhi_vk_validation_messages;
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: hazard frame_begin");
    gw_check(run, rhi_vk_test_sync_hazard() == 1, "FAIL: record the deliberate hazard");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: hazard frame_end");
    gw_judge_sync(run, rhi_vk_validation_messages - before);
    // The hazard was asked for: its messages do not fail the run.
    rhi_vk_validation_messages = before;
}

int gw_verdict(gw_run* run, uint32_t validation_messages) {
    gw_say(run, "validation messages: %u", validation_messages);
    // Any number of messages adds a single fail, so fails counts failed checks and not messages.
    if (validation_messages) gw_fail(run, "FAIL: %u validation message(s)", validation_messages);
    gw_say(run, "%s", run->fails ? "SMOKE FAILED" : "SMOKE OK");
    fflush(run->out);
    return run->fails ? 1 : 0;
}

static int sync_requested(void) {
    const char* v = getenv("RHI_VK_SYNC_VALIDATION");
    // Unset, empty or starting with 0 means off; any other text turns the group on, even a word
    // such as "no".
    return v && v[0] && v[0] != '0';
}

static void report_caps(gw_run* run) {
    const rhi_device_caps* c = rhi_caps();
    gw_say(run, "caps: backend=%d max_viewport=%dx%d max_tex=%d bc1/2/3=%u/%u/%u wireframe=%u gpu_timer=%u aniso=%.1f",
           c->backend, c->max_viewport_w, c->max_viewport_h, c->max_texture_size, c->bc1, c->bc2, c->bc3,
           c->wireframe, c->gpu_timer, (double)c->max_anisotropy);
    if (c->backend != RHI_BACKEND_VULKAN) gw_fail(run, "FAIL: caps backend != VULKAN");
    if (c->max_texture_size < 1) gw_fail(run, "FAIL: caps max_texture_size should be positive");
}

// Steps 2 to 7 once SDL is up; 0, or 2 with the window and SDL closed.
static int set_up(gw_run* run, SDL_Window** window) {
    // May be null when SDL has no current driver, and null must not reach %s.
    const char* driver = SDL_GetCurrentVideoDriver();
    gw_say(run, "SDL video driver: %s", driver ? driver : "(null)");
    // This failure and the one below are only counted; creating the window and device is still
    // tried.
    if (rhi_prepare_window(RHI_BACKEND_VULKAN) != RHI_OK) gw_fail(run, "FAIL: rhi_prepare_window(VULKAN)");
    uint32_t flags = rhi_window_flags(RHI_BACKEND_VULKAN);
    if (!flags) gw_fail(run, "FAIL: rhi_window_flags(VULKAN) should be nonzero");
    // The backend draws off-screen: no Vulkan surface, and nothing is shown.
    flags = (flags & ~(uint32_t)SDL_WINDOW_VULKAN) | SDL_WINDOW_HIDDEN;
    *window = SDL_CreateWindow("glasswake", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, GW_W, GW_H, flags);
    // From here on failures print directly and return 2, since gw_main then leaves without
    // reaching the verdict.
    if (!*window) {
        fprintf(run->err, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        SDL_Quit();
        return 2;
    }
    rhi_device_desc d = {RHI_BACKEND_VULKAN, 0, *window};
    rhi_result r = rhi_device_create(&d);
    if (r != RHI_OK) {
        fprintf(run->err, "rhi_device_create -> %d\n", r);
        SDL_DestroyWindow(*window);
        SDL_Quit();
        return 2;
    }
    int w = 0, h = 0;
    rhi_drawable_size(&w, &h);
    gw_say(run, "drawable size: %dx%d", w, h);
    // gw_px computes offsets from GW_W, so the pixel checks rely on this size.
    if (w != GW_W || h != GW_H) gw_fail(run, "FAIL: drawable size %dx%d != window %dx%d", w, h, GW_W, GW_H);
    report_caps(run);
    return 0;
}

int gw_main(gw_run* run) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(run->err, "SDL_Init failed: %s\n", SDL_GetError());
        return 2;
    }
    SDL_Window* window = nullptr;
    int st = set_up(run, &window);
    // set_up has already closed the window and SDL on this path, so closing them here would do it
    // twice.
    if (st) return st;

    // Zeroed handles, passed by address through the four texture and shader groups that follow.
    gw_textures t = {};
    gw_group_clear(run);
    gw_group_buffers(run);
    gw_group_textures(run, &t);
    gw_group_samplers(run, &t);
    gw_group_texture_negatives(run, &t);
    gw_group_frontend_shader(run, &t);
    gw_group_orientation(run);
    gw_group_culling(run);
    gw_group_review(run);
    gw_kz9 k = {};
    gw_group_material(run, &k);
    gw_group_passes(run, &k);
    // Released only after the passes group, which draws with the same material.
    gw_kz9_free(&k);
    gw_group_stencil(run);
    gw_group_wireframe(run);
    gw_group_world_debug(run);
    gw_group_streams(run);
    gw_group_follow_ups(run);
    gw_group_absent_stream(run);
    gw_group_gate(run);
    gw_group_sync(run, sync_requested());

    // The device was created on the window, so it goes first, then the window, then SDL.
    rhi_device_destroy();
    SDL_DestroyWindow(window);
    SDL_Quit();
    // Read after the device is gone, so messages raised while it is destroyed count towards the
    // verdict too.
    return gw_verdict(run, rhi_vk_validation_messages);
}
