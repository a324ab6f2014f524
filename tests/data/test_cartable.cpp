// The global car table: strict record lookup, shape and axles, validated
// tuning values, peak power, the printed report and bundle loading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "data/kz_cartable.h"
#include "fx_global.h"

namespace {

// Rows are packed in the order given. With one table at the start of the bundle, row n begins at
// byte 16 + 2192 * n, and the expected offsets in the tests below rely on that.
fx_bytes bundle_of(const std::vector<fx_bytes>& rows) { return fx_global_bundle(rows, {}); }

// Gives the byte offset of the row, counted from the start of the bundle, or -1 when there is no
// answer. The length goes in as a signed 32-bit number, so a negative length is a possible input
// and is tested separately.
int32_t lookup(const fx_bytes& b, const char* name) {
    return kz_global_car_record(b.data(), (int32_t)b.size(), name);
}

TEST(CarTable, RecordLayoutIsTheGamesOwn) {
    // Every named offset of the 2192-byte row against the number the game's
    // format gives, so that a reader and a writer sharing a wrong name
    // cannot agree with each other unseen.
    struct Field {
        const char* name;
        // `named` comes from the header's constants and helpers; `file` is a plain number typed
        // here. Keep it a literal, because deriving it from the same constants would make the
        // comparison prove nothing.
        int named, file;
    };
    // Most entries are offsets from the start of the row, but some are sizes, counts or offsets
    // inside a block. Strides can be checked by hand: wheels are 48 bytes apart (288 + 3 * 48 =
    // 432), axles and suspensions 32, camera mounts 16 (1936 + 5 * 16 = 2016). Gearbox 0 stands
    // apart at 704, while 1 to 3 follow each other from 1120 in steps of 64. Its inner offsets
    // still apply: 704 + 24 = 728 is the gear count and 704 + 40 = 744 the forward ratios.
    const Field fields[] = {
        {"record size", GLOBAL_CAR_RECORD_SIZE, 2192},
        {"table filler", GLOBAL_CAR_TABLE_FILLER, 8},
        {"name", GCR_NAME, 0},
        {"name length", GLOBAL_CAR_NAME_LEN, 32},
        {"geometry path", GCR_GEOMETRY, 64},
        {"path length", GLOBAL_CAR_PATH_LEN, 32},
        {"reference point", GCR_REFERENCE, 272},
        {"wheel 0", gcr_wheel(0, 0), 288},
        {"wheel 3", gcr_wheel(3, 0), 432},
        {"wheel x", gcr_wheel(1, GCR_WHEEL_X), 336},
        {"wheel y", gcr_wheel(1, GCR_WHEEL_Y), 340},
        {"wheel z", gcr_wheel(1, GCR_WHEEL_Z), 344},
        {"wheel radius", gcr_wheel(2, GCR_WHEEL_RADIUS), 400},
        {"tyre width 0", gcr_wheel(0, GCR_WHEEL_WIDTH), 308},
        {"tyre width 1", gcr_wheel(1, GCR_WHEEL_WIDTH), 356},
        {"tyre width 2", gcr_wheel(2, GCR_WHEEL_WIDTH), 404},
        {"tyre width 3", gcr_wheel(3, GCR_WHEEL_WIDTH), 452},
        {"wheel index", gcr_wheel(3, GCR_WHEEL_INDEX), 456},
        {"front axle", gcr_axle(0, 0), 480},
        {"rear axle", gcr_axle(1, 0), 512},
        {"axle slip limit", gcr_axle(1, GCR_AXLE_SLIP_LIMIT), 512},
        {"axle load reference", gcr_axle(1, GCR_AXLE_LOAD_REF), 516},
        {"axle lateral force scale", gcr_axle(1, GCR_AXLE_LAT_SCALE), 520},
        {"axle friction", gcr_axle(0, GCR_AXLE_FRICTION), 492},
        {"axle drive grip", gcr_axle(0, GCR_AXLE_DRIVE_GRIP), 496},
        {"mass", GCR_MASS, 544},
        {"body length", GCR_BODY_LENGTH, 548},
        {"body width", GCR_BODY_WIDTH, 552},
        {"body height", GCR_BODY_HEIGHT, 556},
        {"inertia", GCR_INERTIA, 560},
        {"inertia xx", GCR_INERTIA_XX, 560},
        {"inertia yy", GCR_INERTIA_YY, 580},
        {"inertia zz", GCR_INERTIA_ZZ, 600},
        {"yaw inertia factor", GCR_YAW_FACTOR, 624},
        {"front suspension", gcr_susp(0, 0), 640},
        {"rear suspension", gcr_susp(1, 0), 672},
        {"suspension progression", gcr_susp(1, GCR_SUSP_PROGRESSION), 672},
        {"spring rate", gcr_susp(1, GCR_SUSP_SPRING), 676},
        {"bump damping", gcr_susp(1, GCR_SUSP_BUMP), 680},
        {"rebound damping", gcr_susp(1, GCR_SUSP_REBOUND), 684},
        {"anti-roll rate", gcr_susp(1, GCR_SUSP_ANTI_ROLL), 688},
        {"upper travel limit", gcr_susp(0, GCR_SUSP_UPPER), 660},
        {"lower travel limit", gcr_susp(0, GCR_SUSP_LOWER), 664},
        {"suspension floats", GCR_SUSP_FLOATS, 8},
        {"gearbox 0", gcr_gearbox_offset(0), 704},
        {"gearbox 1", gcr_gearbox_offset(1), 1120},
        {"gearbox 2", gcr_gearbox_offset(2), 1184},
        {"gearbox 3", gcr_gearbox_offset(3), 1248},
        {"gearbox final drive", GCR_GB_FINAL, 8},
        {"gearbox gear count", GCR_GB_COUNT, 24},
        {"gearbox reverse", GCR_GB_REVERSE, 32},
        {"gearbox ratios", GCR_GB_RATIOS, 40},
        {"launch fraction", GCR_LAUNCH, 704},
        {"front final drive", GCR_FINAL_FRONT, 712},
        {"rear final drive", GCR_FINAL_REAR, 716},
        {"rear drive share", GCR_REAR_SHARE, 720},
        {"clutch stiffness", GCR_CLUTCH_STIFFNESS, 724},
        {"gear count", GCR_GEAR_COUNT, 728},
        {"clutch rate", GCR_CLUTCH_RATE, 732},
        {"reverse ratio", GCR_REVERSE, 736},
        {"neutral ratio", GCR_NEUTRAL, 740},
        {"forward ratios", GCR_RATIOS, 744},
        {"idle rpm", GCR_IDLE, 768},
        {"shift rpm", GCR_SHIFT, 772},
        {"redline rpm", GCR_REDLINE, 776},
        {"engine inertia", GCR_ENGINE_INERTIA, 780},
        {"torque curve A", GCR_TORQUE_A, 784},
        {"torque curve B", GCR_TORQUE_B, 820},
        {"engine braking", GCR_ENGINE_BRAKE, 856},
        {"drag", GCR_DRAG, 880},
        {"front downforce", GCR_DOWNFORCE_FRONT, 884},
        {"rear downforce", GCR_DOWNFORCE_REAR, 888},
        {"downforce load scale", GCR_DOWNFORCE_LOAD, 892},
        {"steering factor", GCR_STEERING, 896},
        {"service brake", GCR_BRAKE_SERVICE, 900},
        {"handbrake", GCR_BRAKE_HAND, 904},
        {"rear brake share", GCR_BRAKE_REAR_SHARE, 908},
        {"slide grip base", GCR_SLIDE_GRIP_BASE, 912},
        {"slide grip gain", GCR_SLIDE_GRIP_GAIN, 916},
        {"yaw torque limit", GCR_YAW_LIMIT, 920},
        {"yaw torque limit, low speed", GCR_YAW_LIMIT_LOW_SPEED, 924},
        {"speed limit", GCR_SPEED_LIMIT, 928},
        {"torque additions 0", GCR_TORQUE_ADD0, 1328},
        {"torque additions 1", GCR_TORQUE_ADD0 + GCR_TORQUE_ADD_STRIDE, 1392},
        {"torque additions 2", GCR_TORQUE_ADD0 + 2 * GCR_TORQUE_ADD_STRIDE, 1456},
        {"torque additions 3", GCR_TORQUE_ADD0 + 3 * GCR_TORQUE_ADD_STRIDE, 1520},
        {"camera block", GCR_CAMERA, 1824},
        {"primary count", GCR_CAMERA_PRIMARY_COUNT, 1824},
        {"secondary count", GCR_CAMERA_SECONDARY_COUNT, 1828},
        {"primary mounts", gcr_mount(0, 0, 0), 1840},
        {"secondary mounts", gcr_mount(1, 0, 0), 1936},
        {"last secondary mount", gcr_mount(1, 5, 0), 2016},
        {"mount view", gcr_mount(0, 1, GCR_MOUNT_VIEW), 1856},
        {"mount pitch", gcr_mount(0, 1, GCR_MOUNT_PITCH), 1858},
        {"mount forward", gcr_mount(0, 1, GCR_MOUNT_FORWARD), 1860},
        {"mount height", gcr_mount(0, 1, GCR_MOUNT_HEIGHT), 1864},
        {"mount lateral", gcr_mount(0, 1, GCR_MOUNT_LATERAL), 1868},
        {"mount slots", GCR_MOUNT_SLOTS, 6},
        {"camera block end", GCR_CAMERA_END, 2032},
    };
    // EXPECT keeps the loop going after a mismatch, so one run lists each wrong offset by its
    // name.
    for (const Field& f : fields) EXPECT_EQ(f.named, f.file) << f.name;
}

TEST(CarTable, FindsRecordsByExactName) {
    fx_bytes b = bundle_of({fx_car_record("HUMMER"), fx_car_record("RX8")});
    // 8 bytes of chunk header, 8 bytes of filler, then the rows.
    EXPECT_EQ(lookup(b, "HUMMER"), 16);
    // The second row starts one full record later, at 2208.
    EXPECT_EQ(lookup(b, "RX8"), 16 + 2192);
    // Names are compared case-sensitively.
    EXPECT_EQ(lookup(b, "rx8"), -1);
    EXPECT_EQ(lookup(b, "GTO"), -1);
    // A shortened name, a longer one, a trailing space and the empty string must all miss, which
    // rules out prefix matching and trimming.
    for (const char* near : {"HUM", "HUMMERS", "HUMMER ", "RX", ""}) EXPECT_EQ(lookup(b, near), -1) << near;
    // A null name, a null buffer with a positive length and a negative length each give -1, the
    // same answer as an unknown car.
    EXPECT_EQ(kz_global_car_record(b.data(), (int32_t)b.size(), nullptr), -1);
    EXPECT_EQ(kz_global_car_record(nullptr, 100, "RX8"), -1);
    EXPECT_EQ(kz_global_car_record(b.data(), -1, "RX8"), -1);
}

TEST(CarTable, TableInsideAContainerIsFound) {
    // The table chunk is written between begin and end of an outer chunk, so the search has to
    // descend into it. `m` is the mark that ties the end call to its begin call.
    fx_bytes b;
    size_t m = fx_chunk_begin(&b, 0x80000100);
    fx_car_table(&b, {fx_car_record("RX8")});
    fx_chunk_end(&b, m);
    // The outer chunk's 8-byte header comes on top of the usual 16. The result is still counted
    // from the start of the buffer, not from the container.
    EXPECT_EQ(lookup(b, "RX8"), 8 + 16);
}

// Every flaw below makes the whole table unusable, also for the good car.
TEST(CarTable, AnyFlawedTableAnswersNothing) {
    struct Case {
        const char* what;
        // A builder rather than a finished bundle, since some flaws sit in the chunk structure and
        // cannot be made by editing a row.
        std::function<fx_bytes()> make;
    };
    // Puts a sound HUMMER row first and the edited RX8 row second. A lookup that stopped at its
    // first match would still find HUMMER, so -1 shows that later rows are checked before any
    // answer is given.
    auto two = [](std::function<void(fx_bytes*)> second) {
        fx_bytes r = fx_car_record("RX8");
        second(&r);
        return bundle_of({fx_car_record("HUMMER"), r});
    };
    // The lambdas that use `two` hold it by reference, so it must be declared before this list and
    // outlive it.
    std::vector<Case> cases = {
        {"two tables",
         [] {
             // Each table is sound on its own; having two of them is the flaw, even though their
             // car names differ.
             fx_bytes b = bundle_of({fx_car_record("HUMMER")});
             fx_car_table(&b, {fx_car_record("RX8")});
             return b;
         }},
        {"filler byte not 0x11",
         [] {
             fx_bytes b = bundle_of({fx_car_record("HUMMER")});
             // Filler occupies bytes 8 to 15, after the chunk header. This changes the last one,
             // so a check of the first filler byte alone would not notice.
             b[8 + 7] = 0;
             return b;
         }},
        {"payload not a whole number of rows",
         [] {
             fx_bytes b;
             // The payload is built by hand to get an odd size: 8 filler bytes, one row of 2192
             // and 4 extra bytes. Without the filler that leaves 2196, which is not a multiple of
             // 2192. The chunk's end is still written properly, so the row size is the only thing
             // out of step.
             size_t m = fx_chunk_begin(&b, 0x34600);
             fx_put_filler(&b, 8);
             fx_bytes r = fx_car_record("HUMMER");
             fx_put_bytes(&b, r.data(), r.size());
             fx_put_zeros(&b, 4);
             fx_chunk_end(&b, m);
             return b;
         }},
        {"no rows",
         [] {
             fx_bytes b;
             fx_car_table(&b, {});
             return b;
         }},
        {"empty name in a later row", [&] { return two([](fx_bytes* r) { fx_rec_str(r, 0, "", 32); }); }},
        {"name of 14 characters",
         [&] {
             // With 14 characters the full path would need 5 + 14 + 1 + 12 = 32 characters and
             // leave no room for the NUL in its 32-byte field. The path here is cut to `.BI` so
             // that it ends properly, and the row must still be refused.
             return two([](fx_bytes* r) {
                 fx_rec_str(r, 0, "ABCDEFGHIJKLMN", 32);
                 fx_rec_str(r, 64, "CARS\\ABCDEFGHIJKLMN\\GEOMETRY.BI", 32);
             });
         }},
        {"name without NUL",
         [&] { return two([](fx_bytes* r) { memset(r->data(), 'A', 32); }); }},
        {"path without NUL", [&] { return two([](fx_bytes* r) { memset(r->data() + 64, 'A', 32); }); }},
        {"path of another car", [&] { return two([](fx_bytes* r) { fx_rec_str(r, 64, "CARS\\GTO\\GEOMETRY.BIN", 32); }); }},
        {"duplicate name", [&] { return two([](fx_bytes* r) { fx_rec_str(r, 0, "HUMMER", 32);
                                                             // The path is changed together with the name.
                                                             // Otherwise the row would already fail for pointing
                                                             // at another car, and the duplicate rule would go
                                                             // untested.
                                                             fx_rec_str(r, 64, "CARS\\HUMMER\\GEOMETRY.BIN", 32); }); }},
        {"truncated bundle",
         [] {
             fx_bytes b = bundle_of({fx_car_record("HUMMER")});
             // One missing byte at the end is enough, although the row's start and its name are
             // still in the buffer.
             b.resize(b.size() - 1);
             return b;
         }},
    };
    for (const Case& c : cases) {
        fx_bytes b = c.make();
        // HUMMER is asked for in each case, including those where the flaw lies in the RX8 row or
        // in the second table.
        EXPECT_EQ(lookup(b, "HUMMER"), -1) << c.what;
    }
    // A 13-character name is the longest that fits the path.
    fx_bytes r = fx_car_record("ABCDEFGHIJKLM");
    // The path takes 5 + 13 + 1 + 12 = 31 characters plus the NUL, which fills the 32-byte field
    // exactly.
    EXPECT_EQ(lookup(bundle_of({r}), "ABCDEFGHIJKLM"), 16);
}

TEST(CarTable, ShapeAndAxles) {
    fx_bytes b = bundle_of({fx_car_record("HUMMER")});
    global_car_shape s;
    ASSERT_EQ(kz_global_car_shape(b.data(), (int32_t)b.size(), "HUMMER", &s), 1);
    // The shape carries the same offset that the name lookup returns.
    EXPECT_EQ(s.record, 16);
    EXPECT_FLOAT_EQ(s.mass, 1.45f);
    EXPECT_FLOAT_EQ(s.length, 4.5f);
    EXPECT_FLOAT_EQ(s.inertia[2], 2.7f);
    // Wheels 0 and 1 are the front pair and 2 and 3 the rear pair; the odd one of each pair lies
    // on the negative y side.
    EXPECT_FLOAT_EQ(s.wheel[3].y, -0.81f);
    // Filled as front axle x, rear axle x, front track, rear track. The tracks are full distances
    // between the wheels: 0.80 + 0.80 = 1.60 in front and 0.81 + 0.81 = 1.62 at the rear.
    float ax[4];
    ASSERT_EQ(kz_global_wheel_attr(b.data(), (int32_t)b.size(), "HUMMER", ax), 1);
    EXPECT_FLOAT_EQ(ax[0], 1.40f);
    EXPECT_FLOAT_EQ(ax[1], -1.30f);
    EXPECT_FLOAT_EQ(ax[2], 1.60f);
    EXPECT_FLOAT_EQ(ax[3], 1.62f);
}

TEST(CarTable, ShapeAndAxleFailures) {
    struct Case {
        const char* what;
        std::function<void(fx_bytes*)> edit;
        // Expected results of the two calls on the same bundle. A row may have a usable shape and
        // still be refused for its axles, but in these cases a refused shape also means refused
        // axles.
        int shape, axles;
    };
    // Edits address fields by raw offset: 288 + 48 is the x of wheel 1, and 4 more is its y. Front
    // x values may differ by 0.0005 but not by 0.002. Cases about position move both wheels of an
    // axle, so the pair stays mirrored and only the rule under test can fail. On the standard 1.9
    // m body, half the width plus 0.26 is just 1.21, yet 1.29 passes and 1.31 does not, so
    // narrower bodies get a limit above that sum.
    std::vector<Case> cases = {
        {"front pair 0.0005 apart", [](fx_bytes* r) { fx_rec_f32(r, 288 + 48, 1.4005f); }, 1, 1},
        {"front pair 0.002 apart", [](fx_bytes* r) { fx_rec_f32(r, 288 + 48, 1.402f); }, 1, 0},
        {"not a mirror pair", [](fx_bytes* r) { fx_rec_f32(r, 288 + 48 + 4, -0.7f); }, 1, 0},
        {"front axle behind 0.3", [](fx_bytes* r) { fx_rec_wheel(r, 0, 0.2f, 0.8f, 0.36f, 0.26f);
                                                    fx_rec_wheel(r, 1, 0.2f, -0.8f, 0.36f, 0.26f); }, 1, 0},
        {"narrow rear track", [](fx_bytes* r) { fx_rec_wheel(r, 2, -1.3f, 0.4f, 0.37f, 0.28f);
                                                fx_rec_wheel(r, 3, -1.3f, -0.4f, 0.37f, 0.28f); }, 1, 0},
        {"wheel far outside the body", [](fx_bytes* r) { fx_rec_wheel(r, 2, -3.0f, 0.81f, 0.37f, 0.28f);
                                                         fx_rec_wheel(r, 3, -3.0f, -0.81f, 0.37f, 0.28f); }, 1, 0},
        {"front wheels 1.29 m out", [](fx_bytes* r) { fx_rec_wheel(r, 0, 1.40f, 1.29f, 0.36f, 0.26f);
                                                      fx_rec_wheel(r, 1, 1.40f, -1.29f, 0.36f, 0.26f); }, 1, 1},
        {"front wheels 1.31 m out", [](fx_bytes* r) { fx_rec_wheel(r, 0, 1.40f, 1.31f, 0.36f, 0.26f);
                                                      fx_rec_wheel(r, 1, 1.40f, -1.31f, 0.36f, 0.26f); }, 1, 0},
        {"a wide body lets the wheels sit further out", [](fx_bytes* r) {
             fx_rec_f32(r, 552, 2.2f);  // 0.5 x 2.2 + 0.26 = 1.36
             // At 1.35 the wheels lie beyond the 1.31 that fails on the standard body, and inside
             // the 1.36 that this width allows.
             fx_rec_wheel(r, 0, 1.40f, 1.35f, 0.36f, 0.26f);
             fx_rec_wheel(r, 1, 1.40f, -1.35f, 0.36f, 0.26f); }, 1, 1},
        {"wheel index out of order", [](fx_bytes* r) { fx_rec_i32(r, 288 + 48 * 2 + 24, 3); }, 0, 0},
        {"zero mass", [](fx_bytes* r) { fx_rec_f32(r, 544, 0.0f); }, 0, 0},
        {"NaN height", [](fx_bytes* r) { fx_rec_f32(r, 556, NAN); }, 0, 0},
        {"negative inertia", [](fx_bytes* r) { fx_rec_f32(r, 580, -1.0f); }, 0, 0},
        {"zero tyre width", [](fx_bytes* r) { fx_rec_f32(r, 288 + 20, 0.0f); }, 0, 0},
        {"infinite wheel x", [](fx_bytes* r) { fx_rec_f32(r, 288 + 96, INFINITY); }, 0, 0},
    };
    for (const Case& c : cases) {
        // A new record for each case keeps one edit from leaking into the next.
        fx_bytes r = fx_car_record("HUMMER");
        c.edit(&r);
        fx_bytes b = bundle_of({r});
        global_car_shape s;
        float ax[4];
        EXPECT_EQ(kz_global_car_shape(b.data(), (int32_t)b.size(), "HUMMER", &s), c.shape) << c.what;
        EXPECT_EQ(kz_global_wheel_attr(b.data(), (int32_t)b.size(), "HUMMER", ax), c.axles) << c.what;
    }
}

TEST(CarTable, TuningValuesOfASoundRecord) {
    fx_bytes b = bundle_of({fx_car_record("HUMMER")});
    vehicle_source v;
    ASSERT_EQ(kz_global_physics_attr(b.data(), (int32_t)b.size(), "HUMMER", &v), 1);
    EXPECT_FLOAT_EQ(v.v[VS_MASS], 1.45f);
    EXPECT_FLOAT_EQ(v.v[VS_IDLE], 800);
    EXPECT_FLOAT_EQ(v.v[VS_SHIFT], 6000);
    EXPECT_FLOAT_EQ(v.v[VS_REDLINE], 7000);
    // The source holds one torque curve, made by adding curves A and B knot by knot.
    EXPECT_FLOAT_EQ(v.v[VS_TORQUE + 4], 0.90f + 0.05f);
    // Torque additions are stored nine knots to a level, so this is knot 5 of level 2.
    EXPECT_FLOAT_EQ(v.v[VS_TORQUE_ADD + 9 * 2 + 5], 0.04f);
    // Each gearbox takes nine consecutive values here, unlike the 64-byte blocks of the row. The
    // index is therefore 9 * gearbox plus the value's place in the group.
    EXPECT_FLOAT_EQ(v.v[VS_GEARBOX + 9 * 1 + VS_GB_FINAL], 3.8f);
    EXPECT_FLOAT_EQ(v.v[VS_GEARBOX + 9 * 3 + VS_GB_REVERSE], -3.4f);
    EXPECT_FLOAT_EQ(v.v[VS_GEARBOX + VS_GB_RATIOS + 5], 0.8f);
    // The gear count is stored among the floats and read back through this helper as a whole
    // number.
    EXPECT_EQ(vehicle_source_gear_count(&v, 2), 6);
    EXPECT_FLOAT_EQ(v.v[VS_REAR_SHARE], 1.0f);
    EXPECT_FLOAT_EQ(v.v[VS_STEERING], 1.0f);
}

// One value out of range makes the call return 0 for the whole record. The cases sit close to both
// sides of a limit where they can, so a changed bound or a strict comparison turned loose shows up
// here.
TEST(CarTable, TuningValuesAreValidated) {
    struct Case {
        const char* what;
        std::function<void(fx_bytes*)> edit;
        int ok;
    };
    // Builds an edit that writes idle, shift and redline together, because their order matters as
    // well as their ranges. The inner lambda must capture by value: `i`, `s` and `r` are gone by
    // the time the edit runs.
    auto rpm = [](float i, float s, float r) {
        return [=](fx_bytes* rec) {
            fx_rec_f32(rec, 768, i);
            fx_rec_f32(rec, 772, s);
            fx_rec_f32(rec, 776, r);
        };
    };
    // Idle may be exactly 400 and redline exactly 20000, and shift must lie strictly above idle.
    // Ratios must fall strictly, but only up to the gear count: with four gears a fifth ratio of
    // 7.0 passes, while a NaN or infinity in an unused slot still fails. Three gears are accepted;
    // two are not, nor are seven, as a gearbox has six ratio slots. The knot limit applies to the
    // sum of both curves, so 4.0 + 1.5 = 5.5 is refused although each part is below 5.
    std::vector<Case> cases = {
        {"idle 400 shift 401 redline 20000", rpm(400, 401, 20000), 1},
        {"idle 399", rpm(399, 6000, 7000), 0},
        {"shift equal to idle", rpm(800, 800, 7000), 0},
        {"redline 20001", rpm(800, 6000, 20001), 0},
        {"NaN shift", rpm(800, NAN, 7000), 0},
        {"ratios 3.2 2.1 2.1",
         [](fx_bytes* r) { fx_rec_gearbox(r, 2, 3.9f, -3.4f, 3, {3.2f, 2.1f, 2.1f}); }, 0},
        {"three falling ratios, unused ones left zero",
         [](fx_bytes* r) { fx_rec_gearbox(r, 2, 3.9f, -3.4f, 3, {3.2f, 2.1f, 1.4f}); }, 1},
        {"NaN in a ratio past the gear count",
         [](fx_bytes* r) { fx_rec_gearbox(r, 2, 3.9f, -3.4f, 4, {3.2f, 2.1f, 1.4f, 1.0f, NAN, 0.5f}); }, 0},
        {"infinite ratio past the gear count",
         [](fx_bytes* r) { fx_rec_gearbox(r, 0, 3.9f, -3.4f, 5, {3.2f, 2.1f, 1.4f, 1.0f, 0.8f, INFINITY}); }, 0},
        {"rising ratio past the gear count",
         [](fx_bytes* r) { fx_rec_gearbox(r, 1, 3.9f, -3.4f, 4, {3.2f, 2.1f, 1.4f, 1.0f, 7.0f, 0.0f}); }, 1},
        {"gear count 7",
         [](fx_bytes* r) { fx_rec_gearbox(r, 1, 3.9f, -3.4f, 7, {3.2f, 2.1f, 1.5f, 1.15f, 0.95f, 0.8f}); }, 0},
        {"gear count 2", [](fx_bytes* r) { fx_rec_gearbox(r, 0, 3.9f, -3.4f, 2, {3.2f, 2.1f}); }, 0},
        {"final drive 15.5",
         [](fx_bytes* r) { fx_rec_gearbox(r, 3, 15.5f, -3.4f, 6, {3.2f, 2.1f, 1.5f, 1.15f, 0.95f, 0.8f}); }, 0},
        {"positive reverse",
         [](fx_bytes* r) { fx_rec_gearbox(r, 3, 3.9f, 3.4f, 6, {3.2f, 2.1f, 1.5f, 1.15f, 0.95f, 0.8f}); }, 0},
        {"mass 0.3", [](fx_bytes* r) { fx_rec_f32(r, 544, 0.3f); }, 1},
        {"mass 0.29", [](fx_bytes* r) { fx_rec_f32(r, 544, 0.29f); }, 0},
        {"mass 21", [](fx_bytes* r) { fx_rec_f32(r, 544, 21.0f); }, 0},
        {"knot sum above 5", [](fx_bytes* r) { fx_rec_f32(r, 784, 4.0f); fx_rec_f32(r, 820, 1.5f); }, 0},
        {"negative knot", [](fx_bytes* r) { fx_rec_f32(r, 820 + 8, -0.01f); }, 0},
        {"torque addition above 5", [](fx_bytes* r) { fx_rec_f32(r, 1328 + 64 * 3 + 4, 5.5f); }, 0},
        {"rear share 1.01", [](fx_bytes* r) { fx_rec_f32(r, 720, 1.01f); }, 1},
        {"rear share 1.02", [](fx_bytes* r) { fx_rec_f32(r, 720, 1.02f); }, 0},
        {"steering 0.04", [](fx_bytes* r) { fx_rec_f32(r, 896, 0.04f); }, 0},
        {"steering infinite", [](fx_bytes* r) { fx_rec_f32(r, 896, INFINITY); }, 0},
    };
    for (const Case& c : cases) {
        fx_bytes r = fx_car_record("RX8");
        c.edit(&r);
        fx_bytes b = bundle_of({r});
        vehicle_source v;
        // The edited row is the only one in its bundle, so a 0 comes from its own values and not
        // from a neighbour.
        EXPECT_EQ(kz_global_physics_attr(b.data(), (int32_t)b.size(), "RX8", &v), c.ok) << c.what;
    }
}

TEST(CarTable, PeakPowerPerLevel) {
    // Starts from zeros, so additions that are not set below count as nothing.
    vehicle_source v = {};
    v.v[VS_IDLE] = 1000;
    // Nine knots spread evenly from idle to redline leave eight steps: (9000 - 1000) / 8 = 1000
    // rpm.
    v.v[VS_REDLINE] = 9000;  // knots every 1000 rpm
    for (int k = 0; k < 9; k++) v.v[VS_TORQUE + k] = 0.1f;
    v.v[VS_TORQUE + 4] = 0.3f;                   // 0.3 at 5000 rpm
    // Large on purpose: if it were counted, level 0 would peak at 5.1 * 9000 * w, about 4807 kW,
    // instead of about 157.
    v.v[VS_TORQUE_ADD + 0 * 9 + 8] = 5.0f;       // level 0 additions are ignored
    // The base curve gives 0.1 at this knot, so level 2 reaches 0.2 there. That is about 188 kW,
    // more than the 157 kW at 5000 rpm, so the peak moves to redline although the highest torque
    // does not.
    v.v[VS_TORQUE_ADD + 2 * 9 + 8] = 0.1f;       // level 2: 0.2 at 9000 rpm
    // Turns rpm into radians per second. Torque is in kN*m, so torque times this speed is already
    // in kW.
    double w = 2 * M_PI / 60;
    EXPECT_NEAR(source_peak_kw(&v, 0), 0.3 * 5000 * w, 1e-3);
    EXPECT_NEAR(source_peak_kw(&v, 1), 0.3 * 5000 * w, 1e-3);
    EXPECT_NEAR(source_peak_kw(&v, 2), 0.2 * 9000 * w, 1e-3);
    vehicle_source zero = {};
    // With idle and redline both zero there is no rev range to search, and the result must be
    // exactly zero, not NaN.
    EXPECT_EQ(source_peak_kw(&zero, 0), 0.0f);
}

TEST(CarTable, PrintedReport) {
    fx_bytes r = fx_car_record("HUMMER");
    // HUMMER goes second so that the printed record offset is not simply that of the first row: 16
    // + 2192 = 2208 = 0x8a0.
    fx_bytes b = bundle_of({fx_car_record("RX8"), r});
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_car_source(b.data(), (int32_t)b.size(), "HUMMER"), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The whole text is compared, so spacing, number of decimals and line order are part of the
    // contract. The name is padded to 14 columns.
    EXPECT_EQ(out,
              "    source HUMMER         chunk=0x00034600 record=0x8a0 mass=1.4500 t body=4.5000/1.9000/1.4000 m "
              "inertia=0.60000/2.40000/2.70000 t*m^2 axles=source\n"
              "      wheel[0] x=1.4000 y=0.8000 radius=0.3600 width=0.2600 m\n"
              "      wheel[1] x=1.4000 y=-0.8000 radius=0.3600 width=0.2600 m\n"
              "      wheel[2] x=-1.3000 y=0.8100 radius=0.3700 width=0.2800 m\n"
              "      wheel[3] x=-1.3000 y=-0.8100 radius=0.3700 width=0.2800 m\n");

    // Moves the front wheels 0.002 apart in x, which spoils the axles but not the shape. The
    // report must still succeed and say that the axles come from the fallback.
    fx_rec_f32(&r, 288 + 48, 1.402f);
    b = bundle_of({r});
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_car_source(b.data(), (int32_t)b.size(), "HUMMER"), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" axles=geometry-fallback\n"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    // An unknown car returns 0 but still prints one line, so the output shows which name failed.
    EXPECT_EQ(print_car_source(b.data(), (int32_t)b.size(), "GTO"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    source GTO            dimensions/inertia unavailable or invalid\n");
}

TEST(CarTable, LoadsThePlainBundle) {
    std::string dir = fx_temp_dir("cartable");
    // A value other than zero beforehand shows that a failed load really writes the length and
    // does not just leave it alone.
    int32_t len = 77;
    // The directory holds neither the plain nor the compressed bundle at this point.
    EXPECT_EQ(load_global_car_data(dir.c_str(), &len), nullptr);
    EXPECT_EQ(len, 0);
    fx_bytes b = bundle_of({fx_car_record("HUMMER")});
    ASSERT_TRUE(fx_write_file(dir + "/GLOBAL/GLOBALB.BUN", b));
    uint8_t* got = load_global_car_data(dir.c_str(), &len);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(len, (int32_t)b.size());
    EXPECT_EQ(kz_global_car_record(got, len, "HUMMER"), 16);
    // The loader hands over a heap buffer that the caller must release with `free`.
    free(got);
    fx_remove_tree(dir);
}

TEST(CarTable, LoadsTheCompressedBundleWhenThePlainOneIsMissing) {
    std::string dir = fx_temp_dir("cartable");
    fx_bytes b = bundle_of({fx_car_record("HUMMER"), fx_car_record("RX8")});
    fx_bytes lzc = fx_global_lzc(b);
    // The plain bundle is never written in this test, so the loader has to fall back to this file,
    // both here and for the damaged ones below.
    ASSERT_TRUE(fx_write_file(dir + "/GLOBAL/GlobalB.lzc", lzc));
    int32_t len = 0;
    uint8_t* got = load_global_car_data(dir.c_str(), &len);
    ASSERT_NE(got, nullptr);
    // ASSERT rather than EXPECT, because the comparison that follows reads `b.size()` bytes from
    // the loaded buffer.
    ASSERT_EQ(len, (int32_t)b.size());
    EXPECT_EQ(memcmp(got, b.data(), b.size()), 0);
    EXPECT_EQ(kz_global_car_record(got, len, "RX8"), 16 + 2192);
    free(got);

    struct Case {
        const char* what;
        fx_bytes file;
    };
    fx_bytes no_magic = lzc;
    no_magic[0] = 'X';
    fx_bytes huge = lzc;
    // The unpacked size is the 32-bit number at byte 8 of the header. 0x10000000 is the first
    // value above the accepted maximum.
    fx_patch_u32(&huge, 8, 0x10000000u);
    fx_bytes zero = lzc;
    fx_patch_u32(&zero, 8, 0);
    // The two cut files lie on either side of the header's length: 15 bytes cannot hold it, and 16
    // hold a valid header that promises data which does not follow.
    const Case bad[] = {
        {"shorter than 16 bytes", fx_bytes(lzc.begin(), lzc.begin() + 15)},
        {"no JDLZ magic", no_magic},
        {"unpacked size above 0x0FFFFFFF", huge},
        {"unpacked size 0", zero},
        {"header alone", fx_bytes(lzc.begin(), lzc.begin() + 16)},
    };
    for (const Case& c : bad) {
        // Replaces the file in the same directory, so each pass sees exactly one damaged bundle.
        ASSERT_TRUE(fx_write_file(dir + "/GLOBAL/GlobalB.lzc", c.file));
        // Set again on each pass, or the zero left by the previous failure would hide a loader
        // that does not write it.
        len = 5;
        got = load_global_car_data(dir.c_str(), &len);
        EXPECT_EQ(got, nullptr) << c.what;
        EXPECT_EQ(len, 0) << c.what;
        // Does nothing for the expected null, and releases the buffer if a damaged file was
        // accepted after all.
        free(got);
    }
    fx_remove_tree(dir);
}

}  // namespace
