# The program's loop on llvmpipe under Xvfb.
tarvex_backend(${name} tarvex_rhi_gl)
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
