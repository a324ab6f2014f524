/*
 * Counts properties of the loaded world's meshes and prints them as text reports, without changing
 * the scene. The first step turns on the texture-audit switch and runs the face census; the second
 * picks the texture handles and bound keys in use and runs the other reports that were asked for.
 * The reports take plain arrays indexed by scene mesh, and a null scene still prints a summary
 * with zero counts.
 */
#include "driver/main_audit_census.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "driver/main_audit_geom.h"
#include "driver/main_audit_probes.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "driver/main_stream_state.h"
#include "world/world.h"

// A vertex is five floats with x, y, z first; the index is widened before the multiplication so
// large meshes do not overflow it.
static const float* vtx(const scene_mesh* m, int32_t i) { return m->vertices + (size_t)i * 5; }

static int option_given(const main_run* run, const char* name) {
    int i = opt_index(name);
    return i >= 0 && run->opt.given[i];
}

// ---------------------------------------------------------------------------
// Face census

void face_census(const scene* sc, const int32_t* wall_meshes, int32_t wall_count, const char* track) {
    // Upper edges of the bins, each exclusive: a span of exactly 0.5 m lands in the 0.5 - 0.75
    // bin.
    static const double tops[FACE_BINS] = {0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 0.9, 1.2, 2, 4, 8, 1e9};
    int64_t bins[FACE_BINS] = {}, meshes = 0, faces = 0;
    for (int32_t w = 0; sc && sc->items && wall_meshes && w < wall_count; w++) {
        int32_t i = wall_meshes[w];
        if (i < 0 || i >= sc->count) continue;
        meshes++;
        const scene_mesh* m = &sc->items[i];
        for (int32_t t = 0; t + 3 <= m->index_count; t += 3) {
            const float* c[3];
            float span;
            // audit_whole_tri fills the corners that the near-vertical test reads, so it has to
            // come first.
            if (!audit_whole_tri(m, t, c) || !rb_near_vertical(c[0], c[1], c[2], &span)) continue;
            // The search stops at the last bin at the latest, which therefore also takes a NaN
            // span, as that is below no edge.
            int b = 0;
            while (b < FACE_BINS - 1 && !(span < tops[b])) b++;
            bins[b]++;
            faces++;
        }
    }
    printf("FACE CENSUS %s: %ld collision meshes, %ld near-vertical faces\n", track, (long)meshes, (long)faces);
    int64_t running = 0;
    for (int b = 0; b < FACE_BINS; b++) {
        running += bins[b];
        double share = faces ? bins[b] * 100.0 / faces : 0.0, cumulative = faces ? running * 100.0 / faces : 0.0;
        printf("FACE   span %6.2f - %6.2f m : %8ld  (%5.2f%%, cumulative %5.2f%%)\n", b ? tops[b - 1] : 0.0,
               b == FACE_BINS - 1 ? 99.99 : tops[b], (long)bins[b], share, cumulative);
    }
}

// ---------------------------------------------------------------------------
// NaN sweep

int nan_sweep_bad(float v) { return v != v || v >= 60000.0f || v <= -60000.0f; }

void nan_sweep(const scene* sc, const char* track) {
    int64_t components = 0, meshes = 0;
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        // Each bad x, y or z adds one, so a vertex can count three times, while its mesh counts
        // once if the total rose.
        int64_t before = components;
        for (int32_t v = 0; m->vertices && v < m->vertex_count; v++)
            for (int k = 0; k < 3; k++) components += nan_sweep_bad(vtx(m, v)[k]);
        if (components > before) meshes++;
    }
    printf("NAN SWEEP %s: %ld non-finite/out-of-range vertex components across %ld meshes (of %d) %s\n", track,
           (long)components, (long)meshes, sc ? sc->count : 0, components ? "(FOUND)" : "(clean)");
}

// ---------------------------------------------------------------------------
// LOD census

namespace {
// Four bounds of a mesh in whole centimetres, so that 1.234 and 1.2341 both become 123 and tiny
// float differences do not split a group. Four 64-bit integers leave no padding, which lets memcmp
// decide equality.
struct footprint {
    int64_t v[4];  // centimetres
    bool operator==(const footprint& o) const { return memcmp(v, o.v, sizeof v) == 0; }
};
struct footprint_hash {
    size_t operator()(const footprint& f) const {
        uint64_t h = 1469598103934665603ull;
        for (int64_t x : f.v) h = (h ^ (uint64_t)x) * 1099511628211ull;
        return (size_t)h;
    }
};
// Meshes sharing one footprint, in scene order; tris[k] and mesh[k] describe the same member.
struct lod_group {
    footprint fp;
    int32_t count;
    int32_t tris[LOD_MAX_MEMBERS];
    int32_t mesh[LOD_MAX_MEMBERS];
};
}  // namespace

// To the nearest centimetre; values past what 64 bits hold (and NaN) get a
// fixed stand-in, so they still group among themselves.
static int64_t centimetres(float v) {
    double c = std::nearbyint((double)v * 100.0);
    if (c != c) return INT64_MIN;
    // Converting a double beyond the 64-bit range is undefined, so both ends are cut just inside
    // it. The negative end uses INT64_MIN + 1 to stay apart from NaN.
    if (c >= 9.2e18) return INT64_MAX;
    if (c <= -9.2e18) return INT64_MIN + 1;
    return (int64_t)c;
}

// A mesh without vertices gives infinity; fmin passes over NaN heights.
static float lowest_z(const scene_mesh* m) {
    float lo = INFINITY;
    for (int32_t v = 0; m->vertices && v < m->vertex_count; v++) lo = std::fmin(lo, vtx(m, v)[2]);
    return lo;
}

static void print_group(const scene* sc, const lod_group* g, const float* zlo) {
    printf("LOD group xy[%9.2f %9.2f %9.2f %9.2f] n=%d  tris", g->fp.v[0] / 100.0, g->fp.v[1] / 100.0,
           g->fp.v[2] / 100.0, g->fp.v[3] / 100.0, g->count);
    for (int32_t k = 0; k < g->count; k++) printf(" %d", g->tris[k]);
    printf("  zlo");
    for (int32_t k = 0; k < g->count; k++) printf(" %.2f", zlo[k]);
    printf("  names");
    // The precision stops the read after 32 characters, even if the name fills its field without a
    // terminator.
    for (int32_t k = 0; k < g->count; k++) printf(" %.32s", sc->items[g->mesh[k]].object_name);
    printf("\n");
}

void lod_census(const scene* sc, const float* bounds, const char* track) {
    std::vector<lod_group> groups;
    std::unordered_map<footprint, int32_t, footprint_hash> index;
    int32_t count = sc && sc->items && bounds ? sc->count : 0;
    for (int32_t i = 0; i < count; i++) {
        const float* b = bounds + 4 * (int64_t)i;
        footprint fp = {{centimetres(b[0]), centimetres(b[1]), centimetres(b[2]), centimetres(b[3])}};
        auto it = index.find(fp);
        lod_group* g;
        if (it == index.end()) {
            // With the table full, a new footprint is skipped, but later meshes can still join the
            // groups already there.
            if ((int32_t)groups.size() >= LOD_MAX_GROUPS) continue;
            // The size before the push is the new group's index. The map holds indices because
            // growing the vector can move its groups, and g is used only within this turn for the
            // same reason.
            index.emplace(fp, (int32_t)groups.size());
            groups.push_back({fp, 0, {}, {}});
            g = &groups.back();
        } else {
            g = &groups[it->second];
        }
        if (g->count >= LOD_MAX_MEMBERS) continue;
        g->tris[g->count] = sc->items[i].index_count / 3;
        g->mesh[g->count] = i;
        g->count++;
    }
    int64_t multi = 0, decreasing = 0, offset = 0, coincident = 0;
    int printed = 0;
    for (const lod_group& g : groups) {
        if (g.count < 2) continue;
        multi += g.count;
        bool down = true;
        // Strict and in scene order: 900, 400, 100 triangles qualify, 900, 400, 400 do not.
        for (int32_t k = 1; k < g.count; k++) down = down && g.tris[k] < g.tris[k - 1];
        float zlo[LOD_MAX_MEMBERS];
        bool apart = false;
        for (int32_t k = 0; k < g.count; k++) {
            zlo[k] = lowest_z(&sc->items[g.mesh[k]]);
            // Heights are compared with the first member only. Two meshes without vertices give
            // infinity minus infinity, a NaN, and count as coincident.
            if (std::fabs(zlo[k] - zlo[0]) > 0.5f) apart = true;
        }
        (apart ? offset : coincident) += g.count;
        if (!down) continue;
        decreasing += g.count;
        // Only the printing is capped; the totals cover every group kept.
        if (printed++ < LOD_PRINTED) print_group(sc, &g, zlo);
    }
    printf("LOD census %s: %d meshes, %d distinct XY footprints, %ld meshes in multi-member groups, %ld of those in "
           "strictly-decreasing-triangle groups, %ld vertically offset, %ld coincident in Z\n",
           track, count, (int32_t)groups.size(), (long)multi, (long)decreasing, (long)offset, (long)coincident);
}

// ---------------------------------------------------------------------------
// Texture and map audits

void tex_audit(const scene* sc, const uint32_t* mesh_textures, const uint32_t* bound_keys, int32_t bound_count) {
    std::vector<uint32_t> keys(bound_keys, bound_keys + (bound_keys && bound_count > 0 ? bound_count : 0));
    // The binary search below needs the keys in order.
    std::sort(keys.begin(), keys.end());
    int64_t none = 0, bound = 0, never = 0;
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (!m->texture_key) {
            none++;
            continue;
        }
        // A mesh with a texture handle is resolved and enters none of the three counts; without a
        // handle array every keyed mesh goes on to the key lookup.
        if (mesh_textures && mesh_textures[i]) continue;
        if (std::binary_search(keys.begin(), keys.end(), m->texture_key)) {
            bound++;
            continue;
        }
        if (never++ < TEXMISS_PRINTED) {
            char name[33];
            memcpy(name, m->object_name, 32);
            name[32] = 0;
            printf("TEXMISS mesh %-30s cat %d key %08x  not in the bound map\n", name, (int)m->category,
                   m->texture_key);
        }
    }
    printf("TEXMISS summary: %ld meshes carry no key at all, %ld unresolved but key IS bound (lookup bug), %ld "
           "unresolved and key never bound\n",
           (long)none, (long)bound, (long)never);
}

void map_audit(const scene* sc, const uint32_t* mesh_textures) {
    int32_t keyed[8] = {}, unresolved[8] = {}, no_key[8] = {};
    for (int32_t i = 0; sc && sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        // Classes above 7 fold into row 0, which the printed table leaves out.
        int c = m->scene_class <= 7 ? (int)m->scene_class : 0;
        if (!m->texture_key) {
            no_key[c]++;
            continue;
        }
        keyed[c]++;
        if (!mesh_textures || !mesh_textures[i]) unresolved[c]++;
    }
    printf("MAP texture resolution (source meshes):\n");
    for (int c = 1; c <= 7; c++)
        printf("  %-9s keyed=%5d unresolved=%5d no-key=%5d\n", bc_class_name(c), keyed[c], unresolved[c], no_key[c]);
}

// ---------------------------------------------------------------------------
// The steps

int audit_face_census_step(main_run* run) {
    if (option_given(run, "--tex-audit")) g_world_texaudit = 1;
    if (option_given(run, "--face-census"))
        face_census(&g_world.neighborhood.scene, run->wall_meshes, run->wall_count, run->opt.track);
    return MAIN_NEXT;
}

// The per-mesh handles and bound keys: the first resident generation's in
// an open world, the legacy binding's otherwise.
static void bound_textures(const main_run* run, const uint32_t** mesh_textures, const uint32_t** keys,
                           int32_t* count) {
    const world_textures* t = &run->world_tex;
    *mesh_textures = t->mesh_textures;
    *keys = t->keys;
    *count = t->count;
    if (!run->stream.current) return;
    // The audits index the handles by scene mesh, so they are passed on only if the generation
    // prepared at least as many meshes as the scene has. Otherwise the null makes every keyed mesh
    // count as unresolved.
    const resident_resources* r = &run->stream.current->resources;
    *mesh_textures = r->prepared_mesh_count >= g_world.neighborhood.scene.count ? r->mesh_texture : nullptr;
    *keys = r->texture_keys;
    *count = r->texture_count;
}

int audit_censuses_step(main_run* run) {
    const scene* sc = &g_world.neighborhood.scene;
    const char* track = run->opt.track;
    const uint32_t *mesh_textures, *keys;
    int32_t count;
    bound_textures(run, &mesh_textures, &keys, &count);
    if (option_given(run, "--nan-sweep")) nan_sweep(sc, track);
    if (option_given(run, "--lod-census")) lod_census(sc, g_world.neighborhood.mesh_bounds, track);
    if (option_given(run, "--tex-audit")) tex_audit(sc, mesh_textures, keys, count);
    if (option_given(run, "--map-audit")) map_audit(sc, mesh_textures);
    fflush(stdout);
    return MAIN_NEXT;
}
