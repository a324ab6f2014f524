// What the driver publishes for the developer inspector: the scenery class
// counts and the nearby scenery lines of a small scene, and the city's
// districts, layout and the district under the car.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/main_debug.h"
#include "driver/main_devui_values.h"
#include "world/world.h"

namespace {

struct small_scene {
    std::vector<scene_mesh> meshes;
    std::vector<float> bounds;  // min x, min y, max x, max y per mesh
    scene sc = {};
    void add(const char* name, int cls, float x0, float y0, float x1, float y1) {
        scene_mesh m = {};
        snprintf(m.object_name, sizeof m.object_name, "%s", name);
        m.scene_class = (scen_class)cls;
        meshes.push_back(m);
        bounds.insert(bounds.end(), {x0, y0, x1, y1});
        sc.items = meshes.data();
        sc.count = (int32_t)meshes.size();
    }
};

TEST(DevuiValues, SceneryCountsAndNearbyLines) {
    small_scene s;
    s.add("XO_PLANTER_HEDGE", 3, -5, -5, 5, 5);        // the car stands inside: 0 m
    s.add("BLD_TOWER", 2, 40, 0, 50, 10);              // 40 m
    s.add("FAR_WALL", 5, 70, 0, 80, 10);               // 70 m: out of range
    s.add("", 3, 0, 0, 1, 1);                          // unnamed: counted, not listed
    s.add("TERRAIN_PATCH", 0, 0, 0, 1, 1);             // class 0: counted, not listed
    s.add("ODD_CLASS", 9, 0, 0, 1, 1);                 // above 7: "?", not counted
    dbg_state dbg;
    devui_scenery(&s.sc, s.bounds.data(), 0, 0, &dbg);
    EXPECT_EQ(dbg.scenery_class_counts[0], 1);
    EXPECT_EQ(dbg.scenery_class_counts[2], 1);
    EXPECT_EQ(dbg.scenery_class_counts[3], 2);
    EXPECT_EQ(dbg.scenery_class_counts[5], 1);
    ASSERT_EQ(dbg.nearby_count, 3);
    EXPECT_STREQ(dbg.nearby_lines[0], "XO_PLANTER_HEDGE         PROP        0m");
    EXPECT_STREQ(dbg.nearby_lines[1], "BLD_TOWER                BUILDING   40m");
    EXPECT_EQ(std::string(dbg.nearby_lines[2]).rfind("ODD_CLASS                ?", 0), 0u) << dbg.nearby_lines[2];

    // Twelve lines at most; a long name is cut to the line.
    small_scene many;
    for (int i = 0; i < 20; i++) many.add("A_VERY_LONG_OBJECT_NAME_OF_31_C", 4, 0, 0, 1, 1);
    devui_scenery(&many.sc, many.bounds.data(), 0, 0, &dbg);
    EXPECT_EQ(dbg.nearby_count, DEVUI_NEARBY_LINES);
    EXPECT_EQ(strlen(dbg.nearby_lines[0]), sizeof dbg.nearby_lines[0] - 1);
    EXPECT_EQ(dbg.scenery_class_counts[4], 20);

    // Without bounds nothing is listed, the counts stand.
    devui_scenery(&s.sc, nullptr, 0, 0, &dbg);
    EXPECT_EQ(dbg.nearby_count, 0);
    EXPECT_EQ(dbg.scenery_class_counts[3], 2);
}

TEST(DevuiValues, CityDistrictsAndLayout) {
    static world w = {};
    float nodes[6] = {0, 0, 500, 0, 1000, 0};
    int32_t districts[3] = {0, 1, 1};
    int32_t edges[4] = {0, 1, 1, 2};
    w.city.nav_nodes = nodes;
    w.city.node_count = 3;
    w.city.node_district = districts;
    w.city.edges = edges;
    w.city.edge_count = 2;
    w.city.district_count = 2;
    memcpy(w.city.districts[0].code, "SH", 3);
    memcpy(w.city.districts[1].code, "CN", 3);
    w.city.extent[1] = 1000;
    w.city.mode = 1;
    w.city.mode_event = 0;
    w.city.barrier_count = 5;
    dbg_state dbg;
    devui_city(&w, 490, 10, &dbg);
    EXPECT_EQ(dbg.nav_node_count, 3);
    EXPECT_EQ(dbg.nav_link_count, 2);
    EXPECT_STREQ(dbg.district_codes[1], "CN");
    EXPECT_STREQ(dbg.district_codes[2], "");
    EXPECT_STREQ(dbg.district_name, "CN");
    EXPECT_EQ(dbg.event_mode, 1);
    EXPECT_EQ(dbg.event_barrier_count, 5);
    EXPECT_FLOAT_EQ(dbg.nav_extent[1], 1000);

    devui_city(&w, 250, 400, &dbg);  // no node within 150 m
    EXPECT_STREQ(dbg.district_name, "-");
    w.city.mode = 0;
    devui_city(&w, 0, 0, &dbg);
    EXPECT_STREQ(dbg.district_name, "SH");
    EXPECT_EQ(dbg.event_barriers, nullptr);
    EXPECT_EQ(dbg.event_barrier_count, 0);
}

}  // namespace
