/*
 * Condenses the loaded world into a few INSTANCE lines and a pass or fail status.
 * audit_instance_step works out the spawn support from the run's world focus and hands it to
 * instance_audit, whose 0 or 1 it returns in place of MAIN_NEXT. The world and the focus must both
 * be set before the step runs.
 */
#include "driver/main_audit_instance.h"

#include <cmath>
#include <cstdio>

#include "driver/main_options.h"
#include "driver/main_state.h"

// A NaN compares false with everything, so the magnitude test alone would let it through. Exactly
// 1e8 still passes.
int instance_coordinate_bad(float v) { return !std::isfinite(v) || std::fabs(v) > 1e8f; }

int instance_audit(const world* w, float radius, const spawn_support* support) {
    const neighborhood* nb = &w->neighborhood;
    const instance_selection* s = &nb->selection;
    const scene* sc = &nb->scene;
    int64_t triangles = 0, bad = 0;
    int32_t classes[8] = {};
    for (int32_t i = 0; sc->items && i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        triangles += m->index_count / 3;
        // Classes above 7 have no counter, so the printed class counts can add up to less than the
        // number of meshes.
        if (m->scene_class <= 7) classes[m->scene_class]++;
        // Only the first three of a vertex's five floats are tested. Each bad one counts
        // separately, so a single vertex can add 3.
        for (int32_t v = 0; m->vertices && v < m->vertex_count; v++)
            for (int k = 0; k < 3; k++) bad += instance_coordinate_bad(m->vertices[(size_t)v * 5 + k]);
    }
    printf("INSTANCE AUDIT bundle=%s home=%d regions=%d/%d radius=%.1f\n", s->home_bundle[0] ? s->home_bundle : "-",
           s->home_region, s->regions_in_range, s->region_count, radius);
    printf("INSTANCE counts seen=%ld in-range=%ld meshes=%ld missing=%ld own-matrix=%ld instanced-ground=%ld "
           "rejected=%ld triangles=%ld vista=%d\n",
           (long)s->placements_seen, (long)s->placements_in_range, (long)s->meshes_placed,
           (long)s->placements_without_model, (long)s->ground_own_matrix, (long)s->ground_placed, (long)s->rejected,
           (long)triangles, nb->vista.count);
    printf("INSTANCE model-links keyed=%ld lod-fallback=%ld unkeyed-name=%ld\n", (long)s->matched_by_key,
           (long)s->matched_by_later_key, (long)s->matched_by_name);
    printf("INSTANCE scene classes none=%d terrain=%d building=%d prop=%d tree=%d wall=%d struct=%d other=%d\n",
           classes[0], classes[1], classes[2], classes[3], classes[4], classes[5], classes[6], classes[7]);
    printf("INSTANCE finite-coordinate-failures=%ld\n", (long)bad);
    const char* kind = support->kind == WSURF_ROAD ? "ROAD" : support->kind == WSURF_TERRAIN ? "TERRAIN" : "NONE";
    // Height 0 stands in when there is no support, so the category must be read along with it.
    float z = support->kind == WSURF_NONE ? 0.0f : support->z;
    printf("INSTANCE support spawn=(%.3f,%.3f,%.3f) reference=%.3f category=%s\n", support->x, support->y, z,
           support->reference, kind);
    fflush(stdout);
    // The whole chain of || is the condition of the ?:, so any one of the three failures gives
    // status 1.
    return sc->count <= 0 || bad > 0 || support->kind == WSURF_NONE ? 1 : 0;
}

int audit_instance_step(main_run* run) {
    int i = opt_index("--instance-audit");
    if (i < 0 || !run->opt.given[i]) return MAIN_NEXT;
    // The support as the start-up's search found it, with its reference.
    int explicit_point = run->opt.spawn_point || run->opt.resident_audit_given;
    spawn_support s;
    // The search is run again here and fills s itself, so nothing has to be kept from start-up but
    // the focus point and the options.
    wstart_spawn_support(&g_world.neighborhood.scene, run->world_focus[0], run->world_focus[1], explicit_point, &s);
    return instance_audit(&g_world, g_world.neighborhood.request_radius, &s);
}
