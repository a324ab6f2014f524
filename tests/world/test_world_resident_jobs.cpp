// Resident world streaming with real loads on the "world-prepare" thread:
// the sample city and small instance-world folders prepared by jobs, one job
// at a time, failures handed out, cancels, the sky variants, and a drive
// across the sample city that streams into new generations while the main
// thread keeps querying the ground, finishing and retiring. Also built with
// ThreadSanitizer (label "tsan").
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fx_chunk.h"
#include "fx_instance.h"
#include "fx_registry.h"
#include "fx_world.h"
#include "rhi_test_env.h"
#include "world/world.h"
#include "world/world_resident.h"

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new RhiDeviceEnv());

const world_resident_policy k_policy = {1400, 933, 67, 400};  // the driver's

// The sample data, written once for the suite.
const std::string& sample_tracks() {
    static std::string tracks = [] {
        std::string dir = fx_temp_dir("resident-sample");
        EXPECT_TRUE(fx_sample_data_write(dir));
        return dir + "/TRACKS";
    }();
    return tracks;
}

world_resident_request sample_request(const std::string& tracks, int32_t sky = 3) {
    return {tracks.c_str(), "STREAML4RA", -1, sky, k_policy};
}

// Takes the job once its prepare has ended (polling as a frame loop does).
int take_when_done(world_resident_job** slot, world_resident** out, world_resident_timings* t = nullptr) {
    for (int i = 0; i < 120000; i++) {
        int st = world_resident_job_take(slot, out, t);
        if (st != 0) return st;
        SDL_Delay(1);
    }
    return 0;
}

// The loader's progress lines; standard error only where a test reads it
// (a sanitizer's report must stay visible).
struct Quiet {
    bool with_err;
    explicit Quiet(bool err = false) : with_err(err) {
        testing::internal::CaptureStdout();
        if (with_err) testing::internal::CaptureStderr();
    }
    std::string out, err;
    void end() {
        out = testing::internal::GetCapturedStdout();
        if (with_err) err = testing::internal::GetCapturedStderr();
    }
};

TEST(ResidentJob, PreparesTheSampleCityOnItsOwnThread) {
    const std::string& tracks = sample_tracks();
    world_resident_request q = sample_request(tracks);
    world_resident_job* job = nullptr;
    Quiet quiet;
    ASSERT_EQ(world_resident_job_start(&job, &q, 400, 0), 1);
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(SDL_GetThreadName(job->thread), "world-prepare");
    EXPECT_EQ(SDL_AtomicGet(&resident_loader_busy), 1);
    EXPECT_NE(job->request.tracks, q.tracks) << "the job holds its own copies";
    world_resident* r = nullptr;
    world_resident_timings t;
    memset(&t, 0xEE, sizeof t);
    int st = take_when_done(&job, &r, &t);
    quiet.end();
    ASSERT_EQ(st, 1) << quiet.err;
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(SDL_AtomicGet(&resident_loader_busy), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->centre_x, 400);
    EXPECT_EQ(r->centre_y, 0);
    EXPECT_EQ(r->radius, 1400);
    EXPECT_EQ(r->neighborhood.request_x, 400);
    EXPECT_EQ(r->neighborhood.request_radius, 1400);
    EXPECT_GT(r->neighborhood.scene.count, 400);
    EXPECT_EQ(r->generation, 0u);
    EXPECT_EQ(t.validate, 0u);
    EXPECT_EQ(t.total, 0u);
    EXPECT_NE(quiet.out.find("instance meshes"), std::string::npos);
    EXPECT_EQ(r->meshes_checked, 1);  // the per-mesh validation ran on the worker
    EXPECT_EQ(world_resident_validate_cpu(r, 400, 0, 20), 1);
    // The worker built the resident's own grid and left the active one alone.
    EXPECT_NE(g_active_grid.load(), &r->neighborhood.grid);
    world_resident_free(r);
}

// One job owns the loader: a second start, a synchronous prepare and a
// synchronous build are refused until the job is taken.
TEST(ResidentJob, OneLoadAtATime) {
    const std::string& tracks = sample_tracks();
    world_resident_request q = sample_request(tracks);
    world_resident_job *a = nullptr, *b = nullptr;
    Quiet quiet;
    ASSERT_EQ(world_resident_job_start(&a, &q, 0, 0), 1);
    world_resident_job* held = a;
    EXPECT_EQ(world_resident_job_start(&a, &q, 400, 0), 0) << "the slot holds a job";
    EXPECT_EQ(a, held);
    EXPECT_EQ(world_resident_job_start(&b, &q, 400, 0), 0) << "another job runs";
    EXPECT_EQ(b, nullptr);
    world_resident* sync = (world_resident*)std::calloc(1, sizeof(world_resident));
    EXPECT_EQ(world_resident_prepare(sync, &q, 400, 0, nullptr), 0);
    EXPECT_EQ(sync->neighborhood.scene.count, 0);
    EXPECT_EQ(world_resident_build(sync, &q, 400, 0, 400, 0, 20, nullptr), 0);
    world_resident* r = nullptr;
    ASSERT_EQ(take_when_done(&a, &r), 1);
    world_resident_free(r);
    ASSERT_EQ(world_resident_job_start(&b, &q, 400, 0), 1);
    world_resident_job_cancel(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(world_resident_prepare(sync, &q, 800, 0, nullptr), 1) << "free again";
    quiet.end();
    world_resident_free(sync);
    // Bad starts.
    world_resident_request no_path = q;
    no_path.tracks = nullptr;
    world_resident_request bad_policy = q;
    bad_policy.policy.margin = 1000;
    EXPECT_EQ(world_resident_job_start(&b, &no_path, 0, 0), 0);
    EXPECT_EQ(world_resident_job_start(&b, &bad_policy, 0, 0), 0);
    EXPECT_EQ(world_resident_job_start(&b, &q, NAN, 0), 0);
    EXPECT_EQ(world_resident_job_start(nullptr, &q, 0, 0), 0);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(SDL_AtomicGet(&resident_loader_busy), 0);
}

// A prepare that fails still hands its resident out, for the caller to free.
TEST(ResidentJob, FailedPreparesAreHandedOut) {
    const std::string& tracks = sample_tracks();
    struct fcase {
        const char* what;
        const char* bundle;
        float x, y;
        const char* says;
    };
    const fcase cases[] = {
        {"no such bundle", "STREAMNOPE", 0, 0, "cannot read"},
        {"no home district", "STREAML4RA", 5000, 5000, "instance world: no complete home district at (5000.0, 5000.0)"},
    };
    for (const fcase& c : cases) {
        SCOPED_TRACE(c.what);
        world_resident_request q = sample_request(tracks);
        q.bundle = c.bundle;
        world_resident_job* job = nullptr;
        Quiet quiet(true);
        ASSERT_EQ(world_resident_job_start(&job, &q, c.x, c.y), 1);
        world_resident* r = nullptr;
        int st = take_when_done(&job, &r);
        quiet.end();
        EXPECT_EQ(st, -1);
        EXPECT_NE(r, nullptr);
        EXPECT_NE((quiet.out + quiet.err).find(c.says), std::string::npos) << quiet.err;
        EXPECT_EQ(SDL_AtomicGet(&resident_loader_busy), 0);
        world_resident_free(r);
    }
    world_resident* none = nullptr;
    world_resident_job* empty = nullptr;
    EXPECT_EQ(world_resident_job_take(&empty, &none, nullptr), 0);
    EXPECT_EQ(world_resident_job_take(nullptr, &none, nullptr), 0);
}

TEST(ResidentJob, CancelWaitsForThePrepareAndDiscardsIt) {
    const std::string& tracks = sample_tracks();
    world_resident_request q = sample_request(tracks);
    Quiet quiet;
    for (int i = 0; i < 4; i++) {
        world_resident_job* job = nullptr;
        ASSERT_EQ(world_resident_job_start(&job, &q, 400.0f * (float)(i % 3), 0), 1);
        if (i % 2) SDL_Delay(5);
        world_resident_job_cancel(&job);
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(SDL_AtomicGet(&resident_loader_busy), 0);
    }
    quiet.end();
    world_resident_job* none = nullptr;
    world_resident_job_cancel(&none);
    world_resident_job_cancel(nullptr);
}

// A one-region instance world whose sky dome and cap carry the data's own
// keys: the request's sky picks the variant; other values keep the keys.
TEST(ResidentJob, SkyVariantsReplaceTheDomeAndCapKeys) {
    std::string dir = fx_temp_dir("resident-sky");
    std::vector<fx_wobject> objs(3);
    const char* names[3] = {"TRN_RDP_SKYTEST", "SKYDOME", "SKY_CAP"};
    const uint32_t keys[3] = {0x1234u, WORLD_SKY_DOME_KEYS[0], WORLD_SKY_CAP_KEYS[0]};
    for (int i = 0; i < 3; i++) {
        fx_wobject& o = objs[(size_t)i];
        o.name = names[i];
        o.texslots = {keys[i]};
        o.pairs.resize(1);
        float z = i == 0 ? 0.0f : 100.0f + 10.0f * (float)i;
        fx_wgrid(&o.pairs[0], -50, -50, 50, 50, 2, 2, [z](float, float) { return z; });
        o.place_by = FX_PLACE_NAME;
    }
    fx_instance_region inst = fx_sample_city_instance(objs);
    inst.sections.resize(1);  // every object stands in the first region
    inst.outlines.resize(1);
    fx_bytes stream = fx_world_bundle(objs);
    fx_instance_stream(&stream, inst);
    fx_bytes companion;
    fx_instance_companion(&companion, inst);
    ASSERT_TRUE(fx_write_file(dir + "/TRACKS/STREAMSK1.BUN", stream));
    ASSERT_TRUE(fx_write_file(dir + "/TRACKS/SK1.BUN", companion));
    std::string tracks = dir + "/TRACKS";

    testing::internal::CaptureStdout();
    world_collision_init_source(WORLD_COLLISION_LEGACY);  // this folder has no track collision
    testing::internal::GetCapturedStdout();
    struct scase {
        int32_t sky;
        uint32_t dome, cap;
    };
    const scase cases[] = {{0, 0x2414A01Eu, 0x5FB8BCD1u},
                           {1, 0x27F186B7u, 0x3E6947EAu},
                           {2, 0x8A9A05CFu, 0xB0EB9302u},
                           {3, 0x2414A01Eu, 0x5FB8BCD1u},
                           {-1, 0x2414A01Eu, 0x5FB8BCD1u}};
    for (const scase& c : cases) {
        SCOPED_TRACE(c.sky);
        world_resident_request q = {tracks.c_str(), "STREAMSK1", -1, c.sky, {600, 300, 0, 300}};
        world_resident_job* job = nullptr;
        Quiet quiet;
        ASSERT_EQ(world_resident_job_start(&job, &q, 0, 0), 1);
        world_resident* r = nullptr;
        int st = take_when_done(&job, &r);
        quiet.end();
        ASSERT_EQ(st, 1) << quiet.out << quiet.err;
        std::vector<uint32_t> sky_keys, other;
        for (int32_t i = 0; i < r->neighborhood.scene.count; i++) {
            const scene_mesh* m = &r->neighborhood.scene.items[i];
            (m->category == MESH_SKY ? sky_keys : other).push_back(m->texture_key);
        }
        std::sort(sky_keys.begin(), sky_keys.end());
        std::vector<uint32_t> want = {c.dome, c.cap};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sky_keys, want);
        EXPECT_EQ(other, (std::vector<uint32_t>{0x1234u}));
        world_resident_free(r);
    }
    testing::internal::CaptureStdout();
    world_collision_init_source(WORLD_COLLISION_BUNDLE);
    testing::internal::GetCapturedStdout();
    fx_remove_tree(dir);
}

// The done-when drive: east along the y = 0 avenue of the sample city, a
// frame every 2 m, the driver's policy. Each frame asks for the next
// centre, runs at most one job, finishes a taken resident in budgeted steps,
// swaps it in and retires the old one a few items a frame; the main thread
// queries the ground under the car every frame, also while the worker
// prepares. A job still running after 20 frames is waited for (a slow
// frame), so the drive does not depend on how fast the machine loads. It
// crosses into new generations at 400 m and 800 m.
TEST(ResidentDrive, DriveAcrossTheSampleCityStreamsNewGenerations) {
    const std::string& tracks = sample_tracks();
    world_resident_request q = sample_request(tracks);
    world_resident *current = nullptr, *pending = nullptr, *retiring = nullptr;
    world_resident_job* job = nullptr;
    Quiet quiet;
    // The start: built on the main thread around the start point.
    world_resident* first = (world_resident*)std::calloc(1, sizeof(world_resident));
    ASSERT_EQ(world_resident_build(first, &q, 0, 0, 20, 0, 30, nullptr), 1);
    world_resident_activate(&current, &first);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(current->generation, 1u);

    std::vector<float> centres;
    int frames_with_job = 0, job_age = 0, failures = 0, no_ground = 0;
    bool ready = false;
    float z = 30;
    auto frame = [&](float x) {
        float gz = 0;
        if (world_ground_at(&current->neighborhood.scene, x, 0, z + 2, &gz) == WSURF_NONE)
            no_ground++;
        else
            z = gz;
        float c[2];
        if (!job && !pending && world_resident_target(&k_policy, x, 0, current->centre_x, current->centre_y, c)) {
            EXPECT_EQ(world_resident_job_start(&job, &q, c[0], c[1]), 1);
            job_age = 0;
        }
        if (job) {
            frames_with_job++;
            world_resident* r = nullptr;
            int st = ++job_age > 20 ? take_when_done(&job, &r) : world_resident_job_take(&job, &r, nullptr);
            if (st == -1) {
                failures++;
                world_resident_free(r);
            } else if (st == 1) {
                pending = r;
            }
        }
        if (pending && !ready) {
            int st = world_resident_finish_step(pending, x, 0, z, 4, nullptr);
            if (st == -1) {
                failures++;
                world_resident_free(pending);
                pending = nullptr;
            }
            ready = st == 1;
        }
        if (ready && !retiring) {  // one generation retires at a time
            world_resident_activate(&current, &pending);
            retiring = pending;
            pending = nullptr;
            ready = false;
            centres.push_back(current->centre_x);
            centres.push_back(current->centre_y);
            EXPECT_EQ(g_active_grid.load(), &current->neighborhood.grid);
        }
        if (retiring && world_resident_retire_step(&retiring, 16)) retiring = nullptr;
    };
    for (float x = 20; x <= 1000; x += 2) frame(x);
    for (int i = 0; i < 10000 && (job || pending || retiring); i++) frame(1000);  // parked at the end
    quiet.end();
    EXPECT_EQ(failures, 0) << quiet.err;
    EXPECT_EQ(no_ground, 0);
    EXPECT_GT(frames_with_job, 2) << "the main thread went on while the worker prepared";
    EXPECT_EQ(centres, (std::vector<float>{400, 0, 800, 0}));
    EXPECT_EQ(current->generation, 3u);
    EXPECT_EQ(current->centre_x, 800);
    float gz = 0;
    EXPECT_EQ(world_ground_at(&current->neighborhood.scene, 990, 0, z + 2, &gz), WSURF_ROAD);
    EXPECT_GT(current->resources.world_batch_count, 0);
    EXPECT_GT(current->resources.wall_count, 0);
    world_resident_free(current);
    EXPECT_EQ(g_active_grid.load(), &g_empty_grid);
}

}  // namespace
