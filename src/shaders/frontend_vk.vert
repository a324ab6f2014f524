RHI_IN(0) vec2 aPos;
void main() { gl_Position = uMVP * vec4(aPos, 0.0, 1.0); }
