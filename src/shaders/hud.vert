RHI_IN(0) vec2 position;
RHI_IN(1) vec2 sampleUV;
RHI_IN(2) vec2 clipUV;
void main() {
    uv = sampleUV;
    muv = clipUV;
    ndc = position;
    gl_Position = vec4(position, 0.0, 1.0);
}
