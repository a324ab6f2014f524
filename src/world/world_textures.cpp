// World texture binding and the process-wide texture cache: each key the
// neighbourhood's meshes name is decoded once per process from the packs
// the load collected and uploaded through the keyed upload. Apart from the
// rest of the world module because it needs a rendering backend.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/kz_texture.h"
#include "render/tex_override.h"
#include "rhi/rhi.h"
#include "world/world.h"

// Turns the texture keys of a neighbourhood's meshes into uploaded textures, a budgeted step at a
// time, and remembers the outcome in an open-addressed hash table shared by all bindings. A step
// walks passes, regions and items through a cursor; each item is answered from the table or
// decoded from the region's pack and its fallbacks or, in the second pass, from the common pack,
// then screened for noise and uploaded. The first mention of a key in a binding appends one key,
// handle and class to the caller's arrays. Build numbers mark what a binding has already emitted,
// and pass numbers mark what one region visit has already tried. When the walk ends or fails, the
// packs it read are released, and world_mesh_textures then maps the output back to the meshes.
texture_cache_entry* g_texcache;
int32_t g_texcache_cap;
int32_t g_texcache_used;
int32_t g_texbind_build;
int32_t g_texbind_pass;
int32_t g_world_texaudit;
int32_t g_world_texmiss;
int32_t g_world_texnoise;

// ---- noise ------------------------------------------------------------------------------

// Mean absolute difference of pixels 4 apart on every fourth row.
static bool tex_rough(uint32_t w, uint32_t h, const uint8_t* rgb) {
    // With w at least 5 the unsigned w - 5 below cannot wrap, and h above 0 gives at least one
    // sample, so the division at the end is never by zero.
    if (w <= 4 || h == 0) return false;
    uint64_t sum = 0, samples = 0;
    for (uint32_t y = 0; y < h; y += 4) {
        const uint8_t* row = rgb + (size_t)y * w * 3;
        for (uint32_t k = 0; k <= (w - 5) / 4; k++) {
            const uint8_t *a = row + (size_t)4 * k * 3, *b = a + 12;
            for (int c = 0; c < 3; c++) sum += (uint64_t)std::abs((int)b[c] - (int)a[c]);
            samples++;
        }
    }
    // Integer division drops the fraction, so the mean step per channel must reach 56 to count as
    // rough.
    return sum / (samples * 3) > 55;
}

// Tells a badly decoded picture from a real one in two stages: the sparse tex_rough test first,
// then a full scan of the rough ones. Null pixels count as no noise.
int kz_tex_noise(uint32_t w, uint32_t h, const uint8_t* rgb) {
    if (!rgb || !tex_rough(w, h, rgb)) return 0;
    std::vector<uint8_t> seen(1 << 15, 0);
    uint64_t distinct = 0, strong = 0, consistent = 0, pixels = (uint64_t)w * h;
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t* row = rgb + (size_t)y * w * 3;
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* p = row + (size_t)x * 3;
            // Five bits per channel give 32768 possible colours, one for each slot of seen.
            uint32_t key = (uint32_t)(p[0] >> 3) << 10 | (uint32_t)(p[1] >> 3) << 5 | (uint32_t)(p[2] >> 3);
            if (!seen[key]) {
                seen[key] = 1;
                distinct++;
            }
            // The last pixel of a row has no right neighbour; its colour is still counted above.
            if (x + 1 == w) continue;
            int d[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
            int big = 0, rise = -256, fall = 256;
            for (int v : d) {
                big = std::max(big, std::abs(v));
                rise = std::max(rise, v);
                fall = std::min(fall, v);
            }
            if (big <= 16) continue;
            strong++;
            // A step is consistent when no channel rises by more than 4 or none falls by more than
            // 4, as when the light changes. (+20, +12, +3) is consistent; (+20, -18, 0) is not.
            if (rise <= 4 || fall >= -4) consistent++;
        }
    }
    // Noise needs less than 52% consistent steps among the strong ones and more than 5% distinct
    // colours: a 128 x 128 picture has 16384 pixels and needs at least 820 colours.
    return strong > 0 && consistent * 100 < strong * 52 && distinct * 1000 > pixels * 50 ? 1 : 0;
}

// ---- the cache ----------------------------------------------------------------------------

static bool cache_grow(void) {
    // The probe masks with cap - 1, so the capacity must stay a power of two: TEXCACHE_START has
    // to be one, and doubling keeps it so.
    int64_t cap = g_texcache_cap ? (int64_t)g_texcache_cap * 2 : (int64_t)TEXCACHE_START;
    if (cap > 0x40000000) return false;
    texture_cache_entry* t = (texture_cache_entry*)std::calloc((size_t)cap, sizeof(texture_cache_entry));
    if (!t) return false;
    for (int32_t i = 0; i < g_texcache_cap; i++) {
        const texture_cache_entry* e = &g_texcache[i];
        // A key claimed but neither bound nor failed still has the empty state, so growing forgets
        // it; the next mention simply tries it again.
        if (e->state == TEXCACHE_EMPTY) continue;
        uint32_t at = e->key & (uint32_t)(cap - 1);
        while (t[at].state != TEXCACHE_EMPTY) at = (at + 1) & (uint32_t)(cap - 1);
        t[at] = *e;
    }
    std::free(g_texcache);
    g_texcache = t;
    g_texcache_cap = (int32_t)cap;
    return true;
}

// The entry where the probe for key stops (its own, or the first empty one),
// or null when the cache cannot grow.
static texture_cache_entry* cache_find(uint32_t key) {
    // Keeps the table under three quarters full, so the probe below always meets an empty slot.
    // With 64 slots it grows once 47 are used; with no table yet the first lookup allocates one.
    // Growing moves the entries, so a returned pointer must not be kept across another lookup.
    if (4 * ((int64_t)g_texcache_used + 1) >= 3 * (int64_t)g_texcache_cap && !cache_grow()) return nullptr;
    uint32_t mask = (uint32_t)g_texcache_cap - 1;
    for (uint32_t at = key & mask;; at = (at + 1) & mask) {
        texture_cache_entry* e = &g_texcache[at];
        if (e->state == TEXCACHE_EMPTY || e->key == key) return e;
    }
}

static void cache_mark(texture_cache_entry* e, uint8_t state) {
    // Counts a slot only as it leaves the empty state, which keeps g_texcache_used equal to the
    // number of occupied slots.
    if (e->state == TEXCACHE_EMPTY) g_texcache_used++;
    e->state = state;
}

// Destroys the textures themselves, so handles that earlier bindings gave out are dead afterwards.
void world_texture_cache_clear(void) {
    for (int32_t i = 0; i < g_texcache_cap; i++)
        if (g_texcache[i].state == TEXCACHE_BOUND) rhi_texture_destroy(g_texcache[i].texture);
    std::free(g_texcache);
    g_texcache = nullptr;
    g_texcache_cap = 0;
    g_texcache_used = 0;
    g_texbind_build = 0;
    g_texbind_pass = 0;
}

// ---- binding ----------------------------------------------------------------------------

namespace {
// One binding step's view of its outputs.
struct bind_out {
    uint32_t* keys;
    uint32_t* handles;
    uint8_t* classes;
    int32_t capacity;
};

// One item of a region visit: its key and, for a mesh, the mesh.
struct bind_item {
    uint32_t key;
    const scene_mesh* mesh;  // null for the light sprite
};
}  // namespace

// Every region visit offers the light sprite and the vista meshes again after the region's own
// meshes, since any region's pack may hold them. The count must match the order in item_at.
static int32_t visit_items(const neighborhood* nb, const world_region* g) {
    return (g->mesh1 - g->mesh0) + (nb->light_count > 0 ? 1 : 0) + nb->vista.count;
}

static bind_item item_at(const neighborhood* nb, const world_region* g, int32_t i) {
    int32_t own = g->mesh1 - g->mesh0;
    if (i < own) return {nb->scene.items[g->mesh0 + i].texture_key, &nb->scene.items[g->mesh0 + i]};
    i -= own;
    // With lights, the first index past the region's meshes is the sprite, and the decrement
    // shifts the later ones. With 10 own meshes, 10 is the sprite and 11 becomes vista mesh 0.
    if (nb->light_count > 0 && i-- == 0) return {WORLD_LIGHT_SPRITE_KEY, nullptr};
    return {nb->vista.items[i].texture_key, &nb->vista.items[i]};
}

// Does not test the capacity; bind_one does so before any path that leads here.
static void emit(const bind_out* o, texture_bind_cursor* c, uint32_t key, uint32_t handle, uint8_t cls) {
    o->keys[c->result] = key;
    o->handles[c->result] = handle;
    if (o->classes) o->classes[c->result] = cls;
    c->result++;
}

// Needs an item with a mesh, so callers leave out the light sprite. The copy adds the terminator
// that a name filling all 32 bytes would lack.
static void texfail(const bind_item* it, const char* reason) {
    char name[33];
    std::memcpy(name, it->mesh->object_name, 32);
    name[32] = 0;
    std::printf("TEXFAIL key %08x  %s  mesh %-30s cat %d\n", it->key, reason, name, it->mesh->category);
}

// The texture of key from the sources of this pass: 1 decoded (label set), 0 not found.
static int decode_key(neighborhood* nb, world_region* g, int32_t pass, uint32_t key, decoded_texture* t,
                      const char** label) {
    if (pass == TEXBIND_COMMON) {
        *label = "INGAMECOMMON";
        return kz_tpk_decode_index(nb->common, nb->common_size, &nb->common_tpk, key, t);
    }
    *label = g->name;
    // The region's own pack wins over LOC4DYNTEX, and that over the master pack. The label left
    // behind tells the upload which source answered; it is null for the master.
    if (kz_tpk_decode_index(g->data, g->size, &g->tpk, key, t)) return 1;
    if (nb->loc4dyntex) {
        int32_t slots_size = 0;
        const uint8_t* slots = kz_tpk_slots(nb->loc4dyntex, nb->loc4dyntex_size, &slots_size);
        if (slots &&
            kz_load_car_tex_from_slots(nb->loc4dyntex, nb->loc4dyntex_size, slots, slots_size, key, t)) {
            *label = "LOC4DYNTEX";
            t->draw_order = t->draw_usage = t->draw_blend = t->draw_wz = 0;  // drawn opaque
            return 1;
        }
    }
    *label = nullptr;
    return nb->master ? kz_tpk_decode_index(nb->master, nb->master_size, &nb->master_tpk, key, t) : 0;
}

static void free_planes(decoded_texture* t) {
    std::free(t->rgb);
    std::free(t->alpha);
    std::free(t->blob);
    std::memset(t, 0, sizeof *t);
}

// One decode attempt into a claimed entry; false on a fatal failure.
static bool decode_entry(neighborhood* nb, world_region* g, texture_bind_cursor* c, const bind_out* o,
                         texture_cache_entry* e, const bind_item* it, bool final_visit) {
    decoded_texture t;
    std::memset(&t, 0, sizeof t);
    const char* label = nullptr;
    bool found = decode_key(nb, g, c->pass, it->key, &t, &label) != 0;
    bool ok = true;
    if (!found) {
        // Reports a miss only in the last pass, as a key missing from the region packs may still
        // be in the common one.
        bool say = g_world_texaudit && it->mesh && (c->pass == TEXBIND_COMMON || !nb->common);
        if (say) {
            texfail(it, c->pass == TEXBIND_COMMON ? "not in common TPK" : "not in region/LOC4/master");
            g_world_texmiss++;
        }
        // Failure lasts for the life of the cache, so it is recorded only in the final visit;
        // before that, another region or the common pack may still supply the key.
        if (final_visit) cache_mark(e, TEXCACHE_FAILED);
    } else if (c->pass == TEXBIND_COMMON && g_world_texaudit) {
        std::printf("TEXSOURCE key %08x  GLOBAL/InGameCommon.bun\n", it->key);
    }
    if (found && kz_tex_noise(t.width, t.height, t.rgb)) {
        if (g_world_texaudit && it->mesh) {
            texfail(it, "DECODED-BUT-REJECTED-AS-NOISE");
            g_world_texnoise++;
        }
        if (final_visit) cache_mark(e, TEXCACHE_FAILED);
    } else if (found) {
        // A refused upload is the one fatal outcome here: it ends the whole binding, whereas a
        // missing or noisy texture only leaves its key without a handle.
        rhi_handle h = upload_tex_keyed(it->key, label, &t);
        if (!h) {
            ok = false;
        } else {
            uint8_t cls = (uint8_t)kz_tex_mode(t.draw_usage, t.draw_blend);
            emit(o, c, it->key, h, cls);
            e->texture = h;
            e->draw_class = cls;
            e->build = (uint32_t)c->build;
            cache_mark(e, TEXCACHE_BOUND);
        }
    }
    free_planes(&t);
    return ok;
}

// One item: from the cache, or a decode that uses a unit of the budget.
// Returns -1 on a fatal failure, else the budget used (0 or 1).
static int bind_one(neighborhood* nb, world_region* g, texture_bind_cursor* c, const bind_out* o,
                    const bind_item* it, bool final_visit) {
    // Key 0 names no texture. Once the output is full the remaining items are passed over without
    // an error.
    if (it->key == 0 || c->result >= o->capacity) return 0;
    texture_cache_entry* e = cache_find(it->key);
    if (!e) return -1;
    if (e->state == TEXCACHE_BOUND) {
        // The build number lets a key shared by many meshes appear once in this binding's output,
        // even if an earlier binding uploaded it.
        if (e->build != (uint32_t)c->build) {
            emit(o, c, it->key, e->texture, e->draw_class);
            e->build = (uint32_t)c->build;
        }
        return 0;
    }
    if (e->state == TEXCACHE_FAILED) return 0;
    if (e->key == it->key && e->pass == (uint32_t)c->pass_id) return 0;  // already tried in this visit
    e->key = it->key;
    e->pass = (uint32_t)c->pass_id;
    return decode_entry(nb, g, c, o, e, it, final_visit) ? 1 : -1;
}

// Runs after success and after failure alike. The pass it sets makes later steps return the stored
// result without touching the freed packs; the LOC4DYNTEX and master data are left alone.
static void bind_release(neighborhood* nb, texture_bind_cursor* c) {
    for (world_region& g : nb->rgn) {
        std::free(g.data);
        g.data = nullptr;
        g.size = 0;
        kz_tpk_lookup_free(&g.tpk);
    }
    kz_tpk_lookup_free(&nb->common_tpk);
    std::free(nb->common_tpk.entries);
    nb->common_tpk = {};
    std::free(nb->common);
    nb->common = nullptr;
    nb->common_size = 0;
    c->pass = TEXBIND_DONE;
}

int world_bind_textures_step(neighborhood* nb, uint32_t* keys, uint32_t* handles, uint8_t* classes, int32_t capacity,
                             texture_bind_cursor* c, int32_t budget) {
    if (!nb || !c) return -1;
    if (c->pass == TEXBIND_DONE) return c->result < 0 ? -1 : 1;
    if (budget <= 0) return 0;
    // Without output arrays the walk decodes nothing, yet still ends by releasing the packs.
    if (!keys || !handles || capacity < 0) capacity = 0;
    const bind_out o = {keys, handles, classes, capacity};
    if (c->build == 0) c->build = ++g_texbind_build;
    const int32_t passes = nb->common ? 2 : 1;
    const int32_t regions = std::min<int32_t>(nb->region_count, WORLD_MAX_REGIONS);
    while (c->result >= 0 && c->pass < passes) {
        for (; c->region < regions; c->region++, c->item = 0, c->pass_id = 0) {
            world_region* g = &nb->rgn[c->region];
            if (!g->data) continue;
            // Assigned once per region visit and kept in the cursor, so a visit resumed in a later
            // step still recognises the keys it has tried.
            if (c->pass_id == 0) c->pass_id = ++g_texbind_pass;
            bool final_visit = c->pass == passes - 1 && c->region == regions - 1;
            for (int32_t n = visit_items(nb, g); c->item < n;) {
                // The cursor moves on before the item is handled, so a step that stops below
                // resumes with the next item.
                bind_item it = item_at(nb, g, c->item++);
                int used = bind_one(nb, g, c, &o, &it, final_visit);
                if (used < 0) {
                    c->result = -1;
                    break;
                }
                // Only decode attempts use up budget; cached keys are free. With a budget of 8 the
                // step returns right after the eighth attempt, and if that was the last item the
                // release waits for the next step.
                if (used > 0 && --budget == 0) return 0;
            }
            if (c->result < 0) break;
        }
        if (c->result < 0) break;
        c->pass++;
        c->region = 0;
    }
    bind_release(nb, c);
    return c->result < 0 ? -1 : 1;
}

int32_t world_bind_textures(neighborhood* nb, uint32_t* keys, uint32_t* handles, uint8_t* classes, int32_t capacity) {
    texture_bind_cursor c = {};
    int r;
    // The loop only ends because the budget is positive: a step with a budget of 0 returns 0
    // without advancing.
    while ((r = world_bind_textures_step(nb, keys, handles, classes, capacity, &c, 0x7FFFFFFF)) == 0) {
    }
    return r < 0 ? -1 : c.result;
}

void world_mesh_textures(const scene* sc, const uint32_t* keys, const uint32_t* handles, const uint8_t* classes,
                         int32_t count, uint32_t* out_textures, uint8_t* out_classes) {
    // Keys sorted once, so the cost stays n log n however many meshes and
    // textures there are; the stable sort keeps the first entry of a key first.
    std::vector<int32_t> order((size_t)(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; i++) order[(size_t)i] = i;
    std::stable_sort(order.begin(), order.end(), [keys](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    for (int32_t m = 0; m < sc->count; m++) {
        uint32_t key = sc->items[m].texture_key;
        auto it = std::lower_bound(order.begin(), order.end(), key, [keys](int32_t i, uint32_t k) { return keys[i] < k; });
        bool found = it != order.end() && keys[*it] == key;
        // A mesh whose key was not emitted gets handle 0. The output arrays need room for
        // sc->count entries.
        out_textures[m] = found ? handles[*it] : 0;
        if (out_classes) out_classes[m] = found && classes && sc->items[m].texture_known ? classes[*it] : 0;
    }
}

// A linear scan for single lookups; the first match wins, as in world_mesh_textures, and 0 means
// not bound.
uint32_t world_bound_handle(const uint32_t* keys, const uint32_t* handles, int32_t count, uint32_t key) {
    for (int32_t i = 0; i < count; i++)
        if (keys[i] == key) return handles[i];
    return 0;
}
