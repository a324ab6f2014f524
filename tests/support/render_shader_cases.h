// The scene programs' pixel cases, shared by the suites of both rendering
// backends: quads drawn through each path of "kz9" into an RGBA8 target,
// every pixel compared with a CPU reference of the same formula (double
// precision, nearest texture sampling); the headlight shadow program's
// distance encoding; depth in OpenGL's range on every backend; the shadow
// maps and the environment cube reaching their units.
//
// Tolerance: 3/255 per channel, against the range the reference takes over
// a few hundredths of a pixel around the pixel centre, so a pixel that sits
// on a sharp edge of the formula is not a failure of rounding.
//
// The including suite opens the device (a gtest environment) and defines
// render_shader_read_target() and render_shader_after_case(). With
// RENDER_SHADER_DUMP set to a folder, the frames of the reference cases are
// written there as <case>.<n>.rgba, so two backends' pictures can be compared.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fx_meshes.h"
#include "fx_render.h"
#include "render/render.h"
#include "render/render_shaders.h"
#include "rhi/rhi.h"
#include "rhi_test_env.h"

// The target's level 0 as RGBA8, rows from v = 0 (W x H x 4 bytes).
std::vector<uint8_t> render_shader_read_target(rhi_handle texture);
// Called at the end of every case.
void render_shader_after_case();

namespace render_shader_cases {

const int W = 64, H = 48, TEX = 4;
const double TOL = 3.0 / 255.0;
const float CLEAR[4] = {0.2f, 0.4f, 0.6f, 0.8f};
// Vertex colours of the quad's corners (0,0), (1,0), (1,1), (0,1): red runs
// past 0.8, so the doubled prelight reaches its 1.6 cap.
const uint8_t VCOLOR[4][4] = {{128, 128, 128, 200}, {255, 64, 100, 255}, {220, 200, 30, 120}, {90, 180, 250, 60}};

// ---- CPU reference -------------------------------------------------------------

struct v3 {
    double x, y, z;
};
v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator*(v3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
v3 operator*(v3 a, v3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(v3 a) { return std::sqrt(dot(a, a)); }
v3 norm(v3 a) { return a * (1.0 / len(a)); }
v3 mix(v3 a, v3 b, double t) { return a + (b - a) * t; }
double mix(double a, double b, double t) { return a + (b - a) * t; }
double clamp01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
v3 clamp3(v3 a, double lo, double hi) {
    auto c = [&](double x) { return x < lo ? lo : x > hi ? hi : x; };
    return {c(a.x), c(a.y), c(a.z)};
}
double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
double fract(double x) { return x - std::floor(x); }
double ppow(double x, double y) { return x > 0 ? std::pow(x, y) : 0.0; }
v3 reflect(v3 i, v3 n) { return i - n * (2.0 * dot(n, i)); }
v3 vec(const float* f) { return {f[0], f[1], f[2]}; }

struct texture_ref {
    std::vector<uint8_t> rgba;  // TEX x TEX, row 0 at v = 0
};

struct frag_in {
    double u, v;
    double col[4];  // vColor
    v3 n, pos;      // vN, vPos
    double depth;   // vDepth
};

struct ref_out {
    bool discard;
    double c[4];
};

ref_out out(v3 c, double a) { return {false, {c.x, c.y, c.z, a}}; }

// Steps of the fragment stage for everything but wet surfaces, road
// reflections, headlights and the environment (those switches stay 0 here).
ref_out reference(const KZ9Params& p, const frag_in& f, const texture_ref& tex) {
    int tx = std::min(TEX - 1, std::max(0, (int)std::floor(f.u * TEX)));
    int ty = std::min(TEX - 1, std::max(0, (int)std::floor(f.v * TEX)));
    const uint8_t* tp = &tex.rgba[(size_t)(ty * TEX + tx) * 4];
    v3 trgb = {tp[0] / 255.0, tp[1] / 255.0, tp[2] / 255.0};
    double ta = tp[3] / 255.0;
    v3 vcol = {f.col[0], f.col[1], f.col[2]};
    if (p.uUVCheck > 0.5f) {
        double gx = std::fabs(fract(f.u * 10 - 0.5) - 0.5), gy = std::fabs(fract(f.v * 10 - 0.5) - 0.5);
        double grid = smoothstep(0, 0.04, std::min(gx, gy));
        return out(v3{f.u, f.v, 0.2} * mix(0.35, 1.0, grid), 1.0);
    }
    double fd = f.depth * p.uFogDensity;
    double fog = clamp01(std::exp(-(fd * fd)));
    v3 fogc = vec(p.uFogColor);
    auto fogged = [&](v3 x) { return mix(fogc, x, fog); };
    if (p.uVista > 1.5f) return out(fogged(clamp3(trgb * vcol * 2.0, 0, 1)), ta * f.col[3]);
    if (p.uVista > 0.5f) {
        v3 c = p.uUseTex > 0.5f ? trgb : vec(p.uColor);
        double a = (p.uUseTex > 0.5f ? ta : 1.0) * f.col[3];
        if (a < 0.02) return {true, {}};
        return out(fogged(c), a);
    }
    if (p.uEmissiveTex > 0.5f) {
        double a = ta * p.uAlpha;
        if (a < 0.02) return {true, {}};
        return out(fogged(trgb * vec(p.uColor)), a);
    }
    if (p.uUnlit > 0.5f) {
        double a = p.uAlpha;
        if (p.uSoft > 2.5f) {
            double px = f.u * 2 - 1, py = f.v * 2 - 1;
            px *= 1 + 0.12 * py;
            double d = px * px + py * py;
            if (d > 1) return {true, {}};
            double rim = smoothstep(0.48, 0.83, d) * (1 - smoothstep(0.83, 1, d));
            double g = std::max(0.0, 1 - 3 * std::hypot(px + 0.25, py - 0.35));
            double glint = g * g * g;
            double shade = clamp01(0.35 + 0.65 * py + glint);
            v3 c = mix(v3{0.015, 0.025, 0.035}, v3{0.85, 0.92, 1.0}, shade);
            return out(c, f.col[0] * p.uAlpha * (0.04 * (1 - d) + 0.26 * rim + 0.28 * glint));
        } else if (p.uSoft > 1.5f) {
            double dx = std::max(std::fabs(f.u - 0.5) - 0.4, 0.0), dy = std::max(std::fabs(f.v - 0.5) - 0.4, 0.0);
            a *= 1 - smoothstep(0.02, 0.1, std::hypot(dx, dy));
            a = a * a;
        } else if (p.uSoft > 0.5f) {
            a *= clamp01(1 - 2 * std::hypot(f.u - 0.5, f.v - 0.5));
            a = a * a;
        }
        return out(fogged(vec(p.uColor)), a);
    }
    v3 L = norm(vec(p.uLight));
    v3 N = norm(f.n);
    if (p.uFlipN > 0.5f) N = N * -1.0;
    v3 V = norm(vec(p.uCamPos) - f.pos);
    if (p.uFresnel > 0.5f && dot(N, V) < 0) N = N * -1.0;
    // Wet surfaces are left out of this reference: only dry ones are drawn
    // (a wet setting on a steep face stays dry).
    double wet = p.uWetness * smoothstep(0.55, 0.9, N.z);
    if (p.uRoadReflection > 0.5f) {
        if (p.uAlphaTest > 0.5f && ta < 0.5) return {true, {}};
        // Only the cases without a march: dry, or beyond 80 m.
        EXPECT_TRUE(wet < 0.001 || len(f.pos - vec(p.uCamPos)) > 80);
        return out(v3{0, 0, 0}, 0.0);
    }
    EXPECT_LE(wet, 0.001) << "the reference has no wet surfaces";
    double nl = std::max(dot(N, L), 0.0);
    double d = p.uAmbient + p.uDiffuse * nl;
    if (p.uSpec > 0.001f) d = 0.35 * p.uAmbient + 0.80 * p.uDiffuse * nl;
    if (p.uAlphaTest > 0.5f && ta < 0.5) return {true, {}};
    v3 base = p.uUseTex > 0.5f ? (p.uDecal > 0.5f ? mix(vec(p.uColor), trgb, ta) : trgb) : vec(p.uColor);
    if (p.uRimTint > 0.001f) {
        double y = dot(trgb, v3{0.299, 0.587, 0.114});
        base = mix(base, vec(p.uColor) * (0.25 + 1.5 * y), p.uRimTint);
    }
    double nv = dot(N, V);
    if (p.uSpec > 0.001f) base = base * mix(1.0, 0.78, std::pow(1 - clamp01(nv), 6));
    double rl = std::max(dot(reflect(L * -1.0, N), V), 0.0);
    double sp = ppow(rl, p.uGloss) * p.uSpec + ppow(rl, 160) * p.uClearcoat;
    double rim = std::pow(1 - std::fabs(N.z), 3) * p.uSpec * 0.4;
    if (p.uEnvReady > 0.5f && p.uClearcoat > 0.001f) {
        sp *= 0.30;
        rim *= 0.25;
    }
    v3 lit = base * (d * 1.35) + v3{sp + rim, sp + rim, sp + rim};
    if (p.uVColor > 1.5f)
        lit = lit * vcol;
    else if (p.uVColor > 0.001f)
        lit = lit * clamp3(vcol * 2.0, 0, 1.6);
    if (p.uPaintLights * p.uClearcoat > 0.001f) {
        for (int i = 0; i < 8; i++) {
            v3 lp = vec(p.uWetLightPos[i]);
            double radius = p.uWetLightPos[i][3], strength = p.uWetLightColor[i][3];
            double dist = len(lp - f.pos);
            if (!(strength > 0) || !(dist < radius)) continue;
            v3 to = (lp - f.pos) * (1.0 / std::max(dist, 0.001));
            double r = std::max(dot(reflect(to * -1.0, N), V), 0.0);
            v3 radiance = vec(p.uWetLightColor[i]) * (strength * (1 - smoothstep(0, radius, dist)));
            double glint = 0.3 * p.uSpec * ppow(r, std::max((double)p.uGloss, 24.0)) + 0.65 * p.uClearcoat * ppow(r, 96);
            lit = lit + radiance * (glint * p.uPaintLights * std::max(dot(N, to), 0.0));
        }
    }
    if (p.uHeadGain > 0) {
        EXPECT_LT(p.uHeadShadow, 0.5f) << "the reference has no shadow maps";
        for (int h = 0; h < 2; h++) {
            v3 ray = f.pos - vec(p.uHeadPos[h]);
            double dist = len(ray), along = dot(ray, vec(p.uHeadForward)), range = p.uHeadShape[3];
            if (!(p.uHeadPos[h][3] > 0.5f) || !(along > 0.05) || !(dist < range)) continue;
            double lateral = dot(ray, vec(p.uHeadRight)) / along, elevation = dot(ray, vec(p.uHeadUp)) / along;
            double cx = lateral / p.uHeadShape[0], cy = (elevation + p.uHeadShape[2]) / p.uHeadShape[1];
            double edge = 1 - smoothstep(0.55, 1, std::hypot(cx, cy));
            double cutoff = mix(1.0, 1 - smoothstep(-0.018, -0.008, elevation), p.uHeadLow);
            double reach = 1 - smoothstep(0.65 * range, range, dist);
            double lambert = std::max(dot(N, ray * (-1.0 / std::max(dist, 0.001))), 0.0);
            double falloff = 1 / (1 + dist * dist / 350);
            if (edge * cutoff * lambert > 0)
                lit = lit + base * v3{1, 0.94, 0.82} * (edge * cutoff * reach * lambert * p.uHeadGain * 5 * falloff);
        }
    }
    double fres = 0.18 + 0.82 * std::pow(1 - clamp01(nv), 3);
    v3 em = vec(p.uEmissive);
    if (em.x != 0 || em.y != 0 || em.z != 0) lit = lit + em * (0.55 + 0.45 * clamp01(nv));
    double a = p.uTextureAlpha > 0.5f ? ta * p.uAlpha : p.uAlpha;
    if (p.uFresnel > 0.5f) a = clamp01(mix(p.uAlpha, 1.0, fres));
    return out(fogged(lit), a);
}

// ---- drawing -------------------------------------------------------------------

struct Fixture {
    scene_program prog{};
    KZ9Params defaults{};
    gpumesh* mesh = nullptr;  // the unit quad with colours VCOLOR, uv = xy
    scene sc{};
    rhi_handle target = 0;
    rhi_handle tex = 0;
    texture_ref tex_ref;
    bool ok = false;

    void init() {
        render_program(&prog);
        if (!prog.shader) return;
        defaults = *prog.params;
        const float xyz[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
        scene_mesh* m = fx_mesh_add(&sc, xyz, 4, idx, 6, "quad", 0, CAR_BODY);
        fx_mesh_uv_from_xy(m, 1.0f);
        fx_mesh_fill_colors(m, 0, 0, 0, 0);
        memcpy(m->colors, VCOLOR, sizeof VCOLOR);
        mesh = upload_scene(&sc);
        rhi_texture_desc td = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, W, H, RHI_USAGE_COLOR_TARGET | RHI_USAGE_SAMPLED};
        target = rhi_texture_create(&td);
        rhi_texture_upload(target, 0, 0, nullptr, 0);  // level 0 storage, contents undefined
        // Texels of every colour and a few alphas, one transparent.
        tex_ref.rgba.resize(TEX * TEX * 4);
        for (int i = 0; i < TEX * TEX; i++) {
            uint8_t* t = &tex_ref.rgba[(size_t)i * 4];
            t[0] = (uint8_t)(40 + 13 * i);
            t[1] = (uint8_t)(250 - 11 * i);
            t[2] = (uint8_t)((i * 77) & 0xFF);
            t[3] = i == 5 ? 0 : (uint8_t)(255 - 9 * i);
        }
        td = {RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, TEX, TEX, RHI_USAGE_SAMPLED};
        tex = rhi_texture_create(&td);
        rhi_texture_upload(tex, 0, 0, tex_ref.rgba.data(), tex_ref.rgba.size());
        rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP,
                                      RHI_WRAP_CLAMP, 1.0f};
        rhi_texture_set_sampler(tex, rhi_sampler_create(&nearest));
        ok = mesh && target && tex;
    }
};

Fixture& fx() {
    static Fixture f;
    if (!f.prog.shader && !f.ok) f.init();
    return f;
}

// uMVP maps the unit quad onto the whole target; every clip coordinate is
// scaled by w so the depth the fog sees is w.
void quad_mvp(KZ9Params* p, float w) {
    const float m[16] = {2 * w, 0, 0, 0, 0, 2 * w, 0, 0, 0, 0, w, 0, -w, -w, 0, w};
    memcpy(p->uMVP, m, sizeof m);
}

// Draws the quad with the block as set into target (and into depth, cleared
// to clear_depth, unless it is 0), through pipeline (0: the program's
// overlay pipeline), with the fixture's texture on unit 0 and units[u] on
// unit u + 1; reads the target back.
std::vector<uint8_t> draw_into(rhi_handle program_shader, uint32_t pipeline, rhi_handle target, rhi_handle depth,
                               float clear_depth, const rhi_handle* units = nullptr) {
    Fixture& f = fx();
    rhi_state_snapshot snap;
    rhi_cmd_save_state(&snap);
    rhi_pass_desc pd{};
    pd.color_texture = target;
    pd.color_load = RHI_LOAD_CLEAR;
    memcpy(pd.clear_color, CLEAR, sizeof CLEAR);
    if (depth) {
        pd.depth_texture = depth;
        pd.depth_load = RHI_LOAD_CLEAR;
        pd.clear_depth = clear_depth;
    }
    EXPECT_EQ(rhi_cmd_begin_pass(&pd), RHI_OK);
    scene_program sp = f.prog;
    sp.shader = program_shader;
    rhi_cmd_bind_pipeline(pipeline ? pipeline : render_overlay_pipelines(&sp)[0]);
    rhi_cmd_bind_texture(0, f.tex);
    for (uint32_t u = 0; units && u < 5; u++) rhi_cmd_bind_texture(u + 1, units[u]);
    render_draw_gpumesh(f.mesh);
    rhi_cmd_end_pass();
    rhi_cmd_restore_state(&snap);
    return render_shader_read_target(target);
}

// Draws the quad into the target with the block as set, reads RGBA back.
std::vector<uint8_t> draw(rhi_handle program_shader) { return draw_into(program_shader, 0, fx().target, 0, 1.0f); }

// Writes a frame to RENDER_SHADER_DUMP, when set, as <case>.<n>.rgba.
void dump_frame(const char* name, int n, const std::vector<uint8_t>& px) {
    rhi_test_dump_frame("RENDER_SHADER_DUMP", name + std::string(".") + std::to_string(n), px);
}

frag_in frag_at(const KZ9Params& p, double u, double v, float w) {
    frag_in f;
    f.u = u;
    f.v = v;
    // The quad's triangles (0, 1, 2) below the diagonal, (0, 2, 3) above it.
    double w0, w1, w2, w3;
    if (v <= u)
        w0 = 1 - u, w1 = u - v, w2 = v, w3 = 0;
    else
        w0 = 1 - v, w1 = 0, w2 = u, w3 = v - u;
    for (int k = 0; k < 4; k++)
        f.col[k] = (w0 * VCOLOR[0][k] + w1 * VCOLOR[1][k] + w2 * VCOLOR[2][k] + w3 * VCOLOR[3][k]) / 255.0;
    const float* m = p.uModel;
    f.n = {m[8], m[9], m[10]};
    f.pos = {m[0] * u + m[4] * v + m[12], m[1] * u + m[5] * v + m[13], m[2] * u + m[6] * v + m[14]};
    f.depth = w;
    return f;
}

// Compares every pixel; returns the number of pixels off and describes the
// first in *first.
int compare(const KZ9Params& p, float w, const std::vector<uint8_t>& px, std::string* first) {
    Fixture& f = fx();
    int bad = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            double lo[4] = {9, 9, 9, 9}, hi[4] = {-9, -9, -9, -9};
            const double j = 0.03;
            const double offs[5][2] = {{0, 0}, {j, 0}, {-j, 0}, {0, j}, {0, -j}};
            for (auto& o : offs) {
                ref_out r = reference(p, frag_at(p, (x + 0.5 + o[0]) / W, (y + 0.5 + o[1]) / H, w), f.tex_ref);
                double c[4];
                for (int k = 0; k < 4; k++) c[k] = r.discard ? CLEAR[k] : clamp01(r.c[k]);
                for (int k = 0; k < 4; k++) {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
            }
            const uint8_t* g = &px[(size_t)(y * W + x) * 4];
            for (int k = 0; k < 4; k++) {
                double got = g[k] / 255.0;
                if (got < lo[k] - TOL || got > hi[k] + TOL) {
                    if (bad == 0)
                        *first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                                 std::to_string(k) + " got " + std::to_string(g[k]) + " want " +
                                 std::to_string(lo[k] * 255) + ".." + std::to_string(hi[k] * 255);
                    bad++;
                    break;
                }
            }
        }
    }
    return bad;
}

struct path_case {
    const char* what;
    float w;  // clip w of the quad: the depth the fog sees
    std::function<void(KZ9Params*)> set;
};

void set3(float* v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// A lit plane: the unit quad tilted about x and lifted, seen from above.
void lit_plane(KZ9Params* p, float tilt = 0.35f) {
    float c = std::cos(tilt), s = std::sin(tilt);
    const float m[16] = {2, 0, 0, 0, 0, 2 * c, 2 * s, 0, 0, -s, c, 0, -1, -1, 0.2f, 1};
    memcpy(p->uModel, m, sizeof m);
    set3(p->uCamPos, 0.3f, -2.0f, 3.0f);
    set3(p->uColor, 0.55f, 0.35f, 0.2f);
    p->uAmbient = 0.3f;
    p->uDiffuse = 0.7f;
}

const path_case CASES[] = {
    {"UV check wins over everything", 1,
     [](KZ9Params* p) {
         p->uUVCheck = 1;
         p->uVista = 2;
         p->uUnlit = 1;
         p->uEmissiveTex = 1;
     }},
    {"unlit flat colour", 1,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         set3(p->uColor, 0.9f, 0.2f, 0.1f);
         p->uAlpha = 0.6f;
     }},
    {"fog at depth 10", 10,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         set3(p->uColor, 0.9f, 0.2f, 0.1f);
         p->uFogDensity = 0.02f;
     }},
    {"fog at depth 30", 30,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         set3(p->uColor, 0.9f, 0.2f, 0.1f);
         p->uFogDensity = 0.02f;
         set3(p->uFogColor, 0.3f, 0.5f, 0.7f);
     }},
    {"fog at depth 80", 80,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         set3(p->uColor, 0.9f, 0.2f, 0.1f);
         p->uFogDensity = 0.02f;
     }},
    {"radial sprite", 1,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         p->uSoft = 1;
         set3(p->uColor, 1.0f, 0.8f, 0.3f);
     }},
    {"rounded rectangle", 1,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         p->uSoft = 2;
         p->uAlpha = 0.9f;
     }},
    {"lens drop", 1,
     [](KZ9Params* p) {
         p->uUnlit = 1;
         p->uSoft = 3;
         p->uAlpha = 1.0f;
     }},
    {"tyre mark over unlit and emissive", 4,
     [](KZ9Params* p) {
         p->uVista = 2;
         p->uUnlit = 1;
         p->uEmissiveTex = 1;
         p->uFogDensity = 0.05f;
     }},
    {"backdrop over emissive and unlit, textured", 1,
     [](KZ9Params* p) {
         p->uVista = 1;
         p->uUseTex = 1;
         p->uEmissiveTex = 1;
         p->uUnlit = 1;
     }},
    {"backdrop without texture", 1,
     [](KZ9Params* p) {
         p->uVista = 1;
         set3(p->uColor, 0.1f, 0.7f, 0.4f);
     }},
    {"emissive texture", 1,
     [](KZ9Params* p) {
         p->uEmissiveTex = 1;
         set3(p->uColor, 1.0f, 0.5f, 0.75f);
         p->uAlpha = 0.7f;
     }},
    {"lit, textured, alpha test", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uUseTex = 1;
         p->uAlphaTest = 1;
         p->uTextureAlpha = 1;
     }},
    {"lit car paint with one point light", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uSpec = 0.6f;
         p->uGloss = 30;
         p->uClearcoat = 0.5f;
         p->uPaintLights = 1.5f;
         // Slot 2, where slot 5 shines, has no (a negative) strength: skipped.
         set3(p->uWetLightPos[2], 0.2f, 0.1f, 1.2f);
         p->uWetLightPos[2][3] = 3.0f;
         set3(p->uWetLightColor[2], 1, 0, 0);
         p->uWetLightColor[2][3] = -1.0f;
         set3(p->uWetLightPos[5], 0.2f, 0.1f, 1.2f);
         p->uWetLightPos[5][3] = 3.0f;
         set3(p->uWetLightColor[5], 1.0f, 0.9f, 0.7f);
         p->uWetLightColor[5][3] = 2.0f;
     }},
    {"car paint at a grazing view: cavity darkening", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         // Ten metres along the plane, a tenth of the way off it.
         set3(p->uCamPos, 0.3f, -9.75f, -1.93f);
         set3(p->uColor, 0.9f, 0.9f, 0.85f);
         p->uAmbient = 1.0f;
         p->uDiffuse = 0.6f;
         p->uSpec = 0.8f;
         p->uGloss = 12;
     }},
    {"car paint on a steep side: rim light", 1,
     [](KZ9Params* p) {
         lit_plane(p, 1.2f);
         set3(p->uCamPos, 0.0f, -3.0f, 3.0f);
         p->uSpec = 0.8f;
         p->uGloss = 40;
     }},
    {"lit with direct car vertex colour", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uVColor = 2;
     }},
    {"lit with prelight vertex colour and emission", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uVColor = 1;
         set3(p->uEmissive, 0.2f, 0.1f, 0.0f);
     }},
    {"low-beam headlights on the plane", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uHeadGain = 1.2f;
         p->uHeadLow = 1;
         set3(p->uHeadForward, 0, 1, 0);
         set3(p->uHeadRight, 1, 0, 0);
         set3(p->uHeadUp, 0, 0, 1);
         set3(p->uHeadPos[0], -0.4f, -4.0f, 1.0f);
         set3(p->uHeadPos[1], 0.4f, -4.0f, 1.0f);
         p->uHeadPos[0][3] = p->uHeadPos[1][3] = 1;
         const float shape[4] = {0.6f, 0.35f, 0.12f, 30.0f};
         memcpy(p->uHeadShape, shape, sizeof shape);
     }},
    {"switched-off headlights add nothing", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uHeadGain = 2;
         set3(p->uHeadForward, 0, 0, -1);
         set3(p->uHeadRight, 1, 0, 0);
         set3(p->uHeadUp, 0, 1, 0);
         set3(p->uHeadPos[0], 0, 0, 3);  // w 0 and 0.5: off
         set3(p->uHeadPos[1], 0.2f, 0, 3);
         p->uHeadPos[1][3] = 0.5f;
         const float shape[4] = {2, 2, 0, 30};
         memcpy(p->uHeadShape, shape, sizeof shape);
     }},
    {"a headlight adds nothing behind itself", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uHeadGain = 2;
         set3(p->uHeadForward, 0, 0, 1);  // above the plane, facing away from it
         set3(p->uHeadRight, 1, 0, 0);
         set3(p->uHeadUp, 0, 1, 0);
         set3(p->uHeadPos[0], 0, 0, 3);
         p->uHeadPos[0][3] = 1;
         const float shape[4] = {2, 2, 0, 30};
         memcpy(p->uHeadShape, shape, sizeof shape);
     }},
    {"headlight beyond its range adds nothing", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         p->uHeadGain = 2;
         set3(p->uHeadForward, 0, 0, -1);
         set3(p->uHeadRight, 1, 0, 0);
         set3(p->uHeadUp, 0, 1, 0);
         set3(p->uHeadPos[0], 0, 0, 4);
         p->uHeadPos[0][3] = 1;
         const float shape[4] = {2, 2, 0, 2.5f};
         memcpy(p->uHeadShape, shape, sizeof shape);
     }},
    {"a wet setting leaves a steep face dry", 1,
     [](KZ9Params* p) {
         lit_plane(p, 1.0f);  // normal z 0.54, just under the wet ramp
         set3(p->uCamPos, 0.0f, -3.0f, 3.0f);
         p->uWetness = 1;
     }},
    {"road reflection beyond 80 m is transparent", 1,
     [](KZ9Params* p) {
         lit_plane(p, 0.0f);
         set3(p->uCamPos, 0, -120, 5);
         p->uWetness = 1;
         p->uRoadReflection = 1;
         p->uReflectionParams[2] = 16;
     }},
    {"glass: Fresnel alpha, back face turned to the viewer", 1,
     [](KZ9Params* p) {
         lit_plane(p);
         set3(p->uCamPos, 0.3f, -9.75f, -1.93f);  // grazing: Fresnel alpha well above uAlpha
         p->uFresnel = 1;
         p->uFlipN = 1;
         p->uAlpha = 0.3f;
         p->uSpec = 0.2f;
     }},
};

TEST(SceneShader, EveryPathMatchesTheReference) {
    Fixture& f = fx();
    ASSERT_TRUE(f.ok) << "the kz9 program or its fixtures could not be made";
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    int n = 0;
    for (const path_case& c : CASES) {
        SCOPED_TRACE(c.what);
        *f.prog.params = f.defaults;
        quad_mvp(f.prog.params, c.w);
        c.set(f.prog.params);
        std::vector<uint8_t> px = draw(f.prog.shader);
        dump_frame("kz9", n++, px);
        std::string first;
        EXPECT_EQ(compare(*f.prog.params, c.w, px, &first), 0) << first;
    }
    rhi_frame_end();
    *f.prog.params = f.defaults;
    render_shader_after_case();
}

// The paths really differ: the reference of one case does not pass for
// another's pixels (so a shader that ignored the switches would fail).
TEST(SceneShader, CasesAreDistinguishable) {
    Fixture& f = fx();
    ASSERT_TRUE(f.ok);
    KZ9Params a = f.defaults, b = f.defaults;
    quad_mvp(&a, 1);
    quad_mvp(&b, 1);
    CASES[1].set(&a);   // unlit flat colour
    CASES[11].set(&b);  // emissive texture
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    *f.prog.params = a;
    std::vector<uint8_t> px = draw(f.prog.shader);
    rhi_frame_end();
    std::string first;
    EXPECT_EQ(compare(a, 1, px, &first), 0) << first;
    EXPECT_GT(compare(b, 1, px, &first), W * H / 2);
    *f.prog.params = f.defaults;
    render_shader_after_case();
}

// ---- headlight shadow program --------------------------------------------------

rhi_handle headlight_shadow_shader() {
    const char* const attrs[] = {"aPos", "aUV"};
    return render_shader_create("headlight shadow", RENDER_GLSL_PREFIX, src_shaders_headlight_shadow_vert,
                                src_shaders_headlight_shadow_vert_len, RENDER_GLSL_PREFIX,
                                src_shaders_headlight_shadow_frag, src_shaders_headlight_shadow_frag_len, attrs, 2,
                                headlight_shadow_blocks, 1);
}

// The quad across the whole target at clip w = w, as the scene draws it.
void shadow_quad(HeadlightShadowParams* p, float w, float range, int cutout) {
    KZ9Params tmp;
    quad_mvp(&tmp, w);
    memcpy(p->uMVP, tmp.uMVP, 64);
    p->uRange = range;
    p->uCutout = (float)cutout;
}

TEST(HeadlightShadowProgram, EncodesDistanceInTwoChannels) {
    Fixture& f = fx();
    ASSERT_TRUE(f.ok);
    rhi_handle sh = headlight_shadow_shader();
    ASSERT_NE(sh, 0u);
    HeadlightShadowParams* p = (HeadlightShadowParams*)rhi_shader_params(sh, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    struct {
        float w, range;
        int cutout;
    } cases[] = {{3, 10, 0}, {7.123f, 10, 0}, {19.9f, 20, 0}, {30, 20, 0}, {0.5f, 40, 1}};
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.w);
        shadow_quad(p, c.w, c.range, c.cutout);
        std::vector<uint8_t> px = draw(sh);
        dump_frame("headlight_shadow", n++, px);
        double s = std::min(std::max(c.w / c.range, 0.0f), 0.99999f);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint8_t* g = &px[(size_t)(y * W + x) * 4];
                int tx = x * TEX / W, ty = y * TEX / H;
                bool cut = c.cutout && f.tex_ref.rgba[(size_t)(ty * TEX + tx) * 4 + 3] < 128;
                if (cut) {
                    EXPECT_EQ(g[0], (uint8_t)std::lround(CLEAR[0] * 255)) << x << "," << y;
                    continue;
                }
                double stored = g[0] / 255.0 + g[1] / 255.0 / 255.0;
                ASSERT_NEAR(stored, s, 2.5e-4) << x << "," << y;
                ASSERT_EQ(g[2], 0);
                ASSERT_EQ(g[3], 255);
            }
    }
    rhi_frame_end();
    rhi_shader_destroy(sh);
    render_shader_after_case();
}

// ---- depth, shadow maps and the environment cube ------------------------------------

rhi_handle make_texture(rhi_texture_type type, rhi_format format, int w, int h, rhi_usage usage) {
    rhi_texture_desc td = {type, format, w, h, usage};
    rhi_handle t = rhi_texture_create(&td);
    // Level 0 storage of a 2D target, contents undefined.
    if (t && type == RHI_TEXTURE_2D && format == RHI_FORMAT_RGBA8) rhi_texture_upload(t, 0, 0, nullptr, 0);
    if (format == RHI_FORMAT_D16) return t;
    rhi_sampler_config nearest = {RHI_FILTER_NEAREST, RHI_FILTER_NEAREST, RHI_MIP_NONE, RHI_WRAP_CLAMP,
                                  RHI_WRAP_CLAMP, 1.0f};
    if (t) rhi_texture_set_sampler(t, rhi_sampler_create(&nearest));
    return t;
}

// Both programs write the depth OpenGL gives clip z / w on every backend:
// against a depth cleared to 0.65 (window depth (z / w + 1) / 2), a quad
// passes a less-or-equal test below 0.3 in device z and fails above it; a
// backend that kept OpenGL's clip z would clip z < 0 and pass 0.3 to 0.65.
TEST(ScenePrograms, DepthIsOpenGLsOnEveryBackend) {
    Fixture& f = fx();
    ASSERT_TRUE(f.ok);
    rhi_handle shadow = headlight_shadow_shader();
    ASSERT_NE(shadow, 0u);
    rhi_handle depth = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_D16, W, H, RHI_USAGE_DEPTH_TARGET);
    ASSERT_NE(depth, 0u);
    HeadlightShadowParams* sp = (HeadlightShadowParams*)rhi_shader_params(shadow, 0);
    ASSERT_NE(sp, nullptr);
    const struct {
        float z;  // device z of the quad
        bool passes;
    } cases[] = {{-0.95f, true}, {-0.5f, true}, {0.2f, true}, {0.28f, true}, {0.32f, false}, {0.5f, false},
                 {0.9f, false}};
    const float w = 2;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    for (rhi_handle program : {f.prog.shader, shadow}) {
        scene_program prog = f.prog;
        prog.shader = program;
        rhi_pipeline_desc d;
        car_pipeline(&d, &prog, RHI_CULL_NONE, 1, 0, RHI_BLEND_ZERO);
        uint32_t pipe = rhi_pipeline_create(&d);
        ASSERT_NE(pipe, 0u);
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(program == shadow ? "headlight shadow" : "kz9") + " at z " +
                         std::to_string(c.z));
            *f.prog.params = f.defaults;
            quad_mvp(f.prog.params, w);
            f.prog.params->uMVP[14] = c.z * w;
            f.prog.params->uUnlit = 1;
            set3(f.prog.params->uColor, 0.9f, 0.2f, 0.1f);
            shadow_quad(sp, w, 10, 0);
            sp->uMVP[14] = c.z * w;
            std::vector<uint8_t> px = draw_into(program, pipe, f.target, depth, 0.65f);
            int drawn = 0;
            for (int i = 0; i < W * H; i++) {
                bool clear = true;
                for (int k = 0; k < 4; k++) clear = clear && px[(size_t)i * 4 + k] == (uint8_t)std::lround(CLEAR[k] * 255);
                drawn += !clear;
            }
            EXPECT_EQ(drawn, c.passes ? W * H : 0);
        }
    }
    rhi_frame_end();
    *f.prog.params = f.defaults;
    rhi_texture_destroy(depth);
    rhi_shader_destroy(shadow);
    render_shader_after_case();
}

// Maps drawn by the headlight shadow program gate each lamp through its own
// unit: a clear map leaves the lamp as it is without shadows, a map whose
// stored distance lies in front of the surface takes the lamp away, exactly
// as switching it off would (the reference of that setting).
TEST(ScenePrograms, HeadlightShadowMapsGateEachLamp) {
    Fixture& f = fx();
    ASSERT_TRUE(f.ok);
    rhi_handle shadow = headlight_shadow_shader();
    ASSERT_NE(shadow, 0u);
    HeadlightShadowParams* sp = (HeadlightShadowParams*)rhi_shader_params(shadow, 0);
    ASSERT_NE(sp, nullptr);
    const rhi_usage usage = RHI_USAGE_COLOR_TARGET | RHI_USAGE_SAMPLED;
    rhi_handle clear_map = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, W, H, usage);
    rhi_handle near_map = make_texture(RHI_TEXTURE_2D, RHI_FORMAT_RGBA8, W, H, usage);
    ASSERT_TRUE(clear_map && near_map);
    const float range = 30;
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    shadow_quad(sp, range, range, 0);  // everything as far as the lamp reaches
    draw_into(shadow, 0, clear_map, 0, 1.0f);
    shadow_quad(sp, 1, range, 0);  // an occluder 1 m in front of each lamp
    draw_into(shadow, 0, near_map, 0, 1.0f);

    // The low-beam case: both lamps light the plane. Each shadow transform
    // puts every point at the map's centre, 5 m from the lamp.
    auto lamps = [&](KZ9Params* p) {
        *p = f.defaults;
        quad_mvp(p, 1);
        CASES[18].set(p);
        p->uHeadShape[3] = range;
        for (int h = 0; h < 2; h++) {
            memset(p->uHeadShadowMVP[h], 0, 64);
            p->uHeadShadowMVP[h][15] = 5;
        }
        p->uHeadShadowMap0 = 1;
        p->uHeadShadowMap1 = 2;
    };
    KZ9Params both_on;
    lamps(&both_on);
    const struct {
        const char* what;
        bool lamp0_shadowed, lamp1_shadowed;
    } cases[] = {{"both clear", false, false},
                 {"lamp 0 shadowed", true, false},
                 {"lamp 1 shadowed", false, true},
                 {"both shadowed", true, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        lamps(f.prog.params);
        f.prog.params->uHeadShadow = 1;
        const rhi_handle units[5] = {c.lamp0_shadowed ? near_map : clear_map, c.lamp1_shadowed ? near_map : clear_map};
        std::vector<uint8_t> px = draw_into(f.prog.shader, 0, f.target, 0, 1.0f, units);
        KZ9Params want;
        lamps(&want);
        if (c.lamp0_shadowed) want.uHeadPos[0][3] = 0;
        if (c.lamp1_shadowed) want.uHeadPos[1][3] = 0;
        std::string first;
        EXPECT_EQ(compare(want, 1, px, &first), 0) << first;
        if (c.lamp0_shadowed || c.lamp1_shadowed) {
            EXPECT_GT(compare(both_on, 1, px, &first), W * H / 4) << "the lamp lit too little to tell";
        }
    }
    rhi_frame_end();
    *f.prog.params = f.defaults;
    rhi_texture_destroy(clear_map);
    rhi_texture_destroy(near_map);
    rhi_shader_destroy(shadow);
    render_shader_after_case();
}

// The environment cube is sampled on unit 5 as a cube: with the reflection
// at its 0.85 cap and the cube close by, two cube colours move each pixel
// by 0.85 of their difference.
TEST(ScenePrograms, EnvironmentCubeOnItsUnit) {
    Fixture& f = fx();
    ASSERT_TRUE(f.ok);
    const uint8_t colours[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    rhi_handle cubes[2];
    for (int k = 0; k < 2; k++) {
        cubes[k] = make_texture(RHI_TEXTURE_CUBE, RHI_FORMAT_RGBA8, TEX, TEX, RHI_USAGE_SAMPLED);
        ASSERT_NE(cubes[k], 0u);
        std::vector<uint8_t> face((size_t)TEX * TEX * 4);
        for (size_t i = 0; i < face.size(); i++) face[i] = colours[k][i % 4];
        for (uint32_t side = 0; side < 6; side++)
            ASSERT_EQ(rhi_texture_upload(cubes[k], side, 0, face.data(), face.size()), RHI_OK);
    }
    ASSERT_EQ(rhi_frame_begin(nullptr), RHI_OK);
    std::vector<uint8_t> px[2];
    for (int k = 0; k < 2; k++) {
        *f.prog.params = f.defaults;
        quad_mvp(f.prog.params, 1);
        lit_plane(f.prog.params);
        f.prog.params->uEnv = 10;
        f.prog.params->uEnvReady = 1;
        set3(f.prog.params->uEnvOrigin, 0, 0, 0.2f);
        const rhi_handle units[5] = {0, 0, 0, 0, cubes[k]};
        px[k] = draw_into(f.prog.shader, 0, f.target, 0, 1.0f, units);
    }
    rhi_frame_end();
    int bad = 0;
    for (int i = 0; i < W * H && bad < 5; i++) {
        const uint8_t* a = &px[0][(size_t)i * 4];
        const uint8_t* b = &px[1][(size_t)i * 4];
        int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2], da = a[3] - b[3];
        bool ok = dr >= 214 && dr <= 219 && std::abs(dg) <= 1 && db >= -219 && db <= -214 && da == 0;
        if (!ok) {
            ADD_FAILURE() << "pixel " << i << ": difference " << dr << "," << dg << "," << db << "," << da;
            bad++;
        }
    }
    *f.prog.params = f.defaults;
    for (rhi_handle c : cubes) rhi_texture_destroy(c);
    render_shader_after_case();
}

}  // namespace render_shader_cases
