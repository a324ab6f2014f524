// The world record and its loading: the world's walk of a region, the
// neighbourhood load (regions, lights, texture keys, meshes, then the passes
// over them), its reports, the scripted objects, the grid activation and
// the load entry points.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "data/kz_bytes.h"
#include "data/kz_car.h"
#include "data/resource.h"
#include "physics/physics.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- the world record ------------------------------------------------------------

void world_scene_free(scene* sc) { kz_free_scene(sc); }

// Releases what one load built, except w->city, which is not touched here. A null world is
// ignored. The closing memset leaves null pointers and zero counts, so a second call hands free
// nothing but nulls.
void world_neighborhood_free(world* w) {
    if (!w) return;
    neighborhood* nb = &w->neighborhood;
    std::free(nb->track.polygons);
    std::free(nb->track.cell_starts);
    std::free(nb->track.cell_polygons);
    std::memset(&nb->track, 0, sizeof nb->track);
    world_ground_grid_free(&nb->grid);
    world_camera_clip_index_free(&nb->clip_index);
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
    // map_master stores a file mapping here, which must go back through the unmap call with its
    // size; free is only valid for heap memory. A load without a master leaves a null pointer and
    // a zero flag, which free accepts.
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

// ---- the world's walk of a region ------------------------------------------------------

enum { WORLD_MAX_TEXTURE_KEYS = 16384 };

// The world walker's counters, summed over every walk in the process (the
// load's report lines print the running sums). A walk counts into its own
// record and adds it here when done, under the lock: a load may walk on the
// prepare thread while the main thread reads the sums.
static std::mutex g_walk_counts_lock;
static kz_walk_counts g_walk_counts;

static void walk_counts_add(const kz_walk_counts* c) {
    std::lock_guard<std::mutex> hold(g_walk_counts_lock);
    g_walk_counts.seen += c->seen;
    g_walk_counts.emitted += c->emitted;
    g_walk_counts.vista += c->vista;
    g_walk_counts.nothing += c->nothing;
    g_walk_counts.no_pair += c->no_pair;
    g_walk_counts.vista_objects += c->vista_objects;
    g_walk_counts.vista_pan += c->vista_pan;
    g_walk_counts.vista_family += c->vista_family;
}

// One walk with the keys the region can resolve; vista objects go to vista.
static void walk_meshes(const uint32_t* keys, int32_t known, scene* vista, const uint8_t* b, int32_t start, int32_t end,
                        scene* sc) {
    // The walk fills a local record and takes the lock only for the final addition, so two walks
    // on different threads do not wait for each other.
    kz_walk_counts counts = {};
    kz_walk_ctx ctx = {keys, (uint32_t)known, vista, &counts, nullptr, nullptr};
    kz_walk_objects(&ctx, b, start, end, sc);
    walk_counts_add(&counts);
}

// Appends the bundle's meshes to sc and returns how many were added. The result is a difference of
// counts, so sc may already hold meshes; what goes to vista is not part of it. A null bundle or
// scene or a negative size gives 0.
int32_t world_walk_region(const uint8_t* bundle, int32_t size, scene* sc, scene* vista, const uint32_t* keys,
                          int32_t key_count) {
    if (!bundle || size < 0 || !sc) return 0;
    // Null keys mean none known. The clamp also keeps a negative count from turning into a huge
    // one in the unsigned cast of walk_meshes.
    int32_t known = keys ? std::clamp(key_count, 0, (int32_t)WORLD_MAX_TEXTURE_KEYS) : 0;
    int32_t before = sc->count;
    walk_meshes(keys, known, vista, bundle, 0, size, sc);
    return sc->count - before;
}

// Returns a copy taken under the lock, so its fields belong to the same moment and a caller can
// check seen against the other sums.
kz_walk_counts world_walk_counts(void) {
    std::lock_guard<std::mutex> hold(g_walk_counts_lock);
    return g_walk_counts;
}

// ---- the neighbourhood load ------------------------------------------------------------

// The state of one neighbourhood load: created by the load and passed by
// pointer through its passes, so no two loads share any of it.
struct load_ctx {
    neighborhood nb;                                   // built here, copied out whole at every exit
    uint32_t keys[WORLD_MAX_TEXTURE_KEYS];             // the keys the region being walked can resolve
    char regs[WORLD_MAX_REGIONS][WORLD_REGION_NAME];  // the region names of this load
};

namespace {
// A light's identity: its colour bits and its five floats.
struct light_key {
    uint32_t colour;
    float x, y, z, inner, radius;
    // Exact comparison: two lights that differ in a single float bit both stay, apart from the
    // sign of zero. NaN would never equal itself and so defeat the set, but light_ok turns such
    // lights away before a key is made.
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
            // == treats -0 and 0 as equal, so both must give the same hash; otherwise the set
            // could look in the wrong bucket and miss the duplicate.
            float z = v == 0.0f ? 0.0f : v;  // -0 and 0 are one light
            fnv_bytes(&h, &z, 4);
        }
        return (size_t)h;
    }
};
typedef std::unordered_set<light_key, light_key_hash> light_set;

// The state of one bundle's light walk. out is the caller's array with room for KZ_LIGHT_SCRATCH
// records, count is how many are filled, and seen drops repeats within this bundle; repeats
// between regions are dropped later by light_merge.
struct light_walk {
    world_light* out;
    int32_t count;
    light_set seen;
};
}  // namespace

// The braces fill light_key in its declaration order, where inner comes before radius. light_ok
// takes the same two values the other way round.
static light_key key_of(const world_light& l) { return {l.colour, l.x, l.y, l.z, l.inner_radius, l.radius}; }

// Accepts finite values inside the vertex limit, a radius above 0 and up to 5000, and an inner
// radius from 0 to the radius. With radius 10, inner 10 passes and 10.5 does not.
static bool light_ok(float x, float y, float z, float radius, float inner) {
    const float f[5] = {x, y, z, radius, inner};
    // This test has to be separate: comparing NaN with the limit below is false, so a NaN position
    // would otherwise pass.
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
        // The order of these three tests matters. Bad values are dropped before they reach the
        // set, and repeats before the room is checked, so a repeated light does not fail the walk
        // when the array is already full.
        if (!light_ok(l.x, l.y, l.z, l.radius, l.inner_radius)) continue;
        if (!lw->seen.insert(key_of(l)).second) continue;
        // One light too many fails the whole walk; kz_light_walk then reports none instead of a
        // cut list.
        if (lw->count >= KZ_LIGHT_SCRATCH) return false;
        lw->out[lw->count++] = l;
    }
    return true;
}

// Walks the chunks lying side by side in start..end, each an 8-byte header (id, payload size) and
// its payload. Containers are entered recursively, light chunks are read and other ids are stepped
// over. A chunk at 100 with size 24 has its payload at 108..132, and the next chunk starts at 132.
// An empty chunk still moves on by 8, so the loop ends.
static bool light_range(const uint8_t* b, int32_t start, int32_t end, light_walk* lw, int depth) {
    if (depth > KZ_CHUNK_MAX_DEPTH) return false;
    while (start < end) {
        if ((int64_t)end - start < 8) return false;
        uint32_t id = kz_rd_u32(b + start);
        uint32_t size = kz_rd_u32(b + start + 4);
        // The unsigned size is checked in 64 bits before the cast below. A size of 0xFFFFFFF0
        // would become -16 and move start backwards.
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

// All or nothing: on failure the count is 0 and the result 0, whatever was already written to out.
// A bundle without lights is a success with count 0. out needs room for KZ_LIGHT_SCRATCH records.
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
        // The walk already made the region's own list unique, so this catches lights that another
        // region's bundle brought in before.
        if (have->count(key_of(add[i]))) continue;
        if (nb->light_count == nb->light_capacity) {
            // The capacity doubles, computed in 64 bits so that passing INT32_MAX is seen as a
            // failure instead of wrapping.
            int64_t cap = nb->light_capacity ? (int64_t)nb->light_capacity * 2 : (int64_t)WORLD_LIGHT_START_CAPACITY;
            // The result goes to its own pointer first: when realloc fails, nb->lights still owns
            // the old block and the lights in it stay usable.
            world_light* grown = cap <= INT32_MAX ? (world_light*)std::realloc(nb->lights, (size_t)cap * sizeof *grown)
                                                  : nullptr;
            if (!grown) return;  // the rest of this region's lights are dropped
            nb->lights = grown;
            nb->light_capacity = (int32_t)cap;
        }
        nb->lights[nb->light_count++] = add[i];
        // Entered only after the append, so the set holds exactly the lights that are in the
        // array.
        have->insert(key_of(add[i]));
    }
}

// Appends up to the list's room the keys of a pack's slot table.
static int32_t keys_from_slots(uint32_t* keys, const uint8_t* data, int32_t size, int32_t known) {
    // known is the number of keys already in the list; new ones go behind them and the new total
    // is returned. Missing data or a full list leaves the total as it was, and a negative result
    // counts as no keys.
    if (!data || known >= WORLD_MAX_TEXTURE_KEYS) return known;
    int n = kz_car_tex_keys(data, size, keys + known, WORLD_MAX_TEXTURE_KEYS - known);
    return known + (n > 0 ? n : 0);
}

// The same appending rule as keys_from_slots, for a texture pack. idx must have been opened on
// this same data, because its entries are used to read it.
static int32_t keys_from_pack(uint32_t* keys, const uint8_t* data, const tpk_index* idx, int32_t known) {
    if (!data || known >= WORLD_MAX_TEXTURE_KEYS) return known;
    int n = kz_tpk_keys(data, idx->entries, idx->count, keys + known, WORLD_MAX_TEXTURE_KEYS - known);
    return known + (n > 0 ? n : 0);
}

// The master bundle of a large single region, mapped read-only.
static int32_t map_master(load_ctx* lc, const char* tracks, const char* region, int32_t known) {
    neighborhood* nb = &lc->nb;
    // The choice cannot fall on the region itself: STREAML4RD gets STREAML4RA, and any other
    // region gets STREAML4RD. A master that cannot be mapped leaves the key count unchanged.
    const char* other = std::strcmp(region, "STREAML4RD") == 0 ? "STREAML4RA" : "STREAML4RD";
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/%s.BUN", tracks, other);
    if (w < 0 || w >= (int)sizeof path) return known;
    int32_t size = 0;
    const void* view = res_map_file(path, &size);
    if (!view) return known;
    nb->master = (uint8_t*)view;  // read only; released by unmapping
    nb->master_size = size;
    // Tells world_neighborhood_free to unmap instead of free. The neighbourhood holds one master
    // only; load_region asks for it just in a load of a single region, so this pointer is not
    // overwritten.
    nb->master_mapped = 1;
    kz_tpk_open(&nb->master_tpk, nb->master, size);
    return keys_from_pack(lc->keys, nb->master, &nb->master_tpk, known);
}

// The first pattern of n bytes in [from, size), or -1. Found through its
// last byte: the ids searched for start with zeros, which a bundle is full of.
static int64_t find_bytes(const uint8_t* b, int64_t from, int64_t size, const uint8_t* pattern, int64_t n) {
    if (from < 0 || from >= size || n < 1 || n > size - from) return -1;
    // last is where the pattern's final byte would lie. For a 4-byte pattern from 0 the search
    // starts at 3; a hit at 10 means a candidate at 7, and if that does not match, the search goes
    // on at 7 + 4 = 11, the byte after the hit.
    for (int64_t last = from + n - 1; last < size;) {
        const void* hit = std::memchr(b + last, pattern[n - 1], (size_t)(size - last));
        if (!hit) return -1;
        int64_t at = (const uint8_t*)hit - b - (n - 1);
        if (std::memcmp(b + at, pattern, (size_t)n) == 0) return at;
        last = at + n;
    }
    return -1;
}

// The grass texture of a bundle's first pack, decoded to RGB. Its blocks
// must lie inside the data container's payload.
static bool ground_texture_find(const uint8_t* b, int32_t size, decoded_texture* out) {
    const uint8_t info_id[4] = {0x00, 0x00, 0x31, 0xB3}, data_id[4] = {0x00, 0x00, 0x32, 0xB3};
    int64_t info = find_bytes(b, 0, size, info_id, 4);
    if (info < 0 || info + 8 > size) return false;
    // Searched only behind the info id, so a data id earlier in the bundle is not taken.
    int64_t data = find_bytes(b, info + 4, size, data_id, 4);
    if (data < 0 || data + 8 > size) return false;
    int64_t info_size = kz_rd_u32(b + info + 4);
    // The scan below wants 61 bytes from the start of a name, which a payload of 60 or less cannot
    // offer.
    if (info_size <= 60) return false;
    // Both payload ends are cut to the file size, so a size field that is too large cannot carry
    // the reads past the buffer.
    int64_t ip = info + 8, ie = std::min<int64_t>(ip + info_size, size);
    int64_t dp = data + 8, de = std::min<int64_t>(dp + (int64_t)kz_rd_u32(b + data + 4), size);
    static const char name[] = WORLD_GROUND_TEXTURE;
    int64_t at = -1;
    // Tries every byte position. sizeof name includes the closing zero, so a longer name that
    // merely begins the same way does not match.
    for (int64_t q = ip; q + 61 <= ie; q++)
        if (std::memcmp(b + q, name, sizeof name) == 0) {
            at = q;
            break;
        }
    if (at < 0) return false;
    // These fields are placed relative to the name: the data offset at 36, the width at 56, the
    // height at 58. The last one ends at byte 60, inside the 61 the scan guaranteed.
    uint32_t w = kz_rd_u16(b + at + 56), h = kz_rd_u16(b + at + 58);
    if (w < 1 || w > 2048 || h < 1 || h > 2048) return false;
    int64_t pix = dp + (int64_t)kz_rd_u32(b + at + 36);
    // DXT1 stores each 4x4 block in 8 bytes, with partial blocks rounded up. 256x128 gives 64 * 32
    // * 8 = 16384 bytes; a width of 10 needs 3 blocks.
    int64_t bytes = (int64_t)((w + 3) / 4) * ((h + 3) / 4) * 8;
    if (!kz_in_range(pix - dp, bytes, de - dp)) return false;
    uint8_t* rgb = (uint8_t*)std::malloc((size_t)w * h * 3);
    if (!rgb) return false;
    kz_dxt1(b + pix, (int)w, (int)h, rgb, nullptr);
    // Clears alpha and blob as well, since world_neighborhood_free passes them to free. From here
    // on out owns the rgb buffer.
    std::memset(out, 0, sizeof *out);
    out->width = w;
    out->height = h;
    out->rgb = rgb;
    return true;
}

// No request, or one with mode 0, means the meshes come from walking the region bundles.
static bool instance_mode(const world_load_request* req) { return req && req->mode != 0; }

// Step 2: the combinations the two collision sources refuse.
static bool load_mode_ok(const char* bundle, const world_load_request* req) {
    if (std::strcmp(bundle, "ALL") != 0) return true;
    // A named bundle has already passed. For ALL, the bundle collision source refuses both modes,
    // while the other source refuses only the instance mode.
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
static int32_t load_region_names(load_ctx* lc, const char* tracks, const char* bundle) {
    std::memset(lc->regs, 0, sizeof lc->regs);
    if (std::strcmp(bundle, "ALL") == 0) {
        // When the listing finds nothing, control falls through and the given name is used as it
        // stands, so the count returned is at least 1.
        int n = res_list_tracks(tracks, lc->regs, WORLD_MAX_REGIONS, nullptr, nullptr);
        if (n > 0) return n;
    }
    std::snprintf(lc->regs[0], WORLD_REGION_NAME, "%.63s", bundle);
    return 1;
}

// The returned buffer belongs to the caller, who releases it with free. A path that does not fit
// gives null, because a cut path could name a different file.
static uint8_t* read_in(const char* tracks, const char* file, int32_t* size) {
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/%s", tracks, file);
    if (w < 0 || w >= (int)sizeof path) return nullptr;
    return kz_read_file(path, size);
}

// Step 4: one region's lights, keys, master bundle, meshes and ground texture.
static void load_region(load_ctx* lc, int32_t r, const char* tracks, bool single, bool instance, light_set* lights,
                        world_light* scratch) {
    neighborhood* nb = &lc->nb;
    world_region* g = &nb->rgn[r];
    std::snprintf(g->name, sizeof g->name, "%s", lc->regs[r]);
    char file[WORLD_REGION_NAME + 8];
    std::snprintf(file, sizeof file, "%s.BUN", g->name);
    g->data = read_in(tracks, file, &g->size);
    // mesh0..mesh1 is the region's half-open range in the shared scene. It starts empty, so an
    // unreadable bundle or the instance mode leaves no meshes in it. If the scene holds 120 meshes
    // before the walk and 150 after, the range is 120..150.
    g->mesh0 = g->mesh1 = nb->scene.count;
    // An unreadable region is reported and skipped; the load carries on with the others.
    if (!g->data) {
        std::fprintf(stderr, "cannot read %s/%s\n", tracks, file);
        return;
    }
    int32_t found = 0;
    // A failed light walk costs the region only its lights; its textures and meshes are still
    // loaded.
    if (kz_light_walk(g->data, 0, g->size, scratch, &found) && found > 0) light_merge(nb, lights, scratch, found);
    kz_tpk_open(&g->tpk, g->data, g->size);
    // The key list starts again at 0 for each region. Its own pack comes first, then the shared
    // slot table, then the master, so if the list fills up it is the later sources that lose keys.
    int32_t known = keys_from_pack(lc->keys, g->data, &g->tpk, 0);
    if (nb->loc4dyntex) known = keys_from_slots(lc->keys, nb->loc4dyntex, nb->loc4dyntex_size, known);
    if (single && g->size >= WORLD_MASTER_MIN && g->size <= WORLD_MASTER_MAX) known = map_master(lc, tracks, g->name, known);
    if (!instance) {
        walk_meshes(lc->keys, known, &nb->vista, g->data, 0, g->size, &nb->scene);
        g->mesh1 = nb->scene.count;
    }
    // The first region that has the grass texture supplies it for the whole neighbourhood; the
    // later ones are not searched.
    if (!nb->ground_texture_present && g->size > 4 && ground_texture_find(g->data, g->size, &nb->ground_texture))
        nb->ground_texture_present = 1;
    if (instance) return;
    std::printf("region %-12s: %3ld MB, %5d meshes, %d tex keys\n", g->name, (long)(g->size >> 20), g->mesh1 - g->mesh0,
                known);
    // Every object seen must end up in one of the three sums: 1000 seen with 900 emitted, 60 to
    // vista and 40 with nothing prints "(closed)". The sums also contain earlier walks of the
    // process.
    const kz_walk_counts c = world_walk_counts();
    std::printf("objects: %ld seen = %ld emitted + %ld routed to vista + %ld emitted nothing (%ld of them had no "
                "0x134B01/B03 leaf pair)  %s\n",
                (long)c.seen, (long)c.emitted, (long)c.vista, (long)c.nothing, (long)c.no_pair,
                c.seen == c.emitted + c.vista + c.nothing ? "(closed)" : "(LEAK)");
}

// Step 5: the instance world of the home region around the request's centre.
static bool load_instance(neighborhood* nb, const char* tracks, const world_load_request* req) {
    // These pointers lead into the region records, so they hold only as long as nb stays where it
    // is.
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
        // The instance meshes form one list that starts at 0. All of it is credited to the home
        // region, and the others get an empty range.
        g->mesh0 = 0;
        g->mesh1 = home ? nb->scene.count : 0;
        std::printf("region %-12s: %3ld MB, %5d instance meshes\n", g->name, (long)(g->size >> 20), g->mesh1 - g->mesh0);
    }
    return true;
}

static const char* vista_format_name(int32_t f) {
    // The bit test comes first, so 9 or 11 reads as P8, whatever the low bits are.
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
    // Collects the distinct keys in the order they first appear, 512 at most; meshes that share a
    // texture are reported on one line.
    for (int32_t i = 0; i < v->count && keys.size() < 512; i++)
        if (std::find(keys.begin(), keys.end(), v->items[i].texture_key) == keys.end()) keys.push_back(v->items[i].texture_key);
    for (uint32_t key : keys) {
        int vmin = 256, vmax = -1;
        // Cannot stay null after the loop, because each key was taken from a mesh of this same
        // scene.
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
        // No mesh with this key had vertex colours: print -1 for both instead of the starting
        // values.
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
        // A texture without an alpha plane counts as opaque everywhere: full is all pixels and
        // zero is none. With a plane, the loop below counts afresh.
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
        // Turns a pixel count into percent, and an empty texture into 0 instead of a division by
        // zero. At 64x64 a pixel counts 100 / 4096, so 1024 of them print as 25.00.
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
    // The box starts inside out, so the first mesh sets both ends. kz_mesh_bbox gives a low and
    // high value per axis in turn, which is why axis 1 reads box[2] and box[3].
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
    const kz_walk_counts c = world_walk_counts();
    std::printf("vista: %d meshes (%ld tris) from %ld objects (%ld PAN_, %ld family) bounds x[%.0f %.0f] y[%.0f %.0f] "
                "z[%.0f %.0f]\n",
                v->count, (long)tris, (long)c.vista_objects, (long)c.vista_pan, (long)c.vista_family, lo[0], hi[0], lo[1],
                hi[1], lo[2], hi[2]);
}

// Lowers terrain by 0.05 in z, the third of a vertex's five floats; roads keep their height, so
// terrain that was level with a road ends up just below it. Each call lowers again, so it must run
// once per load, and before load_ground, whose bounds and grid are built from these heights.
static void lower_terrain(scene* sc) {
    for (int32_t i = 0; i < sc->count; i++) {
        scene_mesh* m = &sc->items[i];
        if (m->category != MESH_TERRAIN || !m->vertices) continue;
        for (int32_t k = 0; k < m->vertex_count; k++) m->vertices[5 * (int64_t)k + 2] -= 0.05f;
    }
}

// Steps 10 and 11: mesh bounds, the ground grid and the vista report.
static void load_ground(neighborhood* nb) {
    // Comes first, because both the clip index and the ground grid are built from these bounds.
    // Without bounds or a grid the function stops before the vista report, but the load itself
    // goes on.
    nb->mesh_bounds = world_mesh_bounds_build(&nb->scene);
    world_camera_clip_index_build(&nb->clip_index, &nb->scene, nb->mesh_bounds);
    if (!nb->mesh_bounds || !world_ground_grid_build(&nb->grid, &nb->scene, nb->mesh_bounds)) return;
    // The entry after the last cell's start is the total length of the reference list, so
    // cell_start has cells_x * cells_y + 1 entries.
    std::printf("ground grid: %dx%d cells, %d mesh refs\n", nb->grid.cells_x, nb->grid.cells_y,
                nb->grid.cell_start[(int64_t)nb->grid.cells_x * nb->grid.cells_y]);
    vista_report(nb);
}

// Optional: if the path does not fit or the file cannot be read, common stays null and the load
// still succeeds.
static void load_common(neighborhood* nb, const char* tracks) {
    char path[1024];
    int w = std::snprintf(path, sizeof path, "%s/../GLOBAL/InGameCommon.bun", tracks);
    if (w < 0 || w >= (int)sizeof path) return;
    nb->common = kz_read_file(path, &nb->common_size);
    if (nb->common) kz_tpk_open(&nb->common_tpk, nb->common, nb->common_size);
}

// Runs the passes in order. On a false return, what was built so far stays in lc->nb, and the
// caller hands it to the world, so nothing is released here.
static bool load_steps(load_ctx* lc, const char* tracks, const char* bundle, const world_load_request* req) {
    neighborhood* nb = &lc->nb;
    if (!load_mode_ok(bundle, req)) return false;
    nb->region_count = load_region_names(lc, tracks, bundle);
    // Read before the regions, because load_region adds its keys to each region's list.
    nb->loc4dyntex = read_in(tracks, "LOC4DYNTEX.BIN", &nb->loc4dyntex_size);
    bool instance = instance_mode(req);
    light_set lights;
    // One buffer serves all regions in turn; its size is the limit at which light_chunk stops.
    std::vector<world_light> scratch(KZ_LIGHT_SCRATCH);
    for (int32_t r = 0; r < nb->region_count; r++)
        load_region(lc, r, tracks, nb->region_count == 1, instance, &lights, scratch.data());
    if (instance && !load_instance(nb, tracks, req)) return false;
    std::printf("authored local light sources: %d\n", nb->light_count);
    // Removing duplicates and lowering terrain must come before load_ground: the ground grid
    // stores mesh indices, which a later change to the scene's list would make wrong.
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

// Returns the number of meshes, or 0 on failure; a world that loaded with an empty scene also
// gives 0.
int32_t world_neighborhood_load(world* w, const char* tracks, const char* bundle, const world_load_request* req) {
    if (!w || !tracks || !bundle) return 0;
    // Built in the load's own record (on the heap: the load may run on the
    // worker's stack) and copied out whole at every exit.
    load_ctx* lc = (load_ctx*)std::calloc(1, sizeof(load_ctx));
    if (!lc) return 0;
    bool ok = load_steps(lc, tracks, bundle, req);
    // Done after a failure as well: the pointers now belong to the world, and
    // world_neighborhood_free can release a partial load. Whatever the record held before is
    // overwritten, so it must have been freed by then. The calloc above makes the fields not
    // reached null.
    w->neighborhood = lc->nb;
    std::free(lc);
    return ok ? w->neighborhood.scene.count : 0;
}

// The key's scripted object name and, from its eight corner records, its size.
static void scripted_def_at(const uint8_t* b, int64_t size, int64_t p, scripted_def* d) {
    // Zeroing ends the name, of which at most 31 bytes are copied, and leaves the size at 0 when
    // no corner block is found.
    std::memset(d, 0, sizeof *d);
    d->key = kz_rd_u32(b + p - 4);
    int64_t n = 0;
    while (n < 31 && p + n < size && b[p + n]) n++;
    std::memcpy(d->name, b + p, (size_t)n);
    // Looks for the corner block at every fourth byte from 32 to 159 past the name, and takes the
    // first.
    for (int64_t q = p + 32; q <= p + 159 && q + 4 <= size; q += 4) {
        if (kz_rd_u32(b + q) != 0x39201u) continue;
        // The block must be complete: 24 bytes ahead of the corners plus 8 records of 48 bytes
        // make 408.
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
        // The size is the extent of the corners along each axis: x values from -1.5 to 2 give 3.5.
        d->size_x = hi[0] - lo[0];
        d->size_y = hi[1] - lo[1];
        d->height = hi[2] - lo[2];
        break;
    }
}

// Fills out with the scripted objects of the world's regions and returns their number, at most
// capacity. The neighbourhood must be loaded already, as its region names decide which files are
// read; a file that cannot be read is skipped.
int32_t world_scripted_defs(const world* w, const char* tracks, scripted_def* out, int32_t capacity) {
    if (!w || !tracks || !out || capacity <= 0) return 0;
    int32_t n = 0;
    const neighborhood* nb = &w->neighborhood;
    for (int32_t r = 0; r < nb->region_count && r < WORLD_MAX_REGIONS && n < capacity; r++) {
        const char* name = nb->rgn[r].name;
        char file[WORLD_REGION_NAME + 8];
        // The file carries the short name: region STREAML4RA reads L4RA.BUN.
        std::snprintf(file, sizeof file, "%s.BUN", has_prefix(name, "STREAM") ? name + 6 : name);
        int32_t size = 0;
        uint8_t* b = read_in(tracks, file, &size);
        if (!b) continue;
        // Tries every byte position. Starting at 40 keeps the reads of up to 12 bytes before the
        // name inside the buffer.
        for (int64_t p = 40; p + 32 <= size && n < capacity; p++) {
            // The name prefix alone is not enough: the two words at 12 and 8 bytes before it must
            // be 1 and 8. The word right before the name is the key.
            if ((std::memcmp(b + p, "ZCV_", 4) != 0 && std::memcmp(b + p, "ZCS_", 4) != 0) || kz_rd_u32(b + p - 12) != 1 ||
                kz_rd_u32(b + p - 8) != 8)
                continue;
            uint32_t key = kz_rd_u32(b + p - 4);
            bool listed = false;
            // out is searched across all regions read so far, so an object that appears in several
            // files is listed once, as first found.
            for (int32_t i = 0; i < n && !listed; i++) listed = out[i].key == key;
            if (!listed) scripted_def_at(b, size, p, &out[n++]);
        }
        std::free(b);
    }
    return n;
}

// ---- activation and load entry points ----------------------------------------------------

void world_ground_grid_activate(ground_grid* grid) {
    // A null grid selects the shared empty one, so the stored pointer is never null. Only the
    // address is kept: a grid must stay in place while it is active, and another one (or null) has
    // to be activated before it is freed.
    g_active_grid.store(grid ? grid : &g_empty_grid);
    g_phys_prop_impact_hook = grid ? world_prop_impact : nullptr;
    g_phys_wall_buried_hook = grid ? world_wall_buried : nullptr;
}

// Clears the record without freeing anything, so a world loaded earlier must be freed by the
// caller first; memory that was never set is fine. Without tracks or bundle, the zeroed grid is
// still activated, which replaces the previous world's.
int32_t world_load_ex(world* w, const char* tracks, const char* bundle, const world_load_request* request) {
    if (!w) return 0;
    std::memset(w, 0, sizeof *w);
    if (!tracks || !bundle) {
        world_ground_grid_activate(&w->neighborhood.grid);
        return 0;
    }
    int32_t meshes = world_neighborhood_load(w, tracks, bundle, request);
    world_ground_grid_activate(&w->neighborhood.grid);
    // Runs after the neighbourhood is in place, since it is given the world itself, and also when
    // that load returned 0.
    world_city_load(&w->city, w, tracks, bundle);
    return meshes;
}

// Loads without a request: no instance mode, and the stored request centre and radius stay 0.
int32_t world_load(world* w, const char* tracks, const char* bundle) {
    return world_load_ex(w, tracks, bundle, nullptr);
}
