// The drawing kit: the recurring pieces of the menu look (panels, boxes,
// pills, badges, frames, the pointer cursor, titles and captions) drawn from
// the installed menu skin's textures. A piece whose texture is missing marks
// the canvas instead of drawing a substitute.
#pragma once
#include <cstdint>

#include "ui/fqui_canvas.h"

struct fq_ctx;
struct fq_skin;

// The highlight colour of titles and hovered captions.
constexpr uint32_t FQ_KIT_HIGHLIGHT = 0xFF8AF4CA;
constexpr float FQ_KIT_BORDER = 16.0f;  // panel border and corner size
constexpr float FQ_KIT_CURSOR = 32.0f;

// Copies the skin and returns 1; null uninstalls and returns 0.
int fq_kit_set_skin(const fq_skin* skin);
const fq_skin* fq_kit_skin();

// Alpha below 154 raised by 5/3, else 255.
uint32_t fq_kit_alpha_boost(uint32_t rgba);

void fq_kit_text(const fq_ctx* ctx, fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba,
                 uint32_t flags);
void fq_kit_textw(const fq_ctx* ctx, fq_canvas* cv, const char* text, float x, float y, float scale, uint32_t rgba,
                  uint32_t flags, float wrap);
void fq_kit_title(const fq_ctx* ctx, fq_canvas* cv, const char* text);
void fq_kit_flat(fq_canvas* cv, fq_rect r, uint32_t rgba);
void fq_kit_corner(fq_canvas* cv, float cx, float cy, float w, float h, uint32_t rgba);
void fq_kit_box(fq_canvas* cv, fq_rect r, int white, float alpha);
void fq_kit_panel(fq_canvas* cv, fq_rect r, int white, float alpha);
void fq_kit_pill_pc(fq_canvas* cv, fq_rect r, uint32_t rgba);
void fq_kit_pill_glow(fq_canvas* cv, fq_rect r, uint32_t rgba);
void fq_kit_cap_box(fq_canvas* cv, fq_rect r, float cap, uint32_t rgba);
void fq_kit_pill(fq_canvas* cv, fq_rect r, uint32_t fill, uint32_t outline, float thickness);
void fq_kit_slider_track(fq_canvas* cv, fq_rect r);
// direction & 3: 0 left, 1 right, 2 up, 3 down.
void fq_kit_badge(fq_canvas* cv, float x, float y, float size, int direction, uint32_t rgba, int white);
void fq_kit_frame(fq_canvas* cv, fq_rect r, uint32_t rgba, float alpha);
void fq_kit_lock(fq_canvas* cv, float x, float y);
void fq_kit_symbol(fq_canvas* cv, float x, float y, float size);
void fq_kit_cursor(fq_canvas* cv, float x, float y);
