#include "driver/main_hud.h"

#include <cmath>

float hud_host_shift_rpm(float redline_rpm) {
    if (!std::isfinite(redline_rpm) || redline_rpm <= 0) return 0;
    if (redline_rpm <= 1000) return redline_rpm;
    return redline_rpm - 500;
}
