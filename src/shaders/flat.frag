RHI_IN(0) vec2 vUV;
#ifdef RHI_VK
// uTex picks the unit at draw time, as an OpenGL sampler uniform does.
RHI_SAMPLER_2D(0, uUnit0)
RHI_SAMPLER_2D(1, uUnit1)
RHI_SAMPLER_2D(2, uUnit2)
RHI_SAMPLER_2D(3, uUnit3)
RHI_SAMPLER_2D(4, uUnit4)
RHI_SAMPLER_2D(5, uUnit5)
RHI_SAMPLER_2D(6, uUnit6)
vec4 flat_texel(vec2 uv) {
    if (uTex_unit == 1) return texture(uUnit1, uv);
    if (uTex_unit == 2) return texture(uUnit2, uv);
    if (uTex_unit == 3) return texture(uUnit3, uv);
    if (uTex_unit == 4) return texture(uUnit4, uv);
    if (uTex_unit == 5) return texture(uUnit5, uv);
    if (uTex_unit == 6) return texture(uUnit6, uv);
    return texture(uUnit0, uv);
}
#else
vec4 flat_texel(vec2 uv) { return texture2D(uTex, uv); }
#endif
void main() { RHI_FRAG_COLOR = uUseTex > 0.5 ? flat_texel(vUV) : uColor; }
