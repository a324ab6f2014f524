#include "ui/fqui_glyph.h"

#include "ui/fqui_canvas.h"

int fq_glyph_for_token(const char*, uint32_t, fq_glyph_token* out) {
    out->glyph = 0;
    out->flag = 0;
    return 1;
}
void fq_glyph_draw(fq_canvas*, int32_t, float, float, float, uint32_t) {}
void fq_glyph_set_controller(const fq_controller*) {}
const fq_controller* fq_glyph_controller() { return nullptr; }
const char* fq_glyph_name(int flag) { return flag ? "original-resource" : "unbound"; }
