/*
 * Prints one event's start markers with the ground found under each, then the gates of the
 * player's race if one is armed. audit_grid_step checks the option, reads the marker file and
 * keeps ownership of the buffer while grid_audit reports on it. grid_audit gets its slots from
 * ga_read_markers and asks world_ground_at for the support. The scene and the race come from
 * g_world, so the world has to be loaded first.
 */
#include "driver/main_audit_grid.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/kz_bytes.h"
#include "data/kz_chunk.h"
#include "data/resource.h"
#include "driver/main_options.h"
#include "driver/main_state.h"
#include "world/world_object.h"

int32_t ga_read_markers(const uint8_t* data, int32_t size, int32_t event, ga_slot* out, int32_t max) {
    if (!data || size <= 0 || !out) return 0;
    leaf_pair leaves[WORLD_MARKER_LEAVES];
    int32_t nl = kz_obj_leaves(data, 0, size, WORLD_CHUNK_MARKERS, leaves, WORLD_MARKER_LEAVES);
    int32_t n = 0;
    for (int32_t l = 0; l < nl; l++) {
        int64_t len = leaves[l].length;
        const uint8_t* p = data + leaves[l].offset;
        // Only whole records are read: with an 8-byte head and 48-byte records, a 110-byte leaf
        // gives records at 8 and 56 and its last 6 bytes are ignored. The test on n also keeps
        // later leaves from writing past out.
        for (int64_t at = GA_MARKER_HEAD; at + GA_MARKER_SIZE <= len && n < max; at += GA_MARKER_SIZE) {
            const uint8_t* r = p + at;
            // Records of other events take no slot, so a slot number is the rank among this
            // event's records and not the position in the file.
            if ((int32_t)kz_rd_u32(r + GA_MARKER_EVENT) != event) continue;
            ga_slot* s = &out[n++];
            s->dir[0] = kz_rd_f32(r + GA_MARKER_DIR);
            s->dir[1] = kz_rd_f32(r + GA_MARKER_DIR + 4);
            s->x = kz_rd_f32(r + GA_MARKER_POS);
            s->y = kz_rd_f32(r + GA_MARKER_POS + 4);
            s->z = kz_rd_f32(r + GA_MARKER_Z);
        }
    }
    return n;
}

static const char* kind_name(wsurf_kind k) { return k == WSURF_ROAD ? "ROAD" : k == WSURF_TERRAIN ? "TERRAIN" : "NONE"; }

void grid_audit(const scene* sc, const uint8_t* data, int32_t size, int32_t event, const char* path,
                const race_record* race) {
    printf("\nMILESTONE: 118  start-grid audit  event %d  %s\n", event, path);
    if (!data) {
        printf("  cannot read the marker file\n");
    } else {
        ga_slot* slots = (ga_slot*)malloc(GA_MAX_SLOTS * sizeof(ga_slot));
        // A failed allocation is reported as 0 slots; the free below accepts the null pointer.
        int32_t n = slots ? ga_read_markers(data, size, event, slots, GA_MAX_SLOTS) : 0;
        for (int32_t i = 0; i < n; i++) {
            const ga_slot* s = &slots[i];
            float z = 0;
            wsurf_kind k = world_ground_at(sc, s->x, s->y, s->z, &z);
            // Without support the printed height is 0, whatever the query left in z.
            if (k == WSURF_NONE) z = 0;
            // The heading is in radians from the +x axis towards +y, so the direction (0, 1)
            // prints +1.5708.
            printf("  slot %-2d  XY(%10.3f %10.3f)  rec+24 %9.3f  support %-7s z %9.3f  dir(%+.4f %+.4f) hdg %+7.4f\n",
                   i, s->x, s->y, s->z, kind_name(k), z, s->dir[0], s->dir[1], std::atan2(s->dir[1], s->dir[0]));
        }
        printf("  %d slots for event %d\n", n, event);
        free(slots);
    }
    if (race && race->armed) {
        // The cap keeps the loop inside the gates array, and the printed count is the capped one.
        int32_t count = race->gate_count < RACE_MAX_GATES ? race->gate_count : RACE_MAX_GATES;
        printf("  armed race gates (%d):\n", count);
        for (int32_t g = 0; g < count; g++) {
            const race_gate* q = &race->gates[g];
            float z = 0;
            wsurf_kind k = world_ground_at(sc, q->x, q->y, 0.0f, &z);
            if (k == WSURF_NONE) z = 0;
            printf("    gate %-2d (%10.3f %10.3f) dir(%+.4f %+.4f) hdg %+7.4f half %.1f  support %-7s z %9.3f\n", g,
                   q->x, q->y, q->dir_x, q->dir_y, std::atan2(q->dir_y, q->dir_x), q->half_width, kind_name(k), z);
        }
    } else {
        printf("  (no race armed: run with --event %d to see its gates)\n", event);
    }
    printf("\n");
}

int audit_grid_step(main_run* run) {
    const run_settings* o = &run->opt;
    int i = opt_index("--grid-audit");
    // opt_index can return a negative value, so that is tested before i indexes given.
    if (i < 0 || !o->given[i]) return MAIN_NEXT;
    // The prefix is dropped because the folder name puts ROUTES in its place: both STREAMX1 and X1
    // lead to TRACKS/ROUTESX1.
    const char* stem = strncmp(o->track, "STREAM", 6) == 0 ? o->track + 6 : o->track;
    std::string path = std::string(o->data_dir) + "/TRACKS/ROUTES" + stem + "/TrackPosMarkersAll.bin";
    int32_t len = 0;
    uint8_t* data = kz_read_file(path.c_str(), &len);
    grid_audit(&g_world.neighborhood.scene, data, len, o->grid_event, path.c_str(), &g_world.city.player);
    free(data);
    fflush(stdout);
    // The run goes on even when the file could not be read; the report has already said so.
    return MAIN_NEXT;
}
