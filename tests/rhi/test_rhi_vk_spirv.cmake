# The Vulkan backend's built-in SPIR-V tables; no device.
if(TARGET tarvex_rhi_vk)
  tarvex_backend(${name} tarvex_rhi_vk)
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
# The flat shader program of the contract cases (its GLSL; the Vulkan backend has its SPIR-V).
target_link_libraries(${name} PRIVATE tarvex_glsl)
# The scene programs' parameter layouts, checked against their SPIR-V.
target_link_libraries(${name} PRIVATE tarvex_render)
# The package HUD's parameter layout, checked against its program's SPIR-V.
target_link_libraries(${name} PRIVATE tarvex_hud)
