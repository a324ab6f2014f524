// The driver's AI bring-up on the sample data and on data folders made for
// one rule each: lists, model lists, circuits, road network, race-AI
// settings, region events, traffic cars, start and report lines; and the
// actor presence test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/main_ai.h"
#include "driver/main_ai_visuals.h"
#include "driver/main_debug.h"
#include "fx_chunk.h"
#include "fx_meshes.h"
#include "fx_registry.h"
#include "fx_roads.h"
#include "rhi/rhi_record.h"
#include "rhi_test_env.h"
#include "sample_layout.h"
#include "world/world.h"

namespace {

// The visuals upload through the recording backend.
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// Holds one bring-up and its results. player and heading go in as the spawn pose and may come back
// changed, so a test sets them before go() and compares them after it. The destructor shuts the AI
// down even when an ASSERT leaves the test early.
struct run {
    std::unique_ptr<main_ai> ai{new main_ai()};
    std::string out, err;
    float player[3] = {0, 0, 0};
    float heading = 0.0f;
    ~run() { mai_shutdown(ai.get()); }
    // Both captures have to start before the bring-up and be fetched after it, since fetching is
    // what ends a capture. g_dbg is the shared global, so what one bring-up stores there is
    // visible to later code until something overwrites it.
    void go(const mai_inputs& in) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mai_bringup(ai.get(), &in, player, &heading, &g_dbg);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    // The appended newline pins the end of the line, so a longer line that merely starts with the
    // same words does not match. The start is not pinned: text before it on the same line is
    // accepted.
    bool said(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
};

// Keeps pointers, not copies: dir must be a string that outlives the returned inputs, which rules
// out a temporary. Fields not set here stay zero, which means no world, no circuit, no visuals
// callback and the open world; tests switch on what they need.
mai_inputs inputs(const std::string& dir, const char* track = "STREAML4RA", const char* car = "HUMMER") {
    mai_inputs in = {};
    in.data_dir = dir.c_str();
    in.track = track;
    in.car = car;
    in.traffic_on = 1;
    in.traffic_wanted = 4;
    in.player.front_x = 1.4f;
    in.player.rear_x = -1.4f;
    in.player.front_track = 1.6f;
    in.player.rear_track = 1.62f;
    in.player.tyre_width = 0.25f;
    return in;
}

// The sample data is written once for the whole suite and shared through the static dir, so a test
// here must not change files in it. Cases that need other files use a folder of their own.
struct Sample : ::testing::Test {
    static std::string dir;
    static void SetUpTestSuite() {
        dir = fx_temp_dir("main_ai");
        ASSERT_TRUE(fx_sample_data_write(dir));
    }
    static void TearDownTestSuite() { fx_remove_tree(dir); }
};
std::string Sample::dir;

TEST_F(Sample, OpenWorldLinesInTheirOrder) {
    run r;
    // The spawn pose is checked again below: heading pi makes the view direction's x component
    // cos(pi) = -1, and the viewer's x must be the same 500.
    r.player[0] = 500.0f, r.player[1] = 206.0f;
    r.heading = 3.1415927f;
    r.go(inputs(dir));
    int32_t nodes = 0;
    // The node total is summed from the fixture's road table, so the expected line follows the
    // table when roads are added to it.
    for (const fx_city_roads_file& f : fx_city_roads()) nodes += f.nodes;
    const std::string lines[] = {
        "free-roam road paths: " + std::to_string(nodes) + " nodes, 0 authored joins from 2 RoutesFreeRoam.bin files",
        "circuits available: " + std::to_string(fx_sample_circuit_names().size()) + " (menu: Left/Right)",
        "race AI: 3 GLOBALB career configurations, 10 source pace levels",
        "AI: 4 slow traffic, 2 roaming racers on authored free-roam paths",
    };
    // The search for a line starts where the previous one was found, so a line that is printed too
    // early is not seen and the ASSERT stops with the full output.
    size_t at = 0;
    for (const std::string& l : lines) {
        size_t p = r.out.find(l + "\n", at);
        ASSERT_NE(p, std::string::npos) << l << "\n" << r.out;
        at = p;
    }
    EXPECT_EQ(r.err, "");
    const main_ai* ai = r.ai.get();
    // One track file plus the added ALL entry make two; ALL stands last.
    EXPECT_EQ(ai->track_count, 2);
    EXPECT_STREQ(ai->tracks[ai->track_index], "STREAML4RA");
    EXPECT_STREQ(ai->tracks[1], "ALL");
    EXPECT_EQ(ai->car_count, (int32_t)fx_sample_car_names().size());
    EXPECT_STREQ(ai->cars[ai->car_index], "HUMMER");
    // The player's own car must not turn up among the racers.
    for (int32_t i = 0; i < ai->racer_model_count; i++) EXPECT_STRNE(ai->racer_models[i], "HUMMER");
    EXPECT_EQ(ai->roads_in_use, 1);
    // Four traffic cars and two roaming racers, matching the report line; the slot checks below
    // expect these six in slots 0 to 5 and the rest inactive.
    EXPECT_EQ(ai->ai_count, 6);
    EXPECT_NE(ai->race_settings, nullptr);
    EXPECT_EQ(g_dbg.race_ai_settings, ai->race_settings);
    // The environment: viewer at the player, looking along its heading.
    EXPECT_EQ(ai->world.viewer[0], 500.0f);
    EXPECT_NEAR(ai->world.view_dir[0], -1.0f, 1e-6f);
    EXPECT_EQ(ai->world.wanted_traffic, 4);
    EXPECT_EQ(ai->world.sc, nullptr);
    // The loop was loaded next to the player, then traffic took the cars over.
    EXPECT_GT(ai->loop.count, 4);
    for (int32_t i = 0; i < 6; i++) EXPECT_EQ(ai->slots[i].active, 1) << i;
    for (int32_t i = 6; i < AI_TRAFFIC_SLOTS; i++) EXPECT_EQ(ai->slots[i].active, 0) << i;
    // Without models the cars have the default box and the player's wheels.
    const ai_car& c = ai->traffic_template[7];
    EXPECT_EQ(c.half_length, 2.2f);
    EXPECT_EQ(c.half_width, 1.0f);
    EXPECT_EQ(c.height, 1.6f);
    EXPECT_EQ(c.mass, 0.0f);
    EXPECT_EQ(c.tyre_radius, 0.0f);
    EXPECT_EQ(c.support.off_x[0], 1.4f);
    // Wheels 2 and 3 are the rear pair and odd wheels lie on the negative side, so wheel 3 sits at
    // half the rear track: -1.62 / 2 = -0.81.
    EXPECT_EQ(c.support.off_y[3], -0.81f);
    EXPECT_GT(c.ratios.accel, 0.0f);
    EXPECT_EQ(c.source_valid, 0);
    // Shutdown clears the hook and frees the roads.
    g_ai_contact_hook = [](const float*, const ai_car*, int32_t) {};
    // The run's destructor calls shutdown on this same object again, so shutdown has to cope with
    // state it has already cleared.
    mai_shutdown(r.ai.get());
    EXPECT_EQ(g_ai_contact_hook, nullptr);
    EXPECT_EQ(r.ai->roads.node_count, 0);
    EXPECT_EQ(r.ai->loop.points, nullptr);
}

TEST_F(Sample, CircuitOptionNotInTheCatalogIsIgnored) {
    run r;
    mai_inputs in = inputs(dir);
    in.circuit = "ROUTESL4RA/PathsL4RA_Nope.bin";
    r.go(in);
    EXPECT_TRUE(r.said("--circuit ROUTESL4RA/PathsL4RA_Nope.bin is not in STREAML4RA's route catalog (ROUTESL4RA) - "
                       "ignored"))
        << r.out;
    // An unknown name leaves the selection at the first circuit instead of stopping the bring-up.
    EXPECT_EQ(r.ai->circuit_index, 0);
    run s;
    in.circuit = "ROUTESL4RA/PathsL4RA_CityLoop.bin";
    s.go(in);
    EXPECT_STREQ(s.ai->circuits[s.ai->circuit_index], in.circuit);
    EXPECT_EQ(s.out.find("ignored"), std::string::npos);
}

TEST_F(Sample, LegacyCircuitWorldPlacesFourRacers) {
    run r;
    mai_inputs in = inputs(dir);
    in.legacy_world = 1;
    // Traffic is off, yet four cars are expected below: the circuit racers do not depend on the
    // traffic switch.
    in.traffic_on = 0;
    in.circuit = "ROUTESL4RA/PathsL4RA_CityLoop.bin";
    r.player[0] = 30.0f, r.player[1] = -1.0f;
    r.go(in);
    EXPECT_TRUE(r.said("AI: 4 circuit racers with lap system")) << r.out;
    EXPECT_EQ(r.out.find("free-roam road paths"), std::string::npos);  // no network in a legacy world
    EXPECT_EQ(r.ai->roads_in_use, 0);
    EXPECT_EQ(r.ai->ai_count, 4);
    // The player faces the loop's start node; the racers stand ahead of it.
    const float* p = r.ai->loop.points + 2 * r.ai->loop_start;
    // Points are stored as x, y pairs, hence the factor 2 above. The direction runs from the
    // player at (30, -1) to the start node, which gives p[1] + 1 and p[0] - 30.
    EXPECT_NEAR(r.heading, std::atan2(p[1] + 1.0f, p[0] - 30.0f), 1e-5f);
    // Racer i starts 2 + 2i nodes past the start node, so 2, 4, 6 and 8. The modulo wraps the
    // index when the start lies near the end of the loop.
    for (int i = 0; i < 4; i++) EXPECT_EQ(r.ai->actors[i].node, (r.ai->loop_start + 2 + 2 * i) % r.ai->loop.count);
}

TEST_F(Sample, StaticShotStartsNoAi) {
    run r;
    mai_inputs in = inputs(dir);
    // inputs() asks for four traffic cars, so the zero count below comes in spite of that request.
    // The report is the same line that a world without road files prints.
    in.static_shot = 1;
    r.go(in);
    EXPECT_EQ(r.ai->ai_count, 0);
    EXPECT_TRUE(r.said("AI: no supported free-roam path near this spawn; retrying as the player drives"));
}

TEST_F(Sample, PlayerCanFollowTrafficCarZero) {
    run r;
    mai_inputs in = inputs(dir);
    in.follow_roam_ai = 1;
    r.player[0] = 500.0f, r.player[1] = 206.0f;
    r.go(in);
    // Fatal, because the comparisons below mean nothing unless car 0 was really placed. The pose
    // is compared exactly: the player is put on the car, not near it.
    ASSERT_EQ(r.ai->slots[0].active, 1);
    EXPECT_TRUE(r.said("player follows traffic AI 0 for lane/render inspection"));
    EXPECT_EQ(r.player[0], r.ai->actors[0].pos[0]);
    EXPECT_EQ(r.heading, r.ai->actors[0].heading);
}

TEST_F(Sample, RaceAuditListsTheCircuits) {
    run r;
    mai_inputs in = inputs(dir);
    in.race_audit = 1;
    // The box is min x, min y, max x, max y, in the order the header line prints them.
    in.race_audit_box[0] = -10, in.race_audit_box[1] = -20, in.race_audit_box[2] = 1010, in.race_audit_box[3] = 420;
    r.go(in);
    EXPECT_TRUE(r.said("RA circuit list for STREAML4RA (bbox filter mn -10 -20 mx 1010 420):"));
    // The star marks the selected circuit, here 0 because no circuit was asked for. Unselected
    // entries have a space in its place, which keeps the names aligned.
    EXPECT_TRUE(r.said(std::string("RA   [0]* ") + r.ai->circuits[0]));
    EXPECT_TRUE(r.said(std::string("RA   [1]  ") + r.ai->circuits[1]));
}

// A data folder of its own for one case.
struct folder {
    // Tests declare the folder before their runs, so the runs are destroyed first and shut down
    // while the files still exist.
    std::string dir;
    explicit folder(const char* tag) : dir(fx_temp_dir(tag)) {}
    ~folder() { fx_remove_tree(dir); }
    // A failed ASSERT returns from put() alone; the test is marked as failed but carries on with
    // the file missing.
    void put(const std::string& rel, const fx_bytes& b) { ASSERT_TRUE(fx_write_file(dir + "/" + rel, b)); }
    // The size of the texture pack is what sorts a car: 0 bytes makes it a traffic model, anything
    // larger a racer. The geometry bytes are filler.
    void car(const char* name, size_t texture_bytes) {
        put(std::string("CARS/") + name + "/GEOMETRY.BIN", fx_bytes(16, 1));
        put(std::string("CARS/") + name + "/TEXTURES.BIN", fx_bytes(texture_bytes, 2));
    }
};

TEST(MainAi, SixteenTracksGetNoAllEntry) {
    for (int n : {15, 16, 17}) {
        folder f("main_ai_tracks");
        // Numbering from 10 keeps the names at two digits, and STREAMT12 (i = 2) exists for each
        // of the three counts.
        for (int i = 0; i < n; i++) f.put("TRACKS/STREAMT" + std::to_string(10 + i) + ".BUN", fx_bytes(4, 0));
        run r;
        r.go(inputs(f.dir, "STREAMT12"));
        // The list holds 16 entries. 15 tracks leave room for ALL and give 16; 16 tracks fill it
        // without ALL; of 17 tracks one is dropped.
        EXPECT_EQ(r.ai->track_count, n < 16 ? n + 1 : 16) << n;
        EXPECT_EQ(std::string(r.ai->tracks[r.ai->track_count - 1]) == "ALL", n < 16) << n;
        EXPECT_STREQ(r.ai->tracks[r.ai->track_index], "STREAMT12");
    }
    folder f("main_ai_all");
    f.put("TRACKS/STREAMT1.BUN", fx_bytes(4, 0));
    run r;
    mai_inputs in = inputs(f.dir, "ALL");
    in.legacy_world = 1;
    r.go(in);
    EXPECT_STREQ(r.ai->tracks[r.ai->track_index], "ALL");
}

TEST(MainAi, ModelListsFromTheTexturePacks) {
    folder f("main_ai_models");
    f.car("ZED", 0);     // empty pack: traffic
    f.car("ALPHA", 0);   // empty pack: traffic
    f.car("MIKE", 64);   // a pack: racer
    f.car("BRAVO", 64);  // a pack: racer
    f.car("ME", 0);      // the player's car with an empty pack: still traffic
    f.put("CARS/NOPACK/GEOMETRY.BIN", fx_bytes(16, 1));  // no pack: skipped
    run r;
    r.go(inputs(f.dir, "STREAML4RA", "ME"));
    // Fatal, because the entries are indexed next. The names come out in alphabetical order
    // although ZED was written first.
    ASSERT_EQ(r.ai->traffic_model_count, 3);
    EXPECT_STREQ(r.ai->traffic_models[0], "ALPHA");
    EXPECT_STREQ(r.ai->traffic_models[1], "ME");
    EXPECT_STREQ(r.ai->traffic_models[2], "ZED");
    ASSERT_EQ(r.ai->racer_model_count, 2);
    EXPECT_STREQ(r.ai->racer_models[0], "BRAVO");
    EXPECT_STREQ(r.ai->racer_models[1], "MIKE");
    run s;
    s.go(inputs(f.dir, "STREAML4RA", "MIKE"));  // a player with a pack is no racer of its own
    EXPECT_EQ(s.ai->racer_model_count, 1);
    EXPECT_STREQ(s.ai->racer_models[0], "BRAVO");
}

TEST(MainAi, OpenWorldWithoutRoadFilesStartsNoTraffic) {
    folder f("main_ai_noroads");
    f.put("TRACKS/STREAML4RA.BUN", fx_bytes(4, 0));
    run r;
    r.go(inputs(f.dir));
    EXPECT_TRUE(r.said("free-roam road paths: 0 nodes, 0 authored joins from 0 RoutesFreeRoam.bin files")) << r.out;
    EXPECT_TRUE(r.said("circuits available: 0 (menu: Left/Right)"));
    EXPECT_TRUE(r.said("AI: no supported free-roam path near this spawn; retrying as the player drives"));
    // The whole of stderr is compared, so one further warning would fail the test. Missing
    // settings are reported, and the bring-up goes on without them.
    EXPECT_EQ(r.err, "race AI: GLOBALB settings unavailable; using existing pace\n");
    EXPECT_EQ(r.ai->ai_count, 0);
    EXPECT_EQ(r.ai->race_settings, nullptr);
    EXPECT_EQ(r.ai->roads_in_use, 0);
}

TEST(MainAi, RegionEventsAreListedWithoutCircuits) {
    folder f("main_ai_events");
    f.put("TRACKS/STREAML4RA.BUN", fx_bytes(4, 0));
    std::unique_ptr<world> w(new world());
    world_city* c = &w->city;
    const struct {
        int32_t id;
        const char* reg;
        int32_t mode, outline;
    } events[] = {{4100, "L4RB", 2, 5}, {4201, "L4RA", 3, 9}, {4202, "L4RA", 1, 12}, {4300, "L4RAX", 1, 3}};
    // The region wanted is L4RA, from track STREAML4RA. L4RB differs and L4RAX merely begins with
    // it, so the match is on the whole name and events 1 and 2 remain.
    for (const auto& e : events) {
        race_event* r = &c->events[c->event_count++];
        r->id = e.id;
        std::strncpy(r->reg, e.reg, sizeof r->reg);
        r->info.mode = e.mode;
        r->outline_count = e.outline;
    }
    run r;
    mai_inputs in = inputs(f.dir);
    in.w = w.get();
    r.go(in);
    EXPECT_TRUE(r.said("race events available: 2 (menu: [ / ]) -- selected id 4201 (Drag, 9 outline points)")) << r.out;
    EXPECT_EQ(r.ai->region_event_count, 2);
    // The list stores positions in the city's event array, not event ids: position 1 is id 4201,
    // the first match and the one reported as selected.
    EXPECT_EQ(r.ai->region_events[0], 1);
    EXPECT_EQ(r.ai->region_events[1], 2);
    EXPECT_EQ(r.ai->world.sc, nullptr);  // a world without meshes is no ground
    fx_mesh_road(&w->neighborhood.scene, -10, -10, 10, 10, 0.0f);
    run s;
    s.go(in);
    // Compares addresses: the AI refers to the world's own scene rather than a copy, so the world
    // has to outlive the AI's use of it.
    EXPECT_EQ(s.ai->world.sc, &w->neighborhood.scene);
    kz_free_scene(&w->neighborhood.scene);
}

// Visuals as the car staging would load them: one model per call and slot.
void test_visuals(void*, const char (*)[RES_NAME_LEN], int32_t, int32_t visuals, const char* label, mai_model* out) {
    for (int32_t i = 0; i < visuals; i++) {
        mai_model* m = &out[i];
        m->loaded = 1;
        // The length tells afterwards which model a car received: racers are 2.4 in any slot,
        // traffic models are 2.0, 2.1, 2.2 and 2.3 for slots 0 to 3.
        float l = std::strcmp(label, "racer") == 0 ? 2.4f : 2.0f + 0.1f * i;
        m->box = chassis_bounds{-l, -0.9f, 0.1f, l, 0.9f, 1.55f};
        m->front_x = 1.3f, m->rear_x = -1.25f, m->front_track = 1.5f, m->rear_track = 1.56f;
        m->tyre_radius = 0.31f, m->tyre_width = 0.22f;
        // Slot 1 alone is marked valid, while the source value 1.35 is written to all slots. A
        // mass of 0 on the other cars thus shows that the flag is respected.
        m->source_valid = i == 1;
        m->source.v[0] = 1.35f;
    }
}

TEST_F(Sample, TrafficCarsTakeTheirModels) {
    run r;
    mai_inputs in = inputs(dir);
    in.visuals = test_visuals;
    r.go(in);
    // Actors 4 and 5 take racer models 0 and 1. The others take traffic model actor modulo 4: 6
    // gives 2 (2.2 m), 9 and 17 give 1 (2.1 m and a valid source).
    struct row {
        int32_t actor;
        float half_length, mass;
        int32_t valid;
    } rows[] = {{0, 2.0f, 0.0f, 0}, {1, 2.1f, 1.35f, 1}, {3, 2.3f, 0, 0},   {4, 2.4f, 0, 0},
                {5, 2.4f, 1.35f, 1}, {6, 2.2f, 0, 0},    {9, 2.1f, 1.35f, 1}, {17, 2.1f, 1.35f, 1}};
    for (const row& w : rows) {
        const ai_car& c = r.ai->traffic_template[w.actor];
        EXPECT_NEAR(c.half_length, w.half_length, 1e-6f) << w.actor;
        EXPECT_NEAR(c.half_width, 0.9f, 1e-6f);
        // Height is the extent of the box, 1.55 - 0.1 = 1.45, not its top edge.
        EXPECT_NEAR(c.height, 1.45f, 1e-6f);
        EXPECT_EQ(c.mass, w.mass) << w.actor;
        EXPECT_EQ(c.source_valid, w.valid) << w.actor;
        EXPECT_EQ(c.tyre_radius, 0.31f);
        EXPECT_EQ(c.support.off_x[2], -1.25f);
        EXPECT_EQ(c.support.off_y[1], -0.75f);
        EXPECT_EQ(c.support.off_y[2], 0.78f);
    }
}

TEST_F(Sample, ProgramVisualsGiveTheTrafficCarsTheirModels) {
    run r;
    mai_inputs in = inputs(dir);
    in.visuals = mai_load_visuals;
    // The callback's user pointer carries the data folder as a C string, so dir must stay
    // unchanged while the visuals load.
    in.visuals_user = (void*)dir.c_str();
    r.go(in);
    ASSERT_GE(r.ai->traffic_model_count, 1) << r.out;
    std::string first = std::string("free-roam traffic visual 0: ") + r.ai->traffic_models[0] + " (";
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    // Printed after the road network's line, as the visuals load once it has nodes.
    EXPECT_LT(r.out.find("free-roam road paths: "), r.out.find(first));
    const car_switch& v = g_ai_visuals.records[0];
    // An empty scene would make the comparisons below pass on zeros, so the visual must have
    // meshes before its box and stance are read.
    ASSERT_GT(v.sc.count, 0);
    const ai_car& c = r.ai->traffic_template[0];
    EXPECT_FLOAT_EQ(c.half_length, (v.box.x1 - v.box.x0) * 0.5f);
    EXPECT_FLOAT_EQ(c.height, v.box.z1 - v.box.z0);
    EXPECT_FLOAT_EQ(c.support.off_x[0], v.stance.front_axle_x);
    EXPECT_FLOAT_EQ(c.tyre_radius, v.profile.wheel_radius);
    EXPECT_EQ(c.source_valid, v.source_valid);
    // Shutdown releases the visuals with the rest.
    uint32_t before = rhi_record_live().textures;
    mai_shutdown(r.ai.get());
    EXPECT_EQ(g_ai_visuals.records[0].sc.count, 0);
    EXPECT_LE(rhi_record_live().textures, before);
}

TEST(MainAi, ActorPresence) {
    traffic_slot slots[AI_TRAFFIC_SLOTS] = {};
    slots[0].active = 1;
    slots[17].active = 1;
    // In a race with three opponents, actors 0 to 2 are the opponents and traffic starts at actor
    // 5: actor 5 reads slot 0, actor 22 reads slot 17. Outside a race the actor number is the slot
    // number. Racing value 2 returns 2 for an opponent, and -1 is never present.
    struct row {
        int32_t actor, racing, opponents, want;
    } rows[] = {
        {0, 1, 3, 1}, {2, 1, 3, 1}, {3, 1, 3, 0},  {4, 1, 3, 0},   {5, 1, 3, 1},  {6, 1, 3, 0},
        {22, 1, 3, 1}, {23, 1, 3, 0}, {0, 2, 3, 2}, {0, 0, 3, 1},  {1, 0, 3, 0},  {17, 0, 0, 1},
        {18, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 1, 3, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(ai_actor_present(r.actor, r.racing, r.opponents, slots), r.want) << r.actor << " " << r.racing;
    // Without a slot table the answer is absent rather than a read through the null pointer.
    EXPECT_EQ(ai_actor_present(3, 0, 0, nullptr), 0);
}

}  // namespace
