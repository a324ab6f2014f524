void main() { RHI_FRAG_COLOR = uColor; }
