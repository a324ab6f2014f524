// The HUD's gauge maths: texts, dials, colours, timing, screen fitting,
// minimap picking and the glyph atlas. Non-finite inputs never pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hud/hud_asset.h"

namespace {
// NaN compares false with everything, so a range check written as "reject if below or above" would
// let it through; most tests here feed it in for that reason.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// Each text function returns whether there is something to show and fills the caller's buffer,
// with an empty string when there is not.
TEST(HudGauge, Texts) {
    char buf[HA_TEXT_BUF];
    struct speed_row {
        double v;
        int metric;
        int want;
        const char* text;
    };
    // Metres per second become km/h (times 3.6) or mph, without the sign and with the fraction
    // cut: 0.27 x 3.6 = 0.972 gives "0". A result beyond the int range is refused: 6e8 x 3.6 =
    // 2.16e9 is too large, while 596523235 gives 2147483646 and just fits.
    const speed_row speeds[] = {
        {-10, 1, 1, "36"},  {10, 0, 1, "22"}, {0.27, 1, 1, "0"}, {kNan, 1, 0, ""},
        {kInf, 0, 0, ""},   {6e8, 1, 0, ""},  {596523235, 1, 1, "2147483646"},
    };
    for (const speed_row& r : speeds) {
        // Old text in the buffer shows that a refusal really empties it instead of leaving the
        // last value on screen.
        strcpy(buf, "stale");
        EXPECT_EQ(ha_speed(r.v, r.metric, buf), r.want) << r.v;
        EXPECT_STREQ(buf, r.text) << r.v;
    }
    struct gear_row {
        int gear, want;
        const char* text;
    };
    // Reverse is -1 and neutral 0; anything below -1 has no text.
    const gear_row gears[] = {{-2, 0, ""}, {-1, 1, "R"}, {0, 1, "N"}, {1, 1, "1"}, {6, 1, "6"}};
    for (const gear_row& r : gears) {
        strcpy(buf, "stale");
        EXPECT_EQ(ha_gear(r.gear, buf), r.want);
        EXPECT_STREQ(buf, r.text);
    }
    struct cash_row {
        int shown, available, suppressed;
        long long amount;
        char sep;
        int want;
        const char* text;
    };
    // Separator 0 turns grouping off. The largest amount needs 19 digits and 6 separators, so
    // HA_TEXT_BUF must hold at least 26 characters with the terminator. A negative amount is not
    // shown, and each of the three flags can hide the text by itself.
    const cash_row cash[] = {
        {1, 1, 0, 1234567, ',', 1, "1,234,567"},
        {1, 1, 0, 999, ',', 1, "999"},
        {1, 1, 0, 1000, ',', 1, "1,000"},
        {1, 1, 0, 0, ',', 1, "0"},
        {1, 1, 0, 1234567, 0, 1, "1234567"},
        {1, 1, 0, 9223372036854775807LL, '.', 1, "9.223.372.036.854.775.807"},
        {1, 1, 0, -5, ',', 0, ""},
        {0, 1, 0, 5, ',', 0, ""},
        {1, 0, 0, 5, ',', 0, ""},
        {1, 1, 1, 5, ',', 0, ""},
    };
    for (const cash_row& r : cash) {
        strcpy(buf, "stale");
        EXPECT_EQ(ha_cash(r.shown, r.available, r.suppressed, r.amount, r.sep, buf), r.want) << r.amount;
        EXPECT_STREQ(buf, r.text) << r.amount;
    }
    struct bank_row {
        int shown, available, hidden;
        long long amount;
        int resolved, want;
        const char* text;
    };
    // Unlike the cash, a bank text has three results: 1 shown, 0 switched off, and -1 when it
    // ought to show but the amount is negative or the text was not resolved.
    const bank_row bank[] = {
        {1, 1, 0, 250000, 1, 1, "250,000"}, {1, 1, 1, 250000, 1, 0, ""}, {0, 1, 0, 250000, 1, 0, ""},
        {1, 0, 0, 250000, 1, 0, ""},        {1, 1, 0, -1, 1, -1, ""},    {1, 1, 0, 250000, 0, -1, ""},
    };
    for (const bank_row& r : bank) {
        strcpy(buf, "stale");
        EXPECT_EQ(ha_bank(r.shown, r.available, r.hidden, r.amount, ',', r.resolved, buf), r.want);
        EXPECT_STREQ(buf, r.text);
    }
    // The run is 2 x 30 = 60 units long: alignment 0 starts at the anchor, 1 goes back by half
    // (100 - 30 = 70), 2 by the whole length (100 - 60 = 40).
    EXPECT_DOUBLE_EQ(ha_text_start(100, 2, 0, 30), 100);
    EXPECT_DOUBLE_EQ(ha_text_start(100, 2, 1, 30), 70);
    EXPECT_DOUBLE_EQ(ha_text_start(100, 2, 2, 30), 40);
    EXPECT_DOUBLE_EQ(ha_text_start(kNan, 2, 1, 30), 0);
}

TEST(HudGauge, Dials) {
    struct scale_row {
        double max, want;
    };
    // The dial takes the smallest tier that holds the maximum, so 7500 stays at 7500 and 7501
    // moves up to 8500. A maximum that is zero, negative or not finite gets the top tier.
    const scale_row scales[] = {{7500, 7500}, {7501, 8500}, {1, 7500},    {9500, 9500}, {9501, 10500},
                                {20000, 10500}, {0, 10500}, {-5, 10500}, {kNan, 10500}, {kInf, 10500}};
    for (const scale_row& r : scales) EXPECT_EQ(ha_scale(r.max), r.want) << r.max;

    // A maximum of 8000 selects the 8500 tier, whose full sweep is 235 degrees. The reading is
    // first held to the maximum, so 9000 rpm points at 8000 and not at the end of the dial.
    EXPECT_DOUBLE_EQ(ha_rpm_angle(9000, 8000), 8000 * 235.0 / 8500);
    EXPECT_DOUBLE_EQ(ha_rpm_angle(4000, 8000), 4000 * 235.0 / 8500);
    EXPECT_DOUBLE_EQ(ha_rpm_angle(-100, 8000), 0);
    EXPECT_DOUBLE_EQ(ha_rpm_angle(kNan, 8000), 0);
    EXPECT_DOUBLE_EQ(ha_rpm_angle(20000, kNan), 235);  // full scale of the top tier
    EXPECT_DOUBLE_EQ(ha_indicated_rpm(9000, 8000), 8000);
    // An infinite reading gives 0, not the maximum, so the check for finite input has to come
    // before the clamp.
    EXPECT_DOUBLE_EQ(ha_indicated_rpm(kInf, 8000), 0);
    // Without a usable maximum the limit is the top tier's 10500.
    EXPECT_DOUBLE_EQ(ha_indicated_rpm(12000, -1), 10500);
    EXPECT_DOUBLE_EQ(ha_indicated_rpm(-3, 8000), 0);

    // A starting value that none of the calls below would produce.
    double a = 9;
    EXPECT_EQ(ha_redline(1, 1, 6000, 8000, &a), 1);
    // Here the angle is taken over the 8000 passed in, not over a tier: 6000 x 235 / 8000 = 176.25
    // degrees.
    EXPECT_DOUBLE_EQ(a, 6000 * 235.0 / 8000);
    EXPECT_EQ(ha_redline(1, 1, -50, 8000, &a), 1);
    EXPECT_DOUBLE_EQ(a, 0);
    // A redline at the end of the scale leaves no arc to draw, which is a normal 0 and not an
    // error.
    EXPECT_EQ(ha_redline(1, 1, 8000, 8000, &a), 0);
    EXPECT_EQ(ha_redline(0, 1, 6000, 8000, &a), 0);
    EXPECT_EQ(ha_redline(1, 0, 6000, 8000, &a), 0);
    // Set again because the -50 case left 0 behind, which would hide whether the failing call
    // writes the angle.
    a = 9;
    EXPECT_EQ(ha_redline(1, 1, kNan, 8000, &a), -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ha_redline(1, 1, 6000, 0, &a), -1);

    struct shift_row {
        int enabled, available;
        double shift;
        int gear;
        double rpm, max;
        int mode, allowed, want;
    };
    // The light needs a forward gear and an indicated rpm that has reached the shift point. Mode 2
    // also asks for the last flag, mode 1 ignores it. A shift point of 0 or NaN is an error (-1),
    // whereas a NaN rpm just reads as 0 and keeps the light off.
    const shift_row shifts[] = {
        {1, 1, 6500, 3, 7000, 8000, 2, 1, 1}, {1, 1, 6500, 3, 6000, 8000, 2, 1, 0},
        {1, 1, 6500, 0, 7000, 8000, 2, 1, 0}, {1, 1, 6500, 3, 7000, 8000, 2, 0, 0},
        {1, 1, 6500, 3, 7000, 8000, 1, 0, 1}, {0, 1, 6500, 3, 7000, 8000, 1, 1, 0},
        {1, 1, kNan, 3, 7000, 8000, 1, 1, -1}, {1, 1, 0, 3, 7000, 8000, 1, 1, -1},
        {1, 1, 8500, 3, 9000, 8000, 1, 1, 0},  // the indicated rpm stops at the maximum
        {1, 1, 6500, 3, kNan, 8000, 1, 1, 0},
    };
    for (const shift_row& r : shifts) {
        EXPECT_EQ(ha_shift_mode(r.enabled, r.available, r.shift, r.gear, r.rpm, r.max, r.mode, r.allowed), r.want);
        // ha_shift knows neither mode nor permission, so the two functions must agree except where
        // mode 2 is refused permission.
        if (!(r.mode == 2 && !r.allowed)) {
            EXPECT_EQ(ha_shift(r.enabled, r.available, r.shift, r.gear, r.rpm, r.max), r.want);
        }
    }

    // The level runs linearly between the two end angles: 91 + 0.5 x (239 - 91) = 165. Levels
    // above 1 are held to 1.
    EXPECT_EQ(ha_nos_level(1, 1, 1, 0.5, 91, 239, &a), 2);
    EXPECT_DOUBLE_EQ(a, 165);
    EXPECT_EQ(ha_nos_level(1, 1, 1, 3, 91, 239, &a), 2);
    EXPECT_DOUBLE_EQ(a, 239);
    // An empty level returns 1 with angle 0, not the start angle 91, so callers have to tell
    // result 1 from result 2 before using the angle.
    EXPECT_EQ(ha_nos_level(1, 1, 1, -1, 91, 239, &a), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(ha_nos_level(1, 0, 1, 0.5, 91, 239, &a), 0);
    // A level or end angle that is not finite gives -1, apart from the 0 of a gauge that is
    // switched off.
    EXPECT_EQ(ha_nos_level(1, 1, 1, kNan, 91, 239, &a), -1);
    EXPECT_EQ(ha_nos_level(1, 1, 1, 0.5, 91, kInf, &a), -1);

    // Skins run from 0 to 10; a number outside falls back to skin 0 instead of failing.
    EXPECT_EQ(ha_skin(0), 0);
    EXPECT_EQ(ha_skin(10), 10);
    EXPECT_EQ(ha_skin(11), 0);
    EXPECT_EQ(ha_skin(-1), 0);
    // Zero lies along +y and the angle grows through -x: (-1, 0) is 90, (0, -1) is 180, (1, 0) is
    // 270.
    EXPECT_DOUBLE_EQ(ha_dial_angle(0, 1), 0);
    EXPECT_DOUBLE_EQ(ha_dial_angle(-1, 0), 90);
    EXPECT_DOUBLE_EQ(ha_dial_angle(1, 0), 270);
    EXPECT_DOUBLE_EQ(ha_dial_angle(0, -1), 180);
    EXPECT_DOUBLE_EQ(ha_dial_angle(kNan, 1), 0);
}

// Calibration takes the turn within the screen plane out of a needle's stored rotation, so that
// the gauge's own angle starts from zero, and keeps only whether the needle is flipped.
TEST(HudGauge, NeedleCalibration) {
    struct row {
        float q[4];
        int want;
        float out[4];
    };
    // Sine and cosine of the half angle: as a quaternion in x, y, z, w order this is a turn of 0.6
    // radians about z.
    const float s = (float)sin(0.3), c = (float)cos(0.3);
    // An accepted rotation becomes exactly one unit component, whatever its length or sign: -3 in
    // y gives 1 in y. A rotation that tilts the needle out of the plane, such as the quarter turn
    // about y in {0, 1, 0, 1}, is refused, as are NaN and lengths near zero.
    const row rows[] = {
        {{0, 0, s, c}, 1, {0, 0, 0, 1}},     // a turn in the plane of the screen
        {{0, 0, 0, 2}, 1, {0, 0, 0, 1}},
        {{0, -3, 0, 0}, 1, {0, 1, 0, 0}},    // flipped about y
        {{5, 0, 0, 0}, 1, {1, 0, 0, 0}},     // flipped about x
        {{0.5f, 0.5f, 0.5f, 0.5f}, 0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0, 1, 0, 1}, 0, {0, 1, 0, 1}},
        {{0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        {{NAN, 0, 0, 1}, 0, {NAN, 0, 0, 1}},
        {{1e-9f, 0, 0, 0}, 0, {1e-9f, 0, 0, 0}},
    };
    for (const row& r : rows) {
        hud_package_object o = {};
        memcpy(o.rotation, r.q, sizeof r.q);
        EXPECT_EQ(ha_needle_calibrate(&o), r.want) << r.q[0] << " " << r.q[1] << " " << r.q[2] << " " << r.q[3];
        // Refused rows stop here, since a NaN would not even compare equal to itself.
        if (!r.want) continue;
        for (int i = 0; i < 4; i++) EXPECT_EQ(o.rotation[i], r.out[i]);
    }
    EXPECT_EQ(ha_needle_calibrate(nullptr), 0);
}

TEST(HudGauge, Colours) {
    const uint8_t colour[4] = {10, 20, 30, 40}, hi[3] = {200, 210, 220};
    uint8_t out[4];
    struct row {
        int kind, gear, forced;
        double speed, first;
        bool highlighted;
    };
    // The highlight needs kind 1 and a gear above neutral. In first gear it applies while the
    // speed, without its sign, is below the limit: -3 against 5 passes, 6 does not. The forced
    // flag lights a higher gear at any speed, but neither neutral nor kind 0. A limit of 0 or
    // infinity never lights.
    const row rows[] = {
        {1, 1, 0, 3, 5, true},     {1, 1, 0, -3, 5, true},   {1, 1, 0, 6, 5, false},  {1, 2, 0, 3, 5, false},
        {1, 2, 1, 30, 5, true},    {1, 0, 1, 0, 5, false},   {0, 1, 1, 0, 5, false},  {1, 1, 0, kNan, 5, false},
        {1, 1, 0, 3, kInf, false}, {1, 1, 0, 3, 0, false},
    };
    for (const row& r : rows) {
        ha_text_tint(r.kind, r.gear, r.forced, r.speed, r.first, colour, hi, out);
        // Only red, green and blue change; the alpha of 40 comes from the text's own colour in
        // both cases.
        const uint8_t want[4] = {r.highlighted ? hi[0] : colour[0], r.highlighted ? hi[1] : colour[1],
                                 r.highlighted ? hi[2] : colour[2], 40};
        EXPECT_EQ(memcmp(out, want, 4), 0) << r.kind << " " << r.gear << " " << r.speed;
    }
    ha_setting_tint(colour, hi, out);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[3], 40);
    ha_setting_rgba(colour, out);
    EXPECT_EQ(memcmp(out, colour, 4), 0);
    // The default colour has three channels, so an alpha already chosen must survive the call.
    out[3] = 77;
    ha_shift_default_colour(out);
    EXPECT_EQ(out[0], 202);
    EXPECT_EQ(out[1], 244);
    EXPECT_EQ(out[2], 138);
    EXPECT_EQ(out[3], 77);

    // The tint multiplies the source and its alpha: 51 / 255 = 0.2. Green has no source and keeps
    // 100 x 0.8 = 80 of the destination; blue gets 100 x 0.2 = 20.
    const uint8_t src[4] = {255, 0, 100, 255}, tint[4] = {255, 255, 255, 51}, dst[3] = {0, 100, 0};
    double blended[3];
    ha_blend_over(src, tint, dst, blended);
    EXPECT_DOUBLE_EQ(blended[0], 255 * 0.2);
    EXPECT_DOUBLE_EQ(blended[1], 100 * 0.8);
    EXPECT_NEAR(blended[2], 100 * 0.2, 1e-12);

    // The third flag passes through unless the second is set without the first.
    EXPECT_EQ(ha_inherited_message_visuals(0, 0, 1), 1);
    EXPECT_EQ(ha_inherited_message_visuals(0, 1, 1), 0);
    EXPECT_EQ(ha_inherited_message_visuals(1, 1, 1), 1);
    EXPECT_EQ(ha_inherited_message_visuals(1, 0, 0), 0);
    EXPECT_DOUBLE_EQ(ha_glyph_coverage(255, 51), 51);
    EXPECT_DOUBLE_EQ(ha_glyph_coverage(kNan, 51), 0);
    // The tinted colour 1 x 0.8 is mixed half and half with the 0.2 behind it, giving 0.5; the 255
    // is full coverage.
    EXPECT_DOUBLE_EQ(ha_glyph_over(1, 0.5, 0.8, 255, 0.2), 1 * 0.8 * 0.5 + 0.5 * 0.2);
    EXPECT_DOUBLE_EQ(ha_glyph_over(kInf, 0.5, 0.8, 255, 0.2), 0);
}

// The glow depends only on the units elapsed: it fades in, flares, settles back and fades out, and
// nothing is kept between calls.
TEST(HudGauge, Glow) {
    struct row {
        double units;
        int visible, alpha;
        double width, height, flare;
    };
    // Alpha rises from 100 to 340 and is cut to a whole number: at 220 it is 255 x 120 / 240 =
    // 127.5, so 127. Each step of flare adds 5 to both sides, hence 74 x 42 at flare 2. From 620
    // on the glow is invisible.
    const row rows[] = {
        {99, 0, 0, 64, 32, 0},        {100, 0, 0, 64, 32, 0},      {220, 1, 127, 64, 32, 0},
        {340, 1, 255, 64, 32, 0},     {350, 1, 255, 69, 37, 1},    {360, 1, 255, 74, 42, 2},
        {420, 1, 255, 74, 42, 2},     {470, 1, 255, 69, 37, 1},    {480, 1, 255, 64, 32, 0},
        {550, 1, 250, 64, 32, 0},     {619, 1, 3, 64, 32, 0},      {620, 0, 0, 64, 32, 0},
        {700, 0, 0, 64, 32, 0},       {800, 0, 0, 64, 32, 0},      {kNan, 0, 0, 64, 32, 0},
        {kInf, 0, 0, 64, 32, 0},
    };
    for (const row& r : rows) {
        // Left unset on purpose of the checks below: ha_glow has to fill every field even when it
        // returns 0, with the plain 64 x 32 size.
        hud_glow g;
        EXPECT_EQ(ha_glow(r.units, &g), r.visible) << r.units;
        EXPECT_EQ(g.visible, r.visible) << r.units;
        EXPECT_EQ(g.alpha, r.alpha) << r.units;
        // The fraction follows the whole-number alpha, so at 220 it is 127 / 255 and not 0.5.
        EXPECT_DOUBLE_EQ(g.fraction, r.alpha / 255.0) << r.units;
        EXPECT_DOUBLE_EQ(g.width, r.width) << r.units;
        EXPECT_DOUBLE_EQ(g.height, r.height) << r.units;
        EXPECT_DOUBLE_EQ(g.flare, r.flare) << r.units;
    }
    // The alpha never drops between full and the fade.
    int last = 0;
    for (double u = 101; u < 492; u += 0.5) {
        hud_glow g;
        ha_glow(u, &g);
        EXPECT_GE(g.alpha, last) << u;
        last = g.alpha;
    }

    // Elapsed time divided by the length of a unit: 500 / 2 = 250. A unit that cannot divide gives
    // NaN, which ha_glow above turns into an invisible glow.
    EXPECT_DOUBLE_EQ(ha_glow_units(500, 2), 250);
    EXPECT_TRUE(std::isnan(ha_glow_units(500, 0)));
    EXPECT_TRUE(std::isnan(ha_glow_units(kNan, 1)));
    EXPECT_TRUE(std::isnan(ha_glow_units(1, kInf)));
    struct trig {
        int enabled;
        double now;
        int running;
        double start, unit;
        int want;
    };
    // A running glow blocks a new one until 800 units have passed: started at 200 it may restart
    // at 1000, started at 201 it may not. A start that is NaN or lies in the future counts as
    // finished, so a clock that was set back cannot block the glow for good.
    const trig trigs[] = {
        {1, 1000, 0, 0, 1, 1},    {0, 1000, 0, 0, 1, 0},     {1, kNan, 0, 0, 1, 0},   {1, 1000, 0, 0, 0, 0},
        {1, 1000, 1, 500, 1, 0},  {1, 1000, 1, 200, 1, 1},   {1, 1000, 1, 1500, 1, 1}, {1, 1000, 1, kNan, 1, 1},
        {1, 1000, 1, 201, 1, 0},
    };
    for (const trig& t : trigs) EXPECT_EQ(ha_glow_trigger(t.enabled, t.now, t.running, t.start, t.unit), t.want);
}

TEST(HudGauge, ShiftLight) {
    // Starts as running, to show that a call with the light off clears the state.
    hud_shift_state st = {1, 5};
    EXPECT_EQ(ha_shift_elapsed(&st, 0, 100), 0);
    EXPECT_EQ(st.running, 0);
    // The first call with the light on records the time and returns 0; later calls measure from
    // there, so 350 - 100 = 250.
    EXPECT_EQ(ha_shift_elapsed(&st, 1, 100), 0);
    EXPECT_EQ(st.running, 1);
    EXPECT_EQ(st.start, 100);
    EXPECT_EQ(ha_shift_elapsed(&st, 1, 350), 250);
    EXPECT_EQ(ha_shift_elapsed(&st, 1, 50), 0);  // the clock went back: start again
    EXPECT_EQ(st.start, 50);
    EXPECT_TRUE(std::isnan(ha_shift_elapsed(&st, 1, kNan)));
    // The NaN is stored as the start, and the next finite time therefore begins a new run at 70
    // instead of measuring from 50.
    EXPECT_TRUE(std::isnan(st.start));
    EXPECT_EQ(ha_shift_elapsed(&st, 1, 70), 0);
    EXPECT_EQ(st.start, 70);

    struct row {
        int enabled;
        double elapsed, unit;
        double want;
        int forced;
    };
    // The brightness repeats every 1200 units: full at 579, half at 590, dark at 1199, full again
    // at 1200. With a unit of 2, 1180 is also 590 units. Unusable times give full brightness and
    // set the forced flag, so the light fails lit, not dark. In the last row both inputs are
    // finite but the quotient overflows, which gives 0 without the flag.
    const row rows[] = {
        {1, 0, 1, 1, 0},        {1, 579, 1, 1, 0},       {1, 590, 1, 0.5, 0},   {1, 1199, 1, 0, 0},
        {1, 1200, 1, 1, 0},     {1, 1180, 2, 0.5, 0},    {0, 590, 1, 1, 0},     {1, -1, 1, 1, 1},
        {1, kNan, 1, 1, 1},     {1, 590, 0, 1, 1},       {1, 590, kInf, 1, 1},  {1, 1e308, 1e-308, 0, 0},
    };
    for (const row& r : rows) {
        // A value outside 0 and 1 shows that the flag is written in every case.
        int forced = 7;
        EXPECT_DOUBLE_EQ(ha_shift_flash(r.enabled, r.elapsed, r.unit, &forced), r.want) << r.elapsed;
        EXPECT_EQ(forced, r.forced) << r.elapsed;
    }
}

TEST(HudGauge, Fitting) {
    struct parse_row {
        const char* name;
        int want;
    };
    // Names match whole and without regard to case; trailing text, as in "wide   x", makes them
    // unknown (-1).
    const parse_row parses[] = {{"WIDE", 0}, {"wide", 0}, {"4x3", 1}, {"4X3", 1}, {"4:3", 1},     {"43", 1},
                                {"16:9", -1}, {"", -1},   {nullptr, -1}, {"wide   x", -1}, {"4", -1}};
    for (const parse_row& r : parses) EXPECT_EQ(ha_fit_parse(r.name), r.want) << (r.name ? r.name : "null");
    EXPECT_STREQ(ha_fit_name(1), "4:3");
    EXPECT_STREQ(ha_fit_name(0), "wide");
    // An unknown mode counts as wide, in the name here and in the scale below.
    EXPECT_STREQ(ha_fit_name(7), "wide");

    double s = 0, off = 0;
    // The layout is 640 x 480 and the smaller ratio wins: min(1920 / 640, 1080 / 480) = 2.25. The
    // offset is the spare width on each side in layout units: (1920 / 2.25 - 640) / 2 = 106.67. In
    // 4:3 the spare width stays unused.
    ASSERT_EQ(ha_fit_scale(HA_FIT_WIDE, 1920, 1080, &s, &off), 1);
    EXPECT_DOUBLE_EQ(s, 2.25);
    EXPECT_NEAR(off, 106.66666666666667, 1e-9);
    ASSERT_EQ(ha_fit_scale(HA_FIT_4X3, 1920, 1080, &s, &off), 1);
    EXPECT_DOUBLE_EQ(s, 2.25);
    EXPECT_EQ(off, 0);
    ASSERT_EQ(ha_fit_scale(7, 1920, 1080, &s, &off), 1);
    EXPECT_NEAR(off, 106.66666666666667, 1e-9);
    // A tall window is limited by its width, min(1, 2) = 1; the outputs may be null.
    ASSERT_EQ(ha_fit_scale(HA_FIT_WIDE, 640, 960, &s, nullptr), 1);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_EQ(ha_fit_scale(HA_FIT_WIDE, 0, 1080, &s, &off), 0);
    EXPECT_EQ(ha_fit_scale(HA_FIT_WIDE, kInf, 1080, &s, &off), 0);
    EXPECT_EQ(ha_fit_scale(HA_FIT_WIDE, 1920, kNan, nullptr, nullptr), 0);

    // An x far enough to one side belongs to that edge, anything nearer or not finite to the
    // centre.
    EXPECT_EQ(ha_fit_anchor(-200), -1);
    EXPECT_EQ(ha_fit_anchor(200), 1);
    EXPECT_EQ(ha_fit_anchor(0), 0);
    EXPECT_EQ(ha_fit_anchor(106.66666666666667), 0);
    EXPECT_EQ(ha_fit_anchor(-kInf), 0);
    EXPECT_EQ(ha_fit_anchor(kNan), 0);
    // Edge objects move outward by the offset and centred ones stay put. An unusable screen size
    // means no movement.
    EXPECT_NEAR(ha_fit_translation(HA_FIT_WIDE, 1920, 1080, -200), -106.67, 0.01);
    EXPECT_EQ(ha_fit_translation(HA_FIT_WIDE, 1920, 1080, 0), 0);
    EXPECT_EQ(ha_fit_translation(HA_FIT_4X3, 1920, 1080, 300), 0);
    EXPECT_EQ(ha_fit_translation(HA_FIT_WIDE, -1, 1080, 300), 0);

    hud_fit f;
    ASSERT_EQ(ha_fit_point(HA_FIT_WIDE, 1920, 1080, -200, -200, 10, &f), 1);
    EXPECT_DOUBLE_EQ(f.scale, 2.25);
    // The order matters: the shift is in layout units, so it is added before the scale, and the
    // screen's half width comes last.
    EXPECT_NEAR(f.x, (-106.66666666666667 - 200) * 2.25 + 960, 1e-9);
    EXPECT_DOUBLE_EQ(f.y, 540 + 22.5);
    EXPECT_EQ(ha_fit_point(HA_FIT_WIDE, 1920, 1080, 0, kNan, 10, &f), 0);
    ASSERT_EQ(ha_fit(1280, 480, 10, -10, &f), 1);
    EXPECT_DOUBLE_EQ(f.scale, 1);
    EXPECT_DOUBLE_EQ(f.x, 650);
    // y grows downwards from the screen's middle: 240 - 10 = 230.
    EXPECT_DOUBLE_EQ(f.y, 230);
    EXPECT_EQ(ha_fit(1280, 0, 10, -10, &f), 0);
}

TEST(HudGauge, Maps) {
    hud_map_pos m;
    ASSERT_EQ(ha_map(100, 200, 2, 110, 180, 0, 500, &m), 1);
    // World units divided by 2 per map unit: (110 - 100) / 2 = 5. For y the difference is
    // reversed, (200 - 180) / 2 = 10, as the map's y runs against the world's.
    EXPECT_DOUBLE_EQ(m.x, 5);
    EXPECT_DOUBLE_EQ(m.y, 10);
    EXPECT_DOUBLE_EQ(m.range, 250);
    EXPECT_EQ(ha_map(100, 200, 0, 110, 180, 0, 500, &m), 0);
    EXPECT_EQ(ha_map(100, 200, 2, 110, 180, 0, 0, &m), 0);
    EXPECT_EQ(ha_map(100, 200, 2, 110, 180, kNan, 500, &m), 0);
    EXPECT_EQ(ha_map(kInf, 200, 2, 110, 180, 0, 500, &m), 0);
    // Finite inputs are not enough, so the results need their own check: 1e300 / 1e-300 is
    // infinite.
    EXPECT_EQ(ha_map(0, 0, 1e-300, 1e300, 0, 0, 500, &m), 0);  // result overflows

    // An upright, unscaled map, so each case below can be worked out by hand; picking runs the
    // drawing's transform backwards from screen to world.
    hud_map_view v = {};
    v.centre_x = 100, v.centre_y = -50;
    v.m00 = 1, v.m11 = 1;
    v.width = 200, v.height = 100;
    v.world_x = 1000, v.world_y = 2000;
    v.range = 400;
    v.viewport_width = 1280, v.viewport_height = 960;  // scale 2
    v.valid = 1;
    double wx = 0, wy = 0;
    // The map's centre on screen: 640 + 2 x 100, 480 - 2 x 50.
    ASSERT_EQ(ha_map_pick(&v, 840, 380, 1, &wx, &wy), 1);
    EXPECT_DOUBLE_EQ(wx, 1000);
    EXPECT_DOUBLE_EQ(wy, 2000);
    // Half the map's width to the right: u = 0.5.
    ASSERT_EQ(ha_map_pick(&v, 840 + 200, 380, 1, &wx, &wy), 1);
    // 200 pixels / scale 2 = 100 layout units, half of the width 200; half of the range 400 is 200
    // world units.
    EXPECT_DOUBLE_EQ(wx, 1200);
    EXPECT_DOUBLE_EQ(wy, 2000);
    // Turned a quarter: the same click lies along -y of the world.
    v.angle = M_PI / 2;
    ASSERT_EQ(ha_map_pick(&v, 840 + 200, 380, 1, &wx, &wy), 1);
    EXPECT_NEAR(wx, 1000, 1e-9);
    EXPECT_NEAR(wy, 1800, 1e-9);
    v.angle = 0;
    // Below the map's centre: t = 0.25 moves the world point to lower y.
    ASSERT_EQ(ha_map_pick(&v, 840, 380 + 50, 1, &wx, &wy), 1);
    EXPECT_DOUBLE_EQ(wy, 2000 - 0.25 * 400);

    struct bad {
        const char* what;
        hud_map_view view;
        double x, y, check;
    };
    // Changes a copy, so that each bad row differs from the working view in one respect only.
    auto with = [&](auto f) {
        hud_map_view c = v;
        f(&c);
        return c;
    };
    // The click 202 pixels to the right is u = 0.505, just past the edge at 0.5. The tiny matrix
    // has a determinant of 1e-14: not zero, but too small to invert with any meaning.
    const bad bads[] = {
        {"outside", v, 840 + 202, 380, 1},
        {"invalid", with([](hud_map_view* c) { c->valid = 0; }), 840, 380, 1},
        {"no viewport", with([](hud_map_view* c) { c->viewport_width = 0; }), 840, 380, 1},
        {"flat matrix", with([](hud_map_view* c) { c->m11 = 0; }), 840, 380, 1},
        {"tiny determinant", with([](hud_map_view* c) { c->m00 = c->m11 = 1e-7; }), 840, 380, 1},
        {"nan matrix", with([](hud_map_view* c) { c->m01 = NAN; }), 840, 380, 1},
        {"zero range", with([](hud_map_view* c) { c->range = 0; }), 840, 380, 1},
        {"zero width", with([](hud_map_view* c) { c->width = 0; }), 840, 380, 1},
        {"nan click", v, kNan, 380, 1},
        {"bad check", v, 840, 380, 0},
        {"nan check", v, 840, 380, kNan},
        {"nan world", with([](hud_map_view* c) { c->world_x = NAN; }), 840, 380, 1},
    };
    for (const bad& b : bads) {
        // A failed pick must leave the caller's old point alone, so the outputs start at a value
        // no pick would give.
        wx = wy = 7;
        EXPECT_EQ(ha_map_pick(&b.view, b.x, b.y, b.check, &wx, &wy), 0) << b.what;
        EXPECT_EQ(wx, 7) << b.what;
    }
    EXPECT_EQ(ha_map_pick(nullptr, 0, 0, 1, &wx, &wy), 0);

    struct widget_row {
        int shown, wanted, resolved, available;
        int show[6], report;
    };
    // A hidden widget shows nothing and reports nothing. One that is wanted but unresolved also
    // shows nothing, but reports it. Not wanted drops the last two parts; not available drops only
    // the fourth and reports.
    const widget_row widgets[] = {
        {0, 1, 1, 1, {0, 0, 0, 0, 0, 0}, 0}, {1, 1, 0, 1, {0, 0, 0, 0, 0, 0}, 1},
        {1, 0, 1, 1, {1, 1, 1, 1, 0, 0}, 0}, {1, 1, 1, 1, {1, 1, 1, 1, 1, 1}, 0},
        {1, 1, 1, 0, {1, 1, 1, 0, 1, 1}, 1},
    };
    for (const widget_row& r : widgets) {
        hud_widget_plan p;
        ha_widget(r.shown, r.wanted, r.resolved, r.available, &p);
        EXPECT_EQ(memcmp(p.show, r.show, sizeof r.show), 0);
        EXPECT_EQ(p.report, r.report);
    }
}

TEST(HudGauge, GlyphQuad) {
    hud_glyph g = {};
    // The x offset is signed and the y offset is not: 200 read as a signed byte would be -56 and
    // put the top at 50 - 168 instead of 50 + 600.
    g.atlas_x = 10, g.atlas_y = 20, g.width = 4, g.height = 1, g.offset_x = -2, g.offset_y = 200;
    hud_glyph_quad q;
    ASSERT_EQ(ha_glyph_quad(&g, 1.0 / 64, 1.0 / 32, 100, 50, 2, 3, 1, &q), 1);
    EXPECT_DOUBLE_EQ(q.x0, 96);
    EXPECT_DOUBLE_EQ(q.y0, 650);  // the y offset counts unsigned
    EXPECT_DOUBLE_EQ(q.x1, 104);
    EXPECT_DOUBLE_EQ(q.y1, 653);
    // The inset moves both ends in by half a texel, from 10..14 to 10.5..13.5, so that linear
    // filtering does not reach the neighbouring glyph.
    EXPECT_DOUBLE_EQ(q.u0, 10.5 / 64);
    EXPECT_DOUBLE_EQ(q.u1, 13.5 / 64);
    EXPECT_DOUBLE_EQ(q.v0, 20.0 / 32);  // height 1: no inset on v
    EXPECT_DOUBLE_EQ(q.v1, 21.0 / 32);
    ASSERT_EQ(ha_glyph_quad(&g, 1.0 / 64, 1.0 / 32, 100, 50, 2, 3, 0, &q), 1);
    EXPECT_DOUBLE_EQ(q.u0, 10.0 / 64);
    EXPECT_DOUBLE_EQ(q.u1, 14.0 / 64);
    EXPECT_EQ(ha_glyph_quad(nullptr, 1, 1, 0, 0, 1, 1, 0, &q), 0);
    EXPECT_EQ(ha_glyph_quad(&g, 1, 1, kNan, 0, 1, 1, 0, &q), 0);
    // A glyph without area has no quad, which callers see as 0.
    g.width = 0;
    EXPECT_EQ(ha_glyph_quad(&g, 1, 1, 0, 0, 1, 1, 0, &q), 0);
}

namespace {
// Each texel carries its own position, x + 1 in the lowest byte and y + 1 in the next, so a copied
// texel tells where it came from. Coordinates up to 254 fit.
uint32_t px_at(int x, int y) { return (uint32_t)(x + 1) | (uint32_t)(y + 1) << 8 | 0x55u << 16 | 0xFFu << 24; }
std::vector<uint32_t> picture(int w, int h) {
    std::vector<uint32_t> p((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p[(size_t)y * w + x] = px_at(x, y);
    return p;
}
// Width and height are kept in a byte, so 255 is the largest side a test can ask for.
hud_glyph glyph(int x, int y, int w, int h) {
    hud_glyph g = {};
    g.atlas_x = (uint16_t)x, g.atlas_y = (uint16_t)y, g.width = (uint8_t)w, g.height = (uint8_t)h;
    return g;
}
}  // namespace

TEST(HudGauge, GlyphAtlas) {
    const std::vector<uint32_t> img = picture(16, 16);
    const hud_glyph gs[] = {glyph(0, 0, 3, 2), glyph(5, 5, 4, 4), glyph(0, 0, 0, 5), glyph(14, 14, 4, 4),
                            glyph(1, 8, 6, 3)};
    hud_glyph_atlas a;
    ASSERT_EQ(ha_glyph_atlas(img.data(), 16, 16, gs, 5, &a), 1);
    EXPECT_EQ(a.width, 16u);
    ASSERT_EQ(a.place_count, 5u);
    // Shelf 1: cells 5 wide and 6 wide (cursor 11); the third cell (8 wide) opens shelf 2 below the 6-high one.
    EXPECT_EQ(a.places[0].placed, 1);
    // Places name the glyph's first texel inside its one-texel border: the cell starts at 0, the
    // glyph at 1.
    EXPECT_EQ(a.places[0].x, 1);
    EXPECT_EQ(a.places[0].y, 1);
    EXPECT_EQ(a.places[1].x, 6);
    EXPECT_EQ(a.places[1].y, 1);
    EXPECT_EQ(a.places[2].placed, 1);  // empty glyph: placed without a cell
    EXPECT_EQ(a.places[3].placed, 0);  // outside the image
    EXPECT_EQ(a.places[4].x, 1);
    EXPECT_EQ(a.places[4].y, 7);
    // A shelf is as high as its tallest cell: 4 + 2 on the first, 3 + 2 on the second.
    EXPECT_EQ(a.height, 6u + 5u);
    auto at = [&](int x, int y) { return a.pixels[(size_t)y * a.width + x]; };
    // The glyph's texels, and its border: the nearest edge colour at alpha 0.
    EXPECT_EQ(at(6, 1), px_at(5, 5));
    EXPECT_EQ(at(9, 4), px_at(8, 8));
    EXPECT_EQ(at(5, 0), px_at(5, 5) & 0x00FFFFFFu);
    EXPECT_EQ(at(10, 5), px_at(8, 8) & 0x00FFFFFFu);
    EXPECT_EQ(at(5, 2), px_at(5, 6) & 0x00FFFFFFu);
    EXPECT_EQ(at(15, 15 - 5), 0u);  // untouched: transparent black
    ha_glyph_atlas_free(&a);
    EXPECT_EQ(a.pixels, nullptr);

    // One glyph wider than the image: the atlas grows, the glyph is not placed.
    const hud_glyph wide[] = {glyph(0, 0, 20, 2)};
    ASSERT_EQ(ha_glyph_atlas(img.data(), 16, 16, wide, 1, &a), 1);
    // 20 texels and two border columns. The height stays 1 because no cell was opened.
    EXPECT_EQ(a.width, 22u);
    EXPECT_EQ(a.height, 1u);
    EXPECT_EQ(a.places[0].placed, 0);
    ha_glyph_atlas_free(&a);

    // No glyphs: a transparent row of the input width.
    ASSERT_EQ(ha_glyph_atlas(img.data(), 16, 16, nullptr, 0, &a), 1);
    EXPECT_EQ(a.width, 16u);
    EXPECT_EQ(a.height, 1u);
    EXPECT_EQ(a.pixels[3], 0u);
    ha_glyph_atlas_free(&a);

    EXPECT_EQ(ha_glyph_atlas(nullptr, 16, 16, gs, 1, &a), 0);
    EXPECT_EQ(ha_glyph_atlas(img.data(), 0, 16, gs, 1, &a), 0);
    EXPECT_EQ(ha_glyph_atlas(img.data(), 4097, 16, gs, 1, &a), 0);
    // A null list is accepted only together with a count of 0.
    EXPECT_EQ(ha_glyph_atlas(img.data(), 16, 16, nullptr, 1, &a), 0);
    EXPECT_EQ(ha_glyph_atlas(img.data(), 16, 16, gs, 16385, &a), 0);

    // Shelves past 4096 rows refuse the whole atlas: cells of 3 x 257, one
    // per shelf; 15 fit in 3855 rows, 16 would need 4112.
    const std::vector<uint32_t> tall = picture(1, 255);
    const std::vector<hud_glyph> many(16, glyph(0, 0, 1, 255));
    ASSERT_EQ(ha_glyph_atlas(tall.data(), 1, 255, many.data(), 15, &a), 1);
    EXPECT_EQ(a.width, 3u);
    EXPECT_EQ(a.height, 15u * 257u);
    EXPECT_EQ(a.places[14].y, 14 * 257 + 1);
    ha_glyph_atlas_free(&a);
    EXPECT_EQ(ha_glyph_atlas(tall.data(), 1, 255, many.data(), 16, &a), 0);
    // A refused atlas owns nothing, so there is nothing to free.
    EXPECT_EQ(a.pixels, nullptr);
}

TEST(HudGauge, SampleLinear) {
    // Red is the lowest byte and alpha the highest. In reading order: opaque black, opaque red,
    // blue with alpha 0, white with alpha 128.
    const uint32_t img[4] = {0xFF000000u, 0xFF0000FFu, 0x00FF0000u, 0x80FFFFFFu};  // 2 x 2
    double out[4];
    ha_sample_linear(img, 2, 2, 0.25, 0.25, out);  // texel (0, 0)'s centre
    EXPECT_DOUBLE_EQ(out[0], 0);
    EXPECT_DOUBLE_EQ(out[3], 1);
    ha_sample_linear(img, 2, 2, 0.5, 0.25, out);  // half way to texel (1, 0)
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    // The point where all four texels meet weighs each by a quarter, alpha included.
    ha_sample_linear(img, 2, 2, 0.5, 0.5, out);
    EXPECT_DOUBLE_EQ(out[0], (0 + 255 + 0 + 255) / 4.0 / 255);
    EXPECT_DOUBLE_EQ(out[3], (255 + 255 + 0 + 128) / 4.0 / 255);
    ha_sample_linear(img, 2, 2, -3, 9, out);  // clamped to texel (0, 1)
    EXPECT_DOUBLE_EQ(out[2], 1);
    EXPECT_DOUBLE_EQ(out[3], 0);
    // The clamp must come before the conversion to an integer, which 1e300 would overflow; the
    // result is the last column's red.
    ha_sample_linear(img, 2, 2, 1e300, 0.25, out);
    EXPECT_DOUBLE_EQ(out[0], 1);
    // Without a usable position or image the sample is transparent.
    ha_sample_linear(img, 2, 2, kNan, 0.25, out);
    EXPECT_DOUBLE_EQ(out[3], 0);
    ha_sample_linear(nullptr, 2, 2, 0.5, 0.5, out);
    EXPECT_DOUBLE_EQ(out[3], 0);
}
