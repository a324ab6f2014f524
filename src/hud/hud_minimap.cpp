// The package HUD's minimap: the map object as a window of the city map
// turned with the map angle and cut by the layout's mask, the race route
// and the opponents drawn over it through the same mask, and the way back
// from a click on it to a world point.
#include <cmath>
#include <cstring>

#include "hud/hud.h"
#include "hud/hud_draw_internal.h"
#include "hud/hud_race.h"
#include "rhi/rhi.h"

// Tints of the route and of the opponent markers; overlay_params() copies one of them into the
// shared shader parameters before the overlay's draw.
static const float ROUTE_COLOUR[4] = {0.2f, 0.8f, 1.0f, 1.0f};
static const float MARKER_COLOUR[4] = {1.0f, 0.3f, 0.15f, 1.0f};
// Opponents from index 64 on are not drawn, whether or not earlier ones were skipped.
static const int MARKER_MAX = 64;
// With a range of 500 the tip lies 12.5 world units from the centre. As the reach grows with the
// range, a marker keeps its size on screen when the map zooms.
static const double MARKER_REACH = 0.025;  // of the range, centre to tip
// Least determinants that mask_frame_of() accepts: the map quad needs the larger one, points and
// picks make do with the smaller. The value also selects the comparison there, so pass one of
// these two names.
static const double DET_QUAD = 1e-8, DET_POINT = 1e-12;

// Guards indexing of package.objects; a negative index stands for no object and fails here.
static int have(const hud_state* hud, int object) {
    return object >= 0 && (uint64_t)object < hud->package.object_count;
}

// The canvas is 640 by 480 units and is fitted whole into the viewport, so the smaller ratio wins:
// 1280 by 720 gives 1.5 from the height and 2 from the width, hence 1.5.
static double canvas_scale(double width, double height) {
    double a = height / 480.0, b = width / 640.0;
    return a < b ? a : b;
}

// The mask object's frame in canvas units.
struct mask_frame {
    double ox, oy, ax, ay, bx, by;  // origin, and the ends of its unit axes
    // Applies to x only and is kept apart from ox, so whoever uses the origin has to add it.
    double shift;                   // its group's fit shift
    // Signed area spanned by the two axes. The inverse divides by it, so a frame is usable only
    // after mask_frame_of() has returned 1.
    double det;
    const hud_package_object* mask;
};

// Transforms the object's origin and the ends of its x and y unit axes; the differences from the
// origin are then the columns of its 2D transform. The frame may be partly filled when 0 is
// returned, so check the result first. The mask pointer refers into the package and lasts no
// longer than its objects.
static int mask_frame_of(const hud_state* hud, int width, int height, double least, mask_frame* m) {
    if (!have(hud, hud->map_mask)) return 0;
    const hud_package* p = &hud->package;
    const float o[3] = {0, 0, 0}, a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
    float po[3], pa[3], pb[3];
    ha_point(p, hud->map_mask, o, po, 0.0);
    ha_point(p, hud->map_mask, a, pa, 0.0);
    ha_point(p, hud->map_mask, b, pb, 0.0);
    m->ox = po[0];
    m->oy = po[1];
    m->ax = pa[0];
    m->ay = pa[1];
    m->bx = pb[0];
    m->by = pb[1];
    m->shift = hud_group_shift(hud, hud->map_mask, width, height);
    m->det = (m->ax - m->ox) * (m->by - m->oy) - (m->bx - m->ox) * (m->ay - m->oy);
    m->mask = &p->objects[hud->map_mask];
    if (!std::isfinite(m->det)) return 0;
    // The quad's limit must be exceeded, while the point limit may be met exactly: a determinant
    // of 1e-12 passes for points and one of 1e-8 fails for the quad.
    if (least == DET_QUAD ? !(std::fabs(m->det) > least) : std::fabs(m->det) < least) return 0;
    // The mask's size is a divisor in mask_coordinate() and prepare(), so a zero side is refused
    // here.
    return m->mask->size[0] != 0 && m->mask->size[1] != 0;
}

// The mask's texture coordinate at canvas point (x, y).
static void mask_coordinate(const mask_frame& m, double x, double y, double* u, double* v) {
    // The point has to carry its own group shift already, because the mask's shift is subtracted
    // along with its origin.
    double dx = x - (m.ox + m.shift), dy = y - m.oy;
    // Cramer's rule undoes the mask's transform, and the division by the size gives -0.5 to 0.5
    // across the mask. For an unturned, unscaled mask 100 wide, a dx of 25 gives s = 0.25, which a
    // rectangle from 0 to 1 maps to u = 0.75.
    double s = ((m.by - m.oy) * dx - (m.bx - m.ox) * dy) / m.det / m.mask->size[0];
    double r = ((m.ax - m.ox) * dy - (m.ay - m.oy) * dx) / m.det / m.mask->size[1];
    const float* t = m.mask->texrect;
    *u = (s + 0.5) * (t[2] - t[0]) + t[0];
    *v = (r + 0.5) * (t[3] - t[1]) + t[1];
}

void hud_map_corner(const hud_state* hud, const hud_map_pos* map, double angle, double x, double y, int p, int q,
                    hud_vertex* out) {
    // p and q are 0 or 1 and name the corner, so the offsets are minus or plus half the range
    // around the map position, turned by the angle below.
    double a = (p - 0.5) * map->range, b = (q - 0.5) * map->range;
    double c = cos(angle), n = sin(angle);
    out->u = (float)(map->x + a * c - b * n);
    out->v = (float)(map->y + a * n + b * c);
    mask_frame m;
    if (mask_frame_of(hud, hud->map_view.viewport_width, hud->map_view.viewport_height, DET_QUAD, &m)) {
        double u, v;
        mask_coordinate(m, x, y, &u, &v);
        out->cu = (float)u;
        out->cv = (float)v;
    } else {
        // Without a usable mask frame the corner numbers serve as mask coordinates, which
        // stretches the whole mask texture over the quad.
        out->cu = (float)p;
        out->cv = (float)q;
    }
}

// The whole way from a world point to a minimap vertex, worked out once for
// a frame's route and markers: the view's turn and scale, the mask's
// inverse frame and the device scale.
struct projection {
    double c, n;          // cos and sin of the map angle
    double kx, ky;        // width and height over the range
    double wx, wy;        // the view's world centre
    double m00, m01, m10, m11, cx, cy;
    double mox, moy;      // the mask's origin with its shift
    double s00, s01, s10, s11;  // canvas offset to mask units
    double tu0, tus, tv0, tvs;  // mask units to its texture rectangle
    double dx, dy;        // canvas to device
};

// Fails when no view has been recorded or the mask has no usable frame; pr must not be used then.
// The sizes are tested as !(x > 0) so that NaN is refused too.
static int prepare(const hud_state* hud, projection* pr) {
    const hud_map_view* v = &hud->map_view;
    if (!v->valid || !std::isfinite(v->angle) || !std::isfinite(v->range) || !(v->range > 0) || !(v->width > 0) ||
        !(v->height > 0))
        return 0;
    mask_frame m;
    if (!mask_frame_of(hud, v->viewport_width, v->viewport_height, DET_POINT, &m)) return 0;
    pr->c = cos(v->angle);
    pr->n = sin(v->angle);
    // Canvas units per world unit: a view 100 wide over a range of 500 gives 0.2.
    pr->kx = v->width / v->range;
    pr->ky = v->height / v->range;
    pr->wx = v->world_x;
    pr->wy = v->world_y;
    pr->m00 = v->m00;
    pr->m01 = v->m01;
    pr->m10 = v->m10;
    pr->m11 = v->m11;
    pr->cx = v->centre_x;
    pr->cy = v->centre_y;
    pr->mox = m.ox + m.shift;
    pr->moy = m.oy;
    // The same inverse as in mask_coordinate(), multiplied out once so that each vertex costs only
    // products and sums. A change to one must be made in the other, or the overlays and the map
    // will be cut differently.
    double ku = 1.0 / m.det / m.mask->size[0], kv = 1.0 / m.det / m.mask->size[1];
    pr->s00 = (m.by - m.oy) * ku;
    pr->s01 = -(m.bx - m.ox) * ku;
    pr->s10 = -(m.ay - m.oy) * kv;
    pr->s11 = (m.ax - m.ox) * kv;
    const float* t = m.mask->texrect;
    pr->tus = (double)t[2] - t[0];
    pr->tvs = (double)t[3] - t[1];
    pr->tu0 = t[0];
    pr->tv0 = t[1];
    double sc = canvas_scale(v->viewport_width, v->viewport_height);
    // Canvas units from the centre become device coordinates of -1 to 1, with y negated because
    // canvas y runs down. At 1280 by 720 the scale is 1.5, so canvas (320, 240) lands at (0.75,
    // -1).
    pr->dx = sc * 2 / v->viewport_width;
    pr->dy = -sc * 2 / v->viewport_height;
    return 1;
}

// Steps from world to view, canvas, then device and mask coordinates. Nothing is clipped: a point
// beyond the map still succeeds, with mask coordinates that may lie outside the texture rectangle.
// On 0, out is untouched.
static int project(const projection& pr, double world_x, double world_y, hud_vertex* out) {
    if (!std::isfinite(world_x) || !std::isfinite(world_y)) return 0;
    // World y runs up and canvas y down, so the y difference is taken the other way round.
    double dx = world_x - pr.wx, dy = pr.wy - world_y;
    double a = (pr.c * dx + pr.n * dy) * pr.kx, b = (pr.c * dy - pr.n * dx) * pr.ky;
    double x = pr.m00 * a + pr.cx + pr.m10 * b, y = pr.m01 * a + pr.cy + pr.m11 * b;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    double mx = x - pr.mox, my = y - pr.moy;
    double su = pr.s00 * mx + pr.s01 * my, sv = pr.s10 * mx + pr.s11 * my;
    out->x = (float)(x * pr.dx);
    out->y = (float)(y * pr.dy);
    out->u = out->v = 0;
    out->cu = (float)((su + 0.5) * pr.tus + pr.tu0);
    out->cv = (float)((sv + 0.5) * pr.tvs + pr.tv0);
    return 1;
}

int map_vertex(const hud_state* hud, double world_x, double world_y, hud_vertex* out) {
    if (!hud || !out) return 0;
    projection pr;
    // Prepares afresh on each call, which suits single points; draw_route() and draw_markers()
    // prepare once for all their points.
    return prepare(hud, &pr) && project(pr, world_x, world_y, out);
}

static void overlay_params(hud_state* hud, const float colour[4]) {
    HudParams* hp = hud->params;
    memcpy(hp->tint, colour, sizeof hp->tint);
    // Clears what an earlier dial draw may have left in the shared parameters, which would
    // otherwise carry over to the overlay.
    memset(hp->dialClip, 0, sizeof hp->dialClip);
    hp->roads = 2.0f;
}

static void draw_route(hud_state* hud, const hud_frame_input* in) {
    if (!in->route || in->route_count < 2 || in->route_count > HUD_LINE_SEGMENTS) return;
    projection pr;
    if (!prepare(hud, &pr)) return;
    hud_vertex v[HUD_STREAM_VERTICES];
    int n = 0;
    for (int i = 0; i < in->route_count; i++)
        if (!project(pr, in->route[i][0], in->route[i][1], &v[n++])) return;
    // Repeating the first vertex closes the loop. The limit on route_count leaves room for it in
    // segments: a full route of HUD_LINE_SEGMENTS points closes with exactly that many.
    if (in->route_is_circuit) {
        v[n] = v[0];
        n++;
    }
    overlay_params(hud, ROUTE_COLOUR);
    if (rhi_buffer_update(hud->vertex_buffer, 0, (uint64_t)n * sizeof(hud_vertex), v) != RHI_OK) return;
    rhi_cmd_bind_vertex_buffer(0, hud->vertex_buffer, 0);
    rhi_cmd_bind_pipeline(hud->line_pipeline);
    rhi_cmd_bind_index_buffer(hud->line_index_buffer);
    // Two indices for each of the n - 1 segments: a circuit of 4 points has 5 vertices and draws 8
    // indices.
    rhi_cmd_draw_indexed((uint32_t)(2 * n - 2), 0);
    hud->draws++;
}

static void draw_markers(hud_state* hud, const hud_frame_input* in) {
    if (!in->opponents_xy) return;
    // Tips of a diamond in world axes, listed in order around it; it therefore turns with the map.
    static const int corner[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    projection pr;
    if (!prepare(hud, &pr)) return;
    double reach = MARKER_REACH * hud->map_view.range;
    for (int i = 0; i < in->opponent_count && i < MARKER_MAX; i++) {
        double x = in->opponents_xy[i][0], y = in->opponents_xy[i][1];
        hud_vertex v[4];
        // Only tests the centre; the loop below overwrites v[0]. A marker that fails is skipped
        // alone, whereas one bad point drops the whole route.
        if (!project(pr, x, y, &v[0])) continue;
        int ok = 1;
        for (int k = 0; k < 4 && ok; k++)
            ok = project(pr, x + corner[k][0] * reach, y + corner[k][1] * reach, &v[k]);
        if (!ok) continue;
        overlay_params(hud, MARKER_COLOUR);
        if (rhi_buffer_update(hud->vertex_buffer, 0, sizeof v, v) != RHI_OK) continue;
        rhi_cmd_bind_vertex_buffer(0, hud->vertex_buffer, 0);
        rhi_cmd_bind_pipeline(hud->quad_pipeline);
        rhi_cmd_bind_index_buffer(hud->quad_index_buffer);
        rhi_cmd_draw_indexed(HUD_QUAD_INDICES, 0);
        hud->draws++;
    }
}

static void release(hud_resource_texture t, int owned) {
    if (owned) rhi_texture_destroy(t.texture);
}

void hud_map_object(hud_state* hud, const hud_frame& f, int object, hud_resource_texture texture, int owned) {
    const hud_package* p = &hud->package;
    int mask = hud->map_mask;
    uint16_t res = have(hud, mask) ? p->objects[mask].resource_index : 0xFFFF;
    rhi_handle mask_tex =
        have(hud, mask) && res < p->resource_count && hud->resource_textures ? hud->resource_textures[res].texture : 0;
    // Leaving here still has to release an owned texture, and it keeps map_view as it was.
    if (!mask_tex) {
        diagnostic(hud, "map mask missing; roads omitted");
        release(texture, owned);
        return;
    }
    // Bound before any drawing because draw_route() and draw_markers() bind no texture themselves.
    rhi_cmd_bind_texture(HUD_UNIT_SILHOUETTE, mask_tex);
    const hud_package_object* o = &p->objects[object];
    double range = f.in->map_range_m > 0 ? f.in->map_range_m : 500.0;
    // Records the view that the overlays and hud_pick() work from. The viewport size is not set
    // here, although prepare() and hud_map_corner() read it from map_view, so it must be filled in
    // beforehand.
    if (texture.texture && hud->map_mask_alpha) {
        const float po[3] = {0, 0, 0}, pa[3] = {1, 0, 0}, pb[3] = {0, 1, 0};
        float O[3], A[3], B[3];
        ha_point(p, object, po, O, 0.0);
        ha_point(p, object, pa, A, 0.0);
        ha_point(p, object, pb, B, 0.0);
        hud_map_view* view = &hud->map_view;
        view->centre_x = (double)O[0] + hud_group_shift(hud, object, f.width, f.height);
        view->centre_y = O[1];
        view->m00 = (double)A[0] - O[0];
        view->m01 = (double)A[1] - O[1];
        view->m10 = (double)B[0] - O[0];
        view->m11 = (double)B[1] - O[1];
        view->width = o->size[0];
        view->height = o->size[1];
        view->world_x = f.in->car_x;
        view->world_y = f.in->car_y;
        view->angle = f.map_angle;
        view->range = range;
        view->valid = 1;
    }
    // The object's origin is its centre, which is why the view can use the transformed origin as
    // centre_x and centre_y.
    float rect[4] = {-o->size[0] / 2, -o->size[1] / 2, o->size[0] / 2, o->size[1] / 2};
    quad(hud, object, rect, o->texrect, texture, 0.0, f.width, f.height, 0, 1, &f.map, f.map_angle);
    release(texture, owned);
    if (f.in->race_active && hud->map_view.valid) {
        draw_route(hud, f.in);
        draw_markers(hud, f.in);
    }
}

int hud_pick(const hud_state* hud, float x, float y, float* out_world_x, float* out_world_y) {
    if (!hud || !out_world_x || !out_world_y) return 0;
    const hud_map_view* view = &hud->map_view;
    double w = view->viewport_width, h = view->viewport_height;
    // Device coordinates to pixels with y turned downwards: at 1280 by 720, (0.5, 0.5) becomes
    // pixel (960, 180).
    double px = w * ((double)x + 1) / 2, py = h * (1 - (double)y) / 2;
    double wx, wy;
    if (!ha_map_pick(view, px, py, 1, &wx, &wy)) return 0;
    if (!hud->map_mask_alpha || !have(hud, hud->map_mask)) return 0;
    mask_frame m;
    if (!mask_frame_of(hud, view->viewport_width, view->viewport_height, DET_POINT, &m)) return 0;
    double s = canvas_scale(w, h);
    // Pixels to canvas units from the viewport's centre; pixel (960, 180) gives about (213.3,
    // -120) at scale 1.5.
    double a = (px - w / 2) / s, b = (py - h / 2) / s;
    double u, v;
    // mask_coordinate takes the point with its translation and subtracts
    // the mask's own.
    mask_coordinate(m, a, b, &u, &v);
    double W = hud->map_mask_width, H = hud->map_mask_height;
    // Must precede the clamping and the casts: an empty mask would make W - 1 negative, and NaN
    // cannot be converted to an integer.
    if (W < 1 || H < 1 || !std::isfinite(u) || !std::isfinite(v)) return 0;
    // Texel centres lie at half positions: u = 0.5 on a mask 128 wide gives X = 63.5, an even
    // blend of columns 63 and 64.
    double X = u * W - 0.5, Y = v * H - 0.5;
    X = X < 0 ? 0 : X > W - 1 ? W - 1 : X;
    Y = Y < 0 ? 0 : Y > H - 1 ? H - 1 : Y;
    uint32_t x0 = (uint32_t)X, y0 = (uint32_t)Y;
    uint32_t x1 = x0 + 1 < hud->map_mask_width ? x0 + 1 : x0, y1 = y0 + 1 < hud->map_mask_height ? y0 + 1 : y0;
    double fx = X - x0, fy = Y - y0;
    const uint8_t* alpha = hud->map_mask_alpha;
    uint64_t stride = hud->map_mask_width;
    double top = alpha[y0 * stride + x0] * (1 - fx) + alpha[y0 * stride + x1] * fx;
    double bottom = alpha[y1 * stride + x0] * (1 - fx) + alpha[y1 * stride + x1] * fx;
    // Any blended alpha above zero accepts the click, so the soft rim of the mask counts as map.
    // The outputs are written only after this test.
    if (!(top * (1 - fy) + bottom * fy > 0)) return 0;
    *out_world_x = (float)wx;
    *out_world_y = (float)wy;
    return 1;
}
