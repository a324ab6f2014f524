// The shift-light rpm the driver derives for the HUD from the staged
// drivetrain's redline.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/main_hud.h"

TEST(MainHud, ShiftRpmFromTheRedline) {
    struct row {
        float redline, shift;
    };
    const row rows[] = {
        {8000, 7500}, {1000, 1000}, {1000.5f, 500.5f}, {999, 999}, {0.25f, 0.25f},
        {0, 0},       {-5, 0},      {NAN, 0},          {INFINITY, 0},
    };
    for (const row& r : rows) EXPECT_EQ(hud_host_shift_rpm(r.redline), r.shift) << r.redline;
}
