tarvex_backend(${name} tarvex_rhi_gl)
# The flat shader program of the contract cases (its GLSL; the Vulkan backend has its SPIR-V).
target_link_libraries(${name} PRIVATE tarvex_glsl)
