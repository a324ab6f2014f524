RHI_IN(0) vec3 aPos;
RHI_IN(1) vec2 aUV;
RHI_OUT(0) vec2 vUV;
void main() {
    vUV = aUV;
    gl_Position = vec4(aPos.xy + uOffset, aPos.z, 1.0);
    RHI_DEPTH_REMAP();
}
