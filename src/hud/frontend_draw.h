// Draws the built-in screens of frontend.h with flat rectangles, sheared
// bars and a 3 x 5 block font, through the rendering interface with the
// "frontend" program, letterboxed to 4:3.
#pragma once
#include <cstdint>

#include "hud/frontend.h"
#include "rhi/rhi.h"

struct FeParams {
    float uMVP[16];  // column-major
    float uColor[4];
};
static_assert(sizeof(FeParams) == 80, "FeParams is the shader's std140 block");

enum {
    FE_PARAM_FIELDS = 2,
    FE_FONT_GLYPHS = 37,  // blank, 0-9, A-Z
    FE_FONT_MARKS = 5,    // _ - / . ?
    FE_GLYPH_ROWS = 5,
    FE_QUAD_BYTES = 48,   // two triangles of float2
};

extern const rhi_param_field fe_param_fields[FE_PARAM_FIELDS];
extern const rhi_param_layout fe_param_layout;

// Row values, top row first: 4 the left column, 2 the middle, 1 the right.
extern const uint8_t FE_FONT[FE_FONT_GLYPHS][FE_GLYPH_ROWS];
extern const char FE_FONT_MARK_CHARS[FE_FONT_MARKS + 1];
extern const uint8_t FE_FONT_MARK_ROWS[FE_FONT_MARKS][FE_GLYPH_ROWS];

// The five rows of a character's glyph (blank for anything not in the font).
const uint8_t* fed_glyph(char c);

// The 4:3 viewport the screens are drawn in on a width x height target.
void fed_viewport(int32_t width, int32_t height, int32_t out[4]);

struct fed_renderer {
    rhi_handle shader;
    FeParams* params;
    uint32_t pipeline;
    rhi_handle vertex_buffer;
};

fed_renderer* fed_init(void);
void fed_draw(fed_renderer* renderer, const fe_state* state, int32_t width, int32_t height);
void fed_free(fed_renderer* renderer);
