// An event's lane file and Paths file cut from arbitrary bytes, with an
// outline, through every course source: the authored route, the course
// search in its modes (validated on a small road world when the lane file
// is small), the lane and route topologies and their order. Every course
// returned must be a usable route; a circuit's must close.
//
// Input: fixtures/fx_race.h (FX_RACE_FUZZ_*).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/ai_race.h"
#include "data/kz_bytes.h"
#include "fx_chunk.h"
#include "fx_meshes.h"
#include "fx_race.h"

// The do-while makes the macro a single statement, usable under an if without braces. A trap,
// unlike assert, still fires when NDEBUG is defined.
#define CHECK(c) \
    do {         \
        if (!(c)) __builtin_trap(); \
    } while (0)

namespace {

// Empty until the first input of acceptable size, which is how the setup below knows to run once.
std::string folder;

// A 400 m road square with a building on it, gridded once.
struct road_world {
    // env keeps a pointer to sc, so a road_world must stay where it was built; the one instance is
    // a function-local static.
    scene sc = {};
    float* bounds = nullptr;
    ground_grid grid = {};
    ai_world env = {};
    road_world() {
        fx_mesh_road(&sc, -200, -200, 400, 400, 0.0f);
        fx_mesh_box(&sc, 90, 5, 0, 110, 30, 8, "XB_BUILDING", SCEN_BUILDING);
        // The order matters: the bounds are computed from the finished meshes, and the grid from
        // both.
        bounds = world_mesh_bounds_build(&sc);
        world_ground_grid_build(&grid, &sc, bounds);
        env.sc = &sc;
    }
};

// The files stay on disk between inputs, so an empty part must delete its file. Otherwise the
// previous input's bytes would be read again. It also covers the missing-file case.
void put(const std::string& path, const uint8_t* p, size_t n) {
    if (n == 0) {
        std::remove(path.c_str());
        return;
    }
    fx_write_file(path, p, n);
}

// Validity is tested first because the closing test trusts count to index points. Points are flat
// x, y pairs: with a count of 5 the last one starts at element 8.
void check_course(const ai_path* p, const race_event* e) {
    CHECK(ai_drive_route_valid(p));
    if (e->circuit) {
        const float* a = p->points;
        const float* b = p->points + 2 * (p->count - 1);
        CHECK(std::hypot(b[0] - a[0], b[1] - a[1]) <= 0.011f);
    }
}

// The source call is an argument, so it has already filled p when this body runs. The points are
// freed whether or not a course was returned, and p is cleared so the next source starts from an
// empty path.
void take(int32_t got, ai_path* p, const race_event* e) {
    if (got) check_course(p, e);
    std::free(p->points);
    *p = ai_path{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The lower limit keeps the fixed-offset header reads below inside the input.
    if (size < FX_RACE_FUZZ_HEADER || size > 1 << 18) return 0;
    static road_world rw;
    if (folder.empty()) {
        folder = fx_temp_dir("fuzz-race");
        // Registered after folder was constructed, so the handler runs before the string is
        // destroyed.
        std::atexit([] { fx_remove_tree(folder); });
    }
    const uint8_t flags = data[FX_RACE_FUZZ_FLAGS];
    race_event e = {};
    e.id = 4100;
    std::snprintf(e.reg, sizeof e.reg, "T1");
    e.circuit = flags & 1;
    e.info.mode = e.circuit ? RACE_CIRCUIT : RACE_SPRINT;
    // The modulus is one more than the maximum, so both an empty and a full outline occur. Every
    // point is filled whatever the count, and the floats may be NaN or infinite.
    e.outline_count = data[FX_RACE_FUZZ_OUTLINE_COUNT] % (FX_RACE_FUZZ_OUTLINE_POINTS + 1);
    for (int i = 0; i < FX_RACE_FUZZ_OUTLINE_POINTS; i++) {
        e.outline[i][0] = kz_rd_f32(data + FX_RACE_FUZZ_OUTLINE + 8 * i);
        e.outline[i][1] = kz_rd_f32(data + FX_RACE_FUZZ_OUTLINE + 8 * i + 4);
    }
    e.length = kz_rd_u16(data + FX_RACE_FUZZ_LENGTH) % 200;
    uint64_t lane_bytes = kz_rd_u32(data + FX_RACE_FUZZ_LANE_BYTES);
    const uint64_t rest = size - FX_RACE_FUZZ_HEADER;
    // With 100 bytes left and 300 asked for, the lane file gets all 100 and the Paths file gets
    // none, so it is removed.
    if (lane_bytes > rest) lane_bytes = rest;
    const uint8_t* lanes = data + FX_RACE_FUZZ_HEADER;
    const std::string dir = folder + "/TRACKS/ROUTEST1";
    put(dir + "/Routes4100F.bin", lanes, (size_t)lane_bytes);
    put(dir + "/Paths4100.bin", lanes + lane_bytes, (size_t)(rest - lane_bytes));
    const std::string tracks = folder + "/TRACKS";
    const int32_t window = (flags >> 1) & 1;

    ai_path p = {};
    int32_t flagged = -1;
    take(race_route_load(tracks.c_str(), &e, &p), &p, &e);
    int32_t got = race_course_read_mode(tracks.c_str(), &e, &p, window, nullptr, nullptr, nullptr, 0, 1, &flagged);
    // Starting from -1 proves that the call wrote the value; with no world passed in, it must be
    // 0.
    CHECK(flagged == 0);
    take(got, &p, &e);
    float width = 0.0f;
    take(race_course_read(tracks.c_str(), &e, &p, window, nullptr, nullptr, &width), &p, &e);
    CHECK(width >= 0.0f && width <= AI_ROAD_WIDTH_LIMIT);
    // Validation on the road world runs only on request and for lane files up to 1024 bytes, which
    // bounds the time spent on an input.
    if ((flags & 4) && lane_bytes <= 1024) {
        ai_car car = {};
        // The car starts at the first outline point, with 0 in place of a coordinate that is not
        // finite.
        car.pos[0] = std::isfinite(e.outline[0][0]) ? e.outline[0][0] : 0.0f;
        car.pos[1] = std::isfinite(e.outline[0][1]) ? e.outline[0][1] : 0.0f;
        g_active_grid.store(&rw.grid);
        for (int32_t mode = 0; mode < 3; mode++) {
            flagged = -1;
            // Modes 0, 1 and 2 pass the last two switches as 0/0, 1/0 and 1/1.
            got = race_course_read_mode(tracks.c_str(), &e, &p, window, &rw.env, &car, &width, mode > 0, mode > 1,
                                        &flagged);
            CHECK(flagged >= 0 && flagged <= RACE_COURSE_MAX_STATIONS);
            take(got, &p, &e);
        }
        take(race_course_read(tracks.c_str(), &e, &p, window, &rw.env, &car, &width), &p, &e);
        // The grid is global state. Left in place, it would still be active in the topology calls
        // below and for the next input.
        g_active_grid.store(&g_empty_grid);
    }
    take(race_lane_topology(tracks.c_str(), &e, &p), &p, &e);
    take(race_route_topology(tracks.c_str(), &e, &p), &p, &e);
    take(ai_race_course(tracks.c_str(), &e, &p), &p, &e);
    return 0;
}
