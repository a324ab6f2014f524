/*
 * One shared constant record is handed out, and both lookups ignore their arguments.
 */
#include "ui/fqui_font.h"

static const fq_font_rec builtin_font = {};

const fq_font_rec* fq_font() { return &builtin_font; }
const fq_glyph* fq_font_glyph(const fq_font_rec*, uint32_t) { return nullptr; }
float fq_font_adv(const fq_font_rec*, uint32_t) { return 0.0f; }
