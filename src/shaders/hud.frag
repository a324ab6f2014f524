RHI_SAMPLER_2D(0, art)
RHI_SAMPLER_2D(1, silhouette)
// Both textures are sampled unconditionally and every choice is a select,
// so no branch depends on the block alone: lavapipe compiles a copy of the
// stage per draw for such branches (the block's values inlined) and does
// not free it.
void main() {
    vec2 d = (ndc - dialClip.xy) * halfSize;
    float a = atan(-d.x, -d.y);
    if (a < 0.0) a += 6.28318531;
    bool cut = dialClip.w > 0.5 && (dialClip.w < 1.5 ? a > dialClip.z : a < dialClip.z);
    bool outside = roads > 1.5 && (muv.x < 0.0 || muv.x > 1.0 || muv.y < 0.0 || muv.y > 1.0);
    if (cut || outside) discard;
    vec4 art_texel = RHI_TEX_2D(art, uv);
    float mask = RHI_TEX_2D(silhouette, muv).a;
    vec4 c = roads > 1.5 ? vec4(1.0) : art_texel;
    c.a = roads > 0.5 ? mask : c.a;
    RHI_FRAG_COLOR = c * tint;
}
