// Debug text: a 3 x 5 pixel font drawn as scaled unit quads.
#include <cstring>

#include "render/render.h"

// Draws a string by placing one quad per lit font pixel, and measures string widths with the same
// spacing. A glyph is five rows from the top down, and in each row the value 4 is the left column,
// 2 the middle and 1 the right. The order of the table must match the index arithmetic in
// font3x5_glyph.
const uint8_t FONT3x5[FONT3x5_GLYPHS][5] = {
    {0, 0, 0, 0, 0},  // blank
    {7, 5, 5, 5, 7}, {2, 2, 2, 2, 2}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},  // 0-4
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},  // 5-9
    {7, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {7, 4, 4, 4, 7}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},  // A-E
    {7, 4, 6, 4, 4}, {7, 4, 5, 5, 7}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 7},  // F-J
    {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 5, 5, 5}, {5, 7, 7, 7, 5}, {7, 5, 5, 5, 7},  // K-O
    {7, 5, 7, 4, 4}, {7, 5, 5, 7, 1}, {7, 5, 6, 5, 5}, {7, 4, 7, 1, 7}, {7, 2, 2, 2, 2},  // P-T
    {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},  // U-Y
    {7, 1, 2, 4, 7}, {0, 0, 0, 0, 7}, {0, 0, 7, 0, 0}, {1, 1, 2, 4, 4},                  // Z _ - /
};

int font3x5_glyph(char c) {
    if (c >= '0' && c <= '9') return 1 + (c - '0');
    if (c >= 'A' && c <= 'Z') return 11 + (c - 'A');
    if (c == '_') return 37;
    if (c == '-') return 38;
    if (c == '/') return 39;
    // Lower-case letters, spaces and other characters share the blank glyph, yet still advance the
    // pen.
    return 0;
}

int draw_text(const gpumesh* quad, scene_program* program, const char* text, float x, float y, float w, float h) {
    if (!quad || !program || !program->params || !text) return 0;
    float* mvp = program->params->uMVP;
    // Three columns plus one empty column make the advance; text_width must use the same 4 * w.
    for (const char* p = text; *p; p++, x += 4.0f * w) {
        const uint8_t* rows = FONT3x5[font3x5_glyph(*p)];
        for (int r = 0; r < 5; r++) {
            for (int c = 0; c < 3; c++) {
                // A row of 6 (4 + 2) lights columns 0 and 1 and skips column 2.
                if (!(rows[r] & (4 >> c))) continue;
                // A square of 85 % of the cell, its gap on the right and top.
                const float m[16] = {0.85f * w, 0, 0, 0, 0, 0.85f * h, 0, 0, 0, 0, 1, 0, x + c * w, y - r * h, 0, 1};
                // Overwrites uMVP for each pixel and does not restore it, so the caller must set
                // its own matrix again afterwards.
                memcpy(mvp, m, sizeof(m));
                render_draw_gpumesh(quad);
            }
        }
    }
    return 0;
}

float text_width(const char* text, float w) { return text ? (float)strlen(text) * 4.0f * w : 0.0f; }
