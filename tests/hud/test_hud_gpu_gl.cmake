tarvex_backend(${name} tarvex_rhi_gl)
# The sample data steps, for the case on the sample.
target_link_libraries(${name} PRIVATE tarvex_samples)
