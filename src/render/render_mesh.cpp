// GPU meshes (scene meshes as vertex streams for the car pipelines, with the
// tyre smoothing) and texture uploads (decoded planes with a mip chain, or
// DXT blocks kept compressed), and the anisotropy of tracked textures.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/render.h"

float g_tex_aniso = 1.0f;
int32_t g_tex_aniso_max = 1;
int32_t g_tex_s3tc = 0;

rhi_handle* g_tex_all = nullptr;
int32_t g_tex_all_n = 0;
int32_t g_tex_all_cap = 0;

namespace {

enum { TEX_TRACK_START = 256 };

// Counts that are safe to read: a missing array counts as empty.
int32_t vertex_count_of(const scene_mesh* m) { return m->vertices && m->vertex_count > 0 ? m->vertex_count : 0; }
int32_t index_count_of(const scene_mesh* m) { return m->indices && m->index_count > 0 ? m->index_count : 0; }

rhi_handle make_buffer(rhi_buffer_kind kind, uint64_t size, const void* data) {
    rhi_buffer_desc d = {kind, RHI_BUFFER_STATIC, size, data};
    return rhi_buffer_create(&d);
}

// ---- tyre smoothing ----------------------------------------------------------

struct tyre_mesh {
    float* v;  // 5 floats a vertex
    int32_t nv;
    uint16_t* idx;
    int32_t ni;
};

void tyre_free(tyre_mesh* t) {
    free(t->v);
    free(t->idx);
    *t = tyre_mesh{};
}

// Midpoints made in one pass, by edge key (smaller << 16 | larger); an open
// hash answers what a linear search of the made edges would.
struct edge_table {
    uint32_t* keys;  // EMPTY where unused
    uint16_t* vertex;
    uint32_t mask;
};
const uint32_t EDGE_EMPTY = 0xFFFFFFFFu;  // no edge of u16 indices a < b has this key

int edge_table_init(edge_table* e, int32_t edges) {
    uint32_t cap = 16;
    while (cap < (uint32_t)edges * 2u) cap <<= 1;
    e->keys = (uint32_t*)malloc(cap * sizeof(uint32_t));
    e->vertex = (uint16_t*)malloc(cap * sizeof(uint16_t));
    e->mask = cap - 1;
    if (!e->keys || !e->vertex) return 0;
    memset(e->keys, 0xFF, cap * sizeof(uint32_t));
    return 1;
}

void edge_table_free(edge_table* e) {
    free(e->keys);
    free(e->vertex);
}

// The slot holding key, or the empty slot where it belongs.
uint32_t edge_slot(const edge_table* e, uint32_t key) {
    uint32_t h = (key * 0x9E3779B1u) >> 7;
    for (;;) {
        h &= e->mask;
        if (e->keys[h] == key || e->keys[h] == EDGE_EMPTY) return h;
        h++;
    }
}

// A new vertex halfway between a and b, put back on the round surface about
// the y axis; 0 when the ends sit on the axle, are 60 degrees or more apart
// around it, or the result is not finite.
int tyre_midpoint(const float* a, const float* b, float* out) {
    float ra = std::hypot(a[0], a[2]), rb = std::hypot(b[0], b[2]);
    if (!(ra > 1e-6f) || !(rb > 1e-6f)) return 0;
    float ax = a[0] / ra, az = a[2] / ra, bx = b[0] / rb, bz = b[2] / rb;
    if (!(ax * bx + az * bz > 0.5f)) return 0;
    for (int k = 0; k < 5; k++) out[k] = (a[k] + b[k]) * 0.5f;
    float dx = ax + bx, dz = az + bz, dl = std::hypot(dx, dz), r = (ra + rb) * 0.5f;
    out[0] = dx / dl * r;
    out[2] = dz / dl * r;
    for (int k = 0; k < 5; k++)
        if (!std::isfinite(out[k])) return 0;
    return 1;
}

int flat_in_y(const float* a, const float* b, const float* c) {
    return std::fabs(a[1] - b[1]) < 1e-6f && std::fabs(b[1] - c[1]) < 1e-6f && std::fabs(a[1] - c[1]) < 1e-6f;
}

// One pass: every triangle becomes four, edges split at rounded midpoints.
// 1 with out filled; 0 when the smoothing is abandoned (nothing allocated).
int tyre_pass(const tyre_mesh* in, int keep_flat, tyre_mesh* out) {
    if (in->ni > 0x1FFFFFFF || (int64_t)in->nv + in->ni > 0xFFFF) return 0;
    tyre_mesh t{};
    t.v = (float*)malloc(((size_t)in->nv + (size_t)in->ni) * 5 * sizeof(float));
    t.idx = (uint16_t*)malloc((size_t)in->ni * 4 * sizeof(uint16_t));
    edge_table e{};
    int ok = t.v && t.idx && edge_table_init(&e, in->ni);
    if (ok) {
        memcpy(t.v, in->v, (size_t)in->nv * 5 * sizeof(float));
        t.nv = in->nv;
    }
    int made = 0;
    for (int32_t i = 0; ok && i + 2 < in->ni; i += 3) {
        uint16_t c3[3] = {in->idx[i], in->idx[i + 1], in->idx[i + 2]};
        if (c3[0] >= in->nv || c3[1] >= in->nv || c3[2] >= in->nv) {
            ok = 0;
            break;
        }
        const float *pa = in->v + 5 * c3[0], *pb = in->v + 5 * c3[1], *pc = in->v + 5 * c3[2];
        if (keep_flat && flat_in_y(pa, pb, pc)) {
            memcpy(t.idx + t.ni, c3, sizeof(c3));
            t.ni += 3;
            continue;
        }
        uint16_t mid[3];  // ab, bc, ca
        for (int k = 0; k < 3 && ok; k++) {
            uint16_t p = c3[k], q = c3[(k + 1) % 3];
            uint32_t key = p < q ? ((uint32_t)p << 16 | q) : ((uint32_t)q << 16 | p);
            uint32_t s = edge_slot(&e, key);
            if (e.keys[s] == key) {
                mid[k] = e.vertex[s];
                continue;
            }
            if (!tyre_midpoint(in->v + 5 * p, in->v + 5 * q, t.v + 5 * (size_t)t.nv)) {
                ok = 0;
                break;
            }
            e.keys[s] = key;
            e.vertex[s] = (uint16_t)t.nv;
            mid[k] = (uint16_t)t.nv++;
            made++;
        }
        if (!ok) break;
        // (a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca): the winding kept.
        const uint16_t four[12] = {c3[0], mid[0], mid[2], mid[0], c3[1], mid[1],
                                   mid[2], mid[1], c3[2], mid[0], mid[1], mid[2]};
        memcpy(t.idx + t.ni, four, sizeof(four));
        t.ni += 12;
    }
    edge_table_free(&e);
    if (!ok || made == 0) {
        tyre_free(&t);
        return 0;
    }
    *out = t;
    return 1;
}

int tyre_passes(const scene_mesh* m) {
    if (m->wheel_role != KZ_ROLE_WHEEL || m->colors) return 0;
    if (!m->vertices || m->vertex_count <= 0 || !m->indices || m->index_count <= 0 || m->index_count % 3) return 0;
    if (m->material_key == TYRE_KEY_TWO_PASS) return 2;
    if (m->material_key == TYRE_KEY_THREE_PASS) return 3;
    return 0;
}

// The smoothed copy of a tyre mesh; 1 with out owning new arrays, 0 when the
// mesh is to be uploaded as it is.
int tyre_smooth(const scene_mesh* m, int passes, tyre_mesh* out) {
    tyre_mesh cur = {m->vertices, m->vertex_count, m->indices, m->index_count};
    int owned = 0;
    for (int p = 0; p < passes; p++) {
        tyre_mesh next;
        if (!tyre_pass(&cur, m->material_key == TYRE_KEY_THREE_PASS, &next)) {
            if (owned) tyre_free(&cur);
            return 0;
        }
        if (owned) tyre_free(&cur);
        cur = next;
        owned = 1;
    }
    *out = cur;
    return 1;
}

// ---- uploads -----------------------------------------------------------------

void destroy_gpumesh(gpumesh* g) {
    rhi_buffer_destroy(g->vertex_buffer);
    rhi_buffer_destroy(g->normal_buffer);
    rhi_buffer_destroy(g->color_buffer);
    rhi_buffer_destroy(g->index_buffer);
    memset(g, 0, sizeof(*g));
}

// Grows *buf to hold n floats.
float* scratch_floats(float** buf, size_t* cap, size_t n) {
    if (n <= *cap && *buf) return *buf;
    float* grown = (float*)realloc(*buf, (n ? n : 1) * sizeof(float));
    if (!grown) return nullptr;
    *buf = grown;
    *cap = n;
    return grown;
}

int upload_mesh(const scene_mesh* src, gpumesh* g, float** scratch, size_t* scratch_cap) {
    scene_mesh m = *src;
    tyre_mesh smooth{};
    int passes = tyre_passes(src);
    if (passes && tyre_smooth(src, passes, &smooth)) {
        m.vertices = smooth.v;
        m.vertex_count = smooth.nv;
        m.indices = smooth.idx;
        m.index_count = smooth.ni;
        m.has_normals = 0;
    }
    int32_t nv = vertex_count_of(&m), ni = index_count_of(&m);
    float* normals = scratch_floats(scratch, scratch_cap, (size_t)nv * 4);
    int ok = normals != nullptr;
    if (ok) {
        mesh_normals(&m, normals);
        g->vertex_buffer = make_buffer(RHI_BUFFER_VERTEX, (uint64_t)nv * 20, m.vertices);
        g->normal_buffer = make_buffer(RHI_BUFFER_VERTEX, (uint64_t)nv * 12, normals);
        if (m.colors) g->color_buffer = make_buffer(RHI_BUFFER_VERTEX, (uint64_t)nv * 4, m.colors);
        g->index_buffer = make_buffer(RHI_BUFFER_INDEX, (uint64_t)ni * 2, m.indices);
        ok = g->vertex_buffer && g->normal_buffer && g->index_buffer && (!m.colors || g->color_buffer);
    }
    g->index_count = ni;
    g->category = m.category;
    g->bumper_or_skirt = m.bumper_or_skirt;
    g->texture_key = m.texture_key;
    g->material_key = m.material_key;
    g->draw_class = 0;
    // Of the mesh as given, as the glass order has always measured it.
    mesh_indexed_center(src, g->center);
    tyre_free(&smooth);
    return ok;
}

// ---- textures ----------------------------------------------------------------

float aniso_setting() { return std::isfinite(g_tex_aniso) && g_tex_aniso >= 1.0f ? g_tex_aniso : 1.0f; }

rhi_result set_sampler(rhi_handle tex, rhi_mip_mode mip_mode, rhi_wrap wrap, float aniso) {
    rhi_sampler_config c = {RHI_FILTER_LINEAR, RHI_FILTER_LINEAR, mip_mode, wrap, wrap, aniso};
    return rhi_texture_set_sampler(tex, rhi_sampler_create(&c));
}

int texture_size_ok(const decoded_texture* t) {
    return t && t->width > 0 && t->height > 0 && t->width <= 0x7FFFFFFFu && t->height <= 0x7FFFFFFFu;
}

rhi_format bc_format(uint32_t blob_format) {
    switch (blob_format) {
        case 1: return RHI_FORMAT_BC1;
        case 3: return RHI_FORMAT_BC2;
        case 5: return RHI_FORMAT_BC3;
        default: return rhi_format(0);
    }
}

// The DXT mip chain straight from the blob: ceil(w/4) x ceil(h/4) blocks a
// level, levels back to back. A chain cut short keeps its levels without
// mip sampling; 0 (nothing left behind) when not even level 0 uploads.
rhi_handle upload_compressed(const decoded_texture* t) {
    rhi_format fmt = bc_format(t->blob_format);
    if (!fmt || !texture_size_ok(t)) return 0;
    rhi_texture_desc d = {RHI_TEXTURE_2D, fmt, (int32_t)t->width, (int32_t)t->height, RHI_USAGE_SAMPLED};
    rhi_handle tex = rhi_texture_create(&d);
    if (!tex) return 0;
    uint64_t block = fmt == RHI_FORMAT_BC1 ? 8 : 16, offset = 0;
    uint64_t w = t->width, h = t->height;
    for (uint32_t level = 0;; level++) {
        uint64_t size = ((w + 3) / 4) * ((h + 3) / 4) * block;
        if (offset + size > t->blob_bytes) {
            if (level == 0 || set_sampler(tex, RHI_MIP_NONE, RHI_WRAP_REPEAT, 1.0f) != RHI_OK) break;
            return tex;
        }
        if (rhi_texture_upload(tex, 0, level, t->blob + offset, size) != RHI_OK) break;
        offset += size;
        if (w == 1 && h == 1) {
            if (set_sampler(tex, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, aniso_setting()) != RHI_OK) break;
            tex_track(tex);
            return tex;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    rhi_texture_destroy(tex);
    return 0;
}

}  // namespace

// Four floats a vertex, so each corner's sum is one vector load, add and
// store; the sums are the same additions in the same order as scalar code.
typedef float f4 __attribute__((vector_size(16)));

static inline f4 load4(const float* p) {
    f4 r;
    memcpy(&r, p, sizeof r);
    return r;
}

void mesh_normals4(const scene_mesh* m, float* out) {
    if (!m || !out) return;
    int32_t nv = vertex_count_of(m), ni = index_count_of(m);
    memset(out, 0, (size_t)nv * 4 * sizeof(float));
    const float* v = m->vertices;
    const uint16_t* idx = m->indices;
    for (int32_t i = 0; i + 2 < ni; i += 3) {
        uint32_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
        if ((a >= (uint32_t)nv) | (b >= (uint32_t)nv) | (c >= (uint32_t)nv)) continue;
        // x, y, z, u of each corner: inside its 5-float vertex (the fourth
        // lane is never read back).
        f4 pa = load4(v + 5 * a), e1 = load4(v + 5 * b) - pa, e2 = load4(v + 5 * c) - pa;
        // (b - a) x (c - a): area-weighted, unnormalised.
        f4 n = __builtin_shufflevector(e1, e1, 1, 2, 0, 3) * __builtin_shufflevector(e2, e2, 2, 0, 1, 3) -
               __builtin_shufflevector(e1, e1, 2, 0, 1, 3) * __builtin_shufflevector(e2, e2, 1, 2, 0, 3);
        f4* acc = (f4*)(void*)out;
        acc[a] += n;
        acc[b] += n;
        acc[c] += n;
    }
    const float* stored = m->has_normals ? v + 5 * (size_t)nv : nullptr;
    for (int32_t i = 0; i < nv; i++) {
        float* n = out + 4 * (size_t)i;
        if (stored) {
            const float* s = stored + 3 * (size_t)i;
            float l2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
            if (std::isfinite(l2) && l2 > 1e-12f) n[0] = s[0], n[1] = s[1], n[2] = s[2];
        }
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float inv = len < 1e-6f ? 1.0f : 1.0f / len;
        n[0] *= inv;
        n[1] *= inv;
        n[2] *= inv;
        n[3] = 0.0f;
    }
}

void mesh_normals(const scene_mesh* m, float* out) {
    if (!m || !out) return;
    mesh_normals4(m, out);
    int32_t nv = vertex_count_of(m);
    for (int32_t i = 0; i < nv; i++) memmove(out + 3 * (size_t)i, out + 4 * (size_t)i, 3 * sizeof(float));
}

gpumesh* upload_scene(const scene* sc) {
    if (!sc || sc->count < 0 || (sc->count > 0 && !sc->items)) return nullptr;
    gpumesh* out = (gpumesh*)calloc((size_t)sc->count, sizeof(gpumesh));
    if (!out) return nullptr;
    float* scratch = nullptr;
    size_t scratch_cap = 0;
    int ok = 1;
    for (int32_t i = 0; i < sc->count && ok; i++) {
        if (sc->items[i].category == MESH_WALL) continue;
        ok = upload_mesh(&sc->items[i], &out[i], &scratch, &scratch_cap);
    }
    free(scratch);
    if (!ok) {
        free_scene_gpu(out, sc->count);
        return nullptr;
    }
    return out;
}

void free_scene_gpu(gpumesh* array, int32_t count) {
    if (!array) return;
    for (int32_t i = 0; i < count; i++) destroy_gpumesh(&array[i]);
    free(array);
}

void render_draw_gpumesh(const gpumesh* m) {
    if (!m || m->index_count <= 0) return;
    rhi_cmd_bind_mesh(m->vertex_buffer, m->normal_buffer, m->color_buffer, m->index_buffer);
    rhi_cmd_draw_indexed((uint32_t)m->index_count, 0);
}

gpumesh* make_quad(gpumesh* out) {
    if (!out) return out;
    memset(out, 0, sizeof(*out));
    static const float v[4 * 5] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    static const float n[4 * 3] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    static const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    out->vertex_buffer = make_buffer(RHI_BUFFER_VERTEX, sizeof(v), v);
    out->normal_buffer = make_buffer(RHI_BUFFER_VERTEX, sizeof(n), n);
    out->index_buffer = make_buffer(RHI_BUFFER_INDEX, sizeof(idx), idx);
    if (!out->vertex_buffer || !out->normal_buffer || !out->index_buffer) {
        destroy_gpumesh(out);
        return out;
    }
    out->index_count = 6;
    return out;
}

namespace {

// One mip level from the one above it: each texel the rounded mean of the
// 2 x 2 texels it covers (a side already 1 texel wide repeats its texel),
// which is the linear filter at exactly half the size.
void half_level(const uint8_t* src, int32_t w, int32_t h, uint32_t bpp, uint8_t* dst) {
    int32_t nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    size_t row = (size_t)w * bpp;
    for (int32_t y = 0; y < nh; y++) {
        const uint8_t* r0 = src + (size_t)(h > 1 ? 2 * y : 0) * row;
        const uint8_t* r1 = h > 1 ? r0 + row : r0;
        uint8_t* o = dst + (size_t)y * nw * bpp;
        for (int32_t x = 0; x < nw; x++) {
            size_t a = (size_t)(w > 1 ? 2 * x : 0) * bpp, b = w > 1 ? a + bpp : a;
            for (uint32_t c = 0; c < bpp; c++)
                o[(size_t)x * bpp + c] = (uint8_t)((r0[a + c] + r0[b + c] + r1[a + c] + r1[b + c] + 2) >> 2);
        }
    }
}

// Levels 1 to the 1 x 1 level, built here from level 0 while the texels
// are at hand: the driver's own mip generation compiles a shader on a
// software rasteriser, which costs far more than the filtering.
rhi_result upload_mip_chain(rhi_handle tex, const uint8_t* level0, int32_t w, int32_t h, uint32_t bpp) {
    if (w <= 1 && h <= 1) return RHI_OK;
    size_t first = (size_t)(w > 1 ? w / 2 : 1) * (size_t)(h > 1 ? h / 2 : 1) * bpp;
    uint8_t* a = (uint8_t*)malloc(first);
    uint8_t* b = (uint8_t*)malloc(first);
    rhi_result r = a && b ? RHI_OK : RHI_ERR_OUT_OF_MEMORY;
    const uint8_t* src = level0;
    uint8_t* dst = a;
    for (uint32_t level = 1; r == RHI_OK && (w > 1 || h > 1); level++) {
        half_level(src, w, h, bpp, dst);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        r = rhi_texture_upload(tex, 0, level, dst, (uint64_t)w * (uint64_t)h * bpp);
        src = dst;
        dst = dst == a ? b : a;
    }
    free(a);
    free(b);
    return r;
}

}  // namespace

rhi_handle upload_tex(const decoded_texture* t) {
    if (!texture_size_ok(t) || !t->rgb) return 0;
    uint64_t pixels = (uint64_t)t->width * t->height;
    if (pixels > (SIZE_MAX >> 3)) return 0;
    rhi_texture_desc d = {RHI_TEXTURE_2D, t->alpha ? RHI_FORMAT_RGBA8 : RHI_FORMAT_RGB8,
                          (int32_t)t->width, (int32_t)t->height, RHI_USAGE_SAMPLED};
    rhi_handle tex = rhi_texture_create(&d);
    if (!tex) return 0;
    rhi_result r;
    if (t->alpha) {
        uint8_t* rgba = (uint8_t*)malloc((size_t)pixels * 4);
        if (!rgba) {
            rhi_texture_destroy(tex);
            return 0;
        }
        for (uint64_t i = 0; i < pixels; i++) {
            rgba[4 * i] = t->rgb[3 * i];
            rgba[4 * i + 1] = t->rgb[3 * i + 1];
            rgba[4 * i + 2] = t->rgb[3 * i + 2];
            rgba[4 * i + 3] = t->alpha[i];
        }
        r = rhi_texture_upload(tex, 0, 0, rgba, pixels * 4);
        if (r == RHI_OK) r = upload_mip_chain(tex, rgba, (int32_t)t->width, (int32_t)t->height, 4);
        free(rgba);
    } else {
        r = rhi_texture_upload(tex, 0, 0, t->rgb, pixels * 3);
        if (r == RHI_OK) r = upload_mip_chain(tex, t->rgb, (int32_t)t->width, (int32_t)t->height, 3);
    }
    if (r == RHI_OK) r = set_sampler(tex, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, aniso_setting());
    if (r != RHI_OK) {
        rhi_texture_destroy(tex);
        return 0;
    }
    tex_track(tex);
    return tex;
}

rhi_handle upload_tpk_texture_to_gpu(const decoded_texture* t) {
    if (!t) return 0;
    if (g_tex_s3tc && t->blob && t->blob_bytes > 0 && bc_format(t->blob_format)) {
        rhi_handle tex = upload_compressed(t);
        if (tex) return tex;
        // A device or driver that refuses the blocks still gets the texture.
    }
    return upload_tex(t);
}

void render_tex_finish(rhi_handle texture, int32_t mipmapped) {
    if (mipmapped) {
        set_sampler(texture, RHI_MIP_LINEAR, RHI_WRAP_REPEAT, aniso_setting());
        tex_track(texture);
    } else {
        set_sampler(texture, RHI_MIP_NONE, RHI_WRAP_REPEAT, 1.0f);
    }
}

rhi_result render_texture_clamp(rhi_handle texture) {
    const rhi_sampler_config* old = rhi_sampler_desc(rhi_texture_sampler(texture));
    if (!old) return RHI_OK;
    rhi_sampler_config c = *old;
    c.wrap_u = c.wrap_v = RHI_WRAP_CLAMP;
    return rhi_texture_set_sampler(texture, rhi_sampler_create(&c));
}

rhi_result render_texture_clamp_linear(rhi_handle texture) {
    const rhi_sampler_config* old = rhi_sampler_desc(rhi_texture_sampler(texture));
    if (!old) return RHI_OK;
    return set_sampler(texture, RHI_MIP_NONE, RHI_WRAP_CLAMP, old->max_anisotropy);
}

void tex_track(rhi_handle texture) {
    if (!texture) return;
    if (g_tex_all_n >= g_tex_all_cap) {
        if (g_tex_all_cap > 0x3FFFFFFF) return;
        int32_t cap = g_tex_all_cap > 0 ? g_tex_all_cap * 2 : TEX_TRACK_START;
        rhi_handle* grown = (rhi_handle*)realloc(g_tex_all, (size_t)cap * sizeof(rhi_handle));
        if (!grown) return;
        g_tex_all = grown;
        g_tex_all_cap = cap;
    }
    g_tex_all[g_tex_all_n++] = texture;
}

void render_texture_detail(float anisotropy) {
    if (g_tex_aniso_max < 2) {
        g_tex_aniso = 1.0f;
        return;
    }
    float a = anisotropy >= 1.0f ? anisotropy : 1.0f;
    if (a > (float)g_tex_aniso_max) a = (float)g_tex_aniso_max;
    if (a == g_tex_aniso) return;
    g_tex_aniso = a;
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    int32_t kept = 0;
    for (int32_t i = 0; i < g_tex_all_n; i++) {
        rhi_handle t = g_tex_all[i];
        if (!rhi_texture_is_live(t)) continue;
        g_tex_all[kept++] = t;
        const rhi_sampler_config* old = rhi_sampler_desc(rhi_texture_sampler(t));
        if (!old) continue;
        rhi_sampler_config c = *old;
        c.max_anisotropy = a;
        rhi_texture_set_sampler(t, rhi_sampler_create(&c));
    }
    g_tex_all_n = kept;
    rhi_cmd_restore_state(&saved);
}
