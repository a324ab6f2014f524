// Probes of the loaded world that print during start-up and let it go on:
// the Z spans of near-vertical road and terrain faces against the rail band,
// one named mesh against a probe point, and the meshes covering a point.
// Pure reports over a scene; main thread only.
#pragma once
#include <cstdint>

#include "data/kz_mesh.h"

struct main_run;

enum { RB_BINS = 8, WP_OCCUPANCY_CELLS = 64 };

// The rail-band survey's figures, per category (0 road, 1 terrain).
struct rail_band {
    int64_t faces[2][RB_BINS];
    int64_t in_band[2][RB_BINS];
    float kept_min[2], kept_max[2];  // 0 when no face was in band
};
// 1 when the triangle's normal is at least 1e-9 long and its |n.z| / |n| is
// below 0.3; the span (largest minus smallest z) goes to span.
int rb_near_vertical(const float* p, const float* q, const float* r, float* span);
void rb_survey(const scene* sc, rail_band* out);
void rb_print(const rail_band* rb, const char* track);

// What the wall probe knows of the car: the ride height and the body's
// lowest and highest z.
struct wp_car {
    float ride, body_z0, body_z1;
};
void wp_probe(const scene* sc, const char* name, float x, float y, int z_given, float z, const wp_car* car,
              const char* track);

// bounds: the world's per-mesh {min x, min y, max x, max y}.
void cover_probe(const scene* sc, const float* bounds, float x, float y, const char* track);

// The start-up step: the probes that were asked for, in their order.
int audit_probes_step(main_run* run);
