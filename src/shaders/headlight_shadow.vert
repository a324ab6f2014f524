// "headlight shadow": writes the distance from a headlight into its map.
attribute vec3 aPos;
attribute vec2 aUV;

uniform mat4 uMVP;

varying vec2 vUV;
varying float vDistance;

void main() {
    vUV = aUV;
    gl_Position = uMVP * vec4(aPos, 1.0);
    vDistance = gl_Position.w;
}
