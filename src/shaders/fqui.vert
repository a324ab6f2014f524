// The toolkit canvas's vertices: positions already in virtual units, mapped
// by uProj; the rest goes to the fragment stage as it is.
uniform mat4 uProj;
attribute vec2 aPos;
attribute vec2 aLocal;
attribute vec4 aShape;
attribute vec2 aMode;
attribute vec4 aColor;
varying vec2 vL;
varying vec4 vS;
varying vec2 vM;
varying vec4 vC;
void main() {
    vL = aLocal;
    vS = aShape;
    vM = aMode;
    vC = aColor;
    gl_Position = uProj * vec4(aPos, 0.0, 1.0);
}
