// Reports over the cars of the data folder: two cars driven side by side on
// flat road, and the body and wheel measures of the whole fleet.
#pragma once

#include "physics/physics.h"

enum {
    FLEET_MAX_CARS = 128,
    COMPARE_STRAIGHT_TICKS = 3600,
    COMPARE_TURN_TICKS = 120,
};
// The turn run's entry speed: 50 km/h in metres per tick.
#define COMPARE_TURN_SPEED 0.2314815f

// One car's figures on flat road: the straight run from rest and the
// full-lock turn from 50 km/h.
struct compare_run {
    float t100;  // seconds to 100 km/h, -1 when never reached
    float top_kmh;
    float radius;  // metres; 0 when the car did not turn
    float yaw;     // radians
    float slide;   // the last tick's lateral slide
};
void compare_drive(const vehicle_ratios* ratios, compare_run* out);

// Both return the exit status (0).
int vehicle_compare(const char* data_dir, const char* car_a, const char* car_b);
int fleet_census(const char* data_dir);
