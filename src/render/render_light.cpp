// Lighting passes: the double-buffered environment cube around the camera,
// the headlight fields and their two shadow maps, the nearest coloured city
// lights for wet roads and paint, the district light sprites and the glow
// batches.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/render.h"
#include "render/render_shaders.h"

namespace {

void set3(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

void copy3(float d[3], const float s[3]) { memcpy(d, s, 3 * sizeof(float)); }

float len3(const float v[3]) { return std::sqrt(render_dot3(v, v)); }

// v scaled to unit length; left as it is when shorter than eps.
void normalize_if(float v[3], float eps) {
    float l = len3(v);
    if (l >= eps) set3(v, v[0] / l, v[1] / l, v[2] / l);
}

// The view matrix of a camera at eye with the given unit right, up and
// forward axes (OpenGL: the camera looks down its -z).
void view_from_axes(const float eye[3], const float r[3], const float u[3], const float f[3], float out[16]) {
    // The matrix is column-major, so the three axes become its rows. With eye (0, 0, 5) and
    // forward (0, 0, -1), out[14] is -5, and the world origin lands 5 units down the camera's -z.
    for (int k = 0; k < 3; k++) {
        out[4 * k] = r[k];
        out[4 * k + 1] = u[k];
        out[4 * k + 2] = -f[k];
        out[4 * k + 3] = 0;
    }
    out[12] = -render_dot3(r, eye);
    out[13] = -render_dot3(u, eye);
    out[14] = render_dot3(f, eye);
    out[15] = 1;
}

// Colour bytes of a light: red in the lowest byte, then green, blue, strength.
float light_byte(uint32_t colour, int k) { return (float)((colour >> (8 * k)) & 0xFF) / 255.0f; }

// ---- environment cube ------------------------------------------------------------

// Cube-map face order with the up vector of each face's camera.
const float FACE_DIR[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// The two y faces need a z vector here, because an up vector parallel to the view direction would
// make the cross product in render_car_environment zero.
const float FACE_UP[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Hands over the origin of the finished cube, not capture_origin, which may already belong to the
// next cube still being drawn.
void publish_env(KZ9Params* p, const car_environment* env) {
    p->uEnvReady = env->ready ? 1.0f : 0.0f;
    copy3(p->uEnvOrigin, env->shown_origin);
}

uint32_t env_pipeline(rhi_handle shader, int depth_write, int blend, rhi_blend_factor dst) {
    rhi_pipeline_desc d;
    // world_pipeline fills the description first, so the depth comparison has to be changed after
    // it and before the pipeline is created.
    world_pipeline(&d, shader, depth_write, blend, dst);
    d.depth_compare = RHI_COMPARE_LESS;
    return rhi_pipeline_create(&d);
}

// Everything of the record for this size; 0 when a part cannot be made.
int env_build(car_environment* env, int32_t size) {
    env->size = size;
    // The cube has a program of its own, so the parameters written for a face leave those of the
    // main pass alone.
    render_program(&env->program);
    if (!env->program.shader) return 0;
    rhi_sampler_config sc = {RHI_FILTER_LINEAR, RHI_FILTER_LINEAR, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP, 1.0f};
    uint32_t sampler = rhi_sampler_create(&sc);
    if (!sampler) return 0;
    for (rhi_handle& cube : env->cubes) {
        rhi_texture_desc d = {RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, size, size,
                              RHI_USAGE_COLOR_TARGET | RHI_USAGE_SAMPLED};
        cube = rhi_texture_create(&d);
        if (!cube) return 0;
        for (uint32_t face = 0; face < 6; face++)
            if (rhi_texture_upload(cube, face, 0, nullptr, 0) != RHI_OK) return 0;
        if (rhi_texture_set_sampler(cube, sampler) != RHI_OK) return 0;
    }
    // A single depth texture serves both cubes and all their faces, because one face is drawn per
    // pass and each pass starts by clearing it.
    rhi_texture_desc dd = {RHI_TEXTURE_2D, RHI_FORMAT_D16, size, size, RHI_USAGE_DEPTH_TARGET};
    env->depth = rhi_texture_create(&dd);
    rhi_handle s = env->program.shader;
    // The sky uses the blended pipeline, solid and cutout batches the opaque one, and KZ_DRAW_ADD
    // batches the additive one. Only the opaque one writes depth.
    env->blended = env_pipeline(s, 0, 1, RHI_BLEND_ONE_MINUS_SRC_ALPHA);
    env->opaque = env_pipeline(s, 1, 0, RHI_BLEND_ZERO);
    env->additive = env_pipeline(s, 0, 1, RHI_BLEND_ONE);
    return env->depth && env->blended && env->opaque && env->additive;
}

int env_fail(KZ9Params* main, car_environment* env, const rhi_state_snapshot* saved) {
    // Freeing zeroes the whole record, so the failed flag must be set after it. The flag then
    // stops render_car_environment from trying to build again on each call, and the cleared ready
    // flag is published so that the main program stops using the cube.
    free_car_environment(env);
    env->failed = 1;
    rhi_cmd_restore_state(saved);
    publish_env(main, env);
    return -1;
}

void env_sky(car_environment* env, const world_batch* sky, int32_t sky_count, const float view[16]) {
    KZ9Params* q = env->program.params;
    float proj[16];
    // A square 90 degree view per face makes the six faces meet without gaps. The far plane lies
    // at 30000 here against 350 in env_world, so distant sky geometry is not clipped.
    mat_persp((float)M_PI / 2, 1.0f, 0.15f, 30000.0f, proj);
    mat_mul(proj, view, q->uMVP);
    q->uEmissiveTex = 1;
    // The sky is drawn without fog. env_world, which runs next on the same parameters, sets the
    // density and uEmissiveTex again for the world. Since the sky writes no depth, world batches
    // drawn later cover it wherever they lie.
    q->uFogDensity = 0;
    rhi_cmd_bind_pipeline(env->blended);
    for (int32_t i = 0; sky && i < sky_count; i++) {
        if (!sky[i].texture) continue;
        q->uUseTex = 1;
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, sky[i].texture);
        render_draw_batch(&sky[i]);
    }
}

int32_t env_world(car_environment* env, const KZ9Params* main, const world_batch* batches, int32_t count,
                  const float view[16]) {
    KZ9Params* q = env->program.params;
    q->uFogDensity = main->uFogDensity;
    q->uEmissiveTex = 0;
    float proj[16];
    mat_persp((float)M_PI / 2, 1.0f, 0.15f, 350.0f, proj);
    mat_mul(proj, view, q->uMVP);
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; i++) {
        const world_batch* b = &batches[i];
        // Blended batches are left out of the reflections. The view test uses this face's own
        // matrix, so a batch may be skipped for one face and drawn for another.
        if (b->texture_missing || b->draw_class == KZ_DRAW_BLEND || !render_batch_in_view(b, q->uMVP)) continue;
        set3(q->uColor, 0.28f, 0.29f, 0.31f);
        q->uUseTex = b->texture ? 1.0f : 0.0f;
        q->uAlphaTest = b->draw_class == KZ_DRAW_CUTOUT ? 1.0f : 0.0f;
        q->uTextureAlpha = b->draw_class == KZ_DRAW_ADD ? 1.0f : 0.0f;
        rhi_cmd_bind_pipeline(b->draw_class == KZ_DRAW_ADD ? env->additive : env->opaque);
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, b->texture);
        render_draw_batch(b);
        drawn++;
    }
    // env_sky does not set these two flags, so they are cleared here to keep the last batch's
    // values from reaching the sky of the next face.
    q->uAlphaTest = q->uTextureAlpha = 0;
    return drawn;
}

// ---- headlight shadows -------------------------------------------------------------

void headlight_destroy(headlight_shadows* hs) {
    rhi_texture_destroy(hs->maps[0]);
    rhi_texture_destroy(hs->maps[1]);
    rhi_texture_destroy(hs->depth);
    rhi_texture_destroy(hs->white);
    rhi_shader_destroy(hs->shader);
    memset(hs, 0, sizeof(*hs));
}

int headlight_build(headlight_shadows* hs) {
    static const char* const attrs[] = {"aPos", "aUV"};
    hs->shader = render_shader_create("headlight shadow", RENDER_GLSL_PREFIX, src_shaders_headlight_shadow_vert,
                                      src_shaders_headlight_shadow_vert_len, RENDER_GLSL_PREFIX,
                                      src_shaders_headlight_shadow_frag, src_shaders_headlight_shadow_frag_len,
                                      attrs, 2, headlight_shadow_blocks, 1);
    hs->params = (HeadlightShadowParams*)rhi_shader_params(hs->shader, 0);
    if (!hs->shader || !hs->params) return 0;
    rhi_sampler_config sc = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP, RHI_WRAP_CLAMP,
                             1.0f};
    uint32_t sampler = rhi_sampler_create(&sc);
    if (!sampler) return 0;
    for (rhi_handle& map : hs->maps) {
        rhi_texture_desc d = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, HEADLIGHT_MAP_SIZE, HEADLIGHT_MAP_SIZE,
                              RHI_USAGE_COLOR_TARGET | RHI_USAGE_SAMPLED};
        map = rhi_texture_create(&d);
        if (!map || rhi_texture_upload(map, 0, 0, nullptr, 0) != RHI_OK ||
            rhi_texture_set_sampler(map, sampler) != RHI_OK)
            return 0;
    }
    // One white texel stands in for the texture of untextured batches. With no alpha plane,
    // upload_tex takes its three-byte path, and a 1 x 1 image needs no further mip levels.
    uint8_t white[3] = {255, 255, 255};
    decoded_texture t{};
    t.width = t.height = 1;
    t.rgb = white;
    hs->white = upload_tex(&t);
    // This texture is only a depth target for the test within a pass, shared by both lamps. What
    // is later bound for sampling are the two colour maps.
    rhi_texture_desc dd = {RHI_TEXTURE_2D, RHI_FORMAT_D16, HEADLIGHT_MAP_SIZE, HEADLIGHT_MAP_SIZE,
                           RHI_USAGE_DEPTH_TARGET};
    hs->depth = rhi_texture_create(&dd);
    rhi_pipeline_desc d;
    world_pipeline(&d, hs->shader, 1, 0, RHI_BLEND_ZERO);
    d.depth_compare = RHI_COMPARE_LESS;
    hs->pipeline = rhi_pipeline_create(&d);
    return hs->white && hs->depth && hs->pipeline;
}

int headlight_fail(headlight_shadows* hs, const rhi_state_snapshot* saved) {
    headlight_destroy(hs);
    // Set after headlight_destroy, which would wipe it. Later calls see the flag and return -1
    // early, so the message is not printed every frame.
    hs->failed = 1;
    fprintf(stderr, "Headlight shadows unavailable; retaining unshadowed beams.\n");
    rhi_cmd_restore_state(saved);
    return -1;
}

// The lamp's view: along the beam tilted down by its slope.
void headlight_matrix(const KZ9Params* p, int lamp, float out[16]) {
    float slope = p->uHeadShape[2], range = p->uHeadShape[3];
    float f[3], u[3], r[3];
    for (int k = 0; k < 3; k++) {
        // Tilting forward and up by the same slope keeps them perpendicular, since the two slope
        // terms cancel in their dot product. Both grow to sqrt(1 + slope * slope) and need scaling
        // back, while right is the axis of the tilt and stays as it is.
        f[k] = p->uHeadForward[k] - slope * p->uHeadUp[k];
        u[k] = p->uHeadUp[k] + slope * p->uHeadForward[k];
        r[k] = p->uHeadRight[k];
    }
    normalize_if(f, 1e-6f);
    normalize_if(u, 1e-6f);
    float view[16], proj[16] = {};
    view_from_axes(p->uHeadPos[lamp], r, u, f, view);
    const float n = 0.05f;
    // The first two shape values act as the tangents of the half angles across and up, widened by
    // 15 percent so the map reaches past the beam's edge. For the high beam, 0.2 becomes 0.23.
    proj[0] = 1.0f / (1.15f * p->uHeadShape[0]);
    proj[5] = 1.0f / (1.15f * p->uHeadShape[1]);
    // Maps the near distance n to -1 and the beam's range to +1 in depth. The range must differ
    // from n, which holds because render_headlights keeps it at 1 or more.
    proj[10] = (range + n) / (n - range);
    proj[11] = -1.0f;
    proj[14] = 2.0f * range * n / (n - range);
    mat_mul(proj, view, out);
}

}  // namespace

// ---- environment cube ------------------------------------------------------------

void free_car_environment(car_environment* env) {
    if (!env) return;
    rhi_texture_destroy(env->depth);
    rhi_texture_destroy(env->cubes[0]);
    rhi_texture_destroy(env->cubes[1]);
    rhi_shader_destroy(env->program.shader);
    // Zeroing the record resets size, next_face, ready and failed together, so the next
    // render_car_environment call starts a new build from the first face.
    memset(env, 0, sizeof(*env));
}

// Draws one face per call into the hidden cube, so a full cube takes six drawing calls, while the
// main program keeps using the last finished one. Returns the number of world batches drawn
// without counting the sky, 0 when nothing was drawn, or -1 on failure.
int render_car_environment(scene_program* program, car_environment* env, const world_batch* batches, int32_t count,
                           const world_batch* sky, int32_t sky_count, const float camera[3], int32_t quality) {
    if (!program || !env) return 0;
    KZ9Params* main = program->params;
    // Cleared first, so the early return below leaves the cube switched off in the main program.
    main->uEnvReady = 0;
    if (quality <= 0 || count <= 0 || !batches || env->failed) return 0;
    int32_t size = quality == 1 ? ENV_CUBE_LOW : ENV_CUBE_HIGH;
    // At quality 1 every second call is skipped, but only once a cube is ready, so the first one
    // still fills in six calls. The counter goes 0 to 1 and draws, then 1 to 2 and skips, and a
    // later cube takes about twelve calls.
    if (quality == 1 && env->size == ENV_CUBE_LOW && env->ready && (++env->frame_counter & 1) == 0) {
        publish_env(main, env);
        return 0;
    }
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    // A change of quality throws away both cubes, including a finished one. The cube then stays
    // unready until six faces have been drawn at the new size.
    if (env->size != size) {
        free_car_environment(env);
        if (!env_build(env, size)) return env_fail(main, env, &saved);
    }
    // The camera position is taken only at the first face and held for the other five. If each
    // face used the current camera, a moving car would get faces that do not join at their edges.
    if (env->next_face == 0) copy3(env->capture_origin, camera);
    int face = env->next_face;
    // The pipeline bound ahead of the clear is one that writes depth; under OpenGL the depth mask
    // applies to clears as well.
    rhi_cmd_bind_pipeline(env->opaque);
    // The target is the cube not being shown, cleared to the fog colour so that directions where
    // nothing is drawn blend into the fog.
    rhi_pass_desc pass = {env->cubes[1 - env->current], (uint32_t)face, env->depth, 0, RHI_LOAD_CLEAR, RHI_LOAD_CLEAR,
                          {main->uFogColor[0], main->uFogColor[1], main->uFogColor[2], 1.0f}, 1.0f};
    if (rhi_cmd_begin_pass(&pass) != RHI_OK) return env_fail(main, env, &saved);
    // The finished cube is bound for sampling while the other is the target, since reading a
    // texture that is being rendered to gives undefined results in OpenGL.
    rhi_cmd_bind_texture(KZ9_UNIT_ENV_CUBE, env->cubes[env->current]);
    KZ9Params* q = env->program.params;
    copy3(q->uFogColor, main->uFogColor);
    q->uFogDensity = main->uFogDensity;
    copy3(q->uLight, main->uLight);
    q->uAmbient = main->uAmbient;
    q->uDiffuse = main->uDiffuse;
    copy3(q->uCamPos, env->capture_origin);
    render_model(&env->program, nullptr);
    q->uVColor = 1;
    float r[3], u[3], view[16];
    // Right is direction x up, and up is then rebuilt from the two. For face 0, (1, 0, 0) x (0,
    // -1, 0) gives right (0, 0, -1), and right x direction gives back (0, -1, 0).
    render_cross3(FACE_DIR[face], FACE_UP[face], r);
    render_cross3(r, FACE_DIR[face], u);
    view_from_axes(env->capture_origin, r, u, FACE_DIR[face], view);
    env_sky(env, sky, sky_count, view);
    int32_t drawn = env_world(env, main, batches, count, view);
    rhi_cmd_end_pass();
    // The cubes swap only after the sixth face, so a half-drawn cube is never shown. The origin
    // moves with the swap because it must match the cube it was captured for.
    if (face == 5) {
        env->next_face = 0;
        env->ready = 1;
        env->current = 1 - env->current;
        copy3(env->shown_origin, env->capture_origin);
    } else {
        env->next_face = face + 1;
    }
    rhi_cmd_bind_texture(KZ9_UNIT_ENV_CUBE, env->cubes[env->current]);
    rhi_cmd_restore_state(&saved);
    publish_env(main, env);
    return drawn;
}

// ---- headlights ------------------------------------------------------------------

void render_headlights(scene_program* program, const float car[16], const float lamps[2][4], int32_t high_beam,
                       float cone_degrees, float range, float gain) {
    if (!program || !car || !lamps) return;
    KZ9Params* p = program->params;
    for (int h = 0; h < KZ9_HEADLIGHTS; h++) {
        const float* l = lamps[h];
        // Moves the lamp from car space to world space with the column-major car matrix. The
        // fourth lamp value is passed on unchanged, and the shadow pass treats 0.5 or more as lit.
        for (int k = 0; k < 3; k++) p->uHeadPos[h][k] = car[k] * l[0] + car[4 + k] * l[1] + car[8 + k] * l[2] + car[12 + k];
        p->uHeadPos[h][3] = l[3];
    }
    copy3(p->uHeadForward, car);
    copy3(p->uHeadRight, car + 4);
    copy3(p->uHeadUp, car + 8);
    p->uHeadShape[0] = high_beam ? 0.2f : 0.38f;
    p->uHeadShape[1] = high_beam ? 0.095f : 0.12f;
    // The beam drops by this much per unit of distance. An angle of 5 degrees gives about 0.087,
    // or some 5.2 units over a range of 60.
    p->uHeadShape[2] = (float)std::tan(M_PI * cone_degrees / 180.0);
    p->uHeadShape[3] = std::fmax(range, 1.0f);
    p->uHeadGain = std::fmax(gain, 0.0f);
    p->uHeadLow = high_beam ? 0.0f : 1.0f;
    // Shadows stay off until render_headlight_shadows has filled both maps, so maps made for an
    // earlier lamp position are not applied to this one.
    p->uHeadShadow = 0;
}

void free_headlight_shadows(headlight_shadows* hs) {
    if (hs) headlight_destroy(hs);
}

// Returns the batches drawn, counting a batch once for each lamp that sees it, 0 when the beams
// have no gain, or -1 when the maps cannot be made. In the last two cases uHeadShadow stays 0 and
// the beams are left unshadowed.
int render_headlight_shadows(scene_program* program, headlight_shadows* hs, const world_batch* batches,
                             int32_t count) {
    if (!program || !hs) return 0;
    KZ9Params* p = program->params;
    p->uHeadShadow = 0;
    if (hs->failed) return -1;
    if (!(p->uHeadGain > 0)) return 0;
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    // The maps are built on first use, so nothing is created while the headlights stay off.
    if (!hs->shader && !headlight_build(hs)) return headlight_fail(hs, &saved);
    rhi_cmd_bind_pipeline(hs->pipeline);
    hs->params->uRange = p->uHeadShape[3];
    float mvp[KZ9_HEADLIGHTS][16];
    int drawn = 0;
    for (int h = 0; h < KZ9_HEADLIGHTS; h++) {
        headlight_matrix(p, h, mvp[h]);
        rhi_pass_desc pass = {hs->maps[h], 0, hs->depth, 0, RHI_LOAD_CLEAR, RHI_LOAD_CLEAR, {1, 1, 1, 1}, 1.0f};
        if (rhi_cmd_begin_pass(&pass) != RHI_OK) return headlight_fail(hs, &saved);
        // An unlit lamp still gets its pass, which clears its map to ones, so no shadows from an
        // earlier frame remain in it.
        if (p->uHeadPos[h][3] >= 0.5f) {
            memcpy(hs->params->uMVP, mvp[h], sizeof mvp[h]);
            for (int32_t i = 0; batches && i < count; i++) {
                const world_batch* b = &batches[i];
                // Depends on the order of the draw class values: classes above KZ_DRAW_CUTOUT cast
                // no headlight shadow.
                if (b->draw_class > KZ_DRAW_CUTOUT || !render_batch_in_view(b, mvp[h])) continue;
                rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, b->texture ? b->texture : hs->white);
                hs->params->uCutout = b->texture && b->draw_class == KZ_DRAW_CUTOUT ? 1.0f : 0.0f;
                render_draw_batch(b);
                drawn++;
            }
        }
        rhi_cmd_end_pass();
    }
    memcpy(p->uHeadShadowMVP, mvp, sizeof mvp);
    // The maps are written into the saved state instead of being bound directly, so that restoring
    // it below leaves them bound for the main pass.
    rhi_state_set_texture(&saved, KZ9_UNIT_HEAD_SHADOW0, hs->maps[0]);
    rhi_state_set_texture(&saved, KZ9_UNIT_HEAD_SHADOW1, hs->maps[1]);
    p->uHeadShadowMap0 = KZ9_UNIT_HEAD_SHADOW0;
    p->uHeadShadowMap1 = KZ9_UNIT_HEAD_SHADOW1;
    p->uHeadShadow = 1;
    rhi_cmd_restore_state(&saved);
    return drawn;
}

// ---- wet lights ------------------------------------------------------------------

void render_wet_lights(scene_program* program, const world_light* lights, int32_t count, const float camera[3],
                       int32_t quality, float intensity) {
    if (!program) return;
    KZ9Params* p = program->params;
    const float reach2 = 3600.0f;  // 60 m
    float d2[KZ9_WET_LIGHTS];
    float pos[KZ9_WET_LIGHTS][4] = {}, col[KZ9_WET_LIGHTS][4] = {};
    // Empty slots start at the reach itself, so a light 60 m away or farther finds no slot with a
    // greater distance and is dropped without a separate test.
    for (float& d : d2) d = reach2;
    if (quality > 0 && intensity > 0 && count > 0 && lights && camera) {
        int used = quality == 1 ? 4 : KZ9_WET_LIGHTS;
        for (int32_t i = 0; i < count; i++) {
            const world_light* l = &lights[i];
            // A light with zero strength would add nothing but could push a visible one out of the
            // list.
            if (!(l->colour >> 24)) continue;
            float dx = l->x - camera[0], dy = l->y - camera[1], dz = l->z - camera[2];
            float dd = dx * dx + dy * dy + dz * dz;
            // Finds the first slot that is farther away than this light. With squared distances
            // 100, 400 and 3600 in the slots, a light at 225 takes slot 1 and moves 400 to slot 2.
            // On a tie the earlier light keeps its place, and a distance that is not a number is
            // rejected.
            int s = 0;
            while (s < used && !(d2[s] > dd)) s++;
            if (s == used) continue;
            // Runs from the last slot backwards so that each entry is copied before it is
            // overwritten; the farthest one falls off the end.
            for (int k = used - 1; k > s; k--) {
                d2[k] = d2[k - 1];
                memcpy(pos[k], pos[k - 1], sizeof pos[k]);
                memcpy(col[k], col[k - 1], sizeof col[k]);
            }
            d2[s] = dd;
            const float slot_pos[4] = {l->x, l->y, l->z, std::fmin(l->radius, 60.0f)};
            memcpy(pos[s], slot_pos, sizeof slot_pos);
            // Strength fades over the last 10 m so that a light does not appear suddenly: full up
            // to 50 m, half at 55 m, nothing at 60 m.
            float fade = std::fmin((60.0f - std::sqrt(dd)) / 10.0f, 1.0f);
            const float slot_col[4] = {light_byte(l->colour, 0), light_byte(l->colour, 1), light_byte(l->colour, 2),
                                       light_byte(l->colour, 3) * intensity * fade};
            memcpy(col[s], slot_col, sizeof slot_col);
        }
    }
    memcpy(p->uWetLightPos, pos, sizeof pos);
    memcpy(p->uWetLightColor, col, sizeof col);
}

// ---- district lights and glows ----------------------------------------------------

int render_district_lights(scene_program* program, const gpumesh* quad, rhi_handle texture, const world_light* lights,
                           int32_t count, const float camera[3], const float forward[3],
                           const float view_projection[16], float range, float scale, float intensity) {
    if (!program || !quad || !lights || count <= 0 || !camera || !forward || !view_projection) return 0;
    KZ9Params* p = program->params;
    // These parameters belong to the shared program and are overwritten below, so they are put
    // back at the end for the passes that follow.
    const float kept[5] = {p->uUnlit, p->uEmissiveTex, p->uUseTex, p->uSoft, p->uAlpha};
    float kept_color[3], kept_fog[3], kept_mvp[16];
    copy3(kept_color, p->uColor);
    copy3(kept_fog, p->uFogColor);
    memcpy(kept_mvp, p->uMVP, sizeof kept_mvp);
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);

    float f[3], right[3], up[3];
    copy3(f, forward);
    normalize_if(f, 1e-4f);
    // The horizontal right vector is forward x (0, 0, 1), which keeps the sprites upright with z
    // as up. Looking along (1, 0, 0) gives right (0, -1, 0) and up (0, 0, 1).
    set3(right, f[1], -f[0], 0);
    normalize_if(right, 1e-4f);
    render_cross3(right, f, up);

    // Sprites are drawn as a gpumesh, so the pipeline comes from the car set; render_world_glows
    // draws world batches and takes the same slot of the world set.
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[PSET_CAR + 5]);
    p->uUnlit = 0;
    p->uSoft = 0;
    p->uEmissiveTex = 1;
    p->uUseTex = 1;
    set3(p->uFogColor, 0, 0, 0);  // additive light fades to nothing in fog
    rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, texture);
    int drawn = 0;
    for (int32_t i = 0; i < count; i++) {
        const world_light* l = &lights[i];
        float dx = l->x - camera[0], dy = l->y - camera[1], dz = l->z - camera[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        if (!(d2 <= range * range)) continue;
        float dist = std::fmax(std::sqrt(d2), 0.5f);
        float base = l->inner_radius > 1.0f ? 0.35f * l->inner_radius : 3.5f;
        // Size is capped at 7 percent of the distance so that a near light does not fill the
        // screen, and never falls below 0.45. With inner radius 4 and scale 1 the base is 1.4, so
        // the sprite measures 0.7 at 10 m and 1.4 from 20 m on.
        float size = std::fmax(0.45f, std::fmin(base * scale, 0.07f * dist * scale));
        // Fades over the last quarter of the range: with a range of 400, a light 350 away has half
        // its strength.
        float alpha = light_byte(l->colour, 3) * intensity *
                      std::fmin(std::fmax((range - dist) / (0.25f * range), 0.0f), 1.0f);
        if (!(alpha > 0.002f)) continue;
        float model[16] = {};
        const float centre[3] = {l->x, l->y, l->z};
        for (int k = 0; k < 3; k++) {
            model[k] = right[k] * size;
            model[4 + k] = up[k] * size;
            // Moving back by half the size along both axes centres a quad whose corners run from 0
            // to 1, as those of make_quad do. The 0.02 step towards the viewer lifts the sprite
            // off the surface at the light's position.
            model[12 + k] = centre[k] - 0.02f * f[k] - (right[k] + up[k]) * size * 0.5f;
        }
        model[15] = 1;
        mat_mul(view_projection, model, p->uMVP);
        set3(p->uColor, light_byte(l->colour, 0), light_byte(l->colour, 1), light_byte(l->colour, 2));
        p->uAlpha = std::fmin(alpha, 1.0f);
        render_draw_gpumesh(quad);
        drawn++;
    }
    p->uUnlit = kept[0];
    p->uEmissiveTex = kept[1];
    p->uUseTex = kept[2];
    p->uSoft = kept[3];
    p->uAlpha = kept[4];
    copy3(p->uColor, kept_color);
    copy3(p->uFogColor, kept_fog);
    memcpy(p->uMVP, kept_mvp, sizeof kept_mvp);
    rhi_cmd_restore_state(&saved);
    return drawn;
}

// Unlike render_district_lights, this puts back only the fog colour and the bound state. The
// matrix, colour, alpha and texture flags keep their last values, so a later pass must set its
// own.
int render_world_glows(scene_program* program, const world_batch* glows, int32_t count,
                       const float view_projection[16]) {
    if (!program || !glows || count <= 0 || !view_projection) return 0;
    KZ9Params* p = program->params;
    render_model(program, nullptr);
    memcpy(p->uMVP, view_projection, sizeof p->uMVP);
    p->uSoft = 0;
    p->uAlpha = 1;
    float kept_fog[3];
    copy3(kept_fog, p->uFogColor);
    // Additive drawing must fade to black with distance; the real fog colour would be added on top
    // of the scene.
    set3(p->uFogColor, 0, 0, 0);
    rhi_state_snapshot saved;
    rhi_cmd_save_state(&saved);
    rhi_cmd_bind_pipeline(pipelines_of(program)->ids[PSET_WORLD + 5]);
    int drawn = 0;
    for (int32_t i = 0; i < count; i++) {
        const world_batch* b = &glows[i];
        if (b->texture_missing) continue;
        int textured = b->texture != 0;
        // A glow with no texture is drawn unlit in one flat colour, while a textured one takes its
        // light from the texture through uEmissiveTex.
        p->uUnlit = textured ? 0.0f : 1.0f;
        p->uUseTex = textured ? 1.0f : 0.0f;
        p->uEmissiveTex = textured ? 1.0f : 0.0f;
        if (textured) set3(p->uColor, 1, 1, 1);  // the texture glows in its own colours
        else set3(p->uColor, 1, 0.85f, 0.5f);    // warm light
        rhi_cmd_bind_texture(KZ9_UNIT_DIFFUSE, b->texture);
        render_draw_batch(b);
        drawn++;
    }
    copy3(p->uFogColor, kept_fog);
    p->uEmissiveTex = 0;
    p->uUnlit = 0;
    rhi_cmd_restore_state(&saved);
    return drawn;
}
