/*
 * Lists the parts a car can take and places a chosen library part into its scene. Both jobs walk
 * the chunks of a geometry file with a visitor: the listing visitor turns each accepted object
 * into an id and a label in a slot's list, and the attaching one collects meshes into a temporary
 * scene. The numeric part id links the two halves: the listing packs library, variant and style
 * into it, and kz_mod_attach unpacks them to choose the file and filter its meshes. Changing the
 * packing on one side therefore means changing it on the other.
 */
#include "driver/main_parts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/kz_chunk.h"
#include "data/resource.h"

// The thousands digit of a library part id indexes this table, so reordering it changes what an id
// loads: 2007 is style 7 from SPOILER_HATCH. The order must also agree with the LIB_ constants
// below.
const char* const kz_mod_libraries[MOD_LIBRARY_COUNT] = {"", "SPOILER", "SPOILER_HATCH", "SPOILER_SUV", "EXHAUST",
                                                         "ROOF"};

mod_catalog modification;

enum { LIB_SPOILER_LAST = 3, LIB_EXHAUST = 4, LIB_ROOF = 5 };

static void library_path(char* out, size_t size, const char* dir, int library) {
    snprintf(out, size, "%s/CARS/%s/GEOMETRY.BIN", dir, kz_mod_libraries[library]);
}

// ---------------------------------------------------------------------------
// Catalogue

static void list_insert(mod_list* list, int32_t id, const char* label) {
    // A full list drops the new part silently. A repeated id keeps its first label, so several
    // objects of one kit piece give a single entry.
    if (list->count >= MOD_LIST_ENTRIES) return;
    for (int32_t i = 0; i < list->count; i++)
        if (list->entries[i].id == id) return;
    mod_entry* e = &list->entries[list->count++];
    e->id = id;
    snprintf(e->label, sizeof e->label, "%s", label);
}

// Stable insertion sort of entries 1 on; entry 0 stays first.
static void list_sort(mod_list* list) {
    // Entry 1 alone is already in order, so the work starts at 2. Ids 0, 103, 5, 101 end as 0, 5,
    // 101, 103.
    for (int32_t i = 2; i < list->count; i++) {
        mod_entry e = list->entries[i];
        int32_t j = i - 1;
        while (j >= 1 && list->entries[j].id > e.id) {
            list->entries[j + 1] = list->entries[j];
            j--;
        }
        list->entries[j + 1] = e;
    }
}

// Expects a library of 1 to 5. Index 0 would fall through to the roof slot, so the caller takes
// the slot from the object's name in that case.
static int library_slot(int library) {
    if (library >= 1 && library <= LIB_SPOILER_LAST) return MOD_SPOILER;
    if (library == LIB_EXHAUST) return MOD_EXHAUST;
    return MOD_ROOF_SCOOP;
}

// The object yields at least one mesh for the probe selection.
static int object_has_meshes(const uint8_t* base, int32_t start, int32_t end, const part_selection* sel) {
    // The walk begins 8 bytes before the object's content so that the visitor meets the object's
    // own header, not just its children. A start below 8 leaves no room for one.
    if (start < 8) return 0;
    scene probe = {};
    kz_car_walk w = {&probe, nullptr, 0, sel, 0};
    int walked = asset_chunks_walk_depth(base, start - 8, end, kz_car_chunk, &w, 0);
    int found = walked && probe.count > 0;
    kz_free_scene(&probe);
    return found;
}

static const char* library_word(int library, const char* name) {
    static const char* const words[] = {"", "Coupe", "Hatch", "SUV", "Tip"};
    // Spoiler and exhaust libraries have one fixed word each; only roof parts are told apart by
    // name. The tests run in the same order as those for the id's variant, so label and id agree.
    if (library < LIB_ROOF) return words[library];
    if (strstr(name, "_DUAL")) return "Dual";
    if (strstr(name, "_OFFSET")) return "Offset";
    return "Single";
}

int kz_mod_catalog_chunk(const uint8_t* base, uint32_t id, int32_t start, int32_t end, void* user) {
    if (id != KZ_MODEL_OBJECT) return kz_chunk_is_container(id) ? 1 : 0;
    mod_catalog_walk* w = (mod_catalog_walk*)user;
    if (!w || !w->catalog || w->library < 0 || w->library >= MOD_LIBRARY_COUNT) return 0;

    char name[KZ_CAR_NAME_LEN];
    kz_car_mesh_name(base, start, end, name);
    int number = 0;
    int kind = kz_name_variant(name, (int)strlen(name), &number, nullptr, nullptr);
    // In a shared library the folder decides the slot; in the car's own geometry the object's name
    // does.
    int slot = w->library ? library_slot(w->library) : kz_car_part(name);
    if (slot < 0 || kind == KZ_VARIANT_NONE) return 0;
    // Objects with these marks are not offered. collect_part also drops "_CF" meshes when a part
    // is attached.
    if (strstr(name, "_CF") || strstr(name, "WIDE") || strstr(name, "KITW")) return 0;

    // Kit 3 becomes 4 and style 3 becomes 104. The added one keeps kit 0 apart from id 0, which
    // belongs to the fixed first entry.
    int32_t candidate = kind == KZ_VARIANT_KIT ? number + 1 : number + PART_ID_STYLE;
    part_selection sel = {};
    sel.kit = number;
    sel.style = number;
    if (w->library == 0 || slot == MOD_EXHAUST) sel.slot_id[slot] = candidate;
    // The probe runs the same mesh visitor that loads parts, so an object that would yield no mesh
    // for this selection gets no entry.
    if (!object_has_meshes(base, start, end, &sel)) return 0;

    int32_t part_id;
    char label[MOD_LABEL_LEN];
    if (w->library == 0) {
        part_id = candidate;
        if (kind == KZ_VARIANT_KIT && number == 0)
            snprintf(label, sizeof label, "Stock");
        else
            snprintf(label, sizeof label, "%s %02d", kind == KZ_VARIANT_KIT ? "Kit" : "Style", number);
    } else {
        int variant = strstr(name, "_DUAL") ? PART_VARIANT_DUAL : strstr(name, "_OFFSET") ? PART_VARIANT_OFFSET : 0;
        // An "_OFFSET" roof scoop of style 4 gets 5000 + 4 + 200 = 5204, and a "_DUAL" one 5104.
        part_id = PART_ID_LIBRARY * w->library + number + 100 * variant;
        snprintf(label, sizeof label, "Style %02d (%s)", number, library_word(w->library, name));
    }
    list_insert(&w->catalog->slots[slot], part_id, label);
    return 0;
}

static void walk_library(const char* dir, int library, mod_catalog* catalog) {
    char path[4096];
    library_path(path, sizeof path, dir, library);
    int32_t length = 0;
    uint8_t* file = kz_read_file(path, &length);
    // An unreadable library adds nothing, and the listing goes on with the next one.
    if (!file) return;
    if (length >= 0) {
        mod_catalog_walk w = {library, catalog};
        asset_chunks_walk_depth(file, 0, length, kz_mod_catalog_chunk, &w, 0);
    }
    free(file);
}

void kz_mod_catalog(const char* data_dir, const uint8_t* geometry, int32_t length, const scene* car) {
    mod_catalog* c = &modification;
    // Clearing also gives every first entry the id 0. Setting the count to 1 below then keeps that
    // entry ahead of everything inserted.
    memset(c, 0, sizeof *c);
    for (int s = 0; s < MOD_SLOT_COUNT; s++) {
        c->slots[s].count = 1;
        snprintf(c->slots[s].entries[0].label, MOD_LABEL_LEN, "%s",
                 s < MOD_SPOILER ? "Follow kit preset" : "Stock / none");
    }
    if (geometry && length >= 0) {
        mod_catalog_walk w = {0, c};
        asset_chunks_walk_depth(geometry, 0, length, kz_mod_catalog_chunk, &w, 0);
    }
    // A library is read only when the car has a socket for its parts; for exhausts either of the
    // two sockets is enough. The matrix in m is discarded here, because only the presence of the
    // socket matters.
    if (data_dir && geometry) {
        float m[16];
        int spoiler = kz_car_socket(geometry, length, car, KZ_SOCKET_SPOILER, m) == 1;
        int exhaust = kz_car_socket(geometry, length, car, KZ_SOCKET_EXHAUST_A, m) == 1 ||
                      kz_car_socket(geometry, length, car, KZ_SOCKET_EXHAUST_B, m) == 1;
        int roof = kz_car_socket(geometry, length, car, KZ_SOCKET_ROOF, m) == 1;
        for (int lib = 1; lib < MOD_LIBRARY_COUNT; lib++) {
            int wanted = lib <= LIB_SPOILER_LAST ? spoiler : lib == LIB_EXHAUST ? exhaust : roof;
            if (wanted) walk_library(data_dir, lib, c);
        }
    }
    // Inserts append in file order, so sorting waits until the car and its libraries have been
    // walked.
    for (int s = 0; s < MOD_SLOT_COUNT; s++) list_sort(&c->slots[s]);
}

int kz_mod_catalog_has(const mod_catalog* catalog, int32_t slot, int32_t id) {
    if (!catalog || slot < 0 || slot >= MOD_SLOT_COUNT) return 0;
    const mod_list* list = &catalog->slots[slot];
    for (int32_t i = 0; i < list->count && i < MOD_LIST_ENTRIES; i++)
        if (list->entries[i].id == id) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Attachment

// Library ids below 1000 would name library 0, whose path has no folder.
static int attach_refused(const char* dir, int32_t slot, int32_t id) {
    // Accepts 1000 to 5999 with a style of 1 to 99 and a variant of 0 to 2. 5204 splits into
    // library 5, variant 2, style 4, while 4104 is refused below because only roof parts have
    // variants.
    if (!dir || id < PART_ID_LIBRARY || id > 5999 || id % 100 == 0 || id % 1000 > 299) return 1;
    int32_t library = id / 1000, variant = (id % 1000) / 100;
    if (id < 4000 && slot != MOD_SPOILER) return 1;
    if (library == LIB_EXHAUST && slot != MOD_EXHAUST) return 1;
    if (library == LIB_ROOF && slot != MOD_ROOF_SCOOP) return 1;
    return variant != 0 && library != LIB_ROOF;
}

// The socket matrices of the slot: up to two (exhaust); 0 when refused.
static int slot_sockets(const uint8_t* geo, int32_t length, const scene* sc, int32_t slot, float m[2][16]) {
    uint32_t keys[2] = {KZ_SOCKET_EXHAUST_A, KZ_SOCKET_EXHAUST_B};
    if (slot == MOD_SPOILER) keys[0] = KZ_SOCKET_SPOILER;
    if (slot == MOD_ROOF_SCOOP) keys[0] = KZ_SOCKET_ROOF;
    int tries = slot == MOD_EXHAUST ? 2 : 1, found = 0;
    for (int k = 0; k < tries; k++) {
        // Writing to m[found] keeps the matrices packed: if the first exhaust socket is absent,
        // the second lands in m[0]. A negative result discards a socket already found.
        int r = kz_car_socket(geo, length, sc, keys[k], m[found]);
        if (r < 0) return 0;
        if (r == 1) found++;
    }
    return found;
}

static int scene_reserve(scene* sc, int64_t extra) {
    // The sum and the doubling use 64 bits so they cannot overflow before the limit check. A
    // capacity of 64 with 200 needed grows through 128 to 256. If realloc fails, the scene keeps
    // its old array.
    int64_t need = (int64_t)sc->count + extra;
    if (need <= sc->capacity && sc->items) return 1;
    int64_t cap = sc->capacity > 0 && sc->items ? sc->capacity : KZ_SCENE_START_CAPACITY;
    while (cap < need) cap *= 2;
    if (cap > 0x7FFFFFFF) return 0;
    scene_mesh* grown = (scene_mesh*)realloc(sc->items, (size_t)cap * sizeof(scene_mesh));
    if (!grown) return 0;
    sc->items = grown;
    sc->capacity = (int32_t)cap;
    return 1;
}

// A placed copy with arrays of its own: no group key, no source object, the
// slot's mark.
static int placed_copy(const scene_mesh* src, int32_t slot, const float m[16], scene_mesh* out) {
    *out = *src;
    // The struct copy still points at the source's arrays, which belong to the temporary scene.
    // These are cleared, and the vertices and indices get fresh memory below.
    out->colors = nullptr;
    out->wall_vertices = nullptr;
    out->wall_indices = nullptr;
    out->wall_vertex_count = out->wall_index_count = 0;
    out->base_hash = 0;
    out->source_offset = 0;
    out->mod_slot1 = (uint8_t)(slot + 1);
    // A vertex takes 8 floats with normals and 5 without. The extra byte in each malloc keeps the
    // size above zero, since malloc(0) may return null and an empty mesh would look like a
    // failure.
    size_t floats = (size_t)src->vertex_count * (src->has_normals ? 8 : 5);
    out->vertices = (float*)malloc(floats * sizeof(float) + 1);
    out->indices = (uint16_t*)malloc((size_t)src->index_count * sizeof(uint16_t) + 1);
    if (!out->vertices || !out->indices) {
        free(out->vertices);
        free(out->indices);
        out->vertices = nullptr;
        out->indices = nullptr;
        return 0;
    }
    if (src->vertices) memcpy(out->vertices, src->vertices, floats * sizeof(float));
    if (src->indices) memcpy(out->indices, src->indices, (size_t)src->index_count * sizeof(uint16_t));
    kz_car_transform(out, m, slot == MOD_EXHAUST);
    return 1;
}

// The library's meshes of the requested variant, without detail duplicates.
static void collect_part(const uint8_t* lib, int32_t length, int32_t style, int32_t variant, scene* out) {
    part_selection sel = {};
    sel.style = style;
    // Style 7 is requested as 108, the same form the listing uses when it probes a style-named
    // exhaust.
    sel.slot_id[MOD_EXHAUST] = style + PART_ID_STYLE;
    kz_car_walk w = {out, nullptr, 0, &sel, 0};
    asset_chunks_walk_depth(lib, 0, length, kz_car_chunk, &w, 0);
    // Going backwards means a removal cannot move a record that is still to be checked.
    for (int32_t i = out->count - 1; i >= 0; i--) {
        char name[KZ_CAR_NAME_LEN];
        kz_car_source_name(lib, length, &out->items[i], name);
        int v = strstr(name, "_DUAL") ? PART_VARIANT_DUAL : strstr(name, "_OFFSET") ? PART_VARIANT_OFFSET : 0;
        if (v != variant || strstr(name, "_CF")) kz_scene_remove(out, i);
    }
    kz_car_dedupe_lod(out);
}

int kz_mod_attach(const char* data_dir, const uint8_t* geometry, int32_t length, int32_t slot, int32_t id,
                  scene* sc) {
    if (!sc || attach_refused(data_dir, slot, id)) return 0;
    float sockets[2][16];
    int socket_count = slot_sockets(geometry, length, sc, slot, sockets);
    if (socket_count == 0) return 0;

    char path[4096];
    library_path(path, sizeof path, data_dir, id / 1000);
    int32_t lib_length = 0;
    uint8_t* lib = kz_read_file(path, &lib_length);
    if (!lib) return 0;
    scene part = {};
    if (lib_length > 0) collect_part(lib, lib_length, id % 100, (id % 1000) / 100, &part);
    free(lib);

    // Room for every copy is made up front: three meshes on two exhaust sockets need six records.
    // A part with no matching mesh fails here before the scene is touched.
    int ok = part.count > 0 && scene_reserve(sc, (int64_t)socket_count * part.count);
    for (int s = 0; ok && s < socket_count; s++)
        for (int32_t i = 0; ok && i < part.count; i++) {
            scene_mesh copy;
            ok = placed_copy(&part.items[i], slot, sockets[s], &copy) && kz_scene_push(sc, &copy);
        }
    kz_free_scene(&part);
    return ok;
}
