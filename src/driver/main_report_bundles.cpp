/*
 * Reads the listed track bundles into mesh lists with bounds and prints five tables about the
 * family: meshes whose names start with TEMP_ or STARTFINGRAPHIC. Most of the work follows one
 * pattern: take the box centre of a family road mesh, find the road height there, then ask bundles
 * what surface they have at that point and how far it lies from that height. A bc_surface result
 * below 1e29 counts as found, and anything else as no surface. The tables only read the entries,
 * so the reader fills them first and bc_entries_free releases them last.
 */
#include "driver/main_report_bundles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/resource.h"
#include "driver/main_spawn.h"
#include "world/kz_audit_mesh.h"

// The 33rd byte ends a name that fills all 32 bytes of the field, so out must have room for 33.
void bc_mesh_name(const scene_mesh* m, char out[33]) {
    std::memcpy(out, m->object_name, 32);
    out[32] = 0;
}

static bool name_has_prefix(const scene_mesh* m, const char* prefix) {
    char n[33];
    bc_mesh_name(m, n);
    return std::strncmp(n, prefix, std::strlen(prefix)) == 0;
}

// The entry is cleared without freeing, so one that already holds a scene must go through
// bc_entries_free first. Null data or a size of 0 or less leaves an empty scene, and the bounds
// step still runs on it.
void bc_entry_from(bc_entry* entry, const char* name, const uint8_t* data, int32_t size) {
    std::memset(entry, 0, sizeof *entry);
    std::snprintf(entry->name, sizeof entry->name, "%s", name);
    if (data && size > 0) kz_walk_meshes(data, 0, size, &entry->sc, nullptr, 0);
    bc_bounds(entry);
}

int32_t bc_read_bundles(const char* data_dir, const char* mode, bc_entry entries[BC_MAX_BUNDLES]) {
    std::string tracks = std::string(data_dir ? data_dir : ".") + "/TRACKS";
    char names[BC_MAX_BUNDLES][RES_NAME_LEN];
    // The list is capped at BC_MAX_BUNDLES names, which also keeps count within entries, since
    // each name fills at most one entry.
    int listed = res_list_tracks(tracks.c_str(), names, BC_MAX_BUNDLES, nullptr, nullptr);
    int32_t count = 0;
    for (int i = 0; i < listed; i++) {
        std::string path = tracks + "/" + names[i] + ".BUN";
        int32_t len = 0;
        uint8_t* data = kz_read_file(path.c_str(), &len);
        if (!data) {
            std::fprintf(stderr, "%s: cannot read %s\n", mode, path.c_str());
            continue;
        }
        // count rises only for a bundle that was read, so entries has no gaps: with three names
        // and the second unreadable, the third lands in entries[1] and 2 is returned.
        bc_entry_from(&entries[count++], names[i], data, len);
        std::free(data);
    }
    return count;
}

// Releases the scene and the bounds of each entry; the array itself stays with the caller. count
// must be the number of entries filled.
void bc_entries_free(bc_entry* entries, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        kz_free_scene(&entries[i].sc);
        std::free(entries[i].bounds);
        entries[i].bounds = nullptr;
    }
}

static bool is_temp(const scene_mesh* m) { return name_has_prefix(m, "TEMP_"); }
static bool is_startfin(const scene_mesh* m) { return name_has_prefix(m, "STARTFINGRAPHIC"); }
static bool is_family(const scene_mesh* m) { return is_temp(m) || is_startfin(m); }

static void mesh_box(const scene_mesh* m, float box[6]) { kz_mesh_bbox(m->vertices, m->vertex_count, box); }

// A box holds a minimum and maximum pair per axis, in the order x, y, z. An x pair of 10 and 14
// gives a centre of 12.
static void box_centre(const float box[6], float c[3]) {
    c[0] = 0.5f * (box[0] + box[1]);
    c[1] = 0.5f * (box[2] + box[3]);
    c[2] = 0.5f * (box[4] + box[5]);
}

static void print_members(const bc_entry* entries, int32_t count) {
    std::printf("== family members ==\n");
    std::printf("%-11s %-30s %-9s %-8s %-34s %8s\n", "bundle", "name", "class", "category", "XY / Z bounds", "tris");
    for (int32_t b = 0; b < count; b++) {
        const bc_entry* e = &entries[b];
        for (int32_t k = 0; k < e->sc.count; k++) {
            const scene_mesh* m = &e->sc.items[k];
            if (!is_family(m)) continue;
            char n[33], text[BC_BOX_TEXT];
            float box[6];
            bc_mesh_name(m, n);
            mesh_box(m, box);
            bc_box_text(box, text, sizeof text);
            std::printf("%-11s %-30s %-9s %-8s %-34s %8d\n", e->name, n, bc_class_name(m->scene_class),
                        bc_cat(m->category), text, m->index_count / 3);
        }
    }
}

static void print_summary(const bc_entry* entries, int32_t count) {
    std::printf("\n== per-bundle summary ==\n");
    std::printf("%-11s %6s %6s %8s %8s %8s %8s  %s\n", "bundle", "TEMP_", "START", "meshes", "ROAD", "TERRAIN", "BUILD",
                "family combined XY / Z extent");
    for (int32_t b = 0; b < count; b++) {
        const bc_entry* e = &entries[b];
        int32_t temp = 0, start = 0, road = 0, terrain = 0, build = 0;
        // Starts inside out, so the first family mesh replaces both ends on each axis.
        float all[6] = {1e30f, -1e30f, 1e30f, -1e30f, 1e30f, -1e30f};
        for (int32_t k = 0; k < e->sc.count; k++) {
            const scene_mesh* m = &e->sc.items[k];
            // Each test yields 0 or 1. These five counts come before the family check because the
            // road, terrain and building totals cover the whole bundle.
            temp += is_temp(m);
            start += is_startfin(m);
            road += m->category == MESH_ROAD;
            terrain += m->category == MESH_TERRAIN;
            build += m->scene_class == SCEN_BUILDING;
            if (!is_family(m)) continue;
            float box[6];
            mesh_box(m, box);
            for (int a = 0; a < 3; a++) {
                if (box[2 * a] < all[2 * a]) all[2 * a] = box[2 * a];
                if (box[2 * a + 1] > all[2 * a + 1]) all[2 * a + 1] = box[2 * a + 1];
            }
        }
        // The dash stays when the bundle has no family mesh, as the combined box then still holds
        // its starting values.
        char text[BC_BOX_TEXT_WIDE] = "-";
        if (temp + start > 0) bc_box_text(all, text, sizeof text);
        std::printf("%-11s %6d %6d %8d %8d %8d %8d  %s\n", e->name, temp, start, e->sc.count, road, terrain, build,
                    text);
    }
}

// Supporting road under a family mesh's box centre: 1 with its height.
static int road_support(const bc_entry* e, const scene_mesh* m, float c[3], float* road_z) {
    float box[6];
    mesh_box(m, box);
    box_centre(box, c);
    // The search covers all of the bundle's meshes, so the road found under the centre may belong
    // to a mesh other than m. c is filled even when the result is 0.
    return ss_road_z(e->sc.items, e->sc.count, e->bounds, c[0], c[1], c[2], road_z);
}

// Prints what bundle o has at the point (x, y), with each height also given relative to the road
// height rz. A bundle with no road, terrain or building there prints nothing.
static void probe_other(const bc_entry* o, float x, float y, float rz) {
    float road = bc_surface(o, MESH_ROAD, x, y, rz);
    float terrain = bc_surface(o, MESH_TERRAIN, x, y, rz);
    int32_t builds = 0;
    float lo = 1e30f, hi = -1e30f;
    for (int32_t k = 0; k < o->sc.count; k++) {
        const scene_mesh* m = &o->sc.items[k];
        if (m->scene_class != SCEN_BUILDING || !o->bounds) continue;
        // bounds holds four floats per mesh: minimum x, minimum y, maximum x, maximum y. Mesh 3
        // starts at float 12.
        const float* b = o->bounds + 4 * (size_t)k;
        // The edges count as inside. Written as a negated test, it also skips a mesh whose bounds
        // are NaN.
        if (!(x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3])) continue;
        float box[6];
        mesh_box(m, box);
        builds++;
        if (box[4] < lo) lo = box[4];
        if (box[5] > hi) hi = box[5];
    }
    bool has_road = road < 1e29f, has_terrain = terrain < 1e29f;
    if (!has_road && !has_terrain && builds == 0) return;
    std::printf("   other bundle %-11s ", o->name);
    if (has_road) std::printf("ROAD %.3f (%+.3f)  ", road, road - rz);
    if (has_terrain) std::printf("TERRAIN %.3f (%+.3f)  ", terrain, terrain - rz);
    // The last figure is the lowest building bottom minus the road: with the road at 10 and a
    // bottom at 9.5 it prints -0.500.
    if (builds) std::printf("BUILDING x%d bbox z[%.1f %.1f] (%+.3f)", builds, lo, hi, lo - rz);
    std::printf("\n");
}

// Prints one block for a venue mesh: its own bundle's terrain, then each other bundle that has
// something at the spot. Without supporting road under the centre there is no reference height, so
// nothing is printed.
static void probe_candidate(const bc_entry* entries, int32_t count, int32_t b, const scene_mesh* m) {
    const bc_entry* e = &entries[b];
    float c[3], rz = 0.0f;
    if (!road_support(e, m, c, &rz)) return;
    char n[33];
    bc_mesh_name(m, n);
    std::printf("\n%s  %s  at (%.1f, %.1f)\n", e->name, n, c[0], c[1]);
    std::printf("   supporting road Z            %.3f\n", rz);
    float t = bc_surface(e, MESH_TERRAIN, c[0], c[1], rz);
    if (t < 1e29f)
        std::printf("   terrain in SAME bundle       yes, nearest Z %.3f (%+.3f)\n", t, t - rz);
    else
        std::printf("   terrain in SAME bundle       NO\n");
    for (int32_t o = 0; o < count; o++)
        if (o != b) probe_other(&entries[o], c[0], c[1], rz);
}

// Limits the family road meshes considered, not the blocks printed; a skipped mesh uses up a place
// too.
enum { BC_VENUE_CANDIDATES = 16 };

static void print_venues(const bc_entry* entries, int32_t count) {
    std::printf("\n== venue footprint vs the rest of the world ==\n"
                "(ROAD/TERRAIN by exact barycentric coverage; BUILDING presence by XY bbox,\n"
                " labelled as such -- a building is not a ground surface)\n");
    int32_t seen = 0;
    for (int32_t b = 0; b < count && seen < BC_VENUE_CANDIDATES; b++) {
        const bc_entry* e = &entries[b];
        for (int32_t k = 0; k < e->sc.count && seen < BC_VENUE_CANDIDATES; k++) {
            const scene_mesh* m = &e->sc.items[k];
            if (m->category != MESH_ROAD || !is_family(m)) continue;
            // A STARTFINGRAPHIC mesh is always probed, a TEMP_ mesh only when its running number
            // is a multiple of 4. Sixteen TEMP_ meshes thus give numbers 0, 4, 8 and 12, four
            // probes. The number runs on across bundles.
            int32_t before = seen++;
            if (is_startfin(m) || before % 4 == 0) probe_candidate(entries, count, b, m);
        }
    }
}

static void print_footprints(const bc_entry* entries, int32_t count) {
    std::printf("\n== all family road footprints: same-bundle terrain? ==\n");
    for (int32_t b = 0; b < count; b++) {
        const bc_entry* e = &entries[b];
        int32_t prints = 0, same = 0, other = 0;
        float lo = 1e30f, hi = -1e30f;
        for (int32_t k = 0; k < e->sc.count; k++) {
            const scene_mesh* m = &e->sc.items[k];
            if (m->category != MESH_ROAD || !is_family(m)) continue;
            float c[3], rz = 0.0f;
            // A mesh without road under its centre is not a footprint and enters none of the
            // counts.
            if (!road_support(e, m, c, &rz)) continue;
            prints++;
            if (bc_surface(e, MESH_TERRAIN, c[0], c[1], rz) < 1e29f) same++;
            // The search ends at the first other bundle with terrain there, so a footprint adds at
            // most 1 to other, and the range covers only those first finds. The order of entries
            // therefore affects the range.
            for (int32_t o = 0; o < count; o++) {
                if (o == b) continue;
                float t = bc_surface(&entries[o], MESH_TERRAIN, c[0], c[1], rz);
                if (!(t < 1e29f)) continue;
                other++;
                // Positive when the terrain lies above the road: terrain at 9.4 under a road at 10
                // gives -0.60.
                float dz = t - rz;
                if (dz < lo) lo = dz;
                if (dz > hi) hi = dz;
                break;
            }
        }
        if (prints)
            std::printf("%-11s %d footprints: same-bundle terrain %d, other-bundle terrain %d, other-bundle terrain "
                        "dZ range %+.2f .. %+.2f m\n",
                        e->name, prints, same, other, lo, hi);
    }
}

// The heading in print_condo repeats both coordinates as text, so a change here needs the same
// change there.
#define BC_CONDO_X 1288.592f
#define BC_CONDO_Y 9.076f

static void print_condo(const bc_entry* entries, int32_t count) {
    // Static storage keeps the hit list off the stack; a later search overwrites it.
    static stack_hit hits[BC_SURFACE_HITS];
    std::printf("\n== L4RA condo stack at (1288.592, 9.076), L4RA ALONE ==\n");
    for (int32_t b = 0; b < count; b++) {
        const bc_entry* e = &entries[b];
        if (std::strcmp(e->name, "STREAML4RA") != 0) continue;
        int32_t n = ss_stack(e->sc.items, e->sc.count, e->bounds, BC_CONDO_X, BC_CONDO_Y, hits, BC_SURFACE_HITS);
        std::printf("%d covering ROAD/TERRAIN triangle(s)\n", n);
        for (int32_t h = 0; h < n; h++) {
            const stack_hit* s = &hits[h];
            // The hit's mesh number indexes the same item list that was given to ss_stack.
            const scene_mesh* m = &e->sc.items[s->mesh];
            char nm[33];
            float box[6];
            bc_mesh_name(m, nm);
            mesh_box(m, box);
            std::printf("  %10.3f %-8s %-30s mesh %5d tri %5d  n(%5.2f %5.2f %5.2f)  src "
                        "[%.0f %.0f][%.0f %.0f][%.1f %.1f]\n",
                        s->z, bc_cat(s->category), nm[0] ? nm : "(unnamed)", s->mesh, s->tri, s->normal[0],
                        s->normal[1], s->normal[2], box[0], box[1], box[2], box[3], box[4], box[5]);
        }
        // This second list goes by name alone, so it shows condo meshes even where no road or
        // terrain triangle covers the point.
        for (int32_t k = 0; k < e->sc.count; k++) {
            const scene_mesh* m = &e->sc.items[k];
            if (!name_has_prefix(m, "XB_UC_SMALLCONDOBBASE")) continue;
            char nm[33];
            float box[6];
            bc_mesh_name(m, nm);
            mesh_box(m, box);
            std::printf("  condo mesh %5d %-30s [%.0f %.0f][%.0f %.0f][%.1f %.1f] %d tris\n", k, nm, box[0], box[1],
                        box[2], box[3], box[4], box[5], m->index_count / 3);
        }
    }
}

void bc_census_print(const bc_entry* entries, int32_t count) {
    print_members(entries, count);
    print_summary(entries, count);
    print_venues(entries, count);
    print_footprints(entries, count);
    print_condo(entries, count);
}

int bundle_census(const char* data_dir) {
    // Static because the array is large for a stack. A second call can reuse it, as bc_entry_from
    // clears each entry before filling it and the old contents were freed below.
    static bc_entry entries[BC_MAX_BUNDLES];
    std::printf("MILESTONE: 84  bundle-census  (raw parser output: no dedup, no textures)\n\n");
    int32_t count = bc_read_bundles(data_dir, "bundle-census", entries);
    bc_census_print(entries, count);
    std::fflush(stdout);
    bc_entries_free(entries, count);
    return 0;
}
