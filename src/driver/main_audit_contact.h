// Wheel-contact statistics of a driven run: per surface under the car, how
// often the four wheels held the ground, how many wheel probes found
// nothing or another surface, and how far the drawn tyre bottoms sit from
// the ground. The race audit's summary and the shot report print them.
// Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

struct scene;
struct car_profile;

enum { CONTACT_ROAD = 0, CONTACT_TERRAIN = 1, CONTACT_SURFACES = 2 };

struct contact_surface_stats {
    int64_t frames;
    int64_t patch_ok;    // all four wheels held the ground
    int64_t patch_held;  // the patch was held from the step before
    int64_t missing;     // wheel probes that found no ground
    int64_t mixed;       // wheel probes on another surface than the car's
    int32_t residual_known;
    float front[2], rear[2];  // residual min, max
    float axle_mismatch;      // largest left-right difference on one axle
};
struct contact_stats {
    int32_t valid;  // a step was counted
    contact_surface_stats surface[CONTACT_SURFACES];
};

extern contact_stats g_contact;

// The tyre-bottom residuals of the four wheels (front left, front right,
// rear left, rear right: plus and minus half the wheelbase and half the
// track of the car's profile): the tyre bottom's height minus the ground's
// under it, 0 and kind 0 where there is no ground. position is the car's
// contact point, up its body up vector; ride_offset and lift raise the
// tyre bottoms above the contact plane.
void wheel_contact_residuals(const scene* sc, const car_profile* profile, const float position[3], float heading,
                             const float up[3], float ride_offset, float lift, float residuals[4], int32_t kinds[4]);
// One step's counts: surface is the ground kind under the car (1 road,
// 2 terrain; others are not counted), all_held whether all four wheels held,
// probe_kinds the four wheels' probe kinds (0 none).
void contact_stats_add(contact_stats* s, int32_t surface, int32_t all_held, const int32_t probe_kinds[4],
                       const float residuals[4], const int32_t residual_kinds[4]);
// The CONTACT lines, road first; nothing when no step was counted.
void contact_stats_print(FILE* f, const contact_stats* s);
