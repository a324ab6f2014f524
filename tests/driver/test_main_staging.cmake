# The driver on OpenGL (llvmpipe under the virtual X server the test script starts).
tarvex_backend(${name} tarvex_rhi_gl)
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
