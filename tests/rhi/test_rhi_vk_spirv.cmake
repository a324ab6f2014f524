# The Vulkan backend's built-in SPIR-V tables; no device.
if(TARGET tarvex_rhi_vk)
  target_link_libraries(${name} PRIVATE tarvex_rhi_vk)
else()
  set_property(TEST ${name} PROPERTY DISABLED TRUE)
endif()
