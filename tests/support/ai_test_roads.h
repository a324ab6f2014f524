// Road networks for the AI suites, built from road-path files written by the
// fixtures and read by the network loader's own reader.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "ai/ai.h"
#include "fx_roads.h"

struct ai_test_roads {
    ai_roads r = {};
    ai_roads_caps caps = {};
    ai_test_roads() = default;
    ai_test_roads(const ai_test_roads&) = delete;
    ai_test_roads& operator=(const ai_test_roads&) = delete;
    ~ai_test_roads() { ai_roads_free(&r); }

    // One file; joins (possibly empty) make its nodes authored.
    void add(const std::vector<fx_road>& roads, const std::vector<fx_road_join>* joins = nullptr) {
        fx_bytes b = fx_roads_file(roads, joins);
        ASSERT_EQ(ai_roads_add_file(&r, &caps, b.data(), (int32_t)b.size()), 1);
    }
    void index() { ASSERT_EQ(ai_roads_index(&r), 1); }
    const float* xy(int32_t n) const { return r.points + 2 * n; }
};

// A cursor on the edge a -> b with the given neighbours.
inline traffic_slot ai_test_cursor(int32_t previous, int32_t a, int32_t b, int32_t after, float along = 0.0f) {
    traffic_slot s = {};
    s.previous = previous;
    s.start = a;
    s.end = b;
    s.after = after;
    s.along = along;
    return s;
}
