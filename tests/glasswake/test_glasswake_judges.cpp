// The smoke test's judges on pictures made here: the right picture passes
// silently, and the faulty pictures a broken backend would read back
// (flipped, clockwise fronts, only the last parameters, a re-clear after a
// split, one image for every cube face, the 2D texture on the cube's unit,
// an early free ...) give their failure lines. Also the colour tests and
// the verdict with its exit status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "glasswake/glasswake.h"

namespace {

// A run whose two output streams write to memory, so a test can compare the exact text a judge
// prints. It owns both streams and both buffers and hands the streams the addresses of its own
// members, so use it in place: a copy would close and free the same things twice.
struct captured {
    char* out_buf = nullptr;
    char* err_buf = nullptr;
    // open_memstream keeps these lengths and the buffer pointers up to date only at a flush or a
    // close, so read them after one of the two.
    size_t out_len = 0, err_len = 0;
    // Zeroed, so the failure count starts at 0 for every new object.
    gw_run run = {};
    captured() {
        run.out = open_memstream(&out_buf, &out_len);
        run.err = open_memstream(&err_buf, &err_len);
    }
    // Closing comes before freeing because fclose still writes pending text into the buffers and
    // may reallocate them. Buffers made by open_memstream belong to the caller, hence the free.
    ~captured() {
        close();
        free(out_buf);
        free(err_buf);
    }
    // The pointers are nulled after closing, so a second call finds nothing left to close.
    void close() {
        if (run.out) fclose(run.out);
        if (run.err) fclose(run.err);
        run.out = run.err = nullptr;
    }
    // Flushing first makes out_buf and out_len cover everything printed so far; the stream stays
    // open, so more text can follow and be read by a later call.
    std::string out() {
        fflush(run.out);
        return std::string(out_buf, out_len);
    }
    std::string err() {
        fflush(run.err);
        return std::string(err_buf, err_len);
    }
};

using rgba = std::array<uint8_t, 4>;
// Alpha is 255 in all of these, which matters because the exact colour tests compare alpha as
// well.
const rgba BLACK = {0, 0, 0, 255}, RED = {255, 0, 0, 255}, GREEN = {0, 255, 0, 255}, BLUE = {0, 0, 255, 255},
           WHITE = {255, 255, 255, 255};

// A picture of w x h RGBA texels, filled and then painted in rectangles.
struct picture {
    int w, h;
    // Rows follow each other without padding, four bytes per texel: texel (x, y) starts at (y * w
    // + x) * 4.
    std::vector<uint8_t> px;
    // The default size is the full frame. The cases below write that size as 256 x 192 in
    // rectangles and offsets, so they depend on GW_W and GW_H having those values.
    picture(int w_ = GW_W, int h_ = GW_H, rgba fill = BLACK) : w(w_), h(h_), px((size_t)w_ * h_ * 4) {
        paint(0, 0, w, h, fill);
    }
    // Columns x0..x1-1 of rows y0..y1-1, in the picture's own row order.
    picture& paint(int x0, int y0, int x1, int y1, rgba c) {
        // Nothing is clipped: the rectangle must lie inside the picture, or memcpy writes past px.
        // An empty range, such as x0 equal to x1, paints nothing.
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) memcpy(&px[((size_t)y * w + x) * 4], c.data(), 4);
        // Returning the picture lets calls be chained, later rectangles covering earlier ones. On
        // a temporary the reference ends with the full expression, so keep the result by copying
        // it into a picture, or use its data() within the same statement.
        return *this;
    }
    const uint8_t* data() const { return px.data(); }
};

// Full frames (top row first).
picture frame() { return picture(); }
// Paints one strip per row, each starting at column 0 and getting narrower downwards, which leaves
// the bottom half and the right half black.
picture top_left_triangle(rgba c) {  // the `tri` table drawn in c
    picture p;
    // Integer division sets the strip's width: row 0 is 128 wide, row 48 is 128 - 64 = 64, and row
    // 95 is 128 - 126 = 2.
    for (int y = 0; y < 96; y++) p.paint(0, y, 128 - (int)(y * 128 / 96), y + 1, c);
    return p;
}

// One row of the judge table: a function that feeds made-up pictures to a judge, and the text it
// has to produce.
struct judge_case {
    const char* what;
    // Receives the captured run. It builds its pictures itself when called, so no pixel data has
    // to outlive the table.
    std::function<void(gw_run*)> judge;
    std::vector<const char*> fails;  // every failure line expected, in order; none for a good picture
};

// Builds the table that the first test below runs. A case may call several judges on one run; its
// expected lines then follow the order of those calls.
std::vector<judge_case> cases() {
    std::vector<judge_case> c;
    c.push_back({"clear: one pixel off",
                 [](gw_run* r) {
                     // The fill is the colour that passes. Only one texel is changed, so exactly
                     // one line is expected.
                     picture p(4, 4, {64, 128, 191, 255});
                     // Texel (1, 1) of a picture 4 wide has index 1 * 4 + 1 = 5, the number in the
                     // message. Its green is 130 against 128, two steps off and so just beyond the
                     // tolerance.
                     p.paint(1, 1, 2, 2, {64, 130, 191, 255});
                     gw_judge_clear_corner(r, p.data());
                 },
                 {"FAIL: pixel 5 = 64,130,191,255"}});
    // Every channel, alpha included, is one step from 64,128,191,255, some above and some below,
    // so the tolerance has to work in both directions.
    c.push_back({"clear: within one step", [](gw_run* r) { gw_judge_clear_corner(r, picture(4, 4, {65, 127, 192, 254}).data()); }, {}});
    // Picture orientation.
    c.push_back({"orientation: the right picture", [](gw_run* r) { gw_judge_orientation(r, top_left_triangle(RED).data()); }, {}});
    c.push_back({"orientation: flipped vertically",
                 [](gw_run* r) {
                     picture p;
                     // Mirrors the good triangle with 191 - y as the source row: row 191 is 128
                     // wide and row 96 is 2 wide. The red therefore touches the bottom-left corner
                     // and the top-left one stays black.
                     for (int y = 96; y < 192; y++) p.paint(0, y, 128 - (int)((191 - y) * 128 / 96), y + 1, RED);
                     gw_judge_orientation(r, p.data());
                 },
                 {"FAIL: top-left must be red (triangle), got 0,0,0,255",
                  "FAIL: bottom-left must be black (Y-orientation), got 255,0,0,255"}});
    c.push_back({"partial viewport: flipped",
                 [](gw_run* r) {
                     picture p = frame().paint(0, 0, 256, 96, BLUE);
                     // Passes pointers to single texels: (128, 48), in the middle of the top half,
                     // and (128, 144), in the middle of the bottom half. At 256 texels a row the
                     // first lies 12416 texels into the data.
                     gw_judge_partial_read(r, p.data() + (48 * 256 + 128) * 4, p.data() + (144 * 256 + 128) * 4);
                     gw_judge_partial_vp(r, p.data());
                 },
                 {"FAIL: sub-read in the top half must be black, got 0,0,255,255",
                  "FAIL: sub-read in the bottom half must be blue, got 0,0,0,255",
                  "FAIL: GL bottom-half viewport must colour the BOTTOM of the image, got 0,0,0,255",
                  "FAIL: top half must be untouched (black), got 0,0,255,255"}});
    c.push_back({"partial viewport: the right picture",
                 [](gw_run* r) {
                     // Frames hold the top row first, so a viewport over GL's bottom half must
                     // show up in rows 96 to 191.
                     picture p = frame().paint(0, 96, 256, 192, BLUE);
                     gw_judge_partial_read(r, p.data() + (48 * 256 + 128) * 4, p.data() + (144 * 256 + 128) * 4);
                     gw_judge_partial_vp(r, p.data());
                 },
                 {}});
    // Culling: a backend taking clockwise faces as front inverts every case.
    c.push_back({"culling: clockwise fronts",
                 [](gw_run* r) {
                     // Red stands for a triangle that was drawn and black for one that was culled.
                     // Cases 0 to 3 are back and front culling, each with a counter-clockwise and
                     // then a clockwise triangle; here each gets the opposite of its right answer.
                     picture red = frame().paint(0, 0, 256, 192, RED), black = frame();
                     gw_judge_cull(r, 0, black.data());
                     gw_judge_cull(r, 1, red.data());
                     gw_judge_cull(r, 2, red.data());
                     gw_judge_cull(r, 3, black.data());
                 },
                 {"FAIL: P11f-3 CULL_BACK keeps a GL-CCW triangle, got 0,0,0,255",
                  "FAIL: P11f-3 CULL_BACK culls a GL-CW triangle, got 255,0,0,255",
                  "FAIL: P11f-3 CULL_FRONT culls a GL-CCW triangle, got 255,0,0,255",
                  "FAIL: P11f-3 CULL_FRONT keeps a GL-CW triangle, got 0,0,0,255"}});
    // Per-draw parameters.
    c.push_back({"multi-draw: only the last parameters",
                 [](gw_run* r) {
                     // Both quadrants carry the second draw's green. The bottom-right one is as it
                     // should be, so only the top-left one is reported.
                     picture p = frame().paint(0, 0, 128, 96, GREEN).paint(128, 96, 256, 192, GREEN);
                     gw_judge_multi_draw(r, p.data());
                 },
                 {"FAIL: top-left quadrant must be RED (per-draw snapshot), got 0,255,0,255"}});
    // The 1 says that a flush took place, which leaves the missing red in the top-left quadrant as
    // the single fault.
    c.push_back({"mid-flush: re-cleared after the split",
                 [](gw_run* r) { gw_judge_mid_flush(r, 1, frame().paint(128, 96, 256, 192, GREEN).data()); },
                 {"FAIL: earlier draw's RED must survive the mid-frame flush, got 0,0,0,255"}});
    c.push_back({"mid-flush: no flush happened",
                 [](gw_run* r) {
                     // The picture is right and only the flush flag is 0: without a flush the case
                     // would prove nothing, so a good picture alone must not pass.
                     gw_judge_mid_flush(r, 0, frame().paint(0, 0, 128, 96, RED).paint(128, 96, 256, 192, GREEN).data());
                 },
                 {"FAIL: a mid-frame arena flush must have occurred"}});
    c.push_back({"stencil: the footprint not masked, and not reset by the clear",
                 [](gw_run* r) {
                     // The two pictures fail for opposite reasons: the first shows green where the
                     // stencil should have blocked it, the second lacks green that should be back
                     // once the clear has reset the stencil.
                     picture all = frame().paint(0, 0, 256, 192, GREEN), masked = frame().paint(128, 96, 256, 192, GREEN);
                     gw_judge_stencil(r, all.data(), masked.data());
                 },
                 {"FAIL: stencil-INCR footprint must be masked by EQUAL 0, got 0,255,0",
                  "FAIL: after clear_main the stencil is 0 again"}});
    // The fill makes the interior read green, while the black band over columns 120 to 139 takes
    // part of the green away, so that one picture trips all three checks.
    c.push_back({"wireframe: filled instead, edges missing",
                 [](gw_run* r) { gw_judge_wire(r, 1, frame().paint(0, 0, 200, 192, GREEN).paint(120, 0, 140, 192, BLACK).data()); },
                 {"FAIL: wireframe triangle interior must stay black, got 0,255,0",
                  "FAIL: wireframe must draw the triangle edge", "FAIL: a LINES pipeline still draws in wireframe mode"}});
    c.push_back({"world debug: the wrong colour for mode 1",
                 [](gw_run* r) { gw_judge_world_debug(r, 1, frame().paint(0, 0, 256, 192, {200, 100, 50, 255}).data()); },
                 {"FAIL: world_debug mode 1 wants 128,128,255 got 200,100,50"}});
    c.push_back({"world debug: within one step", [](gw_run* r) {
                     gw_judge_world_debug(r, 2, frame().paint(0, 0, 256, 192, {218, 216, 230, 255}).data());
                 }, {}});
    // Red is the colour of the first of two clears; a frame still showing it means the second had
    // no effect.
    c.push_back({"gate: the first clear won", [](gw_run* r) { gw_judge_gate(r, frame().paint(0, 0, 256, 192, RED).data()); },
                 {"FAIL: the second clear wins"}});
    // The material.
    c.push_back({"no cube: validation messages and a black centre",
                 [](gw_run* r) { gw_judge_no_cube(r, 2, frame().data()); },
                 {"FAIL: kz9 draw without a cube bound raised 2 validation message(s)",
                  "FAIL: no-cube draw must still be non-black"}});
    // Even alpha is 0 here. The search for any non-black texel and the test of the centre report
    // separately, hence two lines.
    c.push_back({"kz9: nothing drawn", [](gw_run* r) { gw_judge_kz9(r, picture(GW_W, GW_H, {0, 0, 0, 0}).data()); },
                 {"FAIL: kz9 draw must produce SOME non-black output",
                  "FAIL: kz9 centre pixel must be non-black, got 0,0,0,0"}});
    c.push_back({"cube against 2D: the 2D texture on unit 5",
                 [](gw_run* r) { gw_judge_cube_vs_2d(r, frame().paint(0, 0, 256, 192, {140, 140, 187, 255}).data()); },
                 {"FAIL: cube (red) must win slot 5 over the 2D (blue): got 140,140,187"}});
    c.push_back({"upload after use: copied straight into the image in use",
                 [](gw_run* r) { gw_judge_upload_after_use(r, frame().paint(0, 0, 256, 192, {1, 1, 255, 255}).data()); },
                 {"FAIL: draw before the upload must see the OLD (red) texture"}});
    c.push_back({"destroy after use: freed at once",
                 [](gw_run* r) { gw_judge_destroy_after_use(r, frame().data()); },
                 {"FAIL: draw before destroy must still show the texture (blue), got 0,0,0"}});
    c.push_back({"snapshot: the viewport not restored",
                 [](gw_run* r) {
                     // The same all-red frame serves both steps. In step 1 red is right on the
                     // left, so only the right half fails; step 3 wants blue on the left, so both
                     // halves fail.
                     picture p = frame().paint(0, 0, 256, 192, RED);
                     gw_judge_snapshot(r, 1, p.data());
                     gw_judge_snapshot(r, 3, p.data());
                 },
                 {"FAIL: right half must stay untouched (restore put the viewport back)",
                  "FAIL: restored set_texture(blue) draw must be blue on the left", "FAIL: right half must stay untouched (3)"}});
    c.push_back({"attribute default: white read instead of (0, 0, 0, 1)",
                 [](gw_run* r) {
                     // The two readings are equal on purpose: agreement between them is not
                     // enough, since the value itself must be black with alpha 1.
                     const uint8_t full[4] = {167, 167, 168, 255}, reduced[4] = {167, 167, 168, 255};
                     gw_judge_attr_default(r, full, reduced, 0);
                 },
                 {"FAIL: absent aColor must read (0,0,0,1) -> black, alpha 1"}});
    c.push_back({"render target: not cleared",
                 [](gw_run* r) {
                     uint8_t t[256];
                     // A non-zero fill stands for old memory contents. The second call passes 0
                     // for a failed read-back and gives just that line, although the same non-zero
                     // bytes are handed over.
                     memset(t, 127, sizeof t);
                     gw_judge_rt_zero(r, 1, t);
                     gw_judge_rt_zero(r, 0, t);
                 },
                 {"FAIL: a fresh SAMPLED|COLOR_TARGET texture must read back zero", "FAIL: render target readback"}});
    // Passes (texture read-backs hold the bottom row first).
    c.push_back({"pass orientation: the first texture row at the top",
                 [](gw_run* r) { gw_judge_pass_orient_texture(r, picture(64, 32).paint(0, 16, 32, 32, RED).data()); },
                 {"FAIL: pass draw landed in the wrong quarter: (8,4)=0,0,0 (40,4)=0,0,0 (8,24)=255,0,0"}});
    // With the bottom row first, rows 0 to 15 are the lower half of the texture. Probe (8,4) is
    // then red, while (40,4) and (8,24) stay black.
    c.push_back({"pass orientation: the right texture",
                 [](gw_run* r) { gw_judge_pass_orient_texture(r, picture(64, 32).paint(0, 0, 32, 16, RED).data()); }, {}});
    // The main frame is top row first, unlike the texture in the cases above, so red in rows 0 to
    // 95 is the wrong way up here.
    c.push_back({"pass orientation: sampled upside down in the main frame",
                 [](gw_run* r) { gw_judge_pass_orient_main(r, frame().paint(0, 0, 128, 96, RED).data()); },
                 {"FAIL: red must sample at the bottom-left of the main frame (GL orientation)"}});
    c.push_back({"pass clear: the wrong colour",
                 [](gw_run* r) { gw_judge_pass_clear(r, picture(64, 32, {51, 102, 156, 255}).data()); },
                 {"FAIL: clear-only pass: texture must equal the clear colour"}});
    c.push_back({"cube faces: one image for all faces",
                 [](gw_run* r) {
                     // Grey is the right colour for face 3 alone, so the fault lies in the five
                     // other faces, which are reported together in one line.
                     picture grey(16, 16, {128, 128, 128, 255});
                     const uint8_t* faces[6] = {grey.data(), grey.data(), grey.data(), grey.data(), grey.data(), grey.data()};
                     gw_judge_pass_cube(r, faces);
                 },
                 {"FAIL: cube: re-rendering face 3 must leave the other faces intact"}});
    c.push_back({"cube faces: the right faces",
                 [](gw_run* r) {
                     std::vector<picture> f;
                     // Bits 0, 1 and 2 of the face number switch red, green and blue on: face 0 is
                     // black and face 5 is 255,0,255. Face 3 would be yellow but holds the grey of
                     // its second rendering.
                     for (int i = 0; i < 6; i++)
                         f.emplace_back(16, 16,
                                        i == 3 ? rgba{128, 128, 128, 255}
                                               : rgba{(uint8_t)(i & 1 ? 255 : 0), (uint8_t)(i & 2 ? 255 : 0),
                                                      (uint8_t)(i & 4 ? 255 : 0), 255});
                     const uint8_t* faces[6];
                     for (int i = 0; i < 6; i++) faces[i] = f[i].data();
                     gw_judge_pass_cube(r, faces);
                 },
                 {}});
    c.push_back({"shared depth: the kept depth not kept",
                 [](gw_run* r) {
                     // All three shots red means that every redraw took effect, though the one
                     // against kept depth should have been rejected.
                     picture red(16, 16, RED);
                     const uint8_t* shots[3] = {red.data(), red.data(), red.data()};
                     gw_judge_pass_depth(r, shots);
                 },
                 {"FAIL: depth KEEP across back-to-back passes must reject the equal-depth redraw; CLEAR must not"}});
    // 4 and 5 are the flush counts before and after the pass. They differ, so the flush check is
    // satisfied and only the lost red left half is reported.
    c.push_back({"flush in a pass: re-cleared",
                 [](gw_run* r) { gw_judge_pass_flush(r, 4, 5, picture(64, 32).paint(32, 0, 64, 32, BLUE).data()); },
                 {"FAIL: a mid-pass flush must keep the earlier draw (LOAD, not a re-clear)"}});
    c.push_back({"flush in a pass: no flush",
                 [](gw_run* r) {
                     // Both halves are right, but the count stays at 4, so the missing flush is
                     // the only complaint.
                     gw_judge_pass_flush(r, 4, 4, picture(64, 32).paint(0, 0, 32, 32, RED).paint(32, 0, 64, 32, BLUE).data());
                 },
                 {"FAIL: the arena did not flush (4 -> 4)"}});
    c.push_back({"copy: the pattern lost (rows upside down)",
                 [](gw_run* r) { gw_judge_copy_pattern(r, picture(128, 96).paint(0, 48, 64, 96, RED).paint(64, 0, 128, 48, BLUE).data()); },
                 {"FAIL: copied texture lost the asymmetric pattern"}});
    // All-zero texels, alpha included, stand for a level that nothing was copied into.
    c.push_back({"copy mips: level 1 empty", [](gw_run* r) { gw_judge_copy_mips(r, picture(20, 10, {0, 0, 0, 0}).data()); },
                 {"FAIL: level 1 must hold the downsampled copy, not nothing"}});
    c.push_back({"copy depth: rows in the wrong order",
                 [](gw_run* r) {
                     // One float per texel of a 256 x 192 frame; 1.0 is the background and 0.5
                     // marks the drawn quarter.
                     std::vector<float> d(256 * 192, 1.0f);
                     // Memory row 0 is expected to be GL's bottom row, so the lower-left quarter
                     // belongs in rows 0 to 95. Filling rows 96 to 191 gives the order of a
                     // top-first copy.
                     for (int y = 96; y < 192; y++)
                         for (int x = 0; x < 128; x++) d[y * 256 + x] = 0.5f;  // the lower-left quarter, flipped
                     gw_judge_copy_depth(r, d.data());
                 },
                 {"FAIL: copied depth wrong (memory row == GL row expected)"}});
    // Stream buffers and follow-ups.
    c.push_back({"stream: updates written into the pending recording's memory",
                 [](gw_run* r) { gw_judge_stream_first(r, frame().paint(128, 0, 256, 192, GREEN).data()); },
                 {"FAIL: first draw keeps the contents it was issued with (left red)"}});
    c.push_back({"stream: no split when the arena is full",
                 [](gw_run* r) { gw_judge_stream_split(r, frame().paint(0, 0, 128, 192, BLUE).paint(128, 0, 256, 192, BLUE).data()); },
                 {"FAIL: the second draw survived the split"}});
    c.push_back({"stream: replace kept the arena copy",
                 [](gw_run* r) { gw_judge_stream_replace(r, frame().paint(0, 0, 256, 192, BLUE).data()); },
                 {"FAIL: the replaced contents are not the arena copy (right stays black)"}});
    // The first draw's red is in place on the left; the right half was left black, as if the
    // second draw had not happened.
    c.push_back({"index stream: second draw lost",
                 [](gw_run* r) { gw_judge_stream_index(r, frame().paint(0, 0, 128, 192, RED).data()); },
                 {"FAIL: index stream update between draws"}});
    c.push_back({"F3a: the first draw saw the update",
                 [](gw_run* r) { gw_judge_f3a(r, frame().paint(128, 0, 256, 192, GREEN).data()); },
                 {"FAIL: F3a: the first draw must keep the geometry it was issued with (left red)"}});
    // The picture itself is good. The last argument is the number of validation messages, and a
    // count above 0 fails the case by itself.
    c.push_back({"F4: messages from the failing free list",
                 [](gw_run* r) { gw_judge_f4(r, frame().paint(0, 0, 128, 192, RED).paint(128, 0, 256, 192, GREEN).data(), 3); },
                 {"FAIL: F4: replacing a buffer with a failing free list raised 3 validation message(s)"}});
    // An arena of 64 bytes and an all-black frame are two separate faults, so the size and the
    // drawing each give a line.
    c.push_back({"F2b: the arena did not grow", [](gw_run* r) { gw_judge_f2b(r, 64, frame().data()); },
                 {"FAIL: F2b: the arena must grow to hold the block (is 64 bytes)", "FAIL: F2b: the draw still renders"}});
    // The white frame raises no complaint here; the stride of 4, where 0 is wanted, is the only
    // fault.
    c.push_back({"F1: the declared stride for an unbound stream",
                 [](gw_run* r) { gw_judge_absent_stream(r, 8, 4, frame().paint(0, 0, 256, 192, WHITE).data(), 0); },
                 {"FAIL: F1: the unbound stream must use a stride-0 binding so the dummy buffer is always enough (got 4)"}});
    c.push_back({"F1: an absent attribute fetched at its declared offset",
                 [](gw_run* r) { gw_judge_absent_offset(r, 256, 0, 0); },
                 {"FAIL: F1: an attribute on an unbound stream must be fetched at offset 0, not past the dummy (got 256)"}});
    // The count works the other way round in this judge: the hazard is deliberate, so 0 reports is
    // the failure and the 2 of the next case passes.
    c.push_back({"sync validation: the layer saw nothing", [](gw_run* r) { gw_judge_sync(r, 0); },
                 {"FAIL: synchronization validation did not report a deliberate hazard (layer inactive)"}});
    c.push_back({"sync validation: the hazard seen", [](gw_run* r) { gw_judge_sync(r, 2); }, {}});
    return c;
}

// Runs the whole table and demands the exact error text, so an extra, missing or reordered line
// fails as much as a wrong one. For a good picture the expected text is empty.
TEST(GlasswakeJudges, GoodPicturesPassFaultyOnesGiveTheirLines) {
    for (const judge_case& c : cases()) {
        SCOPED_TRACE(c.what);
        // A new object for each case keeps text and failure counts from carrying over into the
        // next.
        captured cap;
        c.judge(&cap.run);
        std::string want;
        // Each failure line ends in a newline, which the table leaves out.
        for (const char* f : c.fails) want += std::string(f) + "\n";
        EXPECT_EQ(cap.err(), want);
        // Checked apart from the text because the exit status depends on this count: a judge that
        // printed a line without counting it would still let the run pass.
        EXPECT_EQ(cap.run.fails, c.fails.size());
        EXPECT_EQ(cap.out().find("FAIL"), std::string::npos) << "failures go to standard error only";
    }
}

// A copy compared with read_pixels of its rectangle: texture rows count from
// the bottom, so a backend that stores the first row at the top differs.
TEST(GlasswakeJudges, CopiedRowsAgainstTheReadBack) {
    picture read(8, 4);
    read.paint(0, 0, 8, 1, RED).paint(0, 3, 8, 4, BLUE);  // top row red, bottom row blue
    // The same picture with its rows reversed. Red and blue at opposite ends make the row order
    // visible; the two black rows between them look alike either way.
    picture gl_order(8, 4);
    gl_order.paint(0, 0, 8, 1, BLUE).paint(0, 3, 8, 4, RED);
    // The first argument is the texture, bottom row first, and the second the read-back, top row
    // first, so row 0 of one has to equal row 3 of the other.
    EXPECT_TRUE(gw_rows_match(gl_order.data(), read.data(), 8, 4));
    EXPECT_FALSE(gw_rows_match(read.data(), read.data(), 8, 4)) << "first texture row at the top";
}

TEST(GlasswakeJudges, ColourTests) {
    struct chan_case {
        float x;
        int want;
    };
    // Values scale by 255 and round to nearest: 0.25 gives 63.75 and so 64, 0.5 gives 127.5 and so
    // 128, 0.75 gives 191.25 and so 191. Input outside 0 to 1 is clamped, and NaN has to give 0.
    const chan_case CHAN[] = {{0.25f, 64}, {0.5f, 128}, {0.75f, 191}, {1.0f, 255}, {0.2f, 51},
                              {0.0f, 0},   {-0.5f, 0},  {1.5f, 255},  {NAN, 0}};
    for (const auto& c : CHAN) EXPECT_EQ(gw_chan(c.x), c.want) << c.x;
    // Tested in both orders, because a difference taken in unsigned bytes would wrap round in one
    // of them.
    EXPECT_TRUE(gw_near8(100, 101));
    EXPECT_TRUE(gw_near8(101, 100));
    EXPECT_FALSE(gw_near8(100, 102));
    // These values sit at the thresholds. Red 101 beside 59s counts as dominant, while red 100
    // fails even beside zeros. Three channels of 11 are dark, and a single 12 is not. Alpha 0 in
    // dom and dark shows that those two tests ignore alpha.
    const uint8_t red[4] = {255, 0, 0, 255}, red_a[4] = {255, 0, 0, 254}, dom[4] = {101, 59, 59, 0},
                  weak[4] = {100, 0, 0, 255}, dark[4] = {11, 11, 11, 0}, lit[4] = {12, 0, 0, 255};
    EXPECT_TRUE(gw_is_red(red));
    EXPECT_FALSE(gw_is_red(red_a)) << "exact tests include alpha";
    EXPECT_TRUE(gw_dom_red(dom));
    EXPECT_FALSE(gw_dom_red(weak));
    EXPECT_TRUE(gw_dark(dark));
    EXPECT_FALSE(gw_dark(lit));
}

// Success needs both counts at zero. Validation messages fail the run even if no judge complained,
// and they add a line of their own on standard error; judge failures add none here, since each was
// printed when it occurred.
TEST(GlasswakeJudges, VerdictAndExitStatus) {
    struct verdict_case {
        uint32_t fails, messages;
        int status;
        const char* out;
        const char* err;
    };
    const verdict_case CASES[] = {
        {0, 0, 0, "validation messages: 0\nSMOKE OK\n", ""},
        {1, 0, 1, "validation messages: 0\nSMOKE FAILED\n", ""},
        {0, 3, 1, "validation messages: 3\nSMOKE FAILED\n", "FAIL: 3 validation message(s)\n"},
    };
    for (const auto& c : CASES) {
        captured cap;
        // Sets the count directly, as if judges had already failed, so that the captured text
        // holds nothing but the verdict's own output.
        cap.run.fails = c.fails;
        EXPECT_EQ(gw_verdict(&cap.run, c.messages), c.status);
        EXPECT_EQ(cap.out(), c.out);
        EXPECT_EQ(cap.err(), c.err);
    }
}

}  // namespace
