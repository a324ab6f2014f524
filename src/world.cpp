/*
 * Loads a city neighbourhood from its bundles and answers ground queries on it. A load collects
 * lights, texture keys and meshes, removes duplicate meshes, decides what each mesh collides as,
 * adds walls from the bundle's track collision data and finally builds a grid over the ground
 * meshes. That order matters, since later steps append to or reallocate the mesh array which the
 * grid refers to by address. The queries (height, wheel support, sweep) use the active grid when
 * it belongs to the scene they are given and otherwise scan every mesh. Region names, texture keys
 * and the sort context are file-level state, so loads must not overlap.
 */
#include "world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "kz_bytes.h"
#include "kz_raceai.h"
#include "physics.h"
#include "resource.h"

// ---- small helpers -------------------------------------------------------------

static bool has_prefix(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A mesh's 32-byte name field as a C string.
static void mesh_name_of(const scene_mesh* m, char out[33]) {
    // A name that fills all 32 bytes has no terminator of its own, hence the 33rd byte.
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}


// ---- the world record ------------------------------------------------------------

void world_scene_free(scene* sc) { kz_free_scene(sc); }

// Releases everything a load left in the record, including a load that failed halfway, and zeroes
// it so that no stale pointer or count remains.
void world_neighborhood_free(world* w) {
    if (!w) return;
    neighborhood* nb = &w->neighborhood;
    std::free(nb->track.polygons);
    std::free(nb->track.cell_starts);
    std::free(nb->track.cell_polygons);
    std::memset(&nb->track, 0, sizeof nb->track);
    // The grid goes before the scene because it refers to the scene's mesh array and may be the
    // active grid, which this call also withdraws from the queries.
    world_ground_grid_free(&nb->grid);
    world_scene_free(&nb->scene);
    world_scene_free(&nb->vista);
    for (world_region& r : nb->rgn) {
        std::free(r.data);
        std::free(r.tpk.entries);
    }
    std::free(nb->loc4dyntex);
    std::free(nb->master_tpk.entries);
    // The master bundle comes either from a file mapping or from the heap, and the flag set by
    // map_master tells which release fits.
    if (nb->master_mapped)
        res_unmap_file(nb->master, nb->master_size);
    else
        std::free(nb->master);
    std::free(nb->common_tpk.entries);
    std::free(nb->common);
    std::free(nb->ground_texture.rgb);
    std::free(nb->ground_texture.alpha);
    std::free(nb->ground_texture.blob);
    std::free(nb->lights);
    std::free(nb->mesh_bounds);
    std::memset(nb, 0, sizeof *nb);
}

// Vertices are five floats apart and only x and y are used here. A NaN coordinate fails every
// comparison and so leaves the box unchanged.
static void widen_bounds(float b[4], const float* v, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        const float* p = v + 5 * (int64_t)i;
        if (p[0] < b[0]) b[0] = p[0];
        if (p[1] < b[1]) b[1] = p[1];
        if (p[0] > b[2]) b[2] = p[0];
        if (p[1] > b[3]) b[3] = p[1];
    }
}

// Gives four floats per mesh, in scene order: min x, min y, max x, max y. The caller owns the
// array, and null means an empty scene or no memory. It must be rebuilt if meshes are added,
// removed or moved.
float* world_mesh_bounds_build(const scene* sc) {
    if (!sc || !sc->items || sc->count <= 0) return nullptr;
    float* out = (float*)std::malloc((size_t)sc->count * 4 * sizeof(float));
    if (!out) return nullptr;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        float* b = out + 4 * (int64_t)i;
        // An inverted box means "nothing here": a mesh without vertices keeps it, and mesh_cells
        // then finds an empty cell range for it.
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
// Filled from the front by the key helpers, each taking the number already known and returning the
// new one. Being shared, it holds the keys of one region at a time.
static uint32_t tkeys[WORLD_MAX_TEXTURE_KEYS];
static scene* kz_vista_out;
static kz_walk_counts kz_obj_counts;

static void kz_walk_meshes(const uint8_t* b, int32_t start, int32_t end, scene* sc, int32_t known) {
    kz_walk_ctx ctx = {tkeys, (uint32_t)known, kz_vista_out, &kz_obj_counts, nullptr, nullptr};
    kz_walk_objects(&ctx, b, start, end, sc);
}

// Returns how many meshes were added to sc; meshes routed to the vista scene are not part of that
// number. The vista target is set just for the walk and cleared afterwards, so a later walk cannot
// write into a scene that is gone.
int32_t world_walk_region(const uint8_t* bundle, int32_t size, scene* sc, scene* vista, const uint32_t* keys,
                          int32_t key_count) {
    if (!bundle || size < 0 || !sc) return 0;
    int32_t known = 0;
    // A null key list counts as no known textures, and keys past the table's 16384 entries are
    // ignored.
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
    // Counts and the presence of each array come first, so the byte comparisons below run on
    // arrays of equal length. The result orders meshes as well as telling them apart, which the
    // sort in dd_cmp depends on.
    if (int c = cmp(a->index_count, b->index_count)) return c;
    if (int c = cmp(a->vertex_count, b->vertex_count)) return c;
    if (int c = cmp(a->texture_known, b->texture_known)) return c;
    if (int c = cmp(a->indices != nullptr, b->indices != nullptr)) return c;
    if (int c = cmp(a->vertices != nullptr, b->vertices != nullptr)) return c;
    if (int c = cmp(a->colors != nullptr, b->colors != nullptr)) return c;
    auto bytes = [](const void* x, const void* y, int64_t n) {
        // Two absent arrays compare equal here; one absent and one present was already settled
        // above.
        if (n <= 0 || !x || !y) return 0;
        int c = std::memcmp(x, y, (size_t)n);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    if (int c = bytes(a->indices, b->indices, 2 * (int64_t)a->index_count)) return c;
    if (int c = bytes(a->vertices, b->vertices, 20 * (int64_t)a->vertex_count)) return c;
    return bytes(a->colors, b->colors, 4 * (int64_t)a->vertex_count);
}

// Context for dd_cmp and dd_same, which receive mesh indices only. dd_sort sets both pointers and
// world_dedup clears them before returning. The boxes are found by mesh index, not by position in
// the sorted order.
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

// Orders by texture, box, group and content, which are the same properties dd_same tests, so
// duplicates end up next to each other. The final comparison by index makes the order strict and
// puts the earliest copy first, which is therefore the one kept.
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

// Plain float equality is used instead of dd_fcmp: NaN bounds sort together but never compare
// equal here, so a mesh with a NaN coordinate is not dropped as a duplicate.
int dd_same(int32_t a, int32_t b) {
    const scene_mesh *ma = &dd_s->items[a], *mb = &dd_s->items[b];
    for (int k = 0; k < 6; k++)
        if (!(dd_bb[6 * (int64_t)a + k] == dd_bb[6 * (int64_t)b + k])) return 0;
    return ma->group_key == mb->group_key && ma->texture_key == mb->texture_key && kz_mesh_content_cmp(ma, mb) == 0;
}

// Recomputes the boxes as well as the order, so it can be run again after the meshes have been
// compacted and renumbered.
static void dd_sort(const scene* sc, float* boxes, int32_t* order, int32_t n) {
    for (int32_t i = 0; i < n; i++) {
        dd_box(&sc->items[i], boxes + 6 * (int64_t)i);
        order[i] = i;
    }
    dd_s = sc;
    dd_bb = boxes;
    std::sort(order, order + n, [](int32_t a, int32_t b) { return dd_cmp(&a, &b) < 0; });
}

// Returns the number of meshes dropped, 0 when there is nothing to compare, or -1 when memory runs
// out, in which case the scene is left as it was. Region mesh ranges are rewritten to match the
// compacted scene.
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
        // Comparing against the first of the run is enough, because the sort has placed all its
        // equals directly behind it.
        for (; q < n && dd_same(order[p], order[q]); q++) {
            dropped[order[q]] = 1;
            drops++;
            dropped_tris += sc->items[order[q]].index_count / 3;
        }
        p = q;
    }
    // kept_before[i] counts the surviving meshes below index i. With the second of four meshes
    // dropped it reads 0, 1, 1, 2, 3, so a region that covered meshes 1 to 3 (end excluded) now
    // covers 1 to 2.
    kept_before[0] = 0;
    for (int32_t i = 0; i < n; i++) kept_before[i + 1] = kept_before[i] + (dropped[i] ? 0 : 1);
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS; r++) {
        world_region* g = &nb->rgn[r];
        // A range end may equal n, which is why the table has n + 1 entries. Clamping keeps an odd
        // range from reading outside it.
        g->mesh0 = kept_before[std::clamp(g->mesh0, 0, n)];
        g->mesh1 = kept_before[std::clamp(g->mesh1, 0, n)];
    }
    int32_t w = 0;
    for (int32_t i = 0; i < n; i++) {
        if (dropped[i]) {
            kz_free_mesh(&sc->items[i]);
            continue;
        }
        // This copies the record with its array pointers, so for a moment two slots refer to the
        // same arrays.
        if (w != i) sc->items[w] = sc->items[i];
        w++;
    }
    // Clears the tail slots whose pointers now live further down; otherwise the same arrays could
    // be freed twice.
    if (w < n) std::memset(&sc->items[w], 0, (size_t)(n - w) * sizeof(scene_mesh));
    sc->count = w;

    // The check: no two kept meshes may still be duplicates.
    dd_sort(sc, boxes, order, w);
    // The boxes and the order were rebuilt just above for the new indices. Any duplicates would be
    // neighbours, so adjacent pairs are all that needs testing.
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
// The first point is repeated at the end because a wall is raised between each pair of neighbours:
// five points give the four sides of the rectangle.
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
// Also a closed loop: its 21 points give 20 wall segments around the outline.
static const float pilot_building[] = {
    -212.00f, 118.00f, 23.90f, -196.00f, 118.00f, 23.90f, -196.00f, 121.50f, 23.90f,
    -191.00f, 121.50f, 23.90f, -191.00f, 130.00f, 23.90f, -194.50f, 130.00f, 23.90f,
    -194.50f, 137.00f, 23.90f, -189.00f, 137.00f, 23.90f, -189.00f, 146.00f, 23.90f,
    -197.00f, 146.00f, 23.90f, -197.00f, 150.50f, 23.90f, -205.00f, 150.50f, 23.90f,
    -205.00f, 146.00f, 23.90f, -209.50f, 146.00f, 23.90f, -209.50f, 139.00f, 23.90f,
    -214.00f, 139.00f, 23.90f, -214.00f, 131.00f, 23.90f, -210.00f, 131.00f, 23.90f,
    -210.00f, 124.00f, 23.90f, -212.00f, 124.00f, 23.90f, -212.00f, 118.00f, 23.90f,
};
// An open line: 19 points give 18 segments, and the two ends are not joined.
static const float pilot_roadside[] = {
    -190.20f, 40.00f, 24.40f, -189.35f, 46.11f, 24.31f, -188.51f, 52.22f, 24.22f,
    -187.68f, 58.33f, 24.13f, -186.87f, 64.44f, 24.04f, -186.09f, 70.56f, 23.96f,
    -185.33f, 76.67f, 23.87f, -184.60f, 82.78f, 23.78f, -183.91f, 88.89f, 23.69f,
    -183.25f, 95.00f, 23.60f, -182.63f, 101.11f, 23.51f, -182.04f, 107.22f, 23.42f,
    -181.49f, 113.33f, 23.33f, -180.98f, 119.44f, 23.24f, -180.48f, 125.56f, 23.16f,
    -180.02f, 131.67f, 23.07f, -179.57f, 137.78f, 22.98f, -179.13f, 143.89f, 22.89f,
    -178.70f, 150.00f, 22.80f,
};
// Two points give a single wall segment.
static const float pilot_median_left[] = {-184.69f, 96.70f, 23.62f, -184.07f, 106.69f, 23.38f};
static const float pilot_median_right[] = {-183.42f, 96.64f, 23.62f, -182.81f, 106.63f, 23.37f};

#define RULE_NAME(key, height) {0, key, height, 0, nullptr}
// The point count comes from sizeof, so the argument has to be the array itself and not a pointer
// to it.
#define RULE_WALL(key, height, pts) {1, key, height, (uint32_t)(sizeof pts / sizeof(float) / 3), pts}
// With no height and no points, such a rule makes the matching mesh non-solid and raises no wall.
#define RULE_KEY(key) {1, key, 0.0f, 0, nullptr}

// The first number is the kind: 0 matches a mesh by name key, 1 by instance key or content hash,
// and 2 matches nothing but adds a free-standing wall. Within a kind the first matching entry
// wins, so order matters if a key is repeated.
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

// The region name restricts rules of kinds 1 and 2 to that one bundle. Name rules of kind 0 are
// applied whatever bundle is loaded.
const collision_edit_set city_collision_edits = {
    "STREAML4RA", (int32_t)(sizeof city_collision_rules / sizeof city_collision_rules[0]), city_collision_rules};

static uint32_t collision_source = WORLD_COLLISION_BUNDLE;
// Null until a source has been chosen; world_collision_classify then skips classification and
// rules and just prepares boundaries.
static const collision_edit_set* collision_edits;

// An unknown source returns 0 and changes nothing. Both sources install the same edit set; the
// choice decides whether a load goes on to read track collision from the bundle.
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

// Raises a vertical quad on each segment of the rule's line. With new_mesh set the quads become
// the mesh's own geometry and it is marked as a wall; otherwise they become the collision wall of
// a mesh that keeps its own geometry. Returns 0 on missing arguments, too many segments or no
// memory.
int wce_wall(scene_mesh* mesh, const collision_rule* rule, int32_t new_mesh) {
    if (!mesh || !rule) return 0;
    uint32_t n = rule->point_count;
    if (n < 2 || !rule->points) return 1;  // no segment to raise
    int64_t segs = (int64_t)n - 1;
    // Four vertices per segment allow 16384 segments, whose highest index is 65535.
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
        // The corners run along the bottom from p to q and back along the top, so the triangles
        // 0-1-2 and 0-2-3 fill the quad. Each top corner takes its height from its own point, so a
        // wall follows a sloping line.
        const float corners[4][3] = {{p[0], p[1], p[2]}, {q[0], q[1], q[2]}, {q[0], q[1], q[2] + h}, {p[0], p[1], p[2] + h}};
        for (int k = 0; k < 4; k++) std::memcpy(v + (4 * i + k) * 5, corners[k], 3 * sizeof(float));
        const int tri[6] = {0, 1, 2, 0, 2, 3};
        // Every segment has its own four vertices: the second one uses indices 4, 5, 6 and 4, 6,
        // 7.
        for (int k = 0; k < 6; k++) idx[6 * i + k] = (uint16_t)(4 * i + tri[k]);
    }
    if (new_mesh) {
        // The old arrays are freed only now that both allocations have succeeded, so a failure
        // leaves the mesh intact. The mesh takes ownership of the new ones.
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

// The FNV-1a step: xor a byte in, then multiply by the 64-bit FNV prime. The running value passes
// through h, so hashing data in several calls gives the same result as hashing it in one.
static inline void fnv_bytes(uint64_t* h, const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    uint64_t x = *h;
    for (size_t i = 0; i < n; i++) x = (x ^ p[i]) * 0x100000001B3ull;
    *h = x;
}

// Hashes name, texture key, vertices and indices, in that order; colours are left out. Rules of
// kind 1 are compared with this value for meshes without an instance key, so changing the input or
// its order would stop such rules from matching. Zero is replaced by 1 because an instance key of
// zero means "none".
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

// Accepts the region with or without its extension: "STREAML4RA" and "STREAML4RA.BUN" both match
// "STREAML4RA". The comparison respects case.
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
    // The first test that fits decides, so the order is part of the rules: name and texture
    // exceptions come before the scene class, and the class before the plain category. Collision
    // mode and not_ground are separate outcomes, as a mesh can be non-solid and still be driven
    // on.
    char name[33];
    mesh_name_of(m, name);
    int n = (int)std::strlen(name);
    scen_class cls = m->scene_class;
    // This and the next line rely on the order of the enums: every category after MESH_TERRAIN
    // counts as above ground, and every class from SCEN_BUILDING to SCEN_WALL as solid.
    bool above = m->category > MESH_TERRAIN;
    bool solid_class = cls >= SCEN_BUILDING && cls <= SCEN_WALL;
    // Water is tested first, so a water mesh is neither solid nor ground whatever its class or
    // category.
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
        // Walls of this mode get a height of 2.5 unless a rule changes it later.
        set_collision(m, COLLISION_WALL, solid_class ? 1 : 0, 2.5f);
    } else if (kz_icontains(name, n, "PLANTER")) {
        if (solid_class)
            set_collision(m, COLLISION_WALL, 1, 2.5f);
        else if (above)
            set_collision(m, COLLISION_WALL, 0, 2.5f);
        else
            set_collision(m, COLLISION_SOLID, 0, 0.0f);
    } else if (cls == SCEN_TERRAIN) {
        // Terrain-class pieces named as walls or guards become walls only above ground level; a
        // road or terrain piece with such a name stays solid ground.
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
    // A positive height asks for a wall, and zero switches the mesh's collision off.
    m->collision = r->height > 0.0f ? COLLISION_WALL : COLLISION_NONSOLID;
    // A name rule passes its height to the mesh. A keyed rule leaves it at zero, because its wall
    // is built from its own points in add_rule_walls.
    m->wall_height = r->kind == 0 ? r->height : 0.0f;
}

// The rule set's own fixes; remembered[r] gets the first mesh a kind-1 rule matched.
static void apply_rules(scene* sc, const collision_edit_set* set, bool matched, std::vector<int32_t>* remembered) {
    for (int32_t k = 0; k < sc->count; k++) {
        scene_mesh* m = &sc->items[k];
        if (matched) {
            // The instance key identifies a placed object; the content hash stands in for it when
            // there is none.
            uint64_t key = m->instance_key ? m->instance_key : world_mesh_content_hash(m);
            bool hit = false;
            for (int32_t r = 0; r < set->rule_count && !hit; r++) {
                if (set->rules[r].kind != 1 || set->rules[r].key != key) continue;
                apply_rule(m, &set->rules[r]);
                // Every mesh with the key gets the new collision mode, but only the first is
                // remembered, so the rule's wall is raised once.
                if ((*remembered)[(size_t)r] < 0) (*remembered)[(size_t)r] = k;
                hit = true;
            }
            if (hit) continue;
        }
        // Buildings are settled before the name rules are tried, so only a keyed rule can make one
        // non-solid or a wall.
        if (m->scene_class == SCEN_BUILDING) {
            m->collision = COLLISION_SOLID;
            m->wall_height = 0.0f;
            continue;
        }
        const collision_rule* found = nullptr;
        // The first name key is tried against all rules before the second is looked at, so a match
        // on the first wins even if its rule stands later in the table.
        for (int pass = 0; pass < 2 && !found; pass++)
            for (int32_t r = 0; r < set->rule_count && !found; r++)
                if (set->rules[r].kind == 0 && set->rules[r].key == (uint64_t)m->name_keys[pass]) found = &set->rules[r];
        if (found) apply_rule(m, found);
    }
}

// Keyed rules attach their wall to the mesh remembered for them and are skipped if none matched;
// rules of kind 2 add a new mesh. Returns 0 as soon as a wall cannot be built.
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
        // The new mesh is addressed through the scene, since it is the stored record that must
        // receive the arrays. If that fails the empty record is taken off again.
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
    // Classification covers all meshes first, so that the rules then override a complete set of
    // defaults.
    for (int32_t k = 0; k < sc->count; k++) classify_mesh(&sc->items[k]);
    std::vector<int32_t> remembered((size_t)set->rule_count, -1);
    apply_rules(sc, set, matched, &remembered);
    if (!phys_prepare_boundaries(sc)) return 0;
    // Last, because wce_wall frees and replaces any wall arrays a mesh already has, which lets the
    // rule's wall prevail.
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
    // Float equality treats 0 and -0 as the same, so the hash has to map them to one value as
    // well. NaN cannot occur in a stored light because light_ok rejects it.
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

// The set removes duplicates within one walk; lights that two regions share are caught later by
// light_merge.
struct light_walk {
    world_light* out;
    int32_t count;
    light_set seen;
};
}  // namespace

static light_key key_of(const world_light& l) { return {l.colour, l.x, l.y, l.z, l.inner_radius, l.radius}; }

// Accepts finite values within the vertex limit, a radius above 0 and up to 5000, and an inner
// radius between 0 and the radius. NaN and infinity go first, so the comparisons below can be
// trusted to order the values.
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
    // Filler in front of the table is skipped before the length is checked. A remainder that is
    // not a whole number of records means some other content, which is passed over without failing
    // the walk.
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
        // insert reports false for a light already seen in this walk.
        if (!lw->seen.insert(key_of(l)).second) continue;
        // Tested after the duplicate check, so repeated lights use up no room. One distinct light
        // too many fails the whole walk.
        if (lw->count >= KZ_LIGHT_SCRATCH) return false;
        lw->out[lw->count++] = l;
    }
    return true;
}

// Walks a run of chunks, each an 8-byte header of id and size followed by its payload, and
// descends into containers. The depth limit keeps deeply nested data from exhausting the stack.
static bool light_range(const uint8_t* b, int32_t start, int32_t end, light_walk* lw, int depth) {
    if (depth > KZ_CHUNK_MAX_DEPTH) return false;
    while (start < end) {
        if ((int64_t)end - start < 8) return false;
        uint32_t id = kz_rd_u32(b + start);
        uint32_t size = kz_rd_u32(b + start + 4);
        // The size is checked against the end of the enclosing range before it is cast to a signed
        // int.
        if (!kz_in_range((int64_t)start + 8, size, end)) return false;
        int32_t pay = start + 8, pay_end = pay + (int32_t)size;
        if (kz_chunk_is_container(id)) {
            if (!light_range(b, pay, pay_end, lw, depth + 1)) return false;
        } else if (id == KZ_LIGHTS && !light_chunk(b, pay, pay_end, lw)) {
            return false;
        }
        // The next header follows the payload directly: a chunk at 100 with size 40 has its
        // payload at 108 to 148, and the next chunk starts at 148.
        start = pay_end;
    }
    return true;
}

// Collects the distinct lights of a byte range into out, which needs room for KZ_LIGHT_SCRATCH
// records. The count is set only if the whole range was well formed; after a failure it is 0, even
// though out may hold some records.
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
            // A separate pointer takes the result, so the lights gathered so far stay valid if the
            // growth fails.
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
    // Writes behind the keys already known and is told how much room is left. A result of zero or
    // less adds nothing.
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
    // The two L4R bundles serve as each other's master, and any other region uses STREAML4RD. If
    // the file cannot be mapped, the keys stay as they were and the load goes on without a master.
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
    // Finds the two blocks by scanning for their id bytes instead of walking the chunk structure,
    // and looks for the data block only behind the info block. All offsets are then cut to the
    // file's size.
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
    // The comparison includes the terminating zero, so a longer name that begins the same way does
    // not match. The record's fields are read relative to the name, up to 60 bytes after its
    // start, which the loop's bound leaves room for.
    for (int64_t q = ip; q + 61 <= ie; q++)
        if (std::memcmp(b + q, name, sizeof name) == 0) {
            at = q;
            break;
        }
    if (at < 0) return false;
    uint32_t w = kz_rd_u16(b + at + 56), h = kz_rd_u16(b + at + 58);
    if (w < 1 || w > 2048 || h < 1 || h > 2048) return false;
    int64_t pix = dp + (int64_t)kz_rd_u32(b + at + 36);
    // DXT1 stores each 4 by 4 block in 8 bytes, with partial blocks rounded up: a 10 by 10 texture
    // takes 3 x 3 x 8 = 72 bytes.
    int64_t bytes = (int64_t)((w + 3) / 4) * ((h + 3) / 4) * 8;
    if (!kz_in_range(pix - dp, bytes, de - dp)) return false;
    uint8_t* rgb = (uint8_t*)std::malloc((size_t)w * h * 3);
    if (!rgb) return false;
    kz_dxt1(b + pix, (int)w, (int)h, rgb, nullptr);
    // The output is touched only on success. It then owns the pixels, which
    // world_neighborhood_free releases.
    std::memset(out, 0, sizeof *out);
    out->width = w;
    out->height = h;
    out->rgb = rgb;
    return true;
}

static bool instance_mode(const world_load_request* req) { return req && req->mode != 0; }

// Step 2: the combinations the two collision sources refuse.
static bool load_mode_ok(const char* bundle, const world_load_request* req) {
    // A single bundle is accepted in any mode. "ALL" is refused whenever collision comes from the
    // bundle and also for any instance request, which leaves it for plain loads with the other
    // source.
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
        // If the listing finds nothing, the code falls through and treats the given name as one
        // region.
        int n = res_list_tracks(tracks, regs, WORLD_MAX_REGIONS, nullptr, nullptr);
        if (n > 0) return n;
    }
    std::snprintf(regs[0], WORLD_REGION_NAME, "%.63s", bundle);
    return 1;
}

static uint8_t* read_in(const char* tracks, const char* file, int32_t* size) {
    // Returns null when the path does not fit the buffer, so a truncated path is never opened. The
    // caller frees the data.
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
    // Set before the read is checked, so that a region that cannot be read has an empty mesh
    // range. The load continues with the other regions.
    g->mesh0 = g->mesh1 = nb->scene.count;
    if (!g->data) {
        std::fprintf(stderr, "cannot read %s/%s\n", tracks, file);
        return;
    }
    int32_t found = 0;
    // A malformed light table costs the region its lights but not its meshes.
    if (kz_light_walk(g->data, 0, g->size, scratch, &found) && found > 0) light_merge(nb, lights, scratch, found);
    kz_tpk_open(&g->tpk, g->data, g->size);
    // The table is started afresh for every region: first the region's own pack, then the shared
    // slot table, then the master's pack. When the table is full, the later sources lose out.
    int32_t known = keys_from_pack(g->data, &g->tpk, 0);
    if (nb->loc4dyntex) known = keys_from_slots(nb->loc4dyntex, nb->loc4dyntex_size, known);
    // A master is looked up only when one region is loaded alone and its size lies in the given
    // range, so the neighbourhood has at most one to release.
    if (single && g->size >= WORLD_MASTER_MIN && g->size <= WORLD_MASTER_MAX) known = map_master(nb, tracks, g->name, known);
    // In instance mode the meshes come from load_instance once all regions are read, so this pass
    // leaves the scene alone.
    if (!instance) {
        kz_vista_out = &nb->vista;
        kz_walk_meshes(g->data, 0, g->size, &nb->scene, known);
        kz_vista_out = nullptr;
        g->mesh1 = nb->scene.count;
    }
    // The first region that contains the grass texture provides it, and later ones are not
    // searched.
    if (!nb->ground_texture_present && g->size > 4 && ground_texture_find(g->data, g->size, &nb->ground_texture))
        nb->ground_texture_present = 1;
    if (instance) return;
    std::printf("region %-12s: %3ld MB, %5d meshes, %d tex keys\n", g->name, (long)(g->size >> 20), g->mesh1 - g->mesh0,
                known);
    // A consistency check on the walk: each object seen should have been emitted, sent to the
    // vista or have produced nothing. For example 100 seen = 80 + 15 + 5 prints "(closed)".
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
    // All instance meshes belong to the home region, which gets the full range; the others get an
    // empty one. This replaces the ranges set while reading the regions.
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
    // The P8 bit is tested first, so it decides the name whatever other bits are set.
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
    // Gathers the distinct textures in order of first use and stops at 512, which also bounds the
    // linear search for repeats.
    for (int32_t i = 0; i < v->count && keys.size() < 512; i++)
        if (std::find(keys.begin(), keys.end(), v->items[i].texture_key) == keys.end()) keys.push_back(v->items[i].texture_key);
    for (uint32_t key : keys) {
        // Starting values outside the byte range, so that the first vertex alpha replaces both. If
        // no mesh has colours, vmax stays negative and both are reported as -1.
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
        // The regions' own packs are tried in order and the master last. The pack that resolves
        // the key first supplies the texture.
        for (int32_t r = 0; r < nb->region_count && !ok; r++)
            ok = nb->rgn[r].data &&
                 kz_tpk_decode(nb->rgn[r].data, nb->rgn[r].size, nb->rgn[r].tpk.entries, nb->rgn[r].tpk.count, key, &t);
        if (!ok && nb->master)
            ok = kz_tpk_decode(nb->master, nb->master_size, nb->master_tpk.entries, nb->master_tpk.count, key, &t);
        if (!ok) {
            std::printf("VALPHA %-28s %08x   UNRESOLVED\n", name, key);
            continue;
        }
        // Without an alpha plane the texture counts as fully opaque: every pixel is 255 and none
        // is 0.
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
        // Each texture is decoded for its one report line and released before the next.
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
    // Both detailed reports are off unless their environment variable exists; its value does not
    // matter.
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
        // Lowers terrain by 0.05, so that where road and terrain lie at the same height the road
        // ends up on top and wins a height query made from above.
        if (m->category != MESH_TERRAIN || !m->vertices) continue;
        for (int32_t k = 0; k < m->vertex_count; k++) m->vertices[5 * (int64_t)k + 2] -= 0.05f;
    }
}

// Steps 10 and 11: mesh bounds, the ground grid and the vista report.
static void load_ground(neighborhood* nb) {
    // Needs the final scene: the bounds are matched to meshes by index, and the grid keeps the
    // address of the mesh array. If either step fails the load still succeeds, with queries
    // falling back to a scan, and the vista report is skipped.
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
    // Refuses a bad combination before anything is allocated. Later failures return at once and
    // leave what was loaded in nb, so the caller has to hand the record on for release.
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
    // Before classification and the collision walls, so that the region ranges can be adjusted
    // while they still cover just the loaded meshes.
    if (nb->scene.count > 1) world_dedup(nb);
    lower_terrain(&nb->scene);
    if (!world_collision_classify(nb, bundle)) return false;
    if (world_collision_source() == WORLD_COLLISION_BUNDLE && !world_track_collision(nb, tracks, bundle, req))
        return false;
    // After every step that may append meshes. Growing the array can move it, and the grid would
    // then point at freed memory.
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
    // The record is copied into w even when a step failed, so that world_neighborhood_free can
    // release the partial load. The copy is shallow: w takes over all the arrays and only the
    // shell is freed here. Whatever w held before is overwritten without being freed, so the
    // caller must free it first.
    bool ok = load_steps(nb, tracks, bundle, req);
    w->neighborhood = *nb;
    std::free(nb);
    // Zero covers a failed load as well as one that found no meshes.
    return ok ? w->neighborhood.scene.count : 0;
}

// The key's scripted object name and, from its eight corner records, its size.
static void scripted_def_at(const uint8_t* b, int64_t size, int64_t p, scripted_def* d) {
    // p is the offset of the name, and the key stands in the four bytes before it. The size fields
    // stay zero if no corner table is found.
    std::memset(d, 0, sizeof *d);
    d->key = kz_rd_u32(b + p - 4);
    int64_t n = 0;
    while (n < 31 && p + n < size && b[p + n]) n++;
    std::memcpy(d->name, b + p, (size_t)n);
    // The marker's exact position varies, so each aligned step between 32 and 159 bytes behind the
    // name is tried.
    for (int64_t q = p + 32; q <= p + 159 && q + 4 <= size; q += 4) {
        if (kz_rd_u32(b + q) != 0x39201u) continue;
        // 408 bytes are what the eight records take up: 24 to the first, plus 8 x 48.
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
        // The size is the extent of the eight corners: corners from -2 to 3 in x give a size_x of
        // 5, wherever the object's origin lies.
        d->size_x = hi[0] - lo[0];
        d->size_y = hi[1] - lo[1];
        d->height = hi[2] - lo[2];
        break;
    }
}

// Lists the scripted objects of the loaded regions, one entry per key, and returns how many were
// stored. Regions whose file cannot be read are passed over, and the search ends when out is full.
int32_t world_scripted_defs(const world* w, const char* tracks, scripted_def* out, int32_t capacity) {
    if (!w || !tracks || !out || capacity <= 0) return 0;
    int32_t n = 0;
    const neighborhood* nb = &w->neighborhood;
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS && n < capacity; r++) {
        const char* name = nb->rgn[r].name;
        char file[WORLD_REGION_NAME + 8];
        // The definitions are in the region's companion file, whose name lacks the "STREAM"
        // prefix: STREAML4RA leads to L4RA.BUN.
        std::snprintf(file, sizeof file, "%s.BUN", has_prefix(name, "STREAM") ? name + 6 : name);
        int32_t size = 0;
        uint8_t* b = read_in(tracks, file, &size);
        if (!b) continue;
        // Tries every byte offset, as the records are found by their content. Starting at 40 keeps
        // the reads in front of the name inside the buffer.
        for (int64_t p = 40; p + 32 <= size && n < capacity; p++) {
            if ((std::memcmp(b + p, "ZCV_", 4) != 0 && std::memcmp(b + p, "ZCS_", 4) != 0) || kz_rd_u32(b + p - 12) != 1 ||
                kz_rd_u32(b + p - 8) != 8)
                continue;
            uint32_t key = kz_rd_u32(b + p - 4);
            bool listed = false;
            // The same object can appear in several places or regions, and the first occurrence is
            // the one kept.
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
    // A name that fills its field has no terminator. It is rejected here, before strcmp and the
    // hash function are given it as a C string.
    if (n == 0 || n == KZ9_TC_GROUP_NAME_LEN) return false;
    uint32_t hash = kz_rd_u32(rec);
    if (index == 0) return hash == 0 && std::strcmp(name, "NONE") == 0;
    return hash == race_ai_name_hash(name);
}

// Visitor that copies the collision group table into st. Once ok has been cleared, further calls
// do nothing, so one bad record spoils the whole result.
int kz9_tc_groups_visit(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    kz9_tc_group_state* st = (kz9_tc_group_state*)user;
    if (!st->ok) return 0;
    if (id != KZ9_TC_GROUPS) return kz_chunk_is_container(id);
    // Later tables are counted though not read, which lets tc_read_groups insist on exactly one.
    if (st->chunks++ > 0) return 0;  // only the first is read
    int64_t size = (int64_t)end - start;
    // The upper bound keeps the copies below within the fixed groups array, and the remainder test
    // rules out a partial last record.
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
        // Copied because the file's buffer is released straight after the walk.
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
    // The slot numbers are the indices into tc_children, where tc_container and tc_cells_ok use
    // them directly.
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
        // Moved on before the tests, so that skipping a padding chunk with id 0 still advances the
        // loop.
        pos = pay + (int32_t)size;
        if (id == 0) continue;
        int slot = tc_child_slot(id);
        // An unknown id or a second copy of a known child makes the container invalid.
        if (slot < 0 || c->at[slot] >= 0) return false;
        c->at[slot] = pay;
        c->len[slot] = (int32_t)size;
    }
    for (int k = 0; k < 4; k++)
        if (c->at[k] < 0) return false;
    return true;
}

static bool tc_cells_ok(const uint8_t* b, const tc_children* c, int64_t cells, int64_t polygons) {
    // Checks the file's own cell index against the polygons. It is only validated, not kept:
    // clipping renumbers the polygons, and tc_grid_build makes a new grid for them.
    if ((int64_t)c->len[2] != cells * KZ9_TC_CELL_SIZE || c->len[3] % KZ9_TC_CELL_LIST_SIZE != 0) return false;
    int64_t running = 0;
    for (int64_t i = 0; i < cells; i++) {
        const uint8_t* e = b + c->at[2] + i * KZ9_TC_CELL_SIZE;
        // The lists have to follow one another without gaps: counts of 2, 0 and 3 require starts
        // of 0, 2 and 2, and 5 list entries in all.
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
    // The group is used later to index the group table, so an unknown one is refused here.
    if (r[KZ9_TC_POLY_GROUP_AT] >= st->group_count || kz_rd_i16(r + KZ9_TC_POLY_MARK_AT) != -1) return false;
    float base = (float)kz_rd_i16(r + KZ9_TC_POLY_BASE_AT);
    for (int k = 0; k < 4; k++) {
        float* c = out->corners[k];
        c[0] = (float)kz_rd_i16(r + KZ9_TC_POLY_X_AT + 2 * k) / (float)KZ9_TC_XY_UNITS;
        c[1] = (float)kz_rd_i16(r + KZ9_TC_POLY_Y_AT + 2 * k) / (float)KZ9_TC_XY_UNITS;
        // Coordinates are fixed-point integers. The four corner heights are offsets from one base
        // per polygon, which is given in whole units.
        c[2] = base + (float)kz_rd_i16(r + KZ9_TC_POLY_Z_AT + 2 * k) / (float)KZ9_TC_Z_UNITS;
        for (int a = 0; a < 3; a++)
            if (!tc_inside(c[a], lo[a], hi[a])) return false;
    }
    out->region_word = region_word;
    // The byte offset in the bundle identifies the polygon, and kz9_polygon_key turns it into the
    // wall mesh's instance key.
    out->source_offset = at;
    uint64_t head = 0;
    // Packs the first eight bytes with r[0] lowest, which is the byte tc_make_walls reads back as
    // the group.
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
    // Compares bounding boxes, so a polygon that crosses the square is kept whole and one that
    // just touches its edge counts as inside.
    return b[2] < sq[0] || b[0] > sq[2] || b[3] < sq[1] || b[1] > sq[3];
}

// Doubles from 256 entries. The limit matters because the grid stores polygon numbers as 32-bit
// ints.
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

// Validates the whole container before any polygon is added, then converts the records one by one.
// A false return can therefore leave earlier polygons in st, which the caller discards.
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
    // Counts all polygons in the source, whereas st->count holds those left after clipping.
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

// Visitor for the region's bundle: it converts each track container it is shown, and after a
// failure it ignores the rest.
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

// Writes first column, last column, first row and last row, all clamped into the grid.
// tc_grid_build calls it once to count and once to fill, so both passes see the same cells.
void kz9_tc_index_cells(const tc_polygon* p, float ox, float oy, int32_t columns, int32_t rows, int32_t out[4]) {
    float b[4];
    tc_box(p, b);
    const float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
    double dx = (double)x1 - x0, dy = (double)y1 - y0;
    // The margin of 3 % of the diagonal plus 0.05 lists a polygon slightly beyond its edges. For a
    // 40 by 30 polygon at the origin it is 50 x 0.03 + 0.05 = 1.55, so with 32 m cells it covers
    // columns 0 to 1 and row 0.
    double m = std::sqrt(dx * dx + dy * dy) * 0.03 + 0.05;
    const double cell = KZ9_TC_GRID_METRES;
    out[0] = tc_clamp_cell(std::floor((x0 - m - ox) / cell), columns);
    out[1] = tc_clamp_cell(std::floor((x1 + m - ox) / cell), columns);
    out[2] = tc_clamp_cell(std::floor((y0 - m - oy) / cell), rows);
    out[3] = tc_clamp_cell(std::floor((y1 + m - oy) / cell), rows);
}

// The 32 m grid over the kept polygons: a counting sort into flat arrays.
static bool tc_grid_build(track_collision* tc) {
    // No polygons is a valid outcome, for instance after clipping, and leaves the grid fields at
    // zero.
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
    // The limits are tested in double, before the casts, so that neither the int conversion nor
    // the product of the two can overflow. NaN fails the negated tests.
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
        if (refs > INT32_MAX) {
            std::free(starts);
            return false;
        }
        // Counts are stored one entry further on, which lets the running sum below turn them into
        // start offsets in place.
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) starts[(int64_t)y * nc + x + 1]++;
    }
    // Counts of 2, 0 and 1 become the starts 0, 2, 2, 3: cell c owns the entries from starts[c] up
    // to starts[c + 1].
    for (int64_t c = 0; c < cells; c++) starts[c + 1] += starts[c];
    int32_t* lists = (int32_t*)std::malloc((size_t)(refs > 0 ? refs : 1) * sizeof(int32_t));
    int32_t* next = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    if (!lists || !next) {
        std::free(starts);
        std::free(lists);
        std::free(next);
        return false;
    }
    // A working copy serves as the write position of each cell, so that starts itself stays
    // unchanged.
    std::memcpy(next, starts, (size_t)cells * sizeof(int32_t));
    for (uint64_t i = 0; i < tc->local_count; i++) {
        int32_t r[4];
        kz9_tc_index_cells(&tc->polygons[i], ox, oy, nc, nr, r);
        for (int32_t y = r[2]; y <= r[3]; y++)
            for (int32_t x = r[0]; x <= r[1]; x++) lists[next[(int64_t)y * nc + x]++] = (int32_t)i;
    }
    std::free(next);
    // The grid is stored only once everything has succeeded; on a failure its arrays have been
    // freed above and tc holds just the polygons.
    tc->grid_origin_x = ox;
    tc->grid_origin_y = oy;
    tc->grid_columns = nc;
    tc->grid_rows = nr;
    tc->cell_starts = starts;
    tc->cell_polygons = lists;
    return true;
}

// A key that stays the same from load to load, made from a tag, the bundle's name hash and the
// polygon's byte offset. The bytes are laid out explicitly, lowest first, so the result does not
// depend on the machine's byte order.
uint64_t kz9_polygon_key(uint32_t bundle_hash, int64_t source_offset) {
    uint8_t bytes[24];
    uint64_t words[3] = {KZ9_POLY_TAG, (uint64_t)bundle_hash, (uint64_t)source_offset};
    for (int w = 0; w < 3; w++)
        for (int k = 0; k < 8; k++) bytes[8 * w + k] = (uint8_t)(words[w] >> (8 * k));
    uint64_t h = KZ9_POLY_KEY_SEED;
    fnv_bytes(&h, bytes, sizeof bytes);
    // Zero would read as "no instance key".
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
    // Skips the 15 characters of the prefix. "0" is tested separately because a zero from
    // wg_numeric_id counts as "no number" here.
    const char* n = name + 15;
    return wg_numeric_id(n) != 0 || std::strcmp(n, "0") == 0;
}

// With effective 0 every group stands. With -1 the groups tied to an event fall away. With a real
// event, that event's groups and the untied ones stand, except demo and career barriers.
static bool tc_keeps(const track_collision* tc, uint32_t group, int32_t effective) {
    if (effective == 0) return true;
    const char* name = tc_group_name(tc, group);
    int32_t ev = wg_event_id(name);
    if (ev != 0 && ev != effective) return false;
    return !(effective > 0 && tc_demo_or_career(name));
}

// A steep polygon at least 0.3 m tall becomes a wall mesh.
static int tc_wall_mesh(const tc_polygon* p, uint64_t key, scene_mesh* out) {
    // Returns 1 for a wall, 0 for a polygon that does not qualify and -1 when out of memory. Only
    // after a 1 does out own its arrays; they are released in the other cases.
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
    // The quad is tested as its two triangles, and one that qualifies is enough, since a bent
    // polygon may have one flat half.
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
        // Meshes that carry a group key keep their collision.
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
        // Removes the walls but leaves not_ground alone, so roads and terrain can still be found
        // by the ground queries.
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
    // The groups are in the companion file, while the polygons come from the region's own bundle,
    // already in memory. STREAML4RA leads to L4RA.BUN.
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
    // Clipping applies to instance requests with a positive radius. A centre of (100, 50) and a
    // radius of 20 give the square 80, 30, 120, 70.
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
    // In instance mode the event comes from the selection made while the scene was built,
    // otherwise straight from the request. No request means 0, and -1 stands for free driving.
    int32_t ev = req ? (req->mode != 0 ? nb->selection.selection_mode : req->event_id) : 0;
    if (ev < -1 || ev > 65535) return false;
    *requested = ev;
    *effective = ev;
    // An event without a group of its own falls back to 0, which keeps all groups. If 42 is
    // requested and no group names it, the result is requested 42 and effective 0.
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
    // Ownership moves before the results are checked, so tc_discard also frees the polygons of a
    // walk that failed partway.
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
    // Reserves room without changing the mesh count. The array may move, so pointers to meshes
    // taken before this call must not be used after it.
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
    // Everything that can fail runs first. The scene's meshes are altered only below, where no
    // step can fail any more.
    bool ok = tc_effective_event(nb, req, &requested, &effective) &&
              tc_make_walls(tc, race_ai_name_hash(bundle), effective, &walls) && tc_scene_room(&nb->scene, walls.size());
    if (!ok) {
        tc_free_walls(&walls);
        tc_discard(tc);
        return tc_fail("invalid or missing BUN track collision data in %s\n", bundle);
    }
    scene* sc = &nb->scene;
    // Must come before the new walls are added: they are wall meshes without a group key and would
    // lose their collision too.
    tc_soften_scene(sc);
    // The records are copied with their array pointers, so the scene owns the arrays from here on
    // and the list must not free them.
    for (const scene_mesh& m : walls) sc->items[sc->count++] = m;
    std::printf("BUN collision: %zu groups, %zu source polygons, %zu local polygons, %d wall meshes; %zu activation "
                "groups, event=%d effective=%d\n",
                (size_t)tc->container_count, (size_t)tc->source_count, (size_t)tc->local_count, (int)walls.size(),
                (size_t)tc->group_count, requested, effective);
    return true;
}

int world_track_collision(neighborhood* nb, const char* tracks, const char* bundle, const world_load_request* req) {
    if (!nb || !tracks || !bundle) return 0;
    // Starts from an empty record, so polygons of an earlier call are released and a failure
    // leaves no track collision behind.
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
// Points at an empty grid when no other is active, so readers can use it without a null test. The
// empty grid has no meshes, which active_cell takes as "not this scene".
std::atomic<ground_grid*> g_active_grid{&g_empty_grid};

// Bounds on a grid that hostile coordinates could blow up: as many cells as
// the wall grid allows (a square of 131 km, wider than the +-60 km any vertex
// may lie at), and a reference list of at most 16 M entries. A real city
// needs a few thousand of each.
static const int64_t GROUND_MAX_CELLS = PHYS_WALL_GRID_MAX_CELLS;
static const int64_t GROUND_MAX_REFS = 0x1000000;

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
    // Withdraws the grid from the queries before its arrays are freed, and clears the two physics
    // hooks along with it. A grid that is not the active one leaves both as they are.
    ground_grid* expected = grid;
    if (grid != &g_empty_grid && g_active_grid.compare_exchange_strong(expected, &g_empty_grid)) {
        g_phys_prop_impact_hook = nullptr;
        g_phys_wall_buried_hook = nullptr;
    }
    std::free(grid->cell_start);
    std::free(grid->list);
    std::free(grid->list_box);
    std::memset(grid, 0, sizeof *grid);
}

// The box of a mesh's own vertices, widened so that every point the picker's
// 1 % edge tolerance accepts lies inside it: such a point stays within 2 % of
// the triangle's extent of its box; the margin allows for more than that
// and for rounding.
static void mesh_pick_box(const scene_mesh* m, float out[4]) {
    float b[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    if (m->vertices) widen_bounds(b, m->vertices, m->vertex_count);
    if (b[0] > b[2] || b[1] > b[3]) {
        out[0] = out[1] = 1e30f;  // no usable vertex: never a candidate
        out[2] = out[3] = -1e30f;
        return;
    }
    // For a mesh 20 long and 10 wide the margin is 0.05 x 20 + 0.05 = 1.05 on every side.
    float ext = std::max(b[2] - b[0], b[3] - b[1]);
    float margin = 0.05f * ext + 0.05f;
    out[0] = b[0] - margin;
    out[1] = b[1] - margin;
    out[2] = b[2] + margin;
    out[3] = b[3] + margin;
}

namespace {
struct cell_range {
    int32_t x0, x1, y0, y1;
};
}  // namespace

// Cell coordinates are taken in float, as the queries take them, so a point
// inside a mesh's bounds always lands in a cell that lists the mesh.
static int32_t cell_of(float v, float origin) { return sat_int(std::trunc((v - origin) / (float)WORLD_GROUND_CELL)); }

// Cuts the mesh's range to the grid and returns false if nothing is left. An inverted box
// saturates to opposite ends of the int range and so comes out empty.
static bool mesh_cells(const float* bounds, float ox, float oy, int32_t nx, int32_t ny, cell_range* r) {
    r->x0 = std::max(cell_of(bounds[0], ox), 0);
    r->x1 = std::min(cell_of(bounds[2], ox), nx - 1);
    r->y0 = std::max(cell_of(bounds[1], oy), 0);
    r->y1 = std::min(cell_of(bounds[3], oy), ny - 1);
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

// Lists for each cell the ground meshes whose bounds touch it. bounds must come from
// world_mesh_bounds_build on the same scene. On failure it returns 0 and the old grid is left
// untouched. The new grid is not made active here.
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
    // Tested before the casts below, since converting an out-of-range float to an integer is
    // undefined.
    if (!(cx >= 0.0f && cx < 2147483647.0f && cy >= 0.0f && cy < 2147483647.0f)) return 0;
    // An extent of 2.5 cells needs three of them, hence the added one.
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
    if (!start || !next || !list || !boxes) {
        std::free(start);
        std::free(next);
        std::free(list);
        std::free(boxes);
        return 0;
    }
    for (int32_t i = 0; i < sc->count; i++) {
        if (!is_ground_mesh(&sc->items[i])) continue;
        cell_range r;
        if (!mesh_cells(bounds + 4 * (int64_t)i, mnx, mny, (int32_t)nx, (int32_t)ny, &r)) continue;
        // Same scheme as tc_grid_build: count one entry ahead, sum up to start offsets, then fill
        // through a moving copy of the starts.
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
        float box[4];
        mesh_pick_box(&sc->items[i], box);
        for (int32_t y = r.y0; y <= r.y1; y++)
            for (int32_t x = r.x0; x <= r.x1; x++) {
                // Meshes are visited in ascending order, so every cell's list ascends too. Ties
                // between equal scores then fall to the same mesh as in a full scan.
                int32_t at = next[(int64_t)y * nx + x]++;
                list[at] = i;
                // With 1000 references, entry 7 has its min x at 7, min y at 1007, max x at 2007
                // and max y at 3007. Keeping the four values in separate runs is what allows the
                // vectorised test in cell_candidates.
                for (int k = 0; k < 4; k++) boxes[(int64_t)k * refs + at] = box[k];
            }
    }
    std::free(next);
    // If the old grid was active, this puts the empty one in its place, so the caller has to
    // activate the rebuilt grid again.
    world_ground_grid_free(grid);
    // The address doubles as the scene's identity: queries use the grid only for a scene with this
    // very mesh array.
    grid->meshes = sc->items;
    grid->origin_x = mnx;
    grid->origin_y = mny;
    grid->cells_x = (int32_t)nx;
    grid->cells_y = (int32_t)ny;
    grid->cell_start = start;
    grid->list = list;
    grid->list_box = boxes;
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

// The collision mode plays no part, so a road made non-solid for the track walls still carries the
// car.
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
    // det is twice the triangle's area seen from above. Near zero the triangle is vertical or
    // degenerate, has no single height under the point and would lead to a division by zero.
    if (det > -1e-9f && det < 1e-9f) return false;
    float w0 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / det;
    float w1 = ((a[0] - c[0]) * (y - c[1]) + (x - c[0]) * (c[1] - a[1])) / det;
    float w2 = 1.0f - w0 - w1;
    // The tolerance closes hairline gaps between neighbouring triangles. mesh_pick_box is widened
    // to match, so enlarging it means enlarging that margin too.
    if (w0 < -0.01f || w1 < -0.01f || w2 < -0.01f) return false;
    t->v0 = a;
    t->v1 = b;
    t->v2 = c;
    t->w0 = w0;
    t->w1 = w1;
    t->w2 = w2;
    // In the tolerance band a weight can be slightly negative, and the height then continues the
    // triangle's plane a little past its edge.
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
    // Turns the normal upwards, so the winding of a triangle makes no difference to the caller.
    if (n[2] < 0.0f) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Too short to normalise, so straight up is used instead.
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

static void pick_mesh(const scene_mesh* m, int32_t index, float x, float y, pick_best* best) {
    if (!mesh_pickable(m)) return;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
        tri_at t;
        if (!triangle_under(m, j, x, y, &t)) continue;
        float score;
        // A reference this large means none was given: the highest surface wins.
        if (best->ref >= 1e30f) {
            score = -t.z;
        } else {
            float d = t.z - best->ref;
            // Ground above the reference costs three times as much as ground below. From 10, a
            // deck at 12 scores 6 and a road at 5 scores 5, so the query stays on the lower road
            // instead of jumping up to the deck.
            score = d > 0.0f ? 3.0f * d : -d;
        }
        // The strict comparison keeps the first of equal candidates, and the negated form drops a
        // NaN score.
        if (!(score < best->score)) continue;
        best->score = score;
        best->found = true;
        best->mesh = index;
        best->tri = j / 3;
        best->kind = m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN;
        best->z = t.z;
        tri_normal(&t, best->normal);
        unit_up(best->normal);
    }
}

static wsurf_kind pick_out(const pick_best* best, float* out_z, float* out_normal, ground_hit* out_hit) {
    // Leaves the outputs alone when nothing was found, so callers that need a default fill them
    // beforehand, as wg_at does.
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
    // Scans a plain mesh array without a grid. With a map, a hit reports map[i] in place of i, so
    // a subset can answer in the numbering of the full scene. Here ref_z is used as given, and
    // 1e30 or more asks for the topmost surface.
    pick_best best;
    best.ref = ref_z;
    for (int32_t i = 0; meshes && i < count; i++) pick_mesh(&meshes[i], map ? map[i] : i, x, y, &best);
    return pick_out(&best, out_z, out_normal, out_hit);
}

namespace {
// The list entries of the active grid's cell under a point (at most 512).
struct grid_cell {
    const ground_grid* grid;
    int32_t first, count;
};
}  // namespace

// 1 on the active grid's scene (cell filled, possibly empty), -1 when the
// point lies outside that grid, 0 for any other scene.
static int active_cell(const scene* sc, float x, float y, grid_cell* cell) {
    const ground_grid* g = g_active_grid.load(std::memory_order_relaxed);
    if (!sc || !sc->items || !g->meshes || sc->items != g->meshes) return 0;
    float fx = (x - g->origin_x) / (float)WORLD_GROUND_CELL, fy = (y - g->origin_y) / (float)WORLD_GROUND_CELL;
    // The grid's cells were assigned by truncation, so a point up to one cell below the origin
    // also belongs to cell 0: a coordinate of -0.5 truncates to 0. NaN fails the negated tests and
    // counts as outside.
    if (!(fx > -1.0f) || !(fy > -1.0f) || !(fx < (float)g->cells_x) || !(fy < (float)g->cells_y)) return -1;
    int32_t cx = (int32_t)fx, cy = (int32_t)fy;  // toward zero
    if (cx >= g->cells_x || cy >= g->cells_y) return -1;
    int64_t c = (int64_t)cy * g->cells_x + cx;
    cell->grid = g;
    cell->first = g->cell_start[c];
    // The cap matches the size of the flag buffer in cell_candidates.
    cell->count = std::min(g->cell_start[c + 1] - cell->first, (int32_t)WORLD_GROUND_MAX_CANDIDATES);
    return 1;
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
    // Single & instead of && evaluates all four comparisons without branching. Each flag becomes a
    // byte of 0 or 1.
    for (int32_t i = 0; i < n; i++) in[i] = (uint8_t)((x >= x0[i]) & (x <= x1[i]) & (y >= y0[i]) & (y <= y1[i]));
    // The loop below reads whole groups of eight, so the last group is filled up with zeros.
    for (int32_t i = n; i < ((n + 7) & ~7); i++) in[i] = 0;
    // Eight flags at a time: most of a dense cell's entries miss the point.
    for (int32_t i = 0; i < n; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        // Clearing the lowest set bit steps from flag to flag. Flags at bytes 2 and 5 set bits 16
        // and 40, and dividing by 8 gives 2 and 5 again. This relies on little-endian byte order.
        for (; word; word &= word - 1) f(g->list[cell->first + i + (__builtin_ctzll(word) >> 3)]);
    }
}

static wsurf_kind wg_at(const scene* sc, float x, float y, float ref_z, float* out_z, float* out_normal,
                        ground_hit* out_hit) {
    // The defaults are written first, so that a miss returns the reference height and an upright
    // normal and not leftover values.
    if (out_z) *out_z = ref_z;
    if (out_normal) {
        out_normal[0] = 0.0f;
        out_normal[1] = 0.0f;
        out_normal[2] = 1.0f;
    }
    if (out_hit) default_hit(out_hit, ref_z);
    if (!sc || !sc->items) return WSURF_NONE;
    pick_best best;
    // A reference outside -2000 to 4000, or NaN, is replaced by the value that makes pick_mesh
    // choose the highest surface.
    best.ref = ref_z > -2000.0f && ref_z < 4000.0f ? ref_z : 1e30f;
    grid_cell cell;
    int on_grid = active_cell(sc, x, y, &cell);
    // A point outside the active grid has no ground, and no scan of the scene is made for it.
    if (on_grid < 0) return WSURF_NONE;
    if (on_grid > 0)
        cell_candidates(&cell, x, y, [&](int32_t mi) { pick_mesh(&sc->items[mi], mi, x, y, &best); });
    else
        for (int32_t i = 0; i < sc->count; i++) pick_mesh(&sc->items[i], i, x, y, &best);
    return pick_out(&best, out_z, out_normal, out_hit);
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

// Returns ref_z itself when there is no ground, which the result alone cannot tell apart from
// ground at that height.
float world_ground_z(const scene* sc, float x, float y, float ref_z) {
    float z = ref_z;
    wg_at(sc, x, y, ref_z, &z, nullptr, nullptr);
    return z;
}

int world_ground_patch_normal(const scene* sc, float x, float y, float heading, float front, float rear,
                              float half_width, const ground_hit* centre, float out_normal[3]) {
    // Fits a normal to the ground under a vehicle's footprint from four probes around the centre
    // hit. front and half_width are positive and rear is negative, measured from the centre.
    // Returns 0 and leaves out_normal alone when the probes do not describe one even surface.
    if (!sc || !centre || !out_normal || centre->kind == WSURF_NONE) return 0;
    if (!(front > 0.05f) || !(rear < -0.05f) || !(half_width > 0.05f)) return 0;
    float s = std::sin(heading), c = std::cos(heading);
    // The probes are front, rear, left and right, with left a quarter turn counter-clockwise from
    // the heading.
    const float px[4] = {x + front * c, x + rear * c, x - half_width * s, x + half_width * s};
    const float py[4] = {y + front * s, y + rear * s, y + half_width * c, y - half_width * c};
    const float dist[4] = {front, -rear, half_width, half_width};
    bool road = centre->kind == WSURF_ROAD;
    float slope = road ? 0.55f : 0.85f;
    float z[4];
    for (int i = 0; i < 4; i++) {
        if (wg_at(sc, px[i], py[i], centre->z, &z[i], nullptr, nullptr) != centre->kind) return 0;
        // Each probe must find the same kind of surface at a height its distance can explain: on
        // road 1.2 ahead the limit is 0.55 x 1.2 + 0.2 = 0.86. A kerb or a bridge edge ends the
        // attempt.
        if (!(std::fabs(z[i] - centre->z) <= slope * dist[i] + 0.2f)) return 0;
    }
    float tol = road ? 0.35f : 0.75f;
    float zf = z[0], zr = z[1], zl = z[2], zrt = z[3];
    // The height at the centre according to a straight line through the rear and front probes,
    // weighted because the two distances may differ.
    float zc = (front * zr - rear * zf) / (front - rear);
    float zm = (zl + zrt) * 0.5f;
    // The lengthwise estimate, the crosswise one and the real centre height must agree, which
    // rules out crests, dips and twisted ground.
    if (!(std::fabs(zc - centre->z) <= tol) || !(std::fabs(zm - centre->z) <= tol) || !(std::fabs(zm - zc) <= tol))
        return 0;
    // gx is the slope along the heading and hy the slope to the left. The next line turns both
    // into world axes, where the normal of a surface is (-dz/dx, -dz/dy, 1).
    float gx = (zf - zr) / (front - rear), hy = (zl - zrt) / (2.0f * half_width);
    float n[3] = {-(gx * c - hy * s), -(gx * s + hy * c), 1.0f};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; i++) out_normal[i] = n[i] / len;
    return 1;
}

// ---- wheel support, ride gather and ground sweep ---------------------------------------

namespace {
// The nearest surface is tracked regardless of reach, so that a failed query can still say whether
// the ground was above or below.
struct support_pick {
    float ref, up, down;
    float best = INFINITY;
    bool supported = false;
    ground_hit support;
    ground_hit nearest;
    float nearest_dist = 1e30f;
};
}  // namespace

static void wws_mesh(const scene_mesh* m, int32_t index, float x, float y, support_pick* sp) {
    if (!mesh_pickable(m)) return;
    wsurf_kind kind = m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
        tri_at t;
        if (!triangle_under(m, j, x, y, &t)) continue;
        float dz = t.z - sp->ref;
        // The normal is simply set upright here; only a supporting surface gets its real one.
        if (std::fabs(dz) < sp->nearest_dist) {
            sp->nearest_dist = std::fabs(dz);
            sp->nearest = {index, j / 3, kind, t.z, {0.0f, 0.0f, 1.0f}};
        }
        if (!(dz >= -sp->down && dz <= sp->up)) continue;
        float n[3];
        tri_normal(&t, n);
        float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Refuses faces steeper than about 72 degrees, where the normal's z is less than 0.3 of
        // its length. Such a face is a wall to a wheel.
        if (!(std::fabs(n[2]) >= 0.3f * len)) continue;
        // A ramp or kerb face the wheel has reached beats the flat ground.
        float score = std::fabs(dz);
        // A sloped face above the reference gets a negative score and so beats any flat surface:
        // flat ground at 0.02 scores 0.02, a ramp at 0.1 scores -0.1. The point must lie truly
        // inside the triangle, because the edge tolerance would let a ramp reach past its end.
        if (std::fabs(n[0]) + std::fabs(n[1]) > 0.005f * std::fabs(n[2]) && dz > 0.0f && t.w0 >= 0.0f && t.w1 >= 0.0f &&
            t.w2 >= 0.0f)
            score = -dz;
        if (!(score < sp->best)) continue;
        sp->best = score;
        sp->supported = true;
        sp->support = {index, j / 3, kind, t.z, {n[0], n[1], n[2]}};
        unit_up(sp->support.normal);
    }
}

// Looks for ground between down below and up above the expected wheel height. Without support it
// returns WSURF_NONE, yet support then holds the nearest surface out of reach, so callers must go
// by the return value or the reason, not by the hit.
wsurf_kind world_wheel_support(const scene* sc, float x, float y, float ref_z, float up, float down,
                               ground_hit* support, ground_hit* nearest, int32_t* reason) {
    support_pick sp;
    sp.ref = ref_z;
    sp.up = up;
    sp.down = down;
    default_hit(&sp.support, ref_z);
    default_hit(&sp.nearest, ref_z);
    grid_cell cell;
    int on_grid = sc && sc->items ? active_cell(sc, x, y, &cell) : 0;
    if (on_grid > 0)
        cell_candidates(&cell, x, y, [&](int32_t mi) { wws_mesh(&sc->items[mi], mi, x, y, &sp); });
    else if (on_grid == 0 && sc && sc->items)
        for (int32_t i = 0; i < sc->count; i++) wws_mesh(&sc->items[i], i, x, y, &sp);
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

// Probes the ground under four wheels and fills in contact, height and vertical speed for each,
// returning how many touch. Wheel offsets must already be in support. The three result arrays and
// ride may be null.
int32_t world_ride_gather(const scene* sc, const float body[3], float heading, const float displacement[2],
                          float heading_before, const ride_state* ride, wheel_support* support, ground_hit hits[4],
                          ground_hit nearest[4], int32_t reasons[4]) {
    if (!body || !support) return 0;
    const float dt = 1.0f / 60.0f;
    float s = std::sin(heading), c = std::cos(heading);
    // Without a ride state a fixed reach stands in for the suspension's.
    float reach = ride ? phys_ride_reach_down(ride, dt) : 0.18f;
    // Without a ride the wheels are expected on a plane through the body.
    float plane_z = body[2], fx = 0.0f, fy = 0.0f;
    if (!ride) {
        ground_hit h;
        if (world_wheel_support(sc, body[0], body[1], body[2], 0.25f, 0.18f, &h, nullptr, nullptr) != WSURF_NONE) {
            float nx = h.normal[0], ny = h.normal[1], nz = h.normal[2];
            // A surface too steep to give a sensible plane is ignored, and the wheels are expected
            // level with the body.
            if (std::fabs(nz) > 1e-6f && nz >= 0.3f) {
                plane_z = h.z;
                // The plane's slopes along the heading and to the left, so that below a wheel's
                // own offsets give its expected height.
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
        // Turns the wheel's offset from the vehicle's axes into the world's: at heading 0 the
        // offsets are simply added.
        float wx = body[0] + ox * c - oy * s, wy = body[1] + ox * s + oy * c;
        ground_hit h, nh;
        int32_t why = 0;
        wsurf_kind k = world_wheel_support(sc, wx, wy, expected, 0.25f, reach, &h, &nh, &why);
        if (hits) hits[i] = h;
        if (nearest) nearest[i] = nh;
        if (reasons) reasons[i] = why;
        support->contact[i] = k != WSURF_NONE ? 1 : 0;
        if (k == WSURF_NONE) {
            // A wheel in the air reports the height it was expected at and no vertical speed, so
            // its entry holds no value from an earlier call.
            support->ground_z[i] = expected;
            support->ground_vz[i] = 0.0f;
            continue;
        }
        contacts++;
        support->ground_z[i] = h.z;
        support->ground_vz[i] = phys_ride_support_vz(h.normal, disp, heading_before, heading, ox, oy, dt);
        float nx = h.normal[0], ny = h.normal[1], nz = h.normal[2];
        if (nz >= 0.3f) {
            // Keeps the steepest slope under any touching wheel, lengthwise for pitch and
            // crosswise for roll. Both start at zero on every call, so with no contact the limits
            // are zero.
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

static void wgs_mesh(const scene_mesh* m, int32_t index, const sweep_seg* sg, double* best, ground_hit* hit) {
    // Finds the earliest point where the segment passes down through one of the mesh's triangles,
    // and updates best and hit only for a crossing earlier than the best so far.
    if (m->index_count < 3 || !m->indices || !m->vertices) return;
    for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
        uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
        if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) continue;
        const float *a = m->vertices + 5 * i0, *b = m->vertices + 5 * i1, *c = m->vertices + 5 * i2;
        double v0[3] = {a[0], a[1], a[2]}, v1[3] = {b[0], b[1], b[2]}, v2[3] = {c[0], c[1], c[2]};
        bool out = false;
        // A triangle is skipped when all three corners lie beyond the same side of the segment's
        // box in x or y.
        for (int ax = 0; ax < 2 && !out; ax++) {
            double lo = sg->box[ax] - 0.001, hi = sg->box[ax + 2] + 0.001;
            out = (v0[ax] < lo && v1[ax] < lo && v2[ax] < lo) || (v0[ax] > hi && v1[ax] > hi && v2[ax] > hi);
        }
        if (out) continue;
        double e1[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
        double e2[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // A vertical face has no height under a point, and n[2] is the divisor below.
        if (!(std::fabs(n[2]) >= 1e-9)) continue;
        double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // The same limit of 0.3 as for wheels, squared to avoid a root. Solid meshes are exempt,
        // so a steep face on one still stops the sweep.
        if (m->collision != COLLISION_SOLID && n[2] * n[2] < 0.09 * nn) continue;
        if (n[2] < 0.0) {
            n[0] = -n[0];
            n[1] = -n[1];
            n[2] = -n[2];
        }
        // Dividing by n[2] makes d0 and d1 the heights of the two ends above the triangle's plane,
        // measured straight up.
        double d0 = ((sg->from[0] - v0[0]) * n[0] + (sg->from[1] - v0[1]) * n[1] + (sg->from[2] - v0[2]) * n[2]) / n[2];
        double d1 = ((sg->to[0] - v0[0]) * n[0] + (sg->to[1] - v0[1]) * n[1] + (sg->to[2] - v0[2]) * n[2]) / n[2];
        // Counts only a passage from above to below. Starting exactly on the surface counts;
        // ending exactly on it does not. With d0 = 2 and d1 = -1 the crossing lies at f = 2/3.
        if (!(d0 >= 0.0 && d1 < 0.0)) continue;
        double f = d0 / (d0 - d1);
        if (!(f < *best)) continue;
        double px = sg->from[0] + (sg->to[0] - sg->from[0]) * f - v0[0];
        double py = sg->from[1] + (sg->to[1] - sg->from[1]) * f - v0[1];
        // Computed again from the edges because n may have been flipped, while the two numerators
        // follow the triangle's own winding.
        double den = e1[0] * e2[1] - e1[1] * e2[0];
        double u = (e2[1] * px - e2[0] * py) / den, v = (e1[0] * py - e1[1] * px) / den;
        if (!(u >= 0.0 && v >= 0.0 && u + v <= 1.0)) continue;
        *best = f;
        double len = std::sqrt(nn);
        *hit = {index, j / 3, m->category == MESH_ROAD ? WSURF_ROAD : WSURF_TERRAIN,
                (float)(sg->from[2] + (sg->to[2] - sg->from[2]) * f),
                {(float)(n[0] / len), (float)(n[1] / len), (float)(n[2] / len)}};
    }
}

static bool sweep_mesh_ok(const scene_mesh* m) { return !m->not_ground && is_ground_mesh(m); }

// Returns how far along the segment the ground is met, as a fraction from 0 to 1, and 1 when
// nothing is met. out is reset first, so its mesh is -1 on a miss.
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
    // The grid narrows the search to the cells under the segment's box, including those a diagonal
    // segment does not cross.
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
        // The segment lies wholly beside the grid, where there is no ground mesh.
        if (x0 > x1 || y0 > y1) return 1.0f;
        int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
        for (int32_t cy = y0; cy <= y1; cy++)
            for (int32_t cx = x0; cx <= x1; cx++) {
                int64_t c = (int64_t)cy * g->cells_x + cx;
                // Reads the whole cell, without the candidate limit of the point queries. A mesh
                // listed in several cells is tested again, which changes nothing because a later
                // crossing has to be strictly earlier.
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
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", "src/world.cpp", line, func, text);
    std::fflush(stderr);
    std::abort();
}
// Stays active in builds that disable assert. It is variadic so that a condition may contain
// commas outside parentheses.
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
    // These scenes are local and do not match the active grid's mesh array, so the checks run
    // through the full scan.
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
    // At (0.25, 0.25) the tilted triangle is at 10.125. From 0 it scores 3 x 10.125 = 30.375
    // against 0 for the flat one, so the flat one is chosen.
    WORLD_CHECK(world_ground_pose(&s,0.25f,0.25f,0.0f,&z,n)==WSURF_ROAD);
    WORLD_CHECK(fabsf(z)<1e-6f && fabsf(n[2]-1.0f)<1e-6f);
    WORLD_CHECK(world_ground_pose(&s,0.25f,0.25f,10.0f,&z,n)==WSURF_ROAD);
    ground_hit hit;
    // From 10 the tilted triangle scores 3 x 0.125 = 0.375 and the flat one 10, so mesh 1 is
    // expected. Its slope of 0.5 gives a normal of about (-0.447, 0, 0.894).
    WORLD_CHECK(world_ground_hit(&s,0.25f,0.25f,10.0f,&hit)==WSURF_ROAD);
    WORLD_CHECK(hit.mesh==1 && hit.tri==0 && fabsf(hit.z-z)<1e-6f);
    WORLD_CHECK(fabsf(hit.normal[0]-n[0])<1e-6f && fabsf(hit.normal[1]-n[1])<1e-6f && fabsf(hit.normal[2]-n[2])<1e-6f);
    WORLD_CHECK(z>10.0f && z<11.0f && n[0]<-0.4f && n[2]>0.8f);
    // The normal given here does not fit the plane, so the check passes only if the result is
    // computed from the probes. A slope of 0.1 gives (-0.1, 0, 1) / 1.00499, the values tested
    // below.
    ground_hit centre = {0, 0, WSURF_ROAD, 0.0f, {0.6f, 0.0f, 0.8f}};
    float pn[3];
    WORLD_CHECK(world_ground_patch_normal(&ps,0,0,0,1.2f,-1.2f,0.7f, &centre,pn));
    WORLD_CHECK(fabsf(pn[0]+0.0995037f)<1e-4f && fabsf(pn[1])<1e-5f && fabsf(pn[2]-0.995037f)<1e-4f);
    return 1;
}
