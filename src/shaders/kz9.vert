// The scene program "kz9": every 3D draw of the scene renderer. The program
// prepends the version line and the precision defines.
attribute vec3 aPos;
attribute vec2 aUV;
attribute vec3 aNor;
attribute vec4 aColor;

uniform mat4 uMVP;
uniform mat4 uModel;

varying vec2 vUV;
varying vec4 vColor;
varying vec3 vN;
varying vec3 vPos;
varying float vDepth;

void main() {
    vUV = aUV;
    vColor = aColor;
    vN = (uModel * vec4(aNor, 0.0)).xyz;
    vPos = (uModel * vec4(aPos, 1.0)).xyz;
    gl_Position = uMVP * vec4(aPos, 1.0);
    // Under a perspective projection w is the view depth, for world draws
    // and car draws alike; quads drawn in device coordinates have w = 1.
    vDepth = gl_Position.w;
}
