// Glyph tokens: a name between two dollar signs in a text stands for a
// controller button, looked up in the controller-icon profile when one is
// set, and drawn as that icon's texture.
#pragma once
#include <cstdint>

struct fq_canvas;
struct fq_controller;

enum {
    FQ_GLYPH_NONE = 0,
    FQ_GLYPH_SPACER = 1,
    FQ_GLYPH_ICON_BASE = 24,   // glyph = icon texture (index + 1) + this
    FQ_GLYPH_FIRST_ICON = 25,
    FQ_GLYPH_ADVANCE = 24,     // width of a token in a layout
};

struct fq_glyph_token {
    int32_t glyph;
    uint8_t flag;  // always 0
};

// The profile argument is handed through and not used. Always 1.
int fq_glyph_for_token(const char* name, uint32_t profile, fq_glyph_token* out);
void fq_glyph_draw(fq_canvas* cv, int32_t glyph, float cx, float cy, float size, uint32_t rgba);
void fq_glyph_set_controller(const fq_controller* profile);
const fq_controller* fq_glyph_controller();
const char* fq_glyph_name(int flag);
