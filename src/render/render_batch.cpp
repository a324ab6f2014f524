// World batches: scene meshes merged by map cell, texture and draw class
// into interleaved vertex buffers, built in steps for streaming, culled by
// their boxes, and rewritten in place where knocked-down props move.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "render/render.h"

namespace {

enum : uint8_t { FLAG_ROAD = 0x80, FLAG_TEXTURE_KNOWN = 0x01 };
enum { CELL_COLUMNS = 4096, CELL_ROWS = 1 << 20, CAT_START = 8 };

struct batch_entry {
    uint64_t key;  // cell << 32 | texture native id
    int32_t mesh;
    uint8_t flags;  // bit 7 road, bits 1..6 draw class, bit 0 texture known
    uint32_t texture;
    // The mesh's counts, kept here so grouping and sizing never revisit the
    // mesh records in batch order (each visit would be a cache miss).
    int32_t vertices;
    int32_t indices;
};

bool entry_less(const batch_entry& a, const batch_entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.flags != b.flags) return a.flags < b.flags;
    return a.mesh < b.mesh;  // meshes of one group keep their scene order
}

// entry_less's order for entries made in mesh order: a stable radix sort
// by the flags, then by the key's bytes from the lowest, passing over the
// bytes that are the same in every entry. A streamed finish step sorts a
// whole neighbourhood's entries at once, which a comparison sort made the
// longest step.
uint32_t entry_digit(const batch_entry& e, int d) { return d == 0 ? e.flags : (uint32_t)(e.key >> (8 * (d - 1))) & 0xFF; }

void sort_entries_in_mesh_order(batch_entry* entries, int32_t n) {
    batch_entry* tmp = n > 1 ? (batch_entry*)malloc((size_t)n * sizeof(batch_entry)) : nullptr;
    if (!tmp) {
        std::sort(entries, entries + n, entry_less);
        return;
    }
    // Every digit's counts in one pass; a pass moves the entries but keeps
    // each digit's counts.
    uint32_t start[9][256] = {};
    for (int32_t i = 0; i < n; i++)
        for (int d = 0; d < 9; d++) start[d][entry_digit(entries[i], d)]++;
    batch_entry *src = entries, *dst = tmp;
    for (int d = 0; d < 9; d++) {
        if (start[d][entry_digit(src[0], d)] == (uint32_t)n) continue;
        uint32_t at = 0;
        for (uint32_t& c : start[d]) {
            uint32_t k = c;
            c = at;
            at += k;
        }
        for (int32_t i = 0; i < n; i++) dst[start[d][entry_digit(src[i], d)]++] = src[i];
        std::swap(src, dst);
    }
    if (src != entries) memcpy(entries, src, (size_t)n * sizeof(batch_entry));
    free(tmp);
}

int32_t vertex_count_of(const scene_mesh* m) { return m->vertices && m->vertex_count > 0 ? m->vertex_count : 0; }
int32_t index_count_of(const scene_mesh* m) { return m->indices && m->index_count > 0 ? m->index_count : 0; }

// Scratch and inputs shared by the world and category builders.
struct batch_builder {
    const scene* world;
    const uint8_t* draw_classes;
    const char* mesh_audit;  // a mesh name, or null
    uint8_t* vbuf;           // the batches' bytes before the device takes them
    size_t vcap;
    uint16_t* ibuf;
    size_t icap;
    const mesh_normal_cache* normals;  // made ahead, or null
};

// What each thread filling batches keeps for itself.
struct batch_worker {
    float* nbuf;  // one mesh's normals
    size_t ncap;
    int32_t records_ahead;  // entries below these have had their prefetches
    int32_t arrays_ahead;
};

void builder_free(batch_builder* b) {
    free(b->vbuf);
    free(b->ibuf);
    b->vbuf = nullptr;
    b->ibuf = nullptr;
    b->vcap = b->icap = 0;
}

void worker_free(batch_worker* w) {
    free(w->nbuf);
    memset(w, 0, sizeof *w);
}

// Room for n in a scratch buffer. What it held is not kept: copying a
// staging area of megabytes on the calling thread would cost more than
// filling it.
template <class T>
T* grow(T** buf, size_t* cap, size_t n) {
    if (*buf && n <= *cap) return *buf;
    size_t want = n > *cap * 2 ? n : *cap * 2;
    free(*buf);
    *buf = (T*)malloc((want ? want : 1) * sizeof(T));
    *cap = *buf ? want : 0;
    return *buf;
}

uint8_t draw_class_of(const batch_builder* b, int32_t mesh) { return b->draw_classes ? b->draw_classes[mesh] : 0; }

uint8_t entry_flags(const scene_mesh* m, uint8_t draw_class, int road_bit) {
    uint8_t f = (uint8_t)((draw_class & 0x3F) << 1);
    if (m->texture_known) f |= FLAG_TEXTURE_KNOWN;
    if (road_bit && m->category == MESH_ROAD) f |= FLAG_ROAD;
    return f;
}

// A cell coordinate; NaN or out-of-range positions land on the nearest cell.
uint32_t cell_coord(double v, uint32_t limit) {
    if (!(v >= 0.0)) return 0;
    if (v >= (double)(limit - 1)) return limit - 1;
    return (uint32_t)v;
}

bool category_world_batched(int32_t c) { return c != MESH_SKY && c != MESH_GLOW && c != MESH_WALL; }
bool world_batched(const scene_mesh* m) { return category_world_batched(m->category); }

// Mesh i's normals from the cache while they still are its own (and its
// box in box), else null.
const float* cached_normals(const mesh_normal_cache* c, int32_t i, const scene_mesh* m, const float** box) {
    *box = nullptr;
    if (!c || i < 0 || i >= c->count) return nullptr;
    const mesh_normal_entry* e = &c->entry[i];
    if (e->first < 0 || e->vertices != m->vertices || e->vertex_count != m->vertex_count ||
        e->version != m->mesh_version)
        return nullptr;
    *box = e->box;
    return c->normals + e->first;
}

// The cache's record of mesh i, and its normals once the record is in.
void prefetch_cache_entry(const mesh_normal_cache* c, int32_t i) {
    if (c && i >= 0 && i < c->count) __builtin_prefetch(&c->entry[i]);
}
void prefetch_cached_normals(const mesh_normal_cache* c, int32_t i) {
    if (!c || i < 0 || i >= c->count || c->entry[i].first < 0) return;
    const char* p = (const char*)(c->normals + c->entry[i].first);
    const size_t bytes = (size_t)c->entry[i].vertex_count * 4 * sizeof(float), limit = 4096;
    for (size_t o = 0; o < bytes && o < limit; o += 64) __builtin_prefetch(p + o);
}

// The running bounds grown by one position (or one box corner); written so
// a NaN coordinate leaves them alone. Ties keep the earlier value, so the
// bounds of a run of boxes equal those of all their positions in order.
inline void grow_running(float b[6], const float* lo, const float* hi) {
    b[0] = lo[0] < b[0] ? lo[0] : b[0], b[1] = lo[1] < b[1] ? lo[1] : b[1], b[2] = lo[2] < b[2] ? lo[2] : b[2];
    b[3] = hi[0] > b[3] ? hi[0] : b[3], b[4] = hi[1] > b[4] ? hi[1] : b[4], b[5] = hi[2] > b[5] ? hi[2] : b[5];
}

// A mesh's position box as the running bounds take it: {min xyz, max xyz},
// FLT_MAX and -FLT_MAX without a usable position.
void position_box(const scene_mesh* m, float box[6]) {
    box[0] = box[1] = box[2] = FLT_MAX;
    box[3] = box[4] = box[5] = -FLT_MAX;
    for (int32_t i = 0, nv = vertex_count_of(m); i < nv; i++) {
        const float* p = m->vertices + 5 * (size_t)i;
        grow_running(box, p, p);
    }
}

// Writes one mesh's 36-byte world vertices and grows the bounds by their
// positions; the normals are ready ones (with the mesh's box), or made in
// normals, which holds room for 4 floats a vertex.
void build_world_vertices(const scene_mesh* m, uint8_t* out, const float* ready, const float* ready_box,
                          float* normals, float mn[3], float mx[3]) {
    int32_t nv = vertex_count_of(m);
    if (!ready) {
        mesh_normals4(m, normals);
        ready = normals;
    }
    const float* v = m->vertices;
    const uint8_t* col = m->colors;
    static const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    float b[6] = {mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]};
    for (int32_t i = 0; i < nv; i++) {
        const float* p = v + 5 * (size_t)i;
        uint8_t* o = out + (size_t)i * WORLD_VERTEX_BYTES;
        memcpy(o, p, 5 * sizeof(float));
        memcpy(o + WORLD_VERTEX_NORMAL, ready + 4 * (size_t)i, 3 * sizeof(float));
        memcpy(o + WORLD_VERTEX_COLOR, col ? col + 4 * (size_t)i : white, 4);
        if (!ready_box) grow_running(b, p, p);
    }
    if (ready_box) grow_running(b, ready_box, ready_box + 3);
    mn[0] = b[0], mn[1] = b[1], mn[2] = b[2], mx[0] = b[3], mx[1] = b[4], mx[2] = b[5];
}

// Meshes are visited in batch order, not memory order: ask for the next
// ones' arrays early so their cache misses overlap the current mesh's work.
void prefetch_mesh(const scene_mesh* m) {
    const size_t vbytes = (size_t)vertex_count_of(m) * 5 * sizeof(float);
    const size_t ibytes = (size_t)index_count_of(m) * sizeof(uint16_t);
    const size_t limit = 4096;
    for (size_t o = 0; o < vbytes && o < limit; o += 64) __builtin_prefetch((const char*)m->vertices + o);
    for (size_t o = 0; o < ibytes && o < limit; o += 64) __builtin_prefetch((const char*)m->indices + o);
    if (m->colors)
        for (size_t o = 0; o < vbytes / 5 && o < limit; o += 64) __builtin_prefetch((const char*)m->colors + o);
}

void grow_bounds(float mn[3], float mx[3], const float* p) {
    for (int k = 0; k < 3; k++) {
        if (p[k] < mn[k]) mn[k] = p[k];
        if (p[k] > mx[k]) mx[k] = p[k];
    }
}

// Position extents of a mesh ({0} when it has no vertices).
void mesh_box(const scene_mesh* m, float mn[3], float mx[3]) {
    int32_t nv = vertex_count_of(m);
    for (int k = 0; k < 3; k++) mn[k] = mx[k] = nv ? m->vertices[k] : 0.0f;
    for (int32_t i = 1; i < nv; i++) grow_bounds(mn, mx, m->vertices + 5 * (size_t)i);
}

void uv_box(const float* v, size_t stride, int32_t n, float uv_min[2], float uv_max[2]) {
    for (int k = 0; k < 2; k++) uv_min[k] = uv_max[k] = n ? v[3 + k] : 0.0f;
    for (int32_t i = 1; i < n; i++)
        for (int k = 0; k < 2; k++) {
            float x = v[stride * (size_t)i + 3 + k];
            if (x < uv_min[k]) uv_min[k] = x;
            if (x > uv_max[k]) uv_max[k] = x;
        }
}

const char* class_name(int c) {
    static const char* const names[8] = {"-", "TERRAIN", "BUILDING", "PROP", "TREE", "WALL", "STRUCT", "OTHER"};
    return c >= 0 && c < 8 ? names[c] : "?";
}

// ---- audits --------------------------------------------------------------------

void print_positions(const float* v, size_t stride, int32_t n) {
    for (int32_t k = 0; k < n && k < 3; k++)
        printf("(%.4f %.4f %.4f) ", v[stride * k], v[stride * k + 1], v[stride * k + 2]);
}

// Compares one mesh's batched vertices and indices with its source.
void audit_mesh(const scene* w, int32_t mesh, uint32_t batch_index, int32_t batch_meshes, int32_t voff,
                int32_t ioff, const uint8_t* vbuf, const uint16_t* ibuf) {
    const scene_mesh* m = &w->items[mesh];
    int32_t nv = vertex_count_of(m), ni = index_count_of(m);
    const float* bv = (const float*)(const void*)(vbuf + (size_t)voff * WORLD_VERTEX_BYTES);
    const uint16_t* bi = ibuf + ioff;
    printf("MILESTONE: 75\n");
    printf("mesh name                        %s\n", m->object_name);
    printf("source mesh index                %d\n", mesh);
    printf("source vertex count / index count %d / %d\n", nv, ni);
    printf("source first 3 position vertices ");
    print_positions(m->vertices, 5, nv);
    printf("\nsource first 3 indices           ");
    for (int32_t k = 0; k < ni && k < 3; k++) printf("%u ", (unsigned)m->indices[k]);
    printf("\nselected batch index             %d\n", (int)batch_index);
    printf("batch source-mesh count          %d\n", batch_meshes);
    printf("batched vertex offset            %d\n", voff);
    printf("batched first 3 corresponding position vertices ");
    print_positions(bv, 9, nv);
    printf("\nbatched remapped first 3 indices ");
    for (int32_t k = 0; k < ni && k < 3; k++) printf("%u ", (unsigned)bi[k]);
    printf("\nvertex layout   pos@%d uv@%d normal@%d col@%d stride %d\n", 0, WORLD_VERTEX_UV, WORLD_VERTEX_NORMAL,
           WORLD_VERTEX_COLOR, WORLD_VERTEX_BYTES);
    printf("texkey                           %08x\n", m->texture_key);
    float suv0[2], suv1[2], buv0[2], buv1[2];
    uv_box(m->vertices, 5, nv, suv0, suv1);
    uv_box(bv, 9, nv, buv0, buv1);
    float us = suv1[0] - suv0[0], vs = suv1[1] - suv0[1];
    printf("source UV  min/max               u[%.4f %.4f] v[%.4f %.4f]  span %.3f x %.3f\n", suv0[0], suv1[0],
           suv0[1], suv1[1], us, vs);
    printf("batched UV min/max               u[%.4f %.4f] v[%.4f %.4f]\n", buv0[0], buv1[0], buv0[1], buv1[1]);
    float mn[3], mx[3];
    mesh_box(m, mn, mx);
    float sx = mx[0] - mn[0], sy = mx[1] - mn[1], sz = mx[2] - mn[2];
    printf("world span                       X %.3f Y %.3f Z %.3f  (m)\n", sx, sy, sz);
    printf("texels per metre (u,v vs X,Y)    %.4f / %.4f  [UV span / world span]\n", sx > 1e-6f ? us / sx : 0.0f,
           sy > 1e-6f ? vs / sy : 0.0f);
    int32_t uv_bad = 0, pos_bad = 0, idx_bad = 0, first_bad = -1, max_remap = 0;
    for (int32_t i = 0; i < nv; i++) {
        const float* s = m->vertices + 5 * (size_t)i;
        const float* b = bv + 9 * (size_t)i;
        if (memcmp(s, b, 3 * sizeof(float)) != 0) {
            if (first_bad < 0) first_bad = i;
            pos_bad++;
        }
        if (memcmp(s + 3, b + 3, 2 * sizeof(float)) != 0) uv_bad++;
    }
    for (int32_t k = 0; k < ni; k++) {
        int32_t want = (int32_t)m->indices[k] + voff;
        if ((int32_t)bi[k] != want) idx_bad++;
        if (want > max_remap) max_remap = want;
    }
    printf("UVs mismatched                   %d/%d\n", uv_bad, nv);
    printf("positions mismatched %d/%d   indices mismatched %d/%d", pos_bad, nv, idx_bad, ni);
    if (pos_bad) printf("   (first bad vertex %d)", first_bad);
    printf("\nmax remapped index %d vs batch vertex ceiling %d\n", max_remap, WORLD_BATCH_MAX_VERTICES);
    printf("RESULT: %s\n", pos_bad || idx_bad ? "MISMATCH" : "MATCH");
}

// The table of one finished batch: its meshes with names, classes and boxes.
void audit_batch(const scene* w, const world_batch* b, int32_t n, const batch_entry* entries, int32_t first,
                 int32_t end) {
    printf("MILESTONE: 79\n");
    printf("batch index   %d\n", n);
    printf("texkey        %08x   gl_tex %u   nmesh %d\n", b->texture_key, rhi_texture_native_id(b->texture),
           b->mesh_count);
    float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    int any = 0;
    for (int32_t e = first; e < end; e++) {
        const scene_mesh* m = &w->items[entries[e].mesh];
        for (int32_t i = 0; i < vertex_count_of(m); i++, any = 1) grow_bounds(mn, mx, m->vertices + 5 * (size_t)i);
    }
    if (!any)
        for (int k = 0; k < 3; k++) mn[k] = mx[k] = 0.0f;
    printf("bounds        x[%.1f %.1f] y[%.1f %.1f] z[%.1f %.1f]\n", mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]);
    printf("%5s  %-30s %-9s %-44s %8s\n", "mesh", "asset name", "class", "bounds x/y/z", "tris");
    for (int32_t e = first; e < end; e++) {
        const scene_mesh* m = &w->items[entries[e].mesh];
        float a[3], z[3];
        mesh_box(m, a, z);
        char box[160];
        snprintf(box, sizeof box, "[%.0f %.0f][%.0f %.0f][%.1f %.1f]", a[0], z[0], a[1], z[1], a[2], z[2]);
        char name[sizeof m->object_name + 1];
        memcpy(name, m->object_name, sizeof m->object_name);
        name[sizeof m->object_name] = 0;
        printf("%5d  %-30s %-9s %-44s %8d\n", entries[e].mesh, name[0] ? name : "(unnamed)",
               class_name(m->scene_class), box, index_count_of(m) / 3);
    }
}

// ---- one batch -----------------------------------------------------------------

void destroy_batch(world_batch* b) {
    rhi_buffer_destroy(b->vertex_buffer);
    rhi_buffer_destroy(b->index_buffer);
    free(b->props);
    memset(b, 0, sizeof(*b));
}

int name_is(const scene_mesh* m, const char* name) {
    return strncmp(m->object_name, name, sizeof m->object_name) == 0 && strlen(name) < sizeof m->object_name;
}

// The source arrays are cold and visited out of memory order, so one
// mesh's misses would each wait in turn: ask for the records well ahead and
// for their arrays (which need the records) a little less, past the end of
// the batch too, each entry once.
enum { PREFETCH_RECORDS_AHEAD = 16, PREFETCH_ARRAYS_AHEAD = 8 };

void prefetch_ahead(const batch_builder* bb, batch_worker* wk, const batch_entry* entries, int32_t e,
                    int32_t total) {
    const scene_mesh* items = bb->world->items;
    int32_t rec_end = std::min(e + (int32_t)PREFETCH_RECORDS_AHEAD, total);
    int32_t arr_end = std::min(e + (int32_t)PREFETCH_ARRAYS_AHEAD, total);
    for (wk->records_ahead = std::max(wk->records_ahead, e); wk->records_ahead < rec_end; wk->records_ahead++) {
        int32_t mi = entries[wk->records_ahead].mesh;
        __builtin_prefetch(&items[mi]);
        prefetch_cache_entry(bb->normals, mi);
    }
    for (wk->arrays_ahead = std::max(wk->arrays_ahead, e); wk->arrays_ahead < arr_end; wk->arrays_ahead++) {
        int32_t mi = entries[wk->arrays_ahead].mesh;
        prefetch_mesh(&items[mi]);
        prefetch_cached_normals(bb->normals, mi);
    }
}

// The vertex and index counts of entries [i, j); 0 when a batch could not
// hold them.
int batch_size(const batch_entry* entries, int32_t i, int32_t j, uint64_t* nv, uint64_t* ni) {
    *nv = *ni = 0;
    for (int32_t e = i; e < j; e++) {
        *nv += (uint64_t)entries[e].vertices;
        *ni += (uint64_t)entries[e].indices;
    }
    return *ni <= 0x7FFFFFFFu && *nv <= 0x7FFFFFFFu;
}

// Writes the batch of entries [i, j) into vbuf and ibuf (room for its
// vertices and indices) and fills its record but for the buffers; entries
// below ahead_end may be prefetched. 0 (the batch zeroed) on failure.
int fill_batch(const batch_builder* bb, batch_worker* wk, const batch_entry* entries, int32_t ahead_end, int32_t i,
               int32_t j, uint32_t index, uint8_t* vbuf, uint16_t* ibuf, world_batch* out) {
    const scene* w = bb->world;
    memset(out, 0, sizeof(*out));
    uint64_t nv, ni;
    if (!batch_size(entries, i, j, &nv, &ni)) return 0;
    float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    int32_t voff = 0, ioff = 0, props = 0, all_keyed = 1;
    int32_t audit_mesh_index = -1, audit_voff = 0, audit_ioff = 0;
    for (int32_t e = i; e < j; e++) {
        int32_t mi = entries[e].mesh;
        const scene_mesh* m = &w->items[mi];
        prefetch_ahead(bb, wk, entries, e, ahead_end);
        int32_t mv = vertex_count_of(m), mi_count = index_count_of(m);
        const float* box;
        const float* ready = cached_normals(bb->normals, mi, m, &box);
        float* normals = ready ? nullptr : grow(&wk->nbuf, &wk->ncap, (size_t)mv * 4);
        if (!ready && !normals) return 0;
        build_world_vertices(m, vbuf + (size_t)voff * WORLD_VERTEX_BYTES, ready, box, normals, mn, mx);
        uint16_t* io = ibuf + ioff;
        for (int32_t k = 0; k < mi_count; k++) io[k] = (uint16_t)(m->indices[k] + voff);
        if (bb->mesh_audit && audit_mesh_index < 0 && name_is(m, bb->mesh_audit)) {
            audit_mesh_index = mi;
            audit_voff = voff;
            audit_ioff = ioff;
        }
        if (m->group_key) props++;
        if (!m->texture_key) all_keyed = 0;
        int sc = m->scene_class;
        if (sc < 8) out->class_counts[sc]++;
        voff += mv;
        ioff += mi_count;
    }
    if (audit_mesh_index >= 0)
        audit_mesh(w, audit_mesh_index, index, j - i, audit_voff, audit_ioff, vbuf, ibuf);
    if (props) {
        out->props = (world_batch_prop*)malloc((size_t)props * sizeof(world_batch_prop));
        if (!out->props) {
            memset(out, 0, sizeof(*out));
            return 0;
        }
        int32_t first_vertex = 0, p = 0;
        for (int32_t e = i; e < j; e++) {
            const scene_mesh* m = &w->items[entries[e].mesh];
            if (m->group_key) out->props[p++] = {entries[e].mesh, first_vertex, m->mesh_version};
            first_vertex += vertex_count_of(m);
        }
        out->prop_count = props;
    }
    const scene_mesh* first = &w->items[entries[i].mesh];
    out->index_count = (int32_t)ni;
    out->mesh_count = j - i;
    out->texture = entries[i].texture;
    out->texture_key = first->texture_key;
    out->texture_missing = !out->texture && all_keyed;
    out->road = first->category == MESH_ROAD;
    out->draw_class = draw_class_of(bb, entries[i].mesh);
    out->batch_index = index;
    if (nv == 0)
        for (int k = 0; k < 3; k++) mn[k] = mx[k] = 0.0f;
    memcpy(out->bounds_min, mn, sizeof(mn));
    memcpy(out->bounds_max, mx, sizeof(mx));
    return 1;
}

// Hands a filled batch's bytes to the device; 0 (the batch destroyed and
// zeroed) on failure.
int create_batch_buffers(world_batch* out, const uint8_t* vbuf, uint64_t nv, const uint16_t* ibuf) {
    rhi_buffer_desc vd = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, nv * WORLD_VERTEX_BYTES, vbuf};
    rhi_buffer_desc id = {RHI_BUFFER_INDEX, RHI_BUFFER_STATIC, (uint64_t)out->index_count * 2, ibuf};
    out->vertex_buffer = rhi_buffer_create(&vd);
    out->index_buffer = out->vertex_buffer ? rhi_buffer_create(&id) : 0;
    if (!out->vertex_buffer || !out->index_buffer) {
        destroy_batch(out);
        return 0;
    }
    return 1;
}

// Builds and uploads the batch of entries [i, j) (of entry_total) through
// the builder's scratch; 0 (the batch zeroed, no buffer left) on failure.
int emit_batch(batch_builder* bb, batch_worker* wk, const batch_entry* entries, int32_t entry_total, int32_t i,
               int32_t j, uint32_t index, world_batch* out) {
    memset(out, 0, sizeof(*out));
    uint64_t nv, ni;
    if (!batch_size(entries, i, j, &nv, &ni)) return 0;
    uint8_t* vbuf = grow(&bb->vbuf, &bb->vcap, (size_t)nv * WORLD_VERTEX_BYTES);
    uint16_t* ibuf = grow(&bb->ibuf, &bb->icap, (size_t)ni);
    if (!vbuf || !ibuf) return 0;
    return fill_batch(bb, wk, entries, entry_total, i, j, index, vbuf, ibuf, out) &&
           create_batch_buffers(out, vbuf, nv, ibuf);
}

}  // namespace

// ---- stepwise world upload -----------------------------------------------------

// A step builds its batches in rounds of consecutive batches whose bytes
// together fit a staging area of about BATCH_ROUND_BYTES. Up to
// g_batch_build_workers threads (the calling one included) fill a round's
// batches into their own stretches of it, a chunk of batches at a time
// taken in order, while the calling thread hands each finished batch to
// the device in batch order, filling chunks itself while it waits. Each
// batch's bytes depend only on its own meshes, so they are the same
// whatever the number of threads. The worker threads are started by the
// first round that needs them and kept until the upload ends; a round ends
// only when every one of them has left it, so nothing they read outlives
// their use of it.
//
// A step that ends on its budget leaves the worker threads filling the
// next step's round (up to BATCH_AHEAD_BYTES) between the calls, so that
// step mostly hands finished batches to the device: on the main thread a
// step costs about the device's copy of its bytes rather than the fill as
// well. Handing over stays in batch order and within each step's budget,
// so the buffers, their order and the batches each step makes are the
// same as without it.
enum {
    BATCH_MAX_WORKERS = 8,
    BATCH_ROUND_BYTES = 4 << 20,
    BATCH_AHEAD_BYTES = 8 << 20,  // a step of the program's finish budget on a dense city
    BATCH_CHUNK_MESHES = 32,
    BATCH_WORKER_VERTICES = 8192,  // a round of fewer than twice this is not worth sharing
};
std::atomic<int32_t> g_batch_build_workers{4};

struct world_batch_upload {
    batch_builder builder;
    char* audit;  // a copy of the caller's text, or null
    batch_entry* entries;
    int32_t entry_count;
    int32_t next;
    world_batch* batches;  // room for one per entry
    int32_t batch_count;
    int32_t* first;  // entry range of each batch, by creation index
    int32_t* end;
    // Per batch of the round being built, room for one more than the
    // entries: its first vertex and index in the staging area, its chunk
    // starts, its fill state.
    uint64_t* vat;
    uint64_t* iat;
    int32_t* chunk_first;
    int32_t* state;
    batch_worker workers[BATCH_MAX_WORKERS];
    struct batch_pool* pool;  // null until a round needs threads
    bool shared_live;         // the pool's round is published and not all handed over
};

static void pool_stop(batch_pool* p);
static void round_abandon(world_batch_upload* s);

static void upload_state_free(world_batch_upload* s) {
    round_abandon(s);
    pool_stop(s->pool);
    builder_free(&s->builder);
    for (batch_worker& w : s->workers) worker_free(&w);
    free(s->audit);
    free(s->entries);
    free(s->batches);
    free(s->first);
    free(s->end);
    free(s->vat);
    free(s->iat);
    free(s->chunk_first);
    free(s->state);
    free(s);
}

// The lowest corner of the meshes' bounds, from which the map cells count
// (0 on an axis without a finite one).
static void batch_origin(const float (*bounds)[4], int32_t n, double* min_x, double* min_y) {
    *min_x = INFINITY, *min_y = INFINITY;
    for (int32_t i = 0; i < n; i++) {
        if (bounds[i][0] < *min_x) *min_x = bounds[i][0];
        if (bounds[i][1] < *min_y) *min_y = bounds[i][1];
    }
    if (!std::isfinite(*min_x)) *min_x = 0.0;
    if (!std::isfinite(*min_y)) *min_y = 0.0;
}

// The texture-free part of mesh i's entry: its cell by its bounds' centre.
static void plan_entry(const scene_mesh* m, int32_t i, const float* b, double min_x, double min_y,
                       world_batch_plan_entry* p) {
    double cx = ((double)b[0] + b[2]) * 0.5, cy = ((double)b[1] + b[3]) * 0.5;
    uint32_t col = cell_coord((cx - min_x) / (double)WORLD_BATCH_CELL_METRES, CELL_COLUMNS);
    uint32_t row = cell_coord((cy - min_y) / (double)WORLD_BATCH_CELL_METRES, CELL_ROWS);
    p->mesh = i;
    p->cell = row * (uint32_t)CELL_COLUMNS + col;  // below 2^32: CELL_ROWS * CELL_COLUMNS
    p->vertices = vertex_count_of(m);
    p->indices = index_count_of(m);
    p->flags = entry_flags(m, 0, 1);
    p->terrain = m->category == MESH_TERRAIN;
}

// The whole entry, with the mesh's texture and draw class.
static void entry_of(const world_batch_plan_entry* p, const uint32_t* textures, uint32_t fallback,
                     const batch_builder* bb, batch_entry* e) {
    uint32_t tex = textures[p->mesh];
    if (!tex && p->terrain) tex = fallback;
    e->key = (uint64_t)p->cell << 32 | rhi_texture_native_id(tex);
    e->mesh = p->mesh;
    e->flags = (uint8_t)(p->flags | (draw_class_of(bb, p->mesh) & 0x3F) << 1);
    e->texture = tex;
    e->vertices = p->vertices;
    e->indices = p->indices;
}

static bool plan_fits(const world_batch_plan* plan, const scene* world) {
    return plan && plan->entries && plan->items == world->items && plan->count == world->count;
}

world_batch_upload* upload_world_batches_begin_planned(const scene* world, const float (*bounds)[4],
                                                       const world_batch_plan* plan, const uint32_t* textures,
                                                       uint32_t fallback, const char* audit,
                                                       const uint8_t* draw_classes) {
    if (!world || world->count < 0) return nullptr;
    int32_t n = world->count;
    if (n > 0 && (!world->items || !bounds || !textures)) return nullptr;
    world_batch_upload* s = (world_batch_upload*)calloc(1, sizeof(world_batch_upload));
    if (!s) return nullptr;
    size_t slots = n > 0 ? (size_t)n : 1;
    s->entries = (batch_entry*)malloc(slots * sizeof(batch_entry));
    // Each batch is zeroed as it is made, and only those made are read.
    s->batches = (world_batch*)malloc(slots * sizeof(world_batch));
    s->first = (int32_t*)malloc(slots * sizeof(int32_t));
    s->end = (int32_t*)malloc(slots * sizeof(int32_t));
    s->vat = (uint64_t*)malloc((slots + 1) * sizeof(uint64_t));
    s->iat = (uint64_t*)malloc((slots + 1) * sizeof(uint64_t));
    s->chunk_first = (int32_t*)malloc((slots + 1) * sizeof(int32_t));
    s->state = (int32_t*)malloc(slots * sizeof(int32_t));
    if (audit) s->audit = strdup(audit);
    if (!s->entries || !s->batches || !s->first || !s->end || !s->vat || !s->iat || !s->chunk_first || !s->state ||
        (audit && !s->audit)) {
        upload_state_free(s);
        return nullptr;
    }
    s->builder.world = world;
    s->builder.draw_classes = draw_classes;
    s->builder.mesh_audit = s->audit && s->audit[0] != '#' ? s->audit : nullptr;

    if (plan_fits(plan, world) && plan->bounds == bounds) {
        for (int32_t k = 0; k < plan->entry_count; k++)
            entry_of(&plan->entries[k], textures, fallback, &s->builder, &s->entries[s->entry_count++]);
    } else {
        double min_x, min_y;
        batch_origin(bounds, n, &min_x, &min_y);
        for (int32_t i = 0; i < n; i++) {
            const scene_mesh* m = &world->items[i];
            if (!world_batched(m)) continue;
            world_batch_plan_entry p;
            plan_entry(m, i, bounds[i], min_x, min_y, &p);
            entry_of(&p, textures, fallback, &s->builder, &s->entries[s->entry_count++]);
        }
    }
    sort_entries_in_mesh_order(s->entries, s->entry_count);
    return s;
}

world_batch_upload* upload_world_batches_begin(const scene* world, const float (*bounds)[4],
                                               const uint32_t* textures, uint32_t fallback, const char* audit,
                                               const uint8_t* draw_classes) {
    return upload_world_batches_begin_planned(world, bounds, nullptr, textures, fallback, audit, draw_classes);
}

void world_batch_plan_free(world_batch_plan* p) {
    if (!p) return;
    free(p->entries);
    free(p->others);
    memset(p, 0, sizeof *p);
}

int world_batch_plan_build(world_batch_plan* p, const scene* sc, const float (*bounds)[4]) {
    if (!p) return 0;
    memset(p, 0, sizeof *p);
    if (!sc || sc->count <= 0 || !sc->items || !bounds) return 0;
    int32_t n = sc->count;
    p->entries = (world_batch_plan_entry*)malloc((size_t)n * sizeof(world_batch_plan_entry));
    p->others = (int32_t*)malloc((size_t)n * sizeof(int32_t));
    if (!p->entries || !p->others) {
        world_batch_plan_free(p);
        return 0;
    }
    double min_x, min_y;
    batch_origin(bounds, n, &min_x, &min_y);
    for (int32_t i = 0; i < n; i++) {
        const scene_mesh* m = &sc->items[i];
        if (world_batched(m))
            plan_entry(m, i, bounds[i], min_x, min_y, &p->entries[p->entry_count++]);
        else
            p->others[p->other_count++] = i;
    }
    p->items = sc->items;
    p->count = n;
    p->bounds = bounds;
    return 1;
}

void upload_world_batches_use_normals(world_batch_upload* s, const mesh_normal_cache* cache) {
    if (s && !s->shared_live) s->builder.normals = cache;  // a live round's threads read the builder
}

void mesh_normal_cache_free(mesh_normal_cache* c) {
    if (!c) return;
    free(c->normals);
    free(c->entry);
    memset(c, 0, sizeof *c);
}

int mesh_normal_cache_build(mesh_normal_cache* c, const scene* sc) {
    if (!c) return 0;
    memset(c, 0, sizeof *c);
    if (!sc || sc->count <= 0 || !sc->items) return 0;
    size_t n = (size_t)sc->count;
    c->entry = (mesh_normal_entry*)malloc(n * sizeof(mesh_normal_entry));
    int64_t floats = 0;
    for (int32_t i = 0; c->entry && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        c->entry[i].first = world_batched(m) && vertex_count_of(m) > 0 ? floats : -1;
        if (c->entry[i].first >= 0) floats += 4 * (int64_t)vertex_count_of(m);
    }
    c->normals = (float*)malloc((size_t)(floats > 0 ? floats : 1) * sizeof(float));
    if (!c->entry || !c->normals) {
        mesh_normal_cache_free(c);
        return 0;
    }
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        mesh_normal_entry* e = &c->entry[i];
        e->vertices = m->vertices;
        e->vertex_count = m->vertex_count;
        e->version = m->mesh_version;
        position_box(m, e->box);
        if (e->first >= 0) mesh_normals4(m, c->normals + e->first);
    }
    c->count = sc->count;
    return 1;
}

void upload_world_batches_cancel(world_batch_upload** state) {
    if (!state || !*state) return;
    world_batch_upload* s = *state;
    for (int32_t b = 0; b < s->batch_count; b++) destroy_batch(&s->batches[b]);
    upload_state_free(s);
    *state = nullptr;
}

// Sorts the finished batches by texture and fills the mesh-to-batch map.
static void finish_batches(world_batch_upload* s, int32_t* batch_of_mesh) {
    int32_t nb = s->batch_count;
    std::vector<int32_t> order((size_t)nb);
    for (int32_t b = 0; b < nb; b++) order[(size_t)b] = b;
    std::vector<uint32_t> ids((size_t)nb);
    for (int32_t b = 0; b < nb; b++) ids[(size_t)b] = rhi_texture_native_id(s->batches[b].texture);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return ids[(size_t)a] < ids[(size_t)b]; });
    std::vector<world_batch> sorted((size_t)nb);
    for (int32_t p = 0; p < nb; p++) sorted[(size_t)p] = s->batches[order[(size_t)p]];
    if (nb) memcpy(s->batches, sorted.data(), (size_t)nb * sizeof(world_batch));
    if (batch_of_mesh) {
        for (int32_t i = 0; i < s->builder.world->count; i++) batch_of_mesh[i] = -1;
        for (int32_t p = 0; p < nb; p++) {
            uint32_t c = s->batches[p].batch_index;
            for (int32_t e = s->first[c]; e < s->end[c]; e++) batch_of_mesh[s->entries[e].mesh] = p;
        }
    }
}

static void run_batch_audit(const world_batch_upload* s) {
    char* endp = nullptr;
    long n = strtol(s->audit + 1, &endp, 10);
    if (n < 0 || n >= s->batch_count || endp == s->audit + 1) {
        int shown = endp == s->audit + 1 ? -1 : (n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : (int)n);
        fprintf(stderr, "batch audit: #%d out of range (0..%d)\n", shown, s->batch_count - 1);
        return;
    }
    const world_batch* b = &s->batches[n];
    audit_batch(s->builder.world, b, (int32_t)n, s->entries, s->first[b->batch_index], s->end[b->batch_index]);
}

// ---- rounds ------------------------------------------------------------------------

enum { BATCH_PENDING = 0, BATCH_FILLED = 1, BATCH_FAILED = 2 };

// One round being built; its arrays start at its first batch.
struct batch_round {
    const batch_builder* bb;
    const batch_entry* entries;
    world_batch* batches;
    const int32_t* first;
    const int32_t* end;
    const uint64_t* vat;
    const uint64_t* iat;
    const int32_t* chunk_first;
    int32_t* state;  // written and read through atomic_ref
    uint8_t* vbuf;
    uint16_t* ibuf;
    int32_t count;      // batches
    uint32_t base;      // the creation index of the first
    int32_t taken;      // handed to the device so far (the calling thread's)
    int32_t chunks;
    int32_t ahead_end;  // the entry prefetches stop at
    std::atomic<int32_t> next_chunk;
    std::atomic<int32_t> stop;
};

// Groups the next batches of the upload (up to want, about max_bytes of
// them) and places them in the staging area and in chunks; their count, or
// -1 when the first cannot be a batch.
static int32_t plan_round(world_batch_upload* s, int32_t want, uint64_t max_bytes) {
    int32_t count = 0, chunks = 0, chunk_meshes = 0, at = s->next;
    uint64_t vsum = 0, isum = 0;
    while (at < s->entry_count && count < want) {
        int32_t i = at, j = i + 1;
        int64_t total = s->entries[i].vertices;
        while (j < s->entry_count && s->entries[j].key == s->entries[i].key &&
               s->entries[j].flags == s->entries[i].flags &&
               total + s->entries[j].vertices <= WORLD_BATCH_MAX_VERTICES) {
            total += s->entries[j].vertices;
            j++;
        }
        uint64_t nv, ni;
        int fits = batch_size(s->entries, i, j, &nv, &ni);
        if (count > 0 && (!fits || (vsum + nv) * WORLD_VERTEX_BYTES + (isum + ni) * 2 > max_bytes)) break;
        if (!fits) return -1;
        if (chunk_meshes == 0) s->chunk_first[chunks++] = count;
        chunk_meshes += j - i;
        if (chunk_meshes >= BATCH_CHUNK_MESHES) chunk_meshes = 0;
        int32_t b = s->batch_count + count;
        s->first[b] = i;
        s->end[b] = j;
        s->vat[count] = vsum;
        s->iat[count] = isum;
        vsum += nv;
        isum += ni;
        count++;
        at = j;
    }
    s->vat[count] = vsum;
    s->iat[count] = isum;
    s->chunk_first[chunks] = count;
    return count;
}

// Fills the next chunk of the round; 0 when none is left or a batch failed.
static int round_fill_chunk(batch_round* r, batch_worker* wk) {
    int32_t c = r->next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (c >= r->chunks) return 0;
    for (int32_t k = r->chunk_first[c]; k < r->chunk_first[c + 1]; k++) {
        int ok = fill_batch(r->bb, wk, r->entries, r->ahead_end, r->first[k], r->end[k], r->base + (uint32_t)k,
                            r->vbuf + r->vat[k] * WORLD_VERTEX_BYTES, r->ibuf + r->iat[k], &r->batches[k]);
        std::atomic_ref<int32_t>(r->state[k]).store(ok ? BATCH_FILLED : BATCH_FAILED, std::memory_order_release);
        if (!ok) {
            r->stop.store(1, std::memory_order_relaxed);
            return 0;
        }
    }
    return 1;
}

static void round_worker(batch_round* r, batch_worker* wk) {
    while (!r->stop.load(std::memory_order_relaxed) && round_fill_chunk(r, wk)) {
    }
}

// The worker threads of an upload, each taking part in every round.
struct batch_pool {
    std::mutex lock;
    std::condition_variable wake;  // a round published, or quit
    std::condition_variable done;  // the last thread left its round
    batch_round* round = nullptr;  // these five under lock
    uint32_t generation = 0;
    int32_t busy = 0;  // threads not yet done with the round
    bool quit = false;
    bool last = false;  // the upload's last round: the threads end after it
    std::thread threads[BATCH_MAX_WORKERS];
    int32_t count = 0;       // started
    batch_worker* workers;   // the upload's; thread t uses workers[t + 1]
    batch_round shared;      // the round the threads take part in
};

static void pool_thread(batch_pool* p, int32_t t) {
    uint32_t seen = 0;
    for (;;) {
        batch_round* r;
        {
            std::unique_lock<std::mutex> l(p->lock);
            p->wake.wait(l, [&] { return p->quit || p->generation != seen; });
            if (p->quit) return;
            seen = p->generation;
            r = p->round;
        }
        round_worker(r, &p->workers[t + 1]);
        std::lock_guard<std::mutex> l(p->lock);
        if (--p->busy == 0) p->done.notify_one();
        // Ending here rather than when the upload ends keeps a thread's
        // exit off the calling thread's last step.
        if (p->last) return;
    }
}

// Up to threads - 1 worker threads; null when none could start (the
// calling thread then fills every batch).
static batch_pool* pool_start(batch_worker* workers, int32_t threads) {
    batch_pool* p = new (std::nothrow) batch_pool;
    if (!p) return nullptr;
    p->workers = workers;
    for (int32_t t = 0; t + 1 < threads; t++) {
        try {
            p->threads[t] = std::thread(pool_thread, p, t);
        } catch (...) {
            break;
        }
        p->count++;
    }
    if (p->count == 0) {
        delete p;
        return nullptr;
    }
    return p;
}

static void pool_stop(batch_pool* p) {
    if (!p) return;
    {
        std::lock_guard<std::mutex> l(p->lock);
        p->quit = true;
    }
    p->wake.notify_all();
    for (int32_t t = 0; t < p->count; t++) p->threads[t].join();
    delete p;
}

static void pool_publish(batch_pool* p, batch_round* r, bool last) {
    {
        std::lock_guard<std::mutex> l(p->lock);
        p->round = r;
        p->generation++;
        p->busy = p->count;
        p->last = last;
    }
    p->wake.notify_all();
}

static void pool_wait(batch_pool* p) {
    std::unique_lock<std::mutex> l(p->lock);
    p->done.wait(l, [&] { return p->busy == 0; });
}

// Whether a round is worth sharing with worker threads; starts them when
// it is and they are not yet running.
static int round_shared(world_batch_upload* s, int32_t count, int32_t chunks) {
    int32_t threads = std::clamp<int32_t>(g_batch_build_workers.load(), 1, BATCH_MAX_WORKERS);
    if (threads < 2 || chunks < 2 || s->vat[count] < 2 * (uint64_t)BATCH_WORKER_VERTICES) return 0;
    if (s->builder.mesh_audit) return 0;  // its text comes out in batch order
    if (!s->pool) s->pool = pool_start(s->workers, threads);
    return s->pool != nullptr;
}

// The chunks of a planned round of count batches.
static int32_t round_chunks(const world_batch_upload* s, int32_t count) {
    int32_t chunks = 0;
    while (s->chunk_first[chunks] < count) chunks++;
    return chunks;
}

// Starts the worker threads on the planned round of count batches; false
// when its staging area cannot be had. No round may be live.
static bool round_publish(world_batch_upload* s, int32_t count, int32_t chunks) {
    batch_builder* bb = &s->builder;
    uint8_t* vbuf = grow(&bb->vbuf, &bb->vcap, (size_t)s->vat[count] * WORLD_VERTEX_BYTES);
    uint16_t* ibuf = grow(&bb->ibuf, &bb->icap, (size_t)s->iat[count]);
    if (!vbuf || !ibuf) return false;
    batch_round* r = &s->pool->shared;
    int32_t b = s->batch_count;
    r->bb = bb;
    r->entries = s->entries;
    r->batches = s->batches + b;
    r->first = s->first + b;
    r->end = s->end + b;
    r->vat = s->vat;
    r->iat = s->iat;
    r->chunk_first = s->chunk_first;
    r->state = s->state;
    r->vbuf = vbuf;
    r->ibuf = ibuf;
    r->count = count;
    r->base = (uint32_t)b;
    r->taken = 0;
    r->chunks = chunks;
    r->ahead_end = r->end[count - 1];
    r->next_chunk.store(0, std::memory_order_relaxed);
    r->stop.store(0, std::memory_order_relaxed);
    for (int32_t k = 0; k < count; k++) r->state[k] = BATCH_PENDING;
    s->shared_live = true;
    s->next = r->ahead_end;
    // Its lock orders the writes above before the threads' reads.
    pool_publish(s->pool, r, s->next >= s->entry_count);
    return true;
}

// Stops the live round, if any, once every thread has left it; the batches
// filled but not handed over are released and zeroed.
static void round_abandon(world_batch_upload* s) {
    if (!s->shared_live) return;
    batch_round* r = &s->pool->shared;
    r->stop.store(1, std::memory_order_relaxed);
    pool_wait(s->pool);
    for (int32_t k = r->taken; k < r->count; k++) {
        if (r->state[k] == BATCH_FILLED) free(r->batches[k].props);
        memset(&r->batches[k], 0, sizeof r->batches[k]);
    }
    s->shared_live = false;
}

// Hands up to want batches of the live round to the device in order,
// filling chunks while the next is not ready; the round ends when its last
// is handed over. The batches handed over, or -1 when one failed (the
// round abandoned; those handed over before it counted in the upload).
static int32_t round_take(world_batch_upload* s, int32_t want) {
    batch_round* r = &s->pool->shared;
    int32_t made = 0;
    while (made < want && r->taken < r->count) {
        int32_t k = r->taken, st;
        while ((st = std::atomic_ref<int32_t>(r->state[k]).load(std::memory_order_acquire)) == BATCH_PENDING)
            if (!round_fill_chunk(r, &s->workers[0])) std::this_thread::yield();
        if (st != BATCH_FILLED || !create_batch_buffers(&r->batches[k], r->vbuf + r->vat[k] * WORLD_VERTEX_BYTES,
                                                        r->vat[k + 1] - r->vat[k], r->ibuf + r->iat[k])) {
            round_abandon(s);
            return -1;
        }
        r->taken++;
        s->batch_count++;
        made++;
    }
    if (r->taken == r->count) {
        pool_wait(s->pool);
        s->shared_live = false;
    }
    return made;
}

// Builds up to want batches; their count, or -1 on failure (the batches
// made so far counted in, to be destroyed by the caller). No round may be
// live.
static int32_t upload_round(world_batch_upload* s, int32_t want) {
    int32_t count = plan_round(s, want, BATCH_ROUND_BYTES);
    if (count <= 0) return -1;
    int32_t chunks = round_chunks(s, count);
    if (round_shared(s, count, chunks)) return round_publish(s, count, chunks) ? round_take(s, count) : -1;
    // One batch after the other through the same scratch, which stays in
    // the cache.
    batch_builder* bb = &s->builder;
    const int32_t* first = s->first + s->batch_count;
    const int32_t* end = s->end + s->batch_count;
    world_batch* batches = s->batches + s->batch_count;
    int32_t made = 0;
    while (made < count && emit_batch(bb, &s->workers[0], s->entries, s->entry_count, first[made], end[made],
                                      (uint32_t)(s->batch_count + made), &batches[made]))
        made++;
    s->batch_count += made;
    if (made < count) return -1;
    s->next = end[count - 1];
    return count;
}

void upload_world_batches_fill_ahead(world_batch_upload* s, int32_t budget) {
    if (!s || budget <= 0 || s->shared_live || s->next >= s->entry_count) return;
    // A round too small to share, or one that cannot be planned, is left
    // to the step, which builds or refuses it as without this.
    int32_t count = plan_round(s, budget, BATCH_AHEAD_BYTES);
    if (count <= 0) return;
    int32_t chunks = round_chunks(s, count);
    if (round_shared(s, count, chunks)) round_publish(s, count, chunks);
}

int upload_world_batches_step(world_batch_upload** state, int32_t budget, world_batch** out, int32_t* out_count,
                              int32_t* batch_of_mesh) {
    if (!state || !*state) return -1;
    if (!out || !out_count) {
        upload_world_batches_cancel(state);
        return -1;
    }
    if (budget <= 0) return 0;
    world_batch_upload* s = *state;
    for (int32_t made = 0; s->shared_live || s->next < s->entry_count;) {
        if (made == budget) {
            upload_world_batches_fill_ahead(s, budget);
            return 0;
        }
        int32_t n = s->shared_live ? round_take(s, budget - made) : upload_round(s, budget - made);
        if (n < 0) {
            upload_world_batches_cancel(state);
            return -1;
        }
        made += n;
    }
    finish_batches(s, batch_of_mesh);
    if (s->audit && s->audit[0] == '#') run_batch_audit(s);
    *out = s->batches;
    *out_count = s->batch_count;
    s->batches = nullptr;
    upload_state_free(s);
    *state = nullptr;
    return 1;
}

int32_t upload_world_batches(const scene* world, const float (*bounds)[4], const uint32_t* textures,
                             uint32_t fallback, world_batch** out, const char* audit, int32_t* batch_of_mesh,
                             const uint8_t* draw_classes) {
    world_batch_upload* s = upload_world_batches_begin(world, bounds, textures, fallback, audit, draw_classes);
    if (!s) return -1;
    int32_t count = 0;
    if (upload_world_batches_step(&s, INT32_MAX, out, &count, batch_of_mesh) != 1) return -1;
    return count;
}

// ---- category batches ----------------------------------------------------------

// The category's batches of the meshes listed (all the scene's without a
// list), which are in scene order.
static int32_t cat_batches(const scene* world, const int32_t* meshes, int32_t mesh_count, int32_t category,
                           const uint32_t* textures, world_batch** out, const uint8_t* draw_classes) {
    *out = nullptr;
    std::vector<batch_entry> entries;
    batch_builder bb = {world, draw_classes, nullptr, nullptr, 0, nullptr, 0, nullptr};
    batch_worker wk = {};
    for (int32_t k = 0; k < mesh_count; k++) {
        int32_t i = meshes ? meshes[k] : k;
        const scene_mesh* m = &world->items[i];
        if (m->category != category) continue;
        entries.push_back({rhi_texture_native_id(textures[i]), i, entry_flags(m, draw_class_of(&bb, i), 0),
                           textures[i], vertex_count_of(m), index_count_of(m)});
    }
    if (entries.empty()) return 0;
    std::sort(entries.begin(), entries.end(), entry_less);
    world_batch* batches = nullptr;
    size_t cap = 0;
    int32_t count = 0;
    for (size_t i = 0; i < entries.size();) {
        size_t j = i + 1;
        int64_t total = entries[i].vertices;
        while (j < entries.size() && entries[j].key == entries[i].key && entries[j].flags == entries[i].flags &&
               total + entries[j].vertices < 0x10000) {
            total += entries[j].vertices;
            j++;
        }
        int ok = (size_t)count < cap;
        if (!ok) {
            size_t grown_cap = cap ? cap * 2 : (size_t)CAT_START;
            world_batch* g = (world_batch*)realloc(batches, grown_cap * sizeof(world_batch));
            if (g) {
                batches = g;
                cap = grown_cap;
                ok = 1;
            }
        }
        if (ok)
            ok = emit_batch(&bb, &wk, entries.data(), (int32_t)entries.size(), (int32_t)i, (int32_t)j,
                            (uint32_t)count, &batches[count]);
        if (!ok) {
            for (int32_t b = 0; b < count; b++) destroy_batch(&batches[b]);
            free(batches);
            builder_free(&bb);
            worker_free(&wk);
            return -1;
        }
        count++;
        i = j;
    }
    builder_free(&bb);
    worker_free(&wk);
    *out = batches;
    return count;
}

int32_t upload_cat_batches(const scene* world, int32_t category, const uint32_t* textures, world_batch** out,
                           const uint8_t* draw_classes) {
    if (!world || world->count < 0 || !out || (world->count > 0 && (!world->items || !textures))) return -1;
    return cat_batches(world, nullptr, world->count, category, textures, out, draw_classes);
}

int32_t upload_cat_batches_planned(const scene* world, const world_batch_plan* plan, int32_t category,
                                   const uint32_t* textures, world_batch** out, const uint8_t* draw_classes) {
    if (!world || world->count < 0 || !out || (world->count > 0 && (!world->items || !textures))) return -1;
    // The plan lists only the meshes the world batches leave out.
    if (!plan_fits(plan, world) || category_world_batched(category))
        return cat_batches(world, nullptr, world->count, category, textures, out, draw_classes);
    return cat_batches(world, plan->others, plan->other_count, category, textures, out, draw_classes);
}

// ---- drawing, culling, props ---------------------------------------------------

void render_batch_array_free(world_batch** array, int32_t* count) {
    if (!array) return;
    if (*array && count)
        for (int32_t b = 0; b < *count; b++) destroy_batch(&(*array)[b]);
    free(*array);
    *array = nullptr;
    if (count) *count = 0;
}

float render_vista_far(const world_batch* batches, int32_t count) {
    if (!batches || count <= 0) return RENDER_VISTA_FAR_MIN;
    float most = RENDER_VISTA_FAR_MIN;
    for (int32_t i = 0; i < count; i++)
        for (float b : {batches[i].bounds_min[0], batches[i].bounds_min[1], batches[i].bounds_max[0],
                        batches[i].bounds_max[1]}) {
            float a = std::fabs(b);
            if (std::isfinite(a) && a > most) most = a;
        }
    return most * 2.5f;
}

void render_draw_batch(const world_batch* b) {
    if (!b || b->index_count <= 0) return;
    rhi_cmd_bind_vertex_buffer(0, b->vertex_buffer, 0);
    rhi_cmd_bind_index_buffer(b->index_buffer);
    rhi_cmd_draw_indexed((uint32_t)b->index_count, 0);
}

void render_view_planes_of(const float m[16], render_view_planes* out) {
    int k = 0;
    for (int r = 0; r < 3; r++)
        for (float s = -1.0f; s <= 1.0f; s += 2.0f) {
            // Plane = row 3 + s * row r of the column-major matrix.
            float* q = out->p[k++];
            q[0] = m[3] + s * m[r];
            q[1] = m[7] + s * m[4 + r];
            q[2] = m[11] + s * m[8 + r];
            q[3] = m[15] + s * m[12 + r];
        }
}

int render_batch_in_planes(const world_batch* b, const render_view_planes* v) {
    if (!b || !v) return 1;
    for (const float* q : v->p) {
        float cx = q[0] >= 0.0f ? b->bounds_max[0] : b->bounds_min[0];
        float cy = q[1] >= 0.0f ? b->bounds_max[1] : b->bounds_min[1];
        float cz = q[2] >= 0.0f ? b->bounds_max[2] : b->bounds_min[2];
        if (q[0] * cx + q[1] * cy + q[2] * cz + q[3] < -0.01f) return 0;
    }
    return 1;
}

int render_batch_in_view(const world_batch* b, const float m[16]) {
    if (!b || !m) return 1;
    render_view_planes v;
    render_view_planes_of(m, &v);
    return render_batch_in_planes(b, &v);
}

int32_t render_world_prop_updates(scene* world, world_batch* batches, int32_t count, prop_update_fn update) {
    if (!world || count < 0 || (count > 0 && !batches)) return -1;
    uint8_t* scratch = nullptr;
    float* normals = nullptr;
    size_t cap = 0, ncap = 0;
    int32_t rewritten = 0;
    for (int32_t b = 0; b < count && rewritten >= 0; b++) {
        world_batch* wb = &batches[b];
        for (int32_t p = 0; p < wb->prop_count; p++) {
            world_batch_prop* e = &wb->props[p];
            if (e->mesh < 0 || e->mesh >= world->count) {
                rewritten = -1;
                break;
            }
            scene_mesh* m = &world->items[e->mesh];
            if (update) update(m);
            if (m->mesh_version == e->version) continue;
            int32_t nv = vertex_count_of(m);
            size_t bytes = (size_t)nv * WORLD_VERTEX_BYTES;
            uint8_t* v = grow(&scratch, &cap, bytes);
            float* n = grow(&normals, &ncap, (size_t)nv * 4);
            if (!v || !n) {
                rewritten = -1;
                break;
            }
            // The bounds only widen: the old box is where the rebuild starts.
            float mn[3], mx[3];
            memcpy(mn, wb->bounds_min, sizeof mn);
            memcpy(mx, wb->bounds_max, sizeof mx);
            build_world_vertices(m, v, nullptr, nullptr, n, mn, mx);
            // Versions stay as they were on failure, so the next call retries.
            if (nv && rhi_buffer_update(wb->vertex_buffer, (uint64_t)e->first_vertex * WORLD_VERTEX_BYTES, bytes, v) !=
                          RHI_OK) {
                rewritten = -1;
                break;
            }
            memcpy(wb->bounds_min, mn, sizeof mn);
            memcpy(wb->bounds_max, mx, sizeof mx);
            e->version = m->mesh_version;
            rewritten++;
        }
    }
    free(scratch);
    free(normals);
    return rewritten;
}
