// Fragment stage of "kz9". One path per draw kind, chosen by float switches
// of the parameter block; the first path that applies ends the shader.

vec3 fogged(vec3 c, float fog) { return mix(uFogColor, c, fog); }

// pow for exponents the caller sets: 0 for a zero base, whatever the exponent.
float ppow(float x, float y) { return x > 0.0 ? pow(x, y) : 0.0; }

float hash(vec2 q) { return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453); }

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash(i);
    float b = hash(i + vec2(1.0, 0.0));
    float c = hash(i + vec2(0.0, 1.0));
    float d = hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// View depth of the surface stored in the copied depth buffer.
float stored_depth(float d) { return uReflectionParams.y / (2.0 * d - 1.0 + uReflectionParams.x); }

vec2 screen_uv(vec4 clip) { return clip.xy / clip.w * 0.5 + 0.5; }

// Screen-space reflection of the copied frame along the mirrored view ray.
vec4 reflection(vec3 N, vec3 V, float wet, float puddle) {
    float eye_dist = distance(vPos, uCamPos);
    if (wet < 0.001 || eye_dist > 80.0) return vec4(0.0);
    vec3 dir = reflect(-V, N);
    vec3 origin = vPos + 0.04 * N;
    float steps = uReflectionParams.z;
    // The clip transform through an index no compiler can fold (0 for every
    // fragment: w is positive): lavapipe (Mesa 22.3) recompiles the program
    // at every draw and keeps each copy when this stage reads the block's
    // first bytes at fixed offsets here.
    int first = int(min(gl_FragCoord.w, 0.0));
    mat4 mvp = mat4(uMVP[first], uMVP[first + 1], uMVP[first + 2], uMVP[first + 3]);
    float previous = 0.0;
    for (int i = 0; i < 32; i++) {
        if (float(i) >= steps) break;
        float k = float(i + 1) * 32.0 / steps;
        float t = 0.3 + k * k * 0.045;
        vec4 clip = mvp * vec4(origin + dir * t, 1.0);
        if (clip.w <= 0.1) return vec4(0.0);
        vec2 uv = screen_uv(clip);
        if (min(uv.x, uv.y) < 0.002 || max(uv.x, uv.y) > 0.998) return vec4(0.0);
        float depth = RHI_TEX_2D(uReflectionDepth, uv).r;
        float surface = stored_depth(depth);
        if (depth < 0.999999 && clip.w > surface) {
            float lo = previous;
            float hi = t;
            for (int b = 0; b < 5; b++) {
                float mid = 0.5 * (lo + hi);
                vec4 mc = mvp * vec4(origin + dir * mid, 1.0);
                float ms = stored_depth(RHI_TEX_2D(uReflectionDepth, screen_uv(mc)).r);
                if (mc.w > ms) hi = mid;
                else lo = mid;
            }
            clip = mvp * vec4(origin + dir * hi, 1.0);
            uv = screen_uv(clip);
            depth = RHI_TEX_2D(uReflectionDepth, uv).r;
            surface = stored_depth(depth);
            float gap = clip.w - surface;
            if (hi < 0.6 || depth >= 0.999999 || gap < 0.0 || gap > 0.4 + 0.003 * surface) return vec4(0.0);
            float border = min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y));
            float edge = smoothstep(0.0, 0.08, border);
            float f = 1.0 - max(dot(N, V), 0.0);
            float fres = 0.04 + 0.96 * f * f * f;
            float fade = (1.0 - smoothstep(30.0, 46.0, hi)) * (1.0 - smoothstep(60.0, 80.0, eye_dist));
            return vec4(RHI_TEX_2D(uReflectionColor, uv).rgb, edge * fade * fres * (0.18 * wet + 0.72 * puddle));
        }
        previous = t;
    }
    return vec4(0.0);
}

// Share of four shadow-map samples that see the point from the lamp.
float head_visibility(sampler2D map, mat4 shadow_mvp, vec3 N, float along, float range) {
    if (uHeadShadow < 0.5) return 1.0;
    float offset = 0.005 + along * max(uHeadShape.x, uHeadShape.y) * 2.0 / 512.0;
    vec4 clip = shadow_mvp * vec4(vPos + N * offset, 1.0);
    if (clip.w <= 0.0) return 1.0;
    vec2 uv = screen_uv(clip);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) return 1.0;
    float depth = (clip.w - 0.025 - 0.001 * along) / range;
    float seen = 0.0;
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 2; x++) {
            vec4 s = RHI_TEX_2D(map, uv + (vec2(float(x), float(y)) - 0.5) / 512.0);
            if (s.r + s.g / 255.0 >= depth) seen += 1.0;
        }
    }
    return 0.25 * seen;
}

vec3 headlight(vec4 lamp, sampler2D map, mat4 shadow_mvp, vec3 N, vec3 V, vec3 base, float wet, float puddle) {
    vec3 ray = vPos - lamp.xyz;
    float dist = length(ray);
    float along = dot(ray, uHeadForward);
    float range = uHeadShape.w;
    if (lamp.w <= 0.5 || along <= 0.05 || dist >= range) return vec3(0.0);
    float lateral = dot(ray, uHeadRight) / along;
    float elevation = dot(ray, uHeadUp) / along;
    vec2 cone = vec2(lateral / uHeadShape.x, (elevation + uHeadShape.z) / uHeadShape.y);
    float edge = 1.0 - smoothstep(0.55, 1.0, length(cone));
    float cutoff = mix(1.0, 1.0 - smoothstep(-0.018, -0.008, elevation), uHeadLow);
    float reach = 1.0 - smoothstep(0.65 * range, range, dist);
    vec3 dir = ray / max(dist, 0.001);
    float lambert = max(dot(N, -dir), 0.0);
    float falloff = 1.0 / (1.0 + dist * dist / 350.0);
    vec3 warm = vec3(1.0, 0.94, 0.82);
    float visibility = head_visibility(map, shadow_mvp, N, along, range);
    vec3 add = vec3(0.0);
    if (edge * cutoff * lambert > 0.0)
        add += base * warm * edge * cutoff * reach * lambert * uHeadGain * 5.0 * visibility * falloff;
    if (wet > 0.001 && edge * cutoff > 0.0) {
        float highlight = ppow(max(dot(reflect(dir, N), V), 0.0), mix(24.0, 100.0, puddle));
        add += warm * highlight * wet * edge * cutoff * reach * uHeadGain * visibility * falloff;
    }
    return add;
}

void main() {
    vec4 t = RHI_TEX_2D(uTex, vUV);

    // Diagnostic UV view: raw coordinates with a grid every 0.1.
    if (uUVCheck > 0.5) {
        vec2 g = abs(fract(vUV * 10.0 - 0.5) - 0.5);
        float grid = smoothstep(0.0, 0.04, min(g.x, g.y));
        RHI_FRAG_COLOR = vec4(vec3(vUV.x, vUV.y, 0.2) * mix(0.35, 1.0, grid), 1.0);
        return;
    }

    float fd = vDepth * uFogDensity;
    float fog = clamp(exp(-(fd * fd)), 0.0, 1.0);

    // Tyre marks: texel times the doubled vertex colour, vertex alpha as is.
    if (uVista > 1.5) {
        RHI_FRAG_COLOR = vec4(fogged(clamp(2.0 * t.rgb * vColor.rgb, 0.0, 1.0), fog), t.a * vColor.a);
        return;
    }

    // Backdrops: alpha only from texture and vertex alpha.
    if (uVista > 0.5) {
        vec3 col = uUseTex > 0.5 ? t.rgb : uColor;
        float a = (uUseTex > 0.5 ? t.a : 1.0) * vColor.a;
        if (a < 0.02) discard;
        RHI_FRAG_COLOR = vec4(fogged(col, fog), a);
        return;
    }

    if (uEmissiveTex > 0.5) {
        float a = t.a * uAlpha;
        if (a < 0.02) discard;
        RHI_FRAG_COLOR = vec4(fogged(t.rgb * uColor, fog), a);
        return;
    }

    if (uUnlit > 0.5) {
        float a = uAlpha;
        if (uSoft > 2.5) {
            // A rain drop on the lens: a dark lens with a bright rim and glint.
            vec2 p = vUV * 2.0 - 1.0;
            p.x *= 1.0 + 0.12 * p.y;
            float d = dot(p, p);
            if (d > 1.0) discard;
            float rim = smoothstep(0.48, 0.83, d) * (1.0 - smoothstep(0.83, 1.0, d));
            float g = max(0.0, 1.0 - 3.0 * length(p - vec2(-0.25, 0.35)));
            float glint = g * g * g;
            float shade = clamp(0.35 + 0.65 * p.y + glint, 0.0, 1.0);
            vec3 col = mix(vec3(0.015, 0.025, 0.035), vec3(0.85, 0.92, 1.0), shade);
            RHI_FRAG_COLOR = vec4(col, vColor.r * uAlpha * (0.04 * (1.0 - d) + 0.26 * rim + 0.28 * glint));
            return;
        } else if (uSoft > 1.5) {
            // Rounded rectangle: soft ground footprints.
            float d = length(max(abs(vUV - 0.5) - 0.4, 0.0));
            a *= 1.0 - smoothstep(0.02, 0.1, d);
            a = a * a;
        } else if (uSoft > 0.5) {
            // Radial: lamp and neon sprites.
            float d = length(vUV - 0.5);
            a *= clamp(1.0 - 2.0 * d, 0.0, 1.0);
            a = a * a;
        }
        RHI_FRAG_COLOR = vec4(fogged(uColor, fog), a);
        return;
    }

    vec3 L = normalize(uLight);
    vec3 N = normalize(vN);
    if (uFlipN > 0.5) N = -N;
    vec3 V = normalize(uCamPos - vPos);
    // Two-sided glass reflects the side that faces the viewer.
    if (uFresnel > 0.5 && dot(N, V) < 0.0) N = -N;

    float wet = uWetness * smoothstep(0.55, 0.9, N.z);
    float puddle = 0.0;
    if (wet > 0.001) {
        float pools = 0.7 * noise(vPos.xy * 0.24) + 0.3 * noise(vPos.xy * 0.73);
        puddle = 0.45 * wet * smoothstep(0.66, 0.85, pools) * smoothstep(0.94, 0.99, N.z);
    }

    if (uRoadReflection > 0.5) {
        if (uAlphaTest > 0.5 && t.a < 0.5) discard;
        vec4 r = reflection(N, V, wet, puddle);
        RHI_FRAG_COLOR = vec4(r.rgb, r.a * fog);
        return;
    }

    float nl = max(dot(N, L), 0.0);
    float d = uAmbient + uDiffuse * nl;
    if (uSpec > 0.001) d = 0.35 * uAmbient + 0.80 * uDiffuse * nl;

    if (uAlphaTest > 0.5 && t.a < 0.5) discard;
    vec3 base = uUseTex > 0.5 ? (uDecal > 0.5 ? mix(uColor, t.rgb, t.a) : t.rgb) : uColor;
    if (uRimTint > 0.001) {
        float y = dot(t.rgb, vec3(0.299, 0.587, 0.114));
        base = mix(base, uColor * (0.25 + 1.5 * y), uRimTint);
    }
    float nv = dot(N, V);
    if (uSpec > 0.001) {
        // Cavity darkening towards grazing angles on car paint.
        float e = 1.0 - clamp(nv, 0.0, 1.0);
        float e3 = e * e * e;
        base *= mix(1.0, 0.78, e3 * e3);
    }

    float rl = max(dot(reflect(-L, N), V), 0.0);
    float sp = ppow(rl, uGloss) * uSpec + ppow(rl, 160.0) * uClearcoat;
    float side = 1.0 - abs(N.z);
    float rim = side * side * side * uSpec * 0.4;
    if (uEnvReady > 0.5 && uClearcoat > 0.001) {
        sp *= 0.30;
        rim *= 0.25;
    }
    vec3 lit = base * d * 1.35 + sp + rim;

    if (uVColor > 1.5) lit *= vColor.rgb;
    else if (uVColor > 0.001) lit *= clamp(2.0 * vColor.rgb, 0.0, 1.6);

    if (wet > 0.001) {
        lit *= 1.0 - 0.32 * wet;
        float f = 1.0 - max(nv, 0.0);
        float wf = 0.025 + 0.975 * f * f * f * f * f;
        vec3 sky = mix(uFogColor, vec3(0.16, 0.20, 0.28), 0.5);
        lit = mix(lit, sky, clamp(wf * (0.3 * wet + 0.65 * puddle), 0.0, 0.85));
        lit += vec3(0.65, 0.72, 0.85) * ppow(rl, mix(36.0, 120.0, puddle)) * wet * 0.35;
    }

    float paint = uPaintLights * uClearcoat;
    if (wet > 0.001 || paint > 0.001) {
        for (int i = 0; i < 8; i++) {
            vec4 lp = uWetLightPos[i];
            vec4 lc = uWetLightColor[i];
            if (lc.a <= 0.0) continue;
            float dist = distance(lp.xyz, vPos);
            if (dist >= lp.w) continue;
            vec3 to_light = (lp.xyz - vPos) / max(dist, 0.001);
            float r = max(dot(reflect(-to_light, N), V), 0.0);
            float attenuation = 1.0 - smoothstep(0.0, lp.w, dist);
            vec3 radiance = lc.rgb * lc.a * attenuation;
            if (wet > 0.001 && lp.z > vPos.z)
                lit += radiance * ppow(r, mix(18.0, 85.0, puddle)) * wet * (0.3 + 1.7 * puddle);
            if (paint > 0.001) {
                float glint = 0.3 * uSpec * ppow(r, max(uGloss, 24.0)) + 0.65 * uClearcoat * ppow(r, 96.0);
                lit += radiance * glint * uPaintLights * max(dot(N, to_light), 0.0);
            }
        }
    }

    if (uHeadGain > 0.0) {
        lit += headlight(uHeadPos[0], uHeadShadowMap0, uHeadShadowMVP[0], N, V, base, wet, puddle);
        lit += headlight(uHeadPos[1], uHeadShadowMap1, uHeadShadowMVP[1], N, V, base, wet, puddle);
    }

    float g = 1.0 - clamp(nv, 0.0, 1.0);
    float fres = 0.18 + 0.82 * g * g * g;
    if (uEnv > 0.001) {
        // World-space direction, so reflections stay put while the body banks.
        vec3 R = reflect(-V, N);
        float up = clamp(0.5 * R.z + 0.5, 0.0, 1.0);
        vec3 env = mix(vec3(0.025, 0.025, 0.035), vec3(0.10, 0.14, 0.24), up);
        float local = uEnvReady * (1.0 - smoothstep(35.0, 100.0, length(vPos - uEnvOrigin)));
        env = mix(env, RHI_TEX_CUBE(uEnvCube, R).rgb, local);
        lit = mix(lit, env, clamp(uEnv * fres, 0.0, 0.85));
    }

    if (uEmissive != vec3(0.0)) lit += uEmissive * (0.55 + 0.45 * clamp(nv, 0.0, 1.0));

    float out_alpha = uTextureAlpha > 0.5 ? t.a * uAlpha : uAlpha;
    if (uFresnel > 0.5) out_alpha = clamp(mix(uAlpha, 1.0, fres), 0.0, 1.0);
    RHI_FRAG_COLOR = vec4(fogged(lit, fog), out_alpha);
}
