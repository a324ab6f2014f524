// Car-to-car contacts: box overlap of the player and the AI cars and the
// impulses they exchange.
#include "physics/physics.h"

#include <cmath>

#include "data/kz_car.h"

// A mass of zero or less gets the inverse 0.71428573, the same as a mass of 1.4, so such a car can
// still be pushed and the sum W of two inverses stays above zero for the divisions below.
static float inv_mass(float mass) { return mass > 0.0f ? 1.0f / mass : 0.71428573f; }

// This car's half length, half width and height from its bounds.
static void own_size(const chassis_bounds* bounds, float* thl, float* thw, float* th) {
    *thl = 2.2f, *thw = 1.0f, *th = 1.6f;
    if (bounds) {
        float l = (bounds->x1 - bounds->x0) / 2.0f, w = (bounds->y1 - bounds->y0) / 2.0f, h = bounds->z1 - bounds->z0;
        *thl = l < 1.0f ? 2.2f : l;
        *thw = w < 0.5f ? 1.0f : w;
        *th = h < 1.0f ? 1.6f : h;
    }
}

// Sizes too small to be real fall back to the same defaults as own_size, so an unfilled car still
// has a box to hit.
static float other_half_length(const ai_car* o) { return o->half_length > 1.0f ? o->half_length : 2.2f; }
static float other_half_width(const ai_car* o) { return o->half_width > 0.5f ? o->half_width : 1.0f; }

// Centres farther apart than sqrt 2 times the sum of the half sizes (with a
// margin for rounding) are apart along this car's length or width: the axis
// test would say so too.
static bool centres_far_apart(const float d[2], float thl, float thw, float ohl, float ohw) {
    // Two default cars have a reach of 2.2 + 1.0 + 2.2 + 1.0 = 6.4, so they count as far apart
    // beyond about 9.14 between centres.
    float reach = thl + thw + ohl + ohw;
    return d[0] * d[0] + d[1] * d[1] > 2.04f * reach * reach;
}

// A result of 1 means phys_car_contacts would skip this pair at these positions. A result of 0
// proves nothing about touching, since heading and height are not looked at.
int32_t phys_car_far_apart(const float* car, const chassis_bounds* bounds, const ai_car* other) {
    if (!car || !other) return 0;
    float thl, thw, th;
    own_size(bounds, &thl, &thw, &th);
    const float d[2] = {other->pos[0] - car[0], other->pos[1] - car[1]};
    return centres_far_apart(d, thl, thw, other_half_length(other), other_half_width(other)) ? 1 : 0;
}

// Pairs are solved one after another in array order, and each push moves the car before the next
// one is tested. Both cars' positions and velocities are written in place. The speed argument only
// feeds the returned level, which is the strongest of all contacts and 0 when nothing touched.
float phys_car_contacts(float* car, float* velocity, float speed, float heading, const chassis_bounds* bounds,
                        float mass, ai_car* others, int32_t count) {
    if (!car || !velocity || !others || count <= 0) return 0.0f;
    float thl, thw, th;
    own_size(bounds, &thl, &thw, &th);
    float ti = inv_mass(mass);
    float tf[2], tr[2];
    bool have_axes = false;
    float level = 0.0f;
    for (int32_t k = 0; k < count; k++) {
        ai_car* o = &others[k];
        float ohl = other_half_length(o), ohw = other_half_width(o);
        float oh = o->height > 1.0f ? o->height : 1.6f;
        // pos[2] is the bottom of the box. Boxes that share less than 0.05 of height are let past,
        // so a car resting on another's roof is not shoved sideways.
        if (o->pos[2] + 0.05f > car[2] + th || car[2] + 0.05f > o->pos[2] + oh) continue;
        float d[2] = {o->pos[0] - car[0], o->pos[1] - car[1]};
        if (centres_far_apart(d, thl, thw, ohl, ohw)) continue;
        // The heading does not change in the loop, so this car's axes are worked out once, and
        // only when some car is near.
        if (!have_axes) {
            tf[0] = cosf(heading), tf[1] = sinf(heading), tr[0] = tf[1], tr[1] = -tf[0];
            have_axes = true;
        }
        float of[2] = {cosf(o->heading), sinf(o->heading)}, orr[2] = {of[1], -of[0]};
        // Two rectangles are disjoint exactly when a gap shows along one of their side directions,
        // so these four axes decide it.
        const float* axes[4] = {tf, tr, of, orr};
        float best = 0.0f, n[2] = {0, 0};
        bool apart = false;
        for (int ax = 0; ax < 4 && !apart; ax++) {
            const float* a = axes[ax];
            float s = d[0] * a[0] + d[1] * a[1];
            // Overlap is both boxes' half extents projected on the axis, less the centre distance.
            // Two default cars in line, 4.0 apart, give 2.2 + 2.2 - 4.0 = 0.4.
            float ov = fabsf(tf[0] * a[0] + tf[1] * a[1]) * thl + fabsf(tr[0] * a[0] + tr[1] * a[1]) * thw +
                       fabsf(of[0] * a[0] + of[1] * a[1]) * ohl + fabsf(orr[0] * a[0] + orr[1] * a[1]) * ohw -
                       fabsf(s);
            if (!(ov > 0.0f)) {
                apart = true;
                break;
            }
            // The axis of least overlap is the shortest way out. The first axis must be taken
            // unconditionally because best starts at 0. The sign flip makes n point from this car
            // to the other, which the signs of the pushes below rely on.
            if (ax == 0 || ov < best) {
                best = ov;
                n[0] = s < 0.0f ? -a[0] : a[0];
                n[1] = s < 0.0f ? -a[1] : a[1];
            }
        }
        if (apart) continue;
        float oi = inv_mass(o->mass);
        float W = ti + oi;
        // The extra 0.01 leaves a small gap. Lighter cars move more: masses 1 and 2 with an
        // overlap of 0.29 give j = 0.2, moving this car 0.2 and the other 0.1.
        float j = (best + 0.01f) / W;
        car[0] -= n[0] * j * ti;
        car[1] -= n[1] * j * ti;
        o->pos[0] += n[0] * j * oi;
        o->pos[1] += n[1] * j * oi;
        float v = (velocity[0] - o->vel[0]) * n[0] + (velocity[1] - o->vel[1]) * n[1];
        // Only closing cars exchange an impulse; cars already parting keep their velocities. The
        // factor 1.1 turns a closing speed v into a parting speed of 0.1 v.
        if (v > 0.0f) {
            float kk = v * 1.1f / W;
            velocity[0] -= n[0] * kk * ti;
            velocity[1] -= n[1] * kk * ti;
            o->vel[0] += n[0] * kk * oi;
            o->vel[1] += n[1] * kk * oi;
        }
        o->speed = o->vel[0] * of[0] + o->vel[1] * of[1];
        // The 0.3 floor makes even a contact at zero speed return more than 0, which
        // phys_ai_overlap depends on.
        level = fmaxf(level, fabsf(speed) / 1.0166667f * 0.5f + 0.3f);
    }
    return level;
}

// Runs the full contact solver on scratch copies and keeps only whether it reported a level, so
// neither car is changed.
int32_t phys_ai_overlap(const ai_car* car, const ai_car* other) {
    if (!car || !other) return 0;
    float L = car->half_length > 1.0f ? car->half_length : 2.2f;
    float W = car->half_width > 0.5f ? car->half_width : 1.0f;
    float H = car->height > 1.0f ? car->height : 1.6f;
    chassis_bounds b = {-L, -W, 0.0f, L, W, H};
    float pos[3] = {car->pos[0], car->pos[1], car->pos[2]};
    float vel[2] = {0.0f, 0.0f};
    ai_car copy = *other;
    return phys_car_contacts(pos, vel, 0.0f, car->heading, &b, car->mass, &copy, 1) > 0.0f ? 1 : 0;
}
