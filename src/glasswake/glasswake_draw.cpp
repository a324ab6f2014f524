// Groups 7 to 11, 14 to 16 and 20: drawing into the main target and reading
// the picture back: orientation, culling, per-draw parameters, viewports and
// sub-rectangle reads, a frame split by the parameter arena, stencil,
// wireframe and timers, the world-debug shader, and two clears in one
// recording.
#include <cstdlib>
#include <cstring>

#include "glasswake/glasswake.h"
#include "rhi/rhi_vk.h"

// Records small frames through the rhi layer, reads the picture back and compares a few pixels
// with the colours a correct draw must leave. Each gw_group_ function creates its resources,
// records one or more frames, then hands the bytes to a gw_judge_ function, which needs no device
// and looks at pixels or counters alone. A failure is reported through gw_fail or gw_check and the
// run usually goes on, so a judge is called only where its read succeeded. Pixel coordinates count
// from the top-left, while viewports follow GL and count from the bottom-left. Viewport, parameter
// block and arena limit outlive a single draw, so tests that change them have to mind what runs
// next.
static const uint8_t* px(const uint8_t* f, int x, int y) { return gw_px(f, x, y); }
// Expands to four arguments for four %u in a format string. The argument is evaluated four times,
// so pass a plain pointer and nothing with a side effect.
#define RGBA4(p) (p)[0], (p)[1], (p)[2], (p)[3]
#define RGB3(p) (p)[0], (p)[1], (p)[2]

// --- group 7 ---------------------------------------------------------------

void gw_judge_orientation(gw_run* run, const uint8_t* f) {
    // The four probes sit 10 pixels or so inside the corners of a 256 by 192 picture. One red
    // corner out of four tells a vertical flip (red at the bottom-left) from a horizontal one (red
    // at the top-right).
    const uint8_t *tl = px(f, 10, 10), *tr = px(f, 246, 10), *bl = px(f, 10, 182), *br = px(f, 246, 182);
    gw_say(run, "P11e corners RGBA  top-left=%u,%u,%u,%u  top-right=%u,%u,%u,%u", RGBA4(tl), RGBA4(tr));
    gw_say(run, "                   bottom-left=%u,%u,%u,%u  bottom-right=%u,%u,%u,%u", RGBA4(bl), RGBA4(br));
    if (!gw_is_red(tl)) gw_fail(run, "FAIL: top-left must be red (triangle), got %u,%u,%u,%u", RGBA4(tl));
    if (!gw_is_black(br)) gw_fail(run, "FAIL: bottom-right (opposite corner) must be black, got %u,%u,%u,%u", RGBA4(br));
    if (!gw_is_black(bl)) gw_fail(run, "FAIL: bottom-left must be black (Y-orientation), got %u,%u,%u,%u", RGBA4(bl));
    if (!gw_is_black(tr)) gw_fail(run, "FAIL: top-right must be black (triangle is left-only), got %u,%u,%u,%u", RGBA4(tr));
    gw_say(run, "P11e triangle: red in TOP-LEFT, opposite corner black -> Y-orientation matches GL");
}

void gw_group_orientation(gw_run* run) {
    rhi_handle sh = gw_plain_shader();
    if (!sh) gw_fail(run, "FAIL: P11e frontend shader_create");
    gw_fe_params* b = gw_block(sh);
    if (!b)
        gw_fail(run, "FAIL: P11e shader_params");
    else
        gw_set_block(b, 0, 0, 1, 0, 0, 1);
    rhi_pipeline_desc d;
    gw_plain_pipeline_desc(&d, sh);
    d.depth_write = 0;
    uint32_t pl = rhi_pipeline_create(&d);
    if (!pl) gw_fail(run, "FAIL: P11e pipeline_create");
    // Creating a pipeline from an equal description must give back the same id, because pipelines
    // are looked up by value and not by the address of the description.
    if (rhi_pipeline_create(&d) != pl) gw_fail(run, "FAIL: P11e pipeline dedup by value");
    rhi_handle vb = gw_static_vb(GW_TRI, sizeof GW_TRI);
    if (!vb) gw_fail(run, "FAIL: P11e vertex buffer_create");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: P11e frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: P11e clear black");
    rhi_cmd_bind_pipeline(pl);
    rhi_cmd_bind_vertex_buffer(0, vb, 0);
    rhi_cmd_draw(3, 0);
    uint8_t* f = gw_frame_alloc();
    if (!f) gw_fail(run, "FAIL: P11e frame alloc");
    // With no buffer the read is skipped and read is 0, so the judge never sees a null or unfilled
    // picture. The read comes before rhi_frame_end, while the frame is still open.
    int read = f && gw_check(run, gw_read_frame(f), "FAIL: P11e read_pixels");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: P11e frame_end");
    if (read) gw_judge_orientation(run, f);
    free(f);
    rhi_buffer_destroy(vb);
    rhi_shader_destroy(sh);
}

// --- group 8 ---------------------------------------------------------------

const char* const GW_CULL_LABELS[4] = {
    "CULL_BACK keeps a GL-CCW triangle",
    "CULL_BACK culls a GL-CW triangle",
    "CULL_FRONT culls a GL-CCW triangle",
    "CULL_FRONT keeps a GL-CW triangle",
};

// The index has the same meaning here, in GW_CULL_LABELS and in the loop of gw_group_culling, so
// all three must change together. Cases 0 and 3 keep the triangle and want red; cases 1 and 2 cull
// it and want the black of the clear.
void gw_judge_cull(gw_run* run, int which, const uint8_t* f) {
    const uint8_t* c = px(f, 128, 96);
    int want_red = which == 0 || which == 3;
    if (want_red ? !gw_is_red(c) : !gw_is_black(c)) gw_fail(run, "FAIL: P11f-3 %s, got %u,%u,%u,%u", GW_CULL_LABELS[which], RGBA4(c));
}

// Draws two triangles of opposite winding under both cull modes, one frame for each pairing.
// Testing both modes matters: if culling did nothing, the two culled cases would turn red, and if
// the winding were reversed, all four would fail.
void gw_group_culling(gw_run* run) {
    rhi_handle sh = gw_plain_shader();
    gw_fe_params* b = gw_block(sh);
    if (!b) gw_fail(run, "FAIL: P11f-3 frontend shader_create");
    gw_set_block(b, 0, 0, 1, 0, 0, 1);
    rhi_handle big = gw_static_vb(GW_BIG, sizeof GW_BIG), cw = gw_static_vb(GW_CW, sizeof GW_CW);
    for (int i = 0; i < 4; i++) {
        rhi_pipeline_desc d;
        gw_plain_pipeline_desc(&d, sh);
        // Cases 0 and 1 use BACK, 2 and 3 use FRONT, while the buffer alternates between
        // counter-clockwise and clockwise. Case 2 is therefore FRONT with the counter-clockwise
        // triangle, which must vanish.
        d.cull = i < 2 ? RHI_CULL_BACK : RHI_CULL_FRONT;
        uint32_t pl = rhi_pipeline_create(&d);
        uint8_t* f = gw_frame_alloc();
        gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: P11f-3 frame_begin");
        rhi_cmd_clear_main(GW_BLACK, 1.0f);
        rhi_cmd_bind_pipeline(pl);
        rhi_cmd_bind_vertex_buffer(0, (i == 0 || i == 2) ? big : cw, 0);
        rhi_cmd_draw(3, 0);
        int read = gw_check(run, gw_read_frame(f), "FAIL: P11f-3 read_pixels");
        gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: P11f-3 frame_end");
        if (read) gw_judge_cull(run, i, f);
        free(f);
    }
    gw_say(run, "P11f-3 cull winding: BACK/FRONT agree with GL CCW-front convention");
    rhi_buffer_destroy(big);
    rhi_buffer_destroy(cw);
    rhi_shader_destroy(sh);
}

// --- groups 9 to 11 --------------------------------------------------------

struct review {
    // The struct is filled and released by gw_group_review and shared by its three tests. The
    // block is obtained from the shader and is not freed on its own, so it must not be used after
    // the shader is destroyed.
    rhi_handle shader;
    gw_fe_params* block;
    uint32_t pipeline;
    rhi_handle tri, big;
    uint8_t* frame;
};

// Red at the top-left, then the same triangle moved by (1, -1) in green.
static void two_draws(review* r) {
    rhi_cmd_bind_pipeline(r->pipeline);
    rhi_cmd_bind_vertex_buffer(0, r->tri, 0);
    gw_set_block(r->block, 0, 0, 1, 0, 0, 1);
    rhi_cmd_draw(3, 0);
    // The same block is overwritten between two draws of one recording. Each draw has to keep the
    // values present when it was issued; if both read the block at submission, the red triangle
    // would be missing and both would land green at the lower right.
    gw_set_block(r->block, 1, -1, 0, 1, 0, 1);
    rhi_cmd_draw(3, 0);
}

// Both probes hit the same point of the triangle. Moving by (1, -1) in clip space is half the
// picture each way, 128 pixels right and 96 down, so (43,32) becomes (171,128).
void gw_judge_multi_draw(gw_run* run, const uint8_t* f) {
    const uint8_t *a = px(f, 43, 32), *b = px(f, 171, 128);
    gw_say(run, "MULTI-DRAW  red-quadrant(43,32)=%u,%u,%u,%u  green-quadrant(171,128)=%u,%u,%u,%u", RGBA4(a), RGBA4(b));
    if (!gw_is_red(a)) gw_fail(run, "FAIL: top-left quadrant must be RED (per-draw snapshot), got %u,%u,%u,%u", RGBA4(a));
    if (!gw_is_green(b)) gw_fail(run, "FAIL: bottom-right quadrant must be GREEN, got %u,%u,%u,%u", RGBA4(b));
    gw_say(run, "MULTI-DRAW: two DIFFERENT params -> RED + GREEN quadrants (not both last colour)");
}

// Runs under the normal arena limit. mid_flush repeats the same two draws with a tiny one, so this
// test shows that per-draw parameters work before a flush comes into play.
static void multi_draw(gw_run* run, review* r) {
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: multi-draw frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: multi-draw clear");
    two_draws(r);
    int read = gw_check(run, gw_read_frame(r->frame), "FAIL: multi-draw read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: multi-draw frame_end");
    if (read) gw_judge_multi_draw(run, r->frame);
}

// Rectangles as x, y, width, height from the top-left. They cover full-width top rows, a strip
// ending on the last row (189 + 3 = 192), one across the colour edge at row 96 (rows 88 to 103),
// and one with odd position and size.
static const int RECTS[4][4] = {{0, 0, 256, 2}, {5, 189, 40, 3}, {10, 88, 60, 16}, {17, 23, 31, 29}};

// Rows 48 and 144 are the middles of the two halves. A read that counted rows from the bottom
// would turn 48 into 143 and swap the two colours, so both checks would fail.
void gw_judge_partial_read(gw_run* run, const uint8_t top[4], const uint8_t bottom[4]) {
    gw_say(run, "PARTIAL-READ  y=%d (top-down)=%u,%u,%u,%u  y=%d=%u,%u,%u,%u", 48, RGBA4(top), 144, RGBA4(bottom));
    if (!gw_is_black(top)) gw_fail(run, "FAIL: sub-read in the top half must be black, got %u,%u,%u,%u", RGBA4(top));
    if (!gw_is_blue(bottom)) gw_fail(run, "FAIL: sub-read in the bottom half must be blue, got %u,%u,%u,%u", RGBA4(bottom));
}

void gw_judge_partial_vp(gw_run* run, const uint8_t* f) {
    const uint8_t *bottom = px(f, 128, 144), *top = px(f, 128, 48);
    gw_say(run, "PARTIAL-VP  bottom(128,%d)=%u,%u,%u,%u  top(128,%d)=%u,%u,%u,%u", 144, RGBA4(bottom), 48, RGBA4(top));
    if (!gw_is_blue(bottom))
        gw_fail(run, "FAIL: GL bottom-half viewport must colour the BOTTOM of the image, got %u,%u,%u,%u", RGBA4(bottom));
    if (!gw_is_black(top)) gw_fail(run, "FAIL: top half must be untouched (black), got %u,%u,%u,%u", RGBA4(top));
    gw_say(run, "PARTIAL-VP: bottom-half GL viewport lands in image bottom half (matches GL)");
}

// Fills the lower half with blue, then reads the same picture whole, as single pixels and as
// rectangles, all inside one open frame. The full read is the reference for the rectangles, so it
// has to come first.
static void partial(gw_run* run, review* r) {
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: partial-vp frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: partial-vp clear");
    // The origin is the bottom-left as in GL, so y 0 with height 96 covers image rows 96 to 191.
    // Rows 0 to 95 keep the black of the clear.
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 96) == RHI_OK, "FAIL: set bottom-half viewport");
    rhi_cmd_bind_pipeline(r->pipeline);
    rhi_cmd_bind_vertex_buffer(0, r->big, 0);
    gw_set_block(r->block, 0, 0, 0, 0, 1, 1);
    rhi_cmd_draw(3, 0);
    int read = gw_check(run, gw_read_frame(r->frame), "FAIL: partial-vp read");
    uint8_t top[4] = {}, bottom[4] = {};
    int t = gw_check(run, rhi_read_pixels(128, 48, 1, 1, 2, top, 0) == RHI_OK, "FAIL: partial read top");
    int b = gw_check(run, rhi_read_pixels(128, 144, 1, 1, 2, bottom, 0) == RHI_OK, "FAIL: partial read bottom");
    if (t && b) gw_judge_partial_read(run, top, bottom);
    for (int i = 0; i < 4; i++) {
        const int* q = RECTS[i];
        uint8_t* sub = (uint8_t*)calloc((size_t)q[2] * q[3], 4);
        // The flag starts true only if the allocation, the earlier full read and this read all
        // succeeded. A missing piece thus counts as a difference and is reported for this
        // rectangle.
        int same = sub && read && rhi_read_pixels(q[0], q[1], q[2], q[3], 2, sub, 0) == RHI_OK;
        // Rows of the sub-read are packed at its own width, rows of the frame at the full width,
        // so they are compared one by one. For the third rectangle, row 8 begins at byte 8 * 60 *
        // 4 = 1920 of sub and is matched against pixel (10,96) of the frame. The loop stops at the
        // first row that differs.
        for (int row = 0; same && row < q[3]; row++)
            same = memcmp(sub + (size_t)row * q[2] * 4, px(r->frame, q[0], q[1] + row), (size_t)q[2] * 4) == 0;
        if (!same)
            gw_fail(run, "FAIL: sub-rect read %d (%d,%d %dx%d) differs from the full-frame crop", i, q[0], q[1], q[2], q[3]);
        free(sub);
    }
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: partial-vp frame_end");
    // mid_flush sets no viewport of its own and its red probe lies in the upper half, so the full
    // viewport is put back before it runs.
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: restore full viewport");
    if (read) gw_judge_partial_vp(run, r->frame);
}

// Without a flush the colours would prove no more than multi_draw does, so a count of zero is a
// failure by itself. Red must also survive: a render pass restarted with a clear after the flush
// would wipe the first triangle and leave black at (43,32).
void gw_judge_mid_flush(gw_run* run, uint32_t flushes, const uint8_t* f) {
    const uint8_t *a = px(f, 43, 32), *b = px(f, 171, 128);
    gw_say(run, "MID-FLUSH   flushes=%u  red(43,32)=%u,%u,%u,%u  green(171,128)=%u,%u,%u,%u", flushes, RGBA4(a), RGBA4(b));
    if (!flushes) gw_fail(run, "FAIL: a mid-frame arena flush must have occurred");
    if (!gw_is_red(a)) gw_fail(run, "FAIL: earlier draw's RED must survive the mid-frame flush, got %u,%u,%u,%u", RGBA4(a));
    if (!gw_is_green(b)) gw_fail(run, "FAIL: post-flush GREEN present, got %u,%u,%u,%u", RGBA4(b));
    gw_say(run, "MID-FLUSH: arena overflow flushed mid-frame; earlier draw preserved (loadOp=LOAD)");
}

static void mid_flush(gw_run* run, review* r) {
    // The counter runs for the whole program, so only its growth during this test is judged.
    // Unsigned subtraction keeps the difference right even if the counter wraps.
    uint32_t before = rhi_vk_arena_flushes;
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: flush-test frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: flush-test clear");
    // The limit is lowered after the clear and inside the open frame, so the overflow has to
    // happen among the two draws, when there is already a picture to lose. gw_group_review puts
    // the default back.
    rhi_vk_test_force_arena(128);
    two_draws(r);
    int read = gw_check(run, gw_read_frame(r->frame), "FAIL: flush-test read");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: flush-test frame_end");
    if (read) gw_judge_mid_flush(run, rhi_vk_arena_flushes - before, r->frame);
}

// Builds the resources once and runs the three tests in a fixed order. mid_flush comes last
// because it leaves the arena limit lowered, which is undone only at the end of this function.
void gw_group_review(gw_run* run) {
    // Zeroing lets the release code below run on whatever was created, as free accepts the null
    // frame left by a failed allocation.
    review r = {};
    r.shader = gw_plain_shader();
    if (!r.shader) gw_fail(run, "FAIL: review frontend shader_create");
    r.block = gw_block(r.shader);
    rhi_pipeline_desc d;
    gw_plain_pipeline_desc(&d, r.shader);
    d.depth_write = 0;
    r.pipeline = rhi_pipeline_create(&d);
    if (!r.pipeline) gw_fail(run, "FAIL: review pipeline_create");
    r.tri = gw_static_vb(GW_TRI, sizeof GW_TRI);
    if (!r.tri) gw_fail(run, "FAIL: review vertex buffer_create");
    r.big = gw_static_vb(GW_BIG, sizeof GW_BIG);
    if (!r.big) gw_fail(run, "FAIL: review big-triangle buffer_create");
    r.frame = gw_frame_alloc();
    if (!r.frame) gw_fail(run, "FAIL: review frame alloc");
    if (r.frame && r.block) {
        multi_draw(run, &r);
        partial(run, &r);
        mid_flush(run, &r);
    }
    free(r.frame);
    rhi_buffer_destroy(r.tri);
    rhi_buffer_destroy(r.big);
    rhi_shader_destroy(r.shader);
    rhi_vk_test_force_arena(GW_ARENA_DEFAULT);
}

// --- group 14 --------------------------------------------------------------

void gw_judge_stencil(gw_run* run, const uint8_t* first, const uint8_t* second) {
    // Either picture may be null when its read failed, and the other is still judged. Point
    // (43,32) lies inside the stencil footprint and (171,128) outside it.
    if (first) {
        const uint8_t *m = px(first, 43, 32), *o = px(first, 171, 128);
        gw_say(run, "STENCIL masked(43,32)=%u,%u,%u,%u open(171,128)=%u,%u,%u,%u", RGBA4(m), RGBA4(o));
        if (!gw_is_black(m)) gw_fail(run, "FAIL: stencil-INCR footprint must be masked by EQUAL 0, got %u,%u,%u", RGB3(m));
        if (!gw_is_green(o))
            gw_fail(run, "FAIL: outside the INCR footprint stencil is still 0 -> green, got %u,%u,%u", RGB3(o));
    }
    // This is the point that was masked in the first picture. It can be green now only if the ones
    // left in the stencil were removed by the clear.
    if (second && !gw_is_green(px(second, 43, 32))) gw_fail(run, "FAIL: after clear_main the stencil is 0 again");
}

// Marks a triangle in the stencil, then draws a large green triangle that may pass only where the
// stencil is still 0. A second frame repeats just the large draw to show that the clear has reset
// the marks.
void gw_group_stencil(gw_run* run) {
    rhi_handle sh = gw_plain_shader();
    if (!sh) gw_fail(run, "FAIL: stencil frontend shader_create");
    gw_fe_params* b = gw_block(sh);
    gw_set_block(b, 0, 0, 0, 1, 0, 1);
    rhi_pipeline_desc a;
    gw_plain_pipeline_desc(&a, sh);
    a.depth_write = 0;
    // The first pass writes no colour, so the black seen later inside the footprint comes from the
    // clear and not from this draw. Its sole effect is to raise the stencil from 0 to 1 under the
    // triangle.
    a.color_mask = 0;
    a.stencil_test = 1;
    a.stencil_compare = RHI_COMPARE_ALWAYS;
    a.stencil_pass = RHI_STENCIL_INCR;
    rhi_pipeline_desc bd = a;
    bd.color_mask = 15;
    // With reference 0, a marked pixel compares 1 to 0 and is rejected, while an unmarked one
    // compares 0 to 0 and turns green. KEEP leaves the values as they are, so this pass cannot
    // hide its own marks from the next frame.
    bd.stencil_compare = RHI_COMPARE_EQUAL;
    bd.stencil_ref = 0;
    bd.stencil_pass = RHI_STENCIL_KEEP;
    uint32_t pa = rhi_pipeline_create(&a), pb = rhi_pipeline_create(&bd);
    // The two descriptions share shader and vertex layout and differ in colour mask and stencil
    // state. Equal ids would mean the lookup by value ignores those fields.
    if (!pa || !pb || pa == pb) gw_fail(run, "FAIL: stencil pipelines");
    rhi_handle tri = gw_static_vb(GW_TRI, sizeof GW_TRI), big = gw_static_vb(GW_BIG, sizeof GW_BIG);
    uint8_t* f = gw_frame_alloc();
    uint8_t* g = gw_frame_alloc();
    if (!f || !g) gw_fail(run, "FAIL: stencil frame alloc");
    if (f && g && b) {
        gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: stencil viewport");
        gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: stencil frame_begin");
        gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: stencil clear (clears stencil to 0)");
        rhi_cmd_bind_pipeline(pa);
        rhi_cmd_bind_vertex_buffer(0, tri, 0);
        rhi_cmd_draw(3, 0);
        rhi_cmd_bind_pipeline(pb);
        rhi_cmd_bind_vertex_buffer(0, big, 0);
        rhi_cmd_draw(3, 0);
        int r1 = gw_check(run, gw_read_frame(f), "FAIL: stencil read");
        gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: stencil frame_end");
        gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: stencil2 frame_begin");
        gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: stencil2 clear");
        // The marking pass is left out on purpose. Any masking in this frame could come only from
        // stencil values carried over from the first.
        rhi_cmd_bind_pipeline(pb);
        rhi_cmd_bind_vertex_buffer(0, big, 0);
        rhi_cmd_draw(3, 0);
        int r2 = gw_check(run, gw_read_frame(g), "FAIL: stencil2 read");
        gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: stencil2 frame_end");
        gw_judge_stencil(run, r1 ? f : nullptr, r2 ? g : nullptr);
        gw_say(run, "STENCIL: INCR then EQUAL-0 draw is masked; clear_main resets stencil to 0");
    }
    free(f);
    free(g);
    rhi_buffer_destroy(tri);
    rhi_buffer_destroy(big);
    rhi_shader_destroy(sh);
}

// --- group 15 --------------------------------------------------------------

static const float WIRE_TRI[6] = {-0.8f, -0.8f, 0.8f, -0.8f, -0.8f, 0.8f};

// Counts over an inclusive range of rows, 11 pixels for 167 to 177. A band is used in place of one
// pixel because the exact row a thin line lands on depends on rasterisation.
static int green_in_column(const uint8_t* f, int x, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; y++) n += gw_is_green(px(f, x, y));
    return n;
}

// Stage 0 is the filled draw, 1 the wireframe draw and 2 the filled draw after switching back.
// Pixel (64,64) is inside WIRE_TRI and well clear of its edges: in its row the triangle runs from
// about x 26 to x 86.
void gw_judge_wire(gw_run* run, int stage, const uint8_t* f) {
    const uint8_t* c = px(f, 64, 64);
    if (stage == 0 && !gw_is_green(c)) gw_fail(run, "FAIL: filled triangle interior should be green, got %u,%u,%u", RGB3(c));
    if (stage == 1) {
        if (!gw_is_black(c)) gw_fail(run, "FAIL: wireframe triangle interior must stay black, got %u,%u,%u", RGB3(c));
        // The bottom edge at y -0.8 falls near row (1 + 0.8) * 96 = 172.8, inside the first band.
        // The sloping edge crosses column 128 near row 96, so green in rows 43 to 53 cannot come
        // from the triangle and must be the separate line segment.
        int edge = green_in_column(f, 128, 167, 177), line = green_in_column(f, 128, 43, 53);
        gw_say(run, "WIREFRAME: interior=%u,%u,%u edge pixels lit=%d line-pipeline pixels lit=%d", RGB3(c), edge, line);
        if (!edge) gw_fail(run, "FAIL: wireframe must draw the triangle edge");
        if (!line) gw_fail(run, "FAIL: a LINES pipeline still draws in wireframe mode");
    }
    if (stage == 2 && !gw_is_green(c)) gw_fail(run, "FAIL: wireframe off draws filled again");
}

// Continues in the frame that wire_frames left open, and ends it. The timer is reused, destroyed
// and created again while earlier measurements are still in the recording, which is where slot
// reuse could mix up old and new stamps.
static void wire_timers(gw_run* run, rhi_handle t) {
    gw_check(run, rhi_cmd_timer_begin(t) == RHI_OK, "FAIL: timer reuse begin");
    gw_check(run, rhi_cmd_timer_end() == RHI_OK, "FAIL: timer reuse end");
    gw_check(run, rhi_cmd_timer_begin(t) == RHI_OK, "FAIL: timer reuse in the same recording (frame split)");
    gw_check(run, rhi_cmd_timer_end() == RHI_OK, "FAIL: timer reuse end 2");
    rhi_timer_destroy(t);
    rhi_handle t2 = rhi_timer_create();
    // The new timer may take over the slot of the old one, but its handle must differ. Otherwise
    // code still holding the old handle would reach the new timer.
    gw_check(run, t2 && t2 != t, "FAIL: recycled timer slot gets a new generation");
    gw_check(run, rhi_cmd_timer_begin(t2) == RHI_OK, "FAIL: begin on a recycled slot");
    gw_check(run, rhi_cmd_timer_end() == RHI_OK, "FAIL: end on a recycled slot");
    rhi_timer_destroy(t2);
    rhi_handle t3 = rhi_timer_create();
    gw_check(run, rhi_cmd_timer_begin(t3) == RHI_OK, "FAIL: begin on a re-created timer (frame split)");
    gw_check(run, rhi_cmd_timer_end() == RHI_OK, "FAIL: end on a re-created timer");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: wire frame_end");
    uint64_t ns = 0;
    // Readiness is asked for only after the frame has ended, since stamps that were never
    // submitted have no result. The handle is then destroyed, and the same read must go from 1 to
    // 0.
    gw_check(run, rhi_timer_read(t3, &ns) == 1, "FAIL: timer ready after frame_end");
    rhi_timer_destroy(t3);
    gw_check(run, rhi_timer_read(t3, &ns) == 0, "FAIL: destroyed timer handle is stale");
    gw_check(run, rhi_cmd_timer_begin(t3) == RHI_ERR_INVALID, "FAIL: begin on a stale timer");
    gw_say(run, "P11g-1: wireframe fill/edge/lines-unaffected, timers begin/end/read/reuse/stale OK");
}

// Three pictures come from one open frame: filled, wireframe, filled again. Timer rules are
// checked along the way, so the order of calls is itself under test and a call moved across a read
// or a frame boundary changes the expected result.
static void wire_frames(gw_run* run, uint32_t g, uint32_t l, rhi_handle tri, rhi_handle seg, uint8_t* f) {
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: wire viewport");
    const rhi_device_caps* caps = rhi_caps();
    if (!caps->wireframe) gw_fail(run, "FAIL: lavapipe has fillModeNonSolid");
    rhi_handle t = rhi_timer_create();
    if (!caps->gpu_timer || !t) gw_fail(run, "FAIL: timer_create with caps.gpu_timer");
    gw_check(run, rhi_cmd_timer_begin(t) == RHI_ERR_INVALID, "FAIL: timer_begin outside a frame");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: wire frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: wire clear");
    uint64_t ns = 0;
    // Nothing has been measured yet, so the timer must report not ready instead of handing back a
    // meaningless time.
    gw_check(run, rhi_timer_read(t, &ns) == 0, "FAIL: never-measured timer is not ready");
    gw_check(run, rhi_cmd_timer_end() == RHI_ERR_INVALID, "FAIL: timer_end with none running");
    gw_check(run, rhi_cmd_timer_begin(t) == RHI_OK, "FAIL: timer_begin");
    gw_check(run, rhi_cmd_timer_begin(t) == RHI_ERR_INVALID, "FAIL: timer_begin while running");
    gw_check(run, rhi_cmd_timer_begin(0x7FFFFF) == RHI_ERR_INVALID, "FAIL: timer_begin bad handle");
    rhi_cmd_bind_pipeline(g);
    rhi_cmd_bind_vertex_buffer(0, tri, 0);
    rhi_cmd_draw(3, 0);
    // Ending must still succeed after the refused begins above, which shows that a rejected call
    // leaves the running measurement alone.
    gw_check(run, rhi_cmd_timer_end() == RHI_OK, "FAIL: timer_end");
    gw_check(run, rhi_timer_read(t, &ns) == 0, "FAIL: timer not ready while its stamps are unsubmitted");
    if (gw_check(run, gw_read_frame(f), "FAIL: wire fill read")) gw_judge_wire(run, 0, f);
    // No frame end lies between this and the not-ready check above. Reading the picture has to
    // submit the recording so far, and that makes the stamps available while the frame stays open.
    gw_check(run, rhi_timer_read(t, &ns) == 1, "FAIL: timer ready after the frame was submitted");
    gw_say(run, "TIMER: draw measured %llu ns", (unsigned long long)ns);

    gw_check(run, rhi_cmd_set_wireframe(1) == RHI_OK, "FAIL: set_wireframe(1)");
    // The clear removes the filled triangle of the first stage. Without it the interior would
    // still be green and the wireframe check would fail.
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: wire clear 2");
    rhi_cmd_bind_pipeline(g);
    rhi_cmd_bind_vertex_buffer(0, tri, 0);
    rhi_cmd_draw(3, 0);
    rhi_cmd_bind_pipeline(l);
    rhi_cmd_bind_vertex_buffer(0, seg, 0);
    rhi_cmd_draw(2, 0);
    // Wireframe is a mode of the device state and not part of a pipeline description, so it stays
    // on until switched off. The third stage uses the same pipeline g and depends on this.
    gw_check(run, rhi_cmd_set_wireframe(0) == RHI_OK, "FAIL: set_wireframe(0)");
    if (gw_check(run, gw_read_frame(f), "FAIL: wire read")) gw_judge_wire(run, 1, f);

    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: wire clear 3");
    rhi_cmd_bind_pipeline(g);
    rhi_cmd_bind_vertex_buffer(0, tri, 0);
    rhi_cmd_draw(3, 0);
    if (gw_check(run, gw_read_frame(f), "FAIL: wire read 3")) gw_judge_wire(run, 2, f);
    wire_timers(run, t);
}

void gw_group_wireframe(gw_run* run) {
    // Taken before anything is created, so messages raised while building or destroying the
    // resources count as well as those from drawing.
    uint32_t before = rhi_vk_validation_messages;
    rhi_handle sh = gw_plain_shader();
    if (!sh) gw_fail(run, "FAIL: wire shader_create");
    gw_fe_params* b = gw_block(sh);
    gw_set_block(b, 0, 0, 0, 1, 0, 1);
    rhi_pipeline_desc d;
    gw_plain_pipeline_desc(&d, sh);
    d.depth_write = 0;
    uint32_t g = rhi_pipeline_create(&d);
    // Only the topology changes between the two pipelines, so differing ids show that it takes
    // part in the lookup by value.
    d.topology = RHI_TOPOLOGY_LINES;
    uint32_t l = rhi_pipeline_create(&d);
    if (!g || !l || g == l) gw_fail(run, "FAIL: wire pipelines");
    rhi_handle tri = gw_static_vb(WIRE_TRI, sizeof WIRE_TRI), seg = gw_static_vb(GW_SEG, sizeof GW_SEG);
    uint8_t* f = gw_frame_alloc();
    if (!f || !b) gw_fail(run, "FAIL: wire alloc");
    else wire_frames(run, g, l, tri, seg, f);
    free(f);
    rhi_buffer_destroy(tri);
    rhi_buffer_destroy(seg);
    rhi_shader_destroy(sh);
    uint32_t growth = rhi_vk_validation_messages - before;
    if (growth) gw_fail(run, "FAIL: P11g-1 tests raised %u validation message(s)", growth);
}

// --- group 16 --------------------------------------------------------------

static const int WANT_DEBUG[3][3] = {{200, 100, 50}, {128, 128, 255}, {217, 217, 230}};

// Mode 0 must show the vertex colour 200,100,50 unchanged. Mode 1 shows the normal (0,0,1) moved
// from -1..1 to 0..255: (0 + 1) / 2 * 255 = 127.5 gives 128 twice, and 1 gives 255. Mode 2 is a
// fixed colour.
void gw_judge_world_debug(gw_run* run, int mode, const uint8_t* f) {
    const uint8_t* c = px(f, 128, 96);
    const int* w = WANT_DEBUG[mode];
    gw_say(run, "WORLD-DEBUG mode %d centre=%u,%u,%u", mode, RGB3(c));
    if (!gw_near8(c[0], w[0]) || !gw_near8(c[1], w[1]) || !gw_near8(c[2], w[2]))
        gw_fail(run, "FAIL: world_debug mode %d wants %d,%d,%d got %u,%u,%u", mode, w[0], w[1], w[2], RGB3(c));
}

void gw_group_world_debug(gw_run* run) {
    uint32_t before = rhi_vk_validation_messages;
    // The matrix fills bytes 0 to 63 and the mode follows at 64. The block size of 80 is the used
    // 68 bytes rounded up to a multiple of 16. The writes into the block below rely on these
    // offsets.
    static const rhi_param_field fields[2] = {{"u_MVP", RHI_PARAM_MAT4, 0, 1}, {"u_DebugMode", RHI_PARAM_INT, 64, 1}};
    static const rhi_param_layout layout = {fields, 2, 80, "WorldDebugParams"};
    static const rhi_param_layout* const blocks[1] = {&layout};
    static const char* const attrs[4] = {"a_Position", "a_Normal", "a_UV0", "a_Color"};
    rhi_shader_desc sd = {"", "", attrs, 4, "world_debug", blocks, 1};
    rhi_handle sh = rhi_shader_create(&sd);
    if (!sh) gw_fail(run, "FAIL: world_debug shader_create");
    rhi_pipeline_desc d;
    rhi_pipeline_desc_init(&d);
    d.shader = sh;
    // Locations follow the order of attrs, not the order in memory: the normal is location 1 at
    // byte 20, the texture coordinate location 2 at byte 12. Position takes 0 to 11 and colour 32
    // to 35, which gives the stride of 36.
    d.attributes[0] = {0, 0, 0, RHI_VERTEX_FLOAT3};
    d.attributes[1] = {1, 0, 20, RHI_VERTEX_FLOAT3};
    d.attributes[2] = {2, 0, 12, RHI_VERTEX_FLOAT2};
    d.attributes[3] = {3, 0, 32, RHI_VERTEX_UBYTE4};
    d.attribute_count = 4;
    d.stride[0] = 36;
    uint32_t pl = rhi_pipeline_create(&d);
    if (!pl) gw_fail(run, "FAIL: world_debug pipeline");
    // Three vertices of 36 bytes. The texture coordinates are never written below and stay zero.
    uint8_t verts[108] = {};
    for (int i = 0; i < 3; i++) {
        uint8_t* v = verts + 36 * i;
        memcpy(v, GW_POS + 3 * i, 12);
        const float normal[3] = {0, 0, 1};
        memcpy(v + 20, normal, 12);
        const uint8_t colour[4] = {200, 100, 50, 255};
        memcpy(v + 32, colour, 4);
    }
    rhi_handle vb = gw_static_vb(verts, sizeof verts);
    uint8_t* f = gw_frame_alloc();
    uint8_t* block = sh ? (uint8_t*)rhi_shader_params(sh, 0) : nullptr;
    if (!f || !block || !vb) {
        gw_fail(run, "FAIL: world_debug setup");
    } else {
        for (int m = 0; m < 3; m++) {
            float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            memcpy(block, id, sizeof id);
            // Copied through a 32-bit integer so that exactly the four bytes declared at offset 64
            // are written, whatever the size of int.
            int32_t mode = m;
            memcpy(block + 64, &mode, 4);
            gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: world_debug viewport");
            gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: world_debug frame_begin");
            gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: world_debug clear");
            rhi_cmd_bind_pipeline(pl);
            rhi_cmd_bind_vertex_buffer(0, vb, 0);
            rhi_cmd_draw(3, 0);
            int read = gw_check(run, gw_read_frame(f), "FAIL: world_debug read");
            gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: world_debug frame_end");
            if (read) gw_judge_world_debug(run, m, f);
        }
    }
    free(f);
    rhi_buffer_destroy(vb);
    rhi_shader_destroy(sh);
    uint32_t growth = rhi_vk_validation_messages - before;
    if (growth) gw_fail(run, "FAIL: P11g-2 tests raised %u validation message(s)", growth);
    gw_say(run, "P11g-2: world_debug prelight / normals / solid modes OK");
}

// --- group 20 --------------------------------------------------------------

void gw_judge_gate(gw_run* run, const uint8_t* f) {
    if (!gw_is_blue(px(f, 128, 96))) gw_fail(run, "FAIL: the second clear wins");
}

// Records two clears with no draw between them, differing in colour and depth. The second must
// take effect although the first has not been consumed by any draw, and blue at the centre shows
// that it did.
void gw_group_gate(gw_run* run) {
    uint32_t before = rhi_vk_validation_messages;
    uint8_t* f = gw_frame_alloc();
    if (!f) {
        gw_fail(run, "FAIL: double clear alloc");
        return;
    }
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: double clear frame_begin");
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    gw_check(run, rhi_cmd_clear_main(red, 1.0f) == RHI_OK, "FAIL: first clear");
    gw_check(run, rhi_cmd_clear_main(blue, 0.5f) == RHI_OK, "FAIL: second clear, same recording");
    if (gw_check(run, gw_read_frame(f), "FAIL: double clear read")) gw_judge_gate(run, f);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: double clear frame_end");
    gw_say(run, "GATE: back-to-back clears in one recording OK");
    free(f);
    uint32_t growth = rhi_vk_validation_messages - before;
    if (growth) gw_fail(run, "FAIL: double clear raised %u validation message(s)", growth);
}
