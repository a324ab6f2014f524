#include "ui/fqui_text.h"

#include <cstring>

#include "ui/fqui_canvas.h"
#include "ui/fqui_ffont.h"
#include "ui/fqui_glyph.h"

void fq_text_set_face(const fq_face*) {}
const fq_face* fq_text_face() { return nullptr; }
const fq_face* fq_face_builtin() { return nullptr; }
void fq_text_layout(fq_layout* l, const char*, float, float, uint32_t) { memset(l, 0, sizeof *l); }
void fq_text_layout_free(fq_layout*) {}
void fq_text_measure(const char*, float, float, float, uint32_t, float* w, float* h) {
    if (w) *w = 0;
    if (h) *h = 0;
}
void fq_text_draw(fq_canvas*, const char*, float, float, float, uint32_t, uint32_t, float, float, uint32_t) {}
void fq_text_draw_ink(fq_canvas*, const char*, float, float, float, uint32_t, uint32_t, uint32_t) {}
void fq_text_quads(const fq_face*, const char*, float, fq_text_quad_fn, void*, float* w) {
    if (w) *w = 0;
}
