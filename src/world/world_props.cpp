// Knocked-down props: a prop group hit hard enough falls over about a hinge.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "world/world.h"
#include "world/world_internal.h"

// ---- knocked-down props ------------------------------------------------------------------

float g_world_prop_impact_kmh = 12.0f;

// Holds one record per group key. Records stay until world_props_reset, so indices stay valid that
// long, but a new knockdown can move the array and leave earlier pointers into it stale.
static knockdown* knockdowns;
static int32_t nknockdowns;
static int32_t knockdown_cap;

static knockdown* find_knockdown(uint64_t key) {
    for (int32_t i = 0; i < nknockdowns; i++)
        if (knockdowns[i].group_key == key) return &knockdowns[i];
    return nullptr;
}

static void mark_group(scene* sc, uint64_t key) {
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].group_key == key) sc->items[i].knocked = 1;
}

// The fall direction from the group's largest steep face, turned away from
// the car; the contact's reverse normal when the group has no steep face.
static void prop_fall_direction(const scene* sc, knockdown* k, float nx, float ny) {
    float largest = 0.0f;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->group_key != k->group_key || m->index_count <= 2 || !m->indices || !m->vertices) continue;
        for (int32_t j = 0; j + 2 < m->index_count; j += 3) {
            uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
            if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) continue;
            tri_at t = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2, 0.0f, 0.0f, 0.0f, 0.0f};
            float n[3];
            tri_normal(&t, n);
            float a = std::sqrt(n[0] * n[0] + n[1] * n[1]);
            // A face is steep when its normal rises or dips at most 0.2 per unit sideways, about
            // 11 degrees: (3, 4, 0.5) has a = 5 and a limit of 1, giving (0.6, 0.8). The strict
            // comparison also keeps a zero normal away from the division.
            if (a > largest && std::fabs(n[2]) <= 0.2f * a) {
                largest = a;
                k->dir_x = n[0] / a;
                k->dir_y = n[1] / a;
            }
        }
    }
    // A face normal's sign follows the winding, so a direction along the contact normal is
    // reversed: against (1, 0), (0.8, 0.6) becomes (-0.8, -0.6).
    if (k->dir_x * nx + k->dir_y * ny > 0.0f) {
        k->dir_x = -k->dir_x;
        k->dir_y = -k->dir_y;
    }
}

// The hinge: through the centre of the group's horizontal box, as high above
// its lowest point as the group reaches forward along the fall, so that the
// leading face ends at the lowest height.
static void prop_hinge(const scene* sc, knockdown* k) {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->group_key != k->group_key || !m->vertices) continue;
        for (int32_t v = 0; v < m->vertex_count; v++)
            for (int a = 0; a < 3; a++) {
                lo[a] = std::min(lo[a], m->vertices[5 * v + a]);
                hi[a] = std::max(hi[a], m->vertices[5 * v + a]);
            }
    }
    if (!(lo[0] <= hi[0])) return;  // no vertices: the hinge stays at the origin
    k->pivot_x = (lo[0] + hi[0]) * 0.5f;
    k->pivot_y = (lo[1] + hi[1]) * 0.5f;
    float reach = 0.0f;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        if (m->group_key != k->group_key || !m->vertices) continue;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const float* p = m->vertices + 5 * v;
            reach = std::max(reach, (p[0] - k->pivot_x) * k->dir_x + (p[1] - k->pivot_y) * k->dir_y);
        }
    }
    // At 90 degrees a point at forward distance l ends at pivot_z - l. With the lowest point at 10
    // and a reach of 0.5, the hinge is at 10.5 and the foremost point ends at 10.
    k->pivot_z = lo[2] + reach;
}

// Returns 1 for a new knockdown, 2 when the group is already down and 0 when nothing happens; key
// 0 marks a mesh without a group.
int world_prop_impact(scene* sc, int32_t mesh, float speed, float nx, float ny) {
    if (!std::isfinite(speed) || !std::isfinite(nx) || !std::isfinite(ny)) return 0;
    if (!sc || !sc->items || mesh < 0 || mesh >= sc->count) return 0;
    uint64_t key = sc->items[mesh].group_key;
    if (key == 0) return 0;
    // Tested before the speed, so even a slow touch of a fallen group returns 2.
    if (find_knockdown(key)) {
        mark_group(sc, key);
        return 2;
    }
    if (speed <= 0.0f || !std::isfinite(g_world_prop_impact_kmh) || speed * 3.6f < g_world_prop_impact_kmh) return 0;
    if (nknockdowns == knockdown_cap) {
        int32_t cap = knockdown_cap ? knockdown_cap * 2 : 16;
        // A failed realloc leaves the old block valid; the separate pointer keeps the existing
        // records reachable.
        knockdown* grown = knockdown_cap < (1 << 24)
                               ? (knockdown*)std::realloc(knockdowns, (size_t)cap * sizeof(knockdown))
                               : nullptr;
        if (!grown) {
            std::fprintf(stderr, "prop impact: cannot retain panel state\n");
            return 0;
        }
        knockdowns = grown;
        knockdown_cap = cap;
    }
    knockdown* k = &knockdowns[nknockdowns++];
    *k = {};
    k->group_key = key;
    k->dir_x = -nx;
    k->dir_y = -ny;
    // The direction comes before the hinge, which measures its reach along it. The fallback set
    // above is used unscaled, so the contact normal must have unit length for a true rotation.
    prop_fall_direction(sc, k, nx, ny);
    prop_hinge(sc, k);
    k->angle = 0.0f;
    mark_group(sc, key);
    return 1;
}

void world_props_step(float dt) {
    if (!std::isfinite(dt) || !(dt > 0.0f)) return;
    // 300 degrees a second up to 90.
    for (int32_t i = 0; i < nknockdowns; i++)
        knockdowns[i].angle = std::min(knockdowns[i].angle + dt * 5.2359877f, 1.5707964f);
}

void world_props_reset(void) {
    std::free(knockdowns);
    knockdowns = nullptr;
    nknockdowns = 0;
    knockdown_cap = 0;
}

int32_t world_props_count(void) { return nknockdowns; }

const knockdown* world_props_get(int32_t index) {
    return index >= 0 && index < nknockdowns ? &knockdowns[index] : nullptr;
}

int world_prop_update_mesh(scene_mesh* mesh) {
    if (!mesh || mesh->group_key == 0) return 0;
    const knockdown* k = find_knockdown(mesh->group_key);
    if (!k) return 0;
    // Version 0 lets a mesh through once even at angle 0, so that its flag and version are set.
    if (mesh->fall_angle == k->angle && mesh->mesh_version != 0) return 0;
    // From the angle the mesh shows now to its group's.
    float d = k->angle - mesh->fall_angle, c = std::cos(d), s = std::sin(d);
    for (int32_t v = 0; mesh->vertices && v < mesh->vertex_count; v++) {
        float* p = mesh->vertices + 5 * v;
        float l = (p[0] - k->pivot_x) * k->dir_x + (p[1] - k->pivot_y) * k->dir_y, h = p[2] - k->pivot_z;
        // l runs along the fall and h up from the hinge. Only the turn since the last update is
        // applied, as vertices change in place: l = 0, h = 2 and a quarter turn move a point 2
        // forward and down to hinge height.
        float l2 = l * c + h * s;
        p[0] += k->dir_x * (l2 - l);
        p[1] += k->dir_y * (l2 - l);
        p[2] = k->pivot_z + h * c - l * s;
    }
    mesh->mesh_version++;
    mesh->knocked = 1;
    // Must match the angle just applied, or the next call would repeat the turn.
    mesh->fall_angle = k->angle;
    return 1;
}
