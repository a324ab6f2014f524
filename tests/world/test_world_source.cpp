// Before the driver selects a collision source, the collision step runs only
// the physics' boundary preparation. Its own process: no other suite may
// have selected a source first.
#include <gtest/gtest.h>

#include <cstring>

#include "fx_meshes.h"
#include "world/world.h"

namespace {

TEST(WorldCollisionDefault, OnlyTheBoundaryPreparationRuns) {
    EXPECT_EQ(world_collision_source(), (uint32_t)WORLD_COLLISION_BUNDLE);
    world w = {};
    scene* sc = &w.neighborhood.scene;
    scene_mesh* water = fx_mesh_road(sc, 0, 0, 10, 10, 0);
    std::strcpy(water->object_name, "TRN_WATERFRONT");
    scene_mesh* hedge = fx_mesh_hedge(sc, 50, 50, 6, 2, 0, 1.2f, "XO_PLANTER_HEDGE");
    hedge->scene_class = SCEN_PROP;
    ASSERT_TRUE(world_collision_classify(&w.neighborhood, "STREAML4RA"));
    EXPECT_EQ(sc->count, 2);  // no rule wall
    EXPECT_EQ(sc->items[0].collision, COLLISION_SOLID);  // no classification
    EXPECT_EQ(sc->items[0].not_ground, 0);
    EXPECT_EQ(sc->items[1].collision, COLLISION_SOLID);
    EXPECT_NE(sc->items[1].wall_vertices, nullptr);  // planted: the boundary walls
    world_neighborhood_free(&w);
}

}  // namespace
