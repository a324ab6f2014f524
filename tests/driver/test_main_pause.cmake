# The real frame loop on llvmpipe under Xvfb, in this process.
tarvex_backend(${name} tarvex_rhi_gl)
# Writes the whole sample data folder: every sample step is linked in.
target_link_libraries(${name} PRIVATE tarvex_samples)
