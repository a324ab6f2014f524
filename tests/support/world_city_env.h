// A data folder of route files, start markers and a global bundle written
// for one test, and a world whose neighbourhood names its regions, for the
// city model, routing and race suites.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_city.h"
#include "world/world.h"

struct city_env {
    std::string root = fx_temp_dir("city");
    world* w = (world*)std::calloc(1, sizeof(world));

    ~city_env() {
        if (w) {
            world_city_free(w);
            kz_free_scene(&w->neighborhood.scene);
            std::free(w);
        }
        fx_remove_tree(root);
    }
    std::string tracks() const { return root + "/TRACKS"; }
    // Regions by bundle name, as the neighbourhood lists them.
    void regions(const std::vector<std::string>& names) {
        w->neighborhood.region_count = (int32_t)names.size();
        for (size_t i = 0; i < names.size(); i++)
            std::snprintf(w->neighborhood.rgn[i].name, WORLD_REGION_NAME, "%s", names[i].c_str());
    }
    bool route(const char* reg, int number, const fx_bytes& bytes) const {
        char name[32];
        std::snprintf(name, sizeof name, "/Paths%04d.bin", number);
        return fx_write_file(tracks() + "/ROUTES" + reg + name, bytes) != 0;
    }
    bool markers(const char* reg, const fx_bytes& bytes) const {
        return fx_write_file(tracks() + "/ROUTES" + reg + "/TrackPosMarkersAll.bin", bytes) != 0;
    }
    bool global(const fx_bytes& bytes) const { return fx_write_file(root + "/GLOBAL/GLOBALB.BUN", bytes) != 0; }
    // The city rebuilt from what was written; its lines are kept in out when given.
    int32_t load(std::string* out = nullptr) {
        world_city_free(w);
        if (out) testing::internal::CaptureStdout();
        int32_t n = world_city_load(&w->city, w, tracks().c_str(), w->neighborhood.rgn[0].name);
        if (out) *out = testing::internal::GetCapturedStdout();
        return n;
    }
};

// A route file holding one point chunk of the given points (x, y pairs).
inline fx_bytes city_route_points(const std::vector<float>& xy) {
    fx_bytes b;
    fx_route_paths(&b, xy.data(), xy.size() / 2);
    return b;
}
