void main() {
    if (uCutout > 0.5 && RHI_TEX_2D(uTex, vUV).a < 0.5) discard;
    // Two 8-bit channels carry the distance with about 16 bits; the scene
    // program reads it back as r + g / 255.
    float s = clamp(vDistance / uRange, 0.0, 0.99999);
    vec2 enc = fract(s * vec2(1.0, 255.0));
    enc.x -= enc.y / 255.0;
    RHI_FRAG_COLOR = vec4(enc.x, enc.y, 0.0, 1.0);
}
