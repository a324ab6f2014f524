/*
 * Works out where a car's four tyre bottoms sit relative to the ground, adds the result of each
 * step to per-surface counters and prints these as text. The arrays that wheel_contact_residuals
 * fills have the shape contact_stats_add takes, and contact_stats_print reads what the adds left
 * behind. Nothing here clears the counters, so they keep growing until their owner zeroes them.
 */
#include "driver/main_audit_contact.h"

#include <algorithm>
#include <cmath>

#include "data/kz_car.h"
#include "world/world.h"

contact_stats g_contact;

void wheel_contact_residuals(const scene* sc, const car_profile* pr, const float p[3], float heading, const float up[3],
                             float ride_offset, float lift, float residuals[4], int32_t kinds[4]) {
    const float hx = 0.5f * pr->wheelbase;
    const float xs[4] = {hx, hx, -hx, -hx};
    const float ys[4] = {0.5f * pr->front_track, -0.5f * pr->front_track, 0.5f * pr->rear_track,
                         -0.5f * pr->rear_track};
    const float c = std::cos(heading), s = std::sin(heading);
    // A tilted body lifts one side of the contact plane; a near-flat up
    // vector would make that slope meaningless, so it counts as level.
    const float uz = up && up[2] > 0.05f ? up[2] : 1.0f;
    const float ux = up && up[2] > 0.05f ? up[0] : 0.0f, uy = up && up[2] > 0.05f ? up[1] : 0.0f;
    for (int w = 0; w < 4; w++) {
        residuals[w] = 0.0f;
        kinds[w] = 0;
        float dx = xs[w] * c - ys[w] * s, dy = xs[w] * s + ys[w] * c;
        float x = p[0] + dx, y = p[1] + dy;
        // This follows the plane through p that is square to the up vector: with up (0.1, 0,
        // 0.995), a wheel 1.3 along +x sits 0.13 lower.
        float bottom = p[2] + ride_offset + lift - (ux * dx + uy * dy) / uz;
        if (!sc) continue;
        float gz = 0.0f;
        wsurf_kind k = world_ground_at(sc, x, y, bottom + 1.0f, &gz);
        // The zeros set above stay, so test the kind, as a tyre exactly on the ground also has
        // residual 0.
        if (k == WSURF_NONE) continue;
        residuals[w] = bottom - gz;
        kinds[w] = k;
    }
}

void contact_stats_add(contact_stats* s, int32_t surface, int32_t all_held, const int32_t probe_kinds[4],
                       const float residuals[4], const int32_t residual_kinds[4]) {
    if (surface != 1 && surface != 2) return;
    contact_surface_stats* t = &s->surface[surface == 1 ? CONTACT_ROAD : CONTACT_TERRAIN];
    s->valid = 1;
    t->frames++;
    if (all_held) t->patch_ok++;
    else t->patch_held++;
    // Counted per wheel: a car on road with probe kinds {1, 1, 2, 0} adds one to mixed and one to
    // missing.
    for (int w = 0; w < 4; w++) {
        if (probe_kinds[w] == 0) t->missing++;
        else if (probe_kinds[w] != surface) t->mixed++;
    }
    if (!residuals || !residual_kinds) return;
    for (int w = 0; w < 4; w++)
        if (!residual_kinds[w]) return;  // an axle without ground says nothing of the fit
    float f0 = std::min(residuals[0], residuals[1]), f1 = std::max(residuals[0], residuals[1]);
    float r0 = std::min(residuals[2], residuals[3]), r1 = std::max(residuals[2], residuals[3]);
    // The first sample seeds the ranges; widening from zero would pull 0 into a range that was
    // 0.02 to 0.03 throughout.
    if (!t->residual_known) {
        t->residual_known = 1;
        t->front[0] = f0, t->front[1] = f1, t->rear[0] = r0, t->rear[1] = r1;
    } else {
        t->front[0] = std::min(t->front[0], f0), t->front[1] = std::max(t->front[1], f1);
        t->rear[0] = std::min(t->rear[0], r0), t->rear[1] = std::max(t->rear[1], r1);
    }
    // Uses this step's own spread, not the accumulated range, so wheels at 0.03 and -0.01 give
    // 0.04.
    t->axle_mismatch = std::max({t->axle_mismatch, f1 - f0, r1 - r0});
}

void contact_stats_print(FILE* f, const contact_stats* s) {
    if (!s || !s->valid) return;
    static const char* const names[CONTACT_SURFACES] = {"ROAD", "TERRAIN"};
    for (int k = 0; k < CONTACT_SURFACES; k++) {
        const contact_surface_stats* t = &s->surface[k];
        fprintf(f, "CONTACT %-7s frames=%ld patch-ok=%ld patch-held=%ld missing-probes=%ld mixed-layer-probes=%ld\n",
                names[k], (long)t->frames, (long)t->patch_ok, (long)t->patch_held, (long)t->missing, (long)t->mixed);
        if (t->residual_known)
            fprintf(f,
                    "CONTACT %-7s rendered tyre-bottom residual: front[%+.3f..%+.3f] rear[%+.3f..%+.3f] max axle "
                    "mismatch %.3f m  (negative=sunk)\n",
                    names[k], t->front[0], t->front[1], t->rear[0], t->rear[1], t->axle_mismatch);
    }
}
