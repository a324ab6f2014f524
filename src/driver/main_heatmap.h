// The developer heat map and the traffic stuck sampler: where AI cars had to
// be pushed out of walls or apart, and which traffic cars stand still. Both
// live in the shared debug record's heat-map block, where the inspector shows
// and clears them; the step feeds them while tracking is active. Main thread
// only.
#pragma once
#include <cstdint>

#include "devui/dbg_state.h"

struct ai_car;
struct traffic_slot;

enum {
    HEAT_SAMPLE_TICKS = 15,  // 0.25 s
    HEAT_CONTACT_WORLD = 0,
    HEAT_CONTACT_CAR = 1,
};

// What the loop keeps of the tracking between frames.
struct heat_tracker {
    int32_t active;
    int32_t tick;  // steps since the last sample
};

// One push of a car, before and after, of kind HEAT_CONTACT_*. Pushes under
// a micrometre and unusable positions are ignored.
void heatmap_contact(heatmap* h, const float before[3], const float after[3], int32_t kind);
// One traffic car's sample: speed in metres per second. Keys of -1 give the
// car a cell of its own at its position.
void heatmap_car(heatmap* h, int32_t index, int32_t identity, int32_t key_a, int32_t key_b, const float a[2],
                 const float b[2], const float position[3], float speed, int32_t context);
// The start of a sample: the clock, the stuck cells and the seen flags; the
// cells' heat decays and cells silent for a minute expire.
void heatmap_sample_begin(heatmap* h);
// The contact hook handed to the AI while tracking is active.
void traffic_heat_contact(const float before[3], const ai_car* car, int32_t kind);

// Once per frame before the steps: tracking is active while the switch is on,
// the player's car is simulated and the race state is racing or free roam. A
// change clears the car records and restarts the sample ticks. Sets or clears
// the AI's contact hook; returns the active flag.
int heat_tracking_frame(heat_tracker* t, heatmap* h, int32_t on, int32_t simulated, int32_t racing);
// One step while active: 1 when this step takes a sample (every 15th).
int heat_sample_due(heat_tracker* t);
// A sample of the traffic cars: car i drives slot i; only active slots
// count. With roaming set, slots AI_ROAMING_FIRST and AI_ROAMING_LAST are the
// roaming racers (context 1).
void heat_sample_traffic(heatmap* h, const ai_car* cars, const traffic_slot* slots, int32_t count, int32_t roaming);
