// What the traffic files share and nothing outside the folder uses.
#pragma once
#include <cmath>

#include "ai/ai.h"

// std::hypot of two floats as the C library works it out for finite ones
// (both squares and their sum in double, then one rounding), without the
// call; the library's own answer for the others.
inline float ai_hypot(float x, float y) {
    if (std::isfinite(x) && std::isfinite(y)) return (float)std::sqrt((double)x * x + (double)y * y);
    return std::hypot(x, y);
}

// The corner trims of one cursor place, each worked out on its first use:
// a tick asks about its place's corners several times, and the network
// does not change meanwhile.
struct traffic_trims {
    int32_t previous, start, end, after;
    uint32_t known;  // 1: in, 2: out
    float in, out;   // traffic_corner_trim of (previous, start, end) and of (start, end, after)
};
inline traffic_trims traffic_trims_none() { return traffic_trims{-2, -2, -2, -2, 0u, 0.0f, 0.0f}; }

// traffic_path_pose and traffic_turn_speed taking the trims from trims (for
// its place, which it then holds).
void traffic_path_pose_trims(const ai_roads* roads, const traffic_slot* cursor, traffic_trims* trims, float* x,
                             float* y, float* heading);
float traffic_turn_speed_trims(const ai_roads* roads, const traffic_slot* slot, traffic_trims* trims);
