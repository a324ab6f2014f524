// Vertex stage of "kz9". The program prepends the version line and the
// precision defines on OpenGL.
RHI_IN(0) vec3 aPos;
RHI_IN(1) vec2 aUV;
RHI_IN(2) vec3 aNor;
RHI_IN(3) vec4 aColor;

void main() {
    vUV = aUV;
    vColor = aColor;
    vN = (uModel * vec4(aNor, 0.0)).xyz;
    vPos = (uModel * vec4(aPos, 1.0)).xyz;
    gl_Position = uMVP * vec4(aPos, 1.0);
    // Under a perspective projection w is the view depth, for world draws
    // and car draws alike; quads drawn in device coordinates have w = 1.
    vDepth = gl_Position.w;
    RHI_DEPTH_REMAP();
}
