tarvex_backend(${name} tarvex_rhi_record)
# No GPU and no display needed: SDL's dummy video driver gives the window.
set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "SDL_VIDEODRIVER=dummy")
# The flat shader program of the contract cases (its GLSL; the Vulkan backend has its SPIR-V).
target_link_libraries(${name} PRIVATE tarvex_glsl)
