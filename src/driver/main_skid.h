// The driver's own tyre effects of the player's car: straight skid streaks
// behind the rear wheels (arcade model only) and tyre-smoke puffs. The
// simulation step emits and ages them; the drawing only reads them. Fixed
// arrays, no allocation; main thread only.
#pragma once
#include <cstdint>

enum { SKID_SEGMENTS = 700, SMOKE_PUFFS = 512, SMOKE_PUFFS_PER_SIDE = 3 };

// One streak from start to end; life is its alpha (1 when written), never
// clamped below 0.
struct skid_segment {
    float start[3];
    float end[3];
    float life;
};

// A ring: the oldest segments are overwritten once it is full.
struct skid_ring {
    skid_segment seg[SKID_SEGMENTS];
    int32_t write;  // next slot, 0..699
    int32_t count;  // stored segments, 0..700
};

struct smoke_puff {
    float pos[3];
    float drift[2];  // metres per step
    float rise;      // metres per step
    float life;
    float size;
};

struct smoke_cloud {
    smoke_puff puff[SMOKE_PUFFS];
    int32_t count;  // 0..512; removal swaps with the last puff
};

// One non-negative pseudo-random integer per call (C's rand by default).
typedef int (*skid_rand_fn)(void* user);

// The emitter of the step: the two emitter points of the last skidding step,
// whether the previous step skidded, and the random source.
struct skid_emitter {
    float prev_right[2];
    float prev_left[2];
    float prev_height;
    int32_t prev_skid;
    skid_rand_fn rand;  // null: C's rand
    void* rand_user;
};

// The player's effects for the run; the drawing reads both.
extern skid_ring skid;
extern smoke_cloud smoke;
extern skid_emitter g_skid_emitter;

// Empties the ring and the puffs and forgets the previous step (before the
// loop).
void skid_reset(skid_ring* ring, smoke_cloud* cloud, skid_emitter* emitter);

// One step, after the tyre marks: with the skid flag set, streaks (arcade
// model, the previous step also skidding) and three puffs per side from the
// two points 1 m either side of the car's rear, 1.6 m behind its position;
// then every puff ages (drifts, rises, grows, fades) and a spent one is
// replaced by the last.
void skid_smoke_step(skid_ring* ring, smoke_cloud* cloud, skid_emitter* emitter, const float position[3],
                     float heading, int skidding, int arcade);

// The streaks' fade of one step.
void skid_fade(skid_ring* ring);

// End of the step: the skid flag becomes the previous one.
void skid_end_step(skid_emitter* emitter, int skidding);
