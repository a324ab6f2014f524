/*
 * Loads the same neighborhood twice from a fixed folder under /tmp, first with no request and then
 * with one, and prints the mesh count and the selection's counters. No expectation is stated, so
 * the numbers are there to be read.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "world.h"

TEST(Scratch, Sample) {
    world* w = (world*)calloc(1, sizeof(world));
    world_collision_init();
    int32_t n = world_neighborhood_load(w, "/tmp/sd/TRACKS", "STREAML4RA", nullptr);
    printf("meshes %d\n", n);
    world_neighborhood_free(w);
    world_load_request rq = {1, 500.0f, 100.0f, 400.0f, 4101};
    n = world_neighborhood_load(w, "/tmp/sd/TRACKS", "STREAML4RA", &rq);
    // Points inside w, so it is read before the free below.
    const instance_selection* s = &w->neighborhood.selection;
    printf("meshes %d seen %d inrange %d placed %d nomodel %d own %d gplaced %d rej %d key %d later %d name %d hidden %d mode %d regions %d/%d home %d %s\n", n,
           s->placements_seen, s->placements_in_range, s->meshes_placed, s->placements_without_model, s->ground_own_matrix,
           s->ground_placed, s->rejected, s->matched_by_key, s->matched_by_later_key, s->matched_by_name, s->hidden,
           s->selection_mode, s->region_count, s->regions_in_range, s->home_region, s->home_bundle);
    world_neighborhood_free(w);
    free(w);
}
