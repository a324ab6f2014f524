// Camera views and options, the camera.cfg settings file, car mounts from the
// global car table and the tuning table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fx_camera.h"
#include "fx_chunk.h"
#include "fx_global.h"
#include "platform/platform_fs.h"
#include "render/camera.h"

namespace {

// View numbers run from 0 to 5 in the order of the views array, so reordering the enum or the name
// table breaks this test. A number outside that range gives "?" rather than a null pointer, so the
// result can be printed without a check.
TEST(CameraNames, ViewsOptionsAndLabels) {
    const char* views[] = {"FAR", "CLOSE", "BUMPER", "DRIVER", "HOOD", "DRIFT"};
    for (int v = 0; v < 6; v++) EXPECT_STREQ(cam_view_name(v), views[v]);
    for (int v : {-1, 6, 1000}) EXPECT_STREQ(cam_view_name(v), "?");

    // Option numbers are not view numbers: option 0 is Bumper, while cam_view_name(0) is FAR.
    // Option 4 carries the label "Super Far" but selects the drift view. Anything outside 0 to 4,
    // INT32_MIN included, falls back to Far for both label and view.
    struct row {
        int option;
        const char* label;
        int view;
    } rows[] = {{0, "Bumper", CAM_VIEW_BUMPER}, {1, "Hood", CAM_VIEW_HOOD},        {2, "Close", CAM_VIEW_CLOSE},
                {3, "Far", CAM_VIEW_FAR},       {4, "Super Far", CAM_VIEW_DRIFT}, {5, "Far", CAM_VIEW_FAR},
                {-1, "Far", CAM_VIEW_FAR},      {INT32_MIN, "Far", CAM_VIEW_FAR}};
    for (const row& r : rows) {
        EXPECT_STREQ(cam_option_label(r.option), r.label) << r.option;
        EXPECT_EQ(cam_view_for_option(r.option), r.view) << r.option;
    }
}

TEST(CameraOptions, CycleMenuStepEventAndDrift) {
    // The allow flag decides whether option 4 is part of the ring. From 3 going up, allow 1 gives
    // 4 and allow 0 wraps to 0; from 0 going down, they give 4 and 3. Only the sign of direction
    // counts, so 2 with direction 5 moves one step to 3, and direction 0 stays put. The INT32
    // limits must wrap to an end of the ring without the addition overflowing.
    struct cycle {
        int option, direction, allow, want;
    } cycles[] = {
        {4, 1, 0, 0}, {0, -1, 1, 4}, {2, 0, 1, 2}, {3, 1, 1, 4}, {4, 1, 1, 0}, {3, 1, 0, 0},
        {0, -1, 0, 3}, {2, 5, 0, 3}, {2, -7, 0, 1}, {INT32_MAX, 1, 1, 0}, {INT32_MIN, -1, 0, 3},
    };
    for (const cycle& c : cycles)
        EXPECT_EQ(cam_option_cycle(c.option, c.direction, c.allow), c.want)
            << c.option << " " << c.direction << " " << c.allow;

    // The menu ring covers options 0 to 3 only. Stepping down from 0 gives 3, and stepping up from
    // either 3 or 4 gives 0, so a step never lands on option 4 in these rows.
    struct menu {
        int option, direction, want;
    } menus[] = {{3, 1, 0}, {4, 1, 0}, {0, -1, 3}, {1, 1, 2}, {2, -1, 1}, {1, 0, 1}};
    for (const menu& m : menus) EXPECT_EQ(cam_option_menu_step(m.option, m.direction), m.want) << m.option;

    // A non-zero event forces option 4 whatever was chosen, as 0 and 3 both show. With event 0, a
    // left-over option 4 drops to 3 and option 2 is kept.
    EXPECT_EQ(cam_option_for_event(4, 0), 3);
    EXPECT_EQ(cam_option_for_event(0, 1), 4);
    EXPECT_EQ(cam_option_for_event(2, 0), 2);
    EXPECT_EQ(cam_option_for_event(3, 7), 4);

    // Without an event, the allowed ids are 4174 to 4179 with both ends included; the rows test
    // each end and its outer neighbour. A non-zero event allows drift even for id 0. The negative
    // row shows that the sign of the id is not dropped.
    struct drift {
        int event, id, want;
    } drifts[] = {{0, 4173, 0}, {0, 4174, 1}, {0, 4179, 1}, {0, 4180, 0}, {1, 0, 1}, {0, -4174, 0}};
    for (const drift& d : drifts) EXPECT_EQ(cam_drift_allowed(d.event, d.id), d.want) << d.id;
}

// Points the three configuration variables at values of the test's choosing
// and puts the originals back afterwards.
class CameraEnv : public ::testing::Test {
protected:
    // Each test starts with all three variables unset, so the settings of the machine running it
    // cannot change a result.
    void SetUp() override {
        for (int i = 0; i < 3; i++) {
            const char* v = std::getenv(k_vars[i]);
            // Unset and empty are different states to restore, so a flag records whether the
            // variable existed. The value is copied into a string because the pointer from getenv
            // may not survive the later changes to the environment, and a std::string must not be
            // built from null.
            had[i] = v != nullptr;
            if (v) saved[i] = v;
            unsetenv(k_vars[i]);
        }
        dir = fx_temp_dir("camera_cfg");
    }
    // googletest runs this even when an ASSERT ends the test body early, so the environment is
    // restored and the folder removed after a failure too. A variable that was not there before is
    // removed, not set to an empty string.
    void TearDown() override {
        for (int i = 0; i < 3; i++) {
            if (had[i])
                setenv(k_vars[i], saved[i].c_str(), 1);
            else
                unsetenv(k_vars[i]);
        }
        fx_remove_tree(dir);
    }
    std::string file(const char* name) const { return dir + "/" + name; }
    // The ASSERT needs a function returning void, and it leaves only this helper: the calling test
    // carries on after a failed write. Passing the size keeps NUL bytes inside the text.
    void write(const std::string& path, const std::string& text) const {
        ASSERT_EQ(fx_write_file(path, text.data(), text.size()), 1);
    }
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an
    // empty string.
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The order is the order of precedence, and the path test fills its vals array by the same
    // index.
    static constexpr const char* k_vars[3] = {"TARVEX_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"};
    bool had[3] = {};
    std::string saved[3];
    std::string dir;
};

// An empty variable counts as unset and the next one is tried. The first names the settings folder
// itself, while the others have tarvex or .config/tarvex added below them.
TEST_F(CameraEnv, SettingsPathFollowsTheVariablesInOrder) {
    struct row {
        const char* tarvex;
        const char* xdg;
        const char* home;
        const char* want;  // null: no path
    } rows[] = {
        {"/t", "/x", "/h", "/t/camera.cfg"},
        {"", "/x", "/h", "/x/tarvex/camera.cfg"},
        {nullptr, "", "/h", "/h/.config/tarvex/camera.cfg"},
        {nullptr, nullptr, "/h", "/h/.config/tarvex/camera.cfg"},
        {"", "", "", nullptr},
        {nullptr, nullptr, nullptr, nullptr},
    };
    for (const row& r : rows) {
        const char* vals[3] = {r.tarvex, r.xdg, r.home};
        // All three variables are set or removed for each row, so nothing carries over from the
        // row before.
        for (int i = 0; i < 3; i++) {
            if (vals[i])
                setenv(k_vars[i], vals[i], 1);
            else
                unsetenv(k_vars[i]);
        }
        // The junk text makes sure that a matching path was written by the call.
        char buf[1024] = "junk";
        int got = cam_settings_path(buf, sizeof buf);
        EXPECT_EQ(got, r.want ? 1 : 0) << (r.want ? r.want : "none");
        if (r.want) {
            EXPECT_STREQ(buf, r.want);
        }
    }
}

TEST_F(CameraEnv, SettingsPathThatDoesNotFitGivesNone) {
    std::string long_dir(1100, 'd');
    setenv("TARVEX_CONFIG_DIR", long_dir.c_str(), 1);
    char buf[1024];
    EXPECT_EQ(cam_settings_path(buf, sizeof buf), 0);

    setenv("TARVEX_CONFIG_DIR", "/abc", 1);
    // The size must include the terminating NUL: the path has 15 characters, so 16 bytes are
    // enough and 15 are refused instead of giving a shortened path.
    const size_t need = std::strlen("/abc/camera.cfg") + 1;
    char exact[64];
    EXPECT_EQ(cam_settings_path(exact, need), 1);
    EXPECT_STREQ(exact, "/abc/camera.cfg");
    EXPECT_EQ(cam_settings_path(exact, need - 1), 0);
    EXPECT_EQ(cam_settings_path(exact, 0), 0);
    EXPECT_EQ(cam_settings_path(nullptr, 64), 0);
}

TEST_F(CameraEnv, LoadParsesLinesAndIgnoresTheRest) {
    // Lines are read in pieces of at most 127 characters. After 127 x characters, the setting
    // starts a new piece and is accepted; a 217-character setting is cut to its name and 110
    // zeros, which still reads as 0. The huge numbers are 2^32 + 2 and 2^32 + 1, which would turn
    // into the valid values 2 and 1 if cut to 32 bits. The binary row passes its length of 42
    // because its text holds a NUL, where a plain C string would end.
    struct row {
        const char* what;
        std::string text;
        int p1, p2, look;
    } rows[] = {
        {"only mouse look", "right_mouse_look=1\n", 3, 3, 1},
        {"out of range and unknown lines",
         "camera_option_p1=5\ncamera_option_p1=-1\ncamera_option_p3=2\nright_mouse_look=2\n", 3, 3, 0},
        {"later line wins", "camera_option_p2=0\nright_mouse_look=1\ncamera_option_p2=4\n", 3, 4, 1},
        {"both options", "camera_option_p1=0\ncamera_option_p2=2\nright_mouse_look=0\n", 0, 2, 0},
        {"empty file", "", 3, 3, 0},
        {"no final newline", "camera_option_p1=1", 1, 3, 0},
        {"CRLF line ends", "camera_option_p1=2\r\nright_mouse_look=1\r\n", 2, 3, 1},
        {"space before the value", "camera_option_p1= 4\n", 4, 3, 0},
        {"trailing text after the value", "camera_option_p1=1abc\n", 1, 3, 0},
        {"leading space is not a setting", " camera_option_p1=1\n", 3, 3, 0},
        {"wrong case", "Camera_Option_P1=1\nRIGHT_MOUSE_LOOK=1\n", 3, 3, 0},
        {"missing value", "camera_option_p1=\nright_mouse_look=\n", 3, 3, 0},
        {"huge numbers", "camera_option_p1=4294967298\ncamera_option_p4294967297=1\nright_mouse_look=4294967297\n",
         3, 3, 0},
        {"a long line splits into pieces", std::string(127, 'x') + "camera_option_p1=0\n", 0, 3, 0},
        {"a long setting line is cut", std::string("camera_option_p1=") + std::string(200, '0') + "\n", 0, 3, 0},
        // A line is read up to its first NUL byte.
        {"binary junk", std::string("\xff\x01\n" "camera_option_p1=2\n" "\0right_mouse_look=1\n", 42), 2, 3, 0},
    };
    for (const row& r : rows) {
        std::string path = file("camera.cfg");
        write(path, r.text);
        // No row expects 9, so every field must be written by the load, including those the file
        // does not mention.
        cam_settings s = {9, 9, 9};
        // The result tells whether the file could be read, not whether a setting was found: the
        // empty file also gives 1.
        EXPECT_EQ(cam_settings_load(&s, path.c_str()), 1) << r.what;
        EXPECT_EQ(s.option_p1, r.p1) << r.what;
        EXPECT_EQ(s.option_p2, r.p2) << r.what;
        EXPECT_EQ(s.right_mouse_look, r.look) << r.what;
    }
}

// A failed load still fills in the defaults 3, 3 and 0, so a caller can use the settings whatever
// the result.
TEST_F(CameraEnv, LoadWithoutAReadableFileGivesDefaults) {
    std::string fifo = file("fifo.cfg");
    // Opening a FIFO for reading normally waits until a writer appears, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sub = file("folder.cfg");
    ASSERT_EQ(fx_mkdirs(sub), 1);
    struct row {
        const char* what;
        const char* path;
    } rows[] = {
        {"null path", nullptr},
        {"missing file", "/nonexistent/tarvex/camera.cfg"},
        {"a folder", sub.c_str()},
        {"a FIFO (must not block)", fifo.c_str()},
    };
    for (const row& r : rows) {
        // Each starting value differs from its default, so a load that left a field alone would be
        // noticed.
        cam_settings s = {0, 1, 1};
        EXPECT_EQ(cam_settings_load(&s, r.path), 0) << r.what;
        EXPECT_EQ(s.option_p1, 3) << r.what;
        EXPECT_EQ(s.option_p2, 3) << r.what;
        EXPECT_EQ(s.right_mouse_look, 0) << r.what;
    }
}

// Options are saved as given, even 9 and -2; the range check belongs to loading. Mouse look is
// reduced to 0 or 1, so 7 and -1 are both written as 1.
TEST_F(CameraEnv, SaveWritesTheThreeLinesAndRoundTrips) {
    struct row {
        cam_settings s;
        const char* text;
    } rows[] = {
        {{3, 3, 0}, "camera_option_p1=3\ncamera_option_p2=3\nright_mouse_look=0\n"},
        {{0, 4, 7}, "camera_option_p1=0\ncamera_option_p2=4\nright_mouse_look=1\n"},
        {{9, -2, -1}, "camera_option_p1=9\ncamera_option_p2=-2\nright_mouse_look=1\n"},
    };
    std::string path = file("camera.cfg");
    for (const row& r : rows) {
        ASSERT_EQ(cam_settings_save(&r.s, path.c_str()), 1);
        EXPECT_EQ(read(path), r.text);
    }
    cam_settings out;
    // These values all differ from the defaults 3, 3 and 0, so a load that fell back to them could
    // not pass for a round trip.
    cam_settings in = {1, 2, 1};
    ASSERT_EQ(cam_settings_save(&in, path.c_str()), 1);
    ASSERT_EQ(cam_settings_load(&out, path.c_str()), 1);
    EXPECT_EQ(out.option_p1, 1);
    EXPECT_EQ(out.option_p2, 2);
    EXPECT_EQ(out.right_mouse_look, 1);
}

TEST_F(CameraEnv, SaveReplacesTheFileWholeAndLeavesNothingBehind) {
    std::string path = file("camera.cfg");
    write(path, "camera_option_p1=0\n");
    // Inode numbers tell a replaced file from one rewritten in place, which would keep its number.
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    cam_settings s = {2, 3, 0};
    ASSERT_EQ(cam_settings_save(&s, path.c_str()), 1);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // A new file took the old one's place: the old content was never truncated.
    EXPECT_NE(before.st_ino, after.st_ino);

    // Listing the folder shows whether a temporary file was left beside the settings.
    pfs_dir* d = pfs_dir_open(dir.c_str());
    ASSERT_NE(d, nullptr);
    int entries = 0;
    while (const char* name = pfs_dir_next(d)) {
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        EXPECT_STREQ(name, "camera.cfg");
        entries++;
    }
    pfs_dir_close(d);
    // The count also catches an empty listing, for which the name check in the loop would never
    // run.
    EXPECT_EQ(entries, 1);
}

TEST_F(CameraEnv, SaveFailuresKeepWhatIsThere) {
    cam_settings s = {1, 1, 1};
    EXPECT_EQ(cam_settings_save(&s, nullptr), 0);
    EXPECT_EQ(cam_settings_save(nullptr, file("x.cfg").c_str()), 0);
    // No folder is created for the file.
    std::string nested = file("tarvex/camera.cfg");
    // The parent folder is missing, so the save must fail, and the stat below confirms that the
    // failed attempt did not create it.
    EXPECT_EQ(cam_settings_save(&s, nested.c_str()), 0);
    struct stat st;
    EXPECT_NE(stat(file("tarvex").c_str(), &st), 0);

    // A folder in the file's place cannot be replaced; it stays as it was and
    // the temporary file is gone.
    std::string folder = file("camera.cfg");
    // The inner folder makes the target non-empty and serves as proof that its contents survive
    // the failed save.
    ASSERT_EQ(fx_mkdirs(folder + "/keep"), 1);
    EXPECT_EQ(cam_settings_save(&s, folder.c_str()), 0);
    EXPECT_EQ(stat((folder + "/keep").c_str(), &st), 0);
    pfs_dir* d = pfs_dir_open(dir.c_str());
    ASSERT_NE(d, nullptr);
    while (const char* name = pfs_dir_next(d)) EXPECT_EQ(std::strstr(name, ".tmp"), nullptr) << name;
    pfs_dir_close(d);
}

TEST(CameraMounts, BuiltInMountsAndLookup) {
    cam_car_data d;
    // Filling the struct with a pattern first shows that the defaults are really written and do
    // not depend on zeroed memory.
    std::memset(&d, 0x5A, sizeof d);
    cam_car_data_default(&d);
    EXPECT_EQ(d.from_table, 0);
    EXPECT_EQ(d.primary_count, 6);
    EXPECT_EQ(d.secondary_count, 6);
    // Set 0 is the primary array and set 1 the secondary. In both, the drift mount keeps the
    // forward distance of the far mount and differs in height and pitch.
    struct row {
        int set, view, pitch;
        float forward, height, lateral;
    } rows[] = {
        {0, CAM_VIEW_FAR, 0, -5.8f, 1.7f, 0},          {0, CAM_VIEW_BUMPER, 500, 0.9f, 1.06f, 0},
        {0, CAM_VIEW_DRIVER, 0, -0.195f, 0.805f, -0.44f}, {0, CAM_VIEW_DRIFT, 3040, -5.8f, 3.45f, 0},
        {1, CAM_VIEW_FAR, 0, -8.2f, 1.85f, 0},         {1, CAM_VIEW_BUMPER, -1342, 0.9f, 0.91f, 0},
        {1, CAM_VIEW_DRIVER, 0, -0.26f, 0.772f, -0.315f}, {1, CAM_VIEW_DRIFT, 2027, -8.2f, 3.45f, 0},
    };
    for (const row& r : rows) {
        // The lookup goes by the view stored in the mount, not by slot number, and returns a
        // pointer into the struct, so that pointer lives no longer than d.
        const cam_mount* m = cam_car_entry(&d, r.set, r.view);
        ASSERT_NE(m, nullptr) << r.set << " " << r.view;
        EXPECT_EQ(m->view, r.view);
        EXPECT_EQ(m->pitch, r.pitch);
        EXPECT_FLOAT_EQ(m->forward, r.forward);
        EXPECT_FLOAT_EQ(m->height, r.height);
        EXPECT_FLOAT_EQ(m->lateral, r.lateral);
    }
    EXPECT_EQ(cam_car_entry(nullptr, 0, 0), nullptr);
    EXPECT_EQ(cam_car_entry(&d, 2, 0), nullptr);
    EXPECT_EQ(cam_car_entry(&d, -1, 0), nullptr);
    EXPECT_EQ(cam_car_entry(&d, 0, 6), nullptr);

    // Only the first count slots are searched, at most six, first match wins.
    cam_car_data c;
    std::memset(&c, 0, sizeof c);
    c.primary_count = 2;
    c.primary[0] = {CAM_VIEW_HOOD, 1, 1, 1, 1};
    c.primary[1] = {CAM_VIEW_HOOD, 2, 2, 2, 2};
    c.primary[2] = {CAM_VIEW_FAR, 3, 3, 3, 3};
    EXPECT_EQ(cam_car_entry(&c, 0, CAM_VIEW_HOOD), &c.primary[0]);
    EXPECT_EQ(cam_car_entry(&c, 0, CAM_VIEW_FAR), nullptr);
    // A count of 1000 is held to the six slots of the array, so the last slot is found and nothing
    // beyond it is read. A negative count below acts as an empty set.
    c.secondary_count = 1000;
    c.secondary[5] = {CAM_VIEW_CLOSE, 0, 0, 0, 0};
    EXPECT_EQ(cam_car_entry(&c, 1, CAM_VIEW_CLOSE), &c.secondary[5]);
    c.secondary_count = -3;
    EXPECT_EQ(cam_car_entry(&c, 1, CAM_VIEW_FAR), nullptr);
}

TEST(CameraTuning, RowsPerView) {
    EXPECT_EQ(std::memcmp(cam_tuning(CAM_VIEW_FAR), cam_tuning(CAM_VIEW_DRIFT), sizeof(cam_tuning_row)), 0);
    EXPECT_EQ(std::memcmp(cam_tuning(CAM_VIEW_BUMPER), cam_tuning(CAM_VIEW_DRIVER), sizeof(cam_tuning_row)), 0);
    // Unknown views share the far row itself, as the pointers are equal, so callers never get
    // null. The pairs above need only have equal contents.
    for (int v : {6, -1, 1 << 30}) EXPECT_EQ(cam_tuning(v), cam_tuning(CAM_VIEW_FAR)) << v;

    const cam_tuning_row* close = cam_tuning(CAM_VIEW_CLOSE);
    EXPECT_FLOAT_EQ(close->tilt_time, 0.5f);
    EXPECT_FLOAT_EQ(close->eye_gain[0], -0.125f);
    EXPECT_FLOAT_EQ(close->eye_min[0], -1.25f);
    EXPECT_FLOAT_EQ(close->heading_time[2], 0.5f);
    EXPECT_EQ(close->fov, 13020);

    const cam_tuning_row* hood = cam_tuning(CAM_VIEW_HOOD);
    EXPECT_FLOAT_EQ(hood->eye_time, 0.6f);
    EXPECT_FLOAT_EQ(hood->target_gain[1], 0.005f);
    EXPECT_FLOAT_EQ(hood->target_min[1], -0.08f);
    EXPECT_FLOAT_EQ(hood->eye_max[0], 0.2f);
    EXPECT_EQ(hood->fov, 16384);

    const cam_tuning_row* bumper = cam_tuning(CAM_VIEW_BUMPER);
    EXPECT_FLOAT_EQ(bumper->eye_time, 0);
    EXPECT_FLOAT_EQ(bumper->fov_time, 0.75f);
    EXPECT_FLOAT_EQ(bumper->tilt_max[2], 0);
}

// Another car comes first in the table, so a load that took the first record instead of matching
// the name would fail.
fx_bytes bundle_with(const fx_bytes& camera_row) {
    std::vector<fx_bytes> rows = {fx_car_record("OTHERCAR"), camera_row};
    return fx_global_bundle(rows, {});
}

TEST(CameraCarData, ReadsBothSetsFromTheCarTable) {
    fx_bytes rec = fx_car_record("TESTCAR");
    // The block supplies values for the slots not set below, such as pitch 500 in primary slot 5
    // and pitch -50 in secondary slot 1. The single mounts come after it so that they override it.
    fx_rec_camera_block(&rec);
    fx_rec_camera_counts(&rec, 6, 3);
    // The pitch is a signed 16-bit value: 0xFAC2 is 64194, and less 65536 that is -1342.
    fx_rec_camera_mount(&rec, 0, 2, {CAM_VIEW_BUMPER, (int16_t)0xFAC2, 0.8f, 1.0f, 0.1f});
    // The view is unsigned, so 0xFFFF must load as 65535 and not -1. An unknown view number does
    // not make the block unusable.
    fx_rec_camera_mount(&rec, 1, 0, {0xFFFF, 0x7FFF, -1, 2, 3});
    // Past the secondary count: never read, so its bad value does not matter.
    fx_rec_camera_mount(&rec, 1, 4, {0, 0, NAN, 0, 0});
    fx_bytes b = bundle_with(rec);

    cam_car_data out;
    std::memset(&out, 0x77, sizeof out);
    ASSERT_EQ(cam_car_data_load(b.data(), (int32_t)b.size(), "TESTCAR", &out), 1);
    EXPECT_EQ(out.from_table, 1);
    EXPECT_EQ(out.primary_count, 6);
    EXPECT_EQ(out.secondary_count, 3);
    EXPECT_EQ(out.primary[2].pitch, -1342);
    EXPECT_FLOAT_EQ(out.primary[2].forward, 0.8f);
    EXPECT_FLOAT_EQ(out.primary[2].height, 1.0f);
    EXPECT_FLOAT_EQ(out.primary[2].lateral, 0.1f);
    EXPECT_EQ(out.primary[5].view, 5);
    EXPECT_EQ(out.primary[5].pitch, 500);
    EXPECT_FLOAT_EQ(out.primary[5].forward, -1.0f);
    EXPECT_EQ(out.secondary[0].view, 65535);
    EXPECT_EQ(out.secondary[0].pitch, 32767);
    EXPECT_EQ(out.secondary[1].pitch, -50);
    cam_mount zero;
    std::memset(&zero, 0, sizeof zero);
    // Slots past the count are cleared. The 0x77 fill is gone from them, and the NaN stored in
    // slot 4 of the record does not get through.
    for (int i = 3; i < 6; i++) EXPECT_EQ(std::memcmp(&out.secondary[i], &zero, sizeof zero), 0) << i;
}

// A load either fills the whole struct or changes nothing, so a caller can keep its earlier
// mounts, such as the built-in ones, when it returns 0.
TEST(CameraCarData, UnusableBlocksLeaveTheOutputUntouched) {
    // Six is the largest valid count. The huge one would be -1 as a signed number, so it must be
    // refused before it can pass for a small value. The bad floats all sit in slots below the
    // count, where they are read; slot 1 is the last one read when the count is 2.
    struct row {
        const char* what;
        uint32_t primary, secondary;
        int bad_set, bad_slot, bad_field;  // bad_set < 0: none
        const char* name;
        int64_t cut;  // bytes removed from the end of the bundle
    } rows[] = {
        {"primary count 7", 7, 6, -1, 0, 0, "TESTCAR", 0},
        {"secondary count huge", 6, 0xFFFFFFFFu, -1, 0, 0, "TESTCAR", 0},
        {"NaN forward", 6, 6, 0, 1, 0, "TESTCAR", 0},
        {"infinite height", 6, 6, 1, 5, 1, "TESTCAR", 0},
        {"NaN lateral", 6, 2, 1, 1, 2, "TESTCAR", 0},
        {"car not in the table", 6, 6, -1, 0, 0, "NOSUCHCAR", 0},
        {"bundle cut short", 6, 6, -1, 0, 0, "TESTCAR", 100},
    };
    for (const row& r : rows) {
        fx_bytes rec = fx_car_record("TESTCAR");
        fx_rec_camera_block(&rec);
        fx_rec_camera_counts(&rec, r.primary, r.secondary);
        if (r.bad_set >= 0) {
            // The mount is finite apart from the one field replaced through f, so that field alone
            // can cause the refusal.
            fx_cam_mount m = {1, 0, 1, 1, 1};
            float* f[3] = {&m.forward, &m.height, &m.lateral};
            *f[r.bad_field] = r.bad_field == 1 ? INFINITY : NAN;
            fx_rec_camera_mount(&rec, r.bad_set, r.bad_slot, m);
        }
        fx_bytes b = bundle_with(rec);
        b.resize(b.size() - (size_t)r.cut);
        cam_car_data out;
        std::memset(&out, 0x5C, sizeof out);
        cam_car_data before = out;
        EXPECT_EQ(cam_car_data_load(b.data(), (int32_t)b.size(), r.name, &out), 0) << r.what;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << r.what;
    }

    fx_bytes rec = fx_car_record("TESTCAR");
    // This bundle is valid, so in the calls that pass it only the null argument or the negative
    // size can make the load fail.
    fx_bytes b = bundle_with(rec);
    cam_car_data out;
    EXPECT_EQ(cam_car_data_load(nullptr, 100, "TESTCAR", &out), 0);
    EXPECT_EQ(cam_car_data_load(b.data(), (int32_t)b.size(), nullptr, &out), 0);
    EXPECT_EQ(cam_car_data_load(b.data(), (int32_t)b.size(), "TESTCAR", nullptr), 0);
    EXPECT_EQ(cam_car_data_load(b.data(), -1, "TESTCAR", &out), 0);
}

// A count of zero is valid data, not a failure: the load returns 1 and marks the result as coming
// from the table, with no built-in mounts put in.
TEST(CameraCarData, EmptySetsLoad) {
    fx_bytes rec = fx_car_record("TESTCAR");  // camera block all zero
    fx_bytes b = bundle_with(rec);
    cam_car_data out;
    ASSERT_EQ(cam_car_data_load(b.data(), (int32_t)b.size(), "TESTCAR", &out), 1);
    EXPECT_EQ(out.from_table, 1);
    EXPECT_EQ(out.primary_count, 0);
    EXPECT_EQ(out.secondary_count, 0);
    // View 0 is the telling case, since a cleared slot also holds view 0 and would match if the
    // search ignored the count.
    for (int v = 0; v < 6; v++) EXPECT_EQ(cam_car_entry(&out, 0, v), nullptr);
}

}  // namespace
