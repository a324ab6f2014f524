/*
 * Loads one rim style from a brand's geometry file, pairs it with a texture from the shared wheel
 * pack and swaps it into a rim_set. rims_startup reads the pack and the first brand; later changes
 * from rims_request and rims_cycle also pass through load_into to load_rim_style, which builds the
 * new rim in local variables and replaces the old one only after its last check has passed. Brand,
 * style and geometry buffer therefore still match after a failed change. Requests and results
 * travel through g_dbg. rims_startup has to come first, since it clears the set without freeing
 * what it held.
 */
#include "driver/main_rims.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_car.h"
#include "data/kz_texture.h"
#include "data/resource.h"
#include "driver/main_debug.h"
#include "render/tex_override.h"

const char wheel_brands[RIM_BRAND_COUNT][RIM_BRAND_LEN] = {
    "RKPZ", "BBS", "ENKEI", "VOLK", "OZ", "MOMO", "ADVAN", "AVUS", "KONIG", "LOWENHART", "RACINGHART", "ROTA", "WORK",
    "5ZIGEN", "LEXANI"};

rim_set g_rims;

// The brand indexes wheel_brands unchecked, so callers pass 0 or a value already tested against
// RIM_BRAND_COUNT.
static void brand_path(char* out, size_t size, const char* dir, int32_t brand) {
    snprintf(out, size, "%s/CARS/WHEELS/GEOMETRY_%s.BIN", dir, wheel_brands[brand]);
}

// ---------------------------------------------------------------------------
// One style

// The slices of the style's first model object.
static int collect_slices(const uint8_t* geo, int32_t length, const uint32_t* keys, int32_t key_count, int32_t style,
                          scene* sc) {
    part_selection sel = {};
    sel.style = style;
    sel.reserved[1] = style;
    // A return of 0 can leave meshes in sc; load_rim_style frees the scene on its failure path.
    if (kz_load_car_colored(geo, length, sc, keys, key_count, &sel, 0) <= 0 || sc->items[0].serial == 0) return 0;
    int32_t tier = sc->items[0].serial;
    // Going from the end keeps the indices still to be visited valid while meshes are removed.
    // Item 0 supplies the serial and stays.
    for (int32_t i = sc->count - 1; i > 0; i--)
        if (sc->items[i].serial != tier) kz_scene_remove(sc, i);
    const scene_mesh* first = &sc->items[0];
    // The first mesh must itself carry the requested style number; a selection that produced some
    // other mesh counts as a failed load.
    return first->variant_kind == KZ_VARIANT_STYLE && first->variant_number == style;
}

static void prepare_slices(scene* sc) {
    int32_t triangles = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        kz_prepare_wheel_mesh(&sc->items[i]);
        triangles += sc->items[i].index_count / 3;
    }
    printf("  rim tier: %u, %d slices, %d source triangles per hub\n", (unsigned)sc->items[0].serial, sc->count,
           triangles);
    // Runs after the triangle total is taken, so the log line does not depend on what this pass
    // does to the meshes.
    for (int32_t i = 0; i < sc->count; i++) kz_open_wheel_backing(sc, i);
}

// Scales the positions (not normals or uv) so the rim's radius is the car's.
static int fit_slices(scene* sc, float radius) {
    float b[6];
    kz_mesh_bbox(sc->items[0].vertices, sc->items[0].vertex_count, b);
    // Entries 0, 1 and 4, 5 are the x and z limits, so a quarter of the summed extents is the mean
    // radius. Extents of 0.60 and 0.64 give 0.31, and a wheel radius of 0.341 then scales by 1.10.
    float rim_r = ((b[1] - b[0]) + (b[5] - b[4])) * 0.25f;
    if (!std::isfinite(rim_r) || !(rim_r > 0.0001f)) return 0;
    float k = radius / rim_r;
    // One factor, measured on the first slice, is applied to all slices so that they keep fitting
    // together. A vertex is five floats, the first three being its position.
    for (int32_t i = 0; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        for (int32_t v = 0; v < m->vertex_count; v++)
            for (int a = 0; a < 3; a++) m->vertices[(size_t)v * 5 + a] *= k;
    }
    printf("  rim fit: rimR %.3f -> car wheel %.3f (x%.2f)\n", rim_r, radius, k);
    return 1;
}

static void print_diffuse(uint32_t key, const decoded_texture* img) {
    long sum[3] = {0, 0, 0}, bmin = 255, bmax = 0;
    size_t n = (size_t)img->width * img->height;
    for (size_t i = 0; i < n; i++) {
        const uint8_t* p = img->rgb + 3 * i;
        for (int c = 0; c < 3; c++) sum[c] += p[c];
        if (p[2] < bmin) bmin = p[2];
        if (p[2] > bmax) bmax = p[2];
    }
    // An image without pixels divides by 1 and prints zeros.
    long div = n ? (long)n : 1;
    printf("  rim diffuse: texkey %08x -> %s (%dx%d) avg RGB %ld,%ld,%ld  B[min %ld..max %ld]\n", key, "bound",
           (int)img->width, (int)img->height, sum[0] / div, sum[1] / div, sum[2] / div, n ? bmin : 0, n ? bmax : 0);
}

// Runs as a chain in which ok gates each stage: slices, fit, texture decode, mesh upload, texture
// upload. The out arguments are not touched until the chain has succeeded. The geometry, keys and
// pack remain the caller's.
int load_rim_style(const uint8_t* geometry, int32_t length, const uint32_t* keys, int32_t key_count, int32_t style,
                   scene* rim_scene, gpumesh** rim_gpu, int32_t* rim_count, const uint8_t* pack, int32_t pack_len,
                   rhi_handle* rim_texture, int32_t* rim_mode, float wheel_radius) {
    if (!geometry || length <= 0 || !std::isfinite(wheel_radius)) return 0;
    scene sc = {};
    gpumesh* gpu = nullptr;
    decoded_texture img = {};
    rhi_handle texture = 0;
    int ok = collect_slices(geometry, length, keys, key_count, style, &sc);
    if (ok) {
        prepare_slices(&sc);
        // A radius of 0 or less skips the fit and leaves the rim at its file size.
        ok = !(wheel_radius > 0) || fit_slices(&sc, wheel_radius);
    }
    uint32_t key = ok ? sc.items[0].texture_key : 0;
    if (ok) {
        int32_t table = 0;
        // A texture key of 0 or a missing pack leaves slots null and so fails the load.
        const uint8_t* slots = key && pack ? kz_tpk_slots(pack, pack_len, &table) : nullptr;
        ok = slots && kz_load_car_tex_from_slots(pack, pack_len, slots, table, key, &img) && img.width > 0 &&
             img.height > 0 && img.rgb;
    }
    if (ok) {
        gpu = upload_scene(&sc);
        ok = car_gpu_complete(gpu, sc.count);
    }
    if (ok) {
        // The texture is uploaded last, so the failure branch has no texture handle to destroy.
        texture = upload_tpk_keyed(key, "WHEELS", &img);
        ok = texture != 0;
    }
    if (!ok) {
        kz_tex_free(&img);
        free_scene_gpu(gpu, sc.count);
        kz_free_scene(&sc);
        fprintf(stderr, "Wheel style %d could not be loaded; keeping current wheels.\n", style);
        return 0;
    }
    int32_t mode = kz_tex_mode(img.draw_usage, img.draw_blend);
    render_texture_clamp(texture);
    print_diffuse(key, &img);
    kz_tex_free(&img);
    // The old meshes are freed while *rim_count still holds their number. The assignments below
    // then hand sc's buffers to the caller, which is why sc is not freed on this path.
    free_scene_gpu(*rim_gpu, *rim_count);
    kz_free_scene(rim_scene);
    if (*rim_texture) rhi_texture_destroy(*rim_texture);
    *rim_scene = sc;
    *rim_gpu = gpu;
    *rim_count = sc.count;
    *rim_texture = texture;
    *rim_mode = mode;
    printf("  rim material: draw mode %d\n", mode);
    return 1;
}

static int load_into(rim_set* r, const uint8_t* geo, int32_t len, int32_t style, float radius) {
    return load_rim_style(geo, len, r->keys, r->key_count, style, &r->sc, &r->gpu, &r->count, r->pack, r->pack_len,
                          &r->texture, &r->draw_mode, radius);
}

// ---------------------------------------------------------------------------
// Start-up, request, cycling

static void publish_brands(void) {
    g_dbg.rim_brands = wheel_brands;
    g_dbg.rim_brand_count = RIM_BRAND_COUNT;
}

void rims_startup(rim_set* rims, const char* data_dir, float wheel_radius) {
    memset(rims, 0, sizeof *rims);
    rims->style = 1;
    rims->procedural = make_wheel_tex();
    publish_brands();
    char path[4096];
    brand_path(path, sizeof path, data_dir, 0);
    // The buffer stays in the set even when style 1 fails, so rims_cycle can still try the brand's
    // other styles.
    rims->geometry = kz_read_file(path, &rims->length);
    snprintf(path, sizeof path, "%s/CARS/WHEELS/TEXTURES.BIN", data_dir);
    rims->pack = kz_read_file(path, &rims->pack_len);
    rims->key_count = rims->pack ? kz_car_tex_keys(rims->pack, rims->pack_len, rims->keys, RIM_KEY_MAX) : 0;
    if (load_into(rims, rims->geometry, rims->length, 1, wheel_radius))
        printf("rims: %s style %d, %d mesh(es)\n", wheel_brands[0], 1, rims->count);
    else
        printf("rims: library unavailable, using procedural wheels\n");
}

void rims_request(rim_set* rims, const char* data_dir, float wheel_radius) {
    publish_brands();
    if (!g_dbg.rim_request) return;
    // Cleared before the load, so a failing request is tried once and not again every frame.
    g_dbg.rim_request = 0;
    int32_t brand = g_dbg.rim_brand, style = g_dbg.rim_style;
    int ok = 0;
    if (brand < 0 || brand >= RIM_BRAND_COUNT) {
        ok = 0;
    } else if (brand == rims->brand) {
        ok = load_into(rims, rims->geometry, rims->length, style, wheel_radius);
    } else {
        char path[4096];
        brand_path(path, sizeof path, data_dir, brand);
        int32_t len = 0;
        uint8_t* geo = kz_read_file(path, &len);
        ok = load_into(rims, geo, len, style, wheel_radius);
        // The new file is adopted only together with a loaded rim. Otherwise rims->geometry and
        // rims->brand would disagree, and the next rims_cycle would load from the wrong brand.
        if (ok) {
            free(rims->geometry);
            rims->geometry = geo;
            rims->length = len;
        } else {
            free(geo);
        }
    }
    if (ok) {
        printf("rims -> %s style %d (%d mesh(es))\n", wheel_brands[brand], style, rims->count);
        rims->brand = brand;
        rims->style = style;
    }
    g_dbg.rim_load_failed = 1 - ok;
    // Written back after a failure too, so a refused choice returns to the brand and style the set
    // holds.
    g_dbg.rim_brand = rims->brand;
    g_dbg.rim_style = rims->style;
}

int rims_cycle(rim_set* rims, float wheel_radius) {
    if (!rims->geometry) return 0;
    int styles[100];
    int n = kz_car_variant_numbers(rims->geometry, rims->length, KZ_VARIANT_STYLE, styles, 100);
    if (n <= 0) return 0;
    int start = 0;
    while (start < n && styles[start] <= rims->style) start++;
    // Past the last entry the search wraps. With styles 1, 2, 5 and style 2 current, the order
    // tried is 5, 1, 2; with 5 current it is 1, 2, 5.
    if (start == n) start = 0;
    // Assumed failed until a style loads. The early returns above leave the flag as it was.
    g_dbg.rim_load_failed = 1;
    for (int k = 0; k < n; k++) {
        int style = styles[(start + k) % n];
        if (!load_into(rims, rims->geometry, rims->length, style, wheel_radius)) continue;
        rims->style = style;
        g_dbg.rim_style = style;
        g_dbg.rim_load_failed = 0;
        printf("rims -> %s style %d (%d mesh(es))\n", wheel_brands[rims->brand], style, rims->count);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Inspector

void rims_inspector(const player_car* car, const rim_set* rims, const float pos[3], float heading, float speed) {
    if (!g_dbg.inspect_dump) return;
    g_dbg.inspect_dump = 0;
    int32_t i = g_dbg.inspect_mesh;
    if (i < 0 || i >= car->sc.count) {
        printf("[inspector] no mesh selected\n");
        return;
    }
    const scene_mesh* m = &car->sc.items[i];
    float b[6];
    kz_mesh_bbox(m->vertices, m->vertex_count, b);
    printf("\n[inspector] car mesh %d  cat=%d  verts=%d  tris=%d\n", i, m->category, m->vertex_count,
           m->index_count / 3);
    printf("  local bbox  x[%.4f,%.4f] y[%.4f,%.4f] z[%.4f,%.4f]\n", b[0], b[1], b[2], b[3], b[4], b[5]);
    // Speed is in metres per tick, so 60 ticks a second and 3.6 give km/h: 0.25 prints as 54.0.
    printf("  car world pos (%.2f,%.2f,%.2f) heading %.3f rad  %.1f km/h\n", pos[0], pos[1], pos[2], heading,
           speed * 60.0f * 3.6f);
    const wheel_config* s = &g_dbg.wheel_stance;
    printf("  wheel scale %.3f  stance: axle F%+.3f R%+.3f  track F%.3f R%.3f  ride %+.3f\n", g_dbg.wheel_scale,
           s->front_axle_x, s->rear_axle_x, s->front_track, s->rear_track, s->hub_height);
    for (int w = 0; w < 4; w++) {
        printf("  wheelT[%d] (column-major):\n", w);
        const float* t = car->wheel_transform[w];
        // Row r of a column-major matrix lies at r, 4 + r, 8 + r and 12 + r.
        for (int r = 0; r < 4; r++) printf("    % .4f % .4f % .4f % .4f\n", t[r], t[4 + r], t[8 + r], t[12 + r]);
    }
    if (rims->count > 0 && rims->sc.items) {
        const scene_mesh* r = &rims->sc.items[0];
        float rb[6];
        kz_mesh_bbox(r->vertices, r->vertex_count, rb);
        printf("  active rim: %d meshes, mesh0 %d verts, bbox x[%.3f,%.3f] y[%.3f,%.3f] z[%.3f,%.3f]\n", rims->count,
               r->vertex_count, rb[0], rb[1], rb[2], rb[3], rb[4], rb[5]);
    }
}

void rims_release(rim_set* rims) {
    free_scene_gpu(rims->gpu, rims->count);
    kz_free_scene(&rims->sc);
    rhi_texture_destroy(rims->texture);
    rhi_texture_destroy(rims->procedural);
    free(rims->geometry);
    free(rims->pack);
    // Clears the freed pointers, handles and counts so that later code sees an empty set.
    memset(rims, 0, sizeof *rims);
}
