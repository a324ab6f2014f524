/*
 * Loads a car's drivetrain, aero, brake, steering and body figures out of a binary table, and
 * steps engine, clutch, gearbox, wheels and tyres through time on one shared drive_state.
 * drv_frame_begin turns pedals into throttle, brake torque and a target gear, drv_couple turns
 * clutch or engine torque into wheel torque and tyre force, and drv_integrate advances the speeds
 * and ends in drv_post, which clears the forces and runs the clutch states. Gear logic writes just
 * the target; the clutch carries it out. Initialisation comes first, then brakes and lateral in
 * either order, then contacts, then the dynamic body.
 */
#include "physics/drivetrain.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "data/kz_bytes.h"
#include "data/kz_cartable.h"
#include "physics/physics.h"

// Engagement change per second, indexed by clutch state and multiplied by the car's clutch_rate.
// With a clutch_rate of 2 and a scale of 1, the 1.5 entry gives 3 per second, so engagement climbs
// from 0 to 1 in a third of a second, while the -3 entry empties it in a sixth.
const double CLUTCH_RATE_K[4] = {-3.0, 0.0, 1.5, 0.0};

static const float k_rpm_to_w = 0.10471966862678528f;
static const double k_w_to_rpm = 9.549304;
// Divides net wheel torque to give spin acceleration, so one unit of torque adds 100 rad/s each
// second. drv_couple, drv_lock_correction and drv_wheel_derivative share it and must keep using
// the same value, or the solved forces would not match the integrated spins.
static const double k_wheel_inertia = 0.01;
// Indexed by class plus one, so class -1 reads 0.25, class 0 reads 0 and class 3 reads -0.7.
static const double k_kappa[5] = {0.25, 0.0, -0.2, -0.4, -0.7};

static bool fin(double v) { return std::isfinite(v); }
// A NaN fails both comparisons and comes back unchanged, so callers have to filter it themselves.
static double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- car table readers -------------------------------------------------------

// The car's row, or null when it is missing or does not fit the bundle.
static const uint8_t* car_row(const uint8_t* bundle, int32_t length, const char* name) {
    if (!bundle || !name || length < 0) return nullptr;
    int32_t off = kz_global_car_record(bundle, length, name);
    // The last offset accepted is length minus the record size, so the whole row lies inside the
    // bundle. With 1000 bytes and a 200-byte record, 800 passes and 801 fails. A bundle shorter
    // than one record makes the limit zero or negative and refuses every offset.
    if (off < 0 || (int64_t)off >= (int64_t)length - (GLOBAL_CAR_RECORD_SIZE - 1)) return nullptr;
    return bundle + off;
}

static float rd(const uint8_t* row, int off) { return kz_rd_f32(row + off); }

// Range tests are written as a negated comparison so that a NaN fails them instead of slipping
// through.
int32_t valid_car(const stage1_record* r) {
    if (!r) return 0;
    const float* f = (const float*)r;
    // Walks the record as 51 four-byte slots, the same number of values that stage1_car_read fills
    // from the row. The derived fields must stay behind these slots, and a new input field needs
    // the count raised.
    for (int i = 0; i < 51; i++) {
        // gear_count is an integer, so its bits mean nothing as a float; it gets its own range
        // test below.
        if (f + i == (const float*)&r->gear_count) continue;
        if (!fin(f[i])) return 0;
    }
    if (!(r->mass > 0) || !(r->inertia > 0)) return 0;
    // The strict idle < shift, with shift at most redline, guarantees redline > idle. drv_curve
    // divides by that span and drv_car_finalize refuses a car without it.
    if (!(r->idle > 0) || !(r->idle < r->shift) || !(r->shift <= r->redline)) return 0;
    if (!(r->rear_share >= 0 && r->rear_share <= 1)) return 0;
    if (!(r->clutch_stiffness >= 0) || !(r->clutch_rate > 0)) return 0;
    if (!(r->final_front > 0) || !(r->final_rear > 0)) return 0;
    if (r->gear_count < 1 || r->gear_count > 6) return 0;
    // A negative reverse ratio makes positive engine torque turn the wheels backwards, and a
    // neutral ratio of exactly 0 makes the wheel side speed read 0 in neutral.
    if (!(r->ratio[DRV_GEAR_REVERSE] < 0) || r->ratio[DRV_GEAR_NEUTRAL] != 0) return 0;
    for (float v : r->radius)
        if (!(v > 0)) return 0;
    // Ratios beyond gear_count need not be positive, though the scan above still requires them to
    // be finite.
    for (int g = 0; g < r->gear_count; g++)
        if (!(r->ratio[DRV_GEAR_FIRST + g] > 0)) return 0;
    for (int a = 0; a < 2; a++)
        if (!(r->slip_limit[a] >= 0) || !(r->friction[a] >= 0) || !(r->drive_grip[a] >= 0)) return 0;
    for (int k = 0; k < 9; k++)
        if (!(r->curve_a[k] >= 0) || !(r->curve_b[k] >= 0)) return 0;
    for (float v : r->engine_brake)
        if (!(v >= 0)) return 0;
    return 1;
}

// Fills a local record and copies it out after every check has passed, so a failed read leaves the
// caller's record untouched. Returns 1 for success, unlike drv_car_finalize, which returns 0.
int32_t stage1_car_read(const uint8_t* bundle, int32_t length, const char* name, stage1_record* out) {
    const uint8_t* row = car_row(bundle, length, name);
    if (!row || !out || !gcr_wheel_indexes_ok(row)) return 0;
    stage1_record r;
    std::memset(&r, 0, sizeof r);
    r.mass = rd(row, GCR_MASS);
    for (int i = 0; i < 4; i++) r.radius[i] = rd(row, gcr_wheel(i, GCR_WHEEL_RADIUS));
    for (int a = 0; a < 2; a++) {
        r.slip_limit[a] = rd(row, gcr_axle(a, GCR_AXLE_SLIP_LIMIT));
        r.friction[a] = rd(row, gcr_axle(a, GCR_AXLE_FRICTION));
        r.drive_grip[a] = rd(row, gcr_axle(a, GCR_AXLE_DRIVE_GRIP));
    }
    r.launch = rd(row, GCR_LAUNCH);
    r.final_front = rd(row, GCR_FINAL_FRONT);
    r.final_rear = rd(row, GCR_FINAL_REAR);
    r.rear_share = rd(row, GCR_REAR_SHARE);
    r.clutch_stiffness = rd(row, GCR_CLUTCH_STIFFNESS);
    r.gear_count = kz_rd_i32(row + GCR_GEAR_COUNT);
    r.clutch_rate = rd(row, GCR_CLUTCH_RATE);
    r.ratio[DRV_GEAR_REVERSE] = rd(row, GCR_REVERSE);
    r.ratio[DRV_GEAR_NEUTRAL] = rd(row, GCR_NEUTRAL);
    for (int g = 0; g < 6; g++) r.ratio[DRV_GEAR_FIRST + g] = rd(row, GCR_RATIOS + 4 * g);
    r.idle = rd(row, GCR_IDLE);
    r.shift = rd(row, GCR_SHIFT);
    r.redline = rd(row, GCR_REDLINE);
    r.inertia = rd(row, GCR_ENGINE_INERTIA);
    for (int k = 0; k < 9; k++) {
        r.curve_a[k] = rd(row, GCR_TORQUE_A + 4 * k);
        r.curve_b[k] = rd(row, GCR_TORQUE_B + 4 * k);
    }
    for (int k = 0; k < 3; k++) r.engine_brake[k] = rd(row, GCR_ENGINE_BRAKE + 4 * k);
    // Validation runs before the derived fields are computed, because drv_car_finalize checks just
    // a subset of the inputs.
    if (!valid_car(&r) || drv_car_finalize(&r) != 0) return 0;
    *out = r;
    return 1;
}

// Refuses the row if one of the four values is negative or not finite; out is written on success
// alone.
int32_t stage2_car_read(const uint8_t* bundle, int32_t length, const char* name, aero_record* out) {
    const uint8_t* row = car_row(bundle, length, name);
    if (!row || !out) return 0;
    aero_record a = {rd(row, GCR_DRAG), rd(row, GCR_DOWNFORCE_FRONT), rd(row, GCR_DOWNFORCE_REAR),
                     rd(row, GCR_SPEED_LIMIT)};
    for (float v : {a.cd, a.front_down, a.rear_down, a.limit_mph})
        if (!fin(v) || v < 0) return 0;
    *out = a;
    return 1;
}

int32_t stage3_car_read(const uint8_t* bundle, int32_t length, const char* name, brake_record* out) {
    const uint8_t* row = car_row(bundle, length, name);
    if (!row || !out) return 0;
    brake_record b = {rd(row, GCR_BRAKE_SERVICE), rd(row, GCR_BRAKE_HAND), rd(row, GCR_BRAKE_REAR_SHARE)};
    for (float v : {b.service, b.handbrake, b.rear_share})
        if (!fin(v) || v < 0) return 0;
    // The rear share is a fraction, so 1 is the largest value accepted.
    if (b.rear_share > 1) return 0;
    *out = b;
    return 1;
}

int32_t valid_lateral(const stage4_record* r) {
    if (!r) return 0;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++)
            if (!fin(r->wheel[i][k])) return 0;
    // Wheels 0 and 1 are the front pair and 2 and 3 the rear. The front must lie ahead of the rear
    // along x, and wheel 0 must have a larger y than wheel 1, because stage1_steering_frame
    // subtracts these positions and passes the wheelbase and track to lat_geometry as positive
    // lengths.
    if (!(r->wheel[3][0] < r->wheel[0][0]) || !(r->wheel[1][1] < r->wheel[0][1])) return 0;
    for (int a = 0; a < 2; a++)
        if (!(r->slip_limit[a] > 0) || !(r->load_ref[a] > 0) || !(r->lat_scale[a] >= 0)) return 0;
    if (!(r->length > 0) || !(r->width > 0) || !(r->height > 0)) return 0;
    return 1;
}

// Reads the record as a plain run of floats, so it holds just as long as stage4_record has no
// padding and no integer field.
static bool stage4_finite(const stage4_record* r) {
    const float* f = (const float*)r;
    for (size_t i = 0; i < sizeof *r / 4; i++)
        if (!fin(f[i])) return false;
    return true;
}

int32_t stage4_car_read(const uint8_t* bundle, int32_t length, const char* name, stage4_record* out) {
    const uint8_t* row = car_row(bundle, length, name);
    if (!row || !out || !gcr_wheel_indexes_ok(row)) return 0;
    stage4_record r;
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) r.wheel[i][k] = rd(row, gcr_wheel(i, GCR_WHEEL_X + 4 * k));
    for (int a = 0; a < 2; a++) {
        r.slip_limit[a] = rd(row, gcr_axle(a, GCR_AXLE_SLIP_LIMIT));
        r.load_ref[a] = rd(row, gcr_axle(a, GCR_AXLE_LOAD_REF));
        r.lat_scale[a] = rd(row, gcr_axle(a, GCR_AXLE_LAT_SCALE));
    }
    r.length = rd(row, GCR_BODY_LENGTH);
    r.width = rd(row, GCR_BODY_WIDTH);
    r.height = rd(row, GCR_BODY_HEIGHT);
    r.steer_factor = rd(row, GCR_STEERING);
    // The finite scan is needed beside valid_lateral, which would let an infinite slip limit, load
    // reference or body size through since infinity is greater than 0. valid_lateral does not look
    // at steer_factor, so that is tested here.
    if (!stage4_finite(&r) || !(r.steer_factor > 0) || !valid_lateral(&r)) return 0;
    *out = r;
    return 1;
}

// Shared by the table reader and stage5_drive_contacts, so geometry supplied directly meets the
// same rules as geometry from the bundle. Like stage4_finite, it relies on the struct holding
// nothing but four-byte floats.
static bool valid_geometry(const stage5_geometry* g) {
    const float* f = (const float*)g;
    for (size_t i = 0; i < sizeof *g / 4; i++)
        if (!fin(f[i])) return false;
    if (!(g->mass > 0) || !(g->yaw_factor > 0)) return false;
    if (!(g->wheel[3][0] < g->wheel[0][0])) return false;
    if (!(g->length > 0) || !(g->width > 0) || !(g->height > 0)) return false;
    for (float r : g->radius)
        if (!(r > 0)) return false;
    // The lower suspension limit must lie strictly below the upper one, which leaves each axle
    // some travel.
    for (int a = 0; a < 2; a++)
        if (!(g->susp[a][CT_LOWER] < g->susp[a][CT_UPPER])) return false;
    return true;
}

int32_t stage5_car_read(const uint8_t* bundle, int32_t length, const char* name, stage5_geometry* out) {
    const uint8_t* row = car_row(bundle, length, name);
    if (!row || !out || !gcr_wheel_indexes_ok(row)) return 0;
    stage5_geometry g;
    for (int k = 0; k < 3; k++) g.ref[k] = rd(row, GCR_REFERENCE + 4 * k);
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 3; k++) g.wheel[i][k] = rd(row, gcr_wheel(i, GCR_WHEEL_X + 4 * k));
        g.radius[i] = rd(row, gcr_wheel(i, GCR_WHEEL_RADIUS));
    }
    g.mass = rd(row, GCR_MASS);
    g.length = rd(row, GCR_BODY_LENGTH);
    g.width = rd(row, GCR_BODY_WIDTH);
    g.height = rd(row, GCR_BODY_HEIGHT);
    g.yaw_factor = rd(row, GCR_YAW_FACTOR);
    g.down_scale = rd(row, GCR_DOWNFORCE_LOAD);
    g.slide_base = rd(row, GCR_SLIDE_GRIP_BASE);
    g.slide_gain = rd(row, GCR_SLIDE_GRIP_GAIN);
    for (int a = 0; a < 2; a++)
        for (int k = 0; k < GCR_SUSP_FLOATS; k++) g.susp[a][k] = rd(row, gcr_susp(a, GCR_SUSP_PROGRESSION + 4 * k));
    if (!valid_geometry(&g)) return 0;
    *out = g;
    return 1;
}

static bool valid_body(const stage5_body* b) {
    for (float v : b->inertia)
        if (!fin(v) || !(v > 0)) return false;
    if (!fin(b->yaw_factor) || !(b->yaw_factor > 0)) return false;
    if (!fin(b->limit_a) || b->limit_a < 0 || !fin(b->limit_b) || b->limit_b < 0) return false;
    return true;
}

// Treats the body as a solid box, where the inertia about an axis is mass times the sum of the
// squares of the other two sides, over 12. A mass of 1200 with length 4 and width 2 gives 1200 *
// (16 + 4) / 12 = 2000 about the vertical axis.
int32_t stage5_body_car_read(const uint8_t* bundle, int32_t length, const char* name, stage5_body* out) {
    stage5_geometry g;
    if (!out || !stage5_car_read(bundle, length, name, &g)) return 0;
    // The geometry struct does not carry the two yaw limits, so the row is looked up a second time
    // for them.
    const uint8_t* row = car_row(bundle, length, name);
    if (!row) return 0;
    const double twelfth = 0.0833333358f;
    double m = g.mass, L = g.length, W = g.width, H = g.height;
    stage5_body b;
    b.inertia[0] = (float)(m * (W * W + H * H) * twelfth);
    b.inertia[1] = (float)(m * (H * H + L * L) * twelfth);
    b.inertia[2] = (float)(m * (L * L + W * W) * twelfth);
    b.yaw_factor = g.yaw_factor;
    b.limit_a = rd(row, GCR_YAW_LIMIT);
    b.limit_b = rd(row, GCR_YAW_LIMIT_LOW_SPEED);
    if (!valid_body(&b)) return 0;
    *out = b;
    return 1;
}

// ---- engine, clutch and gearbox --------------------------------------------

int32_t drv_drive_class(float share) { return share < 0.2f ? 0 : (share > 0.8f ? 2 : 1); }

// Class 0 is a rear share below 0.2, class 2 above 0.8 and class 1 the range between, so cars
// driven on both axles get the largest factor.
float drv_launch_scale(int32_t cls) { return cls == 0 ? 1.0f : (cls == 2 ? 1.1f : 1.2f); }

// The limits themselves belong to the lower band: a score of exactly 500 gives class 1, 401 gives
// 2 and 273 gives 3.
int32_t drv_perf_class_from_score(float score) {
    return score > 500 ? 0 : (score > 401 ? 1 : (score > 273 ? 2 : 3));
}

int32_t drv_perf_class_resolve(int32_t flag, float score) { return flag ? 3 : drv_perf_class_from_score(score); }

// An unknown class yields NaN, which drv_couple tests for in order to skip the first-gear
// adjustment.
double drv_kappa_c(int32_t cls) { return cls >= -1 && cls <= 3 ? k_kappa[cls + 1] : NAN; }

// Speed at knot k of n evenly spaced ones. With 9 knots from 1000 to 7000, knot 4 lies at 1000 + 4
// * 6000 / 8 = 4000. Fewer than two knots give lo, which avoids dividing by zero.
double drv_curve_knot_rpm(double lo, double hi, int n, int k) {
    return n < 2 ? lo : lo + k * (hi - lo) / (n - 1);
}

// Clamps first and then rounds to the nearest 1/1800 s, so 0.0167 becomes 30 steps, exactly 1/60.
// A bound of 0 or less is ignored, and a dt under half a step rounds to 0.
double drv_quantize_frame_dt_test_adapter(const float* bounds, double dt) {
    if (bounds) {
        if (bounds[0] > 0 && dt < bounds[0]) dt = bounds[0];
        if (bounds[1] > 0 && dt > bounds[1]) dt = bounds[1];
    }
    return std::floor(dt * 1800.0 + 0.5) / 1800.0;
}

// Computes the derived fields from the inputs on a copy and writes it back at the end, so a
// refusal with -1 leaves the record as it was. The inputs are not altered, so running it again, as
// drv_init does, gives the same result.
int32_t drv_car_finalize(stage1_record* r) {
    if (!r || r->gear_count < 1 || r->gear_count > 6) return -1;
    if (!(r->inertia > 0) || !(r->mass > 0) || !(r->redline > r->idle)) return -1;
    for (float v : r->radius)
        if (!(v > 0)) return -1;
    stage1_record d = *r;
    for (int k = 0; k < 9; k++) {
        d.curve_sum[k] = (float)((double)r->curve_a[k] + r->curve_b[k]);
        if (!fin(d.curve_sum[k])) return -1;
    }
    d.drive_class = drv_drive_class(r->rear_share);
    d.launch_scale = drv_launch_scale(d.drive_class);
    int n = r->gear_count;
    for (int g = 0; g < DRV_GEAR_SLOTS; g++) d.upshift[g] = d.post_shift[g] = 0;
    // launch places the threshold between idle and the shift speed before the drive class scales
    // it. Idle 1000, shift 6500, launch 0.6 and scale 1.1 give (5500 * 0.6 + 1000) * 1.1 = 4730.
    d.upshift[1] = (float)((((double)r->shift - r->idle) * r->launch + r->idle) * d.launch_scale);
    for (int g = 2; g <= n; g++) d.upshift[g] = (float)((double)r->shift - 100.0);
    // First gear sits in slot 2, so the top gear of an n-speed box is slot n + 1. Its threshold
    // lies above the redline, where engine_post caps the engine.
    d.upshift[n + 1] = (float)((double)r->redline + 500.0);
    // Engine speed just after leaving gear g at 100 rpm below the shift speed. Ratios of 3 and
    // then 2 with a shift speed of 6100 give 2 / 3 * 6000 = 4000. gear_automatic uses it as a
    // ceiling for shifting back down; a ratio near zero stores 0 to avoid the division.
    for (int g = 2; g <= n; g++)
        d.post_shift[g] = std::fabs(r->ratio[g]) <= 1e-5f
                              ? 0.0f
                              : (float)((double)r->ratio[g + 1] / r->ratio[g] * ((double)r->shift - 100.0));
    d.spare0 = d.spare1 = 0;
    for (int g = 0; g < DRV_GEAR_SLOTS; g++)
        if (!fin(d.upshift[g]) || !fin(d.post_shift[g])) return -1;
    if (!fin(d.launch_scale)) return -1;
    *r = d;
    return 0;
}

void drv_tune_default(drive_tune* t) {
    std::memset(t, 0, sizeof *t);
    t->torque_scale = 1.0f;
    t->boost = 0;
    t->kappa_class = -1;
    t->start_rpm = 0;
    t->grip_scale = 1.0f;
    t->grip_wear = 0;
    t->low_speed_rear = 0;
    t->clutch_rate_scale = 1.0f;
    t->shift_variation = nullptr;
    t->user = nullptr;
}

// A variation value of 1 means no offset and 1.5 means 50 rpm. The offsets are drawn at
// initialisation and at each engagement from the open state, so thresholds stay fixed between
// shifts rather than jittering every tick.
static void draw_shift_offsets(drive_state* s) {
    for (float& o : s->engine.shift_offset)
        o = s->tune.shift_variation ? (float)((double)s->tune.shift_variation(s->tune.user) * 100.0 - 100.0) : 0.0f;
}

// Linear interpolation over n values spaced evenly from lo to hi, holding the end values outside
// that range. With 9 values from 1000 to 7000, x = 2125 gives t = 1.5, halfway between values 1
// and 2. Unusable arguments give NaN.
double drv_curve(const float* values, int n, double lo, double hi, double x) {
    if (!values || n <= 1 || !fin(lo) || !fin(hi) || !fin(x) || !(hi > lo)) return NAN;
    double t = (x - lo) * (n - 1) / (hi - lo);
    if (t <= 0) return values[0];
    if (t >= n - 1) return values[n - 1];
    // t lies strictly between 0 and n - 1 here, so i is at most n - 2 and reading i + 1 stays in
    // the array.
    int i = (int)t;
    return values[i] + (values[i + 1] - (double)values[i]) * (t - i);
}

// Blends drive torque and engine braking by throttle. With 300 available, 40 of braking and a
// throttle of 0.25 the result is 75 - 30 = 45.
double drv_engine_torque_at(const drive_state* s, const drive_tune* tune, int32_t gear, int32_t limiter, double rpm,
                            double throttle) {
    const stage1_record* r = &s->rec;
    double full = drv_curve(r->curve_sum, 9, r->idle, r->redline, rpm) * tune->torque_scale * (tune->boost ? 1.05 : 1.0);
    double eb = drv_curve(r->engine_brake, 3, r->idle, r->redline, rpm);
    // An active limiter ignores the throttle and brakes with twice the engine's drag, which pulls
    // the speed back under the release point in engine_post.
    if (limiter) return -2.0 * eb;
    double t = full * throttle - (1.0 - throttle) * eb;
    // Negative torque is softened, more so in neutral: 40 of braking on a closed throttle becomes
    // -26 in neutral and -34 in gear.
    if (t < 0) t *= gear == DRV_GEAR_NEUTRAL ? 0.65 : 0.85;
    return t;
}

static double engine_rpm(const drive_state* s) { return k_w_to_rpm * s->engine.w_e; }

// Applies the clutch gate to the pedal, so throttle is cut while the clutch opens and reduced to
// 0.7 while it engages.
double drv_engine_torque(const drive_state* s) {
    return drv_engine_torque_at(s, &s->tune, s->engine.gear, s->engine.limiter, engine_rpm(s),
                                (double)s->engine.gate * s->engine.throttle);
}

// Torque passed by a slipping clutch, positive when the engine turns faster than the wheel side.
// With stiffness 4, half engagement and speeds of 200 and 150 rad/s it is 4 * 0.5 * 50 = 100. The
// difference is capped at 300 rad/s, and prev_slip is updated for the next call.
double drv_clutch_torque(const drive_state* s, double w_e, double w_w, double engagement, float* prev_slip) {
    float slip = (float)((w_w - w_e) * 9.5493040084838867);
    double k = s->rec.clutch_stiffness;
    // Halves the stiffness when slip has swung across zero with more than 2000 rpm on both sides,
    // for example from 2500 to -2200, so a violent reversal is not answered at full strength.
    if (*prev_slip != 0 && (double)slip * *prev_slip < 0 && std::fabs(slip) > 2000 && std::fabs(*prev_slip) > 2000)
        k *= 0.5;
    *prev_slip = slip;
    return k * engagement * clampd(w_e - w_w, -300, 300);
}

// Which axles the engine drives, by the rear share.
static bool drives_front(const stage1_record* r) { return r->rear_share <= 0.999f; }
// The two ranges overlap, so a finite share sets at least one of the tests: 0 means front alone, 1
// means rear alone and 0.5 means both.
static bool drives_rear(const stage1_record* r) { return r->rear_share >= 0.001f; }

// Speed the gearbox input would have if driven by the wheels: mean axle spin times final drive
// times gear ratio, averaged when both axles drive. A spin of 40 with a final drive of 4 and a
// ratio of 2.5 gives 400 rad/s. In reverse a negative spin meets a negative ratio, so the result
// is positive.
double drv_wheel_side_speed(const drive_state* s) {
    const stage1_record* r = &s->rec;
    double front = ((double)s->wheel[0].spin + s->wheel[1].spin) / 2.0 * r->final_front;
    double rear = ((double)s->wheel[2].spin + s->wheel[3].spin) / 2.0 * r->final_rear;
    double v;
    if (drives_front(r) && drives_rear(r))
        v = (front + rear) / 2.0;
    else if (drives_rear(r))
        v = rear;
    else
        v = front;
    return v * r->ratio[s->engine.gear];
}

void engine_post(drive_state* s) {
    drive_engine* e = &s->engine;
    float lo = 0.10471967f * s->rec.idle, hi = 0.10471967f * s->rec.redline;
    // The negated test also replaces a NaN speed with idle.
    if (!(e->w_e >= lo)) e->w_e = lo;
    if (e->w_e > hi) e->w_e = hi;
    // Feedback is a sum built up by drv_couple, so it has to start from 0 before the next
    // coupling.
    e->feedback = 0;
    double rpm = engine_rpm(s);
    // The limiter has a dead band to stop it flickering. With a redline of 8000 it sets above 7975
    // and clears below 7900; between the two it keeps its last state.
    if (rpm > (double)s->rec.redline - 25.0)
        e->limiter = 1;
    else if (rpm < (double)s->rec.redline - 0.0125 * s->rec.redline)
        e->limiter = 0;
}

static void clutch_engage(drive_state* s) {
    s->engine.clutch = DRV_CLUTCH_ENGAGING;
    draw_shift_offsets(s);
}

// Moves the clutch through opening, open, engaging and closed, at most one state per call. A gear
// change therefore spreads over many substeps while drv_integrate moves the engagement.
void clutch_post(drive_state* s) {
    drive_engine* e = &s->engine;
    e->wheel_side = (float)drv_wheel_side_speed(s);
    // Low means the wheels turn no faster than engine idle, where a closed clutch on light
    // throttle would drag the engine down.
    bool low = e->wheel_side <= 0.10471967f * s->rec.idle + 0.0001f;
    bool N = e->gear == DRV_GEAR_NEUTRAL;
    bool light = e->throttle < 0.3f;
    switch (e->clutch) {
        case DRV_CLUTCH_OPENING:
            e->gate = 0;
            if (e->engagement <= 0) {
                e->clutch = DRV_CLUTCH_OPEN;
                e->engagement = 0;
            }
            break;
        case DRV_CLUTCH_OPEN:
            e->gate = 0;
            // This is the sole point after initialisation where the gear itself changes, so torque
            // is not being passed when the ratio switches.
            e->gear = e->target;
            if (!light || e->pending || !low) clutch_engage(s);
            break;
        case DRV_CLUTCH_ENGAGING:
            e->gate = 0.7f;
            if (e->engagement >= 1) {
                e->engagement = 1;
                // Full engagement is not enough to close: the two sides must be within 50 rad/s,
                // about 477 rpm, or the box must be in neutral. Until then the clutch keeps
                // slipping.
                if (std::fabs((double)e->w_e - e->wheel_side) <= 50.0 || N) e->clutch = DRV_CLUTCH_CLOSED;
            }
            if (light && low && !N) {
                e->pending = 1;
                e->clutch = DRV_CLUTCH_OPENING;
            }
            break;
        case DRV_CLUTCH_CLOSED:
            e->gate = 1.0f;
            // Coming to rest on light throttle opens the clutch even with no shift wanted. pending
            // is then cleared below, so the open state holds until throttle or wheel speed
            // returns.
            if (light && low && !N) e->clutch = DRV_CLUTCH_OPENING;
            if (e->target == e->gear) {
                e->pending = 0;
            } else {
                e->pending = 1;
                e->clutch = DRV_CLUTCH_OPENING;
            }
            break;
        default:
            // An unknown state is sent to opening, from which the normal sequence continues.
            e->clutch = DRV_CLUTCH_OPENING;
            break;
    }
}

// Picks a target one gear away from the engine reference speed, dropping any assisted request.
// Reverse and neutral go straight to first.
static void gear_automatic(drive_state* s, double rpm_ref) {
    drive_engine* e = &s->engine;
    const stage1_record* r = &s->rec;
    e->requested = -1;
    int g = e->gear;
    if (g <= DRV_GEAR_NEUTRAL) {
        e->target = DRV_GEAR_FIRST;
        return;
    }
    // Deciding during a shift would use an engine speed that does not match the gear, so nothing
    // changes until the clutch is closed.
    if (e->clutch != DRV_CLUTCH_CLOSED) return;
    float offset = g == 3 ? e->shift_offset[2] : e->shift_offset[0];
    // The drawn offset may lower the threshold but cannot raise it above the car's shift speed.
    float threshold = (float)std::fmin((double)offset + r->upshift[g], (double)r->shift);
    bool grip = true;
    for (int i = 0; i < 4; i++)
        if (!s->env.w[i].contact || !(std::fabs(s->wheel[i].slip) < 4.0f)) grip = false;
    // The top gear has index gear_count + 1, so this comparison is what stops a shift past it. A
    // wheel off the ground blocks an upshift but not the downshift below.
    if (rpm_ref >= threshold && r->gear_count >= g && grip) {
        e->target = g + 1;
        return;
    }
    if (g == DRV_GEAR_FIRST) {
        if (e->throttle < 0.2f) {
            if (rpm_ref <= (double)r->idle + 100.0 && rpm_ref <= r->shift) e->target = DRV_GEAR_NEUTRAL;
        } else if (rpm_ref <= 0) {
            e->target = DRV_GEAR_NEUTRAL;
        }
        return;
    }
    // A downshift needs the speed below both bounds. With shift 6100, ratios 3 and 2 and no
    // offset, A is 4000 and Q is 2 / 3 * 5900 - 200, about 3733. Dropping there brings the engine
    // to about 5600, under the 6000 upshift threshold, so the box does not bounce between gears.
    double A = (double)r->post_shift[g - 1] + e->shift_offset[1];
    float B = (float)std::fmin((double)r->upshift[g - 1] - 100.0, (double)r->shift);
    double Q = (double)r->ratio[g] / r->ratio[g - 1] * B - 200.0;
    if (rpm_ref <= A && rpm_ref <= Q) e->target = g - 1;
}

// Steps toward a gear requested by the player, one gear at a time, and sets hold when the current
// choice should stand. The timer counts time since the last change of target begun here.
static void gear_assisted(drive_state* s, double rpm_ref, float dt) {
    drive_engine* e = &s->engine;
    const stage1_record* r = &s->rec;
    if (!e->assist) return;
    e->assist_timer = (float)(e->assist_timer + (double)dt);
    int g = e->gear;
    int top = r->gear_count + 1;
    if (e->clutch != DRV_CLUTCH_CLOSED || e->requested < 2 || e->requested > top) return;
    if (e->requested == e->target) {
        // hold is set after 10 seconds without a change, or near the redline following an upshift.
        // Close to idle above first gear it is set together with a forced downshift.
        if (e->assist_timer > 10.0f)
            e->hold = 1;
        else if (e->last_gear < g && rpm_ref > (double)r->redline - 300.0)
            e->hold = 1;
        else if (rpm_ref < (double)r->idle + 100.0 && g > 2) {
            e->target = g - 1;
            e->hold = 1;
        }
        return;
    }
    e->last_gear = g;
    e->assist_timer = 0;
    if (e->requested >= e->target) {
        e->target = g + 1 <= top ? g + 1 : top;
        return;
    }
    // Highest speed at which a downshift is allowed, chosen so the lower gear stays under 1.2
    // times the redline. With ratios 3 and 2 and a redline of 7000 it is 5600. Above it the
    // request is dropped by setting it back to the current gear, which also cancels retries.
    double D;
    if (g > 2)
        D = (double)r->ratio[g] / r->ratio[g - 1] * 1.2 * r->redline;
    else
        D = e->throttle < 0.2f ? (double)r->idle + 100.0 : 0.0;
    if (rpm_ref > D) {
        e->target = g;
        e->requested = g;
    } else if (g > DRV_GEAR_REVERSE) {
        e->target = g - 1;
    }
}

// Must run before drv_couple in a tick, since it sets the throttle, brake torques and target gear
// that the coupling and clutch code read. It does not move any speed itself.
void drv_frame_begin(drive_state* s, const pedal_input* in, float dt, double rpm_ref) {
    if (!s || !in) return;
    drive_engine* e = &s->engine;
    double rpm = engine_rpm(s);
    float p[3] = {in->throttle, in->brake, in->handbrake};
    // Limits each pedal to 0..1; the negated test turns a NaN into 0.
    for (float& v : p) v = !(v > 0) ? 0.0f : (v > 1 ? 1.0f : v);
    brk_pedals(p, s->brakes.on ? s->brakes.arbitration : 1);
    if (s->brakes.on) {
        // The brake split depends on road speed in mph, taken from signed forward speed in contact
        // mode and from planar speed otherwise.
        double mph = s->brakes.contact_mode ? (double)(2.237f * s->env.forward_speed)
                                            : (double)s->env.planar_speed * 2.2360248565673828;
        float cfg[3] = {s->brakes.service, s->brakes.handbrake, s->brakes.rear_share};
        float out[8];
        brk_distribute(cfg, p, mph, out);
        for (int i = 0; i < 4; i++) {
            s->brakes.pressure[i] = out[i];
            s->brakes.torque[i] = out[i + 4];
        }
    }
    e->handbrake = p[2];
    float t = p[0];
    // Small pedal values are treated as released. In a forward gear below 3000 rpm the rest is
    // raised to at least half, so 0.2 becomes 0.5 at 2500 rpm but stays 0.2 at 3500.
    if (t <= 0.15f)
        t = 0;
    else if (t > 0 && t < 0.5f && e->gear > DRV_GEAR_NEUTRAL && rpm < 3000.0)
        t = 0.5f;
    e->throttle = t;
    e->brake = p[1];
    // A negative or NaN reference means none was given, and the engine's own speed takes its
    // place.
    if (!(rpm_ref >= 0)) rpm_ref = rpm;
    e->hold = 0;
    // Zero and up names a gear directly, -1 asks for automatic and -2 for assisted shifting. Other
    // negative values leave the target alone.
    int c = in->gear;
    if (c >= 0) {
        if (c <= s->rec.gear_count + 1 && c != e->gear && c != e->target) e->target = c;
    } else if (c == -1) {
        gear_automatic(s, rpm_ref);
    } else if (c == -2) {
        gear_assisted(s, rpm_ref, dt);
    }
}

// Switches assisted shifting on with a given history. Bad arguments return all ones and change
// nothing.
uint32_t drv_assist_supply(drive_state* s, int32_t gear, float timer, int32_t last) {
    if (!s) return (uint32_t)-1;
    int top = s->rec.gear_count + 1;
    if (gear < 1 || gear > top || last < 0 || last > top || !fin(timer) || timer < 0) return (uint32_t)-1;
    s->engine.requested = gear;
    s->engine.last_gear = last;
    s->engine.assist_timer = timer;
    s->engine.assist = 1;
    return 0;
}

// Requires drv_assist_supply first. A choice made while the request is still 1 restarts the timer,
// so time spent there does not count towards the 10-second hold.
int32_t drv_assist_select(drive_state* s, int32_t gear) {
    if (!s || !s->engine.assist || gear < 2 || gear > s->rec.gear_count + 1) return -1;
    if (s->engine.requested == 1) s->engine.assist_timer = 0;
    s->engine.requested = gear;
    return 0;
}

// Clears and refills the record, tune, wheels, engine and tyres, but not the brake block, which
// drv_couple reads at the end. The caller must therefore hand in a state whose other blocks are
// already zeroed or valid.
int32_t drv_init(drive_state* s, const stage1_record* r, const drive_tune* t) {
    if (!s || !r) return -1;
    // The copy is taken before the state is cleared, so r may point at s->rec. t may not point at
    // s->tune, which is zeroed before t is read.
    stage1_record fr = *r;
    if (drv_car_finalize(&fr) != 0) return -1;
    std::memset(&s->rec, 0, sizeof s->rec);
    std::memset(&s->tune, 0, sizeof s->tune);
    std::memset(s->wheel, 0, sizeof s->wheel);
    std::memset(&s->engine, 0, sizeof s->engine);
    std::memset(&s->tyres, 0, sizeof s->tyres);
    s->rec = fr;
    if (t)
        s->tune = *t;
    else
        drv_tune_default(&s->tune);
    s->kappa_class = s->tune.kappa_class;
    if (!(s->tune.clutch_rate_scale > 0)) s->tune.clutch_rate_scale = 1.0f;
    for (drive_wheel& w : s->wheel) w.force_a = w.force_b = 1.0f;
    drv_env_default(&s->env);
    s->env.rear_grip = 1.0f;
    drive_engine* e = &s->engine;
    float idle_w = k_rpm_to_w * fr.idle;
    float start_w = k_rpm_to_w * (s->tune.start_rpm > 0 ? s->tune.start_rpm : fr.idle);
    // Keeps the starting speed between idle and redline whatever start_rpm asks for.
    e->w_e = idle_w > start_w ? idle_w : std::fmin(k_rpm_to_w * fr.redline, start_w);
    e->clutch = DRV_CLUTCH_ENGAGING;
    e->engagement = 0;
    e->gear = e->target = DRV_GEAR_NEUTRAL;
    e->requested = e->last_gear = -1;
    e->gate = 1.0f;
    draw_shift_offsets(s);
    engine_post(s);
    clutch_post(s);
    drive_env env = s->env;
    // Runs one coupling without a body callback so the tyre outputs and contact count are filled
    // before the first step.
    drv_couple(s, &env, nullptr, nullptr);
    return 0;
}

// ---- wheels and tyre-body coupling -----------------------------------------

void drv_env_default(drive_env* e) {
    // Marks all wheels as touching with neutral factors. Load stays 0, so the friction limit is 0
    // until a caller supplies loads.
    std::memset(e, 0, sizeof *e);
    for (wheel_env& w : e->w) {
        w.contact = 1;
        w.friction = w.slide = w.rolling = 1.0f;
        w.wheel_force = 1.0f;
    }
    e->rear_grip = 1.0f;
}

// Splits axle torque by spin. Spins of 22 and 18 give 0.55 and 0.45, but 30 and 10 fall outside
// the 0.35 band and give the slower wheel 0.825. With a wheel off the ground the band closes and
// the slightest difference takes the fixed split. A sum near zero is shared evenly to avoid
// dividing by it.
void drv_axle_split(double w_a, double w_b, int32_t both_in_contact, double* share_a, double* share_b) {
    double m = both_in_contact ? 0.35 : 0.5;
    double sum = w_a + w_b;
    if (std::fabs(sum) <= 1e-5) {
        *share_a = *share_b = 0.5;
        return;
    }
    double q = w_b / sum;
    if (q < m) {
        *share_a = 0.175;
        *share_b = 0.825;
    } else if (q > 1 - m) {
        *share_a = 0.825;
        *share_b = 0.175;
    } else {
        *share_a = 1 - q;
        *share_b = q;
    }
}

// Sends torque to the wheels and books the reaction against the engine. It adds to existing
// values, so drv_couple zeroes wheel torque first and can then call this repeatedly with
// corrections.
void dist(drive_state* s, double torque) {
    const stage1_record* r = &s->rec;
    int g = s->engine.gear;
    if (g == DRV_GEAR_NEUTRAL || !fin(torque)) return;
    // The reaction scales with wheels in contact: all of it with four, half with two, and never
    // less than a quarter.
    s->engine.feedback = (float)(s->engine.feedback - std::fmax(s->tyres.contacts * 0.25, 0.25) * torque);
    double axle[2] = {(double)r->final_front * (1.0 - r->rear_share) * r->ratio[g] * torque,
                      (double)r->final_rear * r->rear_share * r->ratio[g] * torque};
    for (int a = 0; a < 2; a++) {
        int ia = 2 * a, ib = 2 * a + 1;
        double sa, sb;
        drv_axle_split(s->wheel[ia].spin, s->wheel[ib].spin, s->env.w[ia].contact && s->env.w[ib].contact, &sa, &sb);
        // A locked wheel takes no drive torque, and its share is not passed to its partner.
        if (!s->env.w[ia].lock) s->wheel[ia].torque = (float)(s->wheel[ia].torque + sa * axle[a]);
        if (!s->env.w[ib].lock) s->wheel[ib].torque = (float)(s->wheel[ib].torque + sb * axle[a]);
    }
}

// Reduces rear grip at low speed. It is 0.85 up to 13.4 m/s, about 0.925 at 17.9 and reaches 1
// near 22.4. Front, locked and backward-turning wheels are exempt.
double rear_speed_multiplier(const drive_state* s, int32_t wheel) {
    if (wheel < 2 || !s->tune.low_speed_rear || s->env.w[wheel].lock || s->wheel[wheel].spin < 0) return 1.0;
    double x = ((double)s->env.planar_speed - 13.4108) * 0.11185;
    if (x < 0) return 0.85;
    return 0.85 + 0.15 * std::fmin(x, 1.0);
}

// An override replaces wear, scale and rear grip altogether. Without it, a wear of 4 costs a tenth
// of the grip.
static double tyre_grip(const drive_state* s, int i) {
    if (s->env.grip_override) return i < 2 ? s->env.grip_front : s->env.grip_rear;
    double g = (1.0 - 0.025 * s->tune.grip_wear) * s->tune.grip_scale;
    if (i >= 2) g *= s->env.rear_grip;
    return g;
}

// Decides whether a tyre slides or grips and sets its first force estimate. Torque must already be
// distributed, because both the brake query and the gripping case read it.
void drv_prepare_tyre(drive_state* s, int32_t i) {
    drive_wheel* w = &s->wheel[i];
    wheel_env* e = &s->env.w[i];
    int axle = i < 2 ? 0 : 1;
    double r = s->rec.radius[i];
    double g = tyre_grip(s, i);
    double mult = (double)e->slide * g * s->rec.drive_grip[axle] * rear_speed_multiplier(s, i);
    // Rim speed minus ground speed: a spin of 50 on a 0.3 m radius over ground moving at 14 gives
    // 1 m/s. It is taken before the brakes may alter the spin below.
    double slip = (double)w->spin * r - e->forward;
    double h = std::hypot(slip, (double)e->lateral);
    if (s->brakes.on) {
        wheel_brake_query q = {(float)r,           w->spin, e->forward, e->lateral, e->load, s->brakes.torque[i],
                               s->brakes.hb_torque[i], w->torque, mult, s->brakes.lock[i], s->brakes.relief_disabled};
        wheel_brake_result out;
        brk_prepare(&out, &q);
        w->spin = out.spin;
        w->torque = out.drive_torque;
        s->brakes.lock[i] = out.lock;
        e->lock = out.lock;
    }
    w->slip = (float)slip;
    w->force_active = 1;
    // A sliding tyre gets a force of load times grip, directed by the slip. With slip 3 and
    // lateral speed 4, the forward part is 0.6 of it and the sideways part -0.8. Clearing
    // force_active keeps the passes in drv_couple from changing it.
    if (lat_sliding(h, (float)slip, e->forward, e->lateral, e->slip_angle, s->rec.slip_limit[axle], e->lock)) {
        double fx = w->force_a * slip * e->load * mult / h;
        double fy = -(double)e->lateral * e->load * mult * w->force_b / h;
        double speed = s->env.lateral_mode ? s->env.forward_speed : s->env.planar_speed;
        // Below 1 mph the grip multiplier is divided back out, leaving load alone to set the
        // force. The 0.1 floor avoids dividing by a tiny multiplier.
        if (speed * 2.237 < 1.0 && mult > 0.1) {
            fx /= mult;
            fy /= mult;
        }
        w->fx = (float)fx;
        w->fy = (float)fy;
        w->force_active = 0;
    } else {
        // For a gripping tyre, torque over radius is the force that would leave the spin
        // unchanged. drv_couple then corrects it for the body's acceleration.
        w->fx = (float)(w->force_a * (double)w->torque / r);
        w->fy = (float)(w->force_b * (double)e->lat_input);
    }
}

static bool in_gear(const drive_state* s) { return s->engine.gear != DRV_GEAR_NEUTRAL; }

// Torque that makes engine and wheel side accelerate together under a closed clutch: the gap
// between their accelerations over the sum of their inverse inertias. With engine inertia 0.2,
// rear drive and an overall ratio of 10, that sum is 5 + 5000. Feedback is included because
// earlier dist calls have already loaded the engine.
double drv_lock_correction(const drive_state* s) {
    const stage1_record* r = &s->rec;
    double a[4];
    for (int i = 0; i < 4; i++)
        a[i] = ((double)s->wheel[i].torque - (double)r->radius[i] * s->wheel[i].fx) / k_wheel_inertia;
    double front = (a[0] + a[1]) / 2.0 * r->final_front;
    double rear = (a[2] + a[3]) / 2.0 * r->final_rear;
    double R = r->ratio[s->engine.gear];
    double I = r->inertia;
    double o = 1.0 / I;
    bool f = drives_front(r), b = drives_rear(r);
    if (f) o += ((1.0 - r->rear_share) / k_wheel_inertia) * std::pow((double)r->final_front * R, 2) * 0.5;
    if (b) o += ((double)r->rear_share / k_wheel_inertia) * std::pow((double)r->final_rear * R, 2) * 0.5;
    double m = R * (f && b ? (front + rear) / 2.0 : (b ? rear : front));
    double te = drv_engine_torque(s);
    return (((double)s->engine.feedback + te) / I - m) / o;
}

// Solves one substep's forces without advancing time: distribute torque, estimate tyre forces,
// refine them with the body, cap them by friction, then settle engine against wheels.
// drv_integrate has to follow, since it consumes the torque, force and feedback left here.
void drv_couple(drive_state* s, const drive_env* env, body_fn fn, void* user) {
    if (env != &s->env) s->env = *env;
    int contacts = 0;
    for (int i = 0; i < 4; i++) {
        // The brake block owns the lock flags, so they overwrite whatever the supplied environment
        // holds.
        if (s->brakes.on) s->env.w[i].lock = s->brakes.lock[i];
        if (s->env.w[i].contact) contacts++;
    }
    s->tyres.contacts = contacts;
    for (drive_wheel& w : s->wheel) w.torque = w.fx = w.fy = 0;

    drive_engine* e = &s->engine;
    // A moving clutch passes torque according to its slip and a closed one passes engine torque
    // directly. An open clutch passes none.
    if (e->clutch == DRV_CLUTCH_OPENING || e->clutch == DRV_CLUTCH_ENGAGING)
        dist(s, drv_clutch_torque(s, e->w_e, e->wheel_side, e->engagement, &e->prev_slip));
    else if (e->clutch == DRV_CLUTCH_CLOSED)
        dist(s, drv_engine_torque_at(s, &s->tune, e->gear, e->limiter, engine_rpm(s), (double)e->gate * e->throttle));
    for (int i = 0; i < 4; i++) drv_prepare_tyre(s, i);

    // Tyre force and body acceleration depend on each other, so they are refined over five passes.
    // A null callback counts as a body that does not accelerate.
    for (int pass = 0; pass < 5; pass++) {
        double acc[4] = {0, 0, 0, 0};
        if (fn) {
            float fx[4], fy[4];
            for (int i = 0; i < 4; i++) fx[i] = s->wheel[i].fx, fy[i] = s->wheel[i].fy;
            fn(user, fx, fy, acc);
        }
        for (int i = 0; i < 4; i++) {
            drive_wheel* w = &s->wheel[i];
            if (!w->force_active || s->env.w[i].lock) continue;
            double r = s->rec.radius[i];
            // Moves the force towards the value where leftover torque is just enough to keep the
            // wheel rolling with the body. With steady inputs and a radius of 0.3, each pass
            // removes 30% of the gap, leaving about 17% after five.
            w->fx = (float)((double)w->fx + ((double)w->torque - (double)w->fx * r) - k_wheel_inertia * acc[i] / r);
        }
        // The correction changes wheel torque after the forces were updated, so the next pass
        // picks it up.
        if (e->clutch == DRV_CLUTCH_CLOSED && in_gear(s)) dist(s, drv_lock_correction(s));
    }

    double usage = 0;
    for (int i = 0; i < 4; i++) {
        drive_wheel* w = &s->wheel[i];
        const wheel_env* we = &s->env.w[i];
        int axle = i < 2 ? 0 : 1;
        // Largest force the tyre can carry, from surface and car friction, grip and load. lat_cap
        // receives both components together, so drive and cornering draw on the same limit.
        double fmax = (double)we->friction * s->rec.friction[axle] * tyre_grip(s, i) * we->load *
                      rear_speed_multiplier(s, i);
        if (s->env.lateral_mode) fmax *= we->wheel_force;
        double h = lat_cap(&w->fx, &w->fy, fmax, w->torque, we->lock, we->forward, we->slip_angle);
        s->tyres.fx[i] = w->fx;
        s->tyres.fy[i] = w->fy;
        s->tyres.load[i] = we->load;
        // An airborne wheel counts as unused. A sliding or locked one, or one with almost no
        // limit, counts as fully used, which also avoids dividing by a limit near zero.
        if (!we->contact)
            w->usage = 0;
        else if (w->force_active && !we->lock && fmax > 0.001)
            w->usage = (float)std::fmin(h / fmax, 1.0);
        else
            w->usage = 1;
        usage += w->usage;
    }
    s->tyres.usage = (float)(usage / 4.0);

    if (!in_gear(s)) return;
    const stage1_record* r = &s->rec;
    int g = e->gear;
    if (e->clutch == DRV_CLUTCH_CLOSED && contacts > 0) {
        bool f = drives_front(r), b = drives_rear(r);
        double slip_f = ((double)s->wheel[0].slip + s->wheel[1].slip) / 2.0;
        double slip_r = ((double)s->wheel[2].slip + s->wheel[3].slip) / 2.0;
        double slip = f && b ? (slip_f + slip_r) / 2.0 : (b ? slip_r : slip_f);
        double G = drv_wheel_side_speed(s);
        // On light throttle or with little wheelspin, the speed gap acts as a stiff spring on the
        // engine, limited to the size of the engine's own torque. Otherwise the wheels are moved
        // to match the engine.
        if (e->throttle <= 0.2f || slip <= 0.1) {
            double te = std::fabs(drv_engine_torque(s));
            e->feedback = (float)(e->feedback + clampd((double)r->clutch_stiffness * (G - e->w_e), -te, te));
        } else {
            e->wheel_side = e->w_e;
            double planar_mph = (double)s->env.planar_speed * 2.237;
            for (int a = 0; a < 2; a++) {
                if ((a == 0 && !f) || (a == 1 && !b)) continue;
                double fd = a == 0 ? r->final_front : r->final_rear;
                double k = fd * r->ratio[g];
                if (k == 0) continue;
                // Spin change that closes the gap through this axle's gearing. An engine at 420
                // against 400 with an overall ratio of 10 gives each wheel 2 rad/s more.
                double delta = ((double)e->w_e - G) / k;
                drive_wheel* wa = &s->wheel[2 * a];
                drive_wheel* wb = &s->wheel[2 * a + 1];
                bool airborne = !s->env.w[2 * a].contact && !s->env.w[2 * a + 1].contact;
                // Below 40 mph, or with the whole axle off the ground, both wheels first take
                // their mean spin.
                if (planar_mph < 40.0 || airborne) {
                    float mean = (float)(((double)wa->spin + wb->spin) / 2.0);
                    wa->spin = wb->spin = mean;
                }
                wa->spin = (float)(wa->spin + delta);
                wb->spin = (float)(wb->spin + delta);
            }
        }
    }
    // In first gear a net braking torque on the engine is altered by a class factor. With a net of
    // -12, class -1 adds -3 and deepens it, while class 3 adds 8.4 and relieves most of it.
    if (g == DRV_GEAR_FIRST) {
        double te = drv_engine_torque_at(s, &s->tune, DRV_GEAR_FIRST, e->limiter, engine_rpm(s),
                                         (double)e->gate * e->throttle);
        double E = te + e->feedback;
        double kappa = drv_kappa_c(s->kappa_class);
        if (te > e->feedback && E < 0 && fin(kappa)) {
            double k;
            if (E < -10)
                k = 1.0;
            else if (E >= -0.05)
                k = 0.0;
            else {
                static const double kx[5] = {-10, -7.5, -3.5, -0.3, -0.05};
                static const double ky[5] = {1.0, 0.96, 0.925, 0.875, 0.0};
                // Stopping at 3 keeps j + 1 on the last knot. For E = -2 the segment from -3.5 to
                // -0.3 gives 0.925 - 0.05 * 1.5 / 3.2, about 0.902.
                int j = 0;
                while (j < 3 && E > kx[j + 1]) j++;
                k = ky[j] + (ky[j + 1] - ky[j]) * (E - kx[j]) / (kx[j + 1] - kx[j]);
            }
            e->feedback = (float)(e->feedback + E * kappa * k);
        }
    }
}

// Body callback for straight-line motion: all four wheels see total force over mass, and sideways
// force is ignored. A mass of 0 or less gives no acceleration.
void drv_body_accel_straight(void* user, const float fx[4], const float fy[4], double out[4]) {
    const body_straight_user* u = (const body_straight_user*)user;
    double sum = u->external;
    for (int i = 0; i < 4; i++) sum += fx[i];
    double a = u->mass > 0 ? sum / u->mass : 0;
    for (int i = 0; i < 4; i++) out[i] = a;
}

// Turns each wheel's force into body axes by its direction vector, then sums forces and turning
// moment. A forward force of 100 on a wheel at y = 0.8 pointing straight ahead adds -80 to the
// moment. The external force enters at the centre and adds no moment.
static void planar(const body_planar_user* u, const float fx[4], const float fy[4], double* ax, double* ay,
                   double* yaw) {
    double sx = u->external[0], sy = u->external[1], m = 0;
    for (int i = 0; i < 4; i++) {
        double c = u->dir[i][0], s = u->dir[i][1];
        double bx = c * fx[i] - s * fy[i];
        double by = s * fx[i] + c * fy[i];
        sx += bx;
        sy += by;
        m += u->pos[i][0] * by - u->pos[i][1] * bx;
    }
    *ax = u->mass > 0 ? sx / u->mass : 0;
    *ay = u->mass > 0 ? sy / u->mass : 0;
    *yaw = u->inv_yaw * m;
}

void drv_body_planar_acceleration(const body_planar_user* u, const float fx[4], const float fy[4], float out[3]) {
    double ax, ay, yaw;
    planar(u, fx, fy, &ax, &ay, &yaw);
    out[0] = (float)ax;
    out[1] = (float)ay;
    out[2] = (float)yaw;
}

void drv_body_accel_planar(void* user, const float fx[4], const float fy[4], double out[4]) {
    const body_planar_user* u = (const body_planar_user*)user;
    double ax, ay, yaw;
    planar(u, fx, fy, &ax, &ay, &yaw);
    for (int i = 0; i < 4; i++)
        out[i] = (ax - u->pos[i][1] * yaw) * u->dir[i][0] + (ay + u->pos[i][0] * yaw) * -u->dir[i][1];
}

// Drag opposing the spin. At 100 rad/s with k = 1 it is -0.2, and the flag adds another -10.
double drv_wheel_resistance(double w, double k, int32_t flag) {
    double r = -0.002 * k * w;
    if (flag) r -= 0.1 * w;
    return r;
}

// Averages the net torque with the previous value and stores it, so call it once per wheel per
// substep; an extra call would shift the average. A locked wheel still updates the average but
// does not accelerate.
double drv_wheel_derivative(drive_state* s, int32_t i, double dt) {
    drive_wheel* w = &s->wheel[i];
    const wheel_env* e = &s->env.w[i];
    double r = s->rec.radius[i];
    w->avg_torque = (float)(((double)w->torque - (double)w->fx * r + w->avg_torque) / 2.0);
    if (e->lock) return 0;
    double alpha = (drv_wheel_resistance(w->spin, e->rolling, e->free_spin) + w->avg_torque) / k_wheel_inertia;
    // Pulls a gripping wheel to ground speed within the step. A slip of 0.3 m/s on a 0.3 m radius
    // over 1/240 s gives -240, a change of exactly -1 rad/s. The dt test keeps the quotient from
    // growing huge on tiny steps.
    if (w->force_active && dt > 0.001) alpha -= w->slip / (dt * r);
    return alpha;
}

void drv_post(drive_state* s) {
    for (drive_wheel& w : s->wheel) {
        w.torque = w.fx = w.fy = w.slip = 0;
        // Wraps by a hundred turns so the float keeps its precision. A value still beyond a
        // thousand turns after one wrap is reset to 0.
        if (w.angle > 628.318f) {
            w.angle -= 628.318f;
            if (w.angle > 6283.18f) w.angle = 0;
        } else if (w.angle < -628.318f) {
            w.angle += 628.318f;
            if (w.angle < -6283.18f) w.angle = 0;
        }
        if (!fin(w.angle)) w.angle = 0;
        brk_direction_post(&w.spin, &w.direction);
    }
    // The engine goes first because the clutch compares its clamped speed with the wheel side
    // speed computed from the new spins.
    engine_post(s);
    clutch_post(s);
}

// Explicit step: engine torque and all wheel accelerations are taken from the old state before a
// speed is changed. drv_post then clears the forces, so drv_couple must run again before another
// call.
void drv_integrate(drive_state* s, float dt) {
    drive_engine* e = &s->engine;
    double te = drv_engine_torque(s);
    s->tyres.last_te = (float)te;
    double alpha[4];
    for (int i = 0; i < 4; i++) alpha[i] = drv_wheel_derivative(s, i, dt);
    e->w_e = (float)(e->w_e + ((double)e->feedback + te) / s->rec.inertia * dt);
    // An unknown clutch state uses entry 1, whose rate is 0, until clutch_post sends it to
    // opening.
    int st = e->clutch >= 0 && e->clutch < 4 ? e->clutch : 1;
    e->engagement = (float)(e->engagement + CLUTCH_RATE_K[st] * s->rec.clutch_rate * s->tune.clutch_rate_scale * dt);
    for (int i = 0; i < 4; i++) {
        drive_wheel* w = &s->wheel[i];
        // The angle advances with the spin from before this step, so this line has to stay above
        // the spin update.
        w->angle = (float)(w->angle + (double)w->spin * dt);
        w->spin = (float)(w->spin + alpha[i] * dt);
    }
    drv_post(s);
}

// ---- the tick's steps, shared by the staged and the contact tick --------------

int32_t drv_substep_count(float dt, float* sub) {
    // Chooses enough substeps to keep each under 0.0044 s. A 1/60 s tick gives 3.79, so four steps
    // of 1/240 s. A zero, negative or NaN dt gives one step, and the count stops at a million to
    // keep the integer cast in range.
    int32_t n = 1;
    if (dt > 0) {
        double q = (double)dt / 0.0043999999761581421;
        n = q < 1e6 ? (int32_t)q + 1 : 1000000;
    }
    if (sub) *sub = (float)((double)dt / n);
    return n;
}

float drv_clean_input(float v, float lo, float hi) {
    // Infinity becomes 0 along with NaN rather than being clamped to a limit.
    if (!std::isfinite(v)) return 0;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Accumulates rotation separately from the wheel angle that drv_post wraps, so these totals run on
// without a jump.
void drv_presentation_step(drive_state* s, float sub) {
    double mean = 0;
    for (int i = 0; i < 4; i++) {
        s->wheel_rotation[i] = (float)(s->wheel_rotation[i] + (double)s->wheel[i].spin * sub);
        mean += s->wheel[i].spin;
    }
    s->mean_rotation = (float)(s->mean_rotation + mean / 4.0 * sub);
}

// Integrates yaw momentum with damping and derives the rate from it, for use when the lateral
// block is on. The handbrake zeroes both and leaves the heading unchanged for that substep.
void drv_yaw_step(drive_state* s, float* heading, int32_t handbrake, float sub) {
    stage4_block* k = &s->s4;
    if (!k->on) return;
    if (handbrake) {
        k->yaw_rate = 0;
        k->yaw_momentum = 0;
        return;
    }
    // The heading moves with the rate from before the update, which is why it is saved here.
    double before = k->yaw_rate;
    double L = k->yaw_momentum;
    L += ((double)s->body.torque[2] - (double)k->yaw_damping * L) * sub;
    k->yaw_momentum = (float)L;
    k->yaw_rate = (float)((double)k->inv_yaw * L);
    *heading = (float)(*heading + (double)sub * before);
}

// Runs once per tick, as its fixed PHYS_DT and per-second scaling assume. It passes steering
// history, speed and body slip to the filter and turns the resulting command into wheel angles.
void stage1_steering_frame(drive_state* s, float steer, const float basis[9]) {
    stage4_block* k = &s->s4;
    float shaped = lat_curve("I", steer);
    double mean33 = 0;
    for (float v : k->ring33) mean33 += v;
    mean33 /= 33.0;
    k->ring_index[1] = (k->ring_index[1] + 1) % 9;
    // The factor of 60 turns the change per tick into a rate per second, so a move of 0.02 becomes
    // 1.2. This sample is stored before the mean of 9 is taken, so the newest change counts at
    // once.
    k->ring9[k->ring_index[1]] = lat_curve("E", (float)(std::fabs((double)shaped - k->last_shaped) * 60.0));
    double mean9 = 0;
    for (float v : k->ring9) mean9 += v;
    mean9 /= 9.0;

    steer_input in = {};
    in.mode = 0;
    in.hold = k->cmd.hold;
    in.last_limit = k->cmd.next_limit;
    in.x = steer;
    in.speed = k->forward_speed;
    in.mean33 = (float)mean33;
    in.mean9 = (float)mean9;
    in.angle = lat_decode(k->cmd.command);
    // With contacts on, body slip comes from the contact summary and the handbrake is passed too;
    // otherwise the supplied basis and body velocity are used.
    if (s->s5.contacts_on) {
        const contact_summary* sm = &s->s5.ct.summary;
        in.body_slip = lat_body_slip(sm->forward_speed, sm->forward, sm->velocity);
        in.handbrake = s->engine.handbrake;
    } else {
        in.body_slip = lat_body_slip(k->forward_speed, basis, s->body.velocity);
    }
    in.planar_speed = s->env.planar_speed;
    in.throttle = s->engine.throttle;
    in.brake = s->engine.brake;
    in.steer_factor = k->rec.steer_factor;
    in.dt = PHYS_DT;
    lat_filter(&k->cmd, &in);
    // The shaped value enters the ring of 33 after the filter has run, so mean33 covers just
    // earlier ticks.
    k->last_shaped = shaped;
    k->ring_index[0] = (k->ring_index[0] + 1) % 33;
    k->ring33[k->ring_index[0]] = shaped;
    lat_geometry(k->cmd.command, k->rec.wheel[0][0] - k->rec.wheel[3][0], k->rec.wheel[0][1] - k->rec.wheel[1][1],
                 k->angle);
}

// ---- the dynamic body and the host car ---------------------------------------

static double wheel_bottom_height(const stage5_geometry* g) {
    // Mean height of the wheel bottoms in the car's own frame: hubs at 0.35 with radii of 0.32
    // give 0.03.
    double h = 0;
    for (int i = 0; i < 4; i++) h += (double)g->wheel[i][2] - g->radius[i];
    return h / 4.0;
}

// Copies the dynamic body's state into the pose used for contacts and its yaw into the lateral
// block. Call it after changing the body directly, or those readers work from old values.
void dynamic_pose(drive_state* s) {
    body_block* k = &s->s5.body;
    contact_pose* p = &s->s5.pose;
    for (int i = 0; i < 3; i++) {
        p->position[i] = k->position[i];
        p->velocity[i] = s->body.velocity[i];
        p->angular[i] = k->w[i];
    }
    for (int i = 0; i < 9; i++) p->rows[i] = k->rows[i];
    s->s4.yaw_rate = k->w[2];
    s->s4.yaw_momentum = k->L[2];
}

// Inverse of the placement in dynamic_body_start: steps back from the body's reference point along
// its own axes to the host origin, which lies at wheel-bottom height. The two formulas must change
// together.
void dynamic_host_origin(const drive_state* s, float out[3]) {
    const body_block* k = &s->s5.body;
    const stage5_geometry* g = &s->s5.ct.geo;
    double h = wheel_bottom_height(g);
    for (int i = 0; i < 3; i++)
        out[i] = (float)((double)k->position[i] - (double)k->rows[i] * g->ref[0] - (double)k->rows[3 + i] * g->ref[1] -
                         (double)k->rows[6 + i] * (g->ref[2] - h));
}

void dynamic_body_start(drive_state* s, const float host_position[3], const float host_velocity[2], float heading) {
    body_block* k = &s->s5.body;
    const stage5_geometry* g = &s->s5.ct.geo;
    res_basis_level(heading, k->rows);
    double h = wheel_bottom_height(g);
    for (int i = 0; i < 3; i++)
        k->position[i] = (float)((double)host_position[i] + (double)k->rows[i] * g->ref[0] +
                                 (double)k->rows[3 + i] * g->ref[1] + (double)k->rows[6 + i] * (g->ref[2] - h));
    // Host velocity is per tick and body velocity per second, so 0.5 becomes 30 m/s. The body
    // starts level, with no vertical speed or spin.
    float v[3] = {(float)(60.0 * host_velocity[0]), (float)(60.0 * host_velocity[1]), 0};
    float w[3] = {0, 0, 0};
    body_initialize(k, &s->body, &k->body, v, w);
    k->initialised = 1;
}

// Shifts the body by the difference between the host's position and its own idea of it, keeping
// orientation, vertical speed and spin. Momentum is rewritten with velocity so the two stay
// consistent.
void stage5_body_host_correction(drive_state* s, const float host_position[3], const float host_velocity[2]) {
    if (!s || !host_position || !host_velocity || !s->s5.body.initialised) return;
    body_block* k = &s->s5.body;
    float origin[3];
    dynamic_host_origin(s, origin);
    for (int i = 0; i < 3; i++) k->position[i] = (float)(k->position[i] + ((double)host_position[i] - origin[i]));
    for (int i = 0; i < 2; i++) {
        s->body.velocity[i] = (float)(60.0 * host_velocity[i]);
        s->body.momentum[i] = (float)((double)s->body.mass * s->body.velocity[i]);
    }
    dynamic_pose(s);
}

// ---- state and stage enables -------------------------------------------------

int32_t stage1_drive_init(drive_state* s, const stage1_record* r, const aero_record* aero, float reduction) {
    // Builds a fresh state with every optional stage off; brakes, lateral, contacts and body must
    // be enabled again afterwards. Returns -1 on bad input.
    if (!s || !aero || !r || !valid_car(r)) return -1;
    for (float v : {aero->cd, aero->front_down, aero->rear_down, aero->limit_mph})
        if (!fin(v) || v < 0) return -1;
    if (!(reduction >= 0 && reduction <= 1)) return -1;
    // Built apart on the heap and copied over at the end, so a failure leaves s unchanged and r or
    // aero may point into s.
    drive_state* n = new drive_state;
    std::memset(n, 0, sizeof *n);
    drive_tune t;
    drv_tune_default(&t);
    t.low_speed_rear = 1;
    if (drv_init(n, r, &t) != 0) {
        delete n;
        return -1;
    }
    n->aero = *aero;
    n->res.scale = 1.0f;
    n->res.reduction = reduction;
    n->res.drag_enable = 1.0f;
    n->res.surface_drag = 1.0f;
    n->res.damping = 1;
    for (int i = 0; i < 4; i++) n->body_drag_factor[i] = n->rolling_factor[i] = 1.0f;
    n->body.mass = n->rec.mass;
    res_post(&n->body, 0);
    n->initialised = 1;
    std::memcpy(s, n, sizeof *s);
    delete n;
    return 0;
}

int32_t drv_brakes_supply(drive_state* s, const brake_record* b, uint32_t lock_mask, int32_t relief_disabled,
                          int32_t arbitration) {
    // Each of the four low mask bits locks one wheel, so 12 locks wheels 2 and 3. Larger masks are
    // refused.
    if (!s || !b || lock_mask >= 16) return -1;
    if (!std::isfinite(b->service) || !std::isfinite(b->handbrake) || !std::isfinite(b->rear_share)) return -1;
    if (b->service < 0 || b->handbrake < 0 || b->rear_share < 0 || b->rear_share > 1) return -1;
    brake_block* k = &s->brakes;
    std::memset(k, 0, sizeof *k);
    k->on = 1;
    k->arbitration = arbitration ? 1 : 0;
    k->relief_disabled = relief_disabled ? 1 : 0;
    k->service = b->service;
    k->handbrake = b->handbrake;
    k->rear_share = b->rear_share;
    for (int i = 0; i < 4; i++) {
        int32_t bit = (lock_mask >> i) & 1;
        k->lock[i] = bit;
        // Written to the environment as well, so the lock is in force before the next drv_couple
        // copies it across.
        s->env.w[i].lock = bit;
    }
    return 0;
}

int32_t stage3_drive_brakes(drive_state* s, const brake_record* b, uint32_t lock_mask, int32_t relief_disabled) {
    if (!s || !s->initialised || !b) return -1;
    if (drv_brakes_supply(s, b, lock_mask, relief_disabled, 1) != 0) return -1;
    // Kept so stage1_drive_reset can restore the starting locks rather than those reached while
    // driving.
    s->lock_mask = lock_mask;
    return 0;
}

int32_t stage4_drive_lateral(drive_state* s, const stage4_record* r, float inverse_yaw_inertia, float yaw_damping) {
    if (!s || !s->initialised || !r) return -1;
    if (!stage4_finite(r) || !(r->steer_factor > 0) || !valid_lateral(r)) return -1;
    if (!fin(inverse_yaw_inertia) || !(inverse_yaw_inertia > 0)) return -1;
    if (!fin(yaw_damping) || yaw_damping < 0) return -1;
    stage4_block* k = &s->s4;
    // Clears steering history and yaw motion along with the settings, so enabling this stage again
    // restarts the steering filter.
    std::memset(k, 0, sizeof *k);
    k->rec = *r;
    k->inv_yaw = inverse_yaw_inertia;
    k->yaw_damping = yaw_damping;
    k->cmd.next_limit = 45.0f;
    for (float& v : k->ring9) v = 1.0f;
    k->on = 1;
    return 0;
}

int32_t stage5_drive_contacts(drive_state* s, const stage5_geometry* g, stage5_query_fn fn, void* user) {
    // Contacts depend on the lateral and brake blocks, so both have to be on already.
    if (!s || !s->initialised || !s->s4.on || !s->brakes.on || !g || !fn) return -1;
    if (!valid_geometry(g)) return -1;
    ct_init(&s->s5.ct, g);
    s->s5.fn = fn;
    s->s5.user = user;
    s->s5.blend = 1.0f;
    s->s5.contacts_on = 1;
    s->prepared = 0;
    // Makes drv_frame_begin use forward speed for the brake split.
    s->brakes.contact_mode = 1;
    return 0;
}

int32_t stage5_drive_body(drive_state* s, const stage5_body* b, int32_t policy_c, int32_t policy_p, int32_t policy_q) {
    // Needs contacts on, because placing the body uses the contact geometry. This sets the
    // settings alone; the body has no position until dynamic_body_start marks it initialised.
    if (!s || !s->initialised || !s->s5.contacts_on || !b || !valid_body(b)) return -1;
    body_block* k = &s->s5.body;
    std::memset(k, 0, sizeof *k);
    k->body = *b;
    k->rows[0] = k->rows[4] = k->rows[8] = 1.0f;
    k->rows_set = 1;
    k->gravity = 9.8f;
    k->policy_c = policy_c;
    k->policy_p = policy_p;
    k->policy_q = policy_q;
    s->prepared = 0;
    k->dynamic = 1;
    return 0;
}

// Restarts the car at a given velocity while keeping its configuration. The stages are enabled
// again in the order their checks demand, and motion and history are lost.
void stage1_drive_reset(drive_state* s, const float host_velocity[2], float heading) {
    if (!s || !s->initialised) return;
    drive_state* copy = new drive_state;
    std::memcpy(copy, s, sizeof *s);
    // Reads from the copy because s is overwritten here. If it fails, s still holds its old
    // contents.
    if (stage1_drive_init(s, &copy->rec, &copy->aero, copy->res.reduction) != 0) {
        delete copy;
        return;
    }
    if (copy->brakes.on) {
        brake_record b = {copy->brakes.service, copy->brakes.handbrake, copy->brakes.rear_share};
        stage3_drive_brakes(s, &b, copy->lock_mask, copy->brakes.relief_disabled);
    }
    if (copy->s4.on) stage4_drive_lateral(s, &copy->s4.rec, copy->s4.inv_yaw, copy->s4.yaw_damping);
    if (copy->s5.contacts_on &&
        stage5_drive_contacts(s, &copy->s5.ct.geo, copy->s5.fn, copy->s5.user) == 0) {
        for (int i = 0; i < 3; i++) s->s5.grip_words[i] = copy->s5.grip_words[i];
    }
    if (copy->s5.body.dynamic) {
        const body_block* ck = &copy->s5.body;
        if (stage5_drive_body(s, &ck->body, ck->policy_c, ck->policy_p, ck->policy_q) == 0) {
            s->s5.body.gravity = ck->gravity;
            s->s5.body.host_status = ck->host_status;
            s->s5.body.host_damping = ck->host_damping;
        }
    }
    // Resistance settings, wheel factors and flags were set outside the stage calls, so they are
    // carried over by hand.
    s->res = copy->res;
    for (int i = 0; i < 4; i++) {
        s->body_drag_factor[i] = copy->body_drag_factor[i];
        s->rolling_factor[i] = copy->rolling_factor[i];
    }
    s->hb_wheel_mask = copy->hb_wheel_mask;
    s->res_mode = copy->res_mode;
    s->res_flag[0] = copy->res_flag[0];
    s->res_flag[1] = copy->res_flag[1];
    delete copy;

    float v[2] = {host_velocity ? host_velocity[0] : 0.0f, host_velocity ? host_velocity[1] : 0.0f};
    double h = heading;
    // Host velocity projected on the heading and turned into m/s. With heading 0 and 0.5 per tick
    // it is 30, which on a 0.3 m radius gives 100 rad/s, so the wheels start rolling without slip.
    double f = (std::cos(h) * v[0] + std::sin(h) * v[1]) * 60.0;
    for (int i = 0; i < 4; i++) {
        s->wheel[i].spin = (float)(f / s->rec.radius[i]);
        s->wheel[i].direction = 0;
        brk_direction_post(&s->wheel[i].spin, &s->wheel[i].direction);
    }
    for (int i = 0; i < 2; i++) {
        s->body.momentum[i] = (float)((double)s->body.mass * 60.0 * v[i]);
        s->body.velocity[i] = (float)((double)s->body.momentum[i] / s->body.mass);
    }
    s->s4.forward_speed = (float)f;
    if (s->s5.contacts_on) {
        s->s5.speed_pair[0] = (float)f;
        s->s5.speed_pair[1] = (float)std::fabs(f);
    }
}

float stage1_drive_rpm(const drive_state* s) { return s ? (float)engine_rpm(s) : 0.0f; }

// Shifts the stored index so that reverse reads -1, neutral 0 and first 1. A null state also reads
// 0.
int32_t stage1_drive_gear(const drive_state* s) { return s ? s->engine.gear - 1 : 0; }
