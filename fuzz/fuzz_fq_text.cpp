// Text layout, measuring, drawing, ink and quads over any bytes, with a face
// parsed from the input (or the built-in face when it does not parse) and
// hostile scale, wrap and leading values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/kz_bytes.h"
#include "fx_fqui.h"
#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_text.h"

namespace {

// The input is split into a header, a face payload and a text, and the same text then goes through
// layout, measuring, both ways of drawing and quad output. The item count of the first layout
// bounds what the later calls may emit. The chosen face is shared state of the text code, so it is
// set before the first call and reset before the face is freed.
struct quad_count {
    int n;
    bool finite_uv;
};

// The flag only ever goes from true to false, so one bad quad marks the whole text.
void on_quad(void* user, const fq_text_quad* q) {
    quad_count* c = (quad_count*)user;
    c->n++;
    if (!std::isfinite(q->tu0) || !std::isfinite(q->tv0) || !std::isfinite(q->tu1) || !std::isfinite(q->tv1))
        c->finite_uv = false;
}

void check_layout(const fq_layout* l) {
    if (l->line_count < 1) __builtin_trap();
    for (int32_t i = 0; i < l->line_count; i++) {
        const fq_text_line* ln = &l->lines[i];
        // Added in 64 bits, since two large 32-bit values could overflow.
        if (ln->first < 0 || ln->count < 0 || (int64_t)ln->first + ln->count > l->item_count) __builtin_trap();
        // Lines may leave items out between them but not overlap: after a line with items 0 to 4,
        // the next may start at 5 or 6, not at 4.
        if (i && ln->first < l->lines[i - 1].first + l->lines[i - 1].count) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < FX_TEXTIN_HEADER) return 0;
    uint64_t face_len = kz_rd_u32(data + FX_TEXTIN_FACE_LEN);
    float scale = kz_rd_f32(data + FX_TEXTIN_SCALE);
    float wrap = kz_rd_f32(data + FX_TEXTIN_WRAP);
    float leading = kz_rd_f32(data + FX_TEXTIN_LEADING);
    uint32_t flags = kz_rd_u32(data + FX_TEXTIN_FLAGS);
    uint64_t rest = size - FX_TEXTIN_HEADER;
    // The header may claim more than is there: with 10 bytes left and 100 claimed, the face gets
    // all 10 and the text is empty.
    if (face_len > rest) face_len = rest;
    std::vector<uint8_t> payload(data + FX_TEXTIN_HEADER, data + FX_TEXTIN_HEADER + face_len);
    std::vector<char> text(data + FX_TEXTIN_HEADER + face_len, data + size);
    text.push_back(0);

    fq_face face;
    bool parsed = fq_face_parse(&face, payload.empty() ? nullptr : payload.data(), payload.size(), nullptr, 0);
    // Bits 8 to 15 become the texture number: flags 0x0300 gives 3, and 0 leaves the face without
    // a picture.
    if (parsed) face.texture = (int32_t)((flags >> 8) & 0xFF);
    fq_text_set_face(parsed ? &face : nullptr);

    fq_layout l;
    fq_text_layout(&l, text.data(), wrap, leading, 0);
    check_layout(&l);
    int32_t items = l.item_count;
    fq_text_layout_free(&l);

    float w = 0, h = 0;
    fq_text_measure(text.data(), scale, wrap, leading, 0, &w, &h);

    fq_canvas cv;
    fq_cv_init(&cv);
    fq_text_draw(&cv, text.data(), 3, -7, scale, 0xFFFFFFFFu, flags & 15, wrap, leading, 0);
    // Six vertices make one quad, with at most one quad per item: 4 items allow up to 24 vertices.
    if (cv.count % 6 || cv.count > 6 * items) __builtin_trap();
    bool drawable = parsed && face.texture > 0;
    if (cv.visual_status != (drawable ? 0 : 1)) __builtin_trap();
    int32_t before = cv.count;
    fq_text_draw_ink(&cv, text.data(), 0, 0, scale, 0x80FFFFFFu, flags & 15, 0);
    // Starts at the old count so that only vertices added by the ink call are tested.
    for (int32_t i = before; i < cv.count; i++)
        if (cv.vertices[i].mode != (float)FQ_MODE_INK) __builtin_trap();
    fq_cv_free(&cv);

    quad_count q = {0, true};
    float last = 0;
    fq_text_quads(parsed ? &face : nullptr, text.data(), scale, on_quad, &q, &last);
    if (q.n > items || !q.finite_uv) __builtin_trap();
    if (fq_text_face() != (parsed ? &face : fq_face_builtin())) __builtin_trap();

    // The text code still points at the local face, so it has to let go before the face is freed.
    fq_text_set_face(nullptr);
    if (parsed) fq_face_free(&face);
    return 0;
}
