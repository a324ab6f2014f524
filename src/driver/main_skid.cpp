/*
 * Turns the step's skid flag into ground streaks and drifting smoke held in fixed arrays.
 * skid_smoke_step joins the emitter points of the last skidding step to the current ones, then
 * ages the puffs; skid_fade dims the streaks separately. skid_end_step must follow
 * skid_smoke_step, which still needs the previous step's flag.
 */
#include "driver/main_skid.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

skid_ring skid;
smoke_cloud smoke;
skid_emitter g_skid_emitter;

static const float k_rear_offset = 1.6f;    // metres behind the car's position
static const float k_mark_lift = 0.05f;     // above the reference point
static const float k_segment_fade = 0.0018f;  // about 555 steps from 1 to 0

void skid_reset(skid_ring* ring, smoke_cloud* cloud, skid_emitter* emitter) {
    // Stale array entries are harmless because readers here stop at count, and the random source
    // is kept.
    ring->write = 0;
    ring->count = 0;
    cloud->count = 0;
    emitter->prev_skid = 0;
}

// A draw modulo n; taken unsigned so a source that breaks its promise of
// non-negative values still lands in 0..n-1.
static int draw(skid_emitter* e, unsigned n) {
    int r = e->rand ? e->rand(e->rand_user) : std::rand();
    return (int)((unsigned)r % n);
}

static void emit_puffs(smoke_cloud* cloud, skid_emitter* e, const float point[2], float height) {
    // A full cloud drops new puffs and takes no draws for them.
    for (int k = 0; k < SMOKE_PUFFS_PER_SIDE && cloud->count <= SMOKE_PUFFS - 1; k++) {
        smoke_puff* p = &cloud->puff[cloud->count++];
        // The draws are taken in this order: x, y, z, drift x, drift y, rise, size.
        p->pos[0] = point[0] + (float)(draw(e, 100) - 50) * 0.012f;
        // Draws of 0..99 less 50 spread the puff from -0.6 to about 0.59 m around the point.
        p->pos[1] = point[1] + (float)(draw(e, 100) - 50) * 0.012f;
        p->pos[2] = height + 0.2f + (float)draw(e, 30) * 0.01f;
        p->drift[0] = (float)(draw(e, 100) - 50) * 0.0025f;
        p->drift[1] = (float)(draw(e, 100) - 50) * 0.0025f;
        p->life = 1.0f;
        p->rise = 0.045f + (float)draw(e, 40) * 0.0015f;
        p->size = 0.55f + (float)draw(e, 40) * 0.01f;
    }
}

static void write_segment(skid_ring* ring, const float from[2], float from_z, const float to[2], float to_z) {
    skid_segment* s = &ring->seg[ring->write];
    s->start[0] = from[0];
    s->start[1] = from[1];
    s->start[2] = from_z;
    s->end[0] = to[0];
    s->end[1] = to[1];
    s->end[2] = to_z;
    s->life = 1.0f;
    // Wraps from 699 to 0; the caller keeps count.
    ring->write = (ring->write + 1) % SKID_SEGMENTS;
}

static void emit(skid_ring* ring, smoke_cloud* cloud, skid_emitter* e, const float position[3], float heading,
                 int arcade) {
    float c = std::cos(heading), s = std::sin(heading);
    float back[2] = {position[0] - k_rear_offset * c, position[1] - k_rear_offset * s};
    // At heading 0 and position (0, 0) the points are (-1.6, -1) right and (-1.6, 1) left.
    float right[2] = {back[0] + s, back[1] - c};
    float left[2] = {back[0] - s, back[1] + c};
    float height = position[2] + k_mark_lift;
    // The first step of a skid has no earlier point to join, so it only stores its points.
    if (arcade && e->prev_skid) {
        write_segment(ring, e->prev_right, e->prev_height, right, height);
        write_segment(ring, e->prev_left, e->prev_height, left, height);
        // Segments come in pairs and the capacity is even, so count lands exactly on 700.
        ring->count = ring->count < SKID_SEGMENTS ? ring->count + 2 : SKID_SEGMENTS;
    }
    emit_puffs(cloud, e, right, height);
    emit_puffs(cloud, e, left, height);
    // Stored in either model, so streaks can begin as soon as arcade is set during a skid.
    memcpy(e->prev_right, right, sizeof right);
    memcpy(e->prev_left, left, sizeof left);
    e->prev_height = height;
}

static void age_puffs(smoke_cloud* cloud) {
    int32_t i = 0;
    while (i < cloud->count) {
        smoke_puff* p = &cloud->puff[i];
        p->pos[0] += p->drift[0];
        p->pos[1] += p->drift[1];
        p->pos[2] += p->rise;
        p->size += 0.05f;
        // A puff lasts 84 steps, including the one that emitted it.
        p->life -= 0.012f;
        p->rise *= 0.98f;
        if (p->life <= 0.0f) {
            *p = cloud->puff[--cloud->count];
            continue;  // the moved puff has not aged yet this step
        }
        i++;
    }
}

void skid_smoke_step(skid_ring* ring, smoke_cloud* cloud, skid_emitter* emitter, const float position[3],
                     float heading, int skidding, int arcade) {
    if (skidding) emit(ring, cloud, emitter, position, heading, arcade);
    age_puffs(cloud);
}

void skid_fade(skid_ring* ring) {
    for (int32_t i = 0; i < ring->count; i++) ring->seg[i].life -= k_segment_fade;
}

void skid_end_step(skid_emitter* emitter, int skidding) { emitter->prev_skid = skidding ? 1 : 0; }
