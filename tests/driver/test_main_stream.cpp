// The open world's resident streaming and track switching as the driver
// runs them, on the recording backend: the decision rules as tables, then
// the sample city started through the program's own world steps, with the
// player moved about between frames (the swap must leave it untouched) and
// track requests served as the frame serves them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/main_car.h"
#include "driver/main_spawn.h"
#include "driver/main_staging.h"
#include "driver/main_state.h"
#include "driver/main_step.h"
#include "driver/main_stream.h"
#include "driver/main_track.h"
#include "driver/main_world.h"
#include "fx_chunk.h"
#include "fx_registry.h"
#include "main_city_run.h"
#include "rhi_test_env.h"
#include "settings/controls_sdl.h"
#include "world/world.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

// ---- the rules -----------------------------------------------------------------------

stream_frame_facts roaming() {
    stream_frame_facts f = {};
    f.open_world = 1;
    f.race_state = RACE_RUNNING;
    f.display_sync = 1;
    return f;
}

TEST(StreamRules, WhenAFrameStreams) {
    struct {
        const char* what;
        void (*change)(stream_frame_facts*);
        int wanted;
    } cases[] = {
        {"free roam with display sync", [](stream_frame_facts*) {}, 1},
        {"countdown", [](stream_frame_facts* f) { f->race_state = RACE_COUNTDOWN; }, 1},
        {"race over", [](stream_frame_facts* f) { f->race_state = RACE_OVER; }, 0},
        {"menu", [](stream_frame_facts* f) { f->in_menu = 1; }, 0},
        {"legacy world", [](stream_frame_facts* f) { f->open_world = 0; }, 0},
        {"capture without sync", [](stream_frame_facts* f) { f->display_sync = 0; }, 0},
        {"drive audit without sync",
         [](stream_frame_facts* f) {
             f->display_sync = 0;
             f->drive_audit = 1;
         },
         1},
        {"static shot", [](stream_frame_facts* f) { f->shot_static = 1; }, 0},
        {"latest tick", [](stream_frame_facts* f) { f->latest_tick = 1; }, 0},
        {"latest tick, route audit",
         [](stream_frame_facts* f) {
             f->latest_tick = 1;
             f->route_audit = 1;
         },
         1},
        {"latest tick, resident drive audit",
         [](stream_frame_facts* f) {
             f->display_sync = 0;
             f->latest_tick = 1;
             f->resident_drive_audit = 1;
         },
         1},
    };
    for (const auto& c : cases) {
        stream_frame_facts f = roaming();
        c.change(&f);
        EXPECT_EQ(stream_wanted(&f), c.wanted) << c.what;
    }
}

TEST(StreamRules, WorkerOrSynchronous) {
    struct {
        const char* what;
        void (*change)(stream_frame_facts*);
        int32_t built, wanted;
        int worker;
    } cases[] = {
        {"free roam", [](stream_frame_facts*) {}, -1, -1, 1},
        {"built for another event", [](stream_frame_facts*) {}, -1, 4000, 0},
        {"countdown", [](stream_frame_facts* f) { f->race_state = RACE_COUNTDOWN; }, 4000, 4000, 0},
        {"--resident-sync", [](stream_frame_facts* f) { f->resident_sync = 1; }, -1, -1, 0},
        {"route audit", [](stream_frame_facts* f) { f->route_audit = 1; }, -1, -1, 0},
        {"audit prefix", [](stream_frame_facts* f) { f->has_audit_prefix = 1; }, -1, -1, 0},
        {"AI drive audit in real time",
         [](stream_frame_facts* f) {
             f->has_audit_prefix = f->ai_drive_audit = f->realtime = 1;
         },
         -1, -1, 1},
        {"shot path", [](stream_frame_facts* f) { f->has_shot_path = 1; }, -1, -1, 0},
        {"resident drive audit in real time",
         [](stream_frame_facts* f) {
             f->has_shot_path = f->resident_drive_audit = f->realtime = 1;
         },
         -1, -1, 1},
    };
    for (const auto& c : cases) {
        stream_frame_facts f = roaming();
        c.change(&f);
        EXPECT_EQ(stream_worker_mode(&f, c.built, c.wanted), c.worker) << c.what;
    }
}

TEST(StreamRules, WantedEvent) {
    EXPECT_EQ(stream_wanted_event(0, -1, 4000, 0), -1);
    EXPECT_EQ(stream_wanted_event(0, -1, 4000, 1), 4000);  // a scenery preview
    EXPECT_EQ(stream_wanted_event(1, 4001, 4000, 0), 4001);
    EXPECT_EQ(stream_wanted_event(1, -1, 4000, 0), 4000);  // corridor mode without a selection
    EXPECT_EQ(stream_wanted_event(2, 4001, 4000, 0), 4000);

}

// The check after a swap is always on: a changed player ends the program
// with the condition that failed.
TEST(StreamRules, ASwapThatChangesThePlayerAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static main_run run;
    run = main_run{};
    g_ride_ready = 1;
    g_ride = ride_state{};
    stream_player saved;
    stream_player_save(&run, &saved);
    stream_player_check(&run, &saved);  // unchanged: returns
    run.loop.player_heading += 0.25f;
    EXPECT_DEATH(stream_player_check(&run, &saved), "heading == saved_heading");
    run.loop.player_heading -= 0.25f;
    g_ride.z += 0.5f;
    EXPECT_DEATH(stream_player_check(&run, &saved), "memcmp\\(&g_ride, &saved_ride");
    g_ride = ride_state{};
    g_ride_ready = 0;
}

// ---- the sample city -----------------------------------------------------------------

struct OpenWorld : ::testing::Test {
    static std::string dir;
    static main_run* run;
    main_city_run city;
    std::string out, err;

    // The sample data and two more regions: STREAML4RB, the sample city
    // under region code L4RB, and STREAML4RC, whose companion bundle is
    // missing.
    static void SetUpTestSuite() {
        dir = fx_temp_dir("stream-city");
        ASSERT_TRUE(fx_sample_data_write(dir));
        std::string t = dir + "/TRACKS/";
        copy(t + "STREAML4RA.BUN", t + "STREAML4RB.BUN", "L4RB");
        copy(t + "L4RA.BUN", t + "L4RB.BUN", "L4RB");
        copy(t + "STREAML4RA.BUN", t + "STREAML4RC.BUN", "L4RC");
        // The new region's routes: its nav graph, circuits and traffic lanes.
        ASSERT_EQ(mkdir((t + "ROUTESL4RB").c_str(), 0755), 0);
        DIR* d = opendir((t + "ROUTESL4RA").c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name[0] == '.') continue;
            std::string renamed = name;
            for (size_t at = renamed.find("L4RA"); at != std::string::npos; at = renamed.find("L4RA", at + 4))
                renamed.replace(at, 4, "L4RB");
            copy(t + "ROUTESL4RA/" + name, t + "ROUTESL4RB/" + renamed, "L4RB");
        }
        closedir(d);
        run = new main_run();
    }
    static void TearDownTestSuite() {
        delete run;
        fx_remove_tree(dir);
    }
    // A copy with every "L4RA" (the region code and the names built on it)
    // renamed: same lengths, so every chunk keeps its size.
    static void copy(const std::string& from, const std::string& to, const char* code) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << from;
        for (size_t at = bytes.find("L4RA"); at != std::string::npos; at = bytes.find("L4RA", at + 4))
            bytes.replace(at, 4, code);
        std::ofstream o(to, std::ios::binary);
        o << bytes;
        ASSERT_TRUE(o.good()) << to;
    }

    void TearDown() override { main_city_stop(&city); }

    void start(std::vector<std::string> options) {
        city.run = run;
        main_city_start(&city, dir, options);
        out = city.out;
    }

    // One frame's share: the track request served, streaming, the end of
    // the frame's request and the retirement.
    void frame() {
        track_switch_frame(run);
        stream_frame(run);
        track_take_request(run);
        g_dbg.track_request = -1;  // the driver resets it after the inspector's frame
        stream_retire_frame(run);
    }

    // Frames until the text shows in the output or the frames run out.
    int frames_until(const char* text, int most) {
        std::string seen;
        for (int i = 0; i < most; i++) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            frame();
            seen = testing::internal::GetCapturedStdout();
            std::string e = testing::internal::GetCapturedStderr();
            out += seen;
            err += e;
            if (seen.find(text) != std::string::npos || e.find(text) != std::string::npos) return i + 1;
            SDL_Delay(2);
        }
        return 0;
    }

    void place(float x, float y) {
        float* p = run->loop.player_position;
        p[0] = x;
        p[1] = y;
        stack_hit h;
        const neighborhood* nb = &g_world.neighborhood;
        p[2] = ss_stack(nb->scene.items, nb->scene.count, nb->mesh_bounds, x, y, &h, 1) > 0 ? h.z : 0.0f;
    }

    int32_t track_index(const char* name) {
        for (int32_t i = 0; i < run->ai.track_count; i++)
            if (strcmp(run->ai.tracks[i], name) == 0) return i;
        return -1;
    }
};
std::string OpenWorld::dir;
main_run* OpenWorld::run = nullptr;

TEST_F(OpenWorld, FirstGenerationCarriesTheWorldAndItsWalls) {
    start({});
    const stream_state* S = &run->stream;
    ASSERT_NE(S->current, nullptr);
    EXPECT_EQ(S->current->generation, 1u);
    EXPECT_EQ(S->adopted.generation, 1u);
    EXPECT_GT(run->wall_count, 0);
    EXPECT_EQ(run->wall_boxes, S->current->resources.wall_boxes);
    EXPECT_EQ(g_world.neighborhood.scene.items, S->current->neighborhood.scene.items);
    EXPECT_GT(S->adopted.world_batch_count, 0);
    EXPECT_EQ(S->adopted.vista_batches, nullptr);  // no vista pass without --tier full
    EXPECT_FLOAT_EQ(S->adopted.vista_far, 2000.0f);
    // The city has authored lights, and their sprite's texture is bound.
    EXPECT_NE(S->adopted.light_texture, 0u);
    EXPECT_NE(out.find("\ntrack textures bound: "), std::string::npos) << out;
    EXPECT_NE(out.find("\nauthored light texture: resolved\n"), std::string::npos) << out;
    // Standing still streams nothing.
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(S->job, nullptr);
    EXPECT_EQ(S->current->generation, 1u);
}

// Driving a step away from the centre prepares the next generation on the
// worker, finishes it in slices and swaps it in; the player is untouched,
// the old generation drains away over the following frames.
TEST_F(OpenWorld, WorkerSwapLeavesThePlayerAndRetiresTheOldGeneration) {
    start({});
    stream_state* S = &run->stream;
    float cx = S->current->centre_x, cy = S->current->centre_y;
    place(cx + 500.0f, cy);
    run->loop.player_velocity[0] = 0.4f;
    run->loop.player_heading = 0.3f;
    g_ride_ready = 1;
    g_ride.z = 1.25f;
    stream_player saved;
    stream_player_save(run, &saved);
    ASSERT_GT(frames_until("resident activated gen=2", 3000), 0) << out << err;
    stream_player_check(run, &saved);  // aborts on any change
    EXPECT_EQ(S->current->generation, 2u);
    EXPECT_NE(S->current->centre_x, cx);
    EXPECT_NE(out.find("resident prepare=worker"), std::string::npos) << out;
    EXPECT_NE(out.find("resident finish sliced steps="), std::string::npos) << out;
    EXPECT_EQ(g_world.neighborhood.scene.items, S->current->neighborhood.scene.items);
    EXPECT_EQ(run->wall_boxes, S->current->resources.wall_boxes);
    EXPECT_EQ(S->adopted.generation, 2u);
    ASSERT_NE(S->retiring, nullptr);
    for (int i = 0; i < 10000 && S->retiring; i++) frame();
    EXPECT_EQ(S->retiring, nullptr);
    // The ground is the new generation's.
    ground_hit hit;
    EXPECT_NE(world_ground_hit(&g_world.neighborhood.scene, run->loop.player_position[0],
                               run->loop.player_position[1], run->loop.player_position[2] + 1.0f, &hit),
              WSURF_NONE);
}

TEST_F(OpenWorld, SynchronousSwapsReportSync) {
    start({"--resident-sync"});
    stream_state* S = &run->stream;
    place(S->current->centre_x + 500.0f, S->current->centre_y);
    ASSERT_EQ(frames_until("resident activated gen=2", 1), 1) << out << err;
    EXPECT_NE(out.find("resident prepare=sync"), std::string::npos) << out;
    EXPECT_NE(out.find("frames-running=0"), std::string::npos) << out;
    EXPECT_EQ(S->retiring, nullptr);  // freed at once
    EXPECT_EQ(S->next, nullptr);
}

// Driving back before the worker is done: its result is thrown away.
TEST_F(OpenWorld, AResultForAnAbandonedCentreIsDiscarded) {
    start({});
    stream_state* S = &run->stream;
    float cx = S->current->centre_x, cy = S->current->centre_y;
    place(cx + 500.0f, cy);
    frame();
    ASSERT_NE(S->job, nullptr);
    place(cx, cy);
    ASSERT_GT(frames_until("resident CPU result discarded: obsolete target", 3000), 0) << out << err;
    EXPECT_EQ(S->current->generation, 1u);
    EXPECT_EQ(S->job, nullptr);
    EXPECT_EQ(S->next, nullptr);
}

// A centre whose build fails is reported once and not retried until the
// target moves; during a countdown the run ends with status 1.
TEST_F(OpenWorld, AFailedCellIsReportedOnceAndTheWorldKept) {
    start({"--resident-sync"});
    stream_state* S = &run->stream;
    const scene_mesh* items = g_world.neighborhood.scene.items;
    place(20000.0f, 20000.0f);  // far beyond the city: nothing to stand on
    ASSERT_EQ(frames_until("resident build failed at cell (20000, 20000); keeping generation 1", 1), 1) << err;
    EXPECT_EQ(frames_until("resident build failed", 5), 0) << err;
    EXPECT_EQ(g_world.neighborhood.scene.items, items);
    EXPECT_EQ(run->loop.running, 1);
    EXPECT_EQ(run->status, 0);
    place(20000.0f, 24000.0f);
    run->loop.race_state = RACE_COUNTDOWN;
    ASSERT_EQ(frames_until("resident build failed at cell (20000, 24000)", 1), 1) << err;
    EXPECT_EQ(run->loop.running, 0);
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(S->current->generation, 1u);
}

// A race armed while the worker prepares the next generation: the frame
// builds on its own thread from then on, and the job must not keep the
// loader from it (a failure in the countdown would end the run).
TEST_F(OpenWorld, ARaceArmedWhileTheWorkerPreparesBuildsSynchronously) {
    start({});
    stream_state* S = &run->stream;
    place(S->current->centre_x + 500.0f, S->current->centre_y);
    frame();
    ASSERT_NE(S->job, nullptr);
    ASSERT_EQ(SDL_AtomicGet(&S->job->done), 0);  // still holds the loader
    run->loop.race_state = RACE_COUNTDOWN;
    ASSERT_EQ(frames_until("resident activated gen=2", 1), 1) << out << err;
    EXPECT_NE(out.find("resident prepare=sync"), std::string::npos) << out;
    EXPECT_EQ(err.find("resident build failed"), std::string::npos) << err;
    EXPECT_EQ(S->job, nullptr);
    EXPECT_EQ(run->loop.running, 1);
    EXPECT_EQ(run->status, 0);
}

// The step drives the car east along the avenue at full throttle while the
// frame streams: the neighbourhood follows the car, which stays on the
// ground of whichever generation is current.
void hold_avenue(void* user, int32_t, float* throttle, float* steering, int32_t* handbrake) {
    const loop_state* L = &((main_run*)user)->loop;
    float want = std::atan2((-4.0f - L->player_position[1]) * 0.05f, 1.0f);
    float s = std::remainder(want - L->player_heading, 6.2831853f) * 2.0f;
    *steering = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s;
    *throttle = 1.0f;
    *handbrake = 0;
}

TEST_F(OpenWorld, DrivingAcrossTheCityStreamsTheNeighbourhood) {
    start({"--spawn", "60,-4", "--heading", "0"});
    run->sim.script = hold_avenue;
    run->sim.script_user = run;
    testing::internal::CaptureStdout();
    int32_t off_ground = 0;
    for (int i = 0; i < 3000 && run->loop.player_position[0] < 900.0f; i++) {
        run->loop.steps = 1;
        run->loop.tick_estimate = 1.0f;
        stream_frame(run);
        sim_frame(run);
        stream_retire_frame(run);
        // The worker builds in real time while the drive runs in steps: the
        // car waits while a generation is in the making, so that what is
        // checked does not depend on how busy the machine is.
        for (int w = 0; w < 20000 && (run->stream.job || run->stream.next); w++) {
            stream_frame(run);
            stream_retire_frame(run);
            SDL_Delay(1);
        }
        const float* p = run->loop.player_position;
        float z = p[2];
        if (world_ground_at(&g_world.neighborhood.scene, p[0], p[1], p[2] + 1.0f, &z) == WSURF_NONE ||
            std::fabs(z - p[2]) > 0.6f)
            off_ground++;
    }
    // The AI asks the generation the step drives on: what traffic remembers
    // of the one before is dropped.
    run->loop.steps = 1;
    run->loop.tick_estimate = 1.0f;
    sim_frame(run);
    out = testing::internal::GetCapturedStdout();
    EXPECT_GT(run->loop.player_position[0], 900.0f);
    EXPECT_EQ(off_ground, 0);
    EXPECT_GE(run->stream.current->generation, 2u) << out;
    EXPECT_NE(out.find("resident activated gen=2"), std::string::npos) << out;
    EXPECT_EQ(run->ai.world.generation, run->stream.current->generation);
}

// ---- track switching -----------------------------------------------------------------

TEST_F(OpenWorld, SwitchingTrackMovesThePlayerToTheNewRegion) {
    start({});
    int32_t to = track_index("STREAML4RB");
    ASSERT_GE(to, 0);
    run->loop.player_position[0] += 3.0f;
    run->loop.race_active = 1;
    run->ai.actors[0].pos[0] = 1e6f;  // the old AI state is not carried over
    g_ride_ready = 1;
    g_dbg.track_request = to;
    ASSERT_EQ(frames_until("track switched in process: STREAML4RB (generation 2)", 2), 2) << out << err;
    EXPECT_STREQ(run->track.name, "STREAML4RB");
    EXPECT_EQ(run->ai.track_index, to);
    EXPECT_STREQ(run->stream.request.bundle, "STREAML4RB");
    EXPECT_EQ(run->stream.current->generation, 2u);
    EXPECT_NE(run->stream.retiring, nullptr);
    EXPECT_EQ(run->loop.race_active, 0);
    EXPECT_EQ(run->loop.race_state, RACE_RUNNING);
    EXPECT_EQ(run->loop.player_speed, 0.0f);
    EXPECT_EQ(g_ride_ready, 0);
    EXPECT_NE(run->ai.actors[0].pos[0], 1e6f);
    EXPECT_GT(run->ai.circuit_count, 0);  // the new region's loop routes
    EXPECT_EQ(run->track.pending, -1);
    // The spawn stands on the new region's ground.
    ground_hit hit;
    const float* p = run->loop.player_position;
    EXPECT_NE(world_ground_hit(&g_world.neighborhood.scene, p[0], p[1], p[2] + 0.5f, &hit), WSURF_NONE);
}

TEST_F(OpenWorld, RefusedAndFailedSwitchesKeepTheTrack) {
    struct {
        const char* what;
        const char* track;
        float speed;  // m per tick
        const char* line;
    } cases[] = {
        {"moving", "STREAML4RB", 0.02f, "track switch failed for STREAML4RB; keeping STREAML4RA"},
        {"ALL", "ALL", 0.0f, "track switch failed for ALL; keeping STREAML4RA"},
        {"no companion bundle", "STREAML4RC", 0.0f, "track switch failed for STREAML4RC; keeping STREAML4RA"},
    };
    start({});
    stream_state* S = &run->stream;
    for (const auto& c : cases) {
        int32_t to = track_index(c.track);
        ASSERT_GE(to, 0) << c.what;
        world_resident* current = S->current;
        float before[3];
        memcpy(before, run->loop.player_position, sizeof before);
        run->loop.player_speed = c.speed;
        g_dbg.track_request = to;
        EXPECT_GT(frames_until(c.line, 2), 0) << c.what << err;
        EXPECT_EQ(S->current, current) << c.what;
        EXPECT_STREQ(run->track.name, "STREAML4RA") << c.what;
        EXPECT_EQ(memcmp(before, run->loop.player_position, sizeof before), 0) << c.what;
        g_dbg.track_request = -1;
    }
    // The current track itself is dropped without a word.
    err.clear();
    run->loop.player_speed = 0.0f;
    g_dbg.track_request = track_index("STREAML4RA");
    frames_until("track switch", 3);
    EXPECT_EQ(err.find("track switch"), std::string::npos) << err;
}

// A refused switch leaves the streaming job alone.
TEST_F(OpenWorld, ARefusedSwitchKeepsTheStreamingJob) {
    start({});
    stream_state* S = &run->stream;
    place(S->current->centre_x + 500.0f, S->current->centre_y);
    frame();
    ASSERT_NE(S->job, nullptr);
    world_resident_job* job = S->job;
    run->loop.player_speed = 0.5f;
    run->track.pending = track_index("STREAML4RB");
    track_switch_frame(run);
    EXPECT_EQ(S->job, job);
}

TEST_F(OpenWorld, ALegacyWorldHasNoTrackSwitch) {
    start({"--track", "ALL", "--collision-source", "legacy"});
    EXPECT_EQ(run->stream.current, nullptr);
    run->ai.track_index = 0;
    run->track.pending = 1;
    testing::internal::CaptureStderr();
    track_switch_frame(run);
    std::string e = testing::internal::GetCapturedStderr();
    EXPECT_NE(e.find("track switch requires the resident world; keeping ALL"), std::string::npos) << e;
}

}  // namespace
