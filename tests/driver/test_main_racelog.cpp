// The race log: recordings written into a temporary folder and read back by
// Python's csv module (tests/racelog_csv.py), which also checks the header,
// the column counts, the tick order and the END counts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/main_debug.h"
#include "driver/main_racelog.h"
#include "physics/physics.h"

namespace {

using rows_t = std::vector<std::vector<std::string>>;

// Owns a new folder for one test: the constructor makes it and the destructor deletes it with all
// its contents. An empty path means the folder could not be made.
struct temp_dir {
    std::string path;  // with the final '/'
    temp_dir() {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/racelog.XXXXXX";
        // mkdtemp overwrites the XXXXXX in place, so it needs a writable, zero-terminated copy
        // rather than the string's own text.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) path = std::string(buf.data()) + "/";
    }
    ~temp_dir() {
        // With an empty path there is no folder of ours to delete, so nothing is touched.
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    // Directory iteration has no fixed order; sorting makes the list repeatable.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Reads in binary mode, so line ends reach the exact comparison unchanged. A file that cannot be
// opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The rows as Python's csv module reads them; fails the test when the
// checker refuses the file.
rows_t csv_rows(const std::string& path) {
    const char* src = getenv("TARVEX_SOURCE_DIR");
    // The quotes keep a path with spaces in one argument, and 2>&1 brings the checker's error text
    // into the output shown when it refuses a file.
    std::string cmd =
        std::string("/usr/bin/python3 ") + (src ? src : ".") + "/tests/racelog_csv.py '" + path + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    rows_t rows;
    if (!p) {
        ADD_FAILURE() << "cannot run the checker";
        return rows;
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The pipe has been read to its end by now, so the checker was never blocked on a full pipe;
    // pclose then waits for it and gives its exit status.
    int st = pclose(p);
    EXPECT_EQ(st, 0) << "racelog_csv.py refused " << path << ":\n" << out;
    std::istringstream lines(out);
    std::string line;
    // The checker prints one row per line with tabs between fields, so commas and quotes inside a
    // field need no handling here.
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The piece after the last tab, or the whole line if it has none; a line thus gives at
        // least one field, and trailing empty fields are kept.
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// Compares the whole first field, so "CAR" matches neither MARKCAR rows nor the "CAR columns:
// tick" heading. File order is kept, which lets tests index the result.
rows_t rows_of(const rows_t& rows, const std::string& kind) {
    rows_t out;
    for (const auto& r : rows)
        if (!r.empty() && r[0] == kind) out.push_back(r);
    return out;
}

// A player and two actors with values that show in every column.
struct scene {
    race_log_player player = {};
    race_log_car cars[2] = {};
    // An event_id of -1 stands for free roam, and other values for a race's event. The fractions
    // used below are halves and quarters, which floats hold exactly, so the printed decimals are
    // exact too.
    scene(int32_t event_id) {
        player.event_id = event_id;
        player.race_state = 1;
        player.next_gate = 3;
        player.lap = 1;
        player.x = 10.5f, player.y = -20.25f, player.z = 3.0f;
        player.heading = 1.5f;
        player.kmh = 88.5f;
        player.throttle = 1.0f, player.steer = -0.25f;
        player.wheels = 4;
        player.ground_z = 2.5f;
        player.surface = 1;
        player.frame_ms = 16.5f;
        player.gear = 3;
        player.rpm = 4500.0f;
        player.ground_mesh = "ROAD_01";
        race_log_car& op = cars[0];
        op.id = 0, op.opponent = 1;
        op.x = 1, op.y = 2, op.z = 3, op.heading = 0.5f, op.kmh = 90, op.target_kmh = 100;
        op.wheels = 4, op.visible = 1, op.segment = 12, op.error = 0.75f;
        op.blocked = 2, op.failed = 0, op.gate = 4;
        race_log_car& tr = cars[1];
        // Copied from the opponent first, so the two CAR rows differ just in id, role and the
        // fields set below.
        tr = op;
        tr.id = 5, tr.opponent = 0;
        tr.blocked = 9, tr.failed = 1, tr.gate = 7;  // not an opponent's: written as 0
        tr.respawns = 3, tr.stop_reason = 2;
    }
    // The input points into this scene instead of copying it: the scene must outlive the input,
    // and later changes to player or cars are seen through it.
    race_log_frame_input frame(time_t now) const {
        race_log_frame_input in = {};
        in.player = &player;
        in.cars = cars;
        in.car_count = 2;
        in.race_mode = 1;
        in.solo = 0;
        // Holds quotes so that the SESSION row has to double them.
        in.track = "City \"Loop\"";
        in.car = "Coupe";
        in.now = now;
        return in;
    }
    // Leaves the wall lists null with zero rows; tests that want WALL rows fill them in
    // afterwards.
    race_log_tick_input tick() const {
        race_log_tick_input in = {};
        in.player = &player;
        in.cars = cars;
        in.car_count = 2;
        in.place = 2;
        return in;
    }
};

const time_t k_now = 1700000000;  // 2023-11-14 22:13:20 UTC

// Fixture with a fresh folder, debug state and log state per test. Requests are set as flags in
// dbg and served by race_log_session, while race_log_tick counts steps and writes the sample rows;
// a test has to call both sides itself.
class RaceLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // File names carry local time, so the zone is pinned to UTC to make the expected names
        // hold on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_FALSE(dir.path.empty());
        // Reset before the startup call, because startup stores a pointer to the log in dbg and a
        // later reset would wipe it.
        dbg = dbg_state{};
        race_log_startup(&st, &dbg, dir.path.c_str());
    }
    // Runs before the members are destroyed, so an open log is closed before temp_dir deletes the
    // folder.
    void TearDown() override { race_log_shutdown(&st, &dbg); }
    // Sets the request and runs one session call, which opens the file at once. No tick is
    // counted, so the first ticks() call after it begins at tick 1.
    void start(const scene& s, time_t now = k_now) {
        dbg.race_log_start_request = 1;
        race_log_frame_input in = s.frame(now);
        race_log_session(&st, &dbg, &in);
    }
    // One session call with no new request of its own: it serves whatever flags the test has set
    // in dbg and lets the log see the scene's current event.
    void frame(const scene& s) {
        race_log_frame_input in = s.frame(k_now);
        race_log_session(&st, &dbg, &in);
    }
    // Runs n simulation steps on one input. A sample is due at each sixth tick, so ticks(s, 5) on
    // a new log writes no PLAYER row and one more tick does.
    void ticks(const scene& s, int n) {
        race_log_tick_input in = s.tick();
        for (int i = 0; i < n; i++) race_log_tick(&st.log, &in);
    }
    temp_dir dir;
    dbg_state dbg;
    race_log_state st;
};

TEST(RaceLogName, FormedFromFolderTimeEventAndCounter) {
    setenv("TZ", "UTC", 1);
    tzset();
    // The cases cover a negative event, written as 0, a null and an empty folder, both giving no
    // prefix, and the largest 32-bit counter, which must print as unsigned.
    struct name_case {
        const char* folder;
        time_t now;
        int32_t event_id;
        uint32_t counter;
        const char* want;  // null: does not fit
    } cases[] = {
        {"/opt/tarvex/", k_now, 12, 1, "/opt/tarvex/race-log-20231114-221320-event-12-1.csv"},
        {"/opt/tarvex/", k_now, -1, 7, "/opt/tarvex/race-log-20231114-221320-event-0-7.csv"},
        {nullptr, 0, 3, 4294967295u, "race-log-19700101-000000-event-3-4294967295.csv"},
        {"", 59, 0, 2, "race-log-19700101-000059-event-0-2.csv"},
        // A time the local calendar cannot hold is written in seconds.
        {"d/", (time_t)INT64_MAX, 1, 1, "d/race-log-9223372036854775807-event-1-1.csv"},
    };
    for (const auto& c : cases) {
        char out[RACE_LOG_PATH];
        ASSERT_EQ(race_log_file_name(out, sizeof out, c.folder, c.now, c.event_id, c.counter), 1) << c.want;
        EXPECT_STREQ(out, c.want);
    }
    // The name part is 38 characters: 1023 in all fit, 1024 do not.
    char out[RACE_LOG_PATH];
    // With a 1024-byte buffer this is 985 characters: 985 + 38 + the terminator fill it exactly.
    // One more character must make the call return 0 rather than cut the name.
    std::string folder(RACE_LOG_PATH - 1 - 38, 'a');
    EXPECT_EQ(race_log_file_name(out, sizeof out, folder.c_str(), k_now, 1, 1), 1);
    EXPECT_EQ(strlen(out), (size_t)RACE_LOG_PATH - 1);
    folder += 'a';
    EXPECT_EQ(race_log_file_name(out, sizeof out, folder.c_str(), k_now, 1, 1), 0);
}

// The exact text of a short recording: every row kind with its format.
TEST_F(RaceLog, FileTextIsExact) {
    scene s(7);
    // Both values land in the SESSION row, as 112.5 and 6, so they are set before the recording
    // starts.
    dbg.opponent_pace = 112.5f;
    dbg.traffic_wanted = 6;
    start(s);
    ASSERT_NE(st.log.file, nullptr);
    EXPECT_STREQ(st.log.status, "Recording");
    std::string path = st.log.path;
    EXPECT_EQ(path, dir.path + "race-log-20231114-221320-event-7-1.csv");

    // One tick short of the first sample, so the contact below falls on the same tick as a sample
    // and the order of the two can be checked.
    ticks(s, 5);
    // Seven of the nine values in each contact show up in its WALL row; the seventh, 0.3 and 0.1,
    // has no column.
    wall_contact walls[2] = {{4, 17, 1.5f, 2.25f, 0.0f, 1.0f, 0.3f, 0.125f, 2.5f},
                             {5, 2, -1.0f, 0.0f, -1.0f, 0.0f, 0.1f, 0.0625f, 1.0f}};
    // The null name must come out as an empty quoted text.
    const char* names[2] = {"WALL_\"A\"", nullptr};
    s.player.walls = 2;
    s.player.vehicle_hit = 0.5f;
    race_log_tick_input in = s.tick();
    in.walls = walls;
    in.wall_meshes = names;
    in.wall_rows = 2;
    in.wall_impact = 4.25f;
    race_log_tick(&st.log, &in);  // tick 6: contacts and a sample

    // Quotes and a line break in one note: the quotes are doubled and the break becomes a space,
    // so the MARK row stays on one line.
    strcpy(dbg.race_log_note, "jumps \"here\"\nagain");
    dbg.race_log_mark_request = 1;
    // Cleared before the next tick, or tick 7 would write a second CONTACT row.
    s.player.walls = 0;
    s.player.vehicle_hit = 0.0f;
    // No tick lies between, so the mark carries tick 6 and its time, 6 / 60 = 0.100 seconds.
    frame(s);
    EXPECT_STREQ(st.log.status, "Problem #1 marked and saved");

    // State 2 ends the recording in the next tick. Tick 7 is no multiple of six, yet a final
    // sample is written, at 7 / 60 = 0.117 seconds.
    s.player.race_state = 2;
    s.player.failed = 1;
    ticks(s, 1);  // tick 7: the race is over
    EXPECT_EQ(st.log.file, nullptr);
    EXPECT_STREQ(st.log.status, "Saved 2 samples and 1 problem marks");

    // Within a tick, contacts come before the samples. A MARKCAR row begins with the mark's number
    // and then the tick; the END row gives ticks, samples and marks, here 7, 2 and 1.
    const char* want =
        "TARVEX_RACE_LOG,1,60Hz simulation,10Hz samples\n"
        "SESSION,7,1,0,112.5,6,\"City \"\"Loop\"\"\",\"Coupe\"\n"
        "PLAYER columns: tick,seconds,event,state,gate,lap,x,y,z,heading,kmh,throttle,steer,wheels,groundZ,surface,"
        "walls,vehicleHit,frameMs,dragLane,gear,rpm,failed,asset\n"
        "CAR columns: tick,id,role,x,y,z,heading,kmh,targetKmh,wheels,visible,segment,error,blocked,failed,gate,"
        "respawns,stopReason\n"
        "CONTACT,6,2,4.250,0.500,10.500,-20.250,3.000\n"
        "WALL,6,4,17,1.500,2.250,0.0000,1.0000,0.1250,2.500,\"WALL_\"\"A\"\"\"\n"
        "WALL,6,5,2,-1.000,0.000,-1.0000,0.0000,0.0625,1.000,\"\"\n"
        "PLAYER,6,0.100,7,1,3,1,10.500,-20.250,3.000,1.50000,88.50,1.000,-0.250,4,2.500,1,2,0.500,16.500,0.000,3,"
        "4500.0,0,\"ROAD_01\"\n"
        "CAR,6,0,opponent,1.000,2.000,3.000,0.50000,90.00,100.00,4,1,12,0.750,2,0,4,0,0\n"
        "CAR,6,5,traffic,1.000,2.000,3.000,0.50000,90.00,100.00,4,1,12,0.750,0,0,0,3,2\n"
        "MARK,6,0.100,7,3,10.500,-20.250,3.000,88.50,\"ROAD_01\",\"jumps \"\"here\"\" again\"\n"
        "MARKCAR,1,6,0,opponent,1.000,2.000,3.000,0.50000,90.00,100.00,4,12,0.750,2\n"
        "MARKCAR,1,6,5,traffic,1.000,2.000,3.000,0.50000,90.00,100.00,4,12,0.750,0\n"
        "PLAYER,7,0.117,7,2,3,1,10.500,-20.250,3.000,1.50000,88.50,1.000,-0.250,4,2.500,1,0,0.000,16.500,0.000,3,"
        "4500.0,1,\"ROAD_01\"\n"
        "CAR,7,0,opponent,1.000,2.000,3.000,0.50000,90.00,100.00,4,1,12,0.750,2,0,4,0,0\n"
        "CAR,7,5,traffic,1.000,2.000,3.000,0.50000,90.00,100.00,4,1,12,0.750,0,0,0,3,2\n"
        "RESULT,7,2,1\n"
        "END,7,2,1\n";
    // Valid without a flush because tick 7 has already closed the file.
    EXPECT_EQ(read_file(path), want);
    rows_t rows = csv_rows(path);
    ASSERT_EQ(rows_of(rows, "MARK").size(), 1u);
    EXPECT_EQ(rows_of(rows, "MARK")[0][10], "jumps \"here\" again");
    // Row 1 is the SESSION row and field 6 the track; csv gives back the single quotes that the
    // file holds doubled.
    EXPECT_EQ(rows[1][6], "City \"Loop\"");
}

// A whole race through the session and the steps, read back by csv.
TEST_F(RaceLog, ARaceRecordsSamplesContactsAndTheResult) {
    scene s(3);
    // Leaves a request and opens nothing itself; the file appears in the session call that
    // follows.
    race_log_race_start(&st, &dbg);
    EXPECT_EQ(dbg.race_log_start_request, 1);
    frame(s);
    EXPECT_EQ(dbg.race_log_start_request, 0);
    ASSERT_NE(st.log.file, nullptr);
    std::string path = st.log.path;

    std::vector<wall_contact> walls(12);
    std::vector<const char*> names(12, "BARRIER");
    // Numbered triangles show which contacts were kept: the first eight, 100 to 107.
    for (int i = 0; i < 12; i++) walls[i].mesh = i, walls[i].triangle = 100 + i;
    for (int t = 1; t <= 130; t++) {
        // The race ends on tick 130, not a multiple of six, so the last sample can come from the
        // finish alone.
        s.player.race_state = t == 130 ? 2 : 1;
        s.player.walls = t == 3 ? 12 : 0;
        s.player.vehicle_hit = t == 10 ? 2.0f : 0.0f;
        race_log_tick_input in = s.tick();
        if (t == 3) in.walls = walls.data(), in.wall_meshes = names.data(), in.wall_rows = 12;
        // The session runs first, so the log is open and has seen the current event before the
        // tick writes to it.
        frame(s);
        race_log_tick(&st.log, &in);
    }
    EXPECT_EQ(st.log.file, nullptr);
    EXPECT_STREQ(st.log.status, "Saved 22 samples and 0 problem marks");

    rows_t rows = csv_rows(path);
    rows_t players = rows_of(rows, "PLAYER"), cars = rows_of(rows, "CAR"), wall_rows = rows_of(rows, "WALL");
    ASSERT_EQ(players.size(), 22u);  // ticks 6, 12, ... 126 and the finish at 130
    EXPECT_EQ(players.front()[1], "6");
    EXPECT_EQ(players.back()[1], "130");
    // Two cars for each of the 22 samples.
    EXPECT_EQ(cars.size(), 44u);
    ASSERT_EQ(wall_rows.size(), 8u);  // of 12 contacts
    EXPECT_EQ(wall_rows[7][3], "107");
    rows_t contacts = rows_of(rows, "CONTACT");
    // Ticks 3 and 10 are not sample ticks, so contacts are written when they happen. Tick 10 has a
    // vehicle hit without walls, which still gives a CONTACT row but adds no WALL rows.
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0][1], "3");
    EXPECT_EQ(contacts[0][2], "12");
    EXPECT_EQ(contacts[1][1], "10");
    EXPECT_EQ(contacts[1][4], "2.000");
    ASSERT_EQ(rows_of(rows, "RESULT").size(), 1u);
    EXPECT_EQ(rows_of(rows, "RESULT")[0], (std::vector<std::string>{"RESULT", "130", "2", "0"}));
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"END", "130", "22", "0"}));
    for (const auto& c : cars) {
        // Fields 14 to 16 are blocked, failed and gate. The scene gives its traffic car 9, 1 and 7
        // there, so zeros prove that the writer replaces them.
        std::vector<std::string> opponent_only(c.begin() + 14, c.begin() + 17);
        if (c[3] == "traffic") {
            EXPECT_EQ(opponent_only, (std::vector<std::string>{"0", "0", "0"}));
        }
    }
    EXPECT_EQ(dir.files().size(), 1u);
}

// The mend: two runs that start a race in the same second each get
// their own file; neither appends to the other's.
TEST_F(RaceLog, TwoRunsInTheSameSecondGetTheirOwnFiles) {
    // Plays the second run: it has its own counter, also starting at 0, but shares the folder and
    // the second, so both try the name ending in -1 first.
    race_log_state other;
    dbg_state other_dbg;
    race_log_startup(&other, &other_dbg, dir.path.c_str());
    scene a(4), b(4);
    start(a);
    // Marks the second run's rows, so a sample in the wrong file would show.
    b.player.x = -99.0f;
    other_dbg.race_log_start_request = 1;
    race_log_frame_input in = b.frame(k_now);
    in.track = "Other";
    race_log_session(&other, &other_dbg, &in);
    ASSERT_NE(st.log.file, nullptr);
    ASSERT_NE(other.log.file, nullptr);
    EXPECT_EQ(std::string(st.log.path), dir.path + "race-log-20231114-221320-event-4-1.csv");
    EXPECT_EQ(std::string(other.log.path), dir.path + "race-log-20231114-221320-event-4-2.csv");
    EXPECT_EQ(other.counter, 2u);
    // Twelve ticks give two samples here and six give one in the other log, so mixed files would
    // also show in the row counts.
    ticks(a, 12);
    race_log_tick_input bt = b.tick();
    for (int i = 0; i < 6; i++) race_log_tick(&other.log, &bt);
    std::string pa = st.log.path, pb = other.log.path;
    // Both logs are closed before reading, so their buffered rows and END rows are on disk for the
    // checker.
    race_log_stop(&st.log);
    race_log_shutdown(&other, &other_dbg);

    rows_t ra = csv_rows(pa), rb = csv_rows(pb);
    EXPECT_EQ(rows_of(ra, "SESSION").size(), 1u);
    EXPECT_EQ(rows_of(rb, "SESSION").size(), 1u);
    EXPECT_EQ(rows_of(rb, "SESSION")[0][6], "Other");
    EXPECT_EQ(rows_of(ra, "PLAYER").size(), 2u);
    ASSERT_EQ(rows_of(rb, "PLAYER").size(), 1u);
    EXPECT_EQ(rows_of(rb, "PLAYER")[0][7], "-99.000");
    EXPECT_EQ(dir.files().size(), 2u);
}

// A name already taken, also by a link to someone else's file, is never
// opened: the counter moves on and the other file stays as it was.
TEST_F(RaceLog, TakenNamesAreSkippedNotOpened) {
    std::string victim = dir.path + "victim.txt";
    std::ofstream(victim) << "keep me\n";
    std::string first = dir.path + "race-log-20231114-221320-event-2-1.csv";
    std::string second = dir.path + "race-log-20231114-221320-event-2-2.csv";
    std::ofstream(first) << "an older log\n";
    // The second name is a link to an existing file; opening it for writing would change
    // victim.txt through the link.
    ASSERT_EQ(symlink(victim.c_str(), second.c_str()), 0);
    scene s(2);
    start(s);
    ASSERT_NE(st.log.file, nullptr);
    EXPECT_EQ(std::string(st.log.path), dir.path + "race-log-20231114-221320-event-2-3.csv");
    // Names 1 and 2 were taken, so one start moved the counter by three.
    EXPECT_EQ(st.counter, 3u);
    struct stat sb;
    ASSERT_EQ(stat(st.log.path, &sb), 0);
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    race_log_stop(&st.log);
    EXPECT_EQ(read_file(first), "an older log\n");
    EXPECT_EQ(read_file(victim), "keep me\n");
    // Called for the checks inside it; the rows are not needed.
    csv_rows(dir.path + "race-log-20231114-221320-event-2-3.csv");
}

// Every start attempt moves the counter, a failed one too; a start that
// cannot be named leaves a running recording alone.
TEST_F(RaceLog, CounterRisesWithEveryStartAttempt) {
    scene s(-1);
    start(s);
    ASSERT_NE(st.log.file, nullptr);
    EXPECT_EQ(std::string(st.log.path), dir.path + "race-log-20231114-221320-event-0-1.csv");

    // The run of x alone is as long as the whole path buffer, so no name can fit whatever the
    // temporary folder is called.
    std::string long_folder = dir.path + std::string(RACE_LOG_PATH, 'x') + "/";
    race_log_frame_input in = s.frame(k_now);
    // Calls race_log_begin directly because the session would use the folder given at startup.
    EXPECT_EQ(race_log_begin(&st, long_folder.c_str(), &dbg, &in), 0);
    EXPECT_STREQ(st.log.status, "Log path is too long");
    ASSERT_NE(st.log.file, nullptr);  // still recording into the first file
    EXPECT_EQ(std::string(st.log.path), dir.path + "race-log-20231114-221320-event-0-1.csv");
    EXPECT_EQ(st.counter, 2u);

    // This path fits the buffer but its parent folders do not exist, so the failure comes at the
    // open, after the running log was closed.
    std::string missing = dir.path + "no/such/folder/";
    EXPECT_EQ(race_log_begin(&st, missing.c_str(), &dbg, &in), 0);
    EXPECT_STREQ(st.log.status, "Cannot open log file");
    EXPECT_EQ(st.log.file, nullptr);  // the running recording was stopped first
    EXPECT_EQ(st.counter, 3u);

    start(s);
    ASSERT_NE(st.log.file, nullptr);
    EXPECT_EQ(std::string(st.log.path), dir.path + "race-log-20231114-221320-event-0-4.csv");
    race_log_stop(&st.log);
    rows_t first = csv_rows(dir.path + "race-log-20231114-221320-event-0-1.csv");
    // The first recording was closed in the normal way, with its END row, even though the start
    // that closed it then failed.
    EXPECT_EQ(first.back()[0], "END");
    // Files 1 and 4; the failed attempts used up counters 2 and 3 without leaving a file.
    EXPECT_EQ(dir.files().size(), 2u);
}

// A race's recording ends when its event does; a free-roam recording runs
// on into the next race and ends with it.
TEST_F(RaceLog, EventChangeEndsOnlyARacesRecording) {
    // stops tells whether the switch of event alone must end the recording.
    struct event_case {
        int32_t started_in;
        int32_t then_active;
        int stops;
    } cases[] = {
        {5, -1, 1},   // race aborted
        {5, 6, 1},    // another event
        {5, 5, 0},    // the same race
        {-1, 5, 0},   // free roam into a race
        {-1, -1, 0},  // free roam
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started_in << " -> " << c.then_active);
        scene s(c.started_in);
        // The cases share one log state and one time, so the rising counter is what gives each its
        // own file.
        start(s);
        ASSERT_NE(st.log.file, nullptr);
        std::string path = st.log.path;
        ticks(s, 7);
        s.player.event_id = c.then_active;
        frame(s);
        EXPECT_EQ(st.log.file == nullptr, c.stops != 0);
        // Recordings that survived the switch end with the race, one tick later. Their last row
        // therefore says tick 8 and they have a RESULT row, while a stopped one says 7 and has
        // none.
        if (!c.stops) {
            s.player.race_state = 2;
            ticks(s, 1);
            EXPECT_EQ(st.log.file, nullptr);
        }
        rows_t rows = csv_rows(path);
        EXPECT_EQ(rows_of(rows, "RESULT").size(), c.stops ? 0u : 1u);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back()[0], "END");
        EXPECT_EQ(rows.back()[1], c.stops ? "7" : "8");
    }
}

TEST_F(RaceLog, MarksKeepEveryRowAndTheLatest64) {
    scene s(1);
    // No recording is open yet: the request must still be cleared, with just the status telling
    // the player why nothing was marked.
    dbg.race_log_mark_request = 1;
    frame(s);
    EXPECT_EQ(dbg.race_log_mark_request, 0);
    EXPECT_STREQ(st.log.status, "Start recording before marking a problem");

    start(s);
    std::string path = st.log.path;
    // A note that fills its buffer without a terminator is cut, not overrun.
    memset(dbg.race_log_note, 'n', sizeof dbg.race_log_note);
    for (int i = 1; i <= 70; i++) {
        // The tick comes before the mark, so mark i holds tick i as well as gate i, which makes
        // slots easy to tell apart.
        ticks(s, 1);
        s.player.next_gate = i;
        dbg.race_log_mark_request = 1;
        frame(s);
    }
    EXPECT_EQ(st.log.marks, 70);
    EXPECT_STREQ(st.log.status, "Problem #70 marked and saved");
    // Mark n goes to slot (n - 1) % RACE_LOG_RING. With 64 slots, mark 70 is in slot 5, and marks
    // 65 to 70 have replaced 1 to 6, which leaves 7 in slot 6 as the oldest.
    EXPECT_EQ(st.log.ring[(70 - 1) % RACE_LOG_RING].next_gate, 70);
    EXPECT_EQ(st.log.ring[(70 - 1) % RACE_LOG_RING].tick, 70);
    EXPECT_EQ(st.log.ring[(7 - 1) % RACE_LOG_RING].next_gate, 7);  // the oldest kept
    // One character less than the buffer, as the last place is needed for the terminator.
    EXPECT_EQ(st.log.ring[(70 - 1) % RACE_LOG_RING].note, std::string(RACE_LOG_NOTE - 1, 'n'));
    EXPECT_STREQ(st.log.ring[0].mesh, "ROAD_01");
    dbg.race_log_stop_request = 1;
    frame(s);
    EXPECT_EQ(st.log.file, nullptr);
    // Seventy ticks hold samples at 6, 12, ... 66, which is 11; a requested stop adds no final
    // sample.
    EXPECT_STREQ(st.log.status, "Saved 11 samples and 70 problem marks");

    rows_t rows = csv_rows(path);
    rows_t marks = rows_of(rows, "MARK"), markcars = rows_of(rows, "MARKCAR");
    ASSERT_EQ(marks.size(), 70u);
    // Two cars per mark; unlike the ring, the file keeps the rows of all 70 marks.
    EXPECT_EQ(markcars.size(), 140u);
    EXPECT_EQ(markcars[139][1], "70");
    EXPECT_EQ(markcars[139][2], "70");
    EXPECT_EQ(marks[0][4], "1");
    EXPECT_EQ(marks[0][10], std::string(RACE_LOG_NOTE - 1, 'n'));
}

TEST_F(RaceLog, FlushAndStopRequestsAreServedOnce) {
    scene s(-1);
    start(s);
    std::string path = st.log.path;
    ticks(s, 6);  // one PLAYER row, still in the buffer
    // Shows that rows wait in memory; without this check the flush below would prove nothing.
    EXPECT_EQ(read_file(path).find("PLAYER,6"), std::string::npos);
    dbg.race_log_flush_request = 1;
    frame(s);
    EXPECT_EQ(dbg.race_log_flush_request, 0);
    EXPECT_NE(read_file(path).find("PLAYER,6"), std::string::npos);
    dbg.race_log_stop_request = 1;
    frame(s);
    EXPECT_EQ(dbg.race_log_stop_request, 0);
    EXPECT_EQ(st.log.file, nullptr);
    ticks(s, 6);  // not recording: nothing
    // The tick count stays at its value from the stop, as ticks do not count while no file is
    // open.
    EXPECT_EQ(st.log.ticks, 6);
    EXPECT_EQ(race_log_flush(&st.log), 0);
    EXPECT_EQ(rows_of(csv_rows(path), "END").size(), 1u);
}

TEST_F(RaceLog, ARaceStartStopsAndAutoRecordRequests) {
    // With and without automatic recording: a race start ends the free-roam recording in both
    // cases, but asks for a new one just when race_log_auto is set.
    for (int32_t automatic : {1, 0}) {
        scene s(-1);
        dbg.race_log_auto = automatic;
        start(s);
        ASSERT_NE(st.log.file, nullptr);
        race_log_race_start(&st, &dbg);
        EXPECT_EQ(st.log.file, nullptr);
        EXPECT_EQ(dbg.race_log_start_request, automatic);
        dbg.race_log_start_request = 0;
    }
}

// Texts as the log quotes them.
TEST(RaceLogText, QuotesAndFlattensTexts) {
    // Expected texts include the outer quotes. A null text is written like an empty one, and \r
    // and \n become one space each, so "one\r\ntwo" gets two spaces.
    struct text_case {
        const char* text;
        const char* want;
    } cases[] = {
        {nullptr, "\"\""},
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\"\"", "\"a\"\"b\"\"\"\"\""},
        {"one\r\ntwo\nthree", "\"one  two three\""},
        {"comma, kept", "\"comma, kept\""},
    };
    for (const auto& c : cases) {
        race_log log = {};
        char* buf = nullptr;
        size_t size = 0;
        // A memory stream stands in for the file, so the quoting can be checked without a folder
        // or a session.
        log.file = open_memstream(&buf, &size);
        ASSERT_NE(log.file, nullptr);
        race_log_text(&log, c.text);
        // The close comes before the comparison because buf and size are current only after a
        // flush or close of the stream.
        fclose(log.file);
        EXPECT_EQ(std::string(buf, size), c.want);
        // The buffer of open_memstream belongs to the caller, even after the stream is closed.
        free(buf);
    }
    race_log idle = {};
    race_log_text(&idle, "nothing");  // not recording: no effect
    race_log_write(&idle, "%d", 1);
    race_log_stop(&idle);
    EXPECT_EQ(idle.file, nullptr);
    EXPECT_STREQ(idle.status, "");
}

// Write errors end the recording with its own status and a line on stderr;
// a failure at the stop never reports the log as saved.
class RaceLogFull : public RaceLog {
  protected:
    // Lowers just the soft limit on file size. The hard limit stays, so TearDown can raise the
    // soft one again without privileges.
    void limit(rlim_t bytes) {
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit r = saved;
        r.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
        // Set last, so TearDown restores the old limit only if it was really changed.
        limited = true;
    }
    void SetUp() override {
        RaceLog::SetUp();
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with "File too large" instead, which is the error the log has
        // to handle.
        old_handler = signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        // The limit holds for the whole process, so it is lifted before later tests write their
        // files.
        if (limited) setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, old_handler);
        RaceLog::TearDown();
    }
    struct rlimit saved = {};
    bool limited = false;
    void (*old_handler)(int) = nullptr;
};

TEST_F(RaceLogFull, AWriteFailureStopsTheRecording) {
    scene s(-1);
    start(s);
    ASSERT_NE(st.log.file, nullptr);
    std::string path = st.log.path;
    limit(6000);
    testing::internal::CaptureStderr();
    // Output is buffered, so the error shows some ticks after the limit is reached; the test runs
    // until the log closes itself, and t keeps it from running forever.
    int t = 0;
    while (st.log.file && t < 100000) ticks(s, 1), t++;
    // Fetched before the assertion, which may leave the test and would otherwise leave stderr
    // captured.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(st.log.file, nullptr);
    EXPECT_STREQ(st.log.status, "Recording stopped: file write failed");
    EXPECT_EQ(err, "race log: writing " + path + " failed: File too large; recording stopped\n");
    int32_t at = st.log.ticks;
    ticks(s, 120);  // later writes do nothing
    EXPECT_EQ(st.log.ticks, at);
    std::string text = read_file(path);
    EXPECT_LE(text.size(), 6000u);
    // A recording cut off by an error must not end like a complete one.
    EXPECT_EQ(text.find("END,"), std::string::npos);
}

TEST_F(RaceLogFull, AFailureAtTheStopIsReported) {
    scene s(-1);
    start(s);
    std::string path = st.log.path;
    ticks(s, 6);
    // Puts all rows on disk, so the file size read next is the full length and the limit leaves no
    // room for another byte.
    ASSERT_TRUE(race_log_flush(&st.log));
    limit(read_file(path).size());  // the END row no longer fits
    testing::internal::CaptureStderr();
    // The END row is the first output past the limit, so the error arises inside the stop itself
    // and must replace the usual "Saved" status.
    race_log_stop(&st.log);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(st.log.file, nullptr);
    EXPECT_STREQ(st.log.status, "Recording stopped: file write failed");
    EXPECT_NE(err.find("race log: writing " + path + " failed"), std::string::npos);
    EXPECT_EQ(read_file(path).find("END,"), std::string::npos);
}

// Uses its own objects without the fixture, since startup and shutdown are themselves under test
// and are run twice on the same state.
TEST(RaceLogRun, StartUpPublishesAndShutdownStops) {
    temp_dir dir;
    dbg_state dbg;
    race_log_state st;
    race_log_startup(&st, &dbg, dir.path.c_str());
    // dbg gets a pointer into st, so st has to stay alive until shutdown clears it.
    EXPECT_EQ(dbg.race_log_writer, &st.log);
    EXPECT_EQ(st.event_id, -1);
    // A start raises the counter before using it, so the first file gets number 1.
    EXPECT_EQ(st.counter, 0u);
    ASSERT_NE(st.folder, nullptr);
    EXPECT_EQ(std::string(st.folder), dir.path);
    scene s(-1);
    dbg.race_log_start_request = 1;
    race_log_frame_input in = s.frame(k_now);
    race_log_session(&st, &dbg, &in);
    ASSERT_NE(st.log.file, nullptr);
    std::string path = st.log.path;
    // Called with the recording still open: shutdown must finish the file with its END row as well
    // as clear the pointers.
    race_log_shutdown(&st, &dbg);
    EXPECT_EQ(dbg.race_log_writer, nullptr);
    EXPECT_EQ(st.log.file, nullptr);
    EXPECT_EQ(st.folder, nullptr);
    EXPECT_EQ(csv_rows(path).back()[0], "END");

    // Without a folder the name has no prefix.
    race_log_startup(&st, &dbg, nullptr);
    EXPECT_EQ(st.folder, nullptr);
    // Shutting down with no recording ever started must work too.
    race_log_shutdown(&st, &dbg);
}

}  // namespace
