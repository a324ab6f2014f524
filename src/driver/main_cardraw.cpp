/*
 * Draws the player's car and the AI and traffic cars through one scene program, whose parameter
 * block is shared by each draw, so a step that changes matrices or material flags has to put them
 * back or rely on the next step setting them. A car's body, wheel frame, wheels and hubs are first
 * worked out as one pose; body parts, glass, flares and wheels are then drawn from it.
 * cardraw_player stores its pose in the draw state and cardraw_player_finish reuses it, so the
 * first has to run before the second in a frame. Actors get a temporary pose each in
 * cardraw_actors, and their flares come in a separate pass that rebuilds the body matrix alone.
 * The switches in g_dbg steer nearly every stage and also receive the draw count and wheel
 * readings.
 */
#include "driver/main_cardraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "data/kz_texture.h"
#include "driver/main_batches.h"
#include "driver/main_debug.h"
#include "driver/main_draw_state.h"
#include "physics/physics.h"
#include "render/render.h"
#include "render/render_params.h"
#include "rhi/rhi.h"
#include "world/world.h"

namespace {

constexpr float k_two_pi = 6.28318530717958647692f;
// Serves the plain metal trims and the procedural wheel as environment strength, and also as the
// uSpec left behind by cardraw_player_finish, so changing it moves all three.
constexpr float k_env_default = 0.3f;  // e0

// Quality tables by vehicle detail 0..2.
const float k_qspec[3] = {0.55f, 1.0f, 1.1f};
// Indexed, like the other quality tables, with detail_level(), which keeps the index within 0..2.
const float k_qgloss[3] = {10.0f, 20.0f, 32.0f};
// The product with clear_coat is capped at 1, so 1.25 makes a difference only up to a clear_coat
// of 0.8: 0.6 gives 0.75, while 0.9 would give 1.125 and is cut to 1.
const float k_qcoat[3] = {0.15f, 1.0f, 1.25f};
const float k_qenv[3] = {0.2f, 1.0f, 1.35f};
// Scales both the highlight and the reflection of window glass; lamp lenses use fixed values at
// every detail level.
const float k_qglass[3] = {0.45f, 1.0f, 1.15f};

const uint32_t k_dark_trims[4] = {0x0FEDEE40u, 0x12C9453Cu, 0x78743CA1u, 0x3ED70C43u};
const uint32_t k_metal_trims[4] = {0x54949AFDu, 0x2E65E067u, 0xFD102A92u, 0x22719FA9u};
// Holds the four dark trims and the first metal trim besides two further keys. The other three
// metal trims are absent, so a headlight mesh with one of those can still count as an emitter and
// then skips the trim rule in colour_of.
const uint32_t k_not_emitters[7] = {0x33A26CB6u, 0xA6348EE3u, 0x0FEDEE40u, 0x12C9453Cu,
                                    0x78743CA1u, 0x3ED70C43u, 0x54949AFDu};

void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void copy3(float* d, const float* s) { memcpy(d, s, 3 * sizeof(float)); }

// A zero or negative count is ignored, so the result of render_car_shadow can be passed straight
// in.
void count_draws(int n) {
    if (n > 0) g_dbg.draw_calls += n;
}

// Clamps the setting so that it can index the tables: -1 gives 0 and 5 gives 2.
int detail_level() { return g_dbg.vehicle_detail < 0 ? 0 : g_dbg.vehicle_detail > 2 ? 2 : g_dbg.vehicle_detail; }

// A setting of 0.05 or less, including an unset 0, means normal size, so wheels cannot collapse to
// a point.
float effective_scale() { return g_dbg.wheel_scale <= 0.05f ? 1.0f : g_dbg.wheel_scale; }

int is_lamp(int32_t category) { return category == CAR_LIGHT || category == CAR_BRAKELIGHT; }

// Slots used in this code: 0 to 2 match the cull value of the part loop, 3 and 4 belong to glass
// and lenses, 5 to flares.
void bind_car(const scene_program* prog, int slot) { rhi_cmd_bind_pipeline(pipelines_of(prog)->ids[PSET_CAR + slot]); }

// The car's texture for a key: handle (0 absent), decal flag, alpha kind.
struct part_texture {
    // 0 sends the caller down its untextured path.
    rhi_handle handle;
    int32_t decal;
    // Read by the hub and wheel draws, which hand it to render_wheel_mesh; ordinary body parts do
    // not use it.
    int32_t mode;
};

// Linear search in which the first entry with the key wins. Key 0 means no texture, and the decal
// and mode arrays are optional, reading as 0 when absent.
part_texture texture_of(const draw_car* car, uint32_t key) {
    part_texture t = {0, 0, 0};
    if (!key || !car->tex_keys || !car->tex_handles) return t;
    for (int32_t i = 0; i < car->tex_count; i++) {
        if (car->tex_keys[i] != key) continue;
        t.handle = car->tex_handles[i];
        t.decal = car->tex_decal ? car->tex_decal[i] : 0;
        t.mode = car->tex_mode ? car->tex_mode[i] : 0;
        break;
    }
    return t;
}

// The category switches and the lamp keys that are never drawn.
int part_skipped(const scene_mesh* m) {
    // Wheel meshes are drawn by player_wheel_pass or actor_tyres and glass by draw_glass, so
    // drawing them here too would double them.
    if (m->wheel_role == KZ_ROLE_WHEEL || m->category == CAR_GLASS) return 1;
    uint32_t k = m->material_key;
    // These keys are skipped before the switch below, so they stay out of the part loop even with
    // show_lights on.
    if (m->category == CAR_LIGHT && (k == CAR_KEY_GLASS_LIGHT_A || k == CAR_KEY_GLASS_SHARED)) return 1;
    if (m->category == CAR_BRAKELIGHT && (k == CAR_KEY_GLASS_BRAKE || k == CAR_KEY_GLASS_SHARED)) return 1;
    switch (m->category) {
        case CAR_LIGHT:
        case CAR_BRAKELIGHT: return !g_dbg.show_lights;
        case CAR_BODY: return !g_dbg.show_body;
        case CAR_TIRE: return !g_dbg.show_tyres;
        case CAR_MISC:
        case CAR_MECH:
        case CAR_INTERIOR: return !g_dbg.show_misc;
        default: return 0;
    }
}

// Last resort of colour_of, reached when no trim, headlight, tail lens, paint or texture rule
// applied. An untextured brake-lamp mesh that is no tail lens ends up dark grey here.
void untextured_colour(float* out, const scene* sc, int32_t j, const float paint[3]) {
    const scene_mesh* m = &sc->items[j];
    if (is_lamp(m->category)) {
        if (kz_car_tail_lens(sc, j)) copy3(out, paint);
        else set3(out, 0.055f, 0.055f, 0.058f);
        return;
    }
    switch (m->category) {
        case CAR_TIRE: set3(out, 0.05f, 0.05f, 0.06f); return;
        case CAR_MISC:
        case CAR_MECH: set3(out, 0.05f, 0.05f, 0.05f); return;
        case CAR_INTERIOR: set3(out, 0.055f, 0.052f, 0.05f); return;
        default: copy3(out, paint); return;
    }
}

// The trim materials: dark trims, chrome and the other metal trims.
void trim_material(KZ9Params* p, uint32_t key) {
    if (kz_car_dark_trim(key)) {
        set3(p->uColor, 0.03f, 0.032f, 0.035f);
        p->uSpec = 0.06f;
        p->uGloss = 12;
        p->uEnv = 0.04f;
    } else if (key == CAR_KEY_CHROME_A || key == CAR_KEY_CHROME_B) {
        set3(p->uColor, 0.38f, 0.4f, 0.42f);
        p->uSpec = 0.8f;
        p->uGloss = 90;
        p->uEnv = 0.85f;
    } else {
        // Same colour as the chrome above; only the weaker highlight, gloss and reflection tell
        // the two apart.
        set3(p->uColor, 0.38f, 0.4f, 0.42f);
        p->uSpec = 0.35f;
        p->uGloss = 25;
        p->uEnv = k_env_default;
    }
    // material_of may already have given a painted mesh a clear coat, so it is removed whichever
    // branch ran.
    p->uClearcoat = 0;
}

// uUseTex is written in both cases because the block keeps the value of the previous mesh. With no
// handle the old texture stays bound and the flag alone turns it off.
void bind_or_plain(KZ9Params* p, rhi_handle texture) {
    if (texture) {
        p->uUseTex = 1;
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, texture);
    } else {
        p->uUseTex = 0;
    }
}

void mul(const float a[16], const float b[16], float out[16]) { mat_mul(a, b, out); }

// The body's view-projection and model back in the block.
void apply_body(scene_program* prog, const draw_car_pose* pose) {
    // Hub, wheel, flare and shadow drawing can replace these matrices, so this has to run before
    // the next body mesh. It copies the product kept in the pose instead of multiplying again.
    memcpy(prog->params->uMVP, pose->body_vp, sizeof prog->params->uMVP);
    render_model(prog, pose->body);
}

// A hub- or wheel-attached draw at one matrix of the wheels' frame.
void at_wheel(scene_program* prog, const float world[16], const float clip[16]) {
    // Both matrices have to describe the same wheel. Nothing is restored here: the caller runs
    // apply_body once its last wheel is drawn.
    memcpy(prog->params->uMVP, clip, sizeof prog->params->uMVP);
    render_model(prog, world);
}

// Parts of an axle's hubs: 2 front (wheels 0, 1), 3 rear (2, 3).
void draw_hub_part(scene_program* prog, const draw_car_pose* pose, const gpumesh* g, int32_t role,
                   const part_texture& t) {
    // A role other than the front brake is taken as rear, so callers have to filter for the two
    // brake roles first, as draw_parts does.
    int first = role == KZ_ROLE_FRONT_BRAKE ? 0 : 2;
    for (int w = first; w < first + 2; w++) {
        // The hub matrix carries the steering but not the spin, so brakes turn with the front
        // wheels while staying still as the wheels roll.
        at_wheel(prog, pose->hubs[w], pose->hubs_vp[w]);
        render_wheel_mesh(prog, g, t.handle, t.mode);
        count_draws(1);
    }
    // The part loop goes on with body meshes, which expect the body matrices.
    apply_body(prog, pose);
}

// The wheel matrices of a pose from car-frame wheels and hubs.
void finish_pose(draw_car_pose* pose, const float vp[16], const float wheels[4][16], const float hubs[4][16]) {
    // The caller has to fill pose->body and pose->frame beforehand. Wheels and hubs hang from the
    // frame and not from the body, so lowering or rolling the body leaves them in place.
    mul(vp, pose->body, pose->body_vp);
    for (int w = 0; w < 4; w++) {
        mul(pose->frame, wheels[w], pose->wheels[w]);
        mul(pose->frame, hubs[w], pose->hubs[w]);
        mul(vp, pose->wheels[w], pose->wheels_vp[w]);
        mul(vp, pose->hubs[w], pose->hubs_vp[w]);
    }
}

// One wheel's matrices: steer about z, spin about the axle y, scale, the y
// column negated for a mirrored wheel, then (wheel only) the fit, then the
// position.
void wheel_matrix(const float pos[3], float steer, float spin, float scale, int mirrored, const wheel_config* fit,
                  int32_t wheel, float out_wheel[16], float out_hub[16]) {
    float cs = std::cos(steer), ss = std::sin(steer);
    float cp = std::cos(spin), sp = std::sin(spin);
    // R_z(steer) * R_y(spin), column-major.
    const float steer_m[16] = {cs, ss, 0, 0, -ss, cs, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float spin_m[16] = {cp, 0, -sp, 0, 0, 1, 0, 0, sp, 0, cp, 0, 0, 0, 0, 1};
    float both[16];
    // Spin is applied to the mesh first and steering second, so the wheel rolls about its own axle
    // and the axle itself is then turned.
    mul(steer_m, spin_m, both);
    // Pass 0 builds the wheel from steering and spin, pass 1 the hub from steering alone; both get
    // scale, mirroring and position.
    for (int pass = 0; pass < 2; pass++) {
        float* out = pass == 0 ? out_wheel : out_hub;
        memcpy(out, pass == 0 ? both : steer_m, sizeof both);
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++) out[4 * c + r] *= scale;
        // Negating one column turns the matrix into a reflection, so triangle winding is reversed
        // on mirrored wheels. This matters for any pipeline that culls faces.
        if (mirrored)
            for (int r = 0; r < 3; r++) out[4 + r] = -out[4 + r];
        // Runs after mirroring and multiplies the columns by positive factors, so the mirrored
        // sign survives.
        if (pass == 0 && fit) wheel_visual_fit(fit, wheel, out);
        // Written last and unscaled: a larger wheel scale enlarges the wheel about its centre
        // without moving it outward.
        copy3(out + 12, pos);
    }
}

// Brake lamps of the player's car.
int player_braking(const draw_player* pl) {
    // The staged model has a brake pedal value. Otherwise negative throttle counts as braking only
    // while speed is above 0.01: throttle -0.5 lights the lamps at speed 3, but at speed 0 or
    // backwards only the handbrake does.
    if (pl->staged ? pl->service_brake > 0.1f : pl->throttle < -0.1f && pl->speed > 0.01f) return 1;
    return pl->handbrake;
}

// Mesh indices start at 0, so a negative inspect_mesh marks nothing. The index refers to the
// player's scene, which is why callers also test for the player.
int selected(int32_t j) { return g_dbg.inspect_mesh == j; }

// The glass and lens parts back to front.
void draw_glass(scene_program* prog, const draw_car* car, const draw_car_pose* pose, int player) {
    if (!g_dbg.show_glass && !g_dbg.show_lights) return;
    // Static to keep its storage from one car to the next, so this function must not be entered
    // from two threads at once.
    static std::vector<int32_t> order;
    order.resize((size_t)car->sc->count);
    // Sorted with this pose's view-projection; the buffer has room for every mesh of the scene,
    // and n says how many entries are used.
    int32_t n = render_car_glass_order_kept(car->sc, car->gpu, pose->body_vp, order.data());
    KZ9Params* p = prog->params;
    int q = detail_level();
    // Values common to all panes are set once here; highlight, reflection, colour and opacity
    // change between glass and lens and are set for each mesh.
    p->uUseTex = 0;
    p->uDecal = 0;
    p->uGloss = 90;
    p->uFresnel = 1;
    for (int32_t k = 0; k < n; k++) {
        int32_t j = order[(size_t)k];
        const scene_mesh* m = &car->sc->items[j];
        int glass = m->category == CAR_GLASS;
        if (glass ? !g_dbg.show_glass : !g_dbg.show_lights) continue;
        // Slot 4 is limited to the player's window glass with glass_depth_write on; lenses and all
        // actor glass take slot 3.
        bind_car(prog, glass && player && g_dbg.glass_depth_write ? 4 : 3);
        if (glass) {
            p->uSpec = 0.85f * k_qglass[q];
            p->uEnv = 0.95f * k_qglass[q];
            set3(p->uColor, 0.02f, 0.024f, 0.032f);
            p->uAlpha = 0.46f;
        } else {
            p->uSpec = 0.7f;
            p->uEnv = 0.65f;
            set3(p->uColor, 0.3f, 0.32f, 0.34f);
            p->uAlpha = g_dbg.lens_opacity;
        }
        int mark = player && selected(j);
        // Comes after the glass and lens values so that the inspector's colour and full opacity
        // replace them.
        if (mark && g_dbg.inspect_highlight) {
            set3(p->uColor, 1.0f, 0.08f, 0.85f);
            p->uUnlit = 1;
            p->uAlpha = 1;
        }
        if (mark && g_dbg.inspect_wireframe) rhi_cmd_set_wireframe(1);
        render_draw_gpumesh(&car->gpu[j]);
        count_draws(1);
        if (mark && g_dbg.inspect_wireframe) rhi_cmd_set_wireframe(0);
        // The next mesh rewrites colour and opacity itself but not uUnlit, so the flag is cleared
        // here.
        if (mark) p->uUnlit = 0;
    }
    // Blended drawing is over, so opacity returns to 1 for opaque meshes. Highlight, gloss,
    // reflection and colour keep the values of the last pane.
    p->uFresnel = 0;
    p->uAlpha = 1;
}

// Additive, unlit, soft-edged, untextured quads.
void begin_flares(scene_program* prog) {
    // The caller has to clear uUnlit and uSoft and restore uAlpha when its flares are done, or
    // later meshes inherit them.
    bind_car(prog, 5);
    prog->params->uUseTex = 0;
    prog->params->uUnlit = 1;
    prog->params->uSoft = 1;
}

// Places the camera-facing flare of a lamp anchor in uMVP: the quad of the
// given size centred 0.33 m toward the eye from the lamp. Returns |cos| of
// the angle between the car's forward axis and the line of sight, or -1 when
// no flare shows (absent lamp, lamp facing away, degenerate directions).
float place_flare(scene_program* prog, const draw_state* ds, const float body[16], const lamp_anchor* a, int head,
                  float size) {
    // Written as a negated comparison so that a NaN is rejected too, as in the length tests below.
    if (!(a->present >= 0.5f)) return -1.0f;
    float P[3];
    // Takes the anchor from the car's frame to world space with the body matrix, so the flare
    // follows body pitch, roll and lowering.
    for (int r = 0; r < 3; r++) P[r] = body[r] * a->x + body[4 + r] * a->y + body[8 + r] * a->z + body[12 + r];
    float ux = P[0] - ds->eye[0], uy = P[1] - ds->eye[1], uz = P[2] - ds->eye[2];
    float dist = std::sqrt(ux * ux + uy * uy + uz * uz);
    float hl = std::sqrt(ux * ux + uy * uy);
    float fx = body[0], fy = body[1];
    float fl = std::sqrt(fx * fx + fy * fy);
    // An eye straight above the lamp has no horizontal direction to it, and a car pointing
    // straight up has no horizontal heading; both would divide by about zero.
    if (!(dist >= 0.001f) || !(hl >= 0.001f) || !(fl >= 0.001f)) return -1.0f;
    ux /= hl;
    uy /= hl;
    float c = (fx * ux + fy * uy) / fl;
    // The sight line runs from eye to lamp. Seen from straight behind the car c is 1, so tail
    // lamps show and headlamps do not; from the front c is -1 and it is the other way round.
    // Exactly side on, neither shows.
    if (head ? !(c < 0.0f) : !(c > 0.0f)) return -1.0f;
    // The shift is horizontal, z stays at lamp height, and it brings the quad in front of the
    // lamp's own mesh.
    const float centre[3] = {P[0] - 0.33f * ux, P[1] - 0.33f * uy, P[2]};
    float m[16] = {};
    for (int r = 0; r < 3; r++) {
        m[r] = ds->sprite_right[r] * size;
        m[4 + r] = ds->sprite_up[r] * size;
        // Moving back by half of both axes puts the quad's local point (0.5, 0.5) on the centre:
        // with size 0.5 the origin corner lies 0.25 left of it and 0.25 below.
        m[12 + r] = centre[r] - 0.5f * size * (ds->sprite_right[r] + ds->sprite_up[r]);
    }
    render_cross3(m, m + 4, m + 8);
    m[15] = 1.0f;
    // Reached only when a flare shows; each -1 return leaves the parameter block untouched.
    mat_mul(ds->view_projection, m, prog->params->uMVP);
    // Callers square this to fade the flare as the car turns: 0.5 leaves a quarter of the full
    // opacity.
    return std::fabs(c);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rules

int32_t ai_actor_visual(int32_t actor, int32_t racers, int32_t opponents, int32_t event_race) {
    if (racers && actor < opponents) {
        // Alternates between visuals 4 and 5: actor 2 gives 4, actor 3 gives 5. Adding 2 before
        // the second remainder keeps a negative actor from giving a negative one.
        if (event_race) return 4 + (actor % 2 + 2) % 2;
        // Actors 0 to 5 keep their own number, negatives become 0, and beyond that the first four
        // repeat: 6 gives 2, 8 gives 0.
        return actor <= 5 ? (actor < 0 ? 0 : actor) : actor % 4;
    }
    // With racers present the numbering restarts after slot 4: actor 5 gives 0, actor 10 gives 5,
    // and actor 11 becomes 6, which wraps to 2.
    int32_t t = racers ? actor - 5 : actor;
    if (t < 0) return 0;
    if (t > 5) return t % 4;
    return t;
}

// Gives a world-space sphere around the car for sphere_in_view. Only heading turns the box centre;
// pitch, roll and ride height are left to the extra 1.0 on the radius. A box of 4 by 2 by 1 has a
// diagonal of 4.58, giving a radius of about 3.29.
float car_view_sphere(const chassis_bounds* box, const float position[3], float heading, float centre[3]) {
    float cx = 0.5f * (box->x0 + box->x1), cy = 0.5f * (box->y0 + box->y1), cz = 0.5f * (box->z0 + box->z1);
    float c = std::cos(heading), s = std::sin(heading);
    centre[0] = cx * c - cy * s + position[0];
    centre[1] = cx * s + cy * c + position[1];
    centre[2] = cz + position[2];
    float dx = box->x1 - box->x0, dy = box->y1 - box->y0, dz = box->z1 - box->z0;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz) + 1.0f;
}

// Tests the sphere against the six clip planes, each formed from the fourth row of the
// column-major matrix plus or minus row k. It can return 1 for a sphere just outside a corner,
// where no single plane rejects it; that costs a draw but does not hide a visible car.
int sphere_in_view(const float mvp[16], const float centre[3], float radius) {
    for (int k = 0; k < 3; k++) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            float n[4];
            for (int c = 0; c < 4; c++) n[c] = mvp[4 * c + 3] + sign * mvp[4 * c + k];
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // A plane without a direction cannot reject anything and is passed over; the negated
            // test covers NaN as well.
            if (!(len > 0.0f)) continue;
            // The normals are not unit length, so the radius is multiplied by their length instead
            // of dividing the left side.
            if (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + n[3] < -radius * len) return 0;
        }
    }
    return 1;
}

// Brightness grows by 0.025 for each variant up to a ceiling of 1.2 and starts again every
// hundred: 1 gives 1.0, 5 gives 1.1, 9 to 100 give 1.2, 101 gives 1.0. Zero and negative variants
// are stock and give 1.0.
float light_variant_gain(int32_t variant) {
    if (variant <= 0) return 1.0f;
    uint32_t step = ((uint32_t)variant - 1u) % 100u;
    return 1.0f + (float)(step < 8u ? step : 8u) * 0.025f;
}

// Lowers the body but keeps 0.02 beneath its lowest point, taking clearance + height as the gap to
// the ground. Height 0.35, clearance -0.20 and lowering 0.2 leave room for 0.13, so the result is
// 0.22. Negative lowering counts as none and the result is at least 0.05.
float body_ride_height(float height, float clearance, float lowering) {
    float h = std::max(height, 0.05f);
    float room = std::max(clearance + h - 0.02f, 0.0f);
    return std::max(h - std::min(std::max(lowering, 0.0f), room), 0.05f);
}

void wheel_visual_fit(const wheel_config* config, int32_t wheel, float m[16]) {
    if (!config || wheel < 0 || wheel > 3) return;
    float r = config->radius_scale[wheel], w = config->width_scale[wheel];
    if (!std::isfinite(r) || !(r > 0.0f)) r = 1.0f;
    if (!std::isfinite(w) || !(w > 0.0f)) w = 1.0f;
    for (int i = 0; i < 3; i++) {
        m[i] *= r;
        m[8 + i] *= r;
        m[4 + i] *= w;
    }
}

// Fills car-frame matrices for wheels 0, 1 (front) and 2, 3 (rear). Even wheels sit at positive y
// and odd ones at negative y, mirrored: a track of 1.6 puts them at 0.8 and -0.8. All four share
// one spin, the front pair steers, and ride may be null, which means no suspension travel.
void ai_wheel_matrices(const wheel_config* config, float scale, float spin, float steer, const ride_state* ride,
                       float wheels[4][16], float hubs[4][16]) {
    for (int i = 0; i < 4; i++) {
        int axle = i / 2;
        float x = axle == 0 ? config->front_axle_x : config->rear_axle_x;
        float track = axle == 0 ? config->front_track : config->rear_track;
        float side = (i & 1) ? -0.5f * track : 0.5f * track;
        const float pos[3] = {x, side, config->hub_height + (ride ? ride->travel[i] : 0.0f)};
        wheel_matrix(pos, i < 2 ? steer : 0.0f, spin, scale, i & 1, config, i, wheels[i], hubs[i]);
    }
}

// Decides whether a lamp mesh is the red lens itself. The category is not tested here, so callers
// check for a lamp first. A bad index or null scene gives 0.
int kz_car_tail_lens(const scene* sc, int32_t index) {
    if (!sc || index < 0 || index >= sc->count) return 0;
    uint32_t k = sc->items[index].material_key;
    if (k == 0 || k == CAR_KEY_TAIL_LENS) return 1;
    // A shared-lens mesh stands in for the tail lens only when no mesh of the same serial has the
    // dedicated key; otherwise both would light.
    if (k != CAR_KEY_SHARED_LENS) return 0;
    int32_t serial = sc->items[index].serial;
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].serial == serial && sc->items[i].material_key == CAR_KEY_TAIL_LENS) return 0;
    return 1;
}

int kz_car_dark_trim(uint32_t key) {
    for (uint32_t k : k_dark_trims)
        if (k == key) return 1;
    return 0;
}

int kz_car_metal_trim(uint32_t key) {
    for (uint32_t k : k_metal_trims)
        if (k == key) return 1;
    return 0;
}

// Picks the headlight meshes that glow. Excluded keys are rejected first, a dedicated emitter key
// is accepted next, and any other key counts only if no mesh with the same serial is a dedicated
// emitter. A lamp made without that key therefore still lights up.
int kz_headlight_emitter(const scene* sc, int32_t index) {
    if (!sc || index < 0 || index >= sc->count) return 0;
    const scene_mesh* m = &sc->items[index];
    if (m->category != CAR_LIGHT) return 0;
    for (uint32_t k : k_not_emitters)
        if (m->material_key == k) return 0;
    if (m->material_key == CAR_KEY_EMITTER) return 1;
    for (int32_t i = 0; i < sc->count; i++)
        if (sc->items[i].serial == m->serial && sc->items[i].material_key == CAR_KEY_EMITTER) return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Body parts

namespace {

// What the part loop needs of one car beyond its record.
struct part_context {
    // Both places that build this struct list the values by position, so a field moved or inserted
    // here has to be moved or inserted there too.
    const draw_car* car;
    const draw_car_pose* pose;
    // Borrowed for the length of the draw: the player's paint, the custom body colour or the
    // actor's colour.
    const float* paint;
    // Besides choosing the material rules, this limits mesh inspection and the backface culling
    // option to the player's car.
    int player;
    int headlights;   // player: the headlights are on; AI: night mode
    int lamps_lit;    // player: night mode or braking
    int braking;
    int nitrous;
    float head_gain;  // player: lamp intensity x beam factor
    // 0 for none. Used on painted meshes that have no texture of their own.
    rhi_handle vinyl;
};

// Sets highlight, gloss, clear coat and environment from the mesh category. It has to run before
// colour_of, which overrides some of these values for trims and for actors' lamps.
void material_of(KZ9Params* p, const part_context* c, const scene_mesh* m, const gpumesh* g, int q) {
    float spec, gloss = 20, coat = 0, env;
    switch (m->category) {
        case CAR_BODY:
        case CAR_MISC:
            spec = g_dbg.paint_highlight * k_qspec[q];
            gloss = k_qgloss[q];
            // Capped at 1 because the quality factor can push the product above it.
            coat = std::fmin(g_dbg.clear_coat * k_qcoat[q], 1.0f);
            env = 0.85f * g_dbg.paint_reflection * k_qenv[q];
            break;
        case CAR_LIGHT:
        case CAR_BRAKELIGHT:
            spec = 0.45f;
            env = 0.55f;
            break;
        case CAR_INTERIOR:
            spec = 0.04f;
            env = 0;
            break;
        case CAR_MECH:
            spec = 0.05f;
            env = 0;
            break;
        default:
            spec = 0;
            env = 0.15f;
            break;
    }
    // Scales down what the category chose: a highlight of 0.5 becomes 0.2. The environment value
    // is kept.
    if (g->bumper_or_skirt) {  // matte plastic
        spec *= 0.4f;
        gloss = 6;
        coat = 0;
    }
    if (!c->player) {
        // AI cars: one highlight, gloss and environment for every part but the
        // painted ones, no clear coat outside them.
        int painted = m->category == CAR_BODY || m->category == CAR_MISC;
        // All four values from above are replaced for actors. With paint_highlight 0.5 at detail
        // 1, a tyre gets a highlight of 0.5 and a bumper 0.2.
        spec = g_dbg.paint_highlight * k_qspec[q] * (painted && g->bumper_or_skirt ? 0.4f : 1.0f);
        gloss = painted && g->bumper_or_skirt ? 6.0f : k_qgloss[q];
        coat = painted && !g->bumper_or_skirt ? std::fmin(g_dbg.clear_coat * k_qcoat[q], 1.0f) : 0.0f;
        env = painted ? 0.85f * g_dbg.paint_reflection * k_qenv[q] : 0.15f;
    }
    p->uSpec = spec;
    p->uGloss = gloss;
    p->uClearcoat = coat;
    p->uEnv = env;
    // Clears the flag left by an earlier painted mesh; colour_of sets it again only for painted
    // ones.
    p->uDecal = 0;
}

// The colour rules, first that applies; the texture is bound here.
void colour_of(scene_program* prog, const part_context* c, int32_t j, int emitter, const part_texture& t) {
    KZ9Params* p = prog->params;
    const scene* sc = c->car->sc;
    const scene_mesh* m = &sc->items[j];
    int painted = m->category == CAR_BODY || m->category == CAR_MISC;
    uint32_t key = m->material_key;
    int trim = kz_car_dark_trim(key) || kz_car_metal_trim(key);
    // A lamp mesh that is lit skips this rule, since the trim material would hide its glow; unlit,
    // it looks like any other trim.
    if (trim && (painted || (is_lamp(m->category) && !emitter))) {
        trim_material(p, key);
        bind_or_plain(p, t.handle);
        return;
    }
    if (m->category == CAR_LIGHT) {
        if (emitter) {
            float g = light_variant_gain(c->car->head_variant) * (c->player ? c->head_gain : 1.0f);
            // A glowing lamp gets a dark base and a warm emissive of strength g. For the player, a
            // gain of 0.1 or less falls back to a plain grey of that level with no emission.
            if (!c->player || g > 0.1f) {
                set3(p->uColor, 0.1f, 0.098f, 0.09f);
                set3(p->uEmissive, g, 0.94f * g, 0.82f * g);
            } else {
                set3(p->uColor, g, g, g);
            }
        } else {
            set3(p->uColor, 0.65f, 0.65f, 0.65f);
        }
        // material_of gave actors' unpainted parts a reflection of 0.15; lamps are raised to the
        // value the player's lamps have.
        if (!c->player) p->uEnv = 0.55f;
        bind_or_plain(p, t.handle);
        return;
    }
    // Placed before the paint and texture rules because the tail lamp takes its texture together
    // with the braking and nitrous state. Actors pass nitrous as 0.
    if (is_lamp(m->category) && kz_car_tail_lens(sc, j)) {
        render_tail_lamp(prog, t.handle, g_dbg.night_mode, c->braking, c->nitrous,
                         light_variant_gain(c->car->tail_variant));
        return;
    }
    if (painted) {
        copy3(p->uColor, c->paint);
        // The mesh's own texture wins over the vinyl. The texture is treated as a decal over the
        // paint only if its flag says so, whereas the vinyl is in every case.
        if (t.handle) {
            bind_or_plain(p, t.handle);
            p->uDecal = t.decal ? 1.0f : 0.0f;
        } else if (c->vinyl) {
            bind_or_plain(p, c->vinyl);
            p->uDecal = 1;
        } else {
            p->uUseTex = 0;
        }
        return;
    }
    if (t.handle) {
        bind_or_plain(p, t.handle);
        return;
    }
    p->uUseTex = 0;
    untextured_colour(p->uColor, sc, j, c->paint);
}

// Draws the body-attached meshes and the brakes in scene order. Each mesh starts from a reset of
// the flags an earlier one may have set, then gets material, colour and finally the inspector's
// overrides, each step overriding the one before.
void draw_parts(scene_program* prog, const part_context* c) {
    KZ9Params* p = prog->params;
    const draw_car* car = c->car;
    int q = detail_level();
    for (int32_t j = 0; j < car->sc->count; j++) {
        const scene_mesh* m = &car->sc->items[j];
        const gpumesh* g = &car->gpu[j];
        if (part_skipped(m)) continue;
        p->uVColor = g->color_buffer ? 2.0f : 0.0f;
        p->uUnlit = 0;
        set3(p->uEmissive, 0, 0, 0);
        int emitter = 0;
        // The lens and emitter tests scan the scene, so they run only when the lamps are on. For
        // actors, headlights means night mode, and their brake lamps are left to render_tail_lamp.
        if (m->category == CAR_LIGHT) emitter = c->headlights && kz_headlight_emitter(car->sc, j);
        else if (m->category == CAR_BRAKELIGHT && c->player) emitter = c->lamps_lit && kz_car_tail_lens(car->sc, j);
        material_of(p, c, m, g, q);
        part_texture t = texture_of(car, m->texture_key);
        colour_of(prog, c, j, emitter, t);
        int mark = c->player && selected(j);
        // Placed after colour_of so the highlight colour wins over paint, texture and decal.
        if (mark && g_dbg.inspect_highlight) {
            p->uUseTex = 0;
            p->uDecal = 0;
            p->uSpec = 0;
            p->uEnv = 0;
            set3(p->uColor, 1.0f, 0.08f, 0.85f);
            p->uUnlit = 1;
        }
        if (mark && g_dbg.inspect_wireframe) rhi_cmd_set_wireframe(1);
        if (mark && g_dbg.inspect_flip_normals) p->uFlipN = 1;
        // One brake mesh serves both sides of its axle and is drawn at two hubs; the cull choice
        // applies only to the other branch.
        if (m->wheel_role == KZ_ROLE_FRONT_BRAKE || m->wheel_role == KZ_ROLE_REAR_BRAKE) {
            draw_hub_part(prog, c->pose, g, m->wheel_role, t);
        } else {
            int cull = c->player && g_dbg.car_backface_cull ? 1 : 0;
            // The inspector can force mode 1 or 2 on the marked mesh; other settings leave the
            // normal choice, and the value is directly the pipeline slot.
            if (mark && (g_dbg.inspect_cull == 1 || g_dbg.inspect_cull == 2)) cull = g_dbg.inspect_cull;
            bind_car(prog, cull);
            render_draw_gpumesh(g);
            count_draws(1);
        }
        // Wireframe, flipped normals and unlit are undone at once so that they affect the marked
        // mesh alone.
        if (mark && g_dbg.inspect_wireframe) rhi_cmd_set_wireframe(0);
        if (mark && g_dbg.inspect_flip_normals) p->uFlipN = 0;
        if (mark) p->uUnlit = 0;
    }
    // Leaves the block neutral for the glass, tyre and world draws that follow.
    p->uUnlit = 0;
    set3(p->uEmissive, 0, 0, 0);
    p->uVColor = 0;
}

int has_parts(const draw_car* c) { return c && c->sc && c->gpu && c->sc->count > 0; }

// Gives 0 with no world loaded or no surface at the position; hit is meaningful only when this
// returns 1.
int shadow_ground(const draw_frame_input* in, const float pos[3], ground_hit* hit) {
    return in->world.sc && world_ground_hit(in->world.sc, pos[0], pos[1], pos[2], hit) != WSURF_NONE;
}

// The player's wheel values (radius, spin, steer, rpm), published.
void player_wheels(draw_state* ds, const draw_frame_input* in, float* spin, float* steer) {
    const draw_player* pl = &in->player;
    float s = effective_scale();
    float r = pl->car->tyre_radius * s;
    if (g_dbg.wheel_anim_demo) {
        float t = in->tick;
        ds->demo_phase += 0.03f * t;
        ds->demo_spin += 0.18f * t;
        float target = 0.5f * std::sin(ds->demo_phase);
        // Eases toward the target independently of frame length: a tick of 1 closes 25 percent of
        // the gap and a tick of 2 about 44 percent, the same as two steps of 1 toward a fixed
        // target.
        ds->demo_steer += (1.0f - std::pow(0.75f, t)) * (target - ds->demo_steer);
        *spin = std::fmod(ds->demo_spin, k_two_pi);
        *steer = ds->demo_steer;
    } else {
        *spin = std::fmod(pl->wheel_spin, k_two_pi);
        *steer = pl->staged ? 0.5f * (pl->front_steer[0] + pl->front_steer[1]) : 0.5f * pl->steering;
    }
    float rpm;
    if (pl->staged) {
        float sum = 0;
        for (float w : pl->wheel_omega) sum += std::fabs(w);
        // Mean wheel speed regardless of direction, from radians per second to turns per minute
        // (60 / 2 pi): 50 on all four gives about 477.
        rpm = 0.25f * sum * 9.549304f;
    } else {
        // The radius comes from the car record, so a zero is caught before the division.
        rpm = r != 0.0f ? std::fabs(pl->speed / r) * 60.0f * 9.5493f : 0.0f;
    }
    if (!std::isfinite(rpm)) rpm = 0.0f;
    // Published readings only: the matrices take spin and steer from the arguments, not from here.
    g_dbg.wheel_rpm = rpm;
    g_dbg.wheel_steer_deg = 57.2958f * *steer;
    g_dbg.wheel_radius = r;
}

// The player's four wheels and hubs in the car frame.
void player_wheel_matrices(const draw_frame_input* in, float spin, float steer, float wheels[4][16],
                           float hubs[4][16]) {
    const draw_player* pl = &in->player;
    // The live stance from the debug record, not the one stored with the car, so stance edits show
    // at once.
    const wheel_config* st = &g_dbg.wheel_stance;
    float s = effective_scale();
    for (int i = 0; i < 4; i++) {
        int axle = i / 2;
        float x = axle == 0 ? st->front_axle_x : st->rear_axle_x;
        float track = axle == 0 ? st->front_track : st->rear_track;
        float pos[3] = {x, (i & 1) ? -0.5f * track : 0.5f * track, st->hub_height};
        if (pl->staged && pl->wheel_contact) pos[2] += pl->wheel_offset[i];
        // The staged model steers each front wheel by its own angle; otherwise both use the shared
        // one. Rear wheels stay straight.
        float a_steer = i < 2 ? (pl->staged ? pl->front_steer[i] : steer) : 0.0f;
        float a_spin = spin;
        int mirrored = i & 1;
        // Presentation data replaces position, steering and spin wheel by wheel. Its positions
        // need not follow the even-odd layout, so mirroring goes by the sign of y.
        if (pl->presentation) {
            copy3(pos, pl->presentation_wheel_pos[i]);
            mirrored = pos[1] < 0.0f;
            a_steer = pl->presentation_steer[i];
            // Wrapped to one turn in double and narrowed afterwards, so a large spin is reduced
            // before float rounding.
            a_spin = (float)std::fmod(pl->presentation_spin[i], (double)k_two_pi);
        }
        wheel_matrix(pos, a_steer, a_spin, s, mirrored, st, i, wheels[i], hubs[i]);
    }
}

}  // namespace

void cardraw_player(draw_state* ds, const draw_frame_input* in, const float body[16]) {
    const draw_player* pl = &in->player;
    // Cleared first, so that a car without parts makes cardraw_player_finish skip its draws
    // instead of using last frame's pose.
    ds->player_pose_valid = 0;
    if (!has_parts(pl->car)) return;
    scene_program* prog = &ds->program;
    KZ9Params* p = prog->params;
    draw_car_pose* pose = &ds->player_pose;
    memcpy(pose->body, body, sizeof pose->body);
    // The frame that carries the wheels uses the unlowered ride height, so lowering the body does
    // not push the wheels into the ground.
    if (pl->presentation) memcpy(pose->frame, pl->presentation_wheels, sizeof pose->frame);
    else mat_car(pl->pos, pl->heading, pl->body_up, pl->ride_unlowered, pose->frame);
    float spin, steer, wheels[4][16], hubs[4][16];
    player_wheels(ds, in, &spin, &steer);
    player_wheel_matrices(in, spin, steer, wheels, hubs);
    finish_pose(pose, ds->view_projection, wheels, hubs);
    // Set even when the car is hidden: the matrices are good, and the later drawing steps test
    // shown for themselves.
    ds->player_pose_valid = 1;
    apply_body(prog, pose);

    const draw_car* car = pl->car;
    ground_hit hit;
    if (pl->shown && shadow_ground(in, pl->pos, &hit)) {
        // The shadow lies at the ground height found below the car, not at the car's own height.
        const float point[3] = {pl->pos[0], pl->pos[1], hit.z};
        // Rims cast the shadow only when chosen and holding meshes; otherwise null leaves it to
        // the car's own wheel part.
        const draw_rims* rims = pl->rims && pl->rims->chosen && pl->rims->sc && pl->rims->sc->count ? pl->rims
                                                                                                   : nullptr;
        count_draws(render_car_shadow(prog, car->shadow, car->sc, car->gpu, car->wheel_part,
                                      rims ? rims->sc : nullptr, rims ? rims->gpu : nullptr, pose->body,
                                      pose->wheels, ds->view_projection, point, hit.normal, g_dbg.vehicle_detail));
        apply_body(prog, pose);
    }

    int braking = player_braking(pl);
    int lamps_lit = g_dbg.night_mode || braking;
    int q = detail_level();
    float gain = 0.0f;
    // Street lights shine on the paint only at night, with paint shine on and detail above 0.
    // Hiding the track turns both the flag and the gain to 0.
    if (g_dbg.paint_shine && q > 0 && g_dbg.night_mode) {
        p->uPaintLights = g_dbg.show_track ? 1.0f : 0.0f;
        gain = g_dbg.show_track ? g_dbg.flare_brightness : 0.0f;
    } else {
        p->uPaintLights = 0;
    }
    render_wet_lights(prog, in->world.lights, in->world.light_count, ds->eye, q, gain);
    p->uUnlit = 0;
    p->uSoft = 0;
    // A hidden car still got its pose and light settings above; only its parts are left out.
    if (!pl->shown) return;
    const float* paint = g_dbg.custom_paint ? g_dbg.body_colour : pl->paint;
    // Low beam runs at 0.78 of the lamp intensity; high beam and a flash both give the full value.
    part_context c = {car, pose, paint, 1, pl->headlights, lamps_lit, braking, pl->nitrous,
                      g_dbg.lamp_intensity * (pl->high_beam || pl->flash ? 1.0f : 0.78f), pl->vinyl};
    draw_parts(prog, &c);
}

// ---------------------------------------------------------------------------
// AI and traffic cars

namespace {

void ground_normal(const draw_frame_input* in, const draw_actor* d, float out[3]) {
    // Straight up is the answer when there is no world or no surface under the car.
    set3(out, 0, 0, 1);
    if (!in->world.sc) return;
    float z;
    float n[3];
    if (world_ground_pose(in->world.sc, d->pos[0], d->pos[1], d->pos[2], &z, n) != WSURF_NONE) copy3(out, n);
}

// The actor's body matrix from its body's up vector.
void actor_body_at(const draw_actor* d, const draw_car* car, const float body_up[3], float body[16]) {
    float s = effective_scale();
    // Ride height grows with the wheel scale while the clearance does not. The same lowering
    // setting applies to all actors.
    float h = body_ride_height(car->ride_height * s, car->clearance, g_dbg.body_lowering);
    mat_car(d->pos, d->heading, body_up, h, body);
}

// The actor's body matrix of the frame.
void actor_body(const draw_frame_input* in, const draw_actor* d, const draw_car* car, float body[16]) {
    float body_up[3];
    // Has to choose the up vector as actor_pose does, or the flares drawn later would not sit on
    // the lamps.
    if (d->ride) phys_ride_body_up(d->ride, d->heading, body_up);
    else ground_normal(in, d, body_up);
    actor_body_at(d, car, body_up, body);
}

// The actor's body and wheel matrices of the frame.
void actor_pose(const draw_state* ds, const draw_frame_input* in, const draw_actor* d, const draw_car* car,
                draw_car_pose* pose) {
    float s = effective_scale();
    float wheels[4][16], hubs[4][16];
    ai_wheel_matrices(&car->stance, s, d->wheel_spin, 0.5f * d->steer, d->ride, wheels, hubs);
    float frame_up[3], body_up[3];
    // With suspension data the body leans separately from the wheel frame; without it, both stand
    // on the ground normal.
    if (d->ride) {
        phys_ride_up(d->ride, d->heading, frame_up);
        phys_ride_body_up(d->ride, d->heading, body_up);
    } else {
        ground_normal(in, d, frame_up);
        copy3(body_up, frame_up);
    }
    // As for the player, the frame keeps the full ride height and only the body is lowered.
    mat_car(d->pos, d->heading, frame_up, car->ride_height * s, pose->frame);
    actor_body_at(d, car, body_up, pose->body);
    finish_pose(pose, ds->view_projection, wheels, hubs);
}

void actor_tyres(scene_program* prog, const draw_frame_input* in, const draw_car* car, const draw_car_pose* pose) {
    if (!g_dbg.show_tyres) return;
    KZ9Params* p = prog->params;
    p->uVColor = 0;
    if (car->wheel_part >= 0 && car->wheel_part < car->sc->count) {
        // A wheel can consist of several meshes; all with the wheel role and this serial are
        // drawn, and other wheel variants in the geometry are left out.
        int32_t serial = car->sc->items[car->wheel_part].serial;
        for (int32_t j = 0; j < car->sc->count; j++) {
            const scene_mesh* m = &car->sc->items[j];
            if (m->wheel_role != KZ_ROLE_WHEEL || m->serial != serial) continue;
            const gpumesh* g = &car->gpu[j];
            part_texture t = texture_of(car, m->texture_key);
            // White lets the vertex colours through unchanged; without them the tyre gets a dark
            // grey.
            if (g->color_buffer) set3(p->uColor, 1, 1, 1);
            else set3(p->uColor, 0.05f, 0.05f, 0.06f);
            for (int w = 0; w < 4; w++) {
                at_wheel(prog, pose->wheels[w], pose->wheels_vp[w]);
                render_wheel_mesh(prog, g, t.handle, t.mode);
                count_draws(1);
            }
        }
    } else {
        // An actor whose procedural wheel has no buffers borrows the player's. The texture is the
        // player's wheel texture in either case.
        const gpumesh* wheel = car->wheel && car->wheel->vertex_buffer ? car->wheel
                               : in->player.car                       ? in->player.car->wheel
                                                                      : nullptr;
        if (wheel && wheel->vertex_buffer) {
            rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, in->player.wheel_texture);
            p->uUseTex = 1;
            bind_car(prog, 0);
            for (int w = 0; w < 4; w++) {
                at_wheel(prog, pose->wheels[w], pose->wheels_vp[w]);
                render_draw_gpumesh(wheel);
                count_draws(1);
            }
        }
    }
    apply_body(prog, pose);
}

}  // namespace

const draw_car* cardraw_actor_car(const draw_frame_input* in, int32_t actor) {
    const draw_actors* ac = &in->actors;
    // In an ordinary race, with racers but no event, actors look like the player's car. That car
    // is also the fallback for a visual out of range or not loaded. The result is null if there is
    // no player car, so callers have to check it.
    if ((ac->event_race || !ac->racers) && ac->visuals) {
        int32_t v = ai_actor_visual(actor, ac->racers, ac->opponents, ac->event_race);
        if (v >= 0 && v < ac->visual_count && ac->visuals[v].loaded) return &ac->visuals[v];
    }
    return in->player.car;
}

void cardraw_actors(draw_state* ds, const draw_frame_input* in) {
    scene_program* prog = &ds->program;
    KZ9Params* p = prog->params;
    for (int32_t a = 0; a < in->actors.count; a++) {
        const draw_actor* d = &in->actors.slots[a];
        if (!d->present || !d->visible) continue;
        const draw_car* car = cardraw_actor_car(in, a);
        if (!has_parts(car)) continue;
        draw_car_pose pose;
        actor_pose(ds, in, d, car, &pose);
        ground_hit hit;
        if (shadow_ground(in, d->pos, &hit)) {
            const float point[3] = {d->pos[0], d->pos[1], hit.z};
            // Actors have no separate rims, so the shadow uses their own wheel part.
            count_draws(render_car_shadow(prog, car->shadow, car->sc, car->gpu, car->wheel_part, nullptr, nullptr,
                                          pose.body, pose.wheels, ds->view_projection, point, hit.normal,
                                          g_dbg.vehicle_detail));
        }
        apply_body(prog, &pose);
        part_context c = {car, &pose, d->colour, 0, g_dbg.night_mode, g_dbg.night_mode, d->braking, 0, 1.0f, 0};
        draw_parts(prog, &c);
        actor_tyres(prog, in, car, &pose);
        // Comes after the opaque parts and tyres of the same car, since the glass is blended over
        // what is already drawn.
        draw_glass(prog, car, &pose, 0);
        // The next actor's shadow is drawn before its own part loop resets these.
        set3(p->uEmissive, 0, 0, 0);
        p->uVColor = 0;
    }
}

// ---------------------------------------------------------------------------
// The player's glass, flares and wheels

namespace {

void player_flares(draw_state* ds, const draw_frame_input* in) {
    const draw_player* pl = &in->player;
    const scene_batches* b = in->batches;
    int braking = player_braking(pl);
    int lamps_lit = g_dbg.night_mode || braking;
    if (!pl->shown || !g_dbg.show_lights || !(pl->headlights || lamps_lit) || !b || !b->quad.vertex_buffer) return;
    scene_program* prog = &ds->program;
    KZ9Params* p = prog->params;
    begin_flares(prog);
    float k = pl->nitrous ? 1.35f : 1.0f;
    float beam = pl->high_beam || pl->flash ? 1.0f : 0.72f;
    for (int i = 0; i < LAMP_COUNT; i++) {
        int head = i < 2;
        if (head ? !pl->headlights : !lamps_lit) continue;
        // Nitrous enlarges the tail flares: at level 1 the size is 0.85 * 1.35, about 1.15.
        // Headlamp flares keep 0.5.
        float size = head ? 0.5f : 0.85f * (1.0f + 0.35f * pl->nitrous_level);
        float c = place_flare(prog, ds, ds->player_pose.body, &pl->car->lamps[i], head, size);
        if (c < 0.0f) continue;
        if (head) {
            float g = light_variant_gain(pl->car->head_variant) * g_dbg.lamp_intensity * beam;
            set3(p->uColor, 0.9f * g, 0.82f * g, 0.55f * g);
            p->uAlpha = 0.55f * c * c;
        } else {
            float g = light_variant_gain(pl->car->tail_variant) * k;
            set3(p->uColor, 0.9f * g, 0.08f * g, 0.05f * g);
            p->uAlpha = (1.0f + 0.35f * pl->nitrous_level) * 0.55f * c * c;
        }
        render_draw_gpumesh(&b->quad);
        count_draws(1);
    }
    p->uSoft = 0;
    p->uUnlit = 0;
    p->uAlpha = 1;
    // place_flare left the last quad's matrix in uMVP, so the body's matrices are put back.
    apply_body(prog, &ds->player_pose);
}

// The car's own wheel parts of one category (or all, with -1) at the four
// wheels.
template <class Material>
void own_wheel_parts(scene_program* prog, const draw_car* car, const draw_car_pose* pose, int32_t category,
                     Material material) {
    // The caller has to make sure wheel_part is a valid index. The material callback runs once for
    // each mesh, before its four draws.
    int32_t serial = car->sc->items[car->wheel_part].serial;
    for (int32_t j = 0; j < car->sc->count; j++) {
        const scene_mesh* m = &car->sc->items[j];
        if (m->wheel_role != KZ_ROLE_WHEEL || m->serial != serial) continue;
        if (category >= 0 && m->category != category) continue;
        const gpumesh* g = &car->gpu[j];
        part_texture t = texture_of(car, m->texture_key);
        material(m, g, t);
        for (int w = 0; w < 4; w++) {
            at_wheel(prog, pose->wheels[w], pose->wheels_vp[w]);
            render_wheel_mesh(prog, g, t.handle, t.mode);
            count_draws(1);
        }
    }
}

int rim_has(const draw_rims* rims, int32_t category) {
    for (int32_t i = 0; i < rims->sc->count; i++)
        if (rims->sc->items[i].category == category) return 1;
    return 0;
}

void rim_meshes(draw_state* ds, const draw_rims* rims) {
    scene_program* prog = &ds->program;
    const draw_car_pose* pose = &ds->player_pose;
    int32_t n = rims->sc->count;
    // Blended rims need all meshes of all four wheels in one depth order, since they can overlap
    // on screen; opaque ones can go wheel by wheel below.
    if (rims->texture && rims->draw_mode == KZ_DRAW_BLEND) {
        static std::vector<int32_t> order;
        order.resize((size_t)n * 4);
        render_wheel_order(rims->sc, pose->wheels_vp, order.data());
        for (int32_t k = 0; k < 4 * n; k++) {
            int32_t item = order[(size_t)k];
            // An entry packs wheel and mesh as w * n + i: with 3 meshes, entry 7 is mesh 1 on
            // wheel 2.
            int32_t i = item % n, w = item / n;
            at_wheel(prog, pose->wheels[w], pose->wheels_vp[w]);
            render_wheel_mesh(prog, &rims->gpu[i], rims->texture, rims->draw_mode);
            count_draws(1);
        }
        return;
    }
    for (int w = 0; w < 4; w++)
        for (int32_t i = 0; i < n; i++) {
            at_wheel(prog, pose->wheels[w], pose->wheels_vp[w]);
            render_wheel_mesh(prog, &rims->gpu[i], rims->texture, rims->draw_mode);
            count_draws(1);
        }
}

void player_wheel_pass(draw_state* ds, const draw_frame_input* in) {
    const draw_player* pl = &in->player;
    const draw_car* car = pl->car;
    if (!g_dbg.show_tyres) return;
    scene_program* prog = &ds->program;
    KZ9Params* p = prog->params;
    const draw_car_pose* pose = &ds->player_pose;
    int own_part = car->wheel_part >= 0 && car->wheel_part < car->sc->count;
    // Chosen rims that hold no meshes still rule out the car's own wheel part, so that case ends
    // at the procedural wheel in the last branch.
    const draw_rims* rims = pl->rims && pl->rims->chosen ? pl->rims : nullptr;
    if (!rims && own_part) {
        own_wheel_parts(prog, car, pose, -1, [&](const scene_mesh* m, const gpumesh* g, const part_texture& t) {
            int interior = m->category == CAR_INTERIOR;
            p->uSpec = interior ? 0.04f : 0.5f;
            p->uEnv = interior ? 0.0f : 0.25f;
            if (g->color_buffer) set3(p->uColor, 1, 1, 1);
            else set3(p->uColor, 0.05f, 0.05f, 0.06f);
            p->uUseTex = t.handle ? 1.0f : 0.0f;
        });
    } else if (rims && rims->sc && rims->gpu && rims->sc->count > 0) {
        // If the rim model lacks either its tyre or its interior, both categories are drawn from
        // the car's own wheel.
        if ((!rim_has(rims, CAR_TIRE) || !rim_has(rims, CAR_INTERIOR)) && own_part) {
            for (int32_t category : {CAR_TIRE, CAR_INTERIOR})
                own_wheel_parts(prog, car, pose, category, [&](const scene_mesh* m, const gpumesh*, const part_texture&) {
                    p->uEnv = 0;
                    p->uRimTint = 0;
                    set3(p->uColor, 0.045f, 0.045f, 0.05f);
                    p->uSpec = m->category == CAR_INTERIOR ? 0.02f : 0.08f;
                });
        }
        // Set after the car's own tyre parts, whose material callback writes the same fields.
        p->uEnv = 0;
        p->uSpec = 0.85f;
        copy3(p->uColor, g_dbg.rim_colour);
        if (rims->texture) {
            p->uUseTex = 1;
            p->uRimTint = g_dbg.paint_rims ? 1.0f : 0.0f;
            rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, rims->texture);
        } else {
            p->uUseTex = 0;
            p->uRimTint = 0;
        }
        rim_meshes(ds, rims);
    } else {
        const gpumesh* wheel = car->wheel;
        if (wheel && wheel->vertex_buffer) {
            p->uSpec = 0.4f;
            p->uUseTex = 1;
            rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, pl->wheel_texture);
            p->uEnv = k_env_default;
            bind_car(prog, 0);
            for (int w = 0; w < 4; w++) {
                at_wheel(prog, pose->wheels[w], pose->wheels_vp[w]);
                render_draw_gpumesh(wheel);
                count_draws(1);
            }
        }
    }
    // Keeps the rim tint from reaching whatever is drawn next.
    p->uRimTint = 0;
}

}  // namespace

void cardraw_player_finish(draw_state* ds, const draw_frame_input* in) {
    const draw_player* pl = &in->player;
    scene_program* prog = &ds->program;
    KZ9Params* p = prog->params;
    if (ds->player_pose_valid) {
        // Other drawing may have taken place since cardraw_player, so the matrices are loaded
        // again.
        apply_body(prog, &ds->player_pose);
        if (pl->shown) {
            draw_glass(prog, pl->car, &ds->player_pose, 1);
            p->uUnlit = 0;
        }
        player_flares(ds, in);
        if (pl->shown) player_wheel_pass(ds, in);
    }
    // From here the reset runs even without a valid pose. It leaves the plain view-projection and
    // no model matrix, so world drawing does not inherit a car's state.
    p->uUseTex = 0;
    p->uSpec = k_env_default;
    memcpy(p->uMVP, ds->view_projection, sizeof p->uMVP);
    render_model(prog, nullptr);
    p->uEnv = 0;
    p->uPaintLights = 0;
    set3(p->uEmissive, 0, 0, 0);
}

void cardraw_actor_flares(draw_state* ds, const draw_frame_input* in) {
    const scene_batches* b = in->batches;
    // The unit quad comes from the scene batches; without it there is nothing to draw the flares
    // with.
    if (in->actors.count <= 0 || !g_dbg.show_lights || !b || !b->quad.vertex_buffer) return;
    scene_program* prog = &ds->program;
    KZ9Params* p = prog->params;
    begin_flares(prog);
    for (int32_t a = 0; a < in->actors.count; a++) {
        const draw_actor* d = &in->actors.slots[a];
        if (!d->present || !d->visible) continue;
        if (!g_dbg.night_mode && !d->braking) continue;  // no lamp lit
        const draw_car* car = cardraw_actor_car(in, a);
        if (!car) continue;
        // The flares need only the body: the wheels' matrices are not rebuilt.
        float body[16];
        actor_body(in, d, car, body);
        for (int i = 0; i < LAMP_COUNT; i++) {
            int head = i < 2;
            if (head ? !g_dbg.night_mode : !(g_dbg.night_mode || d->braking)) continue;
            // Fixed sizes, with no nitrous growth; lamp variants and the intensity setting do not
            // affect actor flares either.
            float c = place_flare(prog, ds, body, &car->lamps[i], head, head ? 0.5f : 0.85f);
            if (c < 0.0f) continue;
            if (head) {
                set3(p->uColor, 0.9f, 0.82f, 0.55f);
                p->uAlpha = 0.55f * c * c;
            } else {
                set3(p->uColor, 0.9f, 0.08f, 0.05f);
                p->uAlpha = 0.7f * c * c;
            }
            render_draw_gpumesh(&b->quad);
            count_draws(1);
        }
    }
    // Flags, colour and opacity are reset, but uMVP still holds the last flare's placement, so the
    // next draw has to load its own matrix.
    p->uSoft = 0;
    p->uUnlit = 0;
    set3(p->uColor, 1, 1, 1);
    p->uAlpha = 1;
}
