#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <strings.h>

#include "data/kz_bytes.h"
#include "data/kz_car.h"
#include "data/kz_raceai.h"
#include "data/resource.h"
#include "physics/physics.h"
#include "platform/platform_fs.h"

// ---- small helpers -------------------------------------------------------------

static bool has_prefix(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A mesh's 32-byte name field as a C string.
static void mesh_name_of(const scene_mesh* m, char out[33]) {
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}

static int32_t leaves_of(const uint8_t* b, int32_t start, int32_t end, uint32_t id, leaf_pair* pairs, int32_t max) {
    return kz_obj_leaves(b, start, end, id, pairs, max);
}

static bool any_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- the world record ------------------------------------------------------------

void world_scene_free(scene* sc) { kz_free_scene(sc); }

void world_neighborhood_free(world* w) {
    if (!w) return;
    neighborhood* nb = &w->neighborhood;
    std::free(nb->track.polygons);
    std::free(nb->track.cell_starts);
    std::free(nb->track.cell_polygons);
    std::memset(&nb->track, 0, sizeof nb->track);
    world_ground_grid_free(&nb->grid);
    world_scene_free(&nb->scene);
    world_scene_free(&nb->vista);
    for (world_region& r : nb->rgn) {
        std::free(r.data);
        std::free(r.tpk.entries);
        kz_tpk_lookup_free(&r.tpk);
    }
    std::free(nb->loc4dyntex);
    std::free(nb->master_tpk.entries);
    kz_tpk_lookup_free(&nb->master_tpk);
    if (nb->master_mapped)
        res_unmap_file(nb->master, nb->master_size);
    else
        std::free(nb->master);
    std::free(nb->common_tpk.entries);
    kz_tpk_lookup_free(&nb->common_tpk);
    std::free(nb->common);
    std::free(nb->ground_texture.rgb);
    std::free(nb->ground_texture.alpha);
    std::free(nb->ground_texture.blob);
    std::free(nb->lights);
    std::free(nb->mesh_bounds);
    std::memset(nb, 0, sizeof *nb);
}

static void widen_bounds(float b[4], const float* v, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        const float* p = v + 5 * (int64_t)i;
        if (p[0] < b[0]) b[0] = p[0];
        if (p[1] < b[1]) b[1] = p[1];
        if (p[0] > b[2]) b[2] = p[0];
        if (p[1] > b[3]) b[3] = p[1];
    }
}

float* world_mesh_bounds_build(const scene* sc) {
    if (!sc || !sc->items || sc->count <= 0) return nullptr;
    float* out = (float*)std::malloc((size_t)sc->count * 4 * sizeof(float));
    if (!out) return nullptr;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        float* b = out + 4 * (int64_t)i;
        b[0] = b[1] = 1e30f;
        b[2] = b[3] = -1e30f;
        if (m->vertices) widen_bounds(b, m->vertices, m->vertex_count);
        if (m->collision == COLLISION_WALL && m->wall_vertices) widen_bounds(b, m->wall_vertices, m->wall_vertex_count);
    }
    return out;
}

// ---- the world's walk of a region ------------------------------------------------------

// Per-load state of the world walker: the keys the region can resolve and
// where its vista objects go (set around one region's walk).
enum { WORLD_MAX_TEXTURE_KEYS = 16384 };
static uint32_t tkeys[WORLD_MAX_TEXTURE_KEYS];
static scene* kz_vista_out;
static kz_walk_counts kz_obj_counts;

static void kz_walk_meshes(const uint8_t* b, int32_t start, int32_t end, scene* sc, int32_t known) {
    kz_walk_ctx ctx = {tkeys, (uint32_t)known, kz_vista_out, &kz_obj_counts, nullptr, nullptr};
    kz_walk_objects(&ctx, b, start, end, sc);
}

int32_t world_walk_region(const uint8_t* bundle, int32_t size, scene* sc, scene* vista, const uint32_t* keys,
                          int32_t key_count) {
    if (!bundle || size < 0 || !sc) return 0;
    int32_t known = 0;
    for (int32_t i = 0; keys && i < key_count && known < WORLD_MAX_TEXTURE_KEYS; i++) tkeys[known++] = keys[i];
    kz_vista_out = vista;
    int32_t before = sc->count;
    kz_walk_meshes(bundle, 0, size, sc, known);
    kz_vista_out = nullptr;
    return sc->count - before;
}

kz_walk_counts world_walk_counts(void) { return kz_obj_counts; }

// ---- load-time deduplication -------------------------------------------------------

int kz_mesh_content_cmp(const scene_mesh* a, const scene_mesh* b) {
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
    if (int c = bytes(a->indices, b->indices, 2 * (int64_t)a->index_count)) return c;
    if (int c = bytes(a->vertices, b->vertices, 20 * (int64_t)a->vertex_count)) return c;
    return bytes(a->colors, b->colors, 4 * (int64_t)a->vertex_count);
}

static const scene* dd_s;
static const float* dd_bb;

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
    if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int dd_cmp(const int32_t* pa, const int32_t* pb) {
    int32_t a = *pa, b = *pb;
    const scene_mesh *ma = &dd_s->items[a], *mb = &dd_s->items[b];
    if (ma->texture_key != mb->texture_key) return ma->texture_key < mb->texture_key ? -1 : 1;
    for (int k = 0; k < 6; k++)
        if (int c = dd_fcmp(dd_bb[6 * (int64_t)a + k], dd_bb[6 * (int64_t)b + k])) return c;
    if (ma->group_key != mb->group_key) return ma->group_key < mb->group_key ? -1 : 1;
    if (int c = kz_mesh_content_cmp(ma, mb)) return c;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int dd_same(int32_t a, int32_t b) {
    const scene_mesh *ma = &dd_s->items[a], *mb = &dd_s->items[b];
    for (int k = 0; k < 6; k++)
        if (!(dd_bb[6 * (int64_t)a + k] == dd_bb[6 * (int64_t)b + k])) return 0;
    return ma->group_key == mb->group_key && ma->texture_key == mb->texture_key && kz_mesh_content_cmp(ma, mb) == 0;
}

static void dd_sort(const scene* sc, float* boxes, int32_t* order, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        dd_box(&sc->items[i], boxes + 6 * (int64_t)i);
        order[i] = i;
    }
    dd_s = sc;
    dd_bb = boxes;
    std::sort(order, order + n, [](int32_t a, int32_t b) { return dd_cmp(&a, &b) < 0; });
}

int32_t world_dedup(neighborhood* nb) {
    if (!nb) return 0;
    scene* sc = &nb->scene;
    int32_t n = sc->count;
    if (n <= 1 || !sc->items) return 0;
    float* boxes = (float*)std::malloc((size_t)n * 6 * sizeof(float));
    int32_t* order = (int32_t*)std::malloc((size_t)n * sizeof(int32_t));
    uint8_t* dropped = (uint8_t*)std::calloc((size_t)n, 1);
    int32_t* kept_before = (int32_t*)std::malloc(((size_t)n + 1) * sizeof(int32_t));
    if (!boxes || !order || !dropped || !kept_before) {
        std::free(boxes);
        std::free(order);
        std::free(dropped);
        std::free(kept_before);
        std::fprintf(stderr, "dedup: out of memory for %d meshes; duplicates kept\n", n);
        return -1;
    }
    dd_sort(sc, boxes, order, n);
    int32_t drops = 0;
    int64_t dropped_tris = 0;
    for (int32_t p = 0; p < n;) {
        int32_t q = p + 1;
        for (; q < n && dd_same(order[p], order[q]); q++) {
            dropped[order[q]] = 1;
            drops++;
            dropped_tris += sc->items[order[q]].index_count / 3;
        }
        p = q;
    }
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
        if (w != i) sc->items[w] = sc->items[i];
        w++;
    }
    if (w < n) std::memset(&sc->items[w], 0, (size_t)(n - w) * sizeof(scene_mesh));
    sc->count = w;

    // The check: no two kept meshes may still be duplicates.
    dd_sort(sc, boxes, order, w);
    int32_t residual = 0;
    for (int32_t i = 0; i + 1 < w; i++)
        if (dd_same(order[i], order[i + 1])) residual++;
    std::printf("dedup: %d -> %d meshes (dropped %d duplicates, %ld triangles); residual coplanar duplicates: %d\n", n, w,
                drops, (long)dropped_tris, residual);
    std::free(boxes);
    std::free(order);
    std::free(dropped);
    std::free(kept_before);
    dd_s = nullptr;  // the boxes are gone
    dd_bb = nullptr;
    return drops;
}

// ---- collision classification and rule walls --------------------------------------------

// Hand-placed walls of the city bundle, world metres; consecutive points
// form wall segments. The rectangles, the building outline and the curb line
// stand where the pilot district's facades and roadside need them.
static const float city_collision_points_0[] = {-52.17f, 119.45f, 1.96f, -44.67f, 119.45f, 1.96f, -40.92f, 119.45f, 1.96f,
                                                -39.04f, 119.45f, 1.96f, -37.17f, 119.45f, 1.96f};
static const float city_collision_points_1[] = {
    -253.00f, 58.00f, 22.80f, -247.00f, 58.00f, 22.80f, -247.00f, 62.00f, 22.80f,
    -253.00f, 62.00f, 22.80f, -253.00f, 58.00f, 22.80f,
};
static const float city_collision_points_2[] = {
    -221.75f, 56.50f, 22.92f, -213.25f, 56.50f, 22.92f, -213.25f, 63.50f, 22.92f,
    -221.75f, 63.50f, 22.92f, -221.75f, 56.50f, 22.92f,
};
static const float city_collision_points_3[] = {
    -190.50f, 58.00f, 23.04f, -179.50f, 58.00f, 23.04f, -179.50f, 62.00f, 23.04f,
    -190.50f, 62.00f, 23.04f, -190.50f, 58.00f, 23.04f,
};
static const float city_collision_points_4[] = {
    -155.50f, 56.50f, 23.16f, -149.50f, 56.50f, 23.16f, -149.50f, 63.50f, 23.16f,
    -155.50f, 63.50f, 23.16f, -155.50f, 56.50f, 23.16f,
};
static const float city_collision_points_5[] = {
    -254.25f, 103.00f, 23.28f, -245.75f, 103.00f, 23.28f, -245.75f, 107.00f, 23.28f,
    -254.25f, 107.00f, 23.28f, -254.25f, 103.00f, 23.28f,
};
static const float city_collision_points_6[] = {
    -223.00f, 101.50f, 23.40f, -212.00f, 101.50f, 23.40f, -212.00f, 108.50f, 23.40f,
    -223.00f, 108.50f, 23.40f, -223.00f, 101.50f, 23.40f,
};
static const float city_collision_points_7[] = {
    -188.00f, 103.00f, 23.52f, -182.00f, 103.00f, 23.52f, -182.00f, 107.00f, 23.52f,
    -188.00f, 107.00f, 23.52f, -188.00f, 103.00f, 23.52f,
};
static const float city_collision_points_8[] = {
    -156.75f, 101.50f, 23.64f, -148.25f, 101.50f, 23.64f, -148.25f, 108.50f, 23.64f,
    -156.75f, 108.50f, 23.64f, -156.75f, 101.50f, 23.64f,
};
static const float city_collision_points_9[] = {
    -255.50f, 148.00f, 23.76f, -244.50f, 148.00f, 23.76f, -244.50f, 152.00f, 23.76f,
    -255.50f, 152.00f, 23.76f, -255.50f, 148.00f, 23.76f,
};
static const float city_collision_points_10[] = {
    -220.50f, 146.50f, 23.88f, -214.50f, 146.50f, 23.88f, -214.50f, 153.50f, 23.88f,
    -220.50f, 153.50f, 23.88f, -220.50f, 146.50f, 23.88f,
};
static const float city_collision_points_11[] = {
    -189.25f, 148.00f, 24.00f, -180.75f, 148.00f, 24.00f, -180.75f, 152.00f, 24.00f,
    -189.25f, 152.00f, 24.00f, -189.25f, 148.00f, 24.00f,
};
static const float city_collision_points_12[] = {
    -158.00f, 146.50f, 24.12f, -147.00f, 146.50f, 24.12f, -147.00f, 153.50f, 24.12f,
    -158.00f, 153.50f, 24.12f, -158.00f, 146.50f, 24.12f,
};
static const float pilot_building[] = {
    -212.00f, 118.00f, 23.90f, -196.00f, 118.00f, 23.90f, -196.00f, 121.50f, 23.90f,
    -191.00f, 121.50f, 23.90f, -191.00f, 130.00f, 23.90f, -194.50f, 130.00f, 23.90f,
    -194.50f, 137.00f, 23.90f, -189.00f, 137.00f, 23.90f, -189.00f, 146.00f, 23.90f,
    -197.00f, 146.00f, 23.90f, -197.00f, 150.50f, 23.90f, -205.00f, 150.50f, 23.90f,
    -205.00f, 146.00f, 23.90f, -209.50f, 146.00f, 23.90f, -209.50f, 139.00f, 23.90f,
    -214.00f, 139.00f, 23.90f, -214.00f, 131.00f, 23.90f, -210.00f, 131.00f, 23.90f,
    -210.00f, 124.00f, 23.90f, -212.00f, 124.00f, 23.90f, -212.00f, 118.00f, 23.90f,
};
static const float pilot_roadside[] = {
    -190.20f, 40.00f, 24.40f, -189.35f, 46.11f, 24.31f, -188.51f, 52.22f, 24.22f,
    -187.68f, 58.33f, 24.13f, -186.87f, 64.44f, 24.04f, -186.09f, 70.56f, 23.96f,
    -185.33f, 76.67f, 23.87f, -184.60f, 82.78f, 23.78f, -183.91f, 88.89f, 23.69f,
    -183.25f, 95.00f, 23.60f, -182.63f, 101.11f, 23.51f, -182.04f, 107.22f, 23.42f,
    -181.49f, 113.33f, 23.33f, -180.98f, 119.44f, 23.24f, -180.48f, 125.56f, 23.16f,
    -180.02f, 131.67f, 23.07f, -179.57f, 137.78f, 22.98f, -179.13f, 143.89f, 22.89f,
    -178.70f, 150.00f, 22.80f,
};
static const float pilot_median_left[] = {-184.69f, 96.70f, 23.62f, -184.07f, 106.69f, 23.38f};
static const float pilot_median_right[] = {-183.42f, 96.64f, 23.62f, -182.81f, 106.63f, 23.37f};

#define RULE_NAME(key, height) {0, key, height, 0, nullptr}
#define RULE_WALL(key, height, pts) {1, key, height, (uint32_t)(sizeof pts / sizeof(float) / 3), pts}
#define RULE_KEY(key) {1, key, 0.0f, 0, nullptr}

static const collision_rule city_collision_rules[] = {
    RULE_NAME(0x00038DBAu, 0.0f), RULE_NAME(0x0C12B68Bu, 0.0f), RULE_NAME(0x0EED4938u, 0.0f),
    RULE_NAME(0x1403D328u, 0.0f), RULE_NAME(0x15732FC0u, 0.0f), RULE_NAME(0x19FB2EB8u, 8.0f),
    RULE_NAME(0x1CCCD807u, 0.0f), RULE_NAME(0x1D885202u, 0.0f), RULE_NAME(0x27ECAB57u, 0.0f),
    RULE_NAME(0x2B122739u, 0.0f), RULE_NAME(0x30EDA5FFu, 0.0f), RULE_NAME(0x347E8F15u, 0.0f),
    RULE_NAME(0x40C4F117u, 0.0f), RULE_NAME(0x43B64229u, 0.0f), RULE_NAME(0x43B6422Au, 0.0f),
    RULE_NAME(0x53785EC5u, 0.0f), RULE_NAME(0x54EFDF0Bu, 0.0f), RULE_NAME(0x55A706C6u, 0.0f),
    RULE_NAME(0x59D4D80Du, 8.0f), RULE_NAME(0x67F8B815u, 0.0f), RULE_NAME(0x6DE22877u, 0.0f),
    RULE_NAME(0x70D9CBE4u, 0.0f), RULE_NAME(0x7592D73Eu, 0.0f), RULE_NAME(0x75D8B56Bu, 0.0f),
    RULE_NAME(0x75D8CAB2u, 0.0f), RULE_NAME(0x75D8CEF1u, 0.0f), RULE_NAME(0x75D8CEF2u, 0.0f),
    RULE_NAME(0x809D61DBu, 0.0f), RULE_NAME(0x83BB71FFu, 0.0f), RULE_NAME(0x8ED3713Eu, 0.0f),
    RULE_NAME(0x8EE589BFu, 0.0f), RULE_NAME(0xA8B4C566u, 0.0f), RULE_NAME(0xB0201657u, 0.0f),
    RULE_NAME(0xC8FD175Cu, 0.0f), RULE_NAME(0xD241727Eu, 0.0f), RULE_NAME(0xED176D93u, 0.0f),
    RULE_NAME(0xF0C0386Eu, 0.0f), RULE_NAME(0xFA2A3DF8u, 8.0f), RULE_NAME(0xFEFD5383u, 0.0f),
    {2, 0, 8.0f, 5, city_collision_points_0},
    RULE_WALL(0x4152344C02BE0068ull, 8.0f, city_collision_points_1),
    RULE_WALL(0x4152344C071100EAull, 8.0f, city_collision_points_2),
    RULE_WALL(0x4152344C02BE0069ull, 8.0f, city_collision_points_3),
    RULE_WALL(0x4152344C07110118ull, 8.0f, city_collision_points_4),
    RULE_WALL(0x4152344C07110109ull, 8.0f, city_collision_points_5),
    RULE_WALL(0x4152344C07110116ull, 8.0f, city_collision_points_6),
    RULE_WALL(0x4152344C07110100ull, 8.0f, city_collision_points_7),
    RULE_WALL(0x4152344C02BE006Eull, 8.0f, city_collision_points_8),
    RULE_WALL(0x4152344C071100D7ull, 8.0f, city_collision_points_9),
    RULE_WALL(0x4152344C071100D8ull, 8.0f, city_collision_points_10),
    RULE_WALL(0x4152344C071100BEull, 8.0f, city_collision_points_11),
    RULE_WALL(0x4152344C071100BAull, 8.0f, city_collision_points_12),
    RULE_WALL(0x4152344C0712004Eull, 12.0f, pilot_building),
    RULE_WALL(0x4152344C02C500D9ull, 12.0f, pilot_median_left),
    RULE_WALL(0x4152344C02C500DAull, 12.0f, pilot_median_right),
    RULE_WALL(0x4152344C02C50053ull, 12.0f, pilot_roadside),
    RULE_KEY(0x4152344C02C50051ull), RULE_KEY(0x4152344C02C50052ull), RULE_KEY(0x4152344C02C50055ull),
    RULE_KEY(0x4152344C02C50056ull), RULE_KEY(0x4152344C02C50057ull), RULE_KEY(0x4152344C02C50058ull),
    RULE_KEY(0x4152344C02C50059ull), RULE_KEY(0x4152344C02C5005Aull), RULE_KEY(0x4152344C02C60038ull),
    RULE_KEY(0x4152344C02C60039ull), RULE_KEY(0x4152344C02C6004Full), RULE_KEY(0x4152344C02C60050ull),
    RULE_KEY(0x4152344C02C6002Bull), RULE_KEY(0x4152344C02C6002Dull), RULE_KEY(0x4152344C02C6002Full),
    RULE_KEY(0x4152344C02C60031ull), RULE_KEY(0x4152344C02C60033ull), RULE_KEY(0x1F2DFE7F7045E19Full),
    RULE_KEY(0x33668DCC71AA1B84ull),
};

#undef RULE_NAME
#undef RULE_WALL
#undef RULE_KEY

const collision_edit_set city_collision_edits = {
    "STREAML4RA", (int32_t)(sizeof city_collision_rules / sizeof city_collision_rules[0]), city_collision_rules};

static uint32_t collision_source = WORLD_COLLISION_BUNDLE;
static const collision_edit_set* collision_edits;

int world_collision_init_source(uint32_t source) {
    if (source > WORLD_COLLISION_BUNDLE) return 0;
    collision_source = source;
    collision_edits = &city_collision_edits;
    std::printf("%s\n", source == WORLD_COLLISION_BUNDLE
                            ? "world collisions: BUN track walls, named race groups; source contact flags retained"
                            : "world collisions: driving ground, building facades and roadside walls; decorative "
                              "scenery non-solid");
    return 1;
}

void world_collision_init(void) { world_collision_init_source(WORLD_COLLISION_BUNDLE); }

uint32_t world_collision_source(void) { return collision_source; }

int wce_wall(scene_mesh* mesh, const collision_rule* rule, int32_t new_mesh) {
    if (!mesh || !rule) return 0;
    uint32_t n = rule->point_count;
    if (n < 2 || !rule->points) return 1;  // no segment to raise
    int64_t segs = (int64_t)n - 1;
    if (segs * 4 > 65536) return 0;  // the indices are 16-bit
    float* v = (float*)std::calloc((size_t)(segs * 4 * 5), sizeof(float));
    uint16_t* idx = (uint16_t*)std::calloc((size_t)(segs * 6), sizeof(uint16_t));
    if (!v || !idx) {
        std::free(v);
        std::free(idx);
        return 0;
    }
    float h = rule->height;
    for (int64_t i = 0; i < segs; i++) {
        const float* p = rule->points + 3 * i;
        const float* q = p + 3;
        const float corners[4][3] = {{p[0], p[1], p[2]}, {q[0], q[1], q[2]}, {q[0], q[1], q[2] + h}, {p[0], p[1], p[2] + h}};
        for (int k = 0; k < 4; k++) std::memcpy(v + (4 * i + k) * 5, corners[k], 3 * sizeof(float));
        const int tri[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; k++) idx[6 * i + k] = (uint16_t)(4 * i + tri[k]);
    }
    if (new_mesh) {
        std::free(mesh->vertices);
        std::free(mesh->indices);
        mesh->vertices = v;
        mesh->indices = idx;
        mesh->vertex_count = (int32_t)(segs * 4);
        mesh->index_count = (int32_t)(segs * 6);
        mesh->category = MESH_WALL;
        mesh->scene_class = SCEN_WALL;
        std::snprintf(mesh->object_name, sizeof mesh->object_name, "%s", "LOCAL_COLLISION_WALL");
    } else {
        std::free(mesh->wall_vertices);
        std::free(mesh->wall_indices);
        mesh->wall_vertices = v;
        mesh->wall_indices = idx;
        mesh->wall_vertex_count = (int32_t)(segs * 4);
        mesh->wall_index_count = (int32_t)(segs * 6);
    }
    return 1;
}

static inline void fnv_bytes(uint64_t* h, const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    uint64_t x = *h;
    for (size_t i = 0; i < n; i++) x = (x ^ p[i]) * 0x100000001B3ull;
    *h = x;
}

uint64_t world_mesh_content_hash(const scene_mesh* m) {
    uint64_t h = 0x14650FB0739D0383ull;
    if (!m) return 1;
    fnv_bytes(&h, m->object_name, 32);
    uint8_t key[4] = {(uint8_t)m->texture_key, (uint8_t)(m->texture_key >> 8), (uint8_t)(m->texture_key >> 16),
                      (uint8_t)(m->texture_key >> 24)};
    fnv_bytes(&h, key, 4);
    // Vertices hash as their bytes in memory: five little-endian floats each.
    if (m->vertices && m->vertex_count > 0) fnv_bytes(&h, m->vertices, (size_t)m->vertex_count * 20);
    if (m->indices && m->index_count > 0) fnv_bytes(&h, m->indices, (size_t)m->index_count * 2);
    return h ? h : 1;
}

static bool region_matches(const char* bundle, const char* region) {
    if (!bundle || !region) return false;
    size_t n = std::strlen(bundle);
    if (n > 4 && std::strcmp(bundle + n - 4, ".BUN") == 0) n -= 4;
    return n == std::strlen(region) && std::strncmp(bundle, region, n) == 0;
}

static void set_collision(scene_mesh* m, uint8_t mode, uint8_t not_ground, float height) {
    m->collision = mode;
    m->not_ground = not_ground;
    m->wall_height = height;
}

// The program's own rules by name, texture, class and category.
static void classify_mesh(scene_mesh* m) {
    char name[33];
    mesh_name_of(m, name);
    int n = (int)std::strlen(name);
    scen_class cls = m->scene_class;
    bool above = m->category > MESH_TERRAIN;
    bool solid_class = cls >= SCEN_BUILDING && cls <= SCEN_WALL;
    if (kz_icontains(name, n, "WATER") || kz_icontains(name, n, "OCEAN")) {
        set_collision(m, COLLISION_NONSOLID, 1, 0.0f);
    } else if ((m->texture_known && m->texture_key == PHYS_WALL_SKIP_TEXTURE) || kz_icontains(name, n, "TRACKBARRIER") ||
               kz_icontains(name, n, "GTBARRIER") || kz_icontains(name, n, "OVERHANG")) {
        if (solid_class)
            set_collision(m, COLLISION_NONSOLID, 1, 0.0f);
        else
            set_collision(m, above ? COLLISION_NONSOLID : COLLISION_SOLID, 0, 0.0f);
    } else if (cls == SCEN_WALL) {
        set_collision(m, COLLISION_SOLID, 1, 0.0f);
    } else if (m->category == MESH_WALL) {
        set_collision(m, COLLISION_WALL, solid_class ? 1 : 0, 2.5f);
    } else if (kz_icontains(name, n, "PLANTER")) {
        if (solid_class)
            set_collision(m, COLLISION_WALL, 1, 2.5f);
        else if (above)
            set_collision(m, COLLISION_WALL, 0, 2.5f);
        else
            set_collision(m, COLLISION_SOLID, 0, 0.0f);
    } else if (cls == SCEN_TERRAIN) {
        if (std::strstr(name, "WALL") || std::strstr(name, "GUARD")) {
            if (above)
                set_collision(m, COLLISION_WALL, 0, 2.5f);
            else
                set_collision(m, COLLISION_SOLID, 0, 0.0f);
        } else if (m->category == MESH_ROAD || m->category == MESH_TERRAIN) {
            set_collision(m, COLLISION_SOLID, 0, 0.0f);
        } else if (has_prefix(name, "TRN_MEDIAN")) {
            set_collision(m, COLLISION_WALL, 0, 2.5f);
        } else {
            set_collision(m, COLLISION_NONSOLID, 0, 0.0f);
        }
    } else if (cls == SCEN_BUILDING || cls == SCEN_PROP || cls == SCEN_TREE) {
        set_collision(m, COLLISION_NONSOLID, 1, 0.0f);
    } else {
        set_collision(m, above ? COLLISION_NONSOLID : COLLISION_SOLID, 0, 0.0f);
    }
}

static void apply_rule(scene_mesh* m, const collision_rule* r) {
    m->collision = r->height > 0.0f ? COLLISION_WALL : COLLISION_NONSOLID;
    m->wall_height = r->kind == 0 ? r->height : 0.0f;
}

// The rule set's own fixes; remembered[r] gets the first mesh a kind-1 rule matched.
static void apply_rules(scene* sc, const collision_edit_set* set, bool matched, std::vector<int32_t>* remembered) {
    for (int32_t k = 0; k < sc->count; k++) {
        scene_mesh* m = &sc->items[k];
        if (matched) {
            uint64_t key = m->instance_key ? m->instance_key : world_mesh_content_hash(m);
            bool hit = false;
            for (int32_t r = 0; r < set->rule_count && !hit; r++) {
                if (set->rules[r].kind != 1 || set->rules[r].key != key) continue;
                apply_rule(m, &set->rules[r]);
                if ((*remembered)[(size_t)r] < 0) (*remembered)[(size_t)r] = k;
                hit = true;
            }
            if (hit) continue;
        }
        if (m->scene_class == SCEN_BUILDING) {
            m->collision = COLLISION_SOLID;
            m->wall_height = 0.0f;
            continue;
        }
        const collision_rule* found = nullptr;
        for (int pass = 0; pass < 2 && !found; pass++)
            for (int32_t r = 0; r < set->rule_count && !found; r++)
                if (set->rules[r].kind == 0 && set->rules[r].key == (uint64_t)m->name_keys[pass]) found = &set->rules[r];
        if (found) apply_rule(m, found);
    }
}

static int add_rule_walls(scene* sc, const collision_edit_set* set, const std::vector<int32_t>& remembered) {
    for (int32_t r = 0; r < set->rule_count; r++) {
        const collision_rule* rule = &set->rules[r];
        if (rule->kind == 0 || rule->height == 0.0f) continue;
        if (rule->kind == 1) {
            if (remembered[(size_t)r] >= 0 && !wce_wall(&sc->items[remembered[(size_t)r]], rule, 0)) return 0;
            continue;
        }
        scene_mesh wall;
        std::memset(&wall, 0, sizeof wall);
        if (!kz_scene_push(sc, &wall)) return 0;
        if (!wce_wall(&sc->items[sc->count - 1], rule, 1)) {
            sc->count--;
            return 0;
        }
    }
    return 1;
}

int world_collision_classify(neighborhood* nb, const char* bundle) {
    if (!nb) return 0;
    scene* sc = &nb->scene;
    const collision_edit_set* set = collision_edits;
    if (!set) return phys_prepare_boundaries(sc) ? 1 : 0;
    bool matched = region_matches(bundle, set->region);
    for (int32_t k = 0; k < sc->count; k++) classify_mesh(&sc->items[k]);
    std::vector<int32_t> remembered((size_t)set->rule_count, -1);
    apply_rules(sc, set, matched, &remembered);
    if (!phys_prepare_boundaries(sc)) return 0;
    if (matched && !add_rule_walls(sc, set, remembered)) return 0;
    return 1;
}

// ---- the neighbourhood load ------------------------------------------------------------

// Per-load state: the region names of this load.
static char regs[WORLD_MAX_REGIONS][WORLD_REGION_NAME];

namespace {
// A light's identity: its colour bits and its five floats.
struct light_key {
    uint32_t colour;
    float x, y, z, inner, radius;
    bool operator==(const light_key& o) const {
        return colour == o.colour && x == o.x && y == o.y && z == o.z && inner == o.inner && radius == o.radius;
    }
};
struct light_key_hash {
    size_t operator()(const light_key& k) const {
        uint64_t h = 0xCBF29CE484222325ull;
        const float f[5] = {k.x, k.y, k.z, k.inner, k.radius};
        fnv_bytes(&h, &k.colour, 4);
        for (float v : f) {
            float z = v == 0.0f ? 0.0f : v;  // -0 and 0 are one light
            fnv_bytes(&h, &z, 4);
        }
        return (size_t)h;
    }
};
typedef std::unordered_set<light_key, light_key_hash> light_set;

struct light_walk {
    world_light* out;
    int32_t count;
    light_set seen;
};
}  // namespace

static light_key key_of(const world_light& l) { return {l.colour, l.x, l.y, l.z, l.inner_radius, l.radius}; }

static bool light_ok(float x, float y, float z, float radius, float inner) {
    const float f[5] = {x, y, z, radius, inner};
    for (float v : f)
        if (!std::isfinite(v)) return false;
    const float lim = (float)KZ_VERTEX_LIMIT;
    if (std::fabs(x) > lim || std::fabs(y) > lim || std::fabs(z) > lim) return false;
    return radius > 0.0f && radius <= 5000.0f && inner >= 0.0f && inner <= radius;
}

// One light chunk; false when the walk must fail.
static bool light_chunk(const uint8_t* b, int32_t start, int32_t end, light_walk* lw) {
    int32_t p = kz_skip_filler(b, start, end);
    if ((end - p) % KZ_LIGHT_RECORD != 0) return true;  // not a light table
    for (int32_t r = p; r < end; r += KZ_LIGHT_RECORD) {
        const uint8_t* rec = b + r;
        if (rec[KZ_LIGHT_TYPE_AT] != 1) continue;
        world_light l;
        l.x = kz_rd_f32(rec + KZ_LIGHT_POS_AT);
        l.y = kz_rd_f32(rec + KZ_LIGHT_POS_AT + 4);
        l.z = kz_rd_f32(rec + KZ_LIGHT_POS_AT + 8);
        l.radius = kz_rd_f32(rec + KZ_LIGHT_RADIUS_AT);
        l.inner_radius = kz_rd_f32(rec + KZ_LIGHT_INNER_AT);
        l.colour = kz_rd_u32(rec + KZ_LIGHT_COLOUR_AT);
        if (!light_ok(l.x, l.y, l.z, l.radius, l.inner_radius)) continue;
        if (!lw->seen.insert(key_of(l)).second) continue;
        if (lw->count >= KZ_LIGHT_SCRATCH) return false;
        lw->out[lw->count++] = l;
    }
    return true;
}

static bool light_range(const uint8_t* b, int32_t start, int32_t end, light_walk* lw, int depth) {
    if (depth > KZ_CHUNK_MAX_DEPTH) return false;
    while (start < end) {
        if ((int64_t)end - start < 8) return false;
        uint32_t id = kz_rd_u32(b + start);
        uint32_t size = kz_rd_u32(b + start + 4);
        if (!kz_in_range((int64_t)start + 8, size, end)) return false;
        int32_t pay = start + 8, pay_end = pay + (int32_t)size;
        if (kz_chunk_is_container(id)) {
            if (!light_range(b, pay, pay_end, lw, depth + 1)) return false;
        } else if (id == KZ_LIGHTS && !light_chunk(b, pay, pay_end, lw)) {
            return false;
        }
        start = pay_end;
    }
    return true;
}

int kz_light_walk(const uint8_t* bundle, int32_t start, int32_t end, world_light* out, int32_t* count) {
    if (count) *count = 0;
    if (!bundle || !out || !count || start < 0 || end < start) return 0;
    light_walk lw;
    lw.out = out;
    lw.count = 0;
    bool ok = light_range(bundle, start, end, &lw, 0);
    *count = ok ? lw.count : 0;
    return ok ? 1 : 0;
}

// Appends the region's lights that the neighbourhood does not hold yet.
static void light_merge(neighborhood* nb, light_set* have, const world_light* add, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        if (have->count(key_of(add[i]))) continue;
        if (nb->light_count == nb->light_capacity) {
            int64_t cap = nb->light_capacity ? (int64_t)nb->light_capacity * 2 : (int64_t)WORLD_LIGHT_START_CAPACITY;
            world_light* grown = cap <= INT32_MAX ? (world_light*)std::realloc(nb->lights, (size_t)cap * sizeof *grown)
                                                  : nullptr;
            if (!grown) return;  // the rest of this region's lights are dropped
            nb->lights = grown;
            nb->light_capacity = (int32_t)cap;
        }
        nb->lights[nb->light_count++] = add[i];
        have->insert(key_of(add[i]));
    }
}

// Appends up to the list's room the keys of a pack's slot table.
static int32_t keys_from_slots(const uint8_t* data, int32_t size, int32_t known) {
    if (!data || known >= WORLD_MAX_TEXTURE_KEYS) return known;
    int n = kz_car_tex_keys(data, size, tkeys + known, WORLD_MAX_TEXTURE_KEYS - known);
    return known + (n > 0 ? n : 0);
}

static int32_t keys_from_pack(const uint8_t* data, const tpk_index* idx, int32_t known) {
    if (!data || known >= WORLD_MAX_TEXTURE_KEYS) return known;
    int n = kz_tpk_keys(data, idx->entries, idx->count, tkeys + known, WORLD_MAX_TEXTURE_KEYS - known);
    return known + (n > 0 ? n : 0);
}

// The master bundle of a large single region, mapped read-only.
static int32_t map_master(neighborhood* nb, const char* tracks, const char* region, int32_t known) {
    const char* other = std::strcmp(region, "STREAML4RD") == 0 ? "STREAML4RA" : "STREAML4RD";
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/%s.BUN", tracks, other);
    if (w < 0 || w >= (int)sizeof path) return known;
    int32_t size = 0;
    const void* view = res_map_file(path, &size);
    if (!view) return known;
    nb->master = (uint8_t*)view;  // read only; released by unmapping
    nb->master_size = size;
    nb->master_mapped = 1;
    kz_tpk_open(&nb->master_tpk, nb->master, size);
    return keys_from_pack(nb->master, &nb->master_tpk, known);
}

// The first pattern of n bytes in [from, size), or -1.
static int64_t find_bytes(const uint8_t* b, int64_t from, int64_t size, const uint8_t* pattern, int64_t n) {
    if (from < 0 || from >= size) return -1;
    const void* at = memmem(b + from, (size_t)(size - from), pattern, (size_t)n);
    return at ? (const uint8_t*)at - b : -1;
}

// The grass texture of a bundle's first pack, decoded to RGB. Its blocks
// must lie inside the data container's payload.
static bool ground_texture_find(const uint8_t* b, int32_t size, decoded_texture* out) {
    const uint8_t info_id[4] = {0x00, 0x00, 0x31, 0xB3}, data_id[4] = {0x00, 0x00, 0x32, 0xB3};
    int64_t info = find_bytes(b, 0, size, info_id, 4);
    if (info < 0 || info + 8 > size) return false;
    int64_t data = find_bytes(b, info + 4, size, data_id, 4);
    if (data < 0 || data + 8 > size) return false;
    int64_t info_size = kz_rd_u32(b + info + 4);
    if (info_size <= 60) return false;
    int64_t ip = info + 8, ie = std::min<int64_t>(ip + info_size, size);
    int64_t dp = data + 8, de = std::min<int64_t>(dp + (int64_t)kz_rd_u32(b + data + 4), size);
    static const char name[] = WORLD_GROUND_TEXTURE;
    int64_t at = -1;
    for (int64_t q = ip; q + 61 <= ie; q++)
        if (std::memcmp(b + q, name, sizeof name) == 0) {
            at = q;
            break;
        }
    if (at < 0) return false;
    uint32_t w = kz_rd_u16(b + at + 56), h = kz_rd_u16(b + at + 58);
    if (w < 1 || w > 2048 || h < 1 || h > 2048) return false;
    int64_t pix = dp + (int64_t)kz_rd_u32(b + at + 36);
    int64_t bytes = (int64_t)((w + 3) / 4) * ((h + 3) / 4) * 8;
    if (!kz_in_range(pix - dp, bytes, de - dp)) return false;
    uint8_t* rgb = (uint8_t*)std::malloc((size_t)w * h * 3);
    if (!rgb) return false;
    kz_dxt1(b + pix, (int)w, (int)h, rgb, nullptr);
    std::memset(out, 0, sizeof *out);
    out->width = w;
    out->height = h;
    out->rgb = rgb;
    return true;
}

static bool instance_mode(const world_load_request* req) { return req && req->mode != 0; }

// Step 2: the combinations the two collision sources refuse.
static bool load_mode_ok(const char* bundle, const world_load_request* req) {
    if (std::strcmp(bundle, "ALL") != 0) return true;
    bool bun = world_collision_source() == WORLD_COLLISION_BUNDLE;
    if (instance_mode(req) && !bun)
        std::fprintf(stderr, "instance world requires one explicit STREAM bundle; --track ALL is not a production "
                             "composition\n");
    else if (bun)
        std::fprintf(stderr, "BUN collision requires one explicit STREAM bundle\n");
    else
        return true;
    return false;
}

// Step 3: the region names; returns their count.
static int32_t load_region_names(const char* tracks, const char* bundle) {
    std::memset(regs, 0, sizeof regs);
    if (std::strcmp(bundle, "ALL") == 0) {
        int n = res_list_tracks(tracks, regs, WORLD_MAX_REGIONS, nullptr, nullptr);
        if (n > 0) return n;
    }
    std::snprintf(regs[0], WORLD_REGION_NAME, "%.63s", bundle);
    return 1;
}

static uint8_t* read_in(const char* tracks, const char* file, int32_t* size) {
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/%s", tracks, file);
    if (w < 0 || w >= (int)sizeof path) return nullptr;
    return kz_read_file(path, size);
}

// Step 4: one region's lights, keys, master bundle, meshes and ground texture.
static void load_region(neighborhood* nb, int32_t r, const char* tracks, bool single, bool instance, light_set* lights,
                        world_light* scratch) {
    world_region* g = &nb->rgn[r];
    std::snprintf(g->name, sizeof g->name, "%s", regs[r]);
    char file[WORLD_REGION_NAME + 8];
    std::snprintf(file, sizeof file, "%s.BUN", g->name);
    g->data = read_in(tracks, file, &g->size);
    g->mesh0 = g->mesh1 = nb->scene.count;
    if (!g->data) {
        std::fprintf(stderr, "cannot read %s/%s\n", tracks, file);
        return;
    }
    int32_t found = 0;
    if (kz_light_walk(g->data, 0, g->size, scratch, &found) && found > 0) light_merge(nb, lights, scratch, found);
    kz_tpk_open(&g->tpk, g->data, g->size);
    int32_t known = keys_from_pack(g->data, &g->tpk, 0);
    if (nb->loc4dyntex) known = keys_from_slots(nb->loc4dyntex, nb->loc4dyntex_size, known);
    if (single && g->size >= WORLD_MASTER_MIN && g->size <= WORLD_MASTER_MAX) known = map_master(nb, tracks, g->name, known);
    if (!instance) {
        kz_vista_out = &nb->vista;
        kz_walk_meshes(g->data, 0, g->size, &nb->scene, known);
        kz_vista_out = nullptr;
        g->mesh1 = nb->scene.count;
    }
    if (!nb->ground_texture_present && g->size > 4 && ground_texture_find(g->data, g->size, &nb->ground_texture))
        nb->ground_texture_present = 1;
    if (instance) return;
    std::printf("region %-12s: %3ld MB, %5d meshes, %d tex keys\n", g->name, (long)(g->size >> 20), g->mesh1 - g->mesh0,
                known);
    const kz_walk_counts& c = kz_obj_counts;
    std::printf("objects: %ld seen = %ld emitted + %ld routed to vista + %ld emitted nothing (%ld of them had no "
                "0x134B01/B03 leaf pair)  %s\n",
                (long)c.seen, (long)c.emitted, (long)c.vista, (long)c.nothing, (long)c.no_pair,
                c.seen == c.emitted + c.vista + c.nothing ? "(closed)" : "(LEAK)");
}

// Step 5: the instance world of the home region around the request's centre.
static bool load_instance(neighborhood* nb, const char* tracks, const world_load_request* req) {
    const char* names[WORLD_MAX_REGIONS];
    for (int32_t r = 0; r < nb->region_count; r++) names[r] = nb->rgn[r].name;
    if (!world_instance_build_for_event(&nb->scene, &nb->vista, tracks, names, nb->region_count, req->centre_x,
                                        req->centre_y, req->radius, nb->loc4dyntex, nb->loc4dyntex_size, &nb->selection,
                                        req->event_id)) {
        std::fprintf(stderr, "instance world: no complete home district at (%.1f, %.1f)\n", req->centre_x,
                     req->centre_y);
        return false;
    }
    const instance_selection* s = &nb->selection;
    if (req->event_id != 0)
        std::printf("SCENERY SELECTION mode=%s event=%d hidden-placements=%ld [load-time only; shared/unknown groups and "
                    "direction flags unchanged]\n",
                    s->selection_mode == -1 ? "free" : (s->selection_mode != 0 ? "event" : "unfiltered(no authored group)"),
                    req->event_id, (long)s->hidden);
    for (int32_t r = 0; r < nb->region_count; r++) {
        world_region* g = &nb->rgn[r];
        bool home = std::strcmp(g->name, s->home_bundle) == 0;
        g->mesh0 = 0;
        g->mesh1 = home ? nb->scene.count : 0;
        std::printf("region %-12s: %3ld MB, %5d instance meshes\n", g->name, (long)(g->size >> 20), g->mesh1 - g->mesh0);
    }
    return true;
}

static const char* vista_format_name(int32_t f) {
    if (f & 8) return "P8";
    if (f == 0) return "none";
    if (f == 1) return "DXT1";
    if (f == 3) return "DXT3";
    return "?";
}

// "TARVEX_VISTA_ALPHA": the alpha of each vista texture and of its meshes' vertices.
static void vista_alpha_report(const neighborhood* nb) {
    std::printf("VALPHA name                         key        fmt   w x h    amin amax   a=0%%   0<a<255%%   a=255%%   "
                "vcol amin amax\n");
    std::vector<uint32_t> keys;
    const scene* v = &nb->vista;
    for (int32_t i = 0; i < v->count && keys.size() < 512; i++)
        if (std::find(keys.begin(), keys.end(), v->items[i].texture_key) == keys.end()) keys.push_back(v->items[i].texture_key);
    for (uint32_t key : keys) {
        int vmin = 256, vmax = -1;
        const scene_mesh* first = nullptr;
        for (int32_t i = 0; i < v->count; i++) {
            const scene_mesh* m = &v->items[i];
            if (m->texture_key != key) continue;
            if (!first) first = m;
            for (int32_t k = 0; m->colors && k < m->vertex_count; k++) {
                vmin = std::min<int>(vmin, m->colors[4 * k + 3]);
                vmax = std::max<int>(vmax, m->colors[4 * k + 3]);
            }
        }
        if (vmax < 0) vmin = vmax = -1;
        char name[33];
        mesh_name_of(first, name);
        decoded_texture t;
        bool ok = false;
        for (int32_t r = 0; r < nb->region_count && !ok; r++)
            ok = nb->rgn[r].data &&
                 kz_tpk_decode(nb->rgn[r].data, nb->rgn[r].size, nb->rgn[r].tpk.entries, nb->rgn[r].tpk.count, key, &t);
        if (!ok && nb->master)
            ok = kz_tpk_decode(nb->master, nb->master_size, nb->master_tpk.entries, nb->master_tpk.count, key, &t);
        if (!ok) {
            std::printf("VALPHA %-28s %08x   UNRESOLVED\n", name, key);
            continue;
        }
        int64_t px = (int64_t)t.width * t.height, zero = 0, full = px;
        int amin = 255, amax = 255;
        if (t.alpha) {
            full = 0;
            amin = 255;
            amax = 0;
            for (int64_t i = 0; i < px; i++) {
                int a = t.alpha[i];
                amin = std::min(amin, a);
                amax = std::max(amax, a);
                zero += a == 0;
                full += a == 255;
            }
        }
        double pc = px > 0 ? 100.0 / (double)px : 0.0;
        std::printf("VALPHA %-28s %08x  %-5s %4dx%-4d %4d %4d  %6.2f  %8.2f  %7.2f   %4d %4d\n", name, key,
                    vista_format_name(t.source_format), (int)t.width, (int)t.height, amin, amax, zero * pc,
                    (px - zero - full) * pc, full * pc, vmin, vmax);
        std::free(t.rgb);
        std::free(t.alpha);
        std::free(t.blob);
    }
}

static void vista_census_report(const scene* v) {
    std::printf("VISTA per-mesh census (name, tris, world AABB, planarity proxy):\n");
    for (int32_t i = 0; i < v->count; i++) {
        const scene_mesh* m = &v->items[i];
        char name[33];
        mesh_name_of(m, name);
        float box[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, box);
        std::printf("VISTA %-28s tris %5d  x[%8.0f %8.0f] y[%8.0f %8.0f] z[%8.0f %8.0f]\n", name[0] ? name : "?",
                    m->index_count / 3, box[0], box[1], box[2], box[3], box[4], box[5]);
    }
}

static void vista_report(const neighborhood* nb) {
    const scene* v = &nb->vista;
    if (v->count <= 0) {
        std::printf("vista: none in this region\n");
        return;
    }
    int64_t tris = 0;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t i = 0; i < v->count; i++) {
        const scene_mesh* m = &v->items[i];
        tris += m->index_count / 3;
        float box[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, box);
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], box[2 * a]);
            hi[a] = std::max(hi[a], box[2 * a + 1]);
        }
    }
    if (std::getenv("TARVEX_VISTA_ALPHA")) vista_alpha_report(nb);
    if (std::getenv("TARVEX_VISTA_CENSUS")) vista_census_report(v);
    const kz_walk_counts& c = kz_obj_counts;
    std::printf("vista: %d meshes (%ld tris) from %ld objects (%ld PAN_, %ld family) bounds x[%.0f %.0f] y[%.0f %.0f] "
                "z[%.0f %.0f]\n",
                v->count, (long)tris, (long)c.vista_objects, (long)c.vista_pan, (long)c.vista_family, lo[0], hi[0], lo[1],
                hi[1], lo[2], hi[2]);
}

static void lower_terrain(scene* sc) {
    for (int32_t i = 0; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        if (m->category != MESH_TERRAIN || !m->vertices) continue;
        for (int32_t k = 0; k < m->vertex_count; k++) m->vertices[5 * (int64_t)k + 2] -= 0.05f;
    }
}

// Steps 10 and 11: mesh bounds, the ground grid and the vista report.
static void load_ground(neighborhood* nb) {
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    if (!nb->mesh_bounds || !world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds)) return;
    std::printf("ground grid: %dx%d cells, %d mesh refs\n", nb->grid.cells_x, nb->grid.cells_y,
                nb->grid.cell_start[(int64_t)nb->grid.cells_x * nb->grid.cells_y]);
    vista_report(nb);
}

static void load_common(neighborhood* nb, const char* tracks) {
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/../GLOBAL/InGameCommon.bun", tracks);
    if (w < 0 || w >= (int)sizeof path) return;
    nb->common = kz_read_file(path, &nb->common_size);
    if (nb->common) kz_tpk_open(&nb->common_tpk, nb->common, nb->common_size);
}

static bool load_steps(neighborhood* nb, const char* tracks, const char* bundle, const world_load_request* req) {
    if (!load_mode_ok(bundle, req)) return false;
    nb->region_count = load_region_names(tracks, bundle);
    nb->loc4dyntex = read_in(tracks, "LOC4DYNTEX.BIN", &nb->loc4dyntex_size);
    bool instance = instance_mode(req);
    light_set lights;
    std::vector<world_light> scratch(KZ_LIGHT_SCRATCH);
    for (int32_t r = 0; r < nb->region_count; r++)
        load_region(nb, r, tracks, nb->region_count == 1, instance, &lights, scratch.data());
    if (instance && !load_instance(nb, tracks, req)) return false;
    std::printf("authored local light sources: %d\n", nb->light_count);
    if (nb->scene.count > 1) world_dedup(nb);
    lower_terrain(&nb->scene);
    if (!world_collision_classify(nb, bundle)) return false;
    if (world_collision_source() == WORLD_COLLISION_BUNDLE && !world_track_collision(nb, tracks, bundle, req))
        return false;
    load_ground(nb);
    load_common(nb, tracks);
    if (req) {
        nb->request_x = req->centre_x;
        nb->request_y = req->centre_y;
        nb->request_radius = req->radius;
    }
    return true;
}

int32_t world_neighborhood_load(world* w, const char* tracks, const char* bundle, const world_load_request* req) {
    if (!w || !tracks || !bundle) return 0;
    // Built in a local record and copied out whole at every exit.
    neighborhood* nb = (neighborhood*)std::calloc(1, sizeof(neighborhood));
    if (!nb) return 0;
    bool ok = load_steps(nb, tracks, bundle, req);
    w->neighborhood = *nb;
    std::free(nb);
    return ok ? w->neighborhood.scene.count : 0;
}

// The key's scripted object name and, from its eight corner records, its size.
static void scripted_def_at(const uint8_t* b, int64_t size, int64_t p, scripted_def* d) {
    std::memset(d, 0, sizeof *d);
    d->key = kz_rd_u32(b + p - 4);
    int64_t n = 0;
    while (n < 31 && p + n < size && b[p + n]) n++;
    std::memcpy(d->name, b + p, (size_t)n);
    for (int64_t q = p + 32; q <= p + 159 && q + 4 <= size; q += 4) {
        if (kz_rd_u32(b + q) != 0x39201u) continue;
        if (q + 408 > size) break;
        float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
        for (int r = 0; r < 8; r++) {
            const uint8_t* rec = b + q + 24 + 48 * r;
            const float v[3] = {kz_rd_f32(rec), kz_rd_f32(rec + 4), kz_rd_f32(rec + 8)};
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], v[a]);
                hi[a] = std::max(hi[a], v[a]);
            }
        }
        d->size_x = hi[0] - lo[0];
        d->size_y = hi[1] - lo[1];
        d->height = hi[2] - lo[2];
        break;
    }
}

int32_t world_scripted_defs(const world* w, const char* tracks, scripted_def* out, int32_t capacity) {
    if (!w || !tracks || !out || capacity <= 0) return 0;
    int32_t n = 0;
    const neighborhood* nb = &w->neighborhood;
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS && n < capacity; r++) {
        const char* name = nb->rgn[r].name;
        char file[WORLD_REGION_NAME + 8];
        std::snprintf(file, sizeof file, "%s.BUN", has_prefix(name, "STREAM") ? name + 6 : name);
        int32_t size = 0;
        uint8_t* b = read_in(tracks, file, &size);
        if (!b) continue;
        for (int64_t p = 40; p + 32 <= size && n < capacity; p++) {
            if ((std::memcmp(b + p, "ZCV_", 4) != 0 && std::memcmp(b + p, "ZCS_", 4) != 0) || kz_rd_u32(b + p - 12) != 1 ||
                kz_rd_u32(b + p - 8) != 8)
                continue;
            uint32_t key = kz_rd_u32(b + p - 4);
            bool listed = false;
            for (int32_t i = 0; i < n && !listed; i++) listed = out[i].key == key;
            if (!listed) scripted_def_at(b, size, p, &out[n++]);
        }
        std::free(b);
    }
    return n;
}

// ---- bundle track collision ------------------------------------------------------------

// A group record: hash 0 and "NONE" first, then names hashed as they are.
static bool tc_group_ok(const uint8_t* rec, int64_t index) {
    const char* name = (const char*)rec + KZ9_TC_GROUP_NAME_AT;
    int32_t n = 0;
    while (n < KZ9_TC_GROUP_NAME_LEN && name[n]) {
        if ((uint8_t)name[n] < 0x20 || (uint8_t)name[n] > 0x7E) return false;
        n++;
    }
    if (n == 0 || n == KZ9_TC_GROUP_NAME_LEN) return false;
    uint32_t hash = kz_rd_u32(rec);
    if (index == 0) return hash == 0 && std::strcmp(name, "NONE") == 0;
    return hash == race_ai_name_hash(name);
}

int kz9_tc_groups_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    kz9_tc_group_state* st = (kz9_tc_group_state*)user;
    if (!st->ok) return 0;
    if (id != KZ9_TC_GROUPS) return kz_chunk_is_container(id);
    if (st->chunks++ > 0) return 0;  // only the first is read
    int64_t size = (int64_t)end - start;
    if (size % KZ9_TC_GROUP_SIZE != 0 || size > KZ9_TC_MAX_GROUP_BYTES) {
        st->ok = 0;
        return 0;
    }
    int64_t n = size / KZ9_TC_GROUP_SIZE;
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* rec = base + start + i * KZ9_TC_GROUP_SIZE;
        if (!tc_group_ok(rec, i)) {
            st->ok = 0;
            return 0;
        }
        std::memcpy(st->groups[i].bytes, rec, KZ9_TC_GROUP_SIZE);
    }
    st->group_count = (uint64_t)n;
    st->payload_offset = (uint64_t)start;
    return 0;
}

namespace {
// The children of one track collision container.
struct tc_children {
    int32_t at[4] = {-1, -1, -1, -1};  // header, polygons, cells, cell lists
    int32_t len[4] = {0, 0, 0, 0};
};
}  // namespace

static int tc_child_slot(uint32_t id) {
    switch (id) {
    case KZ9_TC_HEADER: return 0;
    case KZ9_TC_POLYGONS: return 1;
    case KZ9_TC_CELLS: return 2;
    case KZ9_TC_CELL_LISTS: return 3;
    default: return -1;
    }
}

// Each child at most once, all four present, nothing else but id 0.
static bool tc_read_children(const uint8_t* b, int32_t start, int32_t end, tc_children* c) {
    int32_t pos = start;
    while (pos < end) {
        if ((int64_t)end - pos < 8) return false;
        uint32_t id = kz_rd_u32(b + pos);
        uint32_t size = kz_rd_u32(b + pos + 4);
        if (!kz_in_range((int64_t)pos + 8, size, end)) return false;
        int32_t pay = pos + 8;
        pos = pay + (int32_t)size;
        if (id == 0) continue;
        int slot = tc_child_slot(id);
        if (slot < 0 || c->at[slot] >= 0) return false;
        c->at[slot] = pay;
        c->len[slot] = (int32_t)size;
    }
    for (int k = 0; k < 4; k++)
        if (c->at[k] < 0) return false;
    return true;
}

static bool tc_cells_ok(const uint8_t* b, const tc_children* c, int64_t cells, int64_t polygons) {
    if ((int64_t)c->len[2] != cells * KZ9_TC_CELL_SIZE || c->len[3] % KZ9_TC_CELL_LIST_SIZE != 0) return false;
    int64_t running = 0;
    for (int64_t i = 0; i < cells; i++) {
        const uint8_t* e = b + c->at[2] + i * KZ9_TC_CELL_SIZE;
        if (kz_rd_u16(e) != running) return false;
        running += kz_rd_u16(e + 2);
    }
    int64_t entries = c->len[3] / KZ9_TC_CELL_LIST_SIZE;
    if (running != entries) return false;
    for (int64_t i = 0; i < entries; i++)
        if (kz_rd_u16(b + c->at[3] + i * KZ9_TC_CELL_LIST_SIZE) >= polygons) return false;
    return true;
}

static bool tc_inside(float v, float lo, float hi) { return v >= lo - KZ9_TC_BOX_SLACK && v <= hi + KZ9_TC_BOX_SLACK; }

// Converts one polygon record; false when it breaks the format.
static bool tc_polygon_read(const uint8_t* b, int32_t at, const kz9_tc_state* st, const float lo[3],
                            const float hi[3], uint32_t region_word, tc_polygon* out) {
    const uint8_t* r = b + at;
    if (r[KZ9_TC_POLY_GROUP_AT] >= st->group_count || kz_rd_i16(r + KZ9_TC_POLY_MARK_AT) != -1) return false;
    float base = (float)kz_rd_i16(r + KZ9_TC_POLY_BASE_AT);
    for (int k = 0; k < 4; k++) {
        float* c = out->corners[k];
        c[0] = (float)kz_rd_i16(r + KZ9_TC_POLY_X_AT + 2 * k) / (float)KZ9_TC_XY_UNITS;
        c[1] = (float)kz_rd_i16(r + KZ9_TC_POLY_Y_AT + 2 * k) / (float)KZ9_TC_XY_UNITS;
        c[2] = base + (float)kz_rd_i16(r + KZ9_TC_POLY_Z_AT + 2 * k) / (float)KZ9_TC_Z_UNITS;
        for (int a = 0; a < 3; a++)
            if (!tc_inside(c[a], lo[a], hi[a])) return false;
    }
    out->region_word = region_word;
    out->source_offset = at;
    uint64_t head = 0;
    for (int k = 7; k >= 0; k--) head = head << 8 | r[k];
    out->source_head = head;
    out->surface_id = r[KZ9_TC_POLY_SURFACE_AT];
    return true;
}

// The polygon's x, y box: min x, min y, max x, max y.
static void tc_box(const tc_polygon* p, float b[4]) {
    b[0] = b[2] = p->corners[0][0];
    b[1] = b[3] = p->corners[0][1];
    for (int k = 1; k < 4; k++) {
        b[0] = std::min(b[0], p->corners[k][0]);
        b[1] = std::min(b[1], p->corners[k][1]);
        b[2] = std::max(b[2], p->corners[k][0]);
        b[3] = std::max(b[3], p->corners[k][1]);
    }
}

static bool tc_outside_square(const tc_polygon* p, const float sq[4]) {
    float b[4];
    tc_box(p, b);
    return b[2] < sq[0] || b[0] > sq[2] || b[3] < sq[1] || b[1] > sq[3];
}

static bool tc_push(kz9_tc_state* st, const tc_polygon* p) {
    if (st->count == st->capacity) {
        uint64_t cap = st->capacity ? st->capacity * 2 : 256;
        tc_polygon* grown = cap <= (uint64_t)INT32_MAX ? (tc_polygon*)std::realloc(st->polygons, cap * sizeof *grown)
                                                       : nullptr;
        if (!grown) return false;
        st->polygons = grown;
        st->capacity = cap;
    }
    st->polygons[st->count++] = *p;
    return true;
}

static bool tc_container(const uint8_t* b, int32_t start, int32_t end, kz9_tc_state* st) {
    tc_children c;
    if (!tc_read_children(b, start, end, &c)) return false;
    if (c.len[0] != KZ9_TC_HEADER_SIZE || c.len[1] % KZ9_TC_POLYGON_SIZE != 0) return false;
    const uint8_t* h = b + c.at[0];
    for (int k = 0; k < 2; k++)
        if (!std::isfinite(kz_rd_f32(h + KZ9_TC_HEADER_FLOATS_AT + 4 * k))) return false;
    float lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        lo[a] = kz_rd_f32(h + KZ9_TC_HEADER_MIN_AT + 4 * a);
        hi[a] = kz_rd_f32(h + KZ9_TC_HEADER_MAX_AT + 4 * a);
    }
    int64_t polygons = c.len[1] / KZ9_TC_POLYGON_SIZE;
    if (polygons > 0)
        for (int a = 0; a < 3; a++)
            if (!(lo[a] <= hi[a])) return false;
    int64_t cells = (int64_t)kz_rd_u16(h + KZ9_TC_HEADER_COLUMNS_AT) * kz_rd_u16(h + KZ9_TC_HEADER_ROWS_AT);
    if (!tc_cells_ok(b, &c, cells, polygons)) return false;
    uint32_t region_word = kz_rd_u32(h);
    st->containers++;
    st->source_count += (uint64_t)polygons;
    for (int64_t i = 0; i < polygons; i++) {
        tc_polygon p;
        if (!tc_polygon_read(b, c.at[1] + (int32_t)(i * KZ9_TC_POLYGON_SIZE), st, lo, hi, region_word, &p))
            return false;
        if (st->clip && tc_outside_square(&p, st->square)) continue;
        if (!tc_push(st, &p)) return false;
    }
    return true;
}

int kz9_tc_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    kz9_tc_state* st = (kz9_tc_state*)user;
    if (!st->ok) return 0;
    if (id != KZ9_TC_CONTAINER) return kz_chunk_is_container(id);
    if (!tc_container(base, start, end, st)) st->ok = 0;
    return 0;
}

// A cell coordinate clamped to [0, n - 1]; NaN and values not above 0 give 0.
static int32_t tc_clamp_cell(double v, int32_t n) {
    if (!(v > 0.0)) return 0;
    if (v >= (double)(n - 1)) return n - 1;
    return (int32_t)v;
}

void kz9_tc_index_cells(const tc_polygon* p, float ox, float oy, int32_t columns, int32_t rows, int32_t out[4]) {
    float b[4];
    tc_box(p, b);
    const float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
    double dx = (double)x1 - x0, dy = (double)y1 - y0;
    double m = std::sqrt(dx * dx + dy * dy) * 0.03 + 0.05;
    const double cell = KZ9_TC_GRID_METRES;
    out[0] = tc_clamp_cell(std::floor((x0 - m - ox) / cell), columns);
    out[1] = tc_clamp_cell(std::floor((x1 + m - ox) / cell), columns);
    out[2] = tc_clamp_cell(std::floor((y0 - m - oy) / cell), rows);
    out[3] = tc_clamp_cell(std::floor((y1 + m - oy) / cell), rows);
}

// The 32 m grid over the kept polygons: a counting sort into flat arrays.
static bool tc_grid_build(track_collision* tc) {
    if (tc->local_count == 0) return true;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (uint64_t i = 0; i < tc->local_count; i++)
        for (const float* c : tc->polygons[i].corners) {
            if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return false;
            x0 = std::min(x0, (double)c[0]);
            x1 = std::max(x1, (double)c[0]);
            y0 = std::min(y0, (double)c[1]);
            y1 = std::max(y1, (double)c[1]);
        }
    const double cell = KZ9_TC_GRID_METRES;
    double cols = std::floor((x1 - x0) / cell) + 1.0, rows = std::floor((y1 - y0) / cell) + 1.0;
    if (!(cols < 2147483646.0) || !(rows < 2147483646.0) || cols * rows > (double)KZ9_TC_MAX_CELLS) return false;
    int32_t nc = (int32_t)cols, nr = (int32_t)rows;
    int64_t cells = (int64_t)nc * nr;
    int32_t* starts = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    if (!starts) return false;
    float ox = (float)x0, oy = (float)y0;
    int64_t refs = 0;
    for (uint64_t i = 0; i < tc->local_count; i++) {
        int32_t r[4];
        kz9_tc_index_cells(&tc->polygons[i], ox, oy, nc, nr, r);
        refs += (int64_t)(r[1] - r[0] + 1) * (r[3] - r[2] + 1);
        if (refs > KZ9_TC_MAX_REFS) {
            std::free(starts);
            return false;
        }
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) starts[(int64_t)y * nc + x + 1]++;
    }
    for (int64_t c = 0; c < cells; c++) starts[c + 1] += starts[c];
    int32_t* lists = (int32_t*)std::malloc((size_t)(refs > 0 ? refs : 1) * sizeof(int32_t));
    int32_t* next = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    if (!lists || !next) {
        std::free(starts);
        std::free(lists);
        std::free(next);
        return false;
    }
    std::memcpy(next, starts, (size_t)cells * sizeof(int32_t));
    for (uint64_t i = 0; i < tc->local_count; i++) {
        int32_t r[4];
        kz9_tc_index_cells(&tc->polygons[i], ox, oy, nc, nr, r);
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) lists[next[(int64_t)y * nc + x]++] = (int32_t)i;
    }
    std::free(next);
    tc->grid_origin_x = ox;
    tc->grid_origin_y = oy;
    tc->grid_columns = nc;
    tc->grid_rows = nr;
    tc->cell_starts = starts;
    tc->cell_polygons = lists;
    return true;
}

uint64_t kz9_polygon_key(uint32_t bundle_hash, int64_t source_offset) {
    uint8_t bytes[24];
    uint64_t words[3] = {KZ9_POLY_TAG, (uint64_t)bundle_hash, (uint64_t)source_offset};
    for (int w = 0; w < 3; w++)
        for (int k = 0; k < 8; k++) bytes[8 * w + k] = (uint8_t)(words[w] >> (8 * k));
    uint64_t h = KZ9_POLY_KEY_SEED;
    fnv_bytes(&h, bytes, sizeof bytes);
    return h ? h : 1;
}

static void tc_discard(track_collision* tc) {
    std::free(tc->polygons);
    std::free(tc->cell_starts);
    std::free(tc->cell_polygons);
    std::memset(tc, 0, sizeof *tc);
}

static const char* tc_group_name(const track_collision* tc, uint32_t group) {
    return (const char*)tc->groups[group].bytes + KZ9_TC_GROUP_NAME_AT;
}

// "BARRIERS_DEMO" and the numbered career barriers never stand in an event.
static bool tc_demo_or_career(const char* name) {
    if (std::strcmp(name, "BARRIERS_DEMO") == 0) return true;
    if (!has_prefix(name, "BARRIERS_CAREER")) return false;
    const char* n = name + 15;
    return wg_numeric_id(n) != 0 || std::strcmp(n, "0") == 0;
}

static bool tc_keeps(const track_collision* tc, uint32_t group, int32_t effective) {
    if (effective == 0) return true;
    const char* name = tc_group_name(tc, group);
    int32_t ev = wg_event_id(name);
    if (ev != 0 && ev != effective) return false;
    return !(effective > 0 && tc_demo_or_career(name));
}

// A steep polygon at least 0.3 m tall becomes a wall mesh.
static int tc_wall_mesh(const tc_polygon* p, uint64_t key, scene_mesh* out) {
    std::memset(out, 0, sizeof *out);
    float* v = (float*)std::calloc(4 * 5, sizeof(float));
    uint16_t* idx = (uint16_t*)std::malloc(6 * sizeof(uint16_t));
    if (!v || !idx) {
        std::free(v);
        std::free(idx);
        return -1;
    }
    for (int k = 0; k < 4; k++) std::memcpy(v + 5 * k, p->corners[k], 3 * sizeof(float));
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, quad, sizeof quad);
    out->vertices = v;
    out->vertex_count = 4;
    out->indices = idx;
    out->index_count = 6;
    out->category = MESH_WALL;
    out->scene_class = SCEN_WALL;
    out->not_ground = 1;
    out->collision = COLLISION_SOLID;
    std::snprintf(out->object_name, sizeof out->object_name, "%s", KZ9_TC_WALL_NAME);
    out->instance_key = key;
    if (phys_wall_debug_face(out, 0, KZ9_TC_WALL_HEIGHT, nullptr) || phys_wall_debug_face(out, 1, KZ9_TC_WALL_HEIGHT, nullptr))
        return 1;
    kz_free_mesh(out);
    return 0;
}

static void tc_free_walls(std::vector<scene_mesh>* walls) {
    for (scene_mesh& m : *walls) kz_free_mesh(&m);
    walls->clear();
}

// The wall meshes of the kept polygons, in order. 0 on a bad group or memory.
static int tc_make_walls(const track_collision* tc, uint32_t bundle_hash, int32_t effective,
                         std::vector<scene_mesh>* walls) {
    for (uint64_t i = 0; i < tc->local_count; i++) {
        const tc_polygon* p = &tc->polygons[i];
        uint32_t group = (uint32_t)(p->source_head & 0xFF);
        if (group >= tc->group_count) {
            tc_free_walls(walls);
            return 0;
        }
        if (!tc_keeps(tc, group, effective)) continue;
        scene_mesh m;
        int made = tc_wall_mesh(p, kz9_polygon_key(bundle_hash, p->source_offset), &m);
        if (made < 0) {
            tc_free_walls(walls);
            return 0;
        }
        if (made) walls->push_back(m);
    }
    return 1;
}

// The scene's own walls give way to the track's.
static void tc_soften_scene(scene* sc) {
    for (int32_t i = 0; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        if (m->group_key != 0) continue;
        bool kind = m->category == MESH_ROAD || m->category == MESH_TERRAIN || m->category == MESH_WALL;
        bool cls = m->scene_class == SCEN_BUILDING || m->scene_class == SCEN_WALL || m->scene_class == SCEN_STRUCT;
        if (!kind && !cls) continue;
        std::free(m->wall_vertices);
        std::free(m->wall_indices);
        m->wall_vertices = nullptr;
        m->wall_indices = nullptr;
        m->wall_vertex_count = 0;
        m->wall_index_count = 0;
        m->collision = COLLISION_NONSOLID;
        m->wall_height = 0.0f;
    }
}

static bool tc_fail(const char* fmt, const char* what) {
    std::fprintf(stderr, fmt, what);
    return false;
}

// Steps 1 and 2: the groups of the region's companion and the clip square.
static bool tc_read_groups(const neighborhood* nb, const char* tracks, const char* bundle,
                           const world_load_request* req, kz9_tc_group_state* gs, kz9_tc_state* st) {
    const char* first = nb->rgn[0].name;
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/%s.BUN", tracks, has_prefix(first, "STREAM") ? first + 6 : first);
    if (w < 0 || w >= (int)sizeof path) return false;
    int32_t size = 0;
    uint8_t* data = kz_read_file(path, &size);
    gs->ok = 1;
    int walked = data ? asset_chunks_walk_depth(data, 0, size, kz9_tc_groups_visit, gs, 0) : 0;
    std::free(data);
    if (!walked || !gs->ok || gs->chunks != 1) return tc_fail("invalid or missing BUN collision groups in %s\n", path);
    st->ok = 1;
    st->groups = gs->groups;
    st->group_count = gs->group_count;
    if (req && req->mode != 0 && req->radius > 0.0f) {
        st->clip = 1;
        st->square[0] = req->centre_x - req->radius;
        st->square[1] = req->centre_y - req->radius;
        st->square[2] = req->centre_x + req->radius;
        st->square[3] = req->centre_y + req->radius;
    }
    bool square_ok = true;
    for (int k = 0; st->clip && k < 4; k++) square_ok = square_ok && std::isfinite(st->square[k]);
    if (st->clip) square_ok = square_ok && st->square[0] <= st->square[2] && st->square[1] <= st->square[3];
    if (!nb->rgn[0].data || gs->group_count < 1 || gs->group_count > KZ9_TC_MAX_GROUPS || !square_ok)
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    return true;
}

// Step 7: the event whose barriers stand.
static bool tc_effective_event(const neighborhood* nb, const world_load_request* req, int32_t* requested,
                               int32_t* effective) {
    int32_t ev = req ? (req->mode != 0 ? nb->selection.selection_mode : req->event_id) : 0;
    if (ev < -1 || ev > 65535) return false;
    *requested = ev;
    *effective = ev;
    if (ev > 0) {
        *effective = 0;
        for (uint64_t g = 0; g < nb->track.group_count; g++)
            if (wg_event_id(tc_group_name(&nb->track, (uint32_t)g)) == ev) *effective = ev;
    }
    return true;
}

// Steps 3 to 5: the kept polygons and their grid, stored in the neighbourhood.
static bool tc_read_polygons(neighborhood* nb, const char* bundle, const kz9_tc_group_state* gs, kz9_tc_state* st) {
    const world_region* r = &nb->rgn[0];
    int walked = asset_chunks_walk_depth(r->data, 0, r->size, kz9_tc_visit, st, 0);
    track_collision* tc = &nb->track;
    tc->polygons = st->polygons;  // owned by the neighbourhood from here on
    st->polygons = nullptr;
    tc->local_count = st->count;
    tc->container_count = st->containers;
    tc->source_count = st->source_count;
    std::memcpy(tc->groups, gs->groups, sizeof tc->groups);
    tc->group_count = gs->group_count;
    tc->group_payload_offset = gs->payload_offset;
    if (!walked || !st->ok || st->containers == 0 || !tc_grid_build(tc)) {
        tc_discard(tc);
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    }
    return true;
}

// Room in the scene for n more meshes.
static bool tc_scene_room(scene* sc, size_t n) {
    int64_t need = (int64_t)sc->count + (int64_t)n;
    if (need > INT32_MAX) return false;
    if (need <= sc->capacity) return true;
    scene_mesh* grown = (scene_mesh*)std::realloc(sc->items, (size_t)need * sizeof(scene_mesh));
    if (!grown) return false;
    sc->items = grown;
    sc->capacity = (int32_t)need;
    return true;
}

// Steps 6 to 12: the event filter and the wall meshes.
static bool tc_add_walls(neighborhood* nb, const char* bundle, const world_load_request* req) {
    track_collision* tc = &nb->track;
    int32_t requested = 0, effective = 0;
    std::vector<scene_mesh> walls;
    bool ok = tc_effective_event(nb, req, &requested, &effective) &&
              tc_make_walls(tc, race_ai_name_hash(bundle), effective, &walls) && tc_scene_room(&nb->scene, walls.size());
    if (!ok) {
        tc_free_walls(&walls);
        tc_discard(tc);
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    }
    scene* sc = &nb->scene;
    tc_soften_scene(sc);
    for (const scene_mesh& m : walls) sc->items[sc->count++] = m;
    std::printf("BUN collision: %zu groups, %zu source polygons, %zu local polygons, %d wall meshes; %zu activation "
                "groups, event=%d effective=%d\n",
                (size_t)tc->container_count, (size_t)tc->source_count, (size_t)tc->local_count, (int)walls.size(),
                (size_t)tc->group_count, requested, effective);
    return true;
}

int world_track_collision(neighborhood* nb, const char* tracks, const char* bundle, const world_load_request* req) {
    if (!nb || !tracks || !bundle) return 0;
    tc_discard(&nb->track);
    // 8 KiB of groups: on the heap, as the load may run on the worker's stack.
    kz9_tc_group_state* gs = (kz9_tc_group_state*)std::calloc(1, sizeof(kz9_tc_group_state));
    if (!gs) return tc_fail("invalid or missing BUN collision groups in %s\n", bundle);
    kz9_tc_state st = {};
    bool ok = tc_read_groups(nb, tracks, bundle, req, gs, &st) && tc_read_polygons(nb, bundle, gs, &st) &&
              tc_add_walls(nb, bundle, req);
    std::free(gs);
    return ok ? 1 : 0;
}

// ---- ground grid and ground picking ---------------------------------------------------

ground_grid g_empty_grid;
std::atomic<ground_grid*> g_active_grid{&g_empty_grid};

// Bounds on a grid that hostile coordinates could blow up: as many cells as
// the wall grid allows (a square of 131 km, wider than the +-60 km any vertex
// may lie at), and a reference list of at most 16 M entries. A real city
// needs a few thousand of each.
static const int64_t GROUND_MAX_CELLS = PHYS_WALL_GRID_MAX_CELLS;
static const int64_t GROUND_MAX_REFS = 0x1000000;
// The triangle index's squares and entries at most, and so its triangles
// (16 MB of offsets, 48 MB of entries with their boxes, 112 MB while being
// built; a 20,000-mesh city needs 1.5 M entries). Squares are 16 m where
// that fits, else 32 or 64 m; a scene that fits none has no triangle index.
static const int64_t GROUND_MAX_SQUARES = 0x400000;
static const int64_t GROUND_MAX_TRI_REFS = 0x400000;
// Steps of an entry's box across its square.
static const float GROUND_SQUARE_STEPS = 256.0f;
static const int32_t GROUND_SQUARE_SPLITS[] = {4, 2, 1};

static bool is_ground_mesh(const scene_mesh* m) { return m->category == MESH_ROAD || m->category == MESH_TERRAIN; }

// A value of a float cell coordinate as an int, saturating; NaN gives the
// most negative int.
static int32_t sat_int(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return (int32_t)v;
}

void world_ground_grid_free(ground_grid* grid) {
    if (!grid) return;
    ground_grid* expected = grid;
    if (grid != &g_empty_grid && g_active_grid.compare_exchange_strong(expected, &g_empty_grid)) {
        g_phys_prop_impact_hook = nullptr;
        g_phys_wall_buried_hook = nullptr;
    }
    std::free(grid->cell_start);
    std::free(grid->list);
    std::free(grid->list_box);
    std::free(grid->tri_start);
    std::free(grid->tri);
    std::free(grid->tri_box);
    std::memset(grid, 0, sizeof *grid);
}

// The largest x or y extent of one of the mesh's triangles.
static float largest_triangle_extent(const scene_mesh* m) {
    float ext = 0.0f;
    for (int32_t j = 0; m->vertices && m->indices && j + 2 < m->index_count; j += 3) {
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        bool whole = true;
        for (int k = 0; k < 3 && whole; k++) {
            uint16_t v = m->indices[j + k];
            whole = v < m->vertex_count;
            for (int a = 0; a < 2 && whole; a++) {
                lo[a] = std::min(lo[a], m->vertices[5 * v + a]);
                hi[a] = std::max(hi[a], m->vertices[5 * v + a]);
            }
        }
        if (whole) ext = std::max(ext, std::max(hi[0] - lo[0], hi[1] - lo[1]));
    }
    return ext;
}

// The box of a mesh's own vertices, widened so that every point the picker's
// 1 % edge tolerance accepts lies inside it: such a point stays within 2 % of
// its triangle's extent of that triangle's box; the margin, taken from the
// mesh's largest triangle (a large mesh of small triangles keeps a tight
// box), allows for more than that and for rounding.
static void mesh_pick_box(const scene_mesh* m, float out[4]) {
    float b[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    if (m->vertices) widen_bounds(b, m->vertices, m->vertex_count);
    if (b[0] > b[2] || b[1] > b[3]) {
        out[0] = out[1] = 1e30f;  // no usable vertex: never a candidate
        out[2] = out[3] = -1e30f;
        return;
    }
    float margin = 0.05f * largest_triangle_extent(m) + 0.05f;
    out[0] = b[0] - margin;
    out[1] = b[1] - margin;
    out[2] = b[2] + margin;
    out[3] = b[3] + margin;
}

// The box a triangle is listed by in the triangle index; false for one with
// an index out of range (never picked, never swept). In exact arithmetic the
// 1 % tolerance keeps an accepted point within 2 % of the triangle's extent
// of its corners' box, and beyond the box a weight falls below -d / (2
// extent) at a distance d. The float weights err by about 6 u G (C + 2) per
// extent of distance (u = 2^-24; G = extent x the sum of the weights'
// coefficients / |det|, C = the determinant's terms' sum / |det|), so while
// G (C + 2) stays under 2048 that error is below a thousandth of what the
// 10 % and 10 cm margin leaves. A thinner or tilted sliver, or a triangle
// with a corner not finite, takes the mesh's whole pick box as the mesh
// lists do. Every box lies within the pick box, the filter the mesh lists
// apply, so both answer alike.
static inline bool tri_pick_box(const scene_mesh* m, int32_t j, const float pick[4], float out[4]) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return false;
    const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
    float lo_x = std::min(std::min(a[0], b[0]), c[0]), hi_x = std::max(std::max(a[0], b[0]), c[0]);
    float lo_y = std::min(std::min(a[1], b[1]), c[1]), hi_y = std::max(std::max(a[1], b[1]), c[1]);
    // The picker's own determinant and weight coefficients.
    float t1 = (a[1] - c[1]) * (c[0] - b[0]), t2 = (b[1] - c[1]) * (a[0] - c[0]), det = t1 + t2;
    float coefficients = std::fabs(b[1] - c[1]) + std::fabs(c[0] - b[0]) + std::fabs(a[0] - c[0]) + std::fabs(c[1] - a[1]);
    float ext = std::max(hi_x - lo_x, hi_y - lo_y);
    float thinness = ext * coefficients * (std::fabs(t1) + std::fabs(t2) + 2.0f * std::fabs(det));
    if (!(thinness <= 2048.0f * det * det) || !std::isfinite(thinness)) {
        std::memcpy(out, pick, 4 * sizeof(float));
        return true;
    }
    float margin = 0.1f * ext + 0.1f;
    out[0] = std::max(pick[0], lo_x - margin);
    out[1] = std::max(pick[1], lo_y - margin);
    out[2] = std::min(pick[2], hi_x + margin);
    out[3] = std::min(pick[3], hi_y + margin);
    return true;
}

namespace {
struct cell_range {
    int32_t x0, x1, y0, y1;
};

// The grid being built: its cells, and the squares of its triangle index.
struct grid_frame {
    float ox, oy;
    int32_t nx, ny;   // cells
    int32_t split;    // squares per cell side
    float per_metre;  // squares per metre, a power of two: the scaling is exact
    float size;       // a square's side in metres
};
}  // namespace

// Cell coordinates are taken in float, as the queries take them, so a point
// inside a mesh's bounds always lands in a cell that lists the mesh.
static int32_t cell_of(float v, float origin) { return sat_int(std::trunc((v - origin) / (float)WORLD_GROUND_CELL)); }

static bool mesh_cells(const float* bounds, float ox, float oy, int32_t nx, int32_t ny, cell_range* r) {
    r->x0 = std::max(cell_of(bounds[0], ox), 0);
    r->x1 = std::min(cell_of(bounds[2], ox), nx - 1);
    r->y0 = std::max(cell_of(bounds[1], oy), 0);
    r->y1 = std::min(cell_of(bounds[3], oy), ny - 1);
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

// A float as an int toward zero, clamped to lo .. hi (NaN gives lo; both
// ends below 2^24, so exact as floats). Branch-free: min and max.
static inline int32_t clamp_int(float v, int32_t lo, int32_t hi) {
    float flo = (float)lo, fhi = (float)hi;
    float c = v > flo ? v : flo;
    c = c < fhi ? c : fhi;
    return (int32_t)c;
}

// The square column (or row) of a coordinate, clamped into the grid's n. From
// the same float difference as the cell, so it lies in the point's cell:
// scaled by a power of two, its floor divided by the split is the cell's.
static inline int32_t square_of(float v, float origin, float per_metre, int32_t n) {
    return clamp_int((v - origin) * per_metre, 0, n - 1);
}

// A coordinate's step within square column (or row) s, clamped to 0..255.
// It never decreases as the coordinate grows, so the steps of a box's ends
// hold the step of every point inside it: the build and the queries reach it
// by the same arithmetic.
static inline uint8_t square_step(float v, float origin, float size, int32_t s) {
    float corner = origin + (float)s * size;
    return (uint8_t)clamp_int((v - corner) * (GROUND_SQUARE_STEPS / size), 0, 255);
}

namespace {
// A listed triangle between the passes of the index build: its squares and
// the steps of its box's ends in its first and last column and row.
struct tri_item {
    cell_range squares;
    int32_t mesh;
    int32_t number;
    uint8_t steps[4];  // min x, min y, max x, max y
};
}  // namespace

// Pass 1: every triangle the index lists, in mesh and triangle order, with
// its squares (those its box reaches within its mesh's cells) and its
// steps; each square's entry count at start[s + 1]. -1 as soon as the
// entries pass the limit.
static int64_t tri_items_collect(const scene* sc, const float* bounds, const float* pick, const grid_frame* fr,
                                 tri_item* items, int64_t* count, int32_t* start) {
    const int32_t sx = fr->nx * fr->split, sy = fr->ny * fr->split;
    const int64_t row = sx;
    int64_t refs = 0, n = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        cell_range r;
        if (!is_ground_mesh(m) || !m->indices || !m->vertices ||
            !mesh_cells(bounds + 4 * (int64_t)i, fr->ox, fr->oy, fr->nx, fr->ny, &r))
            continue;
        const cell_range own = {r.x0 * fr->split, r.x1 * fr->split + fr->split - 1, r.y0 * fr->split,
                                r.y1 * fr->split + fr->split - 1};
        const float* mesh_pick = pick + 4 * (int64_t)i;
        for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
            float box[4];
            if (!tri_pick_box(m, j, mesh_pick, box)) continue;
            cell_range q = {std::max(square_of(box[0], fr->ox, fr->per_metre, sx), own.x0),
                            std::min(square_of(box[2], fr->ox, fr->per_metre, sx), own.x1),
                            std::max(square_of(box[1], fr->oy, fr->per_metre, sy), own.y0),
                            std::min(square_of(box[3], fr->oy, fr->per_metre, sy), own.y1)};
            if (q.x0 > q.x1 || q.y0 > q.y1) continue;
            refs += (int64_t)(q.x1 - q.x0 + 1) * (q.y1 - q.y0 + 1);
            if (refs > GROUND_MAX_TRI_REFS) return -1;
            for (int32_t y = q.y0; y <= q.y1; y++)
                for (int32_t x = q.x0; x <= q.x1; x++) start[y * row + x + 1]++;
            items[n++] = {q, i, j / 3,
                          {square_step(box[0], fr->ox, fr->size, q.x0), square_step(box[1], fr->oy, fr->size, q.y0),
                           square_step(box[2], fr->ox, fr->size, q.x1), square_step(box[3], fr->oy, fr->size, q.y1)}};
        }
    }
    *count = n;
    return refs;
}

// Pass 2: the entries, in item order within each square; start holds each
// square's first entry and is left holding each square's end. A box's inner
// squares take the whole square (steps 0 and 255 hold every step there).
static void tri_items_place(const tri_item* items, int64_t n, const grid_frame* fr, int32_t* start, ground_grid* g,
                            int64_t refs) {
    const int64_t row = (int64_t)fr->nx * fr->split;
    uint8_t* lo_x = g->tri_box;
    uint8_t* lo_y = lo_x + refs;
    uint8_t* hi_x = lo_y + refs;
    uint8_t* hi_y = hi_x + refs;
    for (int64_t k = 0; k < n; k++) {
        const tri_item& t = items[k];
        const cell_range& q = t.squares;
        for (int32_t y = q.y0; y <= q.y1; y++)
            for (int32_t x = q.x0; x <= q.x1; x++) {
                int32_t at = start[y * row + x]++;
                g->tri[at] = {t.mesh, t.number};
                lo_x[at] = x == q.x0 ? t.steps[0] : 0;
                lo_y[at] = y == q.y0 ? t.steps[1] : 0;
                hi_x[at] = x == q.x1 ? t.steps[2] : 255;
                hi_y[at] = y == q.y1 ? t.steps[3] : 255;
            }
    }
}

// The triangles of the gridded meshes, or -1 when more than the index may
// hold entries.
static int64_t tri_items_most(const scene* sc, const float* bounds, const grid_frame* fr) {
    int64_t most = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        cell_range r;
        if (is_ground_mesh(m) && m->indices && m->vertices && m->index_count > 2 &&
            mesh_cells(bounds + 4 * (int64_t)i, fr->ox, fr->oy, fr->nx, fr->ny, &r))
            most += m->index_count / 3;
    }
    return most > GROUND_MAX_TRI_REFS ? -1 : most;
}

// The triangle index over g's cells: the finest squares whose entries stay
// within the limits, or none (g's queries then read its mesh lists).
static void tri_index_build(ground_grid* g, const scene* sc, const float* bounds, const float* pick) {
    grid_frame fr = {g->origin_x, g->origin_y, g->cells_x, g->cells_y, 1, 0.0f, 0.0f};
    int64_t most = tri_items_most(sc, bounds, &fr);
    if (most < 0) return;
    tri_item* items = (tri_item*)std::malloc((size_t)(most > 0 ? most : 1) * sizeof(tri_item));
    if (!items) return;
    for (int32_t split : GROUND_SQUARE_SPLITS) {
        int64_t squares = (int64_t)g->cells_x * split * g->cells_y * split;
        if (squares > GROUND_MAX_SQUARES) continue;
        fr.split = split;
        fr.per_metre = (float)split / (float)WORLD_GROUND_CELL;
        fr.size = (float)WORLD_GROUND_CELL / (float)split;
        int32_t* start = (int32_t*)std::calloc((size_t)squares + 1, sizeof(int32_t));
        if (!start) break;
        int64_t n = 0;
        int64_t refs = tri_items_collect(sc, bounds, pick, &fr, items, &n, start);
        if (refs < 0) {
            std::free(start);
            continue;
        }
        size_t size = (size_t)(refs > 0 ? refs : 1);
        ground_tri_entry* tri = (ground_tri_entry*)std::malloc(size * sizeof *tri);
        uint8_t* box = (uint8_t*)std::malloc(size * 4);
        if (!tri || !box) {
            std::free(start);
            std::free(tri);
            std::free(box);
            break;
        }
        for (int64_t s = 0; s < squares; s++) start[s + 1] += start[s];
        g->tri = tri;
        g->tri_box = box;
        tri_items_place(items, n, &fr, start, g, refs);
        // Each square's end sits where its start was: shift them back by one.
        std::memmove(start + 1, start, (size_t)squares * sizeof(int32_t));
        start[0] = 0;
        g->tri_start = start;
        g->tri_split = split;
        break;
    }
    std::free(items);
}

int world_ground_grid_build(ground_grid* grid, const scene* sc, const float* bounds) {
    if (!grid || !sc || !bounds || !sc->items || sc->count <= 0) return 0;
    float mnx = 1e30f, mny = 1e30f, mxx = -1e30f, mxy = -1e30f;
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        const float* b = bounds + 4 * (int64_t)i;
        if (b[0] < mnx) mnx = b[0];
        if (b[1] < mny) mny = b[1];
        if (b[2] > mxx) mxx = b[2];
        if (b[3] > mxy) mxy = b[3];
    }
    if (mnx > mxx || mny > mxy) return 0;
    if (!std::isfinite(mnx) || !std::isfinite(mny) || !std::isfinite(mxx) || !std::isfinite(mxy)) return 0;
    float cx = (mxx - mnx) / (float)WORLD_GROUND_CELL, cy = (mxy - mny) / (float)WORLD_GROUND_CELL;
    if (!(cx >= 0.0f && cx < 2147483647.0f && cy >= 0.0f && cy < 2147483647.0f)) return 0;
    int64_t nx = (int64_t)cx + 1, ny = (int64_t)cy + 1;
    if (nx * ny > GROUND_MAX_CELLS) return 0;
    int64_t cells = nx * ny;

    // Count (cell c at entry c + 1), bounding the references before any
    // per-cell work.
    int64_t refs = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        refs += (int64_t)(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        if (refs > GROUND_MAX_REFS) return 0;
    }
    int32_t* start = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    int32_t* next = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    int32_t* list = (int32_t*)std::malloc((size_t)(refs > 0 ? refs : 1) * sizeof(int32_t));
    float* boxes = (float*)std::malloc((size_t)(refs > 0 ? refs : 1) * 4 * sizeof(float));
    float* pick = (float*)std::malloc((size_t)sc->count * 4 * sizeof(float));
    if (!start || !next || !list || !boxes || !pick) {
        std::free(start);
        std::free(next);
        std::free(list);
        std::free(boxes);
        std::free(pick);
        return 0;
    }
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        mesh_pick_box(&sc->items[i], pick + 4 * (int64_t)i);
        for (int32_t y = r.y0; y <= r.y1; y++)
            for (int32_t x = r.x0; x <= r.x1; x++) start[(int64_t)y * nx + x + 1]++;
    }
    for (int64_t c = 0; c < cells; c++) start[c + 1] += start[c];
    std::memcpy(next, start, (size_t)cells * sizeof(int32_t));
    // Boxes are four runs of refs floats: min x, min y, max x, max y.
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        const float* box = pick + 4 * (int64_t)i;
        for (int32_t y = r.y0; y <= r.y1; y++)
            for (int32_t x = r.x0; x <= r.x1; x++) {
                int32_t at = next[(int64_t)y * nx + x]++;
                list[at] = i;
                for (int k = 0; k < 4; k++) boxes[(int64_t)k * refs + at] = box[k];
            }
    }
    std::free(next);
    ground_grid g = {};
    g.meshes = sc->items;
    g.origin_x = mnx;
    g.origin_y = mny;
    g.cells_x = (int32_t)nx;
    g.cells_y = (int32_t)ny;
    g.cell_start = start;
    g.list = list;
    g.list_box = boxes;
    tri_index_build(&g, sc, bounds, pick);
    std::free(pick);
    world_ground_grid_free(grid);
    *grid = g;
    return 1;
}

static void default_hit(ground_hit* h, float z) {
    h->mesh = -1;
    h->tri = -1;
    h->kind = WSURF_NONE;
    h->z = z;
    h->normal[0] = 0.0f;
    h->normal[1] = 0.0f;
    h->normal[2] = 1.0f;
}

static bool mesh_pickable(const scene_mesh* m) {
    return is_ground_mesh(m) && !m->not_ground && m->index_count > 2 && m->indices && m->vertices;
}

namespace {
// One triangle of a ground mesh under a point, by the horizontal barycentric
// test with its 1 % edge tolerance.
struct tri_at {
    const float *v0, *v1, *v2;
    float w0, w1, w2;
    float z;
};
}  // namespace

static bool triangle_under(const scene_mesh* m, int32_t j, float x, float y, tri_at* t) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return false;
    const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
    float det = (a[1] - c[1]) * (c[0] - b[0]) + (b[1] - c[1]) * (a[0] - c[0]);
    if (det > -1e-9f && det < 1e-9f) return false;
    float w0 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / det;
    float w1 = ((a[0] - c[0]) * (y - c[1]) + (x - c[0]) * (c[1] - a[1])) / det;
    float w2 = 1.0f - w0 - w1;
    if (w0 < -0.01f || w1 < -0.01f || w2 < -0.01f) return false;
    t->v0 = a;
    t->v1 = b;
    t->v2 = c;
    t->w0 = w0;
    t->w1 = w1;
    t->w2 = w2;
    t->z = w0 * a[2] + w1 * b[2] + w2 * c[2];
    return true;
}

static void tri_normal(const tri_at* t, float n[3]) {
    float u[3] = {t->v1[0] - t->v0[0], t->v1[1] - t->v0[1], t->v1[2] - t->v0[2]};
    float w[3] = {t->v2[0] - t->v0[0], t->v2[1] - t->v0[1], t->v2[2] - t->v0[2]};
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
}

static void unit_up(float n[3]) {
    if (n[2] < 0.0f) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len <= 1e-9f) {
        n[0] = 0.0f;
        n[1] = 0.0f;
        n[2] = 1.0f;
        return;
    }
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
}

namespace {
// The best triangle of one height query so far.
struct pick_best {
    float ref;
    float score = INFINITY;
    bool found = false;
    int32_t mesh = -1, tri = -1;
    wsurf_kind kind = WSURF_NONE;
    float z = 0.0f;
    float normal[3] = {0.0f, 0.0f, 1.0f};
};
}  // namespace

static void pick_tri(const scene_mesh* m, int32_t index, int32_t j, float x, float y, pick_best* best) {
    tri_at t;
    if (!triangle_under(m, j, x, y, &t)) return;
    float score;
    if (best->ref >= 1e30f) {
        score = -t.z;
    } else {
        float d = t.z - best->ref;
        score = d > 0.0f ? 3.0f * d : -d;
    }
    if (!(score < best->score)) return;
    best->score = score;
    best->found = true;
    best->mesh = index;
    best->tri = j / 3;
    best->kind = m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN;
    best->z = t.z;
    tri_normal(&t, best->normal);
    unit_up(best->normal);
}

// Calls f(mesh, index, first index) for every triangle of a pickable mesh.
template <class F>
static void mesh_triangles(const scene_mesh* m, int32_t index, F f) {
    if (!mesh_pickable(m)) return;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) f(m, index, j);
}

static wsurf_kind pick_out(const pick_best* best, float* out_z, float* out_normal, ground_hit* out_hit) {
    if (!best->found) return WSURF_NONE;
    if (out_z) *out_z = best->z;
    if (out_normal) std::memcpy(out_normal, best->normal, 3 * sizeof(float));
    if (out_hit) {
        out_hit->mesh = best->mesh;
        out_hit->tri = best->tri;
        out_hit->kind = best->kind;
        out_hit->z = best->z;
        std::memcpy(out_hit->normal, best->normal, sizeof out_hit->normal);
    }
    return best->kind;
}

wsurf_kind wg_pick(const scene_mesh* meshes, int32_t count, const int32_t* map, float x, float y, float ref_z,
                   float* out_z, float* out_normal, ground_hit* out_hit) {
    pick_best best;
    best.ref = ref_z;
    for (int32_t i = 0; meshes && i < count; i++)
        mesh_triangles(&meshes[i], map ? map[i] : i, [&](const scene_mesh* m, int32_t mi, int32_t j) {
            pick_tri(m, mi, j, x, y, &best);
        });
    return pick_out(&best, out_z, out_normal, out_hit);
}

namespace {
// The grid's cell under a point: its list entries (at most 512 as the
// queries take them), and its square of the triangle index (-1 without one)
// with the point's steps in it.
struct grid_cell {
    const ground_grid* grid;
    int64_t cell;
    int32_t first, count;
    int64_t square;
    uint8_t step_x, step_y;
};
}  // namespace

// The square of the triangle index under a point of cell (cx, cy) and the
// point's steps in it, by the build's own arithmetic.
static void grid_square_at(const ground_grid* g, float x, float y, int32_t cx, int32_t cy, grid_cell* cell) {
    int32_t s = g->tri_split;
    cell->square = -1;
    if (s <= 0) return;
    float per_metre = (float)s / (float)WORLD_GROUND_CELL, size = (float)WORLD_GROUND_CELL / (float)s;
    int32_t sx = std::clamp(square_of(x, g->origin_x, per_metre, g->cells_x * s), cx * s, cx * s + s - 1);
    int32_t sy = std::clamp(square_of(y, g->origin_y, per_metre, g->cells_y * s), cy * s, cy * s + s - 1);
    cell->square = (int64_t)sy * g->cells_x * s + sx;
    cell->step_x = square_step(x, g->origin_x, size, sx);
    cell->step_y = square_step(y, g->origin_y, size, sy);
}

// 1 on the grid's scene (cell filled, possibly empty), -1 when the point
// lies outside that grid, 0 for any other scene.
static int grid_cell_at(const ground_grid* g, const scene* sc, float x, float y, grid_cell* cell) {
    if (!sc || !sc->items || !g->meshes || sc->items != g->meshes) return 0;
    float fx = (x - g->origin_x) / (float)WORLD_GROUND_CELL, fy = (y - g->origin_y) / (float)WORLD_GROUND_CELL;
    if (!(fx > -1.0f) || !(fy > -1.0f) || !(fx < (float)g->cells_x) || !(fy < (float)g->cells_y)) return -1;
    int32_t cx = (int32_t)fx, cy = (int32_t)fy;  // toward zero
    if (cx >= g->cells_x || cy >= g->cells_y) return -1;
    int64_t c = (int64_t)cy * g->cells_x + cx;
    cell->grid = g;
    cell->cell = c;
    cell->first = g->cell_start[c];
    cell->count = std::min(g->cell_start[c + 1] - cell->first, (int32_t)WORLD_GROUND_MAX_CANDIDATES);
    grid_square_at(g, x, y, cx, cy, cell);
    return 1;
}

static int active_cell(const scene* sc, float x, float y, grid_cell* cell) {
    return grid_cell_at(g_active_grid.load(std::memory_order_relaxed), sc, x, y, cell);
}

// Calls f(mesh index) for every entry of the cell whose box holds the point,
// in list order. The box test is a branch-free pass the compiler vectorises.
template <class F>
static void cell_candidates(const grid_cell* cell, float x, float y, F f) {
    const ground_grid* g = cell->grid;
    int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
    const float* x0 = g->list_box + cell->first;
    const float* y0 = x0 + refs;
    const float* x1 = y0 + refs;
    const float* y1 = x1 + refs;
    alignas(8) uint8_t in[WORLD_GROUND_MAX_CANDIDATES];
    int32_t n = cell->count;
    for (int32_t i = 0; i < n; i++) in[i] = (uint8_t)((x >= x0[i]) & (x <= x1[i]) & (y >= y0[i]) & (y <= y1[i]));
    for (int32_t i = n; i < ((n + 7) & ~7); i++) in[i] = 0;
    // Eight flags at a time: most of a dense cell's entries miss the point.
    for (int32_t i = 0; i < n; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        for (; word; word &= word - 1) f(g->list[cell->first + i + (__builtin_ctzll(word) >> 3)]);
    }
}

// The entries of a square of the triangle index; capped, only those of the
// first 512 meshes its cell lists (the lists hold meshes in ascending order,
// and so do the entries).
static void square_entries(const ground_grid* g, int64_t square, const grid_cell* capped, int32_t* first,
                           int32_t* end) {
    *first = g->tri_start[square];
    *end = g->tri_start[square + 1];
    if (!capped || g->cell_start[capped->cell + 1] - capped->first <= WORLD_GROUND_MAX_CANDIDATES) return;
    int32_t limit = g->list[capped->first + WORLD_GROUND_MAX_CANDIDATES];
    const ground_tri_entry* cut = std::lower_bound(
        g->tri + *first, g->tri + *end, limit, [](const ground_tri_entry& t, int32_t mesh) { return t.mesh < mesh; });
    *end = (int32_t)(cut - g->tri);
}

// Calls f(entry) for the entries first .. end - 1 whose box holds the
// point's steps, in order; the same branch-free test as the mesh lists', 64
// at a time.
template <class F>
static void square_candidates(const ground_grid* g, int32_t first, int32_t end, uint8_t x, uint8_t y, F f) {
    int64_t refs = g->tri_start[(int64_t)g->cells_x * g->tri_split * g->cells_y * g->tri_split];
    const uint8_t* x0 = g->tri_box;
    const uint8_t* y0 = x0 + refs;
    const uint8_t* x1 = y0 + refs;
    const uint8_t* y1 = x1 + refs;
    for (int32_t base = first; base < end; base += 64) {
        int32_t n = std::min(end - base, 64);
        alignas(8) uint8_t in[64];
        for (int32_t i = 0; i < n; i++) {
            int32_t e = base + i;
            in[i] = (uint8_t)((x >= x0[e]) & (x <= x1[e]) & (y >= y0[e]) & (y <= y1[e]));
        }
        for (int32_t i = n; i < ((n + 7) & ~7); i++) in[i] = 0;
        for (int32_t i = 0; i < n; i += 8) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            for (; word; word &= word - 1) f(base + i + (__builtin_ctzll(word) >> 3));
        }
    }
}

// Calls f(mesh, index, first index) for every triangle of the cell that
// could lie under the point, in the order of the plain picker over the
// cell's first 512 meshes: through the triangle index, or the mesh lists
// without one.
template <class F>
static void cell_triangles(const grid_cell* cell, float x, float y, F f) {
    const ground_grid* g = cell->grid;
    const scene_mesh* items = g->meshes;
    if (cell->square < 0) {
        cell_candidates(cell, x, y, [&](int32_t mi) { mesh_triangles(&items[mi], mi, f); });
        return;
    }
    int32_t first, end;
    square_entries(g, cell->square, cell, &first, &end);
    int32_t last = -1;
    bool pickable = false;
    square_candidates(g, first, end, cell->step_x, cell->step_y, [&](int32_t e) {
        int32_t mi = g->tri[e].mesh, j = 3 * (int32_t)g->tri[e].number;
        const scene_mesh* m = &items[mi];
        if (mi != last) {  // a mesh's entries come together
            last = mi;
            pickable = mesh_pickable(m);
        }
        if (pickable && j + 2 < m->index_count) f(m, mi, j);
    });
}

static wsurf_kind wg_at_grid(const ground_grid* grid, const scene* sc, float x, float y, float ref_z, float* out_z,
                             float* out_normal, ground_hit* out_hit) {
    if (out_z) *out_z = ref_z;
    if (out_normal) {
        out_normal[0] = 0.0f;
        out_normal[1] = 0.0f;
        out_normal[2] = 1.0f;
    }
    if (out_hit) default_hit(out_hit, ref_z);
    if (!sc || !sc->items) return WSURF_NONE;
    pick_best best;
    best.ref = ref_z > -2000.0f && ref_z < 4000.0f ? ref_z : 1e30f;
    auto pick = [&](const scene_mesh* m, int32_t mi, int32_t j) { pick_tri(m, mi, j, x, y, &best); };
    grid_cell cell;
    int on_grid = grid_cell_at(grid, sc, x, y, &cell);
    if (on_grid < 0) return WSURF_NONE;
    if (on_grid > 0)
        cell_triangles(&cell, x, y, pick);
    else
        for (int32_t i = 0; i < sc->count; i++) mesh_triangles(&sc->items[i], i, pick);
    return pick_out(&best, out_z, out_normal, out_hit);
}

static wsurf_kind wg_at(const scene* sc, float x, float y, float ref_z, float* out_z, float* out_normal,
                        ground_hit* out_hit) {
    return wg_at_grid(g_active_grid.load(std::memory_order_relaxed), sc, x, y, ref_z, out_z, out_normal, out_hit);
}

wsurf_kind world_ground_at(const scene* sc, float x, float y, float ref_z, float* out_z) {
    return wg_at(sc, x, y, ref_z, out_z, nullptr, nullptr);
}

wsurf_kind world_ground_pose(const scene* sc, float x, float y, float ref_z, float* out_z, float out_normal[3]) {
    return wg_at(sc, x, y, ref_z, out_z, out_normal, nullptr);
}

wsurf_kind world_ground_hit(const scene* sc, float x, float y, float ref_z, ground_hit* out) {
    return wg_at(sc, x, y, ref_z, nullptr, nullptr, out);
}

wsurf_kind world_ground_hit_on(const ground_grid* grid, const scene* sc, float x, float y, float ref_z,
                               ground_hit* out) {
    return wg_at_grid(grid ? grid : &g_empty_grid, sc, x, y, ref_z, nullptr, nullptr, out);
}

float world_ground_z(const scene* sc, float x, float y, float ref_z) {
    float z = ref_z;
    wg_at(sc, x, y, ref_z, &z, nullptr, nullptr);
    return z;
}

int world_ground_patch_normal(const scene* sc, float x, float y, float heading, float front, float rear,
                              float half_width, const ground_hit* centre, float out_normal[3]) {
    if (!sc || !centre || !out_normal || centre->kind == WSURF_NONE) return 0;
    if (!(front > 0.05f) || !(rear < -0.05f) || !(half_width > 0.05f)) return 0;
    float s = std::sin(heading), c = std::cos(heading);
    const float px[4] = {x + front * c, x + rear * c, x - half_width * s, x + half_width * s};
    const float py[4] = {y + front * s, y + rear * s, y + half_width * c, y - half_width * c};
    const float dist[4] = {front, -rear, half_width, half_width};
    bool road = centre->kind == WSURF_ROAD;
    float slope = road ? 0.55f : 0.85f;
    float z[4];
    for (int i = 0; i < 4; i++) {
        if (wg_at(sc, px[i], py[i], centre->z, &z[i], nullptr, nullptr) != centre->kind) return 0;
        if (!(std::fabs(z[i] - centre->z) <= slope * dist[i] + 0.2f)) return 0;
    }
    float tol = road ? 0.35f : 0.75f;
    float zf = z[0], zr = z[1], zl = z[2], zrt = z[3];
    float zc = (front * zr - rear * zf) / (front - rear);
    float zm = (zl + zrt) * 0.5f;
    if (!(std::fabs(zc - centre->z) <= tol) || !(std::fabs(zm - centre->z) <= tol) || !(std::fabs(zm - zc) <= tol))
        return 0;
    float gx = (zf - zr) / (front - rear), hy = (zl - zrt) / (2.0f * half_width);
    float n[3] = {-(gx * c - hy * s), -(gx * s + hy * c), 1.0f};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; i++) out_normal[i] = n[i] / len;
    return 1;
}

// ---- wheel support, ride gather and ground sweep ---------------------------------------

namespace {
struct support_pick {
    float ref, up, down;
    float best = INFINITY;
    bool supported = false;
    ground_hit support;
    ground_hit nearest;
    float nearest_dist = 1e30f;
};
}  // namespace

static void wws_tri(const scene_mesh* m, int32_t index, int32_t j, float x, float y, support_pick* sp) {
    tri_at t;
    if (!triangle_under(m, j, x, y, &t)) return;
    wsurf_kind kind = m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN;
    float dz = t.z - sp->ref;
    if (std::fabs(dz) < sp->nearest_dist) {
        sp->nearest_dist = std::fabs(dz);
        sp->nearest = {index, j / 3, kind, t.z, {0.0f, 0.0f, 1.0f}};
    }
    if (!(dz >= -sp->down && dz <= sp->up)) return;
    float n[3];
    tri_normal(&t, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(std::fabs(n[2]) >= 0.3f * len)) return;
    // A ramp or kerb face the wheel has reached beats the flat ground.
    float score = std::fabs(dz);
    if (std::fabs(n[0]) + std::fabs(n[1]) > 0.005f * std::fabs(n[2]) && dz > 0.0f && t.w0 >= 0.0f && t.w1 >= 0.0f &&
        t.w2 >= 0.0f)
        score = -dz;
    if (!(score < sp->best)) return;
    sp->best = score;
    sp->supported = true;
    sp->support = {index, j / 3, kind, t.z, {n[0], n[1], n[2]}};
    unit_up(sp->support.normal);
}

wsurf_kind world_wheel_support(const scene* sc, float x, float y, float ref_z, float up, float down,
                               ground_hit* support, ground_hit* nearest, int32_t* reason) {
    support_pick sp;
    sp.ref = ref_z;
    sp.up = up;
    sp.down = down;
    default_hit(&sp.support, ref_z);
    default_hit(&sp.nearest, ref_z);
    auto support_at = [&](const scene_mesh* m, int32_t mi, int32_t j) { wws_tri(m, mi, j, x, y, &sp); };
    grid_cell cell;
    int on_grid = sc && sc->items ? active_cell(sc, x, y, &cell) : 0;
    if (on_grid > 0)
        cell_triangles(&cell, x, y, support_at);
    else if (on_grid == 0 && sc && sc->items)
        for (int32_t i = 0; i < sc->count; i++) mesh_triangles(&sc->items[i], i, support_at);
    if (nearest) *nearest = sp.nearest;
    if (sp.supported) {
        if (support) *support = sp.support;
        if (reason) *reason = WHEEL_SUPPORTED;
        return sp.support.kind;
    }
    int32_t why = WHEEL_NO_GROUND;
    if (sp.nearest.mesh >= 0) {
        sp.support = sp.nearest;
        why = sp.nearest.z > ref_z ? WHEEL_GROUND_ABOVE : WHEEL_GROUND_BELOW;
    }
    if (support) *support = sp.support;
    if (reason) *reason = why;
    return WSURF_NONE;
}

int32_t world_ride_gather(const scene* sc, const float body[3], float heading, const float displacement[2],
                          float heading_before, const ride_state* ride, wheel_support* support, ground_hit hits[4],
                          ground_hit nearest[4], int32_t reasons[4]) {
    if (!body || !support) return 0;
    const float dt = 1.0f / 60.0f;
    float s = std::sin(heading), c = std::cos(heading);
    float reach = ride ? phys_ride_reach_down(ride, dt) : 0.18f;
    // Without a ride the wheels are expected on a plane through the body.
    float plane_z = body[2], fx = 0.0f, fy = 0.0f;
    if (!ride) {
        ground_hit h;
        if (world_wheel_support(sc, body[0], body[1], body[2], 0.25f, 0.18f, &h, nullptr, nullptr) != WSURF_NONE) {
            float nx = h.normal[0], ny = h.normal[1], nz = h.normal[2];
            if (std::fabs(nz) > 1e-6f && nz >= 0.3f) {
                plane_z = h.z;
                fx = -(nx * c + ny * s) / nz;
                fy = (nx * s - ny * c) / nz;
            }
        }
    }
    const float still[2] = {0.0f, 0.0f};
    const float* disp = displacement ? displacement : still;
    support->pitch_limit = 0.0f;
    support->roll_limit = 0.0f;
    int32_t contacts = 0;
    for (int32_t i = 0; i < 4; i++) {
        float ox = support->off_x[i], oy = support->off_y[i];
        float expected = ride ? phys_ride_wheel_z(ride, support, i) : plane_z + fx * ox + fy * oy;
        float wx = body[0] + ox * c - oy * s, wy = body[1] + ox * s + oy * c;
        ground_hit h, nh;
        int32_t why = 0;
        wsurf_kind k = world_wheel_support(sc, wx, wy, expected, 0.25f, reach, &h, &nh, &why);
        if (hits) hits[i] = h;
        if (nearest) nearest[i] = nh;
        if (reasons) reasons[i] = why;
        support->contact[i] = k != WSURF_NONE ? 1 : 0;
        if (k == WSURF_NONE) {
            support->ground_z[i] = expected;
            support->ground_vz[i] = 0.0f;
            continue;
        }
        contacts++;
        support->ground_z[i] = h.z;
        support->ground_vz[i] = phys_ride_support_vz(h.normal, disp, heading_before, heading, ox, oy, dt);
        float nx = h.normal[0], ny = h.normal[1], nz = h.normal[2];
        if (nz >= 0.3f) {
            support->pitch_limit = std::max(support->pitch_limit, std::fabs((nx * c + ny * s) / nz));
            support->roll_limit = std::max(support->roll_limit, std::fabs((ny * c - nx * s) / nz));
        }
    }
    return contacts;
}

namespace {
struct sweep_seg {
    double from[3], to[3];
    double box[4];  // min x, min y, max x, max y
};
}  // namespace

static void wgs_tri(const scene_mesh* m, int32_t index, int32_t j, const sweep_seg* sg, double* best, ground_hit* hit) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return;
    const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
    double v0[3] = {a[0], a[1], a[2]}, v1[3] = {b[0], b[1], b[2]}, v2[3] = {c[0], c[1], c[2]};
    for (int ax = 0; ax < 2; ax++) {
        double lo = sg->box[ax] - 0.001, hi = sg->box[ax + 2] + 0.001;
        if ((v0[ax] < lo && v1[ax] < lo && v2[ax] < lo) || (v0[ax] > hi && v1[ax] > hi && v2[ax] > hi)) return;
    }
    double e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
    double e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (!(std::fabs(n[2]) >= 1e-9)) return;
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (m->collision != COLLISION_SOLID && n[2] * n[2] < 0.09 * nn) return;
    if (n[2] < 0.0) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    double d0 = ((sg->from[0] - v0[0]) * n[0] + (sg->from[1] - v0[1]) * n[1] + (sg->from[2] - v0[2]) * n[2]) / n[2];
    double d1 = ((sg->to[0] - v0[0]) * n[0] + (sg->to[1] - v0[1]) * n[1] + (sg->to[2] - v0[2]) * n[2]) / n[2];
    if (!(d0 >= 0.0 && d1 < 0.0)) return;
    double f = d0 / (d0 - d1);
    if (!(f < *best)) return;
    double px = sg->from[0] + (sg->to[0] - sg->from[0]) * f - v0[0];
    double py = sg->from[1] + (sg->to[1] - sg->from[1]) * f - v0[1];
    double den = e1[0] * e2[1] - e1[1] * e2[0];
    double u = (e2[1] * px - e2[0] * py) / den, v = (e1[0] * py - e1[1] * px) / den;
    if (!(u >= 0.0 && v >= 0.0 && u + v <= 1.0)) return;
    *best = f;
    double len = std::sqrt(nn);
    *hit = {index, j / 3, m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN,
            (float)(sg->from[2] + (sg->to[2] - sg->from[2]) * f),
            {(float)(n[0] / len), (float)(n[1] / len), (float)(n[2] / len)}};
}

static void wgs_mesh(const scene_mesh* m, int32_t index, const sweep_seg* sg, double* best, ground_hit* hit) {
    if (m->index_count < 3 || !m->indices || !m->vertices) return;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) wgs_tri(m, index, j, sg, best, hit);
}

static bool sweep_mesh_ok(const scene_mesh* m) { return !m->not_ground && is_ground_mesh(m); }

// A segment whose box lies in one square of the triangle index: that
// square's entries are every triangle of the cell's meshes the sweep could
// cross, in the order the mesh lists give (a triangle's index box holds its
// corners' box grown by more than the sweep's 1 mm). False when the box
// spans squares; the caller then reads the mesh lists.
static bool sweep_square(const ground_grid* g, const scene* sc, const float from[3], const float to[3], int32_t cx,
                         int32_t cy, const sweep_seg* sg, double* best, ground_hit* hit) {
    int32_t s = g->tri_split;
    if (s <= 0) return false;
    float per_metre = (float)s / (float)WORLD_GROUND_CELL;
    int32_t nx = g->cells_x * s, ny = g->cells_y * s;
    int32_t sx = square_of(std::min(from[0], to[0]), g->origin_x, per_metre, nx);
    int32_t sy = square_of(std::min(from[1], to[1]), g->origin_y, per_metre, ny);
    if (sx != square_of(std::max(from[0], to[0]), g->origin_x, per_metre, nx) ||
        sy != square_of(std::max(from[1], to[1]), g->origin_y, per_metre, ny) || sx / s != cx || sy / s != cy)
        return false;
    int32_t first, end;
    square_entries(g, (int64_t)sy * nx + sx, nullptr, &first, &end);
    float size = (float)WORLD_GROUND_CELL / (float)s;
    uint8_t lo_x = square_step(std::min(from[0], to[0]), g->origin_x, size, sx);
    uint8_t lo_y = square_step(std::min(from[1], to[1]), g->origin_y, size, sy);
    uint8_t hi_x = square_step(std::max(from[0], to[0]), g->origin_x, size, sx);
    uint8_t hi_y = square_step(std::max(from[1], to[1]), g->origin_y, size, sy);
    int64_t refs = g->tri_start[(int64_t)nx * ny];
    const uint8_t* box = g->tri_box;
    for (int32_t e = first; e < end; e++) {
        if (box[e + 2 * refs] < lo_x || box[e] > hi_x || box[e + 3 * refs] < lo_y || box[e + refs] > hi_y) continue;
        int32_t mi = g->tri[e].mesh, j = 3 * (int32_t)g->tri[e].number;
        const scene_mesh* m = &sc->items[mi];
        if (sweep_mesh_ok(m) && m->indices && m->vertices && j + 2 < m->index_count)
            wgs_tri(m, mi, j, sg, best, hit);
    }
    return true;
}

float world_ground_sweep(const scene* sc, const float from[3], const float to[3], ground_hit* out) {
    ground_hit hit = {-1, -1, WSURF_NONE, 0.0f, {0.0f, 0.0f, 0.0f}};
    double best = 1.0;
    if (out) *out = hit;
    if (!sc || !sc->items || sc->count <= 0 || !from || !to) return 1.0f;
    sweep_seg sg;
    for (int k = 0; k < 3; k++) {
        sg.from[k] = from[k];
        sg.to[k] = to[k];
    }
    sg.box[0] = std::min(sg.from[0], sg.to[0]);
    sg.box[1] = std::min(sg.from[1], sg.to[1]);
    sg.box[2] = std::max(sg.from[0], sg.to[0]);
    sg.box[3] = std::max(sg.from[1], sg.to[1]);
    const ground_grid* g = g_active_grid.load(std::memory_order_relaxed);
    if (g->meshes && sc->items == g->meshes) {
        // Values that do not fit an int count as the most negative one.
        auto col = [](double v) { return std::isfinite(v) && std::fabs(v) < 2147483647.0 ? (int32_t)v : INT32_MIN; };
        int32_t x0 = col(std::floor((std::min(from[0], to[0]) - g->origin_x) / (float)WORLD_GROUND_CELL));
        int32_t x1 = col(std::floor((std::max(from[0], to[0]) - g->origin_x) / (float)WORLD_GROUND_CELL));
        int32_t y0 = col(std::floor((std::min(from[1], to[1]) - g->origin_y) / (float)WORLD_GROUND_CELL));
        int32_t y1 = col(std::floor((std::max(from[1], to[1]) - g->origin_y) / (float)WORLD_GROUND_CELL));
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, g->cells_x - 1);
        y1 = std::min(y1, g->cells_y - 1);
        if (x0 > x1 || y0 > y1) return 1.0f;
        if (x0 == x1 && y0 == y1 && sweep_square(g, sc, from, to, x0, y0, &sg, &best, &hit)) {
            if (out) *out = hit;
            return (float)best;
        }
        int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
        for (int32_t cy = y0; cy <= y1; cy++)
            for (int32_t cx = x0; cx <= x1; cx++) {
                int64_t c = (int64_t)cy * g->cells_x + cx;
                for (int32_t e = g->cell_start[c]; e < g->cell_start[c + 1]; e++) {
                    // A mesh whose box misses the segment's box has no corner there.
                    if (g->list_box[e + 2 * refs] < sg.box[0] - 0.001 || g->list_box[e] > sg.box[2] + 0.001 ||
                        g->list_box[e + 3 * refs] < sg.box[1] - 0.001 || g->list_box[e + refs] > sg.box[3] + 0.001)
                        continue;
                    int32_t mi = g->list[e];
                    if (sweep_mesh_ok(&sc->items[mi])) wgs_mesh(&sc->items[mi], mi, &sg, &best, &hit);
                }
            }
    } else {
        for (int32_t i = 0; i < sc->count; i++)
            if (sweep_mesh_ok(&sc->items[i])) wgs_mesh(&sc->items[i], i, &sg, &best, &hit);
    }
    if (out) *out = hit;
    return (float)best;
}

// ---- self-test -----------------------------------------------------------------------

[[noreturn]] static void world_check_failed(const char* text, int line, const char* func) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", "src/world/world_ground.cpp", line, func, text);
    std::fflush(stderr);
    std::abort();
}
#define WORLD_CHECK(...) ((__VA_ARGS__) ? (void)0 : world_check_failed(#__VA_ARGS__, __LINE__, __func__))

int world_ground_selftest(void) {
    // Two ROAD triangles over one point: flat at 0, and rising 0.5 per metre from 10.
    float flat[15] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    float tilted[15] = {0, 0, 10, 0, 0, 2, 0, 11, 0, 0, 0, 2, 10, 0, 0};
    uint16_t tri[3] = {0, 1, 2};
    scene_mesh sm[2];
    std::memset(sm, 0, sizeof sm);
    sm[0].vertices = flat;
    sm[1].vertices = tilted;
    for (scene_mesh& m : sm) {
        m.vertex_count = 3;
        m.indices = tri;
        m.index_count = 3;
        m.category = MESH_ROAD;
    }
    scene s = {sm, 2, 2};

    // A 10 m square on the plane z = 0.1 x.
    float plane[20] = {-5, -5, -0.5f, 0, 0, 5, -5, 0.5f, 0, 0, 5, 5, 0.5f, 0, 0, -5, 5, -0.5f, 0, 0};
    uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    scene_mesh pm;
    std::memset(&pm, 0, sizeof pm);
    pm.vertices = plane;
    pm.vertex_count = 4;
    pm.indices = quad;
    pm.index_count = 6;
    pm.category = MESH_ROAD;
    scene ps = {&pm, 1, 1};

    float z = 0.0f, n[3];
    WORLD_CHECK(world_ground_pose(&s,0.25f,0.25f,0.0f,&z,n)==WSURF_ROAD);
    WORLD_CHECK(fabsf(z)<1e-6f && fabsf(n[2]-1.0f)<1e-6f);
    WORLD_CHECK(world_ground_pose(&s,0.25f,0.25f,10.0f,&z,n)==WSURF_ROAD);
    ground_hit hit;
    WORLD_CHECK(world_ground_hit(&s,0.25f,0.25f,10.0f,&hit)==WSURF_ROAD);
    WORLD_CHECK(hit.mesh==1 && hit.tri==0 && fabsf(hit.z-z)<1e-6f);
    WORLD_CHECK(fabsf(hit.normal[0]-n[0])<1e-6f && fabsf(hit.normal[1]-n[1])<1e-6f && fabsf(hit.normal[2]-n[2])<1e-6f);
    WORLD_CHECK(z>10.0f && z<11.0f && n[0]<-0.4f && n[2]>0.8f);
    ground_hit centre = {0, 0, WSURF_ROAD, 0.0f, {0.6f, 0.0f, 0.8f}};
    float pn[3];
    WORLD_CHECK(world_ground_patch_normal(&ps,0,0,0,1.2f,-1.2f,0.7f, &centre,pn));
    WORLD_CHECK(fabsf(pn[0]+0.0995037f)<1e-4f && fabsf(pn[1])<1e-5f && fabsf(pn[2]-0.995037f)<1e-4f);
    return 1;
}

// ---- walls and camera clip -------------------------------------------------------------

int32_t world_rail_census = 0;
int32_t world_rc_cand[2][8];
int32_t world_rc_push[2][8];
float world_rc_min[2] = {1e30f, 1e30f};
float world_rc_max[2] = {-1e30f, -1e30f};

// The active grid when sc is its scene, else null.
static const ground_grid* grid_of(const scene* sc) {
    const ground_grid* g = g_active_grid.load(std::memory_order_relaxed);
    if (!sc || !sc->items || !g->meshes || sc->items != g->meshes) return nullptr;
    return g;
}

// floor() of a cell coordinate as an int; values that do not fit count as
// the most negative int.
static int32_t floor_cell(float v) {
    double f = std::floor((double)v);
    return f >= -2147483648.0 && f <= 2147483647.0 ? (int32_t)f : INT32_MIN;
}

namespace {
// The triangles a wall face is read from: the extra wall geometry when the
// mesh has any, as the physics reads it.
struct face_source {
    const float* v;
    const uint16_t* idx;
    int32_t vcount, icount;
};
}  // namespace

static face_source wall_faces_of(const scene_mesh* m) {
    if (m->wall_vertices || m->wall_indices)
        return {m->wall_vertices, m->wall_indices, m->wall_vertices ? m->wall_vertex_count : 0,
                m->wall_indices ? m->wall_index_count : 0};
    return {m->vertices, m->indices, m->vertices ? m->vertex_count : 0, m->indices ? m->index_count : 0};
}

static void fill_probe(const scene_mesh* m, int32_t mesh, int32_t tri, float distance, wall_probe* p) {
    *p = {mesh, tri, 0.0f, 0.0f, 0.0f, distance};
    face_source f = wall_faces_of(m);
    if (!f.v || !f.idx || tri < 0 || 3 * (int64_t)tri + 2 >= f.icount) return;
    uint16_t i0 = f.idx[3 * tri], i1 = f.idx[3 * tri + 1], i2 = f.idx[3 * tri + 2];
    if (i0 >= f.vcount || i1 >= f.vcount || i2 >= f.vcount) return;
    const float *a = f.v + 5 * i0, *b = f.v + 5 * i1, *c = f.v + 5 * i2;
    tri_at t = {a, b, c, 0.0f, 0.0f, 0.0f, 0.0f};
    float n[3];
    tri_normal(&t, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    p->normal_z = len > 1e-9f ? n[2] / len : 0.0f;
    p->zmin = std::min({a[2], b[2], c[2]});
    p->zmax = std::max({a[2], b[2], c[2]});
}

int world_body_wall_push(const scene* sc, float position[3], float velocity[2], float heading,
                         const chassis_bounds* bounds, float zlo, float zhi, wall_probe* probe) {
    const ground_grid* g = grid_of(sc);
    if (!g || !position || !velocity) return 0;
    float rb = 1.3f;
    if (bounds) {
        float r = std::hypot(std::max(std::fabs(bounds->x0), std::fabs(bounds->x1)),
                             std::max(std::fabs(bounds->y0), std::fabs(bounds->y1)));
        if (std::isfinite(r) && r > 0.0f) rb = r;
    }
    const float cell = (float)WORLD_GROUND_CELL;
    int32_t x0 = std::max(floor_cell((position[0] - rb - g->origin_x) / cell), 0);
    int32_t x1 = std::min(floor_cell((position[0] + rb - g->origin_x) / cell), g->cells_x - 1);
    int32_t y0 = std::max(floor_cell((position[1] - rb - g->origin_y) / cell), 0);
    int32_t y1 = std::min(floor_cell((position[1] + rb - g->origin_y) / cell), g->cells_y - 1);
    if (x0 > x1 || y0 > y1) return 0;
    // The body's capsule with the face test's tolerance: a mesh without wall
    // geometry whose vertex box misses it has no face that could push.
    cw_shape shape = cw_body_shape(heading, bounds);
    float reach[4] = {std::min(shape.rear[0], shape.front[0]) - shape.radius - 0.02f,
                      std::min(shape.rear[1], shape.front[1]) - shape.radius - 0.02f,
                      std::max(shape.rear[0], shape.front[0]) + shape.radius + 0.02f,
                      std::max(shape.rear[1], shape.front[1]) + shape.radius + 0.02f};
    int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
    bool pushed = false;
    for (int32_t cy = y0; cy <= y1; cy++)
        for (int32_t cx = x0; cx <= x1; cx++) {
            int64_t c = (int64_t)cy * g->cells_x + cx;
            for (int32_t e = g->cell_start[c]; e < g->cell_start[c + 1]; e++) {
                int32_t mi = g->list[e];
                const scene_mesh* m = &sc->items[mi];
                if (!m->wall_vertices && !m->wall_indices &&
                    (g->list_box[e + 2 * refs] < position[0] + reach[0] || g->list_box[e] > position[0] + reach[2] ||
                     g->list_box[e + 3 * refs] < position[1] + reach[1] || g->list_box[e + refs] > position[1] + reach[3]))
                    continue;
                wall_contact hit;
                if (!collide_body_mesh_wall(position, velocity, heading, bounds, zlo, zhi, sc, mi, 0.3f, INFINITY,
                                            &hit))
                    continue;
                if (!pushed && probe) fill_probe(m, mi, hit.triangle, hit.distance, probe);
                pushed = true;
            }
        }
    return pushed ? 1 : 0;
}

// Hostile targets (a teleport, a NaN) would ask for any number of steps: a
// move is cut into at most this many (a kilometre in 0.25 m steps).
static const int32_t WALL_MOVE_MAX_STEPS = 4096;

static int32_t wall_move_steps(float distance) {
    double n = std::ceil(4.0 * (double)distance);
    if (!(n >= 1.0)) return 1;
    return n > WALL_MOVE_MAX_STEPS ? WALL_MOVE_MAX_STEPS : (int32_t)n;
}

int32_t world_body_walls_move(scene* sc, const float start[2], float position[3], float velocity[2], float heading,
                              const chassis_bounds* bounds, float zlo, float zhi, float dz, const float* boxes,
                              const float* bands, int32_t count, const int32_t* mesh_indices, wall_contact* contacts,
                              int32_t capacity, wall_probe* probe, int32_t* push_count) {
    if (push_count) *push_count = 0;
    if (!start || !position || !velocity) return 0;
    float dx = position[0] - start[0], dy = position[1] - start[1];
    int32_t n = wall_move_steps(std::hypot(dx, dy));
    float sx = dx / (float)n, sy = dy / (float)n;
    position[0] = start[0];
    position[1] = start[1];
    if (!contacts || capacity < 0) capacity = 0;
    int32_t hits = 0, pushes = 0;
    bool probed = false;
    for (int32_t i = 1; i <= n; i++) {
        position[0] += sx;
        position[1] += sy;
        float a = (float)(i - 1) * dz / (float)n, b = (float)i * dz / (float)n;
        float lo = zlo + std::min(a, b), hi = zhi + std::max(a, b);
        float v0 = velocity[0], v1 = velocity[1];
        if (boxes && mesh_indices) {
            int32_t used = std::min(hits, capacity);
            wall_contact* rest = used < capacity ? contacts + used : nullptr;
            hits += collide_body_walls(position, velocity, heading, bounds, boxes, bands, count, lo, hi, sc,
                                       mesh_indices, rest, rest ? capacity - used : 0);
        }
        wall_probe first;
        if (world_body_wall_push(sc, position, velocity, heading, bounds, lo, hi, probed ? nullptr : &first)) {
            pushes++;
            if (probe && !probed) *probe = first;
            probed = true;
        }
        // What the walls took from the velocity leaves the rest of the move.
        float dvx = velocity[0] - v0, dvy = velocity[1] - v1;
        float dv2 = dvx * dvx + dvy * dvy, sd = sx * dvx + sy * dvy;
        if (dv2 > 1e-12f && sd < 0.0f) {
            sx -= sd / dv2 * dvx;
            sy -= sd / dv2 * dvy;
        }
    }
    if (push_count) *push_count = pushes;
    return hits;
}

int world_wall_clear_at(const scene* sc, float x, float y, float z, float half_size) {
    float p[3] = {x, y, z}, v[2] = {0.0f, 0.0f};
    chassis_bounds b = {-half_size, -half_size, 0.0f, half_size, half_size, 1.0f};
    return world_body_wall_push(sc, p, v, 0.0f, &b, z - 0.5f, z + 0.5f, nullptr) ? 0 : 1;
}

static int rail_bucket(float h) {
    static const float tops[7] = {0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f};
    int k = 0;
    while (k < 7 && !(h < tops[k])) k++;
    return k;
}

// The squared horizontal distance from p to the nearest edge point of a
// triangle (edges 0-1, 1-2, 2-0; the first smallest wins), and that point.
static float nearest_edge_point(const float* p, const float* const v[3], float q[2]) {
    float best = INFINITY;
    for (int e = 0; e < 3; e++) {
        const float *a = v[e], *b = v[(e + 1) % 3];
        float ex = b[0] - a[0], ey = b[1] - a[1], l2 = ex * ex + ey * ey;
        float t = 0.0f;
        if (l2 > 1e-9f) t = std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / l2, 0.0f, 1.0f);
        float cx = a[0] + t * ex, cy = a[1] + t * ey;
        float d2 = (p[0] - cx) * (p[0] - cx) + (p[1] - cy) * (p[1] - cy);
        if (d2 < best) {
            best = d2;
            q[0] = cx;
            q[1] = cy;
        }
    }
    return best;
}

// One rail face against the point: census, then the push. 1 when pushed.
static int rail_face_push(const scene_mesh* m, int32_t mesh, int32_t j, float* point, float radius, bool* probed,
                          wall_probe* probe) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return 0;
    const float* v[3] = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2};
    tri_at t = {v[0], v[1], v[2], 0.0f, 0.0f, 0.0f, 0.0f};
    float n[3];
    tri_normal(&t, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len >= 1e-6f) || !(std::fabs(n[2]) / len < 0.3f)) return 0;
    float zmin = std::min({v[0][2], v[1][2], v[2][2]}), zmax = std::max({v[0][2], v[1][2], v[2][2]});
    if (point[2] < zmin - 0.5f || point[2] > zmax + 0.5f) return 0;
    float h = zmax - zmin;
    int row = m->category == MESH_ROAD ? 0 : 1, bucket = rail_bucket(h);
    if (world_rail_census) {
        world_rc_cand[row][bucket]++;
        world_rc_min[row] = std::min(world_rc_min[row], h);
        world_rc_max[row] = std::max(world_rc_max[row], h);
    }
    if (!(h >= 0.75f && h <= 2.5f) || !(phys_wall_face_height(v[0], v[1], v[2]) >= 0.75f)) return 0;
    float q[2] = {v[0][0], v[0][1]};
    float d2 = nearest_edge_point(point, v, q);
    if (!(radius * radius > d2)) return 0;
    if (world_rail_census) world_rc_push[row][bucket]++;
    // Out along the way from the face, or along its normal from on the face.
    float vx = point[0] - q[0], vy = point[1] - q[1], vl = std::sqrt(vx * vx + vy * vy);
    float hl = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    float ux, uy;
    if (vl >= 1e-6f) {
        ux = vx / vl;
        uy = vy / vl;
    } else if (hl >= 1e-6f) {
        ux = n[0] / hl;
        uy = n[1] / hl;
    } else {
        return 0;
    }
    if (!*probed && probe) *probe = {mesh, j / 3, n[2] / len, zmin, zmax, std::sqrt(d2)};
    *probed = true;
    point[0] = q[0] + radius * ux;
    point[1] = q[1] + radius * uy;
    return 1;
}

int world_wall_push(const scene* sc, float point[3], float radius, wall_probe* probe) {
    const ground_grid* g = grid_of(sc);
    if (!g || !point) return 0;
    float fx = (point[0] - g->origin_x) / (float)WORLD_GROUND_CELL;
    float fy = (point[1] - g->origin_y) / (float)WORLD_GROUND_CELL;
    if (!(fx > -1.0f) || !(fy > -1.0f) || !(fx < (float)g->cells_x) || !(fy < (float)g->cells_y)) return 0;
    int32_t cx = (int32_t)fx, cy = (int32_t)fy;
    if (cx >= g->cells_x || cy >= g->cells_y) return 0;
    int64_t c = (int64_t)cy * g->cells_x + cx;
    bool pushed = false, probed = false;
    for (int32_t e = g->cell_start[c]; e < g->cell_start[c + 1]; e++) {
        int32_t mi = g->list[e];
        const scene_mesh* m = &sc->items[mi];
        if (m->collision != COLLISION_SOLID || m->index_count <= 2 || !m->indices || !m->vertices) continue;
        for (int32_t j = 0; j + 2 < m->index_count; j += 3)
            if (rail_face_push(m, mi, j, point, radius, &probed, probe)) pushed = true;
    }
    return pushed ? 1 : 0;
}

// Walks further than this are not a ground step (the wall point lies within a
// body's reach of the body).
static const int32_t BURIED_MAX_STEPS = 1024;

int world_wall_buried(const scene* sc, float x, float y, float z, float wx, float wy, float z_top) {
    if (!grid_of(sc)) return 0;
    float gz = 0.0f, n[3];
    if (world_ground_pose(sc, x, y, z, &gz, n) == WSURF_NONE) return 0;
    if (!(std::fabs(gz - z) <= 0.25f) || !(n[2] >= 0.7f)) return 0;
    double steps = std::ceil(2.0 * std::hypot((double)wx - x, (double)wy - y));
    if (!(steps <= BURIED_MAX_STEPS)) return 0;
    int32_t k_max = std::max((int32_t)steps, 1);
    float last = gz;
    for (int32_t k = 1; k <= k_max; k++) {
        float f = (float)k / (float)k_max;
        ground_hit h;
        if (world_wheel_support(sc, x + (wx - x) * f, y + (wy - y) * f, last, 0.25f, 0.25f, &h, nullptr, nullptr) ==
                WSURF_NONE ||
            !(h.normal[2] >= 0.7f))
            return 0;
        last = h.z;
    }
    return z_top - last < 0.3f ? 1 : 0;
}

namespace {
// The camera sphere's path: from the target toward the eye.
struct clip_path {
    double from[3], d[3];
    double length;
    double radius;
    double lo[3], hi[3];  // the path's box grown by the radius
};
}  // namespace

// Distance from p to the triangle: to its plane when p projects inside, else
// to the nearest edge.
static double triangle_distance(const double p[3], const double* const v[3], const double n[3], double nn) {
    bool inside = true;
    for (int e = 0; e < 3 && inside; e++) {
        const double *a = v[e], *b = v[(e + 1) % 3];
        double ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
        double px = p[0] - a[0], py = p[1] - a[1], pz = p[2] - a[2];
        double cx = ey * pz - ez * py, cy = ez * px - ex * pz, cz = ex * py - ey * px;
        inside = cx * n[0] + cy * n[1] + cz * n[2] >= 0.0;
    }
    if (inside)
        return std::fabs((p[0] - v[0][0]) * n[0] + (p[1] - v[0][1]) * n[1] + (p[2] - v[0][2]) * n[2]) / std::sqrt(nn);
    double best = INFINITY;
    for (int e = 0; e < 3; e++) {
        const double *a = v[e], *b = v[(e + 1) % 3];
        double ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
        double l2 = ex * ex + ey * ey + ez * ez;
        double t = l2 > 0.0 ? ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey + (p[2] - a[2]) * ez) / l2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        double qx = a[0] + t * ex - p[0], qy = a[1] + t * ey - p[1], qz = a[2] + t * ez - p[2];
        best = std::min(best, std::sqrt(qx * qx + qy * qy + qz * qz));
    }
    return best;
}

// Conservative advance of the sphere toward one triangle.
static void clip_triangle(const clip_path* c, const float* fa, const float* fb, const float* fc, double* best) {
    const double a[3] = {fa[0], fa[1], fa[2]}, b[3] = {fb[0], fb[1], fb[2]}, d[3] = {fc[0], fc[1], fc[2]};
    for (int k = 0; k < 3; k++)
        if (c->hi[k] < std::min({a[k], b[k], d[k]}) || c->lo[k] > std::max({a[k], b[k], d[k]})) return;
    double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(nn >= 1e-16)) return;
    const double* v[3] = {a, b, d};
    double t = 0.0;
    for (int it = 0; it < 64; it++) {
        if (!(t < *best)) return;
        double p[3] = {c->from[0] + t * c->d[0], c->from[1] + t * c->d[1], c->from[2] + t * c->d[2]};
        double gap = triangle_distance(p, v, n, nn) - c->radius;
        if (gap <= 1e-4) {
            *best = t;
            return;
        }
        t += gap / c->length;
    }
    *best = std::min(*best, t);
}

static void clip_faces(const clip_path* c, const float* v, int32_t vcount, const uint16_t* idx, int32_t icount,
                       double* best) {
    for (int32_t j = 0; j + 2 < icount; j += 3) {
        uint16_t i0 = idx[j], i1 = idx[j + 1], i2 = idx[j + 2];
        if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
        clip_triangle(c, v + 5 * i0, v + 5 * i1, v + 5 * i2, best);
    }
}

static bool clips_own_faces(const scene_mesh* m) {
    if (!m->vertices || !m->indices || m->index_count < 3) return false;
    if (m->collision == COLLISION_SOLID || is_ground_mesh(m)) return true;
    return m->category == MESH_SCENERY &&
           (m->scene_class == SCEN_BUILDING || m->scene_class == SCEN_WALL || m->scene_class == SCEN_STRUCT);
}

float world_camera_clip(const scene* sc, const float* mesh_bounds, const float target[3], float eye[3], float radius) {
    if (!sc || !sc->items || !target || !eye || !(radius > 0.0f)) return 1.0f;
    clip_path c;
    double len2 = 0.0;
    for (int k = 0; k < 3; k++) {
        c.from[k] = target[k];
        c.d[k] = (double)eye[k] - target[k];
        len2 += c.d[k] * c.d[k];
    }
    c.length = std::sqrt(len2);
    if (!(c.length >= 1e-5) || !std::isfinite(c.length)) return 1.0f;
    c.radius = radius;
    for (int k = 0; k < 3; k++) {
        c.lo[k] = std::min((double)target[k], (double)eye[k]) - radius;
        c.hi[k] = std::max((double)target[k], (double)eye[k]) + radius;
    }
    double best = 1.0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->category == MESH_SKY || m->category == MESH_GLOW) continue;
        if (m->texture_known && m->texture_key == PHYS_WALL_SKIP_TEXTURE) continue;
        if (mesh_bounds) {
            const float* b = mesh_bounds + 4 * (int64_t)i;
            if (b[2] < c.lo[0] || b[0] > c.hi[0] || b[3] < c.lo[1] || b[1] > c.hi[1]) continue;
        }
        if (clips_own_faces(m)) clip_faces(&c, m->vertices, m->vertex_count, m->indices, m->index_count, &best);
        if (m->wall_vertices && m->wall_indices && m->wall_index_count >= 3 && m->collision != COLLISION_NONSOLID)
            clip_faces(&c, m->wall_vertices, m->wall_vertex_count, m->wall_indices, m->wall_index_count, &best);
    }
    for (int k = 0; k < 3; k++) eye[k] = (float)(c.from[k] + c.d[k] * best);
    return (float)best;
}

// ---- knocked-down props ------------------------------------------------------------------

float g_world_prop_impact_kmh = 12.0f;

static knockdown* knockdowns;
static int32_t nknockdowns;
static int32_t knockdown_cap;

static knockdown* find_knockdown(uint64_t key) {
    for (int32_t i = 0; i < nknockdowns; i++)
        if (knockdowns[i].group_key == key) return &knockdowns[i];
    return nullptr;
}

static void mark_group(scene* sc, uint64_t key) {
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].group_key == key) sc->items[i].knocked = 1;
}

// The fall direction from the group's largest steep face, turned away from
// the car; the contact's reverse normal when the group has no steep face.
static void prop_fall_direction(const scene* sc, knockdown* k, float nx, float ny) {
    float largest = 0.0f;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->group_key != k->group_key || m->index_count <= 2 || !m->indices || !m->vertices) continue;
        for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
            uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
            if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) continue;
            tri_at t = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2, 0.0f, 0.0f, 0.0f, 0.0f};
            float n[3];
            tri_normal(&t, n);
            float a = std::sqrt(n[0] * n[0] + n[1] * n[1]);
            if (a > largest && std::fabs(n[2]) <= 0.2f * a) {
                largest = a;
                k->dir_x = n[0] / a;
                k->dir_y = n[1] / a;
            }
        }
    }
    if (k->dir_x * nx + k->dir_y * ny > 0.0f) {
        k->dir_x = -k->dir_x;
        k->dir_y = -k->dir_y;
    }
}

// The hinge: through the centre of the group's horizontal box, as high above
// its lowest point as the group reaches forward along the fall, so that the
// leading face ends at the lowest height.
static void prop_hinge(const scene* sc, knockdown* k) {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->group_key != k->group_key || !m->vertices) continue;
        for (int32_t v = 0; v < m->vertex_count; v++)
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], m->vertices[5 * v + a]);
                hi[a] = std::max(hi[a], m->vertices[5 * v + a]);
            }
    }
    if (!(lo[0] <= hi[0])) return;  // no vertices: the hinge stays at the origin
    k->pivot_x = (lo[0] + hi[0]) * 0.5f;
    k->pivot_y = (lo[1] + hi[1]) * 0.5f;
    float reach = 0.0f;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->group_key != k->group_key || !m->vertices) continue;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const float* p = m->vertices + 5 * v;
            reach = std::max(reach, (p[0] - k->pivot_x) * k->dir_x + (p[1] - k->pivot_y) * k->dir_y);
        }
    }
    k->pivot_z = lo[2] + reach;
}

int world_prop_impact(scene* sc, int32_t mesh, float speed, float nx, float ny) {
    if (!std::isfinite(speed) || !std::isfinite(nx) || !std::isfinite(ny)) return 0;
    if (!sc || !sc->items || mesh < 0 || mesh >= sc->count) return 0;
    uint64_t key = sc->items[mesh].group_key;
    if (key == 0) return 0;
    if (find_knockdown(key)) {
        mark_group(sc, key);
        return 2;
    }
    if (speed <= 0.0f || !std::isfinite(g_world_prop_impact_kmh) || speed * 3.6f < g_world_prop_impact_kmh) return 0;
    if (nknockdowns == knockdown_cap) {
        int32_t cap = knockdown_cap ? knockdown_cap * 2 : 16;
        knockdown* grown = knockdown_cap < (1 << 24)
                               ? (knockdown*)std::realloc(knockdowns, (size_t)cap * sizeof(knockdown))
                               : nullptr;
        if (!grown) {
            std::fprintf(stderr, "prop impact: cannot retain panel state\n");
            return 0;
        }
        knockdowns = grown;
        knockdown_cap = cap;
    }
    knockdown* k = &knockdowns[nknockdowns++];
    *k = {};
    k->group_key = key;
    k->dir_x = -nx;
    k->dir_y = -ny;
    prop_fall_direction(sc, k, nx, ny);
    prop_hinge(sc, k);
    k->angle = 0.0f;
    mark_group(sc, key);
    return 1;
}

void world_props_step(float dt) {
    if (!std::isfinite(dt) || !(dt > 0.0f)) return;
    // 300 degrees a second up to 90.
    for (int32_t i = 0; i < nknockdowns; i++)
        knockdowns[i].angle = std::min(knockdowns[i].angle + dt * 5.2359877f, 1.5707964f);
}

void world_props_reset(void) {
    std::free(knockdowns);
    knockdowns = nullptr;
    nknockdowns = 0;
    knockdown_cap = 0;
}

int32_t world_props_count(void) { return nknockdowns; }

const knockdown* world_props_get(int32_t index) {
    return index >= 0 && index < nknockdowns ? &knockdowns[index] : nullptr;
}

int world_prop_update_mesh(scene_mesh* mesh) {
    if (!mesh || mesh->group_key == 0) return 0;
    const knockdown* k = find_knockdown(mesh->group_key);
    if (!k) return 0;
    if (mesh->fall_angle == k->angle && mesh->mesh_version != 0) return 0;
    // From the angle the mesh shows now to its group's.
    float d = k->angle - mesh->fall_angle, c = std::cos(d), s = std::sin(d);
    for (int32_t v = 0; mesh->vertices && v < mesh->vertex_count; v++) {
        float* p = mesh->vertices + 5 * v;
        float l = (p[0] - k->pivot_x) * k->dir_x + (p[1] - k->pivot_y) * k->dir_y, h = p[2] - k->pivot_z;
        float l2 = l * c + h * s;
        p[0] += k->dir_x * (l2 - l);
        p[1] += k->dir_y * (l2 - l);
        p[2] = k->pivot_z + h * c - l * s;
    }
    mesh->mesh_version++;
    mesh->knocked = 1;
    mesh->fall_angle = k->angle;
    return 1;
}

// ---- city model and navigation graph -------------------------------------------------------

static const char* const RACE_MODE_NAMES[7] = {"Unknown", "Circuit", "Sprint", "Drag", "Drift", "Short Circuit", "KZC"};

const char* world_race_mode_name(int32_t mode) { return mode >= 0 && mode <= 6 ? RACE_MODE_NAMES[mode] : "Unknown"; }

// A region's short name: its bundle name without a leading "STREAM".
static const char* region_short(const char* name) { return has_prefix(name, "STREAM") ? name + 6 : name; }

static std::string route_folder(const char* tracks, const char* reg) {
    return std::string(tracks) + "/ROUTES" + reg;
}

static std::string route_file(const char* tracks, const char* reg, int32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "/Paths%04d.bin", (int)number);
    return route_folder(tracks, reg) + name;
}

// The route numbers a region's folder offers: Paths<n>.bin for n in
// 4000..7999, names in any ASCII case as the case-forgiving open finds them.
// Listing the folder once spares 4000 failed opens per region and pass.
static std::vector<int32_t> route_numbers(const char* tracks, const char* reg) {
    std::vector<uint8_t> present(WORLD_ROUTE_LAST - WORLD_ROUTE_FIRST + 1, 0);
    pfs_dir* d = pfs_dir_open(route_folder(tracks, reg).c_str());
    for (const char* e; d && (e = pfs_dir_next(d));) {
        if (std::strlen(e) != 13 || strncasecmp(e, "paths", 5) != 0 || strcasecmp(e + 9, ".bin") != 0) continue;
        int32_t n = 0;
        bool digits = true;
        for (int k = 5; k < 9; k++) {
            digits = digits && e[k] >= '0' && e[k] <= '9';
            n = n * 10 + (e[k] - '0');
        }
        if (digits && n >= WORLD_ROUTE_FIRST && n <= WORLD_ROUTE_LAST) present[n - WORLD_ROUTE_FIRST] = 1;
    }
    pfs_dir_close(d);
    std::vector<int32_t> out;
    for (int32_t n = WORLD_ROUTE_FIRST; n <= WORLD_ROUTE_LAST; n++)
        if (present[n - WORLD_ROUTE_FIRST]) out.push_back(n);
    return out;
}

int32_t world_read_outlines(world* w, const uint8_t* data, int32_t size, const char* reg) {
    if (!w || !data || size <= 0) return 0;
    world_city* c = &w->city;
    leaf_pair leaves[WORLD_OUTLINE_LEAVES];
    int32_t nl = leaves_of(data, 0, size, WORLD_CHUNK_OUTLINES, leaves, WORLD_OUTLINE_LEAVES);
    int32_t added = 0;
    for (int32_t l = 0; l < nl; l++) {
        if (leaves[l].length < WORLD_OUTLINE_SIZE) continue;
        int32_t records = leaves[l].length / WORLD_OUTLINE_SIZE;
        for (int32_t k = 0; k < records && c->event_count < WORLD_MAX_EVENTS; k++) {
            const uint8_t* r = data + leaves[l].offset + (int64_t)k * WORLD_OUTLINE_SIZE;
            int32_t id = kz_rd_u16(r + WORLD_OUTLINE_ID), points = r[WORLD_OUTLINE_COUNT];
            if (points < WORLD_OUTLINE_MIN_POINTS || points > WORLD_OUTLINE_MAX_POINTS || id < WORLD_ROUTE_FIRST)
                continue;
            race_event* e = &c->events[c->event_count++];
            std::memset(e, 0, sizeof *e);
            e->id = id;
            std::snprintf(e->reg, sizeof e->reg, "%s", reg ? reg : "");
            e->circuit = r[WORLD_OUTLINE_CIRCUIT];
            e->outline_count = points;
            e->length = r[WORLD_OUTLINE_LENGTH];
            e->box[0] = e->box[2] = 1e30f;
            e->box[1] = e->box[3] = -1e30f;
            for (int32_t p = 0; p < WORLD_OUTLINE_MAX_POINTS; p++) {
                e->outline[p][0] = kz_rd_f32(r + WORLD_OUTLINE_POINTS + 8 * p);
                e->outline[p][1] = kz_rd_f32(r + WORLD_OUTLINE_POINTS + 8 * p + 4);
                if (p >= points) continue;
                e->box[0] = std::min(e->box[0], e->outline[p][0]);
                e->box[1] = std::max(e->box[1], e->outline[p][0]);
                e->box[2] = std::min(e->box[2], e->outline[p][1]);
                e->box[3] = std::max(e->box[3], e->outline[p][1]);
            }
            added++;
        }
    }
    return added;
}

static int32_t event_mode_of(uint32_t flags, uint32_t selector, int32_t* drift_variant) {
    *drift_variant = 0;
    if (flags & 0x2000) return RACE_KZC;
    if (flags & 0x800) return RACE_SHORT_CIRCUIT;
    if (flags & 0x8) {
        *drift_variant = selector == 1 ? 1 : 0;
        return RACE_DRIFT;
    }
    if (flags & 0x2) return RACE_DRAG;
    if (flags & 0x1) return RACE_CIRCUIT;
    if (flags & 0x4) return RACE_SPRINT;
    return RACE_UNKNOWN;
}

int kz_event_info(const uint8_t* bundle, int32_t size, int32_t event_id, event_info* out) {
    if (!bundle || size <= 0 || !out) return 0;
    leaf_pair leaves[WORLD_EVENT_INFO_LEAVES];
    int32_t nl = leaves_of(bundle, 0, size, WORLD_CHUNK_EVENT_INFO, leaves, WORLD_EVENT_INFO_LEAVES);
    for (int32_t l = 0; l < nl; l++) {
        if (leaves[l].length % WORLD_EVENT_INFO_SIZE != 0) continue;
        for (int32_t k = 0; k < leaves[l].length / WORLD_EVENT_INFO_SIZE; k++) {
            const uint8_t* r = bundle + leaves[l].offset + (int64_t)k * WORLD_EVENT_INFO_SIZE;
            if (kz_rd_u32(r + WORLD_EVENT_INFO_ID) != (uint32_t)event_id) continue;
            if (!std::memchr(r + WORLD_EVENT_INFO_NAME, 0, 64)) continue;
            uint32_t value = kz_rd_u32(r + WORLD_EVENT_INFO_VALUE);
            if (value > WORLD_EVENT_INFO_MAX_VALUE) continue;
            event_info e = {};
            std::memcpy(e.name, r + WORLD_EVENT_INFO_NAME, 64);
            e.flags = kz_rd_u32(r + WORLD_EVENT_INFO_FLAGS);
            e.value = value;
            e.mode = event_mode_of(e.flags, kz_rd_u32(r + WORLD_EVENT_INFO_SELECTOR), &e.drift_variant);
            *out = e;
            return 1;
        }
    }
    return 0;
}

namespace {
// The single route-point chunk of an event's own route file, read once.
struct route_chunk {
    bool read = false;
    bool single = false;
    std::vector<uint8_t> bytes;
};
}  // namespace

static const route_chunk& event_route_chunk(const char* tracks, const race_event* e, route_chunk* cache) {
    if (cache->read) return *cache;
    cache->read = true;
    char name[32];
    std::snprintf(name, sizeof name, "/Paths%d.bin", (int)e->id);
    int32_t len = 0;
    uint8_t* b = kz_read_file((route_folder(tracks, e->reg) + name).c_str(), &len);
    if (!b) return *cache;
    leaf_pair leaves[2];
    if (leaves_of(b, 0, len, WORLD_CHUNK_ROUTE_POINTS, leaves, 2) == 1) {
        cache->single = true;
        cache->bytes.assign(b + leaves[0].offset, b + leaves[0].offset + leaves[0].length);
    }
    std::free(b);
    return *cache;
}

// Events the global bundle leaves Unknown take the mode of the classified
// events of their region that drive the very same route points, when those
// agree. Returns how many did.
static int32_t inherit_modes(world* w, const char* tracks, const std::vector<uint8_t>& looked_up) {
    world_city* c = &w->city;
    std::vector<route_chunk> chunks(c->event_count);
    int32_t taken = 0;
    for (int32_t i = 0; i < c->event_count; i++) {
        race_event* e = &c->events[i];
        if (e->info.mode != RACE_UNKNOWN) continue;
        const route_chunk& mine = event_route_chunk(tracks, e, &chunks[i]);
        if (!mine.single) continue;
        int32_t last = -1;
        bool conflict = false;
        for (int32_t k = 0; k < c->event_count && !conflict; k++) {
            const race_event* o = &c->events[k];
            if (!looked_up[k] || std::strcmp(o->reg, e->reg) != 0) continue;
            const route_chunk& theirs = event_route_chunk(tracks, o, &chunks[k]);
            if (!theirs.single || theirs.bytes != mine.bytes) continue;
            if (last >= 0) {
                const event_info& prev = c->events[last].info;
                conflict = prev.mode != o->info.mode || prev.drift_variant != o->info.drift_variant;
            }
            last = k;
        }
        if (last < 0 || conflict) continue;
        e->info = c->events[last].info;
        std::snprintf(e->info.name, sizeof e->info.name, "%s route variant %d", world_race_mode_name(e->info.mode),
                      (int)e->id);
        taken++;
    }
    return taken;
}

int32_t world_load_events(world* w, const char* tracks) {
    if (!w) return 0;
    world_city* c = &w->city;
    c->event_count = 0;
    c->mode = 0;
    c->mode_event = -1;
    if (!tracks) return 0;
    const neighborhood* nb = &w->neighborhood;
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        char name[WORLD_REGION_NAME];
        std::snprintf(name, sizeof name, "%s", nb->rgn[r].name);
        const char* reg = region_short(name);
        for (int32_t n : route_numbers(tracks, reg)) {
            int32_t len = 0;
            uint8_t* b = kz_read_file(route_file(tracks, reg, n).c_str(), &len);
            if (!b) continue;
            world_read_outlines(w, b, len, reg);
            std::free(b);
            break;
        }
    }
    int32_t glen = 0;
    uint8_t* global = kz_read_file((std::string(tracks) + "/../GLOBAL/GLOBALB.BUN").c_str(), &glen);
    std::vector<uint8_t> looked_up(c->event_count, 0);
    int32_t classified = 0;
    for (int32_t i = 0; i < c->event_count; i++) {
        race_event* e = &c->events[i];
        std::memset(&e->info, 0, sizeof e->info);
        if (global && glen >= 8) kz_event_info(global, glen, e->id, &e->info);
        looked_up[i] = e->info.mode != RACE_UNKNOWN;
        classified += looked_up[i];
    }
    if (global) classified += inherit_modes(w, tracks, looked_up);
    std::free(global);
    std::printf("race events: %d outlines, %d source-classified modes\n", (int)c->event_count, (int)classified);
    return c->event_count;
}

// Growable node and edge arrays hold a capacity implied by their count: 4096
// entries, doubled each time the count reaches a power of two beyond that.
static const int64_t NAV_FIRST_CAPACITY = 4096;

static bool nav_reserve(void** data, int32_t count, size_t entry) {
    int64_t cap = NAV_FIRST_CAPACITY;
    while (cap < count) cap *= 2;
    if (*data && count < cap) return true;
    if (count >= INT32_MAX / 2) return false;
    int64_t want = *data ? cap * 2 : cap;
    void* grown = std::realloc(*data, (size_t)want * entry);
    if (!grown) return false;
    *data = grown;
    return true;
}

static bool nav_add_node(world_city* c, float x, float y) {
    if (!nav_reserve((void**)&c->nav_nodes, c->node_count, 2 * sizeof(float))) return false;
    c->nav_nodes[2 * c->node_count] = x;
    c->nav_nodes[2 * c->node_count + 1] = y;
    c->node_count++;
    c->extent[0] = std::min(c->extent[0], x);
    c->extent[1] = std::max(c->extent[1], x);
    c->extent[2] = std::min(c->extent[2], y);
    c->extent[3] = std::max(c->extent[3], y);
    return true;
}

static bool nav_add_edge(world_city* c, int32_t a, int32_t b) {
    if (!nav_reserve((void**)&c->edges, c->edge_count, 2 * sizeof(int32_t))) return false;
    c->edges[2 * c->edge_count] = a;
    c->edges[2 * c->edge_count + 1] = b;
    c->edge_count++;
    return true;
}

static bool route_coord_ok(float v) { return v >= -WORLD_ROUTE_COORD_LIMIT && v <= WORLD_ROUTE_COORD_LIMIT; }

int32_t world_read_route_points(world* w, const uint8_t* data, int32_t size) {
    if (!w || !data || size <= 0) return 0;
    world_city* c = &w->city;
    leaf_pair leaves[WORLD_ROUTE_POINT_LEAVES];
    int32_t nl = leaves_of(data, 0, size, WORLD_CHUNK_ROUTE_POINTS, leaves, WORLD_ROUTE_POINT_LEAVES);
    int32_t first = c->node_count;
    for (int32_t l = 0; l < nl; l++) {
        if (leaves[l].length <= 23) continue;
        int32_t records = leaves[l].length / WORLD_ROUTE_POINT_SIZE, prev = -1;
        for (int32_t k = 0; k < records; k++) {
            const uint8_t* r = data + leaves[l].offset + (int64_t)k * WORLD_ROUTE_POINT_SIZE;
            float x = kz_rd_f32(r), y = kz_rd_f32(r + 4);
            if (!route_coord_ok(x) || !route_coord_ok(y)) {
                prev = -1;  // a bad record breaks the chain
                continue;
            }
            if (!nav_add_node(c, x, y)) return -1;
            int32_t node = c->node_count - 1;
            if (prev >= 0) {
                float dx = x - c->nav_nodes[2 * prev], dy = y - c->nav_nodes[2 * prev + 1];
                if (dx * dx + dy * dy <= WORLD_ROUTE_JOIN * WORLD_ROUTE_JOIN && !nav_add_edge(c, prev, node)) return -1;
            }
            prev = node;
        }
    }
    return c->node_count - first;
}

static void nav_free_graph(world_city* c) {
    std::free(c->node_district);
    std::free(c->nav_nodes);
    std::free(c->edges);
    std::free(c->adj_start);
    std::free(c->adj_links);
    std::free(c->node_event);
    std::free(c->corridor_mask);
    c->node_district = nullptr;
    c->nav_nodes = nullptr;
    c->edges = nullptr;
    c->adj_start = nullptr;
    c->adj_links = nullptr;
    c->node_event = nullptr;
    c->corridor_mask = nullptr;
    c->node_count = c->edge_count = c->link_count = 0;
}

// Node events and the open corridor over the nodes read.
static void nav_node_tables(world_city* c) {
    int32_t n = std::max(c->node_count, 1);
    c->node_event = (int32_t*)std::malloc((size_t)n * sizeof(int32_t));
    c->corridor_mask = (uint8_t*)std::malloc((size_t)n);
    if (!c->node_event || !c->corridor_mask) {
        std::free(c->node_event);
        std::free(c->corridor_mask);
        c->node_event = nullptr;
        c->corridor_mask = nullptr;
        return;
    }
    for (int32_t i = 0; i < c->node_count; i++) c->node_event[i] = -1;
    std::memset(c->corridor_mask, 1, (size_t)c->node_count);
    for (int32_t e = 0; e < c->event_count; e++)
        for (int32_t i = std::max(c->events[e].node0, 0); i < std::min(c->events[e].node1, c->node_count); i++)
            c->node_event[i] = e;
}

int32_t world_load_nav(world* w, const char* tracks) {
    if (!w) return 0;
    world_city* c = &w->city;
    nav_free_graph(c);
    c->extent[0] = c->extent[2] = 1e30f;
    c->extent[1] = c->extent[3] = -1e30f;
    c->nav_nodes = (float*)std::malloc((size_t)NAV_FIRST_CAPACITY * 2 * sizeof(float));
    c->edges = (int32_t*)std::malloc((size_t)NAV_FIRST_CAPACITY * 2 * sizeof(int32_t));
    const neighborhood* nb = &w->neighborhood;
    bool full = !c->nav_nodes || !c->edges;
    for (int32_t r = 0; tracks && !full && r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        char name[WORLD_REGION_NAME];
        std::snprintf(name, sizeof name, "%s", nb->rgn[r].name);
        const char* reg = region_short(name);
        for (int32_t n : route_numbers(tracks, reg)) {
            int32_t len = 0;
            uint8_t* b = kz_read_file(route_file(tracks, reg, n).c_str(), &len);
            if (!b) continue;
            race_event* owner = nullptr;
            for (int32_t e = 0; e < c->event_count && !owner; e++)
                if (c->events[e].id == n) owner = &c->events[e];
            if (owner) owner->node0 = c->node_count;
            full = world_read_route_points(w, b, len) < 0;  // what was read so far stays
            if (owner) owner->node1 = c->node_count;
            std::free(b);
            if (full) break;
        }
    }
    nav_node_tables(c);
    std::printf("nav graph: %d nodes, %d edges from TRACKS/ROUTES*/Paths*.bin (chunk 0x34148)\n", (int)c->node_count,
                (int)c->edge_count);
    if (c->node_count > 0)
        std::printf("  extent X[%.0f..%.0f] Y[%.0f..%.0f]\n", c->extent[0], c->extent[1], c->extent[2], c->extent[3]);
    return c->node_count;
}

// Welding bounds for hostile route files (a real city welds a few nodes per
// node): the edge list stops growing at this many edges, and the search for
// weld partners stops after this many candidates per node on average.
static const int64_t WELD_MAX_EDGES = 1 << 24;
static const int64_t WELD_CANDIDATES_PER_NODE = 1024;

static uint32_t weld_bucket(int32_t cx, int32_t cy, uint32_t buckets) {
    return ((uint32_t)cx * 73856093u ^ (uint32_t)cy * 19349663u) % buckets;
}

// floor(v / 5) as a signed cell (route coordinates keep it far inside the
// int range); the hash takes it unsigned from there.
static int32_t weld_cell(float v) { return (int32_t)std::floor(v / WORLD_WELD_DISTANCE); }

// Appends an edge (j, m) for every node m > j within 5 m of node j, j
// ascending, the partners found through a hash of 5 m cells.
static void weld_nodes(const world_city* c, std::vector<int32_t>* list) {
    int32_t n = c->node_count;
    uint32_t buckets = (uint32_t)(2 * (int64_t)n + 7);
    std::vector<int32_t> head(buckets, -1), next(n, -1);
    for (int32_t i = 0; i < n; i++) {
        uint32_t b = weld_bucket(weld_cell(c->nav_nodes[2 * i]), weld_cell(c->nav_nodes[2 * i + 1]), buckets);
        next[i] = head[b];  // newest first
        head[b] = i;
    }
    int64_t budget = WELD_CANDIDATES_PER_NODE * (int64_t)n + (1 << 26);
    const float reach = WORLD_WELD_DISTANCE * WORLD_WELD_DISTANCE;
    for (int32_t j = 0; j < n; j++) {
        float x = c->nav_nodes[2 * j], y = c->nav_nodes[2 * j + 1];
        int32_t cx = weld_cell(x), cy = weld_cell(y);
        uint32_t seen[9];
        int visited = 0;
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++) {
                uint32_t b = weld_bucket(cx + dx, cy + dy, buckets);
                // Two of the nine cells can share a bucket: walk it once.
                if (std::find(seen, seen + visited, b) != seen + visited) continue;
                seen[visited++] = b;
                for (int32_t m = head[b]; m > j; m = next[m]) {
                    if (--budget < 0 || (int64_t)list->size() >= 2 * WELD_MAX_EDGES) return;
                    float ex = c->nav_nodes[2 * m] - x, ey = c->nav_nodes[2 * m + 1] - y;
                    if (ex * ex + ey * ey > reach) continue;
                    list->push_back(j);
                    list->push_back(m);
                }
            }
    }
}

// Both directions of every edge, in edge order, as running offsets.
static bool build_adjacency(world_city* c, const std::vector<int32_t>& list) {
    int32_t n = c->node_count;
    int64_t links = (int64_t)list.size();
    c->adj_start = (int32_t*)std::calloc((size_t)n + 1, sizeof(int32_t));
    c->adj_links = (int32_t*)std::malloc((size_t)std::max<int64_t>(links, 1) * sizeof(int32_t));
    if (!c->adj_start || !c->adj_links) {
        std::free(c->adj_start);
        std::free(c->adj_links);
        c->adj_start = nullptr;
        c->adj_links = nullptr;
        return false;
    }
    for (int32_t v : list) c->adj_start[v + 1]++;
    for (int32_t i = 0; i < n; i++) c->adj_start[i + 1] += c->adj_start[i];
    std::vector<int32_t> fill(c->adj_start, c->adj_start + n);
    for (size_t e = 0; e + 1 < list.size(); e += 2) {
        int32_t a = list[e], b = list[e + 1];
        c->adj_links[fill[a]++] = b;
        c->adj_links[fill[b]++] = a;
    }
    c->link_count = (int32_t)links;
    return true;
}

int32_t world_city_link(world* w) {
    if (!w) return 0;
    world_city* c = &w->city;
    std::free(c->adj_start);
    std::free(c->adj_links);
    c->adj_start = nullptr;
    c->adj_links = nullptr;
    c->link_count = 0;
    std::vector<int32_t> list;
    int64_t edges = 0;
    if (c->nav_nodes) {
        list.reserve(2 * (size_t)std::min<int64_t>(2 * (int64_t)c->edge_count + 64, WELD_MAX_EDGES));
        for (int32_t e = 0; e < c->edge_count && c->edges; e++) {
            int32_t a = c->edges[2 * e], b = c->edges[2 * e + 1];
            if (a < 0 || b < 0 || a >= c->node_count || b >= c->node_count) continue;
            list.push_back(a);
            list.push_back(b);
        }
        weld_nodes(c, &list);
        edges = (int64_t)list.size() / 2;
        if (!build_adjacency(c, list)) edges = 0;
    }
    std::printf("routing graph: %d nodes, %d directed links (%d edges after welding)\n", (int)c->node_count,
                (int)c->link_count, (int)edges);
    return c->link_count;
}

static bool nodes_within(const world_city* c, int32_t a, int32_t b, float limit2) {
    float dx = c->nav_nodes[2 * b] - c->nav_nodes[2 * a], dy = c->nav_nodes[2 * b + 1] - c->nav_nodes[2 * a + 1];
    return dx * dx + dy * dy <= limit2;
}

// Grows the corridor over the welds onto the nodes that share its roads.
static void corridor_grow(world_city* c) {
    const float reach = WORLD_WELD_DISTANCE * WORLD_WELD_DISTANCE;
    for (int pass = 0; pass < 8; pass++) {
        bool added = false;
        for (int32_t i = 0; i < c->node_count; i++) {
            if (!c->corridor_mask[i]) continue;
            for (int32_t k = c->adj_start[i]; k < c->adj_start[i + 1]; k++) {
                int32_t o = c->adj_links[k];
                if (c->corridor_mask[o] || !nodes_within(c, i, o, reach)) continue;
                c->corridor_mask[o] = 1;
                added = true;
            }
        }
        if (!added) break;
    }
}

// A barrier on every way out of the corridor, none within 9 m of another.
// The barriers placed so far sit in 9 m cells, so only the 3 x 3 cells
// around a candidate are searched.
static void corridor_barriers(world_city* c) {
    std::unordered_map<uint64_t, std::vector<int32_t>> cells;
    auto cell_of9 = [](float v) { return (int32_t)std::floor(v / 9.0f); };
    auto key = [](int32_t x, int32_t y) { return (uint64_t)(uint32_t)x << 32 | (uint32_t)y; };
    for (int32_t i = 0; i < c->node_count; i++) {
        if (!c->corridor_mask[i]) continue;
        for (int32_t k = c->adj_start[i]; k < c->adj_start[i + 1]; k++) {
            int32_t o = c->adj_links[k];
            if (c->corridor_mask[o]) continue;
            c->masked_links++;
            float ix = c->nav_nodes[2 * i], iy = c->nav_nodes[2 * i + 1];
            float ox = c->nav_nodes[2 * o], oy = c->nav_nodes[2 * o + 1];
            float dx = ox - ix, dy = oy - iy, d = std::sqrt(dx * dx + dy * dy);
            if (!(d >= 0.001f) || c->barrier_count >= WORLD_MAX_BARRIERS) continue;
            float mx = (ix + ox) * 0.5f, my = (iy + oy) * 0.5f;
            int32_t cx = cell_of9(mx), cy = cell_of9(my);
            bool crowded = false;
            for (int32_t gx = cx - 1; gx <= cx + 1 && !crowded; gx++)
                for (int32_t gy = cy - 1; gy <= cy + 1 && !crowded; gy++) {
                    auto it = cells.find(key(gx, gy));
                    if (it == cells.end()) continue;
                    for (int32_t b : it->second) {
                        float bx = c->barriers[b].x - mx, by = c->barriers[b].y - my;
                        if (bx * bx + by * by < 81.0f) crowded = true;
                    }
                }
            if (crowded) continue;
            cells[key(cx, cy)].push_back(c->barrier_count);
            c->barriers[c->barrier_count++] = {mx, my, dx / d, dy / d, i, o};
        }
    }
}

int32_t world_set_mode(world* w, int32_t mode, int32_t row) {
    if (!w) return 0;
    world_city* c = &w->city;
    c->barrier_count = 0;
    c->masked_links = 0;
    if (!c->corridor_mask || !c->adj_start || !c->adj_links) return 0;
    int32_t n = c->node_count;
    if (mode != 1 || row < 0 || row >= c->event_count) {
        c->mode = 0;
        c->mode_event = -1;
        std::memset(c->corridor_mask, 1, (size_t)n);
        return 0;
    }
    const race_event* e = &c->events[row];
    c->mode = 1;
    c->mode_event = row;
    std::memset(c->corridor_mask, 0, (size_t)n);
    for (int32_t i = std::max(e->node0, 0); i < std::min(e->node1, n); i++) c->corridor_mask[i] = 1;
    corridor_grow(c);
    corridor_barriers(c);
    std::printf("race event %d (%s, %s, ~%d00 m): corridor nodes %d, barriers %d, directed links masked %d\n",
                (int)e->id, e->reg, world_race_mode_name(e->info.mode), (int)e->length, (int)(e->node1 - e->node0),
                (int)c->barrier_count, (int)c->masked_links);
    return c->barrier_count;
}

void world_city_free(world* w) {
    if (!w) return;
    nav_free_graph(&w->city);
    std::memset(&w->city, 0, sizeof w->city);
}

int32_t world_city_load(world_city* out, const world* source, const char* tracks, const char* region) {
    if (!out || !source || !tracks || !region) return 0;
    // A scratch world lends the source's neighbourhood (never freed here).
    world* s = (world*)std::calloc(1, sizeof(world));
    if (!s) return 0;
    s->neighborhood = source->neighborhood;
    world_load_events(s, tracks);
    world_load_nav(s, tracks);
    world_city_link(s);
    world_city* c = &s->city;
    c->barrier_count = 0;
    c->masked_links = 0;
    if (c->corridor_mask && c->adj_start) world_set_mode(s, 0, -1);
    if (c->node_count > 0) {
        world_build_districts(s);
        int32_t fused = 0;
        for (int32_t d = 0; d < c->district_count; d++) fused += c->districts[d].node_count;
        std::printf("districts: %d area codes fused onto %d nav nodes\n  (nearest TRN_ terrain mesh per node; codes "
                    "are the artists' own)\n",
                    (int)c->district_count, (int)fused);
        for (int32_t d = 0; d < c->district_count; d++) {
            const district* r = &c->districts[d];
            std::printf("  %-3s nodes %5d  centroid (%8.1f,%8.1f)  medianZ %7.1f  X[%7.0f..%7.0f] Y[%7.0f..%7.0f]\n",
                        r->code, (int)r->node_count, r->centroid_x, r->centroid_y, r->median_z, r->min_x, r->max_x,
                        r->min_y, r->max_y);
        }
    }
    *out = *c;
    std::free(s);
    return out->node_count;
}

// ---- routing ------------------------------------------------------------------------------

void heap_push(nav_heap_entry* heap, int32_t* size, nav_heap_entry entry) {
    int32_t i = (*size)++;
    heap[i] = entry;
    while (i > 0 && heap[i].key < heap[(i - 1) / 2].key) {
        std::swap(heap[i], heap[(i - 1) / 2]);
        i = (i - 1) / 2;
    }
}

static nav_heap_entry heap_pop(nav_heap_entry* heap, int32_t* size) {
    nav_heap_entry top = heap[0];
    heap[0] = heap[--*size];
    for (int32_t i = 0;;) {
        int32_t l = 2 * i + 1, r = l + 1, s = l;
        if (l >= *size) break;
        if (r < *size && heap[r].key < heap[l].key) s = r;  // the left child on equal keys
        if (!(heap[s].key < heap[i].key)) break;
        std::swap(heap[s], heap[i]);
        i = s;
    }
    return top;
}

static float node_distance(const float* nodes, int32_t a, int32_t b) {
    float dx = nodes[2 * b] - nodes[2 * a], dy = nodes[2 * b + 1] - nodes[2 * a + 1];
    return std::sqrt(dx * dx + dy * dy);
}

int32_t world_nav_nearest(const world* w, float x, float y) {
    if (!w || !w->city.nav_nodes) return -1;
    const world_city* c = &w->city;
    int32_t best = -1;
    float best_d2 = INFINITY;
    for (int32_t i = 0; i < c->node_count; i++) {
        float dx = c->nav_nodes[2 * i] - x, dy = c->nav_nodes[2 * i + 1] - y, d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

// The longest predecessor chain a route may have.
static const int32_t ROUTE_MAX_CHAIN = 8192;

// From the goal back to the start, then copied start first. A chain longer
// than the limit is no route: a cut one would start mid-way.
static int32_t route_path(const int32_t* pred, int32_t from, int32_t to, int32_t* out, int32_t capacity) {
    std::vector<int32_t> chain;
    for (int32_t v = to; v >= 0; v = v == from ? -1 : pred[v]) {
        if ((int32_t)chain.size() == ROUTE_MAX_CHAIN) return 0;
        chain.push_back(v);
    }
    if (chain.back() != from) return 0;
    int32_t n = std::min((int32_t)chain.size(), capacity);
    for (int32_t i = 0; i < n; i++) out[i] = chain[chain.size() - 1 - i];
    return n;
}

int32_t world_route(const world* w, int32_t from, int32_t to, int32_t* out_nodes, int32_t capacity, float* out_length) {
    if (out_length) *out_length = 0.0f;
    if (!w || !out_nodes || capacity <= 0) return 0;
    const world_city* c = &w->city;
    const int32_t n = c->node_count;
    if (!c->adj_start || !c->adj_links || !c->nav_nodes || from < 0 || to < 0 || from >= n || to >= n) return 0;
    const uint8_t* corridor = c->mode == 1 ? c->corridor_mask : nullptr;
    if (corridor && (!corridor[from] || !corridor[to])) return 0;
    const float* xy = c->nav_nodes;
    int64_t heap_cap = (int64_t)c->link_count + 16;
    float* g = (float*)std::malloc((size_t)n * sizeof(float));
    int32_t* pred = (int32_t*)std::malloc((size_t)n * sizeof(int32_t));
    uint8_t* closed = (uint8_t*)std::calloc((size_t)n, 1);
    nav_heap_entry* heap = (nav_heap_entry*)std::malloc((size_t)heap_cap * sizeof(nav_heap_entry));
    int32_t written = 0;
    if (g && pred && closed && heap) {
        for (int32_t i = 0; i < n; i++) {
            g[i] = 1e30f;
            pred[i] = -1;
        }
        g[from] = 0.0f;
        int32_t size = 0;
        heap_push(heap, &size, {node_distance(xy, from, to), from});
        bool reached = false;
        while (size > 0) {
            int32_t node = heap_pop(heap, &size).node;
            if (node == to) {
                reached = true;
                break;
            }
            if (closed[node]) continue;
            closed[node] = 1;
            for (int32_t k = c->adj_start[node]; k < c->adj_start[node + 1]; k++) {
                int32_t m = c->adj_links[k];
                if (closed[m] || (corridor && !corridor[m])) continue;
                float tentative = g[node] + node_distance(xy, node, m);
                if (g[m] <= tentative) continue;
                g[m] = tentative;
                pred[m] = node;
                if (size <= c->link_count + 14) heap_push(heap, &size, {tentative + node_distance(xy, m, to), m});
            }
        }
        if (reached) written = route_path(pred, from, to, out_nodes, capacity);
        if (written && out_length) *out_length = g[to];
    }
    std::free(g);
    std::free(pred);
    std::free(closed);
    std::free(heap);
    return written;
}

// ---- race gates, start grid and progress ------------------------------------------------------

static bool finite2(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

static const float GRID_HEADING_UNIT = 9.58738e-5f;  // radians per 1/65536 turn

// One marker record, each field read on its own against the payload: the
// record runs 8 bytes past the last one a payload of 56 + 48 k bytes holds.
static void grid_take_marker(race_grid_read* g, const uint8_t* p, int64_t len, int64_t at) {
    auto u32 = [&](int64_t off, uint32_t* v) {
        if (!kz_in_range(at + off, 4, len)) return false;
        *v = kz_rd_u32(p + at + off);
        return true;
    };
    uint32_t type, slot, event, xyz[3];
    if (!u32(WORLD_MARKER_EVENT, &event) || event != (uint32_t)g->event_id) return;
    if (!u32(WORLD_MARKER_TYPE, &type)) return;
    bool start = type == WORLD_MARKER_START;
    if (!start && (g->sorted || type == WORLD_MARKER_NOT_START_A || type == WORLD_MARKER_NOT_START_B)) return;
    if (!u32(WORLD_MARKER_SLOT, &slot)) return;
    for (int k = 0; k < 3; k++)
        if (!u32(WORLD_MARKER_X + 4 * k, &xyz[k])) return;
    if (!kz_in_range(at + WORLD_MARKER_HEADING, 2, len)) return;
    uint16_t heading = kz_rd_u16(p + at + WORLD_MARKER_HEADING);
    start_slot s;
    std::memcpy(&s.x, &xyz[0], 4);
    std::memcpy(&s.y, &xyz[1], 4);
    std::memcpy(&s.z, &xyz[2], 4);
    if (!finite2(s.x, s.y) || !std::isfinite(s.z)) return;
    int32_t pos = g->count;
    if (g->sorted) {
        if (slot >= RACE_MAX_SLOTS) return;
        pos = 0;
        while (pos < g->count && g->slot_index[pos] < (int32_t)slot) pos++;
        if (pos < g->count && g->slot_index[pos] == (int32_t)slot) return;  // the first one read stays
        for (int32_t i = g->count; i > pos; i--) {
            g->slots[i] = g->slots[i - 1];
            g->slot_index[i] = g->slot_index[i - 1];
        }
    }
    g->slots[pos] = s;
    g->slot_index[pos] = (int32_t)slot;
    g->count++;
    if (pos == 0) g->heading = (float)heading * GRID_HEADING_UNIT;
}

void race_read_markers(race_grid_read* grid, const uint8_t* data, int32_t size) {
    if (!grid || !data || size <= 0) return;
    leaf_pair leaves[WORLD_MARKER_LEAVES];
    int32_t nl = leaves_of(data, 0, size, WORLD_CHUNK_MARKERS, leaves, WORLD_MARKER_LEAVES);
    for (int32_t l = 0; l < nl && grid->count < RACE_MAX_SLOTS; l++) {
        const uint8_t* p = data + leaves[l].offset;
        int64_t len = leaves[l].length;
        for (int64_t k = 0; WORLD_MARKER_READ_END + WORLD_MARKER_SIZE * k <= len && grid->count < RACE_MAX_SLOTS; k++)
            grid_take_marker(grid, p, len, WORLD_MARKER_HEAD + WORLD_MARKER_SIZE * k);
    }
}

int32_t race_load_grid_named(const world* w, const char* tracks, int32_t event_id, start_slot slots[RACE_MAX_SLOTS],
                             int sorted, float* out_heading) {
    race_grid_read g = {};
    g.event_id = event_id;
    g.sorted = sorted ? 1 : 0;
    const neighborhood* nb = w ? &w->neighborhood : nullptr;
    for (int32_t r = 0; nb && tracks && r < nb->region_count && r < WORLD_MAX_REGIONS && g.count < RACE_MAX_SLOTS;
         r++) {
        char name[WORLD_REGION_NAME];
        std::snprintf(name, sizeof name, "%s", nb->rgn[r].name);
        std::string path = route_folder(tracks, region_short(name)) + "/TrackPosMarkersAll.bin";
        int32_t len = 0;
        uint8_t* b = kz_read_file(path.c_str(), &len);
        if (!b) continue;
        race_read_markers(&g, b, len);
        std::free(b);
    }
    if (slots) std::memcpy(slots, g.slots, sizeof g.slots);
    if (out_heading) *out_heading = g.heading;
    return g.count;
}

// The event's route node nearest to a point (first on equal distance), -1
// when the event has no nodes.
static int32_t event_nearest_node(const world_city* c, const race_event* e, float x, float y) {
    int32_t best = -1;
    float best_d2 = INFINITY;
    for (int32_t i = std::max(e->node0, 0); c->nav_nodes && i < std::min(e->node1, c->node_count); i++) {
        float dx = c->nav_nodes[2 * i] - x, dy = c->nav_nodes[2 * i + 1] - y, d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

static void race_gates_from_outline(const world_city* c, const race_event* e, race_record* r) {
    int32_t p = e->outline_count;
    int32_t n = std::min(e->circuit && p > 1 ? p - 1 : p, (int32_t)RACE_MAX_GATES);
    for (int32_t i = 0; i < n; i++) {
        race_gate* g = &r->gates[i];
        int32_t node = event_nearest_node(c, e, e->outline[i][0], e->outline[i][1]);
        g->x = node >= 0 ? c->nav_nodes[2 * node] : e->outline[i][0];
        g->y = node >= 0 ? c->nav_nodes[2 * node + 1] : e->outline[i][1];
        g->nav_node = node;
        int32_t prev = e->circuit ? (i - 1 + n) % n : std::max(i - 1, 0);
        int32_t next = e->circuit ? (i + 1) % n : std::min(i + 1, n - 1);
        float dx = e->outline[next][0] - e->outline[prev][0], dy = e->outline[next][1] - e->outline[prev][1];
        float d = std::sqrt(dx * dx + dy * dy);
        g->dir_x = d >= 0.001f ? dx / d : 1.0f;
        g->dir_y = d >= 0.001f ? dy / d : 0.0f;
        g->half_width = WORLD_GATE_HALF_WIDTH;
    }
    r->gate_count = n;
}

int32_t world_race_start(world* w, const char* tracks, int32_t row, int32_t laps) {
    if (!w) return 0;
    world_city* c = &w->city;
    race_record* r = &c->player;
    std::memset(r, 0, sizeof *r);
    if (row < 0 || row >= c->event_count) return 0;
    world_set_mode(w, 1, row);
    const race_event* e = &c->events[row];
    r->race_mode = e->info.mode;
    r->event_row = row;
    r->laps = e->circuit ? (laps > 0 ? laps : 2) : 1;
    race_gates_from_outline(c, e, r);
    int32_t found = race_load_grid_named(w, tracks, e->id, r->grid, 1, &r->grid_heading);
    r->authored_grid = found > 0 ? 1 : 0;
    if (found == 0) found = race_load_grid_named(w, tracks, e->id, r->grid, 0, &r->grid_heading);
    r->slot_count = found;
    r->lap = 0;
    r->next_gate = 0;
    r->have_last = 0;
    r->armed = r->gate_count > 0 ? 1 : 0;
    std::printf("race armed: event %d (%s), %d gates from the 0x3414c outline, %d start-grid slots (0x34146), %d "
                "lap(s)\n",
                (int)e->id, world_race_mode_name(e->info.mode), (int)r->gate_count, (int)r->slot_count, (int)r->laps);
    return r->gate_count;
}

void world_race_stop(world* w) {
    if (w) w->city.player.armed = 0;
}

void world_race_begin(race_record* r, float x, float y) {
    if (!r || !r->armed || r->gate_count <= 0) return;
    r->lap = 1;
    r->drift_value = r->drift_total = r->drift_pending = r->drift_timer = r->drift_slip = 0.0f;
    r->gates_cleared = 0;
    r->finished = 0;
    r->next_gate = r->gate_count > 1 ? 1 : 0;
    r->last_x = x;
    r->last_y = y;
    r->have_last = 1;
}

// 1 when the move P -> Q crosses the gate in its racing direction: the gate
// ends lie on both sides of the move, the move's ends on both sides of the
// gate (Q may lie on it), and the move runs along the gate's direction.
static bool crosses_gate(const race_gate* g, double px, double py, double qx, double qy) {
    double ox = g->half_width * (double)g->dir_y, oy = -g->half_width * (double)g->dir_x;
    double e1x = g->x + ox, e1y = g->y + oy, e2x = g->x - ox, e2y = g->y - oy;
    auto left = [](double ax, double ay, double bx, double by, double x, double y) {
        return (bx - ax) * (y - ay) - (by - ay) * (x - ax) > 0.0;
    };
    if (left(px, py, qx, qy, e1x, e1y) == left(px, py, qx, qy, e2x, e2y)) return false;
    if (left(e1x, e1y, e2x, e2y, px, py) == left(e1x, e1y, e2x, e2y, qx, qy)) return false;
    return g->dir_x * (qx - px) + g->dir_y * (qy - py) > 0.0;
}

static void race_finish(race_record* r, const char* line, int32_t event_id, int log) {
    r->finished = 1;
    if (log) std::printf(line, (int)event_id, (int)r->laps);
}

int race_progress_update(race_record* r, int32_t circuit, int32_t event_id, float x, float y, int log) {
    if (!r || r->gate_count <= 0 || r->gate_count > RACE_MAX_GATES || r->next_gate < 0 ||
        r->next_gate >= r->gate_count)
        return 0;
    float px = r->last_x, py = r->last_y;
    r->last_x = x;
    r->last_y = y;
    r->have_last = 1;
    if (px == x && py == y) return 0;
    int32_t f = r->next_gate, n = r->gate_count;
    const race_gate* g = &r->gates[f];
    if (!crosses_gate(g, px, py, x, y)) return 0;
    bool was_finished = r->finished != 0;
    if (f > 0) {
        r->gates_cleared++;
        if (log)
            std::printf("race: checkpoint %d/%d cleared at (%.1f, %.1f)  lap %d/%d\n", (int)f, (int)(n - 1), g->x,
                        g->y, (int)r->lap, (int)r->laps);
        if (circuit)
            r->next_gate = (f + 1) % n;
        else if (f + 1 >= n)
            race_finish(r, "race: FINISHED sprint %d\n", event_id, log);
        else
            r->next_gate = f + 1;
    } else {
        if (r->lap == 0) {
            r->lap = 1;
            if (log) std::printf("race: start line crossed, lap 1/%d\n", (int)r->laps);
        } else {
            if (log)
                std::printf("race: LAP %d complete (%d/%d checkpoints)\n", (int)r->lap, (int)r->gates_cleared,
                            (int)(n - 1));
            if (++r->lap > r->laps) {
                r->lap = r->laps;
                race_finish(r, "race: FINISHED event %d after %d lap(s)\n", event_id, log);
            }
        }
        r->gates_cleared = 0;
        if (circuit)
            r->next_gate = 1 % n;
        else if (n > 1)
            r->next_gate = 1;
        else
            race_finish(r, "race: FINISHED sprint %d\n", event_id, log);
    }
    if (r->finished && !was_finished && r->race_mode == RACE_DRIFT) {
        r->drift_total = std::min(r->drift_total + r->drift_pending, 1e9f);
        r->drift_pending = 0.0f;
        r->drift_timer = 0.0f;
    }
    return 1;
}

int world_race_update(world* w, float x, float y) {
    if (!w) return 0;
    world_city* c = &w->city;
    race_record* r = &c->player;
    if (r->event_row < 0 || r->event_row >= c->event_count || !r->armed || r->finished) return 0;
    if (!r->have_last) {
        r->last_x = x;
        r->last_y = y;
        r->have_last = 1;
        return 0;
    }
    const race_event* e = &c->events[r->event_row];
    return race_progress_update(r, e->circuit, e->id, x, y, 1);
}

int world_race_progress_update(race_record* r, int32_t circuit, float x, float y) {
    if (!r || !r->armed || r->finished) return 0;
    if (!r->have_last) {
        r->last_x = x;
        r->last_y = y;
        r->have_last = 1;
        return 0;
    }
    return race_progress_update(r, circuit, 0, x, y, 0);
}

float world_race_progress_value(const race_record* r, float x, float y) {
    if (!r || !r->armed || r->gate_count <= 0 || r->gate_count > RACE_MAX_GATES || r->lap <= 0) return 0.0f;
    int32_t n = r->gate_count;
    if (r->finished) return (float)(n * r->laps);
    int32_t e = r->next_gate;
    if (e < 0 || e >= n) return 0.0f;
    int32_t b = (e - 1 + n) % n;
    float ax = r->gates[e].x - r->gates[b].x, ay = r->gates[e].y - r->gates[b].y, l2 = ax * ax + ay * ay;
    float t = 0.0f;
    if (l2 > 1e-6f) t = std::clamp(((x - r->gates[b].x) * ax + (y - r->gates[b].y) * ay) / l2, 0.0f, 0.999f);
    if (!std::isfinite(t)) t = 0.0f;
    return (float)(n * std::max(r->lap - 1, 0) + r->gates_cleared) + t;
}

namespace {
struct bound_gate {
    race_gate gate;
    double along;
};
}  // namespace

static bool route_usable(const ai_path* route, double* total) {
    if (!route || !route->points || route->count < 2 || route->count > AI_ROUTE_MAX_POINTS) return false;
    for (int32_t i = 0; i < 2 * route->count; i++)
        if (!std::isfinite(route->points[i])) return false;
    *total = 0.0;
    for (int32_t i = 0; i + 1 < route->count; i++)
        *total += std::hypot((double)route->points[2 * i + 2] - route->points[2 * i],
                             (double)route->points[2 * i + 3] - route->points[2 * i + 1]);
    return *total >= 1.0;
}

// The gate moved onto its nearest route segment; false when it cannot be.
static bool bind_gate(const race_gate* in, const ai_path* route, float min_half_width, bound_gate* out) {
    if (!finite2(in->x, in->y) || !std::isfinite(in->half_width)) return false;
    const float* p = route->points;
    double before = 0.0, best = INFINITY;
    bool found = false;
    for (int32_t i = 0; i + 1 < route->count; i++) {
        double ax = p[2 * i], ay = p[2 * i + 1], dx = p[2 * i + 2] - ax, dy = p[2 * i + 3] - ay;
        double len = std::hypot(dx, dy);
        if (len >= 0.01) {
            double t = std::clamp(((in->x - ax) * dx + (in->y - ay) * dy) / (len * len), 0.0, 1.0);
            double qx = ax + t * dx, qy = ay + t * dy;
            double d2 = (in->x - qx) * (in->x - qx) + (in->y - qy) * (in->y - qy);
            if (d2 < best) {
                best = d2;
                found = true;
                out->gate = {(float)qx, (float)qy, (float)(dx / len), (float)(dy / len),
                             std::max(in->half_width, min_half_width), -1};
                out->along = before + t * len;
            }
        }
        before += len;
    }
    return found;
}

int world_race_bind_course(race_record* r, const ai_path* route, float min_half_width) {
    double total = 0.0;
    if (!r || !r->armed || r->lap != 0 || r->gate_count < 2 || r->gate_count > RACE_MAX_GATES) return 0;
    if (!route_usable(route, &total) || !std::isfinite(min_half_width) || !(min_half_width > 0.0f)) return 0;
    std::vector<bound_gate> bound(r->gate_count);
    for (int32_t i = 0; i < r->gate_count; i++)
        if (!bind_gate(&r->gates[i], route, min_half_width, &bound[i])) return 0;
    const float* p = route->points;
    int32_t last = route->count - 1;
    bool closed = std::hypot((double)p[2 * last] - p[0], (double)p[2 * last + 1] - p[1]) <= 0.01;
    if (closed) {
        double base = bound[0].along;
        for (bound_gate& b : bound) {
            b.along = std::fmod(b.along - base, total);
            if (b.along < 0.0) b.along += total;
        }
    }
    std::stable_sort(bound.begin(), bound.end(),
                     [](const bound_gate& a, const bound_gate& b) { return a.along < b.along; });
    std::vector<race_gate> kept;
    for (size_t i = 0; i < bound.size(); i++) {
        bool drop = i > 0 && (bound[i].along - bound[i - 1].along < 0.5 || (closed && bound[i].along > total - 0.5));
        if (!drop) kept.push_back(bound[i].gate);
    }
    if (kept.size() < 2) return 0;
    for (size_t i = 0; i < kept.size(); i++) r->gates[i] = kept[i];
    r->gate_count = (int32_t)kept.size();
    return 1;
}

int world_race_grid_ground(const scene* sc, const race_event* event, const start_slot* slot, float* out_z) {
    if (!sc || !event || !slot || !out_z) return 0;
    float x = slot->x, y = slot->y, z = slot->z;
    if (!finite2(x, y) || !std::isfinite(z)) return 0;
    float gz = z, n[3];
    wsurf_kind k = world_ground_pose(sc, x, y, z, &gz, n);
    if ((k == WSURF_ROAD && std::fabs(gz - z) <= 1.0f) ||
        (k == WSURF_TERRAIN && n[2] >= 0.7f && std::fabs(gz - z) <= 0.2f)) {
        *out_z = gz;
        return 1;
    }
    // Roads under the point: refused when they stack (a bridge over a street).
    float top = -INFINITY, bottom = INFINITY;
    auto road = [&](int32_t mi) {
        const scene_mesh* m = &sc->items[mi];
        if (m->category != MESH_ROAD) return;
        float hi = 0.0f, lo = 0.0f;
        if (wg_pick(m, 1, &mi, x, y, 1e30f, &hi, nullptr, nullptr) == WSURF_NONE) return;
        wg_pick(m, 1, &mi, x, y, -1000000.0f, &lo, nullptr, nullptr);
        top = std::max(top, hi);
        bottom = std::min(bottom, lo);
    };
    grid_cell cell;
    int on_grid = sc->items ? active_cell(sc, x, y, &cell) : 0;
    if (on_grid < 0) return 0;
    if (on_grid > 0)
        cell_candidates(&cell, x, y, road);
    else
        for (int32_t i = 0; sc->items && i < sc->count; i++) road(i);
    if (!(top >= bottom) || top - bottom > 0.25f) return 0;
    *out_z = top;
    return 1;
}

// ---- districts -------------------------------------------------------------------------------

namespace {
struct district_marks {
    std::vector<float> centre;  // x, y, z per mark
    std::vector<int32_t> district;
};
}  // namespace

// A name "TRN_" + two letters + "_" gives its code.
static bool district_code(const scene_mesh* m, char code[3]) {
    char name[33];
    mesh_name_of(m, name);
    if (!has_prefix(name, "TRN_") || !any_letter(name[4]) || !any_letter(name[5]) || name[6] != '_') return false;
    code[0] = name[4];
    code[1] = name[5];
    code[2] = 0;
    return true;
}

static void collect_marks(world_city* c, const scene* sc, district_marks* marks) {
    marks->centre.reserve(3 * 4096);
    marks->district.reserve(4096);
    for (int32_t i = 0; sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        char code[3];
        if (!district_code(m, code) || !m->vertices || m->vertex_count <= 0) continue;
        float box[6];
        kz_mesh_bbox(m->vertices, m->vertex_count, box);
        float cx = (box[0] + box[1]) * 0.5f, cy = (box[2] + box[3]) * 0.5f, cz = (box[4] + box[5]) * 0.5f;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz)) continue;
        int32_t d = 0;
        while (d < c->district_count && std::strcmp(c->districts[d].code, code) != 0) d++;
        if (d == c->district_count) {
            if (d == WORLD_MAX_DISTRICTS) continue;
            district* nd = &c->districts[c->district_count++];
            std::memset(nd, 0, sizeof *nd);
            std::memcpy(nd->code, code, 3);
            nd->min_x = nd->min_y = 1e30f;
            nd->max_x = nd->max_y = -1e30f;
        }
        marks->centre.insert(marks->centre.end(), {cx, cy, cz});
        marks->district.push_back(d);
    }
}

namespace {
// The marks bucketed in 128 m cells, each cell chained newest first.
struct mark_grid {
    float min_x, min_y;
    int32_t nx, ny;
    std::vector<int32_t> head, next;
};
}  // namespace

static const float DISTRICT_CELL = 128.0f;
static const int32_t DISTRICT_RINGS = 10;
static const int64_t DISTRICT_MAX_CELLS = 1 << 22;

static int32_t cells_across(float span) {
    float n = std::trunc(span / DISTRICT_CELL);
    return n >= 0.0f && n < 65535.0f ? (int32_t)n + 1 : 1;
}

static void bucket_marks(const district_marks* marks, mark_grid* g) {
    size_t n = marks->district.size();
    float mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
    for (size_t i = 0; i < n; i++) {
        mnx = std::min(mnx, marks->centre[3 * i]);
        mxx = std::max(mxx, marks->centre[3 * i]);
        mny = std::min(mny, marks->centre[3 * i + 1]);
        mxy = std::max(mxy, marks->centre[3 * i + 1]);
    }
    g->min_x = mnx;
    g->min_y = mny;
    g->nx = cells_across(mxx - mnx);
    g->ny = cells_across(mxy - mny);
    if ((int64_t)g->nx * g->ny > DISTRICT_MAX_CELLS) g->nx = g->ny = 1;  // hostile extents: one cell
    g->head.assign((size_t)g->nx * g->ny, -1);
    g->next.assign(n, -1);
    for (size_t i = 0; i < n; i++) {
        int32_t cx = std::clamp(cells_across(marks->centre[3 * i] - mnx) - 1, 0, g->nx - 1);
        int32_t cy = std::clamp(cells_across(marks->centre[3 * i + 1] - mny) - 1, 0, g->ny - 1);
        size_t c = (size_t)cy * g->nx + cx;
        g->next[i] = g->head[c];
        g->head[c] = (int32_t)i;
    }
}

// The mark nearest to a node within the first ring of cells around it that
// holds any, searching at most ten rings out; -1 when none.
static int32_t nearest_mark(const district_marks* marks, const mark_grid* g, float x, float y) {
    double fx = std::trunc(((double)x - g->min_x) / DISTRICT_CELL), fy = std::trunc(((double)y - g->min_y) / DISTRICT_CELL);
    if (!(std::fabs(fx) < 1e9) || !(std::fabs(fy) < 1e9)) return -1;
    int64_t cx = (int64_t)fx, cy = (int64_t)fy;
    int32_t best = -1;
    float best_d2 = INFINITY;
    for (int32_t r = 0; r <= DISTRICT_RINGS; r++) {
        for (int64_t j = cy - r; j <= cy + r; j++)
            for (int64_t i = cx - r; i <= cx + r; i++) {
                if (std::max(std::llabs(i - cx), std::llabs(j - cy)) != r) continue;
                if (i < 0 || j < 0 || i >= g->nx || j >= g->ny) continue;
                for (int32_t m = g->head[(size_t)j * g->nx + i]; m >= 0; m = g->next[m]) {
                    float dx = marks->centre[3 * m] - x, dy = marks->centre[3 * m + 1] - y, d2 = dx * dx + dy * dy;
                    if (best < 0 || d2 < best_d2) {
                        best = m;
                        best_d2 = d2;
                    }
                }
            }
        if (best >= 0) break;
    }
    return best;
}

static int cmp_f(const void* a, const void* b) {
    float x = *(const float*)a, y = *(const float*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Centroids and the median height of each district's terrain.
static void district_summaries(world_city* c, const district_marks* marks, const std::vector<double>& sums) {
    for (int32_t d = 0; d < c->district_count; d++) {
        district* r = &c->districts[d];
        if (r->node_count > 0) {
            r->centroid_x = (float)(sums[2 * d] / r->node_count);
            r->centroid_y = (float)(sums[2 * d + 1] / r->node_count);
        }
        std::vector<float> z;
        for (size_t i = 0; i < marks->district.size(); i++)
            if (marks->district[i] == d) z.push_back(marks->centre[3 * i + 2]);
        if (z.empty()) continue;
        std::qsort(z.data(), z.size(), sizeof(float), cmp_f);
        r->median_z = z[z.size() / 2];
    }
}

int32_t world_build_districts(world* w) {
    if (!w) return 0;
    world_city* c = &w->city;
    c->district_count = 0;
    std::free(c->node_district);
    c->node_district = nullptr;
    if (c->node_count <= 0 || !c->nav_nodes) return 0;
    district_marks marks;
    collect_marks(c, &w->neighborhood.scene, &marks);
    if (marks.district.empty()) return 0;
    mark_grid g;
    bucket_marks(&marks, &g);
    c->node_district = (int32_t*)std::malloc((size_t)c->node_count * sizeof(int32_t));
    if (!c->node_district) return c->district_count;
    std::vector<double> sums(2 * (size_t)c->district_count, 0.0);
    for (int32_t i = 0; i < c->node_count; i++) {
        float x = c->nav_nodes[2 * i], y = c->nav_nodes[2 * i + 1];
        int32_t m = nearest_mark(&marks, &g, x, y);
        c->node_district[i] = m >= 0 ? marks.district[m] : -1;
        if (m < 0) continue;
        district* r = &c->districts[marks.district[m]];
        r->node_count++;
        r->min_x = std::min(r->min_x, x);
        r->max_x = std::max(r->max_x, x);
        r->min_y = std::min(r->min_y, y);
        r->max_y = std::max(r->max_y, y);
        sums[2 * marks.district[m]] += x;
        sums[2 * marks.district[m] + 1] += y;
    }
    district_summaries(c, &marks, sums);
    return c->district_count;
}

int32_t world_district_at(const world* w, float x, float y, float max_distance) {
    if (!w || !w->city.node_district || !w->city.nav_nodes) return -1;
    const world_city* c = &w->city;
    float limit = max_distance * max_distance, best_d2 = INFINITY;
    int32_t best = -1;
    for (int32_t i = 0; i < c->node_count; i++) {
        float dx = c->nav_nodes[2 * i] - x, dy = c->nav_nodes[2 * i + 1] - y, d2 = dx * dx + dy * dy;
        if (d2 < limit && (best < 0 || d2 < best_d2)) {
            best = i;
            best_d2 = d2;
        }
    }
    return best >= 0 ? c->node_district[best] : -1;
}

const char* world_district_name(const char* code) {
    static const char* const names[][2] = {{"SH", "Quillmore Heights"},
                                           {"UC", "Lantern Rise"},
                                           {"CN", "City Core (North)"},
                                           {"CS", "City Core (South)"},
                                           {"IP", "Cinder Wharf"}};
    if (!code) return "";
    for (const auto& n : names)
        if (std::strcmp(code, n[0]) == 0) return n[1];
    return code;
}

// ---- activation and load entry points ----------------------------------------------------

void world_ground_grid_activate(ground_grid* grid) {
    g_active_grid.store(grid ? grid : &g_empty_grid);
    g_phys_prop_impact_hook = grid ? world_prop_impact : nullptr;
    g_phys_wall_buried_hook = grid ? world_wall_buried : nullptr;
}

int32_t world_load_ex(world* w, const char* tracks, const char* bundle, const world_load_request* request) {
    if (!w) return 0;
    std::memset(w, 0, sizeof *w);
    if (!tracks || !bundle) {
        world_ground_grid_activate(&w->neighborhood.grid);
        return 0;
    }
    int32_t meshes = world_neighborhood_load(w, tracks, bundle, request);
    world_ground_grid_activate(&w->neighborhood.grid);
    world_city_load(&w->city, w, tracks, bundle);
    return meshes;
}

int32_t world_load(world* w, const char* tracks, const char* bundle) {
    return world_load_ex(w, tracks, bundle, nullptr);
}
