// Reports over the cars of the data folder: two cars driven side by side on
// flat road, and the body and wheel measures of the whole fleet.
#pragma once

enum {
    FLEET_MAX_CARS = 128,
    COMPARE_STRAIGHT_TICKS = 3600,
    COMPARE_TURN_TICKS = 120,
};
// The turn run's entry speed: 50 km/h in metres per tick.
#define COMPARE_TURN_SPEED 0.2314815f

// Both return the exit status (0).
int vehicle_compare(const char* data_dir, const char* car_a, const char* car_b);
int fleet_census(const char* data_dir);
