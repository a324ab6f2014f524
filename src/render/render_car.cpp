// Car drawing beyond binding and drawing parts: the planar ground shadow,
// the procedural wheel and rim texture, the draw of one wheel or rim part
// with its material rules, the back-to-front orders of glass and wheel
// parts, and the tail-lamp lens settings.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/render.h"

namespace {

void set3(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Zero covers a null scene, a missing item list and a count that is zero or negative, so the
// result can serve both as a loop bound and as a test for having anything to draw.
int mesh_count_of(const scene* sc) { return sc && sc->items && sc->count > 0 ? sc->count : 0; }

// The clip w of a point: row 3 of the column-major matrix.
float clip_w(const float m[16], const float p[3]) { return m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15]; }

// Whether mesh i of the car feeds the shadow source being built.
int shadow_source(const scene* car, int32_t i, int32_t wheels, int32_t wheel_serial, int has_wheel) {
    // The index i is not checked here; callers loop below mesh_count_of. The body shadow takes the
    // meshes without a wheel role. The wheel shadow takes the wheel-role meshes that share the
    // chosen part's serial, so one wheel is built even when the car holds several.
    const scene_mesh* m = &car->items[i];
    if (!wheels) return m->wheel_role == KZ_ROLE_NONE;
    return has_wheel && m->wheel_role == KZ_ROLE_WHEEL && m->serial == wheel_serial;
}

}  // namespace

// ---- shadow ----------------------------------------------------------------------

void mat_ground_shadow(const float p[3], const float n[3], float out[16]) {
    // The direction need not have unit length, because its scale cancels in l / d. A point x moves
    // along l until dot(n, x) equals plane. With n = (0, 0, 1) and the ground at z = 0, d is 0.6
    // and the point (0, 0, 1) lands at about (-0.65, -1.14, 0.025).
    float l[3] = {0.4f, 0.7f, 0.6f};
    float d = render_dot3(n, l);
    if (!(d >= 0.15f)) {  // nearly parallel to the ground (or NaN): straight down the normal
        set3(l, n[0], n[1], n[2]);
        // With l equal to n the true dot product is 1 only for a unit normal, so ground normals
        // must arrive normalised.
        d = 1.0f;
    }
    // The extra 0.025 raises the target plane along the normal, so the flattened car lies just
    // above the ground instead of in it.
    float plane = render_dot3(n, p) + 0.025f;
    // This is the identity minus the outer product of l and n over d, stored by column. The bottom
    // row stays 0, 0, 0, 1, so w is unchanged and the result can be chained with other matrices.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 4; r++) out[4 * c + r] = r < 3 ? (r == c ? 1.0f : 0.0f) - l[r] * n[c] / d : 0.0f;
    for (int r = 0; r < 3; r++) out[12 + r] = l[r] * plane / d;
    out[15] = 1.0f;
}

// Copies the indexed triangles into a plain list of positions. A result of 1 with a zero buffer
// and count means there was nothing to cast a shadow; 0 means that the index total was too large
// or memory ran out.
int shadow_vertices(const scene* car, int32_t wheel_part, const scene* rim, int32_t wheels, rhi_handle* buffer,
                    int32_t* count) {
    *buffer = 0;
    *count = 0;
    // A rim scene replaces the car's own wheel only for the wheel shadow and only if it has
    // meshes. The body shadow reads the car in either case.
    const scene* src = wheels && mesh_count_of(rim) ? rim : car;
    int32_t n = mesh_count_of(src);
    // A separate rim scene contributes all its meshes with no role or serial test. If rim and car
    // are the same scene, the filter still applies.
    int from_rim = src == rim && src != car;
    int has_wheel = wheel_part >= 0 && wheel_part < mesh_count_of(car);
    int32_t serial = has_wheel ? car->items[wheel_part].serial : 0;
    int64_t indices = 0;
    // This first pass finds an upper limit. The second pass writes at most one vertex per index
    // and skips bad triangles, so it cannot run past the allocation.
    for (int32_t i = 0; i < n; i++)
        if (from_rim || shadow_source(src, i, wheels, serial, has_wheel))
            indices += src->items[i].indices && src->items[i].index_count > 0 ? src->items[i].index_count : 0;
    if (indices == 0) return 1;
    // The vertex counter and the reported count are 32-bit signed, so totals from 2^31 up are
    // refused before allocating.
    if (indices >= ((int64_t)1 << 31)) return 0;
    float* pos = (float*)malloc((size_t)indices * 3 * sizeof(float));
    if (!pos) return 0;
    int32_t v = 0;
    for (int32_t i = 0; i < n; i++) {
        if (!from_rim && !shadow_source(src, i, wheels, serial, has_wheel)) continue;
        const scene_mesh* m = &src->items[i];
        if (!m->indices || !m->vertices || m->index_count <= 2) continue;
        // Leftover indices that form no whole triangle are ignored: a count of 8 gives triangles
        // at 0 and 3, and drops indices 6 and 7.
        for (int32_t t = 0; t + 2 < m->index_count; t += 3) {
            const uint16_t* tri = m->indices + t;
            // One index out of range drops the whole triangle, which keeps the output in groups of
            // three and the reads inside the vertex array.
            if (tri[0] >= m->vertex_count || tri[1] >= m->vertex_count || tri[2] >= m->vertex_count) continue;
            // Vertices are five floats apart, and just the first three, the position, are copied:
            // 12 bytes each.
            for (int k = 0; k < 3; k++) memcpy(pos + 3 * (size_t)v++, m->vertices + 5 * (size_t)tri[k], 12);
        }
    }
    if (v > 0) {
        rhi_buffer_desc d = {RHI_BUFFER_VERTEX, RHI_BUFFER_STATIC, (uint64_t)v * 12, pos};
        *buffer = rhi_buffer_create(&d);
        *count = v;
    }
    free(pos);
    return 1;
}

void free_car_shadow(car_shadow* s) {
    if (!s) return;
    rhi_buffer_destroy(s->body_buffer);
    rhi_buffer_destroy(s->wheel_buffer);
    // Clearing the struct removes the keys with the handles, so a later draw with nonzero keys
    // rebuilds both buffers instead of using destroyed ones.
    memset(s, 0, sizeof(*s));
}

// Returns the number of draws, from 0 to 5, or -1 if the shadow geometry could not be built. A
// null car_gpu or a car without meshes counts as nothing to draw, not as a failure.
int render_car_shadow(scene_program* program, car_shadow* s, const scene* car, const gpumesh* car_gpu,
                      int32_t wheel_part, const scene* rim, const gpumesh* rim_gpu, const float model[16],
                      const float wheels[4][16], const float view_projection[16], const float ground_point[3],
                      const float ground_normal[3], int32_t enabled) {
    if (!program || !s || !mesh_count_of(car) || !car_gpu || enabled <= 0) return 0;
    // The vertex buffer handles of the source meshes act as cache keys. Loading another car or rim
    // changes a handle and triggers a rebuild; changing vertices in memory under the same handles
    // does not.
    rhi_handle body_key = car_gpu[0].vertex_buffer, wheel_key = 0;
    if (mesh_count_of(rim) && rim_gpu) wheel_key = rim_gpu[0].vertex_buffer;
    else if (wheel_part >= 0 && wheel_part < car->count) wheel_key = car_gpu[wheel_part].vertex_buffer;
    // A change of either key rebuilds both buffers, since free_car_shadow releases them as a pair.
    if (body_key != s->body_key || wheel_key != s->wheel_key) {
        free_car_shadow(s);
        if (!shadow_vertices(car, wheel_part, rim, 0, &s->body_buffer, &s->body_count) ||
            !shadow_vertices(car, wheel_part, rim, 1, &s->wheel_buffer, &s->wheel_count)) {
            // The first buffer may already exist when the second fails. Releasing both and leaving
            // the keys at zero makes a later call try again.
            free_car_shadow(s);
            return -1;
        }
        s->body_key = body_key;
        s->wheel_key = wheel_key;
    }
    float shadow[16], mvp[16];
    // mvp is only scratch space here for the flattening matrix. Points go through the model
    // matrix, then the flattening, then the view projection, so the flattening must work on world
    // positions.
    mat_ground_shadow(ground_point, ground_normal, mvp);
    mat_mul(view_projection, mvp, shadow);

    KZ9Params* p = program->params;
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[PSET_EFFECT]);
    p->uUnlit = 1;
    p->uSoft = 0;
    p->uUseTex = 0;
    set3(p->uColor, 0, 0, 0);
    p->uAlpha = 0.48f;
    int draws = 0;
    if (s->body_buffer && s->body_count) {
        mat_mul(shadow, model, p->uMVP);
        rhi_cmd_bind_vertex_buffer(0, s->body_buffer, 0);
        rhi_cmd_draw((uint32_t)s->body_count, 0);
        draws++;
    }
    // Both the handle and the count are tested, as an empty source leaves them at zero. A null
    // wheels array draws the body shadow alone.
    if (s->wheel_buffer && s->wheel_count && wheels) {
        rhi_cmd_bind_vertex_buffer(0, s->wheel_buffer, 0);
        // One wheel's geometry serves all four wheels; the buffer stays bound and only the matrix
        // changes between draws.
        for (int w = 0; w < 4; w++) {
            mat_mul(shadow, wheels[w], p->uMVP);
            rhi_cmd_draw((uint32_t)s->wheel_count, 0);
            draws++;
        }
    }
    // These two go back to fixed values, not to what they held on entry. uSoft, uUseTex, uColor
    // and uMVP keep the shadow's values, so later passes must set their own.
    p->uUnlit = 0;
    p->uAlpha = 1;
    rhi_cmd_restore_state(&saved);
    return draws;
}

// ---- wheel and rim -----------------------------------------------------------------

gpumesh* make_wheel(gpumesh* out, float radius, float half_width) {
    if (!out) return out;
    // The old contents of out are overwritten without being released, so the caller must free them
    // first. If allocation or upload fails, out stays an empty mesh.
    memset(out, 0, sizeof(*out));
    scene_mesh m{};
    m.vertices = (float*)malloc(WHEEL_VERTICES * 5 * sizeof(float));
    m.indices = (uint16_t*)malloc(WHEEL_TRIANGLES * 3 * sizeof(uint16_t));
    if (m.vertices && m.indices) {
        float* v = m.vertices;
        // Vertices 0 to 23 form the ring at +half_width, 24 to 47 the ring at -half_width, and 48
        // and 49 are the face centres. The literal 24 and 48 used below require WHEEL_SEGMENTS to
        // be 24.
        for (int k = 0; k < WHEEL_SEGMENTS; k++) {
            double a = k * 2.0 * M_PI / (double)WHEEL_SEGMENTS;
            float c = (float)std::cos(a), s = (float)std::sin(a);
            // The axle runs along y. The texture coordinates map the circle into the unit square,
            // so each face shows the full disc, while the tread samples its outermost edge, which
            // render_rim_image paints in the tyre colour.
            float ring[5] = {radius * c, half_width, radius * s, 0.5f * c + 0.5f, 0.5f * s + 0.5f};
            memcpy(v + 5 * k, ring, sizeof ring);
            ring[1] = -half_width;
            memcpy(v + 5 * (WHEEL_SEGMENTS + k), ring, sizeof ring);
        }
        const float centres[2][5] = {{0, half_width, 0, 0.5f, 0.5f}, {0, -half_width, 0, 0.5f, 0.5f}};
        memcpy(v + 5 * 48, centres, sizeof centres);
        uint16_t* t = m.indices;
        for (int k = 0; k < WHEEL_SEGMENTS; k++) {
            // The modulo closes the ring: segment 23 joins back to vertex 0.
            uint16_t n = (uint16_t)((k + 1) % WHEEL_SEGMENTS), kk = (uint16_t)k;
            // Each segment gives two tread triangles and one slice of each face, wound
            // counterclockwise as seen from outside. For k = 0 they are (0, 1, 25), (0, 25, 24),
            // (48, 1, 0) and (49, 24, 25).
            const uint16_t four[12] = {kk, n, (uint16_t)(24 + n), kk, (uint16_t)(24 + n), (uint16_t)(24 + kk),
                                       48, n, kk, 49, (uint16_t)(24 + kk), (uint16_t)(24 + n)};
            memcpy(t + 12 * k, four, sizeof four);
        }
        m.vertex_count = WHEEL_VERTICES;
        m.index_count = WHEEL_TRIANGLES * 3;
        m.category = CAR_TIRE;
        scene one = {&m, 1, 1};
        if (gpumesh* g = upload_scene(&one)) {
            *out = g[0];
            free(g);  // the handles now belong to out
        }
    }
    // Also reached when only one of the two allocations succeeded; free accepts the null pointer
    // of the other.
    free(m.vertices);
    free(m.indices);
    return out;
}

void render_rim_image(uint8_t out[RIM_TEXTURE_SIZE * RIM_TEXTURE_SIZE * 3]) {
    const int n = RIM_TEXTURE_SIZE;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            // Sampling at pixel centres keeps the image symmetric. rho is 0 in the middle, 1 where
            // the circle touches the image border and about 1.41 in the corners, which therefore
            // fall in the tyre band.
            double x = (j + 0.5) / n - 0.5, y = (i + 0.5) / n - 0.5, rho = 2.0 * std::hypot(x, y);
            uint8_t* px = out + 3 * ((size_t)i * n + j);
            if (rho > 0.78) {
                px[0] = px[1] = px[2] = 14;  // tyre
            } else if (rho > 0.3) {
                // The cosine peaks five times per turn and so makes five spokes; squaring e
                // narrows the bright part. The grey runs from 38 between spokes to 108 on one, and
                // blue gets a sixteenth more, 114 for 108, so no byte overflows.
                double e = 0.5 * std::cos(5.0 * std::atan2(y, x)) + 0.5;
                int g = (int)std::trunc(70.0 * e * e + 38.0);
                px[0] = px[1] = (uint8_t)g;
                px[2] = (uint8_t)(g + g / 16);
            } else if (rho < 0.1) {
                px[0] = px[1] = 150;  // hub cap
                px[2] = 159;
            } else {
                // What is left is the band from 0.1 to 0.3, both ends included.
                px[0] = px[1] = 105;
                px[2] = 111;
            }
        }
    }
}

rhi_handle make_wheel_tex(void) {
    static uint8_t image[RIM_TEXTURE_SIZE * RIM_TEXTURE_SIZE * 3];
    render_rim_image(image);
    decoded_texture t{};
    t.width = t.height = RIM_TEXTURE_SIZE;
    t.rgb = image;
    rhi_handle tex = upload_tex(&t);
    // The wheel's texture coordinates reach 0 and 1 exactly, where repeat wrapping with filtering
    // would blend in the opposite border.
    if (tex) render_texture_clamp(tex);
    return tex;
}

void render_wheel_mesh(scene_program* program, const gpumesh* mesh, rhi_handle texture, int32_t default_class) {
    if (!program || !mesh) return;
    KZ9Params* p = program->params;
    // The restore at the end reads these by position, so a field added here needs the same place
    // there.
    const float kept[10] = {p->uUseTex, p->uAlphaTest, p->uTextureAlpha, p->uAlpha, p->uDecal,
                            p->uRimTint, p->uSpec, p->uEnv, p->uClearcoat, p->uVColor};
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    // A class set on the mesh wins; zero means the caller's default applies.
    int32_t cls = mesh->draw_class ? mesh->draw_class : default_class;
    p->uVColor = mesh->color_buffer ? 2.0f : 0.0f;
    rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, texture);
    p->uUseTex = texture ? 1.0f : 0.0f;
    // This rubber without vertex colours is drawn solid even in the cutout class, so the alpha in
    // its texture cannot cut holes in it.
    int bare_rubber = mesh->material_key == CAR_KEY_RUBBER_A && !mesh->color_buffer;
    p->uAlphaTest = cls == KZ_DRAW_CUTOUT && texture && !bare_rubber ? 1.0f : 0.0f;
    p->uDecal = 0;
    p->uTextureAlpha = cls == KZ_DRAW_BLEND && texture ? 1.0f : 0.0f;
    p->uAlpha = 1;
    uint32_t k = mesh->material_key;
    // The caller's rim tint survives only on textured rim metal. Rubber also loses specular,
    // environment and clearcoat, or it would shine like the paintwork; other parts keep those
    // three as the caller set them.
    if (!(texture && (k == CAR_KEY_RIM_METAL_A || k == CAR_KEY_RIM_METAL_B))) {
        p->uRimTint = 0;
        if (k == CAR_KEY_RUBBER_A || k == CAR_KEY_RUBBER_B || k == CAR_KEY_RUBBER_C) p->uSpec = p->uEnv = p->uClearcoat = 0;
    }
    // Blending needs a texture to supply the alpha, so a blend-class part without one goes through
    // the opaque pipeline.
    int blended = cls == KZ_DRAW_BLEND && texture;
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[blended ? PSET_CAR + 3 : PSET_CAR]);
    render_draw_gpumesh(mesh);
    p->uUseTex = kept[0];
    p->uAlphaTest = kept[1];
    p->uTextureAlpha = kept[2];
    p->uAlpha = kept[3];
    p->uDecal = kept[4];
    p->uRimTint = kept[5];
    p->uSpec = kept[6];
    p->uEnv = kept[7];
    p->uClearcoat = kept[8];
    p->uVColor = kept[9];
    rhi_cmd_restore_state(&saved);
}

// ---- orders ----------------------------------------------------------------------

void kz_sort_back_to_front(int32_t items[], int32_t count, const float depth[]) {
    // An insertion sort, suited to short lists. depth is indexed by the item's value, not by its
    // place in the list. On equal depth the smaller value goes first, so the order does not
    // flicker between frames: depths 2, 5, 2 for items 0, 1, 2 give 1, 0, 2.
    if (!items || !depth || count < 2) return;
    for (int32_t i = 1; i < count; i++) {
        int32_t it = items[i];
        float d = depth[it];
        int32_t j = i - 1;
        // Move later while the earlier item is nearer, or as far with a larger value.
        while (j >= 0 && (depth[items[j]] < d || (depth[items[j]] == d && items[j] > it))) {
            items[j + 1] = items[j];
            j--;
        }
        items[j + 1] = it;
    }
}

// fmin and fmax as libm answers them (x86's minss and maxss: the second
// argument on a tie), inline for numbers; a NaN takes libm's own path.
static inline float fmin_as_libm(float x, float y) {
    if (__builtin_expect(x == x && y == y, 1)) return x < y ? x : y;
    // With one NaN operand fmin returns the other, so a NaN coordinate leaves the running bound as
    // it was.
    return std::fmin(x, y);
}
static inline float fmax_as_libm(float x, float y) {
    if (__builtin_expect(x == x && y == y, 1)) return x > y ? x : y;
    return std::fmax(x, y);
}

void mesh_indexed_center(const scene_mesh* m, float out[3]) {
    // The origin is the answer for a null or empty mesh and for one whose indices are all out of
    // range. Otherwise it is the middle of the bounding box, not the average: x values -1, 0 and 5
    // give 2. Vertices that no index uses do not count.
    set3(out, 0, 0, 0);
    if (!m || !m->indices || !m->vertices || m->index_count <= 0) return;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    int any = 0;
    for (int32_t i = 0; i < m->index_count; i++) {
        uint16_t v = m->indices[i];
        if (v >= m->vertex_count) continue;
        const float* p = m->vertices + 5 * (size_t)v;
        for (int k = 0; k < 3; k++) {
            lo[k] = fmin_as_libm(lo[k], p[k]);
            hi[k] = fmax_as_libm(hi[k], p[k]);
        }
        any = 1;
    }
    if (any) set3(out, 0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.5f * (lo[2] + hi[2]));
}

void render_wheel_order(const scene* wheel, const float clip[4][16], int32_t out[]) {
    int32_t c = mesh_count_of(wheel);
    // out needs room for four entries per mesh. Each value holds mesh + count * wheel, so with 3
    // meshes the value 7 is mesh 1 of wheel 2. Sorting all four wheels in one list lets their
    // parts interleave correctly by distance.
    if (!c || !out || !clip) return;
    float* depth = (float*)malloc((size_t)c * 4 * sizeof(float));
    if (!depth) {
        for (int32_t i = 0; i < 4 * c; i++) out[i] = i;  // unsorted beats nothing drawn
        return;
    }
    for (int32_t i = 0; i < c; i++) {
        float centre[3];
        mesh_indexed_center(&wheel->items[i], centre);
        for (int w = 0; w < 4; w++) {
            out[i + c * w] = i + c * w;
            // Under a perspective matrix clip w grows with the distance in front of the camera, so
            // it serves as the depth without a divide.
            depth[i + c * w] = clip_w(clip[w], centre);
        }
    }
    kz_sort_back_to_front(out, 4 * c, depth);
    free(depth);
}

int render_car_part_is_glass(const scene_mesh* m) {
    // Wheel parts are excluded since they are ordered by render_wheel_order. The glass category is
    // enough by itself, while lamp and brake-lamp parts count only with one of their glass
    // material keys.
    if (!m || m->wheel_role != KZ_ROLE_NONE) return 0;
    uint32_t k = m->material_key;
    if (m->category == CAR_GLASS) return 1;
    if (m->category == CAR_LIGHT) return k == CAR_KEY_GLASS_LIGHT_A || k == CAR_KEY_GLASS_SHARED;
    if (m->category == CAR_BRAKELIGHT) return k == CAR_KEY_GLASS_BRAKE || k == CAR_KEY_GLASS_SHARED;
    return 0;
}

namespace {

// The glass parts back to front, each part's centre from centre_of.
template <typename centre_fn>
int32_t glass_order(const scene* car, const float clip[16], int32_t out[], centre_fn centre_of) {
    int32_t c = mesh_count_of(car);
    if (!c || !out || !clip) return 0;
    // A car's parts mostly fit on the stack: no allocation every frame.
    float near_depth[64];
    // If the allocation fails, depth is null and the glass parts are still returned, in mesh
    // order.
    float* depth = c <= 64 ? near_depth : (float*)malloc((size_t)c * sizeof(float));
    int32_t n = 0;
    for (int32_t i = 0; i < c; i++) {
        if (!render_car_part_is_glass(&car->items[i])) continue;
        out[n++] = i;
        if (depth) {
            float centre[3];
            centre_of(i, centre);
            // Entries for parts that are not glass stay unset; the sort reads only those listed in
            // out.
            depth[i] = clip_w(clip, centre);
        }
    }
    if (depth) kz_sort_back_to_front(out, n, depth);
    if (depth != near_depth) free(depth);
    return n;
}

}  // namespace

// Walks every index of each glass part on each call to find its centre;
// render_car_glass_order_kept avoids that when the GPU meshes are at hand.
int32_t render_car_glass_order(const scene* car, const float clip[16], int32_t out[]) {
    return glass_order(car, clip, out,
                       [car](int32_t i, float centre[3]) { mesh_indexed_center(&car->items[i], centre); });
}

int32_t render_car_glass_order_kept(const scene* car, const gpumesh* gpu, const float clip[16], int32_t out[]) {
    if (!gpu) return render_car_glass_order(car, clip, out);
    // gpu must be parallel to car->items, with one entry per mesh, as the same index reads both.
    return glass_order(car, clip, out, [gpu](int32_t i, float centre[3]) { memcpy(centre, gpu[i].center, 12); });
}

// ---- tail lamps ------------------------------------------------------------------

void render_tail_lamp(scene_program* program, rhi_handle texture, int32_t lamps_on, int32_t braking, int32_t bright,
                      float gain) {
    if (!program) return;
    KZ9Params* p = program->params;
    // A negative or NaN gain gives 0. The bright flag alone does not light the lamp: it only picks
    // the colour below.
    float level = lamps_on || braking ? std::fmax(gain, 0.0f) : 0.0f;
    p->uUnlit = 0;
    set3(p->uColor, 0.17f, 0.02f, 0.016f);  // dark red lens
    p->uSpec = 0.26f;
    p->uGloss = 20;
    p->uClearcoat = 0;
    p->uDecal = 0;
    p->uEnv = 0.16f;
    // At gain 1 the strong setting emits (1, 0.16, 0.1) and the plain running lamp (0.62, 0.05,
    // 0.04).
    if (braking || bright) set3(p->uEmissive, level, 0.16f * level, 0.1f * level);
    else set3(p->uEmissive, 0.62f * level, 0.05f * level, 0.04f * level);
    // Nothing is saved in this function, so the lens settings stay in force until a later part
    // sets its own.
    p->uUseTex = texture ? 1.0f : 0.0f;
    if (texture) rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, texture);
}
