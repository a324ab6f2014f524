RHI_IN(0) vec3 aPos;
RHI_IN(1) vec2 aUV;

void main() {
    vUV = aUV;
    gl_Position = uMVP * vec4(aPos, 1.0);
    vDistance = gl_Position.w;
    RHI_DEPTH_REMAP();
}
