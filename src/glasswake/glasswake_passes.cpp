// Group 13: passes into textures and copies from the main target, drawn
// with the kz9 material of group 12: clears and viewports of passes, their
// orientation in the texture and when sampled, cube faces, depth kept
// across passes, a flush inside a pass, colour and depth copies with their
// row order, rejected copies and passes, restores and destroys in passes.
#include <cstdlib>
#include <cstring>

#include "glasswake/glasswake.h"
#include "rhi/rhi_vk.h"

// Drives render passes and main-target copies through the rhi calls, then judges the resulting
// pixels. gw_group_passes builds the shared textures and one read-back buffer, then runs
// clear_and_orient, cube_and_depth, flush_in_pass and copies in that order. The first of these
// ends the frame that the group opened, and the later ones begin their own. The static functions
// record and read back, while the gw_judge functions look only at the memory and counters passed
// to them, so they can be called on any pixels of the right layout.
#define RGB3(p) (p)[0], (p)[1], (p)[2]

// Size of the shared colour and depth targets. Width and height differ, so the viewport check in
// clear_and_orient would notice the two being swapped.
enum { KW = 64, KH = 32 };

// State shared by the steps of the group. gw_group_passes creates and destroys the textures and
// frees texels; k is borrowed from its caller. Each readback of target overwrites texels, so a
// judge has to run before the next one.
struct passes {
    gw_kz9* k;
    rhi_handle tex_r, tex_b, target, depth;  // K and L
    uint8_t* texels;                         // KW x KH read-backs
};

// Fills a pass descriptor; cl and dl are load ops, where 1 clears and 0 keeps what the attachment
// holds. Alpha and depth clear to 1, and fields not set here, such as depth_face, stay zero. A
// depth handle of 0 makes a pass without depth.
static rhi_pass_desc pass(rhi_handle color, uint32_t face, rhi_handle depth, uint32_t cl, uint32_t dl, float r, float g,
                          float b) {
    rhi_pass_desc d = {};
    d.color_texture = color;
    d.color_face = face;
    d.depth_texture = depth;
    d.color_load = (rhi_load_op)cl;
    d.depth_load = (rhi_load_op)dl;
    d.clear_color[0] = r;
    d.clear_color[1] = g;
    d.clear_color[2] = b;
    d.clear_color[3] = 1.0f;
    d.clear_depth = 1.0f;
    return d;
}

static rhi_handle make_texture(rhi_texture_type type, rhi_format format, int w, int h, uint32_t usage) {
    rhi_texture_desc d = {type, format, w, h, (rhi_usage)usage};
    return rhi_texture_create(&d);
}

// Sampling is needed besides rendering because clear_and_orient draws the finished target into the
// main frame.
static const uint32_t TARGET_USAGE = RHI_USAGE_SAMPLED | RHI_USAGE_COLOR_TARGET;

// Checks every texel, since a clear must reach the whole attachment. The clear colour 0.2, 0.4,
// 0.6 times 255 gives 51, 102, 153; the colour channels have the tolerance of gw_near8, but alpha
// must be exactly 255.
void gw_judge_pass_clear(gw_run* run, const uint8_t* t) {
    int ok = 1;
    for (int i = 0; i < KW * KH; i++) {
        const uint8_t* p = t + 4 * i;
        ok &= gw_near8(p[0], 51) && gw_near8(p[1], 102) && gw_near8(p[2], 153) && p[3] == 255;
    }
    if (!ok) gw_fail(run, "FAIL: clear-only pass: texture must equal the clear colour");
    gw_say(run, "PASS-CLEAR: draw-less pass cleared the texture to %u,%u,%u", RGB3(t));
}

// Expects the draw made with viewport 0,0,32,16 in the 64 x 32 target. Only (8,4) lies inside it:
// (40,4) is past column 32, (8,24) past row 16, and (40,24) past both. Red at (8,24) instead would
// mean that viewport y = 0 landed on the last memory rows.
void gw_judge_pass_orient_texture(gw_run* run, const uint8_t* t) {
    const uint8_t *a = gw_texel(t, KW, 8, 4), *b = gw_texel(t, KW, 40, 4), *c = gw_texel(t, KW, 8, 24),
                  *d = gw_texel(t, KW, 40, 24);
    if (!gw_dom_red(a) || !gw_dark(b) || !gw_dark(c) || !gw_dark(d))
        gw_fail(run, "FAIL: pass draw landed in the wrong quarter: (8,4)=%u,%u,%u (40,4)=%u,%u,%u (8,24)=%u,%u,%u", RGB3(a),
                RGB3(b), RGB3(c));
}

// Takes one point in each quarter of the 256 x 192 frame, with y counted from the top, so y = 144
// is the lower half. The target's red quarter starts at its first memory row, which has to show at
// the bottom when sampled.
void gw_judge_pass_orient_main(gw_run* run, const uint8_t* f) {
    const uint8_t *tl = gw_px(f, 64, 48), *bl = gw_px(f, 64, 144), *tr = gw_px(f, 192, 48), *br = gw_px(f, 192, 144);
    gw_say(run, "PASS-ORIENT sampled in main: top-left=%u,%u,%u bottom-left=%u,%u,%u top-right=%u,%u,%u", RGB3(tl), RGB3(bl),
           RGB3(tr));
    if (!gw_dom_red(bl) || !gw_dark(tl) || !gw_dark(tr) || !gw_dark(br))
        gw_fail(run, "FAIL: red must sample at the bottom-left of the main frame (GL orientation)");
}

// Needs a frame that is already open and ends it itself. The target is first cleared without a
// draw, then gets a red quarter, and is at last sampled over the whole main frame, so the third
// part depends on the second.
static void clear_and_orient(gw_run* run, passes* p) {
    gw_kz9* k = p->k;
    rhi_pass_desc pc = pass(p->target, 0, p->depth, 1, 1, 0.2f, 0.4f, 0.6f);
    gw_check(run, rhi_cmd_begin_pass(&pc) == RHI_OK, "FAIL: clear-only begin_pass");
    // Nothing has set a viewport for this pass, so the values read here come from begin_pass,
    // which must set 0,0,64,32.
    int32_t vp[4];
    rhi_viewport(vp);
    if (vp[0] || vp[1] || vp[2] != KW || vp[3] != KH) gw_fail(run, "FAIL: begin_pass viewport = attachment size");
    rhi_cmd_end_pass();
    if (gw_check(run, rhi_vk_texture_readback(p->target, 0, 0, p->texels), "FAIL: clear-only readback"))
        gw_judge_pass_clear(run, p->texels);

    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, p->tex_r);
    // Saved while tex_r is bound and no pass is open; the restore further down brings this state
    // back before the main draw.
    rhi_state_snapshot s = {};
    rhi_cmd_save_state(&s);
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: main viewport");
    rhi_pass_desc po = pass(p->target, 0, p->depth, 1, 1, 0, 0, 0);
    gw_check(run, rhi_cmd_begin_pass(&po) == RHI_OK, "FAIL: orientation begin_pass");
    // The four calls from here on must be refused without ending the open pass, because the
    // quarter draw below still has to land in the target.
    gw_check(run, rhi_cmd_begin_pass(&po) == RHI_ERR_INVALID, "FAIL: nested begin_pass rejected");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_ERR_INVALID, "FAIL: clear_main inside a pass rejected");
    // Room for 4 x 4 pixels of four bytes each.
    uint8_t small[64];
    gw_check(run, rhi_read_pixels(0, 0, 4, 4, 2, small, 0) == RHI_ERR_INVALID, "FAIL: read_pixels inside a pass rejected");
    gw_check(run, rhi_cmd_copy_main_to_texture(p->tex_r, 0, 0, 4, 4) == RHI_ERR_INVALID,
             "FAIL: copy inside a pass rejected");
    rhi_cmd_set_viewport(0, 0, 32, 16);
    rhi_cmd_draw(3, 0);
    rhi_cmd_end_pass();
    // This second end finds no open pass. The readback and the main-frame draw that follow rely on
    // it changing nothing.
    rhi_cmd_end_pass();
    if (gw_check(run, rhi_vk_texture_readback(p->target, 0, 0, p->texels), "FAIL: orientation readback"))
        gw_judge_pass_orient_texture(run, p->texels);

    rhi_cmd_restore_state(&s);
    // Has to come after the restore, which puts tex_r back in slot 0 and would replace this
    // binding. The pass has ended by now, so the target is no longer being rendered to while it is
    // sampled.
    rhi_cmd_bind_texture(0, p->target);
    gw_check(run, rhi_cmd_set_viewport(0, 0, 256, 192) == RHI_OK, "FAIL: main viewport 2");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: orientation main clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_draw(3, 0);
    if (gw_check(run, gw_read_frame(k->frame), "FAIL: orientation main read")) gw_judge_pass_orient_main(run, k->frame);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: P11f2 frame_end 1");
}

// The colour face f is cleared to: its bits pick red, green and blue.
static int face_channel(int f, int c) { return (f >> c) & 1 ? 255 : 0; }

// Looks at the first texel of each face in all three channels and at the red of the last one, at
// byte 4 * 255 = 1020. Face 5 is binary 101 and so expects 255,0,255. Face 3 was first 255,255,0
// and expects 128 after the grey pass, as 0.5 * 255 is 127.5. Null faces are skipped here, since
// the caller reports a readback that failed.
void gw_judge_pass_cube(gw_run* run, const uint8_t* const faces[6]) {
    int ok = 1;
    for (int f = 0; f < 6; f++) {
        if (!faces[f]) continue;
        const uint8_t *first = faces[f], *last = faces[f] + 4 * (16 * 16 - 1);
        for (int c = 0; c < 3; c++) {
            int want = f == 3 ? 128 : face_channel(f, c);
            ok &= gw_near8(first[c], want);
        }
        ok &= gw_near8(last[0], f == 3 ? 128 : face_channel(f, 0));
    }
    if (!ok) gw_fail(run, "FAIL: cube: re-rendering face 3 must leave the other faces intact");
    gw_say(run, "PASS-CUBE: six faces rendered one by one, re-render of face 3 kept the other five");
}

// Expects red, dark, red at the centre of three passes that make the same draw. The colour is
// cleared each time, so a dark B means that the depth left by A rejected the draw, and a red C
// means that the depth clear let it through again. A null shot prints as 0 and fails the check.
void gw_judge_pass_depth(gw_run* run, const uint8_t* const shots[3]) {
    uint8_t r[3] = {};
    for (int i = 0; i < 3; i++) r[i] = shots[i] ? gw_texel(shots[i], 16, 8, 8)[0] : 0;
    gw_say(run, "PASS-DEPTH: A=%u B(keep)=%u C(clear)=%u (red channel at centre)", r[0], r[1], r[2]);
    int ok = shots[0] && shots[1] && shots[2] && gw_dom_red(gw_texel(shots[0], 16, 8, 8)) &&
             gw_dark(gw_texel(shots[1], 16, 8, 8)) && gw_dom_red(gw_texel(shots[2], 16, 8, 8));
    if (!ok) gw_fail(run, "FAIL: depth KEEP across back-to-back passes must reject the equal-depth redraw; CLEAR must not");
}

// Renders the six cube faces and then face 3 again, reading back only after all seven passes, so
// damage done to a neighbouring face by the last pass shows. The second half uses the same depth
// texture d with a 2D colour target.
static void cube_and_depth(gw_run* run, passes* p) {
    gw_kz9* k = p->k;
    rhi_handle o = make_texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, 16, 16, TARGET_USAGE);
    rhi_handle d = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 16, 16, RHI_USAGE_DEPTH_TARGET);
    if (!o || !d) gw_fail(run, "FAIL: cube RT create");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: cube frame_begin");
    for (int f = 0; f < 6; f++) {
        // The bits of f give the clear colour in the same way as face_channel, which the judge
        // compares with: face 6 is binary 110 and clears to 0,1,1.
        rhi_pass_desc pd = pass(o, (uint32_t)f, d, 1, 1, (float)(f & 1), (f & 2) ? 1.0f : 0.0f, (f & 4) ? 1.0f : 0.0f);
        if (rhi_cmd_begin_pass(&pd) != RHI_OK) gw_fail(run, "FAIL: cube face %d begin_pass", f);
        rhi_cmd_end_pass();
    }
    rhi_pass_desc grey = pass(o, 3, d, 1, 1, 0.5f, 0.5f, 0.5f);
    gw_check(run, rhi_cmd_begin_pass(&grey) == RHI_OK, "FAIL: cube face 3 re-render");
    rhi_cmd_end_pass();
    // Six faces of 16 * 16 * 4 = 1024 bytes each, which is the step used in the offsets below.
    uint8_t* faces = (uint8_t*)calloc(6, 16 * 16 * 4);
    const uint8_t* read[6] = {};
    for (int f = 0; f < 6 && faces; f++) {
        if (rhi_vk_texture_readback(o, f, 0, faces + f * 1024))
            read[f] = faces + f * 1024;
        else
            gw_fail(run, "FAIL: cube readback face %d", f);
    }
    gw_judge_pass_cube(run, read);
    free(faces);

    rhi_handle c16 = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 16, 16, TARGET_USAGE);
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, p->tex_r);
    uint8_t* shots = (uint8_t*)calloc(3, 1024);
    const uint8_t* got[3] = {};
    for (int i = 0; i < 3; i++) {
        // Only the middle pass keeps depth. The first must clear it, because d still holds what
        // the cube passes left. No viewport is set here: begin_pass sets it to the 16 x 16
        // attachment.
        rhi_pass_desc pd = pass(c16, 0, d, 1, i == 1 ? 0 : 1, 0, 0, 0);
        if (rhi_cmd_begin_pass(&pd) != RHI_OK) gw_fail(run, "FAIL: shared-depth pass %d", i);
        rhi_cmd_draw(3, 0);
        rhi_cmd_end_pass();
        if (shots && rhi_vk_texture_readback(c16, 0, 0, shots + 1024 * i))
            got[i] = shots + 1024 * i;
        else
            gw_fail(run, "FAIL: shared-depth readback %d", i);
    }
    gw_judge_pass_depth(run, got);
    free(shots);
    rhi_texture_destroy(c16);
    rhi_texture_destroy(o);
    rhi_texture_destroy(d);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: cube frame_end");
}

// Without a flush the pixels would prove nothing, so the counter must have moved. The left half
// was drawn before the right: if the pass resumed with its clear load op after a flush, the left
// would be black and only the right blue.
void gw_judge_pass_flush(gw_run* run, uint32_t before, uint32_t after, const uint8_t* t) {
    if (after == before) gw_fail(run, "FAIL: the arena did not flush (%u -> %u)", before, after);
    const uint8_t *l = gw_texel(t, KW, 16, 16), *r = gw_texel(t, KW, 48, 16);
    gw_say(run, "PASS-FLUSH: %u mid-pass flush(es); left=%u,%u,%u right=%u,%u,%u", after - before, RGB3(l), RGB3(r));
    if (!gw_dom_red(l) || !gw_dom_blue(r)) gw_fail(run, "FAIL: a mid-pass flush must keep the earlier draw (LOAD, not a re-clear)");
}

// Shrinks the arena so that it has to flush while the pass is recording its two draws, red on the
// left half and blue on the right. The default size is put back only after frame_end, so the whole
// frame runs with the small arena and later steps do not.
static void flush_in_pass(gw_run* run, passes* p) {
    gw_kz9* k = p->k;
    rhi_vk_test_force_arena(1000);
    uint32_t before = rhi_vk_arena_flushes;
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: flush frame_begin");
    rhi_pass_desc pd = pass(p->target, 0, p->depth, 1, 1, 0, 0, 0);
    gw_check(run, rhi_cmd_begin_pass(&pd) == RHI_OK, "FAIL: flush begin_pass");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, p->tex_r);
    rhi_cmd_set_viewport(0, 0, 32, 32);
    rhi_cmd_draw(3, 0);
    rhi_cmd_bind_texture(0, p->tex_b);
    rhi_cmd_set_viewport(32, 0, 32, 32);
    rhi_cmd_draw(3, 0);
    rhi_cmd_end_pass();
    if (gw_check(run, rhi_vk_texture_readback(p->target, 0, 0, p->texels), "FAIL: flush readback"))
        gw_judge_pass_flush(run, before, rhi_vk_arena_flushes, p->texels);
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: flush frame_end");
    rhi_vk_test_force_arena(GW_ARENA_DEFAULT);
}

// Compares tightly packed four-byte rows in opposite order, because the texture holds the bottom
// row of the rect first and read_pixels gives the top row first. With h = 96, texture row 0 is
// compared with read row 95. The casts to size_t keep the byte offsets out of int arithmetic.
int gw_rows_match(const uint8_t* tex, const uint8_t* read, int w, int h) {
    for (int r = 0; r < h; r++)
        if (memcmp(tex + (size_t)r * w * 4, read + (size_t)(h - 1 - r) * w * 4, (size_t)w * 4)) return 0;
    return 1;
}

// The copied rect starts at (64,48) in the frame, so texel (40,40) is frame point (104,88) in the
// red quarter, and (118,86) is (182,134) in the blue one. This catches a wrong origin that a
// comparison with read_pixels alone might share.
void gw_judge_copy_pattern(gw_run* run, const uint8_t* t) {
    const uint8_t* c = gw_texel(t, 128, 64, 48);
    gw_say(run, "COPY-COLOR: %dx%d rect at (%d,%d) equals read_pixels (texture took the rect size), centre=%u,%u,%u", 128, 96,
           64, 48, RGB3(c));
    if (!gw_dom_red(gw_texel(t, 128, 40, 40)) || !gw_dom_blue(gw_texel(t, 128, 118, 86)))
        gw_fail(run, "FAIL: copied texture lost the asymmetric pattern");
}

// Level 1 of the 40 x 20 copy is 20 x 10, so its rows are 20 texels wide and (10,5) is about the
// middle. The copied rect lies wholly in the red quarter, so the reduced level must be red too.
void gw_judge_copy_mips(gw_run* run, const uint8_t* level1) {
    const uint8_t* t = gw_texel(level1, 20, 10, 5);
    if (!gw_dom_red(t)) gw_fail(run, "FAIL: level 1 must hold the downsampled copy, not nothing");
    gw_say(run, "COPY-MIPS: resized copy destination generates mip level 1 (%u,%u,%u)", RGB3(t));
}

// Rows are 256 floats with the bottom row first. The two drawn quarters, lower left and upper
// right, hold about 0.5 and the others the cleared 1.0. In a copy stored upside down, ll and ur
// would read 1.0 instead, so the check also fixes the row order.
void gw_judge_copy_depth(gw_run* run, const float* depth) {
    float ll = depth[48 * 256 + 64], lr = depth[48 * 256 + 192], ul = depth[144 * 256 + 64], ur = depth[144 * 256 + 192];
    gw_say(run, "COPY-DEPTH ll=%.4f lr=%.4f ul=%.4f ur(blue quarter)=%.4f", (double)ll, (double)lr, (double)ul, (double)ur);
    int ok = ll > 0.45f && ll < 0.55f && ur > 0.45f && ur < 0.55f && lr > 0.99f && ul > 0.99f;
    if (!ok) gw_fail(run, "FAIL: copied depth wrong (memory row == GL row expected)");
}

// Copies twice into s4, first growing it from 4 x 4 to 128 x 96, then shrinking it to 40 x 20, and
// compares both with read_pixels. The buffers are sized for the larger copy and reused for the
// smaller one and for its mip level.
static void copy_colour(gw_run* run, passes* p, rhi_handle s4) {
    gw_kz9* k = p->k;
    gw_check(run, rhi_cmd_copy_main_to_texture(s4, 64, 48, 128, 96) == RHI_OK, "FAIL: copy colour (resizing)");
    uint8_t* tex = (uint8_t*)calloc(128 * 96, 4);
    uint8_t* ref = (uint8_t*)calloc(128 * 96, 4);
    int t = tex && gw_check(run, rhi_vk_texture_readback(s4, 0, 0, tex), "FAIL: copy readback");
    // The copy counts y from the bottom but read_pixels from the top, so the rect starts at 192 -
    // 48 - 96 = 48. For the second copy the same sum is 192 - 0 - 20 = 172.
    int r = ref && gw_check(run, rhi_read_pixels(64, 192 - 48 - 96, 128, 96, 2, ref, 0) == RHI_OK,
                            "FAIL: copy reference read_pixels");
    if (t && r) {
        gw_check(run, gw_rows_match(tex, ref, 128, 96), "FAIL: copy_main_to_texture must equal read_pixels of the same rect");
        gw_judge_copy_pattern(run, tex);
    }
    // Samples the resized texture, so that the shrinking copy below replaces a texture which
    // recorded commands use.
    rhi_cmd_bind_texture(0, s4);
    rhi_cmd_draw(3, 0);
    gw_check(run, rhi_cmd_copy_main_to_texture(s4, 0, 0, 40, 20) == RHI_OK, "FAIL: copy colour (shrinking)");
    t = tex && rhi_vk_texture_readback(s4, 0, 0, tex);
    r = ref && rhi_read_pixels(0, 172, 40, 20, 2, ref, 0) == RHI_OK;
    if (!t || !r)
        gw_fail(run, "FAIL: copy2 reads");
    else
        gw_check(run, gw_rows_match(tex, ref, 40, 20), "FAIL: second (smaller) copy must equal read_pixels");
    gw_check(run, rhi_texture_generate_mips(s4) == RHI_OK, "FAIL: generate_mips after a resizing copy");
    if (gw_check(run, tex && rhi_vk_texture_readback(s4, 0, 1, tex), "FAIL: level-1 readback after a resizing copy"))
        gw_judge_copy_mips(run, tex);
    free(tex);
    free(ref);
    (void)k;
}

// The depth texture starts at 4 x 4 and must take the size of the whole frame, one float per
// texel. A failed allocation is reported as a failed readback.
static void copy_depth(gw_run* run, rhi_handle dd) {
    gw_check(run, rhi_cmd_copy_main_to_texture(dd, 0, 0, 256, 192) == RHI_OK, "FAIL: copy depth");
    float* depth = (float*)calloc(256 * 192, sizeof(float));
    if (gw_check(run, depth && rhi_vk_texture_readback(dd, 0, 0, depth), "FAIL: depth readback"))
        gw_judge_copy_depth(run, depth);
    free(depth);
}

// Needs an open frame with no pass open, so that each refusal comes from the bad argument and not
// from where the call is made.
static void rejected(gw_run* run, passes* p, rhi_handle s4) {
    gw_check(run, rhi_cmd_copy_main_to_texture(p->tex_r, 0, 0, 4, 4) == RHI_ERR_INVALID,
             "FAIL: copy into a non-COPY_DST texture rejected");
    // The right edge would be 252 + 8 = 260, beyond the frame width of 256.
    gw_check(run, rhi_cmd_copy_main_to_texture(s4, 252, 0, 8, 4) == RHI_ERR_INVALID, "FAIL: copy rect outside the frame rejected");
    gw_check(run, rhi_cmd_copy_main_to_texture(s4, 0, 0, 0, 4) == RHI_ERR_INVALID, "FAIL: empty copy rect rejected");
    gw_check(run, rhi_cmd_copy_main_to_texture(0, 0, 0, 4, 4) == RHI_ERR_INVALID, "FAIL: copy into no texture rejected");

    // One refused descriptor per row. The fields are plain integers, so a row can hold a load op
    // such as 7, which is cast when the descriptor is filled.
    struct bad {
        rhi_handle color;
        uint32_t face;
        rhi_handle depth;
        uint32_t depth_face;
        uint32_t load;
        const char* text;
    };
    const bad cases[5] = {
        {p->tex_r, 0, 0, 0, 1, "FAIL: begin_pass with a non-target colour rejected"},
        {p->target, 1, 0, 0, 1, "FAIL: begin_pass with face 1 of a 2D target rejected"},
        {p->target, 0, p->depth, 1, 1, "FAIL: begin_pass with depth face 1 rejected"},
        {p->target, 0, 0, 0, 7, "FAIL: begin_pass with a bad load op rejected"},
        {0, 0, 0, 0, 1, "FAIL: begin_pass with no colour rejected"},
    };
    for (const bad& c : cases) {
        rhi_pass_desc d = {};
        d.color_texture = c.color;
        d.color_face = c.face;
        d.depth_texture = c.depth;
        d.depth_face = c.depth_face;
        d.color_load = (rhi_load_op)c.load;
        d.clear_depth = 1.0f;
        rhi_result r = rhi_cmd_begin_pass(&d);
        // A pass accepted by mistake is closed, or the following cases would be refused as nested
        // passes and hide their own result.
        if (r == RHI_OK) rhi_cmd_end_pass();
        gw_check(run, r == RHI_ERR_INVALID, c.text);
    }
    gw_check(run, rhi_cmd_begin_pass(nullptr) == RHI_ERR_INVALID, "FAIL: begin_pass(NULL) rejected");
    // An 8 x 8 depth texture cannot cover the 64 x 32 colour target. This case expects
    // RHI_ERR_BACKEND, unlike the malformed descriptors above, which expect RHI_ERR_INVALID.
    rhi_handle small = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, 8, 8, RHI_USAGE_DEPTH_TARGET);
    rhi_pass_desc d = pass(p->target, 0, small, 1, 1, 0, 0, 0);
    rhi_result r = rhi_cmd_begin_pass(&d);
    if (r == RHI_OK) rhi_cmd_end_pass();
    gw_check(run, r == RHI_ERR_BACKEND, "FAIL: depth smaller than colour -> UNSUPPORTED");
    rhi_texture_destroy(small);
}

// Relies on the vertex buffer bound by copies and on an open frame. It checks two other ways in
// which a pass ends: by restore_state and by destroying its attachment.
static void restore_and_destroy(gw_run* run, passes* p) {
    gw_kz9* k = p->k;
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_texture(0, p->tex_r);
    rhi_cmd_set_viewport(0, 0, 128, 192);
    rhi_state_snapshot s = {};
    rhi_cmd_save_state(&s);
    rhi_pass_desc pd = pass(p->target, 0, 0, 1, 0, 0, 0, 0);
    gw_check(run, rhi_cmd_begin_pass(&pd) == RHI_OK, "FAIL: restore-test begin_pass (no depth)");
    // Changes the texture and pipeline inside the pass, so the red draw after the restore can only
    // succeed if both came back. The viewport was changed too, by begin_pass, to 64 x 32.
    rhi_cmd_bind_texture(0, p->tex_b);
    rhi_cmd_bind_pipeline(0);
    rhi_cmd_restore_state(&s);
    int32_t vp[4];
    rhi_viewport(vp);
    if (vp[2] != 128 || vp[3] != 192)
        gw_fail(run, "FAIL: restore after a pass restores the viewport, got %d,%d,%d,%d", vp[0], vp[1], vp[2], vp[3]);
    // clear_main is refused while a pass is open, as clear_and_orient checks, so success here
    // shows that the restore closed it. The same test is used after the destroy of t1.
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: restore_state must have ended the pass");
    rhi_cmd_set_viewport(0, 0, 128, 192);
    rhi_cmd_draw(3, 0);
    if (gw_check(run, gw_read_frame(k->frame), "FAIL: restore read")) {
        // The viewport covers columns 0 to 127, so x = 64 must be red and x = 192 must keep the
        // black clear.
        if (!gw_dom_red(gw_px(k->frame, 64, 96)) || !gw_dark(gw_px(k->frame, 192, 96)))
            gw_fail(run, "FAIL: post-restore draw: red in the left half only");
    }
    gw_say(run, "PASS-RESTORE: restore_state ended the pass; viewport/pipeline/texture back, main draw OK");

    rhi_handle t1 = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, KW, KH, TARGET_USAGE);
    rhi_pass_desc p1 = pass(t1, 0, 0, 1, 0, 0, 0, 0);
    gw_check(run, rhi_cmd_begin_pass(&p1) == RHI_OK, "FAIL: destroy-in-pass begin_pass");
    rhi_cmd_draw(3, 0);
    rhi_texture_destroy(t1);
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: destroying the attachment ended the pass");
    rhi_handle t2 = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, KW, KH, TARGET_USAGE);
    rhi_pass_desc p2 = pass(t2, 0, 0, 1, 0, 0, 0, 0);
    gw_check(run, rhi_cmd_begin_pass(&p2) == RHI_OK, "FAIL: destroy-after-pass begin_pass");
    rhi_cmd_draw(3, 0);
    rhi_cmd_end_pass();
    // The pass is over, but the frame that drew into t2 is still open, so its recorded commands
    // may still refer to the texture.
    rhi_texture_destroy(t2);
    gw_say(run, "PASS-DESTROY: destroy inside a pass ends it; destroy after a pass is deferred");
}

// Paints the pattern that the copy judges expect, red in the lower-left quarter and blue in the
// upper-right, and runs the copy, rejection and restore steps within one frame. The order matters:
// restore_and_destroy clears the main target, so the copies must be done before it.
static void copies(gw_run* run, passes* p) {
    gw_kz9* k = p->k;
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: copy frame_begin");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: copy clear");
    rhi_cmd_bind_pipeline(k->pipeline);
    rhi_cmd_bind_vertex_buffer(0, k->vb, 0);
    rhi_cmd_bind_texture(0, p->tex_r);
    rhi_cmd_set_viewport(0, 0, 128, 96);
    rhi_cmd_draw(3, 0);
    rhi_cmd_bind_texture(0, p->tex_b);
    rhi_cmd_set_viewport(128, 96, 128, 96);
    rhi_cmd_draw(3, 0);
    // Confines the extra draws below to the single pixel (254,190). It lies outside both colour
    // rects, which end at (192,144) and (40,20), and away from the four depth points, so the
    // pattern stays as judged.
    rhi_cmd_set_viewport(254, 190, 1, 1);
    const uint32_t copy_usage = RHI_USAGE_SAMPLED | RHI_USAGE_COPY_DST;
    rhi_handle s4 = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, 4, 4, copy_usage);
    rhi_handle dd = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_DEPTH, 4, 4, copy_usage);
    if (!s4 || !dd) gw_fail(run, "FAIL: copy destinations");
    // S4 is in use by the recording when it is copied into.
    rhi_cmd_bind_texture(0, s4);
    rhi_cmd_draw(3, 0);
    copy_colour(run, p, s4);
    copy_depth(run, dd);
    rhi_cmd_bind_texture(0, p->tex_r);
    // Both copies were resized after they were created, so this draw checks that they can still be
    // bound and sampled. Slots 3 and 4 are emptied afterwards, which keeps the textures out of the
    // snapshot taken later and unbound when they are destroyed.
    rhi_cmd_bind_texture(4, dd);
    rhi_cmd_bind_texture(3, s4);
    rhi_cmd_draw(3, 0);
    rhi_cmd_bind_texture(4, 0);
    rhi_cmd_bind_texture(3, 0);
    rejected(run, p, s4);
    restore_and_destroy(run, p);
    rhi_texture_destroy(s4);
    rhi_texture_destroy(dd);

    // Left open on purpose: frame_end has to close it, and the short frame that follows shows that
    // the main target accepts a clear again.
    rhi_pass_desc open = pass(p->target, 0, p->depth, 1, 1, 0, 0, 0);
    gw_check(run, rhi_cmd_begin_pass(&open) == RHI_OK, "FAIL: frame_end-in-pass begin_pass");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: frame_end closes an open pass");
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: frame after an open-pass frame_end");
    gw_check(run, rhi_cmd_clear_main(GW_BLACK, 1.0f) == RHI_OK, "FAIL: main target usable again");
    gw_check(run, rhi_frame_end() == RHI_OK, "FAIL: last frame_end");
}

// Does nothing without a frame buffer and a material block. The validation counter is read at the
// start and again after the textures are destroyed, so messages raised by the destroys count as
// well.
void gw_group_passes(gw_run* run, gw_kz9* k) {
    if (!k->frame || !k->block) return;
    uint32_t before = rhi_vk_validation_messages;
    passes p = {};
    p.k = k;
    p.tex_r = gw_rgba_texture(4, 4, RHI_USAGE_SAMPLED, GW_RED);
    if (!p.tex_r) gw_fail(run, "FAIL: P11f2 texR");
    p.tex_b = gw_rgba_texture(4, 4, RHI_USAGE_SAMPLED, GW_BLUE);
    if (!p.tex_b) gw_fail(run, "FAIL: P11f2 texB");
    // Set for the textured draws of the whole group and put back to 0 and 0.2 at the end, because
    // the block belongs to the caller.
    gw_kz9_f(k->block, KZ9_USE_TEX, 1);
    gw_kz9_f(k->block, KZ9_ENV, 0);
    p.target = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, KW, KH, TARGET_USAGE);
    p.depth = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, KW, KH, RHI_USAGE_DEPTH_TARGET);
    if (!p.target || !p.depth) gw_fail(run, "FAIL: P11f2 pass targets");
    p.texels = (uint8_t*)calloc(KW * KH, 4);
    gw_check(run, rhi_frame_begin(nullptr) == RHI_OK, "FAIL: P11f2 frame_begin");
    if (p.texels) {
        clear_and_orient(run, &p);
        cube_and_depth(run, &p);
        flush_in_pass(run, &p);
        copies(run, &p);
    } else {
        // Closes the frame opened above, which clear_and_orient would otherwise have ended.
        rhi_frame_end();
    }
    free(p.texels);
    rhi_texture_destroy(p.target);
    rhi_texture_destroy(p.depth);
    rhi_texture_destroy(p.tex_r);
    rhi_texture_destroy(p.tex_b);
    gw_kz9_f(k->block, KZ9_USE_TEX, 0);
    gw_kz9_f(k->block, KZ9_ENV, 0.2f);
    uint32_t growth = rhi_vk_validation_messages - before;
    if (growth) gw_fail(run, "FAIL: P11f-2 pass/copy tests raised %u validation message(s)", growth);
    gw_say(run, "P11f-2: passes, cube faces, shared depth, mid-pass flush, copies, restore, validation, destroys OK");
}
