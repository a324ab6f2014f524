RHI_SAMPLER_2D(0, art)
RHI_SAMPLER_2D(1, silhouette)
void main() {
    if (dialClip.w > 0.5) {
        vec2 d = (ndc - dialClip.xy) * halfSize;
        float a = atan(-d.x, -d.y);
        if (a < 0.0) a += 6.28318531;
        if (dialClip.w < 1.5) {
            if (a > dialClip.z) discard;
        } else if (a < dialClip.z)
            discard;
    }
    if (roads > 1.5 && (muv.x < 0.0 || muv.x > 1.0 || muv.y < 0.0 || muv.y > 1.0)) discard;
    vec4 c = roads > 1.5 ? vec4(1.0) : RHI_TEX_2D(art, uv);
    if (roads > 0.5) c.a = RHI_TEX_2D(silhouette, muv).a;
    RHI_FRAG_COLOR = c * tint;
}
