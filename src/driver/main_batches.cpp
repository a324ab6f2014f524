/*
 * Gathers the batches the frame draws into one scene_batches, either uploading them from the scene
 * or pointing at those of a resident generation. batches_bring_up resets the struct, takes the
 * generation if there is one, then runs the helpers in order; these test in->generation and skip
 * uploads that it already covers. The owned flag records which way was taken, and batches_release
 * reads it to leave a generation's batches alone. The repaired highlight, debug shader and quad do
 * not depend on that flag.
 */
#include "driver/main_batches.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/tex_override.h"
#include "world/world.h"
#include "world/world_mesh.h"
#include "world/world_resident.h"

namespace {

// Appends a batch array to another; the source array is freed. 1 on success.
int append_batches(world_batch** to, int32_t* to_count, world_batch* from, int32_t from_count) {
    // The source array is used up on each path, failure included, so a caller must not touch it
    // afterwards.
    if (from_count <= 0) {
        free(from);
        return 1;
    }
    // A failed realloc leaves the old block as it was, so the target keeps its earlier batches and
    // just the new ones are dropped.
    world_batch* grown = (world_batch*)realloc(*to, (size_t)(*to_count + from_count) * sizeof(world_batch));
    if (!grown) {
        render_batch_array_free(&from, &from_count);
        return 0;
    }
    memcpy(grown + *to_count, from, (size_t)from_count * sizeof(world_batch));
    free(from);
    *to = grown;
    *to_count += from_count;
    return 1;
}

void sky_and_glow(scene_batches* b, const batches_inputs* in, const scene* sc) {
    if (!in->generation) {
        int32_t n = upload_cat_batches(sc, MESH_SKY, in->textures, &b->sky, in->draw_classes);
        b->sky_count = n > 0 ? n : 0;
        n = upload_cat_batches(sc, MESH_GLOW, in->textures, &b->glow, in->draw_classes);
        b->glow_count = n > 0 ? n : 0;
    }
    printf("sky: %d batch(es)%s, neon/glow: %d batch(es)\n", b->sky_count,
           b->sky_count ? "" : " (no SKYDOME mesh found in this region set)", b->glow_count);
}

void vistas(scene_batches* b, const batches_inputs* in, const scene* vista) {
    b->vista_scene = vista;
    if (in->tier != 2) return;
    if (in->generation) {  // its batches and far plane taken already
        long tris = 0;
        for (int32_t k = 0; k < vista->count; k++) tris += vista->items[k].index_count / 3;
        printf("vista batched: %d meshes (%ld tris) -> %d batches, far plane %.0f m\n", vista->count, tris,
               b->vista_count, b->vista_far);
        return;
    }
    printf("vista: EXPERIMENTAL tier requested (--tier full); known opaque-sheet artifacts remain\n");
    long tris = 0;
    int32_t textured = 0;
    std::vector<int32_t> map;
    // Meshes are uploaded one at a time, as a scene of one, so that the mesh behind a batch is
    // known. If mesh 0 gives one batch, mesh 1 none and mesh 2 one, map becomes {0, 2}.
    for (int32_t k = 0; k < vista->count; k++) {
        scene_mesh mesh = vista->items[k];
        scene one = {&mesh, 1, 1};
        uint32_t tex = world_bound_handle(in->bound_keys, in->bound_handles, in->bound_count, mesh.texture_key);
        textured += tex != 0;
        tris += mesh.index_count / 3;
        world_batch* made = nullptr;
        int32_t n = upload_cat_batches(&one, mesh.category, &tex, &made, nullptr);
        if (n <= 0) continue;
        if (!append_batches(&b->vista, &b->vista_count, made, n)) break;
        // Done after a successful append, which keeps map as long as the vista batch list; the
        // copy below indexes it by batch.
        for (int32_t i = 0; i < n; i++) map.push_back(k);
    }
    if (b->vista_count > 0) {
        b->vista_mesh = (int32_t*)malloc((size_t)b->vista_count * sizeof(int32_t));
        if (!b->vista_mesh) {
            // vista_mesh has to cover the whole list, so if it cannot be allocated the batches are
            // dropped with it.
            render_batch_array_free(&b->vista, &b->vista_count);
        } else {
            for (int32_t i = 0; i < b->vista_count; i++) {
                b->vista_mesh[i] = map[(size_t)i];
                if (b->vista_mesh[i] < 0 || b->vista_mesh[i] >= vista->count) {
                    fprintf(stderr, "assertion failed: vmesh[k] >= 0 && vmesh[k] < world.neighborhood.vista.count\n");
                    abort();
                }
            }
        }
    }
    b->vista_far = render_vista_far(b->vista, b->vista_count);
    b->vista_on = b->vista_count > 0;
    printf("vista batched: %d meshes (%ld tris, %d textured) -> %d batches, far plane %.0f m\n", vista->count, tris,
           textured, b->vista_count, b->vista_far);
}

// Distance from a point to the nearest XY box of a ROAD mesh (0 inside one).
float nearest_road(const scene* sc, const float* bounds, float x, float y) {
    // -1 stands for no ROAD mesh, and the test below uses the sign to accept the first distance.
    // The bounds are min x, min y, max x, max y per mesh: for a box from (0, 0) to (10, 10) the
    // point (13, 14) has dx 3, dy 4 and distance 5.
    float best = -1.0f;
    for (int32_t i = 0; i < sc->count; i++) {
        if (sc->items[i].category != MESH_ROAD) continue;
        const float* r = bounds + 4 * i;
        float dx = x < r[0] ? r[0] - x : x > r[2] ? x - r[2] : 0.0f;
        float dy = y < r[1] ? r[1] - y : y > r[3] ? y - r[3] : 0.0f;
        float d = std::sqrt(dx * dx + dy * dy);
        if (best < 0.0f || d < best) best = d;
    }
    return best;
}

// Collects the meshes marked repaired, up to BATCHES_REPAIRED_MAX, into a scene of their own and
// uploads it category by category. If an append fails, the batches joined so far are kept.
void repaired(scene_batches* b, const scene* sc, const float* bounds) {
    std::vector<scene_mesh> meshes;
    std::vector<int32_t> index;
    for (int32_t i = 0; i < sc->count && (int32_t)meshes.size() < BATCHES_REPAIRED_MAX; i++)
        if (sc->items[i].repaired) {
            meshes.push_back(sc->items[i]);
            // The bounds are indexed by place in the full scene, which the shorter list no longer
            // shows.
            index.push_back(i);
        }
    scene sub = {meshes.data(), (int32_t)meshes.size(), (int32_t)meshes.size()};
    // The zero handles mean no texture; the spare element keeps the vector from being empty when
    // no mesh is repaired.
    std::vector<uint32_t> none(meshes.size() + 1, 0);
    for (int32_t category = MESH_ROAD; category <= MESH_GLOW; category++) {
        world_batch* made = nullptr;
        int32_t n = upload_cat_batches(&sub, category, none.data(), &made, nullptr);
        if (n > 0 && !append_batches(&b->repaired, &b->repaired_count, made, n)) break;
    }
    printf("mark-repaired: %d repaired meshes -> %d batches\n", sub.count, b->repaired_count);
    for (size_t k = 0; k < meshes.size() && k < BATCHES_REPAIRED_LISTED; k++) {
        const scene_mesh* m = &meshes[k];
        float x = 0.0f, y = 0.0f, road = -1.0f;
        if (bounds) {
            const float* r = bounds + 4 * index[k];
            x = (r[0] + r[2]) * 0.5f;
            y = (r[1] + r[3]) * 0.5f;
            road = nearest_road(sc, bounds, x, y);
        }
        printf("REPAIRMESH %-30s xy(%.1f %.1f) tris %d  nearest road %.1f m\n", m->object_name, x, y,
               m->index_count / 3, road);
    }
}

}  // namespace

namespace {

// The world batches: the generation's, or uploaded with the texture map, the
// extra texture and a new mesh-to-batch map (the selector prints its audit).
void world_batches(scene_batches* b, const batches_inputs* in, const scene* sc, const float* bounds,
                   const uint32_t* textures) {
    if (in->generation || sc->count <= 0) return;
    b->batch_of_mesh = (int32_t*)malloc((size_t)sc->count * sizeof(int32_t));
    // The preset -1 makes a failed allocation or missing bounds end like a failed upload: zero
    // batches and a null list.
    int32_t n = -1;
    if (b->batch_of_mesh && bounds)
        n = upload_world_batches(sc, (const float (*)[4])bounds, textures, b->extra_texture, &b->world,
                                 in->batch_audit, b->batch_of_mesh, in->draw_classes);
    b->world_count = n > 0 ? n : 0;
    if (n < 0) b->world = nullptr;
}

// The debug view's shader, and one debug batch per world batch sharing its
// buffers (the generation's own list in an open world).
void debug_view(scene_batches* b, const batches_inputs* in) {
    if (in->debug_vertex && in->debug_fragment) b->debug_shader = world_debug_shader_load(in->debug_vertex, in->debug_fragment);
    if (!b->debug_shader) fprintf(stderr, "world_debug shaders failed to load; F3 disabled\n");
    if (in->generation || b->world_count <= 0) return;
    b->debug_batches = world_debug_batches(b->world, b->world_count);
    if (b->debug_batches) b->debug_count = b->world_count;
}

}  // namespace

void batches_take_generation(scene_batches* b, const resident_resources* g, int32_t tier) {
    // Marks the batches as borrowed, so batches_release leaves them to the generation. The
    // pointers below are overwritten without being freed, so a struct holding batches of its own
    // making must be released first. The repaired batches, quad and shader are untouched by a
    // switch.
    b->owned = 0;
    b->sky = g->sky_batches;
    b->sky_count = g->sky_batch_count;
    b->glow = g->glow_batches;
    b->glow_count = g->glow_batch_count;
    b->vista = tier == 2 ? g->vista_batches : nullptr;
    b->vista_count = tier == 2 ? g->vista_batch_count : 0;
    b->vista_mesh = tier == 2 ? g->vista_batch_mesh : nullptr;
    b->vista_far = render_vista_far(b->vista, b->vista_count);
    b->vista_on = b->vista_count > 0;
    b->world = g->world_batches;
    b->world_count = g->world_batch_count;
    b->batch_of_mesh = g->batch_of_mesh;
    b->debug_batches = g->debug_batches;
    b->debug_count = g->debug_batches ? g->world_batch_count : 0;
}

int batches_bring_up(scene_batches* b, const batches_inputs* in) {
    *b = scene_batches{};
    // Holds unless batches_take_generation clears it just below. The reset above forgets whatever
    // b held, so a used struct has to go through batches_release before it comes here again.
    b->owned = 1;
    b->vista_far = RENDER_VISTA_FAR_MIN;
    if (in->generation) batches_take_generation(b, in->generation, in->tier);
    int32_t sky = in->sky >= 0 && in->sky <= 2 ? in->sky : 2;
    b->sky_keys[0] = WORLD_SKY_DOME_KEYS[sky];
    b->sky_keys[1] = WORLD_SKY_CAP_KEYS[sky];
    world* w = in->w;
    static const scene k_empty = {};
    const scene* sc = w ? &w->neighborhood.scene : &k_empty;
    const float* bounds = w ? w->neighborhood.mesh_bounds : nullptr;
    if (in->extra && !in->generation) b->extra_texture = upload_tex_keyed(WORLD_GROUND_TEXTURE_KEY, nullptr, in->extra);
    // The rims are fitted by the car staging just before.
    std::vector<uint32_t> none;
    // Without a texture table a list of zeros stands in, one entry longer than the scene so that
    // it is not empty even with no meshes. It is declared outside the branch because the uploads
    // below read it.
    const uint32_t* textures = in->textures;
    if (!textures) {
        none.assign((size_t)sc->count + 1, 0);
        textures = none.data();
    }
    batches_inputs with = *in;
    with.textures = textures;
    sky_and_glow(b, &with, sc);
    if (w) vistas(b, &with, &w->neighborhood.vista);
    if (in->mark_repaired) repaired(b, sc, bounds);

    // in still carries the caller's own texture table, which may be null, so the replacement is
    // passed beside it.
    world_batches(b, in, sc, bounds, textures);
    printf("world batched: %d meshes -> %d batches\n", sc->count, b->world_count);
    // Leaves before the debug view and the quad, whose members keep their zeros from the reset.
    if (in->batch_audit) return 0;

    debug_view(b, in);
    make_quad(&b->quad);
    // The player HUD is not built in this program: no HUD is brought up here.
    return -1;
}

void batches_release(scene_batches* b) {
    if (b->owned) {
        world_draw_batches_free(&b->world, &b->world_count, &b->sky, &b->sky_count, &b->glow, &b->glow_count, &b->vista,
                                &b->vista_count, &b->vista_mesh, &b->batch_of_mesh, &b->debug_batches);
    }
    // The highlight is uploaded here even in an open world, so it is freed outside the owned test.
    render_batch_array_free(&b->repaired, &b->repaired_count);
    rhi_texture_destroy(b->extra_texture);
    if (b->debug_shader) rhi_shader_destroy(b->debug_shader);
    rhi_buffer_destroy(b->quad.vertex_buffer);
    rhi_buffer_destroy(b->quad.normal_buffer);
    rhi_buffer_destroy(b->quad.color_buffer);
    rhi_buffer_destroy(b->quad.index_buffer);
    *b = scene_batches{};
}
