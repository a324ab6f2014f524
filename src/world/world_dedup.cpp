// Load-time deduplication: exact copies of a mesh in one neighbourhood are
// dropped, the first in load order kept.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "world/world.h"

// ---- load-time deduplication -------------------------------------------------------

int kz_mesh_content_cmp(const scene_mesh* a, const scene_mesh* b) {
    // Counts and presence flags go first, so the byte comparisons further down meet only arrays of
    // equal length that both exist or are both null. The resulting order has no meaning of its
    // own, but it is consistent, which the sort needs.
    auto cmp = [](int64_t x, int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a->index_count, b->index_count)) return c;
    if (int c = cmp(a->vertex_count, b->vertex_count)) return c;
    if (int c = cmp(a->texture_known, b->texture_known)) return c;
    if (int c = cmp(a->indices != nullptr, b->indices != nullptr)) return c;
    if (int c = cmp(a->vertices != nullptr, b->vertices != nullptr)) return c;
    if (int c = cmp(a->colors != nullptr, b->colors != nullptr)) return c;
    auto bytes = [](const void* x, const void* y, int64_t n) {
        if (n <= 0 || !x || !y) return 0;
        int c = std::memcmp(x, y, (size_t)n);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    // Two bytes per index, 20 per vertex and 4 per colour. Bytes are compared, so 0 and -0 differ
    // here although the box comparison treats them as equal.
    if (int c = bytes(a->indices, b->indices, 2 * (int64_t)a->index_count)) return c;
    if (int c = bytes(a->vertices, b->vertices, 20 * (int64_t)a->vertex_count)) return c;
    return bytes(a->colors, b->colors, 4 * (int64_t)a->vertex_count);
}

namespace {
// One deduplication's view for its sort and duplicate test: the scene and
// the meshes' boxes, six floats each.
struct dd_run {
    const scene* s;
    const float* bb;
};
}  // namespace

// The box of a mesh as the box function gives it, except that an axis on
// which any coordinate is NaN gets NaN bounds, so such a mesh never equals
// another.
static void dd_box(const scene_mesh* m, float box[6]) {
    kz_mesh_bbox(m->vertices, m->vertices ? m->vertex_count : 0, box);
    if (!m->vertices) return;
    for (int a = 0; a < 3; a++)
        for (int32_t i = 0; i < m->vertex_count; i++)
            if (std::isnan(m->vertices[5 * (int64_t)i + a])) {
                box[2 * a] = box[2 * a + 1] = NAN;
                break;
            }
}

// A total order over floats for the sort: numbers in order (0 and -0 equal),
// NaN after every number and equal to NaN.
static int dd_fcmp(float x, float y) {
    bool nx = std::isnan(x), ny = std::isnan(y);
    // A plain < is false both ways against NaN, which would break the strict weak ordering that
    // std::sort requires.
    if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

static int dd_cmp(const dd_run* dd, const int32_t* pa, const int32_t* pb) {
    int32_t a = *pa, b = *pb;
    const scene_mesh *ma = &dd->s->items[a], *mb = &dd->s->items[b];
    if (ma->texture_key != mb->texture_key) return ma->texture_key < mb->texture_key ? -1 : 1;
    for (int k = 0; k < 6; k++)
        if (int c = dd_fcmp(dd->bb[6 * (int64_t)a + k], dd->bb[6 * (int64_t)b + k])) return c;
    if (ma->group_key != mb->group_key) return ma->group_key < mb->group_key ? -1 : 1;
    if (int c = kz_mesh_content_cmp(ma, mb)) return c;
    // The load index settles ties, so the first of a run of copies is the one loaded first.
    // std::sort alone does not keep equal elements in order.
    return a < b ? -1 : (a > b ? 1 : 0);
}

static int dd_same(const dd_run* dd, int32_t a, int32_t b) {
    const scene_mesh *ma = &dd->s->items[a], *mb = &dd->s->items[b];
    // Uses == and not dd_fcmp: NaN bounds may sort side by side but never count as equal here.
    for (int k = 0; k < 6; k++)
        if (!(dd->bb[6 * (int64_t)a + k] == dd->bb[6 * (int64_t)b + k])) return 0;
    return ma->group_key == mb->group_key && ma->texture_key == mb->texture_key && kz_mesh_content_cmp(ma, mb) == 0;
}

static void dd_sort(dd_run* dd, const scene* sc, float* boxes, int32_t* order, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        dd_box(&sc->items[i], boxes + 6 * (int64_t)i);
        order[i] = i;
    }
    dd->s = sc;
    dd->bb = boxes;
    std::sort(order, order + n, [dd](int32_t a, int32_t b) { return dd_cmp(dd, &a, &b) < 0; });
}

int32_t world_dedup(neighborhood* nb) {
    if (!nb) return 0;
    scene* sc = &nb->scene;
    int32_t n = sc->count;
    if (n <= 1 || !sc->items) return 0;
    float* boxes = (float*)std::malloc((size_t)n * 6 * sizeof(float));
    int32_t* order = (int32_t*)std::malloc((size_t)n * sizeof(int32_t));
    uint8_t* dropped = (uint8_t*)std::calloc((size_t)n, 1);
    // One entry more than there are meshes, because a region that ends at n looks up
    // kept_before[n].
    int32_t* kept_before = (int32_t*)std::malloc(((size_t)n + 1) * sizeof(int32_t));
    if (!boxes || !order || !dropped || !kept_before) {
        std::free(boxes);
        std::free(order);
        std::free(dropped);
        std::free(kept_before);
        std::fprintf(stderr, "dedup: out of memory for %d meshes; duplicates kept\n", n);
        return -1;
    }
    dd_run dd = {};
    dd_sort(&dd, sc, boxes, order, n);
    int32_t drops = 0;
    int64_t dropped_tris = 0;
    // Equal meshes are neighbours after the sort, so each run is compared with its first member,
    // which is kept. With order 4, 7, 2 and mesh 7 equal to mesh 4, mesh 7 is dropped and the next
    // run starts at 2.
    for (int32_t p = 0; p < n;) {
        int32_t q = p + 1;
        for (; q < n && dd_same(&dd, order[p], order[q]); q++) {
            dropped[order[q]] = 1;
            drops++;
            dropped_tris += sc->items[order[q]].index_count / 3;
        }
        p = q;
    }
    // kept_before[i] counts the kept meshes before old index i, which is also the new index of a
    // kept mesh i. With mesh 1 of four dropped it reads 0, 1, 1, 2, 3, so region bounds 1 and 3
    // become 1 and 2.
    kept_before[0] = 0;
    for (int32_t i = 0; i < n; i++) kept_before[i + 1] = kept_before[i] + (dropped[i] ? 0 : 1);
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        world_region* g = &nb->rgn[r];
        g->mesh0 = kept_before[std::clamp(g->mesh0, 0, n)];
        g->mesh1 = kept_before[std::clamp(g->mesh1, 0, n)];
    }
    int32_t w = 0;
    for (int32_t i = 0; i < n; i++) {
        if (dropped[i]) {
            kz_free_mesh(&sc->items[i]);
            continue;
        }
        // The struct copy hands the array pointers to the new slot. w never passes i, so the slot
        // overwritten was already moved or freed.
        if (w != i) sc->items[w] = sc->items[i];
        w++;
    }
    // The tail still holds pointers that were freed or now belong to kept slots; zeroing it leaves
    // no second owner.
    if (w < n) std::memset(&sc->items[w], 0, (size_t)(n - w) * sizeof(scene_mesh));
    sc->count = w;

    // The check: no two kept meshes may still be duplicates.
    dd_sort(&dd, sc, boxes, order, w);
    // Looking at neighbours is enough, since the sort puts duplicates side by side. The count is
    // only printed and does not change the result.
    int32_t residual = 0;
    for (int32_t i = 0; i + 1 < w; i++)
        if (dd_same(&dd, order[i], order[i + 1])) residual++;
    std::printf("dedup: %d -> %d meshes (dropped %d duplicates, %ld triangles); residual coplanar duplicates: %d\n", n, w,
                drops, (long)dropped_tris, residual);
    std::free(boxes);
    std::free(order);
    std::free(dropped);
    std::free(kept_before);
    return drops;
}
