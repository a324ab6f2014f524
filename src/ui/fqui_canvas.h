// The toolkit's 2D drawing target: triangle vertices in the coordinates of a
// 640x480 virtual screen (origin at its centre, y down), a 32-level stack of
// affine transforms with an alpha factor, and a visual status recording that
// some authored art was missing. Nothing here touches the GPU; the renderer
// draws the vertex list with one shader chosen per vertex by its mode. Also
// the letterbox fit of the virtual screen into a window.
#pragma once
#include <cstdint>

struct fq_skin;

enum {
    FQ_CV_LEVELS = 32,
    FQ_CV_FIRST_CAPACITY = 4096,
    FQ_VIRTUAL_W = 640,
    FQ_VIRTUAL_H = 480,
};

// Vertex modes of the canvas shader.
enum {
    FQ_MODE_OUTLINE = 1,
    FQ_MODE_INK = 2,
    FQ_MODE_FLAT = 5,
    FQ_MODE_TEXTURE = 8,
};

struct fq_rect {
    float x, y, w, h;  // top-left corner and size
};

// 12 four-byte words, bound by the renderer as five attributes.
struct fq_vertex {
    float x, y;      // position, transformed
    float u, v;      // local: texture coordinates, or the offset from an outline's centre
    float shape[4];  // outlines: half width, half height, corner radius, thickness
    float mode, param;
    uint32_t color;  // bytes R, G, B, A
    int32_t texture; // texture library index + 1; 0 none
};
static_assert(sizeof(fq_vertex) == 48, "the renderer's attribute layout");

// Vertex layout as the renderer binds it (byte offsets).
enum {
    FQ_VERTEX_POSITION = 0,
    FQ_VERTEX_LOCAL = 8,
    FQ_VERTEX_SHAPE = 16,
    FQ_VERTEX_MODE = 32,
    FQ_VERTEX_COLOR = 40,
    FQ_VERTEX_TEXTURE = 44,
    FQ_VERTEX_SIZE = 48,
};

struct fq_xform {
    float a, b, c, d, tx, ty;  // x' = a x + c y + tx, y' = b x + d y + ty
    float alpha;
};

struct fq_canvas {
    fq_vertex* vertices;
    int32_t count;
    int32_t capacity;
    int32_t visual_status;  // 1 once authored art was missing since the last clear
    fq_xform stack[FQ_CV_LEVELS];
    int32_t depth;
};

// Window pixels, y down.
struct fq_view {
    float scale;
    int32_t x0, y0, vw, vh;
};

void fq_cv_init(fq_canvas* cv);
void fq_cv_free(fq_canvas* cv);
// Keeps the vertex capacity.
void fq_cv_clear(fq_canvas* cv);
int fq_cv_visual_status(const fq_canvas* cv);

void fq_cv_push(fq_canvas* cv);
// The new depth.
int fq_cv_pop(fq_canvas* cv);
void fq_cv_translate(fq_canvas* cv, float x, float y);
void fq_cv_scale(fq_canvas* cv, float s);
void fq_cv_rotate(fq_canvas* cv, float radians);
void fq_cv_mul_alpha(fq_canvas* cv, float f);
float fq_cv_alpha(const fq_canvas* cv);
float fq_cv_scale_factor(const fq_canvas* cv);
void fq_cv_point(const fq_canvas* cv, float x, float y, float* out_x, float* out_y);

void fq_cv_flat_rect(fq_canvas* cv, fq_rect r, uint32_t rgba);
void fq_cv_tri(fq_canvas* cv, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t rgba);
// Corner colours top-left, top-right, bottom-right, bottom-left.
void fq_cv_gradient(fq_canvas* cv, fq_rect r, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
// x0 > x1 or y0 > y1 mirrors the picture.
void fq_cv_image(fq_canvas* cv, float x0, float y0, float x1, float y1, float tu0, float tv0, float tu1, float tv1,
                 int32_t texture, uint32_t rgba);
void fq_cv_image_rect(fq_canvas* cv, fq_rect r, int32_t texture, uint32_t rgba);
// Rounded fill from the installed skin's white box and corner textures.
void fq_cv_fill(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius);
void fq_cv_line(fq_canvas* cv, float x0, float y0, float x1, float y1, float thickness, uint32_t rgba);
// A band of the given thickness inside the rect's edge; corners are square.
void fq_cv_outline(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius, float thickness);
// The same band straddling the rect's edge.
void fq_cv_outline_centered(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius, float thickness);

// Shapes the menus' look does without: they accept their arguments and draw
// nothing.
void fq_cv_softring(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius, float width);
void fq_cv_glow(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius, float spread);
void fq_cv_disc(fq_canvas* cv, float cx, float cy, float radius, uint32_t rgba);
void fq_cv_ring(fq_canvas* cv, float cx, float cy, float radius, float thickness, uint32_t rgba);
void fq_cv_quarter(fq_canvas* cv, float cx, float cy, float radius, int quadrant, uint32_t rgba);
void fq_cv_spinner(fq_canvas* cv, float cx, float cy, float radius, float phase, uint32_t rgba);
void fq_cv_text_quad(fq_canvas* cv, fq_rect r, float tu0, float tv0, float tu1, float tv1, int32_t texture,
                     uint32_t rgba);

// The menu skin the rounded fill draws with. The kit installs it
// (fq_kit_set_skin forwards here, so the copy lives below the kit): copies
// the skin and returns 1; null uninstalls and returns 0.
int fq_cv_set_skin(const fq_skin* skin);
const fq_skin* fq_cv_skin();

void fq_view_fit(fq_view* view, int w, int h);
int fq_view_contains(const fq_view* view, float x, float y);
void fq_view_to_virtual(const fq_view* view, float x, float y, float* vx, float* vy);
int fq_virtual_visible(float x, float y);
