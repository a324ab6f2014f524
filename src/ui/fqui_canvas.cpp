/*
 * Records 2D drawing as a growing list of transformed, coloured triangle vertices, kept in call
 * order. The current stack level supplies the transform and alpha, so those must be set before the
 * drawing they affect; stored vertices do not change afterwards. Filled shapes and lines take
 * their textures from one skin shared by all canvases, which has to be set first. A missing skin
 * or texture drops the shape and raises visual_status, which stays raised until the canvas is
 * cleared. The view helpers map window pixels to virtual coordinates centred on zero.
 */
#include "ui/fqui_canvas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/fqui_assets.h"
#include "ui/fqui_util.h"

namespace {

const int idx[6] = {0, 1, 2, 0, 2, 3};
// Signs of the corners in the order idx visits them, for shapes that grow from their centre.
const float cx_[6] = {-1, 1, 1, -1, 1, -1};
const float cy_[6] = {-1, -1, 1, -1, 1, 1};

int g_has_skin = 0;
fq_skin g_skin;

const fq_xform identity = {1, 0, 0, 1, 0, 0, 1};

inline fq_xform* level(fq_canvas* cv) { return &cv->stack[cv->depth]; }
inline const fq_xform* level(const fq_canvas* cv) { return &cv->stack[cv->depth]; }

// n new vertices after the old ones, left for the caller to fill, or null
// (the primitive is dropped).
fq_vertex* reserve(fq_canvas* cv, int32_t n) {
    // The sum is 64-bit so that it cannot overflow near the int32 limit. Growing may move the
    // array, so a pointer from an earlier reserve must not be used after another call.
    int64_t need = (int64_t)cv->count + n;
    if (need > cv->capacity) {
        int64_t cap = cv->capacity ? cv->capacity : FQ_CV_FIRST_CAPACITY;
        while (cap < need) cap *= 2;
        if (cap > INT32_MAX) return nullptr;
        void* p = realloc(cv->vertices, (size_t)cap * sizeof(fq_vertex));
        // On failure the old array and capacity are untouched, and what was already recorded can
        // still be drawn.
        if (!p) return nullptr;
        cv->vertices = (fq_vertex*)p;
        cv->capacity = (int32_t)cap;
    }
    fq_vertex* v = cv->vertices + cv->count;
    cv->count += n;
    return v;
}

// (a, b) is where the x axis lands and (c, d) where the y axis does. With a = 2, c = 0 and tx =
// 10, x = 3 lands at 16.
inline void place(const fq_canvas* cv, fq_vertex* v, float x, float y) {
    const fq_xform* m = level(cv);
    v->x = m->a * x + m->c * y + m->tx;
    v->y = m->b * x + m->d * y + m->ty;
}

// Only the top byte, the alpha, is scaled: 0x80 at level alpha 0.5 gives 64, or 0x40.
inline uint32_t level_color(const fq_canvas* cv, uint32_t rgba) {
    return (rgba & 0x00FFFFFFu) | (uint32_t)fq_clamp8((float)(rgba >> 24) * level(cv)->alpha) << 24;
}

// The two triangles of a quad; corners in the order (x0, y0) (x1, y0) (x1, y1) (x0, y1).
// Each corner is transformed and coloured once for the two vertices it serves.
void quad(fq_canvas* cv, const float px[4], const float py[4], const float u[4], const float v[4],
          const uint32_t col[4], float mode, int32_t texture) {
    fq_vertex corner[4];
    for (int k = 0; k < 4; k++) {
        fq_vertex* c = &corner[k];
        memset(c, 0, sizeof *c);
        place(cv, c, px[k], py[k]);
        c->u = u[k];
        c->v = v[k];
        c->mode = mode;
        // Equal neighbouring colours reuse the computed value, so a quad of one colour computes it
        // once.
        c->color = k > 0 && col[k] == col[k - 1] ? corner[k - 1].color : level_color(cv, col[k]);
        c->texture = texture;
    }
    fq_vertex* out = reserve(cv, 6);
    if (!out) return;
    for (int i = 0; i < 6; i++) out[i] = corner[idx[i]];
}

void rect_corners(fq_rect r, float px[4], float py[4]) {
    px[0] = px[3] = r.x;
    px[1] = px[2] = r.x + r.w;
    py[0] = py[1] = r.y;
    py[2] = py[3] = r.y + r.h;
}

}  // namespace

// Overwrites the vertex pointer without freeing it, so call this only on a canvas that owns no
// vertices.
void fq_cv_init(fq_canvas* cv) {
    memset(cv, 0, sizeof *cv);
    cv->stack[0] = identity;
}

void fq_cv_free(fq_canvas* cv) {
    if (!cv) return;
    free(cv->vertices);
    memset(cv, 0, sizeof *cv);
}

// Keeps the vertex array and its capacity, so the next frame can record without allocating again.
void fq_cv_clear(fq_canvas* cv) {
    cv->count = 0;
    cv->visual_status = 0;
    cv->depth = 0;
    cv->stack[0] = identity;
}

int fq_cv_visual_status(const fq_canvas* cv) { return cv->visual_status; }

// The new level starts as a copy, so transforms and alpha accumulate. At the last level nothing is
// pushed, which is why fq_cv_line tests the depth before pairing a push with a pop.
void fq_cv_push(fq_canvas* cv) {
    if (cv->depth >= FQ_CV_LEVELS - 1) return;
    cv->stack[cv->depth + 1] = cv->stack[cv->depth];
    cv->depth++;
}

int fq_cv_pop(fq_canvas* cv) {
    if (cv->depth > 0) cv->depth--;
    return cv->depth;
}

// The offset passes through the current axes: after a scale of 2, translating by 5 in x moves the
// origin by 10.
void fq_cv_translate(fq_canvas* cv, float x, float y) {
    fq_xform* m = level(cv);
    m->tx += m->a * x + m->c * y;
    m->ty += m->b * x + m->d * y;
}

// The translation is left alone, so scaling happens about the current origin; translate to the
// pivot first.
void fq_cv_scale(fq_canvas* cv, float s) {
    fq_xform* m = level(cv);
    m->a *= s;
    m->b *= s;
    m->c *= s;
    m->d *= s;
}

void fq_cv_rotate(fq_canvas* cv, float angle) {
    fq_xform* m = level(cv);
    float co = cosf(angle), si = sinf(angle);
    // Each result mixes two old values, so all four are copied before any is overwritten. From
    // identity, a quarter turn gives a = 0, b = 1, c = -1, d = 0, turning +x into +y.
    float a = m->a, b = m->b, c = m->c, d = m->d;
    m->a = a * co + c * si;
    m->b = b * co + d * si;
    m->c = c * co - a * si;
    m->d = d * co - b * si;
}

// Written so that a negative or NaN factor becomes 0.
void fq_cv_mul_alpha(fq_canvas* cv, float f) { level(cv)->alpha *= f > 0.0f ? f : 0.0f; }

float fq_cv_alpha(const fq_canvas* cv) { return level(cv)->alpha; }

// Uniform scaling and rotation keep both axes equally long, so the x axis alone gives the factor.
float fq_cv_scale_factor(const fq_canvas* cv) {
    const fq_xform* m = level(cv);
    return sqrtf(m->a * m->a + m->b * m->b);
}

void fq_cv_point(const fq_canvas* cv, float x, float y, float* out_x, float* out_y) {
    const fq_xform* m = level(cv);
    if (out_x) *out_x = m->a * x + m->c * y + m->tx;
    if (out_y) *out_y = m->b * x + m->d * y + m->ty;
}

// --- primitives -------------------------------------------------------------------

void fq_cv_flat_rect(fq_canvas* cv, fq_rect r, uint32_t rgba) {
    fq_cv_gradient(cv, r, rgba, rgba, rgba, rgba);
}

void fq_cv_tri(fq_canvas* cv, float x0, float y0, float x1, float y1, float x2, float y2, uint32_t rgba) {
    fq_vertex* out = reserve(cv, 3);
    if (!out) return;
    memset(out, 0, 3 * sizeof *out);
    const float px[3] = {x0, x1, x2}, py[3] = {y0, y1, y2};
    for (int i = 0; i < 3; i++) {
        place(cv, &out[i], px[i], py[i]);
        out[i].mode = FQ_MODE_FLAT;
        out[i].color = level_color(cv, rgba);
    }
}

// Colours follow quad's corner order: c0 at (x0, y0), c1 at (x1, y0), c2 at (x1, y1), c3 at (x0,
// y1).
void fq_cv_gradient(fq_canvas* cv, fq_rect r, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
    float px[4], py[4];
    rect_corners(r, px, py);
    const float zero[4] = {0, 0, 0, 0};
    const uint32_t col[4] = {c0, c1, c2, c3};
    quad(cv, px, py, zero, zero, col, FQ_MODE_FLAT, 0);
}

void fq_cv_image(fq_canvas* cv, float x0, float y0, float x1, float y1, float tu0, float tv0, float tu1, float tv1,
                 int32_t texture, uint32_t rgba) {
    // Texture handles are index + 1, so 0 stands for a missing one.
    if (texture <= 0) {
        cv->visual_status = 1;
        return;
    }
    // The ends need not be ordered: x0 greater than x1 mirrors the picture, which fq_cv_fill
    // relies on for its corners.
    const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
    const float u[4] = {tu0, tu1, tu1, tu0}, v[4] = {tv0, tv0, tv1, tv1};
    const uint32_t col[4] = {rgba, rgba, rgba, rgba};
    quad(cv, px, py, u, v, col, FQ_MODE_TEXTURE, texture);
}

void fq_cv_image_rect(fq_canvas* cv, fq_rect r, int32_t texture, uint32_t rgba) {
    fq_cv_image(cv, r.x, r.y, r.x + r.w, r.y + r.h, 0, 0, 1, 1, texture, rgba);
}

void fq_cv_fill(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius) {
    int box = g_has_skin ? g_skin.slots[FQ_SKIN_MENU_BOX_WHITE] : 0;
    if (box <= 0) {
        cv->visual_status = 1;
        return;
    }
    if (!(radius > 0.0f)) {
        fq_cv_image_rect(cv, r, box, rgba);
        return;
    }
    int corner = g_skin.slots[FQ_SKIN_CORNER_WHITE];
    if (corner <= 0) {
        cv->visual_status = 1;
        return;
    }
    // Limits the radius to half the shorter side. A 100 by 20 rect with radius 15 gets k = 10, so
    // the side strips have no height and the middle is 80 wide.
    float k = fminf(radius, fminf(r.w * 0.5f, r.h * 0.5f));
    float x0 = r.x, x1 = r.x + k, x2 = r.x + r.w - k, x3 = r.x + r.w;
    float y0 = r.y, y1 = r.y + k, y2 = r.y + r.h - k, y3 = r.y + r.h;
    // A full-height middle and two side strips between the corners do not overlap, so a
    // translucent colour is laid down once.
    fq_cv_image_rect(cv, fq_rect{x1, y0, x2 - x1, r.h}, box, rgba);
    fq_cv_image_rect(cv, fq_rect{x0, y1, k, y2 - y1}, box, rgba);
    fq_cv_image_rect(cv, fq_rect{x2, y1, k, y2 - y1}, box, rgba);
    // The texture's own orientation is the bottom-right corner.
    fq_cv_image(cv, x1, y1, x0, y0, 0, 0, 1, 1, corner, rgba);
    // Here only y is swapped, mirroring top to bottom; the top-left call swaps both axes.
    fq_cv_image(cv, x2, y1, x3, y0, 0, 0, 1, 1, corner, rgba);
    fq_cv_image(cv, x2, y2, x3, y3, 0, 0, 1, 1, corner, rgba);
    fq_cv_image(cv, x1, y2, x0, y3, 0, 0, 1, 1, corner, rgba);
}

void fq_cv_line(fq_canvas* cv, float x0, float y0, float x1, float y1, float thickness, uint32_t rgba) {
    // At the top of the stack the line cannot have a level of its own: it
    // is drawn without one, so the caller's level stays as it was.
    bool own = cv->depth < FQ_CV_LEVELS - 1;
    fq_xform saved = *level(cv);
    if (own) fq_cv_push(cv);
    float dx = x1 - x0, dy = y1 - y0;
    float len = sqrtf(dx * dx + dy * dy), t = thickness;
    // Moving to the midpoint before rotating makes the line turn about its own centre. From (0, 0)
    // to (30, 40) with thickness 4, len is 50 and the bar is 54 by 4, its rounded ends reaching 2
    // past each point.
    fq_cv_translate(cv, (x0 + x1) * 0.5f, (y0 + y1) * 0.5f);
    fq_cv_rotate(cv, atan2f(dy, dx));
    fq_cv_fill(cv, fq_rect{-(len + t) * 0.5f, -t * 0.5f, len + t, t}, rgba, t * 0.5f);
    if (own) fq_cv_pop(cv);
    else *level(cv) = saved;
}

void fq_cv_outline(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius, float thickness) {
    (void)radius;
    float e = fq_cv_scale_factor(cv);
    // Rejects a collapsed or NaN scale before the division by e below.
    if (!(e >= 1e-6f)) return;
    float hw = r.w * 0.5f, hh = r.h * 0.5f;
    // The margin m is 1.5 units after scaling: at e = 2 it is 0.75 here.
    float cx = r.x + hw, cy = r.y + hh, m = 1.5f / e;
    fq_vertex* out = reserve(cv, 6);
    if (!out) return;
    memset(out, 0, 6 * sizeof *out);
    for (int i = 0; i < 6; i++) {
        float ox = cx_[i] * (hw + m), oy = cy_[i] * (hh + m);
        place(cv, &out[i], cx + ox, cy + oy);
        // Position and shape are both given in scaled units from the centre: with hw = 50 and e =
        // 2, u spans -101.5 to 101.5 against a half width of 100.
        out[i].u = ox * e;
        out[i].v = oy * e;
        out[i].shape[0] = hw * e;
        out[i].shape[1] = hh * e;
        out[i].shape[2] = 0.0f;
        out[i].shape[3] = thickness * e;
        out[i].mode = FQ_MODE_OUTLINE;
        out[i].color = level_color(cv, rgba);
    }
}

void fq_cv_outline_centered(fq_canvas* cv, fq_rect r, uint32_t rgba, float radius, float thickness) {
    // Grows the rect by half the thickness per side: width 100 with thickness 4 becomes 104,
    // starting 2 further left.
    float h = thickness * 0.5f;
    fq_cv_outline(cv, fq_rect{r.x - h, r.y - h, r.w + thickness, r.h + thickness}, rgba, radius + h, thickness);
}

void fq_cv_softring(fq_canvas*, fq_rect, uint32_t, float, float) {}
void fq_cv_glow(fq_canvas*, fq_rect, uint32_t, float, float) {}
void fq_cv_disc(fq_canvas*, float, float, float, uint32_t) {}
void fq_cv_ring(fq_canvas*, float, float, float, float, uint32_t) {}
void fq_cv_quarter(fq_canvas*, float, float, float, int, uint32_t) {}
void fq_cv_spinner(fq_canvas*, float, float, float, float, uint32_t) {}
void fq_cv_text_quad(fq_canvas*, fq_rect, float, float, float, float, int32_t, uint32_t) {}

// --- skin -------------------------------------------------------------------------

int fq_cv_set_skin(const fq_skin* skin) {
    if (!skin) {
        g_has_skin = 0;
        return 0;
    }
    // The skin is copied, so the caller's struct need not live on, but the textures its slots
    // index must still be the ones in use.
    g_skin = *skin;
    g_has_skin = 1;
    return 1;
}

const fq_skin* fq_cv_skin() { return g_has_skin ? &g_skin : nullptr; }

// --- views ------------------------------------------------------------------------

void fq_view_fit(fq_view* view, int w, int h) {
    // The smaller ratio makes the whole virtual screen fit; the spare space is split evenly, with
    // an odd pixel going to the right or bottom.
    float s = fminf((float)w / (float)FQ_VIRTUAL_W, (float)h / (float)FQ_VIRTUAL_H);
    view->scale = s;
    view->vw = (int32_t)((float)FQ_VIRTUAL_W * s + 0.5f);
    view->vh = (int32_t)((float)FQ_VIRTUAL_H * s + 0.5f);
    view->x0 = (w - view->vw) / 2;
    view->y0 = (h - view->vh) / 2;
}

// The right and bottom edges are outside: with x0 = 10 and vw = 100, x = 109.5 is in and 110 is
// not.
int fq_view_contains(const fq_view* view, float x, float y) {
    return x >= (float)view->x0 && x < (float)view->x0 + (float)view->vw && y >= (float)view->y0 &&
           y < (float)view->y0 + (float)view->vh;
}

// The view's centre maps to (0, 0), and points outside it map beyond the virtual edges. vw and vh
// must be non-zero, since both divide.
void fq_view_to_virtual(const fq_view* view, float x, float y, float* vx, float* vy) {
    if (vx) *vx = ((x - (float)view->x0) / (float)view->vw - 0.5f) * (float)FQ_VIRTUAL_W;
    if (vy) *vy = ((y - (float)view->y0) / (float)view->vh - 0.5f) * (float)FQ_VIRTUAL_H;
}

// Unlike fq_view_contains, all four edges count as inside.
int fq_virtual_visible(float x, float y) {
    return x >= -320.0f && x <= 320.0f && y >= -240.0f && y <= 240.0f;
}
