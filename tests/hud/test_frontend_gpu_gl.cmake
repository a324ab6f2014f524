tarvex_backend(${name} tarvex_rhi_gl)
