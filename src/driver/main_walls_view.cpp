/*
 * Gathers the triangles of the physics' wall faces near a centre point and draws them in one
 * colour per class. Each frame collision_debug_draw clears the published counts, gets an ascending
 * wall list, has walls_view_collect fill the face arrays, then draws and publishes class by class.
 * Meshes are rejected by class and bounds before their triangles are tested one at a time. The
 * arrays, the list copy and the stream buffer live in walls_view_state and are reused between
 * frames until walls_view_release.
 */
#include "driver/main_walls_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/kz_mesh.h"
#include "devui/dbg_state.h"
#include "physics/physics.h"

// Indexed by the WALLS_CLASS_ values, so the rows must keep that order.
const float k_walls_view_colours[WALLS_VIEW_CLASSES][3] = {
    {0.1f, 0.85f, 1.0f},   // object walls
    {1.0f, 0.55f, 0.08f},  // road and terrain
    {1.0f, 0.15f, 0.75f},  // generated boundaries
};

namespace {

const float k_band = 4.0f;  // the height filter, metres above and below

// Either pointer is enough. A mesh with wall vertices but no wall indices therefore has no faces
// here and does not fall back to its drawn triangles.
bool own_wall_geometry(const scene_mesh* m) { return m->wall_vertices || m->wall_indices; }

// The triangles the physics' face query walks: the wall geometry when the
// mesh has it.
int32_t face_count(const scene_mesh* m) {
    if (own_wall_geometry(m)) return m->wall_indices && m->wall_index_count > 0 ? m->wall_index_count / 3 : 0;
    return m->indices && m->index_count > 0 ? m->index_count / 3 : 0;
}

// Squared distance in the ground plane from the point to the box, 0 inside it. From (0, 0) to a
// box spanning x 3..5 and y 4..6 it is 9 + 16 = 25, so a radius of 5 just reaches it.
float box_distance2(const float c[3], float x0, float y0, float x1, float y1) {
    float dx = c[0] < x0 ? x0 - c[0] : c[0] > x1 ? c[0] - x1 : 0.0f;
    float dy = c[1] < y0 ? y0 - c[1] : c[1] > y1 ? c[1] - y1 : 0.0f;
    return dx * dx + dy * dy;
}

bool listed(const int32_t* sorted, int32_t count, int32_t mesh) {
    return sorted && count > 0 && std::binary_search(sorted, sorted + count, mesh);
}

// Tests the triangle's bounding box, not its exact shape, so a slanted face slightly outside the
// radius can be kept.
bool face_kept(const float f[9], const float c[3], float r2, int32_t height_filter) {
    float x0 = std::min({f[0], f[3], f[6]}), x1 = std::max({f[0], f[3], f[6]});
    float y0 = std::min({f[1], f[4], f[7]}), y1 = std::max({f[1], f[4], f[7]});
    if (!(box_distance2(c, x0, y0, x1, y1) <= r2)) return false;
    if (!height_filter) return true;
    float z0 = std::min({f[2], f[5], f[8]}), z1 = std::max({f[2], f[5], f[8]});
    // Overlap with the band is enough: with the centre at height 10 the band is 6..14, and a wall
    // from 0 to 30 stays although no corner lies inside.
    return !(z0 > c[2] + k_band || z1 < c[2] - k_band);
}

// The faces of one mesh into its class; a full class raises the overflow.
void collect_mesh(const scene_mesh* m, int32_t cls, const float c[3], float r2, int32_t height_filter,
                  walls_view_faces* out) {
    float thickness = m->collision < COLLISION_WALL ? 0.3f : 0.0f;
    int32_t n = face_count(m);
    float f[9];
    for (int32_t t = 0; t < n; t++) {
        if (!phys_wall_debug_face(m, t, thickness, f) || !face_kept(f, c, r2, height_filter)) continue;
        // Checked only once a further face has qualified, so a class that is exactly full does not
        // raise the overflow.
        if (out->count[cls] >= WALLS_VIEW_MAX_FACES) {
            out->overflow = 1;
            return;
        }
        memcpy(out->faces[cls][out->count[cls]++], f, sizeof f);
    }
}

// Equal neighbours count as sorted, so duplicates do not force a copy.
bool is_sorted(const int32_t* list, int32_t count) {
    for (int32_t i = 1; i < count; i++)
        if (list[i] < list[i - 1]) return false;
    return true;
}

// The wall list in ascending order: the run's own when it is (the usual
// case), else a sorted copy; null when the copy cannot be made.
const int32_t* sorted_walls(walls_view_state* st, const int32_t* list, int32_t count) {
    if (!list || count <= 0 || is_sorted(list, count)) return list;
    if (count > st->sorted_capacity) {
        // Goes through a temporary so that a failed realloc leaves the old block and its capacity
        // valid. The null returned then makes listed() false for each mesh: wall meshes drop out
        // of that frame while the lower collision modes still show.
        int32_t* grown = (int32_t*)std::realloc(st->sorted, (size_t)count * sizeof *grown);
        if (!grown) return nullptr;
        st->sorted = grown;
        st->sorted_capacity = count;
    }
    memcpy(st->sorted, list, (size_t)count * sizeof *list);
    std::sort(st->sorted, st->sorted + count);
    return st->sorted;
}

// Allocates only the arrays still missing. After a failure those already made stay in place, and
// the next call continues from there.
bool faces_ready(walls_view_faces* f) {
    for (int k = 0; k < WALLS_VIEW_CLASSES; k++) {
        if (f->faces[k]) continue;
        f->faces[k] = (float (*)[9])std::malloc((size_t)WALLS_VIEW_MAX_FACES * sizeof *f->faces[k]);
        if (!f->faces[k]) return false;
    }
    return true;
}

}  // namespace

float walls_view_radius(float radius) {
    // The negated comparison also catches NaN, which fails every ordered comparison.
    if (!(radius >= 25.0f)) return 25.0f;
    return radius > 200.0f ? 200.0f : radius;
}

int32_t walls_view_class(const scene_mesh* m, int32_t in_list) {
    if (!m) return -1;
    if (m->collision >= COLLISION_WALL && !in_list) return -1;
    // Tested after the list but before the mode, so generated geometry decides the class of a
    // listed wall mesh and of a mesh below COLLISION_WALL alike.
    if (own_wall_geometry(m)) return WALLS_CLASS_BOUNDARY;
    return m->collision < COLLISION_WALL ? WALLS_CLASS_GROUND : WALLS_CLASS_OBJECT;
}

int walls_view_collect(const walls_view_input* in, const int32_t* sorted, float radius, int32_t height_filter,
                       walls_view_faces* out) {
    if (!out) return 0;
    for (int k = 0; k < WALLS_VIEW_CLASSES; k++) out->count[k] = 0;
    out->overflow = 0;
    if (!faces_ready(out)) return 0;
    // No world is a successful, empty result; 0 is kept for failed allocation.
    if (!in || !in->sc || !in->sc->items) return 1;
    const float* c = in->centre;
    float r2 = radius * radius;
    for (int32_t i = 0; i < in->sc->count; i++) {
        const scene_mesh* m = &in->sc->items[i];
        int32_t cls = walls_view_class(m, m->collision >= COLLISION_WALL && listed(sorted, in->wall_count, i));
        // A full class is still scanned until one more face proves the overflow. After that its
        // meshes are skipped, while other classes go on filling.
        if (cls < 0 || (out->count[cls] >= WALLS_VIEW_MAX_FACES && out->overflow)) continue;
        // The world's bounds leave out the wall geometry of meshes that are
        // not wall meshes: those meet the radius face by face only.
        bool bounds = in->mesh_bounds && !(own_wall_geometry(m) && m->collision < COLLISION_WALL);
        if (bounds) {
            const float* b = in->mesh_bounds + 4 * (int64_t)i;
            if (!(box_distance2(c, b[0], b[1], b[2], b[3]) <= r2)) continue;
        }
        collect_mesh(m, cls, c, r2, height_filter, out);
    }
    return 1;
}

int collision_debug_draw(walls_view_state* st, scene_program* program, dbg_state* dbg, const walls_view_input* in,
                         const float view_projection[16]) {
    if (!dbg) return 0;
    // Cleared before any early return, so switching the view off leaves no old counts in the
    // record.
    for (int k = 0; k < WALLS_VIEW_CLASSES; k++) dbg->wall_faces[k] = 0;
    dbg->wall_overflow = 0;
    if (!dbg->collision_walls || !st || !in || !in->sc) return 0;
    const int32_t* sorted = sorted_walls(st, in->wall_meshes, in->wall_count);
    walls_view_faces* f = &st->collected;
    if (!walls_view_collect(in, sorted, walls_view_radius(dbg->wall_radius), dbg->wall_height_filter, f)) return 0;
    int draws = 0;
    for (int k = 0; k < WALLS_VIEW_CLASSES; k++) {
        // Published before the drawing checks, so the counts appear even without a program or a
        // view matrix.
        dbg->wall_faces[k] = f->count[k];
        if (f->count[k] <= 0 || !program || !view_projection) continue;
        int n = render_collision_walls(program, &st->buffer, f->faces[k], f->count[k], k_walls_view_colours[k],
                                       view_projection, dbg->wall_draw_mode);
        if (n > 0) draws += n;
    }
    dbg->wall_overflow = f->overflow;
    dbg->draw_calls += draws;
    return draws;
}

void walls_view_release(walls_view_state* st) {
    if (!st) return;
    for (int k = 0; k < WALLS_VIEW_CLASSES; k++) {
        std::free(st->collected.faces[k]);
        st->collected.faces[k] = nullptr;
        st->collected.count[k] = 0;
    }
    std::free(st->sorted);
    st->sorted = nullptr;
    // Must go back to 0 with the pointer, otherwise sorted_walls would skip the allocation and
    // copy into null.
    st->sorted_capacity = 0;
    if (st->buffer) rhi_buffer_destroy(st->buffer);
    st->buffer = 0;
}
