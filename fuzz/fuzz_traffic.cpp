// Traffic on a road network read from arbitrary bytes: the free-roam file
// step and the index, then spawning around a player taken from the input,
// a few seconds of following, driving, contacts and updates, the successor
// choice and lookahead from every node, and a loop file's racers. Nothing
// may crash or hang, every active car stays finite, and the slots keep their
// invariants.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/ai.h"

#define CHECK(c) \
    do {         \
        if (!(c)) __builtin_trap(); \
    } while (0)

static float input_float(const uint8_t* data, size_t size, size_t at, float fallback) {
    if (at + 4 > size) return fallback;
    float v;
    std::memcpy(&v, data + at, 4);
    return std::isfinite(v) && std::fabs(v) < 1.0e5f ? v : fallback;
}

static void check_slots(const ai_roads* r, const ai_car* cars, const traffic_slot* slots) {
    for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++) {
        const traffic_slot& s = slots[i];
        CHECK(s.end >= -1 && s.end < r->node_count);
        CHECK(s.start >= -1 && s.start < r->node_count);
        CHECK(s.after >= -1 && s.after < r->node_count);
        if (!s.active) continue;
        for (int k = 0; k < 3; k++) CHECK(std::isfinite(cars[i].pos[k]));
        CHECK(std::isfinite(cars[i].heading) && std::isfinite(cars[i].speed));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return 0;
    std::vector<uint8_t> buf(data, data + size);
    const uint8_t* base = buf.empty() ? nullptr : buf.data();
    const int32_t len = (int32_t)size;

    ai_roads roads = {};
    ai_roads_caps caps = {};
    if (!ai_roads_add_file(&roads, &caps, base, len) || roads.node_count < 1) {
        ai_roads_free(&roads);
        return 0;
    }
    // Half the inputs without the indexes: every question scans all nodes.
    if (size % 2 == 0) ai_roads_index(&roads);

    // The player near the network's first node, offset by the input's tail.
    const float player[3] = {roads.points[0] + input_float(data, size, size - 12, 90.0f),
                             roads.points[1] + input_float(data, size, size - 8, -40.0f), 0.0f};
    const float heading = input_float(data, size, size - 4, 0.7f);
    ai_world w = {};
    for (int k = 0; k < 3; k++) w.viewer[k] = player[k];
    w.view_dir[0] = std::cos(heading);
    w.view_dir[1] = std::sin(heading);
    w.wanted_traffic = (int32_t)(size % 19) - 2;
    w.roaming_off = (int32_t)(size % 3 == 0);

    ai_car cars[AI_TRAFFIC_SLOTS] = {};
    traffic_slot slots[AI_TRAFFIC_SLOTS] = {};
    for (ai_car& c : cars) c.half_length = 2.2f, c.half_width = 0.95f, c.height = 1.5f, c.mass = 1.4f;
    int32_t count = ai_traffic_spawn(&roads, &w, cars, slots, player, heading);
    CHECK(count >= 0 && count <= AI_TRAFFIC_SLOTS);
    check_slots(&roads, cars, slots);

    ai_car me = {};
    std::memcpy(me.pos, player, sizeof player);
    me.heading = heading;
    for (int32_t tick = 0; tick < 90; tick++) {
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++)
            if (slots[i].active) ai_traffic_follow(cars, slots, &roads, i, AI_TRAFFIC_SLOTS, &me);
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++)
            if (slots[i].active) ai_traffic_step(&cars[i], &slots[i], &roads, &w);
        ai_car* list[AI_TRAFFIC_SLOTS + 1];
        int32_t n = 0;
        list[n++] = &me;
        for (int32_t i = 0; i < AI_TRAFFIC_SLOTS; i++)
            if (slots[i].active) list[n++] = &cars[i];
        float depth = ai_car_contacts(list, n, &w, &me);
        CHECK(depth >= 0.0f);
        if (tick % 30 == 0) CHECK(ai_traffic_update(&roads, &w, cars, slots, player, heading) == AI_TRAFFIC_SLOTS);
        check_slots(&roads, cars, slots);
    }

    // Every node's successor and a lookahead from it.
    for (int32_t node = 0; node < roads.node_count && node < 512; node++) {
        float z = 0.0f;
        int32_t prev = node > 0 ? node - 1 : -1;
        int32_t next = traffic_next(&roads, &w, &cars[0], node, prev, &z, 3);
        CHECK(next >= -1 && next < roads.node_count);
        if (roads.next[node] < 0) continue;
        traffic_slot s = {};
        s.previous = prev, s.start = node, s.end = roads.next[node], s.after = next;
        traffic_slot out;
        float edge = traffic_lookahead(&s, &roads, &w, &cars[0], 80.0f, &out);
        CHECK(std::isfinite(edge) && edge >= 0.0f);
        CHECK(out.along >= 0.0f && out.along <= edge + 1e-3f);
        float x, y, h;
        traffic_path_pose(&roads, &out, &x, &y, &h);
        CHECK(std::isfinite(x) && std::isfinite(y) && std::isfinite(h));
    }

    // The nodes as a loop of racers and as a route for the follower.
    ai_path loop = {roads.points, roads.node_count};
    ai_grid(&loop, nullptr, cars, 0, 0.0f);
    for (int32_t tick = 0; tick < 60; tick++)
        for (int32_t i = 0; i < AI_LOOP_RACERS; i++) ai_step(&cars[i], i, &loop, nullptr, 0, tick);
    ai_drive drive;
    if (ai_drive_join(&drive, &loop, roads.points, heading, 60.0f)) {
        drive_cmd cmd;
        for (int32_t tick = 0; tick < 60; tick++) {
            ai_drive_step(&cmd, &drive, cars[0].pos, cars[0].heading, cars[0].speed);
            CHECK(cmd.throttle >= -1.0f && cmd.throttle <= 1.0f && cmd.steering >= -1.0f && cmd.steering <= 1.0f);
            ai_vehicle_step(&cars[0], cmd.throttle, cmd.steering, (int32_t)cmd.brake, nullptr);
        }
    }
    ai_roads_free(&roads);
    return 0;
}
