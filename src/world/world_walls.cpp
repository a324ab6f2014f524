// The wall queries on the active grid's scene (body walls, the point push,
// the clear test, the ground-step hook) and the camera clip.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/kz_car.h"
#include "physics/physics.h"
#include "world/world.h"
#include "world/world_internal.h"

// ---- walls and camera clip -------------------------------------------------------------

int32_t world_rail_census = 0;
int32_t world_rc_cand[2][8];
int32_t world_rc_push[2][8];
float world_rc_min[2] = {1e30f, 1e30f};
float world_rc_max[2] = {-1e30f, -1e30f};

// The active grid when sc is its scene, else null.
static const ground_grid* grid_of(const scene* sc) {
    const ground_grid* g = g_active_grid.load(std::memory_order_relaxed);
    if (!sc || !sc->items || !g->meshes || sc->items != g->meshes) return nullptr;
    return g;
}

// floor() of a cell coordinate as an int; values that do not fit count as
// the most negative int.
static int32_t floor_cell(float v) {
    double f = std::floor((double)v);
    return f >= -2147483648.0 && f <= 2147483647.0 ? (int32_t)f : INT32_MIN;
}

namespace {
// The triangles a wall face is read from: the extra wall geometry when the
// mesh has any, as the physics reads it.
struct face_source {
    const float* v;
    const uint16_t* idx;
    int32_t vcount, icount;
};
}  // namespace

static face_source wall_faces_of(const scene_mesh* m) {
    if (m->wall_vertices || m->wall_indices)
        return {m->wall_vertices, m->wall_indices, m->wall_vertices ? m->wall_vertex_count : 0,
                m->wall_indices ? m->wall_index_count : 0};
    return {m->vertices, m->indices, m->vertices ? m->vertex_count : 0, m->indices ? m->index_count : 0};
}

static void fill_probe(const scene_mesh* m, int32_t mesh, int32_t tri, float distance, wall_probe* p) {
    *p = {mesh, tri, 0.0f, 0.0f, 0.0f, distance};
    face_source f = wall_faces_of(m);
    if (!f.v || !f.idx || tri < 0 || 3 * (int64_t)tri + 2 >= f.icount) return;
    uint16_t i0 = f.idx[3 * tri], i1 = f.idx[3 * tri + 1], i2 = f.idx[3 * tri + 2];
    if (i0 >= f.vcount || i1 >= f.vcount || i2 >= f.vcount) return;
    const float *a = f.v + 5 * i0, *b = f.v + 5 * i1, *c = f.v + 5 * i2;
    tri_at t = {a, b, c, 0.0f, 0.0f, 0.0f, 0.0f};
    float n[3];
    tri_normal(&t, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    p->normal_z = len > 1e-9f ? n[2] / len : 0.0f;
    p->zmin = std::min({a[2], b[2], c[2]});
    p->zmax = std::max({a[2], b[2], c[2]});
}

int world_body_wall_push(const scene* sc, float position[3], float velocity[2], float heading,
                         const chassis_bounds* bounds, float zlo, float zhi, wall_probe* probe) {
    const ground_grid* g = grid_of(sc);
    if (!g || !position || !velocity) return 0;
    float rb = 1.3f;
    if (bounds) {
        float r = std::hypot(std::max(std::fabs(bounds->x0), std::fabs(bounds->x1)),
                             std::max(std::fabs(bounds->y0), std::fabs(bounds->y1)));
        if (std::isfinite(r) && r > 0.0f) rb = r;
    }
    const float cell = (float)WORLD_GROUND_CELL;
    int32_t x0 = std::max(floor_cell((position[0] - rb - g->origin_x) / cell), 0);
    int32_t x1 = std::min(floor_cell((position[0] + rb - g->origin_x) / cell), g->cells_x - 1);
    int32_t y0 = std::max(floor_cell((position[1] - rb - g->origin_y) / cell), 0);
    int32_t y1 = std::min(floor_cell((position[1] + rb - g->origin_y) / cell), g->cells_y - 1);
    if (x0 > x1 || y0 > y1) return 0;
    // The body's capsule with the face test's tolerance: a mesh without wall
    // geometry whose vertex box misses it has no face that could push.
    cw_shape shape = cw_body_shape(heading, bounds);
    float reach[4] = {std::min(shape.rear[0], shape.front[0]) - shape.radius - 0.02f,
                      std::min(shape.rear[1], shape.front[1]) - shape.radius - 0.02f,
                      std::max(shape.rear[0], shape.front[0]) + shape.radius + 0.02f,
                      std::max(shape.rear[1], shape.front[1]) + shape.radius + 0.02f};
    int64_t refs = g->cell_start[(int64_t)g->cells_x * g->cells_y];
    bool pushed = false;
    for (int32_t cy = y0; cy <= y1; cy++)
        for (int32_t cx = x0; cx <= x1; cx++) {
            int64_t c = (int64_t)cy * g->cells_x + cx;
            for (int32_t e = g->cell_start[c]; e < g->cell_start[c + 1]; e++) {
                int32_t mi = g->list[e];
                const scene_mesh* m = &sc->items[mi];
                if (!m->wall_vertices && !m->wall_indices &&
                    (g->list_box[e + 2 * refs] < position[0] + reach[0] || g->list_box[e] > position[0] + reach[2] ||
                     g->list_box[e + 3 * refs] < position[1] + reach[1] || g->list_box[e + refs] > position[1] + reach[3]))
                    continue;
                wall_contact hit;
                if (!collide_shape_mesh_wall(position, velocity, &shape, zlo, zhi, sc, mi, 0.3f, INFINITY, &hit))
                    continue;
                if (!pushed && probe) fill_probe(m, mi, hit.triangle, hit.distance, probe);
                pushed = true;
            }
        }
    return pushed ? 1 : 0;
}

// Hostile targets (a teleport, a NaN) would ask for any number of steps: a
// move is cut into at most this many (a kilometre in 0.25 m steps).
static const int32_t WALL_MOVE_MAX_STEPS = 4096;

static int32_t wall_move_steps(float distance) {
    double n = std::ceil(4.0 * (double)distance);
    if (!(n >= 1.0)) return 1;
    return n > WALL_MOVE_MAX_STEPS ? WALL_MOVE_MAX_STEPS : (int32_t)n;
}

int32_t world_body_walls_move(scene* sc, const float start[2], float position[3], float velocity[2], float heading,
                              const chassis_bounds* bounds, float zlo, float zhi, float dz, const float* boxes,
                              const float* bands, int32_t count, const int32_t* mesh_indices, wall_contact* contacts,
                              int32_t capacity, wall_probe* probe, int32_t* push_count) {
    if (push_count) *push_count = 0;
    if (!start || !position || !velocity) return 0;
    float dx = position[0] - start[0], dy = position[1] - start[1];
    int32_t n = wall_move_steps(std::hypot(dx, dy));
    float sx = dx / (float)n, sy = dy / (float)n;
    position[0] = start[0];
    position[1] = start[1];
    if (!contacts || capacity < 0) capacity = 0;
    int32_t hits = 0, pushes = 0;
    bool probed = false;
    for (int32_t i = 1; i <= n; i++) {
        position[0] += sx;
        position[1] += sy;
        float a = (float)(i - 1) * dz / (float)n, b = (float)i * dz / (float)n;
        float lo = zlo + std::min(a, b), hi = zhi + std::max(a, b);
        float v0 = velocity[0], v1 = velocity[1];
        if (boxes && mesh_indices) {
            int32_t used = std::min(hits, capacity);
            wall_contact* rest = used < capacity ? contacts + used : nullptr;
            hits += collide_body_walls(position, velocity, heading, bounds, boxes, bands, count, lo, hi, sc,
                                       mesh_indices, rest, rest ? capacity - used : 0);
        }
        wall_probe first;
        if (world_body_wall_push(sc, position, velocity, heading, bounds, lo, hi, probed ? nullptr : &first)) {
            pushes++;
            if (probe && !probed) *probe = first;
            probed = true;
        }
        // What the walls took from the velocity leaves the rest of the move.
        float dvx = velocity[0] - v0, dvy = velocity[1] - v1;
        float dv2 = dvx * dvx + dvy * dvy, sd = sx * dvx + sy * dvy;
        if (dv2 > 1e-12f && sd < 0.0f) {
            sx -= sd / dv2 * dvx;
            sy -= sd / dv2 * dvy;
        }
    }
    if (push_count) *push_count = pushes;
    return hits;
}

int world_wall_clear_at(const scene* sc, float x, float y, float z, float half_size) {
    float p[3] = {x, y, z}, v[2] = {0.0f, 0.0f};
    chassis_bounds b = {-half_size, -half_size, 0.0f, half_size, half_size, 1.0f};
    return world_body_wall_push(sc, p, v, 0.0f, &b, z - 0.5f, z + 0.5f, nullptr) ? 0 : 1;
}

static int rail_bucket(float h) {
    static const float tops[7] = {0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f, 10.0f};
    int k = 0;
    while (k < 7 && !(h < tops[k])) k++;
    return k;
}

// The squared horizontal distance from p to the nearest edge point of a
// triangle (edges 0-1, 1-2, 2-0; the first smallest wins), and that point.
static float nearest_edge_point(const float* p, const float* const v[3], float q[2]) {
    float best = INFINITY;
    for (int e = 0; e < 3; e++) {
        const float *a = v[e], *b = v[(e + 1) % 3];
        float ex = b[0] - a[0], ey = b[1] - a[1], l2 = ex * ex + ey * ey;
        float t = 0.0f;
        if (l2 > 1e-9f) t = std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / l2, 0.0f, 1.0f);
        float cx = a[0] + t * ex, cy = a[1] + t * ey;
        float d2 = (p[0] - cx) * (p[0] - cx) + (p[1] - cy) * (p[1] - cy);
        if (d2 < best) {
            best = d2;
            q[0] = cx;
            q[1] = cy;
        }
    }
    return best;
}

// One rail face against the point: census, then the push. 1 when pushed.
static int rail_face_push(const scene_mesh* m, int32_t mesh, int32_t j, float* point, float radius, bool* probed,
                          wall_probe* probe) {
    uint16_t i0 = m->indices[j], i1 = m->indices[j + 1], i2 = m->indices[j + 2];
    if (i0 >= m->vertex_count || i1 >= m->vertex_count || i2 >= m->vertex_count) return 0;
    const float* v[3] = {m->vertices + 5 * i0, m->vertices + 5 * i1, m->vertices + 5 * i2};
    tri_at t = {v[0], v[1], v[2], 0.0f, 0.0f, 0.0f, 0.0f};
    float n[3];
    tri_normal(&t, n);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len >= 1e-6f) || !(std::fabs(n[2]) / len < 0.3f)) return 0;
    float zmin = std::min({v[0][2], v[1][2], v[2][2]}), zmax = std::max({v[0][2], v[1][2], v[2][2]});
    if (point[2] < zmin - 0.5f || point[2] > zmax + 0.5f) return 0;
    float h = zmax - zmin;
    int row = m->category == MESH_ROAD ? 0 : 1, bucket = rail_bucket(h);
    if (world_rail_census) {
        world_rc_cand[row][bucket]++;
        world_rc_min[row] = std::min(world_rc_min[row], h);
        world_rc_max[row] = std::max(world_rc_max[row], h);
    }
    if (!(h >= 0.75f && h <= 2.5f) || !(phys_wall_face_height(v[0], v[1], v[2]) >= 0.75f)) return 0;
    float q[2] = {v[0][0], v[0][1]};
    float d2 = nearest_edge_point(point, v, q);
    if (!(radius * radius > d2)) return 0;
    if (world_rail_census) world_rc_push[row][bucket]++;
    // Out along the way from the face, or along its normal from on the face.
    float vx = point[0] - q[0], vy = point[1] - q[1], vl = std::sqrt(vx * vx + vy * vy);
    float hl = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    float ux, uy;
    if (vl >= 1e-6f) {
        ux = vx / vl;
        uy = vy / vl;
    } else if (hl >= 1e-6f) {
        ux = n[0] / hl;
        uy = n[1] / hl;
    } else {
        return 0;
    }
    if (!*probed && probe) *probe = {mesh, j / 3, n[2] / len, zmin, zmax, std::sqrt(d2)};
    *probed = true;
    point[0] = q[0] + radius * ux;
    point[1] = q[1] + radius * uy;
    return 1;
}

int world_wall_push(const scene* sc, float point[3], float radius, wall_probe* probe) {
    const ground_grid* g = grid_of(sc);
    if (!g || !point) return 0;
    float fx = (point[0] - g->origin_x) / (float)WORLD_GROUND_CELL;
    float fy = (point[1] - g->origin_y) / (float)WORLD_GROUND_CELL;
    if (!(fx > -1.0f) || !(fy > -1.0f) || !(fx < (float)g->cells_x) || !(fy < (float)g->cells_y)) return 0;
    int32_t cx = (int32_t)fx, cy = (int32_t)fy;
    if (cx >= g->cells_x || cy >= g->cells_y) return 0;
    int64_t c = (int64_t)cy * g->cells_x + cx;
    bool pushed = false, probed = false;
    for (int32_t e = g->cell_start[c]; e < g->cell_start[c + 1]; e++) {
        int32_t mi = g->list[e];
        const scene_mesh* m = &sc->items[mi];
        if (m->collision != COLLISION_SOLID || m->index_count <= 2 || !m->indices || !m->vertices) continue;
        for (int32_t j = 0; j + 2 < m->index_count; j += 3)
            if (rail_face_push(m, mi, j, point, radius, &probed, probe)) pushed = true;
    }
    return pushed ? 1 : 0;
}

// Walks further than this are not a ground step (the wall point lies within a
// body's reach of the body).
static const int32_t BURIED_MAX_STEPS = 1024;

int world_wall_buried(const scene* sc, float x, float y, float z, float wx, float wy, float z_top) {
    if (!grid_of(sc)) return 0;
    float gz = 0.0f, n[3];
    if (world_ground_pose(sc, x, y, z, &gz, n) == WSURF_NONE) return 0;
    if (!(std::fabs(gz - z) <= 0.25f) || !(n[2] >= 0.7f)) return 0;
    double steps = std::ceil(2.0 * std::hypot((double)wx - x, (double)wy - y));
    if (!(steps <= BURIED_MAX_STEPS)) return 0;
    int32_t k_max = std::max((int32_t)steps, 1);
    float last = gz;
    for (int32_t k = 1; k <= k_max; k++) {
        float f = (float)k / (float)k_max;
        ground_hit h;
        if (world_wheel_support(sc, x + (wx - x) * f, y + (wy - y) * f, last, 0.25f, 0.25f, &h, nullptr, nullptr) ==
                WSURF_NONE ||
            !(h.normal[2] >= 0.7f))
            return 0;
        last = h.z;
    }
    return z_top - last < 0.3f ? 1 : 0;
}

namespace {
// The camera sphere's path: from the target toward the eye.
struct clip_path {
    double from[3], d[3];
    double length;
    double radius;
    double lo[3], hi[3];  // the path's box grown by the radius
    // The box's faces as floats, rounded inward: a float corner is beyond
    // a face in double exactly when it is beyond the float one, so a
    // triangle is rejected without widening its corners.
    float lo_f[3], hi_f[3];
};
}  // namespace

// The least float not below v, and the greatest not above it (v finite or
// infinite, not NaN).
static float float_at_or_above(double v) {
    float f = (float)v;
    return (double)f < v ? std::nextafter(f, INFINITY) : f;
}

static float float_at_or_below(double v) {
    float f = (float)v;
    return (double)f > v ? std::nextafter(f, -INFINITY) : f;
}

// Distance from p to the triangle: to its plane when p projects inside, else
// to the nearest edge.
static double triangle_distance(const double p[3], const double* const v[3], const double n[3], double nn) {
    bool inside = true;
    for (int e = 0; e < 3 && inside; e++) {
        const double *a = v[e], *b = v[(e + 1) % 3];
        double ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
        double px = p[0] - a[0], py = p[1] - a[1], pz = p[2] - a[2];
        double cx = ey * pz - ez * py, cy = ez * px - ex * pz, cz = ex * py - ey * px;
        inside = cx * n[0] + cy * n[1] + cz * n[2] >= 0.0;
    }
    if (inside)
        return std::fabs((p[0] - v[0][0]) * n[0] + (p[1] - v[0][1]) * n[1] + (p[2] - v[0][2]) * n[2]) / std::sqrt(nn);
    double best = INFINITY;
    for (int e = 0; e < 3; e++) {
        const double *a = v[e], *b = v[(e + 1) % 3];
        double ex = b[0] - a[0], ey = b[1] - a[1], ez = b[2] - a[2];
        double l2 = ex * ex + ey * ey + ez * ez;
        double t = l2 > 0.0 ? ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey + (p[2] - a[2]) * ez) / l2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        double qx = a[0] + t * ex - p[0], qy = a[1] + t * ey - p[1], qz = a[2] + t * ez - p[2];
        best = std::min(best, std::sqrt(qx * qx + qy * qy + qz * qz));
    }
    return best;
}

// Conservative advance of the sphere toward one triangle.
static void clip_triangle(const clip_path* c, const float* fa, const float* fb, const float* fc, double* best) {
    for (int k = 0; k < 3; k++)
        if (c->hi_f[k] < std::min({fa[k], fb[k], fc[k]}) || c->lo_f[k] > std::max({fa[k], fb[k], fc[k]})) return;
    const double a[3] = {fa[0], fa[1], fa[2]}, b[3] = {fb[0], fb[1], fb[2]}, d[3] = {fc[0], fc[1], fc[2]};
    double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(nn >= 1e-16)) return;
    const double* v[3] = {a, b, d};
    double t = 0.0;
    for (int it = 0; it < 64; it++) {
        if (!(t < *best)) return;
        double p[3] = {c->from[0] + t * c->d[0], c->from[1] + t * c->d[1], c->from[2] + t * c->d[2]};
        double gap = triangle_distance(p, v, n, nn) - c->radius;
        if (gap <= 1e-4) {
            *best = t;
            return;
        }
        t += gap / c->length;
    }
    *best = std::min(*best, t);
}

static void clip_faces(const clip_path* c, const float* v, int32_t vcount, const uint16_t* idx, int32_t icount,
                       double* best) {
    for (int32_t j = 0; j + 2 < icount; j += 3) {
        uint16_t i0 = idx[j], i1 = idx[j + 1], i2 = idx[j + 2];
        if (i0 >= vcount || i1 >= vcount || i2 >= vcount) continue;
        clip_triangle(c, v + 5 * i0, v + 5 * i1, v + 5 * i2, best);
    }
}

static bool clips_own_faces(const scene_mesh* m) {
    if (!m->vertices || !m->indices || m->index_count < 3) return false;
    if (m->collision == COLLISION_SOLID || is_ground_mesh(m)) return true;
    return m->category == MESH_SCENERY &&
           (m->scene_class == SCEN_BUILDING || m->scene_class == SCEN_WALL || m->scene_class == SCEN_STRUCT);
}

enum { k_clip_run = 16 };  // triangles per run box

// The faces of one run list: a run whose box the path's box misses holds no
// triangle the per-triangle test would keep.
static void clip_faces_in_runs(const clip_path* c, const float* v, int32_t vcount, const uint16_t* idx,
                               int32_t icount, const float* boxes, int64_t runs, double* best) {
    for (int64_t r = 0; r < runs; r++) {
        const float* b = boxes + 6 * r;
        if (c->hi_f[0] < b[0] || c->hi_f[1] < b[1] || c->hi_f[2] < b[2] || c->lo_f[0] > b[3] ||
            c->lo_f[1] > b[4] || c->lo_f[2] > b[5])
            continue;
        int64_t first = r * 3 * k_clip_run;
        int32_t count = (int32_t)std::min<int64_t>(3 * k_clip_run, icount - first);
        clip_faces(c, v, vcount, idx + first, count, best);
    }
}

static int64_t runs_of(const uint16_t* idx, int32_t icount) {
    return idx && icount >= 3 ? ((int64_t)icount / 3 + k_clip_run - 1) / k_clip_run : 0;
}

// One face list of a mesh (part 2 i: its own, 2 i + 1: its walls), by its
// runs when the index has as many for it as the list makes now.
static void clip_part(const clip_path* c, const float* v, int32_t vcount, const uint16_t* idx, int32_t icount,
                      const camera_clip_index* ix, int32_t part, double* best) {
    if (ix) {
        int64_t first = ix->run_start[part], runs = ix->run_start[part + 1] - first;
        if (runs == runs_of(idx, icount)) {
            clip_faces_in_runs(c, v, vcount, idx, icount, ix->run_box + 6 * first, runs, best);
            return;
        }
    }
    clip_faces(c, v, vcount, idx, icount, best);
}

static void run_box_of(const float* v, int32_t vcount, const uint16_t* idx, int32_t count, float out[6]);

// Whether mesh i's run boxes are there and fit it; fills them on its first
// read. False while another thread fills them (the caller then reads the
// triangles, which answers alike).
static bool runs_ready(const camera_clip_index* ix, const scene_mesh* m, int32_t i) {
    std::atomic_ref<uint8_t> ready(ix->run_ready[i]);
    uint8_t state = ready.load(std::memory_order_acquire);
    if (state == 0 && ready.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
        for (int part = 0; part < 2; part++) {
            const float* v = part ? m->wall_vertices : m->vertices;
            const uint16_t* idx = part ? m->wall_indices : m->indices;
            int32_t vcount = part ? m->wall_vertex_count : m->vertex_count;
            int32_t icount = part ? m->wall_index_count : m->index_count;
            int64_t first = ix->run_start[2 * i + part], runs = ix->run_start[2 * i + part + 1] - first;
            bool fits = v && runs == runs_of(idx, icount);
            for (int64_t r = 0; r < runs; r++) {
                float* box = ix->run_box + 6 * (first + r);
                int64_t at = r * 3 * k_clip_run;
                if (fits) {
                    run_box_of(v, vcount, idx + at, (int32_t)std::min<int64_t>(3 * k_clip_run, icount - at), box);
                } else {
                    for (int k = 0; k < 3; k++) {  // a box no clip passes over
                        box[k] = -INFINITY;
                        box[3 + k] = INFINITY;
                    }
                }
            }
        }
        ix->run_version[i] = m->mesh_version;
        ready.store(2, std::memory_order_release);
        return true;
    }
    return state == 2 && ix->run_version[i] == m->mesh_version;
}

// One mesh's part of the clip: its own faces and its wall faces. ix: the
// index whose run boxes fit the mesh, or null.
static void clip_mesh(const clip_path* c, const scene* sc, const float* mesh_bounds, const camera_clip_index* ix,
                      int32_t i, double* best) {
    // The plan box first: it rejects nearly every mesh from a small array.
    if (mesh_bounds) {
        const float* b = mesh_bounds + 4 * (int64_t)i;
        if (b[2] < c->lo[0] || b[0] > c->hi[0] || b[3] < c->lo[1] || b[1] > c->hi[1]) return;
    }
    const scene_mesh* m = &sc->items[i];
    if (m->category == MESH_SKY || m->category == MESH_GLOW) return;
    if (m->texture_known && m->texture_key == PHYS_WALL_SKIP_TEXTURE) return;
    bool own = clips_own_faces(m);
    bool walls = m->wall_vertices && m->wall_indices && m->wall_index_count >= 3 && m->collision != COLLISION_NONSOLID;
    if (!own && !walls) return;
    const camera_clip_index* runs = ix && ix->run_start && runs_ready(ix, m, i) ? ix : nullptr;
    if (own) clip_part(c, m->vertices, m->vertex_count, m->indices, m->index_count, runs, 2 * i, best);
    if (walls)
        clip_part(c, m->wall_vertices, m->wall_vertex_count, m->wall_indices, m->wall_index_count, runs, 2 * i + 1,
                  best);
}

// ---- the camera clip's index ---------------------------------------------------

namespace {
constexpr double k_clip_cell = 64.0;
constexpr int32_t k_clip_max_cells = 1024;       // per axis; larger cities get larger cells
constexpr int64_t k_clip_max_mesh_cells = 4096;  // a mesh reaching more is listed apart

bool clip_box_placeable(const float* b) {
    return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]) &&
           b[0] <= b[2] && b[1] <= b[3];
}

// A box every clip the index serves rejects (their boxes lie within
// k_clip_far): the bounds of a mesh without vertices.
constexpr double k_clip_far = 1e29;
bool clip_box_empty(const float* b) { return b[2] < -k_clip_far; }

struct cell_span {
    int32_t x0, y0, x1, y1;
};

cell_span clip_span(const camera_clip_index* ix, double lo_x, double lo_y, double hi_x, double hi_y) {
    return {plan_cell_of(lo_x, ix->origin_x, ix->cell, ix->cells_x),
            plan_cell_of(lo_y, ix->origin_y, ix->cell, ix->cells_y),
            plan_cell_of(hi_x, ix->origin_x, ix->cell, ix->cells_x),
            plan_cell_of(hi_y, ix->origin_y, ix->cell, ix->cells_y)};
}

int64_t span_cells(const cell_span& s) { return (int64_t)(s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1); }
}  // namespace

void world_camera_clip_index_free(camera_clip_index* index) {
    if (!index) return;
    std::free(index->cell_start);
    std::free(index->list);
    std::free(index->loose);
    std::free(index->run_start);
    std::free(index->run_box);
    std::free(index->run_version);
    std::free(index->run_ready);
    *index = camera_clip_index{};
}

// The box of one run's triangles the clip reads (indices in range); a
// coordinate that is no finite number makes the run's box everything.
static void run_box_of(const float* v, int32_t vcount, const uint16_t* idx, int32_t count, float out[6]) {
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    bool odd = false;
    for (int32_t j = 0; j + 2 < count; j += 3) {
        if (idx[j] >= vcount || idx[j + 1] >= vcount || idx[j + 2] >= vcount) continue;
        for (int t = 0; t < 3; t++) {
            const float* p = v + 5 * idx[j + t];
            for (int k = 0; k < 3; k++) {
                odd = odd || !std::isfinite(p[k]);
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        out[k] = odd ? -INFINITY : lo[k];
        out[3 + k] = odd ? INFINITY : hi[k];
    }
}

// Room for every mesh's run boxes; false without memory.
static bool build_runs(camera_clip_index* ix, const scene* sc) {
    ix->run_start = (int64_t*)std::malloc((2 * (size_t)sc->count + 1) * sizeof(int64_t));
    ix->run_version = (int32_t*)std::malloc((size_t)sc->count * sizeof(int32_t));
    ix->run_ready = (uint8_t*)std::calloc((size_t)sc->count, 1);
    if (!ix->run_start || !ix->run_version || !ix->run_ready) return false;
    int64_t at = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const scene_mesh* m = &sc->items[i];
        ix->run_start[2 * i] = at;
        at += m->vertices ? runs_of(m->indices, m->index_count) : 0;
        ix->run_start[2 * i + 1] = at;
        at += m->wall_vertices ? runs_of(m->wall_indices, m->wall_index_count) : 0;
    }
    ix->run_start[2 * sc->count] = at;
    ix->run_box = (float*)std::malloc((size_t)std::max<int64_t>(at, 1) * 6 * sizeof(float));
    return ix->run_box != nullptr;
}

int world_camera_clip_index_build(camera_clip_index* index, const scene* sc, const float* mesh_bounds) {
    if (!index) return 0;
    world_camera_clip_index_free(index);
    if (!sc || !sc->items || sc->count <= 0 || !mesh_bounds) return 1;
    camera_clip_index ix = {};
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int32_t i = 0; i < sc->count; i++) {
        const float* b = mesh_bounds + 4 * (int64_t)i;
        if (!clip_box_placeable(b)) continue;
        lo[0] = std::min(lo[0], (double)b[0]);
        lo[1] = std::min(lo[1], (double)b[1]);
        hi[0] = std::max(hi[0], (double)b[2]);
        hi[1] = std::max(hi[1], (double)b[3]);
    }
    plan_grid_fit(&ix, lo[0], lo[1], hi[0], hi[1], k_clip_cell, k_clip_max_cells);
    int64_t cells = (int64_t)ix.cells_x * ix.cells_y;
    ix.cell_start = (int32_t*)std::calloc((size_t)cells + 1, sizeof(int32_t));
    ix.loose = (int32_t*)std::malloc((size_t)sc->count * sizeof(int32_t));
    if (!ix.cell_start || !ix.loose) {
        world_camera_clip_index_free(&ix);
        return 0;
    }
    // Count per cell, then running offsets, then fill in mesh order.
    int64_t entries = 0;
    for (int32_t i = 0; i < sc->count; i++) {
        const float* b = mesh_bounds + 4 * (int64_t)i;
        if (clip_box_empty(b)) continue;
        cell_span s = clip_box_placeable(b) ? clip_span(&ix, b[0], b[1], b[2], b[3]) : cell_span{0, 0, -1, -1};
        if (!clip_box_placeable(b) || span_cells(s) > k_clip_max_mesh_cells) {
            ix.loose[ix.loose_count++] = i;
            continue;
        }
        for (int32_t y = s.y0; y <= s.y1; y++)
            for (int32_t x = s.x0; x <= s.x1; x++) ix.cell_start[(int64_t)y * ix.cells_x + x + 1]++;
        entries += span_cells(s);
    }
    if (entries > INT32_MAX) {
        world_camera_clip_index_free(&ix);
        return 0;
    }
    for (int64_t k = 0; k < cells; k++) ix.cell_start[k + 1] += ix.cell_start[k];
    ix.list = (int32_t*)std::malloc((size_t)std::max<int64_t>(entries, 1) * sizeof(int32_t));
    int32_t* fill = (int32_t*)std::malloc((size_t)cells * sizeof(int32_t));
    if (!ix.list || !fill) {
        std::free(fill);
        world_camera_clip_index_free(&ix);
        return 0;
    }
    std::memcpy(fill, ix.cell_start, (size_t)cells * sizeof(int32_t));
    for (int32_t i = 0; i < sc->count; i++) {
        const float* b = mesh_bounds + 4 * (int64_t)i;
        if (clip_box_empty(b) || !clip_box_placeable(b)) continue;
        cell_span s = clip_span(&ix, b[0], b[1], b[2], b[3]);
        if (span_cells(s) > k_clip_max_mesh_cells) continue;
        for (int32_t y = s.y0; y <= s.y1; y++)
            for (int32_t x = s.x0; x <= s.x1; x++) ix.list[fill[(int64_t)y * ix.cells_x + x]++] = i;
    }
    std::free(fill);
    if (!build_runs(&ix, sc)) {
        world_camera_clip_index_free(&ix);
        return 0;
    }
    ix.meshes = sc->items;
    ix.bounds = mesh_bounds;
    ix.mesh_count = sc->count;
    *index = ix;
    return 1;
}

// The clip's meshes through the index: the loose ones, then each mesh of the
// cells the path's box reaches, once (in the first of its cells the box
// reaches). Each mesh only lowers the best fraction to what its faces allow,
// so the order the meshes come in does not change the answer.
static void clip_indexed(const clip_path* c, const scene* sc, const float* mesh_bounds, const camera_clip_index* ix,
                         double* best) {
    for (int32_t k = 0; k < ix->loose_count; k++) clip_mesh(c, sc, mesh_bounds, ix, ix->loose[k], best);
    cell_span q = clip_span(ix, c->lo[0], c->lo[1], c->hi[0], c->hi[1]);
    for (int32_t y = q.y0; y <= q.y1; y++)
        for (int32_t x = q.x0; x <= q.x1; x++) {
            int64_t cell = (int64_t)y * ix->cells_x + x;
            for (int32_t k = ix->cell_start[cell]; k < ix->cell_start[cell + 1]; k++) {
                int32_t i = ix->list[k];
                const float* b = mesh_bounds + 4 * (int64_t)i;
                if (x != std::max(q.x0, plan_cell_of(b[0], ix->origin_x, ix->cell, ix->cells_x)) ||
                    y != std::max(q.y0, plan_cell_of(b[1], ix->origin_y, ix->cell, ix->cells_y)))
                    continue;
                clip_mesh(c, sc, mesh_bounds, ix, i, best);
            }
        }
}

float world_camera_clip_indexed(const scene* sc, const float* mesh_bounds, const camera_clip_index* index,
                                const float target[3], float eye[3], float radius) {
    if (!sc || !sc->items || !target || !eye || !(radius > 0.0f)) return 1.0f;
    clip_path c;
    double len2 = 0.0;
    for (int k = 0; k < 3; k++) {
        c.from[k] = target[k];
        c.d[k] = (double)eye[k] - target[k];
        len2 += c.d[k] * c.d[k];
    }
    c.length = std::sqrt(len2);
    if (!(c.length >= 1e-5) || !std::isfinite(c.length)) return 1.0f;
    c.radius = radius;
    for (int k = 0; k < 3; k++) {
        c.lo[k] = std::min((double)target[k], (double)eye[k]) - radius;
        c.hi[k] = std::max((double)target[k], (double)eye[k]) + radius;
        c.lo_f[k] = float_at_or_above(c.lo[k]);
        c.hi_f[k] = float_at_or_below(c.hi[k]);
    }
    double best = 1.0;
    bool indexed = index && mesh_bounds && index->cell_start && index->meshes == sc->items &&
                   index->bounds == mesh_bounds && index->mesh_count == sc->count;
    for (int k = 0; k < 2; k++) indexed = indexed && c.lo[k] > -k_clip_far && c.hi[k] < k_clip_far;
    if (indexed) clip_indexed(&c, sc, mesh_bounds, index, &best);
    else
        for (int32_t i = 0; i < sc->count; i++) clip_mesh(&c, sc, mesh_bounds, nullptr, i, &best);
    for (int k = 0; k < 3; k++) eye[k] = (float)(c.from[k] + c.d[k] * best);
    return (float)best;
}

float world_camera_clip(const scene* sc, const float* mesh_bounds, const float target[3], float eye[3], float radius) {
    return world_camera_clip_indexed(sc, mesh_bounds, nullptr, target, eye, radius);
}
