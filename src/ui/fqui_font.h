// The built-in font stub that the toolkit context and the widget layer keep
// as their font: it has no glyphs and every advance is 0.
#pragma once
#include <cstdint>

struct fq_glyph;

struct fq_font_rec {
    uint32_t reserved[4];
};

const fq_font_rec* fq_font();
const fq_glyph* fq_font_glyph(const fq_font_rec* font, uint32_t code);
float fq_font_adv(const fq_font_rec* font, uint32_t code);
