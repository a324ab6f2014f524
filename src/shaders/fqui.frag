#ifdef GL_ES
precision mediump float;
#endif
// One program for every canvas primitive: the mode picks a coverage from a
// signed distance in primitive-local units, uPx turns it into window pixels
// for the antialiased edge.
uniform sampler2D uTex;
uniform float uPx;
varying vec2 vL;
varying vec4 vS;
varying vec2 vM;
varying vec4 vC;
float sdBox(vec2 p, vec2 b, float r) {
    r = min(r, min(b.x, b.y));
    vec2 d = abs(p) - (b - vec2(r));
    return length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0) - r;
}
float band() {
    float d = sdBox(vL, vS.xy, vS.z);
    return abs(d + vS.w * 0.5) - vS.w * 0.5;
}
void main() {
    float m = vM.x;
    if (m > 7.5) {
        gl_FragColor = texture2D(uTex, vL) * vC;
        return;
    }
    float cov;
    if (m < 0.5) {
        cov = clamp(0.5 - sdBox(vL, vS.xy, vS.z) * uPx, 0.0, 1.0);
    } else if (m < 1.5) {
        cov = clamp(0.5 - band() * uPx, 0.0, 1.0);
    } else if (m < 2.5) {
        cov = texture2D(uTex, vL).a;
    } else if (m < 3.5) {
        float k = length(vL / max(vS.xy, vec2(0.001)));
        float f = 1.0 - smoothstep(0.0, 1.0, k);
        cov = f * f;
    } else if (m < 4.5) {
        float b = max(band(), 0.0);
        float s = max(vM.y, 0.001);
        cov = exp(-(b * b) / (s * s)) * 0.9;
    } else if (m < 5.5) {
        cov = 1.0;
    } else if (m < 6.5) {
        float a = atan(vL.y, vL.x) / 6.2831853 + 0.5;
        float behind = fract(vM.y - a);
        cov = clamp(0.5 - band() * uPx, 0.0, 1.0) * clamp(1.0 - behind * 1.1, 0.0, 1.0);
    } else {
        float d = length(vL - vS.xy) - vS.z;
        cov = clamp(0.5 - d * uPx, 0.0, 1.0) * step(abs(vL.x), vS.x) * step(abs(vL.y), vS.y);
    }
    gl_FragColor = vec4(vC.rgb, vC.a * cov);
}
