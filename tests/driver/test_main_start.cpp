// The game program starts for real on a virtual X server of its own: the
// whole start-up on the sample data, frames drawn into the window (read
// back from the server's frame buffer file), the orderly shutdown when the
// run is asked to quit, and capture runs that end themselves after writing
// their picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "fx_chunk.h"
#include "fx_instance.h"
#include "fx_registry.h"
#include "fx_world.h"
#include "main_exec.h"
#include "main_program_env.h"
#include "racelog_check.h"

namespace {
// The sample city's summary after the world load, up to the dense centre.
const char kSampleSummary[] =
    "loaded 1034 submeshes from 1 region(s)\n"
    "terrain texture TRN_GRASSC: ok\n"
    "categories: road=73 terrain=22 other=939\n"
    "scenery: 1034/1034 named (100.0%)  TERRAIN=95  BUILDING=33  PROP=320  WALL=584  OTHER=2\n"
    "  join sample: XO_PLANTER_HEDGE           [XO_PLANTER_HEDGE]  bbox X[228.5..231.5] Y[30.0..50.0] Z[5.0..6.5]\n"
    "  join sample: XO_PLANTER_HEDGE           [XO_PLANTER_HEDGE]  bbox X[228.5..231.5] Y[50.0..70.0] Z[5.2..6.7]\n"
    "  join sample: XO_PLANTER_HEDGE           [XO_PLANTER_HEDGE]  bbox X[228.5..231.5] Y[70.0..90.0] Z[5.4..6.9]\n"
    "dense build-up centre: (275,-25)\n"
    "engine audio: ";

struct Start : program_env {};

TEST_F(Start, SampleDataRunsFramesAndShutsDownOnQuit) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    exec_child c = run_until_quit({"--path", data, "--resolution", "320x240"}, true);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    // The world loads before SDL starts: collision source, authored focus, the
    // neighbourhood and the city; then the engine sound.
    EXPECT_EQ(c.out.rfind("world collisions: BUN track walls, named race groups; source contact flags retained\n"
                          "open world: STREAML4RA authored focus (64.000, 248.000)\n",
                          0),
              0u)
        << c.out;
    EXPECT_NE(c.out.find("\nregion STREAML4RA  :   1 MB,   518 instance meshes\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("\nnav graph: 948 nodes, "), std::string::npos) << c.out;
    // The world summary and the dense centre follow the city's lines; an open
    // world takes its obstacles from its resident world, not the legacy path.
    size_t summary = c.out.find("\nloaded 1034 submeshes from 1 region(s)\n");
    EXPECT_GT(summary, c.out.find("\ndistricts: 3 area codes")) << c.out;
    EXPECT_EQ(c.out.compare(summary + 1, strlen(kSampleSummary), kSampleSummary), 0) << c.out;
    EXPECT_EQ(c.out.find("collision obstacles:"), std::string::npos) << c.out;
    EXPECT_LT(c.out.find("\ndistricts: 3 area codes"), c.out.find("\nengine audio: on (Vrak20 sweeps)\nengine sweeps: 2 for HUMMER ("))
        << c.out;
    EXPECT_NE(c.out.find("render size: requested 320x240, drawable 320x240 (interactive)\n"), std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("\ntexture path: "), std::string::npos);
    EXPECT_NE(c.out.find("\ntexture detail: "), std::string::npos);
    // After the textures: the GPS self-test from the first to the last
    // district (the sample has neither "UC" nor "IP") and the scripted
    // definitions beside the region bundle.
    size_t gps = c.out.find("\nGPS test SH (Quillmore Heights) -> CS (City Core (South)): 70 nodes, 680 m, ");
    EXPECT_GT(gps, c.out.find("\ntexture detail: ")) << c.out;
    EXPECT_LT(gps, c.out.find("\nscripted entity defs: 2  [definitions only - no placement in data]\n"
                              "  ZCS_TRAFFIC_LIGHT        5c0a1e01     0.8 x   0.8 x   4.5\n"
                              "  ZCV_PARKED_VAN           5c0a1e02     5.0 x   2.0 x   2.2\n"
                              "car kits: "))
        << c.out;
    // The AI's lines, in their order, after the textures. The car starts on
    // the road nearest the authored focus, in the avenue's outer lane facing
    // east along it, with traffic and racers around it.
    size_t roads = c.out.find("\nfree-roam road paths: "), circuits = c.out.find("\ncircuits available: "),
           race = c.out.find("\nrace AI: 3 GLOBALB career configurations, 10 source pace levels\n"),
           ai = c.out.find("\nAI: 4 slow traffic, 2 roaming racers on authored free-roam paths\n");
    EXPECT_NE(c.out.find("\nopen world: safe ROAD spawn (60.000, 206.667, 3.267) heading 0.000\n"
                         "car: 20 meshes, spawn (60.0,206.7) heading 0.00\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(ai, std::string::npos) << c.out;
    EXPECT_LT(c.out.find("\ntexture detail: "), roads);
    EXPECT_LT(roads, circuits);
    EXPECT_LT(circuits, race);
    EXPECT_LT(race, ai);
}

// Where the car starts: a legacy world has no spawn support and builds its
// obstacles on the legacy path; an explicit open-world point stays as given;
// a given heading outlasts the road's.
TEST_F(Start, SpawnSupportAndLegacyObstacles) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--track", "ALL", "--collision-source", "legacy"},
         {"\ndense build-up centre: (275,-25)\ncollision obstacles: 112 buildings (legacy collision path)\n"
          "engine audio: ",
          "\ncar textures bound: 4 distinct\ncar: 20 meshes, spawn (0.0,0.0) heading 0.00\n"}},
        {{"--spawn", "0,200"}, {"\ncar textures bound: 4 distinct\ncar: 20 meshes, spawn (0.0,200.0) heading 0.00\n"}},
        {{"--heading", "90"},
         {"\nopen world: safe ROAD spawn (60.000, 206.667, 3.267) heading 1.571\n"
          "car: 20 meshes, spawn (60.0,206.7) heading 1.57\n"}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240", "--frames", "2"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        args.insert(args.end(), {"--shot", tmp + "/spawn.png"});
        exec_child c = run_capture(args);
        EXPECT_EQ(c.status, 0) << k.args[0] << c.err;
        for (const std::string& line : k.lines) EXPECT_NE(c.out.find(line), std::string::npos) << line << c.out;
        if (k.args[0] != "--track") {
            EXPECT_EQ(c.out.find("collision obstacles:"), std::string::npos) << c.out;
        }
    }
}

// A city without road or terrain meshes gives the spawn nothing to stand on:
// one line and status 1 before SDL starts, from the authored focus and from
// an explicit point alike.
TEST_F(Start, SpawnWithoutSupportEndsBeforeSdl) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::vector<fx_wobject> city;
    for (const fx_wobject& o : fx_sample_city())
        if (o.expect_category != MESH_ROAD && o.expect_category != MESH_TERRAIN && o.name.rfind("TRN", 0) != 0)
            city.push_back(o);
    fx_instance_region inst = fx_sample_city_instance(city);
    fx_bytes bundle, companion;
    fx_world_objects(&bundle, city);
    fx_instance_stream(&bundle, inst);
    fx_instance_companion(&companion, inst);
    ASSERT_TRUE(fx_write_file(data + "/TRACKS/STREAML4RA.BUN", bundle));
    ASSERT_TRUE(fx_write_file(data + "/TRACKS/L4RA.BUN", companion));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "open-world spawn (64.000, 248.000) has no ROAD/TERRAIN support near the authored layer reference 0.000\n"},
        {{"--spawn", "100,120"},
         "open-world spawn (100.000, 120.000) has no ROAD/TERRAIN support near the authored layer reference 0.000\n"},
    };
    for (const auto& k : cases) {
        // The city has no track collision of its own either.
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240", "--collision-source", "legacy"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        exec_child c = run_capture(args, false);  // ends before the debug shader loads
        EXPECT_EQ(c.status, 1) << c.out;
        EXPECT_EQ(c.err, k.err);
        EXPECT_NE(c.out.find(" instance meshes\n"), std::string::npos) << c.out;  // the world did load
        EXPECT_EQ(c.out.find("loaded "), std::string::npos) << c.out;  // and nothing after the spawn ran
        EXPECT_EQ(c.out.find("engine audio"), std::string::npos) << c.out;
    }
}

// No car files: the engine falls back to its synthesiser, the camera to its
// built-in mounts, and the run still starts and ends cleanly.
TEST_F(Start, MissingCarFallsBackAndStillRuns) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    exec_child c = run_until_quit({"--path", data, "--resolution", "320x240", "--car", "NOCAR"}, false);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("\nengine audio: on (procedural synth)\n"), std::string::npos) << c.out;
    EXPECT_EQ(c.err, "camera: no GLOBALB camera record for NOCAR; using built-in defaults\n");
}

// The texture detail from the command line is clamped to what the device
// offers.
TEST_F(Start, TextureDetailIsClampedToTheDevice) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    exec_child c = run_until_quit({"--path", data, "--resolution", "320x240", "--texture-detail", "nan"}, false);
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("texture detail: 1x anisotropic (max "), std::string::npos) << c.out;
    c = run_until_quit({"--path", data, "--resolution", "320x240", "--texture-detail", "1e9"}, false);
    size_t at = c.out.find("texture detail: ");
    ASSERT_NE(at, std::string::npos);
    int detail = 0, max = 0;
    sscanf(c.out.c_str() + at, "texture detail: %dx anisotropic (max %dx)", &detail, &max);
    EXPECT_EQ(detail, max) << c.out;
    EXPECT_GE(max, 1);
}

// The staged drivetrain needs a car with valid stock tuning: without car
// files the start ends there, after the window was opened.
TEST_F(Start, DrivetrainWithoutALoadedCarEndsTheStart) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    exec_child c = run_until_quit({"--path", data, "--resolution", "320x240", "--car", "NOCAR", "--drivetrain"}, false);
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.out.find("render size: requested 320x240"), std::string::npos) << c.out;
    EXPECT_NE(c.err.find("--drivetrain requires a loaded car with valid stock tuning\n"), std::string::npos) << c.err;
}

// The race logs a run wrote into a folder.
std::vector<std::string> race_logs(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".csv") out.push_back(e.path().string());
    return out;
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) out.push_back(f);
    return out;
}

// --event on the sample city, the circuit and the sprint: the race is armed
// at start-up, the start section stages the player and three opponents on
// the event's grid, the countdown takes its 180 steps and the opponents race
// off while the player waits on the grid (the sprint's grid lies far enough
// from the start focus that the neighbourhood is rebuilt around it during
// the countdown). The race log goes beside the program, which runs from a
// link in the test's folder; it is read once it holds four seconds of racing,
// after the quit.
TEST_F(Start, EventRacesTheOpponentsWithTheRaceLog) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    struct {
        const char* event;
        const char* armed;
        const char* barrier;
    } cases[] = {
        {"4000", "\nrace armed: event 4000 (Circuit), 6 gates from the 0x3414c outline, 6 start-grid slots (0x34146), 2 lap(s)\n",
         "\nRT   barrier 0 at (405.000 0.000) dir(1.0000 0.0000) nodes 439->440\n"},
        {"4001", "\nrace armed: event 4001 (Sprint), 6 gates from the 0x3414c outline, 4 start-grid slots (0x34146), 1 lap(s)\n",
         "\nRT   barrier 0 at (995.000 0.000) dir(-1.0000 0.0000) nodes 499->498\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.event);
        std::string bin = tmp + "/bin" + k.event;
        ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
        std::string exe = bin + "/tarvex";
        if (link(TARVEX_EXE, exe.c_str()) != 0) std::filesystem::copy_file(TARVEX_EXE, exe);
        exec_child c;
        ASSERT_TRUE(exec_start(&c, {exe, "--path", data, "--resolution", "320x240", "--event", k.event, "--race-trace"},
                               env(), {"LOCALAPPDATA", "USERPROFILE", "WAYLAND_DISPLAY"}));
        // A PLAYER row 420 ticks into the recording: 3 s of countdown, 4 s racing.
        bool raced = false;
        double end = exec_now() + 120;
        while (!raced && exec_now() < end && exec_read(&c, 200)) {
            std::vector<std::string> logs = race_logs(bin);
            if (logs.size() == 1) raced = file_text(logs[0]).find("\nPLAYER,420,") != std::string::npos;
        }
        kill(c.pid, SIGTERM);
        exec_wait(&c, 60);
        EXPECT_EQ(take_leak_report(&c.err), "");
        ASSERT_TRUE(raced) << c.out << c.err;
        EXPECT_EQ(c.status, 0) << c.err;
        drop_debug_shader_notes(&c.err);
        EXPECT_EQ(c.err, "");

        // The lines of the race, in their order; the player is staged once.
        const std::string event = k.event;
        const std::string lines[] = {
            "\nrace event " + event + " (",
            k.armed,
            "\nRT closures: 7\n",
            k.barrier,
            "\nrace staging: grid slot 0 of ",
            "\nrace grid: 2 rows x 2, player source slot 3 at (",
            "\nrace opponents: event " + event + ", 3 cars at rest on authored grid, ",
            "\nrace AI: CAREER_",
        };
        size_t at = 0;
        for (const std::string& l : lines) {
            size_t next = c.out.find(l, at);
            EXPECT_NE(next, std::string::npos) << l << "\n" << c.out;
            if (next != std::string::npos) at = next;
        }
        EXPECT_EQ(c.out.find("race staging: ", c.out.find("race staging: ") + 1), std::string::npos) << c.out;

        // One log, whole (its END row came at shutdown), read back by Python's csv.
        std::vector<std::string> logs = race_logs(bin);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("-event-" + event + "-"), std::string::npos) << logs[0];
        int status = -1;
        std::string rows = racelog_csv_rows(logs[0], &status);
        ASSERT_EQ(status, 0) << rows;
        std::stringstream ss(rows);
        std::string line;
        int session = 0, countdown = 0, racing = 0, ends = 0;
        long first_racing = -1;
        std::map<int, std::vector<float>> first, last;  // opponent: x, y
        std::vector<float> player_first, player_last;
        while (std::getline(ss, line)) {
            std::vector<std::string> f = tab_fields(line);
            if (f.empty()) continue;
            if (f[0] == "SESSION") {
                session++;
                EXPECT_EQ(f[1], event) << line;
            } else if (f[0] == "PLAYER" && f.size() > 8) {
                EXPECT_EQ(f[3], event) << line;
                int state = std::stoi(f[4]);
                if (state == 0) {
                    EXPECT_EQ(racing, 0) << "countdown after the start: " << line;
                    countdown++;
                } else if (state == 1) {
                    if (first_racing < 0) first_racing = std::stol(f[1]);
                    racing++;
                }
                std::vector<float> xy = {std::stof(f[7]), std::stof(f[8])};
                if (player_first.empty()) player_first = xy;
                player_last = xy;
            } else if (f[0] == "CAR" && f.size() > 5 && f[3] == "opponent") {
                int id = std::stoi(f[2]);
                std::vector<float> xy = {std::stof(f[4]), std::stof(f[5])};
                if (!first.count(id)) first[id] = xy;
                last[id] = xy;
            } else if (f[0] == "END") {
                ends++;
            }
        }
        EXPECT_EQ(session, 1);
        EXPECT_EQ(ends, 1);
        // A sample every 6 ticks: 29 in the countdown's 180 steps, racing from
        // the 180th on.
        EXPECT_EQ(countdown, 29) << rows.substr(0, 3000);
        EXPECT_EQ(first_racing, 180);
        EXPECT_GE(racing, 40);
        // The player holds still; every opponent drove off the grid.
        ASSERT_EQ(player_first.size(), 2u);
        EXPECT_LT(std::hypot(player_last[0] - player_first[0], player_last[1] - player_first[1]), 1.0f);
        ASSERT_EQ(first.size(), 3u) << rows.substr(0, 3000);
        for (const auto& [id, xy] : first) {
            const std::vector<float>& to = last[id];
            EXPECT_GT(std::hypot(to[0] - xy[0], to[1] - xy[1]), 20.0f) << "opponent " << id;
        }
    }
}

int run_cmd(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

// A full start on the sample data that captures a frame of the hidden
// window: pngcheck and Pillow accept the file (RGB, the requested size), the
// report ends with its "wrote" line.
TEST_F(Start, CaptureRunsWriteTheFrameAndEndThemselves) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    const std::vector<std::vector<std::string>> modes = {
        {"--shot"}, {"--shot-static-pass", "opaque:5"}, {"--shot-empty", "--frames", "3", "--shot"}};
    int k = 0;
    for (const auto& mode : modes) {
        std::string png = tmp + "/shot" + std::to_string(k++) + ".png";
        std::vector<std::string> args = {"--path", data, "--resolution", "320x240"};
        args.insert(args.end(), mode.begin(), mode.end());
        args.push_back(png);
        exec_child c = run_capture(args);
        EXPECT_EQ(c.status, 0) << mode[0] << c.err;
        EXPECT_EQ(c.err, "") << mode[0];
        EXPECT_NE(c.out.find("render size: requested 320x240, drawable 320x240 (capture)\n"), std::string::npos)
            << c.out;
        EXPECT_NE(c.out.find("\nframe avg: "), std::string::npos) << c.out;
        // The last line; the car stands where the spawn search put it in the city.
        std::string wrote = "\nwrote " + png + " (320x240) after driving to (";
        size_t at = c.out.rfind(wrote);
        ASSERT_NE(at, std::string::npos) << c.out;
        EXPECT_EQ(c.out.find('\n', at + 1), c.out.size() - 1) << c.out;
        EXPECT_EQ(c.out.substr(c.out.size() - 2), ")\n") << c.out;
        EXPECT_EQ(run_cmd("pngcheck -q '" + png + "'"), 0) << png;
        EXPECT_EQ(run_cmd("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "im.load(); sys.exit(im.mode != 'RGB' or im.size != (320, 240))\" '" +
                          png + "'"),
                  0)
            << png;
    }
}

// The camera looks at the city from behind the car: the picture holds the
// city's colours, not one flat fog colour.
TEST_F(Start, CaptureOfTheSampleCityIsNotOneFlatColour) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::string png = tmp + "/city.png";
    exec_child c = run_capture({"--path", data, "--resolution", "320x240", "--shot", png});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_GT(png_colours(png), 1);
}

// Riding along in traffic car 0: the car drives its lane for the whole run
// (it does not stop for its own passenger), the roaming racers drive too, no
// two traffic bodies overlap, and the picture is the city around that car.
TEST_F(Start, FollowedTrafficCarDrivesItsLaneInTheCapture) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    std::string png = tmp + "/follow.png";
    exec_child c =
        run_capture({"--path", data, "--resolution", "320x240", "--follow-roam-ai", "--frames", "240", "--shot", png});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("\nplayer follows traffic AI 0 for lane/render inspection\n"), std::string::npos) << c.out;
    float travelled = 0.0f, lane = 0.0f;
    size_t at = c.out.find("\nplayer AI follow: ");
    ASSERT_NE(at, std::string::npos) << c.out;
    ASSERT_EQ(sscanf(c.out.c_str() + at, "\nplayer AI follow: %f m, lane offset %f m", &travelled, &lane), 2);
    // 240 ticks at 26..35 km/h: 29..39 m.
    EXPECT_GT(travelled, 25.0f) << c.out;
    EXPECT_GE(lane, 0.45f);
    EXPECT_LE(lane, 2.0f);
    int racers = 0;
    for (size_t p = c.out.find("\nroaming AI "); p != std::string::npos; p = c.out.find("\nroaming AI ", p + 1)) {
        int index = -1;
        float kmh = 0.0f, metres = 0.0f;
        if (sscanf(c.out.c_str() + p, "\nroaming AI %d: (%*f, %*f, %*f)  %f km/h  travelled %f m", &index, &kmh,
                   &metres) != 3)
            continue;
        EXPECT_EQ(index, racers);
        EXPECT_GT(kmh, 10.0f) << c.out;
        EXPECT_GT(metres, 25.0f) << c.out;
        racers++;
    }
    EXPECT_EQ(racers, 2) << c.out;
    EXPECT_NE(c.out.find("\nroaming AI body overlaps: 0\n"), std::string::npos) << c.out;
    EXPECT_GT(png_colours(png), 16);
}

// A capture that cannot be written: one error line, no "wrote" line, and
// status 1 after the orderly shutdown.
TEST_F(Start, FailedCaptureEndsWithStatusOne) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    struct {
        std::string path, err;
    } cases[] = {
        {"/dev/full", "capture: cannot write /dev/full: No space left on device\n"},
        {tmp + "/no/such/dir/s.png",
         "capture: cannot write " + tmp + "/no/such/dir/s.png: No such file or directory\n"},
    };
    for (const auto& w : cases) {
        exec_child c = run_capture({"--path", data, "--resolution", "320x240", "--frames", "2", "--shot", w.path});
        EXPECT_EQ(c.status, 1) << c.err;
        EXPECT_EQ(c.err, w.err);
        EXPECT_NE(c.out.find("\ncamera XYZ: "), std::string::npos) << c.out;
        EXPECT_EQ(c.out.find("wrote"), std::string::npos) << c.out;
    }
}

// --batch-audit runs the start-up up to the world's batches and ends there
// with status 0: the world batch line is the last, the loop never starts.
TEST_F(Start, BatchAuditEndsAfterTheWorldBatches) {
    std::string data = tmp + "/data";
    ASSERT_TRUE(fx_sample_data_write(data));
    exec_child c =
        run_capture({"--path", data, "--resolution", "320x240", "--batch-audit", "STREAML4RA", "#0"}, false);
    EXPECT_EQ(c.status, 0) << c.err;
    size_t at = c.out.rfind("\nworld batched: ");
    ASSERT_NE(at, std::string::npos) << c.out;
    EXPECT_EQ(c.out.find('\n', at + 1), c.out.size() - 1) << c.out;
    int meshes = -1, batches = -1;
    EXPECT_EQ(sscanf(c.out.c_str() + at, "\nworld batched: %d meshes -> %d batches", &meshes, &batches), 2);
    EXPECT_GT(meshes, 100);
    EXPECT_GT(batches, 10);
    EXPECT_LT(batches, meshes);
    // The first generation's textures after the device, the city's sky and
    // glow batches before the world's.
    size_t bound = c.out.find("\ntrack textures bound: "), light = c.out.find("\nauthored light texture: resolved\n"),
           sky = c.out.find("\nsky: 1 batch(es), neon/glow: 1 batch(es)\n");
    EXPECT_LT(c.out.find("\ntexture detail: "), bound) << c.out;
    EXPECT_LT(bound, light) << c.out;
    EXPECT_LT(light, sky) << c.out;
    EXPECT_LT(sky, at) << c.out;
    EXPECT_EQ(c.out.find("camera XYZ"), std::string::npos);
    EXPECT_EQ(c.err, "");  // the run ends before the debug view's shader
}

}  // namespace
